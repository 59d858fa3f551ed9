// Random sequences of task effects against the Day, each step checked
// against the rules every accepted mutation keeps.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "kova/tasks/day.h"
#include "task_values.h"

namespace kova::tasks::day {
namespace {

using namespace kova::tasks::testing;

const c::CivilDate kDay = date(2026, 3, 7);

class Generator {
 public:
  explicit Generator(std::uint32_t seed) : random_(seed) {}

  std::uint32_t below(std::uint32_t n) {
    return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random_);
  }
  bool chance(std::uint32_t percent) { return below(100) < percent; }

  // A due time around `now`, on a few fixed minutes so that equal times recur.
  std::optional<c::Timestamp> due(c::Timestamp now) {
    if (chance(20)) return std::nullopt;
    return c::Timestamp::from_parts(now.seconds() - 120 + 60 * below(5), 0);
  }

  // An effect for a task of `tasks` (or a new one), mostly well formed.
  cd::Effect effect(const std::vector<cd::TaskProjection>& tasks, c::Timestamp now,
                    std::uint16_t& next_id) {
    const bool known = !tasks.empty() && !chance(10);
    const cd::TaskProjection* t = known ? &tasks[below(tasks.size())] : nullptr;
    const c::TaskId id = t ? t->task_id : task_id(chance(50) ? next_id++ : 1);
    std::uint64_t expected = t ? t->task_revision : 0;
    if (chance(10)) expected += 1;  // stale or ahead
    const c::CivilDate day = chance(3) ? date(2026, 3, 8) : kDay;
    const cd::TaskState state = chance(50) ? cd::TaskState::Open : cd::TaskState::Completed;
    switch (below(7)) {
      case 0:
        return {cd::CreateTaskEffect{chance(80) ? task_id(next_id++) : id, day, title("t"),
                                     due(now), std::nullopt, std::nullopt}};
      case 1:
        return {cd::SetTaskStateEffect{id, day, expected, state}};
      case 2:
        return {cd::SetTaskDueEffect{id, day, expected, due(now)}};
      case 3:
        return {cd::DeleteTaskEffect{id, day, expected}};
      case 4: {
        std::optional<std::uint64_t> revision = expected;
        if (chance(20)) revision.reset();
        return {cd::EditTaskEffect{id, day, revision, title(chance(50) ? "a" : "b"),
                                   chance(50) && t ? t->due_at : due(now), state, std::nullopt,
                                   std::nullopt}};
      }
      default: {
        // Mostly the task's own due time, so that firing often succeeds.
        std::optional<c::Timestamp> when = t && t->due_at && chance(80) ? t->due_at : due(now);
        return {cd::FireTaskDueEffect{id, day, expected, when.value_or(now)}};
      }
    }
  }

 private:
  std::mt19937 random_;
};

TEST(DayProperty, RandomEffectSequencesKeepTheDaysRules) {
  Generator g(20261217);
  std::size_t applied_total = 0;
  for (int sequence = 0; sequence < 300; ++sequence) {
    // Between effects the day is read back as the store delivers it:
    // removed tasks are left out.
    cd::DayProjection stored{.day_id = kDay, .revision = 0, .tasks = {}};
    c::Timestamp now = at(kDay, 8, 0);
    std::uint16_t next_id = 2;
    std::uint64_t applied = 0;

    for (int step = 0; step < 40; ++step) {
      now = *c::Timestamp::from_parts(now.seconds() + g.below(90), g.below(3) * 500'000'000u);
      const cd::Effect effect = g.effect(stored.tasks, now, next_id);
      auto day = Day::from_projection(stored);
      ASSERT_TRUE(day.has_value());
      auto evidence = day->apply_prepared_effect(prepared(effect), id(0xEE), now);
      if (!evidence) {
        EXPECT_EQ(day->tasks(), stored.tasks);
        EXPECT_EQ(day->revision(), stored.revision);
        EXPECT_FALSE(evidence.error().recoverable);
        continue;
      }
      ++applied;
      ASSERT_EQ(day->revision(), applied) << "sequence " << sequence << " step " << step;
      ASSERT_TRUE(c::Effect{effect}.matches_evidence(c::Evidence{*evidence}))
          << "sequence " << sequence << " step " << step << " effect " << effect.v.index();
      const cd::TaskProofProjection proof = *evidence->proof_projection();
      EXPECT_EQ(proof.day_revision, applied);

      // The due-fired time is cleared only by a change of the due time.
      if (const auto* m = std::get_if<cd::Evidence::kDueSet>(&evidence->v)) {
        EXPECT_FALSE(m->after.due_fired_at);
      }
      std::visit(
          [&](const auto& e) {
            if constexpr (std::is_same_v<std::decay_t<decltype(e)>, cd::TaskMutationEvidence>) {
              if (e.before.due_fired_at && !e.after.due_fired_at) {
                const bool due_change = evidence->v.index() == cd::Evidence::kDueSet ||
                                        (evidence->v.index() == cd::Evidence::kEdit &&
                                         e.before.due_at != e.after.due_at);
                EXPECT_TRUE(due_change) << "sequence " << sequence << " step " << step;
              }
              EXPECT_EQ(e.after.task_revision, e.before.task_revision + 1);
            } else if constexpr (std::is_same_v<std::decay_t<decltype(e)>,
                                                cd::TaskCreatedV4Evidence>) {
              // A creation never takes the identifier of a task the day holds.
              for (const cd::TaskProjection& t : stored.tasks)
                EXPECT_NE(t.task_id, e.after.task_id);
            }
          },
          evidence->v);

      // Identifiers stay unique and every task stays in the day.
      std::set<c::TaskId> ids;
      for (const cd::TaskProjection& t : day->tasks()) {
        EXPECT_TRUE(ids.insert(t.task_id).second);
        EXPECT_EQ(t.day_id, kDay);
        EXPECT_EQ(t.completed_at.has_value(), t.state == cd::TaskState::Completed);
      }

      stored.revision = day->revision();
      stored.tasks.clear();
      for (const cd::TaskProjection& t : day->tasks()) {
        if (!t.removed_at) stored.tasks.push_back(t);
      }
    }
    applied_total += applied;
  }
  // The generator must exercise the rules, not only their refusals.
  EXPECT_GT(applied_total, 300u * 10u);
}

}  // namespace
}  // namespace kova::tasks::day
