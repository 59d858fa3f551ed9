// The video effect lane, the image lane's twin for GenerateVideoEffect: the
// clip is stored as "<operation id>.mp4" (no kind file) and read back
// against the evidence's digest.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "kova/contracts/content.h"
#include "kova/engine/ports.h"
#include "kova/media/effects/outcome.h"
#include "kova/media/gateway/videos.h"

namespace kova::media::effects {

class VideoEffects final : public engine::EffectExecutor, public engine::EffectVerifier {
 public:
  VideoEffects(std::filesystem::path artifact_root, std::shared_ptr<OutcomeRecord> recorded,
               std::shared_ptr<OutcomeObserver> observer,
               std::shared_ptr<const gateway::VideosGateway> gateway);

  engine::ExecutionOutcome execute(const engine::PreparedEffect& prepared,
                                   const engine::ClaimToken& token,
                                   const engine::EvidenceId& evidence_id,
                                   engine::Timestamp observed_at) override;
  engine::VerificationOutcome verify(const engine::Effect& effect,
                                     const engine::Evidence& evidence) override;

  [[nodiscard]] const std::filesystem::path& artifact_root() const noexcept { return root_; }

 private:
  std::filesystem::path root_;
  std::shared_ptr<OutcomeRecord> recorded_;
  std::shared_ptr<OutcomeObserver> observer_;
  std::shared_ptr<const gateway::VideosGateway> gateway_;
};

namespace videos {

// 4, 5, 6, 8 or 10 seconds.
[[nodiscard]] std::uint32_t seconds_of(contracts::video::VideoDuration duration) noexcept;
struct FrameSize {
  std::uint32_t width;
  std::uint32_t height;
  friend bool operator==(const FrameSize&, const FrameSize&) = default;
};
// 832 x 448, 1280 x 720, 1920 x 1080.
[[nodiscard]] FrameSize frame_size_of(contracts::video::VideoResolution resolution) noexcept;

// The path of the clip the evidence names when its bytes match the
// evidence's digest; none otherwise.
[[nodiscard]] std::optional<std::filesystem::path> read_verified_artifact(
    const std::filesystem::path& root, const contracts::video::VideoGeneratedEvidence& evidence);

[[nodiscard]] LaneOutcome recorded_outcome(const OutcomeRecord& record,
                                           const contracts::Uuid& operation_id);

}  // namespace videos
}  // namespace kova::media::effects
