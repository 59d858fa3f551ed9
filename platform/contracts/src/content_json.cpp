/*
 * Describes the JSON form of the image, video and content contracts. A Describe specialization
 * gives a type's name together with its fields, its enum names or its variants, and the outer
 * types choose their alternative by a "kind" key before the inner record's fields apply. Plans and
 * evidence take their common header fields from shared helpers, while paths and intent ids go
 * through codecs of their own. Descriptions refer to one another, so a job's form appears inside
 * the content intent, plan, effect and evidence alike. Key names matter beyond parsing, because
 * the content plan's request binding is a digest of its JSON text.
 */
#include "kova/contracts/json/capability.h"
#include "kova/contracts/json/content.h"
#include "kova/contracts/json/machine.h"
#include "kova/contracts/json/scalar_codecs.h"
#include "kova/contracts/json/social.h"
#include "kova/json/declare.h"
#include "record_headers_json.h"

namespace kova::json {

namespace content = contracts::content;
namespace image = contracts::image;
namespace video = contracts::video;
namespace codec = contracts::codec;

namespace {

// A media file's path by the absolute path rule ("file.path.not_absolute").
using MediaPathCodec =
    Validated<contracts::machine::FilePath, std::string, &contracts::machine::FilePath::str>;

// An artifact keeps its folder as plain text; reading holds it to the same
// absolute path rule.
struct DirectoryPathCodec {
  static std::string read(Source& source) { return MediaPathCodec::read(source).str(); }
  // The rule is applied on reading only. The value is written as it stands, so a folder set by
  // code must already be absolute if the text is to be read back.
  static void write(JsonWriter& writer, const std::string& value) { writer.string(value); }
};

}  // namespace

// Only the path gets a special codec here. The limits on the fingerprint's size and hash are not
// part of this description; MediaFile::valid() holds them.
template <>
struct Describe<content::MediaFile> {
  static constexpr std::string_view name = "MediaFile";
  static constexpr auto fields =
      json::fields(req<&content::MediaFile::path, MediaPathCodec>("path"),
                   req<&content::MediaFile::fingerprint>("fingerprint"));
};

// ---------------------------------------------------------------- image

template <>
struct Describe<image::ImageSize> {
  static constexpr std::string_view name = "ImageSize";
  // The names stand here without their enumerators, so only their order can tie them to ImageSize.
  // A new size has to take the same place in both lists.
  static constexpr auto names = std::to_array<std::string_view>({"K1", "K2", "K3", "K4"});
};

template <>
struct Describe<image::GenerateImageIntent> {
  using T = image::GenerateImageIntent;
  static constexpr std::string_view name = "GenerateImageIntent";
  static constexpr auto fields =
      json::fields(req<&T::intent_id, codec::deserialize_canonical_identity>("intentId"),
                   req<&T::prompt>("prompt"), req<&T::size>("size"));
};

// With internal tagging the kind sits beside the record's own fields instead of wrapping them, as
// in {"kind":"imageGenerate","intentId":...,"prompt":...,"size":"K2"}. A record placed in such a
// variant must therefore not have a field called "kind". The number in newtype<0> is the
// alternative's index in v.
template <>
struct Describe<image::Intent> {
  static constexpr std::string_view name = "Intent";
  static constexpr auto tagging = internally_tagged("kind");
  static constexpr auto variants =
      json::variants<&image::Intent::v>(newtype<0>("imageGenerate", "GenerateImageIntent"));
};

// plan_fields supplies the header that plans have in common, so just the image's own fields are
// listed. A change to that helper reaches the image, video and content plans together.
template <>
struct Describe<image::GenerateImagePlan> {
  using T = image::GenerateImagePlan;
  static constexpr std::string_view name = "GenerateImagePlan";
  static constexpr auto fields =
      contracts::record_headers::plan_fields<T>(req<&T::prompt>("prompt"), req<&T::size>("size"));
};

// Intent, Plan and Effect share the tag "imageGenerate", so the kind alone does not tell which of
// the three a text holds. The reader has to know the type it expects.
template <>
struct Describe<image::Plan> {
  static constexpr std::string_view name = "Plan";
  static constexpr auto tagging = internally_tagged("kind");
  static constexpr auto variants =
      json::variants<&image::Plan::v>(newtype<0>("imageGenerate", "GenerateImagePlan"));
};

// Holds just what Effect::matches_evidence compares with the evidence. It has no intent id or
// time, so two plans for the same prompt and size lead to equal effects.
template <>
struct Describe<image::GenerateImageEffect> {
  using T = image::GenerateImageEffect;
  static constexpr std::string_view name = "GenerateImageEffect";
  static constexpr auto fields = json::fields(req<&T::prompt>("prompt"), req<&T::size>("size"));
};

template <>
struct Describe<image::Effect> {
  static constexpr std::string_view name = "Effect";
  static constexpr auto tagging = internally_tagged("kind");
  static constexpr auto variants =
      json::variants<&image::Effect::v>(newtype<0>("imageGenerate", "GenerateImageEffect"));
};

// Repeats the prompt and size beside the result, which lets the evidence be matched against an
// effect without looking up the plan.
template <>
struct Describe<image::ImageGeneratedEvidence> {
  using T = image::ImageGeneratedEvidence;
  static constexpr std::string_view name = "ImageGeneratedEvidence";
  static constexpr auto fields = contracts::record_headers::evidence_fields<T>(
      req<&T::prompt>("prompt"), req<&T::size>("size"),
      req<&T::accepted_by_gateway>("acceptedByGateway"), req<&T::artifact_url>("artifactUrl"),
      dflt<&T::artifact_digest>("artifactDigest", skip_if_none));
};

// Evidence uses "imageGenerated", not the "imageGenerate" of the plan and effect, so the two kinds
// must not be swapped when matching on text.
template <>
struct Describe<image::Evidence> {
  static constexpr std::string_view name = "Evidence";
  static constexpr auto tagging = internally_tagged("kind");
  static constexpr auto variants =
      json::variants<&image::Evidence::v>(newtype<0>("imageGenerated", "ImageGeneratedEvidence"));
};

// The image projection is a record of its own that the store reads beside
// "kind".
template <>
struct Describe<image::ImageArtifactProjection> {
  using T = image::ImageArtifactProjection;
  static constexpr std::string_view name = "ImageArtifactProjection";
  static constexpr auto fields =
      json::fields(req<&T::artifact_url>("artifactUrl"), req<&T::size>("size"));
};

// The label given to newtype is "ImageArtifact", while the record describes itself as
// ImageArtifactProjection. They are separate strings, and renaming one does not rename the other.
template <>
struct Describe<image::Projection> {
  static constexpr std::string_view name = "Projection";
  static constexpr auto tagging = internally_tagged("kind");
  static constexpr auto variants =
      json::variants<&image::Projection::v>(newtype<0>("imageArtifact", "ImageArtifact"));
};

// struct_variant lists the fields in place, so ImageArtifact has no description of its own. The
// key is "url" here but "artifactUrl" in the projection, although
// Projection::contains_observed_entity compares the two values.
template <>
struct Describe<image::ObservedEntity> {
  static constexpr std::string_view name = "ObservedEntity";
  static constexpr auto tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&image::ObservedEntity::v>(
      struct_variant<0>("imageArtifact", "ImageArtifact", req<&image::ImageArtifact::url>("url"))
          .open());
};

// ---------------------------------------------------------------- video

template <>
struct Describe<video::VideoDuration> {
  static constexpr std::string_view name = "VideoDuration";
  // The lengths are not consecutive, so a position is not a number of seconds: the entry at index
  // 3 is S8, not S7. As with the image sizes, the order has to follow the enum.
  static constexpr auto names = std::to_array<std::string_view>({"S4", "S5", "S6", "S8", "S10"});
};

template <>
struct Describe<video::VideoResolution> {
  static constexpr std::string_view name = "VideoResolution";
  // These are the enumerators' names, not the texts used for the binding: P720 is "P720" in JSON
  // and "720p" in the digest.
  static constexpr auto names = std::to_array<std::string_view>({"P480", "P720", "P1080"});
};

// Duration and resolution are both required, so no default stands in for a caller who leaves one
// out.
template <>
struct Describe<video::GenerateVideoIntent> {
  using T = video::GenerateVideoIntent;
  static constexpr std::string_view name = "GenerateVideoIntent";
  static constexpr auto fields = json::fields(
      req<&T::intent_id, codec::deserialize_canonical_identity>("intentId"),
      req<&T::prompt>("prompt"), req<&T::duration>("duration"), req<&T::resolution>("resolution"));
};

template <>
struct Describe<video::Intent> {
  static constexpr std::string_view name = "Intent";
  static constexpr auto tagging = internally_tagged("kind");
  static constexpr auto variants =
      json::variants<&video::Intent::v>(newtype<0>("videoGenerate", "GenerateVideoIntent"));
};

// The same common header as the image plan, followed by the video's own three fields. Video
// bindings are built field by field in Plan::request_binding, so renaming a key here alters the
// JSON but not the digest.
template <>
struct Describe<video::GenerateVideoPlan> {
  using T = video::GenerateVideoPlan;
  static constexpr std::string_view name = "GenerateVideoPlan";
  static constexpr auto fields = contracts::record_headers::plan_fields<T>(
      req<&T::prompt>("prompt"), req<&T::duration>("duration"), req<&T::resolution>("resolution"));
};

template <>
struct Describe<video::Plan> {
  static constexpr std::string_view name = "Plan";
  static constexpr auto tagging = internally_tagged("kind");
  static constexpr auto variants =
      json::variants<&video::Plan::v>(newtype<0>("videoGenerate", "GenerateVideoPlan"));
};

// Lists the three values that must equal those in the evidence. A field added here has no effect
// on matching until Effect::matches_evidence compares it too.
template <>
struct Describe<video::GenerateVideoEffect> {
  using T = video::GenerateVideoEffect;
  static constexpr std::string_view name = "GenerateVideoEffect";
  static constexpr auto fields = json::fields(
      req<&T::prompt>("prompt"), req<&T::duration>("duration"), req<&T::resolution>("resolution"));
};

template <>
struct Describe<video::Effect> {
  static constexpr std::string_view name = "Effect";
  static constexpr auto tagging = internally_tagged("kind");
  static constexpr auto variants =
      json::variants<&video::Effect::v>(newtype<0>("videoGenerate", "GenerateVideoEffect"));
};

// Differs from the image evidence by also requiring "providerJobId". That id is carried for the
// record only as far as matching goes: Effect::matches_evidence looks at the prompt, the two
// settings and the URL.
template <>
struct Describe<video::VideoGeneratedEvidence> {
  using T = video::VideoGeneratedEvidence;
  static constexpr std::string_view name = "VideoGeneratedEvidence";
  static constexpr auto fields = contracts::record_headers::evidence_fields<T>(
      req<&T::prompt>("prompt"), req<&T::duration>("duration"), req<&T::resolution>("resolution"),
      req<&T::accepted_by_gateway>("acceptedByGateway"), req<&T::provider_job_id>("providerJobId"),
      req<&T::artifact_url>("artifactUrl"),
      dflt<&T::artifact_digest>("artifactDigest", skip_if_none));
};

template <>
struct Describe<video::Evidence> {
  static constexpr std::string_view name = "Evidence";
  static constexpr auto tagging = internally_tagged("kind");
  static constexpr auto variants =
      json::variants<&video::Evidence::v>(newtype<0>("videoGenerated", "VideoGeneratedEvidence"));
};

// Carries the duration and resolution along with the URL, but Evidence::matches_projection
// compares the URL alone.
template <>
struct Describe<video::VideoArtifactProjection> {
  using P = video::VideoArtifactProjection;
  static constexpr std::string_view name = "VideoArtifactProjection";
  static constexpr auto fields =
      json::fields(req<&P::artifact_url>("artifactUrl"), req<&P::duration>("duration"),
                   req<&P::resolution>("resolution"));
};

template <>
struct Describe<video::Projection> {
  static constexpr std::string_view name = "Projection";
  static constexpr auto tagging = internally_tagged("kind");
  static constexpr auto variants =
      json::variants<&video::Projection::v>(newtype<0>("videoArtifact", "VideoArtifactProjection"));
};

// Shares the tag "videoArtifact" with the projection, yet holds just the URL, under the shorter
// key "url".
template <>
struct Describe<video::ObservedEntity> {
  static constexpr std::string_view name = "ObservedEntity";
  static constexpr auto tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&video::ObservedEntity::v>(
      struct_variant<0>("videoArtifact", "VideoArtifact", req<&video::VideoArtifact::url>("url"))
          .open());
};

// ---------------------------------------------------------------- content

template <>
struct Describe<content::ReportLabels> {
  using L = content::ReportLabels;
  static constexpr std::string_view name = "ReportLabels";
  static constexpr auto fields =
      json::fields(req<&L::captured>("captured"), req<&L::period>("period"), req<&L::as_of>("asOf"),
                   req<&L::missing>("missing"), req<&L::readings>("readings"),
                   req<&L::scopes>("scopes"), req<&L::metrics>("metrics"));
};

// The one type here with several alternatives. The numbers 0, 1 and 2 are positions in Job::v and
// must follow its order, or a tag would be tied to the wrong type. No limits are stated here: a
// clip that ends before it starts has a form like any other, and Job::valid() is what refuses it.
template <>
struct Describe<content::Job> {
  static constexpr std::string_view name = "Job";
  static constexpr auto tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&content::Job::v>(
      struct_variant<0>("report", "Report", req<&content::Report::labels>("labels"),
                        req<&content::Report::title>("title"),
                        req<&content::Report::summary>("summary"),
                        req<&content::Report::snapshots>("snapshots")),
      struct_variant<1>("package", "Package", req<&content::Package::publication>("publication"),
                        req<&content::Package::files>("files")),
      struct_variant<2>("clip", "Clip", req<&content::Clip::source>("source"),
                        req<&content::Clip::start_ms>("start_ms"),
                        req<&content::Clip::end_ms>("end_ms"),
                        req<&content::Clip::vertical>("vertical")));
};

// The folder and the files' paths are both held to the absolute path rule on reading, the folder
// by its codec and the files through MediaFile. Nothing here requires the files to lie inside the
// folder.
template <>
struct Describe<content::Artifact> {
  static constexpr std::string_view name = "Artifact";
  static constexpr auto fields =
      json::fields(req<&content::Artifact::directory, DirectoryPathCodec>("directory"),
                   req<&content::Artifact::files>("files"));
};

// The job sits under its own key, so its "kind" does not collide with the outer one:
// {"kind":"contentPrepare","intentId":...,"job":{"kind":"report",...}}.
template <>
struct Describe<content::PrepareIntent> {
  using T = content::PrepareIntent;
  static constexpr std::string_view name = "PrepareIntent";
  static constexpr auto fields = json::fields(
      req<&T::intent_id, codec::deserialize_canonical_identity>("intentId"), req<&T::job>("job"));
};

template <>
struct Describe<content::Intent> {
  static constexpr std::string_view name = "Intent";
  static constexpr auto tagging = internally_tagged("kind");
  static constexpr auto variants =
      json::variants<&content::Intent::v>(newtype<0>("contentPrepare", "PrepareIntent"));
};

// Whatever the job holds becomes part of the plan's JSON and so of its request binding. Changing
// one caption in a report gives a different digest.
template <>
struct Describe<content::PreparePlan> {
  using T = content::PreparePlan;
  static constexpr std::string_view name = "PreparePlan";
  static constexpr auto fields = contracts::record_headers::plan_fields<T>(req<&T::job>("job"));
};

template <>
struct Describe<content::Plan> {
  static constexpr std::string_view name = "Plan";
  static constexpr auto tagging = internally_tagged("kind");
  static constexpr auto variants =
      json::variants<&content::Plan::v>(newtype<0>("contentPrepare", "PreparePlan"));
};

// Carries the complete job, since content evidence is matched by comparing whole jobs and not
// selected fields.
template <>
struct Describe<content::PrepareEffect> {
  using T = content::PrepareEffect;
  static constexpr std::string_view name = "PrepareEffect";
  static constexpr auto fields = json::fields(req<&T::job>("job"));
};

template <>
struct Describe<content::Effect> {
  static constexpr std::string_view name = "Effect";
  static constexpr auto tagging = internally_tagged("kind");
  static constexpr auto variants =
      json::variants<&content::Effect::v>(newtype<0>("contentPrepare", "PrepareEffect"));
};

// Returns the job together with the artifact made from it. Both are needed: the job is compared
// with the effect, and the artifact supplies the projection and the observed entity.
template <>
struct Describe<content::PreparedEvidence> {
  using T = content::PreparedEvidence;
  static constexpr std::string_view name = "PreparedEvidence";
  static constexpr auto fields = contracts::record_headers::evidence_fields<T>(
      req<&T::job>("job"), req<&T::artifact>("artifact"));
};

template <>
struct Describe<content::Evidence> {
  static constexpr std::string_view name = "Evidence";
  static constexpr auto tagging = internally_tagged("kind");
  static constexpr auto variants =
      json::variants<&content::Evidence::v>(newtype<0>("contentPrepared", "PreparedEvidence"));
};

// The artifact is nested under "artifact" and not spread beside the kind, so its folder is found
// at artifact.directory. The observed entity has "directory" at the top level.
template <>
struct Describe<content::Projection> {
  static constexpr std::string_view name = "Projection";
  static constexpr auto tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&content::Projection::v>(
      struct_variant<0>("contentArtifact", "Artifact",
                        req<&content::ArtifactProjection::artifact>("artifact"))
          .open());
};

template <>
struct Describe<content::ObservedEntity> {
  static constexpr std::string_view name = "ObservedEntity";
  static constexpr auto tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&content::ObservedEntity::v>(
      struct_variant<0>("contentArtifact", "ArtifactEntity",
                        req<&content::ArtifactEntity::directory, DirectoryPathCodec>("directory"))
          .open());
};

}  // namespace kova::json

// A specialization must be declared before anything instantiates it, so these lines stay after the
// descriptions. Inner records such as GenerateImagePlan are not in the list; they are reached
// through Plan and the other outer types.
KOVA_JSON_DECLARE(kova::contracts::content::MediaFile);
KOVA_JSON_DECLARE(kova::contracts::image::ImageSize);
KOVA_JSON_DECLARE(kova::contracts::image::Intent);
KOVA_JSON_DECLARE(kova::contracts::image::Plan);
KOVA_JSON_DECLARE(kova::contracts::image::Effect);
KOVA_JSON_DECLARE(kova::contracts::image::Evidence);
KOVA_JSON_DECLARE(kova::contracts::image::Projection);
KOVA_JSON_DECLARE(kova::contracts::image::ObservedEntity);
KOVA_JSON_DECLARE(kova::contracts::video::VideoDuration);
KOVA_JSON_DECLARE(kova::contracts::video::VideoResolution);
KOVA_JSON_DECLARE(kova::contracts::video::Intent);
KOVA_JSON_DECLARE(kova::contracts::video::Plan);
KOVA_JSON_DECLARE(kova::contracts::video::Effect);
KOVA_JSON_DECLARE(kova::contracts::video::Evidence);
KOVA_JSON_DECLARE(kova::contracts::video::Projection);
KOVA_JSON_DECLARE(kova::contracts::video::ObservedEntity);
KOVA_JSON_DECLARE(kova::contracts::content::ReportLabels);
KOVA_JSON_DECLARE(kova::contracts::content::Job);
KOVA_JSON_DECLARE(kova::contracts::content::Artifact);
KOVA_JSON_DECLARE(kova::contracts::content::Intent);
KOVA_JSON_DECLARE(kova::contracts::content::Plan);
KOVA_JSON_DECLARE(kova::contracts::content::Effect);
KOVA_JSON_DECLARE(kova::contracts::content::Evidence);
KOVA_JSON_DECLARE(kova::contracts::content::Projection);
KOVA_JSON_DECLARE(kova::contracts::content::ObservedEntity);

// The copies, moves, comparisons and construction from an alternative of
// these contracts' variants, compiled once here rather than in every file
// that copies one.
namespace kova::contracts::image {

// The names are unqualified, so the enclosing namespace decides which Intent or Plan is meant. The
// same six names are repeated for video below.
KOVA_COMPILED_VARIANT_MEMBERS_IN(Intent, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Plan, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Effect, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Evidence, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Projection, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(ObservedEntity, Kind)

}  // namespace kova::contracts::image

namespace kova::contracts::video {

KOVA_COMPILED_VARIANT_MEMBERS_IN(Intent, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Plan, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Effect, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Evidence, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Projection, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(ObservedEntity, Kind)

}  // namespace kova::contracts::video

namespace kova::contracts::content {

// Content has Job in addition to the six. Effect::matches_evidence relies on its comparison when
// it holds the job seen against the job asked for.
KOVA_COMPILED_VARIANT_MEMBERS_IN(Job, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Intent, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Plan, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Effect, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Evidence, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Projection, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(ObservedEntity, Kind)

}  // namespace kova::contracts::content
