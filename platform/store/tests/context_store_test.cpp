// Context grants and observations on a real store file: the grant's JSON
// columns byte for byte, revocation, the active-grant lookups, the run
// budget of 8 observations and 262144 bytes, and records the table refuses
// reported as failures with nothing written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "journal_test_support.h"
#include "kova/contracts/context.h"
#include "kova/contracts/machine.h"
#include "kova/store/context.h"
#include "kova/store/sqlite_store.h"
#include "store_test_support.h"

namespace kova::store::testing {
namespace context_store_test {

namespace c = kova::contracts;
namespace cx = kova::contracts::context;
using context::RunObservationOutcome;
using context::RunUsage;

// A different process number gives a source that equals no other grant's here, which is how a
// lookup for the wrong window is made. The `try_new` results are dereferenced unchecked because
// the inputs are fixed, well-formed values.
cx::ObservationSource window_source(std::uint32_t process = 4242) {
  return cx::ObservationSource{*c::machine::WindowRef::try_new(
      *c::machine::ApplicationName::try_new("Telegram"), process, 7, "win-7")};
}

// The first argument of `other_id` keeps the kinds of id apart: 60 for runs, 61 for the session,
// 62 for grants, 63 for observations and 64 for linked records. `kRun` has to stand above
// `kStepConsumer`, which copies it during initialisation.
const c::Uuid kRun = other_id(60, 1);
const cx::ContextConsumer kStepConsumer{cx::WorkflowStep{kRun, 15}};
const cx::ContextConsumer kSession{cx::Interactive{other_id(61, 1)}};

// Grants made here differ in id, consumer, issue time and lifetime alone, so a lookup that tells
// two apart must have used one of these. The expiry is the issue time plus `lifetime` seconds,
// with the nanoseconds carried over.
cx::ContextGrant grant(std::uint32_t n, const cx::ContextConsumer& consumer, c::Timestamp issued,
                       std::int64_t lifetime = 600) {
  return *cx::ContextGrant::try_new(
      other_id(62, n), consumer, window_source(), cx::DataKind::VisibleText,
      cx::ContextPurpose::ReadSummary, cx::ContextDestination::LocalOnly, 4096, issued,
      *c::Timestamp::from_parts(issued.seconds() + lifetime, issued.nanos()));
}

// Builds an observation that fits `under` by taking id, revision and source from it. It is
// captured at t(10) and fresh until t(70). The values are positional, so their order must follow
// the fields of `ObservationRecord`; the payload text includes `n`, so records differ in digest as
// well as in id.
cx::ObservationRecord record(std::uint32_t n, const cx::ContextGrant& under) {
  cx::ObservationRecord out{other_id(63, n),
                            under.grant_id(),
                            under.revision(),
                            under.source(),
                            t(10),
                            t(70),
                            cx::ObservationPayload{"seen " + std::to_string(n)}.digest(),
                            false,
                            std::nullopt,
                            std::nullopt,
                            cx::ReadingMethod::WindowText};
  return out;
}

// Counts over a connection of its own, so the number is what the file holds and not what the store
// reports about itself.
std::int64_t observation_rows(const std::string& path) {
  sql::Connection db = connect(path);
  return query_int(db, "SELECT count(*) FROM context_observations");
}

class ContextStoreTest : public ::testing::Test {
 protected:
  // `fixture_` must be declared before `store_`, since members are initialised in declaration
  // order and the reference is taken from the fixture. Each test gets a new fixture object, so the
  // same small grant numbers can be used again.
  JournalStore fixture_;
  SqliteStore& store_ = fixture_.store();
};

TEST_F(ContextStoreTest, GrantRoundTripKeepsItsJsonColumnsByteForByte) {
  const cx::ContextGrant issued = grant(1, kStepConsumer, t(0));
  ASSERT_TRUE(store_.insert_context_grant(issued));
  EXPECT_EQ(store_.context_grant(issued.grant_id()).value(), issued);
  // An id that was never stored is a successful read with an empty optional, not an error.
  EXPECT_EQ(store_.context_grant(other_id(62, 99)).value(), std::nullopt);

  sql::Connection db = connect(fixture_.path());
  // The comparison is of text, so a change in key order, key spelling or spacing fails here even
  // if the JSON means the same.
  EXPECT_EQ(query_text(db, "SELECT consumer_json FROM context_grants"),
            R"({"kind":"workflowStep","run_id":")" + kRun.to_string() + R"(","step":15})");
  // `consumer_text` must give exactly the stored text; changing the form of one without the other
  // breaks this line.
  EXPECT_EQ(query_text(db, "SELECT consumer_json FROM context_grants"),
            context::consumer_text(kStepConsumer).value());
  EXPECT_EQ(query_text(db, "SELECT source_json FROM context_grants"),
            R"({"application":"Telegram","processId":4242,"windowId":7,"runtimeId":"win-7"})");
  // The default lifetime of 600 seconds takes 09:00:00 to 09:10:00. Times are stored in UTC with
  // three decimals, even when those are zero.
  EXPECT_EQ(query_text(db, "SELECT issued_at || '|' || expires_at FROM context_grants"),
            "2025-03-01T09:00:00.000Z|2025-03-01T09:10:00.000Z");

  // A second grant under the same id fails and leaves the first as it was.
  const cx::ContextGrant again = grant(1, kSession, t(5));
  // `again` has another consumer and another issue time, so if it had replaced the first grant the
  // next comparison would show it.
  EXPECT_EQ(store_.insert_context_grant(again).error(), StoreFailure::Invalid);
  EXPECT_EQ(store_.context_grant(issued.grant_id()).value(), issued);

  // Revoking: once true, then false; an unknown grant is false too.
  EXPECT_EQ(store_.revoke_context_grant(issued.grant_id(), t(30)).value(), true);
  EXPECT_EQ(store_.revoke_context_grant(issued.grant_id(), t(40)).value(), false);
  EXPECT_EQ(store_.revoke_context_grant(other_id(62, 99), t(40)).value(), false);
  // The refused second call at t(40) must not move the stamp, which stays at the first revocation,
  // t(30).
  EXPECT_EQ(store_.context_grant(issued.grant_id()).value()->revoked_at(), t(30));
}

TEST_F(ContextStoreTest, ActiveLookupsPickTheNewestGrantIssuedByNow) {
  // Issue times are 0, 10, 10 and 100, and each grant lives 600 seconds, so none has expired at
  // the times asked about below.
  const cx::ContextGrant older = grant(1, kSession, t(0));
  const cx::ContextGrant later = grant(2, kSession, t(10));
  const cx::ContextGrant tied = grant(3, kSession, t(10));
  const cx::ContextGrant future = grant(4, kSession, t(100));
  for (const auto& g : {older, later, tied, future}) ASSERT_TRUE(store_.insert_context_grant(g));

  const auto active = store_.active_context_grants(t(20), 10).value();
  ASSERT_EQ(active.size(), 4U);
  EXPECT_EQ(active.back(), future);  // listed although issued after now
  // The active list runs from the oldest issue time to the newest, the reverse of the recent list
  // further down.
  EXPECT_EQ(active.front(), older);

  const auto found = [&](c::Timestamp now) {
    return store_
        .active_context_grant_for(now, kSession, window_source(), cx::DataKind::VisibleText,
                                  cx::ContextPurpose::ReadSummary)
        .value();
  };
  // Equal issue times: the larger id wins; the future grant is ignored.
  EXPECT_EQ(found(t(20)), tied);
  // At t(5) grant 1 is the sole candidate, because the others are issued at t(10) or later.
  EXPECT_EQ(found(t(5)), older);
  // All but the process number matches a live grant (9 instead of 4242), and that is enough to
  // find nothing.
  EXPECT_EQ(
      store_
          .active_context_grant_for(t(20), kSession, window_source(9), cx::DataKind::VisibleText,
                                    cx::ContextPurpose::ReadSummary)
          .value(),
      std::nullopt);

  // The recent list takes no current time and starts with the newest. With a limit of 2 it gives
  // the grant of t(100), then grant 3, which beats grant 2 at the same t(10) by its larger id.
  const auto recent = store_.recent_context_grants(2).value();
  ASSERT_EQ(recent.size(), 2U);
  EXPECT_EQ(recent[0], future);
  EXPECT_EQ(recent[1], tied);
}

TEST_F(ContextStoreTest, RevokingAConsumerStampsItsExpiredGrantsToo) {
  // This grant ends at t(60), well before the revocation at t(200), while `live` runs from t(100)
  // to t(700).
  const cx::ContextGrant expired = grant(1, kStepConsumer, t(0), 60);
  const cx::ContextGrant live = grant(2, kStepConsumer, t(100));
  const cx::ContextGrant other = grant(3, kSession, t(100));
  for (const auto& g : {expired, live, other}) ASSERT_TRUE(store_.insert_context_grant(g));

  ASSERT_TRUE(store_.revoke_context_consumer(kStepConsumer, t(200)));
  EXPECT_EQ(store_.context_grant(expired.grant_id()).value()->revoked_at(), t(200));
  EXPECT_EQ(store_.context_grant(live.grant_id()).value()->revoked_at(), t(200));
  EXPECT_EQ(store_.context_grant(other.grant_id()).value()->revoked_at(), std::nullopt);
  // The question is asked for t(150), before the revocation time, and `live` would be inside its
  // lifetime then. It is still left out: a grant that carries a stamp is not active, whatever the
  // time asked about.
  EXPECT_EQ(store_.active_context_grants(t(150), 10).value(), std::vector{other});
}

TEST_F(ContextStoreTest, ObservationsReadBackAndAnOldRowWithoutMethodIsWindowText) {
  const cx::ContextGrant under = grant(1, kSession, t(0));
  ASSERT_TRUE(store_.insert_context_grant(under));
  cx::ObservationRecord seen = record(1, under);
  // The links are optional and `record` leaves them empty; they are set here so that the round
  // trip covers them too.
  seen.linked_operation = other_id(64, 1);
  seen.linked_intent = other_id(64, 2);
  EXPECT_EQ(store_.insert_observation_record(seen).value(), true);
  // True means a row was written, false that this observation was already there; repeating an
  // insert is no error.
  EXPECT_EQ(store_.insert_observation_record(seen).value(), false);
  EXPECT_EQ(store_.context_observation(seen.observation_id).value(), seen);

  sql::Connection db = connect(fixture_.path());
  // No WHERE is needed, as the table holds one row at this point.
  exec(db, "UPDATE context_observations SET reading_method = NULL");
  EXPECT_EQ(store_.context_observation(seen.observation_id).value()->reading_method,
            cx::ReadingMethod::WindowText);

  // Unknown grant, and a record the table's rule refuses: failures, not "already recorded".
  cx::ObservationRecord orphan = record(2, grant(9, kSession, t(0)));
  EXPECT_EQ(store_.insert_observation_record(orphan).error(), StoreFailure::Invalid);
  cx::ObservationRecord stale = record(3, under);
  // The freshness limit must lie after the capture: with both at t(10) the record is refused.
  stale.fresh_until = stale.captured_at;
  EXPECT_EQ(store_.insert_observation_record(stale).error(), StoreFailure::Invalid);
  EXPECT_EQ(observation_rows(fixture_.path()), 1);
}

TEST_F(ContextStoreTest, RunBudgetStopsAtEightObservationsAnd262144Bytes) {
  const cx::ContextGrant under = grant(1, kStepConsumer, t(0));
  ASSERT_TRUE(store_.insert_context_grant(under));
  // `value()` throws on an error, so this helper serves the cases that end in an outcome; the ones
  // that expect an error call the store directly. `bytes` is passed apart from the record and need
  // not match its payload.
  const auto put = [&](std::uint32_t n, std::int64_t bytes, const c::Uuid& run = kRun) {
    return store_.insert_observation_record_for_run(record(n, under), run, bytes, t(11)).value();
  };

  // A run without observations has no usage at all, which is different from a usage of zero.
  EXPECT_EQ(store_.run_context_usage(kRun).value(), std::nullopt);
  for (std::uint32_t n = 1; n <= 8; ++n) EXPECT_EQ(put(n, 100), RunObservationOutcome::Recorded);
  // The run is already full with eight, yet the repeat is not reported as over budget: a known
  // observation is recognised first.
  EXPECT_EQ(put(1, 100), RunObservationOutcome::AlreadyRecorded);  // counted once
  // Refused for the count alone, since 801 bytes would be far below the byte limit.
  EXPECT_EQ(put(9, 1), RunObservationOutcome::OverBudget);
  // A negative count is refused before the budget is looked at.
  // (Compared whole: the outcome's OverBudget and the error's Corrupt share a value.)
  EXPECT_EQ(store_.insert_observation_record_for_run(record(10, under), kRun, -1, t(11)),
            std::unexpected(sql::StoreError::Corrupt));
  // Eight times 100 bytes; the repeat, the ninth record and the negative count have added nothing.
  EXPECT_EQ(store_.run_context_usage(kRun).value(), (RunUsage{8, 800}));
  EXPECT_EQ(observation_rows(fixture_.path()), 8);

  const c::Uuid other_run = other_id(60, 2);
  // The budget belongs to a run, so the full first run does not hold back this one.
  EXPECT_EQ(put(20, 262000, other_run), RunObservationOutcome::Recorded);
  // 262000 + 145 = 262145, one byte too many.
  EXPECT_EQ(put(21, 145, other_run), RunObservationOutcome::OverBudget);
  EXPECT_EQ(observation_rows(fixture_.path()), 9);
  // 262000 + 144 = 262144 reaches the limit exactly and is accepted. It also shows that the
  // refused 145 bytes were not charged.
  EXPECT_EQ(put(22, 144, other_run), RunObservationOutcome::Recorded);
  EXPECT_EQ(store_.run_context_usage(other_run).value(), (RunUsage{2, 262144}));

  // A record the table refuses is an error; neither the row nor the usage moves.
  cx::ObservationRecord stale = record(30, under);
  stale.fresh_until = stale.captured_at;
  const c::Uuid third_run = other_id(60, 3);
  EXPECT_EQ(store_.insert_observation_record_for_run(stale, third_run, 10, t(11)),
            std::unexpected(sql::StoreError::Corrupt));
  EXPECT_EQ(store_.insert_observation_record_for_run(record(31, under), third_run, -1, t(11)),
            std::unexpected(sql::StoreError::Corrupt));
  // Still no usage, not even an empty one: a failed insert must not leave a usage behind for a run
  // it would have started.
  EXPECT_EQ(store_.run_context_usage(third_run).value(), std::nullopt);
  // Eight rows of the first run and two of the second.
  EXPECT_EQ(observation_rows(fixture_.path()), 10);
}

// A stored integer past the 32 bits it is read into fails the read with the
// binding's range error (unavailable), apart from the decoding of the row;
// the store still opens.
TEST(ContextStoreRangeTest, AnIntegerPastThirtyTwoBitsFailsTheReadAsUnavailable) {
  enum class Read { Grant, Recent, Active, Observation, Opening };
  // `damage` is run on a store with one grant and one observation; an empty `failure` means the
  // read must succeed.
  struct Case {
    const char* name;
    const char* damage;
    Read read;
    std::optional<StoreFailure> failure;
  };
  // 4294967295 is the largest value 32 bits hold and 4294967296 the first that does not fit. Cut
  // to 32 bits, 4294967297 would turn into 1, an ordinary looking revision, so a read that
  // truncated would go unnoticed without its own case.
  const Case cases[] = {
      {"grant revision 2^32 by id", "UPDATE context_grants SET revision = 4294967296", Read::Grant,
       StoreFailure::Unavailable},
      {"grant revision 2^32 in the recent list", "UPDATE context_grants SET revision = 4294967296",
       Read::Recent, StoreFailure::Unavailable},
      {"grant revision 2^32 in the active list", "UPDATE context_grants SET revision = 4294967296",
       Read::Active, StoreFailure::Unavailable},
      {"observation grant revision 2^32+1",
       "UPDATE context_observations SET grant_revision = 4294967297", Read::Observation,
       StoreFailure::Unavailable},
      {"grant revision 2^32-1 reads", "UPDATE context_grants SET revision = 4294967295",
       Read::Grant, std::nullopt},
      {"observation grant revision 2^32-1 reads",
       "UPDATE context_observations SET grant_revision = 4294967295", Read::Observation,
       std::nullopt},
      {"opening with a grant revision 2^32", "UPDATE context_grants SET revision = 4294967296",
       Read::Opening, std::nullopt},
      {"opening with an observation grant revision 2^32+1",
       "UPDATE context_observations SET grant_revision = 4294967297", Read::Opening, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own store, because the damage is written to the file and is not undone.
    JournalStore fixture;
    SqliteStore& store = fixture.store();
    const cx::ContextGrant under = grant(1, kSession, t(0));
    ASSERT_TRUE(store.insert_context_grant(under));
    const cx::ObservationRecord seen = record(1, under);
    ASSERT_EQ(store.insert_observation_record(seen).value(), true);
    // The damage goes in over a second connection while the store is open, so the read below must
    // meet the changed row.
    sql::Connection db = connect(fixture.path());
    exec(db, c.damage);
    // By name: the grant read by id answers a `StoreFailure`, the lists and
    // the observation a `StoreError`.
    std::expected<void, std::string_view> read;
    // `read` starts out as a success, and a branch replaces it only when its call fails.
    switch (c.read) {
      case Read::Grant:
        if (auto got = store.context_grant(under.grant_id()); !got) {
          read = std::unexpected(sql::name(got.error()));
        } else {
          EXPECT_EQ((*got)->revision(), 4294967295U);
        }
        break;
      case Read::Recent:
        if (auto got = store.recent_context_grants(10); !got) {
          read = std::unexpected(sql::name(got.error()));
        }
        break;
      case Read::Active:
        if (auto got = store.active_context_grants(t(0), 10); !got) {
          read = std::unexpected(sql::name(got.error()));
        }
        break;
      case Read::Observation:
        if (auto got = store.context_observation(seen.observation_id); !got) {
          read = std::unexpected(sql::name(got.error()));
        } else {
          EXPECT_EQ((*got)->grant_revision, 4294967295U);
        }
        break;
      case Read::Opening:
        // The opening's own error is not kept; any failure is noted as `Invalid`, which is enough
        // because both opening cases expect success.
        if (!admission::open(fixture.path()))
          read = std::unexpected(sql::name(StoreFailure::Invalid));
        break;
    }
    if (c.failure) {
      // The assertion has to come before `error()`, which must not be called on a result that
      // holds a success.
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), sql::name(*c.failure));
    } else {
      EXPECT_TRUE(read) << read.error();
    }
  }
}

// A damaged grant fails its own reads; the rest of the store stays open.
TEST_F(ContextStoreTest, AGrantRowThatDoesNotDecodeFailsItsReadsButNotTheStoresOpening) {
  const cx::ContextGrant damaged = grant(1, kSession, t(0));
  ASSERT_TRUE(store_.insert_context_grant(damaged));
  sql::Connection db = connect(fixture_.path());
  // The text is well-formed JSON with an unknown kind, so it is the decoding of the consumer that
  // fails. That gives `Invalid`, where an integer out of range gives `Unavailable`.
  exec(db, "UPDATE context_grants SET consumer_json = '{\"kind\":\"robot\"}'");
  EXPECT_EQ(store_.context_grant(damaged.grant_id()).error(), StoreFailure::Invalid);
  auto reopened = admission::open(fixture_.path());
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->context_grant(damaged.grant_id()).error(), StoreFailure::Invalid);
  // Opening neither deletes nor replaces the damaged row.
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM context_grants"), 1);
}

}  // namespace context_store_test
}  // namespace kova::store::testing
