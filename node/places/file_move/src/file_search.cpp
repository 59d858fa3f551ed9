/*
 * Searches a folder tree for regular files whose names contain a query, ignoring case. The entry
 * function trims and bounds the query, refuses an unusable root, resolves the root and starts a
 * walk over an explicit stack of folders. One result object gathers matches, counters and the
 * truncated flag across the whole walk. A folder that cannot be opened or read is counted as
 * skipped and the walk goes on, while a full entry or match count ends it early.
 */
#include "kova/place_file_move/file_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/core/text.h"
#include "kova/files_native/fingerprint.h"

namespace kova::place_file_move {
namespace {

// Folders are opened by `path`, but matches are reported from `written`. With /link pointing to
// /data, a root of /link/x gives /data/x/sub for opening and /link/x/sub for the answer.
struct Folder {
  std::string path;     // under the canonical root
  std::string written;  // the same folder under the root as written
  std::uint32_t depth = 0;
};

struct CloseDir {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

bool is_ascii(std::string_view text) noexcept {
  for (const char ch : text) {
    // Plain char may be signed, so without the cast a byte such as 0xD0 would compare as negative
    // and pass for ASCII.
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  }
  return true;
}

// The lower-case form of a file name: a byte loop for plain ASCII names, the
// Unicode mapping otherwise.
std::string lower_name(std::string_view name) {
  if (!is_ascii(name)) return core::to_lower(name);
  std::string lower(name);
  for (char& ch : lower) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return lower;
}

std::string joined(const std::string& folder, std::string_view name) {
  std::string path = folder;
  // The root "/" already ends in a slash, so it gives "/name" and not "//name".
  if (path.empty() || path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

std::optional<std::string> canonical(std::string_view root) {
  const std::string text(root);
  // Given a null buffer, realpath allocates the result with malloc, hence the release through
  // free.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(text.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

class Walk {
 public:
  explicit Walk(std::string query) : query_(std::move(query)) {}

  FileSearchResult run(Folder root) {
    stack_.push_back(std::move(root));
    while (!stack_.empty()) {
      if (result_.visited >= kMaxSearchEntries || result_.matches.size() >= kMaxSearchMatches) {
        result_.truncated = true;
        break;
      }
      // Moved out before the pop because read() pushes subfolders onto the same stack, which would
      // invalidate a reference to its top.
      Folder folder = std::move(stack_.back());
      stack_.pop_back();
      if (!read(folder)) break;
    }
    return std::move(result_);
  }

 private:
  // Reads one folder; false when a bound ends the walk.
  bool read(const Folder& folder) {
    // If the entry was swapped for a link or a file after it was stacked, O_NOFOLLOW and
    // O_DIRECTORY make the open fail and it counts as skipped.
    const int fd = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      ++result_.skipped;
      return true;
    }
    const std::unique_ptr<DIR, CloseDir> dir(::fdopendir(fd));
    // fdopendir owns the descriptor only on success, so the failure path closes it by hand.
    if (!dir) {
      ::close(fd);
      ++result_.skipped;
      return true;
    }
    while (true) {
      // readdir returns null both at the end and on an error; clearing errno first tells them
      // apart.
      errno = 0;
      const dirent* entry = ::readdir(dir.get());
      if (entry == nullptr) {
        if (errno != 0) ++result_.skipped;
        return true;
      }
      const std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      // The entry that reaches the bound is counted but not examined: with a bound of 10, nine are
      // looked at.
      if (++result_.visited >= kMaxSearchEntries) {
        result_.truncated = true;
        return false;
      }
      if (!look_at(folder, ::dirfd(dir.get()), *entry)) return false;
    }
  }

  // Looks at one counted entry; false when the matches are full.
  bool look_at(const Folder& folder, int dir_fd, const dirent& entry) {
    const std::string_view name(entry.d_name);
    // The listing's own type is not trusted: an entry whose metadata cannot
    // be read is counted as skipped, whatever it claims to be.
    struct stat status {};
    if (::fstatat(dir_fd, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      ++result_.skipped;
      return true;
    }
    const unsigned char kind = S_ISDIR(status.st_mode)   ? DT_DIR
                               : S_ISLNK(status.st_mode) ? DT_LNK
                               : S_ISREG(status.st_mode) ? DT_REG
                                                         : DT_UNKNOWN;
    switch (kind) {
      case DT_DIR:
        if (folder.depth < kMaxSearchDepth) {
          stack_.push_back(
              Folder{joined(folder.path, name), joined(folder.written, name), folder.depth + 1});
        } else {
          // Too deep a folder marks the result incomplete, but its siblings are still walked.
          result_.truncated = true;
        }
        return true;
      case DT_LNK:
        // Links are not followed, so they can neither form a loop nor lead out of the root.
        ++result_.skipped;
        return true;
      case DT_REG:
        break;
      default:
        return true;
    }
    if (!base::utf8::is_valid(name)) return true;
    if (lower_name(name).find(query_) == std::string::npos) return true;
    // Tested when a further match turns up, so filling the last slot does not by itself mark the
    // result truncated.
    if (result_.matches.size() >= kMaxSearchMatches) {
      result_.truncated = true;
      return false;
    }
    // The name was checked above, but the folders before it were not, so the whole path is
    // converted.
    result_.matches.push_back(FileMatch{.path = base::utf8::to_valid(joined(folder.written, name)),
                                        .size = static_cast<std::uint64_t>(status.st_size),
                                        .modified_ms = files_native::modified_ms(status)});
    return true;
  }

  std::string query_;
  std::vector<Folder> stack_;
  FileSearchResult result_;
};

}  // namespace

std::expected<FileSearchResult, JobError> search_filesystem(std::string_view root,
                                                            std::string_view query) {
  const std::string_view trimmed = base::unicode::trim(query);
  if (trimmed.empty() || base::utf8::count(trimmed) > kMaxSearchQueryChars) {
    return std::unexpected(JobError::Refused);
  }
  std::string wanted = core::to_lower(trimmed);
  const std::string written(root);
  struct stat status {};
  // The NUL test comes first because c_str() would end at that byte and lstat would examine a
  // shorter path.
  if (written.empty() || written.find('\0') != std::string::npos ||
      ::lstat(written.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    return std::unexpected(JobError::Refused);
  }
  auto resolved = canonical(written);
  if (!resolved) return std::unexpected(JobError::Refused);
  return Walk(std::move(wanted)).run(Folder{*std::move(resolved), written, 0});
}

}  // namespace kova::place_file_move
