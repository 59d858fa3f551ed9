// The consistency checks of the operation records, as tables of records
// that differ from a consistent one in one or two members.
#include "kova/contracts/operation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "contract_test_values.h"
#include "kova/contracts/day.h"

namespace kova::contracts {
namespace operation_test {

using test_values::at;
using test_values::uuid;
using Code = OperationErrorCode;

// The ids in this group all have different values, so a check or accessor that reads the wrong id
// member gives a visible mismatch. Keep a new id distinct from the others as well.
const IntentId kIntent = uuid("01234567-89ab-cdef-0123-456789abcdef");
const OperationId kOperation = uuid("0b000000-0000-4000-8000-000000000001");
const PlanId kPlan = uuid("9a000000-0000-4000-8000-000000000001");
const EffectId kEffect = uuid("ef000000-0000-4000-8000-000000000001");
const ReceiptId kReceipt = uuid("8c000000-0000-4000-8000-000000000001");
const ConfirmationId kConfirmation = uuid("c0000000-0000-4000-8000-000000000001");
// A bare Uuid, so the tests can put it in an intent, operation, plan or effect id alike. It equals
// none of the other ids, which makes it the value for "belongs to something else".
const Uuid kOther = uuid("00000000-0000-4000-8000-0000000000ff");
const TaskId kTask{uuid("6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c")};
const TaskId kOtherTask{uuid("00000000-0000-4000-8000-000000000002")};
// One instant serves for every timestamp of the records except the expiry of a confirmation, which
// lies five minutes later (09:30 to 09:35).
const Timestamp kAt = at("2025-03-01T09:30:00.120Z");

RequestBinding binding() {
  // The empty braces zero all bytes, so the one set below is the only non-zero byte. The tables
  // use a default-constructed RequestBinding() as the zero counterpart that the checks reject.
  RequestBinding::Bytes bytes{};
  bytes[31] = 1;  // one set bit is enough to be no zero binding
  return RequestBinding(bytes);
}

// The proof of the task `task`, as a day projection.
Projection proof_of(const TaskId& task) {
  // An open task: completion, removal and the other optional members stay empty. The date and
  // title are dereferenced without a test, so their literals must stay valid input for from_ymd
  // and try_new. Designated initializers have to follow the declaration order of the members.
  day::TaskProjection shown{.task_id = task,
                            .day_id = *CivilDate::from_ymd(2025, 3, 1),
                            .title = *day::TaskTitle::try_new("Buy milk"),
                            .due_at = std::nullopt,
                            .state = day::TaskState::Open,
                            .task_revision = 0,
                            .created_at = kAt,
                            .updated_at = kAt,
                            .completed_at = std::nullopt,
                            .due_fired_at = std::nullopt,
                            .recurrence = std::nullopt,
                            .project_id = std::nullopt,
                            .removed_at = std::nullopt};
  // Wrapped twice: the day contract has its own Projection, and the general one holds it. For
  // these tests the part that matters is the task id inside, which has to match the entity
  // observed by the receipt.
  return Projection{day::Projection{day::TaskProofProjection{std::move(shown), 1}}};
}

// Counterpart of proof_of, with the same two layers. Called with the same task, the two give a
// matching receipt entity and projection; called with kTask and kOtherTask, they give the mismatch
// that the terminal table rejects.
ObservedEntity entity_of(const TaskId& task) {
  return ObservedEntity{day::ObservedEntity{task}};
}

// The descriptor names kOperation and kPlan, the ids that pending() and succeeded() use, so the
// confirmation belongs to those operations until a row changes it. The risk is derived from the
// capability given here; a row that later overwrites descriptor.capability leaves the earlier risk
// in place.
ConfirmationProjection confirmation_of(Capability capability, ConfirmationStatus status) {
  return ConfirmationProjection{
      .descriptor = ConfirmationDescriptor{.confirmation_id = kConfirmation,
                                           .operation_id = kOperation,
                                           .plan_id = kPlan,
                                           .capability = capability,
                                           .risk = risk(capability),
                                           .requested_at = kAt,
                                           .expires_at = at("2025-03-01T09:35:00.120Z"),
                                           .prompt = ConfirmationPrompt::ApprovePlannedOperation},
      .status = status};
}

// Turns a check result into text, with "consistent" for an empty optional. Both sides of an
// expectation go through it, so a failing row prints for example "consistent" against the name of
// a code instead of raw optional contents.
std::string describe(std::optional<Code> code) {
  return code ? std::string(text(*code)) : std::string("consistent");
}

// ---------------------------------------------------------------- pending

// A prepared "day.task.create" operation without confirmation: consistent.
PendingOperation pending() {
  // Returned by value, so each row alters a record of its own and nothing carries over to the next
  // one.
  return PendingOperation{.intent_id = kIntent,
                          .operation_id = kOperation,
                          .plan_id = kPlan,
                          .effect_id = kEffect,
                          .request_binding = binding(),
                          .capability = Capability::DayTaskCreate,
                          .state = OperationState::Prepared,
                          .confirmation = std::nullopt};
}

// The same operation for "calendar.event.save", which needs confirmation,
// with a confirmation in `status`.
PendingOperation confirmed_pending(OperationState state, ConfirmationStatus status) {
  // The capability goes into both the operation and the confirmation descriptor. If only one were
  // set, the rows built on this helper would be rejected for the capability mismatch, and the
  // state and status pairing would go untested.
  PendingOperation p = pending();
  p.capability = Capability::CalendarEventSave;
  p.state = state;
  p.confirmation = confirmation_of(Capability::CalendarEventSave, status);
  return p;
}

// The numbered groups follow the order in which the rules must apply. Rows that break two rules at
// once pin that order: the expected code tells which rule answered first.
TEST(PendingOperationInvariant, RuleTable) {
  using S = OperationState;
  using C = ConfirmationStatus;
  // One row: a change applied to the consistent record from pending(), and the code the check must
  // then return.
  struct Case {
    // Printed when the row fails, the only hint to which row it was, so keep names unique.
    const char* name;
    // A plain function pointer. Lambdas without captures convert to it, generic ones too, because
    // `auto&` is then deduced as PendingOperation&. A row that captures a local would not compile.
    void (*change)(PendingOperation&);
    // Empty means that the record is consistent.
    std::optional<Code> expected;
  };
  const Case cases[] = {
      // 1. an ended operation is never pending, whatever else is wrong
      {"succeeded", [](auto& p) { p.state = S::Succeeded; }, Code::InvalidStateTransition},
      {"failed", [](auto& p) { p.state = S::Failed; }, Code::InvalidStateTransition},
      {"unknown", [](auto& p) { p.state = S::Unknown; }, Code::InvalidStateTransition},
      {"succeeded with a zero binding",
       [](auto& p) {
         // Breaks two rules. The zero binding alone gives PlanInvariantViolation, so
         // InvalidStateTransition here proves that the ended state is looked at before the
         // binding.
         p.state = S::Succeeded;
         p.request_binding = RequestBinding();
       },
       Code::InvalidStateTransition},
      // 2. a zero binding, before any confirmation rule
      {"zero binding", [](auto& p) { p.request_binding = RequestBinding(); },
       Code::PlanInvariantViolation},
      {"zero binding, awaiting without confirmation",
       [](auto& p) {
         // Awaiting without a confirmation would by itself give InvalidStateTransition, as a row
         // of group 3 shows. The expected PlanInvariantViolation therefore places the binding
         // check ahead of the confirmation rules.
         p.request_binding = RequestBinding();
         p.state = S::AwaitingConfirmation;
       },
       Code::PlanInvariantViolation},
      // 3. without a confirmation
      {"prepared day.task.create", [](auto&) {}, std::nullopt},
      {"received day.task.create", [](auto& p) { p.state = S::Received; }, std::nullopt},
      {"planned day.task.create", [](auto& p) { p.state = S::Planned; }, std::nullopt},
      {"claimed day.task.create", [](auto& p) { p.state = S::Claimed; }, std::nullopt},
      {"observed day.task.create", [](auto& p) { p.state = S::Observed; }, std::nullopt},
      {"prepared calendar.event.save",
       [](auto& p) { p.capability = Capability::CalendarEventSave; }, Code::InvalidStateTransition},
      {"received web.page.read (read-only yet required)",
       [](auto& p) {
         // The need for a confirmation depends on the capability, not on whether it writes. Its
         // absence is rejected even in Received, a state that day.task.create may have without
         // one.
         p.capability = Capability::WebPageRead;
         p.state = S::Received;
       },
       Code::InvalidStateTransition},
      {"awaiting confirmation without one", [](auto& p) { p.state = S::AwaitingConfirmation; },
       Code::InvalidStateTransition},
      // 4. with a confirmation
      {"awaiting, awaitingConfirmation",
       [](auto& p) { p = confirmed_pending(S::AwaitingConfirmation, C::Awaiting); }, std::nullopt},
      {"awaiting, prepared", [](auto& p) { p = confirmed_pending(S::Prepared, C::Awaiting); },
       Code::InvalidStateTransition},
      {"confirmed, awaitingConfirmation",
       [](auto& p) { p = confirmed_pending(S::AwaitingConfirmation, C::Confirmed); },
       Code::InvalidStateTransition},
      {"confirmed, prepared", [](auto& p) { p = confirmed_pending(S::Prepared, C::Confirmed); },
       std::nullopt},
      {"confirmed, claimed", [](auto& p) { p = confirmed_pending(S::Claimed, C::Confirmed); },
       std::nullopt},
      {"confirmed, observed", [](auto& p) { p = confirmed_pending(S::Observed, C::Confirmed); },
       std::nullopt},
      {"confirmed, received", [](auto& p) { p = confirmed_pending(S::Received, C::Confirmed); },
       Code::InvalidStateTransition},
      {"confirmed, planned", [](auto& p) { p = confirmed_pending(S::Planned, C::Confirmed); },
       Code::InvalidStateTransition},
      {"awaiting, planned", [](auto& p) { p = confirmed_pending(S::Planned, C::Awaiting); },
       Code::InvalidStateTransition},
      {"cancelled, awaitingConfirmation",
       [](auto& p) { p = confirmed_pending(S::AwaitingConfirmation, C::Cancelled); },
       Code::InvalidStateTransition},
      {"cancelled, prepared", [](auto& p) { p = confirmed_pending(S::Prepared, C::Cancelled); },
       Code::InvalidStateTransition},
      {"expired, awaitingConfirmation",
       [](auto& p) { p = confirmed_pending(S::AwaitingConfirmation, C::Expired); },
       Code::InvalidStateTransition},
      {"expired, claimed", [](auto& p) { p = confirmed_pending(S::Claimed, C::Expired); },
       Code::InvalidStateTransition},
      {"confirmation of another plan",
       [](auto& p) {
         // Prepared with Confirmed is an accepted pair on its own, so the foreign plan id is the
         // only reason left for the rejection.
         p = confirmed_pending(S::Prepared, C::Confirmed);
         p.confirmation->descriptor.plan_id = kOther;
       },
       Code::InvalidStateTransition},
      {"confirmation of another operation",
       [](auto& p) {
         // Uses the other accepted pair, AwaitingConfirmation with Awaiting, so that the identity
         // rule is also covered while the decision is still open.
         p = confirmed_pending(S::AwaitingConfirmation, C::Awaiting);
         p.confirmation->descriptor.operation_id = kOther;
       },
       Code::InvalidStateTransition},
      {"confirmation of another capability",
       [](auto& p) {
         p = confirmed_pending(S::Prepared, C::Confirmed);
         // The operation keeps CalendarEventSave, so a confirmation given for removing an event
         // does not count for saving one.
         p.confirmation->descriptor.capability = Capability::CalendarEventRemove;
       },
       Code::InvalidStateTransition},
      {"confirmed day.task.create, prepared (not required, still fine)",
       [](auto& p) { p.confirmation = confirmation_of(Capability::DayTaskCreate, C::Confirmed); },
       std::nullopt},
      {"awaiting day.task.create, awaitingConfirmation",
       [](auto& p) {
         // A capability that needs no confirmation may still carry one, and then the pairing of
         // state and status applies to it too. The same state without the confirmation is rejected
         // in group 3.
         p.state = S::AwaitingConfirmation;
         p.confirmation = confirmation_of(Capability::DayTaskCreate, C::Awaiting);
       },
       std::nullopt},
  };
  // EXPECT instead of ASSERT lets the loop go on after a mismatch, so one run reports every
  // failing row.
  for (const Case& c : cases) {
    PendingOperation p = pending();
    c.change(p);
    EXPECT_EQ(describe(p.invariant_error()), describe(c.expected)) << c.name;
    // A pending status answers with the pending operation's own check.
    EXPECT_EQ(describe(OperationStatusProjection{p}.invariant_error()), describe(c.expected))
        << c.name << " (as a status)";
  }
}

// ---------------------------------------------------------------- terminal

// A "day.task.create" operation that succeeded, verified against the proof
// of the task it created: consistent.
TerminalOperation succeeded() {
  // Operation id, effect id and capability stand twice, in the operation and in its receipt, and
  // both copies must agree. The observed entity and the projection must name the same task, here
  // kTask. A row that changes one side only thus creates a mismatch.
  return TerminalOperation{
      .intent_id = kIntent,
      .operation_id = kOperation,
      .plan_id = kPlan,
      .effect_id = kEffect,
      .request_binding = binding(),
      .capability = Capability::DayTaskCreate,
      .receipt = Receipt{.receipt_id = kReceipt,
                         .operation_id = kOperation,
                         .effect_id = kEffect,
                         .capability = Capability::DayTaskCreate,
                         .outcome = ReceiptOutcome::Succeeded,
                         .verification = ReceiptVerification::TransactionalProjection,
                         .observed = entity_of(kTask),
                         .error = std::nullopt,
                         .created_at = kAt},
      .projection = proof_of(kTask),
      .confirmation = std::nullopt};
}

// The same operation, failed with `error`: no entity, unverified, no
// projection. Consistent.
TerminalOperation failed(OperationError error = {Code::ExecutionFailed, false}) {
  // Starts from the success and replaces each part that only a success may have. Leaving the
  // entity, the verification or the projection in place would make the record inconsistent, as
  // rows of groups 1 and 3 show.
  TerminalOperation t = succeeded();
  t.receipt.outcome = ReceiptOutcome::Failed;
  t.receipt.verification = ReceiptVerification::Unverified;
  t.receipt.observed = std::nullopt;
  // Mandatory for an outcome other than success; a failed or unknown receipt without an error is
  // rejected.
  t.receipt.error = error;
  t.projection = std::nullopt;
  return t;
}

// A "calendar.event.save" operation (confirmation required) ended with
// `outcome`, confirmation in `status`. The receipt carries `error`.
TerminalOperation confirmed_terminal(ConfirmationStatus status, ReceiptOutcome outcome,
                                     std::optional<OperationError> error) {
  // Unknown also starts from failed(), because it has the same shape: no entity, unverified, no
  // projection. The next line then puts in the real outcome.
  TerminalOperation t = outcome == ReceiptOutcome::Succeeded ? succeeded() : failed();
  t.receipt.outcome = outcome;
  // Replaces the default error of failed() as well, so an empty `error` would leave a failure
  // without one. Callers pass an empty optional only together with Succeeded.
  t.receipt.error = error;
  // Set here and in the receipt, since a differing pair would already be rejected as a foreign
  // receipt. The entity and projection of the day task stay as they are; the row "confirmed,
  // succeeded" expects such a record to be consistent.
  t.capability = Capability::CalendarEventSave;
  t.receipt.capability = Capability::CalendarEventSave;
  t.confirmation = confirmation_of(Capability::CalendarEventSave, status);
  return t;
}

// As in the pending table, the group numbers give the order of the rules, and rows marked "first"
// or "too" break more than one rule to pin it.
TEST(TerminalOperationInvariant, RuleTable) {
  using V = ReceiptVerification;
  using C = ConfirmationStatus;
  using O = ReceiptOutcome;
  // Static, so that the lambdas below can name these errors without capturing them. With automatic
  // variables they would need captures and could no longer convert to the function pointer in
  // Case. The second member is the recoverable flag.
  static const OperationError cancelled{Code::ConfirmationCancelled, false};
  static const OperationError expired{Code::ConfirmationExpired, false};
  struct Case {
    const char* name;
    // Builds the whole record instead of changing a given one, because rows start from different
    // bases: succeeded(), failed() or confirmed_terminal().
    TerminalOperation (*make)();
    std::optional<Code> expected;
  };
  const Case cases[] = {
      {"succeeded, verified, projected", [] { return succeeded(); }, std::nullopt},
      {"succeeded by provider receipt",
       [] {
         auto t = succeeded();
         t.receipt.verification = V::ProviderReceipt;
         return t;
       },
       std::nullopt},
      {"succeeded by semantic state",
       [] {
         auto t = succeeded();
         t.receipt.verification = V::SemanticState;
         return t;
       },
       std::nullopt},
      {"failed", [] { return failed(); }, std::nullopt},
      {"unknown",
       [] {
         // An unknown outcome may carry a recoverable error. Apart from outcome and flag the
         // record equals a failed one.
         auto t = failed({Code::ExecutionFailed, true});
         t.receipt.outcome = O::Unknown;
         return t;
       },
       std::nullopt},
      // 1. outcome against receipt contents
      {"succeeded, unverified",
       [] {
         auto t = succeeded();
         t.receipt.verification = V::Unverified;
         return t;
       },
       Code::EvidenceMismatch},
      {"succeeded, unverified, with an error too",
       [] {
         // The error alone would give PlanInvariantViolation, as the row "succeeded with an error"
         // shows. EvidenceMismatch here means that missing evidence is reported before a
         // superfluous error.
         auto t = succeeded();
         t.receipt.verification = V::Unverified;
         t.receipt.error = OperationError{Code::ExecutionFailed, true};
         return t;
       },
       Code::EvidenceMismatch},
      {"succeeded without an observed entity",
       [] {
         auto t = succeeded();
         t.receipt.observed = std::nullopt;
         return t;
       },
       Code::EvidenceMismatch},
      {"succeeded with an error",
       [] {
         auto t = succeeded();
         t.receipt.error = OperationError{Code::ExecutionFailed, true};
         return t;
       },
       Code::PlanInvariantViolation},
      {"succeeded, unverified, zero binding (outcome first)",
       [] {
         // A zero binding alone gives PlanInvariantViolation, so this row keeps the receipt
         // contents of group 1 ahead of the binding in group 2.
         auto t = succeeded();
         t.receipt.verification = V::Unverified;
         t.request_binding = RequestBinding();
         return t;
       },
       Code::EvidenceMismatch},
      {"failed with an observed entity",
       [] {
         // Evidence on a failure is a PlanInvariantViolation, whereas missing evidence on a
         // success is an EvidenceMismatch. The two directions have different codes.
         auto t = failed();
         t.receipt.observed = entity_of(kTask);
         return t;
       },
       Code::PlanInvariantViolation},
      {"failed, verified",
       [] {
         auto t = failed();
         t.receipt.verification = V::SemanticState;
         return t;
       },
       Code::PlanInvariantViolation},
      {"failed without an error",
       [] {
         auto t = failed();
         t.receipt.error = std::nullopt;
         return t;
       },
       Code::PlanInvariantViolation},
      {"unknown without an error",
       [] {
         auto t = failed();
         t.receipt.outcome = O::Unknown;
         t.receipt.error = std::nullopt;
         return t;
       },
       Code::PlanInvariantViolation},
      // 2. binding and receipt identity
      {"zero binding",
       [] {
         auto t = succeeded();
         t.request_binding = RequestBinding();
         return t;
       },
       Code::PlanInvariantViolation},
      {"receipt of another operation",
       [] {
         // Built on a failure, so the identity of the receipt is shown to matter for unsuccessful
         // operations too.
         auto t = failed();
         t.receipt.operation_id = kOther;
         return t;
       },
       Code::PlanInvariantViolation},
      {"receipt of another effect",
       [] {
         auto t = succeeded();
         t.receipt.effect_id = kOther;
         return t;
       },
       Code::PlanInvariantViolation},
      {"receipt of another capability",
       [] {
         auto t = succeeded();
         t.receipt.capability = Capability::DayTaskEdit;
         return t;
       },
       Code::PlanInvariantViolation},
      // 3. projection
      {"succeeded without a projection",
       [] {
         auto t = succeeded();
         t.projection = std::nullopt;
         return t;
       },
       Code::PlanInvariantViolation},
      {"succeeded, projection of another task",
       [] {
         auto t = succeeded();
         // The receipt still observes kTask while the proof shows kOtherTask. Each is well formed
         // alone; only the comparison of the two task ids finds the mismatch.
         t.projection = proof_of(kOtherTask);
         return t;
       },
       Code::PlanInvariantViolation},
      {"failed but carrying a projection",
       [] {
         auto t = failed();
         t.projection = proof_of(kTask);
         return t;
       },
       Code::PlanInvariantViolation},
      {"unknown but carrying a projection",
       [] {
         auto t = failed({Code::ExecutionFailed, true});
         t.receipt.outcome = O::Unknown;
         t.projection = proof_of(kTask);
         return t;
       },
       Code::PlanInvariantViolation},
      {"failed with a projection and no confirmation for a required capability "
       "(projection first)",
       [] {
         auto t = failed();
         // Both copies change together, otherwise the receipt check of group 2 would answer with
         // the same code and the row would prove nothing about the projection. Without the
         // projection the result is InvalidStateTransition, as the first row of group 4 shows.
         t.capability = t.receipt.capability = Capability::CalendarEventSave;
         t.projection = proof_of(kTask);
         return t;
       },
       Code::PlanInvariantViolation},
      // 4. confirmation
      {"required capability without a confirmation",
       [] {
         auto t = failed();
         t.capability = t.receipt.capability = Capability::CalendarEventSave;
         return t;
       },
       Code::InvalidStateTransition},
      {"confirmed, succeeded",
       [] { return confirmed_terminal(C::Confirmed, O::Succeeded, std::nullopt); }, std::nullopt},
      {"confirmed, failed",
       [] {
         return confirmed_terminal(C::Confirmed, O::Failed,
                                   OperationError{Code::ExecutionFailed, false});
       },
       std::nullopt},
      {"confirmed day.task.create (not required)",
       [] {
         // An unneeded confirmation is accepted when it is confirmed and names this operation,
         // plan and capability.
         auto t = succeeded();
         t.confirmation = confirmation_of(Capability::DayTaskCreate, C::Confirmed);
         return t;
       },
       std::nullopt},
      {"still awaiting", [] { return confirmed_terminal(C::Awaiting, O::Succeeded, std::nullopt); },
       Code::InvalidStateTransition},
      {"cancelled, failed with a non-recoverable confirmationCancelled",
       [] { return confirmed_terminal(C::Cancelled, O::Failed, cancelled); }, std::nullopt},
      {"cancelled, the same error marked recoverable",
       [] {
         // Differs from the accepted row above in the flag alone: {ConfirmationCancelled, false}
         // is consistent, {ConfirmationCancelled, true} is not. A cancelled confirmation needs the
         // exact code and a non-recoverable error.
         return confirmed_terminal(C::Cancelled, O::Failed,
                                   OperationError{Code::ConfirmationCancelled, true});
       },
       Code::InvalidStateTransition},
      {"cancelled, failed with confirmationExpired",
       [] { return confirmed_terminal(C::Cancelled, O::Failed, expired); },
       Code::InvalidStateTransition},
      {"cancelled, failed with policyDenied",
       [] {
         // Non-recoverable like the accepted error, so the code alone causes the rejection.
         return confirmed_terminal(C::Cancelled, O::Failed,
                                   OperationError{Code::PolicyDenied, false});
       },
       Code::InvalidStateTransition},
      {"cancelled, outcome unknown",
       [] { return confirmed_terminal(C::Cancelled, O::Unknown, cancelled); },
       Code::InvalidStateTransition},
      {"cancelled, succeeded",
       [] { return confirmed_terminal(C::Cancelled, O::Succeeded, std::nullopt); },
       Code::InvalidStateTransition},
      {"expired, failed with a non-recoverable confirmationExpired",
       [] { return confirmed_terminal(C::Expired, O::Failed, expired); }, std::nullopt},
      {"expired, the same error marked recoverable",
       [] {
         // Mirror of the cancelled case: an expired confirmation accepts only its own code, and
         // only when it is not recoverable.
         return confirmed_terminal(C::Expired, O::Failed,
                                   OperationError{Code::ConfirmationExpired, true});
       },
       Code::InvalidStateTransition},
      {"expired, failed with confirmationCancelled",
       [] { return confirmed_terminal(C::Expired, O::Failed, cancelled); },
       Code::InvalidStateTransition},
      {"confirmation of another plan",
       [] {
         auto t = confirmed_terminal(C::Confirmed, O::Succeeded, std::nullopt);
         t.confirmation->descriptor.plan_id = kOther;
         return t;
       },
       Code::InvalidStateTransition},
      {"confirmation of another operation",
       [] {
         // Consistent before the id changes, since cancelled and failed with the matching error is
         // accepted. Identity thus counts for a confirmation that was never given, too.
         auto t = confirmed_terminal(C::Cancelled, O::Failed, cancelled);
         t.confirmation->descriptor.operation_id = kOther;
         return t;
       },
       Code::InvalidStateTransition},
      {"confirmation of another capability",
       [] {
         auto t = confirmed_terminal(C::Confirmed, O::Succeeded, std::nullopt);
         t.confirmation->descriptor.capability = Capability::DayTaskCreate;
         return t;
       },
       Code::InvalidStateTransition},
  };
  for (const Case& c : cases) {
    // The check runs through the status wrapper, which has to pass the call on to the terminal
    // operation it holds.
    const OperationStatusProjection status{c.make()};
    EXPECT_EQ(describe(status.invariant_error()), describe(c.expected)) << c.name;
  }
}

// ---------------------------------------------------------------- accessors

TEST(OperationStatusProjection, AccessorsReadEitherVariant) {
  PendingOperation p = confirmed_pending(OperationState::Prepared, ConfirmationStatus::Confirmed);
  // Differs from the default kIntent, so the expectation below can hold only if the accessor reads
  // this record.
  p.intent_id = kOther;
  const OperationStatusProjection pending_status{p};
  EXPECT_TRUE(pending_status.is_pending());
  EXPECT_EQ(pending_status.intent_id(), kOther);
  EXPECT_EQ(pending_status.operation_id(), kOperation);
  EXPECT_EQ(pending_status.confirmation(), p.confirmation);

  TerminalOperation t = succeeded();
  // Only the operation's own id changes; its receipt still says kOperation. Expecting kOther below
  // shows that the accessor does not read the receipt. The record is inconsistent now, which
  // neither the wrapper nor the accessors object to.
  t.operation_id = kOther;
  const OperationStatusProjection terminal_status{t};
  EXPECT_FALSE(terminal_status.is_pending());
  EXPECT_EQ(terminal_status.intent_id(), kIntent);
  EXPECT_EQ(terminal_status.operation_id(), kOther);
  EXPECT_FALSE(terminal_status.confirmation().has_value());
}

TEST(ConfirmationIntent, AccessorsReadEitherDecision) {
  const ConfirmationIntent confirm{ConfirmIntent{kConfirmation, kOperation}};
  // Both ids differ from those of the confirm intent, and from each other, so swapped or mixed-up
  // members would show. kPlan serves merely as a distinct value in the operation id.
  const ConfirmationIntent cancel{CancelIntent{kOther, kPlan}};
  EXPECT_TRUE(confirm.is_confirm());
  EXPECT_EQ(confirm.confirmation_id(), kConfirmation);
  EXPECT_EQ(confirm.operation_id(), kOperation);
  EXPECT_FALSE(cancel.is_confirm());
  EXPECT_EQ(cancel.confirmation_id(), kOther);
  EXPECT_EQ(cancel.operation_id(), kPlan);
}

// Samples some values of each enum, not all of them. The texts are the enumerator names with a
// lower-case first letter, such as AwaitingConfirmation to "awaitingConfirmation".
TEST(OperationRecordTexts, EnumTextsInDeclarationOrder) {
  EXPECT_EQ(text(OperationState::AwaitingConfirmation), "awaitingConfirmation");
  EXPECT_EQ(text(OperationState::Unknown), "unknown");
  EXPECT_EQ(text(ReceiptOutcome::Failed), "failed");
  EXPECT_EQ(text(ReceiptVerification::TransactionalProjection), "transactionalProjection");
  EXPECT_EQ(text(ReceiptVerification::Unverified), "unverified");
  EXPECT_EQ(text(ConfirmationStatus::Expired), "expired");
  EXPECT_EQ(text(ConfirmationPrompt::ApprovePlannedOperation), "approvePlannedOperation");
  // Agrees with the pending table, where Succeeded and Unknown are rejected as ended while
  // Observed may still be pending.
  EXPECT_TRUE(is_ended(OperationState::Succeeded));
  EXPECT_TRUE(is_ended(OperationState::Unknown));
  EXPECT_FALSE(is_ended(OperationState::Observed));
}

}  // namespace operation_test
}  // namespace kova::contracts
