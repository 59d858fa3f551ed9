// Test kit of the operation engine, for the engine's own tests and for every
// module that runs operations through it.
//
//   InMemoryJournal journal;
//   ManualRuntime runtime(at("2025-03-01T09:00:00Z"));
//   ScriptedExecutor executor;   // answers with what the test queues
//   ScriptedVerifier verifier;
//   FakeCore core;               // catalogue policy, effects derived per domain
//   OperationEngine engine(journal, executor, verifier, runtime, core);
//
// The in-memory journal performs the journal's transitions atomically under
// one mutex, with the `applied` flags and the admission checks of the real
// store; it counts its writes and can be told to fail or to hand back
// altered records.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "kova/contracts/envelope.h"
#include "kova/engine/engine.h"
#include "kova/engine/ports.h"

namespace kova::engine::testing {

// ---------------------------------------------------------------- journal

class InMemoryJournal : public OperationJournal {
 public:
  // Without a core, admission does not compare the prepared effect with the
  // planner's effect (the engine's own check still does); with one it
  // refuses any other effect with Conflict, as the store does.
  InMemoryJournal() = default;
  explicit InMemoryJournal(const CoreServices& core) : core_(&core) {}

  JournalResult<JournalWrite> admit(
      const Plan& plan, const PreparedEffect& prepared,
      const std::optional<ConfirmationDescriptor>& descriptor) override;
  JournalResult<JournalWrite> admit_with_origin(
      const Plan& plan, const PreparedEffect& prepared,
      const std::optional<ConfirmationDescriptor>& descriptor,
      const std::optional<OperationOrigin>& origin) override;
  JournalResult<JournalWrite> admit_prepared(const Plan& plan,
                                             const PreparedEffect& prepared) override;
  JournalResult<JournalWrite> confirm(const OperationId& operation_id,
                                      const ConfirmationId& confirmation_id) override;
  JournalResult<JournalWrite> claim(const OperationId& operation_id, const ClaimToken& token,
                                    Timestamp claimed_at) override;
  JournalResult<JournalWrite> observe(const OperationId& operation_id, const ClaimToken& token,
                                      const Evidence& evidence) override;
  JournalResult<JournalWrite> finish(const TerminalTransition& transition) override;
  JournalResult<JournalPage> interrupted_page(std::optional<std::uint64_t> snapshot,
                                              const std::optional<JournalCursor>& after,
                                              std::uint32_t limit) override;
  JournalResult<std::optional<JournalRecord>> lookup(const OperationLookup& key) override;

  // ---- inspection and fault injection (thread-safe)

  // Transitions that changed the journal (applied writes).
  [[nodiscard]] std::uint64_t writes() const;
  // The stored record of an operation, as the journal holds it.
  [[nodiscard]] std::optional<JournalRecord> record(const OperationId& operation_id) const;
  [[nodiscard]] std::optional<OperationOrigin> origin(const OperationId& operation_id) const;
  [[nodiscard]] std::size_t size() const;
  // The prepared effect whose effect is `effect`: of a "claimed" operation
  // when one holds it (the latest admitted), else of any operation; none
  // when no operation holds it.
  [[nodiscard]] std::optional<PreparedEffect> prepared_for(const Effect& effect) const;
  // Replaces a stored record as it stands (for tampering and set-up).
  void put(const JournalRecord& record);
  // Every later call fails with `failure` until cleared (none).
  void fail_all(std::optional<JournalFailure> failure);
  // The next call of `lookup` that finds `operation_id` fails with `failure`.
  void fail_lookup_once(const OperationId& operation_id, JournalFailure failure);
  // Records handed out (by lookup, transitions and pages) pass through
  // `alter` first; the stored record is not changed. `alter` runs under the
  // journal's lock and must not call the journal.
  void alter_returned(std::function<void(JournalRecord&)> alter);
  // Pages handed out pass through `alter` first.
  void alter_pages(std::function<void(JournalPage&)> alter);

 private:
  struct Row {
    std::uint64_t row = 0;
    JournalRecord record;
    std::optional<OperationOrigin> origin;
    std::optional<Timestamp> claimed_at;
  };
  // REQUIRES: mutex_ is held (for all private members below).
  JournalRecord returned(JournalRecord record) const;
  JournalResult<JournalWrite> admit_locked(const Plan& plan, const PreparedEffect& prepared,
                                           const std::optional<ConfirmationDescriptor>& descriptor,
                                           const std::optional<OperationOrigin>& origin);
  JournalWrite applied(const Row& row);
  JournalWrite unchanged(const Row& row) const;

  const CoreServices* core_ = nullptr;
  mutable std::mutex mutex_;
  std::map<std::uint64_t, OperationId> by_row_;
  std::map<OperationId, Row> rows_;
  std::uint64_t next_row_ = 1;
  std::uint64_t writes_ = 0;
  std::optional<JournalFailure> fail_all_;
  std::map<OperationId, JournalFailure> fail_lookup_;
  std::function<void(JournalRecord&)> alter_returned_;
  std::function<void(JournalPage&)> alter_pages_;
};

// ---------------------------------------------------------------- runtime

// A settable clock and deterministic identifiers: the n-th identifier of
// each kind is a fixed function of its kind and n, never repeated. Expiry
// is the request time plus `confirmation_seconds` (300 unless set).
class ManualRuntime : public EngineRuntime {
 public:
  explicit ManualRuntime(Timestamp now) : now_(now) {}

  Timestamp now() override;
  ConfirmationId next_confirmation_id() override;
  Timestamp confirmation_expires_at(Timestamp requested_at) override;
  EffectId next_effect_id() override;
  ClaimToken next_claim_token() override;
  EvidenceId next_evidence_id() override;
  ReceiptId next_receipt_id() override;

  void set_now(Timestamp now);
  void advance_seconds(std::int64_t seconds);
  void set_confirmation_seconds(std::int64_t seconds);

 private:
  // The n-th identifier of a kind (1: confirmation, 2: effect, 3: claim
  // token, 4: evidence, 5: receipt).
  std::array<std::uint8_t, 16> next_bytes(std::uint8_t kind);

  mutable std::mutex mutex_;
  Timestamp now_;
  std::int64_t confirmation_seconds_ = 300;
  std::array<std::uint64_t, 6> issued_{};
};

// ---------------------------------------------------------------- lanes

// Answers each execute with the next queued answer, or by default with
// evidence built by `make_evidence` from the effect, evidence id and time
// (none set: ExecutionUnknown "executionFailed"). Counts calls.
class ScriptedExecutor : public EffectExecutor {
 public:
  using EvidenceMaker =
      std::function<ExecutionOutcome(const Effect&, const EvidenceId&, Timestamp)>;

  ExecutionOutcome execute(const PreparedEffect& prepared, const ClaimToken& token,
                           const EvidenceId& evidence_id, Timestamp observed_at) override;

  void set_default(EvidenceMaker maker);
  void queue(EvidenceMaker answer);
  [[nodiscard]] std::uint64_t calls() const { return calls_.load(); }

 private:
  std::mutex mutex_;
  EvidenceMaker default_;
  std::deque<EvidenceMaker> queued_;
  std::atomic<std::uint64_t> calls_{0};
};

// The same for verify.
class ScriptedVerifier : public EffectVerifier {
 public:
  using Answer = std::function<VerificationOutcome(const Effect&, const Evidence&)>;

  VerificationOutcome verify(const Effect& effect, const Evidence& evidence) override;

  void set_default(Answer answer);
  void queue(Answer answer);
  [[nodiscard]] std::uint64_t calls() const { return calls_.load(); }

 private:
  std::mutex mutex_;
  Answer default_;
  std::deque<Answer> queued_;
  std::atomic<std::uint64_t> calls_{0};
};

// ---------------------------------------------------------------- core

// Planner and policy for tests. Policy follows the capability catalogue
// (risk class and requirement of the plan's capability; a plan that records
// other values is refused with PolicyDenied) unless overridden; effects are
// derived per domain for the domains the engine's tests use (day, calendar,
// social, code, automation drafts, knowledge and memory, communications)
// unless overridden (an effect of another domain without an override stops
// the test). The planner refuses a context of another domain than the
// intent's with PlanInvariant, and otherwise answers with `plan_answer`
// (PlanInvariant when none is set).
class FakeCore : public CoreServices {
 public:
  std::expected<Plan, CoreError> plan(const contracts::Intent& intent,
                                      const core::PlanningContext& context) const override;
  Effect effect_for_plan(const Plan& plan) const override;
  core::PolicyEvaluation evaluate_policy(const Plan& plan) const override;

  void set_plan_answer(std::function<std::expected<Plan, CoreError>(const contracts::Intent&)> f);
  void set_effect_for_plan(std::function<Effect(const Plan&)> f);
  void set_policy(std::function<core::PolicyEvaluation(const Plan&)> f);

 private:
  mutable std::mutex mutex_;
  std::function<std::expected<Plan, CoreError>(const contracts::Intent&)> plan_answer_;
  std::function<Effect(const Plan&)> effect_for_plan_;
  std::function<core::PolicyEvaluation(const Plan&)> policy_;
};

// The catalogue's decision for the plan's capability when the plan records
// exactly the catalogue's risk class and requirement; PolicyDenied else.
[[nodiscard]] core::PolicyEvaluation catalogue_policy(const Plan& plan);

// ---------------------------------------------------------------- samples

// The instant of a strict RFC 3339 text. REQUIRES: the text is valid.
[[nodiscard]] Timestamp at(std::string_view text);

// Valid sample plans (each with its own fresh ids from `seed`, planned at
// `planned_at`, which must lie on a whole millisecond) and evidence and
// verified effects that fit them, for the engine's scenarios.
struct Samples {
  // day.task.create: no confirmation, transactionalProjection.
  [[nodiscard]] static Plan day_create(std::uint32_t seed, Timestamp planned_at);
  // calendar.event.save: confirmation required, providerReceipt.
  [[nodiscard]] static Plan calendar_save(std::uint32_t seed, Timestamp planned_at);
  // code.terminal.open: no confirmation, providerReceipt; its rows live
  // outside any store.
  [[nodiscard]] static Plan terminal_open(std::uint32_t seed, Timestamp planned_at);
  // social.post.publish with a publication window [not_before, expires_at).
  [[nodiscard]] static Plan social_publish(std::uint32_t seed, Timestamp planned_at,
                                           Timestamp not_before, Timestamp expires_at);
  // The evidence an executor observes for the effect (right ids, matching):
  // for a day creation, a calendar save or removal, a terminal opening and a
  // social effect.
  // REQUIRES: the effect is one of these (else the test stops).
  [[nodiscard]] static Evidence evidence_for(const PreparedEffect& prepared,
                                             const EvidenceId& evidence_id, Timestamp observed_at);
  // The verified effect a verifier returns for that evidence.
  [[nodiscard]] static VerifiedEffect verified_for(const Evidence& evidence);
};

// An executor default that answers with Samples::evidence_for, given the
// journal to find the prepared effect by effect.
[[nodiscard]] ScriptedExecutor::EvidenceMaker observe_from(InMemoryJournal& journal);
// A verifier default that answers with Samples::verified_for.
[[nodiscard]] ScriptedVerifier::Answer verify_samples();

}  // namespace kova::engine::testing
