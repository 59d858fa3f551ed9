/*
 * Builds the surroundings of a workflow test and gives it ways to make runs and read back what was
 * stored. The fixture's constructor registers the domains, opens a new store, binds the ports to
 * it and empties the process-wide memo of waits, in that order. Runs then enter the store through
 * create, and run and count read the same store to check the result. When a step is carried out,
 * Lanes splits the work: machine effects are answered from memory, the rest goes to the store, and
 * verification follows the same split by looking at the evidence.
 */
#include "run_kit.h"

#include <utility>

#include "kova/computer/module.h"
#include "kova/core/domain_registry.h"
#include "kova/memory_module/module.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/store/testing/new_store.h"
#include "kova/tasks_module/module.h"
#include "kova/workflows/coordinator.h"

namespace kova::workflows::run_kit {

namespace m = kova::contracts::machine;

void register_domains() {
  // The static makes later fixtures in the same process reuse the first result instead of
  // registering again. The chain stops at the first refusal, and that false then fails each later
  // call too.
  static const bool registered = core::register_domain(tasks_module::module()) &&
                                 core::register_domain(memory_module::module()) &&
                                 core::register_domain(computer::module());
  ASSERT_TRUE(registered);
}

c::Timestamp at(std::int64_t seconds) {
  return *c::Timestamp::from_parts(1'772'355'600 + seconds, 0);  // 2026-03-01T09:00:00Z
}

engine::ExecutionOutcome Lanes::execute(const engine::PreparedEffect& prepared,
                                        const engine::ClaimToken& token,
                                        const engine::EvidenceId& evidence_id,
                                        engine::Timestamp observed_at) {
  // as gives null for an effect of another domain, which is how store effects are told apart. A
  // machine effect other than quitting an application makes std::get below throw.
  const auto* machine = prepared.effect.as<m::Effect>();
  if (machine == nullptr) return store_.execute(prepared, token, evidence_id, observed_at);
  ++machine_runs;
  const auto& quit = std::get<m::QuitApplicationEffect>(machine->v);
  return engine::ExecutionOutcome::observed(
      c::Evidence{m::Evidence{m::ApplicationQuitEvidence{.evidence_id = evidence_id,
                                                         .operation_id = prepared.operation_id,
                                                         .effect_id = prepared.effect_id,
                                                         .observed_at = observed_at,
                                                         .application = quit.application,
                                                         .verified_by_readback = true}}});
}

engine::VerificationOutcome Lanes::verify(const engine::Effect& effect,
                                          const engine::Evidence& evidence) {
  // The evidence decides the lane, not the effect, so what execute built for a machine effect
  // comes back here and other evidence goes to the store.
  const auto* machine = evidence.as<m::Evidence>();
  if (machine == nullptr) return store_.verify(effect, evidence);
  return engine::VerificationOutcome::verified(
      engine::VerifiedEffect{c::Projection{m::projection_of(*machine)}, evidence.observed_entity(),
                             c::ReceiptVerification::ProviderReceipt});
}

RunFixture::RunFixture()
    : store_((register_domains(), *store::testing::open_new_store(dir_.file("kova.sqlite3")))),
      ports_(store_, now_) {
  coordinator::forget_waits();
}

wf::WorkflowStepDefinition RunFixture::create_task(std::string title) {
  return {wf::WorkflowStepDefinition::Operation{c::Intent{c::day::Intent{
      c::day::CreateTaskIntent{c::Uuid::new_v4(), *c::day::TaskTitle::try_new(std::move(title)),
                               std::nullopt, std::nullopt, std::nullopt}}}}};
}

wf::WorkflowStepDefinition RunFixture::quit_app() {
  return {wf::WorkflowStepDefinition::Operation{c::Intent{m::Intent{
      m::QuitApplicationIntent{c::Uuid::new_v4(), *m::ApplicationName::try_new("Telegram")}}}}};
}

wf::WorkflowStepDefinition RunFixture::ask(std::string question) {
  return {wf::WorkflowStepDefinition::WaitUser{*wf::AskText::try_new(std::move(question))}};
}

wf::WorkflowStepDefinition RunFixture::wait_until(c::Timestamp until) {
  return {wf::WorkflowStepDefinition::WaitTime{until}};
}

wf::WorkflowDefinition RunFixture::definition(std::vector<wf::WorkflowStepDefinition> steps) {
  return *wf::WorkflowDefinition::try_new(c::Uuid::new_v4(), 1, std::move(steps));
}

c::Uuid RunFixture::create(std::vector<wf::WorkflowStepDefinition> steps) {
  const c::Uuid id = c::Uuid::new_v4();
  auto created = create_run::create_run(store_, id, definition(std::move(steps)), now_);
  // A refusal is recorded without stopping the test, and the id is returned all the same; reading
  // that run afterwards ends in the abort in run.
  EXPECT_TRUE(created) << (created ? "" : name(created.error()));
  return id;
}

wf::WorkflowRun RunFixture::run(const c::Uuid& id) const {
  auto loaded = store_.workflow_run(id);
  // The outer check catches a failed read, the inner one a run that does not exist. There is no
  // run to return in either case, so the process stops.
  if (!loaded || !*loaded) {
    ADD_FAILURE() << "run not readable";
    std::abort();
  }
  return **loaded;
}

std::int64_t RunFixture::count(std::string_view sql) const {
  return store_.with_connection([&](sql::Connection& db) -> std::int64_t {
    auto statement = db.prepare(sql);
    // Reads the first column of the first row. A failed prepare, a failed step or an empty result
    // gives -1, which no real COUNT can equal.
    if (!statement || !statement->step().value_or(false)) return -1;
    return statement->column_int64(0).value_or(-1);
  });
}

std::int64_t RunFixture::writes() const {
  // SQLite keeps this total from the opening of the connection, so only the difference between two
  // readings means something. An UPDATE that leaves the values as they were still counts.
  return count("SELECT total_changes()");
}

std::int64_t RunFixture::waits(const c::Uuid& id) const {
  return count("SELECT COUNT(*) FROM workflow_waits WHERE run_id = '" + id.to_string() + "'");
}

}  // namespace kova::workflows::run_kit
