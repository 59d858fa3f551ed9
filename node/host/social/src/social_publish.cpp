// A publication sent at once or as its scheduled run, and one reading of a
// publication's counters kept in the metric history.
#include <optional>
#include <utility>

#include "kova/contracts/envelope.h"
#include "kova/contracts/json/social.h"
#include "kova/contracts/workflow.h"
#include "kova/json/api.h"
#include "kova/node_host/dispatch_intent.h"
#include "kova/node_host/local_reads.h"
#include "kova/node_host/planning_context.h"
#include "kova/node_social/social.h"
#include "kova/node_workflows/social_read_provider.h"
#include "kova/node_workflows/workflow_wakeups.h"
#include "kova/workflows/runs.h"

namespace kova::node_host::social {
namespace {

namespace cx = contracts::context;
namespace cs = contracts::social;
namespace wf = contracts::workflow;

std::unexpected<DesktopFailure> publish_failure(DesktopFailureKind kind) {
  return std::unexpected(DesktopFailure{.kind = kind});
}

std::expected<contracts::OperationStatusProjection, DesktopFailure> scheduled_publication(
    const store::SqliteStore& store, const cs::PublishIntent& intent, contracts::Timestamp now) {
  const contracts::Uuid run_id = schedule_run_id(intent.intent_id);
  auto existing = store.workflow_run(run_id);
  if (!existing) return publish_failure(DesktopFailureKind::StorageUnavailable);
  if (!*existing) {
    std::vector<wf::WorkflowStepDefinition> steps;
    steps.push_back(wf::WorkflowStepDefinition{wf::WorkflowStepDefinition::Operation{
        contracts::Intent{cs::Intent{intent}}}});
    auto definition = wf::WorkflowDefinition::try_new(
        host_effects::derived_id(intent.intent_id, "social-definition"), 1, std::move(steps));
    if (!definition) return publish_failure(DesktopFailureKind::NativeUnavailable);
    if (!workflows::create_run::create_run(store, run_id, *definition, now)) {
      return publish_failure(DesktopFailureKind::NativeUnavailable);
    }
  }
  HostStepPorts ports(store);
  if (!workflows::advance_run(store, ports, run_id, now)) {
    return publish_failure(DesktopFailureKind::NativeUnavailable);
  }
  auto run = store.workflow_run(run_id);
  if (!run) return publish_failure(DesktopFailureKind::StorageUnavailable);
  if (!*run || (*run)->steps().empty() || !(*run)->steps().front().operation_id) {
    return publish_failure(DesktopFailureKind::NativeUnavailable);
  }
  auto status = operation_status_screen(store, *(*run)->steps().front().operation_id);
  if (!status) return std::unexpected(status.error());
  if (!*status) return publish_failure(DesktopFailureKind::NativeUnavailable);
  return **std::move(status);
}

}  // namespace

contracts::Uuid schedule_run_id(const contracts::Uuid& intent_id) {
  return host_effects::derived_id(intent_id, "social-schedule");
}

std::expected<contracts::OperationStatusProjection, DesktopFailure> publish(
    const store::SqliteStore& store, const cs::PublishIntent& intent, contracts::Timestamp now) {
  if (intent.payload.schedule) return scheduled_publication(store, intent, now);
  auto status = dispatch_intent(store, contracts::Intent{cs::Intent{intent}},
                                host_effects::planning_context(intent.intent_id, now,
                                                               host_effects::NoBinding{}),
                                core::SocialContext{});
  if (!status) return std::unexpected(status.error().desktop());
  return *std::move(status);
}

std::expected<std::vector<cs::Snapshot>, DesktopFailure> read_metrics(
    const store::SqliteStore& store, const ReadPorts& ports, const cx::SocialSource& source) {
  if (!source.social_account.validate()) {
    return publish_failure(DesktopFailureKind::InvalidInput);
  }
  const store::SqliteStore own = store;
  const contracts::Timestamp now = ports.clock();
  const std::optional<contracts::Timestamp> expires =
      contracts::Timestamp::from_parts(now.seconds() + kCommentsGrantSeconds, now.nanos());
  if (!expires) return publish_failure(DesktopFailureKind::NativeUnavailable);
  auto grant = cx::ContextGrant::try_new(
      contracts::Uuid::new_v4(),
      cx::ContextConsumer{cx::Interactive{.session_id = contracts::Uuid::new_v4()}},
      cx::ObservationSource{source}, cx::DataKind::SocialStatistics,
      cx::ContextPurpose::ReadSummary, cx::ContextDestination::LocalOnly, kMetricsByteLimit, now,
      *expires);
  if (!grant || !own.insert_context_grant(*grant)) {
    return publish_failure(DesktopFailureKind::NativeUnavailable);
  }
  const auto read = [&]() -> std::expected<std::vector<cs::Snapshot>, DesktopFailure> {
    SocialReadProvider provider(own, ports.keychain, ports.clock, ports.endpoints);
    const workflows::capture::CaptureRequest request{.grant_id = grant->grant_id(),
                                                     .grant_revision = grant->revision(),
                                                     .requested_byte_limit = grant->byte_limit(),
                                                     .consumer = grant->consumer(),
                                                     .purpose = cx::ContextPurpose::ReadSummary};
    auto observation =
        workflows::capture::capture_under_grant(own, &provider, request, ports.clock);
    if (!observation) return publish_failure(DesktopFailureKind::NativeUnavailable);
    if (workflows::capture::verify_native_observation(own, *observation, grant->consumer(),
                                                      cx::ContextPurpose::ReadSummary,
                                                      ports.clock()) !=
        workflows::capture::ReadBack::Valid) {
      return publish_failure(DesktopFailureKind::NativeUnavailable);
    }
    auto snapshot = json::from_text<cs::Snapshot>(observation->payload().bytes);
    if (!snapshot) return publish_failure(DesktopFailureKind::InvalidInput);
    const contracts::Timestamp kept_at = ports.clock();
    if (!own.retain_social_metrics(*observation, *snapshot, kept_at)) {
      return publish_failure(DesktopFailureKind::StorageUnavailable);
    }
    auto history = own.social_metric_history(source.social_account, source.resource, kept_at);
    if (!history) return publish_failure(DesktopFailureKind::StorageUnavailable);
    return *std::move(history);
  }();
  if (!own.revoke_context_grant(grant->grant_id(), ports.clock())) {
    return publish_failure(DesktopFailureKind::NativeUnavailable);
  }
  return read;
}

}  // namespace kova::node_host::social
