// The engine's ports, the records that pass through them, its error and the
// outcomes of its operations.
//
// The engine owns no data: its caller lends it a journal, an executor, a
// verifier, a runtime and the core services (planner and policy) for the
// length of one call. Every port must be safe to call from several threads;
// the journal performs each transition atomically and reports with `applied`
// whether this very call performed it.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "kova/contracts/envelope.h"
#include "kova/contracts/error.h"
#include "kova/contracts/operation.h"
#include "kova/contracts/timestamp.h"
#include "kova/core/planning_context.h"
#include "kova/core/policy.h"
#include "kova/types/core_error.h"
#include "kova/types/origin.h"

namespace kova::engine {

using contracts::ConfirmationDescriptor;
using contracts::ConfirmationId;
using contracts::ConfirmationProjection;
using contracts::ConfirmationStatus;
using contracts::Effect;
using contracts::EffectId;
using contracts::Evidence;
using contracts::EvidenceId;
using contracts::IntentId;
using contracts::ObservedEntity;
using contracts::OperationError;
using contracts::OperationErrorCode;
using contracts::OperationId;
using contracts::OperationState;
using contracts::Plan;
using contracts::PreparedEffect;
using contracts::Projection;
using contracts::Receipt;
using contracts::ReceiptId;
using contracts::ReceiptVerification;
using contracts::Timestamp;
using types::CoreError;
using types::OperationOrigin;

// Marks the run that holds a claimed operation: 128 bits, fresh per claim.
struct ClaimToken {
  std::array<std::uint8_t, 16> bytes{};
  friend auto operator<=>(const ClaimToken&, const ClaimToken&) = default;
};

// The failure kind of every journal operation.
enum class JournalFailure : std::uint8_t {
  Unavailable,  // the journal cannot be read or written
  NotFound,     // no such operation
  Conflict,     // what was asked conflicts with what is stored
  Stale,        // the stored operation has moved on (state or claim token)
  Integrity,    // a stored record breaks the journal's invariants
};

// What the journal holds for one operation.
struct JournalRecord {
  std::optional<ClaimToken> claim_token;
  Plan plan;
  PreparedEffect prepared;
  std::optional<Evidence> evidence;
  std::optional<Receipt> receipt;
  std::optional<ConfirmationProjection> confirmation;
  std::optional<Projection> projection;
  OperationState state = OperationState::Prepared;

  friend bool operator==(const JournalRecord&, const JournalRecord&) = default;
};

// The record as stored after a transition, and whether this call performed
// the transition (false: an earlier or concurrent call did).
struct JournalWrite {
  JournalRecord record;
  bool applied = false;
};

struct ByIntent {
  IntentId id;
};
struct ByOperation {
  OperationId id;
};
using OperationLookup = std::variant<ByIntent, ByOperation>;

// A position in the journal: the last entry handed out.
struct JournalCursor {
  OperationId operation_id;
  std::uint64_t row = 0;
  friend bool operator==(const JournalCursor&, const JournalCursor&) = default;
};

struct JournalPageEntry {
  JournalRecord record;
  OperationId operation_id;
  std::uint64_t row = 0;
};

// One page of operations that have not ended, in row order.
struct JournalPage {
  std::optional<JournalCursor> next;  // present when more rows follow
  std::vector<JournalPageEntry> entries;
  std::uint64_t snapshot = 0;  // the highest row number when reading began
  std::uint64_t skipped = 0;   // unreadable rows, saturating
};

struct Claimed {
  ClaimToken token;
};
struct ConfirmationResolved {
  ConfirmationId confirmation_id;
  ConfirmationStatus status = ConfirmationStatus::Cancelled;  // Cancelled or Expired
};

// The end of an operation handed to the journal.
struct TerminalTransition {
  Receipt receipt;
  std::variant<Claimed, ConfirmationResolved> kind;
  std::optional<Projection> projection;  // success only
};

template <class T>
using JournalResult = std::expected<T, JournalFailure>;

class OperationJournal {
 public:
  virtual ~OperationJournal() = default;

  // Admission without an origin.
  virtual JournalResult<JournalWrite> admit(
      const Plan& plan, const PreparedEffect& prepared,
      const std::optional<ConfirmationDescriptor>& descriptor) = 0;
  // A fresh admission stores the plan, the prepared effect and, with a
  // descriptor, an "awaiting" confirmation in "awaitingConfirmation";
  // without one the state "prepared". An operation id already stored gives
  // the stored record, not applied (or Conflict for another plan).
  virtual JournalResult<JournalWrite> admit_with_origin(
      const Plan& plan, const PreparedEffect& prepared,
      const std::optional<ConfirmationDescriptor>& descriptor,
      const std::optional<OperationOrigin>& origin) = 0;
  virtual JournalResult<JournalWrite> admit_prepared(const Plan& plan,
                                                     const PreparedEffect& prepared) = 0;
  // "awaitingConfirmation" with that confirmation id -> "prepared", confirmed.
  virtual JournalResult<JournalWrite> confirm(const OperationId& operation_id,
                                              const ConfirmationId& confirmation_id) = 0;
  // "prepared" -> "claimed" under the token.
  virtual JournalResult<JournalWrite> claim(const OperationId& operation_id,
                                            const ClaimToken& token, Timestamp claimed_at) = 0;
  // "claimed" under the token -> "observed" with the evidence; a repeat of
  // the same evidence answers the record, not applied.
  virtual JournalResult<JournalWrite> observe(const OperationId& operation_id,
                                              const ClaimToken& token,
                                              const Evidence& evidence) = 0;
  // Ends the operation in the state its receipt's outcome names.
  virtual JournalResult<JournalWrite> finish(const TerminalTransition& transition) = 0;
  // Operations not ended ("awaitingConfirmation", "prepared", "claimed",
  // "observed") with a row above `after` and not above the snapshot (the
  // current highest row when none), at most `limit` (1 to 64), in row order.
  virtual JournalResult<JournalPage> interrupted_page(std::optional<std::uint64_t> snapshot,
                                                      const std::optional<JournalCursor>& after,
                                                      std::uint32_t limit) = 0;
  virtual JournalResult<std::optional<JournalRecord>> lookup(const OperationLookup& key) = 0;
};

// What the executor returns. Observed evidence is to carry the given
// evidence id and observed-at time, the operation's ids, and match the
// effect.
struct ExecutionObserved {
  std::unique_ptr<Evidence> evidence;
};
struct ExecutionFailed {
  OperationError error;  // the effect did not happen
};
struct ExecutionUnknown {
  OperationError error;  // whether it happened is not known
};
struct ExecutionOutcome {
  std::variant<ExecutionObserved, ExecutionFailed, ExecutionUnknown> v;

  [[nodiscard]] static ExecutionOutcome observed(Evidence evidence) {
    return {ExecutionObserved{std::make_unique<Evidence>(std::move(evidence))}};
  }
  [[nodiscard]] static ExecutionOutcome failed(OperationError error) {
    return {ExecutionFailed{error}};
  }
  [[nodiscard]] static ExecutionOutcome unknown(OperationError error) {
    return {ExecutionUnknown{error}};
  }
};

class EffectExecutor {
 public:
  virtual ~EffectExecutor() = default;
  // Carries out the prepared effect of the operation claimed under `token`.
  virtual ExecutionOutcome execute(const PreparedEffect& prepared, const ClaimToken& token,
                                   const EvidenceId& evidence_id, Timestamp observed_at) = 0;
};

// The verified state: its projection, the observed entity and the kind of
// verification.
struct VerifiedEffect {
  Projection projection;
  std::optional<ObservedEntity> observed;
  ReceiptVerification verification = ReceiptVerification::Unverified;
};
struct VerificationVerified {
  std::unique_ptr<VerifiedEffect> effect;
};
struct VerificationFailed {
  OperationError error;
};
struct VerificationUnknown {
  OperationError error;
};
struct VerificationOutcome {
  std::variant<VerificationVerified, VerificationFailed, VerificationUnknown> v;

  [[nodiscard]] static VerificationOutcome verified(VerifiedEffect effect) {
    return {VerificationVerified{std::make_unique<VerifiedEffect>(std::move(effect))}};
  }
  [[nodiscard]] static VerificationOutcome failed(OperationError error) {
    return {VerificationFailed{error}};
  }
  [[nodiscard]] static VerificationOutcome unknown(OperationError error) {
    return {VerificationUnknown{error}};
  }
};

class EffectVerifier {
 public:
  virtual ~EffectVerifier() = default;
  virtual VerificationOutcome verify(const Effect& effect, const Evidence& evidence) = 0;
};

// Time and fresh identifiers: every call gives a new one.
class EngineRuntime {
 public:
  virtual ~EngineRuntime() = default;
  virtual Timestamp now() = 0;
  virtual ConfirmationId next_confirmation_id() = 0;
  virtual Timestamp confirmation_expires_at(Timestamp requested_at) = 0;
  virtual EffectId next_effect_id() = 0;
  virtual ClaimToken next_claim_token() = 0;
  virtual EvidenceId next_evidence_id() = 0;
  virtual ReceiptId next_receipt_id() = 0;
};

// The planner and policy of the core services, as the engine reaches them.
class CoreServices {
 public:
  virtual ~CoreServices() = default;
  // The plan of `intent`; a context of another domain gives PlanInvariant.
  virtual std::expected<Plan, CoreError> plan(const contracts::Intent& intent,
                                              const core::PlanningContext& context) const = 0;
  // The effect that carries the plan out: a pure function of the plan.
  virtual Effect effect_for_plan(const Plan& plan) const = 0;
  // The policy decision of the plan; depends on the plan alone.
  virtual core::PolicyEvaluation evaluate_policy(const Plan& plan) const = 0;
};

// The engine's error.
struct EngineErrorCore {
  CoreError error;
};
struct EngineErrorJournal {
  JournalFailure failure;
};
struct EngineErrorConfirmationExpired {};
struct EngineErrorConfirmationStale {};
struct EngineErrorInFlight {};
struct EngineErrorInvalidState {
  OperationState state;
};
struct EngineErrorReceiptInvariant {
  OperationErrorCode code;  // EvidenceMismatch or PlanInvariantViolation
};

struct EngineError {
  enum class Kind : std::uint8_t {
    Core,
    Journal,
    ConfirmationExpired,
    ConfirmationStale,
    InFlight,
    InvalidState,
    ReceiptInvariant,
  };
  std::variant<EngineErrorCore, EngineErrorJournal, EngineErrorConfirmationExpired,
               EngineErrorConfirmationStale, EngineErrorInFlight, EngineErrorInvalidState,
               EngineErrorReceiptInvariant>
      v;

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(v.index()); }
  [[nodiscard]] static EngineError core(CoreError error) { return {EngineErrorCore{error}}; }
  [[nodiscard]] static EngineError journal(JournalFailure failure) {
    return {EngineErrorJournal{failure}};
  }
  [[nodiscard]] static EngineError integrity() {
    return {EngineErrorJournal{JournalFailure::Integrity}};
  }
  [[nodiscard]] static EngineError confirmation_expired() {
    return {EngineErrorConfirmationExpired{}};
  }
  [[nodiscard]] static EngineError confirmation_stale() { return {EngineErrorConfirmationStale{}}; }
  [[nodiscard]] static EngineError in_flight() { return {EngineErrorInFlight{}}; }
  [[nodiscard]] static EngineError invalid_state(OperationState state) {
    return {EngineErrorInvalidState{state}};
  }
  [[nodiscard]] static EngineError receipt_invariant(OperationErrorCode code) {
    return {EngineErrorReceiptInvariant{code}};
  }
  // The journal failure of a Journal error; none for the other kinds.
  [[nodiscard]] std::optional<JournalFailure> journal_failure() const noexcept;
};
bool operator==(const EngineError& a, const EngineError& b) noexcept;

// What dispatch and confirmation return.
struct TerminalOutcome {
  Receipt receipt;
  std::optional<Projection> projection;  // exactly when the receipt succeeded
  bool replayed = false;                 // recorded before this call, which only read it
  friend bool operator==(const TerminalOutcome&, const TerminalOutcome&) = default;
};
struct AwaitingConfirmationOutcome {
  ConfirmationProjection confirmation;
  friend bool operator==(const AwaitingConfirmationOutcome&,
                         const AwaitingConfirmationOutcome&) = default;
};
// A prepared publication whose window has not opened.
struct ScheduledOutcome {
  Timestamp not_before;
  OperationId operation_id;
  friend bool operator==(const ScheduledOutcome&, const ScheduledOutcome&) = default;
};
struct OperationOutcome {
  std::variant<TerminalOutcome, AwaitingConfirmationOutcome, ScheduledOutcome> v;
  friend bool operator==(const OperationOutcome&, const OperationOutcome&) = default;
};

template <class T>
using EngineResult = std::expected<T, EngineError>;

}  // namespace kova::engine
