/*
 * Checks a model bundle folder on disk against its signed manifest and hands back the canonical
 * root, manifest and digest once everything matches. Control runs from reading the manifest,
 * through its signature and expectation checks, to resolving the root, walking the tree for
 * entries that are not listed, and hashing the listed files. The first failure ends the run with
 * its own error. The file checks need a root already resolved by canonical_bundle_root, because
 * they compare resolved paths with it part by part. No state is kept between calls.
 */
#include "kova/models/bundle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kova/base/sha.h"
#include "kova/base/utf8.h"
#include "kova/os/file.h"

namespace kova::models {
namespace {

namespace fs = std::filesystem;

// The operating system's real path of `path`, or none.
std::optional<fs::path> real_path(const fs::path& path) {
  // With a null buffer realpath allocates the result with malloc, so it must be released with
  // free, not delete.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::nullopt;
  return fs::path(resolved.get());
}

// True when `inner` lies in `root`, compared part by part.
bool lies_within(const fs::path& inner, const fs::path& root) {
  // Whole parts are compared, so "/m/ab" does not lie in "/m/a" although the text begins alike. A
  // path equal to the root counts as within.
  auto i = inner.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++i) {
    if (r->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *r) return false;
  }
  return true;
}

// The root-relative text of `path`, parts joined with "/"; the bytes of a
// part that are not UTF-8 become U+FFFD.
std::optional<std::string> relative_text(const fs::path& path, const fs::path& root) {
  if (!lies_within(path, root)) return std::nullopt;
  std::string out;
  // Skips as many parts as the root has: for root "/m/b" and path "/m/b/x/y.bin" the parts "/",
  // "m" and "b" are passed over, leaving "x/y.bin". The root itself gives an empty text.
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r) {
    if (!r->empty()) ++p;
  }
  for (; p != path.end(); ++p) {
    if (!out.empty()) out += '/';
    out += base::utf8::to_valid(p->string());
  }
  return out;
}

constexpr std::size_t kReadBuffer = 1 << 20;
constexpr std::size_t kHashChunk = 64 << 10;

}  // namespace

// Scans the whole list instead of stopping at the first match, since a second file of the same
// role must give RoleAmbiguous. The path is joined from the manifest; the disk is not consulted
// again.
std::expected<fs::path, BundleError> VerifiedModelBundle::file_for_role(
    BundleFileRole role) const {
  std::optional<fs::path> found;
  for (const BundleFile& file : manifest.files()) {
    if (file.role != role) continue;
    if (found) return std::unexpected(BundleError::RoleAmbiguous);
    found = root / file.relative_path;
  }
  if (!found) return std::unexpected(BundleError::RoleMissing);
  return *found;
}

// A folder reached through links is accepted, but the links are resolved here, so later
// comparisons with realpath results hold.
std::expected<fs::path, BundleError> canonical_bundle_root(const fs::path& folder) {
  auto root = real_path(folder);
  if (!root) return std::unexpected(BundleError::DirectoryInvalid);
  struct stat info {};
  if (::stat(root->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return std::unexpected(BundleError::DirectoryInvalid);
  }
  return *root;
}

// Finds what is on disk but not listed. The reverse, a listed file that is absent, surfaces in
// verify_bundle_file as FileUnreadable.
std::expected<void, BundleError> check_bundle_listing(const fs::path& root,
                                                      const LocalBundleManifest& manifest) {
  std::unordered_set<std::string> listed;
  listed.reserve(manifest.files().size());
  for (const BundleFile& file : manifest.files()) listed.insert(file.relative_path);
  // Folders still to visit, used as a stack. Subfolders are not matched against the list
  // themselves, only the files in them.
  std::vector<fs::path> folders{root};
  while (!folders.empty()) {
    const fs::path folder = std::move(folders.back());
    folders.pop_back();
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return std::unexpected(BundleError::DirectoryInvalid);
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
      if (error) return std::unexpected(BundleError::DirectoryInvalid);
      const fs::path path = entries->path();
      struct stat info {};
      // lstat reports a link itself, so a link to a folder is refused below and not walked into.
      if (::lstat(path.c_str(), &info) != 0) return std::unexpected(BundleError::Io);
      const auto relative = relative_text(path, root);
      if (!relative) return std::unexpected(BundleError::DirectoryInvalid);
      if (S_ISDIR(info.st_mode)) {
        folders.push_back(path);
        continue;
      }
      if (S_ISLNK(info.st_mode)) return std::unexpected(BundleError::SymlinkRefused);
      if (!S_ISREG(info.st_mode)) return std::unexpected(BundleError::UnlistedEntry);
      // Only the manifest at the root is exempt: one in a subfolder has a longer relative text and
      // must be listed.
      if (*relative == kManifestFileName) continue;
      if (!listed.contains(*relative)) return std::unexpected(BundleError::UnlistedEntry);
    }
    // A failed increment can leave the end iterator, which ends the loop before the check inside
    // it runs; without this test a partly read folder would pass as complete.
    if (error) return std::unexpected(BundleError::DirectoryInvalid);
  }
  return {};
}

std::expected<void, BundleError> verify_bundle_file(const fs::path& root,
                                                    const BundleFile& file) {
  const fs::path path = root / file.relative_path;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::unexpected(BundleError::FileUnreadable);
  if (S_ISLNK(info.st_mode)) return std::unexpected(BundleError::SymlinkRefused);
  if (!S_ISREG(info.st_mode)) return std::unexpected(BundleError::FileUnreadable);
  // Compared before any reading, so a file of the wrong length costs no hashing.
  if (static_cast<std::uint64_t>(info.st_size) != file.size_bytes) {
    return std::unexpected(BundleError::SizeMismatch);
  }
  // The lstat above sees only the last part of the path. Resolving it also exposes a linked parent
  // folder that leads out of the root.
  const auto resolved = real_path(path);
  if (!resolved) return std::unexpected(BundleError::FileUnreadable);
  if (!lies_within(*resolved, root)) return std::unexpected(BundleError::PathInvalid);
  const os::UniqueFd fd(::open(resolved->c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(BundleError::FileUnreadable);
  base::Sha256 hash;
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kReadBuffer);
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer.get(), kReadBuffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(BundleError::Io);
    }
    if (got == 0) break;
    const auto size = static_cast<std::size_t>(got);
    // Feeds the hash at most 64 KiB at a time: a read of 150,000 bytes goes in as 65,536, 65,536
    // and 18,928.
    for (std::size_t at = 0; at < size; at += kHashChunk) {
      hash.update(std::span<const std::uint8_t>(buffer.get() + at, std::min(kHashChunk, size - at)));
    }
  }
  if (std::move(hash).finish() != file.sha256) return std::unexpected(BundleError::DigestMismatch);
  return {};
}

std::expected<VerifiedModelBundle, BundleError> verify_bundle_with_manifest(
    LocalBundleManifest manifest, const fs::path& folder, const BundleExpectation& expectation,
    const TrustedKeyStore& store) {
  // The manifest is authenticated first, so its file list and digests are not acted on until the
  // signature holds.
  auto digest = verify_bundle_manifest(manifest, expectation, store);
  if (!digest) return std::unexpected(digest.error());
  auto root = canonical_bundle_root(folder);
  if (!root) return std::unexpected(root.error());
  if (auto listing = check_bundle_listing(*root, manifest); !listing) {
    return std::unexpected(listing.error());
  }
  for (const BundleFile& file : manifest.files()) {
    if (auto checked = verify_bundle_file(*root, file); !checked) {
      return std::unexpected(checked.error());
    }
  }
  // The manifest is moved only here, after the loop over its files has ended.
  return VerifiedModelBundle{std::move(*root), std::move(manifest), *digest};
}

std::expected<VerifiedModelBundle, BundleError> verify_bundle_directory(
    const fs::path& folder, const BundleExpectation& expectation, const TrustedKeyStore& store) {
  auto manifest = read_bundle_manifest_file(folder);
  if (!manifest) return std::unexpected(manifest.error());
  return verify_bundle_with_manifest(std::move(*manifest), folder, expectation, store);
}

}  // namespace kova::models
