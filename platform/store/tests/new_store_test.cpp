// The new stores the tests start from are the stores a first admission
// makes: the same schema, rows and stamps, and a device identity of their own.

#include "kova/store/testing/new_store.h"

#include <gtest/gtest.h>

#include <string>

#include "store_test_support.h"

namespace kova::store::testing {
namespace new_store_test {

// The dump of the store at `path` with its device identity blanked.
std::string without_identity(const std::string& path) {
  const std::string id = [&] {
    sql::Connection db = connect(path);
    return query_text(db, "SELECT device_id FROM sync_identity");
  }();
  std::string text = dump_file(path);
  const std::size_t at = text.find(id);
  if (at != std::string::npos) text.replace(at, id.size(), "<device>");
  EXPECT_EQ(text.find(id), std::string::npos) << "the identity appears once";
  return text;
}

TEST(NewStore, IsTheStoreAFirstAdmissionMakesWithAnIdentityOfItsOwn) {
  TempDir dir;
  const std::string first = dir.file("first.sqlite3");
  { must(admission::open(first), "first admission"); }
  const std::string copies[] = {dir.file("a.sqlite3"), dir.file("b.sqlite3")};
  std::vector<contracts::Uuid> identities;
  for (const std::string& path : copies) {
    SqliteStore store = must(open_new_store(path), path);
    identities.push_back(must(store.sync_identity()));
  }
  identities.push_back(must(must(admission::open(first), "reopen").sync_identity()));
  EXPECT_NE(identities[0], identities[1]);
  EXPECT_NE(identities[0], identities[2]);
  EXPECT_NE(identities[1], identities[2]);
  for (const std::string& path : copies) {
    EXPECT_EQ(without_identity(path), without_identity(first)) << path;
  }
  EXPECT_EQ(snapshot_count(dir.path()), 0u);
}

// An existing file is admitted as it is.
TEST(NewStore, AnExistingFileIsOnlyAdmitted) {
  TempDir dir;
  const std::string path = dir.file("kova.sqlite3");
  { must(admission::open(path)); }
  const std::string before = dump_file(path);
  { must(open_new_store(path), "existing"); }
  EXPECT_EQ(dump_file(path), before);
}

}  // namespace new_store_test
}  // namespace kova::store::testing
