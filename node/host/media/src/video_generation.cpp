#include "kova/node_media/video_generation.h"

#include <chrono>
#include <utility>

#include "kova/base/utf8.h"
#include "kova/media/effects/artifact.h"
#include "kova/media/effects/videos.h"
#include "kova/node_host/dispatch_intent.h"
#include "kova/node_host/host_runtime.h"
#include "kova/node_host/media_gateways.h"
#include "kova/node_host/planning_context.h"

namespace kova::node_host::video_generation {
namespace {

namespace c = contracts;
namespace cv = contracts::video;
namespace fx = media::effects;

std::unexpected<DesktopFailure> failure(DesktopFailureKind kind) {
  return std::unexpected(DesktopFailure{kind});
}

}  // namespace

std::expected<Generated, DesktopFailure> generate_reviewed_video(
    const store::SqliteStore& store, const VideoOrder& order,
    std::string_view reviewed_destination) {
  const auto destination = media_gateways::videos().destination();
  auto gateway = media_gateways::videos().current();
  if (!destination || *destination != reviewed_destination || !gateway) {
    return failure(DesktopFailureKind::InvalidInput);
  }
  auto data_dir = host_runtime::desktop_data_dir();
  if (!data_dir) return failure(DesktopFailureKind::NativeUnavailable);
  auto prompt = cv::Prompt::try_new(order.prompt);
  if (!prompt) return failure(DesktopFailureKind::InvalidInput);

  const std::filesystem::path root = *data_dir / "videos";
  fx::prune_artifacts_once(fx::ArtifactFolder::Videos, root, std::chrono::system_clock::now());
  auto recorded = std::make_shared<fx::OutcomeRecord>();
  // The image lane is the bundle's own, over the data folder's "images".
  MediaEffects media{
      .images = nullptr,
      .videos = std::make_shared<fx::VideoEffects>(
          root, recorded, host_effects::commission_diagnostics(fx::ArtifactFolder::Videos, root),
          std::move(gateway))};
  store::SqliteStore handle = store;
  HostEffects effects = HostEffects::assemble(
      handle, NativeEffects{.data_dir = *data_dir, .adapter = nullptr}, std::move(media));
  const c::Intent intent{cv::Intent{cv::GenerateVideoIntent{.intent_id = order.intent_id,
                                                            .prompt = *std::move(prompt),
                                                            .duration = order.duration,
                                                            .resolution = order.resolution}}};
  const auto context = host_effects::planning_context(
      order.intent_id, host_effects::canonical_host_now(), host_effects::NoBinding{});
  auto status = dispatch_intent(effects, intent, context, core::VideoContext{});
  if (!status) return std::unexpected(status.error().desktop());
  return Generated{.status = *std::move(status),
                   .outcome = fx::videos::recorded_outcome(*recorded, context.operation_id)};
}

std::expected<std::filesystem::path, DesktopFailure> read_stored_path(
    const store::SqliteStore& store, const std::filesystem::path& root, const c::Uuid& intent_id) {
  store::SqliteStore handle = store;
  auto record = handle.lookup(engine::ByIntent{intent_id});
  if (!record) return failure(DesktopFailureKind::StorageUnavailable);
  if (!*record || !(*record)->evidence) return failure(DesktopFailureKind::InvalidInput);
  const auto* plan = (*record)->plan.as<cv::Plan>();
  const auto* evidence = (*record)->evidence->as<cv::Evidence>();
  if (plan == nullptr || evidence == nullptr || (*record)->plan.intent_id() != intent_id) {
    return failure(DesktopFailureKind::InvalidInput);
  }
  auto path =
      fx::videos::read_verified_artifact(root, std::get<cv::VideoGeneratedEvidence>(evidence->v));
  if (!path) return failure(DesktopFailureKind::InvalidInput);
  return *std::move(path);
}

std::expected<VideoJobResult, DesktopFailure> run_video_job(const store::SqliteStore& store,
                                                            const VideoOrder& order,
                                                            std::string_view reviewed_destination) {
  auto generated = generate_reviewed_video(store, order, reviewed_destination);
  if (!generated) return std::unexpected(generated.error());
  VideoJobResult result{.generated = *std::move(generated), .path = std::nullopt};
  const auto* ended = std::get_if<c::TerminalOperation>(&result.generated.status.v);
  if (ended == nullptr || ended->receipt.outcome == c::ReceiptOutcome::Failed ||
      result.generated.status.invariant_error()) {
    return result;
  }
  auto data_dir = host_runtime::desktop_data_dir();
  if (!data_dir) {
    result.path = failure(DesktopFailureKind::NativeUnavailable);
    return result;
  }
  auto path = read_stored_path(store, *data_dir / "videos", order.intent_id);
  if (!path) {
    result.path = std::unexpected(path.error());
  } else {
    result.path = base::utf8::to_valid(path->native());
  }
  return result;
}

}  // namespace kova::node_host::video_generation
