/*
 * Stores artifacts so that a target name holds either its former content or the complete new one,
 * and keeps their folder from growing without end. Writing goes through a synced temporary file
 * and a rename, then reads the target back through the same bounded reader that callers use.
 * Failures come back as ArtifactError values carrying the lane's word. Pruning relies on the
 * naming: an artifact, its kind file and its leftover temporaries share the part before the first
 * dot and so form one group.
 */
#include "kova/media/effects/artifact.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <vector>

#include "kova/base/utf8.h"

namespace kova::media::effects {

namespace fs = std::filesystem;

namespace {

ArtifactError artifact_error(ArtifactError::Kind kind, std::string_view word) {
  return ArtifactError{.kind = kind, .word = word};
}

ArtifactError io_error(std::string_view word, int code) {
  return ArtifactError{.kind = ArtifactError::Kind::Io, .word = word, .os = {code}};
}

// The sum is in nanoseconds; the cast is needed where the system clock ticks more coarsely.
std::chrono::system_clock::time_point modified_at(const struct stat& info) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(info.st_mtim.tv_sec) +
          std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

}  // namespace

std::string ArtifactError::code() const {
  switch (kind) {
    case Kind::Invalid:
      return std::string(word) + ".artifact.invalid";
    case Kind::Dir:
      return std::string(word) + ".artifact.dir";
    case Kind::Size:
      return std::string(word) + ".artifact.size";
    case Kind::Readback:
      return std::string(word) + ".artifact.readback";
    case Kind::Io:
      break;
  }
  // An Io error has no code of its own: it yields the system's message, without the word.
  return os::message(os);
}

std::expected<std::string, ArtifactError> read_bounded(const fs::path& path, std::size_t limit,
                                                       std::string_view word) {
  const os::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(io_error(word, errno));
  struct stat info {};
  // Asks the open descriptor, not the path, so the check and the reads concern the same file even
  // if the name is replaced meanwhile.
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(io_error(word, errno));
  if (!S_ISREG(info.st_mode))
    return std::unexpected(artifact_error(ArtifactError::Kind::Invalid, word));
  std::string bytes;
  char buffer[65536];
  // Reads one byte past the limit to tell a full file from one too long. With a limit of 10, at
  // most 11 bytes are read, and a size of 11 fails below. `wanted` is at least 1 here, so a result
  // of 0 means end of file.
  while (bytes.size() <= limit) {
    const std::size_t wanted = std::min(sizeof buffer, limit + 1 - bytes.size());
    const ssize_t got = ::read(fd.get(), buffer, wanted);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error(word, errno));
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  if (bytes.empty() || bytes.size() > limit) {
    return std::unexpected(artifact_error(ArtifactError::Kind::Size, word));
  }
  return bytes;
}

namespace {

// Creates or truncates `path`, writes the whole of `bytes` and flushes it to
// the device; the caller renames or keeps it.
std::expected<void, ArtifactError> write_synced(const fs::path& path, std::string_view bytes,
                                                std::string_view word) {
  const os::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valid()) return std::unexpected(io_error(word, errno));
  if (auto written = os::write_all(fd.get(), bytes); !written) {
    return std::unexpected(io_error(word, written.error().code));
  }
  // Must come before the caller's rename; otherwise a crash could leave the target name on data
  // that never reached the device.
  if (auto synced = os::sync_file(fd.get()); !synced) {
    return std::unexpected(io_error(word, synced.error().code));
  }
  return {};
}

}  // namespace

std::expected<void, ArtifactError> write_kind_file(const fs::path& path, std::string_view text) {
  return write_synced(path, text, "image");
}

// "7.png" in process 42 becomes "7.png.42.tmp", and "clip" becomes "clip.bin.42.tmp". The folder
// stays the same, since rename can't cross file systems, and the pid keeps two processes' files
// apart.
fs::path temporary_path(const fs::path& target) {
  fs::path temporary = target;
  if (!target.has_extension()) temporary += ".bin";
  temporary += "." + std::to_string(::getpid()) + ".tmp";
  return temporary;
}

std::expected<void, ArtifactError> write_artifact(const fs::path& folder, const fs::path& target,
                                                  std::string_view bytes, std::size_t limit,
                                                  std::string_view word,
                                                  std::optional<std::string_view> kind_text) {
  if (bytes.empty() || bytes.size() > limit) {
    return std::unexpected(artifact_error(ArtifactError::Kind::Invalid, word));
  }
  // `target` is expected to lie directly in `folder`, as that is the folder created here and
  // synced below.
  if (folder.empty() || !folder.is_absolute() || target.empty() || !target.is_absolute()) {
    return std::unexpected(artifact_error(ArtifactError::Kind::Dir, word));
  }
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return std::unexpected(io_error(word, error.value()));
  // A failed write leaves its temporary file; pruning takes it with its group.
  const fs::path temporary = temporary_path(target);
  if (auto written = write_synced(temporary, bytes, word); !written) return written;
  if (kind_text) {
    // Before the rename: a picture in place always has its kind file.
    fs::path kind = target;
    // Replaces the extension instead of adding to it: "7.png" gives "7.kind".
    kind.replace_extension(".kind");
    if (auto written = write_kind_file(kind, *kind_text); !written) return written;
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    return std::unexpected(io_error(word, errno));
  }
  // The new file is in force once renamed; a failing folder sync changes nothing of that.
  (void)os::sync_folder(folder);
  // An error from here on doesn't undo the rename; the target stays in place.
  auto stored = read_bounded(target, limit, word);
  if (!stored) return std::unexpected(stored.error());
  if (*stored != bytes) return std::unexpected(artifact_error(ArtifactError::Kind::Readback, word));
  return {};
}

base::Sha256Digest artifact_digest(std::string_view format_word, std::string_view bytes) {
  base::Sha256 digest;
  digest.update(format_word);
  // The length is given because a view made from the plain literal would end at the zero byte and
  // be empty. The byte marks where the format word ends.
  digest.update(std::string_view("\0", 1));
  digest.update(bytes);
  return std::move(digest).finish();
}

void prune_artifacts(const fs::path& folder, std::chrono::system_clock::time_point now) {
  struct Group {
    std::vector<std::pair<fs::path, std::chrono::system_clock::time_point>> files;
    std::chrono::system_clock::time_point newest = std::chrono::system_clock::time_point::min();
  };
  std::map<std::string, Group> groups;
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return;
  for (const fs::directory_entry& entry : entries) {
    std::error_code type_error;
    if (!entry.is_regular_file(type_error)) continue;
    const std::string name = entry.path().filename().string();
    // Such files join no group, so they are not removed either.
    if (!base::utf8::is_valid(name)) continue;
    struct stat info {};
    // A file whose time can't be read counts as modified now, which keeps it.
    const auto time = ::stat(entry.path().c_str(), &info) == 0 ? modified_at(info) : now;
    // "7.png", "7.kind" and "7.png.42.tmp" all fall under "7". A name without a dot is its own
    // key.
    Group& group = groups[name.substr(0, name.find('.'))];
    group.files.emplace_back(entry.path(), time);
    group.newest = std::max(group.newest, time);
  }
  // Counts groups, not files; up to 50 of them stay however old they are.
  if (groups.size() <= kKeptGroups) return;
  std::vector<Group*> ordered;
  for (auto& [key, group] : groups) ordered.push_back(&group);
  // Oldest group first. The pointers stay valid because the map no longer changes.
  std::ranges::stable_sort(ordered, {}, [](const Group* group) { return group->newest; });
  const auto cutoff = now - kPruneAge;
  // Adding on the left avoids an unsigned subtraction. With 53 groups, i runs from 0 to 2.
  for (std::size_t i = 0; i + kKeptGroups < ordered.size(); ++i) {
    for (const auto& [path, time] : ordered[i]->files) {
      if (time < cutoff) {
        std::error_code ignored;
        fs::remove(path, ignored);
      }
    }
  }
}

bool prune_artifacts_once(ArtifactFolder folder, const fs::path& path,
                          std::chrono::system_clock::time_point now) {
  // Indexed by the enum's value, so a new folder kind needs a larger array.
  static std::array<std::atomic<bool>, 2> pruned{};
  // The flag is set before the work, so a concurrent caller gets false while pruning may still be
  // running.
  if (pruned[static_cast<std::size_t>(folder)].exchange(true)) return false;
  prune_artifacts(path, now);
  return true;
}

}  // namespace kova::media::effects
