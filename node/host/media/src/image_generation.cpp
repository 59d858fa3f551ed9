#include "kova/node_media/image_generation.h"

#include <chrono>
#include <utility>

#include "kova/base/utf8.h"
#include "kova/engine/engine.h"
#include "kova/media/effects/artifact.h"
#include "kova/media/effects/images.h"
#include "kova/node_host/dispatch_intent.h"
#include "kova/node_host/host_runtime.h"
#include "kova/node_host/media_gateways.h"
#include "kova/node_host/planning_context.h"

namespace kova::node_host::image_generation {
namespace {

namespace c = contracts;
namespace ci = contracts::image;
namespace fx = media::effects;

std::unexpected<DesktopFailure> failure(DesktopFailureKind kind) {
  return std::unexpected(DesktopFailure{kind});
}

bool ended_well(const c::OperationStatusProjection& status) {
  const auto* ended = std::get_if<c::TerminalOperation>(&status.v);
  return ended != nullptr && ended->receipt.outcome != c::ReceiptOutcome::Failed &&
         !status.invariant_error();
}

}  // namespace

std::expected<Generated, DesktopFailure> generate_reviewed_image(
    const store::SqliteStore& store, const ImageOrder& order,
    std::string_view reviewed_destination) {
  const auto destination = media_gateways::images().destination();
  auto gateway = media_gateways::images().current();
  if (!destination || *destination != reviewed_destination || !gateway) {
    return failure(DesktopFailureKind::InvalidInput);
  }
  auto data_dir = host_runtime::desktop_data_dir();
  if (!data_dir) return failure(DesktopFailureKind::NativeUnavailable);
  auto prompt = ci::Prompt::try_new(order.prompt);
  if (!prompt) return failure(DesktopFailureKind::InvalidInput);

  const std::filesystem::path root = *data_dir / "images";
  fx::prune_artifacts_once(fx::ArtifactFolder::Images, root, std::chrono::system_clock::now());
  auto recorded = std::make_shared<fx::OutcomeRecord>();
  store::SqliteStore handle = store;
  HostEffects effects = HostEffects::assemble(
      handle, NativeEffects{.data_dir = *data_dir, .adapter = nullptr},
      MediaEffects{.images = std::make_shared<fx::ImageEffects>(
                       root, recorded,
                       host_effects::commission_diagnostics(fx::ArtifactFolder::Images, root),
                       std::move(gateway)),
                   .videos = nullptr});
  const c::Intent intent{ci::Intent{ci::GenerateImageIntent{
      .intent_id = order.intent_id, .prompt = *std::move(prompt), .size = order.size}}};
  const auto context = host_effects::planning_context(
      order.intent_id, host_effects::canonical_host_now(), host_effects::NoBinding{});
  auto status = dispatch_intent(effects, intent, context, core::ImageContext{});
  if (!status) return std::unexpected(status.error().desktop());
  return Generated{.status = *std::move(status),
                   .outcome = fx::images::recorded_outcome(*recorded, context.operation_id)};
}

std::expected<Artifact, DesktopFailure> read_artifact_bytes(const store::SqliteStore& store,
                                                            const std::filesystem::path& root,
                                                            const c::Uuid& intent_id) {
  store::SqliteStore handle = store;
  auto record = handle.lookup(engine::ByIntent{intent_id});
  if (!record) return failure(DesktopFailureKind::StorageUnavailable);
  if (!*record || !(*record)->evidence) return failure(DesktopFailureKind::InvalidInput);
  const auto* plan = (*record)->plan.as<ci::Plan>();
  const auto* evidence = (*record)->evidence->as<ci::Evidence>();
  if (plan == nullptr || evidence == nullptr || (*record)->plan.intent_id() != intent_id) {
    return failure(DesktopFailureKind::InvalidInput);
  }
  const auto& generated = std::get<ci::ImageGeneratedEvidence>(evidence->v);
  auto stored = fx::images::read_verified_artifact(root, generated);
  if (!stored) return failure(DesktopFailureKind::InvalidInput);
  return Artifact{.bytes = std::move(stored->bytes),
                  .content_type = stored->content_type,
                  .path = fx::ImageEffects::artifact_path(root, (*record)->plan.operation_id())};
}

std::expected<ImageJobResult, DesktopFailure> run_image_job(const store::SqliteStore& store,
                                                            const ImageOrder& order,
                                                            std::string_view reviewed_destination) {
  auto generated = generate_reviewed_image(store, order, reviewed_destination);
  if (!generated) return std::unexpected(generated.error());
  ImageJobResult result{.generated = *std::move(generated), .preview = std::nullopt};
  if (!ended_well(result.generated.status)) return result;
  auto data_dir = host_runtime::desktop_data_dir();
  if (!data_dir) {
    result.preview = failure(DesktopFailureKind::NativeUnavailable);
    return result;
  }
  auto artifact = read_artifact_bytes(store, *data_dir / "images", order.intent_id);
  if (!artifact) {
    result.preview = std::unexpected(artifact.error());
    return result;
  }
  result.preview = image_preview::preview(artifact->bytes, artifact->content_type,
                                          base::utf8::to_valid(artifact->path.native()));
  return result;
}

}  // namespace kova::node_host::image_generation
