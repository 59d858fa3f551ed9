// Day-task operations on a real store file: the engine with the store as
// journal, executor and verifier, and the tasks module alone in a registry of
// the test's own, whose planner, policy and store route the operations take;
// and one task taken through every day-task capability.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "journal_test_support.h"
#include "kova/contracts/json/day.h"
#include "kova/core/domain_registry.h"
#include "kova/core/planner.h"
#include "kova/core/policy.h"
#include "kova/engine/engine.h"
#include "kova/json/api.h"
#include "kova/task_storage/reads.h"
#include "kova/tasks/planning.h"
#include "kova/tasks_module/module.h"

namespace kova::store::testing {

namespace cd = contracts::day;
using contracts::Timestamp;

// The planner and policy of the day domain alone, from a registry of the
// test's own that holds the tasks module.
class DayCore final : public engine::CoreServices {
 public:
  // The tasks module is the only one registered, so the calls below can use no other domain. They
  // all pass this same registry, which keeps plan, effect and policy in step.
  DayCore() { EXPECT_TRUE(domains_.add(tasks_module::module())); }
  std::expected<contracts::Plan, types::CoreError> plan(
      const contracts::Intent& intent, const core::PlanningContext& context) const override {
    return core::plan(intent, context, domains_);
  }
  contracts::Effect effect_for_plan(const contracts::Plan& plan) const override {
    return core::effect_for_plan(plan, domains_);
  }
  core::PolicyEvaluation evaluate_policy(const contracts::Plan& plan) const override {
    return core::evaluate_policy(plan, domains_);
  }

  // DayStore takes its effect routes from this registry too, so the module that plans an operation
  // also supplies the route that writes it.
  const core::DomainRegistry& domains() const { return domains_; }

 private:
  core::DomainRegistry domains_;
};

// The values run from 20 to 23. Ids for the operation, plan and intent of one run share a number
// and are told apart by their role.
enum IdRole : std::uint8_t { kOperation = 20, kPlan, kIntent, kTask };

inline const contracts::CivilDate kDay = *contracts::CivilDate::from_ymd(2025, 3, 1);

// The nanoseconds are the whole fraction of the second and are not added to any fraction in t0().
// at_nanos(10, 7) is ten seconds and 7 ns after the second of t0().
inline Timestamp at_nanos(std::int64_t seconds, std::uint32_t nanos) {
  return *Timestamp::from_parts(t0().seconds() + seconds, nanos);
}

// The text must be one that try_new accepts, because the result is dereferenced without a check.
inline cd::TaskTitle title(std::string text) {
  return *cd::TaskTitle::try_new(std::move(text));
}

// A store file opened as the daemon opens it, whose handle plans with
// DayCore and writes day effects through the tasks module's route.
class DayStore {
 public:
  explicit DayStore(std::string path)
      : path_(std::move(path)), opened_(must(open_new_store(path_))), runtime_(t(10)) {
    // The working handle needs both the opened store and core_, so it is made in the body, after
    // the members are built. Tests also construct a DayStore on an existing path to reopen it.
    store_ = opened_.with_core(core_).with_effect_routes(core_.domains());
  }

  // Dispatches `intent` at `now` for the task (by default the one task of
  // the tests); the terminal outcome.
  engine::TerminalOutcome run(cd::Intent intent, Timestamp now,
                              const contracts::TaskId& task = task_id()) {
    // The clock is set for each run and may go back, as when tests create tasks out of time order.
    runtime_.set_now(now);
    // The count goes up first, so the first run uses number 1 for its operation and plan, matching
    // the intent id its caller has already taken.
    ++operations_;
    const tasks::day::PlanningTarget target{task, kDay};
    // Plans are made on the millisecond; execution observes `now` itself.
    const tasks::day::PlanIdentity identity{
        other_id(kOperation, operations_), other_id(kPlan, operations_), now.truncated_to_millis()};
    // An engine is built for each call. What must last between operations is held by the store,
    // the runtime and the counter.
    const engine::OperationEngine engine(*store_, *store_, *store_, runtime_, core_);
    auto outcome = engine.dispatch_intent_with_origin(
        types::OperationOrigin::manual(), contracts::Intent{std::move(intent)},
        tasks::day::planning_context(target, identity));
    // A refused operation still arrives as a terminal outcome with a failed receipt. Only a
    // dispatch that gives no outcome at all throws here, and std::get throws if the outcome is not
    // terminal.
    if (!outcome) throw std::runtime_error("dispatch failed");
    return std::get<engine::TerminalOutcome>(std::move(outcome->v));
  }

  static contracts::TaskId task_id() { return contracts::TaskId(other_id(kTask, 1)); }
  // The caller builds the intent before run() raises the counter, hence the + 1. Two intents built
  // before either is run would share an id.
  contracts::Uuid intent_id() const { return other_id(kIntent, operations_ + 1); }

  SqliteStore& handle() { return *store_; }

  template <class Work>
  decltype(auto) with_connection(Work&& work) {
    // The result of the work is passed on with its exact type, so a lambda may return a value or
    // nothing.
    return store_->with_connection(std::forward<Work>(work));
  }

 private:
  // Members are built in this order, so path_ is ready when opened_ reads it. core_ comes before
  // the handles and so is destroyed after them, which matters as store_ was made from it.
  std::string path_;
  DayCore core_;
  SqliteStore opened_;
  std::optional<SqliteStore> store_;
  engine::testing::ManualRuntime runtime_;
  std::uint32_t operations_ = 0;
};

// One capability: the intent for the task at `revision`, the time it runs,
// and what it does to the task's projection.
struct Step {
  const char* name;
  Timestamp now;
  // A plain function pointer, so the lambdas in the list must capture nothing. They get the store
  // and revision as arguments instead.
  cd::Intent (*intent)(const DayStore&, std::uint64_t revision);
  // Sets only the fields special to the step. The runner itself raises task_revision and sets
  // updated_at for each step after the first.
  void (*change)(cd::TaskProjection&, Timestamp now);
};

inline const Timestamp kDue = engine::testing::at("2025-03-01T12:00:00Z");
inline const Timestamp kEarlierDue = engine::testing::at("2025-03-01T09:30:00Z");

// The order matters: each step builds on the task left by the one before, and other tests take
// steps 0 and 1 as the creation and the due change.
inline std::vector<Step> every_capability() {
  return {
      {"create", t(10),
       [](const DayStore& s, std::uint64_t) {
         // A creation has no earlier revision to name and no task id in its intent; the id comes
         // from the planning target in run(). Its change is empty because created_task() supplies
         // the whole first projection.
         return cd::Intent{
             cd::CreateTaskIntent{s.intent_id(), title("Хлеб"), kDue, std::nullopt, std::nullopt}};
       },
       [](cd::TaskProjection&, Timestamp) {}},
      {"due set", t(20),
       [](const DayStore& s, std::uint64_t revision) {
         return cd::Intent{
             cd::SetTaskDueIntent{s.intent_id(), DayStore::task_id(), kDay, revision, kEarlierDue}};
       },
       [](cd::TaskProjection& p, Timestamp) { p.due_at = kEarlierDue; }},
      {"due fire", t(1900),
       [](const DayStore& s, std::uint64_t revision) {
         // Names the due time being fired, the same one the previous step stored.
         return cd::Intent{cd::FireTaskDueIntent{s.intent_id(), DayStore::task_id(), kDay, revision,
                                                 kEarlierDue}};
       },
       [](cd::TaskProjection& p, Timestamp now) { p.due_fired_at = now; }},
      {"state set", t(2000),
       [](const DayStore& s, std::uint64_t revision) {
         return cd::Intent{cd::SetTaskStateIntent{s.intent_id(), DayStore::task_id(), kDay,
                                                  revision, cd::TaskState::Completed}};
       },
       [](cd::TaskProjection& p, Timestamp now) {
         p.state = cd::TaskState::Completed;
         p.completed_at = now;
       }},
      {"edit", t(2100),
       [](const DayStore& s, std::uint64_t revision) {
         // An edit states the whole new content. Leaving out the due time clears it together with
         // its firing, and setting the state to Open clears the completion time.
         return cd::Intent{cd::EditTaskIntent{s.intent_id(), DayStore::task_id(), kDay, revision,
                                              title("Молоко"), std::nullopt, cd::TaskState::Open,
                                              cd::TaskRecurrence::Weekly, std::nullopt}};
       },
       [](cd::TaskProjection& p, Timestamp) {
         p.title = title("Молоко");
         p.due_at.reset();
         p.due_fired_at.reset();
         p.state = cd::TaskState::Open;
         p.completed_at.reset();
         p.recurrence = cd::TaskRecurrence::Weekly;
       }},
      {"delete", t(2200),
       [](const DayStore& s, std::uint64_t revision) {
         return cd::Intent{
             cd::DeleteTaskIntent{s.intent_id(), DayStore::task_id(), kDay, revision}};
       },
       [](cd::TaskProjection& p, Timestamp now) { p.removed_at = now; }},
  };
}

// Title and due time must match those in the create step, since this is the projection expected
// from it.
inline cd::TaskProjection created_task(Timestamp now) {
  return cd::TaskProjection{.task_id = DayStore::task_id(),
                            .day_id = kDay,
                            .title = title("Хлеб"),
                            .due_at = kDue,
                            .state = cd::TaskState::Open,
                            .task_revision = 0,
                            .created_at = now,
                            .updated_at = now,
                            .completed_at = std::nullopt,
                            .due_fired_at = std::nullopt,
                            .recurrence = std::nullopt,
                            .project_id = std::nullopt,
                            .removed_at = std::nullopt};
}

// Runs every capability in order on one task, checking each receipt,
// projection and read-back; the final projection.
inline cd::TaskProjection run_every_capability(DayStore& store) {
  std::optional<cd::TaskProjection> expected;
  // The day revision rises with every step, the creation included, while the task starts at
  // revision 0. After the six steps the day is at 6 and the task at 5.
  std::uint64_t day_revision = 0;
  for (const Step& step : every_capability()) {
    SCOPED_TRACE(step.name);
    // The revision sent is the one the task has before the step; the creation ignores the 0 passed
    // to it.
    const std::uint64_t revision = expected ? expected->task_revision : 0;
    const engine::TerminalOutcome outcome = store.run(step.intent(store, revision), step.now);
    if (!expected) {
      expected = created_task(step.now);
    } else {
      step.change(*expected, step.now);
      ++expected->task_revision;
      expected->updated_at = step.now;
    }
    ++day_revision;

    EXPECT_EQ(outcome.receipt.outcome, ReceiptOutcome::Succeeded);
    EXPECT_EQ(outcome.receipt.verification,
              contracts::ReceiptVerification::TransactionalProjection);
    const contracts::Projection proof{
        cd::Projection{cd::TaskProofProjection{*expected, day_revision}}};
    EXPECT_EQ(outcome.projection, proof);

    store.with_connection([&](sql::Connection& db) {
      EXPECT_EQ(task_storage::read_all_current_tasks(db),
                std::vector<cd::TaskProjection>{*expected});
      const auto day = task_storage::read_day_projection_v4(db, kDay);
      ASSERT_TRUE(day.has_value());
      EXPECT_EQ(day->revision, day_revision);
      // The day's list leaves out a removed task, unlike the full list checked above, so it is
      // empty after the last step.
      EXPECT_EQ(day->tasks.size(), expected->removed_at ? 0U : 1U);
      // With one task on one day, each step adds one version, so the count equals the day
      // revision.
      EXPECT_EQ(query_int(db, "SELECT count(*) FROM task_versions"),
                static_cast<std::int64_t>(day_revision));
      // The tasks row must carry the same projection as JSON text, and it is still there after the
      // deletion.
      EXPECT_EQ(query_text(db, "SELECT projection_json FROM tasks"), json::to_json(*expected));
    });
  }
  return *expected;
}

}  // namespace kova::store::testing
