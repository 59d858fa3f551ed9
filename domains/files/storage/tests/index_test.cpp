// The discovery index on a store file as the store opens it: registration,
// publication and revocation under revisions, the scope limit, path lookups
// and the write transaction's retry against a second connection.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kova/files_storage/discovery.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/store/admission.h"
#include "kova/store/sqlite_store.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/temp_dir.h"

namespace index_test {

namespace fs = kova::files_storage;
using kova::sql::Connection;
using kova::sql::StoreFailure;

// What the tables hold for one scope path.
struct ScopeState {
  // Stays false when discovery_scopes has no row for the path. A revoked scope still has its row,
  // so it reads present but not active, while a path that was not registered equals ScopeState{}.
  bool present = false;
  bool content = false;
  bool active = false;
  std::uint64_t revision = 0;
  std::int64_t indexed_at_ms = 0;
  // The count kept in the scope's own row, apart from entry_rows, which counts the entry table.
  // After a revocation the two differ: entries keeps its last value, entry_rows is 0.
  std::uint64_t entries = 0;
  bool incomplete = false;
  std::uint64_t skipped = 0;
  std::int64_t entry_rows = 0;
  std::int64_t full_text_rows = 0;
  std::string bodies;       // every entry's body and search_body, in path order
  std::string fts_bodies;   // the full-text rows' bodies, in path order
  // Compares the members one by one, so a field added above takes part at once; operator<< has to
  // be extended by hand to show it.
  friend bool operator==(const ScopeState&, const ScopeState&) = default;
};

// GoogleTest finds this by argument-dependent lookup and prints both states when an EXPECT_EQ on
// them fails.
std::ostream& operator<<(std::ostream& out, const ScopeState& s) {
  return out << "{present " << s.present << " content " << s.content << " active " << s.active
             << " revision " << s.revision << " indexed " << s.indexed_at_ms << " entries "
             << s.entries << " incomplete " << s.incomplete << " skipped " << s.skipped
             << " rows " << s.entry_rows << " fts " << s.full_text_rows << " bodies '" << s.bodies
             << "' fts bodies '" << s.fts_bodies << "'}";
}

// Gives -1 when the statement cannot be prepared or its column cannot be read, a value count(*)
// cannot have, so a failed query is not taken for an empty table.
std::int64_t single_int(Connection& db, const std::string& sql, std::string_view path) {
  auto statement = db.prepare(sql);
  EXPECT_TRUE(statement && statement->bind(path) && statement->step_row()) << sql;
  return statement ? statement->column_int64(0).value_or(-1) : -1;
}

// Closes each row with '|', so the text shows the number of rows even when they are empty: no row
// gives "", one empty body "|", two "||".
std::string joined(Connection& db, const std::string& sql, std::string_view path) {
  auto statement = db.prepare(sql);
  EXPECT_TRUE(statement && statement->bind(path)) << sql;
  std::string out;
  while (statement && statement->step().value_or(false)) {
    out += statement->column_text(0).value_or("?") + "|";
  }
  return out;
}

// Gathers the scope row and, independently of it, the rows of the entry and full-text tables. The
// counts run even without a scope row, so entries left behind by a scope would show.
ScopeState state(Connection& db, std::string_view path) {
  ScopeState s;
  // The reads below go by position, 0 for content to 6 for skipped; a change in the column list
  // must be carried over to them.
  auto row = db.prepare(
      "SELECT content,active,revision,indexed_at_ms,entries,incomplete,skipped FROM "
      "discovery_scopes WHERE path=?");
  EXPECT_TRUE(row && row->bind(path));
  if (row && row->step().value_or(false)) {
    s.present = true;
    s.content = row->column_int64(0).value_or(-1) == 1;
    s.active = row->column_int64(1).value_or(-1) == 1;
    s.revision = row->column_int<std::uint64_t>(2).value_or(0);
    s.indexed_at_ms = row->column_int64(3).value_or(-1);
    s.entries = row->column_int<std::uint64_t>(4).value_or(0);
    s.incomplete = row->column_int64(5).value_or(-1) == 1;
    s.skipped = row->column_int<std::uint64_t>(6).value_or(0);
  }
  s.entry_rows = single_int(db, "SELECT count(*) FROM discovery_entries WHERE scope=?", path);
  s.full_text_rows = single_int(db, "SELECT count(*) FROM discovery_fts WHERE scope=?", path);
  // Each row gives body, search_body and the truncated flag with slashes between them, so an entry
  // without text that was not cut reads "//0|".
  s.bodies = joined(db,
                    "SELECT body||'/'||search_body||'/'||truncated FROM discovery_entries WHERE "
                    "scope=? ORDER BY path",
                    path);
  s.fts_bodies =
      joined(db, "SELECT body FROM discovery_fts WHERE scope=? ORDER BY path", path);
  return s;
}

// Size 10 and modification time 1'000 are fixed here, and the path lookup test expects exactly
// these in its hit.
fs::DiscoveryEntry file(std::string path, std::string body = "", bool truncated = false) {
  // Taken before the path is moved from. Without a '/' rfind gives npos, npos + 1 wraps to 0, and
  // the whole path becomes the name.
  std::string name = path.substr(path.rfind('/') + 1);
  return {.path = std::move(path),
          .name = std::move(name),
          .body = std::move(body),
          .size = 10,
          .modified_ms = 1'000,
          .truncated = truncated,
          .kind = fs::EntryKind::File};
}

// Entries stays 0 whatever list goes with it: the tests still find 2 in the scope row after
// publishing two entries, so the stored count comes from the list. Skipped is 3 to stand apart
// from the 0 of a fresh registration.
fs::DiscoveryPublication publication(std::string path, std::uint64_t revision, bool content,
                                     std::int64_t indexed_at_ms = 5'000) {
  return {.path = std::move(path),
          .revision = revision,
          .indexed_at_ms = indexed_at_ms,
          .entries = 0,
          .skipped = 3,
          .content = content,
          .incomplete = false};
}

class DiscoveryIndex : public ::testing::Test {
 protected:
  // The lock tests open the same file name under `dir` for their second connection, so the names
  // must stay equal.
  DiscoveryIndex() : store(*kova::store::testing::open_new_store(dir.file("kova.sqlite3"))) {}

  template <class Work>
  auto with_db(Work&& work) {
    return store.with_connection(std::forward<Work>(work));
  }
  ScopeState state_of(std::string_view path) {
    return with_db([&](Connection& db) { return state(db, path); });
  }

  // Declared before `store`: the store's file lies in this directory, so the directory must be
  // built first and destroyed last.
  kova::testkit::TempDir dir;
  kova::store::SqliteStore store;
};

// One scope through its states; every step checks its answer and the rows.
TEST_F(DiscoveryIndex, ScopeMovesThroughItsStatesUnderRevisions) {
  const std::string docs = "/home/u/Документы";
  // The body has Cyrillic and Greek capitals, so the expected search text shows lower-casing
  // beyond ASCII, down to the final sigma of "οδος". The second entry has no text and is not
  // truncated.
  const std::vector<fs::DiscoveryEntry> first = {
      file(docs + "/a.txt", "Привет ΟΔΟΣ", true), file(docs + "/b.txt", "")};
  // One entry under a new path: if a publication added to the old rows instead of replacing them,
  // the count would be 3 and not 1.
  const std::vector<fs::DiscoveryEntry> second = {file(docs + "/c.txt")};
  using Answer = std::expected<std::uint64_t, StoreFailure>;
  // The steps share one database and run in order; each `after` builds on the rows the step before
  // it left, so none can be moved or dropped alone.
  struct Step {
    const char* name;
    std::function<Answer(Connection&)> run;
    Answer answer;
    ScopeState after;
  };
  // The returned lambda runs after this call has ended, so `content` is copied into it; `docs` is
  // a local of the test and may be held by reference.
  const auto reg = [&](bool content) {
    return [&, content](Connection& db) { return fs::scope::register_scope(db, docs, content); };
  };
  // `entries` is held by reference until the step runs, so callers must pass a vector that
  // outlives the table, as `first` and `second` do; a temporary would dangle.
  const auto pub = [&](std::uint64_t revision, bool content,
                       const std::vector<fs::DiscoveryEntry>& entries) {
    // Folds the bool answer into the type of a registration's answer: 1 for stored, 0 for a
    // publication turned away by its revision or content flag. Failures pass through unchanged.
    return [&, revision, content](Connection& db) -> Answer {
      auto stored = fs::publish::publish(db, publication(docs, revision, content), entries);
      if (!stored) return std::unexpected(stored.error());
      return *stored ? 1 : 0;
    };
  };
  const std::string texts = "Привет ΟΔΟΣ/привет οδος/1|//0|";
  // The inner braces follow the field order of ScopeState. Registration and revocation raise the
  // revision, publication leaves it: 1, 1, 2, 3, 3, 3, 3, 4, 5. Each registration sets incomplete,
  // and an accepted publication clears it. Dropping content keeps both entry rows but empties
  // their text and resets the truncated flag.
  const std::vector<Step> steps = {
      {"first registration", reg(true), 1, {true, true, true, 1, 0, 0, true, 0, 0, 0, "", ""}},
      {"publication", pub(1, true, first), 1,
       {true, true, true, 1, 5'000, 2, false, 3, 2, 2, texts, "привет οδος||"}},
      {"re-registration with content keeps the text", reg(true), 2,
       {true, true, true, 2, 5'000, 2, true, 3, 2, 2, texts, "привет οδος||"}},
      {"re-registration without content strips the text", reg(false), 3,
       {true, false, true, 3, 5'000, 2, true, 3, 2, 2, "//0|//0|", "||"}},
      {"publication under an old revision", pub(2, false, second), 0,
       {true, false, true, 3, 5'000, 2, true, 3, 2, 2, "//0|//0|", "||"}},
      {"publication with the old content flag", pub(3, true, second), 0,
       {true, false, true, 3, 5'000, 2, true, 3, 2, 2, "//0|//0|", "||"}},
      {"publication at the current revision", pub(3, false, second), 1,
       {true, false, true, 3, 5'000, 1, false, 3, 1, 1, "//0|", "|"}},
      {"revocation", [&](Connection& db) -> Answer {
         // The new revision is checked in the row, not in the answer. The row outlives the
         // revocation with revision 4, so the next registration gives 5 and no earlier revision
         // becomes valid again.
         auto revoked = fs::scope::revoke(db, docs);
         if (!revoked) return std::unexpected(revoked.error());
         return 0;
       },
       0, {true, false, false, 4, 5'000, 1, false, 3, 0, 0, "", ""}},
      {"registration after revocation", reg(true), 5,
       {true, true, true, 5, 5'000, 1, true, 3, 0, 0, "", ""}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(with_db(step.run), step.answer);
    EXPECT_EQ(state_of(docs), step.after);
  }
}

TEST_F(DiscoveryIndex, RevocationEndsEveryRevisionAndTheScopeList) {
  // ASSERT macros return from the function around them, which must return void. Here that is the
  // lambda, so a failed one skips the rest of the lambda but not the checks after it.
  with_db([](Connection& db) {
    ASSERT_EQ(fs::scope::register_scope(db, "/a", false), 1U);
    ASSERT_EQ(fs::scope::register_scope(db, "/b", true), 1U);
    ASSERT_EQ(fs::scope::register_scope(db, "/b", true), 2U);
    EXPECT_EQ(fs::scope::authorized(db, "/b", 1), false);
    EXPECT_EQ(fs::scope::authorized(db, "/b", 2), true);
    ASSERT_TRUE(fs::scope::revoke(db, "/b"));
    // Revisions 1 and 2 were given out by registration; 3 is the number the revocation itself
    // moves the row to, and it must not authorize either.
    for (std::uint64_t revision : {1U, 2U, 3U}) {
      EXPECT_EQ(fs::scope::authorized(db, "/b", revision), false) << revision;
    }
    const auto listed = fs::scope::scopes(db);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1U);
    EXPECT_EQ(listed->front(), (fs::DiscoveryScope{.path = "/a",
                                                   .content = false,
                                                   .revision = 1,
                                                   .indexed_at_ms = 0,
                                                   .entries = 0,
                                                   .incomplete = true,
                                                   .skipped = 0}));
  });
  // Revoking a path without a row succeeds and does not create one.
  EXPECT_TRUE(with_db([](Connection& db) { return fs::scope::revoke(db, "/never"); }));
  EXPECT_EQ(state_of("/never"), ScopeState{});
}

TEST_F(DiscoveryIndex, ThirtyThirdScopeIsRefusedWhileActiveOnesRegisterAgain) {
  with_db([](Connection& db) {
    // Fills all 32 places. "/s32" is then refused, while "/s7" already has a place and only moves
    // to revision 2. Revoking "/s7" frees that place for "/s32", after which "/s7" counts as a new
    // scope and is refused in turn.
    for (int i = 0; i < 32; ++i) {
      ASSERT_EQ(fs::scope::register_scope(db, "/s" + std::to_string(i), false), 1U) << i;
    }
    EXPECT_EQ(fs::scope::register_scope(db, "/s32", false),
              std::unexpected(StoreFailure::Unavailable));
    EXPECT_EQ(fs::scope::register_scope(db, "/s7", true), 2U);
    ASSERT_TRUE(fs::scope::revoke(db, "/s7"));
    ASSERT_EQ(fs::scope::register_scope(db, "/s32", false), 1U);
    EXPECT_EQ(fs::scope::register_scope(db, "/s7", false),
              std::unexpected(StoreFailure::Unavailable));
    const auto listed = fs::scope::scopes(db);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), 32U);
    EXPECT_EQ(listed->front().path, "/s0");
    EXPECT_EQ(listed->at(1).path, "/s1");
    EXPECT_EQ(listed->at(2).path, "/s10");  // binary order of the text
  });
  EXPECT_FALSE(state_of("/s7").active);
  // First registration, second registration and revocation make 3; the refused registration left
  // the revision alone.
  EXPECT_EQ(state_of("/s7").revision, 3U);
}

TEST_F(DiscoveryIndex, PathLookupGivesTheInnermostActiveScope) {
  with_db([](Connection& db) {
    const fs::DiscoveryEntry report = file("/d/sub/report.pdf");
    fs::DiscoveryEntry folder = file("/d/sub");
    folder.kind = fs::EntryKind::Folder;
    // The two scopes get different revisions, 1 and 2, so a hit shows whether its revision came
    // from the same scope as its path.
    ASSERT_EQ(fs::scope::register_scope(db, "/d", false), 1U);
    ASSERT_EQ(fs::scope::register_scope(db, "/d/sub", false), 1U);
    ASSERT_EQ(fs::scope::register_scope(db, "/d/sub", false), 2U);
    ASSERT_EQ(fs::publish::publish(db, publication("/d", 1, false), std::vector{folder, report}),
              true);
    // A scope that is a single file holds the entry of its own path.
    ASSERT_EQ(fs::publish::publish(db, publication("/d/sub", 2, false),
                                   std::vector{folder, report}),
              true);
    const auto inner = fs::scope::path(db, "/d/sub/report.pdf");
    ASSERT_TRUE(inner && *inner);
    EXPECT_EQ(**inner, (fs::DiscoveryHit{.path = "/d/sub/report.pdf",
                                         .name = "report.pdf",
                                         .kind = fs::EntryKind::File,
                                         .size = 10,
                                         .modified_ms = 1'000,
                                         .excerpt = "",
                                         .truncated = false,
                                         .scope = "/d/sub",
                                         .revision = 2}));
    const auto sub = fs::scope::path(db, "/d/sub");
    ASSERT_TRUE(sub && *sub);
    EXPECT_EQ((*sub)->kind, fs::EntryKind::Folder);
    ASSERT_TRUE(fs::scope::revoke(db, "/d/sub"));
    // With the inner scope revoked, the same path is answered from "/d", which holds its own copy
    // of the entry.
    const auto outer = fs::scope::path(db, "/d/sub/report.pdf");
    ASSERT_TRUE(outer && *outer);
    EXPECT_EQ((*outer)->scope, "/d");
    EXPECT_EQ((*outer)->revision, 1U);
    // The beginning of a stored path is no match. The lookup itself succeeds and holds nullopt, so
    // "not found" stays apart from a store failure.
    const auto missing = fs::scope::path(db, "/d/sub/report");
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, std::nullopt);
  });
}

TEST_F(DiscoveryIndex, InvalidPublicationsAreRefusedBeforeTheStoreIsTouched) {
  const std::string scope = "/x/a";
  std::vector<fs::DiscoveryEntry> limit(100'000, file(scope));
  // Each entry needs its own path, since a repeated one is refused as the duplicate case shows;
  // the names all stay "a".
  for (std::size_t i = 0; i < limit.size(); ++i) limit[i].path = scope + "/" + std::to_string(i);
  std::vector<fs::DiscoveryEntry> too_many = limit;
  too_many.push_back(file(scope + "/extra"));
  fs::DiscoveryEntry unknown_kind = file(scope + "/k");
  unknown_kind.kind = static_cast<fs::EntryKind>(3);
  struct Case {
    const char* name;
    std::vector<fs::DiscoveryEntry> entries;
    bool content;
    std::expected<bool, StoreFailure> answer;
  };
  // Refused cases come first because they are compared with the state saved before the loop; the
  // accepted ones then replace it, the 100000 entries last for the counts at the end. The long
  // path is 4 bytes of scope, a slash and 4'092 letters, 4'097 in all. The 1'025 bodies of 65'536
  // bytes make 67'174'400 bytes, one body more than 64 MiB.
  const std::vector<Case> cases = {
      {"100001 entries", too_many, true, std::unexpected(StoreFailure::Invalid)},
      {"a body of 65537 bytes", {file(scope + "/f", std::string(65'537, 'b'))}, true,
       std::unexpected(StoreFailure::Invalid)},
      {"text in a scope without content", {file(scope + "/f", "t")}, false,
       std::unexpected(StoreFailure::Invalid)},
      {"a sibling that begins with the scope's name", {file("/x/ab/f")}, true,
       std::unexpected(StoreFailure::Invalid)},
      {"the scope's parent", {file("/x")}, true, std::unexpected(StoreFailure::Invalid)},
      {"a path of 4097 bytes", {file(scope + "/" + std::string(4'092, 'p'))}, true,
       std::unexpected(StoreFailure::Invalid)},
      {"an unknown kind",
       {unknown_kind},
       true, std::unexpected(StoreFailure::Invalid)},
      {"65 MiB of text in all",
       std::vector<fs::DiscoveryEntry>(1'025, file(scope + "/f", std::string(65'536, 'b'))), true,
       std::unexpected(StoreFailure::Invalid)},
      {"a duplicate path fails inside the transaction", {file(scope + "/f"), file(scope + "/f")},
       true, std::unexpected(StoreFailure::Invalid)},
      {"a body of 65536 bytes", {file(scope + "/f", std::string(65'536, 'b'))}, true, true},
      {"the scope itself", {file(scope)}, true, true},
      {"100000 entries", limit, true, true},
  };
  // Registered with content, so the case without content also carries the wrong flag. That alone
  // would answer false, as in the step test; Invalid shows that the text is judged first.
  ASSERT_EQ(with_db([&](Connection& db) { return fs::scope::register_scope(db, scope, true); }),
            1U);
  // Stamped 7 where the cases carry 5'000, and holding one entry with text, so a refused
  // publication that changed the stamp or removed rows would show.
  ASSERT_EQ(with_db([&](Connection& db) {
              return fs::publish::publish(db, publication(scope, 1, true, 7),
                                          std::vector{file(scope + "/kept", "k")});
            }),
            true);
  const ScopeState kept = state_of(scope);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(with_db([&](Connection& db) {
                return fs::publish::publish(db, publication(scope, 1, c.content), c.entries);
              }),
              c.answer);
    // Also covers the duplicate path, which fails after the transaction has begun: its rollback
    // must bring back the old entry and its full-text row.
    if (!c.answer) {
      EXPECT_EQ(state_of(scope), kept);
    }
  }
  EXPECT_EQ(state_of(scope).entries, 100'000U);
  EXPECT_EQ(state_of(scope).full_text_rows, 100'000);
}

// A second connection holds the write lock ("BEGIN IMMEDIATE") for `hold`.
class WriteLockHolder {
 public:
  // Takes the lock on the calling thread, so it is already held when the constructor returns and
  // the test cannot get ahead of it. Only the wait and the ROLLBACK run on the new thread.
  WriteLockHolder(const std::string& file, std::chrono::milliseconds hold) {
    auto opened = Connection::open(file);
    EXPECT_TRUE(opened && opened->execute_batch("BEGIN IMMEDIATE"));
    connection_.emplace(std::move(*opened));
    thread_ = std::thread([this, hold] {
      std::this_thread::sleep_for(hold);
      (void)connection_->execute_batch("ROLLBACK");
    });
  }
  // Waits until the lock is released, and before the members go: the thread uses connection_, and
  // destroying a joinable std::thread ends the program.
  ~WriteLockHolder() { thread_.join(); }
  // The thread holds `this`, so the object must stay where it is; deleting the copies also keeps
  // the compiler from adding moves.
  WriteLockHolder(const WriteLockHolder&) = delete;
  WriteLockHolder& operator=(const WriteLockHolder&) = delete;

 private:
  std::optional<Connection> connection_;
  std::thread thread_;
};

TEST_F(DiscoveryIndex, RegistrationWaitsOutAShortWriteLock) {
  // The lock outlasts the three pauses, 75 ms in all, so the retries alone would not do; the busy
  // timeout inside a begin has to cover the rest.
  WriteLockHolder holder(dir.file("kova.sqlite3"), std::chrono::milliseconds(100));
  EXPECT_EQ(with_db([](Connection& db) { return fs::scope::register_scope(db, "/d", true); }),
            1U);
  EXPECT_TRUE(state_of("/d").active);
}

TEST_F(DiscoveryIndex, RegistrationGivesUpAfterFourAttemptsAndWritesNothing) {
  // Four waits of about 5 ms and three pauses of 25 ms come to roughly 95 ms, well inside the 500
  // ms lock, so every attempt meets it.
  with_db([](Connection& db) { ASSERT_TRUE(db.set_busy_timeout(std::chrono::milliseconds(5))); });
  {
    // The inner block ends the holder, and with it the lock, before the final look at the tables.
    WriteLockHolder holder(dir.file("kova.sqlite3"), std::chrono::milliseconds(500));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(with_db([](Connection& db) { return fs::scope::register_scope(db, "/d", true); }),
              std::unexpected(StoreFailure::Unavailable));
    // Three pauses of 25 ms lie between the four attempts.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(75));
    // Giving up must leave no transaction open on the store's connection, or the next write there
    // could not begin one.
    with_db([](Connection& db) { EXPECT_FALSE(db.in_transaction()); });
  }
  EXPECT_EQ(state_of("/d"), ScopeState{});
}

}  // namespace index_test
