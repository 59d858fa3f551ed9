/*
 * Turns a video order into an mp4 clip on disk and later decides whether that clip still backs the
 * evidence. Execution translates duration and resolution into plain numbers for the gateway,
 * stores the returned clip under the operation id, settles the outcome and returns evidence with a
 * digest. Verification compares evidence with effect and then has the reader hash the stored file
 * again. With a single format there is no kind file to consult, so a fixed word takes its place in
 * the digest.
 */
#include "kova/media/effects/videos.h"

#include <utility>

#include "kova/media/effects/artifact.h"
#include "lane_support.h"

namespace kova::media::effects {

namespace fs = std::filesystem;
namespace cv = contracts::video;

namespace {

// Hashed ahead of the clip by both execute and the reader; changing it would stop clips that are
// already stored from verifying.
constexpr std::string_view kVideoWord = "mp4";

// Writer and reader both get the name from here, so they cannot drift apart.
fs::path clip_path(const fs::path& root, const contracts::Uuid& operation_id) {
  return root / (operation_id.to_string() + ".mp4");
}

}  // namespace

namespace videos {

// Without a default label, compilers that check enum switches can point out a new duration that is
// not handled. A value outside the list ends up as 10 seconds.
std::uint32_t seconds_of(cv::VideoDuration duration) noexcept {
  switch (duration) {
    case cv::VideoDuration::S4:
      return 4;
    case cv::VideoDuration::S5:
      return 5;
    case cv::VideoDuration::S6:
      return 6;
    case cv::VideoDuration::S8:
      return 8;
    case cv::VideoDuration::S10:
      break;
  }
  return 10;
}

// The names are not exact heights: P480 asks for 832 by 448. A value outside the list ends up as
// 1920 by 1080.
FrameSize frame_size_of(cv::VideoResolution resolution) noexcept {
  switch (resolution) {
    case cv::VideoResolution::P480:
      return {832, 448};
    case cv::VideoResolution::P720:
      return {1280, 720};
    case cv::VideoResolution::P1080:
      break;
  }
  return {1920, 1080};
}

// Reads the whole clip into memory to recompute its digest, then hands back just the path. A
// missing digest, an unreadable or oversized file and a changed byte all give the same nullopt.
std::optional<fs::path> read_verified_artifact(const fs::path& root,
                                               const cv::VideoGeneratedEvidence& evidence) {
  if (!evidence.artifact_digest) return std::nullopt;
  fs::path path = clip_path(root, evidence.operation_id);
  const auto bytes = read_bounded(path, gateway::kMaxVideoBytes, "video");
  if (!bytes || artifact_digest(kVideoWord, *bytes) != *evidence.artifact_digest) {
    return std::nullopt;
  }
  return path;
}

LaneOutcome recorded_outcome(const OutcomeRecord& record, const contracts::Uuid& operation_id) {
  return record.find(operation_id);
}

}  // namespace videos

// The rules for null match the image lane: observer and gateway may be null, the outcome record
// may not.
VideoEffects::VideoEffects(fs::path artifact_root, std::shared_ptr<OutcomeRecord> recorded,
                           std::shared_ptr<OutcomeObserver> observer,
                           std::shared_ptr<const gateway::VideosGateway> gateway)
    : root_(std::move(artifact_root)),
      recorded_(std::move(recorded)),
      observer_(std::move(observer)),
      gateway_(std::move(gateway)) {}

engine::ExecutionOutcome VideoEffects::execute(const engine::PreparedEffect& prepared,
                                               const engine::ClaimToken&,
                                               const engine::EvidenceId& evidence_id,
                                               engine::Timestamp observed_at) {
  const auto* domain_effect = prepared.effect.as<cv::Effect>();
  if (domain_effect == nullptr) return engine::ExecutionOutcome::failed(lane::kEffectMismatch);
  const cv::GenerateVideoEffect& effect = std::get<cv::GenerateVideoEffect>(domain_effect->v);
  // Like the effect check above, this returns before anything is settled, so the record and the
  // observer hear nothing of it.
  if (!gateway_) return engine::ExecutionOutcome::failed(lane::kNoGateway);

  // Taken before the request, so the time reported to the observer covers the provider's work and,
  // on success, the write to disk too.
  const auto started = std::chrono::steady_clock::now();
  const videos::FrameSize frame = videos::frame_size_of(effect.resolution);
  auto clip = gateway_->generate({.prompt = effect.prompt.str(),
                                  .seconds = videos::seconds_of(effect.duration),
                                  .width = frame.width,
                                  .height = frame.height});
  if (!clip) {
    lane::settle(*recorded_, observer_.get(), prepared.operation_id, lane::outcome_of(clip.error()),
                 started);
    return lane::answer_of(clip.error());
  }
  const fs::path target = clip_path(root_, prepared.operation_id);
  // The limit here and the one in the reader must stay the same, or a clip that was accepted for
  // storage could be refused when it is read back. No kind word is passed, unlike for images.
  if (!write_artifact(root_, target, clip->bytes, gateway::kMaxVideoBytes, "video")) {
    lane::settle(*recorded_, observer_.get(), prepared.operation_id, LaneOutcome::Failed, started);
    return engine::ExecutionOutcome::unknown(lane::kStorageFailed);
  }
  lane::settle(*recorded_, observer_.get(), prepared.operation_id, LaneOutcome::Stored, started);
  // The job id and URL are moved out of the clip while its bytes stay whole, so hashing them in
  // the same expression is fine.
  return engine::ExecutionOutcome::observed(cv::Evidence{cv::VideoGeneratedEvidence{
      .evidence_id = evidence_id,
      .operation_id = prepared.operation_id,
      .effect_id = prepared.effect_id,
      .observed_at = observed_at,
      .prompt = effect.prompt,
      .duration = effect.duration,
      .resolution = effect.resolution,
      .accepted_by_gateway = true,
      .provider_job_id = std::move(clip->job_id),
      .artifact_url = std::move(clip->source_url),
      .artifact_digest = artifact_digest(kVideoWord, clip->bytes),
  }});
}

engine::VerificationOutcome VideoEffects::verify(const engine::Effect& effect,
                                                 const engine::Evidence& evidence) {
  const auto* domain_effect = effect.as<cv::Effect>();
  const auto* domain_evidence = evidence.as<cv::Evidence>();
  if (domain_effect == nullptr || domain_evidence == nullptr) {
    return engine::VerificationOutcome::failed(lane::kEffectMismatch);
  }
  const auto& wanted = std::get<cv::GenerateVideoEffect>(domain_effect->v);
  const auto& seen = std::get<cv::VideoGeneratedEvidence>(domain_evidence->v);
  // Prompt, duration and resolution must all equal the order: evidence for 720 lines cannot prove
  // an order for 1080. This comes before the file check so that a contradiction is reported as
  // failed even when the clip is missing too.
  if (seen.prompt.str() != wanted.prompt.str() || seen.duration != wanted.duration ||
      seen.resolution != wanted.resolution || seen.artifact_url.empty()) {
    return engine::VerificationOutcome::failed(lane::kEvidenceMismatch);
  }
  // Evidence that was not accepted short-circuits to unknown without the cost of reading and
  // hashing the clip.
  if (!seen.accepted_by_gateway || !videos::read_verified_artifact(root_, seen)) {
    return engine::VerificationOutcome::unknown(lane::kArtifactMissing);
  }
  // The projection is built from the evidence, so it carries the provider's URL and not the local
  // path that the reader returned.
  return engine::VerificationOutcome::verified(engine::VerifiedEffect{
      .projection = cv::Projection{cv::VideoArtifactProjection{.artifact_url = seen.artifact_url,
                                                               .duration = seen.duration,
                                                               .resolution = seen.resolution}},
      .observed = cv::ObservedEntity{cv::VideoArtifact{.url = seen.artifact_url}},
      .verification = contracts::ReceiptVerification::ProviderReceipt,
  });
}

}  // namespace kova::media::effects
