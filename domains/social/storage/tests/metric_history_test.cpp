// The social metric history on store files that the store opens and
// migrates, with grant and observation rows written through the store: the
// freshness window, the one-row-per-observation rule, the 4096-row cap, the
// expiry of rows and grants, the checks of every row read back, and the
// rollback of a retain that fails half way.
#include "kova/social_storage/metric_history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/contracts/json/social.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/store/admission.h"
#include "kova/store/sqlite_store.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/temp_dir.h"

namespace metric_history_test {

namespace c = kova::contracts;
namespace cx = kova::contracts::context;
namespace cs = kova::contracts::social;
namespace ss = kova::social_storage;
using kova::sql::StoreFailure;

// The kind byte keeps the id families apart: 0xB0 for observations, 0xA0 for grants, 0xC0 for
// connections and 0xD0 for the consumer. The number fills the last two bytes, high byte first, so
// ids of one kind sort by number as text; id(258) ends in the bytes 1 and 2.
c::Uuid id(std::uint16_t n, std::uint8_t kind = 0xB0) {
  c::Uuid::Bytes bytes{};
  bytes[0] = kind;
  bytes[14] = static_cast<std::uint8_t>(n >> 8);
  bytes[15] = static_cast<std::uint8_t>(n);
  return c::Uuid(bytes);
}

// 2026-01-01T00:00:00Z plus `millis` milliseconds.
c::Timestamp at_ms(std::int64_t millis) {
  return *c::Timestamp::from_unix_millis(1'767'225'600'000 + millis);
}
c::Timestamp at(std::int64_t seconds) {
  return at_ms(seconds * 1000);
}
std::string text(c::Timestamp instant) {
  return c::format_timestamp(instant, c::TimestampForm::Millis);
}

const cs::Account kVk{cs::Platform::Vk, "42"};
const c::Uuid kConnection = id(1, 0xC0);

// The defaults match the account and resource of the default snapshot; the retain checks require
// that match.
cx::ObservationSource source(const c::Uuid& connection = kConnection,
                             std::string resource = "post") {
  return cx::ObservationSource{cx::SocialSource{kVk, std::move(resource), connection}};
}

// A grant row as the test stores it; the defaults make a grant in force at
// at(0) for the social statistics of the default source.
struct GrantRow {
  // Becomes the number in the grant's id, so a test can store several grants side by side.
  std::uint16_t n = 1;
  std::uint32_t revision = 1;
  cx::ObservationSource source = metric_history_test::source();
  cx::DataKind data_kind = cx::DataKind::SocialStatistics;
  cx::ContextPurpose purpose = cx::ContextPurpose::ReadSummary;
  cx::ContextDestination destination = cx::ContextDestination::LocalOnly;
  c::Timestamp issued_at = at(-600);
  c::Timestamp expires_at = at(600);
  std::optional<c::Timestamp> revoked_at{};

  // The times and the revocation are passed on as given, which lets a test build a grant that has
  // already expired or been revoked at at(0).
  [[nodiscard]] cx::ContextGrant grant() const {
    return cx::ContextGrant::from_stored(
        id(n, 0xA0), revision, cx::ContextConsumer{cx::Interactive{id(1, 0xD0)}}, source, data_kind,
        purpose, destination, 65536, issued_at, expires_at, revoked_at);
  }
};

// The view count serves as a marker that tells readings apart in comparisons. Likes carries no
// value, so the comparisons also cover a metric reported without a number.
cs::Snapshot snapshot(c::Timestamp captured, std::uint64_t views = 10,
                      std::string resource = "post") {
  return cs::Snapshot{.account = kVk,
                      .resource = *cs::SocialText::try_new(std::move(resource)),
                      .from = captured,
                      .until = captured,
                      .captured_at = captured,
                      .reading = cs::ReadingMethod::Api,
                      .scope = cs::MetricScope::Cumulative,
                      .values = {{cs::Metric::Views, views}, {cs::Metric::Likes, std::nullopt}}};
}

// An observation of `reading` under the default grant, its payload the
// reading's JSON unless given.
cx::Observation observation(std::uint16_t n, const cs::Snapshot& reading,
                            std::optional<std::string> payload = std::nullopt,
                            bool truncated = false, const GrantRow& under = GrantRow{}) {
  // The result is dereferenced at once, so the arguments must be ones that try_new_with_method
  // accepts. The capture time comes from the reading, and the digest belongs to the payload passed
  // here.
  return *cx::Observation::try_new_with_method(
      id(n), under.grant(), reading.captured_at, truncated, cx::ReadingMethod::SocialApi,
      cx::ObservationPayload{payload ? *payload : kova::json::to_json(reading)});
}

// Gives each test a new store in its own directory. The helpers build on each other: keep stores
// an observation and calls retain, retain fetches the stored record and calls the operation under
// test on the store's connection, and exec and column go around both to set up or inspect rows
// with plain SQL.
class MetricHistory : public ::testing::Test {
 protected:
  MetricHistory() : store_(*kova::store::testing::open_new_store(dir_.file("kova.sqlite3"))) {}

  void add_grant(const GrantRow& row = {}) {
    ASSERT_TRUE(store_.insert_context_grant(row.grant()));
  }
  void add_observation(const cx::Observation& seen) {
    ASSERT_TRUE(store_.insert_observation_record(seen.record()).value_or(false));
  }

  // Retains with the stored record read back, and checks that no
  // transaction is left open.
  std::expected<void, StoreFailure> retain(const cx::Observation& seen, const cs::Snapshot& reading,
                                           c::Timestamp now) {
    // The store answers with a failure or an optional record. Only the failure is a test error
    // here; a missing record is passed on as none, and retain then has to refuse it.
    const auto stored = store_.context_observation(seen.fields().observation_id);
    EXPECT_TRUE(stored.has_value());
    return store_.with_connection([&](kova::sql::Connection& db) {
      auto result = ss::retain::retain(db, stored.value_or(std::nullopt), seen, reading, now);
      EXPECT_FALSE(db.in_transaction());
      return result;
    });
  }
  // Stores the observation of `reading` and retains it at `now`.
  std::expected<void, StoreFailure> keep(std::uint16_t n, const cs::Snapshot& reading,
                                         c::Timestamp now) {
    // Builds the observation under grant 1, so a test calls add_grant first. The number must be
    // new in the test, because storing the same observation id twice fails the expectation below.
    const cx::Observation seen = observation(n, reading);
    EXPECT_TRUE(store_.insert_observation_record(seen.record()).value_or(false));
    return retain(seen, reading, now);
  }
  std::expected<std::vector<cs::Snapshot>, StoreFailure> history(
      c::Timestamp now, const cs::Account& account = kVk, std::string_view resource = "post") {
    return store_.with_connection([&](kova::sql::Connection& db) {
      return ss::history::history(db, account, resource, now);
    });
  }

  void exec(const std::string& sql) {
    // A failed assertion leaves only the lambda. The test is marked as failed with the SQL text,
    // but the lines after the call still run.
    store_.with_connection(
        [&](kova::sql::Connection& db) { ASSERT_TRUE(db.execute_batch(sql).has_value()) << sql; });
  }
  std::vector<std::string> column(const std::string& sql) {
    return store_.with_connection([&](kova::sql::Connection& db) {
      std::vector<std::string> out;
      auto select = db.prepare(sql);
      EXPECT_TRUE(select.has_value()) << sql;
      while (select && select->step().value_or(false)) {
        auto value = select->column_text(0);
        // Falls back to an integer when the column is not text, so count(*) comes back as "1" and
        // callers can compare strings throughout. A value that is neither gives "-1".
        out.push_back(value ? *value : std::to_string(select->column_int64(0).value_or(-1)));
      }
      return out;
    });
  }
  std::vector<std::string> row_ids() {
    return column("SELECT observation_id FROM social_metric_history ORDER BY observation_id");
  }

  // A row of `reading` written directly with the given expiry.
  void put_row(std::uint16_t n, const cs::Snapshot& reading, const std::string& expires_at) {
    // The observation goes in first because the history row refers to it by foreign key.
    add_observation(observation(n, reading));
    // The values are given by position: id, account, resource, snapshot, capture, expiry. Going
    // around retain skips its checks, so the row may already be expired.
    exec("INSERT INTO social_metric_history VALUES ('" + id(n).to_string() + "', '" +
         kova::json::to_json(reading.account) + "', '" + reading.resource.str() + "', '" +
         kova::json::to_json(reading) + "', '" + text(reading.captured_at) + "', '" + expires_at +
         "')");
  }

  // Declared before the store because the constructor takes the database path from it. Members are
  // destroyed in reverse order, so the store is gone before the directory is.
  kova::testkit::TempDir dir_;
  kova::store::SqliteStore store_;
};

TEST_F(MetricHistory, FreshnessWindowIsSixtySecondsUpToNow) {
  add_grant();
  struct Case {
    std::string name;
    std::int64_t captured_ms;
    bool kept;
  };
  // The pairs lie one millisecond apart on either side of each limit, which shows that both ends
  // of the window are included.
  const std::vector<Case> cases = {
      {"exactly 60 s old", -60'000, true},
      {"60.001 s old", -60'001, false},
      {"captured now", 0, true},
      {"1 ms ahead", 1, false},
  };
  std::uint16_t n = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const cs::Snapshot reading = snapshot(at_ms(c.captured_ms));
    // Takes a new number for each case, 11 to 14, so a row kept by one case cannot be counted in
    // another.
    const auto kept = keep(++n, reading, at(0));
    if (c.kept) {
      EXPECT_TRUE(kept.has_value());
    } else {
      EXPECT_EQ(kept.error(), StoreFailure::Invalid);
    }
    // Asks for this case's own id, because rows kept by earlier cases are still in the table.
    EXPECT_EQ(column("SELECT count(*) FROM social_metric_history WHERE observation_id='" +
                     id(n).to_string() + "'"),
              std::vector<std::string>{c.kept ? "1" : "0"});
  }
}

TEST_F(MetricHistory, ARepeatedObservationKeepsItsFirstRow) {
  add_grant();
  const cs::Snapshot reading = snapshot(at(-30));
  const cx::Observation seen = observation(5, reading);
  add_observation(seen);
  ASSERT_TRUE(retain(seen, reading, at(-20)));
  // The second call succeeds although it inserts nothing: a conflict on the observation id is not
  // an error.
  ASSERT_TRUE(retain(seen, reading, at(0)));
  EXPECT_EQ(row_ids(), std::vector<std::string>{id(5).to_string()});
  // The expiry counts from the capture, not from either retain call: 23:59:30 on 31 December plus
  // 29 days is 23:59:30 on 29 January.
  EXPECT_EQ(column("SELECT captured_at || '|' || expires_at FROM social_metric_history"),
            std::vector<std::string>{"2025-12-31T23:59:30.000Z|2026-01-29T23:59:30.000Z"});
  EXPECT_EQ(history(at(0)).value(), std::vector<cs::Snapshot>{reading});
}

TEST_F(MetricHistory, TheCapKeepsTheNewest4096Rows) {
  add_grant();
  // 4096 rows: two tied as the earliest, the rest 10 s later.
  const cs::Snapshot template_reading = snapshot(at(-40));
  // Serves as a template: the SQL below copies its row 4096 times under other ids, so the
  // remaining columns hold valid values without 4096 calls through the store.
  add_observation(observation(9000, template_reading));
  const std::string base = id(9000).to_string();
  exec(
      "WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < 4096) "
      "INSERT INTO context_observations SELECT printf('00000000-0000-0000-0000-%012d', n), "
      "grant_id, grant_revision, source_json, captured_at, fresh_until, content_digest, "
      "truncated, linked_operation, linked_intent, reading_method FROM context_observations, k "
      "WHERE observation_id = '" +
      base + "'");
  // The LIKE pattern takes in the copies but not the template, whose id starts with the kind byte.
  // The account and snapshot are mere fillers, since the test never reads them back through
  // history, and the expiry in 2099 keeps pruning away from them.
  exec(
      "INSERT INTO social_metric_history SELECT o.observation_id, '{}', 'filler', '{}', "
      "CASE WHEN o.observation_id <= '00000000-0000-0000-0000-000000000002' THEN "
      "'2025-12-31T23:59:10.000Z' ELSE '2025-12-31T23:59:20.000Z' END, "
      "'2099-01-01T00:00:00.000Z' FROM context_observations o WHERE o.observation_id LIKE "
      "'00000000-%'");
  ASSERT_EQ(row_ids().size(), 4096U);

  // Makes 4097 rows, so one must go. The two at 23:59:10 tie as the oldest, and the descending id
  // order of the cap puts the one ending in 1 last.
  ASSERT_TRUE(keep(1, snapshot(at(0)), at(0)));
  const std::vector<std::string> ids = row_ids();
  EXPECT_EQ(ids.size(), 4096U);
  EXPECT_EQ(ids.front(), "00000000-0000-0000-0000-000000000002");  // the smaller tied id went
  // The ids of the test start with b0 and those of the copies with 00, so the new row sorts last.
  EXPECT_EQ(ids.back(), id(1).to_string());

  // A reading older than all 4096 rows is inserted, then capped away itself.
  ASSERT_TRUE(keep(2, snapshot(at(-55)), at(0)));
  // The reading at 23:59:05 is older than the remaining row at 23:59:10, so the table ends up as
  // it was although the call succeeded.
  EXPECT_EQ(row_ids(), ids);
}

TEST_F(MetricHistory, RowsExpiringNowGoAndBothOperationsPruneTheWholeTable) {
  add_grant();
  // The retention in milliseconds, written out here instead of taken from the header, so a change
  // of the constant there makes this test fail.
  constexpr std::int64_t kRetentionMs = 29LL * 86400 * 1000;
  // Rows of other resources, expiring exactly now and a millisecond later.
  const cs::Snapshot expiring = snapshot(at_ms(-kRetentionMs), 1, "old");
  const cs::Snapshot staying = snapshot(at_ms(1 - kRetentionMs), 2, "old");
  put_row(1, expiring, text(at(0)));
  put_row(2, staying, text(at_ms(1)));
  // Retaining at at(0) removes row 1, which expires exactly then, and leaves row 2, which has one
  // millisecond to go.
  ASSERT_TRUE(keep(3, snapshot(at(-10)), at(0)));
  EXPECT_EQ(row_ids(), (std::vector<std::string>{id(2).to_string(), id(3).to_string()}));

  // Asks for "post" one millisecond later. The result does not mention row 2 of the resource
  // "old", yet the pruning removes it, as the next check shows.
  EXPECT_EQ(history(at_ms(1)).value(), std::vector<cs::Snapshot>{snapshot(at(-10))});
  EXPECT_EQ(row_ids(), std::vector<std::string>{id(3).to_string()});
}

TEST_F(MetricHistory, OnlyAGrantInForceForSocialStatisticsCovers) {
  struct Case {
    std::string name;
    GrantRow grant;
    bool kept;
  };
  // Starts from the grant in force and applies one change, so a refusal can be traced to that
  // change alone.
  const auto with = [](auto change) {
    GrantRow row;
    change(row);
    return row;
  };
  // "Issued now" and "expiring now" fix the two edges: the issue time counts as covered, the
  // expiry time does not.
  const std::vector<Case> cases = {
      {"in force", GrantRow{}, true},
      {"issued now", with([](GrantRow& g) { g.issued_at = at(0); }), true},
      {"expiring now", with([](GrantRow& g) { g.expires_at = at(0); }), false},
      {"revoked", with([](GrantRow& g) { g.revoked_at = at(-1); }), false},
      {"another revision", with([](GrantRow& g) { g.revision = 2; }), false},
      {"social comments", with([](GrantRow& g) { g.data_kind = cx::DataKind::SocialComments; }),
       false},
      {"for the cloud", with([](GrantRow& g) { g.destination = cx::ContextDestination::Cloud; }),
       false},
      {"to draft a reply", with([](GrantRow& g) { g.purpose = cx::ContextPurpose::DraftReply; }),
       false},
      {"another connection revision", with([](GrantRow& g) { g.source = source(id(2, 0xC0)); }),
       false},
  };
  std::uint16_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Leaves the observations and grants of earlier cases in place; they cannot interfere, because
    // each case uses numbers of its own.
    exec("DELETE FROM social_metric_history");
    // The observation is made under the grant in force; the stored row of
    // its grant is the case's.
    ++n;
    GrantRow stored = c.grant;
    stored.n = n;
    add_grant(stored);
    // The reading is 5 s old and valid in all cases, so the grant alone decides the outcome.
    const cs::Snapshot reading = snapshot(at(-5));
    // Only the grant number is set, so the record names revision 1 and the default source. In the
    // case "another revision" the stored grant has revision 2, and the lookup by id and revision
    // finds nothing.
    const cx::Observation seen =
        observation(100 + n, reading, std::nullopt, false, GrantRow{.n = n});
    add_observation(seen);
    // An expired row, which only a retain past its grant check prunes.
    put_row(200 + n, snapshot(at(-50)), text(at(-1)));
    const auto kept = retain(seen, reading, at(0));
    EXPECT_EQ(kept.has_value(), c.kept);
    if (!kept) {
      EXPECT_EQ(kept.error(), StoreFailure::Invalid);
    }
    // After a retain the new row is the only one left. After a refusal the expired row is still
    // there, which shows that nothing was pruned.
    EXPECT_EQ(row_ids(),
              std::vector<std::string>{(c.kept ? id(100 + n) : id(200 + n)).to_string()});
  }
}

TEST_F(MetricHistory, ReadingsTheRetainRefusesBeforeAnyStatement) {
  add_grant();
  const cs::Snapshot reading = snapshot(at(-5));
  const cx::Observation seen = observation(1, reading);
  add_observation(seen);
  const std::string json = kova::json::to_json(reading);
  // Only the argument changes: the observation still says that it came through the API, and the
  // snapshot's own reading method must say so too.
  cs::Snapshot screen = reading;
  screen.reading = cs::ReadingMethod::Screen;
  cs::Snapshot interval = reading;
  interval.scope = cs::MetricScope::Interval;
  // Makes a whole observation around the given payload, with a digest to match. Passing its own
  // record as the stored one then leaves the payload or the truncation as the ground for refusal.
  const auto other = [&](std::uint16_t n, std::optional<std::string> payload, bool truncated) {
    return observation(n, reading, std::move(payload), truncated);
  };
  // Differs from the observation by one second in the capture time, which is enough, since the
  // records are compared as a whole.
  cx::ObservationRecord changed = seen.record();
  changed.captured_at = at(-6);
  struct Case {
    std::string name;
    cx::Observation seen;
    cs::Snapshot reading;
    std::optional<cx::ObservationRecord> stored;
  };
  // The padded payload is one byte over the limit and still parses to the same reading, so its
  // size alone is refused. The text followed by "{}" holds a second value and does not parse as
  // one snapshot.
  const std::vector<Case> cases = {
      {"truncated", other(2, std::nullopt, true), reading, other(2, std::nullopt, true).record()},
      {"not an API reading", seen, screen, seen.record()},
      {"invalid reading", seen, interval, seen.record()},
      {"another resource", seen, snapshot(at(-5), 10, "post2"), seen.record()},
      {"payload of another reading", other(3, kova::json::to_json(snapshot(at(-5), 11)), false),
       reading, other(3, kova::json::to_json(snapshot(at(-5), 11)), false).record()},
      {"payload with more after it", other(4, json + "{}", false), reading,
       other(4, json + "{}", false).record()},
      {"no stored observation", seen, reading, std::nullopt},
      {"stored record differs", seen, reading, changed},
      {"payload of 8193 bytes", other(5, json + std::string(8193 - json.size(), ' '), false),
       reading, other(5, json + std::string(8193 - json.size(), ' '), false).record()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store_.with_connection([&](kova::sql::Connection& db) {
      // Calls the operation directly, because the fixture's retain would look the record up in the
      // store and could not pass the case's own version.
      EXPECT_EQ(ss::retain::retain(db, c.stored, c.seen, c.reading, at(0)).error(),
                StoreFailure::Invalid);
    });
  }
  // A digest that is not the payload's: the same record over another payload.
  cx::Observation forged = seen;
  const cx::Observation twin = other(6, json + " ", false);
  store_.with_connection([&](kova::sql::Connection& db) {
    cx::ObservationRecord record = twin.record();
    record.digest = seen.fields().digest;
    EXPECT_FALSE(ss::retain::retain(db, record, twin, reading, at(0)));
  });
  EXPECT_TRUE(row_ids().empty());

  // 8192 bytes, padded with white space, still pass and are stored as given.
  const std::string padded = json + std::string(8192 - json.size(), ' ');
  const cx::Observation largest = other(7, padded, false);
  add_observation(largest);
  ASSERT_TRUE(retain(largest, reading, at(0)));
  // The padding is still there, so the column holds the payload as it came and not a new rendering
  // of the snapshot.
  EXPECT_EQ(column("SELECT snapshot_json FROM social_metric_history"),
            std::vector<std::string>{padded});
}

TEST_F(MetricHistory, AFailedInsertRollsThePruningBack) {
  add_grant();
  put_row(1, snapshot(at(-50)), text(at(-1)));
  // A record never stored as a row: the insert breaks the foreign key.
  const cs::Snapshot reading = snapshot(at(-5));
  // Made under the stored grant, so the call passes the input and grant checks and prunes row 1
  // before the insert fails.
  const cx::Observation unseen = observation(2, reading);
  store_.with_connection([&](kova::sql::Connection& db) {
    // Hands over the observation's own record as the stored one, though no such row exists; keep
    // would have stored it first.
    EXPECT_EQ(ss::retain::retain(db, unseen.record(), unseen, reading, at(0)).error(),
              StoreFailure::Invalid);
    EXPECT_FALSE(db.in_transaction());
  });
  // Row 1 had expired and was deleted inside the transaction, so finding it again proves the
  // rollback.
  EXPECT_EQ(row_ids(), std::vector<std::string>{id(1).to_string()});
}

TEST_F(MetricHistory, KeyOrderAndWhiteSpaceAreStoredAsCaptured) {
  add_grant();
  const cs::Snapshot reading = snapshot(at(-5));
  // Lists the keys in another order than the writer and adds spaces and a final line feed. It
  // parses to the same reading, so it is accepted, but its bytes differ from what to_json would
  // give.
  const std::string captured =
      "{ \"values\": [{\"value\":10,\"metric\":\"views\"},{\"metric\":\"likes\",\"value\":null}],"
      " \"scope\":\"cumulative\",\"reading\":{\"api\":null},\"capturedAt\":\"" +
      c::format_timestamp(reading.captured_at, c::TimestampForm::Automatic) + "\",\"until\":\"" +
      c::format_timestamp(reading.until, c::TimestampForm::Automatic) + "\",\"from\":\"" +
      c::format_timestamp(reading.from, c::TimestampForm::Automatic) +
      "\",\"resource\":\"post\",\"account\":{\"id\":\"42\",\"platform\":\"vk\"}}\n";
  const cx::Observation seen = observation(1, reading, captured);
  add_observation(seen);
  ASSERT_TRUE(retain(seen, reading, at(0)));
  EXPECT_EQ(column("SELECT snapshot_json FROM social_metric_history"),
            std::vector<std::string>{captured});
  // Unlike the snapshot, the account is written anew by the writer, with the platform first.
  // History looks rows up by comparing this text, so the order of keys in the captured payload
  // must not reach it.
  EXPECT_EQ(column("SELECT account_json FROM social_metric_history"),
            std::vector<std::string>{R"({"platform":"vk","id":"42"})"});
  EXPECT_EQ(history(at(0)).value(), std::vector<cs::Snapshot>{reading});
}

TEST_F(MetricHistory, HistoryReturnsThe128NewestOfItsAccountAndResource) {
  add_grant();
  add_grant(GrantRow{.n = 2, .source = source(kConnection, "other")});
  EXPECT_TRUE(history(at(0)).value().empty());
  for (std::uint16_t n = 1; n <= 129; ++n) {
    // Number n is captured n milliseconds after at(-30) and reports n views, so a higher number
    // means a newer reading and both can be checked at once.
    ASSERT_TRUE(keep(n, snapshot(at_ms(-30'000 + n), n), at(0)));
  }
  const auto read = history(at(0)).value();
  ASSERT_EQ(read.size(), 128U);
  // Of 129 rows the page holds numbers 129 down to 2; number 1, the oldest, is left out.
  EXPECT_EQ(read.front(), snapshot(at_ms(-30'000 + 129), 129));
  EXPECT_EQ(read.back(), snapshot(at_ms(-30'000 + 2), 2));
  // A grant for "other" exists but no reading was kept, so the answer is an empty list and not an
  // error.
  EXPECT_TRUE(history(at(0), kVk, "other").value().empty());
  // The id "42" on another platform is another account and has no rows, while the malformed
  // account on the next line is refused as Invalid.
  EXPECT_TRUE(history(at(0), cs::Account{cs::Platform::Telegram, "42"}).value().empty());
  EXPECT_EQ(history(at(0), cs::Account{cs::Platform::Vk, "x"}).error(), StoreFailure::Invalid);
}

TEST_F(MetricHistory, ABadStoredRowFailsTheWholeReadButThePruningStands) {
  add_grant();
  struct Case {
    std::string name;
    std::string sql;
    StoreFailure failure;
  };
  // The NULL method differs in its failure because it already fails as the column is read, before
  // the checks that answer Invalid. The changed expiry lies 5 s past the right one,
  // 2026-01-29T23:59:55.000Z, so pruning spares the row and the check has to catch it.
  const std::vector<Case> cases = {
      {"expiry not 29 days after the capture",
       "UPDATE social_metric_history SET expires_at = '2026-01-30T00:00:00.000Z'",
       StoreFailure::Invalid},
      {"capture written without fractional digits",
       "UPDATE social_metric_history SET captured_at = '2025-12-31T23:59:55Z'",
       StoreFailure::Invalid},
      {"a window reading", "UPDATE context_observations SET reading_method = 'windowText'",
       StoreFailure::Invalid},
      {"no reading method", "UPDATE context_observations SET reading_method = NULL",
       StoreFailure::Unavailable},
      {"truncated", "UPDATE context_observations SET truncated = 1", StoreFailure::Invalid},
      {"another digest",
       "UPDATE context_observations SET content_digest = '" + std::string(64, '0') + "'",
       StoreFailure::Invalid},
      {"a window source",
       "UPDATE context_observations SET source_json = '{\"application\":\"Telegram\","
       "\"processId\":4242,\"windowId\":7,\"runtimeId\":\"win-7\"}'",
       StoreFailure::Invalid},
  };
  std::uint16_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM social_metric_history");
    // Each case takes two new numbers because the observations of earlier cases stay stored.
    const std::uint16_t good = ++n;
    const std::uint16_t expired = ++n;
    ASSERT_TRUE(keep(good, snapshot(at(-5)), at(0)));
    put_row(expired, snapshot(at(-50)), text(at(-1)));
    exec(
        "UPDATE context_observations SET reading_method = 'socialApi', truncated = 0 WHERE "
        "observation_id = '" +
        id(good).to_string() + "'");
    // Adds the row's id to the case's statement, so the damage stays with this one row.
    exec(c.sql + " WHERE observation_id = '" + id(good).to_string() + "'");
    EXPECT_EQ(history(at(0)).error(), c.failure);
    // The expired row is gone although the read failed, because the pruning was committed before
    // the select ran.
    EXPECT_EQ(row_ids(), std::vector<std::string>{id(good).to_string()});
  }
}

TEST_F(MetricHistory, RowsCapturedAfterTheReadingTimeAreListedInTheirPlace) {
  add_grant();
  ASSERT_TRUE(keep(1, snapshot(at(-5), 1), at(0)));
  ASSERT_TRUE(keep(2, snapshot(at(-1), 2), at(0)));
  // Read with a clock behind the readings': taken a moment before the last
  // reading was kept, or stepped back since.
  const std::vector<cs::Snapshot> both{snapshot(at(-1), 2), snapshot(at(-5), 1)};
  // At at(-3) only the second reading lies ahead of the clock, and an hour back both do; neither
  // changes the list or its order.
  EXPECT_EQ(history(at(-3)).value(), both);
  EXPECT_EQ(history(at(-3600)).value(), both);
  // Nothing was pruned, since both rows expire about 29 days later than either clock.
  EXPECT_EQ(row_ids().size(), 2U);
  // The 128 newest, whichever side of the reading time they lie.
  for (std::uint16_t n = 3; n <= 130; ++n) {
    // Adds 128 rows captured just after at(-30), which makes 130 with the first two.
    ASSERT_TRUE(keep(n, snapshot(at_ms(-30'000 + n), n), at(0)));
  }
  const auto read = history(at(-20));
  ASSERT_EQ(read.value().size(), 128U);
  EXPECT_EQ(read.value().front(), snapshot(at(-1), 2));
  // The two captured after at(-20) take the first places, then numbers 130 down to 5 fill the
  // other 126; numbers 3 and 4 fall off the end.
  EXPECT_EQ(read.value().back(), snapshot(at_ms(-30'000 + 5), 5));
}

TEST_F(MetricHistory, TheStoreRetainsAfterReadingTheObservation) {
  add_grant();
  const cs::Snapshot reading = snapshot(at(-5));
  const cx::Observation seen = observation(1, reading);
  // Not stored yet: refused, nothing written.
  EXPECT_EQ(store_.retain_social_metrics(seen, reading, at(0)),
            std::unexpected(kova::sql::StoreError::Invalid));
  // The store looks the observation up itself, so the caller cannot vouch for a record that has no
  // row.
  EXPECT_TRUE(row_ids().empty());

  add_observation(seen);
  ASSERT_TRUE(store_.retain_social_metrics(seen, reading, at(0)));
  EXPECT_EQ(store_.social_metric_history(kVk, "post", at(0)).value(),
            std::vector<cs::Snapshot>{reading});
  // The time given is exactly 29 days after the capture at at(-5), the moment of expiry, and a row
  // expiring now is already pruned.
  EXPECT_TRUE(store_.social_metric_history(kVk, "post", at(29 * 86400 - 5)).value().empty());
}

}  // namespace metric_history_test
