// Searching the discovery index on a store file: ranking, filters, the four
// orders and keyset paging.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kova/contracts/discovery.h"
#include "kova/files_storage/discovery.h"
#include "kova/sql/connection.h"
#include "kova/store/admission.h"
#include "kova/store/sqlite_store.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/temp_dir.h"

namespace search_test {

namespace fs = kova::files_storage;
namespace d = kova::contracts::discovery;
using kova::sql::Connection;
using kova::sql::StoreFailure;

// Both separators end a folder, so "/d/reports\\q2.pdf" gets the name "q2.pdf"; the expected
// orders by name rely on this.
fs::DiscoveryEntry entry(std::string path, std::int64_t modified_ms, std::uint64_t size = 1,
                         std::string body = "", fs::EntryKind kind = fs::EntryKind::File) {
  std::string name = path.substr(path.find_last_of("/\\") + 1);
  return {.path = std::move(path),
          .name = std::move(name),
          .body = std::move(body),
          .size = size,
          .modified_ms = modified_ms,
          .truncated = false,
          .kind = kind};
}

// Sets no filter and searches names only; tests that need text matches turn include_body on
// themselves.
d::Query query(std::string text, d::DiscoveryOrder order = d::DiscoveryOrder::Relevance) {
  return {.modified_from = std::nullopt,
          .modified_to = std::nullopt,
          .min_size = std::nullopt,
          .max_size = std::nullopt,
          .text = std::move(text),
          .extension = std::nullopt,
          .folder = std::nullopt,
          .cursor = std::nullopt,
          .include_body = false,
          .order = order,
          .kind = d::DiscoveryKind::Any};
}

std::vector<std::string> paths(const fs::search::DiscoveryPage& page) {
  std::vector<std::string> out;
  for (const fs::DiscoveryHit& hit : page.hits) out.push_back(hit.path);
  return out;
}

class DiscoverySearch : public ::testing::Test {
 protected:
  DiscoverySearch() : store(*kova::store::testing::open_new_store(dir.file("kova.sqlite3"))) {}

  // Registers and publishes `scope` with `entries` as one complete walk.
  void index(const std::string& scope, const std::vector<fs::DiscoveryEntry>& entries,
             bool content = false) {
    // The assertions sit in a lambda that returns void, so a failed one leaves the lambda and not
    // the test.
    store.with_connection([&](Connection& db) {
      // Publication must carry the revision this registration gave; under another one it would
      // answer false and store nothing.
      const auto revision = fs::scope::register_scope(db, scope, content);
      ASSERT_TRUE(revision);
      const fs::DiscoveryPublication publication{.path = scope,
                                                 .revision = *revision,
                                                 .indexed_at_ms = 1,
                                                 .entries = entries.size(),
                                                 .skipped = 0,
                                                 .content = content,
                                                 .incomplete = false};
      ASSERT_EQ(fs::publish::publish(db, publication, entries), true);
    });
  }

  // Hands a failure back to the caller, which lets tests compare it with the expected
  // StoreFailure; `found` is for searches that must succeed.
  std::expected<fs::search::DiscoveryPage, StoreFailure> search(
      const d::Query& q, std::optional<std::string_view> within = std::nullopt) {
    return store.with_connection(
        [&](Connection& db) { return fs::search::search_within(db, q, within); });
  }

  // The paths of one page; a failure fails the test.
  std::vector<std::string> found(const d::Query& q,
                                 std::optional<std::string_view> within = std::nullopt) {
    const auto page = search(q, within);
    // An ASSERT cannot stand in a function that returns a value, so a failure is recorded here and
    // an empty list returned.
    EXPECT_TRUE(page) << "search failed";
    return page ? paths(*page) : std::vector<std::string>{};
  }

  // Every page of `q` followed through its cursors.
  std::vector<std::string> all_pages(d::Query q, std::vector<std::size_t>* sizes = nullptr) {
    std::vector<std::string> out;
    // Bounds the walk should a cursor lead back to itself. The largest test has at most 400
    // entries, 8 pages of fifty, so 100 is not reached by a working search.
    for (int guard = 0; guard < 100; ++guard) {
      const auto page = search(q);
      EXPECT_TRUE(page) << "search failed";
      if (!page) break;
      if (sizes != nullptr) sizes->push_back(page->hits.size());
      for (const auto& hit : page->hits) out.push_back(hit.path);
      if (!page->next) break;
      // Only the cursor changes between pages; text and order must stay, since a cursor of another
      // order is refused.
      q.cursor = page->next;
    }
    return out;
  }

  // Comes before `store` because the constructor opens a file in it, and because it must outlive
  // the open store.
  kova::testkit::TempDir dir;
  kova::store::SqliteStore store;
};

TEST_F(DiscoverySearch, RelevanceRanksExactNamesThenNamesThenTextThenNewestThenPath) {
  // Entries are listed out of rank so that insertion order cannot pass for the result. Both exact
  // names have time 100 and fall back to the path, as do the two names at 300; the one at 50
  // follows. The text match is newest at 900 and still comes last, which shows that the kind of
  // match outweighs time.
  index("/d", {entry("/d/notes/b/Plan", 100), entry("/d/notes/a/plan", 100),
               entry("/d/old-plan.txt", 50), entry("/d/plan-new.txt", 300),
               entry("/d/a-plan.txt", 300), entry("/d/text.txt", 900, 1, "the plan inside"),
               entry("/d/other.txt", 900, 1, "nothing")},
        true);
  d::Query q = query("PLAN");
  // Without this only names are searched and "/d/text.txt" would be missing.
  q.include_body = true;
  EXPECT_EQ(found(q),
            (std::vector<std::string>{"/d/notes/a/plan", "/d/notes/b/Plan", "/d/a-plan.txt",
                                      "/d/plan-new.txt", "/d/old-plan.txt", "/d/text.txt"}));
}

TEST_F(DiscoverySearch, PagesOfFiftyFollowTheirCursors) {
  std::vector<fs::DiscoveryEntry> entries;
  for (int i = 0; i < 120; ++i) {
    // The remainders give 7 times and 5 sizes for 120 entries, so pages end inside runs of equal
    // keys: each size has 24 entries, and the first page of fifty stops 2 into the third run.
    // There the cursor must go on by the keys after the size.
    entries.push_back(entry("/d/report-" + std::to_string(1000 + i), i % 7, i % 5));
  }
  // Does not match "report"; if it slipped in, the last page would hold 21.
  entries.push_back(entry("/d/other", 3));
  index("/d", entries);
  for (const d::DiscoveryOrder order : {d::DiscoveryOrder::Relevance, d::DiscoveryOrder::Modified,
                                        d::DiscoveryOrder::Name, d::DiscoveryOrder::Size}) {
    SCOPED_TRACE(static_cast<int>(order));
    std::vector<std::size_t> sizes;
    const std::vector<std::string> listed = all_pages(query("report", order), &sizes);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{50, 50, 20}));
    // The sizes alone would allow an entry listed twice in place of another; 120 distinct paths
    // rule that out.
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).size(), 120U);
  }
}

TEST_F(DiscoverySearch, CursorOfAnotherOrderOrOutOfRangeIsInvalid) {
  index("/d", {entry("/d/a", 1)});
  struct Case {
    const char* name;
    d::DiscoveryOrder order;
    d::DiscoveryCursor cursor;
  };
  // Three cursors are well formed but belong to another order than the query's. The last has the
  // right type, but 2^63 is one more than SQLite's signed 64-bit integer can hold.
  const std::vector<Case> cases = {
      {"relevance cursor, name order", d::DiscoveryOrder::Name,
       {d::RelevanceCursor{.path = "/d/a", .modified_ms = 1, .rank = 1}}},
      {"name cursor, relevance order", d::DiscoveryOrder::Relevance,
       {d::NameCursor{.name = "a", .path = "/d/a"}}},
      {"size cursor, newest order", d::DiscoveryOrder::Modified,
       {d::SizeCursor{.path = "/d/a", .size = 1}}},
      {"size beyond the signed range", d::DiscoveryOrder::Size,
       {d::SizeCursor{.path = "/d/a", .size = std::uint64_t{1} << 63}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d::Query q = query("a", c.order);
    q.cursor = c.cursor;
    EXPECT_EQ(search(q), std::unexpected(StoreFailure::Invalid));
  }
  // An empty `within` is an error, unlike nullopt, which sets no limit. The 4'097 bytes on the
  // next line are the length at which a publication's path is refused too.
  EXPECT_EQ(search(query("a"), ""), std::unexpected(StoreFailure::Invalid));
  EXPECT_EQ(search(query("a"), std::string(4'097, '/')), std::unexpected(StoreFailure::Invalid));
  EXPECT_EQ(search(query(std::string(1'025, 'a'))), std::unexpected(StoreFailure::Invalid));
}

TEST_F(DiscoverySearch, FiltersSelectTheirEntries) {
  // The paths are near misses of each other: a second extension after ".pdf", a folder named like
  // the start of its sibling "/d/reports2", and a child behind a backslash.
  index("/d", {entry("/d/Report.PDF", 100, 10), entry("/d/report.pdf.txt", 200, 20),
               entry("/d/reports", 300, 0, "", fs::EntryKind::Folder),
               entry("/d/reports/q1.pdf", 400, 40), entry("/d/reports\\q2.pdf", 500, 50),
               entry("/d/reports2/q3.pdf", 600, 60)});
  index("/e", {entry("/e/report.pdf", 700, 70)});
  // Starts from empty text in name order, so each case shows its filter alone and can expect one
  // fixed sequence.
  const auto with = [](auto change) {
    d::Query q = query("", d::DiscoveryOrder::Name);
    change(q);
    return q;
  };
  struct Case {
    const char* name;
    d::Query q;
    std::optional<std::string_view> within;
    std::vector<std::string> paths;
  };
  // Name order ignores case: "Report.PDF" and "report.pdf" tie, and the path puts "/d" before
  // "/e". "/d/report.pdf.txt" is left out of the first case because only the last extension
  // counts. Within "/d/reports" the folder's own entry is included, but "/d/reports2/q3.pdf" is
  // not, as no separator follows the folder's name.
  const std::vector<Case> cases = {
      {"extension in capitals", with([](d::Query& q) { q.extension = "PDF"; }), std::nullopt,
       {"/d/reports/q1.pdf", "/d/reports\\q2.pdf", "/d/reports2/q3.pdf", "/d/Report.PDF",
        "/e/report.pdf"}},
      {"folders", with([](d::Query& q) { q.kind = d::DiscoveryKind::Folder; }), std::nullopt,
       {"/d/reports"}},
      {"modified from, inclusive, before, exclusive",
       with([](d::Query& q) {
         // The entry at exactly 200 is kept and the one at exactly 500 dropped, so adjoining
         // ranges share no entry.
         q.modified_from = 200;
         q.modified_to = 500;
       }),
       std::nullopt, {"/d/reports/q1.pdf", "/d/report.pdf.txt", "/d/reports"}},
      {"sizes, both inclusive",
       with([](d::Query& q) {
         // Entries of 20 and of 50 sit on the two bounds and both must appear.
         q.min_size = 20;
         q.max_size = 50;
       }),
       std::nullopt, {"/d/reports/q1.pdf", "/d/reports\\q2.pdf", "/d/report.pdf.txt"}},
      {"one scope", with([](d::Query& q) { q.folder = "/e"; }), std::nullopt, {"/e/report.pdf"}},
      {"within a folder, with either separator, not its sibling", with([](d::Query&) {}),
       "/d/reports", {"/d/reports/q1.pdf", "/d/reports\\q2.pdf", "/d/reports"}},
      {"within a file", with([](d::Query&) {}), "/d/Report.PDF", {"/d/Report.PDF"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(found(c.q, c.within), c.paths);
  }
}

TEST_F(DiscoverySearch, TextMatchesAndExcerptsNeedContent) {
  // Only "/c/a.txt" has the word in its text and only "/n/отчёт.txt" has it in its name, so each
  // list tells which of the two was searched.
  index("/c", {entry("/c/a.txt", 1, 1, "Квартальный отчёт \"черновик\""), entry("/c/b.txt", 2)},
        true);
  index("/n", {entry("/n/отчёт.txt", 3)}, false);
  d::Query names = query("ОТЧЁТ");
  EXPECT_EQ(found(names), (std::vector<std::string>{"/n/отчёт.txt"}));
  d::Query text = names;
  text.include_body = true;
  const auto page = search(text);
  ASSERT_TRUE(page);
  ASSERT_EQ(paths(*page), (std::vector<std::string>{"/n/отчёт.txt", "/c/a.txt"}));
  // This hit comes from its name, in a scope without content, so there is no text to quote.
  EXPECT_EQ(page->hits[0].excerpt, "");
  EXPECT_EQ(page->hits[1].excerpt, "Квартальный отчёт \"черновик\"");
  // Double quotes in the text stay inside the one bound phrase.
  text.text = "\"черновик\"";
  EXPECT_EQ(found(text), (std::vector<std::string>{"/c/a.txt"}));
  // If the quotes ended the phrase, the rest would act as a full-text expression over names with
  // "b" and could find "/c/b.txt". Taken as plain text it occurs nowhere, so the list is empty.
  text.text = "\" OR name : \"b";
  EXPECT_EQ(found(text), std::vector<std::string>{});
}

TEST_F(DiscoverySearch, ShortTextsMatchWithoutTheFullTextTable) {
  index("/d", {entry("/d/xy", 1), entry("/d/axyb", 2), entry("/d/x-y", 3)});
  // The exact name comes first although it is older, 1 against 2; "x-y" does not hold the two
  // letters side by side.
  EXPECT_EQ(found(query("XY")), (std::vector<std::string>{"/d/xy", "/d/axyb"}));
  EXPECT_EQ(found(query("")).size(), 3U);
}

TEST_F(DiscoverySearch, NestedScopesListTheirEntryOnceEachAndIncompleteShows) {
  index("/d", {entry("/d/sub/f.txt", 1)});
  index("/d/sub", {entry("/d/sub/f.txt", 1)});
  auto page = search(query("f.txt"));
  ASSERT_TRUE(page);
  ASSERT_EQ(page->hits.size(), 2U);
  // Name, time and path are equal in both hits, and the outer scope is listed first.
  EXPECT_EQ(page->hits[0].scope, "/d");
  EXPECT_EQ(page->hits[1].scope, "/d/sub");
  EXPECT_FALSE(page->incomplete);
  // A scope registered but not yet published counts as incomplete. It marks the whole page, though
  // it adds no hit.
  ASSERT_EQ(store.with_connection(
                [](Connection& db) { return fs::scope::register_scope(db, "/e", false); }),
            1U);
  page = search(query("f.txt"));
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->incomplete);
  EXPECT_EQ(page->hits.size(), 2U);
}

// Random names with many equal keys: following the cursors in every order
// lists each matching entry exactly once.
TEST_F(DiscoverySearch, PagingNeverRepeatsOrSkipsAnEntry) {
  // A fixed seed, so a failure comes back on the next run of the same build.
  std::mt19937 random(20'260'217);
  // Two letters in both cases make many names that are equal once case is ignored, which is where
  // a cursor by name is put to the test.
  const std::string letters = "abAB";
  std::vector<fs::DiscoveryEntry> entries;
  for (int i = 0; i < 400; ++i) {
    std::string name;
    const int length = 1 + static_cast<int>(random() % 4);
    for (int j = 0; j < length; ++j) name += letters[random() % letters.size()];
    fs::DiscoveryEntry e = entry("/d/" + std::to_string(random() % 100'000) + "/" + name,
                                 static_cast<std::int64_t>(random() % 4), random() % 3);
    entries.push_back(std::move(e));
  }
  // Repeated paths must go, as a publication holding one is refused. std::ranges::unique drops
  // only neighbours, hence the sort; it returns the leftover tail, which is then erased.
  std::ranges::sort(entries, {}, &fs::DiscoveryEntry::path);
  const auto [first, last] = std::ranges::unique(entries, {}, &fs::DiscoveryEntry::path);
  entries.erase(first, last);
  index("/d", entries);
  // Lengths from 0 to 3, with and without capitals, so the texts too short for the full-text table
  // are paged as well.
  for (const std::string text : {"", "a", "ab", "aba", "BAB"}) {
    std::set<std::string> expected;
    for (const auto& e : entries) {
      // The expected set is worked out in memory, without the index. The names are plain ASCII, so
      // std::tolower is enough to match the search's case rule.
      std::string lower_name = e.name;
      std::string lower_text = text;
      for (char& c : lower_name) c = static_cast<char>(std::tolower(c));
      for (char& c : lower_text) c = static_cast<char>(std::tolower(c));
      if (lower_name.find(lower_text) != std::string::npos) expected.insert(e.path);
    }
    for (const d::DiscoveryOrder order :
         {d::DiscoveryOrder::Relevance, d::DiscoveryOrder::Modified, d::DiscoveryOrder::Name,
          d::DiscoveryOrder::Size}) {
      SCOPED_TRACE(text + " in order " + std::to_string(static_cast<int>(order)));
      const std::vector<std::string> listed = all_pages(query(text, order));
      // The set below swallows repeats, so the count is what finds an entry listed twice; the set
      // finds one that is missing or wrong.
      EXPECT_EQ(listed.size(), expected.size());
      EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected);
    }
  }
}

}  // namespace search_test
