/*
 * Turns the JSON lines a code agent prints into a few flags and one latest message, and draws a
 * verdict on the run from them. read_agent_stream keeps the raw bytes, cuts them into lines and
 * passes each to parse_agent_event, which picks the handler for the provider. The handlers only
 * raise flags or replace the message; nothing here lowers a flag again. Flags are atomics and the
 * message sits behind a mutex, so other threads may look at the state while the reader runs.
 */
#include "kova/os/agent/stream.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "kova/base/utf8.h"
#include "kova/json/value.h"

namespace kova::os::agent {
namespace {

using json::JsonValue;

constexpr std::size_t kStreamReadBytes = 8192;

// The member `key` when `value` is an object holding one of that kind.
const JsonValue* member(const JsonValue* value, std::string_view key, JsonValue::Kind kind) {
  // Null is accepted so that lookups can be chained: the result of one find goes straight into the
  // next call. A member of another kind counts as absent.
  if (value == nullptr) return nullptr;
  const JsonValue* found = value->find(key);
  return found != nullptr && found->kind() == kind ? found : nullptr;
}

const std::string* string_member(const JsonValue* value, std::string_view key) {
  const JsonValue* found = member(value, key, JsonValue::Kind::String);
  return found != nullptr ? &found->as_string() : nullptr;
}

bool string_member_is(const JsonValue* value, std::string_view key,
                      std::initializer_list<std::string_view> choices) {
  const std::string* text = string_member(value, key);
  if (text == nullptr) return false;
  for (const std::string_view choice : choices) {
    if (*text == choice) return true;
  }
  return false;
}

void take_message(const JsonValue* value, std::string_view key, AgentStreamState& state) {
  if (const std::string* text = string_member(value, key)) state.set_message(*text);
}

void set(std::atomic<bool>& flag) { flag.store(true, std::memory_order_release); }

void codex_event(const JsonValue& root, std::string_view type, AgentStreamState& state) {
  if (type == "error" || type == "turn.failed") {
    set(state.failed);
  } else if (type == "turn.completed") {
    set(state.completed);
  } else if (type == "item.started" || type == "item.updated" || type == "item.completed") {
    const JsonValue* item = root.find("item");
    // The started event is enough, so a command cut off midway still counts as an edit.
    if (string_member_is(item, "type", {"command_execution", "file_change"})) {
      set(state.edited);
    } else if (string_member_is(item, "type", {"agent_message"})) {
      take_message(item, "text", state);
    }
  }
}

void claude_event(const JsonValue& root, std::string_view type, AgentStreamState& state) {
  if (type == "result") {
    // Without a boolean is_error neither flag is raised and the verdict stays Unknown, though the
    // text below is still taken.
    if (const JsonValue* is_error = member(&root, "is_error", JsonValue::Kind::Bool)) {
      set(is_error->as_bool() ? state.failed : state.completed);
    }
    take_message(&root, "result", state);
  } else if (type == "assistant") {
    const JsonValue* content = member(root.find("message"), "content", JsonValue::Kind::Array);
    if (content == nullptr) return;
    for (const JsonValue& element : content->as_array()) {
      // Bash is listed with the editing tools because a shell command can change files too.
      if (string_member_is(&element, "type", {"tool_use"}) &&
          string_member_is(&element, "name", {"Edit", "Write", "MultiEdit", "Bash"})) {
        set(state.edited);
      }
    }
  }
}

void opencode_event(const JsonValue& root, std::string_view type, AgentStreamState& state) {
  const JsonValue* part = root.find("part");
  if (type == "text") {
    take_message(part, "text", state);
  } else if (type == "error") {
    set(state.failed);
  } else if (type == "tool_use") {
    if (string_member_is(part, "tool", {"edit", "write", "patch", "bash"})) set(state.edited);
  } else if (type == "step_finish") {
    // A step that finishes for another reason does not complete the run.
    if (string_member_is(part, "reason", {"stop"})) set(state.completed);
  }
}

}  // namespace

void AgentStreamState::set_message(std::string_view text) {
  std::size_t cut = 0;
  std::size_t chars = 0;
  // The limit counts characters, not bytes, so the cut never lands inside a UTF-8 sequence. With a
  // limit of 2, "éab" is cut after byte 3, behind the "a".
  while (cut < text.size() && chars < kAgentMessageMaxChars) {
    cut += base::utf8::decode(text, cut).length;
    ++chars;
  }
  const std::lock_guard lock(msg_mutex_);
  message_ = std::string(text.substr(0, cut));
}

std::optional<std::string> AgentStreamState::message() const {
  // The copy is made under the lock, so a later set_message cannot change what the caller holds.
  const std::lock_guard lock(msg_mutex_);
  return message_;
}

void parse_agent_event(std::string_view line, CodeAgentProvider provider, AgentStreamState& state) {
  if (line.size() > kStreamLineMaxBytes) return;
  const auto parsed = json::parse_json(line);
  if (!parsed) return;
  const std::string* type_text = string_member(&*parsed, "type");
  const std::string_view type = type_text != nullptr ? std::string_view(*type_text) : "";
  switch (provider) {
    case CodeAgentProvider::Codex:
      codex_event(*parsed, type, state);
      break;
    case CodeAgentProvider::ClaudeCode:
      claude_event(*parsed, type, state);
      break;
    case CodeAgentProvider::OpenCode:
      opencode_event(*parsed, type, state);
      break;
    case CodeAgentProvider::KovaRuvov:
      break;
  }
}

// Owns the pipe, which closes on return. True means the end of the stream was reached, false a
// read error.
bool read_agent_stream(UniqueFd pipe, AgentRunState& entry, AgentStreamState& state,
                       CodeAgentProvider provider) {
  std::string line;
  std::vector<char> chunk(kStreamReadBytes);
  for (;;) {
    const ssize_t got = ::read(pipe.get(), chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;  // the pipe closes with its handle
    if (got == 0) break;
    const std::string_view bytes(chunk.data(), static_cast<std::size_t>(got));
    // Stored before any parsing, so the output also holds lines that are malformed or too long to
    // parse.
    entry.output.append(bytes);
    line.append(bytes);
    std::size_t newline = 0;
    // One read may bring several lines or part of one; the rest waits in `line`. Reads of
    // `{"a":1}\n{"b` and `":2}\n` give one event each, the second only once its newline is there.
    while ((newline = line.find('\n')) != std::string::npos) {
      parse_agent_event(std::string_view(line).substr(0, newline + 1), provider, state);
      line.erase(0, newline + 1);
    }
    // Keeps an endless line from filling memory: the buffer holds at most the limit plus one
    // chunk.
    if (line.size() > kStreamLineMaxBytes) line.clear();
  }
  // The last line may come without a newline.
  if (!line.empty()) parse_agent_event(line, provider, state);
  return true;
}

RunVerdict decide_run_verdict(WaitOutcome outcome, const AgentStreamState& state,
                              std::optional<bool> report) {
  // A stopped run, or a report that is missing or false, decides nothing, whatever the flags say.
  if (outcome == WaitOutcome::Stopped || !report || !*report) return RunVerdict::Unknown;
  if (state.failed.load(std::memory_order_acquire)) {
    // Failure outranks completion. With failed and completed set the verdict is Failed; with
    // edited set as well it is Unknown, since the run may have left changes behind.
    return state.edited.load(std::memory_order_acquire) ? RunVerdict::Unknown : RunVerdict::Failed;
  }
  return state.completed.load(std::memory_order_acquire) ? RunVerdict::Succeeded
                                                         : RunVerdict::Unknown;
}

void AgentRunState::terminate_child() {
  const std::lock_guard lock(child_mutex);
  if (!child) return;
  // The kill precedes the wait, which would otherwise last as long as the child chooses to run.
  process::OwnedProcess taken(std::move(*child));
  // Moving the value out leaves the optional engaged, so only this reset lets a second call return
  // early.
  child.reset();
  (void)taken.kill();
  taken.close_stdin();
  (void)taken.wait();
  taken.take_stdout().reset();
  taken.take_stderr().reset();
}

}  // namespace kova::os::agent
