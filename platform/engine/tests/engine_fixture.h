// Shared set-up of the engine's behaviour tests: an engine built from the
// test kit's parts, ways to put operations into the journal in any state
// without running them, and readable views of outcomes and errors.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <variant>

#include "kova/engine/engine.h"
#include "kova/engine/testing/kit.h"

namespace kova::engine {

// Supplies the engine tests with a harness of fake parts, with helpers that look into results, and
// with text for failure messages. Dispatch, confirm and cancel each build a new engine over the
// same members, so what carries over between calls lives in the journal, the core and the clock.
// The admit functions build on one another, from admitted to claimed to observed, and write to the
// journal without running the executor. The views of a result return pointers into it, or null
// when it holds an error or another outcome.
inline std::string describe(const EngineError& error) {
  // Indexed by the numeric value of the kind, so the names must stay in the order of the
  // enumerators, and a new kind needs its name here.
  static constexpr std::array<const char*, 7> kKinds = {
      "Core",     "Journal",      "ConfirmationExpired", "ConfirmationStale",
      "InFlight", "InvalidState", "ReceiptInvariant"};
  // Follows the same rule for journal failures: kind 1 with failure 2 reads "Journal(Conflict)".
  static constexpr std::array<const char*, 5> kFailures = {"Unavailable", "NotFound", "Conflict",
                                                           "Stale", "Integrity"};
  std::string out = kKinds[static_cast<std::size_t>(error.kind())];
  if (auto failure = error.journal_failure()) {
    out += std::string("(") + kFailures[static_cast<std::size_t>(*failure)] + ")";
  }
  // A core error is shown by the index of its variant alternative, as in "Core(3)". Two errors of
  // the same alternative with different contents therefore read alike.
  if (const auto* core = std::get_if<EngineErrorCore>(&error.v)) {
    out += "(" + std::to_string(core->error.v.index()) + ")";
  }
  return out;
}

// Builds one line from the parts present, for example "Terminal", then the outcome's text, the
// error code if there is one, and "(replayed)" for an answer from the journal.
inline std::string describe(const OperationOutcome& outcome) {
  if (const auto* t = std::get_if<TerminalOutcome>(&outcome.v)) {
    std::string out = "Terminal " + std::string(contracts::text(t->receipt.outcome));
    if (t->receipt.error) out += " " + std::string(contracts::text(t->receipt.error->code));
    if (t->replayed) out += " (replayed)";
    return out;
  }
  if (std::holds_alternative<AwaitingConfirmationOutcome>(outcome.v)) return "AwaitingConfirmation";
  // Reached by whatever is neither terminal nor awaiting, so a further alternative in the outcome
  // would need its own branch above.
  return "Scheduled";
}

// Stands after the two overloads it calls, since an ordinary function needs them declared before
// it.
inline std::string describe(const EngineResult<OperationOutcome>& result) {
  return result ? describe(*result) : "error " + describe(result.error());
}

// GoogleTest finds PrintTo through the namespace of the printed type, so these overloads have to
// stay in kova::engine and not in the testing namespace below.
inline void PrintTo(const EngineError& error, std::ostream* os) {
  *os << describe(error);
}
inline void PrintTo(const OperationOutcome& outcome, std::ostream* os) {
  *os << describe(outcome);
}

}  // namespace kova::engine

namespace kova::engine::testing {

using contracts::ConfirmationIntent;
using contracts::ReceiptOutcome;

inline const Timestamp kT0 = at("2025-03-01T09:00:00Z");

// Accepts negative seconds: plus(kT0, -60) is 08:59:00. The nanoseconds are kept, and the sum has
// to stay within the range of Timestamp because the result is dereferenced unchecked.
inline Timestamp plus(Timestamp t, std::int64_t seconds) {
  return *Timestamp::from_parts(t.seconds() + seconds, t.nanos());
}

// The pointer is valid as long as the result is. With a temporary, as in terminal(dispatch(plan)),
// it may be used only within that same expression.
inline const TerminalOutcome* terminal(const EngineResult<OperationOutcome>& result) {
  return result ? std::get_if<TerminalOutcome>(&result->v) : nullptr;
}
inline const AwaitingConfirmationOutcome* awaiting(const EngineResult<OperationOutcome>& result) {
  return result ? std::get_if<AwaitingConfirmationOutcome>(&result->v) : nullptr;
}
inline const ScheduledOutcome* scheduled(const EngineResult<OperationOutcome>& result) {
  return result ? std::get_if<ScheduledOutcome>(&result->v) : nullptr;
}

// Whether `result` is that error.
inline ::testing::AssertionResult fails_with(const EngineResult<OperationOutcome>& result,
                                             const EngineError& error) {
  // Compares the whole error, so a journal error with another failure does not pass as a match.
  if (!result.has_value() && result.error() == error) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "got " << describe(result) << ", expected error " << describe(error);
}

// Whether the receipt is an end without success: that outcome and error,
// "unverified", no observed entity.
inline ::testing::AssertionResult failed_receipt(const Receipt& receipt, ReceiptOutcome outcome,
                                                 OperationErrorCode code, bool recoverable) {
  const contracts::OperationError error{code, recoverable};
  // The receipt's error is optional, and an empty one is unequal to any expected error, so a
  // receipt without an error fails here.
  if (receipt.outcome == outcome && receipt.error == error &&
      receipt.verification == ReceiptVerification::Unverified && !receipt.observed) {
    return ::testing::AssertionSuccess();
  }
  std::ostringstream out;
  out << "receipt " << contracts::text(receipt.outcome) << " "
      << (receipt.error ? contracts::text(receipt.error->code) : "no error")
      << (receipt.error && receipt.error->recoverable ? " recoverable" : "") << " "
      << contracts::text(receipt.verification) << ", expected " << contracts::text(outcome) << " "
      << contracts::text(code) << (recoverable ? " recoverable" : "");
  return ::testing::AssertionFailure() << out.str();
}

// One engine over the kit's parts: a journal that checks admissions against
// the fake core, a clock standing at kT0, an executor and verifier that
// answer with the samples' evidence and projections.
struct EngineHarness {
  // The core is declared before the journal because members are constructed in this order and the
  // journal is given the core.
  FakeCore core;
  InMemoryJournal journal{core};
  ManualRuntime runtime{kT0};
  ScriptedExecutor executor;
  ScriptedVerifier verifier;

  EngineHarness() {
    // The default answer looks up the prepared effect in this journal, so an effect has to be
    // admitted before it is executed.
    executor.set_default(observe_from(journal));
    verifier.set_default(verify_samples());
  }
  // The executor's default answer was made from this harness's journal; a copy would go on
  // answering from another harness's records.
  EngineHarness(const EngineHarness&) = delete;
  EngineHarness& operator=(const EngineHarness&) = delete;

  // The returned engine works on the harness's members and must not outlive it.
  [[nodiscard]] OperationEngine engine() {
    return OperationEngine(journal, executor, verifier, runtime, core);
  }

  EngineResult<OperationOutcome> dispatch(const Plan& plan) {
    return engine().dispatch_plan(plan, std::nullopt);
  }
  // Takes the two ids separately, which lets a test pair a confirmation with an operation it does
  // not belong to.
  EngineResult<OperationOutcome> confirm(const ConfirmationId& confirmation_id,
                                         const OperationId& operation_id) {
    return engine().handle_confirmation(
        ConfirmationIntent{contracts::ConfirmIntent{confirmation_id, operation_id}});
  }
  EngineResult<OperationOutcome> cancel(const ConfirmationId& confirmation_id,
                                        const OperationId& operation_id) {
    return engine().handle_confirmation(
        ConfirmationIntent{contracts::CancelIntent{confirmation_id, operation_id}});
  }
  EngineResult<OperationOutcome> confirm(const ConfirmationDescriptor& descriptor) {
    return confirm(descriptor.confirmation_id, descriptor.operation_id);
  }
  EngineResult<OperationOutcome> cancel(const ConfirmationDescriptor& descriptor) {
    return cancel(descriptor.confirmation_id, descriptor.operation_id);
  }

  // Dispatches a plan that requires confirmation; its descriptor.
  ConfirmationDescriptor dispatch_awaiting(const Plan& plan) {
    auto result = dispatch(plan);
    // EXPECT does not stop the function, and ASSERT cannot be used in one that returns a value. If
    // the plan is not awaiting, the next line throws: value() for an error, std::get for another
    // outcome.
    EXPECT_NE(awaiting(result), nullptr) << describe(result);
    return std::get<AwaitingConfirmationOutcome>(result.value().v).confirmation.descriptor;
  }

  // The stored record (a test without one stops with an exception).
  [[nodiscard]] JournalRecord stored(const Plan& plan) const {
    return journal.record(plan.operation_id()).value();
  }

  // ---- operations put into the journal directly, not run

  PreparedEffect prepared_of(const Plan& plan) {
    // Draws a new effect id on each call, so a test that needs the id of an admitted operation has
    // to read it from the record and not call this again.
    return PreparedEffect{runtime.next_effect_id(),
                          plan.operation_id(),
                          plan.plan_id(),
                          plan.capability(),
                          plan.risk(),
                          plan.confirmation(),
                          runtime.now(),
                          core.effect_for_plan(plan)};
  }

  // Admitted "prepared" (a plan without confirmation) or
  // "awaitingConfirmation" with a descriptor requested now.
  JournalRecord admit(const Plan& plan) {
    std::optional<ConfirmationDescriptor> descriptor;
    if (plan.confirmation() == contracts::ConfirmationRequirement::Required) {
      // Read once, so that the request time and the expiry derived from it belong together:
      // 09:00:00 gives 09:05:00 with the default of 300 seconds.
      const Timestamp now = runtime.now();
      descriptor = ConfirmationDescriptor{runtime.next_confirmation_id(),
                                          plan.operation_id(),
                                          plan.plan_id(),
                                          plan.capability(),
                                          plan.risk(),
                                          now,
                                          runtime.confirmation_expires_at(now)};
    }
    auto write = journal.admit_with_origin(plan, prepared_of(plan), descriptor, std::nullopt);
    // A repeated admission can succeed without being applied, so this check also catches a plan
    // that was already put into the journal.
    EXPECT_TRUE(write.has_value() && write->applied);
    return write.value().record;
  }

  // Admitted and claimed, as a run that stopped before its executor answered
  // leaves it.
  JournalRecord admit_claimed(const Plan& plan) {
    admit(plan);
    auto write = journal.claim(plan.operation_id(), runtime.next_claim_token(), runtime.now());
    EXPECT_TRUE(write.has_value() && write->applied);
    return write.value().record;
  }

  // Admitted, claimed and observed with the sample evidence.
  JournalRecord admit_observed(const Plan& plan) {
    const JournalRecord claimed = admit_claimed(plan);
    // Built from the prepared effect in the claimed record, so that the evidence carries the
    // effect id drawn at admission.
    const Evidence evidence =
        Samples::evidence_for(claimed.prepared, runtime.next_evidence_id(), runtime.now());
    // The observation presents the token of the claim it belongs to, taken from the record;
    // value() throws if the claim left none.
    auto write = journal.observe(plan.operation_id(), claimed.claim_token.value(), evidence);
    EXPECT_TRUE(write.has_value() && write->applied);
    return write.value().record;
  }
};

// GoogleTest constructs the fixture anew for each test, so each starts with an empty journal and
// the clock at kT0. Protected inheritance lets test bodies use the harness members by their bare
// names.
class EngineTest : public ::testing::Test, protected EngineHarness {};

}  // namespace kova::engine::testing
