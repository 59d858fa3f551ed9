/*
 * Follows a day intent along the planning path: plan() joins it with a target and an identity,
 * evaluate_policy() compares the plan with the fixed values of its variant, and effect_for_plan()
 * turns it into the effect to carry out. The same steps then run through the core with the module
 * registered, where the target travels inside a planning context. intents() feeds several of these
 * tests and keeps the order of the variants, so the tables of capabilities and effects are read
 * with the same index. The selection of due tasks is tested by itself.
 */
#include "kova/tasks/planning.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "kova/core/domain_registry.h"
#include "kova/core/planner.h"
#include "kova/core/policy.h"
#include "kova/tasks/policy.h"
#include "kova/tasks_module/module.h"
#include "task_values.h"

namespace kova::tasks::day {
namespace planning_test {

using namespace kova::tasks::testing;

const c::CivilDate kDay = date(2026, 3, 7);
const c::Timestamp kNow = at(kDay, 10, 0);
// The task and day that every intent below names, apart from the creation, which names neither.
const PlanningTarget kTarget{.task_id = task_id(1), .day_id = kDay};
const PlanIdentity kIdentity{.operation_id = id(0xA0), .plan_id = id(0xB0), .planned_at = kNow};

// Every optional field but the expected revision is filled, so a field lost on the way to the
// effect shows. The revision is left to the caller because its absence has a meaning of its own.
cd::EditTaskIntent edit_intent(std::optional<std::uint64_t> expected) {
  return {.intent_id = id(0x10),
          .task_id = task_id(1),
          .day_id = kDay,
          .expected_task_revision = expected,
          .title = title("edited"),
          .due_at = at(kDay, 12, 0),
          .state = cd::TaskState::Completed,
          .recurrence = cd::TaskRecurrence::Weekly,
          .project_id = id(0x77)};
}

// One intent of every variant, addressing the target's task and day.
std::vector<cd::Intent> intents() {
  // The order is that of the plan variants: a new variant needs its entry here at its own index
  // and in the tables read beside it. The revision 4 is merely carried along, since plan() is
  // given no stored tasks to compare it with.
  return {
      {cd::CreateTaskIntent{id(0x10), title("buy bread"), at(kDay, 18, 0),
                            cd::TaskRecurrence::Daily, id(0x77)}},
      {cd::SetTaskStateIntent{id(0x10), task_id(1), kDay, 4, cd::TaskState::Completed}},
      {cd::SetTaskDueIntent{id(0x10), task_id(1), kDay, 4, std::nullopt}},
      {cd::DeleteTaskIntent{id(0x10), task_id(1), kDay, 4}},
      {edit_intent(4)},
      {cd::FireTaskDueIntent{id(0x10), task_id(1), kDay, 4, at(kDay, 9, 0)}},
  };
}

TEST(DayPlan, PlansEveryVariantWithTheCatalogueValues) {
  const c::Capability capabilities[] = {
      c::Capability::DayTaskCreate, c::Capability::DayTaskStateSet, c::Capability::DayTaskDueSet,
      c::Capability::DayTaskDelete, c::Capability::DayTaskEdit,     c::Capability::DayTaskDueFire};
  const std::vector<cd::Intent> all = intents();
  for (std::size_t i = 0; i < all.size(); ++i) {
    auto planned = plan(all[i], kTarget, kIdentity);
    ASSERT_TRUE(planned.has_value()) << i;
    EXPECT_EQ(planned->v.index(), i);
    EXPECT_EQ(planned->capability(), capabilities[i]) << i;
    // Holds for the deletion too: each variant is planned as reversible and without confirmation.
    EXPECT_EQ(planned->risk(), c::RiskClass::LocalReversible) << i;
    EXPECT_EQ(planned->confirmation(), c::ConfirmationRequirement::NotRequired) << i;
    EXPECT_EQ(planned->operation_id(), id(0xA0)) << i;
    EXPECT_EQ(planned->plan_id(), id(0xB0)) << i;
    EXPECT_EQ(planned->intent_id(), id(0x10)) << i;
    EXPECT_EQ(planned->planned_at(), kNow) << i;
    EXPECT_EQ(evaluate_policy(*planned),
              (core::PolicyDecision{c::RiskClass::LocalReversible,
                                    c::ConfirmationRequirement::NotRequired}))
        << i;
  }
}

TEST(DayPlan, CreationTakesItsTaskAndDayFromTheTarget) {
  // The target may name a task the day already has: materialisation refuses
  // it later, planning does not look.
  const PlanningTarget tomorrow{.task_id = task_id(5), .day_id = date(2026, 3, 8)};
  // The day moves to 8 March but the intent's due time stays on 7 March at 18:00: the target
  // supplies the task and the day, and the due time is not shifted to match.
  auto planned = plan(intents()[0], tomorrow, kIdentity);
  ASSERT_TRUE(planned.has_value());
  EXPECT_EQ(*planned,
            (cd::Plan{cd::CreateTaskPlan{.operation_id = id(0xA0),
                                         .plan_id = id(0xB0),
                                         .intent_id = id(0x10),
                                         .capability = c::Capability::DayTaskCreate,
                                         .task_id = task_id(5),
                                         .day_id = date(2026, 3, 8),
                                         .title = title("buy bread"),
                                         .due_at = at(kDay, 18, 0),
                                         .recurrence = cd::TaskRecurrence::Daily,
                                         .project_id = id(0x77),
                                         .risk = c::RiskClass::LocalReversible,
                                         .confirmation = c::ConfirmationRequirement::NotRequired,
                                         .planned_at = kNow}}));
  // The identifiers of operation, plan and intent, the capability, the risk and the confirmation
  // stay behind in the plan; the effect holds only what is to be written.
  EXPECT_EQ(
      effect_for_plan(*planned),
      (cd::Effect{cd::CreateTaskEffect{task_id(5), date(2026, 3, 8), title("buy bread"),
                                       at(kDay, 18, 0), cd::TaskRecurrence::Daily, id(0x77)}}));
}

TEST(DayPlan, OtherIntentsMustAddressTheTarget) {
  // Each target differs from the intents in one field, the task or the day, so both comparisons
  // have to be there.
  const PlanningTarget elsewhere[] = {{.task_id = task_id(2), .day_id = kDay},
                                      {.task_id = task_id(1), .day_id = date(2026, 3, 8)}};
  const std::vector<cd::Intent> all = intents();
  // Starts at 1 because the creation at index 0 names no task or day and takes whatever the target
  // says.
  for (std::size_t i = 1; i < all.size(); ++i) {
    for (const PlanningTarget& target : elsewhere) {
      auto planned = plan(all[i], target, kIdentity);
      ASSERT_FALSE(planned.has_value()) << i;
      EXPECT_EQ(planned.error(), types::CoreError::plan_invariant()) << i;
      EXPECT_EQ(planned.error().operation_error().code,
                c::OperationErrorCode::PlanInvariantViolation);
    }
  }
}

TEST(DayPlan, EffectsCarryThePlansFields) {
  const std::vector<cd::Intent> all = intents();
  const cd::Effect expected[] = {
      {cd::CreateTaskEffect{task_id(1), kDay, title("buy bread"), at(kDay, 18, 0),
                            cd::TaskRecurrence::Daily, id(0x77)}},
      {cd::SetTaskStateEffect{task_id(1), kDay, 4, cd::TaskState::Completed}},
      {cd::SetTaskDueEffect{task_id(1), kDay, 4, std::nullopt}},
      {cd::DeleteTaskEffect{task_id(1), kDay, 4}},
      {cd::EditTaskEffect{task_id(1), kDay, 4, title("edited"), at(kDay, 12, 0),
                          cd::TaskState::Completed, cd::TaskRecurrence::Weekly, id(0x77)}},
      {cd::FireTaskDueEffect{task_id(1), kDay, 4, at(kDay, 9, 0)}},
  };
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(effect_for_plan(*plan(all[i], kTarget, kIdentity)), expected[i]) << i;
  }

  // An edit without an expected revision stays without one.
  auto creating = plan({edit_intent(std::nullopt)}, kTarget, kIdentity);
  ASSERT_TRUE(creating.has_value());
  // Filling in 0 would change the meaning: the day takes an edit without a revision as a creation,
  // but one that expects revision 0 as a change to a stored task.
  EXPECT_FALSE(std::get<cd::EditTaskPlan>(creating->v).expected_task_revision.has_value());
  EXPECT_FALSE(std::get<cd::EditTaskEffect>(effect_for_plan(*creating).v)
                   .expected_task_revision.has_value());
}

TEST(DayPolicy, DeniesPlansThatLeaveTheirFixedValues) {
  struct Case {
    const char* name;
    std::function<void(cd::EditTaskPlan&)> change;
    bool allowed;
  };
  const Case cases[] = {
      {"as planned", [](cd::EditTaskPlan&) {}, true},
      {"title and times do not matter",
       [](cd::EditTaskPlan& p) {
         p.title = title("x");
         p.planned_at = c::Timestamp{};
         p.due_at.reset();
       },
       true},
      {"risk raised", [](cd::EditTaskPlan& p) { p.risk = c::RiskClass::LocalIrreversible; }, false},
      {"risk lowered", [](cd::EditTaskPlan& p) { p.risk = c::RiskClass::ReadOnly; }, false},
      {"confirmation required",
       [](cd::EditTaskPlan& p) { p.confirmation = c::ConfirmationRequirement::Required; }, false},
      {"capability of another variant",
       [](cd::EditTaskPlan& p) { p.capability = c::Capability::DayTaskDelete; }, false},
      {"capability of another domain",
       [](cd::EditTaskPlan& p) { p.capability = c::Capability::ProjectRename; }, false},
  };
  // Lowering the risk is denied just like raising it, so the policy asks for the exact value and
  // does not treat it as an upper limit.
  for (const Case& c : cases) {
    auto planned = plan({edit_intent(3)}, kTarget, kIdentity);
    ASSERT_TRUE(planned.has_value());
    c.change(std::get<cd::EditTaskPlan>(planned->v));
    const core::PolicyEvaluation decision = evaluate_policy(*planned);
    EXPECT_EQ(decision.has_value(), c.allowed) << c.name;
    if (!c.allowed) {
      EXPECT_EQ(decision.error().operation_error(),
                (c::OperationError{c::OperationErrorCode::PolicyDenied, false}))
          << c.name;
    }
  }
}

TEST(DueTasks, SelectsOpenUnfiredTasksDueByNow) {
  std::vector<cd::TaskProjection> tasks;
  // The reference holds only until the next add(), which may move the vector's storage, so it is
  // used within the same statement.
  auto add = [&](std::uint16_t n, std::optional<c::Timestamp> due) -> cd::TaskProjection& {
    tasks.push_back(task(n, kDay, at(kDay, 7, 0)));
    tasks.back().due_at = due;
    return tasks.back();
  };
  add(1, at(kDay, 10, 0, 0, 1));  // one nanosecond later: not yet
  add(2, kNow);                   // exactly now: due
  add(3, std::nullopt);           // no due time
  // Due an hour before now, so only the state keeps task 4 out, and only the fired mark task 5.
  add(4, at(kDay, 9, 0)).state = cd::TaskState::Completed;
  add(5, at(kDay, 9, 0)).due_fired_at = at(kDay, 9, 0);
  add(6, at(date(2026, 3, 6), 23, 0));                  // yesterday: due
  add(7, at(kDay, 9, 0)).removed_at = at(kDay, 9, 30);  // removal is the caller's filter

  std::vector<c::TaskId> chosen;
  for (const cd::TaskProjection* t : due_tasks(tasks, kNow)) chosen.push_back(t->task_id);
  // In the order of the input, not by due time: task 6 was due earliest but comes after task 2.
  EXPECT_EQ(chosen, (std::vector<c::TaskId>{task_id(2), task_id(6), task_id(7)}));
  EXPECT_EQ(due_tasks(tasks, kNow)[0], &tasks[1]);  // references into the input
}

TEST(DayInstall, TheCorePlansAndJudgesDayIntentsThroughTheModule) {
  core::DomainRegistry registry;
  // Registration has to come first: the core reaches the day's planning, effects and policy
  // through the registry passed to each call.
  ASSERT_TRUE(registry.add(tasks_module::module()));

  const c::Intent intent{intents()[1]};
  auto planned = core::plan(intent, planning_context(kTarget, kIdentity), registry);
  ASSERT_TRUE(planned.has_value());
  // The core adds only the wrapping: inside is the same plan that the domain's own function gives.
  EXPECT_EQ(*planned, (c::Plan{*plan(intents()[1], kTarget, kIdentity)}));
  EXPECT_EQ(core::effect_for_plan(*planned, registry),
            (c::Effect{cd::Effect{
                cd::SetTaskStateEffect{task_id(1), kDay, 4, cd::TaskState::Completed}}}));
  EXPECT_TRUE(core::evaluate_policy(*planned, registry).has_value());

  // A day context without a target, or one naming another task, is refused.
  core::PlanningContext blank = planning_context(kTarget, kIdentity);
  blank.domain = core::DayContext{};
  EXPECT_EQ(core::plan(intent, blank, registry).error(), types::CoreError::plan_invariant());
  const PlanningTarget other{.task_id = task_id(2), .day_id = kDay};
  EXPECT_EQ(core::plan(intent, planning_context(other, kIdentity), registry).error(),
            types::CoreError::plan_invariant());
}

TEST(DayInstall, TheContextCarriesEveryTargetDate) {
  // The first day of kMinYear and the last day of kMaxYear are included, since a field too narrow
  // for them on the way into the context and back would change the date.
  const c::CivilDate dates[] = {date(2026, 3, 7),
                                date(1970, 1, 1),
                                date(1, 1, 1),
                                date(9999, 12, 31),
                                *c::CivilDate::from_ymd(c::kMinYear, 1, 1),
                                *c::CivilDate::from_ymd(c::kMaxYear, 12, 31)};
  for (const c::CivilDate d : dates) {
    const PlanningTarget target{.task_id = task_id(3), .day_id = d};
    EXPECT_EQ(target_of(planning_context(target, kIdentity)), target) << c::format_date(d);
  }
  // A context of another domain holds no day target, and target_of() answers with nothing instead
  // of a made-up one.
  EXPECT_EQ(target_of(core::PlanningContext{.domain = c::ContractDomain::Image}), std::nullopt);
}

}  // namespace planning_test
}  // namespace kova::tasks::day
