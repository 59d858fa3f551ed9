#include "kova/os/agent/registry.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <condition_variable>
#include <thread>
#include <utility>

#include "kova/os/agent/providers.h"
#include "kova/os/git/worktree.h"

extern char** environ;

namespace kova::os::agent {
namespace {

constexpr std::string_view kVerificationRunName = "verification-run";

// The stream reader's one end report.
struct StreamReport {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<bool> ended;  // guarded by mutex
};

std::vector<std::string> agent_arguments(CodeAgentProvider provider, const std::string& workspace,
                                         std::string_view prompt) {
  const std::string text(prompt);
  switch (provider) {
    case CodeAgentProvider::Codex:
      return {"exec", "--json", "--sandbox", "workspace-write", "-C", workspace, text};
    case CodeAgentProvider::ClaudeCode:
      return {"-p",        text, "--output-format", "stream-json", "--verbose", "--permission-mode",
              "acceptEdits"};
    case CodeAgentProvider::OpenCode:
      return {"run", "--format", "json", "--dir", workspace, text};
    case CodeAgentProvider::KovaRuvov:
      break;
  }
  return {};
}

// The daemon's environment with "OPENCODE_PERMISSION" set.
std::vector<std::string> opencode_environment() {
  constexpr std::string_view kName = "OPENCODE_PERMISSION=";
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with(kName)) entries.emplace_back(*entry);
  }
  entries.push_back(std::string(kName) + std::string(kOpenCodePermission));
  return entries;
}

}  // namespace

RunId verification_run_id(const RunId& run) { return RunId::new_v5(run, kVerificationRunName); }

AgentRunRegistry::AgentRunRegistry(Clock clock) : clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

AgentRunRegistry& AgentRunRegistry::global() {
  static auto* registry = new AgentRunRegistry();
  return *registry;
}

std::shared_ptr<AgentRunState> AgentRunRegistry::new_state() const {
  return std::make_shared<AgentRunState>(clock_());
}

bool AgentRunRegistry::admit(const RunId& id, std::shared_ptr<AgentRunState> state) {
  const std::lock_guard lock(runs_mutex_);
  return admit_locked(id, std::move(state));
}

bool AgentRunRegistry::admit_locked(const RunId& id, std::shared_ptr<AgentRunState> state) {
  if (admission_closed_.load(std::memory_order_acquire)) return false;
  {
    const std::lock_guard cancel(cancel_mutex_);
    if (pending_stops_.erase(id) != 0) return false;
  }
  std::size_t active = 0;
  for (const auto& [held, entry] : runs_) active += entry->active() ? 1 : 0;
  if (active >= kMaxActiveRuns) return false;
  if (const auto same = runs_.find(id); same != runs_.end() && same->second->active()) return false;
  while (runs_.size() > kEvictionThreshold) {
    auto oldest = runs_.end();
    for (auto it = runs_.begin(); it != runs_.end(); ++it) {
      if (it->first == id || it->second->active()) continue;
      // The map is in id order, so the first of equal instants is the smaller id.
      if (oldest == runs_.end() || it->second->started < oldest->second->started) oldest = it;
    }
    if (oldest == runs_.end()) break;
    runs_.erase(oldest);
  }
  runs_[id] = std::move(state);
  return true;
}

void AgentRunRegistry::remove(const RunId& id) {
  const std::lock_guard lock(runs_mutex_);
  runs_.erase(id);
}

bool AgentRunRegistry::open_admission() {
  const std::lock_guard lock(runs_mutex_);
  for (const auto& [id, entry] : runs_) {
    if (entry->active()) return false;
  }
  admission_closed_.store(false, std::memory_order_release);
  return true;
}

bool AgentRunRegistry::stop(const RunId& id) {
  const std::lock_guard lock(runs_mutex_);
  if (const auto found = runs_.find(id); found != runs_.end()) {
    found->second->stop_requested.store(true, std::memory_order_release);
    found->second->terminate_child();
    return true;
  }
  const std::lock_guard cancel(cancel_mutex_);
  if (pending_stops_.size() >= kMaxPendingStops && !pending_stops_.contains(id)) return false;
  pending_stops_.insert(id);
  return true;
}

void AgentRunRegistry::shutdown() {
  const std::lock_guard lock(runs_mutex_);
  admission_closed_.store(true, std::memory_order_release);
  for (const auto& [id, entry] : runs_) {
    entry->stop_requested.store(true, std::memory_order_release);
    entry->terminate_child();
  }
}

std::vector<RunId> AgentRunRegistry::entries() const {
  const std::lock_guard lock(runs_mutex_);
  std::vector<RunId> ids;
  for (const auto& [id, entry] : runs_) ids.push_back(id);
  return ids;
}

std::size_t AgentRunRegistry::active_runs() const {
  const std::lock_guard lock(runs_mutex_);
  std::size_t active = 0;
  for (const auto& [id, entry] : runs_) active += entry->active() ? 1 : 0;
  return active;
}

std::expected<AgentRunSummary, AgentRunError> AgentRunRegistry::run(
    const RunId& id, const std::filesystem::path& workspace, std::string_view prompt,
    CodeAgentProvider provider) {
  struct stat info {};
  if (::stat(workspace.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return std::unexpected(AgentRunError::WorkspaceMissing);
  }
  const auto lease = git::WorkspaceLease::acquire(workspace);
  if (!lease) return std::unexpected(AgentRunError::Unavailable);
  const auto program = resolve_provider(provider);
  if (!program) return std::unexpected(AgentRunError::Unavailable);
  const std::shared_ptr<AgentRunState> entry = new_state();
  if (!admit(id, entry)) return std::unexpected(AgentRunError::Unavailable);

  const std::string folder = workspace.string();
  process::Command command{.argv = {*program}, .pipe_out = true};
  for (std::string& arg : agent_arguments(provider, folder, prompt)) {
    command.argv.push_back(std::move(arg));
  }
  if (provider == CodeAgentProvider::ClaudeCode) command.working_directory = folder;
  if (provider == CodeAgentProvider::OpenCode) command.environment = opencode_environment();
  auto child = process::OwnedProcess::spawn(command);
  if (!child) {
    remove(id);
    return std::unexpected(AgentRunError::Unavailable);
  }
  auto pipe = std::make_shared<UniqueFd>(child->take_stdout());
  if (!pipe->valid()) {
    (void)child->kill();
    (void)child->wait();
    remove(id);
    return std::unexpected(AgentRunError::OutputUnavailable);
  }
  {
    const std::lock_guard lock(entry->child_mutex);
    entry->child.reset();
    entry->child.emplace(std::move(*child));
  }
  auto stream = std::make_shared<AgentStreamState>();
  auto report = std::make_shared<StreamReport>();
  // Without the reader no end report comes; the verdict is then Unknown.
  (void)process::try_start_detached("kova-agent-stream", [pipe, entry, stream, report, provider] {
    const bool ended = read_agent_stream(std::move(*pipe), *entry, *stream, provider);
    {
      const std::lock_guard lock(report->mutex);
      report->ended = ended;
    }
    report->ready.notify_all();
  });

  WaitOutcome outcome = WaitOutcome::Stopped;
  const auto loop_start = clock_();
  for (;;) {
    if (entry->stop_requested.load(std::memory_order_acquire)) break;
    if (std::chrono::duration_cast<std::chrono::seconds>(clock_() - loop_start) >=
        kAgentRunLimit) {
      break;
    }
    std::optional<int> status;
    {
      const std::lock_guard lock(entry->child_mutex);
      if (!entry->child) break;
      const auto polled = entry->child->try_wait();
      if (!polled) break;
      status = *polled;
    }
    if (status) {
      const std::lock_guard lock(entry->exit_mutex);
      if (WIFEXITED(*status)) {
        entry->exit = WEXITSTATUS(*status);
        outcome = WaitOutcome::Exited;
      } else {
        outcome = WaitOutcome::Signalled;
      }
      break;
    }
    std::this_thread::sleep_for(kAgentPoll);
  }
  // Whatever the agent left running in its group ends here.
  entry->terminate_child();

  std::optional<bool> ended;
  {
    std::unique_lock lock(report->mutex);
    report->ready.wait_for(lock, kStreamReportWait, [&] { return report->ended.has_value(); });
    ended = report->ended;
  }
  const RunVerdict verdict = decide_run_verdict(outcome, *stream, ended);
  entry->finished.store(true, std::memory_order_release);
  AgentRunSummary summary{.message = std::nullopt,
                          .exit = std::nullopt,
                          .completed = stream->completed.load(std::memory_order_acquire),
                          .verdict = verdict};
  {
    const std::lock_guard lock(entry->exit_mutex);
    summary.exit = entry->exit;
    summary.message = stream->message();
  }
  return summary;
}

std::expected<VerificationOutput, VerificationError> AgentRunRegistry::verify(
    const RunId& id, const std::filesystem::path& directory, std::string_view command) {
  const RunId verification = verification_run_id(id);
  const std::shared_ptr<AgentRunState> entry = new_state();
  if (!admit(verification, entry)) return std::unexpected(VerificationError::Unavailable);
  auto result =
      run_verification_command(directory, command, entry->stop_requested, kVerificationMaxTime);
  if (result) {
    entry->output.append(result->text);
    const std::lock_guard lock(entry->exit_mutex);
    entry->exit = result->exit;
  }
  entry->finished.store(true, std::memory_order_release);
  return result;
}

}  // namespace kova::os::agent
