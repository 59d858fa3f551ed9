// The workflow tests' set-up: a real store file, the real engine with the
// domains the daemon registers for the steps these tests run, and a machine
// lane that carries out an application's quitting by script (the only
// effect outside the store these tests run).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "kova/contracts/day.h"
#include "kova/contracts/machine.h"
#include "kova/contracts/workflow.h"
#include "kova/engine/core_services.h"
#include "kova/engine/testing/kit.h"
#include "kova/store/admission.h"
#include "kova/store/sqlite_store.h"
#include "kova/testkit/temp_dir.h"
#include "kova/workflows/capture.h"
#include "kova/workflows/runs.h"

namespace kova::workflows::run_kit {

namespace c = kova::contracts;
namespace wf = kova::contracts::workflow;

// Registers the tasks, memory and computer modules once per process.
void register_domains();

c::Timestamp at(std::int64_t seconds);

// Store-local effects go to the store; quitting an application is observed
// as done and verified by its receipt.
class Lanes final : public engine::EffectExecutor, public engine::EffectVerifier {
 public:
  explicit Lanes(store::SqliteStore& store) : store_(store) {}
  engine::ExecutionOutcome execute(const engine::PreparedEffect& prepared,
                                   const engine::ClaimToken& token,
                                   const engine::EvidenceId& evidence_id,
                                   engine::Timestamp observed_at) override;
  engine::VerificationOutcome verify(const engine::Effect& effect,
                                     const engine::Evidence& evidence) override;
  int machine_runs = 0;

 private:
  store::SqliteStore& store_;
};

class Ports final : public StepPorts {
 public:
  Ports(store::SqliteStore& store, c::Timestamp now)
      : store_(store), lanes_(store), runtime_(now) {}
  engine::OperationJournal& journal() override { return store_; }
  engine::EffectExecutor& executor() override { return lanes_; }
  engine::EffectVerifier& verifier() override { return lanes_; }
  engine::EngineRuntime& runtime() override { return runtime_; }
  const engine::CoreServices& core() override { return core_; }
  capture::ObservationPort* observer(const c::context::ObservationSource&, bool native,
                                     const capture::Clock&) override {
    last_native = native;
    return provider;
  }
  engine::testing::ManualRuntime& clock() { return runtime_; }
  Lanes& lanes() { return lanes_; }

  capture::ObservationPort* provider = nullptr;
  bool last_native = false;

 private:
  store::SqliteStore& store_;
  Lanes lanes_;
  engine::testing::ManualRuntime runtime_;
  engine::SystemCoreServices core_;
};

// One store file in a fresh folder, its ports and the steps tests build runs of.
class RunFixture : public ::testing::Test {
 protected:
  RunFixture();

  static wf::WorkflowStepDefinition create_task(std::string title);
  static wf::WorkflowStepDefinition quit_app();
  static wf::WorkflowStepDefinition ask(std::string question);
  static wf::WorkflowStepDefinition wait_until(c::Timestamp until);
  static wf::WorkflowDefinition definition(std::vector<wf::WorkflowStepDefinition> steps);

  // Creates the run with a fresh id at `now`.
  c::Uuid create(std::vector<wf::WorkflowStepDefinition> steps);
  wf::WorkflowRun run(const c::Uuid& id) const;
  std::int64_t count(std::string_view sql) const;
  // The rows every write so far changed, as SQLite counts them.
  std::int64_t writes() const;
  std::int64_t tasks() const { return count("SELECT COUNT(*) FROM tasks"); }
  std::int64_t waits(const c::Uuid& id) const;

  testkit::TempDir dir_;
  store::SqliteStore store_;
  c::Timestamp now_ = at(0);
  Ports ports_;
};

}  // namespace kova::workflows::run_kit
