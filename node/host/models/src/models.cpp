/*
 * Admits model bundles already on disk and installs new ones from the model origin. The contour
 * functions build a key store from the trust in force and pass it to admit_bundle, which reopens a
 * folder from its receipt or verifies it in full. A new install runs in a fixed order: locator,
 * signed document, floor check, download into staging, admission, floor record, swap, state file;
 * a failure before the swap leaves the old bundle untouched. The trust is the state shared within
 * the process; receipts, floors and install states are kept in files.
 */
#include "kova/node_models/models.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include "install_state.h"
#include "kova/base/hex.h"
#include "kova/base/utf8.h"
#include "kova/json/api.h"
#include "kova/models/delivery/delivery.h"
#include "kova/models/receipt.h"
#include "kova/models/release.h"
#include "kova/models/trust.h"
#include "kova/node_models/trust.h"
#include "kova/os/data_dir.h"
#include "kova/os/file.h"
#include "kova/update/release_trust.h"
#include "kova_node_models_build_settings.h"

namespace kova::node_models {
namespace {

namespace fs = std::filesystem;
namespace d = models::delivery;

// Keeps an unset variable (none) apart from one set to nothing (an empty string), a difference
// default_model_home depends on.
std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Follows links, so a link to a folder counts here, while installed() looks at the entry itself.
bool is_folder(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Writes the receipt where the model home allows it: its "admissions" folder
// must be creatable and take a probe file.
void write_home_receipt(const fs::path& home, const std::string& name,
                        const models::BundleAdmissionReceipt& receipt) {
  const fs::path folder = home / "admissions";
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return;
  // create_directories reports no error for a folder that already exists, even a read-only one, so
  // only a real write shows whether a receipt can be kept here. Giving up is no failure, as the
  // caller has already verified the bundle.
  const fs::path probe = folder / ".kova-admission-writable";
  if (!os::replace_file(probe, "1", 0644)) return;
  (void)os::remove_if_exists(probe);
  (void)models::write_bundle_admission_receipt(folder / name, receipt);
}

// The trust put in force for tests; none in a program.
constinit std::optional<ModelTrust> g_trust_in_force;

// The bundle trust ring in force: with no ring, no key, so that every
// bundle is refused as signed by an unknown key.
std::expected<models::StaticTrustedKeyStore, ModelError> builtin_store() {
  const std::string_view ring = model_trust().bundle_ring;
  if (ring.empty()) return models::StaticTrustedKeyStore{};
  // A ring that is present but cannot be read is an error of its own and does not fall back to the
  // empty store, so callers can tell it from a build without keys.
  auto store = models::bundle_trust_store_from_json(ring);
  if (!store) return std::unexpected(failure(ModelFailure::TrustRingInvalid));
  return std::move(*store);
}

// Has no default case, so a compiler can warn when DeliveryError gains a value; the return after
// the switch covers a number outside the enumerators.
ModelError delivery_failure(d::DeliveryError error) {
  switch (error) {
    case d::DeliveryError::Transport:
      return failure(ModelFailure::DeliveryFailed);
    case d::DeliveryError::TooLarge:
    case d::DeliveryError::InvalidLocator:
      return failure(ModelFailure::InvalidRelease);
    case d::DeliveryError::DigestMismatch:
      return failure(ModelFailure::DigestMismatch);
    case d::DeliveryError::SizeMismatch:
      return failure(ModelFailure::SizeMismatch);
    case d::DeliveryError::UnsafePath:
      return failure(ModelFailure::BadFilePath);
    case d::DeliveryError::Io:
      return failure(ModelFailure::FileSystem);
  }
  return failure(ModelFailure::DeliveryFailed);
}

// Only a malformed document counts as an invalid release; every other refusal becomes
// ReleaseRejected. release_floor uses the same mapping for a version it cannot read.
ModelError release_failure(models::ReleaseError error) {
  return failure(error == models::ReleaseError::Malformed ? ModelFailure::InvalidRelease
                                                          : ModelFailure::ReleaseRejected);
}

// Changes ASCII letters only and ignores the locale, which is enough for hex: a listed digest
// beginning "AB" is compared as "ab".
std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Relative and made only of plain names: no root, no empty, "." or ".."
// component, no backslash.
bool plain_relative_path(std::string_view path) {
  if (path.find('\\') != std::string_view::npos) return false;
  // Walks the parts between slashes. For "a/b.txt" the first slash is at 1, giving "a"; the next
  // search finds none, so min gives the size, 7, and "b.txt" is the last part. "/a" and "a/" both
  // yield an empty part and are refused, as is an empty path.
  for (std::size_t start = 0;;) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == path.size()) return true;
    start = slash + 1;
  }
}

// One release file in `folder`: listed size and digest, a regular file.
std::expected<void, ModelError> check_file(const fs::path& folder,
                                           const models::ReleaseFile& file) {
  // A SHA-256 digest is 64 hex digits. An entry with another length or a size of zero is a fault
  // of the release, so it is told before the disk is looked at.
  if (file.size_bytes == 0 || file.sha256.size() != 64) {
    return std::unexpected(failure(ModelFailure::InvalidRelease));
  }
  const fs::path path = folder / file.relative_path;
  struct stat info {};
  // lstat looks at the entry itself, so a link is refused even when it leads to a file with the
  // right content.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::unexpected(failure(ModelFailure::UnexpectedFile));
  }
  // Comparing sizes costs nothing next to hashing a large model, and it gives a cut-off file the
  // clearer SizeMismatch.
  if (static_cast<std::uint64_t>(info.st_size) != file.size_bytes) {
    return std::unexpected(failure(ModelFailure::SizeMismatch));
  }
  if (::access(path.c_str(), R_OK) != 0)
    return std::unexpected(failure(ModelFailure::UnexpectedFile));
  const auto digest = d::file_hex_digest(path);
  if (!digest) return std::unexpected(failure(ModelFailure::FileSystem));
  if (*digest != lowered(file.sha256))
    return std::unexpected(failure(ModelFailure::DigestMismatch));
  return {};
}

// The first file that fails decides the error, so the order of the list decides which of several
// faults is reported.
std::expected<void, ModelError> check_files(const fs::path& folder,
                                            const std::vector<models::ReleaseFile>& files) {
  for (const models::ReleaseFile& file : files) {
    if (auto checked = check_file(folder, file); !checked) return checked;
  }
  return {};
}

// Can succeed in one way only: the folder holds a regular manifest file and the bundle verifies
// for the id and kind of the release. A manifest that is a link counts as absent, because lstat
// does not follow it. install_model uses this both for a staged folder and for one already in
// place.
std::expected<void, ModelError> admit_staged(const fs::path& folder, const ModelSpec& spec,
                                             const models::ReleaseManifest& release,
                                             const models::TrustedKeyStore& store) {
  struct stat info {};
  if (::lstat((folder / models::kManifestFileName).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    if (!models::valid_model_id(release.bundle_id)) {
      return std::unexpected(failure(ModelFailure::InvalidRelease));
    }
    auto verified = models::verify_bundle_directory(
        folder, models::host_expectation(release.bundle_id, spec.model_kind), store);
    if (!verified) return std::unexpected(bundle_failure(verified.error()));
    // The release document and the bundle manifest are verified separately; this ties the two to
    // the same bundle id.
    if (verified->manifest.bundle_id() != release.bundle_id) {
      return std::unexpected(failure(ModelFailure::UnexpectedFile));
    }
    return {};
  }
  // No signed manifest: the files are still checked, so that the refusal
  // names a plainer fault first, and then refused.
  std::vector<std::string> listed;
  for (const models::ReleaseFile& file : release.files) {
    // Must come before check_file joins the path to the folder: joining an absolute path drops the
    // folder altogether, and ".." would climb out of it.
    if (!plain_relative_path(file.relative_path)) {
      return std::unexpected(failure(ModelFailure::BadFilePath));
    }
    if (auto checked = check_file(folder, file); !checked) return std::unexpected(checked.error());
    // Kept in the same form as the paths of the walk below, so plain string comparison works:
    // "<folder>/final-asr/tokens.txt" becomes "final-asr/tokens.txt" on both sides.
    listed.push_back(fs::path(file.relative_path).lexically_normal().generic_string());
  }
  std::error_code error;
  for (fs::recursive_directory_iterator walk(folder, error), end; walk != end;
       walk.increment(error)) {
    if (error) return std::unexpected(failure(ModelFailure::FileSystem));
    // Has to stand before the folder test, since is_directory follows links and a link to a folder
    // would be skipped as an ordinary one.
    if (walk->is_symlink()) return std::unexpected(failure(ModelFailure::UnexpectedFile));
    if (walk->is_directory()) continue;
    const std::string relative = walk->path().lexically_relative(folder).generic_string();
    if (std::find(listed.begin(), listed.end(), relative) == listed.end()) {
      return std::unexpected(failure(ModelFailure::UnexpectedFile));
    }
  }
  // A folder that cannot be opened, or a step that fails, leaves the iterator at its end, so the
  // loop stops quietly and the error shows only here.
  if (error) return std::unexpected(failure(ModelFailure::FileSystem));
  return std::unexpected(failure(ModelFailure::UnsignedDelivery));
}

// The release files are checked by size and digest, not by mode, so the right to run the "brain"
// server is set separately, for the owner alone. chmod follows links, which is why the entry is
// first shown to be a regular file. A "brain" bundle without this file fails the install.
std::expected<void, ModelError> restore_executable(const fs::path& folder, const ModelSpec& spec) {
  if (spec.kind != "brain") return {};
  const fs::path server = folder / "llama-server";
  struct stat info {};
  if (::lstat(server.c_str(), &info) != 0)
    return std::unexpected(failure(ModelFailure::FileSystem));
  if (!S_ISREG(info.st_mode)) return std::unexpected(failure(ModelFailure::UnexpectedFile));
  if (::chmod(server.c_str(), 0700) != 0) return std::unexpected(failure(ModelFailure::FileSystem));
  return {};
}

// The release's floor: checked before anything is fetched, recorded once
// the release is admitted.
std::expected<void, ModelError> release_floor(const fs::path& home, const ModelSpec& spec,
                                              const models::ReleaseManifest& release,
                                              std::string_view manifest_sha256, bool record) {
  if (!models::valid_model_id(release.bundle_id)) {
    return std::unexpected(failure(ModelFailure::InvalidRelease));
  }
  const auto version = release.version_triple();
  if (!version) return std::unexpected(release_failure(version.error()));
  // Wants exactly 32 bytes, that is 64 hex digits in either case; the floor works on the decoded
  // bytes, so the case of the text makes no difference.
  const auto digest = base::hex_decode_fixed<32>(manifest_sha256, base::HexCase::Any);
  if (!digest) return std::unexpected(failure(ModelFailure::InvalidRelease));
  // Platform and architecture are fixed to Any, so a bundle id and a model kind share one floor
  // whatever folder the bundle is installed in. Changing a field of this key would start a new
  // floor and leave the recorded one unused.
  const models::ModelFloorKey key{release.bundle_id,
                                  spec.model_kind,
                                  models::ModelPlatform::Any,
                                  models::ModelArchitecture::Any,
                                  models::RuntimeAbi::KovaLocalV1,
                                  models::ReleaseChannel::Stable};
  models::FileVersionFloorStore floors(models::version_floor_file(home));
  const auto done = record ? floors.accept_verified(key, {}, *version, *digest)
                           : floors.check_verified(key, {}, *version, *digest);
  if (!done) {
    // The only place that sets the floor field; in other errors it keeps its default and means
    // nothing.
    ModelError out = failure(ModelFailure::FloorRejected);
    out.floor = done.error();
    return std::unexpected(out);
  }
  return {};
}

std::expected<void, ModelError> check_release_floor(const fs::path& home, const ModelSpec& spec,
                                                    const models::ReleaseManifest& release,
                                                    std::string_view manifest_sha256) {
  return release_floor(home, spec, release, manifest_sha256, false);
}

std::expected<void, ModelError> record_release_floor(const fs::path& home, const ModelSpec& spec,
                                                     const models::ReleaseManifest& release,
                                                     std::string_view manifest_sha256) {
  return release_floor(home, spec, release, manifest_sha256, true);
}

// The built-in ring over the bundle keys of the build settings; empty (no
// key trusted) when the build names none.
std::string built_in_bundle_ring() {
  std::array<models::BuiltInKey, 3> keys{};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto id =
        base::hex_decode_fixed<16>(build_settings::kBundleKeyIds[i], base::HexCase::Any);
    const auto key = base::hex_decode_fixed<32>(build_settings::kBundleKeys[i], base::HexCase::Any);
    // All or nothing: if one of the three ids (16 bytes, 32 hex digits) or keys (32 bytes, 64 hex
    // digits) is empty or unreadable, the ring is empty and no key is trusted, not even the other
    // two.
    if (!id || !key) return {};
    keys[i] = {*id, *key};
  }
  return models::built_in_trust_ring_text(keys);
}

}  // namespace

ModelTrust program_model_trust() noexcept {
  // Built once, on the first call, and kept for the life of the process, because the returned
  // ModelTrust only holds a view of this string.
  static const std::string bundle_ring = built_in_bundle_ring();
  return ModelTrust{bundle_ring, update::release_trust_file()};
}

ModelTrust model_trust() noexcept {
  // Callers ask at the moment of use and keep no copy, so a trust put in force early reaches
  // bundle admission and release checks alike.
  return g_trust_in_force.value_or(program_model_trust());
}

void testing::put_model_trust_in_force(ModelTrust trust) noexcept {
  g_trust_in_force = trust;
}

// Works by renaming, so staged and destination must be on one file system; across two the rename
// fails and the old bundle goes back.
std::expected<void, ModelError> swap_into_place(const fs::path& staged, const fs::path& destination,
                                                const models::ReleaseManifest& release) {
  const fs::path parent = destination.parent_path();
  // A bare name such as "vad" has no parent folder in which the old bundle could wait aside.
  if (parent.empty()) return std::unexpected(failure(ModelFailure::BadFilePath));
  std::error_code error;
  fs::create_directories(parent, error);
  if (error) return std::unexpected(failure(ModelFailure::FileSystem));
  // One name serves all bundles of a parent folder, so swaps within the same parent must run one
  // at a time.
  const fs::path aside = parent / ".replacing";
  struct stat info {};
  // lstat also notices a link at the destination; the rename then moves the link and leaves its
  // target alone.
  const bool replacing = ::lstat(destination.c_str(), &info) == 0;
  if (replacing) {
    // A folder cannot be renamed onto one that is not empty, so leftovers of an earlier swap go
    // first. If they cannot be removed, the rename reports it.
    fs::remove_all(aside, error);
    if (::rename(destination.c_str(), aside.c_str()) != 0) {
      return std::unexpected(failure(ModelFailure::FileSystem));
    }
  }
  // Does nothing on a first install, when there is no old bundle to bring back.
  const auto restore = [&] {
    if (replacing) (void)::rename(aside.c_str(), destination.c_str());
  };
  if (::rename(staged.c_str(), destination.c_str()) != 0) {
    restore();
    return std::unexpected(failure(ModelFailure::FileSystem));
  }
  if (auto checked = check_files(destination, release.files); !checked) {
    // The refused bundle has to be gone before restore runs, or the old one could not be renamed
    // back onto a folder with files in it.
    fs::remove_all(destination, error);
    restore();
    return std::unexpected(checked.error());
  }
  // The old bundle is deleted only once the new one has passed its checks. A failed deletion is
  // ignored, since the next replacing swap clears the folder.
  if (replacing) fs::remove_all(aside, error);
  return {};
}

namespace {

// Any doubt means no: a state that is missing, larger than 65536 bytes, unreadable or for another
// digest leads to a full install. The destination is looked at too, because the state file lies in
// the staging folder and outlasts a deleted bundle.
bool installed_up_to_date(const fs::path& home, const ModelSpec& spec,
                          const d::BundleLocator& locator) {
  const auto text = os::read_file_limited(state_path(home, spec), 1 << 16);
  if (!text) return false;
  const auto state = json::from_text<InstallState>(*text);
  if (!state || state->manifest_sha256 != locator.manifest_sha256) return false;
  struct stat info {};
  return ::lstat(destination_dir(home, spec).c_str(), &info) == 0;
}

// The kinds install_model accepts. A kind's name is also its folder under "bundles", so it has to
// match the folder names the admit functions below pass to admit_bundle.
constexpr std::array<ModelSpec, 5> kSpecs = {{
    {"wake-word", "common", models::ModelKind::SpeechRecognition},
    {"streaming-asr", "common", models::ModelKind::SpeechRecognition},
    {"vad", "common", models::ModelKind::SpeechRecognition},
    {"tts", "macos", models::ModelKind::SpeechSynthesis},
    {"brain", "macos", models::ModelKind::Language},
}};

}  // namespace

// The fields not concerned keep their defaults, so two errors built the same way compare equal;
// admit_listen_contour_bundles relies on this to recognise an identity mismatch.
ModelError failure(ModelFailure kind) {
  ModelError out;
  out.failure = kind;
  return out;
}

ModelError bundle_failure(BundleError error) {
  ModelError out = failure(ModelFailure::Bundle);
  out.bundle = error;
  return out;
}

// An empty KOVA_MODEL_HOME gives an empty path, which makes everything below it relative to the
// working folder. Without a usable HOME the default folder is also sought there.
fs::path default_model_home() {
  if (auto home = environment("KOVA_MODEL_HOME")) return fs::path(*home);
  const auto user_home = environment("HOME");
  if (user_home && !user_home->empty()) return fs::path(*user_home) / ".local-models-kova2";
  return fs::path(".") / ".local-models-kova2";
}

// "/K.app/Contents/MacOS/kova" gives "/K.app/Contents/Resources", "/usr/bin/kova" gives
// "/usr/bin", and "/x/MacOS/kova", whose parent is not "Contents", gives "/x/MacOS".
std::optional<fs::path> resource_root_of(const fs::path& executable) {
  const fs::path folder = executable.parent_path();
  if (folder.empty()) return std::nullopt;
  if (folder.filename() == "MacOS") {
    const fs::path contents = folder.parent_path();
    if (contents.empty() || contents == folder) return std::nullopt;
    if (contents.filename() == "Contents") return contents / "Resources";
  }
  return folder;
}

fs::path resolve_model_home(const std::optional<fs::path>& given) {
  if (std::getenv("KOVA_MODEL_HOME") != nullptr) return default_model_home();
  std::optional<fs::path> resource_root = given;
  if (!resource_root) {
    std::error_code error;
    // The link exists on Linux; where it cannot be read, the default home is used.
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) return default_model_home();
    resource_root = resource_root_of(self);
  }
  if (!resource_root) return default_model_home();
  static constexpr std::array<std::string_view, 6> kRequired = {
      "common/wake-word", "common/streaming-asr", "common/vad",
      "macos/tts",        "macos/brain",          "macos/persona-encoder"};
  // A home is taken whole or not at all: if only "macos/tts" is missing, the candidate is passed
  // over, so one home never has to be filled up from another.
  for (const fs::path& candidate :
       {*resource_root / "models", *resource_root / "resources/models"}) {
    const bool complete =
        std::all_of(kRequired.begin(), kRequired.end(),
                    [&](std::string_view kind) { return is_folder(candidate / "bundles" / kind); });
    if (complete) return candidate;
  }
  return default_model_home();
}

// Looks for the cortex folder alone, so it can come from a resource folder that resolve_model_home
// passes over as incomplete. The last path is returned without a look at the disk, so the caller
// must expect it to be absent.
fs::path cortex_bundle(const std::optional<fs::path>& resource_root) {
  const fs::path relative = fs::path("bundles") / "macos" / "cortex";
  if (std::getenv("KOVA_MODEL_HOME") == nullptr && resource_root) {
    for (const fs::path& candidate :
         {*resource_root / "models", *resource_root / "resources/models"}) {
      if (is_folder(candidate / relative)) return candidate / relative;
    }
  }
  return default_model_home() / relative;
}

fs::path admissions_root() {
  os::DataDirInputs inputs;
  inputs.xdg_data_home = environment("XDG_DATA_HOME");
  inputs.home = environment("HOME");
  const auto data = os::resolve_desktop_data_dir(inputs);
  // Without a data folder the receipts go to a folder relative to the working folder, so admission
  // still has somewhere to look and write.
  if (!data) return fs::path("kova2-model-admissions");
  return *data / "model-admissions";
}

std::expected<std::optional<VerifiedModelBundle>, ModelError> admit_bundle(
    const fs::path& home, std::string_view platform_folder, std::string_view kind_folder,
    std::string_view bundle_id, models::ModelKind kind, const models::TrustedKeyStore& store,
    bool required) {
  const fs::path folder = home / "bundles" / platform_folder / kind_folder;
  // Comes before the check of the id, so an absent optional bundle is none whatever its id.
  if (!is_folder(folder)) {
    if (required) return std::unexpected(failure(ModelFailure::BundleMissing));
    return std::optional<VerifiedModelBundle>();
  }
  // The id becomes a file name for the receipts below, so it is checked before any path is made
  // from it.
  if (!models::valid_model_id(bundle_id)) {
    return std::unexpected(failure(ModelFailure::BundleIdInvalid));
  }
  const models::BundleExpectation expectation =
      models::host_expectation(std::string(bundle_id), kind);
  const std::string name = std::string(bundle_id) + ".json";
  // A receipt that cannot be read lets the next place have its turn. One that is read but does not
  // reopen the bundle ends the search, and the full verification below decides, so a stale receipt
  // costs time but does not refuse a good bundle.
  for (const fs::path& root : {admissions_root(), home / "admissions"}) {
    auto receipt = models::read_bundle_admission_receipt(root / name);
    if (!receipt) continue;
    auto reopened = models::reopen_admitted_bundle_directory(folder, *receipt, expectation, store);
    if (reopened) return std::optional(std::move(*reopened));
    break;
  }
  auto verified = models::verify_bundle_directory(folder, expectation, store);
  if (!verified) return std::unexpected(bundle_failure(verified.error()));
  // Receipts only save work next time, so a failure to write either copy is ignored and the
  // verified bundle is returned all the same.
  const models::BundleAdmissionReceipt receipt = models::admission_receipt(*verified);
  (void)models::write_bundle_admission_receipt(admissions_root() / name, receipt);
  write_home_receipt(home, name, receipt);
  return std::optional(std::move(*verified));
}

std::expected<ListenContourBundles, ModelError> admit_listen_contour_bundles(const fs::path& home) {
  auto store = builtin_store();
  if (!store) return std::unexpected(store.error());
  const auto speech = models::ModelKind::SpeechRecognition;
  auto wake = admit_bundle(home, "common", "wake-word", "kova-kws-ru-vosk", speech, *store, true);
  if (!wake) return std::unexpected(wake.error());
  auto streaming =
      admit_bundle(home, "common", "streaming-asr", "kova-asr-ru", speech, *store, true);
  // The second id is tried only when the folder holds a bundle of another identity. A missing
  // folder or any other bundle error is returned as it is, so the retry cannot hide the real
  // cause.
  if (!streaming && streaming.error() == bundle_failure(BundleError::IdentityMismatch)) {
    streaming =
        admit_bundle(home, "common", "streaming-asr", "t-one-streaming-ru", speech, *store, true);
  }
  if (!streaming) return std::unexpected(streaming.error());
  // Only this bundle needs a final recogniser; the one accepted by the retry above is not asked
  // for these files.
  if ((*streaming)->manifest.bundle_id() == "kova-asr-ru") {
    for (const char* name : {"encoder.int8.onnx", "decoder.onnx", "joiner.onnx", "tokens.txt"}) {
      struct stat info {};
      const fs::path path = (*streaming)->root / "final-asr" / name;
      if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::unexpected(failure(ModelFailure::FinalAsrIncomplete));
      }
    }
  }
  auto vad = admit_bundle(home, "common", "vad", "silero-vad", speech, *store, false);
  if (!vad) return std::unexpected(vad.error());
  // The double dereference is sound because a required bundle is either present or an error; vad
  // was optional and is passed on as an optional.
  return ListenContourBundles{std::move(**wake), std::move(**streaming), std::move(*vad)};
}

// Shared by the speech-only and the optional contour admission, so both look for the same folder
// and bundle id.
static std::expected<std::optional<VerifiedModelBundle>, ModelError> admit_speech(
    const fs::path& home, const models::TrustedKeyStore& store) {
  return admit_bundle(home, "macos", "tts", "duzadezir-base-ru", models::ModelKind::SpeechSynthesis,
                      store, false);
}

std::expected<std::optional<VerifiedModelBundle>, ModelError> admit_speech_bundle(
    const fs::path& home) {
  auto store = builtin_store();
  if (!store) return std::unexpected(store.error());
  return admit_speech(home, *store);
}

std::expected<OptionalContourBundles, ModelError> admit_optional_contour_bundles(
    const fs::path& home) {
  auto store = builtin_store();
  if (!store) return std::unexpected(store.error());
  auto speech = admit_speech(home, *store);
  if (!speech) return std::unexpected(speech.error());
  auto brain = admit_bundle(home, "macos", "brain", "kova-brain-qwen3.5-4b-q4km",
                            models::ModelKind::Language, *store, false);
  // A brain bundle that is present but refused fails the whole call and drops the speech bundle
  // already admitted; an absent one is simply none.
  if (!brain) return std::unexpected(brain.error());
  return OptionalContourBundles{std::move(*speech), std::move(*brain)};
}

std::expected<std::optional<VerifiedModelBundle>, ModelError> admit_persona_encoder_bundle(
    const fs::path& home) {
  auto store = builtin_store();
  if (!store) return std::unexpected(store.error());
  return admit_bundle(home, "macos", "persona-encoder", "kova-persona-rubert-tiny",
                      models::ModelKind::Embedding, *store, false);
}

// The views in the returned copy point at string literals, so they stay valid for the life of the
// process.
std::optional<ModelSpec> spec_for(std::string_view kind) {
  for (const ModelSpec& spec : kSpecs) {
    if (spec.kind == kind) return spec;
  }
  return std::nullopt;
}

std::string resolve_origin() {
  if (auto origin = environment("KOVA_MODEL_ORIGIN")) {
    std::string text = base::utf8::to_valid(*origin);
    while (text.ends_with('/')) text.pop_back();
    // A value made only of slashes, such as "//", is stripped to nothing and gives way to the
    // built-in origin.
    if (!text.empty()) return text;
  }
  return KOVA_MODEL_DEFAULT_ORIGIN;
}

fs::path destination_dir(const fs::path& home, const ModelSpec& spec) {
  return home / "bundles" / spec.platform_folder / spec.kind;
}

// Lies outside "bundles", so a half-finished download is never found by admission, yet in the same
// home, so that the bundle can be moved into place by a rename.
fs::path staging_root(const fs::path& home, const ModelSpec& spec) {
  return home / "staging" / "models" / spec.kind;
}

// Sits beside the staged "bundle" folder, not in it, so clearing that folder for a new download
// keeps the record.
fs::path state_path(const fs::path& home, const ModelSpec& spec) {
  return staging_root(home, spec) / "installed.json";
}

// Tells only that the folder is there; its content is not verified, so this is no sign that the
// bundle would be admitted.
bool installed(std::string_view kind, const fs::path& home) {
  const auto spec = spec_for(kind);
  struct stat info {};
  return spec && ::lstat(destination_dir(home, *spec).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::expected<fs::path, ModelError> install_model(std::string_view kind, const fs::path& home,
                                                  const InstallProgress& progress) {
  // Trust and kind are settled first, so a local fault is reported without touching the network.
  const auto ring = models::ReleaseTrustRing::from_json(model_trust().release_file);
  if (!ring) return std::unexpected(failure(ModelFailure::InvalidRelease));
  auto store = builtin_store();
  if (!store) return std::unexpected(store.error());
  const auto spec = spec_for(kind);
  if (!spec) return std::unexpected(failure(ModelFailure::UnknownModelKind));
  const d::DeliveryAddress where =
      models::address::address(resolve_origin(), std::string(spec->kind));
  const auto locator = d::fetch_locator(where);
  if (!locator) return std::unexpected(delivery_failure(locator.error()));
  const auto document = d::fetch_manifest_document(where, *locator);
  if (!document) return std::unexpected(delivery_failure(document.error()));
  // The document is only bytes until the ring has verified it; the floor, the file list and the
  // bundle id below all come from the verified manifest.
  const auto release = ring->verify(*document);
  if (!release) return std::unexpected(release_failure(release.error()));
  const models::ReleaseManifest& manifest = release->manifest;
  if (auto floor = check_release_floor(home, *spec, manifest, locator->manifest_sha256); !floor) {
    return std::unexpected(floor.error());
  }
  const fs::path destination = destination_dir(home, *spec);
  // Skips the download but not the checks: the folder may have changed since it was installed. A
  // failure here is returned and does not start a new download.
  if (installed_up_to_date(home, *spec, *locator)) {
    if (auto admitted = admit_staged(destination, *spec, manifest, *store); !admitted) {
      return std::unexpected(admitted.error());
    }
    if (auto runnable = restore_executable(destination, *spec); !runnable) {
      return std::unexpected(runnable.error());
    }
    if (auto floor = record_release_floor(home, *spec, manifest, locator->manifest_sha256);
        !floor) {
      return std::unexpected(floor.error());
    }
    return destination;
  }
  const fs::path staging = staging_root(home, *spec);
  const fs::path bundle = staging / "bundle";
  std::error_code error;
  fs::remove_all(bundle, error);
  // Also creates the staging folder itself, which the envelope written next needs. Success clears
  // the error of the removal above, so the test covers only this step.
  fs::create_directories(bundle, error);
  if (error) return std::unexpected(failure(ModelFailure::FileSystem));
  if (!os::replace_file(staging / "envelope.json", *document, 0644)) {
    return std::unexpected(failure(ModelFailure::FileSystem));
  }
  // The callback is called without a test, so progress must hold a function; an empty one throws
  // when called.
  const auto downloaded = d::download_bundle(
      where, *locator, manifest.files, bundle,
      [&progress](const d::DownloadProgress& p) { progress(p.bytes_done, p.bytes_total); });
  if (!downloaded) return std::unexpected(delivery_failure(downloaded.error()));
  if (auto admitted = admit_staged(bundle, *spec, manifest, *store); !admitted) {
    return std::unexpected(admitted.error());
  }
  if (auto runnable = restore_executable(bundle, *spec); !runnable) {
    return std::unexpected(runnable.error());
  }
  // Recorded before the swap, so a release whose floor cannot be stored does not replace the
  // installed one.
  if (auto floor = record_release_floor(home, *spec, manifest, locator->manifest_sha256); !floor) {
    return std::unexpected(floor.error());
  }
  if (auto swapped = swap_into_place(bundle, destination, manifest); !swapped) {
    return std::unexpected(swapped.error());
  }
  // Written last, so the state names a new release only once its bundle is in place. If the write
  // fails, the result still stands, and the next call finds no matching digest and installs in
  // full.
  const InstallState state{manifest.bundle_id, manifest.bundle_version, locator->manifest_sha256};
  (void)os::replace_file(state_path(home, *spec), json::to_json(state), 0644);
  return destination;
}

std::vector<ReleaseCheck> check_model_release(std::string_view origin,
                                              const std::vector<std::string>& kinds) {
  // Indexed by the number of the ReleaseError: 0 gives 29, 1 gives 28, 2 gives 34. The table must
  // follow the order of that enum and grow with it.
  static constexpr std::array<std::uint8_t, 5> kRefusalCodes = {29, 28, 34, 35, 36};
  std::vector<ReleaseCheck> out;
  out.reserve(kinds.size());
  // Every path through the loop adds exactly one entry, so the result has the order and length of
  // kinds and release_status_rows can pair the two by index.
  for (const std::string& kind : kinds) {
    const auto spec = spec_for(kind);
    if (!spec) {
      out.emplace_back(std::unexpected(std::uint8_t{37}));
      continue;
    }
    const d::DeliveryAddress where =
        models::address::address(std::string(origin), std::string(spec->kind));
    const auto locator = d::fetch_locator(where);
    if (!locator) {
      // The code is the number of the error plus 27, so an error numbered 3 is told as 30;
      // reordering DeliveryError would change what callers see.
      out.emplace_back(
          std::unexpected(static_cast<std::uint8_t>(27 + static_cast<int>(locator.error()))));
      continue;
    }
    const auto document = d::fetch_manifest_document(where, *locator);
    if (!document) {
      out.emplace_back(
          std::unexpected(static_cast<std::uint8_t>(27 + static_cast<int>(document.error()))));
      continue;
    }
    // Read only after the document has arrived, so a kind whose transfer failed keeps its delivery
    // code even when the trust file is refused as well.
    const auto ring = models::ReleaseTrustRing::from_json(model_trust().release_file);
    if (!ring) {
      out.emplace_back(std::unexpected(std::uint8_t{29}));
      continue;
    }
    const auto release = ring->verify(*document);
    if (!release) {
      out.emplace_back(std::unexpected(kRefusalCodes[static_cast<std::size_t>(release.error())]));
      continue;
    }
    out.emplace_back(ModelRelease{std::string(spec->kind), release->manifest.bundle_id,
                                  release->manifest.bundle_version,
                                  release->manifest.total_size()});
  }
  return out;
}

std::vector<ModelReleaseStatus> release_status_rows(const std::vector<ReleaseCheck>& checks,
                                                    const std::vector<std::string>& kinds,
                                                    const fs::path& home) {
  std::vector<ModelReleaseStatus> rows;
  // Lists of different length are cut to the shorter one: three checks and two kinds give two
  // rows.
  const std::size_t count = std::min(checks.size(), kinds.size());
  for (std::size_t i = 0; i < count; ++i) {
    ModelReleaseStatus row;
    row.kind = kinds[i];
    row.release_found = checks[i].has_value();
    row.total_bytes = checks[i] ? checks[i]->total_bytes : 0;
    // Looked up on disk whatever the check said, so an installed kind still shows as installed
    // when the origin cannot be reached.
    row.installed = installed(kinds[i], home);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace kova::node_models
