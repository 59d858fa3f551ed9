// The JSON declarations of the model host's own files.
#include "kova/base/hex.h"
#include "kova/contracts/json/cortex.h"
#include "kova/json/declare.h"
#include "kova/models/cortex_admission.h"
#include "kova/models/forms.h"

namespace kova::json {

namespace m = models;

namespace {

// A model identifier under the identifier rule.
struct ModelIdText {
  // The text is decoded as a plain string first, so a value of the wrong JSON type fails there and
  // only a badly formed identifier gives ModelIdInvalid. Writing does not repeat the check.
  static std::string read(Source& source) {
    std::string text = Codec<std::string>::read(source);
    if (!m::valid_model_id(text)) {
      raise(json_error_manifest(m::ManifestError::ModelIdInvalid));
    }
    return text;
  }
  static void write(JsonWriter& writer, const std::string& value) { writer.string(value); }
};

// N bytes as 2 * N hexadecimal digits of either case; written in lower case.
// Any other text is refused with Refusal::error().
template <std::size_t N, class Refusal>
struct HexKey {
  // N fixes the length: with N = 16, exactly 32 digits are accepted. Since "AB" is written back as
  // "ab", a value read and written again may differ from its source text, though the bytes are
  // equal.
  static std::array<std::uint8_t, N> read(Source& source) {
    const std::string text = Codec<std::string>::read(source);
    auto bytes = base::hex_decode_fixed<N>(text, base::HexCase::Any);
    if (!bytes) raise(Refusal::error());
    return *bytes;
  }
  static void write(JsonWriter& writer, const std::array<std::uint8_t, N>& value) {
    writer.string(base::hex_encode(value));
  }
};

// Used for key ids in both the bundle manifest and the trust ring, so a bad id in either is
// reported as a manifest error.
struct KeyIdRefusal {
  static Error error() { return json_error_manifest(m::ManifestError::HexInvalid); }
};
// Has its own message, so a malformed key in a trust ring can be told apart from a malformed key
// id.
struct VerifyingKeyRefusal {
  static Error error() { return Error::custom("trust key hex invalid"); }
};
using KeyIdHex = HexKey<16, KeyIdRefusal>;
// The "verifyingKey" of a trust ring's key: 64 hexadecimal digits, 32 bytes.
using trust_key_hex = HexKey<32, VerifyingKeyRefusal>;

}  // namespace

// The described name is "BundleFile", without the suffix that the C++ type carries.
template <>
struct Describe<m::BundleFileWire> {
  using T = m::BundleFileWire;
  static constexpr std::string_view name = "BundleFile";
  static constexpr auto fields =
      json::fields(req<&T::relative_path>("relativePath"), req<&T::role>("role"),
                   req<&T::size_bytes>("sizeBytes"), req<&T::sha256>("sha256"));
};

// Only bundleId and signingKeyId name their own codecs here; the other members use the default one
// for their type. A bad identifier or key id is therefore refused while parsing, before any
// signature is looked at.
template <>
struct Describe<m::BundleManifestWire> {
  using T = m::BundleManifestWire;
  static constexpr std::string_view name = "BundleManifestWire";
  static constexpr auto fields = json::fields(
      req<&T::schema_version>("schemaVersion"), req<&T::bundle_id, ModelIdText>("bundleId"),
      req<&T::kind>("kind"), req<&T::version>("version"), req<&T::platform>("platform"),
      req<&T::architecture>("architecture"), req<&T::channel>("channel"),
      req<&T::key_epoch>("keyEpoch"), req<&T::files>("files"),
      req<&T::signing_key_id, KeyIdHex>("signingKeyId"), req<&T::signature>("signature"),
      req<&T::compatibility>("compatibility"));
};

// All six members together form the key of the floor map, so two entries that differ in just one
// of them, such as the channel, are separate floors.
template <>
struct Describe<m::ModelFloorKey> {
  using T = m::ModelFloorKey;
  static constexpr std::string_view name = "ModelFloorKey";
  static constexpr auto fields =
      json::fields(req<&T::model_id, ModelIdText>("modelId"), req<&T::kind>("kind"),
                   req<&T::platform>("platform"), req<&T::architecture>("architecture"),
                   req<&T::abi>("abi"), req<&T::channel>("channel"));
};

// Both hex members take digits of either case but differ in length: 32 digits for keyId and 64 for
// verifyingKey. Swapping the two values fails on length alone.
template <>
struct Describe<m::TrustKeyWire> {
  using T = m::TrustKeyWire;
  static constexpr std::string_view name = "TrustKeyWire";
  static constexpr auto fields =
      json::fields(req<&T::key_id, KeyIdHex>("keyId"),
                   req<&T::verifying_key, trust_key_hex>("verifyingKey"), req<&T::epoch>("epoch"),
                   req<&T::revocation>("revocation"), req<&T::capabilities>("capabilities"));
};

// The default codec reads schemaVersion as a plain value, so whoever consumes the ring has to
// decide which versions it accepts.
template <>
struct Describe<m::TrustRingWire> {
  using T = m::TrustRingWire;
  static constexpr std::string_view name = "TrustRingWire";
  static constexpr auto fields =
      json::fields(req<&T::schema_version>("schemaVersion"), req<&T::keys>("keys"));
};

// The key is a nested object here and not a JSON member name, so the format itself does not
// prevent two entries with equal keys; read_floors() tests for that.
template <>
struct Describe<m::FloorEntry> {
  using T = m::FloorEntry;
  static constexpr std::string_view name = "FloorEntry";
  static constexpr auto fields =
      json::fields(req<&T::key>("key"), req<&T::version>("version"), req<&T::digest>("digest"));
};

// read_floors() accepts only schemaVersion 1 and accept_verified() writes 1. A change to this
// layout has to be made together with both of them.
template <>
struct Describe<m::FloorsFile> {
  using T = m::FloorsFile;
  static constexpr std::string_view name = "FloorsFile";
  static constexpr auto fields =
      json::fields(req<&T::schema_version>("schemaVersion"), req<&T::floors>("floors"));
};

// The three times are optional and the other members are required. Two of the times are named in
// nanoseconds and the third in seconds, so they need scaling before they can be compared.
template <>
struct Describe<m::BundleAdmissionFile> {
  using T = m::BundleAdmissionFile;
  static constexpr std::string_view name = "BundleAdmissionFile";
  static constexpr auto fields =
      json::fields(req<&T::relative_path>("relativePath"), req<&T::size_bytes>("sizeBytes"),
                   opt<&T::modified_unix_nanos>("modifiedUnixNanos"),
                   opt<&T::created_unix_nanos>("createdUnixNanos"),
                   opt<&T::changed_unix_secs>("changedUnixSecs"), req<&T::readonly>("readonly"));
};

// The manifest digest stands beside the file list, so a receipt can be matched to one particular
// manifest.
template <>
struct Describe<m::BundleAdmissionReceipt> {
  using T = m::BundleAdmissionReceipt;
  static constexpr std::string_view name = "BundleAdmissionReceipt";
  static constexpr auto fields =
      json::fields(req<&T::schema_version>("schemaVersion"),
                   req<&T::manifest_sha256>("manifestSha256"), req<&T::files>("files"));
};

// Here the verifying key is base64 text, where TrustKeyWire uses hex, and keyId has no hex codec
// of its own. An entry of one form cannot stand in for the other.
template <>
struct Describe<m::TrustEntry> {
  using T = m::TrustEntry;
  static constexpr std::string_view name = "TrustEntry";
  static constexpr auto fields =
      json::fields(req<&T::key_id>("keyId"), req<&T::verifying_key_base64>("verifyingKeyBase64"));
};

// Has the same two member names as the trust ring, but its keys are TrustEntry objects, so the
// outer shape does not tell the two files apart.
template <>
struct Describe<m::TrustFile> {
  using T = m::TrustFile;
  static constexpr std::string_view name = "TrustFile";
  static constexpr auto fields =
      json::fields(req<&T::schema_version>("schemaVersion"), req<&T::keys>("keys"));
};

// Uses the same four member names as BundleFile, but this form is marked open and that one is not.
template <>
struct Describe<m::ReleaseFile> {
  using T = m::ReleaseFile;
  static constexpr std::string_view name = "ReleaseFile";
  static constexpr bool open = true;
  static constexpr auto fields =
      json::fields(req<&T::relative_path>("relativePath"), req<&T::role>("role"),
                   req<&T::size_bytes>("sizeBytes"), req<&T::sha256>("sha256"));
};

// bundleId goes through the default codec here, not ModelIdText, so parsing a release manifest
// does not apply the identifier rule.
template <>
struct Describe<m::ReleaseManifest> {
  using T = m::ReleaseManifest;
  static constexpr std::string_view name = "ReleaseManifest";
  static constexpr bool open = true;
  static constexpr auto fields =
      json::fields(req<&T::schema_version>("schemaVersion"), req<&T::bundle_id>("bundleId"),
                   req<&T::bundle_version>("bundleVersion"), req<&T::files>("files"));
};

// Parsing checks only the shape of the record; the limits are in Quality::validate(). The
// accepted, correct, critical and coveragePpm lists are matched by position with the calibration's
// slots, so their order carries meaning.
template <>
struct Describe<m::cortex::Quality> {
  using T = m::cortex::Quality;
  static constexpr std::string_view name = "Quality";
  static constexpr auto fields = json::fields(
      req<&T::model_digest>("modelDigest"), req<&T::tokenizer_digest>("tokenizerDigest"),
      req<&T::evaluation_digest>("evaluationDigest"), req<&T::calibration>("calibration"),
      req<&T::trained_updates>("trainedUpdates"), req<&T::accepted>("accepted"),
      req<&T::correct>("correct"), req<&T::critical>("critical"),
      req<&T::coverage_ppm>("coveragePpm"), req<&T::paired_episodes>("pairedEpisodes"),
      req<&T::family_counts>("familyCounts"), req<&T::completion_delta_ppm>("completionDeltaPpm"),
      req<&T::completion_ci_low_ppm>("completionCiLowPpm"),
      req<&T::correction_reduction_ppm>("correctionReductionPpm"),
      req<&T::p95_reduction_ppm>("p95ReductionPpm"),
      req<&T::retrieval_recall_ppm>("retrievalRecallPpm"), req<&T::peak_rss_bytes>("peakRssBytes"),
      req<&T::small_p95_ms>("smallP95Ms"), req<&T::full_p95_ms>("fullP95Ms"),
      req<&T::parity_passed>("parityPassed"), req<&T::independent_review>("independentReview"),
      req<&T::memory_ablation_passed>("memoryAblationPassed"),
      req<&T::relation_ablation_passed>("relationAblationPassed"),
      req<&T::voice_underruns>("voiceUnderruns"), req<&T::voice_run_seconds>("voiceRunSeconds"));
};

// The names on the wire are in snake case, unlike the camel case of the forms above. Changing them
// to match would make existing lineage files unreadable.
template <>
struct Describe<m::cortex::ConsentSource> {
  using T = m::cortex::ConsentSource;
  static constexpr std::string_view name = "ConsentSource";
  static constexpr auto fields = json::fields(req<&T::work_id_sha256>("work_id_sha256"),
                                              req<&T::consent_revision>("consent_revision"));
};

// Both lists must be present even when one is empty. An empty local_consent beside one corpus
// digest parses and can pass Lineage::valid(), while two empty lists parse and are refused there.
template <>
struct Describe<m::cortex::Lineage> {
  using T = m::cortex::Lineage;
  static constexpr std::string_view name = "Lineage";
  static constexpr auto fields =
      json::fields(req<&T::local_consent>("local_consent"),
                   req<&T::public_corpus_sha256>("public_corpus_sha256"));
};

}  // namespace kova::json

// The descriptions above are visible only in this source, while other sources parse and write some
// of these types. Each described type has one line here, and the lines stand after the
// descriptions because a specialization must be declared before its first use. A newly described
// type needs its line as well.
KOVA_JSON_DECLARE(kova::models::cortex::Quality);
KOVA_JSON_DECLARE(kova::models::cortex::ConsentSource);
KOVA_JSON_DECLARE(kova::models::cortex::Lineage);
KOVA_JSON_DECLARE(kova::models::TrustEntry);
KOVA_JSON_DECLARE(kova::models::TrustFile);
KOVA_JSON_DECLARE(kova::models::ReleaseFile);
KOVA_JSON_DECLARE(kova::models::ReleaseManifest);
KOVA_JSON_DECLARE(kova::models::BundleFileWire);
KOVA_JSON_DECLARE(kova::models::BundleManifestWire);
KOVA_JSON_DECLARE(kova::models::ModelFloorKey);
KOVA_JSON_DECLARE(kova::models::TrustKeyWire);
KOVA_JSON_DECLARE(kova::models::TrustRingWire);
KOVA_JSON_DECLARE(kova::models::FloorEntry);
KOVA_JSON_DECLARE(kova::models::FloorsFile);
KOVA_JSON_DECLARE(kova::models::BundleAdmissionFile);
KOVA_JSON_DECLARE(kova::models::BundleAdmissionReceipt);
