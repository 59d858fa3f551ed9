// A publication's comments read under a grant that lives one minute and is
// revoked by the read itself on every path after it was stored.
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "kova/contracts/json/social.h"
#include "kova/contracts/workflow.h"
#include "kova/json/api.h"
#include "kova/media/social.h"
#include "kova/node_social/social.h"
#include "kova/node_workflows/social_read_provider.h"
#include "kova/node_workflows/workflow_wakeups.h"
#include "kova/workflows/coordinator.h"
#include "kova/workflows/runs.h"

namespace kova::node_host::social {
namespace {

namespace cx = contracts::context;
namespace cs = contracts::social;

// Reads a publication's comments through a short-lived context grant, and starts workflow runs
// that read its counters at set times. read_source stores the grant, has comments_under_grant
// capture and check the page, then revokes; read_comments is the same read with the observation
// record left out. monitor prepares everything ahead: it stores one grant for each reading step,
// then creates the run and advances it under the coordinator lock. Failures carry only a kind,
// without the detail of the call that failed.
DesktopFailure social_failure(DesktopFailureKind kind) {
  return DesktopFailure{.kind = kind};
}

// Steps after the grant is stored: the capture, its check and the page.
std::expected<SourceReading, DesktopFailure> comments_under_grant(const store::SqliteStore& store,
                                                                  const ReadPorts& ports,
                                                                  const cx::ContextGrant& grant,
                                                                  const cx::SocialSource& source) {
  SocialReadProvider provider(store, ports.keychain, ports.clock, ports.endpoints);
  // Id, revision, byte limit and consumer come from the grant itself, so the request asks for
  // neither more nor less than was granted.
  const workflows::capture::CaptureRequest request{.grant_id = grant.grant_id(),
                                                   .grant_revision = grant.revision(),
                                                   .requested_byte_limit = grant.byte_limit(),
                                                   .consumer = grant.consumer(),
                                                   .purpose = cx::ContextPurpose::ReadSummary};
  auto observation = workflows::capture::capture_under_grant(store, &provider, request, ports.clock);
  if (!observation) return std::unexpected(social_failure(DesktopFailureKind::NativeUnavailable));
  // The check takes its own clock reading after the capture, and an observation that is not Valid
  // is dropped before its bytes are parsed.
  const auto checked = workflows::capture::verify_native_observation(
      store, *observation, grant.consumer(), cx::ContextPurpose::ReadSummary, ports.clock());
  if (checked != workflows::capture::ReadBack::Valid) {
    return std::unexpected(social_failure(DesktopFailureKind::NativeUnavailable));
  }
  // Readable bytes are not enough: the page must name the same account and resource as the source,
  // so comments of another publication end as InvalidInput.
  auto page = json::from_text<cs::Comments>(observation->payload().bytes);
  if (!page || !page->validate() || page->account != source.social_account ||
      page->resource != source.resource) {
    return std::unexpected(social_failure(DesktopFailureKind::InvalidInput));
  }
  return SourceReading{*std::move(page), observation->record()};
}

}  // namespace

std::expected<cs::Comments, DesktopFailure> read_comments(const store::SqliteStore& store,
                                                          const ReadPorts& ports,
                                                          const cx::SocialSource& source) {
  auto read = read_source(store, ports, source);
  if (!read) return std::unexpected(read.error());
  return std::move(read->comments);
}

std::expected<SourceReading, DesktopFailure> read_source(const store::SqliteStore& store,
                                                         const ReadPorts& ports,
                                                         const cx::SocialSource& source) {
  // Checked before the grant is stored, so a malformed account leaves nothing behind to revoke.
  if (!source.social_account.validate()) {
    return std::unexpected(social_failure(DesktopFailureKind::InvalidInput));
  }
  const store::SqliteStore own = store;
  const contracts::Timestamp now = ports.clock();
  // from_parts may yield nothing, so the sum is tested before use. The nanoseconds are kept, which
  // puts the end exactly kCommentsGrantSeconds after now.
  const std::optional<contracts::Timestamp> expires =
      contracts::Timestamp::from_parts(now.seconds() + kCommentsGrantSeconds, now.nanos());
  if (!expires) return std::unexpected(social_failure(DesktopFailureKind::NativeUnavailable));
  // The consumer is a session id drawn for this call alone; comments_under_grant takes it back
  // from the grant for both the capture and the check.
  auto grant = cx::ContextGrant::try_new(
      contracts::Uuid::new_v4(),
      cx::ContextConsumer{cx::Interactive{.session_id = contracts::Uuid::new_v4()}},
      cx::ObservationSource{source}, cx::DataKind::SocialComments, cx::ContextPurpose::ReadSummary,
      cx::ContextDestination::LocalOnly, kCommentsByteLimit, now, *expires);
  if (!grant || !own.insert_context_grant(*grant)) {
    return std::unexpected(social_failure(DesktopFailureKind::NativeUnavailable));
  }
  // The result is held, good or bad. Returning a failure from here at once would skip the
  // revocation and leave the grant standing until it expires.
  auto read = comments_under_grant(own, ports, *grant, source);
  // Whatever came of the reading, the grant ends with it.
  if (!own.revoke_context_grant(grant->grant_id(), ports.clock())) {
    // A failed revocation replaces the reading's own result, even a good page, so a page is
    // returned only once its grant was revoked.
    return std::unexpected(social_failure(DesktopFailureKind::NativeUnavailable));
  }
  return read;
}

std::expected<contracts::Uuid, DesktopFailure> monitor(const store::SqliteStore& store,
                                                       const ReadPorts& ports,
                                                       const cx::SocialSource& source) {
  namespace wf = contracts::workflow;
  // The monitor only proves the connection is the one the source names.
  if (!media::social::credential(ports.keychain, source.social_account,
                                 source.connection_revision, ports.clock())) {
    return std::unexpected(social_failure(DesktopFailureKind::InvalidInput));
  }
  // One clock reading serves the wait times, the grants and the run's creation, so they all count
  // from the same instant.
  const contracts::Timestamp start = ports.clock();
  // Drawn before the run exists, because the grants stored first must already name it.
  const contracts::Uuid run_id = contracts::Uuid::new_v4();
  const wf::WorkflowStepDefinition reading{wf::WorkflowStepDefinition::Observe{
      cx::ObservationSource{source}, cx::DataKind::SocialStatistics,
      cx::ContextPurpose::ReadSummary}};
  std::vector<wf::WorkflowStepDefinition> steps{reading};
  // Starts at 1 because the first reading is already in the list. Three readings would give five
  // steps: 0, 2 and 4 observe, 1 and 3 wait.
  for (std::int64_t k = 1; k < kMonitorReadings; ++k) {
    // Each wait is an absolute time counted from start, not from the reading before it, so a late
    // reading does not push back the later ones.
    const auto until =
        contracts::Timestamp::from_parts(start.seconds() + kMonitorStepSeconds * k, start.nanos());
    if (!until) return std::unexpected(social_failure(DesktopFailureKind::InvalidInput));
    steps.push_back(wf::WorkflowStepDefinition{wf::WorkflowStepDefinition::WaitTime{*until}});
    steps.push_back(reading);
  }
  // The definition is checked before the first grant is inserted; a refused one stores nothing.
  auto definition = wf::WorkflowDefinition::try_new(contracts::Uuid::new_v4(), 1, steps);
  if (!definition) return std::unexpected(social_failure(DesktopFailureKind::InvalidInput));
  // The grants share this end, so kMonitorGrantSeconds has to reach past the last reading, due at
  // start plus kMonitorStepSeconds times (kMonitorReadings - 1).
  const auto expires =
      contracts::Timestamp::from_parts(start.seconds() + kMonitorGrantSeconds, start.nanos());
  if (!expires) return std::unexpected(social_failure(DesktopFailureKind::NativeUnavailable));
  // A grant belongs to one step of one run, so each observing step needs its own. The index counts
  // the waits too and must match the step's place in the definition: with five steps the grants go
  // to 0, 2 and 4.
  for (std::size_t index = 0; index < steps.size(); ++index) {
    if (!std::holds_alternative<wf::WorkflowStepDefinition::Observe>(steps[index].value)) continue;
    auto grant = cx::ContextGrant::try_new(
        contracts::Uuid::new_v4(),
        cx::ContextConsumer{cx::WorkflowStep{.run_id = run_id,
                                             .step = static_cast<std::uint8_t>(index)}},
        cx::ObservationSource{source}, cx::DataKind::SocialStatistics,
        cx::ContextPurpose::ReadSummary, cx::ContextDestination::LocalOnly, kMetricsByteLimit,
        start, *expires);
    if (!grant || !store.insert_context_grant(*grant)) {
      return std::unexpected(social_failure(DesktopFailureKind::NativeUnavailable));
    }
  }
  // The run reads through this read's keychain and endpoints; neither
  // outlives the call.
  HostStepPorts step_ports(store, std::shared_ptr<os::Keychain>(std::shared_ptr<void>{}, &ports.keychain),
                           std::make_shared<const integrations::social::Endpoints>(ports.endpoints));
  // The first reading is this request's own, made with its connection: the
  // run is created and advanced under one hold of the coordinator lock, so
  // the workflow wake-ups, which the new run wakes, take it up only from its
  // first wait.
  auto held = workflows::coordinator::lock();
  // The lock lasts until the function returns, and both calls below are the inner forms, made
  // while it is held.
  if (!held) return std::unexpected(social_failure(DesktopFailureKind::NativeUnavailable));
  if (!workflows::create_run::create_run_inner(store, run_id, *definition, start)) {
    return std::unexpected(social_failure(DesktopFailureKind::NativeUnavailable));
  }
  if (!workflows::advance_run_inner(store, step_ports, run_id, start)) {
    return std::unexpected(social_failure(DesktopFailureKind::NativeUnavailable));
  }
  return run_id;
}

}  // namespace kova::node_host::social
