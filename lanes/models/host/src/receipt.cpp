/*
 * Records the state of an admitted bundle's files in a receipt and uses it to reopen the bundle
 * later. The receipt holds the manifest digest and one entry for each manifest file, with its
 * times and write protection as found on disk. Reopening reads and verifies the manifest anew,
 * compares its digest with the receipt, then collects the entries again. Equal entries lead to a
 * check of each file, different ones to the full directory verification.
 */
#include "kova/models/receipt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "kova/os/file.h"

namespace kova::models {
namespace {

namespace fs = std::filesystem;

// Gives nothing for times before 1970 and for times whose nanosecond count does not fit 64 bits.
std::optional<std::uint64_t> unix_nanos(const struct timespec& at) {
  if (at.tv_sec < 0) return std::nullopt;
  const auto secs = static_cast<std::uint64_t>(at.tv_sec);
  constexpr std::uint64_t kBillion = 1'000'000'000;
  // Tests for overflow before multiplying: the room left after the nanoseconds, divided by a
  // billion, is the largest number of seconds that still fits.
  if (secs > (std::numeric_limits<std::uint64_t>::max() - static_cast<std::uint64_t>(at.tv_nsec)) /
                 kBillion) {
    return std::nullopt;
  }
  return secs * kBillion + static_cast<std::uint64_t>(at.tv_nsec);
}

// The birth time, where the file system keeps one.
std::optional<std::uint64_t> birth_nanos(const fs::path& path) {
  struct statx info {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &info) != 0) {
    return std::nullopt;
  }
  // statx can succeed without delivering a birth time; the returned mask tells whether the field
  // was filled.
  if ((info.stx_mask & STATX_BTIME) == 0) return std::nullopt;
  const struct timespec at{static_cast<time_t>(info.stx_btime.tv_sec),
                           static_cast<long>(info.stx_btime.tv_nsec)};
  return unix_nanos(at);
}

}  // namespace

// Returns one entry for each file in the given order, which the comparison on reopening depends
// on. When lstat fails the entry is still added, with its time and write fields left at their
// defaults.
std::vector<BundleAdmissionFile> collect_admission_files(const fs::path& root,
                                                         const std::vector<BundleFile>& files) {
  std::vector<BundleAdmissionFile> out;
  out.reserve(files.size());
  for (const BundleFile& file : files) {
    BundleAdmissionFile entry;
    entry.relative_path = file.relative_path;
    // This is the manifest's figure, not a size measured on disk.
    entry.size_bytes = file.size_bytes;
    const fs::path path = root / file.relative_path;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
      entry.modified_unix_nanos = unix_nanos(info.st_mtim);
      entry.created_unix_nanos = birth_nanos(path);
      entry.changed_unix_secs = static_cast<std::int64_t>(info.st_ctim.tv_sec);
      // True only if owner, group and others all lack the write bit: mode 0444 gives true, 0644
      // false.
      entry.readonly = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    }
    out.push_back(std::move(entry));
  }
  return out;
}

BundleAdmissionReceipt admission_receipt(const VerifiedModelBundle& bundle) {
  return {kReceiptSchemaVersion, {bundle.manifest_digest},
          collect_admission_files(bundle.root, bundle.manifest.files())};
}

std::expected<BundleAdmissionReceipt, BundleError> read_bundle_admission_receipt(
    const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 1 ||
      static_cast<std::uint64_t>(info.st_size) > kReceiptByteLimit) {
    return std::unexpected(BundleError::ReceiptInvalid);
  }
  auto text = os::read_file_limited(path, kReceiptByteLimit);
  if (!text) return std::unexpected(BundleError::ReceiptInvalid);
  auto receipt = json::from_text<BundleAdmissionReceipt>(*text);
  // A receipt without files is refused, as a valid manifest lists at least one.
  if (!receipt || receipt->schema_version != kReceiptSchemaVersion || receipt->files.empty()) {
    return std::unexpected(BundleError::ReceiptInvalid);
  }
  return std::move(*receipt);
}

std::expected<void, BundleError> write_bundle_admission_receipt(
    const fs::path& path, const BundleAdmissionReceipt& receipt) {
  const std::string text = json::to_json(receipt);
  if (text.empty() || text.size() > kReceiptByteLimit) {
    return std::unexpected(BundleError::ReceiptInvalid);
  }
  const fs::path parent = path.parent_path();
  // A bare file name has no parent path and is refused, not written to the current folder.
  if (parent.empty() || !path.has_filename()) return std::unexpected(BundleError::ReceiptInvalid);
  std::error_code error;
  fs::create_directories(parent, error);
  if (error) return std::unexpected(BundleError::Io);
  struct stat info {};
  // Unlike the lstat calls elsewhere, stat follows links, so the parent may be a link to a folder.
  if (::stat(parent.c_str(), &info) != 0) return std::unexpected(BundleError::Io);
  if (!S_ISDIR(info.st_mode)) return std::unexpected(BundleError::ReceiptInvalid);
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return std::unexpected(BundleError::Io);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  // The process id and the clock reading keep the names of separate writers apart, and Exclusive
  // is asked for on creation.
  const fs::path temporary = parent / (".bundle-admission-" + std::to_string(::getpid()) + "-" +
                                       std::to_string(nanos) + ".tmp");
  if (!os::replace_file_through(path, temporary, text, os::TemporaryCreate::Exclusive, 0600)) {
    return std::unexpected(BundleError::Io);
  }
  return {};
}

std::expected<VerifiedModelBundle, BundleError> reopen_admitted_bundle_directory(
    const fs::path& folder, const BundleAdmissionReceipt& receipt,
    const BundleExpectation& expectation, const TrustedKeyStore& store) {
  auto manifest = read_bundle_manifest_file(folder);
  if (!manifest) return std::unexpected(manifest.error());
  // A receipt does not replace this step: if the store has since revoked the key or dropped its
  // grant, reopening fails here even though the files are unchanged.
  auto digest = verify_bundle_manifest(*manifest, expectation, store);
  if (!digest) return std::unexpected(digest.error());
  if (*digest != receipt.manifest_sha256.bytes) return std::unexpected(BundleError::ReceiptInvalid);
  auto root = canonical_bundle_root(folder);
  if (!root) return std::unexpected(root.error());
  if (auto listing = check_bundle_listing(*root, *manifest); !listing) {
    return std::unexpected(listing.error());
  }
  // A difference is not an error in itself. A bundle whose files merely got new times goes through
  // the full verification and opens if that succeeds; the receipt is not rewritten here.
  if (collect_admission_files(*root, manifest->files()) != receipt.files) {
    return verify_bundle_directory(folder, expectation, store);
  }
  // Matching entries do not end the work: each file still has to pass its own check, and the first
  // failure is returned.
  for (const BundleFile& file : manifest->files()) {
    if (auto checked = verify_bundle_file(*root, file); !checked) {
      return std::unexpected(checked.error());
    }
  }
  return VerifiedModelBundle{std::move(*root), std::move(*manifest), *digest};
}

}  // namespace kova::models
