#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "effects_test_support.h"
#include "host_test_support.h"
#include "kova/node_host/host_core.h"
#include "kova/node_host/host_runtime.h"
#include "kova/node_runtime/lock_file.h"
#include "kova/sql/connection.h"
#include "kova/store/admission.h"
#include "kova/task_storage/current_tasks.h"

namespace kova::node_host::testing {
namespace {

namespace lock_file = node_runtime::instance::lock_file;

std::optional<node_runtime::InstanceOwner> take_folder(const std::filesystem::path& dir) {
  auto outcome = lock_file::try_lock(dir);
  if (!outcome) return std::nullopt;
  auto* owner = std::get_if<node_runtime::InstanceOwner>(&*outcome);
  if (owner == nullptr) return std::nullopt;
  return std::move(*owner);
}

std::optional<engine::JournalRecord> record_of(store::SqliteStore& store,
                                               const contracts::Uuid& operation_id) {
  auto found = store.lookup(engine::ByOperation{operation_id});
  if (!found || !found->has_value()) return std::nullopt;
  return std::move(**found);
}

class OwnedStart : public ::testing::Test {
 protected:
  std::filesystem::path store_path() const { return dir_.path() / "kova.sqlite3"; }

  TempFolder dir_;
  ScopedDataDir data_{dir_.path()};
};

TEST_F(OwnedStart, AnOperationLeftClaimedIsEndedOnceAtStart) {
  const contracts::Uuid intent_id = uuid("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f0");
  const DayCreation creation = day_creation(intent_id, at(10));
  {
    // An earlier run admitted and claimed the operation, then stopped.
    store::SqliteStore store = *store::admission::open(store_path().string());
    const auto operation = seed_claimed(store, creation);
    ASSERT_TRUE(operation.has_value());
    ASSERT_EQ(record_of(store, *operation)->state, contracts::OperationState::Claimed);
  }

  std::optional<engine::JournalRecord> ended;
  {
    auto owner = take_folder(dir_.path());
    ASSERT_TRUE(owner.has_value());
    auto owned = host_runtime::initialize_owned(std::move(*owner));
    ASSERT_TRUE(owned.has_value());
    ended = record_of(owned->store, creation.context.operation_id);
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->state, contracts::OperationState::Unknown);
    ASSERT_TRUE(ended->receipt.has_value());
    EXPECT_EQ(ended->receipt->outcome, contracts::ReceiptOutcome::Unknown);
    // Nothing was run again: no task was written.
    EXPECT_EQ(task_storage::current_task_projections(owned->store)->size(), 0U);
    // Nothing was left: no retry, and nothing in the diagnostics log.
    EXPECT_EQ(owned->unrecovered, 0U);
    host_runtime::retry_recovery(*owned);
    EXPECT_TRUE(diag_lines(dir_.path()).empty());
  }

  // The next start finds nothing to do and leaves the ended record alone.
  auto owner = take_folder(dir_.path());
  ASSERT_TRUE(owner.has_value());
  auto owned = host_runtime::initialize_owned(std::move(*owner));
  ASSERT_TRUE(owned.has_value());
  EXPECT_EQ(record_of(owned->store, creation.context.operation_id), ended);
  // The owned runtime holds the folder.
  EXPECT_FALSE(take_folder(dir_.path()).has_value());
}

// What the start's recovery cannot end is counted, kept for the retry and
// written to the diagnostics log, without naming the operation; so is what
// a retry still leaves, or could not get to for a busy journal.
TEST_F(OwnedStart, WhatRecoveryCannotEndIsCountedInTheDiagnosticsLog) {
  const contracts::Uuid intent_id = uuid("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f0");
  const DayCreation creation = day_creation(intent_id, at(10));
  {
    store::SqliteStore store = *store::admission::open(store_path().string());
    ASSERT_TRUE(seed_claimed(store, creation).has_value());
  }

  auto owner = take_folder(dir_.path());
  ASSERT_TRUE(owner.has_value());
  auto owned = host_runtime::initialize_owned(std::move(*owner), &before_the_claim);
  ASSERT_TRUE(owned.has_value());
  EXPECT_EQ(owned->unrecovered, 1U);
  EXPECT_EQ(record_of(owned->store, creation.context.operation_id)->state,
            contracts::OperationState::Claimed);
  EXPECT_EQ(diag_lines(dir_.path()),
            std::vector<std::string>{"\"event\":\"recovery.unrecovered\",\"pass\":\"start\","
                                     "\"unrecovered\":1,\"complete\":true}"});

  host_runtime::retry_recovery(*owned, &before_the_claim);
  EXPECT_EQ(owned->unrecovered, 1U);
  EXPECT_EQ(record_of(owned->store, creation.context.operation_id)->state,
            contracts::OperationState::Claimed);
  const std::vector<std::string> lines = diag_lines(dir_.path());
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[1],
            "\"event\":\"recovery.unrecovered\",\"pass\":\"retry\",\"unrecovered\":1,"
            "\"complete\":true}");

  {
    // Another connection holds the write lock past the store's busy wait:
    // the retry stops, and its line says the count is the one it began with.
    auto other = sql::Connection::open(store_path().string());
    ASSERT_TRUE(other.has_value());
    ASSERT_TRUE(other->execute_batch("BEGIN IMMEDIATE"));
    host_runtime::retry_recovery(*owned);
    ASSERT_TRUE(other->execute_batch("ROLLBACK"));
  }
  EXPECT_EQ(owned->unrecovered, 1U);
  EXPECT_EQ(diag_lines(dir_.path()).back(),
            "\"event\":\"recovery.unrecovered\",\"pass\":\"retry\",\"unrecovered\":1,"
            "\"complete\":false}");

  const std::string log = read_text(dir_.path() / "diag" / "events.jsonl");
  for (const contracts::Uuid& id : {creation.context.operation_id, intent_id}) {
    EXPECT_EQ(log.find(id.to_string()), std::string::npos);
  }
}

TEST_F(OwnedStart, ARefusedStoreIsLeftAloneAndTheFolderReleased) {
  struct Case {
    const char* name;
    void (*make)(const std::filesystem::path&);
  };
  const Case cases[] = {
      {"not a database",
       [](const std::filesystem::path& path) {
         write_text(path, std::string(4096, 'k') + "this is not an SQLite file\n");
       }},
      {"newer schema",
       [](const std::filesystem::path& path) {
         auto db = sql::Connection::open(path.string());
         ASSERT_TRUE(db.has_value());
         ASSERT_TRUE(db->execute_batch("CREATE TABLE kept (a); PRAGMA user_version = 9999;"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(store_path());
    c.make(store_path());
    const std::string before = read_text(store_path());
    ASSERT_FALSE(before.empty());

    auto owner = take_folder(dir_.path());
    ASSERT_TRUE(owner.has_value());
    auto owned = host_runtime::initialize_owned(std::move(*owner));
    ASSERT_FALSE(owned.has_value());
    EXPECT_TRUE(std::holds_alternative<store::AdmissionError>(owned.error().cause));
    EXPECT_EQ(read_text(store_path()), before);
    // Ownership was given up: the folder can be taken again at once.
    EXPECT_TRUE(take_folder(dir_.path()).has_value());
  }
}

}  // namespace
}  // namespace kova::node_host::testing
