/*
 * Creates, lists and removes task worktrees by running git in the repository, and keeps the table
 * of folders leased in this process. No record of worktrees is held: paths and base refs are
 * derived from the name each time, and the state is read from disk and git. The lease table is the
 * one piece of shared state; an entry is added by acquire and taken out by the destructor of the
 * lease that owns it, both under the table's mutex.
 */
#include "kova/os/git/worktree.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <system_error>

#include "kova/base/utf8.h"
#include "kova/os/git/runner.h"

namespace kova::os::git {
namespace {

// read_worktree_base looks for refs under this prefix. If it changes, refs already written are no
// longer found, and capture_candidate falls back to the target's head as base.
constexpr std::string_view kBaseRefPrefix = "refs/kova/worktree-base/";

// Follows links, so a link to a folder counts as a folder here, unlike in list_worktrees.
bool is_folder(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A link whose target is gone counts as missing.
bool exists_following_links(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

struct LeaseTable {
  std::mutex mutex;
  std::vector<std::filesystem::path> held;  // guarded by mutex
};

// The folders leased in this process, at most 16.
LeaseTable& LEASES() {
  // Made on first use, which the language guarantees happens once even with several threads.
  static LeaseTable table;
  return table;
}

}  // namespace

std::filesystem::path worktree_path(const std::filesystem::path& repository,
                                    std::string_view name) {
  return repository / ".kova" / "worktrees" / std::string(name);
}

std::string worktree_base_ref(std::string_view name) {
  return std::string(kBaseRefPrefix) + std::string(name);
}

std::optional<std::string> derived_path_string(const std::filesystem::path& repository,
                                               std::string_view name) {
  std::string text = worktree_path(repository, name).string();
  if (!base::utf8::is_valid(text)) return std::nullopt;
  return text;
}

std::optional<std::vector<WorktreeEntry>> list_worktrees(const std::filesystem::path& repository) {
  if (!is_folder(repository)) return std::nullopt;
  const std::filesystem::path folder = repository / ".kova" / "worktrees";
  std::vector<WorktreeEntry> entries;
  DIR* dir = ::opendir(folder.c_str());
  // The folder is absent until a first worktree is made, so this is an empty list and not a
  // failure.
  if (dir == nullptr) return entries;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    // Stops at 16 accepted folders in the order readdir gives them. Sorting comes afterwards, so
    // with more than 16 the result need not hold the first names of the alphabet.
    if (entries.size() == kMaxListedWorktrees) break;
    const std::filesystem::path path = folder / std::string(name);
    bool directory = false;
    // Some file systems do not report a type. The fallback uses lstat so that a link is left out
    // either way.
    if (entry->d_type != DT_UNKNOWN) {
      directory = entry->d_type == DT_DIR;
    } else {
      struct stat info {};
      directory = ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    if (!directory) continue;
    if (!base::utf8::is_valid(name) || !base::utf8::is_valid(path.native())) continue;
    entries.push_back({.name = std::string(name), .path = path.string()});
  }
  ::closedir(dir);
  std::ranges::sort(entries, {}, &WorktreeEntry::name);
  return entries;
}

// Nothing is changed until `worktree add`. A failure after that step leaves the folder and branch
// in place, so a second call with the same name answers PathExists.
std::expected<CreatedWorktree, WorktreeError> create_worktree(
    const std::filesystem::path& repository, std::string_view name) {
  if (!is_folder(repository)) return std::unexpected(WorktreeError::NotRepository);
  const std::string repo = repository.string();
  if (!run_git(repo, {"rev-parse", "--git-dir"})) {
    return std::unexpected(WorktreeError::NotRepository);
  }
  const std::filesystem::path path = worktree_path(repository, name);
  if (exists_following_links(path)) return std::unexpected(WorktreeError::PathExists);
  // Success means the branch is there. A run that fails for another reason passes this check, but
  // `worktree add -b` refuses an existing branch itself.
  if (run_git(repo, {"rev-parse", "--verify", "refs/heads/" + std::string(name)})) {
    return std::unexpected(WorktreeError::BranchExists);
  }
  if (!base::utf8::is_valid(path.native())) return std::unexpected(WorktreeError::Unavailable);
  if (const auto added = run_git(repo, {"worktree", "add", "-b", std::string(name), path.string()});
      !added) {
    return std::unexpected(added.error() == GitFailure::Failed ? WorktreeError::Rejected
                                                               : WorktreeError::Unavailable);
  }
  std::optional<std::string> head;
  if (is_folder(path)) head = read_head_commit(path.string());
  if (!head) return std::unexpected(WorktreeError::Unavailable);
  // The branch moves on with each commit while this ref keeps the start, which capture_candidate
  // later uses as base. It also overwrites a ref left by a removed worktree of the same name.
  if (!run_git(repo, {"update-ref", worktree_base_ref(name), *head})) {
    return std::unexpected(WorktreeError::Unavailable);
  }
  return CreatedWorktree{.path = path, .base = std::move(*head)};
}

std::optional<CreatedReceipt> created_receipt(const std::filesystem::path& repository,
                                              std::string_view name) {
  const std::filesystem::path path = worktree_path(repository, name);
  if (!is_folder(path) || !base::utf8::is_valid(path.native())) return std::nullopt;
  // The head can be nothing while the receipt exists, when the folder is there but git cannot name
  // its commit.
  return CreatedReceipt{.path = path.string(), .head = read_head_commit(path.string())};
}

std::expected<void, WorktreeError> remove_worktree(const std::filesystem::path& repository,
                                                   std::string_view name) {
  if (!is_folder(repository)) return std::unexpected(WorktreeError::NotRepository);
  const std::filesystem::path path = worktree_path(repository, name);
  if (!exists_following_links(path)) return std::unexpected(WorktreeError::Missing);
  if (!base::utf8::is_valid(path.native())) return std::unexpected(WorktreeError::Unavailable);
  if (const auto removed = run_git(repository.string(), {"worktree", "remove", path.string()});
      !removed) {
    return std::unexpected(removed.error() == GitFailure::Failed ? WorktreeError::Rejected
                                                                 : WorktreeError::Unavailable);
  }
  // Git's success is not taken alone: the folder must be gone too.
  if (exists_following_links(path)) return std::unexpected(WorktreeError::Unavailable);
  return {};
}

// -- leases ----------------------------------------------------------------

std::optional<WorkspaceLease> WorkspaceLease::acquire(const std::filesystem::path& folder) {
  std::error_code error;
  // Resolves links and "..", so that two spellings of one folder meet in the same table entry.
  // Without this both could be leased at once.
  std::filesystem::path canonical = std::filesystem::canonical(folder, error);
  if (error) return std::nullopt;
  LeaseTable& table = LEASES();
  const std::lock_guard lock(table.mutex);
  // The search and the insertion share one lock; otherwise two threads could both find the folder
  // free.
  if (std::ranges::find(table.held, canonical) != table.held.end()) return std::nullopt;
  if (table.held.size() >= kMaxLeases) return std::nullopt;
  table.held.push_back(canonical);
  return WorkspaceLease(std::move(canonical));
}

WorkspaceLease::WorkspaceLease(std::filesystem::path path) noexcept : path_(std::move(path)) {}

WorkspaceLease::WorkspaceLease(WorkspaceLease&& other) noexcept : path_(std::move(other.path_)) {
  // Leaves the hold with the new object alone; otherwise the old one's destructor would release it
  // early.
  other.path_.clear();
}

WorkspaceLease::~WorkspaceLease() {
  if (path_.empty()) return;
  LeaseTable& table = LEASES();
  const std::lock_guard lock(table.mutex);
  // Compares the path stored at acquire and does not resolve it again, so the hold is released
  // even if the folder has been deleted since.
  std::erase(table.held, path_);
}

}  // namespace kova::os::git
