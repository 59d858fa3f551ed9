// Media generation and content preparation contracts: an image or a short
// video asked of the generation gateway from a text prompt, and a content
// artifact assembled on this machine from a job (a metrics report, a
// publication package, or a clip cut from a video).
//
// Generation prompts are the one text the contracts rewrite: runs of white
// space become single spaces before the prompt is judged and stored.
//
//   auto prompt = image::Prompt::try_new("a  cat\non a mat");
//   // prompt->str() == "a cat on a mat"
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/base/compiled_variant.h"
#include "kova/contracts/capability.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/media_file.h"
#include "kova/contracts/record_shapes.h"
#include "kova/contracts/request_binding.h"
#include "kova/contracts/social.h"
#include "kova/contracts/timestamp.h"
#include "kova/contracts/validated_text.h"

namespace kova::contracts::image {

// In this order. The size code has no reader: an unlisted size text is
// refused by the enumeration's reader first.
enum class ImageError : std::uint8_t {
  PromptEmpty,
  PromptTooLong,
  PromptNotCanonical,
  SizeUnsupported
};

[[nodiscard]] std::string_view validation_code(ImageError error) noexcept;

inline constexpr std::uint32_t kPromptMaxChars = 4000;

// A white-space-normalised prompt of 1 to 4000 characters, no control character.
KOVA_VALIDATED_TEXT(Prompt, ImageError);

// 1K to 4K; JSON writes the names ("K1"), the binding the texts ("1K").
enum class ImageSize : std::uint8_t { K1, K2, K3, K4 };

// "1K" .. "4K".
[[nodiscard]] std::string_view binding_text(ImageSize size) noexcept;

struct GenerateImageIntent {
  Uuid intent_id;
  Prompt prompt;
  ImageSize size;
  friend bool operator==(const GenerateImageIntent&, const GenerateImageIntent&) = default;
};

KOVA_CONTRACT_PLAN(GenerateImagePlan, Prompt prompt; ImageSize size;);

struct GenerateImageEffect {
  Prompt prompt;
  ImageSize size;
  friend bool operator==(const GenerateImageEffect&, const GenerateImageEffect&) = default;
};

KOVA_CONTRACT_EVIDENCE(ImageGeneratedEvidence, Prompt prompt; ImageSize size;
                       bool accepted_by_gateway; std::string artifact_url;
                       // The fetched artifact's SHA-256 digest, once it is known.
                       std::optional<std::array<std::uint8_t, 32>> artifact_digest;);

struct ImageArtifactProjection {
  std::string artifact_url;
  ImageSize size;
  friend bool operator==(const ImageArtifactProjection&, const ImageArtifactProjection&) = default;
};

struct ImageArtifact {
  std::string url;
  friend bool operator==(const ImageArtifact&, const ImageArtifact&) = default;
};

// The domain values, each {"kind", fields...} with its one kind.
struct Intent {
  KOVA_COMPILED_VARIANT(Kind, GenerateImageIntent);
  Kind v;
  friend bool operator==(const Intent&, const Intent&) = default;
};
struct Plan {
  KOVA_COMPILED_VARIANT(Kind, GenerateImagePlan);
  Kind v;
  // "kova.image.generate.request-binding.v1", intentId, prompt, the size text
  // ("1K"), plannedAt in the millisecond form.
  [[nodiscard]] RequestBinding request_binding() const noexcept;
  friend bool operator==(const Plan&, const Plan&) = default;
};
struct Evidence;
struct Effect {
  KOVA_COMPILED_VARIANT(Kind, GenerateImageEffect);
  Kind v;
  // Equal prompt and size, and an artifact URL that is not empty.
  [[nodiscard]] bool matches_evidence(const Evidence& evidence) const noexcept;
  friend bool operator==(const Effect&, const Effect&) = default;
};
struct Projection;
struct ObservedEntity;
struct Evidence {
  KOVA_COMPILED_VARIANT(Kind, ImageGeneratedEvidence);
  Kind v;
  [[nodiscard]] ObservedEntity observed_entity() const;
  // The same artifact URL; the size is not compared.
  [[nodiscard]] bool matches_projection(const Projection& projection) const noexcept;
  friend bool operator==(const Evidence&, const Evidence&) = default;
};
struct Projection {
  KOVA_COMPILED_VARIANT(Kind, ImageArtifactProjection);
  Kind v;
  [[nodiscard]] bool contains_observed_entity(const ObservedEntity& entity) const noexcept;
  friend bool operator==(const Projection&, const Projection&) = default;
};
struct ObservedEntity {
  KOVA_COMPILED_VARIANT(Kind, ImageArtifact);
  Kind v;
  friend bool operator==(const ObservedEntity&, const ObservedEntity&) = default;
};

}  // namespace kova::contracts::image

namespace kova::contracts::video {

// In this order. The duration and resolution codes have no reader.
enum class VideoError : std::uint8_t {
  PromptEmpty,
  PromptTooLong,
  PromptNotCanonical,
  DurationUnsupported,
  ResolutionUnsupported,
};

[[nodiscard]] std::string_view validation_code(VideoError error) noexcept;

inline constexpr std::uint32_t kPromptMaxChars = 256;

// A white-space-normalised prompt of 1 to 256 characters, no control character.
KOVA_VALIDATED_TEXT(Prompt, VideoError);

enum class VideoDuration : std::uint8_t { S4, S5, S6, S8, S10 };
enum class VideoResolution : std::uint8_t { P480, P720, P1080 };

// "4s" .. "10s" and "480p" .. "1080p".
[[nodiscard]] std::string_view binding_text(VideoDuration duration) noexcept;
[[nodiscard]] std::string_view binding_text(VideoResolution resolution) noexcept;

struct GenerateVideoIntent {
  Uuid intent_id;
  Prompt prompt;
  VideoDuration duration;
  VideoResolution resolution;
  friend bool operator==(const GenerateVideoIntent&, const GenerateVideoIntent&) = default;
};

KOVA_CONTRACT_PLAN(GenerateVideoPlan, Prompt prompt; VideoDuration duration;
                   VideoResolution resolution;);

struct GenerateVideoEffect {
  Prompt prompt;
  VideoDuration duration;
  VideoResolution resolution;
  friend bool operator==(const GenerateVideoEffect&, const GenerateVideoEffect&) = default;
};

KOVA_CONTRACT_EVIDENCE(VideoGeneratedEvidence, Prompt prompt; VideoDuration duration;
                       VideoResolution resolution; bool accepted_by_gateway;
                       std::string provider_job_id; std::string artifact_url;
                       // The fetched artifact's SHA-256 digest, once it is known.
                       std::optional<std::array<std::uint8_t, 32>> artifact_digest;);

struct VideoArtifactProjection {
  std::string artifact_url;
  VideoDuration duration;
  VideoResolution resolution;
  friend bool operator==(const VideoArtifactProjection&, const VideoArtifactProjection&) = default;
};

struct VideoArtifact {
  std::string url;
  friend bool operator==(const VideoArtifact&, const VideoArtifact&) = default;
};

struct Intent {
  KOVA_COMPILED_VARIANT(Kind, GenerateVideoIntent);
  Kind v;
  friend bool operator==(const Intent&, const Intent&) = default;
};
struct Plan {
  KOVA_COMPILED_VARIANT(Kind, GenerateVideoPlan);
  Kind v;
  // "kova.video.generate.request-binding.v1", intentId, prompt, the duration
  // and resolution texts, plannedAt in the millisecond form.
  [[nodiscard]] RequestBinding request_binding() const noexcept;
  friend bool operator==(const Plan&, const Plan&) = default;
};
struct Evidence;
struct Effect {
  KOVA_COMPILED_VARIANT(Kind, GenerateVideoEffect);
  Kind v;
  // Equal prompt, duration and resolution, and an artifact URL that is not empty.
  [[nodiscard]] bool matches_evidence(const Evidence& evidence) const noexcept;
  friend bool operator==(const Effect&, const Effect&) = default;
};
struct Projection;
struct ObservedEntity;
struct Evidence {
  KOVA_COMPILED_VARIANT(Kind, VideoGeneratedEvidence);
  Kind v;
  [[nodiscard]] ObservedEntity observed_entity() const;
  [[nodiscard]] bool matches_projection(const Projection& projection) const noexcept;
  friend bool operator==(const Evidence&, const Evidence&) = default;
};
struct Projection {
  KOVA_COMPILED_VARIANT(Kind, VideoArtifactProjection);
  Kind v;
  [[nodiscard]] bool contains_observed_entity(const ObservedEntity& entity) const noexcept;
  friend bool operator==(const Projection&, const Projection&) = default;
};
struct ObservedEntity {
  KOVA_COMPILED_VARIANT(Kind, VideoArtifact);
  Kind v;
  friend bool operator==(const ObservedEntity&, const ObservedEntity&) = default;
};

}  // namespace kova::contracts::video

namespace kova::contracts::content {

using Label = social::BoundedText<80>;
using ReportTitle = social::BoundedText<100>;
using ReportSummary = social::BoundedText<4000>;

// The labels a report is rendered with; the three lists have one entry per
// reading method, metric scope and metric.
struct ReportLabels {
  Label captured;
  Label period;
  Label as_of;
  Label missing;
  std::array<Label, 3> readings;
  std::array<Label, 2> scopes;
  std::array<Label, 8> metrics;
  friend bool operator==(const ReportLabels&, const ReportLabels&) = default;
};

struct Report {
  ReportLabels labels;
  ReportTitle title;
  ReportSummary summary;
  std::vector<social::Snapshot> snapshots;
  friend bool operator==(const Report&, const Report&) = default;
};

struct Package {
  social::Publication publication;
  std::vector<MediaFile> files;
  friend bool operator==(const Package&, const Package&) = default;
};

struct Clip {
  MediaFile source;
  std::uint64_t start_ms;
  std::uint64_t end_ms;
  bool vertical;
  friend bool operator==(const Clip&, const Clip&) = default;
};

inline constexpr std::size_t kMaxReportSnapshots = 128;
inline constexpr std::size_t kMaxPackageFiles = 4;
inline constexpr std::size_t kMaxShortFormChars = 2200;  // instagram, tikTok
inline constexpr std::uint64_t kMaxClipEndMs = 86'400'000;
inline constexpr std::uint64_t kMaxClipLengthMs = 180'000;
inline constexpr std::size_t kMaxArtifactFiles = 6;

// What to prepare: report, package, clip.
struct Job {
  KOVA_COMPILED_VARIANT(Kind, Report, Package, Clip);
  Kind v;

  // Whether the job is internally consistent (the texts were checked when
  // read and are not examined here).
  [[nodiscard]] bool valid() const noexcept;
  friend bool operator==(const Job&, const Job&) = default;
};

struct Artifact {
  std::string directory;
  std::vector<MediaFile> files;
  friend bool operator==(const Artifact&, const Artifact&) = default;
};

struct PrepareIntent {
  Uuid intent_id;
  Job job;
  friend bool operator==(const PrepareIntent&, const PrepareIntent&) = default;
};

KOVA_CONTRACT_PLAN(PreparePlan, Job job;);

struct PrepareEffect {
  Job job;
  friend bool operator==(const PrepareEffect&, const PrepareEffect&) = default;
};

KOVA_CONTRACT_EVIDENCE(PreparedEvidence, Job job; Artifact artifact;);

struct ArtifactProjection {
  Artifact artifact;
  friend bool operator==(const ArtifactProjection&, const ArtifactProjection&) = default;
};

struct ArtifactEntity {
  std::string directory;
  friend bool operator==(const ArtifactEntity&, const ArtifactEntity&) = default;
};

struct Intent {
  KOVA_COMPILED_VARIANT(Kind, PrepareIntent);
  Kind v;
  friend bool operator==(const Intent&, const Intent&) = default;
};
struct Plan {
  KOVA_COMPILED_VARIANT(Kind, PreparePlan);
  Kind v;
  // "kova.content.prepare.v1" and the plan's JSON text: the whole plan is bound.
  [[nodiscard]] RequestBinding request_binding() const;
  friend bool operator==(const Plan&, const Plan&) = default;
};
struct Evidence;
struct Effect {
  KOVA_COMPILED_VARIANT(Kind, PrepareEffect);
  Kind v;
  // Equal jobs, the effect's job valid, and an artifact of 1 to 6 files that
  // pass the fingerprint test.
  [[nodiscard]] bool matches_evidence(const Evidence& evidence) const noexcept;
  friend bool operator==(const Effect&, const Effect&) = default;
};
struct Projection;
struct ObservedEntity;
struct Evidence {
  KOVA_COMPILED_VARIANT(Kind, PreparedEvidence);
  Kind v;
  [[nodiscard]] ObservedEntity observed_entity() const;
  // The same directory and the same files in order.
  [[nodiscard]] bool matches_projection(const Projection& projection) const noexcept;
  friend bool operator==(const Evidence&, const Evidence&) = default;
};
struct Projection {
  KOVA_COMPILED_VARIANT(Kind, ArtifactProjection);
  Kind v;
  [[nodiscard]] bool contains_observed_entity(const ObservedEntity& entity) const noexcept;
  friend bool operator==(const Projection&, const Projection&) = default;
};
struct ObservedEntity {
  KOVA_COMPILED_VARIANT(Kind, ArtifactEntity);
  Kind v;
  friend bool operator==(const ObservedEntity&, const ObservedEntity&) = default;
};

[[nodiscard]] Projection projection(const Evidence& evidence);

}  // namespace kova::contracts::content
