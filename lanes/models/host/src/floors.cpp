/*
 * Keeps the highest accepted version and its digest for each model key in one JSON file, so that
 * an older release, or a different one under the same version, is refused. Checking and accepting
 * both load the whole file and apply the same comparison; accepting then rewrites the file when
 * the offer is above the floor. Nothing is cached between calls.
 */
#include "kova/models/floors.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <system_error>
#include <utility>

#include "kova/base/utf8.h"
#include "kova/os/file.h"

namespace kova::models {
namespace {

namespace fs = std::filesystem;

struct VersionFloor {
  ModelVersion version;
  Digest digest{};
};
using FloorMap = std::map<ModelFloorKey, VersionFloor>;

std::expected<FloorMap, VersionFloorError> read_floors(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // Only a file that does not exist means "no floors yet". Any other failure must be an error,
    // or an unreadable file would quietly lift every floor.
    if (errno == ENOENT) return FloorMap{};
    return std::unexpected(VersionFloorError::Storage);
  }
  if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > kFloorsByteLimit) {
    return std::unexpected(VersionFloorError::Corrupt);
  }
  auto text = os::read_file_limited(path, kFloorsByteLimit);
  if (!text) {
    // The file can grow between stat and the read; that counts as corrupt, like the size test
    // above.
    if (text.error().code == EFBIG) return std::unexpected(VersionFloorError::Corrupt);
    return std::unexpected(VersionFloorError::Storage);
  }
  auto file = json::from_text<FloorsFile>(*text);
  if (!file || file->schema_version != 1 || file->floors.size() > kFloorLimit) {
    return std::unexpected(VersionFloorError::Corrupt);
  }
  FloorMap floors;
  for (FloorEntry& entry : file->floors) {
    // emplace keeps the first entry of a repeated key, which would leave the order in the file to
    // decide the floor, so a duplicate is refused.
    if (!floors.emplace(std::move(entry.key), VersionFloor{entry.version, entry.digest.bytes})
             .second) {
      return std::unexpected(VersionFloorError::Corrupt);
    }
  }
  return floors;
}

// Rollback and DigestConflict; true when the offer is above the floor (a
// write is due), false when it equals it.
std::expected<bool, VersionFloorError> compare(const FloorMap& floors, const ModelFloorKey& key,
                                               ModelVersion minimum, ModelVersion version,
                                               const Digest& digest) {
  // The caller's minimum holds even when no floor is stored. For versions A < B < C with the floor
  // at B, A is a Rollback, B gives false with the same digest and DigestConflict with another, and
  // C gives true.
  if (version < minimum) return std::unexpected(VersionFloorError::Rollback);
  const auto found = floors.find(key);
  if (found == floors.end()) return true;
  if (version < found->second.version) return std::unexpected(VersionFloorError::Rollback);
  if (version == found->second.version) {
    if (digest != found->second.digest) return std::unexpected(VersionFloorError::DigestConflict);
    return false;
  }
  return true;
}

}  // namespace

fs::path version_floor_file(const fs::path& root) {
  return root / "admissions" / ".version-floors.json";
}

std::expected<void, VersionFloorError> FileVersionFloorStore::check_verified(
    const ModelFloorKey& key, ModelVersion minimum, ModelVersion version,
    const Digest& digest) const {
  auto floors = read_floors(path_);
  if (!floors) return std::unexpected(floors.error());
  auto due = compare(*floors, key, minimum, version, digest);
  if (!due) return std::unexpected(due.error());
  return {};
}

std::expected<void, VersionFloorError> FileVersionFloorStore::accept_verified(
    const ModelFloorKey& key, ModelVersion minimum, ModelVersion version, const Digest& digest) {
  auto floors = read_floors(path_);
  if (!floors) return std::unexpected(floors.error());
  auto due = compare(*floors, key, minimum, version, digest);
  if (!due) return std::unexpected(due.error());
  if (!*due) return {};
  // When the file is full, a known key can still be raised, because that replaces an entry and
  // adds none.
  if (floors->size() >= kFloorLimit && !floors->contains(key)) {
    return std::unexpected(VersionFloorError::Storage);
  }
  (*floors)[key] = VersionFloor{version, digest};
  FloorsFile file;
  file.schema_version = 1;
  file.floors.reserve(floors->size());
  for (const auto& [floor_key, floor] : *floors) {
    file.floors.push_back({floor_key, floor.version, {floor.digest}});
  }
  const std::string text = json::to_json(file);
  // Tested before writing, because read_floors() would refuse a larger file as Corrupt on the next
  // load.
  if (text.size() > kFloorsByteLimit) return std::unexpected(VersionFloorError::Storage);
  const fs::path parent = path_.parent_path();
  if (parent.empty()) return std::unexpected(VersionFloorError::Storage);
  std::error_code error;
  fs::create_directories(parent, error);
  if (error) return std::unexpected(VersionFloorError::Storage);
  std::string name = path_.filename().string();
  if (name.empty() || !base::utf8::is_valid(name)) name = "version-floors";
  // The temporary file sits beside the target, so both are on one filesystem. For
  // ".version-floors.json" and pid 4321 it is named "..version-floors.json.tmp-4321".
  const fs::path temporary = parent / ("." + name + ".tmp-" + std::to_string(::getpid()));
  // A failed write keeps its temporary file; the next write truncates it.
  if (!os::replace_file_through(path_, temporary, text, os::TemporaryCreate::Truncate, 0666,
                                os::FailedTemporary::Keep)) {
    return std::unexpected(VersionFloorError::Storage);
  }
  return {};
}

}  // namespace kova::models
