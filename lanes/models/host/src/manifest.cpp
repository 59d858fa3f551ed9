/*
 * Builds a bundle manifest from JSON text or from a bundle folder, and renders it back as JSON or
 * as a binary signing payload. Reading from a folder checks the type and size of the file first,
 * then goes through the parser, which hands its fields to the factory that validates and sorts
 * them. Both renderings walk the files in that sorted order, so the file order in the source text
 * affects neither the payload nor the digest. The digest is taken over regenerated JSON, not over
 * the bytes that were read.
 */
#include "kova/models/manifest.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <span>
#include <utility>

#include "kova/base/sha.h"
#include "kova/models/forms.h"
#include "kova/os/file.h"

namespace kova::models {
namespace {

// Payload codes: kinds put cortex and skill against their order, roles
// number the last six apart from their place.
std::uint8_t kind_code(ModelKind kind) {
  // These numbers go into the signed bytes, so changing one makes existing signatures fail for
  // manifests of that kind.
  switch (kind) {
    case ModelKind::Language:
      return 1;
    case ModelKind::SpeechRecognition:
      return 2;
    case ModelKind::SpeechSynthesis:
      return 3;
    case ModelKind::Embedding:
      return 4;
    case ModelKind::Cortex:
      return 6;
    case ModelKind::Skill:
      return 5;
  }
  return 0;
}

std::uint8_t role_code(BundleFileRole role) {
  switch (role) {
    case BundleFileRole::TtsVoiceReference:
      return 17;
    case BundleFileRole::BrainRuntime:
      return 13;
    case BundleFileRole::BrainModel:
      return 14;
    case BundleFileRole::BrainConfig:
      return 15;
    case BundleFileRole::SkillScript:
      return 18;
    case BundleFileRole::Auxiliary:
      return 16;
    default:
      // The remaining roles are written as their enum value plus one, so reordering the
      // enumerators would change signed bytes.
      return static_cast<std::uint8_t>(static_cast<std::uint8_t>(role) + 1);
  }
}

// Append-only buffer that writes integers with the high byte first. Text carries a two-byte length
// in front; raw bytes carry none, so a reader has to know their size from elsewhere.
class Payload {
 public:
  explicit Payload(std::size_t reserve) { bytes_.reserve(reserve); }
  void u8(std::uint8_t v) { bytes_.push_back(v); }
  void u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v >> 8));
    u8(static_cast<std::uint8_t>(v));
  }
  void u32(std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) u8(static_cast<std::uint8_t>(v >> shift));
  }
  void u64(std::uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8) u8(static_cast<std::uint8_t>(v >> shift));
  }
  void raw(std::span<const std::uint8_t> b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
  void text(std::string_view t) {
    // The length keeps neighbouring fields apart: without it "ab" followed by "c" would give the
    // same bytes as "a" followed by "bc".
    u16(static_cast<std::uint16_t>(t.size()));
    bytes_.insert(bytes_.end(), t.begin(), t.end());
  }
  void version(ModelVersion v) {
    u32(v.major);
    u32(v.minor);
    u32(v.patch);
  }
  // Callable on an rvalue only, because it empties the buffer.
  std::vector<std::uint8_t> take() && { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

bool path_allowed(std::string_view path) {
  return path.size() <= 256 && ordinary_relative_path(path);
}

}  // namespace

// Judges the text alone and does not touch the file system. Empty parts are skipped, and a "."
// part is tolerated once a real part has come before it: "a//b" and "a/./b" pass, while "./a",
// "/a" and "a/../b" fail.
bool ordinary_relative_path(std::string_view path) noexcept {
  if (path.empty()) return false;
  if (path.find('\\') != std::string_view::npos) return false;
  if (path.front() == '/') return false;
  bool first = true;
  std::size_t start = 0;
  // The bound includes the end of the text. For "a/" the second round starts at 2, finds an empty
  // part, moves start to 3 and so ends the loop.
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, slash - start);
    start = slash + 1;
    if (part.empty()) continue;
    if (part == "." && !first) continue;
    if (part == "." || part == "..") return false;
    first = false;
  }
  return true;
}

std::expected<LocalBundleManifest, BundleError> LocalBundleManifest::try_new(
    std::uint16_t schema_version, std::string bundle_id, ModelKind kind, ModelVersion version,
    ModelPlatform platform, ModelArchitecture architecture, ReleaseChannel channel,
    std::uint32_t key_epoch, std::vector<BundleFile> files, KeyIdBytes signing_key_id,
    SignatureBytes signature, Compatibility compatibility) {
  if (schema_version != 1) return std::unexpected(BundleError::SchemaUnsupported);
  if (files.size() > kManifestFileLimit) return std::unexpected(BundleError::TooManyFiles);
  if (key_epoch == 0 || files.empty()) return std::unexpected(BundleError::ManifestInvalid);
  // Sorting puts equal paths side by side, which the neighbour test below relies on, and fixes the
  // order in which the files are later signed and written.
  std::stable_sort(files.begin(), files.end(), [](const BundleFile& a, const BundleFile& b) {
    return a.relative_path < b.relative_path;
  });
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const BundleFile& file = files[i];
    if (!path_allowed(file.relative_path)) return std::unexpected(BundleError::PathInvalid);
    if (file.size_bytes == 0) return std::unexpected(BundleError::ManifestInvalid);
    if (i > 0 && files[i - 1].relative_path == file.relative_path) {
      return std::unexpected(BundleError::ManifestInvalid);
    }
    // The sum saturates instead of wrapping. With a total of 10 and a file of 2^64 - 5 bytes it
    // becomes the maximum rather than 5, so the limit test after the loop does not see a small
    // number.
    total = file.size_bytes > std::numeric_limits<std::uint64_t>::max() - total
                ? std::numeric_limits<std::uint64_t>::max()
                : total + file.size_bytes;
  }
  if (total > kBundleByteLimit) return std::unexpected(BundleError::BundleTooLarge);
  LocalBundleManifest out;
  out.bundle_id_ = std::move(bundle_id);
  out.files_ = std::move(files);
  out.signing_key_id_ = signing_key_id;
  out.signature_ = signature;
  out.compatibility_ = compatibility;
  out.version_ = version;
  out.key_epoch_ = key_epoch;
  out.channel_ = channel;
  out.platform_ = platform;
  out.architecture_ = architecture;
  out.kind_ = kind;
  return out;
}

// Writes the fields in a fixed order and width; moving or resizing one invalidates existing
// signatures. The signature itself is left out, since it is made over these bytes.
std::vector<std::uint8_t> LocalBundleManifest::signing_payload() const {
  Payload p(256 + 96 * files_.size());
  static constexpr std::string_view kDomain = "kova.local-bundle-manifest";
  p.raw(std::span(reinterpret_cast<const std::uint8_t*>(kDomain.data()), kDomain.size()));
  // The zero byte closes the domain text, which has no length in front of it.
  p.u8(0);
  p.u16(1);
  p.text(bundle_id_);
  p.u8(kind_code(kind_));
  p.version(version_);
  p.u8(static_cast<std::uint8_t>(platform_));
  p.u8(static_cast<std::uint8_t>(architecture_));
  // The channel is stored one above its enum value, as is the runtime ABI below, while platform
  // and architecture go in unshifted.
  p.u8(static_cast<std::uint8_t>(static_cast<std::uint8_t>(channel_) + 1));
  p.u32(key_epoch_);
  p.u16(static_cast<std::uint16_t>(files_.size()));
  for (const BundleFile& file : files_) {
    p.text(file.relative_path);
    p.u8(role_code(file.role));
    p.u64(file.size_bytes);
    p.raw(file.sha256);
  }
  p.raw(signing_key_id_);
  p.u16(compatibility_.host_protocol_version);
  p.u8(static_cast<std::uint8_t>(static_cast<std::uint8_t>(compatibility_.runtime_abi) + 1));
  p.version(compatibility_.min_host_version);
  p.version(compatibility_.max_host_version);
  return std::move(p).take();
}

std::expected<std::string, BundleError> LocalBundleManifest::to_json() const {
  BundleManifestWire wire;
  // The class does not keep the schema version, as try_new accepts no other value than 1.
  wire.schema_version = 1;
  wire.bundle_id = bundle_id_;
  wire.kind = kind_;
  wire.version = version_;
  wire.platform = platform_;
  wire.architecture = architecture_;
  wire.channel = channel_;
  wire.key_epoch = key_epoch_;
  wire.files.reserve(files_.size());
  for (const BundleFile& file : files_) {
    wire.files.push_back({file.relative_path, file.role, file.size_bytes, {file.sha256}});
  }
  wire.signing_key_id = signing_key_id_;
  wire.signature = {signature_};
  wire.compatibility = {compatibility_.host_protocol_version, compatibility_.runtime_abi,
                        compatibility_.min_host_version, compatibility_.max_host_version};
  return json::to_json(wire);
}

// The hashed JSON includes the signature, so two manifests with equal payloads but different
// signatures have different digests.
std::expected<Digest, BundleError> LocalBundleManifest::digest() const {
  auto text = to_json();
  if (!text) return std::unexpected(text.error());
  return base::sha256(*text);
}

std::expected<LocalBundleManifest, BundleError> parse_bundle_manifest(std::string_view bytes) {
  if (bytes.size() > kManifestByteLimit) return std::unexpected(BundleError::ManifestTooLarge);
  auto wire = json::from_text<BundleManifestWire>(bytes);
  if (!wire) return std::unexpected(BundleError::ManifestInvalid);
  std::vector<BundleFile> files;
  files.reserve(wire->files.size());
  for (BundleFileWire& file : wire->files) {
    // BundleFile takes its members in another order than the wire form: path, size, hash, role
    // here against path, role, size, hash in to_json.
    files.push_back({std::move(file.relative_path), file.size_bytes, file.sha256.bytes, file.role});
  }
  const auto& c = wire->compatibility;
  return LocalBundleManifest::try_new(
      wire->schema_version, std::move(wire->bundle_id), wire->kind, wire->version, wire->platform,
      wire->architecture, wire->channel, wire->key_epoch, std::move(files), wire->signing_key_id,
      wire->signature.bytes,
      Compatibility{c.host_protocol_version, c.runtime_abi, c.min_host_version, c.max_host_version});
}

std::expected<LocalBundleManifest, BundleError> read_bundle_manifest_file(
    const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / kManifestFileName;
  struct stat info {};
  // lstat describes the entry itself, so a link shows up as a link and is refused instead of
  // followed.
  if (::lstat(path.c_str(), &info) != 0) return std::unexpected(BundleError::ManifestUnreadable);
  if (S_ISLNK(info.st_mode)) return std::unexpected(BundleError::SymlinkRefused);
  if (!S_ISREG(info.st_mode)) return std::unexpected(BundleError::ManifestUnreadable);
  if (static_cast<std::uint64_t>(info.st_size) > kManifestByteLimit) {
    return std::unexpected(BundleError::ManifestTooLarge);
  }
  // The file may have grown since lstat. If it still fits the slightly larger limit given here,
  // the size test in the parser answers with ManifestTooLarge.
  auto bytes = os::read_file_limited(path, kManifestByteLimit + 1);
  if (!bytes) {
    // The file grew past the limit after its size was taken.
    if (bytes.error().code == EFBIG) return std::unexpected(BundleError::ManifestTooLarge);
    return std::unexpected(BundleError::ManifestUnreadable);
  }
  return parse_bundle_manifest(*bytes);
}

}  // namespace kova::models
