// Model delivery: one bundle from the model origin onto the disk. The bundle
// locator "current.json" names the release envelope and its SHA-256; the
// envelope's files come into a target folder, each checked for its size and
// SHA-256 and resumed from a ".partial" file. The caller verifies the
// envelope (ReleaseTrustRing) between the two steps and admits the folder
// afterwards.
//
//   const auto where = models::address::address(origin, "vad");
//   auto locator = delivery::fetch_locator(where);
//   auto document = delivery::fetch_manifest_document(where, *locator);
//   auto release = ring.verify(*document);
//   auto done = delivery::download_bundle(where, *locator, release->manifest.files,
//                                         staging, [](const DownloadProgress&) {});
//
// Requests follow at most 5 redirects and add no header of their own (no
// user agent). An origin on loopback may use plain http.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/models/release.h"

namespace kova::models::delivery {

struct DeliveryAddress {
  std::string origin;
  std::string platform = "macos";
  std::string architecture = "aarch64";
  std::string component;
};

struct BundleLocator {
  std::uint32_t schema_version = 1;
  std::string component;
  std::string platform;
  std::string architecture;
  std::string bundle_id;
  std::string bundle_version;
  std::string manifest_path;
  std::string manifest_sha256;
};

// Mapped by position into the callers' failures.
enum class DeliveryError : std::uint8_t {
  Transport,
  TooLarge,
  InvalidLocator,
  DigestMismatch,
  SizeMismatch,
  UnsafePath,
  Io,
};

struct DownloadProgress {
  std::string relative_path;
  std::uint64_t file_bytes_done = 0;
  std::uint64_t file_bytes_total = 0;
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;
};

inline constexpr std::size_t kLocatorByteLimit = 16'384;
inline constexpr std::size_t kDocumentByteLimit = 4'194'304;

// origin without trailing "/" + "/updates/models/v1/<platform>/<arch>/<component>/"
[[nodiscard]] std::string url_stem(const DeliveryAddress& address);

[[nodiscard]] std::expected<BundleLocator, DeliveryError> parse_locator(std::string_view bytes);
[[nodiscard]] std::expected<BundleLocator, DeliveryError> fetch_locator(
    const DeliveryAddress& address);
// The envelope's bytes, unparsed, once their SHA-256 equals the locator's.
[[nodiscard]] std::expected<std::string, DeliveryError> fetch_manifest_document(
    const DeliveryAddress& address, const BundleLocator& locator);

// Every file of `files` into `target`: complete files are kept, partial ones
// resumed with "Range". A body longer than the file's size stops as soon as
// the excess arrives (SizeMismatch; the ".partial" is fetched afresh next
// time).
[[nodiscard]] std::expected<void, DeliveryError> download_bundle(
    const DeliveryAddress& address, const BundleLocator& locator,
    const std::vector<ReleaseFile>& files, const std::filesystem::path& target,
    const std::function<void(const DownloadProgress&)>& progress);

[[nodiscard]] std::string hex_digest(std::string_view bytes);
[[nodiscard]] std::expected<std::string, DeliveryError> file_hex_digest(
    const std::filesystem::path& path);

}  // namespace kova::models::delivery

namespace kova::models::address {

// The address of `component` at `origin` for this host.
[[nodiscard]] delivery::DeliveryAddress address(std::string origin, std::string component);

}  // namespace kova::models::address

#include "kova/json/api.h"
KOVA_JSON_EXTERN(kova::models::delivery::BundleLocator);
