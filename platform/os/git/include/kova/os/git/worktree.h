// Task worktrees of a repository and exclusive holds on working folders.
//
//   auto made = git::create_worktree(repository, "fix-login");
//   // <repository>/.kova/worktrees/fix-login on branch "fix-login", its
//   // start commit kept under "refs/kova/worktree-base/fix-login"
//   auto lease = git::WorkspaceLease::acquire(made->path);
//   if (!lease) return refused();   // someone else works there
//
// Names are checked by the caller (CodingName). Nothing here takes a lease
// of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova::os::git {

inline constexpr std::size_t kMaxListedWorktrees = 16;
inline constexpr std::size_t kMaxLeases = 16;

struct WorktreeEntry {
  std::string name;
  std::string path;
  friend bool operator==(const WorktreeEntry&, const WorktreeEntry&) = default;
};

struct CreatedWorktree {
  std::filesystem::path path;
  std::string base;  // the new worktree's head, as kept in its base ref
};

struct CreatedReceipt {
  std::string path;
  std::optional<std::string> head;
};

enum class WorktreeError : std::uint8_t {
  NotRepository = 0,
  PathExists = 1,
  BranchExists = 2,
  Missing = 3,
  Rejected = 4,  // git ran and refused
  Unavailable = 5,
};
// A removal's outcome packed into one number: a WorktreeError or this.
inline constexpr std::uint8_t kWorktreeRemoved = 6;

// <repository>/.kova/worktrees/<name>
[[nodiscard]] std::filesystem::path worktree_path(const std::filesystem::path& repository,
                                                  std::string_view name);
// "refs/kova/worktree-base/<name>"
[[nodiscard]] std::string worktree_base_ref(std::string_view name);
// The worktree folder as text, or nothing when it is not UTF-8.
[[nodiscard]] std::optional<std::string> derived_path_string(
    const std::filesystem::path& repository, std::string_view name);

// The folders in <repository>/.kova/worktrees (no links or files), at most
// 16, sorted by name; empty when that folder cannot be read; nothing when
// the repository is not a folder.
[[nodiscard]] std::optional<std::vector<WorktreeEntry>> list_worktrees(
    const std::filesystem::path& repository);

// A worktree on the new branch `name`, with its base ref.
[[nodiscard]] std::expected<CreatedWorktree, WorktreeError> create_worktree(
    const std::filesystem::path& repository, std::string_view name);

// The path and head of an existing worktree folder.
[[nodiscard]] std::optional<CreatedReceipt> created_receipt(
    const std::filesystem::path& repository, std::string_view name);

// "git worktree remove" without force: git refuses a worktree with changes.
// The branch and base ref stay.
[[nodiscard]] std::expected<void, WorktreeError> remove_worktree(
    const std::filesystem::path& repository, std::string_view name);

// One process-wide exclusive hold on a folder (by its canonical path); at
// most 16 at once. A lease covers exactly its folder, not what is inside.
class WorkspaceLease {
 public:
  // Nothing when the folder does not exist, is held already, or 16 are held.
  [[nodiscard]] static std::optional<WorkspaceLease> acquire(const std::filesystem::path& folder);

  WorkspaceLease(WorkspaceLease&& other) noexcept;
  WorkspaceLease& operator=(WorkspaceLease&&) = delete;
  WorkspaceLease(const WorkspaceLease&) = delete;
  WorkspaceLease& operator=(const WorkspaceLease&) = delete;
  ~WorkspaceLease();

  [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

 private:
  explicit WorkspaceLease(std::filesystem::path path) noexcept;
  std::filesystem::path path_;  // empty once moved from
};

}  // namespace kova::os::git
