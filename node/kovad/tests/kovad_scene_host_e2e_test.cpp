// The real kovad on a real store file: repeated starts and orderly stops, the
// recovery of an operation an earlier run left unfinished, and a store file
// that is refused.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "kova/contracts/day.h"
#include "kova/contracts/envelope.h"
#include "kova/contracts/timestamp.h"
#include "kova/core/planning_context.h"
#include "kova/node_host/host_core.h"
#include "kova/node_host/planning_context.h"
#include "kova/node_host/testing/day_creation.h"
#include "kova/store/admission.h"
#include "kovad_fixture.h"

namespace kova::daemon::testing {
namespace {

using namespace std::chrono_literals;

using node_host::testing::uuid;

class KovadStore : public DaemonTest {
 protected:
  void SetUp() override { past_first_run(); }

  // Starts kovad, quits it and checks the orderly exit.
  void run_once() {
    ASSERT_NO_FATAL_FAILURE(start(kKovad));
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(quit_daemon(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    EXPECT_FALSE(std::filesystem::exists(door_path()));
  }

  // The journal record of `operation`, read from the store file.
  std::optional<engine::JournalRecord> record_of(const contracts::Uuid& operation) {
    auto store = store::admission::open(store_path().string());
    if (!store) return std::nullopt;
    auto found = store->lookup(engine::ByOperation{operation});
    if (!found || !found->has_value()) return std::nullopt;
    return std::move(**found);
  }
};

TEST_F(KovadStore, StartsAndQuitsFiveTimesInARow) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    ASSERT_NO_FATAL_FAILURE(run_once());
  }
  EXPECT_TRUE(std::filesystem::exists(store_path()));
}

TEST_F(KovadStore, AnOperationLeftClaimedIsEndedAtTheFirstStartOnly) {
  // An earlier run admitted and claimed the creation of a task, then stopped.
  const contracts::Uuid intent_id = uuid("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f0");
  const node_host::testing::DayCreation creation =
      node_host::testing::day_creation(intent_id, node_host::testing::at(10));
  {
    auto store = store::admission::open(store_path().string());
    ASSERT_TRUE(store.has_value());
    ASSERT_TRUE(node_host::testing::seed_claimed(*store, creation).has_value());
  }
  const contracts::Uuid operation_id = creation.context.operation_id;
  ASSERT_EQ(record_of(operation_id)->state, contracts::OperationState::Claimed);

  ASSERT_NO_FATAL_FAILURE(run_once());
  const std::optional<engine::JournalRecord> ended = record_of(operation_id);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->state, contracts::OperationState::Unknown);
  ASSERT_TRUE(ended->receipt.has_value());
  EXPECT_EQ(ended->receipt->outcome, contracts::ReceiptOutcome::Unknown);

  ASSERT_NO_FATAL_FAILURE(run_once());
  EXPECT_EQ(record_of(operation_id), ended);
}

TEST_F(KovadStore, AStoreFileThatIsRefusedEndsTheDaemonWithTheStoresStatusAndIsLeftAlone) {
  std::ofstream(store_path(), std::ios::binary)
      << std::string(4096, 'k') << "this is not an SQLite file\n";
  const std::string before = testkit::read_file(store_path());

  // The scene host fails, once more a second later, and the daemon ends.
  DaemonProcess daemon(kKovad, data_dir());
  EXPECT_EQ(daemon.wait_exit(20s), 7);
  EXPECT_TRUE(testkit::read_file(store_path()) == before) << "the file was changed";
  EXPECT_FALSE(std::filesystem::exists(door_path()));
}

}  // namespace
}  // namespace kova::daemon::testing
