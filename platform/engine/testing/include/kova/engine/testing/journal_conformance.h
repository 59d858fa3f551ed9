// The journal conformance suite: what every OperationJournal must do, run
// against any implementation.
//
// The scenarios are compiled once, in the kit's `kova_journal_conformance`
// object library; an implementation's test executable links it, and one of
// its test files gives a factory and instantiates the suite:
//
//   std::unique_ptr<OperationJournal> make_in_memory(const CoreServices& core) {
//     // A fresh, empty journal. `core` is the planner whose effects it
//     // admits; the journal may keep a reference for its lifetime.
//     return std::make_unique<InMemoryJournal>(core);
//   }
//   namespace kova::engine::testing {
//   INSTANTIATE_TEST_SUITE_P(InMemory, JournalConformance,
//                            ::testing::Values(JournalFactory{&make_in_memory}));
//   }
//
// The journal returned owns whatever it needs (a temporary file, a store
// handle). The scenarios use the kit's sample plans: a day-task creation (no
// confirmation; the factory may name another with `plain_plan`) and a
// calendar save (confirmation required), admitted at fixed times from
// 2025-03-01T09:00:00Z on.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <variant>

#include "kova/engine/ports.h"
#include "kova/engine/testing/kit.h"

namespace kova::engine::testing {

namespace conformance {

inline const char* failure_name(JournalFailure failure) {
  switch (failure) {
    case JournalFailure::Unavailable:
      return "Unavailable";
    case JournalFailure::NotFound:
      return "NotFound";
    case JournalFailure::Conflict:
      return "Conflict";
    case JournalFailure::Stale:
      return "Stale";
    case JournalFailure::Integrity:
      return "Integrity";
  }
  return "?";
}

// Success when `result` is the failure `expected`.
template <class T>
::testing::AssertionResult fails_with(const JournalResult<T>& result, JournalFailure expected) {
  if (result.has_value()) {
    return ::testing::AssertionFailure() << "succeeded, expected " << failure_name(expected);
  }
  if (result.error() != expected) {
    return ::testing::AssertionFailure() << "failed with " << failure_name(result.error())
                                         << ", expected " << failure_name(expected);
  }
  return ::testing::AssertionSuccess();
}

// A write that succeeded with the given `applied` flag.
inline ::testing::AssertionResult wrote(const JournalResult<JournalWrite>& result, bool applied) {
  if (!result.has_value()) {
    return ::testing::AssertionFailure() << "failed with " << failure_name(result.error());
  }
  if (result->applied != applied) {
    return ::testing::AssertionFailure() << "applied is " << result->applied;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace conformance

// How the suite makes the journal under test.
struct JournalFactory {
  std::unique_ptr<OperationJournal> (*make)(const CoreServices& core) = nullptr;
  // The plan without confirmation; none: a day-task creation.
  Plan (*plain_plan)(std::uint32_t seed, Timestamp planned_at) = nullptr;

  // Test names show no function addresses.
  friend void PrintTo(const JournalFactory&, std::ostream* out) { *out << "journal"; }
};

class JournalConformance : public ::testing::TestWithParam<JournalFactory> {
 protected:
  // Identifier kinds of the suite's own identifiers.
  enum Kind : std::uint8_t { kEffect = 1, kConfirmation, kEvidence, kReceipt, kOther };

  JournalConformance() : journal_(GetParam().make(core_)) {}

  OperationJournal& journal() { return *journal_; }

  static Timestamp t0() { return at("2025-03-01T09:00:00Z"); }
  // t0 plus `seconds`.
  static Timestamp t(std::int64_t seconds) {
    return *Timestamp::from_parts(t0().seconds() + seconds, 0);
  }

  static contracts::Uuid id(std::uint8_t kind, std::uint32_t n) {
    contracts::Uuid::Bytes bytes{};
    bytes[0] = 0xc0;
    bytes[1] = kind;
    bytes[6] = 0x40;
    bytes[8] = 0x80;
    for (int i = 0; i < 4; ++i) bytes[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
    return contracts::Uuid(bytes);
  }
  static ClaimToken token(std::uint8_t n) {
    ClaimToken token;
    token.bytes[6] = 0x40;
    token.bytes[8] = 0x80;
    token.bytes[15] = n;
    return token;
  }

  // The plan without confirmation: the factory's `plain_plan(seed,
  // planned_at)` when it has one (a journal that proves day tasks against
  // rows of its own needs operations whose rows live elsewhere), else a
  // day-task creation.
  static Plan plain_plan(std::uint32_t seed) {
    const JournalFactory& factory = GetParam();
    return factory.plain_plan ? factory.plain_plan(seed, t0()) : Samples::day_create(seed, t0());
  }
  static Plan calendar_plan(std::uint32_t seed) { return Samples::calendar_save(seed, t0()); }

  // The prepared effect of `plan`, prepared at t(1); its effect id follows
  // from the operation.
  PreparedEffect prepared_of(const Plan& plan) const {
    contracts::Uuid::Bytes bytes = plan.operation_id().bytes();
    bytes[0] ^= 0xff;
    return PreparedEffect{contracts::Uuid(bytes),
                          plan.operation_id(),
                          plan.plan_id(),
                          plan.capability(),
                          plan.risk(),
                          plan.confirmation(),
                          t(1),
                          core_.effect_for_plan(plan)};
  }
  // Requested at t(1), expiring at t(301).
  static ConfirmationDescriptor descriptor_of(const Plan& plan, std::uint32_t n = 1) {
    return ConfirmationDescriptor{id(kConfirmation, n),
                                  plan.operation_id(),
                                  plan.plan_id(),
                                  plan.capability(),
                                  plan.risk(),
                                  t(1),
                                  t(301),
                                  contracts::ConfirmationPrompt{}};
  }

  // Sets the operation and intent of `plan`, whatever its domain.
  static void set_ids(Plan& plan, const OperationId& operation_id,
                      const contracts::Uuid& intent_id);

  std::optional<JournalRecord> stored(const OperationId& operation_id) {
    auto found = journal().lookup(ByOperation{operation_id});
    if (!found) return std::nullopt;
    return *found;
  }

  // Each helper below brings a fresh operation to a state; none when a step
  // failed (the test then stops on its ASSERT).
  std::optional<JournalRecord> admitted_plain(std::uint32_t seed) {
    const Plan plan = plain_plan(seed);
    return keep(journal().admit(plan, prepared_of(plan), std::nullopt));
  }
  std::optional<JournalRecord> admitted_calendar(std::uint32_t seed) {
    const Plan plan = calendar_plan(seed);
    return keep(journal().admit(plan, prepared_of(plan), descriptor_of(plan)));
  }
  // Claimed at t(2) under token(seed).
  std::optional<JournalRecord> claimed_plain(std::uint32_t seed) {
    auto admitted = admitted_plain(seed);
    if (!admitted) return std::nullopt;
    return keep(journal().claim(admitted->plan.operation_id(), token(seed), t(2)));
  }
  // Observed at t(3).
  std::optional<JournalRecord> observed_plain(std::uint32_t seed) {
    auto claimed = claimed_plain(seed);
    if (!claimed) return std::nullopt;
    return keep(
        journal().observe(claimed->plan.operation_id(), token(seed), evidence_of(*claimed)));
  }

  static Evidence evidence_of(const JournalRecord& record, std::uint32_t n = 1,
                              Timestamp observed_at = t(3)) {
    return Samples::evidence_for(record.prepared, id(kEvidence, n), observed_at);
  }

  // The success of an observed operation at `at`.
  static TerminalTransition success(const JournalRecord& record, const ClaimToken& claim,
                                    Timestamp at = t(4), std::uint32_t n = 1) {
    const VerifiedEffect verified = Samples::verified_for(*record.evidence);
    Receipt receipt{id(kReceipt, n),
                    record.plan.operation_id(),
                    record.prepared.effect_id,
                    record.plan.capability(),
                    contracts::ReceiptOutcome::Succeeded,
                    verified.verification,
                    verified.observed,
                    std::nullopt,
                    at};
    return TerminalTransition{std::move(receipt), Claimed{claim}, verified.projection};
  }
  static TerminalTransition ending(const JournalRecord& record,
                                   std::variant<Claimed, ConfirmationResolved> kind,
                                   contracts::ReceiptOutcome outcome, OperationErrorCode code,
                                   Timestamp at, std::uint32_t n = 1) {
    Receipt receipt{id(kReceipt, n),
                    record.plan.operation_id(),
                    record.prepared.effect_id,
                    record.plan.capability(),
                    outcome,
                    ReceiptVerification::Unverified,
                    std::nullopt,
                    OperationError{code, false},
                    at};
    return TerminalTransition{std::move(receipt), kind, std::nullopt};
  }
  static TerminalTransition resolution(const JournalRecord& record, ConfirmationStatus status,
                                       Timestamp at) {
    const OperationErrorCode code = status == ConfirmationStatus::Expired
                                        ? OperationErrorCode::ConfirmationExpired
                                        : OperationErrorCode::ConfirmationCancelled;
    return ending(record,
                  ConfirmationResolved{record.confirmation->descriptor.confirmation_id, status},
                  contracts::ReceiptOutcome::Failed, code, at);
  }

  // The record an applied write returned, after checking that the journal
  // now holds it.
  std::optional<JournalRecord> keep(const JournalResult<JournalWrite>& write) {
    EXPECT_TRUE(conformance::wrote(write, true));
    if (!write || !write->applied) return std::nullopt;
    auto held = stored(write->record.plan.operation_id());
    EXPECT_TRUE(held && *held == write->record) << "lookup differs from the write";
    return write->record;
  }

  FakeCore core_;
  std::unique_ptr<OperationJournal> journal_;
};

}  // namespace kova::engine::testing
