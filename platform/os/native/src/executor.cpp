#include "kova/os/native/executor.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <type_traits>
#include <utility>

#include "kova/base/overloaded.h"
#include "kova/base/utf8.h"
#include "kova/contracts/envelope.h"
#include "kova/os/git/worktree.h"
#include "kova/os/process/owned_process.h"

namespace kova::os::native {
namespace {

using contracts::OperationError;
using contracts::OperationErrorCode;
using engine::ExecutionOutcome;

constexpr OperationError kEffectMismatch{OperationErrorCode::EffectMismatch, false};
constexpr OperationError kEvidenceMismatch{OperationErrorCode::EvidenceMismatch, true};
constexpr OperationError kFailed{OperationErrorCode::ExecutionFailed, false};
constexpr OperationError kNotFound{OperationErrorCode::EntityNotFound, false};
constexpr OperationError kUnknown{OperationErrorCode::ExecutionFailed, true};

template <class DomainEffect>
bool copy_payload(const contracts::Effect& effect, const contracts::Uuid& operation_id,
                  std::optional<NativeRequest>& request) {
  const DomainEffect* held = effect.as<DomainEffect>();
  if (held == nullptr) return false;
  std::visit([&](const auto& payload) { request.emplace(NativeRequest{operation_id, payload}); },
             held->v);
  return true;
}

// The identifiers and time every evidence begins with.
struct Stamp {
  contracts::Uuid evidence_id;
  contracts::Uuid operation_id;
  contracts::Uuid effect_id;
  contracts::Timestamp observed_at;
};

ExecutionOutcome machine_evidence(machine::Evidence evidence) {
  return ExecutionOutcome::observed(contracts::Evidence{std::move(evidence)});
}
ExecutionOutcome web_evidence(web::Evidence evidence) {
  return ExecutionOutcome::observed(contracts::Evidence{std::move(evidence)});
}
ExecutionOutcome calendar_evidence(calendar::Evidence evidence) {
  return ExecutionOutcome::observed(contracts::Evidence{std::move(evidence)});
}
ExecutionOutcome code_evidence(coding::Evidence evidence) {
  return ExecutionOutcome::observed(contracts::Evidence{std::move(evidence)});
}

// A path text as evidence may carry it: absolute, at most 1024 characters,
// no control character, no trailing separator and no ".." component.
bool absolute_text(const std::string& path) {
  return coding::WorkspacePath::try_new(path).has_value();
}

}  // namespace

std::expected<NativeRequest, OperationError> native_request(const contracts::Effect& effect,
                                                            const contracts::Uuid& operation_id) {
  std::optional<NativeRequest> request;
  if (copy_payload<machine::Effect>(effect, operation_id, request) ||
      copy_payload<web::Effect>(effect, operation_id, request) ||
      copy_payload<calendar::Effect>(effect, operation_id, request) ||
      copy_payload<coding::Effect>(effect, operation_id, request)) {
    return std::move(*request);
  }
  return std::unexpected(kEffectMismatch);
}

ExecutionOutcome native_evidence(const contracts::PreparedEffect& prepared,
                                 const NativeOutcome& outcome, const contracts::Uuid& evidence_id,
                                 contracts::Timestamp observed_at) {
  auto request = native_request(prepared.effect, prepared.operation_id);
  if (!request) return ExecutionOutcome::failed(request.error());
  const Stamp s{evidence_id, prepared.operation_id, prepared.effect_id, observed_at};
  return std::visit(
      base::Overloaded{
          [&](const machine::OpenApplicationEffect& e) {
            return machine_evidence({machine::ApplicationOpenedEvidence{
                s.evidence_id, s.operation_id, s.effect_id, s.observed_at, e.application, true}});
          },
          [&](const machine::SetVolumeEffect& e) {
            return machine_evidence({machine::VolumeChangedEvidence{
                s.evidence_id, s.operation_id, s.effect_id, s.observed_at, e.level, true}});
          },
          [&](const machine::FocusWindowEffect& e) {
            return machine_evidence({machine::WindowFocusedEvidence{
                s.evidence_id, s.operation_id, s.effect_id, s.observed_at, e.application, true}});
          },
          [&](const machine::MediaControlEffect& e) {
            return machine_evidence({machine::MediaKeyDeliveredEvidence{
                s.evidence_id, s.operation_id, s.effect_id, s.observed_at, e.action, 2}});
          },
          [&](const machine::InsertTextEffect& e) {
            return machine_evidence({machine::TextInsertedEvidence{
                s.evidence_id, s.operation_id, s.effect_id, s.observed_at, e.target, true}});
          },
          [&](const machine::ActEffect& e) {
            return machine_evidence({machine::ActEvidence{s.evidence_id, s.operation_id,
                                                          s.effect_id, s.observed_at, e.target,
                                                          e.element_runtime_id, e.expected, e.act,
                                                          true}});
          },
          [&](const machine::FileOpenEffect&) {
            return machine_evidence({machine::FileOpenedEvidence{
                s.evidence_id, s.operation_id, s.effect_id, s.observed_at, true}});
          },
          [&](const machine::FileOrganizeEffect&) {
            return machine_evidence({machine::FileOrganizedEvidence{
                s.evidence_id, s.operation_id, s.effect_id, s.observed_at, true}});
          },
          [&](const machine::ScreenCaptureEffect& e) {
            const auto* shot = std::get_if<ScreenCaptured>(&outcome.data);
            if (shot == nullptr) return ExecutionOutcome::unknown(kEvidenceMismatch);
            const machine::CaptureSource source =
                std::holds_alternative<machine::PrimaryScreen>(e.target.v)
                    ? machine::CaptureSource::Screen
                    : machine::CaptureSource::Window;
            return machine_evidence({machine::ScreenCaptureCapturedEvidence{
                s.evidence_id, s.operation_id, s.effect_id, s.observed_at,
                base::utf8::to_valid(e.artifact_path), shot->sha256_hex, shot->width,
                shot->height, source}});
          },
          [&](const machine::SetSettingEffect& e) {
            return machine_evidence({machine::SettingChangedEvidence{
                s.evidence_id, s.operation_id, s.effect_id, s.observed_at, e.setting, true}});
          },
          [&](const machine::SessionControlEffect& e) {
            return machine_evidence({machine::SessionControlledEvidence{
                s.evidence_id, s.operation_id, s.effect_id, s.observed_at, e.action, true}});
          },
          [&](const machine::QuitApplicationEffect& e) {
            return machine_evidence({machine::ApplicationQuitEvidence{
                s.evidence_id, s.operation_id, s.effect_id, s.observed_at, e.application, true}});
          },
          [&](const web::OpenWebLinkEffect& e) {
            return web_evidence({web::WebLinkOpenedEvidence{s.evidence_id, s.operation_id,
                                                            s.effect_id, s.observed_at, e.link,
                                                            true, std::nullopt}});
          },
          [&](const web::BrowserActionEffect& e) {
            return web_evidence({web::BrowserActionEvidence{
                s.evidence_id, s.operation_id, s.effect_id, s.observed_at, e.request, true}});
          },
          [&](const web::BridgeConnectEffect&) {
            const auto* bridge = std::get_if<BridgeConnected>(&outcome.data);
            if (bridge == nullptr) return ExecutionOutcome::unknown(kEvidenceMismatch);
            return web_evidence({web::BridgeConnectedEvidence{
                s.evidence_id, s.operation_id, s.effect_id, s.observed_at, bridge->browser_pid,
                bridge->cdp_port, bridge->session_seconds}});
          },
          [&](const web::PageReadEffect&) {
            const auto* page = std::get_if<PageRead>(&outcome.data);
            if (page == nullptr) return ExecutionOutcome::unknown(kEvidenceMismatch);
            return web_evidence({web::PageReadEvidence{
                s.evidence_id, s.operation_id, s.effect_id, s.observed_at, page->url,
                page->node_count, page->byte_size, page->sha256_hex, page->captured_at_unix_ms}});
          },
          [&](const calendar::SaveEventEffect&) {
            const auto* saved = std::get_if<EventSaved>(&outcome.data);
            if (saved == nullptr) return ExecutionOutcome::unknown(kEvidenceMismatch);
            // The store's answer is an observed text: bounded before it
            // becomes evidence.
            auto observed = process::bounded_text_512(saved->uid);
            if (!observed) return ExecutionOutcome::unknown(kEvidenceMismatch);
            auto uid = calendar::EventUid::try_new(*std::move(observed));
            if (!uid) return ExecutionOutcome::unknown(kEvidenceMismatch);
            return calendar_evidence({calendar::EventSavedEvidence{
                s.evidence_id, s.operation_id, s.effect_id, s.observed_at, std::move(*uid),
                true}});
          },
          [&](const calendar::RemoveEventEffect& e) {
            return calendar_evidence({calendar::EventRemovedEvidence{
                s.evidence_id, s.operation_id, s.effect_id, s.observed_at, e.uid, e.occurrence,
                e.span, true}});
          },
          [&](const coding::OpenTerminalEffect& e) {
            return code_evidence({coding::TerminalOpenedEvidence{
                s.evidence_id, s.operation_id, s.effect_id, s.observed_at, e.session_id, e.root,
                coding::TerminalShell::Zsh, true}});
          },
          [&](const coding::CloseTerminalEffect& e) {
            return code_evidence({coding::TerminalClosedEvidence{
                s.evidence_id, s.operation_id, s.effect_id, s.observed_at, e.session_id}});
          },
          [&](const coding::CreateWorktreeEffect& e) {
            auto receipt = git::created_receipt(std::filesystem::path(e.repo.str()), e.name.str());
            if (!receipt || !absolute_text(receipt->path)) {
              return ExecutionOutcome::unknown(kEvidenceMismatch);
            }
            return code_evidence({coding::WorktreeCreatedEvidence{
                s.evidence_id, s.operation_id, s.effect_id, s.observed_at, e.repo, e.name,
                std::move(receipt->path), std::move(receipt->head), e.project_id}});
          },
          [&](const coding::RemoveWorktreeEffect& e) {
            auto path = git::derived_path_string(std::filesystem::path(e.repo.str()), e.name.str());
            if (!path || !absolute_text(*path)) return ExecutionOutcome::unknown(kEvidenceMismatch);
            return code_evidence(
                {coding::WorktreeRemovedEvidence{s.evidence_id, s.operation_id, s.effect_id,
                                                 s.observed_at, e.repo, e.name, std::move(*path)}});
          },
          [&](const coding::RunAgentEffect& e) {
            const auto* ran = std::get_if<AgentRan>(&outcome.data);
            if (ran == nullptr) return ExecutionOutcome::unknown(kEvidenceMismatch);
            return code_evidence({coding::AgentRanEvidence{
                s.evidence_id, s.operation_id, s.effect_id, s.observed_at, e.run_id, e.repo, e.name,
                e.provider, ran->exit_code, ran->turn_completed, ran->last_message}});
          },
          [&](const coding::VerifyAgentEffect& e) {
            const auto* verified = std::get_if<AgentVerified>(&outcome.data);
            if (verified == nullptr) return ExecutionOutcome::unknown(kEvidenceMismatch);
            const auto bytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(
                verified->output_bytes, std::numeric_limits<std::uint32_t>::max()));
            return code_evidence({coding::AgentVerifiedEvidence{
                s.evidence_id, s.operation_id, s.effect_id, s.observed_at, e.repo, e.name,
                e.command, e.candidate, verified->exit_code, verified->passed, bytes,
                verified->output_truncated}});
          },
          [&](const coding::AcceptAgentEffect& e) {
            const auto* accepted = std::get_if<AgentAccepted>(&outcome.data);
            if (accepted == nullptr) return ExecutionOutcome::unknown(kEvidenceMismatch);
            return code_evidence({coding::AgentAcceptedEvidence{
                s.evidence_id, s.operation_id, s.effect_id, s.observed_at, e.repo, e.name,
                e.candidate, accepted->head_before, accepted->head_after, accepted->merged}});
          },
      },
      request->payload);
}

ExecutionOutcome native_execution(const contracts::PreparedEffect& prepared,
                                  NativeAdapter& adapter, const contracts::Uuid& evidence_id,
                                  contracts::Timestamp observed_at) {
  auto request = native_request(prepared.effect, prepared.operation_id);
  if (!request) return ExecutionOutcome::failed(request.error());
  const auto outcome = adapter.execute(*request);
  if (!outcome) {
    return outcome.error().reason <= 1 ? ExecutionOutcome::failed(kFailed)
                                       : ExecutionOutcome::unknown(kUnknown);
  }
  if (outcome->operation_id != prepared.operation_id) {
    return ExecutionOutcome::unknown(kEvidenceMismatch);
  }
  switch (outcome->status) {
    case NativeStatus::Done:
      return native_evidence(prepared, *outcome, evidence_id, observed_at);
    case NativeStatus::Failed:
      return ExecutionOutcome::failed(kFailed);
    case NativeStatus::NotFound:
      return ExecutionOutcome::failed(kNotFound);
    case NativeStatus::Unknown:
      break;
  }
  return ExecutionOutcome::unknown(kUnknown);
}

}  // namespace kova::os::native
