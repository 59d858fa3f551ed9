#include "kova/tasks/value.h"

#include <gtest/gtest.h>

#include "task_values.h"

namespace kova::tasks::value {
namespace {

using namespace kova::tasks::testing;

const c::CivilDate kDay = date(2026, 3, 7);

TEST(TaskValue, FromAProjectionLeavesTheTimesEmpty) {
  cd::TaskProjection t = task(1, kDay, at(kDay, 7, 0), 4);
  t.title = title("Хлеб");
  t.due_at = at(kDay, 9, 0);
  t.state = cd::TaskState::Completed;
  t.completed_at = at(kDay, 9, 30);
  t.due_fired_at = at(kDay, 9, 0);
  t.recurrence = cd::TaskRecurrence::Weekly;
  t.project_id = id(0x77);
  EXPECT_EQ(Value::from(t), (Value{.day_id = kDay,
                                   .title = title("Хлеб"),
                                   .due_at = at(kDay, 9, 0),
                                   .state = cd::TaskState::Completed,
                                   .recurrence = cd::TaskRecurrence::Weekly,
                                   .project_id = id(0x77),
                                   .completed_at = std::nullopt,
                                   .due_fired_at = std::nullopt}));
}

TEST(TaskValue, WritesItsFixedKeys) {
  Value plain{.day_id = kDay, .title = title("Хлеб")};
  EXPECT_EQ(plain.to_json(),
            R"({"dayId":"2026-03-07","title":"Хлеб","dueAt":null,"state":"open"})");

  Value full = plain;
  full.due_at = at(kDay, 9, 0, 0, 120'000'000);
  full.state = cd::TaskState::Completed;
  full.recurrence = cd::TaskRecurrence::Daily;
  full.project_id = id(0x77);
  full.completed_at = at(kDay, 9, 30);  // never written
  full.due_fired_at = at(kDay, 9, 0);
  EXPECT_EQ(full.to_json(),
            R"({"dayId":"2026-03-07","title":"Хлеб","dueAt":"2026-03-07T09:00:00.120Z",)"
            R"("state":"completed","recurrence":"daily",)"
            R"("projectId":"00000000-0000-4000-8000-000000000077"})");
}

TEST(TaskValue, ReadsAllEightKeysAndNothingElse) {
  const struct {
    const char* text;
    bool read;
  } cases[] = {
      {R"({"dayId":"2026-03-07","title":"Хлеб","dueAt":null,"state":"open"})", true},
      {R"({"dayId":"2026-03-07","title":"Хлеб","state":"open"})", true},
      {R"({"title":"Хлеб","dayId":"2026-03-07","dueAt":"2026-03-07T09:00:00Z","state":"completed",)"
       R"("recurrence":"weekly","projectId":"00000000-0000-4000-8000-000000000077",)"
       R"("completedAt":"2026-03-07T09:30:00Z","dueFiredAt":null})",
       true},
      {R"({"dayId":"2026-03-07","title":"Хлеб","state":"open","removedAt":null})", false},
      {R"({"dayId":"2026-03-07","state":"open"})", false},
      {R"({"dayId":"2026-03-07","title":" Хлеб","state":"open"})", false},
      {R"({"dayId":"2026-03-07","title":"Хлеб","state":"done"})", false},
      {R"({"dayId":"2026-03-07","title":"Хлеб","state":"open","recurrence":null,)"
       R"("projectId":null,"completedAt":null,"dueFiredAt":null})",
       true},
      // The array form: the first four values at least, the due time given.
      {R"(["2026-03-07","Хлеб",null,"open"])", true},
      {R"(["2026-03-07","Хлеб","2026-03-07T09:00:00Z","open","daily"])", true},
      {R"(["2026-03-07","Хлеб",null,"open",null,"00000000-0000-4000-8000-000000000077",)"
       R"("2026-03-07T09:30:00Z",null])",
       true},
      {R"(["2026-03-07","Хлеб","open"])", false},
      {R"(["2026-03-07","Хлеб",null])", false},
      {R"(["2026-03-07","Хлеб",null,"open",null,null,null,null,null])", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Value::from_json(c.text).has_value(), c.read) << c.text;
  }
  auto full = Value::from_json(cases[2].text);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->completed_at, at(kDay, 9, 30));
  EXPECT_EQ(full->recurrence, cd::TaskRecurrence::Weekly);
}

}  // namespace
}  // namespace kova::tasks::value
