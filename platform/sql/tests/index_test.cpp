/*
 * Runs the text and vector index against a SQLite file in a temporary folder: index() writes an
 * entry, revoke() and rebuild() remove or replace entries, and search() reads them back as ranked
 * hits. The fixture creates the tables before each test, and its helpers throw on failure, so a
 * test body holds little but entries and expected hits. What search() cannot show, such as
 * leftover vectors, is checked by counting table rows. The last test does without the fixture,
 * because it needs a database that has no tables.
 */
#include "kova/sql/index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "sql_test_support.h"

namespace kova::sql::index {
namespace {

using testing::exec;
using testing::must;
using testing::query_int;
using testing::TempDir;

// Vectors are compared under this shared binding; the rebuild test adds a second one to see which
// vectors stay.
const std::string kBinding(64, 'b');

class IndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exec(db_, kTablesSql);
    exec(db_, kKeysSql);
    exec(db_, kRowsSql);
  }

  void put(std::string_view entity, std::string_view body,
           const std::optional<IndexVector>& vector = std::nullopt) {
    must(index(db_, entity, body, vector), "index");
  }

  std::vector<std::string> entities(std::string_view query, std::size_t limit = 50) {
    std::vector<std::string> out;
    for (const IndexHit& hit : must(search(db_, query, std::nullopt, limit), "search")) {
      out.push_back(hit.entity);
    }
    return out;
  }

  // For tests that ask which entries are found, so that a change in bm25 order does not break
  // them.
  std::vector<std::string> sorted_entities(std::string_view query) {
    std::vector<std::string> out = entities(query);
    std::sort(out.begin(), out.end());
    return out;
  }

  // The table name is joined into the SQL because SQLite cannot bind an identifier, so pass fixed
  // names only; the entity is bound. Rows of a source other than 'memory' are not counted.
  std::int64_t rows(std::string_view table, std::string_view entity) {
    Statement s = must(db_.prepare("SELECT count(*) FROM " + std::string(table) +
                                   " WHERE source = 'memory' AND entity = ?1"));
    must(s.bind(entity));
    must(s.step_row());
    return must(s.column_int64(0));
  }

  // Declared before db_, so the folder exists when the file is opened and the connection closes
  // before the folder object is destroyed.
  TempDir dir_;
  Connection db_ = must(Connection::open(dir_.file("index.sqlite3")));
};

// Text candidates come best bm25 first, then by entity; hits carry their
// text rank and the fused score.
TEST_F(IndexTest, SearchRanksByBm25ThenEntity) {
  put("e-once-long",
      "Сегодня долго гуляли по парку, потом зашли в магазин и купили хлеб, молоко, сыр, "
      "яблоки и ещё немного овощей на ужин, а вечером смотрели кино");
  put("e-thrice", "Хлеб, хлеб и снова хлеб");
  put("b-same", "Купили хлеб");
  put("a-same", "Купили хлеб");
  put("e-none", "Позвонить маме");
  // The word occurs three times in the short e-thrice and once in the others. The two equal bodies
  // tie on bm25, so a-same precedes b-same although it was stored later; e-once-long comes last
  // because bm25 marks down a long text.
  const std::vector<IndexHit> hits = must(search(db_, "ХЛЕБ", std::nullopt, 10));
  std::vector<std::string> order;
  for (const IndexHit& hit : hits) order.push_back(hit.entity);
  EXPECT_EQ(order, (std::vector<std::string>{"e-thrice", "a-same", "b-same", "e-once-long"}));
  for (std::size_t i = 0; i < hits.size(); ++i) {
    EXPECT_EQ(hits[i].text_rank, i + 1);
    EXPECT_EQ(hits[i].vector_rank, std::nullopt);
    EXPECT_DOUBLE_EQ(hits[i].score, 1.0 / (static_cast<double>(i) + 61.0));
  }
}

// FTS query syntax in user text has no effect: every query searches exactly
// the OR of its word stems, and nothing is refused as a syntax error.
TEST_F(IndexTest, UserQuerySyntaxIsSearchedAsPlainWords) {
  put("a", "Купил ёлку и игрушки к Новому году");
  put("b", "Заметка про отпуск: билеты, отель");
  put("c", "nothing but entity and source words");
  struct Case {
    const char* query;
    std::vector<std::string> sorted_hits;
  };
  // Live operators would give other results: AND would find nothing, as no entry holds both words,
  // and NOT would drop b, which contains the excluded word. Likewise entity:a finds c, whose body
  // has the word "entity", and not the entry whose id is a.
  const Case cases[] = {
      {"\"", {}},
      {"\"купил", {"a"}},
      {"купил\" OR \"отпуск", {"a", "b"}},
      {"NEAR(купил отпуск)", {"a", "b"}},
      {"NEAR(купил отпуск, 0)", {"a", "b"}},
      {"купил AND отпуск", {"a", "b"}},
      {"отпуск NOT билеты", {"b"}},
      {"NOT", {"c"}},
      {"body:отпуск", {"b"}},
      {"{source entity}:купил", {"a", "c"}},
      {"entity:a", {"c"}},
      {"купи*", {"a"}},
      {"*", {}},
      {"отп* OR ёлк*", {"a", "b"}},
      {"^купил", {"a"}},
      {"(купил OR", {"a"}},
      {"-отпуск +", {"b"}},
      {"отпуск'; DROP TABLE index_text; --", {"b"}},
      {"\\", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(sorted_entities(c.query), c.sorted_hits);
  }
  EXPECT_EQ(query_int(db_, "SELECT count(*) FROM index_text"), 3);
}

// One body is stored with ё and the other with е, and each spelling in the query must find both.
TEST_F(IndexTest, YoAndCaseMatchBothWays) {
  put("stored-yo", "Ёжик в тумане");
  put("stored-ye", "ежик и медвежонок");
  EXPECT_EQ(sorted_entities("ежик"), (std::vector<std::string>{"stored-ye", "stored-yo"}));
  EXPECT_EQ(sorted_entities("ЁЖИК"), (std::vector<std::string>{"stored-ye", "stored-yo"}));
  EXPECT_EQ(entities("ТУМАНЕ"), std::vector<std::string>{"stored-yo"});
}

TEST_F(IndexTest, LimitIsClampedToOneToFifty) {
  for (int i = 0; i < 60; ++i)
    put("e" + std::to_string(100 + i), "заметка номер " + std::to_string(i));
  struct Case {
    std::size_t limit;
    std::size_t hits;
  };
  // With 60 matching entries, 50 hits for a limit of 500 come from the cap and not from a lack of
  // entries; a limit of 0 acts as 1.
  const Case cases[] = {{0, 1}, {1, 1}, {7, 7}, {50, 50}, {500, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    EXPECT_EQ(entities("заметка", c.limit).size(), c.hits);
  }
}

TEST_F(IndexTest, IndexReplacesAndRevokeRemoves) {
  put("e1", "Первый текст", IndexVector{kBinding, {1.0f, 0.0f}});
  put("e1", "Второй ТЕКСТ");
  EXPECT_EQ(rows("index_text", "e1"), 1);
  EXPECT_EQ(rows("index_vectors", "e1"), 0);  // re-indexed without a vector
  EXPECT_EQ(entities("первый"), std::vector<std::string>());
  EXPECT_EQ(entities("второй"), std::vector<std::string>{"e1"});
  // The stored body is the case-folded text, so the caller's original spelling cannot be read back
  // from this table.
  Statement body = must(db_.prepare("SELECT body FROM index_text WHERE entity = 'e1'"));
  must(body.step_row());
  EXPECT_EQ(must(body.column_text(0)), "второй текст");

  put("e2", "Текст с вектором", IndexVector{kBinding, {0.0f, 1.0f}});
  EXPECT_EQ(rows("index_vectors", "e2"), 1);
  must(revoke(db_, "e2"));
  EXPECT_EQ(rows("index_text", "e2"), 0);
  EXPECT_EQ(rows("index_vectors", "e2"), 0);
  // Revoking an unknown entity succeeds and leaves the other entries in place.
  must(revoke(db_, "never-indexed"));
  EXPECT_EQ(rows("index_text", "e1"), 1);

  // A refused vector fails the call after the text row was replaced.
  EXPECT_EQ(index(db_, "e1", "Третий", IndexVector{kBinding, {}}).error(),
            StoreFailure::InvalidInput);
  // The new text is found although the call returned InvalidInput: an error from index() does not
  // mean that nothing was written.
  EXPECT_EQ(entities("третий"), std::vector<std::string>{"e1"});
}

TEST_F(IndexTest, SearchFusesTextAndVectorCandidates) {
  put("both", "Море, море, море", IndexVector{kBinding, {1.0f, 0.0f}});
  put("text-only", "Поездка на море летом вместе с друзьями");
  put("vector-only", "Совсем другое", IndexVector{kBinding, {0.5f, 0.5f}});
  // The query vector points almost along the vector of "both" (cosine 0.995) and less along that
  // of "vector-only" (0.774), which gives them vector ranks 1 and 2. "both" also leads the text
  // ranking, so it collects 1/61 twice.
  const std::vector<IndexHit> hits =
      must(search(db_, "море", IndexVector{kBinding, {1.0f, 0.1f}}, 10));
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].entity, "both");
  EXPECT_DOUBLE_EQ(hits[0].score, 1.0 / 61 + 1.0 / 61);
  // Both others score 1/62, one as second text candidate, the other as
  // second vector candidate; the text candidate comes first.
  EXPECT_EQ(hits[1].entity, "text-only");
  EXPECT_EQ(hits[1].text_rank, 2u);
  EXPECT_EQ(hits[2].entity, "vector-only");
  EXPECT_EQ(hits[2].vector_rank, 2u);
  EXPECT_EQ(hits[1].score, hits[2].score);
  // Neither terms nor a vector: no hits, not an error.
  EXPECT_TRUE(must(search(db_, "я и ты", std::nullopt, 10)).empty());
  // An unusable query vector gives no vector candidates.
  EXPECT_EQ(must(search(db_, "", IndexVector{kBinding, {0.0f, 0.0f}}, 10)).size(), 0u);
}

TEST_F(IndexTest, RebuildReplacesTextAndKeepsOnlyTheNamedBinding) {
  const std::string other(64, 'o');
  put("old", "Старая запись", IndexVector{kBinding, {1.0f}});
  put("old-other", "Ещё одна", IndexVector{other, {1.0f}});
  const IndexEntry entries[] = {{"n1", "Новая ЗАПИСЬ"}, {"n2", "Другая новая"}};
  EXPECT_EQ(must(rebuild(db_, kBinding, entries)), 2u);
  EXPECT_EQ(query_int(db_, "SELECT count(*) FROM index_text"), 2);
  // The vector of "old" stays although its text row is gone and the new entries do not name it:
  // rebuild selects vectors by binding, not by entity.
  EXPECT_EQ(rows("index_vectors", "old"), 1);
  EXPECT_EQ(rows("index_vectors", "old-other"), 0);
  EXPECT_EQ(sorted_entities("новая"), (std::vector<std::string>{"n1", "n2"}));
  EXPECT_EQ(entities("старая"), std::vector<std::string>());

  // Without a binding no vector is kept, so together with an empty entry list this clears both
  // tables.
  EXPECT_EQ(must(rebuild(db_, std::nullopt, {})), 0u);
  EXPECT_EQ(query_int(db_, "SELECT count(*) FROM index_text"), 0);
  EXPECT_EQ(query_int(db_, "SELECT count(*) FROM index_vectors"), 0);
}

TEST(IndexFailures, MissingTablesAreUnavailable) {
  TempDir dir;
  Connection db = must(Connection::open(dir.file("empty.sqlite3")));
  // A missing table is reported as a failure, so a caller can tell it from a search that found
  // nothing.
  EXPECT_EQ(search(db, "ёлка", std::nullopt, 5).error(), StoreFailure::Unavailable);
  EXPECT_EQ(index(db, "e", "ёлка", std::nullopt).error(), StoreFailure::Unavailable);
  // Nothing runs for a query without terms.
  EXPECT_TRUE(search(db, "я", std::nullopt, 5).has_value());
}

}  // namespace
}  // namespace kova::sql::index
