// Reading the outside agents' JSON line streams and deciding the verdict.
#include "kova/os/agent/stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace stream_test {

using kova::os::agent::AgentRunState;
using kova::os::agent::AgentStreamState;
using kova::os::agent::CodeAgentProvider;
using kova::os::agent::RunVerdict;
using kova::os::agent::WaitOutcome;

// The expected fields describe the state after all lines of a row have been parsed. The verdict is
// the one for an agent that exited by itself and whose stream was read to its end.
struct Case {
  const char* name;
  CodeAgentProvider provider;
  std::vector<std::string> lines;
  std::optional<std::string> message;
  bool completed;
  bool edited;
  bool failed;
  RunVerdict verdict;
};

TEST(AgentStream, ProviderEventTable) {
  using P = CodeAgentProvider;
  // Completion without failure gives Succeeded, edits or not. A failure gives Failed when nothing
  // was edited and Unknown once an edit was seen; a Codex command counts as an edit as soon as it
  // starts. With neither completion nor failure the verdict is Unknown. Values of an unexpected
  // type are passed over: the message text 7 leaves no message. The built-in agent's row ignores
  // even a well-formed turn.completed.
  const Case cases[] = {
      {"codex message then completion", P::Codex,
       {R"({"type":"item.completed","item":{"type":"agent_message","text":"Готово"}})",
        R"({"type":"turn.completed"})"},
       "Готово", true, false, false, RunVerdict::Succeeded},
      {"codex command started, then an error", P::Codex,
       {R"({"type":"item.started","item":{"type":"command_execution"}})", R"({"type":"error"})"},
       std::nullopt, false, true, true, RunVerdict::Unknown},
      {"codex failed turn without edits", P::Codex,
       {R"({"type":"item.updated","item":{"type":"agent_message","text":7}})",
        R"({"type":"turn.failed"})"},
       std::nullopt, false, false, true, RunVerdict::Failed},
      {"claude error result", P::ClaudeCode,
       {R"({"type":"result","is_error":true,"result":"no"})"}, "no", false, false, true,
       RunVerdict::Failed},
      {"claude error result after a write", P::ClaudeCode,
       {R"({"type":"assistant","message":{"content":[{"type":"text"},{"type":"tool_use","name":"Write"}]}})",
        R"({"type":"result","is_error":true,"result":"no"})"},
       "no", false, true, true, RunVerdict::Unknown},
      {"claude result without is_error", P::ClaudeCode,
       {R"({"type":"result","result":"maybe"})"}, "maybe", false, false, false,
       RunVerdict::Unknown},
      {"claude success, reading is no edit", P::ClaudeCode,
       {R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Read"}]}})",
        R"({"type":"result","is_error":false,"result":"ok"})"},
       "ok", true, false, false, RunVerdict::Succeeded},
      {"opencode step finished for another reason", P::OpenCode,
       {R"({"type":"text","part":{"text":"hi"}})",
        R"({"type":"step_finish","part":{"reason":"tool-calls"}})", R"({"type":"step_finish"})"},
       "hi", false, false, false, RunVerdict::Unknown},
      {"opencode edit and stop", P::OpenCode,
       {R"({"type":"tool_use","part":{"tool":"patch"}})",
        R"({"type":"step_finish","part":{"reason":"stop"}})"},
       std::nullopt, true, true, false, RunVerdict::Succeeded},
      {"opencode error", P::OpenCode, {R"(  {"type":"error"}  )"}, std::nullopt, false, false, true,
       RunVerdict::Failed},
      {"not json, not objects, the built-in agent", P::KovaRuvov,
       {R"({"type":"turn.completed"})", "nonsense", "[1,2]"}, std::nullopt, false, false, false,
       RunVerdict::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh for each row, because flags and message build up over the lines of one stream and
    // would leak into the next case.
    AgentStreamState state;
    for (const std::string& line : c.lines) {
      kova::os::agent::parse_agent_event(line + "\n", c.provider, state);
    }
    EXPECT_EQ(state.message(), c.message);
    EXPECT_EQ(state.completed.load(), c.completed);
    EXPECT_EQ(state.edited.load(), c.edited);
    EXPECT_EQ(state.failed.load(), c.failed);
    // Outcome and stream result are held fixed here, so the rows differ by the parsed state alone;
    // the verdict test below varies the other two.
    EXPECT_EQ(kova::os::agent::decide_run_verdict(WaitOutcome::Exited, state, true), c.verdict);
  }
}

TEST(AgentStream, MessagesKeepTheirFirst1024Characters) {
  std::string cyrillic;
  // The letter takes two bytes in UTF-8, so the message has 3,000 characters in 6,000 bytes.
  // Keeping 1,024 characters leaves 2,048 bytes; a limit counted in bytes would give another size.
  for (int i = 0; i < 3000; ++i) cyrillic += "ж";
  AgentStreamState state;
  kova::os::agent::parse_agent_event(
      R"({"type":"text","part":{"text":")" + cyrillic + R"("}})", CodeAgentProvider::OpenCode,
      state);
  ASSERT_TRUE(state.message().has_value());
  EXPECT_EQ(state.message()->size(), 2048U);
}

TEST(AgentStream, VerdictNeedsAnEndedStreamAndAnUnstoppedRun) {
  AgentStreamState state;
  // The agent's own report of completion is the only flag set, and it is enough even when a signal
  // ended the process. A stopped run, a stream result of false or a missing one each turn the same
  // state into Unknown.
  state.completed = true;
  EXPECT_EQ(decide_run_verdict(WaitOutcome::Signalled, state, true), RunVerdict::Succeeded);
  EXPECT_EQ(decide_run_verdict(WaitOutcome::Stopped, state, true), RunVerdict::Unknown);
  EXPECT_EQ(decide_run_verdict(WaitOutcome::Exited, state, std::nullopt), RunVerdict::Unknown);
  EXPECT_EQ(decide_run_verdict(WaitOutcome::Exited, state, false), RunVerdict::Unknown);
}

TEST(AgentStream, ReaderDropsAnOverlongLineAndParsesALastLineWithoutNewline) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Longer than the reader accepts for one line. It stands between good lines, so the events after
  // it show whether reading picks up again at the next newline.
  const std::string long_line = std::string(300'000, 'x') + "\n";
  const std::string text = R"({"type":"text","part":{"text":"before"}})"
                           "\n" +
                           long_line + R"({"type":"tool_use","part":{"tool":"bash"}})" "\n" +
                           R"({"type":"step_finish","part":{"reason":"stop"}})";
  // The text is larger than a pipe usually holds, so writing it on the test's own thread would
  // block before any reading began. Closing the write end afterwards is what gives the reader its
  // end of stream.
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < text.size()) {
      // A write to a pipe may take just part of the data, so the loop goes on from the bytes
      // already written. An error ends it instead of repeating forever.
      const ssize_t wrote = ::write(fds[1], text.data() + done, text.size() - done);
      if (wrote <= 0) break;
      done += static_cast<std::size_t>(wrote);
    }
    ::close(fds[1]);
  });
  AgentRunState entry(std::chrono::steady_clock::now());
  AgentStreamState state;
  // The read end now belongs to the UniqueFd passed in, which is why the test closes the write end
  // and nothing else.
  EXPECT_TRUE(kova::os::agent::read_agent_stream(kova::os::UniqueFd(fds[0]), entry, state,
                                                 CodeAgentProvider::OpenCode));
  writer.join();
  // The message comes from before the overlong line, the edit from after it, and the completion
  // from the last line, which has no newline.
  EXPECT_EQ(state.message(), "before");
  EXPECT_TRUE(state.edited.load());
  EXPECT_TRUE(state.completed.load());
  // The total counts each byte read, those of the dropped line included. The kept output is
  // bounded, so it is marked as truncated.
  EXPECT_EQ(entry.output.total(), text.size());
  EXPECT_TRUE(entry.output.truncated());
}

}  // namespace stream_test
