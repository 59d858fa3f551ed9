// OperationEngine: carries every operation from its plan to its end.
//
// Built on the stack for one call from borrowed ports; it keeps nothing
// between calls and takes no lock. Concurrent runs of one operation are kept
// apart by the journal's transitions alone: only the call that sees
// `applied` carries the operation on. Nothing a port returns is trusted
// before check_record has passed it.
//
//   OperationEngine engine(store, lanes, lanes, runtime, core);
//   auto outcome = engine.dispatch_plan(plan, OperationOrigin::spoken());
//
// Recovery is a start-up step: run recover_interrupted_from to the end
// before the first dispatch of the process. It ends every "claimed"
// operation as "unknown", and cannot tell a claim left by a crash from one a
// live run of this process holds.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "kova/contracts/envelope.h"
#include "kova/contracts/operation.h"
#include "kova/engine/ports.h"

namespace kova::contracts::coding {
struct AcceptAgentEffect;
}

namespace kova::engine {

// Where a recovery batch stopped.
struct RecoveryCursor {
  std::uint64_t snapshot = 0;
  JournalCursor position;
  friend bool operator==(const RecoveryCursor&, const RecoveryCursor&) = default;
};

struct RecoveryReport {
  std::optional<RecoveryCursor> next;  // none: nothing further to recover
  std::uint64_t processed = 0;
  std::uint64_t awaiting_confirmation = 0;
  std::uint64_t terminal = 0;
  std::uint64_t scheduled = 0;
  std::uint64_t unrecovered = 0;
  friend bool operator==(const RecoveryReport&, const RecoveryReport&) = default;
};

// One recovery call reads at most this many pages and operations.
inline constexpr std::uint32_t kRecoveryPageLimit = 64;
inline constexpr std::uint32_t kRecoveryMaxPages = 16;
inline constexpr std::uint64_t kRecoveryMaxOperations = 1024;

// The verification a success of this evidence must carry: "providerReceipt"
// for calendar, web, machine (but "automationFileOrganized"), code, image,
// video, phone and social evidence; "transactionalProjection" for the rest.
[[nodiscard]] ReceiptVerification required_verification(const Evidence& evidence);

// Whether `record` is consistent (the prepared effect belongs to the plan
// and is the effect the planner derives from it, the planned time lies on a
// whole millisecond, a social schedule lies within the plan horizon, the
// confirmation, evidence, receipt and projection fit the state); an
// integrity error when not.
[[nodiscard]] EngineResult<void> check_record(const JournalRecord& record,
                                              const CoreServices& core);

// Where a record's prepared effect came from: read as it was stored, or
// made by its reader from the record's plan (the plan's operation, plan
// identifier, capability, risk and confirmation, and the effect `core`
// derives from the plan), which then belongs to the plan by its making.
enum class PreparedFrom : std::uint8_t { Stored, Plan };

// Whether a success's receipt is held against the entity its evidence
// observed. A record read from the earlier day journal is not: that
// program proved a creation by its day alone, so its receipt's entity was
// never part of the proof.
enum class ReceiptEntity : std::uint8_t { Compared, NotCompared };

// As check_record; for a prepared effect made from the plan, without
// deriving the plan's effect a second time to hold it against.
[[nodiscard]] EngineResult<void> check_record(
    const JournalRecord& record, const CoreServices& core, PreparedFrom prepared,
    ReceiptEntity receipt_entity = ReceiptEntity::Compared);

// The outcome of an ended operation read from its record.
[[nodiscard]] EngineResult<TerminalOutcome> terminal_outcome(const JournalRecord& record,
                                                             bool replayed,
                                                             const CoreServices& core);

class OperationEngine {
 public:
  OperationEngine(OperationJournal& journal, EffectExecutor& executor, EffectVerifier& verifier,
                  EngineRuntime& runtime, const CoreServices& core) noexcept
      : journal_(journal),
        executor_(executor),
        verifier_(verifier),
        runtime_(runtime),
        core_(core) {}

  // Plans the intent with the context of its domain, then dispatch_plan.
  [[nodiscard]] EngineResult<OperationOutcome> dispatch_intent_with_origin(
      const OperationOrigin& origin, const contracts::Intent& intent,
      const core::PlanningContext& context) const;

  // Answers a repeated request from the journal, asks policy, admits the
  // operation (with its confirmation descriptor when one is required) and
  // carries it as far as it can go at once. Plans that the engine could
  // never read back (an effect other than the planner's, a planned time off
  // the millisecond, a social schedule beyond the plan horizon) are refused
  // with Core(PlanInvariant) before anything is stored.
  [[nodiscard]] EngineResult<OperationOutcome> dispatch_plan(
      const Plan& plan, const std::optional<OperationOrigin>& origin) const;

  // Plans and admits the intent as dispatch_intent_with_origin does, and
  // stops there: the operation waits in the journal until a later dispatch
  // of the same intent, or the start-up recovery, carries it on. An
  // operation the journal holds already is left as it stands.
  [[nodiscard]] EngineResult<void> admit_intent_with_origin(
      const OperationOrigin& origin, const contracts::Intent& intent,
      const core::PlanningContext& context) const;

  // Applies the user's decision on a confirmation; idempotent.
  [[nodiscard]] EngineResult<OperationOutcome> handle_confirmation(
      const contracts::ConfirmationIntent& intent) const;

  // Where an operation stands; none when the journal holds none for the key.
  // Reads only: nothing is expired, claimed or run.
  [[nodiscard]] EngineResult<std::optional<contracts::OperationStatusProjection>> operation_status(
      const OperationLookup& key) const;
  // The stored plan, unchanged; none when the journal holds no such
  // operation.
  [[nodiscard]] EngineResult<std::optional<Plan>> operation_plan(
      const OperationId& operation_id) const;

  // Carries interrupted operations on in one bounded batch (at most 16
  // pages, 1024 operations); call again with `next` until it is none. See
  // the header comment: a start-up step only.
  [[nodiscard]] EngineResult<RecoveryReport> recover_interrupted_from(
      const std::optional<RecoveryCursor>& from) const;

 private:
  // The admission of `plan`: the outcome of an operation the journal had
  // ended already, or the journal's answer to the admission.
  [[nodiscard]] EngineResult<std::variant<OperationOutcome, JournalWrite>> admit_plan(
      const Plan& plan, const std::optional<OperationOrigin>& origin) const;

  // Running an admitted operation: each step hands the operation to the
  // journal, checks the answer, and goes on only when this call performed
  // the transition.
  [[nodiscard]] EngineResult<OperationOutcome> advance(const JournalRecord& record,
                                                       bool recovering) const;
  [[nodiscard]] EngineResult<OperationOutcome> claim_step(const JournalRecord& record) const;
  // Claims a "prepared" operation under `token`; InFlight when another run
  // came first.
  [[nodiscard]] EngineResult<JournalRecord> claim_prepared(const JournalRecord& record,
                                                           const ClaimToken& token) const;
  [[nodiscard]] EngineResult<OperationOutcome> execute_claimed(const JournalRecord& record) const;
  // Whether a code acceptance names a verification that passed for the same
  // candidate.
  [[nodiscard]] EngineResult<bool> acceptance_gate_passes(
      const contracts::coding::AcceptAgentEffect& accept) const;
  [[nodiscard]] EngineResult<OperationOutcome> verify_observed(const JournalRecord& record) const;
  [[nodiscard]] EngineResult<OperationOutcome> fail_operation(const JournalRecord& record,
                                                              const ClaimToken& token,
                                                              contracts::ReceiptOutcome outcome,
                                                              bool recoverable,
                                                              OperationErrorCode code) const;
  [[nodiscard]] EngineResult<OperationOutcome> finish_operation(
      const JournalRecord& record, const Receipt& receipt, const ClaimToken& token,
      const std::optional<Projection>& projection) const;
  // Hands an end to the journal and reads the outcome from its answer.
  [[nodiscard]] EngineResult<OperationOutcome> finish_transition(
      const JournalRecord& record, const TerminalTransition& transition) const;
  [[nodiscard]] EngineResult<OperationOutcome> reject_confirmation(const JournalRecord& record,
                                                                   ConfirmationStatus status,
                                                                   OperationErrorCode code) const;

  // Confirmation decisions.
  [[nodiscard]] EngineResult<OperationOutcome> confirm_step(const JournalRecord& record) const;
  [[nodiscard]] EngineResult<OperationOutcome> after_confirmation(
      const JournalRecord& record) const;

  OperationJournal& journal_;
  EffectExecutor& executor_;
  EffectVerifier& verifier_;
  EngineRuntime& runtime_;
  const CoreServices& core_;
};

}  // namespace kova::engine
