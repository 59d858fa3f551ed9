/*
 * Turns an image order into a picture on disk and later decides whether that picture still backs
 * the evidence. Execution asks the gateway, writes the bytes and their kind word under the
 * operation id, settles the outcome in the shared record and returns evidence with a digest over
 * word and bytes. Verification compares evidence with effect first and turns to the disk when they
 * agree, where the reader recomputes that digest. Both halves therefore depend on the same file
 * names and the same kind word.
 */
#include "kova/media/effects/images.h"

#include <utility>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/media/effects/artifact.h"
#include "lane_support.h"

namespace kova::media::effects {

namespace fs = std::filesystem;
namespace ci = contracts::image;

namespace {

std::string_view size_text(ci::ImageSize size) noexcept {
  return ci::binding_text(size);
}

// Doubles as the list of accepted kind words: the readers below put a word from disk into a file
// name only after it maps to a type here. The match is exact, so "jpeg" or "PNG" gives nullopt.
std::optional<std::string_view> content_type_of_kind(std::string_view kind) noexcept {
  if (kind == "png") return "image/png";
  if (kind == "jpg") return "image/jpeg";
  if (kind == "webp") return "image/webp";
  return std::nullopt;
}

fs::path named(const fs::path& root, const contracts::Uuid& operation_id, std::string_view suffix) {
  return root / (operation_id.to_string() + std::string(suffix));
}

// The error_code overload does not throw on a failed lookup; such a path simply reads as absent.
bool file_exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

}  // namespace

// A null observer is skipped by settle and a null gateway is answered as a failure in execute, but
// the outcome record is dereferenced whenever an execution settles and must not be null.
ImageEffects::ImageEffects(fs::path artifact_root, std::shared_ptr<OutcomeRecord> recorded,
                           std::shared_ptr<OutcomeObserver> observer,
                           std::shared_ptr<const gateway::ImagesGateway> gateway)
    : root_(std::move(artifact_root)),
      recorded_(std::move(recorded)),
      observer_(std::move(observer)),
      gateway_(std::move(gateway)) {}

engine::ExecutionOutcome ImageEffects::execute(const engine::PreparedEffect& prepared,
                                               const engine::ClaimToken&,
                                               const engine::EvidenceId& evidence_id,
                                               engine::Timestamp observed_at) {
  const auto* domain_effect = prepared.effect.as<ci::Effect>();
  if (domain_effect == nullptr) return engine::ExecutionOutcome::failed(lane::kEffectMismatch);
  const ci::GenerateImageEffect& effect = std::get<ci::GenerateImageEffect>(domain_effect->v);
  // Both early returns come before the gateway is asked and leave no entry in the record, so
  // looking up this operation still gives None.
  if (!gateway_) return engine::ExecutionOutcome::failed(lane::kNoGateway);

  const auto started = std::chrono::steady_clock::now();
  auto image = gateway_->generate({.prompt = effect.prompt.str(), .size = size_text(effect.size)});
  // One error yields two results: the record keeps its finer meaning, such as RateLimited, while
  // the engine learns just whether the attempt certainly failed or may have taken effect.
  if (!image) {
    lane::settle(*recorded_, observer_.get(), prepared.operation_id,
                 lane::outcome_of(image.error()), started);
    return lane::answer_of(image.error());
  }
  const std::string_view word = gateway::format_word(image->content_type);
  const fs::path target = named(root_, prepared.operation_id, "." + std::string(word));
  // The picture already exists at the provider by now, so a failed write is answered as unknown,
  // not failed.
  if (!write_artifact(root_, target, image->bytes, gateway::kMaxImageBytes, "image", word)) {
    lane::settle(*recorded_, observer_.get(), prepared.operation_id, LaneOutcome::Failed, started);
    return engine::ExecutionOutcome::unknown(lane::kStorageFailed);
  }
  lane::settle(*recorded_, observer_.get(), prepared.operation_id, LaneOutcome::Stored, started);
  // Moving the URL out leaves the bytes intact for the digest. The word hashed here must be the
  // one just written as the kind, because the reader hashes the text of the kind file.
  return engine::ExecutionOutcome::observed(ci::Evidence{ci::ImageGeneratedEvidence{
      .evidence_id = evidence_id,
      .operation_id = prepared.operation_id,
      .effect_id = prepared.effect_id,
      .observed_at = observed_at,
      .prompt = effect.prompt,
      .size = effect.size,
      .accepted_by_gateway = true,
      .artifact_url = std::move(image->source_url),
      .artifact_digest = artifact_digest(word, image->bytes),
  }});
}

engine::VerificationOutcome ImageEffects::verify(const engine::Effect& effect,
                                                 const engine::Evidence& evidence) {
  const auto* domain_effect = effect.as<ci::Effect>();
  const auto* domain_evidence = evidence.as<ci::Evidence>();
  if (domain_effect == nullptr || domain_evidence == nullptr) {
    return engine::VerificationOutcome::failed(lane::kEffectMismatch);
  }
  const auto& wanted = std::get<ci::GenerateImageEffect>(domain_effect->v);
  const auto& seen = std::get<ci::ImageGeneratedEvidence>(domain_evidence->v);
  // No file can settle a different prompt, a different size or an empty URL, so these fail for
  // good before the disk is touched.
  if (seen.prompt.str() != wanted.prompt.str() || seen.size != wanted.size ||
      seen.artifact_url.empty()) {
    return engine::VerificationOutcome::failed(lane::kEvidenceMismatch);
  }
  // A picture that is absent or altered gives unknown with the error's flag set to true, while the
  // contradictions above give failed with it false.
  if (!seen.accepted_by_gateway || !images::read_verified_artifact(root_, seen)) {
    return engine::VerificationOutcome::unknown(lane::kArtifactMissing);
  }
  return engine::VerificationOutcome::verified(engine::VerifiedEffect{
      .projection = ci::Projection{ci::ImageArtifactProjection{.artifact_url = seen.artifact_url,
                                                               .size = seen.size}},
      .observed = ci::ObservedEntity{ci::ImageArtifact{.url = seen.artifact_url}},
      .verification = contracts::ReceiptVerification::ProviderReceipt,
  });
}

// Locates a picture by name alone, without checking its digest. The kind word is trimmed, so "jpg"
// with a line end still leads to the .jpg file. With no match it tries .img and at last returns
// the .png name even if nothing is there, so the result does not prove that a file exists.
fs::path ImageEffects::artifact_path(const fs::path& root, const contracts::Uuid& operation_id) {
  if (auto kind = read_bounded(named(root, operation_id, ".kind"), kMaxKindFileBytes)) {
    const std::string_view text = base::unicode::trim(*kind);
    if (content_type_of_kind(text)) {
      fs::path path = named(root, operation_id, "." + std::string(text));
      if (file_exists(path)) return path;
    }
  }
  fs::path older = named(root, operation_id, ".img");
  if (file_exists(older)) return older;
  return named(root, operation_id, ".png");
}

namespace images {

// Stricter than artifact_path: the kind text is used untrimmed, so a trailing line end is refused,
// and there is no default name. Every failed step gives nullopt without telling which one it was.
std::optional<StoredImage> read_verified_artifact(const fs::path& root,
                                                  const ci::ImageGeneratedEvidence& evidence) {
  if (!evidence.artifact_digest) return std::nullopt;
  const auto kind = read_bounded(named(root, evidence.operation_id, ".kind"), kMaxKindFileBytes);
  if (!kind || !base::utf8::is_valid(*kind)) return std::nullopt;
  const auto content_type = content_type_of_kind(*kind);
  if (!content_type) return std::nullopt;
  fs::path path = named(root, evidence.operation_id, "." + *kind);
  // The digest depends on the kind word and not on the extension, so a picture kept under .img
  // still verifies as long as its kind file is there.
  if (!file_exists(path)) path = named(root, evidence.operation_id, ".img");
  if (!file_exists(path)) return std::nullopt;
  auto bytes = read_bounded(path, gateway::kMaxImageBytes);
  // Since the word is hashed with the bytes, changing the kind file from png to jpg breaks the
  // match just as changing the picture does.
  if (!bytes || artifact_digest(*kind, *bytes) != *evidence.artifact_digest) return std::nullopt;
  return StoredImage{.bytes = std::move(*bytes), .content_type = *content_type};
}

// None can mean that the operation never settled or that newer executions have pushed its entry
// out.
LaneOutcome recorded_outcome(const OutcomeRecord& record, const contracts::Uuid& operation_id) {
  return record.find(operation_id);
}

}  // namespace images
}  // namespace kova::media::effects
