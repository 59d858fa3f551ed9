// Task creation with the core skill pack on a real store through the real
// engine: a pack signed with a test key proposes a follow-up task once,
// also when the request is replayed; a tampered pack leaves creation
// working without skills. Each test primes the process's pack again and
// leaves the native priming behind, so the suites hold in any order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bundle_fixture.h"
#include "kova/node_host/create_task.h"
#include "kova/node_skills/pack.h"
#include "kova/testkit/files.h"
#include "kova/task_storage/current_tasks.h"
#include "worker_test_support.h"

namespace kova::node_host::testing {
namespace {

namespace mb = model_bundle_fixture;

constexpr std::string_view kFollowUp =
    "// kova:trigger after_task\n"
    "if subject.starts_with(\"Позвонить\") { propose_task(\"Подготовиться к звонку\");"
    " say(\"Добавлю подготовку.\"); }\n";

CreateTaskRequest call_request() {
  return CreateTaskRequest{.intent_id = "4a6a2c1e-8b4d-4e7f-9a10-2b3c4d5e6f71",
                           .title = "Позвонить маме",
                           .day_id = "2026-12-15",
                           .submitted_at = "2026-12-15T09:30:00.000Z",
                           .due_at = std::nullopt,
                           .project_id = std::nullopt,
                           .recurrence = std::nullopt};
}

// The pack folder signed with test key 1, and the ring that trusts it.
struct TestPack {
  mb::Spec spec;
  std::string ring;
  explicit TestPack(const std::filesystem::path& folder) {
    spec.bundle_id = std::string(node_skills::kCorePackId);
    spec.kind = mb::m::ModelKind::Skill;
    spec.platform = mb::m::ModelPlatform::Any;
    spec.architecture = mb::m::ModelArchitecture::Any;
    spec.role = mb::m::BundleFileRole::SkillScript;
    spec.files = {{"follow-up.rhai", std::string(kFollowUp)}};
    mb::write_bundle(folder, spec);
    ring = mb::ring_text({{1, 1, false, {mb::grant(spec)}}});
  }
};

// The process's pack primed natively again when a test ends, as a later
// suite in the same process expects it.
struct NativePackAfterwards {
  NativePackAfterwards() = default;
  NativePackAfterwards(const NativePackAfterwards&) = delete;
  NativePackAfterwards& operator=(const NativePackAfterwards&) = delete;
  ~NativePackAfterwards() { node_skills::prime_again_native(); }
};

class CreateTaskWithSkills : public WorkerStore {
 protected:
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    const auto tasks = task_storage::current_task_projections(*store_).value();
    for (const auto& task : tasks) {
      out.push_back(task.title.str());
    }
    std::ranges::sort(out);
    return out;
  }
  ScopedDataDir data_dir_{dir_.path()};
  NativePackAfterwards native_afterwards_;
};

TEST_F(CreateTaskWithSkills, TheProposedTaskIsCreatedOnceAlsoWhenTheRequestIsReplayed) {
  const TestPack pack(dir_.path() / "core");
  node_skills::prime_again_with(dir_.path() / "core", pack.ring);
  ASSERT_TRUE(skills::pack_admitted());

  const auto first = run_create_task_job(*store_, call_request());
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->speech, std::vector<std::string>{"Добавлю подготовку."});
  EXPECT_EQ(titles(), (std::vector<std::string>{"Подготовиться к звонку", "Позвонить маме"}));

  const auto again = run_create_task_job(*store_, call_request());
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(again->speech.empty());
  EXPECT_EQ(titles().size(), 2U);
}

// The episodes the skills read: none yet on a new store, and nothing at all
// (not an empty list) when the read fails.
TEST_F(CreateTaskWithSkills, MemoryEpisodesAreEmptyOnANewStoreAndNothingWhenTheReadFails) {
  const auto fresh = skills::memory_episodes(*store_);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_TRUE(fresh->empty());
  ASSERT_TRUE(store_->with_connection(
      [](sql::Connection& db) { return db.execute_batch("DROP TABLE memory_episodes"); }));
  EXPECT_FALSE(skills::memory_episodes(*store_).has_value());
}

// The reply's job leaves the proposal stored in the journal, not yet a task;
// whether the daemon carries it on after the reply or stops first and
// recovers at its next start, the proposal becomes its task once.
TEST_F(CreateTaskWithSkills, TheReplyGoesBeforeTheProposalAndAStopBetweenLosesNone) {
  const TestPack pack(dir_.path() / "core");
  node_skills::prime_again_with(dir_.path() / "core", pack.ring);
  ASSERT_TRUE(skills::pack_admitted());

  struct Case {
    const char* name;
    bool stops_before_carrying_on;
  };
  const Case cases[] = {{"carried on after the reply", false},
                        {"stopped before, recovered at start", true}};
  for (const Case& c : cases) {
    const std::string path =
        dir_.file(c.stops_before_carrying_on ? "stopped.sqlite3" : "carried.sqlite3");
    store_.reset();
    store_.emplace(store::testing::open_new_store(path).value());
    const auto replied = run_create_task_reply_job(*store_, call_request());
    ASSERT_TRUE(replied.has_value()) << c.name;
    EXPECT_EQ(replied->operation.status, OperationView::Status::Succeeded) << c.name;
    EXPECT_EQ(replied->speech, std::vector<std::string>{"Добавлю подготовку."}) << c.name;
    ASSERT_EQ(replied->proposed.size(), 1U) << c.name;
    EXPECT_EQ(replied->proposed[0].title, "Подготовиться к звонку") << c.name;
    EXPECT_EQ(titles(), std::vector<std::string>{"Позвонить маме"}) << c.name;

    if (c.stops_before_carrying_on) {
      // The next start: the store opened again, interrupted operations
      // carried on before anything else.
      store_.reset();
      store_.emplace(store::testing::open_new_store(path).value());
      HostEffects effects = HostEffects::create(*store_);
      const auto unrecovered = effects.recover_interrupted();
      ASSERT_TRUE(unrecovered.has_value()) << c.name;
      EXPECT_EQ(*unrecovered, 0U) << c.name;
    } else {
      skills::carry_on_proposed_tasks(*store_, replied->proposed);
    }
    EXPECT_EQ(titles(), (std::vector<std::string>{"Подготовиться к звонку", "Позвонить маме"}))
        << c.name;
    // Carried on again (a late follow-up after the recovery): no second task.
    skills::carry_on_proposed_tasks(*store_, replied->proposed);
    EXPECT_EQ(titles().size(), 2U) << c.name;
  }
}

TEST_F(CreateTaskWithSkills, APackHandedOutStaysUsableWhenTheProcessPrimesAgain) {
  const TestPack pack(dir_.path() / "core");
  node_skills::prime_again_with(dir_.path() / "core", pack.ring);
  const kova::skills::SkillPack* held = node_skills::core_pack();
  ASSERT_NE(held, nullptr);

  node_skills::prime_again_with(dir_.path() / "none", pack.ring);
  EXPECT_FALSE(skills::pack_admitted());
  node_skills::prime_again_with(dir_.path() / "core", pack.ring);
  EXPECT_NE(node_skills::core_pack(), held);

  const node_skills::SkillRunOutcome ran = node_skills::run_pack_with(
      *held, kova::skills::SkillTrigger::AfterTask, node_skills::HostData{},
      node_skills::AcceptFlags{.speech = true, .task_title = true}, "Позвонить маме");
  EXPECT_EQ(ran.speech, std::vector<std::string>{"Добавлю подготовку."});
}

class CreateTaskWithATamperedPack : public WorkerStore {
 protected:
  ScopedDataDir data_dir_{dir_.path()};
  NativePackAfterwards native_afterwards_;
};

TEST_F(CreateTaskWithATamperedPack, CreatesTheTaskWithoutSkills) {
  const TestPack pack(dir_.path() / "core");
  kova::testkit::write_file(dir_.path() / "core" / "follow-up.rhai",
                 std::string(kFollowUp) + "propose_task(\"Чужая задача\");\n");
  node_skills::prime_again_with(dir_.path() / "core", pack.ring);
  EXPECT_FALSE(skills::pack_admitted());

  const auto created = run_create_task_job(*store_, call_request());
  ASSERT_TRUE(created.has_value());
  EXPECT_TRUE(created->speech.empty());
  EXPECT_EQ(task_storage::current_task_projections(*store_).value().size(), 1U);
}

}  // namespace
}  // namespace kova::node_host::testing
