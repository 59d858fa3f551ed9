// The image effect lane: the engine's executor and verifier of
// GenerateImageEffect. execute asks the image gateway for the picture and
// stores it as "<operation id>.<png|jpg|webp>" with its kind file in the
// artifact folder; verify reads it back against the evidence's digest.
//
//   ImageEffects lane(data_dir / "images", record, observer, gateway);   // gateway may be null
//   engine::OperationEngine engine(store, lane, lane, runtime, core);
//
// No error text reaches the engine: gateway and storage failures are
// answered with "executionFailed" or "storageUnavailable" and recorded.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kova/contracts/content.h"
#include "kova/engine/ports.h"
#include "kova/media/effects/outcome.h"
#include "kova/media/gateway/images.h"

namespace kova::media::effects {

inline constexpr std::size_t kMaxKindFileBytes = 16;

class ImageEffects final : public engine::EffectExecutor, public engine::EffectVerifier {
 public:
  ImageEffects(std::filesystem::path artifact_root, std::shared_ptr<OutcomeRecord> recorded,
               std::shared_ptr<OutcomeObserver> observer,
               std::shared_ptr<const gateway::ImagesGateway> gateway);

  engine::ExecutionOutcome execute(const engine::PreparedEffect& prepared,
                                   const engine::ClaimToken& token,
                                   const engine::EvidenceId& evidence_id,
                                   engine::Timestamp observed_at) override;
  engine::VerificationOutcome verify(const engine::Effect& effect,
                                     const engine::Evidence& evidence) override;

  // Where the operation's picture is or would be: the name its kind file
  // gives (trimmed) when that file exists, else the older ".img" name when
  // it exists, else "<id>.png".
  [[nodiscard]] static std::filesystem::path artifact_path(const std::filesystem::path& root,
                                                           const contracts::Uuid& operation_id);

  [[nodiscard]] const std::filesystem::path& artifact_root() const noexcept { return root_; }

 private:
  std::filesystem::path root_;
  std::shared_ptr<OutcomeRecord> recorded_;
  std::shared_ptr<OutcomeObserver> observer_;
  std::shared_ptr<const gateway::ImagesGateway> gateway_;
};

namespace images {

struct StoredImage {
  std::string bytes;
  std::string_view content_type;  // "image/png", "image/jpeg" or "image/webp"
};

// The picture the evidence names, when its kind file holds exactly "png",
// "jpg" or "webp" and its bytes match the evidence's digest; none for
// every failure.
[[nodiscard]] std::optional<StoredImage> read_verified_artifact(
    const std::filesystem::path& root, const contracts::image::ImageGeneratedEvidence& evidence);

[[nodiscard]] LaneOutcome recorded_outcome(const OutcomeRecord& record,
                                           const contracts::Uuid& operation_id);

}  // namespace images
}  // namespace kova::media::effects
