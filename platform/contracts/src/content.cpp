/*
 * Checks and compares the records of three kinds of work: generated images, generated videos and
 * prepared content. In each namespace a plan is reduced to a request binding digest, an effect is
 * matched against the evidence of what was produced, and that evidence is then compared with a
 * projection by artifact URL or whole artifact. Image and video prompts share one normalizer,
 * whose errors are mapped to each namespace's own enum. Content jobs are checked by one function
 * per alternative, and the check runs again when evidence is matched. No state is kept between
 * calls.
 */
#include "kova/contracts/content.h"

#include <algorithm>
#include <utility>

#include "kova/base/utf8.h"
#include "kova/contracts/json/content.h"
#include "kova/contracts/text.h"

namespace kova::contracts {

namespace content {

// Accepts sizes from 1 byte up to and including kMaxMediaFileBytes, so an empty file is refused.
// The hash must be 64 hex digits, which is 32 bytes, in lowercase: "AB..." fails where "ab..."
// passes. The file itself is not read.
bool valid_fingerprint(const machine::FileFingerprint& fingerprint) noexcept {
  if (fingerprint.size_bytes < 1 || fingerprint.size_bytes > kMaxMediaFileBytes) return false;
  const std::string& hash = fingerprint.content_hash;
  return hash.size() == 64 && std::ranges::all_of(hash, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Looks at the fingerprint only. A caller that cares about the path has to test it separately, as
// valid_clip does.
bool MediaFile::valid() const noexcept {
  return valid_fingerprint(fingerprint);
}

}  // namespace content

namespace {

// Takes the three error values from the caller so that image and video can each return their own
// enum from the same code.
template <class Error>
std::expected<std::string, Error> normalized_prompt(std::string text, std::uint32_t max,
                                                    Error empty, Error too_long,
                                                    Error not_canonical) {
  auto normalized = normalize_whitespace(std::move(text), max);
  if (normalized) return std::move(*normalized);
  switch (normalized.error().kind) {
    case TextError::Kind::Empty:
      return std::unexpected(empty);
    case TextError::Kind::TooLong:
      return std::unexpected(too_long);
    case TextError::Kind::NotCanonical:
      break;
  }
  // Reached for NotCanonical, and also for any kind without a case, so no path leaves the function
  // without a result.
  return std::unexpected(not_canonical);
}

}  // namespace

namespace image {

// The last enumerator breaks out to the final return, which therefore also answers for a value
// with no case. A new error needs its own case, or it is reported as an unsupported size.
std::string_view validation_code(ImageError error) noexcept {
  switch (error) {
    case ImageError::PromptEmpty:
      return "image.prompt.empty";
    case ImageError::PromptTooLong:
      return "image.prompt.too_long";
    case ImageError::PromptNotCanonical:
      return "image.prompt.not_canonical";
    case ImageError::SizeUnsupported:
      break;
  }
  return "image.size_unsupported";
}

std::expected<Prompt, ImageError> Prompt::try_new(std::string text) {
  auto normalized = normalized_prompt(std::move(text), kPromptMaxChars, ImageError::PromptEmpty,
                                      ImageError::PromptTooLong, ImageError::PromptNotCanonical);
  if (!normalized) return std::unexpected(normalized.error());
  return Prompt(std::move(*normalized));
}

// These strings go into the request binding, so changing one changes the digest of every plan that
// uses it. They differ from the JSON names: K2 is "2K" here and "K2" there.
std::string_view binding_text(ImageSize size) noexcept {
  switch (size) {
    case ImageSize::K1:
      return "1K";
    case ImageSize::K2:
      return "2K";
    case ImageSize::K3:
      return "3K";
    case ImageSize::K4:
      break;
  }
  return "4K";
}

// The URL has no counterpart in the effect, so it only has to be present. std::get throws on any
// index but 0 and noexcept would turn that into termination, so a second alternative needs
// handling here first.
bool Effect::matches_evidence(const Evidence& evidence) const noexcept {
  const GenerateImageEffect& e = std::get<0>(v);
  const ImageGeneratedEvidence& seen = std::get<0>(evidence.v);
  return seen.prompt == e.prompt && seen.size == e.size && !seen.artifact_url.empty();
}

ObservedEntity Evidence::observed_entity() const {
  return ObservedEntity{ImageArtifact{std::get<0>(v).artifact_url}};
}

// Compares the URL alone; the size that the projection also holds takes no part.
bool Evidence::matches_projection(const Projection& projection) const noexcept {
  return std::get<0>(projection.v).artifact_url == std::get<0>(v).artifact_url;
}

bool Projection::contains_observed_entity(const ObservedEntity& entity) const noexcept {
  return std::get<0>(v).artifact_url == std::get<0>(entity.v).url;
}

RequestBinding Plan::request_binding() const noexcept {
  const GenerateImagePlan& p = std::get<0>(v);
  // The label keeps this digest apart from the video and content ones. Label, field order and
  // field forms together define the binding, so changing any of them gives the same plan a
  // different result.
  FieldDigest digest("kova.image.generate.request-binding.v1");
  digest.add_uuid(p.intent_id);
  digest.add_text(p.prompt.str());
  digest.add_text(binding_text(p.size));
  digest.add_time(p.planned_at, TimestampForm::Millis);
  return std::move(digest).finish();
}

}  // namespace image

namespace video {

std::string_view validation_code(VideoError error) noexcept {
  switch (error) {
    case VideoError::PromptEmpty:
      return "video.prompt.empty";
    case VideoError::PromptTooLong:
      return "video.prompt.too_long";
    case VideoError::PromptNotCanonical:
      return "video.prompt.not_canonical";
    case VideoError::DurationUnsupported:
      return "video.duration_unsupported";
    case VideoError::ResolutionUnsupported:
      break;
  }
  return "video.resolution_unsupported";
}

std::expected<Prompt, VideoError> Prompt::try_new(std::string text) {
  auto normalized = normalized_prompt(std::move(text), kPromptMaxChars, VideoError::PromptEmpty,
                                      VideoError::PromptTooLong, VideoError::PromptNotCanonical);
  if (!normalized) return std::unexpected(normalized.error());
  return Prompt(std::move(*normalized));
}

// Like the image sizes, these are digest input. S10 shares the final return with any value that
// has no case.
std::string_view binding_text(VideoDuration duration) noexcept {
  switch (duration) {
    case VideoDuration::S4:
      return "4s";
    case VideoDuration::S5:
      return "5s";
    case VideoDuration::S6:
      return "6s";
    case VideoDuration::S8:
      return "8s";
    case VideoDuration::S10:
      break;
  }
  return "10s";
}

std::string_view binding_text(VideoResolution resolution) noexcept {
  switch (resolution) {
    case VideoResolution::P480:
      return "480p";
    case VideoResolution::P720:
      return "720p";
    case VideoResolution::P1080:
      break;
  }
  return "1080p";
}

// Prompt, duration and resolution must all equal what was asked for: an 8 second result does not
// satisfy a 10 second effect, even with the same prompt.
bool Effect::matches_evidence(const Evidence& evidence) const noexcept {
  const GenerateVideoEffect& e = std::get<0>(v);
  const VideoGeneratedEvidence& seen = std::get<0>(evidence.v);
  return seen.prompt == e.prompt && seen.duration == e.duration &&
         seen.resolution == e.resolution && !seen.artifact_url.empty();
}

ObservedEntity Evidence::observed_entity() const {
  return ObservedEntity{VideoArtifact{std::get<0>(v).artifact_url}};
}

bool Evidence::matches_projection(const Projection& projection) const noexcept {
  return std::get<0>(projection.v).artifact_url == std::get<0>(v).artifact_url;
}

bool Projection::contains_observed_entity(const ObservedEntity& entity) const noexcept {
  return std::get<0>(v).artifact_url == std::get<0>(entity.v).url;
}

RequestBinding Plan::request_binding() const noexcept {
  const GenerateVideoPlan& p = std::get<0>(v);
  FieldDigest digest("kova.video.generate.request-binding.v1");
  digest.add_uuid(p.intent_id);
  digest.add_text(p.prompt.str());
  // Duration goes in before resolution, for example "8s" and then "1080p". Swapping the two calls
  // would change every video binding.
  digest.add_text(binding_text(p.duration));
  digest.add_text(binding_text(p.resolution));
  digest.add_time(p.planned_at, TimestampForm::Millis);
  return std::move(digest).finish();
}

}  // namespace video

namespace content {

namespace {

// Lowers ASCII letters in a copy, without the locale, so "/a/Clip.MP4" passes and non-ASCII bytes
// stay as they are. Only the name is tested, not the file's contents.
bool ends_with_video_extension(std::string_view path) noexcept {
  std::string lowered(path);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered.ends_with(".mp4") || lowered.ends_with(".mov") || lowered.ends_with(".webm");
}

// Compares each snapshot with the first, so one report covers one account and one resource. The
// title, summary and labels are not examined.
bool valid_report(const Report& report) noexcept {
  const auto& snapshots = report.snapshots;
  if (snapshots.empty() || snapshots.size() > kMaxReportSnapshots) return false;
  for (const social::Snapshot& snapshot : snapshots) {
    if (!snapshot.validate()) return false;
    if (snapshot.account != snapshots.front().account) return false;
    if (snapshot.resource != snapshots.front().resource) return false;
  }
  return true;
}

bool valid_package(const Package& package) noexcept {
  const social::Publication& publication = package.publication;
  if (!publication.account.validate() || publication.revision == 0) return false;
  const social::Platform platform = publication.account.platform;
  if (platform == social::Platform::Instagram || platform == social::Platform::TikTok) {
    // Instagram and TikTok share one limit on title and body together, counted by utf8::count. The
    // constant 2 is added even if one part is empty: 10 and 30 give 42.
    const std::size_t total =
        base::utf8::count(publication.title.str()) + base::utf8::count(publication.body.str()) + 2;
    if (total > kMaxShortFormChars) return false;
  }
  const auto& files = package.files;
  if (files.size() > kMaxPackageFiles) return false;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!files[i].valid()) return false;
    // Compares each file with the ones before it, so file 2 is held against 0 and 1. The size
    // check above bounds this quadratic loop. An empty list passes.
    for (std::size_t j = 0; j < i; ++j) {
      if (files[j].path == files[i].path) return false;
    }
  }
  return true;
}

bool valid_clip(const Clip& clip) noexcept {
  if (!clip.source.valid()) return false;
  const std::string& path = clip.source.path.str();
  if (path.empty() || !ends_with_video_extension(path)) return false;
  // Must come before the subtraction below, which relies on end being greater than start. A clip
  // of zero length is refused too.
  if (clip.start_ms >= clip.end_ms) return false;
  if (clip.end_ms > kMaxClipEndMs) return false;
  return clip.end_ms - clip.start_ms <= kMaxClipLengthMs;
}

// Returns a reference into the evidence, so it must not outlive it.
const PreparedEvidence& prepared(const Evidence& evidence) noexcept {
  return std::get<0>(evidence.v);
}

}  // namespace

bool Job::valid() const noexcept {
  return std::visit(
      [](const auto& job) {
        using T = std::decay_t<decltype(job)>;
        if constexpr (std::is_same_v<T, Report>) {
          return valid_report(job);
        } else if constexpr (std::is_same_v<T, Package>) {
          return valid_package(job);
        } else {
          // The last branch takes whatever is neither Report nor Package. A new alternative needs
          // its own branch before it.
          return valid_clip(job);
        }
      },
      v);
}

bool Effect::matches_evidence(const Evidence& evidence) const noexcept {
  const Job& job = std::get<0>(v).job;
  const PreparedEvidence& seen = prepared(evidence);
  // Settles a different kind of job before whole jobs are compared.
  if (seen.job.v.index() != job.v.index()) return false;
  if (seen.job != job) return false;
  // Equality is not enough: two equal but invalid jobs do not match.
  if (!job.valid()) return false;
  const auto& files = seen.artifact.files;
  if (files.empty() || files.size() > kMaxArtifactFiles) return false;
  return std::ranges::all_of(files, [](const MediaFile& file) { return file.valid(); });
}

Projection projection(const Evidence& evidence) {
  return Projection{ArtifactProjection{prepared(evidence).artifact}};
}

ObservedEntity Evidence::observed_entity() const {
  return ObservedEntity{ArtifactEntity{prepared(*this).artifact.directory}};
}

// Stricter than the image and video versions, since the whole artifact, files included, must be
// equal.
bool Evidence::matches_projection(const Projection& projection) const noexcept {
  return std::get<0>(projection.v).artifact == prepared(*this).artifact;
}

// Compares the folder only, so a different list of files in the same folder still counts as
// containing the entity.
bool Projection::contains_observed_entity(const ObservedEntity& entity) const noexcept {
  return std::get<0>(v).artifact.directory == std::get<0>(entity.v).directory;
}

// Digests the JSON text of the whole plan instead of chosen fields. Renaming a key in the JSON
// descriptions therefore changes the binding of content plans, while image and video bindings are
// built without JSON.
RequestBinding Plan::request_binding() const {
  FieldDigest digest("kova.content.prepare.v1");
  digest.add_text(json::to_json(*this));
  return std::move(digest).finish();
}

}  // namespace content

}  // namespace kova::contracts
