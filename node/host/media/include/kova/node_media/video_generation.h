// The node's video lane, the image lane's twin: a reviewed video order run
// through the engine with the installed video gateway over "videos" in the
// data folder, and the verified path of a finished clip.
//
//   auto done = video_generation::run_video_job(store, order,
//   *media_gateways::videos().destination()); if (done && done->path && *done->path)
//   play(**done->path);
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kova/contracts/content.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/operation.h"
#include "kova/media/effects/outcome.h"
#include "kova/node_host/host_effects.h"
#include "kova/store/sqlite_store.h"

namespace kova::node_host::video_generation {

struct VideoOrder {
  std::string prompt;
  contracts::Uuid intent_id;
  contracts::video::VideoDuration duration = contracts::video::VideoDuration::S5;
  contracts::video::VideoResolution resolution = contracts::video::VideoResolution::P720;
};

struct Generated {
  contracts::OperationStatusProjection status;
  media::effects::LaneOutcome outcome = media::effects::LaneOutcome::None;
};

// As the image lane's generate_reviewed_image, for "videoGenerate"; the
// bundle also carries the installed image gateway, when there is one.
[[nodiscard]] std::expected<Generated, DesktopFailure> generate_reviewed_video(
    const store::SqliteStore& store, const VideoOrder& order,
    std::string_view reviewed_destination);

// The verified clip of the intent's generation in `root`:
// "desktop.invalid_input" when the journal holds no video generation of that
// intent or the file's bytes no longer match the recorded digest.
[[nodiscard]] std::expected<std::filesystem::path, DesktopFailure> read_stored_path(
    const store::SqliteStore& store, const std::filesystem::path& root,
    const contracts::Uuid& intent_id);

// The media screen's video job: the generation, then, for an operation that
// ended without failing and checks out, the clip's path as text (or why it
// could not be read back).
struct VideoJobResult {
  Generated generated;
  std::optional<std::expected<std::string, DesktopFailure>> path;
};
[[nodiscard]] std::expected<VideoJobResult, DesktopFailure> run_video_job(
    const store::SqliteStore& store, const VideoOrder& order,
    std::string_view reviewed_destination);

}  // namespace kova::node_host::video_generation
