// The in-memory journal: every transition reads the row, checks the step
// against it and writes it under one lock, with the answers of the store.

#include <algorithm>
#include <utility>
#include <variant>

#include "kova/engine/testing/kit.h"

namespace kova::engine::testing {
namespace {

using contracts::ConfirmationRequirement;
using contracts::ReceiptOutcome;

// These are the states a page of interrupted operations reports. A new state that has not ended
// must be added here, or interrupted_page will skip its rows.
bool is_interrupted(OperationState state) {
  return state == OperationState::AwaitingConfirmation || state == OperationState::Prepared ||
         state == OperationState::Claimed || state == OperationState::Observed;
}

// The shape a receipt and projection must have for their outcome.
bool well_shaped(const TerminalTransition& transition) {
  // Any outcome other than Succeeded takes the second shape, so a receipt cannot carry both an
  // observation and an error, nor neither of them.
  const Receipt& receipt = transition.receipt;
  if (receipt.outcome == ReceiptOutcome::Succeeded) {
    return receipt.observed.has_value() && !receipt.error.has_value() &&
           receipt.verification != ReceiptVerification::Unverified &&
           transition.projection.has_value();
  }
  return receipt.error.has_value() && !receipt.observed.has_value() &&
         receipt.verification == ReceiptVerification::Unverified &&
         !transition.projection.has_value();
}

// Admission checks that need no stored row: the effect and the descriptor
// belong to the plan (Conflict), and the times are in order (Stale).
JournalResult<void> check_admission(const Plan& plan, const PreparedEffect& prepared,
                                    const std::optional<ConfirmationDescriptor>& descriptor,
                                    const CoreServices* core) {
  // With a null core the comparison against the derived effect is dropped and the other conditions
  // still hold. The core is called while the journal's lock is held, so its derivation must not
  // call back into this journal.
  const bool belongs = prepared.operation_id == plan.operation_id() &&
                       prepared.plan_id == plan.plan_id() &&
                       prepared.capability == plan.capability() && prepared.risk == plan.risk() &&
                       prepared.confirmation == plan.confirmation() &&
                       prepared.effect.capability() == plan.capability() &&
                       plan.planned_at().is_whole_millisecond() &&
                       (core == nullptr || prepared.effect == core->effect_for_plan(plan));
  if (!belongs) return std::unexpected(JournalFailure::Conflict);

  // A descriptor must be present exactly when the plan requires confirmation. admit_locked relies
  // on this when it takes the mere presence of a descriptor to mean that the operation waits for
  // confirmation.
  if (plan.confirmation() == ConfirmationRequirement::Required) {
    // The window must have a positive length: equal request and expiry times are a Conflict.
    if (!descriptor || descriptor->operation_id != plan.operation_id() ||
        descriptor->plan_id != plan.plan_id() || descriptor->capability != plan.capability() ||
        descriptor->risk != plan.risk() || !(descriptor->requested_at < descriptor->expires_at)) {
      return std::unexpected(JournalFailure::Conflict);
    }
  } else if (descriptor) {
    return std::unexpected(JournalFailure::Conflict);
  }

  // The order is planned, requested, prepared, and equal times pass. With planned 10 and requested
  // 12, prepared 11 is Stale while prepared 12 is admitted.
  if (prepared.prepared_at < plan.planned_at()) return std::unexpected(JournalFailure::Stale);
  if (descriptor && (descriptor->requested_at < plan.planned_at() ||
                     prepared.prepared_at < descriptor->requested_at)) {
    return std::unexpected(JournalFailure::Stale);
  }
  return {};
}

}  // namespace

// The record is taken by value, so the alteration hook changes the copy handed to the caller and
// leaves the stored row as it was.
JournalRecord InMemoryJournal::returned(JournalRecord record) const {
  if (alter_returned_) alter_returned_(record);
  return record;
}

// Call this after the row has been changed and with the lock held: it counts the write and answers
// with the row's new content.
JournalWrite InMemoryJournal::applied(const Row& row) {
  ++writes_;
  return JournalWrite{returned(row.record), true};
}

JournalWrite InMemoryJournal::unchanged(const Row& row) const {
  return JournalWrite{returned(row.record), false};
}

// Shared by the three admit methods, which take the lock first. Scripted failure, plan checks,
// repeat of the operation and reuse of the intent are tested in that order, and nothing is stored
// until they have passed.
JournalResult<JournalWrite> InMemoryJournal::admit_locked(
    const Plan& plan, const PreparedEffect& prepared,
    const std::optional<ConfirmationDescriptor>& descriptor,
    const std::optional<OperationOrigin>& origin) {
  if (fail_all_) return std::unexpected(*fail_all_);
  if (auto checked = check_admission(plan, prepared, descriptor, core_); !checked) {
    return std::unexpected(checked.error());
  }
  if (auto found = rows_.find(plan.operation_id()); found != rows_.end()) {
    // A repeat is recognised by its plan alone. The stored record is returned, so a different
    // prepared effect, descriptor or origin in the repeated call has no effect.
    if (!(found->second.record.plan == plan)) return std::unexpected(JournalFailure::Conflict);
    return unchanged(found->second);
  }
  // One intent may lead to one operation. A second operation id with the same intent is refused,
  // which is found by scanning the rows because they are keyed by operation.
  const bool intent_taken = std::ranges::any_of(rows_, [&](const auto& entry) {
    return entry.second.record.plan.intent_id() == plan.intent_id();
  });
  if (intent_taken) return std::unexpected(JournalFailure::Conflict);

  JournalRecord record{.claim_token = std::nullopt,
                       .plan = plan,
                       .prepared = prepared,
                       .evidence = std::nullopt,
                       .receipt = std::nullopt,
                       .confirmation = std::nullopt,
                       .projection = std::nullopt,
                       .state = OperationState::Prepared};
  if (descriptor) {
    // The state and the confirmation status are set together, because confirm and finish both
    // require the pair before they treat a decision as open.
    record.confirmation = ConfirmationProjection{*descriptor, ConfirmationStatus::Awaiting};
    record.state = OperationState::AwaitingConfirmation;
  }
  Row row{.row = next_row_++, .record = std::move(record), .origin = origin, .claimed_at = {}};
  // Both maps must gain the row together: paging walks by_row_ and fetches with rows_.at, which
  // throws for an id that is missing. The row number is read here before the row is moved away.
  by_row_.emplace(row.row, plan.operation_id());
  // The answer is built from the stored row, since the local one has been moved from.
  const Row& stored = rows_.insert_or_assign(plan.operation_id(), std::move(row)).first->second;
  return applied(stored);
}

JournalResult<JournalWrite> InMemoryJournal::admit(
    const Plan& plan, const PreparedEffect& prepared,
    const std::optional<ConfirmationDescriptor>& descriptor) {
  std::scoped_lock lock(mutex_);
  return admit_locked(plan, prepared, descriptor, std::nullopt);
}

JournalResult<JournalWrite> InMemoryJournal::admit_with_origin(
    const Plan& plan, const PreparedEffect& prepared,
    const std::optional<ConfirmationDescriptor>& descriptor,
    const std::optional<OperationOrigin>& origin) {
  std::scoped_lock lock(mutex_);
  return admit_locked(plan, prepared, descriptor, origin);
}

JournalResult<JournalWrite> InMemoryJournal::admit_prepared(const Plan& plan,
                                                            const PreparedEffect& prepared) {
  std::scoped_lock lock(mutex_);
  // No descriptor is passed, so a plan that requires confirmation is refused with Conflict on this
  // path.
  return admit_locked(plan, prepared, std::nullopt, std::nullopt);
}

JournalResult<JournalWrite> InMemoryJournal::confirm(const OperationId& operation_id,
                                                     const ConfirmationId& confirmation_id) {
  std::scoped_lock lock(mutex_);
  if (fail_all_) return std::unexpected(*fail_all_);
  auto found = rows_.find(operation_id);
  if (found == rows_.end()) return std::unexpected(JournalFailure::NotFound);
  Row& row = found->second;
  auto& confirmation = row.record.confirmation;
  // An operation admitted without a descriptor has nothing to confirm. This is Stale, while a
  // wrong confirmation id is a Conflict.
  if (!confirmation) return std::unexpected(JournalFailure::Stale);
  if (confirmation->descriptor.confirmation_id != confirmation_id) {
    return std::unexpected(JournalFailure::Conflict);
  }
  // A second confirm, or one after the decision has been made, is no error. The caller gets the
  // current record with the applied flag false and has to read the outcome from its state.
  if (confirmation->status != ConfirmationStatus::Awaiting ||
      row.record.state != OperationState::AwaitingConfirmation) {
    return unchanged(row);
  }
  // Confirming moves the operation to Prepared, the one state from which claim will take it.
  confirmation->status = ConfirmationStatus::Confirmed;
  row.record.state = OperationState::Prepared;
  return applied(row);
}

JournalResult<JournalWrite> InMemoryJournal::claim(const OperationId& operation_id,
                                                   const ClaimToken& token, Timestamp claimed_at) {
  std::scoped_lock lock(mutex_);
  if (fail_all_) return std::unexpected(*fail_all_);
  auto found = rows_.find(operation_id);
  if (found == rows_.end()) return std::unexpected(JournalFailure::NotFound);
  Row& row = found->second;
  // What an operation that is no longer (or not yet) prepared means is the
  // engine's to decide.
  if (row.record.state != OperationState::Prepared) return unchanged(row);
  if (claimed_at < row.record.prepared.prepared_at) return std::unexpected(JournalFailure::Stale);
  // For an admitted row the test above already implies this one, since admission puts the
  // preparation no earlier than the request. A record stored through put has had no such check.
  if (row.record.confirmation && claimed_at < row.record.confirmation->descriptor.requested_at) {
    return std::unexpected(JournalFailure::Stale);
  }
  row.record.state = OperationState::Claimed;
  // The token is kept in the record from here on, and observe and a claimed finish must present
  // the same one.
  row.record.claim_token = token;
  row.claimed_at = claimed_at;
  return applied(row);
}

JournalResult<JournalWrite> InMemoryJournal::observe(const OperationId& operation_id,
                                                     const ClaimToken& token,
                                                     const Evidence& evidence) {
  std::scoped_lock lock(mutex_);
  if (fail_all_) return std::unexpected(*fail_all_);
  auto found = rows_.find(operation_id);
  if (found == rows_.end()) return std::unexpected(JournalFailure::NotFound);
  Row& row = found->second;
  // A row that was not claimed holds no token, and an empty optional differs from any token, so it
  // is refused here as well.
  if (row.record.claim_token != token) return std::unexpected(JournalFailure::Stale);
  if (evidence.operation_id() != operation_id ||
      evidence.effect_id() != row.record.prepared.effect_id) {
    return std::unexpected(JournalFailure::Conflict);
  }
  if (row.record.state == OperationState::Observed) {
    // A repeat of the evidence already recorded (a store-local executor
    // records it itself) is answered; other evidence is too late.
    if (row.record.evidence == evidence) return unchanged(row);
    return std::unexpected(JournalFailure::Stale);
  }
  // The token survives finish, so an ended operation passes the token test and is stopped here.
  if (row.record.state != OperationState::Claimed) return std::unexpected(JournalFailure::Stale);
  // The claim time is empty for a row that put created, and then there is no lower limit on the
  // observation.
  if (row.claimed_at && evidence.observed_at() < *row.claimed_at) {
    return std::unexpected(JournalFailure::Stale);
  }
  row.record.state = OperationState::Observed;
  row.record.evidence = evidence;
  return applied(row);
}

JournalResult<JournalWrite> InMemoryJournal::finish(const TerminalTransition& transition) {
  // The shape depends on the transition alone, so it is checked before the lock. A badly shaped
  // one gives Integrity even for an unknown operation or while fail_all is in force.
  if (!well_shaped(transition)) return std::unexpected(JournalFailure::Integrity);
  std::scoped_lock lock(mutex_);
  if (fail_all_) return std::unexpected(*fail_all_);
  const Receipt& receipt = transition.receipt;
  auto found = rows_.find(receipt.operation_id);
  if (found == rows_.end()) return std::unexpected(JournalFailure::NotFound);
  Row& row = found->second;
  JournalRecord& record = row.record;
  if (receipt.effect_id != record.prepared.effect_id ||
      receipt.capability != record.prepared.capability) {
    return std::unexpected(JournalFailure::Conflict);
  }

  const auto* resolved = std::get_if<ConfirmationResolved>(&transition.kind);
  if (contracts::is_ended(record.state)) {
    // A repeated decision is matched by confirmation id and status, without comparing receipts.
    // Cancelling twice with different receipts therefore returns the first one, whereas another
    // receipt for a claimed ending is a Conflict.
    const bool same_decision =
        resolved != nullptr && record.confirmation &&
        record.confirmation->descriptor.confirmation_id == resolved->confirmation_id &&
        record.confirmation->status == resolved->status;
    if (same_decision || record.receipt == receipt) return unchanged(row);
    return std::unexpected(JournalFailure::Conflict);
  }

  std::optional<ConfirmationStatus> new_status;
  if (resolved != nullptr) {
    const auto code = receipt.error ? std::optional(receipt.error->code) : std::nullopt;
    // The error code must tell the same story as the decision. A resolved status of Confirmed fits
    // neither pair and is refused, as confirming goes through confirm.
    const bool decision_fits = (resolved->status == ConfirmationStatus::Cancelled &&
                                code == OperationErrorCode::ConfirmationCancelled) ||
                               (resolved->status == ConfirmationStatus::Expired &&
                                code == OperationErrorCode::ConfirmationExpired);
    if (record.state != OperationState::AwaitingConfirmation || !record.confirmation ||
        record.confirmation->status != ConfirmationStatus::Awaiting ||
        record.confirmation->descriptor.confirmation_id != resolved->confirmation_id ||
        !decision_fits || receipt.outcome != ReceiptOutcome::Failed) {
      return std::unexpected(JournalFailure::Stale);
    }
    new_status = resolved->status;
  } else {
    // A kind other than ConfirmationResolved is read as Claimed; std::get would throw for a third
    // alternative.
    const auto& claimed = std::get<Claimed>(transition.kind);
    // Success needs recorded evidence and so has to follow observe. A failure may also end an
    // operation straight from Claimed, when nothing was observed.
    const bool allowed =
        record.claim_token == claimed.token &&
        (receipt.outcome == ReceiptOutcome::Succeeded
             ? record.state == OperationState::Observed && record.evidence.has_value()
             : record.state == OperationState::Claimed || record.state == OperationState::Observed);
    if (!allowed) return std::unexpected(JournalFailure::Stale);
  }

  // The terminal time follows the observation (else the claim) and lies on
  // the right side of the confirmation's window.
  const Timestamp at = receipt.created_at;
  // Evidence takes precedence over the claim time. With a claim at 20 and an observation at 25, a
  // receipt at 22 is Stale. A decision on an unclaimed row has neither time and is bounded by the
  // window below.
  if (record.evidence ? at < record.evidence->observed_at()
                      : row.claimed_at && at < *row.claimed_at) {
    return std::unexpected(JournalFailure::Stale);
  }
  if (record.confirmation) {
    const ConfirmationDescriptor& descriptor = record.confirmation->descriptor;
    // The status about to be set is used for the check while the stored one stays unchanged, so a
    // refusal leaves the row untouched.
    const ConfirmationStatus status = new_status.value_or(record.confirmation->status);
    // Expiry belongs to the expired side. With a request at 100 and expiry at 160, a cancellation
    // fits from 100 to just before 160 and an expiry from 160 on. A confirmed operation has just
    // the lower limit.
    if (at < descriptor.requested_at ||
        (status == ConfirmationStatus::Cancelled && !(at < descriptor.expires_at)) ||
        (status == ConfirmationStatus::Expired && at < descriptor.expires_at)) {
      return std::unexpected(JournalFailure::Stale);
    }
  }

  // The writes start after the last check, so a refused transition cannot leave a half-changed
  // row.
  record.state = contracts::ended_state(receipt.outcome);
  record.receipt = receipt;
  record.projection = transition.projection;
  if (new_status) record.confirmation->status = *new_status;
  return applied(row);
}

// Walks the rows in order of admission. Passing the first page's snapshot to later calls keeps
// rows admitted in between out of the listing.
JournalResult<JournalPage> InMemoryJournal::interrupted_page(
    std::optional<std::uint64_t> snapshot, const std::optional<JournalCursor>& after,
    std::uint32_t limit) {
  std::scoped_lock lock(mutex_);
  if (fail_all_) return std::unexpected(*fail_all_);
  if (limit < 1 || limit > 64) return std::unexpected(JournalFailure::Integrity);
  // An empty journal has a highest row of 0, so it accepts no snapshot or a snapshot of 0 and
  // returns an empty page.
  const std::uint64_t highest = by_row_.empty() ? 0 : by_row_.rbegin()->first;
  const std::uint64_t bound = snapshot.value_or(highest);
  if (bound > highest) return std::unexpected(JournalFailure::Integrity);
  std::uint64_t start = 0;
  if (after) {
    if (after->row > bound) return std::unexpected(JournalFailure::Integrity);
    auto named = by_row_.find(after->row);
    // The store reads the cursor's row and finds none: a failed read.
    if (named == by_row_.end()) return std::unexpected(JournalFailure::Unavailable);
    if (named->second != after->operation_id) return std::unexpected(JournalFailure::Integrity);
    start = after->row;
  }

  JournalPage page;
  page.snapshot = bound;
  // upper_bound starts after the cursor's row, so the last entry of the previous page is not
  // repeated.
  for (auto it = by_row_.upper_bound(start); it != by_row_.end() && it->first <= bound; ++it) {
    const Row& row = rows_.at(it->second);
    // The state is read now, not as of the snapshot: an operation that ended between two pages no
    // longer appears.
    if (!is_interrupted(row.record.state)) continue;
    // The cursor is set when one more matching row turns up beyond a full page. With limit 2 and
    // rows 1, 3 and 4 interrupted, the page holds 1 and 3 and the cursor names 3; without row 4
    // there is no cursor.
    if (page.entries.size() == limit) {
      const JournalPageEntry& last = page.entries.back();
      page.next = JournalCursor{last.operation_id, last.row};
      break;
    }
    page.entries.push_back(JournalPageEntry{returned(row.record), it->second, it->first});
  }
  if (alter_pages_) alter_pages_(page);
  return page;
}

JournalResult<std::optional<JournalRecord>> InMemoryJournal::lookup(const OperationLookup& key) {
  std::scoped_lock lock(mutex_);
  if (fail_all_) return std::unexpected(*fail_all_);
  const Row* found = nullptr;
  if (const auto* by_operation = std::get_if<ByOperation>(&key)) {
    auto it = rows_.find(by_operation->id);
    if (it != rows_.end()) found = &it->second;
  } else {
    const IntentId& intent = std::get<ByIntent>(key).id;
    for (const auto& [id, row] : rows_) {
      if (row.record.plan.intent_id() == intent) found = &row;
    }
  }
  // Finding nothing is a successful answer with an empty optional, unlike the NotFound of the
  // transitions.
  if (found == nullptr) return std::optional<JournalRecord>();
  // The scripted failure is looked up by the operation found, so it also hits a lookup by intent.
  // A lookup that finds no row does not use it up.
  if (auto failing = fail_lookup_.find(found->record.plan.operation_id());
      failing != fail_lookup_.end()) {
    // The value is copied out first because erasing invalidates the iterator.
    const JournalFailure failure = failing->second;
    fail_lookup_.erase(failing);
    return std::unexpected(failure);
  }
  return std::optional<JournalRecord>(returned(found->record));
}

// ---------------------------------------------------------------- inspection

std::uint64_t InMemoryJournal::writes() const {
  std::scoped_lock lock(mutex_);
  return writes_;
}

// Reads the stored record directly, without the scripted failures or the alteration hook, so a
// test can compare the real content with what callers were given.
std::optional<JournalRecord> InMemoryJournal::record(const OperationId& operation_id) const {
  std::scoped_lock lock(mutex_);
  auto found = rows_.find(operation_id);
  if (found == rows_.end()) return std::nullopt;
  return found->second.record;
}

std::optional<OperationOrigin> InMemoryJournal::origin(const OperationId& operation_id) const {
  std::scoped_lock lock(mutex_);
  auto found = rows_.find(operation_id);
  if (found == rows_.end()) return std::nullopt;
  return found->second.origin;
}

std::size_t InMemoryJournal::size() const {
  std::scoped_lock lock(mutex_);
  return rows_.size();
}

// Walks from the newest row to the oldest. A claimed operation with this effect wins at once;
// otherwise the newest match is returned. If row 1 is claimed and row 2 prepared with the same
// effect, the answer is row 1.
std::optional<PreparedEffect> InMemoryJournal::prepared_for(const Effect& effect) const {
  std::scoped_lock lock(mutex_);
  std::optional<PreparedEffect> any;
  for (auto it = by_row_.rbegin(); it != by_row_.rend(); ++it) {
    const JournalRecord& record = rows_.at(it->second).record;
    if (!(record.prepared.effect == effect)) continue;
    if (record.state == OperationState::Claimed) return record.prepared;
    if (!any) any = record.prepared;
  }
  return any;
}

// Stores the record without the admission checks and without raising the write count, so tests can
// set up states directly.
void InMemoryJournal::put(const JournalRecord& record) {
  std::scoped_lock lock(mutex_);
  const OperationId& id = record.plan.operation_id();
  auto found = rows_.find(id);
  if (found == rows_.end()) {
    Row row{.row = next_row_++, .record = record, .origin = std::nullopt, .claimed_at = {}};
    by_row_.emplace(row.row, id);
    rows_.emplace(id, std::move(row));
    return;
  }
  // The record alone is replaced; the row number, origin and claim time stay, so the row keeps its
  // place in the paging order.
  found->second.record = record;
}

// An empty value ends the failure mode.
void InMemoryJournal::fail_all(std::optional<JournalFailure> failure) {
  std::scoped_lock lock(mutex_);
  fail_all_ = failure;
}

void InMemoryJournal::fail_lookup_once(const OperationId& operation_id, JournalFailure failure) {
  std::scoped_lock lock(mutex_);
  fail_lookup_.insert_or_assign(operation_id, failure);
}

// The hook runs with the journal's lock held, so it must not call the journal. It is applied to
// the entries of a page too.
void InMemoryJournal::alter_returned(std::function<void(JournalRecord&)> alter) {
  std::scoped_lock lock(mutex_);
  alter_returned_ = std::move(alter);
}

void InMemoryJournal::alter_pages(std::function<void(JournalPage&)> alter) {
  std::scoped_lock lock(mutex_);
  alter_pages_ = std::move(alter);
}

}  // namespace kova::engine::testing
