// Wake-up passes over a real store file with the node's step ports: parked
// runs cost nothing, a due time wait is passed, and the scene host's thread.
#include "kova/node_workflows/workflow_wakeups.h"

#include <gtest/gtest.h>

#include "kova/context/spec.h"
#include "kova/contracts/day.h"
#include "kova/contracts/json/social.h"
#include "kova/contracts/machine.h"
#include "kova/engine/engine.h"
#include "kova/http/testing/loopback_server.h"
#include "kova/http/testing/table_resolver.h"
#include "kova/http/testing/test_ca.h"
#include "kova/json/api.h"
#include "kova/media/social.h"
#include "kova/node_host/system_runtime.h"
#include "kova/node_workflows/social_read_provider.h"
#include "kova/node_workflows/summary_ports.h"
#include "kova/os/keychain/testing/fake_keychain.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/store/admission.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/temp_dir.h"
#include "kova/workflows/coordinator.h"
#include "kova/workflows/gates.h"

namespace workflow_wakeups_test {

using namespace kova;
using namespace kova::node_host;
namespace c = kova::contracts;
namespace wf = kova::contracts::workflow;

c::Timestamp at(std::int64_t seconds) {
  return *c::Timestamp::from_parts(1'772'355'600 + seconds, 0);
}

namespace m = kova::contracts::machine;

// The node's ports, with a machine lane that quits an application by
// script: the one effect of these tests outside the store.
class QuittingPorts final : public workflows::StepPorts,
                            public engine::EffectExecutor,
                            public engine::EffectVerifier {
 public:
  explicit QuittingPorts(store::SqliteStore store) : store_(std::move(store)), host_(store_) {}
  engine::OperationJournal& journal() override { return store_; }
  engine::EffectExecutor& executor() override { return *this; }
  engine::EffectVerifier& verifier() override { return *this; }
  engine::EngineRuntime& runtime() override { return host_.runtime(); }
  const engine::CoreServices& core() override { return host_.core(); }
  workflows::capture::ObservationPort* observer(const c::context::ObservationSource&, bool,
                                                const workflows::capture::Clock&) override {
    return nullptr;
  }
  engine::ExecutionOutcome execute(const engine::PreparedEffect& prepared,
                                   const engine::ClaimToken& token,
                                   const engine::EvidenceId& evidence_id,
                                   engine::Timestamp observed_at) override {
    const auto* machine = prepared.effect.as<m::Effect>();
    if (machine == nullptr)
      return host_.executor().execute(prepared, token, evidence_id, observed_at);
    ++quits;
    return engine::ExecutionOutcome::observed(c::Evidence{m::Evidence{m::ApplicationQuitEvidence{
        .evidence_id = evidence_id,
        .operation_id = prepared.operation_id,
        .effect_id = prepared.effect_id,
        .observed_at = observed_at,
        .application = std::get<m::QuitApplicationEffect>(machine->v).application,
        .verified_by_readback = true}}});
  }
  engine::VerificationOutcome verify(const engine::Effect& effect,
                                     const engine::Evidence& evidence) override {
    const auto* machine = evidence.as<m::Evidence>();
    if (machine == nullptr) return host_.verifier().verify(effect, evidence);
    return engine::VerificationOutcome::verified(engine::VerifiedEffect{
        c::Projection{m::projection_of(*machine)}, evidence.observed_entity(),
        c::ReceiptVerification::ProviderReceipt});
  }
  int quits = 0;

 private:
  store::SqliteStore store_;
  HostStepPorts host_;
};

class WorkflowWakeupsTest : public ::testing::Test {
 protected:
  WorkflowWakeupsTest() : store_(*store::testing::open_new_store(dir_.file("kova.sqlite3"))) {
    workflows::coordinator::forget_waits();
  }

  std::int64_t count(const std::string& sql) const {
    return store_.with_connection([&](sql::Connection& db) -> std::int64_t {
      auto statement = db.prepare(sql);
      if (!statement || !statement->step().value_or(false)) return -1;
      return statement->column_int64(0).value_or(-1);
    });
  }
  WakeupPass pass(c::Timestamp now) {
    HostStepPorts ports(store_);
    return NativeWorkflowWakeups::pass(store_, ports, now, dir_.path(), [this](std::string line) {
      lines_.push_back(std::move(line));
      return true;
    });
  }

  testkit::TempDir dir_;
  store::SqliteStore store_;
  std::vector<std::string> lines_;
};

TEST_F(WorkflowWakeupsTest, APassOverRunsParkedAtGatesWritesNothing) {
  HostStepPorts ports(store_);
  for (int i = 0; i < 32; ++i) {
    ASSERT_TRUE(workflows::cancel_run::start_task(store_, ports, "Задача", at(0)));
  }
  const std::int64_t before = count("SELECT total_changes()");
  const WakeupPass done = pass(at(5));
  EXPECT_EQ(done.advanced, 32U);
  EXPECT_EQ(done.failures, 0U);
  EXPECT_FALSE(done.read_failed);
  EXPECT_EQ(count("SELECT total_changes()"), before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM workflow_runs WHERE state = 'waitingUser'"), 32);
  EXPECT_TRUE(lines_.empty());
}

TEST_F(WorkflowWakeupsTest, ADueTimeWaitIsPassedAndTheTaskCreated) {
  HostStepPorts ports(store_);
  std::vector<wf::WorkflowStepDefinition> steps;
  steps.push_back({wf::WorkflowStepDefinition::WaitTime{at(3)}});
  steps.push_back({wf::WorkflowStepDefinition::Operation{c::Intent{c::day::Intent{
      c::day::CreateTaskIntent{c::Uuid::new_v4(), *c::day::TaskTitle::try_new("Позвонить"),
                               std::nullopt, std::nullopt, std::nullopt}}}}});
  const c::Uuid id = c::Uuid::new_v4();
  ASSERT_TRUE(workflows::create_run::create_run(
      store_, id, *wf::WorkflowDefinition::try_new(c::Uuid::new_v4(), 1, std::move(steps)), at(0)));
  ASSERT_EQ(workflows::advance_run(store_, ports, id, at(0)), workflows::AdvanceOutcome::Parked);

  EXPECT_EQ(pass(at(2)).failures, 0U);
  EXPECT_EQ(count("SELECT COUNT(*) FROM workflow_runs WHERE state = 'waitingTime'"), 1);
  EXPECT_EQ(pass(at(3)).failures, 0U);
  EXPECT_EQ(count("SELECT COUNT(*) FROM workflow_runs WHERE state = 'completed'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM workflow_waits"), 0);
}

TEST_F(WorkflowWakeupsTest, AConfirmedOperationIsCompletedByTheNextPass) {
  QuittingPorts ports(store_);
  std::vector<wf::WorkflowStepDefinition> steps;
  steps.push_back({wf::WorkflowStepDefinition::Operation{c::Intent{m::Intent{
      m::QuitApplicationIntent{c::Uuid::new_v4(), *m::ApplicationName::try_new("Telegram")}}}}});
  const c::Uuid id = c::Uuid::new_v4();
  ASSERT_TRUE(workflows::create_run::create_run(
      store_, id, *wf::WorkflowDefinition::try_new(c::Uuid::new_v4(), 1, std::move(steps)), at(0)));
  ASSERT_EQ(workflows::advance_run(store_, ports, id, at(0)), workflows::AdvanceOutcome::Parked);

  // Waiting for the user: a pass leaves it so.
  const auto advance_pass = [&](c::Timestamp now) {
    return NativeWorkflowWakeups::pass(store_, ports, now, dir_.path(),
                                       [](std::string) { return true; });
  };
  EXPECT_EQ(advance_pass(at(1)).failures, 0U);
  EXPECT_EQ(count("SELECT COUNT(*) FROM workflow_runs WHERE state = 'waitingUser'"), 1);
  EXPECT_EQ(ports.quits, 0);

  const c::Uuid operation = *(*store_.workflow_run(id))->steps()[0].operation_id;
  const engine::OperationEngine engine(ports.journal(), ports.executor(), ports.verifier(),
                                       ports.runtime(), ports.core());
  auto status = engine.operation_status(engine::ByOperation{operation});
  ASSERT_TRUE(status && *status && (*status)->confirmation());
  ASSERT_TRUE(engine.handle_confirmation(c::ConfirmationIntent{
      c::ConfirmIntent{(*status)->confirmation()->descriptor.confirmation_id, operation}}));

  EXPECT_EQ(advance_pass(at(2)).failures, 0U);
  EXPECT_EQ(count("SELECT COUNT(*) FROM workflow_runs WHERE state = 'completed'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM workflow_waits"), 0);
  EXPECT_EQ(ports.quits, 1);
}

TEST_F(WorkflowWakeupsTest, WithoutTheWindowTitleServiceASummaryFailsBeforeAnyGrant) {
  const workflows::start_summary::SummaryRequest request{.application_label = "Telegram",
                                                         .window_title = "Чат",
                                                         .task_title = "Ответить",
                                                         .note_title = "Ответ",
                                                         .draft_heading = "Ответ",
                                                         .window_number = 7,
                                                         .process_id = 4242};
  EXPECT_EQ(node_summary::start(store_, request),
            std::unexpected(workflows::start_summary::SummaryFailure::failed()));
  EXPECT_EQ(count("SELECT COUNT(*) FROM context_grants"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM workflow_runs"), 0);
}

TEST_F(WorkflowWakeupsTest, AWindowThatChecksOutIsReadUnderAGrantWithdrawnWhenTheSummaryFails) {
  const workflows::start_summary::SummaryRequest request{.application_label = "Telegram",
                                                         .window_title = "Чат",
                                                         .task_title = "Ответить",
                                                         .note_title = "Ответ",
                                                         .draft_heading = "Ответ",
                                                         .window_number = 7,
                                                         .process_id = 4242};
  int reads = 0;
  const node_observation::WindowReader reader = [&reads](const c::machine::WindowRef& window,
                                                         std::uint32_t) {
    ++reads;
    EXPECT_EQ(window.process_id(), 4242U);
    return std::expected<node_observation::WindowReading, workflows::capture::RefusalReason>(
        node_observation::WindowReading{"ax2:win", "Привет, когда созвонимся?", 1, false});
  };
  const auto titled = [](std::optional<std::string> title) {
    return [title](std::uint32_t process_id, std::uint64_t number) -> std::optional<std::string> {
      return process_id == 4242 && number == 7 ? title : std::nullopt;
    };
  };

  HostSummaryPorts renamed(titled("Другой чат"), reader);
  EXPECT_EQ(node_summary::start(store_, request, &renamed),
            std::unexpected(workflows::start_summary::SummaryFailure::invalid()));
  EXPECT_EQ(count("SELECT COUNT(*) FROM context_grants"), 0);

  HostSummaryPorts ports(titled("Чат"), reader);
  // Ports without a brain lane: the start fails after the reading.
  EXPECT_EQ(node_summary::start(store_, request, &ports),
            std::unexpected(workflows::start_summary::SummaryFailure::failed()));
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM context_grants WHERE revoked_at IS NOT NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM context_grants WHERE revoked_at IS NULL"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM workflow_runs"), 0);
}

TEST_F(WorkflowWakeupsTest, AnObservationThatIsNoMetricsSnapshotIsNotKept) {
  const c::context::ObservationSource source{*c::machine::WindowRef::try_new(
      *c::machine::ApplicationName::try_new("Telegram"), 4242, 7, "7")};
  const c::Timestamp now = SystemRuntime::system_now();
  const context::ContextGrantSpec spec = context::spec::text_grant_spec(
      source, c::context::ContextConsumer{c::context::WorkflowStep{c::Uuid::new_v4(), 0}}, 4096,
      now, context::kReadingLifetime);
  const auto grant = c::context::ContextGrant::try_new(
      c::Uuid::new_v4(), spec.consumer, spec.source, spec.data_kind, spec.purpose, spec.destination,
      spec.byte_limit, spec.issued_at, spec.expires_at);
  ASSERT_TRUE(grant);
  const auto observation = c::context::Observation::try_new_with_method(
      c::Uuid::new_v4(), *grant, now, false, c::context::ReadingMethod::WindowText,
      c::context::ObservationPayload{"не снимок"});
  ASSERT_TRUE(observation);
  EXPECT_EQ(social_retention::retain_observation(store_, *observation, now),
            std::unexpected(sql::StoreFailure::Invalid));
  HostStepPorts ports(store_);
  EXPECT_FALSE(ports.retain_social_observation(*observation, now));
  EXPECT_EQ(count("SELECT COUNT(*) FROM social_metric_history"), 0);
}

// A connected Telegram channel whose platform is a loopback fake, and a
// grant to read its statistics for one workflow step.
struct SocialAccount {
  http::testing::LoopbackServer server{http::testing::LoopbackServer::Tls{{"api.test"}}};
  std::shared_ptr<os::keychain::testing::FakeKeychain> keychain =
      std::make_shared<os::keychain::testing::FakeKeychain>();
  std::shared_ptr<integrations::social::Endpoints> endpoints =
      std::make_shared<integrations::social::Endpoints>();
  c::social::Account account{c::social::Platform::Telegram, "-1001"};
  c::Timestamp now = SystemRuntime::system_now();
  c::Uuid revision = *media::social::connect(*keychain, account, "123:tok", now);
  c::context::ObservationSource source{c::context::SocialSource{account, "channel", revision}};

  SocialAccount() {
    endpoints->telegram = "https://api.test";
    endpoints->seams.extra_trust_anchor_pem = http::testing::TestCa::shared().certificate_pem();
    endpoints->seams.loopback_ports = {{"api.test", server.port()}};
    endpoints->seams.resolver = std::make_shared<http::testing::TableResolver>(
        std::map<std::string, std::vector<std::string>>{{"api.test", {"93.184.216.34"}}});
  }
  // The grant of step 0 of `run`.
  c::context::ContextGrant grant(const store::SqliteStore& store, const c::Uuid& run,
                                 c::context::DataKind kind = c::context::DataKind::SocialStatistics,
                                 c::context::ContextDestination destination =
                                     c::context::ContextDestination::LocalOnly) const {
    auto made = c::context::ContextGrant::try_new(
        c::Uuid::new_v4(), c::context::ContextConsumer{c::context::WorkflowStep{run, 0}}, source,
        kind, c::context::ContextPurpose::ReadSummary, destination, 4096, now,
        *c::Timestamp::from_parts(now.seconds() + 600, now.nanos()));
    EXPECT_TRUE(made.has_value());
    EXPECT_TRUE(store.insert_context_grant(*made).has_value());
    return *made;
  }
};

TEST_F(WorkflowWakeupsTest, APassReadsASocialChannelKeepsItsMetricsAndSaysSo) {
  SocialAccount social;
  std::vector<wf::WorkflowStepDefinition> steps;
  steps.push_back(
      {wf::WorkflowStepDefinition::Observe{social.source, c::context::DataKind::SocialStatistics,
                                           c::context::ContextPurpose::ReadSummary}});
  const c::Uuid id = c::Uuid::new_v4();
  ASSERT_TRUE(workflows::create_run::create_run(
      store_, id, *wf::WorkflowDefinition::try_new(c::Uuid::new_v4(), 1, std::move(steps)),
      social.now));
  (void)social.grant(store_, id);
  social.server.answer({.body = R"({"ok":true,"result":1234})"});

  HostStepPorts ports(store_, social.keychain, social.endpoints);
  const WakeupPass done =
      NativeWorkflowWakeups::pass(store_, ports, social.now, dir_.path(), [this](std::string line) {
        lines_.push_back(std::move(line));
        return true;
      });
  EXPECT_EQ(done.failures, 0U);
  EXPECT_EQ(count("SELECT COUNT(*) FROM workflow_runs WHERE state = 'completed'"), 1);
  ASSERT_EQ(social.server.requests().size(), 1U);
  EXPECT_EQ(social.server.requests()[0].target, "/bot123:tok/getChatMemberCount");
  const auto history = store_.social_metric_history(
      social.account, "channel", *c::Timestamp::from_parts(social.now.seconds() + 60, 0));
  ASSERT_TRUE(history.has_value());
  ASSERT_EQ(history->size(), 1U);
  EXPECT_EQ((*history)[0].values.at(0).value, 1234U);
  EXPECT_EQ(lines_, std::vector<std::string>{std::string(kObservationDoneLine)});
}

TEST_F(WorkflowWakeupsTest, AnObservedWebSearchIsRefusedAndFailsItsRun) {
  const c::context::ObservationSource source{
      c::context::WebSearch{*c::web_context::WebQuery::new_("погода в Москве")}};
  const c::Timestamp now = SystemRuntime::system_now();
  std::vector<wf::WorkflowStepDefinition> steps;
  steps.push_back({wf::WorkflowStepDefinition::Observe{source, c::context::DataKind::VisibleText,
                                                       c::context::ContextPurpose::ReadSummary}});
  const c::Uuid id = c::Uuid::new_v4();
  ASSERT_TRUE(workflows::create_run::create_run(
      store_, id, *wf::WorkflowDefinition::try_new(c::Uuid::new_v4(), 1, std::move(steps)), now));
  const auto grant = c::context::ContextGrant::try_new(
      c::Uuid::new_v4(), c::context::ContextConsumer{c::context::WorkflowStep{id, 0}}, source,
      c::context::DataKind::VisibleText, c::context::ContextPurpose::ReadSummary,
      c::context::ContextDestination::LocalOnly, 4096, now,
      *c::Timestamp::from_parts(now.seconds() + 600, now.nanos()));
  ASSERT_TRUE(grant);
  ASSERT_TRUE(store_.insert_context_grant(*grant));

  (void)pass(now);
  // Refused outright, not left in doubt.
  EXPECT_EQ(store_.workflow_run(id).value().value().state(), wf::WorkflowRunState::Failed);
  EXPECT_EQ(count("SELECT COUNT(*) FROM context_observations"), 0);
}

TEST_F(WorkflowWakeupsTest, TheSocialReaderRefuses) {
  namespace cap = workflows::capture;
  struct Case {
    const char* what;
    c::context::DataKind kind;
    c::context::ContextDestination destination;
    std::optional<http::testing::ScriptedAnswer> answer;
    bool disconnect;
    std::uint32_t budget;
    std::expected<void, cap::RefusalReason> expected;
    int keychain_calls;
  };
  using K = c::context::DataKind;
  using D = c::context::ContextDestination;
  const std::vector<Case> cases{
      {"comments sent to the cloud", K::SocialComments, D::Cloud, std::nullopt, false, 4096,
       std::unexpected(cap::RefusalReason::Denied), 0},
      {"no connection", K::SocialStatistics, D::LocalOnly, std::nullopt, true, 4096,
       std::unexpected(cap::RefusalReason::Denied), 1},
      {"platform failure", K::SocialStatistics, D::LocalOnly,
       http::testing::ScriptedAnswer{.status = 500, .body = "{}"}, false, 4096,
       std::unexpected(cap::RefusalReason::Unavailable), 1},
      {"over the budget", K::SocialStatistics, D::LocalOnly,
       http::testing::ScriptedAnswer{.body = R"({"ok":true,"result":1234})"}, false, 64,
       std::unexpected(cap::RefusalReason::TooLarge), 2},
      {"read",
       K::SocialStatistics,
       D::LocalOnly,
       http::testing::ScriptedAnswer{.body = R"({"ok":true,"result":1234})"},
       false,
       4096,
       {},
       2},
  };
  for (const Case& test : cases) {
    SocialAccount social;
    const c::Uuid run = c::Uuid::new_v4();
    const c::context::ContextGrant grant = social.grant(store_, run, test.kind, test.destination);
    if (test.answer) social.server.answer(*test.answer);
    if (test.disconnect) social.keychain->items.clear();
    social.keychain->calls = 0;
    SocialReadProvider provider(
        store_, *social.keychain, [&social] { return social.now; }, *social.endpoints);
    const auto read = provider.capture({.grant_id = grant.grant_id(),
                                        .grant_revision = grant.revision(),
                                        .requested_byte_limit = test.budget,
                                        .consumer = grant.consumer(),
                                        .purpose = c::context::ContextPurpose::ReadSummary},
                                       social.source, test.budget);
    EXPECT_EQ(read.has_value(), test.expected.has_value()) << test.what;
    if (!read && !test.expected) {
      EXPECT_EQ(read.error(), test.expected.error()) << test.what;
    }
    EXPECT_EQ(social.keychain->calls, test.keychain_calls) << test.what;
    if (read) {
      const auto snapshot = json::from_text<c::social::Snapshot>(read->payload);
      ASSERT_TRUE(snapshot.has_value()) << read->payload;
      EXPECT_EQ(snapshot->captured_at, social.now);
      EXPECT_EQ(read->source, social.source);
      EXPECT_FALSE(read->truncated);
    }
  }
}

}  // namespace workflow_wakeups_test
