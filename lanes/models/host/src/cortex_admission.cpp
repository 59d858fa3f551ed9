/*
 * Decides whether a model folder may be used and whether it may stay in use. Admission runs from
 * the trust file to a key store, then to a verified bundle, and then to the quality record, whose
 * digests must match the manifest. Reauthorization repeats only the manifest check, against the
 * digest kept from admission. No state is held between calls, and failures come back as
 * CortexFailure values.
 */
#include "kova/models/cortex_admission.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "kova/base/hex.h"
#include "kova/models/floors.h"
#include "kova/os/file.h"

namespace kova::models::cortex {
namespace {

// Upper case is refused because these strings are compared byte for byte with hex_encode output,
// which is in lower case.
bool lower_hex_64(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The verified digest of the listed file at exactly `path`, in lower case.
std::optional<std::string> listed_digest(const LocalBundleManifest& manifest,
                                         std::string_view path) {
  for (const BundleFile& file : manifest.files()) {
    if (file.relative_path == path) return base::hex_encode(file.sha256);
  }
  return std::nullopt;
}

std::expected<StaticTrustedKeyStore, CortexFailure> store_from(const std::filesystem::path& path) {
  auto text = read_bounded(path, kTrustFileLimit);
  if (!text) return std::unexpected(text.error());
  auto store = bundle_trust_store_from_json(*text);
  if (!store) return std::unexpected(CortexFailure::Untrusted);
  return std::move(*store);
}

}  // namespace

std::expected<void, CortexFailure> Quality::validate() const {
  // Every gate returns this same value, so the caller learns that the record failed but not which
  // gate refused it.
  const auto refuse = std::unexpected(CortexFailure::QualityGate);
  if (!lower_hex_64(model_digest) || !lower_hex_64(tokenizer_digest) ||
      !lower_hex_64(evaluation_digest)) {
    return refuse;
  }
  if (calibration.model_digest.size() != 64 || calibration.model_digest != model_digest) {
    return refuse;
  }
  if (trained_updates == 0) return refuse;
  bool any_enabled = false;
  for (const bool enabled : calibration.enabled) any_enabled = any_enabled || enabled;
  if (!any_enabled) return refuse;
  // The six slots run in parallel through these arrays. The range checks hold for disabled slots
  // too, the accuracy gates only for enabled ones.
  for (std::size_t i = 0; i < 6; ++i) {
    if (calibration.thresholds_ppm[i] > 1'000'000 || correct[i] > accepted[i] ||
        coverage_ppm[i] > 1'000'000) {
      return refuse;
    }
    // Accuracy of at least 99% is tested by cross-multiplying, which avoids rounding, in 64 bits
    // so that the products do not wrap. With 300 accepted, 297 correct passes (29,700 against
    // 29,700) and 296 fails (29,600). Coverage must reach 25%, and the critical count must be
    // zero.
    if (calibration.enabled[i] && (accepted[i] < 300 ||
                                   100 * static_cast<std::uint64_t>(correct[i]) <
                                       99 * static_cast<std::uint64_t>(accepted[i]) ||
                                   coverage_ppm[i] < 250'000 || critical[i] != 0)) {
      return refuse;
    }
  }
  if (paired_episodes < 300) return refuse;
  // Each family needs 30 episodes, and together they must equal paired_episodes exactly. The sum
  // is 64 bits wide because 32-bit counts could wrap and match by accident.
  std::uint64_t families = 0;
  for (const std::uint32_t count : family_counts) {
    if (count < 30) return refuse;
    families += count;
  }
  if (families != paired_episodes) return refuse;
  // The low end of the interval has to stay above -2%: -19'999 ppm passes and -20'000 ppm does
  // not.
  if (completion_delta_ppm < 0 || completion_ci_low_ppm < -19'999) return refuse;
  if (p95_reduction_ppm < 200'000 && correction_reduction_ppm < 200'000) return refuse;
  if (retrieval_recall_ppm < 950'000) return refuse;
  if (peak_rss_bytes < 1 || peak_rss_bytes > 536'870'912) return refuse;
  if (small_p95_ms > 300 || full_p95_ms > 1'000) return refuse;
  if (!parity_passed || !independent_review || !memory_ablation_passed ||
      !relation_ablation_passed || voice_underruns != 0 || voice_run_seconds < 600) {
    return refuse;
  }
  return {};
}

bool Lineage::valid() const {
  // Either kind of source may be absent, but not both, so a model with no stated origin is
  // refused. The counts are capped before the loops walk the lists.
  if (local_consent.size() > 4096 || public_corpus_sha256.size() > 256) return false;
  if (local_consent.empty() && public_corpus_sha256.empty()) return false;
  for (const ConsentSource& source : local_consent) {
    if (!lower_hex_64(source.work_id_sha256) || source.consent_revision == 0) return false;
  }
  for (const std::string& corpus : public_corpus_sha256) {
    if (!lower_hex_64(corpus)) return false;
  }
  return true;
}

BundleExpectation cortex_expectation() {
  return host_expectation("kova-cortex", ModelKind::Cortex);
}

std::expected<std::string, CortexFailure> read_bounded(const std::filesystem::path& path,
                                                       std::size_t limit) {
  const os::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(CortexFailure::Unavailable);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(CortexFailure::Unavailable);
  // The reported size only gives an early refusal. The loop below still counts, because a file can
  // grow after fstat or report size 0 and yet have content.
  if (static_cast<std::uint64_t>(info.st_size) > limit) {
    return std::unexpected(CortexFailure::Untrusted);
  }
  std::string out;
  std::string buffer(65'536, '\0');
  // Asking for one byte beyond the limit tells a full file from an oversized one. With a limit of
  // 100, a file of 100 bytes ends at got == 0 and passes, while a longer one stops the loop at 101
  // and is refused. An empty file gives an empty string.
  while (out.size() <= limit) {
    const ssize_t got =
        ::read(fd.get(), buffer.data(), std::min(buffer.size(), limit + 1 - out.size()));
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(CortexFailure::Unavailable);
    }
    if (got == 0) break;
    out.append(buffer.data(), static_cast<std::size_t>(got));
  }
  if (out.size() > limit) return std::unexpected(CortexFailure::Untrusted);
  return out;
}

std::expected<Quality, CortexFailure> parse_quality(std::string_view text) {
  auto quality = json::from_text<Quality>(text);
  if (!quality) return std::unexpected(CortexFailure::QualityGate);
  return std::move(*quality);
}

std::expected<Lineage, CortexFailure> parse_lineage(std::string_view text) {
  auto lineage = json::from_text<Lineage>(text);
  if (!lineage) return std::unexpected(CortexFailure::Untrusted);
  return std::move(*lineage);
}

std::expected<std::pair<VerifiedModelBundle, Quality>, CortexFailure> admit(
    const std::filesystem::path& folder, const std::filesystem::path& trust_file) {
  auto store = store_from(trust_file);
  if (!store) return std::unexpected(store.error());
  auto bundle = verify_bundle_directory(folder, cortex_expectation(), *store);
  if (!bundle) return std::unexpected(CortexFailure::Untrusted);
  auto quality_text = read_bounded(bundle->root / "quality.json", kQualityLimit);
  if (!quality_text) return std::unexpected(quality_text.error());
  auto quality = parse_quality(*quality_text);
  if (!quality) return std::unexpected(quality.error());
  if (auto gate = quality->validate(); !gate) return std::unexpected(gate.error());
  const auto model = listed_digest(bundle->manifest, "model.mpk");
  const auto tokenizer = listed_digest(bundle->manifest, "tokenizer.json");
  if (!model || !tokenizer) return std::unexpected(CortexFailure::Untrusted);
  // Ties the measurements to the files, so a good record made for another model does not pass
  // here. validate() has already refused any form but lower-case hex, so plain string comparison
  // works.
  if (*model != quality->model_digest || *tokenizer != quality->tokenizer_digest) {
    return std::unexpected(CortexFailure::Untrusted);
  }
  const auto evaluation = listed_digest(bundle->manifest, "evaluation.json");
  if (!evaluation || *evaluation != quality->evaluation_digest) {
    return std::unexpected(CortexFailure::Untrusted);
  }
  auto lineage_text = read_bounded(folder / "lineage.json", kLineageLimit);
  if (!lineage_text) return std::unexpected(lineage_text.error());
  auto lineage = parse_lineage(*lineage_text);
  if (!lineage || !lineage->valid()) return std::unexpected(CortexFailure::Untrusted);
  return std::pair{std::move(*bundle), std::move(*quality)};
}

std::expected<AdmittedCortex, CortexFailure> admission_job(
    const std::filesystem::path& folder, const std::filesystem::path& trust_file) {
  auto admitted = admit(folder, trust_file);
  if (!admitted) return std::unexpected(admitted.error());
  auto lineage_text = read_bounded(folder / "lineage.json", kLineageLimit);
  if (!lineage_text) return std::unexpected(lineage_text.error());
  auto lineage = parse_lineage(*lineage_text);
  if (!lineage) return std::unexpected(lineage.error());
  return AdmittedCortex{std::move(admitted->first), std::move(admitted->second),
                        std::move(*lineage)};
}

// Reads the trust file and the manifest again, so a change to either since admission is seen here.
// The check gets the manifest but not the folder, so the model files are not hashed again.
std::expected<void, CortexFailure> authorization_job(const std::filesystem::path& trust_file,
                                                     const std::filesystem::path& folder,
                                                     const Digest& admitted_digest) {
  auto store = store_from(trust_file);
  if (!store) return std::unexpected(store.error());
  auto text = read_bounded(folder / kManifestFileName, kTrustFileLimit);
  if (!text) return std::unexpected(text.error());
  auto manifest = parse_bundle_manifest(*text);
  if (!manifest) return std::unexpected(CortexFailure::Untrusted);
  auto digest = verify_bundle_manifest(*manifest, cortex_expectation(), *store);
  // A manifest can verify and still describe another release placed in the folder since admission;
  // comparing the digests catches that.
  if (!digest || *digest != admitted_digest) return std::unexpected(CortexFailure::Untrusted);
  return {};
}

std::expected<void, CortexFailure> record_floor_job(const std::filesystem::path& floors_file,
                                                    const LocalBundleManifest& manifest,
                                                    const Digest& manifest_digest) {
  const ModelFloorKey key{"kova-cortex",           ModelKind::Cortex,       manifest.platform(),
                          manifest.architecture(), RuntimeAbi::KovaLocalV1, ReleaseChannel::Stable};
  FileVersionFloorStore store(floors_file);
  // Every floor failure becomes Untrusted, so a rollback and a disk that cannot be written look
  // the same to the caller.
  if (!store.accept_verified(key, {}, manifest.version(), manifest_digest)) {
    return std::unexpected(CortexFailure::Untrusted);
  }
  return {};
}

}  // namespace kova::models::cortex
