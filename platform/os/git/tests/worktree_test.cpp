// Task worktrees and workspace leases on real repositories.
#include "kova/os/git/worktree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "git_fixture.h"

namespace worktree_test {

namespace fs = std::filesystem;
using git_fixture::sh;
using git_fixture::sh_out;
using kova::os::git::WorkspaceLease;
using kova::os::git::WorktreeError;

class Worktrees : public git_fixture::GitRepo {};

TEST_F(Worktrees, CreateMakesTheFolderBranchAndBaseRef) {
  const auto made = kova::os::git::create_worktree(repo_, "task-1");
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(made->path, repo_ / ".kova" / "worktrees" / "task-1");
  EXPECT_EQ(made->base, sh_out(repo_, "git rev-parse HEAD"));
  EXPECT_EQ(sh_out(made->path, "git symbolic-ref --short HEAD"), "task-1");
  // The starting commit is also kept under a ref of its own, so it can still be found after the
  // task's branch has moved on.
  EXPECT_EQ(sh_out(repo_, "git rev-parse refs/kova/worktree-base/task-1"), made->base);

  // The receipt is looked up by name from the repository alone and has to agree with what
  // create_worktree returned. A name without a worktree gives none.
  const auto receipt = kova::os::git::created_receipt(repo_, "task-1");
  ASSERT_TRUE(receipt.has_value());
  EXPECT_EQ(receipt->path, made->path.string());
  EXPECT_EQ(receipt->head, made->base);
  EXPECT_FALSE(kova::os::git::created_receipt(repo_, "other").has_value());
  EXPECT_EQ(kova::os::git::derived_path_string(repo_, "task-1"), made->path.string());
}

TEST_F(Worktrees, CreateRefusals) {
  kova::testkit::TempDir plain;
  // A plain folder and a path that does not exist are reported alike.
  EXPECT_EQ(kova::os::git::create_worktree(plain.path(), "a").error(), WorktreeError::NotRepository);
  EXPECT_EQ(kova::os::git::create_worktree(repo_ / "missing", "a").error(),
            WorktreeError::NotRepository);
  // An existing folder is found before the branch is looked at.
  ASSERT_TRUE(sh(repo_, "git branch taken && mkdir -p .kova/worktrees/taken"));
  EXPECT_EQ(kova::os::git::create_worktree(repo_, "taken").error(), WorktreeError::PathExists);
  // Only the folder goes; the branch "taken" stays and becomes the one remaining obstacle.
  ASSERT_TRUE(sh(repo_, "rmdir .kova/worktrees/taken"));
  EXPECT_EQ(kova::os::git::create_worktree(repo_, "taken").error(), WorktreeError::BranchExists);
}

TEST_F(Worktrees, RemoveKeepsBranchAndBaseAndRefusesChanges) {
  ASSERT_TRUE(kova::os::git::create_worktree(repo_, "t").has_value());
  const fs::path path = kova::os::git::worktree_path(repo_, "t");
  EXPECT_EQ(kova::os::git::remove_worktree(repo_, "nobody").error(), WorktreeError::Missing);

  git_fixture::write_file(path / "a.txt", "changed\n");
  // The changed a.txt exists nowhere else, so removal is refused and the folder stays.
  EXPECT_EQ(kova::os::git::remove_worktree(repo_, "t").error(), WorktreeError::Rejected);
  EXPECT_TRUE(fs::exists(path));

  // With the change undone the same call succeeds, so the change was the only obstacle.
  ASSERT_TRUE(sh(path, "git checkout -q -- a.txt"));
  ASSERT_TRUE(kova::os::git::remove_worktree(repo_, "t").has_value());
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(sh(repo_, "git rev-parse --verify refs/heads/t"));
  EXPECT_TRUE(sh(repo_, "git rev-parse --verify refs/kova/worktree-base/t"));
  // Removal keeps the branch, so the name cannot be used for a new worktree while that branch
  // exists.
  EXPECT_EQ(kova::os::git::create_worktree(repo_, "t").error(), WorktreeError::BranchExists);
}

TEST_F(Worktrees, ListGivesAtMostSixteenFoldersSortedByName) {
  // A repository without any worktrees gives an empty list, while a missing repository gives no
  // value at all.
  EXPECT_EQ(kova::os::git::list_worktrees(repo_), std::vector<kova::os::git::WorktreeEntry>{});
  EXPECT_FALSE(kova::os::git::list_worktrees(repo_ / "missing").has_value());

  const fs::path folder = repo_ / ".kova" / "worktrees";
  // Plain folders are enough, as the listing goes by what lies in the directory. Of the four
  // entries made here the file and the link are left out, and "b" is created before "a" so that
  // the order has to come from sorting.
  fs::create_directories(folder / "b");
  fs::create_directories(folder / "a");
  git_fixture::write_file(folder / "file", "x");
  fs::create_directory_symlink(folder / "a", folder / "link");
  auto two = kova::os::git::list_worktrees(repo_);
  ASSERT_TRUE(two.has_value());
  ASSERT_EQ(two->size(), 2U);
  EXPECT_EQ((*two)[0].name, "a");
  EXPECT_EQ((*two)[0].path, (folder / "a").string());
  EXPECT_EQ((*two)[1].name, "b");

  // Starting at 100 gives all names the same length, w100 to w117. With "a" and "b" that makes 20
  // folders, four over the limit.
  for (int i = 0; i < 18; ++i) fs::create_directories(folder / ("w" + std::to_string(100 + i)));
  const auto listed = kova::os::git::list_worktrees(repo_);
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->size(), 16U);
  EXPECT_TRUE(std::ranges::is_sorted(*listed, {}, &kova::os::git::WorktreeEntry::name));
  for (const auto& entry : *listed) EXPECT_NE(entry.name, "link");
}

TEST(WorkspaceLease, OneHolderPerFolderAtMostSixteen) {
  kova::testkit::TempDir temp;
  const fs::path dir = temp.path() / "work";
  fs::create_directories(dir);
  fs::create_directory_symlink(dir, temp.path() / "via-link");
  {
    auto lease = WorkspaceLease::acquire(dir);
    ASSERT_TRUE(lease.has_value());
    // A lease belongs to the folder and not to the spelling of its path: the link and the trailing
    // "." both lead to the one already held.
    EXPECT_FALSE(WorkspaceLease::acquire(temp.path() / "via-link").has_value());
    EXPECT_FALSE(WorkspaceLease::acquire(dir / "." ).has_value());
    // A folder inside a leased one is a folder of its own.
    fs::create_directories(dir / "inner");
    // This lease is a temporary and is given back at the end of the statement.
    EXPECT_TRUE(WorkspaceLease::acquire(dir / "inner").has_value());
  }
  EXPECT_FALSE(WorkspaceLease::acquire(temp.path() / "missing").has_value());

  std::vector<WorkspaceLease> held;
  for (int i = 0; i < 16; ++i) {
    fs::create_directories(temp.path() / std::to_string(i));
    auto lease = WorkspaceLease::acquire(temp.path() / std::to_string(i));
    ASSERT_TRUE(lease.has_value());
    // Moved into the vector so that the lease outlives the loop pass; otherwise each one would be
    // given back before the next is taken.
    held.push_back(std::move(*lease));
  }
  // The lease on dir ended with the block above, so only the limit of sixteen can refuse it here.
  EXPECT_FALSE(WorkspaceLease::acquire(dir).has_value());
  // Destroying one lease frees a place, and the same call then succeeds.
  held.pop_back();
  EXPECT_TRUE(WorkspaceLease::acquire(dir).has_value());
}

}  // namespace worktree_test
