#include "kova/brain_lane/granted_context.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

#include "granted_shared.h"
#include "kova/base/sha.h"
#include "kova/base/try.h"
#include "kova/brain_lane/brain_calls.h"
#include "kova/os/desktop/accessibility.h"
#include "kova/store/sqlite_store.h"
#include "lane_shared.h"

namespace kova::brain_lane {

namespace granted {

using workflows::capture::ReadBack;

std::expected<cx::ContextGrant, NodeFailure> read_grant(const GrantHost& host,
                                                        const contracts::Uuid& grant_id) {
  auto grant = host.store.context_grant(grant_id);
  if (!grant) {
    return std::unexpected(NodeFailure::desktop(grant.error() == sql::StoreFailure::Invalid
                                                    ? brain::DesktopError::InvalidInput
                                                    : brain::DesktopError::NativeUnavailable));
  }
  if (!*grant) return std::unexpected(NodeFailure::desktop(brain::DesktopError::NativeUnavailable));
  return std::move(**grant);
}

std::expected<void, NodeFailure> status_result(ReadBack status) {
  switch (status) {
    case ReadBack::Valid:
      return {};
    case ReadBack::NotFresh:
      return std::unexpected(NodeFailure::context(ContextRefusalReason::StaleTarget));
    case ReadBack::GrantRevisedOrRevoked:
      return std::unexpected(NodeFailure::context(ContextRefusalReason::Revoked));
    case ReadBack::GrantExpired:
      return std::unexpected(NodeFailure::context(ContextRefusalReason::Denied));
    default:
      return std::unexpected(NodeFailure::context(ContextRefusalReason::Unavailable));
  }
}

std::expected<void, NodeFailure> recheck_record(const GrantHost& host,
                                                const cx::ObservationRecord& record) {
  const cx::ContextGrant grant = TRY(read_grant(host, record.grant_id));
  return status_result(workflows::capture::read_context_observation(
      host.store, record, grant.consumer(), grant.purpose(), host.clock()));
}

std::expected<cx::Observation, NodeFailure> capture_material(const GrantHost& host,
                                                             const contracts::Uuid& grant_id) {
  const cx::ContextGrant grant = TRY(read_grant(host, grant_id));
  const workflows::capture::CaptureRequest request{grant_id, grant.revision(), grant.byte_limit(),
                                                   grant.consumer(), grant.purpose()};
  auto observation =
      workflows::capture::capture_under_grant(host.store, host.material, request, host.clock);
  if (!observation) return std::unexpected(NodeFailure::context(reason_of(observation.error())));
  TRY(check_observation(host, *observation));
  return std::move(*observation);
}

}  // namespace granted

namespace {

namespace machine = contracts::machine;
using brain::DesktopError;
using workflows::capture::RefusalReason;

constexpr NodeFailure kGrantInvalidInput = NodeFailure::desktop(DesktopError::InvalidInput);
constexpr NodeFailure kGrantNativeUnavailable =
    NodeFailure::desktop(DesktopError::NativeUnavailable);

ContextRefusalReason selection_refusal(os::desktop::ContextError error) {
  switch (error) {
    case os::desktop::ContextError::Refused:
      return ContextRefusalReason::Denied;
    case os::desktop::ContextError::WindowChanged:
      return ContextRefusalReason::StaleTarget;
    case os::desktop::ContextError::TooLong:
      return ContextRefusalReason::TooLarge;
    case os::desktop::ContextError::TimedOut:
      return ContextRefusalReason::TimedOut;
    case os::desktop::ContextError::Unavailable:
      break;
  }
  return ContextRefusalReason::Unavailable;
}

// Reads the selection of the grant's window and forms its expectation
// before anything is admitted: a selection that cannot be named is not
// stored.
class SelectionPort final : public workflows::capture::ObservationPort {
 public:
  explicit SelectionPort(const SelectionReader& reader) : reader_(reader) {}

  std::expected<workflows::capture::Captured, RefusalReason> capture(
      const workflows::capture::CaptureRequest&, const cx::ObservationSource& source,
      std::uint32_t byte_budget) override {
    const auto* window = std::get_if<machine::WindowRef>(&source.value);
    if (window == nullptr) return std::unexpected(RefusalReason::Denied);
    if (!reader_) return std::unexpected(RefusalReason::Unavailable);
    auto read = reader_(*window, byte_budget);
    if (!read) return std::unexpected(static_cast<RefusalReason>(read.error()));
    if (read->truncated || read->text.size() > byte_budget) {
      return std::unexpected(RefusalReason::TooLarge);
    }
    auto formed = machine::SelectionExpectation::try_new(std::move(read->field_id), read->text);
    if (!formed) return std::unexpected(RefusalReason::Unavailable);
    expectation = std::move(*formed);
    return workflows::capture::Captured{source, std::move(read->text), false};
  }

  std::optional<machine::SelectionExpectation> expectation;

 private:
  const SelectionReader& reader_;
};

std::expected<SelectionObservation, NodeFailure> capture_selection(
    const GrantHost& host, const contracts::Uuid& grant_id) {
  const cx::ContextGrant grant = TRY(granted::read_grant(host, grant_id));
  const auto* window = std::get_if<machine::WindowRef>(&grant.source().value);
  const std::uint32_t budget = std::min(grant.byte_limit(), kSelectionMaxBytes);
  const workflows::capture::CaptureRequest request{grant_id, grant.revision(), budget,
                                                   grant.consumer(), grant.purpose()};
  if (window == nullptr || budget == 0) {
    // The grant's own refusal (revoked, expired) comes before the source's.
    auto checked = workflows::capture::check_context_grant(host.store, request, host.clock());
    if (!checked) return std::unexpected(NodeFailure::context(granted::reason_of(checked.error())));
    return std::unexpected(NodeFailure::context(ContextRefusalReason::Denied));
  }
  SelectionPort port(host.read_selection);
  auto observation =
      workflows::capture::capture_under_grant(host.store, &port, request, host.clock);
  if (!observation) {
    return std::unexpected(NodeFailure::context(granted::reason_of(observation.error())));
  }
  std::string text = observation->payload().bytes;
  TRY(check_observation(host, *observation));
  return SelectionObservation{std::move(*observation), std::move(text), *window,
                              *std::move(port.expectation)};
}

cx::Sha256Bytes digest_of(std::string_view text) {
  const auto digest = base::sha256(text);
  cx::Sha256Bytes out{};
  std::copy(digest.begin(), digest.end(), out.begin());
  return out;
}

std::expected<std::string, NodeFailure> rewrite(const GrantHost& host, const BrainLaneState& lane,
                                                core::SelectionEdit instruction,
                                                std::string_view text) {
  if (host.model.selection_edit) return host.model.selection_edit(instruction, text);
  return selection_edit(lane, instruction, text);
}

// Dispatches `intent`; its failure is passed on.
std::expected<MachineOutcome, NodeFailure> dispatch(const GrantHost& host, machine::Intent intent) {
  if (!host.dispatch) return std::unexpected(kGrantNativeUnavailable);
  return host.dispatch(intent);
}

bool completed(const MachineOutcome& outcome) {
  if (outcome.status.invariant_error()) return false;
  const auto* terminal = std::get_if<contracts::TerminalOperation>(&outcome.status.v);
  return terminal != nullptr && terminal->receipt.outcome == contracts::ReceiptOutcome::Succeeded;
}

}  // namespace

SelectionReader desktop_selection_reader() {
  return selection_reader(os::desktop::desktop_readers());
}

SelectionReader selection_reader(os::desktop::Readers& readers) {
  return [&readers](const machine::WindowRef& window,
                    std::uint32_t limit) -> std::expected<ReadSelection, ContextRefusalReason> {
    const os::desktop::WindowRef ref{std::string(window.application().str()), window.runtime_id(),
                                     window.window_id(),
                                     static_cast<std::int32_t>(window.process_id())};
    auto read = readers.window_selection(ref, limit);
    if (!read) return std::unexpected(selection_refusal(read.error()));
    return ReadSelection{std::move(read->text), read->truncated, std::move(read->field_id)};
  };
}

std::expected<void, NodeFailure> check_observation(const GrantHost& host,
                                                   const cx::Observation& observation) {
  const cx::ContextGrant grant = TRY(granted::read_grant(host, observation.fields().grant_id));
  return granted::status_result(workflows::capture::verify_native_observation(
      host.store, observation, grant.consumer(), grant.purpose(), host.clock()));
}

std::expected<SelectionEditProposal, NodeFailure> preview_selection_edit(
    const GrantHost& host, const BrainLaneState& lane, const contracts::Uuid& grant_id,
    core::SelectionEdit instruction) {
  SelectionObservation selection = TRY(capture_selection(host, grant_id));
  // Nothing selected is nothing to rewrite.
  if (selection.text.empty()) return std::unexpected(kGrantInvalidInput);
  // The proposal is the rewrite as the model answered it: the user sees it
  // before it is applied, and the digest binds exactly that text.
  std::string proposed = TRY(rewrite(host, lane, instruction, selection.text));
  TRY(granted::recheck_record(host, selection.observation.record()));
  if (!machine::InsertTextValue::try_new(proposed)) return std::unexpected(kGrantInvalidInput);

  const contracts::Uuid preview_id = contracts::Uuid::new_v4();
  const contracts::Timestamp now = host.clock();
  {
    BrainLaneState::Shared& shared = lane.shared();
    const std::lock_guard lock(shared.preview_mutex);
    std::erase_if(shared.selection_previews,
                  [&](const SelectionEditPreview& kept) { return !(now < kept.expires_at); });
    if (shared.selection_previews.size() >= kMaxSelectionPreviews) {
      return std::unexpected(NodeFailure::desktop(DesktopError::OperationInProgress));
    }
    shared.selection_previews.push_back({preview_id, selection.expectation, selection.window,
                                         selection.text, grant_id, digest_of(proposed),
                                         selection.observation.fields().fresh_until});
  }
  return SelectionEditProposal{preview_id, std::move(proposed), std::move(selection)};
}

std::expected<MachineOutcome, NodeFailure> apply_selection_edit(
    const GrantHost& host, const BrainLaneState& lane, const contracts::Uuid& grant_id,
    const contracts::Uuid& preview_id, const machine::WindowRef& confirmed, std::string_view text) {
  std::optional<SelectionEditPreview> preview;
  {
    BrainLaneState::Shared& shared = lane.shared();
    const std::lock_guard lock(shared.preview_mutex);
    auto& kept = shared.selection_previews;
    const auto found = std::find_if(kept.begin(), kept.end(), [&](const SelectionEditPreview& p) {
      return p.preview_id == preview_id;
    });
    if (found != kept.end()) {
      preview = std::move(*found);
      kept.erase(found);
    }
  }
  if (!preview || preview->grant_id != grant_id || !(host.clock() < preview->expires_at) ||
      digest_of(text) != preview->text_digest) {
    return std::unexpected(kGrantInvalidInput);
  }
  auto insert = machine::InsertTextValue::try_new(std::string(text));
  if (!insert) return std::unexpected(kGrantInvalidInput);

  SelectionObservation fresh = TRY(capture_selection(host, grant_id));
  if (confirmed != preview->window || fresh.window != preview->window ||
      fresh.text != preview->selected_text || fresh.expectation != preview->expectation) {
    return std::unexpected(NodeFailure::context(ContextRefusalReason::StaleTarget));
  }

  const MachineOutcome focused =
      TRY(dispatch(host, machine::Intent{machine::FocusWindowIntent{contracts::Uuid::new_v4(),
                                                                    fresh.window.application()}}));
  if (!completed(focused)) return std::unexpected(kGrantNativeUnavailable);
  TRY(check_observation(host, fresh.observation));
  return dispatch(
      host, machine::Intent{machine::InsertTextIntent{contracts::Uuid::new_v4(), std::move(*insert),
                                                      fresh.window, std::move(fresh.expectation)}});
}

std::size_t selection_preview_count(const BrainLaneState& lane) {
  BrainLaneState::Shared& shared = lane.shared();
  const std::lock_guard lock(shared.preview_mutex);
  return shared.selection_previews.size();
}

}  // namespace kova::brain_lane
