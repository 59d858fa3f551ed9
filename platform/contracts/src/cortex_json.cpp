// The JSON declarations of the cortex snapshot, the worker's replies and the
// value forms of the bundle admission documents.
#include "kova/base/hex.h"
#include "kova/contracts/json/cortex.h"
#include "kova/json/declare.h"

namespace kova::json {

namespace k = contracts::cortex;

// The texts the model is shown follow the work text rule.
using ShownText = contracts::codec::WorkTextString;

// Written as one object with the tag beside the fields, for example
// {"kind":"code","path":"a.cpp","firstLine":1,"lastLine":9}.
template <>
struct Describe<k::Origin> {
  static constexpr std::string_view name = "Origin";
  static constexpr Tagging tagging = internally_tagged("kind");
  // The path is the one field here held to the shown text rule. Its length and the order of the
  // two lines are left to Source::valid, so reading alone does not prove them.
  static constexpr auto variants = json::variants<&k::Origin::v>(
      struct_variant<0>("product", "Product", req<&k::Origin::Product::reference>("reference")),
      struct_variant<1>("observation", "Observation",
                        req<&k::Origin::Observation::observation_id>("observationId")),
      struct_variant<2>("code", "Code", req<&k::Origin::Code::path, ShownText>("path"),
                        req<&k::Origin::Code::first_line>("firstLine"),
                        req<&k::Origin::Code::last_line>("lastLine")));
};

// The alternatives stand in the same order as the origins they belong to, but nothing here ties
// the two. A product origin with a context authority can be read and is then refused by
// authority_fits.
template <>
struct Describe<k::Authority> {
  static constexpr std::string_view name = "Authority";
  static constexpr Tagging tagging = internally_tagged("kind");
  // The number in struct_variant is the alternative's position in v, so the table and the C++
  // variant must keep the same order.
  static constexpr auto variants = json::variants<&k::Authority::v>(
      struct_variant<0>("work", "Work", req<&k::Authority::Work::work_id>("workId"),
                        req<&k::Authority::Work::revision>("revision")),
      struct_variant<1>("context", "Context", req<&k::Authority::Context::grant_id>("grantId"),
                        req<&k::Authority::Context::revision>("revision")),
      struct_variant<2>("coding", "Coding", req<&k::Authority::Coding::workspace>("workspace"),
                        req<&k::Authority::Coding::binding>("binding")));
};

// Carries the three numbers without comparing them; Source::valid requires start < end <= total.
template <>
struct Describe<k::SourceWindow> {
  static constexpr std::string_view name = "SourceWindow";
  static constexpr auto fields =
      json::fields(req<&k::SourceWindow::start>("start"), req<&k::SourceWindow::end>("end"),
                   req<&k::SourceWindow::total>("total"));
};

template <>
struct Describe<k::Source> {
  static constexpr std::string_view name = "Source";
  // The origin and authority are nested objects, so their two kind tags do not collide. The digest
  // has no hex codec here, unlike the bundle digests further down: its 64 lower case digits are
  // tested in Source::valid, where upper case fails.
  static constexpr auto fields = json::fields(
      req<&k::Source::key>("key"), req<&k::Source::origin>("origin"),
      req<&k::Source::authority>("authority"), opt<&k::Source::project>("project"),
      req<&k::Source::digest>("digest"), req<&k::Source::window>("window"),
      req<&k::Source::observed_at>("observedAt"), req<&k::Source::expires_at>("expiresAt"));
};

// The text follows the shown text rule, while the key inside source does not use that codec. A
// tokenCount of 0 is refused later, by Snapshot::valid.
template <>
struct Describe<k::Entity> {
  static constexpr std::string_view name = "Entity";
  static constexpr auto fields =
      json::fields(req<&k::Entity::source>("source"), req<&k::Entity::text, ShownText>("text"),
                   req<&k::Entity::token_count>("tokenCount"));
};

// No numbers are given, so position ties a name to its enumerator: supersedes, third in the list,
// belongs to value 2. Add new names at the end, in step with the enum, or existing values change
// their text.
template <>
struct Describe<k::RelationKind> {
  static constexpr std::string_view name = "RelationKind";
  static constexpr auto names = std::to_array<std::string_view>(
      {"references", "dependsOn", "supersedes", "resultOf", "constrains"});
};

// Both ends are positions in the snapshot's entity list, so from 0 to 2 links the first entity to
// the third. A relation can't be checked by itself; Snapshot::valid does it with the list at hand.
template <>
struct Describe<k::Relation> {
  static constexpr std::string_view name = "Relation";
  static constexpr auto fields =
      json::fields(req<&k::Relation::from>("from"), req<&k::Relation::to>("to"),
                   req<&k::Relation::kind>("kind"));
};

// The declared name is CandidateLane although the C++ type is Lane. The text coding also appears
// as an authority kind and as an action kind, and these are three separate uses.
template <>
struct Describe<k::Lane> {
  static constexpr std::string_view name = "CandidateLane";
  static constexpr auto names = std::to_array<std::string_view>(
      {"daily", "documents", "communications", "browser", "creative", "coding"});
};

// Snapshot::valid does not look at the state, so a waiting candidate with an empty after list is
// still valid.
template <>
struct Describe<k::CandidateState> {
  static constexpr std::string_view name = "CandidateState";
  static constexpr auto names =
      std::to_array<std::string_view>({"ready", "waiting", "succeeded", "failed", "unknown"});
};

// Positions 0 to 3 are also the case numbers in action_holds, so a change of order has to be made
// in both places.
template <>
struct Describe<k::CandidateAction> {
  static constexpr std::string_view name = "CandidateAction";
  static constexpr Tagging tagging = internally_tagged("kind");
  // Operation nests its intent as a value of its own, while the other three put their fields right
  // beside the tag, as in {"kind":"workflow","runId":...,"revision":3}.
  static constexpr auto variants = json::variants<&k::CandidateAction::v>(
      struct_variant<0>("operation", "Operation",
                        req<&k::CandidateAction::Operation::intent>("intent")),
      struct_variant<1>("workflow", "Workflow", req<&k::CandidateAction::Workflow::run_id>("runId"),
                        req<&k::CandidateAction::Workflow::revision>("revision")),
      struct_variant<2>("coding", "Coding",
                        req<&k::CandidateAction::Coding::checkpoint_key>("checkpointKey"),
                        req<&k::CandidateAction::Coding::revision>("revision")),
      struct_variant<3>("generate", "Generate", req<&k::CandidateAction::Generate::lane>("lane"),
                        req<&k::CandidateAction::Generate::query, ShownText>("query")));
};

// Two lists of numbers with different meanings: requires holds positions of entities and after
// holds positions of earlier candidates.
template <>
struct Describe<k::Candidate> {
  static constexpr std::string_view name = "Candidate";
  // The member is called requires_ because requires is a keyword in C++20; the JSON key has no
  // underscore.
  static constexpr auto fields =
      json::fields(req<&k::Candidate::id>("id"), req<&k::Candidate::lane>("lane"),
                   req<&k::Candidate::description, ShownText>("description"),
                   req<&k::Candidate::action>("action"), req<&k::Candidate::state>("state"),
                   req<&k::Candidate::requires_>("requires"), req<&k::Candidate::after>("after"));
};

// A project name may be left out, but Snapshot::valid then expects the work's goal to have no
// project either.
template <>
struct Describe<k::WorkChoice> {
  static constexpr std::string_view name = "WorkChoice";
  // The OptionalCodec wraps ShownText, so the text rule applies to a name that is present.
  static constexpr auto fields = json::fields(
      req<&k::WorkChoice::work>("work"),
      opt<&k::WorkChoice::project_name, OptionalCodec<std::string, ShownText>>("projectName"));
};

// The texts budget and stale also occur in RefusalReason at other positions: budget is 0 here and
// 3 there. Compare the enums by type, not by number.
template <>
struct Describe<k::OmissionReason> {
  static constexpr std::string_view name = "OmissionReason";
  static constexpr auto names =
      std::to_array<std::string_view>({"budget", "unavailable", "revoked", "stale", "notIndexed"});
};

// Snapshot::valid limits the number of omissions but not their content, so a repeated key passes.
template <>
struct Describe<k::Omission> {
  static constexpr std::string_view name = "Omission";
  static constexpr auto fields =
      json::fields(req<&k::Omission::key>("key"), req<&k::Omission::reason>("reason"));
};

// The three counts are read independently; their order, mandatory <= used <= max, is tested by
// budget_holds.
template <>
struct Describe<k::Budget> {
  static constexpr std::string_view name = "Budget";
  static constexpr auto fields = json::fields(req<&k::Budget::max_tokens>("maxTokens"),
                                              req<&k::Budget::mandatory_tokens>("mandatoryTokens"),
                                              req<&k::Budget::used_tokens>("usedTokens"));
};

// This table shapes the text that Snapshot::binding hashes. Renaming a key or adding a field here
// gives existing content a new binding, so two programs that compare bindings need the same table.
template <>
struct Describe<k::Snapshot> {
  static constexpr std::string_view name = "Snapshot";
  // Relations, candidate requirements and after lists refer to other entries by position, so the
  // lists have to keep their order when a snapshot is copied or filtered. Dropping entity 1 would
  // make every reference to entity 2 point one place too far.
  static constexpr auto fields = json::fields(
      req<&k::Snapshot::version>("version"), req<&k::Snapshot::work>("work"),
      req<&k::Snapshot::sequence>("sequence"), req<&k::Snapshot::query, ShownText>("query"),
      req<&k::Snapshot::entities>("entities"), req<&k::Snapshot::relations>("relations"),
      req<&k::Snapshot::events>("events"), req<&k::Snapshot::candidates>("candidates"),
      req<&k::Snapshot::work_choices>("workChoices"), req<&k::Snapshot::omissions>("omissions"),
      req<&k::Snapshot::budget>("budget"));
};

// ---------------------------------------------------------------- worker replies

template <>
struct Describe<k::Calibration> {
  using T = k::Calibration;
  static constexpr std::string_view name = "Calibration";
  // The modelDigest key also appears in the ready reply and in a proposal. Nothing in these tables
  // compares them, so agreement between them is not a result of reading.
  static constexpr auto fields =
      json::fields(req<&T::model_digest>("modelDigest"), req<&T::thresholds_ppm>("thresholdsPpm"),
                   req<&T::enabled>("enabled"));
};

// Sent as the reason of a refused reply. Ten names in enum order, where uncertain has value 5.
template <>
struct Describe<k::RefusalReason> {
  static constexpr std::string_view name = "RefusalReason";
  static constexpr auto names = std::to_array<std::string_view>(
      {"invalid", "stale", "scope", "budget", "uncalibrated", "uncertain", "paused", "completed",
       "unknownOutcome", "dependency"});
};

// Gives the reason of a clarify decision. It shares the text uncertain with RefusalReason, but
// here that is value 4, so casting one enum to the other would give a different reason.
template <>
struct Describe<k::Clarification> {
  static constexpr std::string_view name = "Clarification";
  static constexpr auto names = std::to_array<std::string_view>(
      {"ambiguousWork", "missingGoal", "missingContext", "conflictingConstraints", "uncertain"});
};

template <>
struct Describe<k::Decision> {
  using D = k::Decision;
  static constexpr std::string_view name = "Decision";
  static constexpr Tagging tagging = internally_tagged("kind");
  // Delegate and wait have the same single field, candidate, so the kind tag is all that separates
  // them. A single candidate is named in the singular and the list in proposeSteps in the plural.
  static constexpr auto variants = json::variants<&D::v>(
      struct_variant<0>("selectWork", "SelectWork", req<&D::SelectWork::choice>("choice")),
      struct_variant<1>("readMore", "ReadMore", req<&D::ReadMore::sources>("sources")),
      struct_variant<2>("clarify", "Clarify", req<&D::Clarify::reason>("reason")),
      struct_variant<3>("delegate", "Delegate", req<&D::Delegate::candidate>("candidate")),
      struct_variant<4>("wait", "Wait", req<&D::Wait::candidate>("candidate")),
      struct_variant<5>("proposeSteps", "ProposeSteps",
                        req<&D::ProposeSteps::candidates>("candidates")));
};

// The decision is a nested object with its own kind tag, so the proposal itself stays untagged.
template <>
struct Describe<k::Proposal> {
  using T = k::Proposal;
  static constexpr std::string_view name = "Proposal";
  // Reading does not compare snapshotBinding with any snapshot, nor citedRefs with its entities.
  // That needs the snapshot, which is not part of this object.
  static constexpr auto fields = json::fields(
      req<&T::snapshot_binding>("snapshotBinding"), req<&T::model_digest>("modelDigest"),
      req<&T::decision>("decision"), req<&T::confidence_ppm>("confidencePpm"),
      req<&T::cited_refs>("citedRefs"), req<&T::unresolved>("unresolved"));
};

// The reply is tagged at the top, and a proposed reply holds a proposal whose decision has a
// second kind tag one level further in.
template <>
struct Describe<k::WorkerReply> {
  using R = k::WorkerReply;
  static constexpr std::string_view name = "WorkerReply";
  static constexpr Tagging tagging = internally_tagged("kind");
  // The stopped reply has no fields and is just {"kind":"stopped"}. In a proposed reply memory is
  // declared with req, while the infer request declares its own with opt.
  static constexpr auto variants = json::variants<&R::v>(
      struct_variant<0>("ready", "Ready", req<&R::Ready::model_digest>("modelDigest"),
                        req<&R::Ready::tokenizer_digest>("tokenizerDigest"),
                        req<&R::Ready::calibration>("calibration")),
      struct_variant<1>("prepared", "Prepared", req<&R::Prepared::snapshot>("snapshot")),
      struct_variant<2>("proposed", "Proposed", req<&R::Proposed::proposal>("proposal"),
                        req<&R::Proposed::memory>("memory")),
      struct_variant<3>("refused", "Refused", req<&R::Refused::reason>("reason")),
      unit<4>("stopped", "Stopped"));
};

// The requests use the same tagged form as the replies. Both prepare and infer carry a snapshot,
// so the tag and not the fields tells them apart.
template <>
struct Describe<k::WorkerRequest> {
  using R = k::WorkerRequest;
  static constexpr std::string_view name = "WorkerRequest";
  static constexpr Tagging tagging = internally_tagged("kind");
  // Memory is optional in infer, so a request can be made without it. A shutdown is the tag alone:
  // {"kind":"shutdown"}.
  static constexpr auto variants = json::variants<&R::v>(
      struct_variant<0>("prepare", "Prepare", req<&R::Prepare::snapshot>("snapshot")),
      struct_variant<1>("infer", "Infer", req<&R::Infer::snapshot>("snapshot"),
                        opt<&R::Infer::memory>("memory")),
      unit<2>("shutdown", "Shutdown"));
};

// ---------------------------------------------------------------- bundle admission

namespace bundle = contracts::bundle;

// As with the other name lists, position is the link to the enumerator: cortex is the fifth name
// and so belongs to value 4.
template <>
struct Describe<bundle::BundleKind> {
  static constexpr std::string_view name = "BundleKind";
  static constexpr auto names = std::to_array<std::string_view>(
      {"language", "speechRecognition", "speechSynthesis", "embedding", "cortex", "skill"});
};

template <>
struct Describe<bundle::ReleaseChannel> {
  static constexpr std::string_view name = "ReleaseChannel";
  static constexpr auto names = std::to_array<std::string_view>({"stable", "preview"});
};

// The version digit is part of the name, so a further version is a new entry here and not a number
// that is parsed.
template <>
struct Describe<bundle::RuntimeAbi> {
  static constexpr std::string_view name = "RuntimeAbi";
  static constexpr auto names = std::to_array<std::string_view>({"kovaLocalV1", "kovaLocalV2"});
};

template <>
struct Describe<bundle::KeyRevocation> {
  static constexpr std::string_view name = "KeyRevocation";
  static constexpr auto names = std::to_array<std::string_view>({"active", "revoked"});
};

// The text any is an ordinary name at this level. Matching it against a real platform is left to
// the code that uses the value.
template <>
struct Describe<bundle::TargetPlatform> {
  static constexpr std::string_view name = "TargetPlatform";
  static constexpr auto names = std::to_array<std::string_view>({"any", "macos", "windows"});
};

// The underscore in x86_64 belongs to the text and must match exactly; spellings such as x64 are
// not in the list.
template <>
struct Describe<bundle::TargetArchitecture> {
  static constexpr std::string_view name = "TargetArchitecture";
  static constexpr auto names = std::to_array<std::string_view>({"any", "aarch64", "x86_64"});
};

// These role names are in snake case, while most other enums in this file use camel case. They are
// written into documents as they stand, so bringing them into line would make existing role texts
// unreadable.
template <>
struct Describe<bundle::BundleFileRole> {
  static constexpr std::string_view name = "BundleFileRole";
  static constexpr auto names = std::to_array<std::string_view>(
      {"vad", "wake_word_encoder", "wake_word_decoder", "wake_word_joiner", "wake_word_tokens",
       "wake_word_keywords", "streaming_asr", "streaming_asr_tokens", "tts_runtime",
       "tts_language_model", "tts_codec", "tts_voice_profile", "tts_voice_reference",
       "brain_runtime", "brain_model", "brain_config", "skill_script", "auxiliary"});
};

// Gives a JSON error the text of code_text as its message, so a caller that sees the message gets
// a fixed code such as model.manifest.hex_invalid and not a free sentence. The view is copied into
// a string for the error to own.
Error json_error_manifest(bundle::ManifestError error) {
  return Error::custom(std::string(bundle::code_text(error)));
}

namespace {

// N bytes as 2 * N hexadecimal digits: read in either case, written in lower
// case. Any other text is refused as HexInvalid.
template <class T, std::size_t N>
struct HexBytes {
  // Reads a string first, so a JSON number or object fails in the string codec and not as
  // HexInvalid.
  static T read(Source& source) {
    const std::string text = Codec<std::string>::read(source);
    // The size is part of the type: with N = 32 a text of 64 digits gives 32 bytes, while 63 or 66
    // digits give no value and end in the error below.
    auto bytes = base::hex_decode_fixed<N>(text, base::HexCase::Any);
    if (!bytes) raise(json_error_manifest(bundle::ManifestError::HexInvalid));
    // Builds T from the byte array directly, so T has to be an aggregate or have a matching
    // constructor; write in turn needs a member called bytes.
    return T{*bytes};
  }
  // Upper case input comes back in lower case, so a round trip keeps the bytes but not always the
  // text. Anything computed over the original text must use that text and not a rewritten copy.
  static void write(JsonWriter& writer, const T& value) {
    writer.string(base::hex_encode(value.bytes));
  }
};

// A digest: 64 digits. A manifest signature: 128 digits.
using deserialize_sha256_hex = HexBytes<bundle::Sha256Digest, 32>;
using deserialize_signature_hex = HexBytes<bundle::ManifestSignature, 64>;

}  // namespace

// The codec makes the digest a bare JSON string, not an object with a bytes key.
template <>
struct Describe<bundle::Sha256Digest> {
  using codec = deserialize_sha256_hex;
};

// Same codec at twice the size, so a 64 digit digest put in the place of a signature is refused
// for its length.
template <>
struct Describe<bundle::ManifestSignature> {
  using codec = deserialize_signature_hex;
};

// A version is an object of three numbers, {"major":1,"minor":4,"patch":0}, and not the text
// 1.4.0.
template <>
struct Describe<bundle::ModelVersion> {
  using T = bundle::ModelVersion;
  static constexpr std::string_view name = "ModelVersion";
  static constexpr auto fields =
      json::fields(req<&T::major>("major"), req<&T::minor>("minor"), req<&T::patch>("patch"));
};

// The one table in this file with a check of its own, because its rules can be decided from the
// object alone.
template <>
struct Describe<bundle::CompatibilityWire> {
  using T = bundle::CompatibilityWire;
  static constexpr std::string_view name = "CompatibilityWire";
  static constexpr auto fields = json::fields(
      req<&T::host_protocol_version>("hostProtocolVersion"), req<&T::runtime_abi>("runtimeAbi"),
      req<&T::min_host_version>("minHostVersion"), req<&T::max_host_version>("maxHostVersion"));
  // Works on the whole value, since the version rule needs both bounds. Equal bounds are accepted
  // and allow exactly one host version; a minimum of 3 with a maximum of 2 is refused, as is
  // protocol version 0.
  static std::expected<void, std::string> check(const T& value) {
    if (value.host_protocol_version == 0 || value.min_host_version > value.max_host_version) {
      // Both failures give the same code, so the message does not tell which rule was broken. The
      // error type here is a string, hence the message() call on the Error.
      return std::unexpected(
          json_error_manifest(bundle::ManifestError::CompatibilityInvalid).message());
    }
    return {};
  }
};

}  // namespace kova::json

// These lines stand outside the namespace and after the specialisations they depend on. A type
// added above needs its line here as well.
KOVA_JSON_DECLARE(kova::contracts::cortex::Origin);
KOVA_JSON_DECLARE(kova::contracts::cortex::Authority);
KOVA_JSON_DECLARE(kova::contracts::cortex::SourceWindow);
KOVA_JSON_DECLARE(kova::contracts::cortex::Source);
KOVA_JSON_DECLARE(kova::contracts::cortex::Entity);
KOVA_JSON_DECLARE(kova::contracts::cortex::RelationKind);
KOVA_JSON_DECLARE(kova::contracts::cortex::Relation);
KOVA_JSON_DECLARE(kova::contracts::cortex::Lane);
KOVA_JSON_DECLARE(kova::contracts::cortex::CandidateState);
KOVA_JSON_DECLARE(kova::contracts::cortex::CandidateAction);
KOVA_JSON_DECLARE(kova::contracts::cortex::Candidate);
KOVA_JSON_DECLARE(kova::contracts::cortex::WorkChoice);
KOVA_JSON_DECLARE(kova::contracts::cortex::OmissionReason);
KOVA_JSON_DECLARE(kova::contracts::cortex::Omission);
KOVA_JSON_DECLARE(kova::contracts::cortex::Budget);
KOVA_JSON_DECLARE(kova::contracts::cortex::Snapshot);
KOVA_JSON_DECLARE(kova::contracts::cortex::Calibration);
KOVA_JSON_DECLARE(kova::contracts::cortex::RefusalReason);
KOVA_JSON_DECLARE(kova::contracts::cortex::Clarification);
KOVA_JSON_DECLARE(kova::contracts::cortex::Decision);
KOVA_JSON_DECLARE(kova::contracts::cortex::Proposal);
KOVA_JSON_DECLARE(kova::contracts::cortex::WorkerReply);
KOVA_JSON_DECLARE(kova::contracts::cortex::WorkerRequest);
// The bundle types follow in the order of their tables above, with the two hex types declared like
// the rest although they use a hand-written codec.
KOVA_JSON_DECLARE(kova::contracts::bundle::BundleKind);
KOVA_JSON_DECLARE(kova::contracts::bundle::ReleaseChannel);
KOVA_JSON_DECLARE(kova::contracts::bundle::RuntimeAbi);
KOVA_JSON_DECLARE(kova::contracts::bundle::KeyRevocation);
KOVA_JSON_DECLARE(kova::contracts::bundle::TargetPlatform);
KOVA_JSON_DECLARE(kova::contracts::bundle::TargetArchitecture);
KOVA_JSON_DECLARE(kova::contracts::bundle::BundleFileRole);
KOVA_JSON_DECLARE(kova::contracts::bundle::Sha256Digest);
KOVA_JSON_DECLARE(kova::contracts::bundle::ManifestSignature);
KOVA_JSON_DECLARE(kova::contracts::bundle::ModelVersion);
KOVA_JSON_DECLARE(kova::contracts::bundle::CompatibilityWire);
