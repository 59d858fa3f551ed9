// A routine of the old routines file as the node shows it: listed through
// the routines screen, its own screen gives the creation time the file
// kept, in local time.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "kova/contracts/request_binding.h"
#include "kova/routines/routine.h"
#include "kova/session/routine_actions.h"
#include "kova/session/session_action.h"
#include "node_screens_test_support.h"
#include "zone_test_support.h"

namespace kova::node_host::testing {
namespace {

namespace c = kova::contracts;

// The node's screens in the fixed zone UTC+3; the zone is set before the
// node starts and given back once it is gone.
class ImportedRoutineNodeTest : public NodeScreensTest {
 protected:
  void SetUp() override {
    zone_.emplace("<+03>-3");
    NodeScreensTest::SetUp();
  }
  void TearDown() override {
    node_.reset();
    NodeScreensTest::TearDown();
    zone_.reset();
  }

 private:
  std::optional<LocalZone> zone_;
};

TEST_F(ImportedRoutineNodeTest, AnImportedRoutineShowsTheCreationTimeItsFileKept) {
  const routines::SavedRoutine old{
      .id = c::Uuid::new_v4().to_string(),
      .name = "Утро",
      .steps = {routines::RoutineStep{routines::RoutineStep::App{"Telegram"}}},
      .created_at = *c::parse_canonical_submitted_at("2024-05-17T06:45:30.250Z"),
      .revision = 3};
  std::ofstream(dir_.path() / "routines.json")
      << R"({"routines":[)" << routines::saved_routine_json(old) << "]}";

  ASSERT_TRUE(node_->dispatch_session_action(
      session::action::Routine{session::routine_action::ListRoutines{}}));
  const Show list = settled();
  EXPECT_EQ(list.view.name, "Рутины");
  const Show routine = act(list, "Утро");
  EXPECT_EQ(routine.view.name, "Утро");
  ASSERT_FALSE(routine.view.facts.empty());
  EXPECT_EQ(routine.view.facts[0].label, "Создана");
  EXPECT_EQ(routine.view.facts[0].value, "17.05 09:45");
}

}  // namespace
}  // namespace kova::node_host::testing
