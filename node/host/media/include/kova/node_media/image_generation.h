// The node's image lane: a reviewed image order run through the engine with
// the installed image gateway, the finished picture read back from the
// artifact folder, and the media screen's image job that does both and
// draws the picture as text.
//
//   auto where = media_gateways::images().destination();   // shown as "Куда"
//   auto done = image_generation::run_image_job(store, order, *where);
//   if (done && done->preview && *done->preview) show((*done->preview)->text);
//
// An order goes only to the destination the user reviewed: when the
// installed gateway's endpoint differs from it by a single byte (a trailing
// "/" included), or nothing is installed, the order is refused.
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
#include "kova/node_media/image_preview.h"
#include "kova/store/sqlite_store.h"

namespace kova::node_host::image_generation {

struct ImageOrder {
  std::string prompt;
  contracts::Uuid intent_id;
  contracts::image::ImageSize size = contracts::image::ImageSize::K1;
};

struct Generated {
  contracts::OperationStatusProjection status;
  media::effects::LaneOutcome outcome = media::effects::LaneOutcome::None;
};

// Runs the order's "imageGenerate" operation (identifiers derived from its
// intent id; a repeated order plans at its stored time) with the installed
// gateway over "images" in the data folder. Refused ("desktop.invalid_input")
// without an installed gateway, for another destination or a prompt the
// contract refuses; "desktop.native_unavailable" without a data folder.
[[nodiscard]] std::expected<Generated, DesktopFailure> generate_reviewed_image(
    const store::SqliteStore& store, const ImageOrder& order,
    std::string_view reviewed_destination);

struct Artifact {
  std::string bytes;
  std::string_view content_type;
  std::filesystem::path path;
};

// The verified picture of the intent's generation in `root`:
// "desktop.invalid_input" when the journal holds no image generation of that
// intent or the file does not match its evidence.
[[nodiscard]] std::expected<Artifact, DesktopFailure> read_artifact_bytes(
    const store::SqliteStore& store, const std::filesystem::path& root,
    const contracts::Uuid& intent_id);

// The media screen's image job: the generation, then, for an operation that
// ended without failing and checks out, its text picture (or why it could
// not be drawn). A generation's failure is the job's.
struct ImageJobResult {
  Generated generated;
  std::optional<std::expected<image_preview::Preview, DesktopFailure>> preview;
};
[[nodiscard]] std::expected<ImageJobResult, DesktopFailure> run_image_job(
    const store::SqliteStore& store, const ImageOrder& order,
    std::string_view reviewed_destination);

}  // namespace kova::node_host::image_generation
