// The social work of the node's screens as domain jobs: each job runs to
// its end on the worker that takes it ("kova-scene-social") and answers one
// result, which may chain into another job on the same thread (a monitor
// answers with its run's metric history, a cancelled run too).
//
//   social::DomainPorts ports{.keychain = *keychain, .clock = clock};
//   social::DomainJobResult done = social::run_domain_job(store, ports, job);
//   if (auto line = social::closed_social_feedback(done)) say(*line);
//
// Failures are DesktopFailure values: kind 0 "desktop.invalid_input" for a
// request that cannot be served as asked, 2 storage, 3 what the system or
// keychain would not do, and the engine's table for operations.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/contracts/context.h"
#include "kova/contracts/operation.h"
#include "kova/contracts/social.h"
#include "kova/contracts/workflow.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_social/content_dispatch.h"
#include "kova/node_social/social.h"

namespace kova::node_host::social {

namespace cs = contracts::social;
namespace cx = contracts::context;

// The largest media file a publication sends: 50 MiB.
inline constexpr std::uint64_t kMaxPublishedFileBytes = 52'428'800;
// How many draft notes and social runs the schedule lists.
inline constexpr std::size_t kScheduleLimit = 32;

namespace domain_jobs {
// The draft notes and the social workflow runs, for the schedule.
struct PublicationSchedule {};
// A request this build does not serve.
struct Unsupported {
  std::string text;
};
// Saves the account's connection with the typed token.
struct ConnectSocial {
  cs::Account account;
  std::string token;
};
// The account's saved connection.
struct SocialConnection {
  cs::Account account;
};
// Removes the account's key from the keychain.
struct RemoveCredential {
  cs::Account account;
};
// Sends a publication: at once, or as its scheduled run.
struct PublishPost {
  cs::PublishIntent intent;
};
// Sends a publication with one file as its media.
struct PublishFile {
  cs::PublishIntent intent;
  std::string path;
};
// Sends a reply to a comment or its removal (a reply or moderate intent).
struct SendComment {
  cs::Intent intent;
};
struct ReadComments {
  cx::SocialSource source;
};
struct ReadMetrics {
  cx::SocialSource source;
};
// The publication's comments read as a source.
struct ReadSource {
  cx::SocialSource source;
};
struct ReadOperationStatus {
  contracts::OperationId operation;
};
// The user's decision on an operation that waits for it: confirm, or
// decline.
struct ConfirmOperation {
  bool decline = false;
  contracts::ConfirmationId confirmation_id;
  contracts::OperationId operation_id;
};
// What a social run shows: the publication's operation status, or a
// monitor's metric history.
struct WorkflowRunStatus {
  contracts::Uuid run_id;
};
// Starts the hour's monitor of a publication's counters.
struct MonitorComments {
  cx::SocialSource source;
};
// The metric history of a publication with its monitor run's state.
struct MetricHistory {
  cs::Account account;
  std::string resource;
  contracts::Uuid run_id;
};
// Prepares the publication's package of up to four files.
struct ContentPackage {
  cs::Publication publication;
  std::vector<std::string> paths;
};
// Cancels a monitor run, then answers as MetricHistory.
struct CancelRun {
  cs::Account account;
  std::string resource;
  contracts::Uuid run_id;
};
}  // namespace domain_jobs

using DomainJob =
    std::variant<domain_jobs::PublicationSchedule, domain_jobs::Unsupported,
                 domain_jobs::ConnectSocial, domain_jobs::SocialConnection,
                 domain_jobs::RemoveCredential, domain_jobs::PublishPost,
                 domain_jobs::PublishFile, domain_jobs::SendComment, domain_jobs::ReadComments,
                 domain_jobs::ReadMetrics,
                 domain_jobs::ReadOperationStatus, domain_jobs::ConfirmOperation,
                 domain_jobs::WorkflowRunStatus,
                 domain_jobs::MonitorComments,
                 domain_jobs::MetricHistory, domain_jobs::ContentPackage,
                 domain_jobs::CancelRun, domain_jobs::ReadSource>;

namespace domain_answers {
// One social run of the schedule: its first step's kind and whether it is
// the publication itself (else a monitor's reading).
struct ScheduleEntry {
  contracts::Uuid run_id;
  bool publication = false;
  contracts::workflow::WorkflowRunState state{};
  friend bool operator==(const ScheduleEntry&, const ScheduleEntry&) = default;
};
struct Schedule {
  std::vector<contracts::Uuid> note_ids;
  std::vector<ScheduleEntry> entries;
};
// A saved connection, without its token.
struct Connection {
  cs::Account account;
  contracts::Uuid revision;
  contracts::Timestamp expires;
};
struct CredentialRemoved {};
// An operation's status; `scheduled` for a publication planned for its time.
// A social run's view carries a copy of the intent of the run's first step.
struct Status {
  contracts::OperationStatusProjection status;
  bool scheduled = false;
  std::optional<contracts::Intent> intent{};
};
struct PublishedFile {
  std::string path;
  contracts::machine::FileFingerprint fingerprint;
  Status sent;
};
struct CommentsRead {
  cs::Comments comments;
};
struct MetricsRead {
  std::vector<cs::Snapshot> history;
};
struct SourceRead {
  SourceReading reading;
};
// A content job with its preparation's status.
struct Prepared {
  content_dispatch::Prepared prepared;
};
struct MonitorState {
  cs::Account account;
  std::string resource;
  contracts::Uuid run_id;
  std::vector<cs::Snapshot> history;
  contracts::workflow::WorkflowRunState state{};
};
}  // namespace domain_answers

using DomainAnswer =
    std::variant<domain_answers::Schedule, domain_answers::Connection,
                 domain_answers::CredentialRemoved, domain_answers::Status,
                 domain_answers::PublishedFile, domain_answers::CommentsRead,
                 domain_answers::MetricsRead, domain_answers::MonitorState,
                 domain_answers::Prepared, domain_answers::SourceRead>;
using DomainJobResult = std::expected<DomainAnswer, DesktopFailure>;

// What the jobs reach besides the store.
struct DomainPorts {
  os::Keychain& keychain;
  workflows::capture::Clock clock;
  integrations::social::Endpoints endpoints{};
};

[[nodiscard]] DomainJobResult run_domain_job(const store::SqliteStore& store,
                                             const DomainPorts& ports, const DomainJob& job);

// The line spoken when a job's result comes back, if any.
[[nodiscard]] std::optional<std::string_view> closed_social_feedback(const DomainJobResult& done);

}  // namespace kova::node_host::social
