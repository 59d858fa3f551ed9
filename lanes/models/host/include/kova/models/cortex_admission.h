// Admission of the cortex model's bundle: a signed bundle "kova-cortex" that
// also carries an evaluation record ("quality.json") clearing the quality
// gate and a lineage record ("lineage.json") naming its training data. The
// cortex worker client runs the admission and, later, the authorization
// check on its verification thread.
//
//   auto admitted = cortex::admission_job(bundle_folder, trust_file);
//   if (!admitted) return admitted.error();      // a CortexFailure
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "kova/contracts/cortex.h"
#include "kova/models/bundle.h"

namespace kova::models::cortex {

// One byte shared with the cortex worker client; callers map it by position.
enum class CortexFailure : std::uint8_t {
  Unavailable,
  Untrusted,
  QualityGate,
  Protocol,
  Cancelled,
  DeadlinePassed,
  ResourceLimit,
};

using Six = std::array<std::uint32_t, 6>;

// "quality.json": 25 keys, each required, no others.
struct Quality {
  std::string model_digest;
  std::string tokenizer_digest;
  std::string evaluation_digest;
  contracts::cortex::Calibration calibration;
  std::uint64_t trained_updates = 0;
  Six accepted{};
  Six correct{};
  Six critical{};
  Six coverage_ppm{};
  std::uint32_t paired_episodes = 0;
  Six family_counts{};
  std::int32_t completion_delta_ppm = 0;
  std::int32_t completion_ci_low_ppm = 0;
  std::int32_t correction_reduction_ppm = 0;
  std::int32_t p95_reduction_ppm = 0;
  std::uint32_t retrieval_recall_ppm = 0;
  std::uint64_t peak_rss_bytes = 0;
  std::uint32_t small_p95_ms = 0;
  std::uint32_t full_p95_ms = 0;
  bool parity_passed = false;
  bool independent_review = false;
  bool memory_ablation_passed = false;
  bool relation_ablation_passed = false;
  std::uint32_t voice_underruns = 0;
  std::uint32_t voice_run_seconds = 0;

  // The quality gate: every rule in its fixed order (QualityGate).
  [[nodiscard]] std::expected<void, CortexFailure> validate() const;
};

struct ConsentSource {
  std::string work_id_sha256;
  std::uint64_t consent_revision = 0;
};

// "lineage.json" (snake-case keys).
struct Lineage {
  std::vector<ConsentSource> local_consent;
  std::vector<std::string> public_corpus_sha256;

  // At most 4096 consents and 256 corpora, not both empty; lower-case
  // digests; consent revisions not 0.
  [[nodiscard]] bool valid() const;
};

struct AdmittedCortex {
  VerifiedModelBundle bundle;
  Quality quality;
  Lineage lineage;
};

inline constexpr std::size_t kTrustFileLimit = 131'072;
inline constexpr std::size_t kQualityLimit = 32'768;
inline constexpr std::size_t kLineageLimit = 524'288;

// The expectation of the cortex bundle on this host.
[[nodiscard]] BundleExpectation cortex_expectation();

// A file of at most `limit` bytes (links followed): Unavailable when it
// cannot be opened or read, Untrusted when it is, or grows, larger.
[[nodiscard]] std::expected<std::string, CortexFailure> read_bounded(
    const std::filesystem::path& path, std::size_t limit);

[[nodiscard]] std::expected<Quality, CortexFailure> parse_quality(std::string_view text);
[[nodiscard]] std::expected<Lineage, CortexFailure> parse_lineage(std::string_view text);

// The trust ring, the verified folder, the quality gate, the model files'
// digests against the quality record, and a valid lineage.
[[nodiscard]] std::expected<std::pair<VerifiedModelBundle, Quality>, CortexFailure> admit(
    const std::filesystem::path& folder, const std::filesystem::path& trust_file);

// admit, with the lineage read again into the result.
[[nodiscard]] std::expected<AdmittedCortex, CortexFailure> admission_job(
    const std::filesystem::path& folder, const std::filesystem::path& trust_file);

// The manifest on disk still verifies and carries the admitted digest.
[[nodiscard]] std::expected<void, CortexFailure> authorization_job(
    const std::filesystem::path& trust_file, const std::filesystem::path& folder,
    const Digest& admitted_digest);

// Records the admitted cortex version with its manifest digest in the
// floors file (model "kova-cortex", the manifest's platform and
// architecture, the local ABI, the stable channel, no lowest version):
// Untrusted when the floor refuses it.
[[nodiscard]] std::expected<void, CortexFailure> record_floor_job(
    const std::filesystem::path& floors_file, const LocalBundleManifest& manifest,
    const Digest& manifest_digest);

}  // namespace kova::models::cortex

#include "kova/json/api.h"
KOVA_JSON_EXTERN(kova::models::cortex::Quality);
KOVA_JSON_EXTERN(kova::models::cortex::ConsentSource);
KOVA_JSON_EXTERN(kova::models::cortex::Lineage);
