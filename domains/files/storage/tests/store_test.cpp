// The store's discovery methods on a store file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/files_storage/discovery.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/store/admission.h"
#include "kova/store/sqlite_store.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/temp_dir.h"

namespace store_test {

namespace fs = kova::files_storage;
using kova::sql::Connection;

// Exercises the store's discovery calls against a fresh store file for each test. Rows and scope
// changes go in through with_connection, and the store's own methods then read the same database.
// The tests cover the cap and order of the scope list, the way authorization and publishing depend
// on a scope's current revision, and the results once the tables are gone.
class StoreDiscovery : public ::testing::Test {
 protected:
  StoreDiscovery() : store(*kova::store::testing::open_new_store(dir.file("kova.sqlite3"))) {}

  // Must stay declared before store: members initialise in declaration order, and the constructor
  // takes the file's path from dir. Destruction runs in reverse, so the store goes before its
  // directory.
  kova::testkit::TempDir dir;
  kova::store::SqliteStore store;
};

TEST_F(StoreDiscovery, ScopesListTheFirstThirtyTwoActiveInPathOrder) {
  // More active rows than registration allows, as an older store may hold.
  store.with_connection([](Connection& db) {
    auto insert = db.prepare("INSERT INTO discovery_scopes VALUES(?1,0,?2,1,0,0,1,0)");
    ASSERT_TRUE(insert);
    // Paths run from /s100 to /s144; starting at 100 keeps three digits, so text order matches
    // numeric order. The first 40 are active, leaving eight active rows beyond the 32 listed.
    for (int i = 0; i < 45; ++i) {
      ASSERT_TRUE(insert->bind("/s" + std::to_string(100 + i), i < 40 ? 1 : 0));
      ASSERT_TRUE(insert->execute());
    }
  });
  const auto listed = store.discovery_scopes();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 32U);
  EXPECT_EQ(listed->front().path, "/s100");
  EXPECT_EQ(listed->back().path, "/s131");
}

TEST_F(StoreDiscovery, PublishAndAuthorizationFollowTheRevision) {
  const auto revision = store.with_connection(
      [](Connection& db) { return fs::scope::register_scope(db, "/d", false); });
  // Later literals rely on this first registration giving revision 1.
  ASSERT_EQ(revision, 1U);
  EXPECT_TRUE(store.discovery_authorized("/d", 1));
  EXPECT_FALSE(store.discovery_authorized("/d", 2));
  EXPECT_FALSE(store.discovery_authorized("/e", 1));
  const fs::DiscoveryPublication publication{.path = "/d",
                                             .revision = 1,
                                             .indexed_at_ms = 9,
                                             .entries = 1,
                                             .skipped = 0,
                                             .content = false,
                                             .incomplete = false};
  const std::vector<fs::DiscoveryEntry> entries = {
      {.path = "/d/a", .name = "a", .body = "", .size = 1, .modified_ms = 1, .truncated = false,
       .kind = fs::EntryKind::File}};
  EXPECT_EQ(store.discovery_publish(publication, entries), true);
  ASSERT_TRUE(store.with_connection([](Connection& db) { return fs::scope::revoke(db, "/d"); }));
  // Inactive at its own revision, and a publication of the old walk lands nowhere.
  EXPECT_FALSE(store.discovery_authorized("/d", 2));
  // The publication still carries revision 1, which the revocation has outdated.
  EXPECT_EQ(store.discovery_publish(publication, entries), false);
  EXPECT_TRUE(store.discovery_scopes()->empty());
}

TEST_F(StoreDiscovery, AuthorizationReadsAFailureAsFalse) {
  ASSERT_EQ(store.with_connection(
                [](Connection& db) { return fs::scope::register_scope(db, "/d", false); }),
            1U);
  ASSERT_TRUE(store.discovery_authorized("/d", 1));
  store.with_connection([](Connection& db) {
    // The entries table goes first, and enforcement is off so that references between tables
    // cannot stop a drop.
    ASSERT_TRUE(db.execute_batch(
        "PRAGMA foreign_keys=OFF; DROP TABLE discovery_entries; DROP TABLE discovery_scopes;"));
  });
  EXPECT_FALSE(store.discovery_authorized("/d", 1));
  // Here the result itself is false, unlike the successful but empty list after a revocation.
  EXPECT_FALSE(store.discovery_scopes());
}

}  // namespace store_test
