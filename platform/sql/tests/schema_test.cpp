/*
 * Tests how a database schema is read and compared. SQL text is split into tokens, and a digest
 * over the tokens makes two layouts of the same statement equal; the other functions read the
 * objects SQLite has stored and check them for presence, emptiness or equality with a reference.
 * The fixture supplies tables, an index, a trigger and a view for these. The last test changes a
 * setting of the whole SQLite library, so no connection may be open when it starts or ends.
 */
#include "kova/sql/schema.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "kova/base/hex.h"
#include "kova/sql/connection.h"
#include "kova/sql/index.h"
#include "sql_test_support.h"

namespace kova::sql {
namespace {

using testing::exec;
using testing::must;
using testing::TempDir;

TEST(SqlTokens, SplitsAsTheSchemaComparisonReadsSql) {
  using Tokens = std::vector<std::string_view>;
  struct Case {
    const char* name;
    std::string sql;
    std::optional<Tokens> tokens;  // none: Invalid
  };
  // A bracket token ends at the first ], so "[a [b]" is one token and the last ] stands alone. In
  // 'a'' the doubled quote means a quote inside the text, so the closing one is still missing and
  // the text is Invalid. A dot is no word character, so a decimal number splits into three tokens.
  const Case cases[] = {
      {"words and punctuation", "CREATE TABLE t(a INTEGER,b)",
       Tokens{"CREATE", "TABLE", "t", "(", "a", "INTEGER", ",", "b", ")"}},
      {"any Unicode white space separates", "a\u3000b\u00A0c\r\n\td", Tokens{"a", "b", "c", "d"}},
      {"quoted texts keep spaces and doubled quotes", "x = 'it''s  ok' ",
       Tokens{"x", "=", "'it''s  ok'"}},
      {"double quotes and backticks", "\"my \"\"col\"\"\" `t t`",
       Tokens{"\"my \"\"col\"\"\"", "`t t`"}},
      {"other quotes inside a quoted token", "'a\"b`c'", Tokens{"'a\"b`c'"}},
      {"a quote ends a word", "abc'x'def", Tokens{"abc", "'x'", "def"}},
      {"brackets run to the next ]", "[a [b] c]", Tokens{"[a [b]", "c", "]"}},
      {"word class is ASCII letters, digits, _ and $", "$x_1.5e", Tokens{"$x_1", ".", "5e"}},
      {"other characters stand alone", "ёж<=", Tokens{"ё", "ж", "<", "="}},
      {"empty quoted text", "''", Tokens{"''"}},
      {"empty", "", Tokens{}},
      {"unterminated text", "DEFAULT 'abc", std::nullopt},
      {"text ending in a doubled quote", "'a''", std::nullopt},
      {"unclosed bracket", "[col", std::nullopt},
      {"not UTF-8", "a\xFF", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tokens = sql_tokens(c.sql);
    if (c.tokens) {
      ASSERT_TRUE(tokens.has_value());
      EXPECT_EQ(*tokens, *c.tokens);
    } else {
      EXPECT_EQ(tokens.error(), StoreFailure::Invalid);
      // The digest must refuse the same texts, so that SQL which cannot be split never gets a
      // digest to compare.
      EXPECT_EQ(sql_token_digest(c.sql).error(), StoreFailure::Invalid);
    }
  }
}

TEST(SqlTokenDigest, IgnoresLayoutOnly) {
  const std::string base =
      "CREATE TABLE notes (\n  id TEXT PRIMARY KEY,\n  body TEXT NOT NULL DEFAULT 'x'\n) STRICT";
  struct Case {
    const char* name;
    std::string other;
    bool equal;
  };
  // Only the first case leaves every token as it is. 'x ' differs from 'x' because a quoted text
  // is one token, spaces included, and create differs from CREATE although SQLite reads them
  // alike. PRIMARYKEY has the same bytes as PRIMARY and KEY together; the length hashed before
  // each token keeps them apart.
  const Case cases[] = {
      {"line breaks and indentation",
       "CREATE TABLE notes(id TEXT PRIMARY KEY,body TEXT NOT "
       "NULL DEFAULT 'x')STRICT",
       true},
      {"a column type",
       "CREATE TABLE notes (id TEXT PRIMARY KEY, body BLOB NOT NULL DEFAULT 'x') "
       "STRICT",
       false},
      {"a constraint", "CREATE TABLE notes (id TEXT PRIMARY KEY, body TEXT DEFAULT 'x') STRICT",
       false},
      {"a quoted default",
       "CREATE TABLE notes (id TEXT PRIMARY KEY, body TEXT NOT NULL DEFAULT "
       "'x ') STRICT",
       false},
      {"keyword case",
       "create TABLE notes (id TEXT PRIMARY KEY, body TEXT NOT NULL DEFAULT 'x') "
       "STRICT",
       false},
      {"tokens joined",
       "CREATE TABLE notes (id TEXT PRIMARYKEY, body TEXT NOT NULL DEFAULT 'x') "
       "STRICT",
       false},
  };
  const base::Sha256Digest expected = must(sql_token_digest(base));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(must(sql_token_digest(c.other)) == expected, c.equal);
  }
  // Pinned: computed apart from this code, as SHA-256 over each token's
  // 8-byte big-endian length and bytes.
  EXPECT_EQ(base::hex_encode(must(sql_token_digest("CREATE  TABLE t(a TEXT\nDEFAULT 'ёж')"))),
            "2e07f702cdef13f8beb627a7af7e97f963e604057658e9dce4a3aa3d50e945a0");
  // White space alone yields no tokens, so this is SHA-256 over zero bytes.
  EXPECT_EQ(base::hex_encode(must(sql_token_digest(" \n"))),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

class SchemaObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // notes also gets two automatic indexes, one for its TEXT primary key and one for UNIQUE. tags
    // has no dependent objects and is the table that later gets a row.
    exec(db_,
         "CREATE TABLE notes (id TEXT PRIMARY KEY, title TEXT UNIQUE);"
         "CREATE INDEX notes_by_title ON notes (title);"
         "CREATE TRIGGER notes_keep BEFORE DELETE ON notes BEGIN SELECT RAISE(ABORT, 'kept'); END;"
         "CREATE VIEW note_titles AS SELECT title FROM notes;"
         "CREATE TABLE tags (name TEXT);");
  }
  TempDir dir_;
  Connection db_ = must(Connection::open(dir_.file("schema.sqlite3")));
};

TEST_F(SchemaObjectsTest, ReadsObjectsWithSqlByTypeThenName) {
  exec(db_, index::kTablesSql);
  std::vector<std::string> listed;
  for (const SchemaObject& o : must(read_schema_objects(db_))) {
    // tbl_name is the table an index or trigger belongs to; for a table or view it is the object's
    // own name.
    listed.push_back(o.type + " " + o.name + " on " + o.tbl_name);
    EXPECT_FALSE(o.sql.empty());
  }
  // Automatic indexes (of PRIMARY KEY and UNIQUE) have no SQL and are left
  // out; the FTS5 shadow tables are ordinary tables of the schema.
  const std::vector<std::string> expected = {
      "index notes_by_title on notes",
      "table index_text on index_text",
      "table index_text_config on index_text_config",
      "table index_text_content on index_text_content",
      "table index_text_data on index_text_data",
      "table index_text_docsize on index_text_docsize",
      "table index_text_idx on index_text_idx",
      "table index_vectors on index_vectors",
      "table notes on notes",
      "table tags on tags",
      "trigger notes_keep on notes",
      "view note_titles on note_titles",
  };
  EXPECT_EQ(listed, expected);
}

TEST_F(SchemaObjectsTest, ReadsTheObjectsOfNamedTables) {
  // The third name would end a quoted list and drop tags if it were pasted into the SQL; the last
  // check of this test sees that tags is still there.
  const std::string_view tables[] = {"notes", "absent", "tags'); DROP TABLE tags; --"};
  const std::vector<SchemaObject> objects = must(table_schema_objects(db_, tables));
  // The index, the table and the trigger of notes. The view note_titles reads from notes but is
  // filed under its own name, so it is not among them.
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_EQ(objects[0].name, "notes_by_title");
  EXPECT_EQ(objects[0].sql, "CREATE INDEX notes_by_title ON notes (title)");
  EXPECT_EQ(objects[1].name, "notes");
  EXPECT_EQ(objects[2].name, "notes_keep");
  EXPECT_EQ(objects[2].type, "trigger");
  // An empty list of tables means no objects, not the objects of the whole schema.
  EXPECT_TRUE(must(table_schema_objects(db_, {})).empty());
  EXPECT_EQ(testing::query_int(db_, "SELECT count(*) FROM sqlite_schema WHERE name = 'tags'"), 1);
}

TEST_F(SchemaObjectsTest, TellsWhetherAGroupOfTablesExists) {
  using Names = std::vector<std::string_view>;
  struct Case {
    const char* name;
    Names tables;
    std::optional<TablePresence> presence;  // none: Invalid
  };
  // A group that is only partly there is an error and not a third presence value, so a caller
  // cannot take a half-created group for a complete or an absent one.
  const Case cases[] = {
      {"all present", {"notes", "tags"}, TablePresence::All},
      {"none present", {"absent", "gone"}, TablePresence::None},
      {"some present", {"notes", "absent"}, std::nullopt},
      {"an index is not a table", {"notes_by_title"}, TablePresence::None},
      {"a view is not a table", {"note_titles"}, TablePresence::None},
  };
  for (const Case& c : cases) {
    const auto presence = tables_present(db_, c.tables);
    if (c.presence) {
      ASSERT_TRUE(presence.has_value()) << c.name;
      EXPECT_EQ(*presence, *c.presence) << c.name;
    } else {
      EXPECT_EQ(presence, std::unexpected(StoreFailure::Invalid)) << c.name;
    }
  }
  // Unlike tables_present, this counts objects of other types too: the table, the trigger and the
  // view make 3, and the absent name adds nothing.
  const std::string_view named[] = {"notes", "notes_keep", "note_titles", "absent"};
  EXPECT_EQ(count_named_objects(db_, named), 3);
}

TEST_F(SchemaObjectsTest, RequiresEmptyTablesAndSkipsMissingOnes) {
  const std::string_view tables[] = {"notes", "tags", "absent"};
  EXPECT_TRUE(require_empty_tables(db_, tables).has_value());
  // One row in tags is enough to refuse the whole group, though notes is still empty.
  exec(db_, "INSERT INTO tags VALUES ('x')");
  EXPECT_EQ(require_empty_tables(db_, tables), std::unexpected(StoreFailure::Invalid));
}

TEST_F(SchemaObjectsTest, ComparesTablesWithAReferenceByExactText) {
  const std::string_view tables[] = {"notes"};
  const std::string_view same[] = {
      "CREATE TABLE notes (id TEXT PRIMARY KEY, title TEXT UNIQUE);"
      "CREATE INDEX notes_by_title ON notes (title);"
      "CREATE TRIGGER notes_keep BEFORE DELETE ON notes BEGIN SELECT RAISE(ABORT, 'kept'); END;"};
  // The reference lacks tags and note_titles, which does not matter, because only the objects of
  // the named tables are compared.
  EXPECT_TRUE(matches_reference(db_, same, tables).has_value());
  // The only difference is a second space after TEXT. SQLite keeps that space in the stored
  // statement, so this comparison fails where the token digest would find both equal.
  const std::string_view spaced[] = {
      "CREATE TABLE notes (id TEXT  PRIMARY KEY, title TEXT UNIQUE);"
      "CREATE INDEX notes_by_title ON notes (title);"
      "CREATE TRIGGER notes_keep BEFORE DELETE ON notes BEGIN SELECT RAISE(ABORT, 'kept'); END;"};
  EXPECT_EQ(matches_reference(db_, spaced, tables), std::unexpected(StoreFailure::Invalid));
  // An object that only the database has counts as a difference too, so an additional trigger does
  // not go unnoticed.
  const std::string_view without_trigger[] = {
      "CREATE TABLE notes (id TEXT PRIMARY KEY, title TEXT UNIQUE);"
      "CREATE INDEX notes_by_title ON notes (title);"};
  EXPECT_EQ(matches_reference(db_, without_trigger, tables),
            std::unexpected(StoreFailure::Invalid));
  const std::string_view broken[] = {"CREATE TABLE ("};
  // A reference that cannot be run gives Unavailable, which keeps it apart from a real mismatch,
  // reported as Invalid.
  EXPECT_EQ(matches_reference(db_, broken, tables), std::unexpected(StoreFailure::Unavailable));
  // SQLite resolves column names while preparing, so a missing column shows up without reading a
  // row.
  EXPECT_TRUE(prepares(db_, "SELECT id, title FROM notes LIMIT 0").has_value());
  EXPECT_EQ(prepares(db_, "SELECT body FROM notes LIMIT 0"),
            std::unexpected(StoreFailure::Unavailable));
}

// SQLite's own default for "file:" names is its build's; this test turns it
// off for its span, as a build without it would have it.
class UriNamesOffByDefault {
 public:
  UriNamesOffByDefault() { restart(0); }
  // A copy would restart SQLite a second time when destroyed, perhaps while connections are open.
  UriNamesOffByDefault(const UriNamesOffByDefault&) = delete;
  UriNamesOffByDefault& operator=(const UriNamesOffByDefault&) = delete;
  // Puts back the default of the build: the call gives 1 if SQLite was compiled with USE_URI and 0
  // if not.
  ~UriNamesOffByDefault() { restart(sqlite3_compileoption_used("USE_URI")); }

 private:
  // The order is fixed: sqlite3_config is refused while the library is initialized, and shutdown
  // requires that all connections are closed. The steps sit in a void function because ASSERT_EQ
  // returns on failure, which a constructor or destructor does not allow.
  static void restart(int uri) {
    ASSERT_EQ(sqlite3_shutdown(), SQLITE_OK);
    ASSERT_EQ(sqlite3_config(SQLITE_CONFIG_URI, uri), SQLITE_OK);
    ASSERT_EQ(sqlite3_initialize(), SQLITE_OK);
  }
};

TEST(ReferenceSchema, ReadsTheNamesItAttachesAsUrisWhateverSqlitesDefault) {
  // Declared first so that it is destroyed last, after db has closed; its destructor shuts SQLite
  // down again.
  const UriNamesOffByDefault uri_off;
  // Read as a URI, mode=memory makes this an in-memory database, so the folder need not exist.
  // Read as a path, it names a file in a folder that does not exist.
  constexpr std::string_view kAttach =
      "ATTACH DATABASE 'file:/nonexistent-kova-reference/aux?mode=memory' AS aux;";
  // Without URI names the name is a path, which cannot be opened.
  {
    Connection plain = must(Connection::open(":memory:"));
    // This failure proves that the switch took effect; without it the final check could pass on a
    // build that has URI names on by default.
    EXPECT_FALSE(plain.execute_batch(kAttach).has_value());
  }
  Connection db = must(Connection::open(":memory:"));
  constexpr std::string_view kNotes = "CREATE TABLE notes (id TEXT PRIMARY KEY, title TEXT);";
  exec(db, kNotes);
  const std::string_view tables[] = {"notes"};
  // The reference can be built only if its own connection turns URI names on, since the default is
  // off here.
  const std::string_view attaching[] = {kAttach, kNotes};
  EXPECT_TRUE(matches_reference(db, attaching, tables).has_value());
}

}  // namespace
}  // namespace kova::sql
