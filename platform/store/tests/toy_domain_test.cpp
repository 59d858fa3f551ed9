// A domain that plugs in through its module value alone: a toy module for
// the work domain, registered here in the process's registry, with one
// capability (work.change), a store-local route that writes no rows of its
// own, and row and table checks of its own. Its operation runs through the engine and the store as
// the daemon runs them, and the store file passes the start-up checks after.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <variant>

#include "journal_test_support.h"
#include "kova/contracts/work.h"
#include "kova/core/domain_registry.h"
#include "kova/engine/core_services.h"
#include "kova/engine/engine.h"
#include "kova/store/effects.h"

namespace kova::store::testing {
namespace {

namespace cw = contracts::work;

// Ids of the operation and plan, and the planning time, come from the context; the intent supplies
// the work id, the expected revision and the change. Risk and confirmation follow from the
// capability alone. It reports no errors of its own and takes only work intents that hold a
// ChangeIntent.
std::expected<contracts::Plan, types::CoreError> toy_plan(const contracts::Intent& intent,
                                                          const core::PlanningContext& context) {
  const auto& change = std::get<cw::ChangeIntent>(intent.as<cw::Intent>()->v);
  constexpr contracts::Capability kCapability = contracts::Capability::WorkChange;
  return cw::Plan{cw::ChangePlan{
      .operation_id = context.operation_id,
      .plan_id = context.plan_id,
      .intent_id = change.intent_id,
      .capability = kCapability,
      .work_id = change.work_id,
      .expected_revision = change.expected_revision,
      .change = change.change,
      .risk = contracts::risk(kCapability),
      .confirmation = contracts::confirmation(kCapability),
      .planned_at = context.planned_at,
  }};
}

// Derives risk and confirmation from the plan's capability just as toy_plan does, so the decision
// always agrees with the plan.
core::PolicyEvaluation toy_policy(const contracts::Plan& plan) {
  return core::PolicyDecision{contracts::risk(plan.capability()),
                              contracts::confirmation(plan.capability())};
}

// The work item a creation makes: revision one, the change's goal.
cw::Work created(const cw::ChangeEffect& effect) {
  // Alternative 0 is the change with a goal, the only kind the toy handles; std::get throws for
  // any other. The expected revision is not looked at, as the result is always revision 1.
  const auto& with_goal = std::get<0>(effect.change.v);
  return cw::Work{.id = effect.work_id,
                  .revision = 1,
                  .goal = with_goal.goal,
                  .state = cw::WorkState::Active,
                  .links = {},
                  .assessments = {},
                  .training_consent = false};
}

// The connection goes unused: the work item is computed from the effect and lives only in the
// evidence. The evidence id and the time are the caller's, so the result depends on the arguments
// alone.
std::expected<contracts::Evidence, MaterialiseRefusal> toy_materialise(
    sql::Connection&, const contracts::PreparedEffect& prepared,
    const contracts::EvidenceId& evidence_id, contracts::Timestamp now) {
  const auto& effect = std::get<cw::ChangeEffect>(prepared.effect.as<cw::Effect>()->v);
  return cw::Evidence{cw::ChangedEvidence{.evidence_id = evidence_id,
                                          .operation_id = prepared.operation_id,
                                          .effect_id = prepared.effect_id,
                                          .observed_at = now,
                                          .effect = effect,
                                          .work = created(effect)}};
}

// With no rows of the toy's own to read back, the projection and the observed entity both come
// from the evidence, and verification never fails.
std::expected<engine::VerifiedEffect, sql::StoreFailure> toy_verify(
    sql::Connection&, const contracts::PreparedEffect&, const contracts::Evidence& evidence) {
  return engine::VerifiedEffect{contracts::Projection{evidence.as<cw::Evidence>()->projection()},
                                evidence.observed_entity(),
                                contracts::ReceiptVerification::TransactionalProjection};
}

// Gives the same answer as toy_verify, and the one the engine test expects on the receipt.
contracts::ReceiptVerification toy_verification(const contracts::Evidence&) {
  return contracts::ReceiptVerification::TransactionalProjection;
}

// Every effect goes to the store's lane, in keeping with store_local being true in kToyModule.
core::EffectLane toy_lane(const contracts::Effect&) {
  return core::EffectLane::Store;
}

const EffectRoute kToyRoute{&toy_materialise, &toy_verify};

// The toy's own checks: the row check counts the records it is asked
// about; the table check refuses while told to.
std::atomic<int> rows_checked{0};
// Shared by the whole process and false at first, so openings pass until a test raises it. Whoever
// raises it has to lower it again.
std::atomic<bool> refuse_tables{false};

// Accepts every record, so its trace is the counter. It dereferences the evidence and therefore
// relies on being asked only about records that have some. A wrong domain fails the test without
// stopping the check.
std::expected<void, sql::StoreFailure> toy_check_rows(sql::Connection&,
                                                      const engine::JournalRecord& record) {
  EXPECT_EQ(record.evidence->domain(), contracts::ContractDomain::Work);
  ++rows_checked;
  return {};
}

// The Invalid returned here surfaces as AdmissionError::Rejected when the store is opened, which
// the last steps of the engine test rely on.
std::expected<void, sql::StoreFailure> toy_check_tables(sql::Connection&) {
  if (refuse_tables) return std::unexpected(sql::StoreFailure::Invalid);
  return {};
}

const DomainTables kToyTables{&toy_check_rows, &toy_check_tables};

// A registry answers with the address of the module it was given, not of a copy, so a registered
// module has to outlive the registry. This one lives as long as the process, as do the route and
// tables it points to.
const core::DomainModule kToyModule{
    .domain = contracts::ContractDomain::Work,
    .planner = &toy_plan,
    .policy = &toy_policy,
    .store_local = true,
    .verification = &toy_verification,
    .store_route = &kToyRoute,
    .store_tables = &kToyTables,
    .lane = &toy_lane,
};

// A registry takes a module only where it does not take over what the core
// does itself, and only with what every caller asks of it.
TEST(ToyDomain, TheRegistryRefusesModulesThatDoNotFit) {
  using contracts::ContractDomain;
  // Strips the toy of its planner, policy, route and tables, then applies the case's change last.
  // What stays is store_local, the verification and the lane, so each refused case differs from an
  // acceptable module in the one thing its name states.
  const auto with = [](ContractDomain domain, auto change) {
    core::DomainModule module = kToyModule;
    module.domain = domain;
    module.planner = nullptr;
    module.policy = nullptr;
    module.store_route = nullptr;
    module.store_tables = nullptr;
    change(module);
    return module;
  };
  struct Case {
    const char* name;
    core::DomainModule module;
    bool added;
  };
  const Case cases[] = {
      {"a plain module", with(ContractDomain::Work, [](auto&) {}), true},
      {"the whole toy", kToyModule, true},
      {"a planner where the core plans",
       with(ContractDomain::Image, [](auto& m) { m.planner = &toy_plan; }), false},
      {"an effect builder where the core plans",
       with(ContractDomain::Content, [](auto& m) { m.effect_builder = &core::derived_effect; }),
       false},
      {"a policy where the core judges",
       with(ContractDomain::Phone, [](auto& m) { m.policy = &toy_policy; }), false},
      {"a route to effects the store does not run",
       with(ContractDomain::Web,
            [](auto& m) {
              // The copy starts out store-local, so this has to be switched off for the route to
              // be out of place; the tables case below does the same.
              m.store_local = false;
              m.store_route = &kToyRoute;
            }),
       false},
      {"tables of effects the store does not run",
       with(ContractDomain::Web,
            [](auto& m) {
              m.store_local = false;
              m.store_tables = &kToyTables;
            }),
       false},
      {"no verification", with(ContractDomain::Work, [](auto& m) { m.verification = nullptr; }),
       false},
      {"no lane", with(ContractDomain::Work, [](auto& m) { m.lane = nullptr; }), false},
  };
  for (const Case& c : cases) {
    // A new registry for each case keeps an accepted work module from affecting the later cases
    // for the same domain.
    core::DomainRegistry registry;
    EXPECT_EQ(registry.add(c.module), c.added) << c.name;
    const core::DomainModule& answered = registry.module(c.module.domain);
    // Compares addresses, not contents: an accepted module is answered as the very object in
    // cases, while a refused one leaves the domain with its not_installed module.
    EXPECT_EQ(&answered == &c.module, c.added) << c.name;
    if (!c.added) {
      EXPECT_EQ(&answered, &core::DomainRegistry::not_installed(c.module.domain)) << c.name;
    }
  }
}

TEST(ToyDomain, RunsThroughTheEngineTheStoreAndTheStartUpChecks) {
  // Being static, the registration runs once per process even when the test is repeated. It comes
  // before the store is opened, so that the toy's checks are already known to the opening.
  static const bool registered = core::register_domain(kToyModule);
  ASSERT_TRUE(registered);

  testkit::TempDir dir;
  const std::string path = dir.file("kova.sqlite3");
  SqliteStore store = must(admission::open(path));
  engine::testing::ManualRuntime runtime(t(10));
  const engine::SystemCoreServices core;
  // One store fills three of the engine's roles, so the journal and the effects land in the same
  // file.
  const engine::OperationEngine engine(store, store, store, runtime, core);

  // Index 0 picks the change with a goal, the alternative that created() reads back.
  const cw::Change change{
      .v = decltype(cw::Change::v){std::in_place_index<0>,
                                   cw::Change::WithGoal{cw::Goal{
                                       .description = *cw::WorkText::try_new("Toy goal"),
                                       .project = std::nullopt,
                                       .constraints = {},
                                       .criteria = {cw::Criterion{
                                           .id = 1,
                                           .description = *cw::WorkText::try_new("Toy criterion"),
                                           .verification = {cw::OwnerVerifies{}},
                                       }},
                                   }}}};
  // toy_plan copies these ids and the time into the plan. The planning time t(5) lies before the
  // runtime's t(10).
  const core::PlanningContext context{.domain = core::WorkContext{},
                                      .operation_id = other_id(20, 1),
                                      .plan_id = other_id(21, 1),
                                      .planned_at = t(5)};
  // Expected revision 0 stands for a work item that does not exist yet; the toy then answers with
  // revision 1.
  const auto outcome = engine.dispatch_intent_with_origin(
      types::OperationOrigin::manual(),
      contracts::Intent{cw::Intent{cw::ChangeIntent{.intent_id = other_id(22, 1),
                                                    .work_id = contracts::WorkId(other_id(23, 1)),
                                                    .expected_revision = 0,
                                                    .change = change}}},
      context);
  ASSERT_TRUE(outcome.has_value());
  // A capability that needs the user's word waits for it first.
  std::optional<engine::OperationOutcome> ended = *outcome;
  // Whether the engine waits depends on the capability's confirmation requirement, so both paths
  // are covered: without a wait, ended already holds the final outcome. The pointer leads into
  // outcome, not ended, and so stays valid when ended is replaced.
  if (const auto* waiting = std::get_if<engine::AwaitingConfirmationOutcome>(&outcome->v)) {
    ASSERT_EQ(contracts::confirmation(contracts::Capability::WorkChange),
              contracts::ConfirmationRequirement::Required);
    const auto& descriptor = waiting->confirmation.descriptor;
    // Both ids are taken from the descriptor the engine returned, so the confirmation answers
    // exactly the operation that waits.
    auto confirmed = engine.handle_confirmation(contracts::ConfirmationIntent{
        contracts::ConfirmIntent{descriptor.confirmation_id, descriptor.operation_id}});
    ASSERT_TRUE(confirmed.has_value());
    ended = std::move(*confirmed);
  }
  const auto* terminal = std::get_if<engine::TerminalOutcome>(&ended->v);
  // Stops here if the operation has not ended, printing the index of the outcome it got instead,
  // since the lines below dereference the pointer.
  ASSERT_NE(terminal, nullptr) << ended->v.index();
  EXPECT_EQ(terminal->receipt.outcome, contracts::ReceiptOutcome::Succeeded);
  EXPECT_EQ(terminal->receipt.verification,
            contracts::ReceiptVerification::TransactionalProjection);
  ASSERT_TRUE(terminal->projection.has_value());

  // The journal read the toy's record through the toy's row check, and a
  // second opening passes the start-up checks, the toy's among them.
  EXPECT_GT(rows_checked.load(), 0);
  // Reset so that the next count can come only from the second opening, which must read the stored
  // record again rather than rely on the engine's run.
  rows_checked = 0;
  EXPECT_TRUE(admission::open(path).has_value());
  EXPECT_GT(rows_checked.load(), 0);
  // Nothing but this flag changes between the opening that passed and the next one, so the
  // rejection is the table check's doing.
  refuse_tables = true;
  EXPECT_EQ(admission::open(path).error(), AdmissionError::Rejected);
  // Lowered again because the toy stays registered, and later openings in this process would be
  // rejected too.
  refuse_tables = false;
}

}  // namespace
}  // namespace kova::store::testing
