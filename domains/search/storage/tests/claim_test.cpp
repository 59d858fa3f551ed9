// The claim of a web search grant on a store file as the store opens and
// migrates it.
#include "kova/search_storage/claim.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "kova/contracts/json/context.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/store/admission.h"
#include "kova/store/sqlite_store.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/temp_dir.h"

namespace claim_test {

namespace c = kova::contracts;
namespace cx = kova::contracts::context;
namespace ss = kova::search_storage;
using Reason = c::settings::ContextRefusalReason;
using kova::sql::StoreFailure;

// Ids differ only in their last byte. The leading 0xA0 puts a letter into the text form, which the
// upper-case session id case needs: an id of digits alone would not change.
c::Uuid id(std::uint8_t n) {
  c::Uuid::Bytes bytes{};
  bytes[0] = 0xA0;
  bytes[15] = n;
  return c::Uuid(bytes);
}

c::Timestamp at(std::int64_t seconds, std::uint32_t nanos = 0) {
  return *c::Timestamp::from_parts(1'767'225'600 + seconds, nanos);  // 2026-01-01T00:00:00Z
}

// The defaults describe a grant that admission accepts, at the smallest allowed byte limit, so a
// case that overrides one field shows the effect of that field alone.
struct GrantFields {
  std::uint8_t id = 1;
  std::uint32_t byte_limit = 32768;
  cx::ContextPurpose purpose = cx::ContextPurpose::ReadSummary;
  cx::ContextDestination destination = cx::ContextDestination::LocalOnly;
  cx::DataKind data_kind = cx::DataKind::VisibleText;
  bool social = false;
};

cx::ContextGrant grant(const GrantFields& f) {
  cx::ObservationSource source{cx::WebSearch{*c::web_context::WebQuery::new_("погода в Москве")}};
  if (f.social) {
    source = cx::ObservationSource{
        cx::SocialSource{.social_account = {.platform = c::social::Platform::Vk, .id = "-42"},
                         .resource = "wall",
                         .connection_revision = id(200)}};
  }
  // The window runs from 0.25 to 600.25 seconds, so the stored times carry a real fraction. The
  // result is dereferenced unchecked: even a grant of 32767 bytes has to be constructible, which
  // leaves its refusal to admission.
  return *cx::ContextGrant::try_new(id(f.id), cx::ContextConsumer{cx::Interactive{id(100)}},
                                    std::move(source), f.data_kind, f.purpose, f.destination,
                                    f.byte_limit, at(0, 250'000'000), at(600, 250'000'000));
}

// Copies a grant under another revision. try_new takes no revision, so the copy goes through
// from_stored.
cx::ContextGrant restored(const cx::ContextGrant& g, std::uint32_t revision) {
  return cx::ContextGrant::from_stored(g.grant_id(), revision, g.consumer(), g.source(),
                                       g.data_kind(), g.purpose(), g.destination(), g.byte_limit(),
                                       g.issued_at(), g.expires_at(), g.revoked_at());
}

// The columns of a context_grants row, as text the tests may spoil.
struct Row {
  // The fields follow the column order of the insert. The spoil table counts the same columns from
  // zero: 2 is consumer_json, 3 source_json, 8 issued_at and 10 revoked_at.
  std::string grant_id;
  // Wider than the grant's own 32-bit revision, so that a test can store a value which does not
  // fit.
  std::int64_t revision;
  std::string consumer_json;
  std::string source_json;
  std::string data_kind;
  std::string purpose;
  std::string destination;
  std::int64_t byte_limit;
  std::string issued_at;
  std::string expires_at;
  std::optional<std::string> revoked_at;
};

std::string millis(c::Timestamp t) {
  return c::format_timestamp(t, c::TimestampForm::Millis);
}

// The row as the store writes a grant.
Row row_of(const cx::ContextGrant& g) {
  // Filled by position, so the order here must match the order of Row's fields.
  return {g.grant_id().to_string(),
          g.revision(),
          kova::json::to_json(g.consumer()),
          kova::json::to_json(g.source()),
          std::string(cx::name(g.data_kind())),
          std::string(cx::name(g.purpose())),
          std::string(cx::name(g.destination())),
          g.byte_limit(),
          millis(g.issued_at()),
          millis(g.expires_at()),
          g.revoked_at() ? std::optional(millis(*g.revoked_at())) : std::nullopt};
}

// Returns void because the ASSERT macros leave a function with a plain return. A failure ends this
// helper but not the test that called it.
void put(kova::sql::Connection& db, const Row& r) {
  auto insert = db.prepare(
      "INSERT INTO context_grants (grant_id, revision, consumer_json, source_json, data_kind, "
      "purpose, destination, byte_limit, issued_at, expires_at, revoked_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
  ASSERT_TRUE(insert.has_value());
  ASSERT_TRUE(insert->bind(r.grant_id, r.revision, r.consumer_json, r.source_json, r.data_kind,
                           r.purpose, r.destination, r.byte_limit, r.issued_at, r.expires_at,
                           r.revoked_at));
  auto done = insert->execute();
  ASSERT_TRUE(done.has_value()) << done.error().message;
}

using ClaimRow = std::tuple<std::string, std::int64_t, std::string>;

// Sorted by grant id so that whole results can be compared. The signature lets it be passed
// directly to with_db.
std::vector<ClaimRow> claim_rows(kova::sql::Connection& db) {
  std::vector<ClaimRow> rows;
  auto select = db.prepare(
      "SELECT grant_id, grant_revision, claimed_at FROM web_search_claims ORDER BY grant_id");
  EXPECT_TRUE(select.has_value());
  while (select && select->step().value_or(false)) {
    rows.emplace_back(*select->column_text(0), *select->column_int64(1), *select->column_text(2));
  }
  return rows;
}

class WebSearchClaim : public ::testing::Test {
 protected:
  WebSearchClaim() : store(*kova::store::testing::open_new_store(dir.file("kova.sqlite3"))) {}

  template <class Work>
  auto with_db(Work&& work) {
    return store.with_connection(std::forward<Work>(work));
  }

  // Claims and checks that no transaction was left open.
  ss::ClaimOutcome claim(const cx::ContextGrant& expected, c::Timestamp now) {
    return with_db([&](kova::sql::Connection& db) {
      auto outcome = ss::claim(db, expected, now);
      // Checked after every outcome, so a refusal or failure that skipped the rollback is reported
      // at its own claim and not at a later one.
      EXPECT_FALSE(db.in_transaction());
      return outcome;
    });
  }

  // Declared before the store because the constructor takes the store's path from it. Members are
  // destroyed in reverse order, so the store goes before its directory.
  kova::testkit::TempDir dir;
  kova::store::SqliteStore store;
};

// Follows one grant through a first claim, a repeat and a new revision, and checks each time that
// the first claim row is unchanged.
TEST_F(WebSearchClaim, OnceOnlyWhateverTheRevision) {
  const auto g = grant({});
  with_db([&](kova::sql::Connection& db) { put(db, row_of(g)); });

  // The quarter second shows that the claim time is the caller's `now`, written with milliseconds.
  EXPECT_EQ(claim(g, at(10, 250'000'000)), ss::ClaimOutcome{ss::Admitted{}});
  const std::vector<ClaimRow> first = {{g.grant_id().to_string(), 1, "2026-01-01T00:00:10.250Z"}};
  EXPECT_EQ(with_db(claim_rows), first);

  // The copy still matches and 20 seconds is inside the window, so admission passes; the refusal
  // comes from the insert that changes no row.
  EXPECT_EQ(claim(g, at(20)), ss::ClaimOutcome{ss::Refused{Reason::Denied}});
  EXPECT_EQ(with_db(claim_rows), first);

  // Re-issued under revision 2: the old copy differs, the new one finds the claim.
  with_db([&](kova::sql::Connection& db) {
    ASSERT_TRUE(db.execute_batch("UPDATE context_grants SET revision = 2"));
  });
  EXPECT_EQ(claim(g, at(30)), ss::ClaimOutcome{ss::Refused{Reason::Denied}});
  EXPECT_EQ(claim(restored(g, 2), at(30)), ss::ClaimOutcome{ss::Refused{Reason::Denied}});
  EXPECT_EQ(with_db(claim_rows), first);
}

// Runs each admission rule through the database. The caller's copy is built from the fields, and a
// spoil function then alters only the stored row, so a case can make the two differ or let them
// agree on a grant that is out of scope.
TEST_F(WebSearchClaim, Admission) {
  struct Case {
    std::string name;
    cx::ContextGrant expected;
    std::optional<Row> row;  // none: no row for the id
    c::Timestamp now;
    ss::ClaimOutcome outcome;
  };
  const ss::ClaimOutcome admitted = ss::Admitted{};
  const ss::ClaimOutcome denied = ss::Refused{Reason::Denied};
  const ss::ClaimOutcome revoked = ss::Refused{Reason::Revoked};
  std::vector<Case> cases;
  // All cases share one store, so each takes a fresh id; otherwise an earlier claim would turn a
  // later Admitted into Denied.
  std::uint8_t next = 10;
  auto add = [&](std::string name, GrantFields f, c::Timestamp now, ss::ClaimOutcome outcome,
                 auto spoil) {
    f.id = next++;
    const auto g = grant(f);
    std::optional<Row> row = row_of(g);
    spoil(row);
    cases.push_back({std::move(name), g, std::move(row), now, outcome});
  };
  auto as_is = [](std::optional<Row>&) {};
  add("fresh grant", {}, at(10), admitted, as_is);
  // The start of the window belongs to it, and the next case shows that the end does not.
  add("at issue time", {}, at(0, 250'000'000), admitted, as_is);
  add("at expiry", {}, at(600, 250'000'000), denied, as_is);
  add("no row", {}, at(10), denied, [](std::optional<Row>& r) { r.reset(); });
  add("revoked", {}, at(10), revoked,
      [](std::optional<Row>& r) { r->revoked_at = "2026-01-01T00:00:05.000Z"; });
  // Three fields changed at once, yet the answer is Revoked because revocation is tested first.
  // The time also carries an offset: 03:00:05 at +03:00 is five seconds past midnight UTC.
  add("revoked and changed", {}, at(10), revoked, [](std::optional<Row>& r) {
    r->revoked_at = "2026-01-01T03:00:05+03:00";
    r->byte_limit = 40000;
    r->revision = 3;
  });
  add("revision differs", {}, at(10), denied, [](std::optional<Row>& r) { r->revision = 2; });
  add("issue time differs by a millisecond", {}, at(10), denied,
      [](std::optional<Row>& r) { r->issued_at = "2026-01-01T00:00:00.251Z"; });
  // 21:00:00.25 at -03:00 is 00:00:00.25 UTC on the next day, the grant's own issue time. Times
  // are compared as instants, not as text.
  add("same instant at another offset", {}, at(10), admitted,
      [](std::optional<Row>& r) { r->issued_at = "2025-12-31T21:00:00.25-03:00"; });
  add("byte limit 32767", {.byte_limit = 32767}, at(10), denied, as_is);
  add("byte limit 32768", {.byte_limit = 32768}, at(10), admitted, as_is);
  // The stored and expected grants agree in this case and the next two, so the refusal comes from
  // the purpose, destination or source rule, not from the comparison.
  add("draft reply", {.purpose = cx::ContextPurpose::DraftReply}, at(10), denied, as_is);
  add("to the cloud", {.destination = cx::ContextDestination::Cloud}, at(10), denied, as_is);
  add("social source", {.social = true}, at(10), denied, as_is);
  // The data kind must match the stored one, but admission does not limit which kind it is.
  add("screen reading", {.data_kind = cx::DataKind::ScreenReading}, at(10), admitted, as_is);

  for (const auto& c : cases) {
    if (c.row) with_db([&](kova::sql::Connection& db) { put(db, *c.row); });
    // Rows from earlier cases stay in the table, so the check is on the growth, not the total.
    const std::size_t before = with_db(claim_rows).size();
    EXPECT_EQ(claim(c.expected, c.now), c.outcome) << c.name;
    const std::size_t written = with_db(claim_rows).size() - before;
    EXPECT_EQ(written, std::holds_alternative<ss::Admitted>(c.outcome) ? 1u : 0u) << c.name;
  }
}

// Each row exists but fails before admission is reached, so the outcome is Failed and not Refused.
TEST_F(WebSearchClaim, RowsThatDoNotReadFail) {
  const std::string session = id(100).to_string();
  std::string upper = session;
  // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Each entry names the case, then the column index and the text that replaces its value.
  const std::vector<std::pair<std::string, std::pair<int, std::string>>> spoils = {
      {"upper-case session id", {2, R"({"kind":"interactive","session_id":")" + upper + "\"}"}},
      {"extra consumer key",
       {2, R"({"kind":"interactive","session_id":")" + session + R"(","x":1})"}},
      {"unknown consumer kind", {2, R"({"kind":"batch","session_id":")" + session + "\"}"}},
      {"query with a leading space", {3, R"({"web_query":" погода"})"}},
      {"unreadable issue time", {8, "2026-01-01T00:00:00.250Q"}},
      {"unreadable revocation", {10, "revoked some time ago"}},
  };
  std::uint8_t next = 50;
  for (const auto& [name, spoil] : spoils) {
    const auto expected = grant({.id = next++});
    Row row = row_of(expected);
    const auto& [column, text] = spoil;
    if (column == 2) row.consumer_json = text;
    if (column == 3) row.source_json = text;
    if (column == 8) row.issued_at = text;
    if (column == 10) row.revoked_at = text;
    with_db([&](kova::sql::Connection& db) { put(db, row); });
    EXPECT_EQ(claim(expected, at(10)), ss::ClaimOutcome{ss::Failed{StoreFailure::Invalid}}) << name;
  }
  // A revision outside 32 bits is a read error, not an integrity one.
  const auto wide = grant({.id = next++});
  Row row = row_of(wide);
  // This is 2^32, one more than the largest 32-bit value, 4294967295. A narrowing cast would turn
  // it into 0.
  row.revision = 4294967296;
  with_db([&](kova::sql::Connection& db) { put(db, row); });
  EXPECT_EQ(claim(wide, at(10)), ss::ClaimOutcome{ss::Failed{StoreFailure::Unavailable}});
  EXPECT_TRUE(with_db(claim_rows).empty());
}

// Uses a second connection to the same file, so the two contend for SQLite's write lock as
// separate writers would.
TEST_F(WebSearchClaim, AnotherWriterPastTheBusyTimeout) {
  const auto g = grant({});
  with_db([&](kova::sql::Connection& db) { put(db, row_of(g)); });
  auto other = kova::sql::Connection::open(dir.file("kova.sqlite3"));
  ASSERT_TRUE(other.has_value());
  // Takes the write lock without writing anything, which is enough to make the claim's own BEGIN
  // IMMEDIATE wait and fail.
  ASSERT_TRUE(other->execute_batch("BEGIN IMMEDIATE"));
  EXPECT_EQ(claim(g, at(10)), ss::ClaimOutcome{ss::Failed{StoreFailure::Unavailable}});
  ASSERT_TRUE(other->execute_batch("ROLLBACK"));
  EXPECT_TRUE(with_db(claim_rows).empty());
  // Once the other writer is gone the grant is still unclaimed.
  EXPECT_EQ(claim(g, at(11)), ss::ClaimOutcome{ss::Admitted{}});
}

}  // namespace claim_test
