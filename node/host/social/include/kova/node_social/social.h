// The node's work on a connected social account: the comments of one
// publication and a reading of its counters, each under a short grant of its
// own that is revoked whatever happens, and a publication sent into the
// operation engine at once or, with a schedule, as a one-step workflow run.
//
//   social::ReadPorts ports{.keychain = *keychain, .clock = workflows::capture::system_clock()};
//   auto page = social::read_comments(store, ports, source);   // or a DesktopFailure
//   auto history = social::read_metrics(store, ports, source);
//   auto status = social::publish(store, intent, now);        // the same intent: one operation
//
// The node never reads the platform itself: the grant names exactly one
// source (the account, the publication, the connection's revision), the
// capture family reads it through the social reader (social_read_provider.h)
// and keeps the observation, and the page is taken from that observation
// only after it is read back valid for this read's own consumer.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "kova/contracts/context.h"
#include "kova/contracts/operation.h"
#include "kova/contracts/social.h"
#include "kova/integrations/social.h"
#include "kova/node_host/host_effects.h"
#include "kova/store/sqlite_store.h"
#include "kova/workflows/capture.h"

namespace kova::os {
class Keychain;
}

namespace kova::node_host::social {

// A comments read's grant: 64 KiB for one minute.
inline constexpr std::uint32_t kCommentsByteLimit = 65536;
inline constexpr std::int64_t kCommentsGrantSeconds = 60;

// What a reading reaches besides the store: the keychain with the
// account's saved connection, the clock and the platforms' endpoints.
struct ReadPorts {
  os::Keychain& keychain;
  workflows::capture::Clock clock;
  integrations::social::Endpoints endpoints{};
};

// The newest comments of the source's publication. InvalidInput for an
// account that does not validate, a page that does not read or names
// another account or publication; NativeUnavailable when the grant cannot
// be issued or revoked, or the capture fails or is not usable.
[[nodiscard]] std::expected<contracts::social::Comments, DesktopFailure> read_comments(
    const store::SqliteStore& store, const ReadPorts& ports,
    const contracts::context::SocialSource& source);

// A publication read as a source: its page of comments and the record of the
// observation the page came from (its time, freshness and truncation).
struct SourceReading {
  contracts::social::Comments comments;
  contracts::context::ObservationRecord record;
};
// read_comments, keeping the observation's record.
[[nodiscard]] std::expected<SourceReading, DesktopFailure> read_source(
    const store::SqliteStore& store, const ReadPorts& ports,
    const contracts::context::SocialSource& source);

// The hour's monitor of a publication: seven readings ten minutes apart,
// each step's grant issued ahead for 3660 s.
inline constexpr std::int64_t kMonitorStepSeconds = 600;
inline constexpr std::int64_t kMonitorGrantSeconds = 3660;
inline constexpr std::uint32_t kMonitorReadings = 7;

// Starts the monitor of the source's publication as a workflow run of
// thirteen steps (a reading, then six times a ten-minute wait and a
// reading), each reading with its own grant, and advances it once; the
// run's id. InvalidInput when the account has no connection of the source's
// revision; NativeUnavailable when a grant or the run cannot be made.
[[nodiscard]] std::expected<contracts::Uuid, DesktopFailure> monitor(
    const store::SqliteStore& store, const ReadPorts& ports,
    const contracts::context::SocialSource& source);

// A metrics reading's grant: 8 KiB for one minute.
inline constexpr std::uint32_t kMetricsByteLimit = 8192;

// One reading of the source's counters, kept in the metric history; the
// history of the account's publication after it, newest first.
// InvalidInput for an account that does not validate or a reading that
// does not read; StorageUnavailable when it cannot be kept or the history
// read; NativeUnavailable as for read_comments.
[[nodiscard]] std::expected<std::vector<contracts::social::Snapshot>, DesktopFailure> read_metrics(
    const store::SqliteStore& store, const ReadPorts& ports,
    const contracts::context::SocialSource& source);

// The run of a scheduled publication, derived from the intent's id.
[[nodiscard]] contracts::Uuid schedule_run_id(const contracts::Uuid& intent_id);

// Sends the publication: without a schedule straight through the node's
// intent dispatch, under the operation and plan identifiers derived from
// the intent's id; with one as the workflow run derived from it, created
// once and advanced, whose operation step plans it for its time. Either
// way the same intent reaches one operation, whose status is the answer.
[[nodiscard]] std::expected<contracts::OperationStatusProjection, DesktopFailure> publish(
    const store::SqliteStore& store, const contracts::social::PublishIntent& intent,
    contracts::Timestamp now);

}  // namespace kova::node_host::social
