#include "code_effects.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "kova/base/overloaded.h"
#include "kova/contracts/code.h"
#include "kova/contracts/envelope.h"
#include "kova/engine/coding_ports.h"
#include "kova/os/agent/owned_run.h"
#include "kova/os/agent/registry.h"
#include "kova/os/git/candidate.h"
#include "kova/os/git/verification.h"
#include "kova/os/git/worktree.h"
#include "kova/os/terminal/terminal_registry.h"

namespace kova::node_host::code_effects {
namespace {

namespace coding = contracts::coding;
namespace agent = os::agent;
namespace git = os::git;
namespace terminal = os::terminal;
using contracts::OperationError;
using contracts::OperationErrorCode;
using engine::ExecutionOutcome;

constexpr OperationError kCodeEffectMismatch{OperationErrorCode::EffectMismatch, false};
constexpr OperationError kCodeFailed{OperationErrorCode::ExecutionFailed, false};
constexpr OperationError kCodeNotFound{OperationErrorCode::EntityNotFound, false};
constexpr OperationError kCodeUnknown{OperationErrorCode::ExecutionFailed, true};

ExecutionOutcome code_failed() {
  return ExecutionOutcome::failed(kCodeFailed);
}
ExecutionOutcome code_not_found() {
  return ExecutionOutcome::failed(kCodeNotFound);
}
ExecutionOutcome code_unknown() {
  return ExecutionOutcome::unknown(kCodeUnknown);
}
ExecutionOutcome code_evidence(coding::Evidence evidence) {
  return ExecutionOutcome::observed(contracts::Evidence{std::move(evidence)});
}

// The identifiers and time every evidence begins with.
struct CodeStamp {
  contracts::Uuid evidence_id;
  contracts::Uuid operation_id;
  contracts::Uuid effect_id;
  contracts::Timestamp observed_at;
};

terminal::TerminalSessionId session_bytes(const contracts::TerminalSessionId& id) {
  return id.uuid().bytes();
}

ExecutionOutcome open_terminal(const CodeStamp& s, const coding::OpenTerminalEffect& e) {
  switch (terminal::TerminalRegistry::global().open(session_bytes(e.session_id),
                                                    std::filesystem::path(e.root.str()), true)) {
    case terminal::TerminalOpenOutcome::Opened:
      return code_evidence(
          {coding::TerminalOpenedEvidence{s.evidence_id, s.operation_id, s.effect_id, s.observed_at,
                                          e.session_id, e.root, coding::TerminalShell::Zsh, true}});
    case terminal::TerminalOpenOutcome::SetupFailed:
      return code_unknown();
    case terminal::TerminalOpenOutcome::NotADirectory:
    case terminal::TerminalOpenOutcome::AlreadyOpen:
    case terminal::TerminalOpenOutcome::LimitReached:
    case terminal::TerminalOpenOutcome::StartFailed:
      break;
  }
  return code_failed();
}

ExecutionOutcome close_terminal(const CodeStamp& s, const coding::CloseTerminalEffect& e) {
  const auto closed = terminal::TerminalRegistry::global().close(session_bytes(e.session_id));
  switch (closed.kind) {
    case terminal::TerminalCloseOutcome::Kind::Closed:
      return code_evidence({coding::TerminalClosedEvidence{
          s.evidence_id, s.operation_id, s.effect_id, s.observed_at, e.session_id}});
    case terminal::TerminalCloseOutcome::Kind::NotFound:
      return code_not_found();
    case terminal::TerminalCloseOutcome::Kind::StillRunning:
      break;
  }
  return code_unknown();
}

// A path text as evidence may carry it: absolute, at most 1024 characters,
// no control character, no trailing separator and no ".." component.
bool absolute_text(const std::string& path) {
  return coding::WorkspacePath::try_new(path).has_value();
}

ExecutionOutcome create_worktree(const CodeStamp& s, const coding::CreateWorktreeEffect& e) {
  const std::filesystem::path repository(e.repo.str());
  auto created = git::create_worktree(repository, e.name.str());
  if (!created) {
    return created.error() == git::WorktreeError::Unavailable ? code_unknown() : code_failed();
  }
  auto receipt = git::created_receipt(repository, e.name.str());
  if (!receipt || !absolute_text(receipt->path)) {
    return ExecutionOutcome::unknown({OperationErrorCode::EvidenceMismatch, true});
  }
  return code_evidence({coding::WorktreeCreatedEvidence{
      s.evidence_id, s.operation_id, s.effect_id, s.observed_at, e.repo, e.name,
      std::move(receipt->path), std::move(receipt->head), e.project_id}});
}

ExecutionOutcome remove_worktree(const CodeStamp& s, const coding::RemoveWorktreeEffect& e) {
  const std::filesystem::path repository(e.repo.str());
  auto removed = git::remove_worktree(repository, e.name.str());
  if (!removed) {
    switch (removed.error()) {
      case git::WorktreeError::Missing:
        return code_not_found();
      case git::WorktreeError::Unavailable:
        return code_unknown();
      default:
        return code_failed();
    }
  }
  auto path = git::derived_path_string(repository, e.name.str());
  if (!path || !absolute_text(*path)) {
    return ExecutionOutcome::unknown({OperationErrorCode::EvidenceMismatch, true});
  }
  return code_evidence(
      {coding::WorktreeRemovedEvidence{s.evidence_id, s.operation_id, s.effect_id, s.observed_at,
                                       e.repo, e.name, std::move(*path)}});
}

ExecutionOutcome run_outside_agent(const CodeStamp& s, const coding::RunAgentEffect& e) {
  const std::filesystem::path worktree =
      git::worktree_path(std::filesystem::path(e.repo.str()), e.name.str());
  auto ran = agent::AgentRunRegistry::global().run(e.run_id, worktree, e.goal.str(), e.provider);
  if (!ran) {
    switch (ran.error()) {
      case agent::AgentRunError::WorkspaceMissing:
        return code_not_found();
      case agent::AgentRunError::Unavailable:
        return code_failed();
      default:
        return code_unknown();
    }
  }
  switch (ran->verdict) {
    case agent::RunVerdict::Succeeded:
      return code_evidence({coding::AgentRanEvidence{
          s.evidence_id, s.operation_id, s.effect_id, s.observed_at, e.run_id, e.repo, e.name,
          e.provider, ran->exit, ran->completed, std::move(ran->message)}});
    case agent::RunVerdict::Failed:
      return code_failed();
    case agent::RunVerdict::Unknown:
      break;
  }
  return code_unknown();
}

ExecutionOutcome verify_candidate(const CodeStamp& s, const coding::VerifyAgentEffect& e) {
  if (!e.candidate) return code_failed();
  const coding::CodeCandidate& candidate = *e.candidate;
  const std::filesystem::path repository(e.repo.str());
  const std::string_view name = e.name.str();
  if (!git::candidate_matches(repository, name, candidate)) return code_failed();
  if (git::check_verification_trust(repository, candidate, e.command.str()) !=
      git::VerificationTrust::Allowed) {
    return code_failed();
  }
  // Released after the copy, on every path.
  auto lease = git::WorkspaceLease::acquire(git::worktree_path(repository, name));
  if (!lease) return code_failed();
  auto copy = git::VerificationCopy::create(repository, name, candidate);
  if (!copy) return code_failed();
  auto checked = agent::AgentRunRegistry::global().verify(
      s.operation_id, std::filesystem::path(copy->path()), e.command.str());
  if (!checked) {
    switch (checked.error()) {
      case agent::VerificationError::WorkspaceMissing:
        return code_not_found();
      case agent::VerificationError::Unavailable:
        return code_failed();
      case agent::VerificationError::Failed:
        break;
    }
    return code_unknown();
  }
  if (!copy->matches_tree() || !git::candidate_matches(repository, name, candidate)) {
    return code_unknown();
  }
  const auto bytes = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(checked->total, std::numeric_limits<std::uint32_t>::max()));
  return code_evidence({coding::AgentVerifiedEvidence{
      s.evidence_id, s.operation_id, s.effect_id, s.observed_at, e.repo, e.name, e.command,
      e.candidate, checked->exit, checked->success, bytes, checked->truncated}});
}

ExecutionOutcome accept_candidate(const CodeStamp& s, const coding::AcceptAgentEffect& e) {
  if (!e.verification || !e.candidate) return code_failed();
  auto accepted =
      git::accept_candidate(std::filesystem::path(e.repo.str()), e.name.str(), *e.candidate);
  if (!accepted) {
    return accepted.error() == git::AcceptError::Unavailable ? code_unknown() : code_failed();
  }
  return code_evidence({coding::AgentAcceptedEvidence{
      s.evidence_id, s.operation_id, s.effect_id, s.observed_at, e.repo, e.name, e.candidate,
      std::move(accepted->head_before), std::move(accepted->head_after), accepted->merged}});
}

}  // namespace

ExecutionOutcome execute(const engine::PreparedEffect& prepared,
                         const engine::EvidenceId& evidence_id, engine::Timestamp observed_at,
                         engine::CodingStatePort* checkpoints) {
  const auto* effect = prepared.effect.as<coding::Effect>();
  if (effect == nullptr) return ExecutionOutcome::failed(kCodeEffectMismatch);
  const CodeStamp s{evidence_id, prepared.operation_id, prepared.effect_id, observed_at};
  return std::visit(
      base::Overloaded{
          [&](const coding::OpenTerminalEffect& e) { return open_terminal(s, e); },
          [&](const coding::CloseTerminalEffect& e) { return close_terminal(s, e); },
          [&](const coding::CreateWorktreeEffect& e) { return create_worktree(s, e); },
          [&](const coding::RemoveWorktreeEffect& e) { return remove_worktree(s, e); },
          [&](const coding::RunAgentEffect& e) {
            if (e.provider != coding::AgentProvider::KovaRuvov) return run_outside_agent(s, e);
            return agent::owned::execute({.operation_id = s.operation_id,
                                          .effect_id = s.effect_id,
                                          .evidence_id = s.evidence_id,
                                          .observed_at = s.observed_at},
                                         e, checkpoints);
          },
          [&](const coding::VerifyAgentEffect& e) { return verify_candidate(s, e); },
          [&](const coding::AcceptAgentEffect& e) { return accept_candidate(s, e); },
      },
      effect->v);
}

}  // namespace kova::node_host::code_effects
