// A skill of the core pack that pauses, through the node as the daemon runs
// it: a task typed in is created, the pack runs after it, and the pause
// holds the script for the time it may take, never for as long as it asks.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bundle_fixture.h"
#include "kova/node_host/create_task.h"
#include "kova/node_skills/pack.h"
#include "kova/session/session_action.h"
#include "kova/task_storage/current_tasks.h"
#include "node_screens_test_support.h"

namespace kova::node_host::testing {
namespace {

namespace mb = model_bundle_fixture;

// The process's pack primed natively again when a test ends.
struct NativePackAfterwards {
  NativePackAfterwards() = default;
  NativePackAfterwards(const NativePackAfterwards&) = delete;
  NativePackAfterwards& operator=(const NativePackAfterwards&) = delete;
  ~NativePackAfterwards() { node_skills::prime_again_native(); }
};

class SkillPauseTest : public NodeScreensTest {
 protected:
  // Primes the process with a pack, signed by test key 1, of `script`.
  void prime(const std::string& script) {
    const std::filesystem::path folder = dir_.path() / "core";
    std::filesystem::remove_all(folder);
    mb::Spec spec;
    spec.bundle_id = std::string(node_skills::kCorePackId);
    spec.kind = mb::m::ModelKind::Skill;
    spec.platform = mb::m::ModelPlatform::Any;
    spec.architecture = mb::m::ModelArchitecture::Any;
    spec.role = mb::m::BundleFileRole::SkillScript;
    spec.files = {{"pause.rhai", script}};
    mb::write_bundle(folder, spec);
    node_skills::prime_again_with(folder, mb::ring_text({{1, 1, false, {mb::grant(spec)}}}));
    ASSERT_TRUE(skills::pack_admitted());
  }

  [[nodiscard]] bool has_task(const std::string& title) const {
    const auto tasks = task_storage::current_task_projections(*node_->host().store()).value();
    return std::ranges::any_of(tasks, [&](const auto& task) { return task.title.str() == title; });
  }

  NativePackAfterwards native_afterwards_;
};

TEST_F(SkillPauseTest, APauseHoldsTheScriptForTheTimeItMayTakeAndItsProposalFollows) {
  struct Case {
    const char* name;
    const char* pause;
    std::chrono::milliseconds at_least;
  };
  const std::vector<Case> cases{
      {"none", "sleep(0); sleep(-3); sleep(-0.5);", std::chrono::milliseconds(0)},
      {"a fraction", "sleep(0.3);", std::chrono::milliseconds(300)},
      // An hour asked: the run's whole pause, a second, then the script goes on.
      {"an hour", "sleep(3600);", std::chrono::milliseconds(1000)},
      {"twice past the pause", "sleep(0.7); sleep(0.7);", std::chrono::milliseconds(1000)},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string follow_up = "После паузы " + std::to_string(++n);
    ASSERT_NO_FATAL_FAILURE(prime(std::string("// kova:trigger after_task\n") + c.pause +
                                  " propose_task(\"" + follow_up + "\");\n"));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(node_->dispatch_session_action(
        session::action::CreateTaskFromText{.text = "Позвонить маме " + std::to_string(n)}));
    (void)settle();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(has_task("Позвонить маме " + std::to_string(n)));
    EXPECT_TRUE(has_task(follow_up));
    EXPECT_GE(took, c.at_least);
    // Never the hour.
    EXPECT_LT(took, std::chrono::seconds(60));
  }
}

}  // namespace
}  // namespace kova::node_host::testing
