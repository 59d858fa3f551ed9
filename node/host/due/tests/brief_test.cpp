// The morning brief and the evening report on a real store file, with a
// spoken-line queue of the test's own and the state file in a temporary
// folder.
#include "brief.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "kova/contracts/day.h"
#include "kova/contracts/projects.h"
#include "kova/core/spoken_report.h"
#include "kova/engine/engine.h"
#include "kova/node_host/host_core.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/planning_context.h"
#include "kova/node_host/task_operations.h"
#include "kova/store/admission.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/temp_dir.h"

namespace brief_test {

using namespace kova;
using namespace kova::node_host;
namespace cd = contracts::day;
using contracts::Timestamp;

constexpr std::int32_t kMoscow = 3 * 3600;
// 2026-12-15 at `hh:mm:ss` Moscow time.
tasks::LocalNow moscow(int hours, int minutes, int seconds) {
  const std::int64_t midnight_utc = 1797282000;  // 2026-12-15T00:00:00+03:00
  return {*Timestamp::from_parts(midnight_utc + hours * 3600 + minutes * 60 + seconds, 0), kMoscow};
}
const contracts::CivilDate kToday = *contracts::CivilDate::from_ymd(2026, 12, 15);

class BriefTest : public ::testing::Test {
 protected:
  BriefTest()
      : store_(*store::testing::open_new_store(dir_.file("kova.sqlite3"))),
        state_(brief::load_brief_state(dir_.path() / brief::kBriefFileName)) {}

  void create(std::string title, std::optional<Timestamp> due,
              std::optional<contracts::Uuid> project = std::nullopt,
              contracts::CivilDate day = kToday) {
    const contracts::TaskId task(contracts::Uuid::new_v4());
    const tasks::presentation::TaskRequest request{
        cd::Intent{cd::CreateTaskIntent{contracts::Uuid::new_v4(),
                                        *cd::TaskTitle::try_new(std::move(title)), due,
                                        std::nullopt, project}},
        tasks::day::PlanningTarget{task, day}};
    (void)dispatch_task_request(store_, request, types::OperationOrigin::manual(),
                                moscow(7, 0, 0).utc);
  }
  // A new project, which becomes the selected one; its id is the intent's.
  contracts::Uuid create_project(std::string name) {
    namespace p = contracts::projects;
    const contracts::Uuid intent = contracts::Uuid::new_v4();
    HostEffects effects = HostEffects::create(store_);
    HostEngineRuntime runtime;
    const engine::OperationEngine engine(effects.store(), effects, effects, runtime,
                                         host_core::services());
    const auto context =
        host_effects::planning_context(intent, moscow(7, 0, 0).utc, host_effects::NoBinding{});
    const auto outcome = engine.dispatch_intent_with_origin(
        types::OperationOrigin::manual(),
        contracts::Intent{p::Intent{
            p::CreateProjectIntent{intent, 0, *p::ProjectName::try_new(std::move(name))}}},
        context.for_domain(contracts::ContractDomain::Projects));
    EXPECT_TRUE(outcome && std::holds_alternative<engine::TerminalOutcome>(outcome->v));
    return intent;
  }
  void check(tasks::LocalNow now) {
    brief::brief_check(state_, store_, now, [this](std::string line) {
      if (lines_.size() >= capacity_) return false;
      lines_.push_back(std::move(line));
      return true;
    });
  }
  std::string file() {
    std::ifstream in(dir_.path() / brief::kBriefFileName);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  kova::testkit::TempDir dir_;
  store::SqliteStore store_;
  brief::BriefState state_;
  std::vector<std::string> lines_;
  std::size_t capacity_ = 4;
};

TEST_F(BriefTest, TheMorningBriefComesAtEightOnceAndWaitsForRoomInTheQueue) {
  create("купить хлеб", moscow(12, 0, 0).utc);
  check(moscow(7, 59, 59));
  EXPECT_TRUE(lines_.empty());
  EXPECT_EQ(file(), "");

  capacity_ = 0;  // a full queue: nothing decided, nothing written
  check(moscow(8, 0, 0));
  EXPECT_EQ(file(), "");
  EXPECT_EQ(state_.morning_decided_on, std::nullopt);

  capacity_ = 4;
  check(moscow(8, 1, 0));
  ASSERT_EQ(lines_.size(), 1U);
  EXPECT_NE(lines_[0].find("купить хлеб"), std::string::npos) << lines_[0];
  EXPECT_EQ(file(), R"({"morningDecidedOn":"2026-12-15","eveningDecidedOn":null})");
  check(moscow(9, 0, 0));
  EXPECT_EQ(lines_.size(), 1U);
  // A restart reads the decision back.
  EXPECT_EQ(brief::load_brief_state(dir_.path() / brief::kBriefFileName).morning_decided_on,
            kToday);
}

// The due watch's looks at the brief on its own clock before the morning:
// none while nothing is to decide, the next one at 08:00 itself, which
// offers the brief.
TEST_F(BriefTest, TheMorningBriefIsOfferedAtEightWithNoLookInTheMinutesBefore) {
  create("купить хлеб", moscow(12, 0, 0).utc);
  tasks::LocalNow now = moscow(5, 30, 0);
  const brief::OffsetAt fixed = [](std::int64_t) { return std::optional<std::int32_t>(kMoscow); };
  std::vector<std::int64_t> looks;
  while (lines_.empty() && looks.size() < 48) {
    check(now);
    looks.push_back(now.utc.seconds() - moscow(0, 0, 0).utc.seconds());
    now.utc = *Timestamp::from_parts(
        now.utc.seconds() + brief::next_look_in(state_, now, fixed).count(), 0);
  }
  EXPECT_EQ(looks, (std::vector<std::int64_t>{19800, 28800}));
  ASSERT_EQ(lines_.size(), 1U);
  EXPECT_NE(lines_[0].find("купить хлеб"), std::string::npos) << lines_[0];
}

TEST_F(BriefTest, AFirstCheckAtNineInTheEveningGivesOnlyTheReport) {
  create("купить хлеб", moscow(12, 0, 0).utc);
  check(moscow(21, 0, 0));
  ASSERT_EQ(lines_.size(), 1U);
  EXPECT_EQ(lines_[0].find("купить хлеб"), std::string::npos) << lines_[0];
  EXPECT_EQ(file(), R"({"morningDecidedOn":"2026-12-15","eveningDecidedOn":"2026-12-15"})");
  check(moscow(22, 0, 0));
  EXPECT_EQ(lines_.size(), 1U);
}

TEST_F(BriefTest, ADayWithoutTasksGivesOnlyTheSelectedProjectsLine) {
  const contracts::Uuid project = create_project("Ремонт");
  const contracts::CivilDate tomorrow = *contracts::CivilDate::from_ymd(2026, 12, 16);
  for (const char* title : {"купить краску", "вызвать мастера", "снять обои"}) {
    create(title, std::nullopt, project, tomorrow);
  }
  check(moscow(8, 0, 0));
  ASSERT_EQ(lines_.size(), 1U);
  EXPECT_EQ(lines_[0], (*core::spoken_project_brief("Ремонт", 3)).into_string());
  EXPECT_EQ(file(), R"({"morningDecidedOn":"2026-12-15","eveningDecidedOn":null})");
}

TEST(BriefLook, TheDueWatchLooksAtTheBriefWhenTheNextCheckHasSomethingToDecide) {
  using std::chrono::seconds;
  brief::BriefState decided;
  decided.morning_decided_on = tasks::local_date(moscow(9, 0, 0).utc, kMoscow);
  // The offset moves an hour east at 06:00 Moscow time (03:00 UTC), as when
  // the clocks are set forward.
  const std::int64_t forward_at = moscow(6, 0, 0).utc.seconds();
  const brief::OffsetAt fixed = [](std::int64_t) { return std::optional<std::int32_t>(kMoscow); };
  const brief::OffsetAt forward = [forward_at](std::int64_t at) {
    return std::optional<std::int32_t>(at < forward_at ? kMoscow : kMoscow + 3600);
  };
  const brief::OffsetAt unread = [](std::int64_t) { return std::optional<std::int32_t>(); };
  struct Case {
    const char* name;
    tasks::LocalNow now;
    const brief::BriefState& state;
    const brief::OffsetAt& offset_at;
    seconds look;
  };
  const brief::BriefState undecided;
  const Case cases[] = {
      {"five hours before the morning", moscow(3, 0, 0), undecided, fixed, seconds{18000}},
      {"the morning opens first", moscow(7, 30, 0), undecided, fixed, seconds{1800}},
      {"ten seconds to the morning", moscow(7, 59, 50), undecided, fixed, seconds{10}},
      {"the morning still undecided", moscow(9, 0, 0), undecided, fixed, seconds{60}},
      {"eleven hours to the evening", moscow(9, 0, 0), decided, fixed, seconds{39600}},
      {"to the evening", moscow(19, 15, 0), decided, fixed, seconds{2700}},
      {"a second to the evening", moscow(19, 59, 59), decided, fixed, seconds{1}},
      // 08:00 comes an hour sooner at the offset the morning will have.
      {"clocks set forward before the morning", moscow(3, 0, 0), undecided, forward,
       seconds{14400}},
      {"an offset that cannot be read", moscow(3, 0, 0), undecided, unread, seconds{18000}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(brief::next_look_in(c.state, c.now, c.offset_at), c.look) << c.name;
  }
}

TEST_F(BriefTest, StateFileForms) {
  struct Case {
    const char* text;
    std::optional<contracts::CivilDate> morning;
    std::optional<contracts::CivilDate> evening;
  };
  const auto day = [](int d) { return contracts::CivilDate::from_ymd(2026, 12, d); };
  const Case cases[] = {
      {R"({"morningDecidedOn":"2026-12-14","eveningDecidedOn":null})", day(14), std::nullopt},
      {R"({"eveningDecidedOn":"2026-12-13","morningDecidedOn":"2026-12-14","x":1})", day(14),
       day(13)},
      {R"({"decidedOn":"2026-12-12"})", day(12), std::nullopt},
      {R"({"morningDecidedOn":"2026-12-14"} x)", std::nullopt, std::nullopt},
      {R"({"morningDecidedOn":"2026-12-14","morningDecidedOn":"2026-12-13"})", std::nullopt,
       std::nullopt},
      {R"({"morningDecidedOn":"2026-12-14","eveningDecidedOn":"2026-12-13","eveningDecidedOn":null})",
       std::nullopt, std::nullopt},
      {R"({"morningDecidedOn":"14.12.2026"})", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {R"(["2026-12-14","2026-12-13"])", day(14), day(13)},
      {R"([null,"2026-12-13"])", std::nullopt, day(13)},
      {R"(["2026-12-14"])", std::nullopt, std::nullopt},
      {R"(["2026-12-14",null,null])", std::nullopt, std::nullopt},
      {R"(["2026-12-14",13])", std::nullopt, std::nullopt},
      {R"("2026-12-14")", std::nullopt, std::nullopt},
      {R"({"x":1,"x":2,"eveningDecidedOn":"2026-12-13"})", std::nullopt, day(13)},
      {R"({"decidedOn":"2026-12-12","morningDecidedOn":"2026-12-14"})", std::nullopt, std::nullopt},
  };
  const auto path = dir_.path() / "brief-case.json";
  for (const Case& c : cases) {
    std::ofstream(path) << c.text;
    const brief::BriefState state = brief::load_brief_state(path);
    EXPECT_EQ(state.morning_decided_on, c.morning) << c.text;
    EXPECT_EQ(state.evening_decided_on, c.evening) << c.text;
  }
}

TEST(BriefStateText, ErrorsSayWhatWasWrong) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {R"({"eveningDecidedOn":null,"eveningDecidedOn":"2026-12-13"})",
       "duplicate field `eveningDecidedOn`"},
      {R"({"decidedOn":null,"morningDecidedOn":null})", "duplicate field `morningDecidedOn`"},
      {R"({"morningDecidedOn":"2026-12-1"})",
       R"(invalid value: string "2026-12-1", expected a date YYYY-MM-DD or null)"},
      {R"(["2026-12-14"])", "invalid length 1, expected struct BriefState with 2 elements"},
      {R"(7)", "invalid type: integer `7`, expected struct BriefState"},
  };
  for (const Case& c : cases) {
    const auto read = brief::read_brief_state(c.text);
    ASSERT_FALSE(read.has_value()) << c.text;
    EXPECT_EQ(read.error().message(), c.error) << c.text;
  }
  const auto read = brief::read_brief_state(R"({"morningDecidedOn":"2026-12-14"})");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->morning_decided_on, contracts::CivilDate::from_ymd(2026, 12, 14));
  EXPECT_EQ(read->path, std::filesystem::path());
}

}  // namespace brief_test
