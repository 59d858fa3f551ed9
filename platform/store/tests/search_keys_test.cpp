// The keys of the full-text tables that are written by key (the shared
// index's and the work items' search table): a store file filled before
// the keys existed has every row keyed by its upgrade, and each write after
// it replaces or removes exactly the rows of its key.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "../src/platform_index.h"
#include "kova/sql/index.h"
#include "kova/store/admission.h"
#include "kova/store/migration.h"
#include "kova/work_storage/search.h"
#include "store_test_support.h"

namespace kova::store::testing {
namespace search_keys_test {

// Each text row that its key names, as "entity:body", by entity; a row
// without its key, or a key without its row, is left out.
constexpr std::string_view kKeyedIndex =
    "SELECT coalesce(group_concat(row, ' '), '') FROM (SELECT k.entity || ':' || t.body AS row "
    "FROM index_text_keys AS k JOIN index_text AS t ON t.rowid = k.text_row AND t.source = "
    "k.source AND t.entity = k.entity ORDER BY k.entity)";
constexpr std::string_view kKeyedSearch =
    "SELECT coalesce(group_concat(row, ' '), '') FROM (SELECT k.work_id || ':' || s.revision || "
    "':' || s.text AS row FROM work_search_keys AS k JOIN work_search AS s ON s.rowid = "
    "k.search_row AND s.work_id = k.work_id ORDER BY k.work_id)";

// The old rows are keyed by the upgrade; a revoke removes its entity's row
// alone, and a write (of an old key, or twice of a new one) leaves exactly
// one row of its key beside the untouched others.
TEST(SearchKeys, AnUpgradedStoreWritesExactlyTheRowsOfAKey) {
  TempDir dir;
  const std::string path = dir.file("kova.sqlite3");
  {
    // The rows as the program before the keys wrote them.
    sql::Connection old_program = connect(path);
    exec(old_program, "PRAGMA journal_mode = WAL;");
    must(run_older_program(old_program, 30), "version 30");
    exec(old_program,
         "INSERT INTO index_text (source, entity, body) VALUES ('memory', 'e1', 'первый'), "
         "('memory', 'e2', 'второй'), ('memory', 'e3', 'третий');"
         "INSERT INTO work_search (work_id, revision, text) VALUES ('w1', 1, 'один'), "
         "('w2', 3, 'два'), ('w3', 1, 'три');");
  }
  {
    auto store = admission::open(path);
    ASSERT_TRUE(store.has_value()) << describe(store.error());
  }
  sql::Connection db = connect(path);
  EXPECT_EQ(query_int(db, "PRAGMA user_version"), 35);
  EXPECT_EQ(query_text(db, kKeyedIndex), "e1:первый e2:второй e3:третий");
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM index_text_keys"), 3);
  EXPECT_EQ(query_text(db, kKeyedSearch), "w1:1:один w2:3:два w3:1:три");
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM work_search_keys"), 3);

  must(sql::index::revoke(db, "e2"), "revoke");
  must(sql::index::index(db, "e3", "Третий снова", std::nullopt), "index");
  must(sql::index::index(db, "e4", "четвертый", std::nullopt), "index");
  must(sql::index::index(db, "e4", "четвертый", std::nullopt), "index");
  EXPECT_EQ(query_text(db, kKeyedIndex), "e1:первый e3:третий снова e4:четвертый");
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM index_text"), 3);
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM index_text_keys"), 3);
  const auto hits = must(sql::index::search(db, "третий", std::nullopt, 10), "search");
  ASSERT_EQ(hits.size(), 1U);
  EXPECT_EQ(hits[0].entity, "e3");

  must(work_storage::search::replace(db, "w2", 4, "два снова"), "replace");
  must(work_storage::search::replace(db, "w4", 1, "четыре"), "replace");
  must(work_storage::search::replace(db, "w4", 1, "четыре"), "replace");
  EXPECT_EQ(query_text(db, kKeyedSearch), "w1:1:один w2:4:два снова w3:1:три w4:1:четыре");
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM work_search"), 4);
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM work_search_keys"), 4);
}

// The store's rebuild of the memory index replaces its text rows and drops
// the vectors of every binding but the one it keeps (all without one): on a
// store at migration 29, before the key table, the rows are not keyed; on a
// current store each is keyed, and the search finds it.
TEST(SearchKeys, ARebuildOfTheMemoryIndexReplacesItsRowsAndKeepsOneBindingsVectors) {
  const std::string kept(64, 'a');
  struct Case {
    const char* name;
    std::uint32_t version;  // 0: a current store
    std::optional<std::string_view> keep;
    std::string_view vectors;
  };
  const Case cases[] = {
      {"version 29, one binding kept", 29, kept, "v1"},
      {"version 29, none kept", 29, std::nullopt, ""},
      {"current, one binding kept", 0, kept, "v1"},
      {"current, none kept", 0, std::nullopt, ""},
  };
  const sql::index::IndexEntry entries[] = {{"e1", "Купил ёлку"}, {"e2", "Новый год"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("kova.sqlite3");
    if (c.version == 0) {
      auto store = admission::open(path);
      ASSERT_TRUE(store.has_value()) << describe(store.error());
    }
    sql::Connection db = connect(path);
    if (c.version != 0) must(run_older_program(db, c.version), "older store");
    exec(db,
         "INSERT INTO index_text (source, entity, body) VALUES ('memory', 'e0', 'старое'); "
         "INSERT INTO index_vectors (source, entity, binding, dims, body) VALUES ('memory', "
         "'v1', '" +
             kept + "', 1, X'0000803F'), ('memory', 'v2', '" + std::string(64, 'b') +
             "', 1, X'0000803F');");

    EXPECT_EQ(must(rebuild_memory_index(db, c.keep, entries), "rebuild"), 2U);
    EXPECT_EQ(query_text(db,
                         "SELECT group_concat(row, ' ') FROM (SELECT entity || ':' || body AS row "
                         "FROM index_text ORDER BY entity)"),
              "e1:купил елку e2:новый год");
    EXPECT_EQ(query_text(db,
                         "SELECT coalesce(group_concat(entity, ' '), '') FROM (SELECT entity "
                         "FROM index_vectors ORDER BY entity)"),
              c.vectors);
    if (c.version != 0) continue;
    EXPECT_EQ(query_text(db, kKeyedIndex), "e1:купил елку e2:новый год");
    const auto hits = must(sql::index::search(db, "ёлку", std::nullopt, 10), "search");
    ASSERT_EQ(hits.size(), 1U);
    EXPECT_EQ(hits[0].entity, "e1");
  }
}

// The search ranks the text table's matches and takes each one's source and
// entity from the keys' index by text row: on an upgraded store it finds
// what the text table's own columns gave, in the same order, of its source
// alone, and reads no match's content row.
TEST(SearchKeys, TheSearchReadsEachMatchsKeyThroughTheRowIndex) {
  TempDir dir;
  const std::string path = dir.file("kova.sqlite3");
  {
    sql::Connection old_program = connect(path);
    exec(old_program, "PRAGMA journal_mode = WAL;");
    must(run_older_program(old_program, 32), "version 32");
    for (const auto& [source, entity, body] :
         {std::tuple{"memory", "e3", "купить хлеб и молоко"},
          std::tuple{"memory", "e1", "хлеб хлеб хлеб"}, std::tuple{"memory", "e2", "купить хлеб"},
          std::tuple{"other", "o1", "хлеб хлеб хлеб хлеб"},
          std::tuple{"memory", "e4", "позвонить маме"}}) {
      exec(old_program, std::string("INSERT INTO index_text (source, entity, body) VALUES ('") +
                            source + "', '" + entity + "', '" + body + "');" +
                            "INSERT INTO index_text_keys (source, entity, text_row) VALUES ('" +
                            source + "', '" + entity + "', last_insert_rowid());");
    }
    // More equal scores than a page holds, written out of the entities'
    // order, behind more rows of another source than the first rows ranked.
    const auto write = [&](const std::string& source, const std::string& entity,
                           const std::string& body) {
      exec(old_program, "INSERT INTO index_text (source, entity, body) VALUES ('" + source +
                            "', '" + entity + "', '" + body + "');" +
                            "INSERT INTO index_text_keys (source, entity, text_row) VALUES ('" +
                            source + "', '" + entity + "', last_insert_rowid());");
    };
    for (int n = 0; n < 850; ++n) write("other", "o" + std::to_string(n), "кран кран кран");
    for (int n = 0; n < 70; ++n) {
      write("memory", "t" + std::to_string((n * 37) % 70 + 100), "кран течёт");
    }
    for (int n = 0; n < 30; ++n) write("memory", "u" + std::to_string(n), "кран течёт сильно");
  }
  { ASSERT_TRUE(admission::open(path).has_value()); }
  sql::Connection db = connect(path);
  EXPECT_EQ(query_int(db, "PRAGMA user_version"), 35);

  sql::Statement plan =
      must(db.prepare("EXPLAIN QUERY PLAN " + std::string(sql::index::text_candidates_sql())));
  std::string details;
  while (must(plan.step())) details += must(plan.column_text(3)) + "\n";
  EXPECT_NE(details.find("SEARCH keys USING COVERING INDEX index_text_keys_by_row (text_row=? AND source=?)"),
            std::string::npos)
      << details;
  EXPECT_EQ(details.find("SCAN keys"), std::string::npos) << details;

  constexpr std::string_view kByTextColumns =
      "SELECT coalesce(group_concat(entity, ' '), '') FROM (SELECT entity FROM index_text "
      "WHERE index_text MATCH ?1 AND source = 'memory' ORDER BY bm25(index_text), entity "
      "LIMIT 50)";
  for (const std::string_view query :
       {"хлеб", "купить молоко", "маме хлеб", "пылесос", "кран", "течёт сильно"}) {
    SCOPED_TRACE(query);
    const auto terms = sql::index::fold::terms(query);
    const auto found = must(sql::index::text_candidates(db, terms), "search");
    std::string joined;
    for (const std::string& entity : found) joined += (joined.empty() ? "" : " ") + entity;
    sql::Statement expected = must(db.prepare(kByTextColumns));
    must(expected.bind(sql::index::match_expression(terms)));
    ASSERT_TRUE(must(expected.step()));
    EXPECT_EQ(joined, must(expected.column_text(0)));
  }
  EXPECT_EQ(must(sql::index::text_candidates(db, sql::index::fold::terms("хлеб"))),
            (std::vector<std::string>{"e1", "e2", "e3"}));
}

}  // namespace search_keys_test
}  // namespace kova::store::testing
