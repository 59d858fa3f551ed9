#include "code_requests.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>

#include "kova/os/agent/registry.h"
#include "kova/os/git/candidate.h"
#include "kova/os/git/verification.h"
#include "kova/os/git/worktree.h"
#include "kova/os/terminal/terminal_registry.h"

namespace kova::os::native::code_requests {
namespace {

namespace agent = os::agent;
namespace git = os::git;
namespace terminal = os::terminal;

NativeOutcome answer(const contracts::Uuid& id, NativeStatus status) {
  return NativeOutcome{id, status, {}};
}

}  // namespace

NativeOutcome open_terminal(const contracts::Uuid& id, const coding::OpenTerminalEffect& effect) {
  switch (terminal::TerminalRegistry::global().open(
      effect.session_id.uuid().bytes(), std::filesystem::path(effect.root.str()), true)) {
    case terminal::TerminalOpenOutcome::Opened:
      return answer(id, NativeStatus::Done);
    case terminal::TerminalOpenOutcome::SetupFailed:
      return answer(id, NativeStatus::Unknown);
    case terminal::TerminalOpenOutcome::NotADirectory:
    case terminal::TerminalOpenOutcome::AlreadyOpen:
    case terminal::TerminalOpenOutcome::LimitReached:
    case terminal::TerminalOpenOutcome::StartFailed:
      break;
  }
  return answer(id, NativeStatus::Failed);
}

NativeOutcome close_terminal(const contracts::Uuid& id, const coding::CloseTerminalEffect& effect) {
  switch (terminal::TerminalRegistry::global().close(effect.session_id.uuid().bytes()).kind) {
    case terminal::TerminalCloseOutcome::Kind::Closed:
      return answer(id, NativeStatus::Done);
    case terminal::TerminalCloseOutcome::Kind::NotFound:
      return answer(id, NativeStatus::NotFound);
    case terminal::TerminalCloseOutcome::Kind::StillRunning:
      break;
  }
  return answer(id, NativeStatus::Unknown);
}

NativeOutcome create_worktree(const contracts::Uuid& id,
                              const coding::CreateWorktreeEffect& effect) {
  // What the creation returns is not kept: the evidence reads the worktree
  // back.
  const auto created =
      git::create_worktree(std::filesystem::path(effect.repo.str()), effect.name.str());
  if (created) return answer(id, NativeStatus::Done);
  return answer(id, created.error() == git::WorktreeError::Unavailable ? NativeStatus::Unknown
                                                                       : NativeStatus::Failed);
}

NativeOutcome remove_worktree(const contracts::Uuid& id,
                              const coding::RemoveWorktreeEffect& effect) {
  const auto removed =
      git::remove_worktree(std::filesystem::path(effect.repo.str()), effect.name.str());
  if (removed) return answer(id, NativeStatus::Done);
  switch (removed.error()) {
    case git::WorktreeError::Missing:
      return answer(id, NativeStatus::NotFound);
    case git::WorktreeError::Unavailable:
      return answer(id, NativeStatus::Unknown);
    default:
      return answer(id, NativeStatus::Failed);
  }
}

NativeOutcome run_agent(const contracts::Uuid& id, const coding::RunAgentEffect& effect) {
  const std::filesystem::path worktree =
      git::worktree_path(std::filesystem::path(effect.repo.str()), effect.name.str());
  auto ran = agent::AgentRunRegistry::global().run(effect.run_id, worktree, effect.goal.str(),
                                                   effect.provider);
  if (!ran) {
    switch (ran.error()) {
      case agent::AgentRunError::WorkspaceMissing:
        return answer(id, NativeStatus::NotFound);
      case agent::AgentRunError::Unavailable:
        return answer(id, NativeStatus::Failed);
      default:
        return answer(id, NativeStatus::Unknown);
    }
  }
  NativeStatus status = NativeStatus::Unknown;
  switch (ran->verdict) {
    case agent::RunVerdict::Succeeded:
      status = NativeStatus::Done;
      break;
    case agent::RunVerdict::Failed:
      status = NativeStatus::Failed;
      break;
    case agent::RunVerdict::Unknown:
      break;
  }
  return NativeOutcome{id, status, AgentRan{ran->exit, ran->completed, std::move(ran->message)}};
}

NativeOutcome verify_agent(const contracts::Uuid& id, const coding::VerifyAgentEffect& effect) {
  if (!effect.candidate) return answer(id, NativeStatus::Failed);
  const coding::CodeCandidate& candidate = *effect.candidate;
  const std::filesystem::path repository(effect.repo.str());
  const std::string_view name = effect.name.str();
  if (!git::candidate_matches(repository, name, candidate)) return answer(id, NativeStatus::Failed);
  if (git::check_verification_trust(repository, candidate, effect.command.str()) !=
      git::VerificationTrust::Allowed) {
    return answer(id, NativeStatus::Failed);
  }
  // Released after the copy, on every path.
  auto lease = git::WorkspaceLease::acquire(git::worktree_path(repository, name));
  if (!lease) return answer(id, NativeStatus::Failed);
  auto copy = git::VerificationCopy::create(repository, name, candidate);
  if (!copy) return answer(id, NativeStatus::Failed);
  auto checked = agent::AgentRunRegistry::global().verify(id, std::filesystem::path(copy->path()),
                                                          effect.command.str());
  if (!checked) {
    switch (checked.error()) {
      case agent::VerificationError::WorkspaceMissing:
        return answer(id, NativeStatus::NotFound);
      case agent::VerificationError::Unavailable:
        return answer(id, NativeStatus::Failed);
      case agent::VerificationError::Failed:
        break;
    }
    return answer(id, NativeStatus::Unknown);
  }
  if (!copy->matches_tree() || !git::candidate_matches(repository, name, candidate)) {
    return answer(id, NativeStatus::Unknown);
  }
  return NativeOutcome{
      id, NativeStatus::Done,
      AgentVerified{checked->exit, checked->success, checked->total, checked->truncated}};
}

NativeOutcome accept_agent(const contracts::Uuid& id, const coding::AcceptAgentEffect& effect) {
  if (!effect.verification || !effect.candidate) return answer(id, NativeStatus::Failed);
  auto accepted = git::accept_candidate(std::filesystem::path(effect.repo.str()), effect.name.str(),
                                        *effect.candidate);
  if (!accepted) {
    return answer(id, accepted.error() == git::AcceptError::Unavailable ? NativeStatus::Unknown
                                                                        : NativeStatus::Failed);
  }
  return NativeOutcome{id, NativeStatus::Done,
                       AgentAccepted{std::move(accepted->head_before),
                                     std::move(accepted->head_after), accepted->merged}};
}

}  // namespace kova::os::native::code_requests
