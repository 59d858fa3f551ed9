/*
 * Builds a table of task projections and checks that append_task_projection_text gives the same
 * text for each as json::to_json. The helpers at the top turn literals into checked contract
 * values and report a refused literal as a test failure. Each case starts from the base made by
 * task() and sets just the fields it is about, and the closing loop writes them all.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kova/contracts/day.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/json/day.h"
#include "kova/contracts/timestamp.h"
#include "kova/json/api.h"
#include "kova/task_storage/proofs.h"

namespace kova::task_storage {
namespace {

using contracts::CivilDate;
using contracts::Timestamp;
using contracts::Uuid;
using contracts::day::TaskProjection;
using contracts::day::TaskRecurrence;
using contracts::day::TaskState;

// A refused text is recorded with ADD_FAILURE, because the fatal ASSERT macros do not compile in a
// function that returns a value. The default Uuid then lets the remaining cases run.
Uuid uuid(std::string_view text) {
  const std::optional<Uuid> id = Uuid::parse_canonical(text);
  if (!id) ADD_FAILURE() << text;
  return id.value_or(Uuid());
}

Timestamp at(std::int64_t seconds, std::uint32_t nanos = 0) {
  const std::optional<Timestamp> instant = Timestamp::from_parts(seconds, nanos);
  if (!instant) ADD_FAILURE() << seconds << "." << nanos;
  return instant.value_or(Timestamp());
}

CivilDate date(std::int64_t year, std::int64_t month, std::int64_t day) {
  const std::optional<CivilDate> civil = CivilDate::from_ymd(year, month, day);
  if (!civil) ADD_FAILURE() << year << "-" << month << "-" << day;
  return civil.value_or(CivilDate());
}

// The base is an open task at revision 0 with its optional fields absent, so a case lists only
// what differs. A refused title is reported and replaced by "x", since the projection needs some
// TaskTitle.
TaskProjection task(std::string title) {
  auto checked = contracts::day::TaskTitle::try_new(std::move(title));
  if (!checked) ADD_FAILURE() << "title refused";
  return TaskProjection{
      .task_id = contracts::TaskId(uuid("5a040000-0000-4000-8000-000000000001")),
      .day_id = date(2021, 1, 1),
      .title = checked ? std::move(*checked) : *contracts::day::TaskTitle::try_new("x"),
      .due_at = std::nullopt,
      .state = TaskState::Open,
      .task_revision = 0,
      .created_at = at(1609488013),
      .updated_at = at(1609488013),
      .completed_at = std::nullopt,
      .due_fired_at = std::nullopt,
      .recurrence = std::nullopt,
      .project_id = std::nullopt,
      .removed_at = std::nullopt,
  };
}

// The field-by-field text is the declared writer's, whatever the fields
// hold: each optional present and absent, every state and recurrence, the
// revision's extremes, instants with and without a fraction and far from
// the epoch, and titles whose bytes the writer escapes or copies.
TEST(TaskProjectionText, IsTheDeclaredWritersText) {
  struct Case {
    std::string_view name;
    TaskProjection task;
  };
  std::vector<Case> cases;
  cases.push_back({"plain", task("Sample task 1")});
  {
    TaskProjection full = task("Купить хлеб 🍞");
    full.due_at = at(1609502400);
    full.state = TaskState::Completed;
    // This is 2^53 - 1, the top of the range in which a double holds each integer exactly.
    full.task_revision = 9007199254740991;
    // The fractions differ in shape: 0.123 s ends in zeros, 0.123456789 s uses all nine digits,
    // and one nanosecond is nothing but leading zeros before its last digit.
    full.updated_at = at(1609490000, 123000000);
    full.completed_at = at(1609490000, 123456789);
    full.due_fired_at = at(1609502400, 1);
    full.recurrence = TaskRecurrence::Weekly;
    full.project_id = uuid("00000000-0000-4000-8000-00000000abcd");
    full.removed_at = at(1609499999, 999000000);
    cases.push_back({"every field", std::move(full)});
  }
  {
    TaskProjection daily = task(R"(quote " backslash \ slash / tilde ~)");
    daily.recurrence = TaskRecurrence::Daily;
    daily.task_revision = 10;
    cases.push_back({"daily, escaped title", std::move(daily)});
  }
  {
    TaskProjection removed = task("removed");
    removed.removed_at = at(0);
    removed.day_id = date(1, 1, 1);
    // Seconds for 0001-01-01T00:00:00Z; the next line is the last second of the year 9999 with the
    // largest ordinary fraction.
    removed.created_at = at(-62135596800);
    removed.updated_at = at(253402300799, 999999999);
    cases.push_back({"epoch and far years", std::move(removed)});
  }
  {
    TaskProjection project = task("in a project");
    project.project_id = uuid("ffffffff-ffff-4fff-bfff-ffffffffffff");
    project.due_fired_at = at(1609502400);
    cases.push_back({"project without recurrence", std::move(project)});
  }
  {
    TaskProjection leap = task("leap");
    // 1483228799 is 2016-12-31T23:59:59Z, and a full 1000000000 nanoseconds on top stands for the
    // leap second 23:59:60 rather than for midnight.
    leap.due_at = at(1483228799, 1000000000);
    cases.push_back({"leap second", std::move(leap)});
  }
  for (const Case& c : cases) {
    // The text already in the buffer shows that the function appends: a writer that cleared the
    // string first would lose "kept " and fail.
    std::string written = "kept ";
    append_task_projection_text(written, c.task);
    EXPECT_EQ(written, "kept " + json::to_json(c.task)) << c.name;
  }
}

}  // namespace
}  // namespace kova::task_storage
