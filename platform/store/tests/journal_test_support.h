// A store file with the system's planner and sample operations brought to
// each state through the journal, for the journal's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "kova/engine/testing/kit.h"
#include "kova/sql/transaction.h"
#include "kova/store/admission.h"
#include "kova/store/journal_record.h"
#include "kova/store/sqlite_store.h"
#include "kova/task_storage/day_route.h"
#include "store_test_support.h"

namespace kova::store::testing {

using contracts::ConfirmationStatus;
using contracts::OperationErrorCode;
using contracts::OperationState;
using contracts::ReceiptOutcome;
using engine::Claimed;
using engine::ClaimToken;
using engine::ConfirmationResolved;
using engine::JournalFailure;
using engine::JournalRecord;
using engine::TerminalTransition;
using engine::testing::Samples;

// The origin of the sample times. The expected texts in the tests, such as
// '2025-03-01T09:00:02+00:00' for t(2), are spelled out from it, so moving it means changing them
// too.
inline contracts::Timestamp t0() {
  return engine::testing::at("2025-03-01T09:00:00Z");
}
// t0 plus `seconds`.
inline contracts::Timestamp t(std::int64_t seconds) {
  // A negative offset is allowed and gives a time before t0: t(-10) is 08:59:50. The result is
  // dereferenced unchecked, so the offset must stay within the range that from_parts accepts.
  return *contracts::Timestamp::from_parts(t0().seconds() + seconds, 0);
}

// The value goes into the last byte, so token(1) is stored as 31 zeros and a 1. The parameter has
// eight bits: a wider seed passed to it keeps its low byte, and seeds 1 and 257 would give the
// same token.
inline ClaimToken token(std::uint8_t n) {
  ClaimToken claim;
  claim.bytes[15] = n;
  return claim;
}

// The identifier `n` of a role that no sample uses.
inline contracts::Uuid other_id(std::uint8_t role, std::uint32_t n) {
  // Bytes 6 and 8 carry the version 4 and variant bits of a UUID, and the last four bytes hold
  // `n`, high byte first. other_id(kEffect, 77) is therefore 7e010000-0000-4000-8000-00000000004d.
  // The role byte keeps equal numbers of different roles apart.
  contracts::Uuid::Bytes bytes{};
  bytes[0] = 0x7e;
  bytes[1] = role;
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  for (int i = 0; i < 4; ++i) bytes[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
  return contracts::Uuid(bytes);
}
enum Role : std::uint8_t { kEffect = 1, kConfirmation, kEvidence, kReceipt };

// Prepared at t(1).
inline contracts::PreparedEffect prepared_of(const contracts::Plan& plan) {
  // The effect identifier is the operation's with its first byte inverted, so aaaaaaaa-... becomes
  // 55aaaaaa-.... It differs from the operation's own, and the same plan gives the same one again,
  // which lets a test submit a plan twice with an equal prepared effect.
  contracts::Uuid::Bytes bytes = plan.operation_id().bytes();
  bytes[0] ^= 0xff;
  return contracts::PreparedEffect{contracts::Uuid(bytes),
                                   plan.operation_id(),
                                   plan.plan_id(),
                                   plan.capability(),
                                   plan.risk(),
                                   plan.confirmation(),
                                   t(1),
                                   journal::system_core().effect_for_plan(plan)};
}

// Requested at t(1), expiring at t(301).
inline contracts::ConfirmationDescriptor descriptor_of(const contracts::Plan& plan) {
  // The confirmation identifier is the same for every plan; two descriptors in one store are told
  // apart by the operation identifier next to it.
  return contracts::ConfirmationDescriptor{other_id(kConfirmation, 1),
                                           plan.operation_id(),
                                           plan.plan_id(),
                                           plan.capability(),
                                           plan.risk(),
                                           t(1),
                                           t(301),
                                           contracts::ConfirmationPrompt{}};
}

// The record must already be observed, because its evidence is dereferenced without a check, and
// `claim` must be the value its token was made from. Verification, observed result and projection
// come from the sample verifier's answer to that evidence, so they agree with each other.
inline TerminalTransition success_of(const JournalRecord& record, std::uint8_t claim) {
  const engine::VerifiedEffect verified = Samples::verified_for(*record.evidence);
  return TerminalTransition{contracts::Receipt{other_id(kReceipt, 1), record.plan.operation_id(),
                                               record.prepared.effect_id, record.plan.capability(),
                                               ReceiptOutcome::Succeeded, verified.verification,
                                               verified.observed, std::nullopt, t(4)},
                            Claimed{token(claim)}, verified.projection};
}

// Builds an ending without a success: no verification, no observed result, no projection, and an
// error that is not recoverable. It reads no evidence and no confirmation, so it serves an
// operation in any unfinished state; `kind` says whether a claim or a resolved confirmation ends
// it.
inline TerminalTransition ending_of(const JournalRecord& record,
                                    std::variant<Claimed, ConfirmationResolved> kind,
                                    ReceiptOutcome outcome, OperationErrorCode code,
                                    contracts::Timestamp at) {
  return TerminalTransition{
      contracts::Receipt{other_id(kReceipt, 1), record.plan.operation_id(),
                         record.prepared.effect_id, record.plan.capability(), outcome,
                         contracts::ReceiptVerification::Unverified, std::nullopt,
                         contracts::OperationError{code, false}, at},
      kind, std::nullopt};
}

// Needs a record with a confirmation. The operation was never claimed, so the ending is tied to
// the confirmation and not to a token. The caller chooses `at`; a time before the effect was
// prepared is refused by the journal as stale.
inline TerminalTransition cancellation_of(const JournalRecord& record, contracts::Timestamp at) {
  return ending_of(record,
                   ConfirmationResolved{record.confirmation->descriptor.confirmation_id,
                                        ConfirmationStatus::Cancelled},
                   ReceiptOutcome::Failed, OperationErrorCode::ConfirmationCancelled, at);
}

// A fresh store file, opened as the daemon opens it.
class JournalStore {
 public:
  JournalStore() : path_(dir_.file("kova.sqlite3")), store_(must(open_new_store(path_))) {}

  SqliteStore& store() { return store_; }
  const std::string& path() const { return path_; }
  TempDir& dir() { return dir_; }

  // Each helper brings a fresh sample operation to a state, at the times
  // t(1) (prepared), t(2) (claimed under token(seed)), t(3) (observed) and
  // t(4) (ended).
  JournalRecord prepared_day(std::uint32_t seed) {
    // The seed determines the plan, so a test can build the same plan itself and share its
    // identifiers with this operation. A seed serves once per store: admitting the same plan again
    // reports applied as false, and applied() throws on that.
    const contracts::Plan plan = Samples::day_create(seed, t0());
    return applied(store_.admit(plan, prepared_of(plan), std::nullopt));
  }
  JournalRecord awaiting_calendar(std::uint32_t seed) {
    const contracts::Plan plan = Samples::calendar_save(seed, t0());
    return applied(store_.admit(plan, prepared_of(plan), descriptor_of(plan)));
  }
  JournalRecord claimed_day(std::uint32_t seed) {
    const JournalRecord record = prepared_day(seed);
    return applied(store_.claim(record.plan.operation_id(), token(seed), t(2)));
  }
  // The task rows that the evidence proves are written first, in one
  // transaction as the day route writes them, so each task of the day gets
  // the next day revision.
  JournalRecord observed_day(std::uint32_t seed) {
    const JournalRecord record = claimed_day(seed);
    // The evidence has to come from the rows really written. The journal refuses evidence of task
    // rows that are not in the store, so a sample evidence would not pass observe() below. The
    // transaction is committed before that call, which runs outside this connection callback.
    const contracts::Evidence evidence = store_.with_connection([&](sql::Connection& db) {
      auto transaction = must(sql::Transaction::begin(db, sql::TransactionKind::Immediate));
      auto written = task_storage::materialise_day_effect(db, record.prepared,
                                                          other_id(kEvidence, seed), t(3));
      if (!written) throw std::runtime_error("day effect not written");
      must(transaction.commit());
      return *std::move(written);
    });
    return applied(store_.observe(record.plan.operation_id(), token(seed), evidence));
  }
  JournalRecord succeeded_day(std::uint32_t seed) {
    const JournalRecord record = observed_day(seed);
    return applied(store_.finish(success_of(record, static_cast<std::uint8_t>(seed))));
  }
  JournalRecord cancelled_calendar(std::uint32_t seed) {
    const JournalRecord record = awaiting_calendar(seed);
    // The end is at t(5) here, one second after the t(4) of succeeded_day, and the stored end time
    // expected in the shape test relies on it.
    return applied(store_.finish(cancellation_of(record, t(5))));
  }

  // Unwraps a journal write and throws in both cases where the row did not move: the write failed,
  // or it succeeded without applying anything. Setup that goes wrong thus stops the test at that
  // step instead of handing back a record in another state.
  static JournalRecord applied(const engine::JournalResult<engine::JournalWrite>& write) {
    if (!write) {
      throw std::runtime_error("journal step failed: " +
                               std::to_string(static_cast<int>(write.error())));
    }
    if (!write->applied) throw std::runtime_error("journal step not applied");
    return write->record;
  }

 private:
  // The order of these members matters. They are initialised from top to bottom, the path from the
  // directory and the store from the path, and destroyed in reverse, so the store goes before its
  // directory.
  TempDir dir_;
  std::string path_;
  SqliteStore store_;
};

}  // namespace kova::store::testing
