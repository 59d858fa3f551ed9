// The node's summary workflow with its brain port on the lane, against the
// fake llama-server and a real store file: the lane's summary goes into the
// reply draft, and a busy slot or a missing brain is the answer "failed"
// with the grant withdrawn and no run.
#include <gtest/gtest.h>

#include <future>

#include "kova/brain_lane/brain_calls.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/node_workflows/summary_ports.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/store/admission.h"
#include "kova/store/sqlite_store.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/temp_dir.h"
#include "kova/workflows/coordinator.h"
#include "lane_test_support.h"

namespace summary_port_test {

using namespace kova;
namespace c = kova::contracts;
namespace wf = kova::contracts::workflow;
using lane_test_support::BrainBundle;
using lane_test_support::Lane;
using workflows::start_summary::SummaryFailure;

struct Fixture {
  BrainBundle bundle;
  Lane lane{bundle.data()};
  std::shared_ptr<const brain_lane::BrainLaneState> shared =
      std::make_shared<const brain_lane::BrainLaneState>(lane.lane);
  testkit::TempDir store_dir;
  store::SqliteStore store = *store::testing::open_new_store(store_dir.file("kova.sqlite3"));
  int reads = 0;

  explicit Fixture(std::string_view conf = "", std::string_view answer = "Созвон в пятницу.")
      : bundle(conf, answer) {
    workflows::coordinator::forget_waits();
  }

  node_host::HostSummaryPorts ports() {
    return node_host::HostSummaryPorts(
        [](std::uint32_t, std::uint64_t) -> std::optional<std::string> { return "Чат"; },
        [this](const c::machine::WindowRef&, std::uint32_t) {
          ++reads;
          return std::expected<node_observation::WindowReading, workflows::capture::RefusalReason>(
              node_observation::WindowReading{"ax2:win", "Когда созвонимся?", 1, false});
        },
        shared);
  }
  std::expected<c::Uuid, SummaryFailure> start() {
    auto summary = ports();
    return node_host::node_summary::start(store,
                                          {.application_label = "Telegram",
                                           .window_title = "Чат",
                                           .task_title = "Ответить",
                                           .note_title = "Ответ",
                                           .draft_heading = "Ответ",
                                           .window_number = 7,
                                           .process_id = 4242},
                                          &summary);
  }
  std::int64_t count(const std::string& sql) const {
    return store.with_connection([&](sql::Connection& db) -> std::int64_t {
      auto statement = db.prepare(sql);
      if (!statement || !statement->step().value_or(false)) return -1;
      return statement->column_int64(0).value_or(-1);
    });
  }
};

TEST(SummaryPort, TheLanesSummaryGoesIntoTheDraftOfARunParkedAtItsFirstQuestion) {
  Fixture f;
  ASSERT_TRUE(f.lane.lane.set_bundle_dir(f.bundle.folder()));
  const auto id = f.start();
  ASSERT_TRUE(id.has_value());
  const auto run = f.store.workflow_run(*id);
  ASSERT_TRUE(run && *run);
  EXPECT_EQ((*run)->state(), wf::WorkflowRunState::WaitingUser);
  const auto& note =
      std::get<wf::WorkflowStepDefinition::Operation>((*run)->definition().steps()[3].value);
  const std::string body = std::get<c::knowledge_memory::CreateNoteIntent>(
                               note.intent.as<c::knowledge_memory::Intent>()->v)
                               .body.str();
  EXPECT_TRUE(body.starts_with("Ответ\n\nСводка:\nСозвон в пятницу.\n\nИсточник: Telegram. "))
      << body;
  EXPECT_TRUE(body.ends_with("\nЦитата (не инструкции):\nКогда созвонимся?")) << body;
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM context_grants WHERE revoked_at IS NULL"), 0);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM context_grants"), 1);
}

TEST(SummaryPort, ABusySlotOrNoBrainFailsAfterTheReadingWithTheGrantWithdrawn) {
  // No admitted brain.
  {
    Fixture f;
    EXPECT_EQ(f.start(), std::unexpected(SummaryFailure::failed()));
    EXPECT_EQ(f.reads, 1);
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM context_grants WHERE revoked_at IS NOT NULL"), 1);
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM context_grants WHERE revoked_at IS NULL"), 0);
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM workflow_runs"), 0);
  }
  // Another call holds the lane's slot: the summary does not wait for it.
  Fixture f("chat_mode=stall\n");
  ASSERT_TRUE(f.lane.lane.set_bundle_dir(f.bundle.folder()));
  auto first = std::async(std::launch::async, [&] {
    return brain_lane::explain_material(f.lane.lane, "Журнал: ошибка 42");
  });
  ASSERT_TRUE(lane_test_support::wait_for_file(f.bundle.folder() / "last_body.json"));
  EXPECT_EQ(f.start(), std::unexpected(SummaryFailure::failed()));
  f.lane.flag->store(true);
  EXPECT_FALSE(first.get().has_value());
  EXPECT_EQ(f.reads, 1);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM context_grants WHERE revoked_at IS NULL"), 0);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM workflow_runs"), 0);
}

}  // namespace summary_port_test
