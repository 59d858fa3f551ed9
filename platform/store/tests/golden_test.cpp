// The schema every store is held to, pinned. Migration texts are frozen once
// released: a changed byte would make every user's store be refused, and a
// SQLite that writes generated DDL differently (full-text shadow tables,
// renamed tables) would too. Both show up here first.
//
// To review a deliberate change, run with KOVA_UPDATE_GOLDEN=1 and read the diff.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "kova/base/hex.h"
#include "kova/sql/schema.h"
#include "kova/store/schema_fingerprint.h"
#include "kova_test_paths.h"
#include "store_test_support.h"

namespace kova::store {
namespace {

using testing::connect;
using testing::must;
using testing::TempDir;

std::string golden_path(std::string_view name) {
  return std::string(KOVA_STORE_GOLDEN_DIR) + "/" + std::string(name);
}

void check_golden(std::string_view name, const std::string& actual) {
  const std::string path = golden_path(name);
  if (const char* update = std::getenv("KOVA_UPDATE_GOLDEN"); update && *update == '1') {
    std::ofstream(path, std::ios::binary) << actual;
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(expected.str(), actual) << "golden file " << path;
}

TEST(Golden, SchemaOfAFreshStore) {
  TempDir dir;
  { auto store = must(admission::open(dir.file("kova.sqlite3"))); }
  sql::Connection db = connect(dir.file("kova.sqlite3"));
  std::string text;
  for (const sql::SchemaObject& o : must(sql::read_schema_objects(db))) {
    text += "-- " + o.type + " " + o.name + " on " + o.tbl_name + "\n" + o.sql + "\n\n";
  }
  check_golden("schema.sql", text);
  // The replayed catalogue agrees with what admission built on disk.
  const auto schemas = must(expected_schemas(catalogue()));
  EXPECT_TRUE(compare_schema(db, schemas.back()).has_value());
}

TEST(Golden, MigrationChecksums) {
  std::string text;
  for (const Migration& m : catalogue()) {
    text +=
        std::to_string(m.version) + " " + std::string(m.name) + " " + migration_checksum(m) + "\n";
  }
  text += "legacy " + must(legacy_adoption_checksum()) + "\n";
  check_golden("checksums.txt", text);
}

// The digests the catalogue records are its own and its replay's at the
// latest version; a new migration changes both, and this gives them anew.
TEST(Golden, RecordedSchemaDigests) {
  const RecordedSchema recorded = recorded_schema();
  const auto schemas = must(expected_schemas(catalogue()));
  EXPECT_EQ(base::hex_encode(recorded.catalogue), base::hex_encode(catalogue_digest(catalogue())));
  EXPECT_EQ(base::hex_encode(recorded.latest_schema),
            base::hex_encode(schema_digest(schemas.back())));
}

// The program's catalogue has its digests taken once; they are still its
// entries' own, and any other catalogue (a copy elsewhere, a prefix, one
// changed entry) is digested as it is.
TEST(Golden, DigestsTakenOnceAreOfTheEntriesAsTheyAre) {
  take_catalogue_digests();
  const std::span<const Migration> own = catalogue();
  std::vector<Migration> copy(own.begin(), own.end());
  EXPECT_EQ(catalogue_digest(copy), catalogue_digest(own));
  EXPECT_EQ(catalogue_digest(std::span(copy).first(3)), catalogue_digest(own.first(3)));
  EXPECT_NE(catalogue_digest(own.first(3)), catalogue_digest(own));
  for (std::size_t i = 0; i < own.size(); ++i) {
    EXPECT_EQ(migration_checksum(copy[i]), migration_checksum(own[i])) << own[i].name;
  }
  copy.back().sql = "CREATE TABLE changed (a);";
  EXPECT_NE(catalogue_digest(copy), catalogue_digest(own));
  EXPECT_NE(migration_checksum(copy.back()), migration_checksum(own.back()));
}

// A store spared the replay is one whose schema is byte for byte the
// latest; one in another layout, or a program's older catalogue, is
// replayed.
TEST(Golden, OnlyTheLatestSchemaByteForByteIsSparedTheReplay) {
  TempDir dir;
  { auto store = must(admission::open(dir.file("kova.sqlite3"))); }
  sql::Connection db = connect(dir.file("kova.sqlite3"));
  EXPECT_TRUE(must(schema_is_recorded_latest(db, catalogue())));
  EXPECT_FALSE(must(schema_is_recorded_latest(db, catalogue().first(kLatestVersion - 1))));
  must(db.execute_batch(
      "DROP INDEX tasks_by_day; CREATE INDEX tasks_by_day ON tasks (day_id, created_at, "
      "task_id);"));
  EXPECT_FALSE(must(schema_is_recorded_latest(db, catalogue())));
}

// The expected schemas are of one catalogue per process: a store is not
// vouched for by another catalogue's, an older program's prefix included.
TEST(Golden, ExpectedSchemasAreOfOneCatalogue) {
  forget_expected_schemas();
  sql::Connection db = must(sql::Connection::open_in_memory());
  must(testing::run_older_program(db, 3));
  must(expected_schemas(catalogue()));
  EXPECT_EQ(expected_schemas(catalogue().first(3)), std::unexpected(StoreFailure::Invalid));
  EXPECT_EQ(verify_schema_at_version(db, catalogue().first(3), 3),
            std::unexpected(StoreFailure::Invalid));
  EXPECT_TRUE(verify_schema_at_version(db, catalogue(), 3));
  forget_expected_schemas();
  EXPECT_TRUE(verify_schema_at_version(db, catalogue().first(3), 3));
  EXPECT_EQ(verify_schema_at_version(db, catalogue(), 3), std::unexpected(StoreFailure::Invalid));
  forget_expected_schemas();
}

}  // namespace
}  // namespace kova::store
