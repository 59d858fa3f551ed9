// Candidate capture and the verified commit on real repositories.
#include "kova/os/git/candidate.h"

#include <gtest/gtest.h>

#include <string>

#include "git_fixture.h"
#include "kova/os/git/worktree.h"

namespace candidate_test {

namespace fs = std::filesystem;
using git_fixture::sh;
using git_fixture::sh_out;
using kova::contracts::coding::CodeCandidate;
using kova::os::git::GitFailure;

// Every test starts from the fixture repository with its one commit and a worktree "task" made
// from it. worktree_ is where the work happens, repo_ is the checkout whose branch is the target,
// and base_ is the commit both start at.
class Candidates : public git_fixture::GitRepo {
 protected:
  void SetUp() override {
    // The repository and its first commit have to exist before a worktree can be made from them.
    GitRepo::SetUp();
    auto made = kova::os::git::create_worktree(repo_, "task");
    ASSERT_TRUE(made.has_value());
    worktree_ = made->path;
    base_ = made->base;
  }

  fs::path worktree_;
  std::string base_;
};

TEST_F(Candidates, CaptureTakesTheWholeContentAndLeavesTheWorktreeAlone) {
  git_fixture::write_file(worktree_ / "c.txt", "committed\n");
  commit_all(worktree_, "second");
  git_fixture::write_file(worktree_ / "a.txt", "changed\n");    // uncommitted change
  git_fixture::write_file(worktree_ / "new.txt", "new\n");      // untracked
  fs::remove(worktree_ / "b.txt");                              // deleted
  git_fixture::write_file(worktree_ / "debug.log", "ignored\n");
  // Taken before the capture and compared after it: building the tree through the worktree's own
  // index would stage files and show up here as a changed status.
  const std::string status_before = sh_out(worktree_, "git status --porcelain");

  const auto candidate = kova::os::git::capture_candidate(repo_, "task");
  ASSERT_TRUE(candidate.has_value());
  EXPECT_EQ(candidate->base, base_);
  EXPECT_EQ(candidate->head, sh_out(worktree_, "git rev-parse HEAD"));
  EXPECT_EQ(candidate->target_head, base_);
  EXPECT_EQ(candidate->target_ref, "refs/heads/main");
  // b.txt is missing because it was deleted, debug.log because the fixture's .gitignore holds
  // *.log. c.txt comes from the commit, a.txt and new.txt from uncommitted work.
  EXPECT_EQ(sh_out(worktree_, "git ls-tree --name-only " + candidate->tree),
            ".gitignore\na.txt\nc.txt\nnew.txt");
  // The file holds "changed\n", but sh_out trims trailing newlines.
  EXPECT_EQ(sh_out(worktree_, "git show " + candidate->tree + ":a.txt"), "changed");
  EXPECT_EQ(sh_out(worktree_, "git status --porcelain"), status_before);
  EXPECT_TRUE(kova::os::git::candidate_matches(repo_, "task", *candidate));
}

TEST_F(Candidates, EachFieldChangedByOneCharacterStopsMatching) {
  git_fixture::write_file(worktree_ / "a.txt", "changed\n");
  const auto candidate = kova::os::git::capture_candidate(repo_, "task");
  ASSERT_TRUE(candidate.has_value());
  // Pointers to members let one loop alter each field in turn, on a fresh copy each time, so a
  // mismatch has a single cause.
  std::string CodeCandidate::*fields[] = {&CodeCandidate::base, &CodeCandidate::tree,
                                          &CodeCandidate::head, &CodeCandidate::target_head,
                                          &CodeCandidate::target_ref};
  for (auto field : fields) {
    CodeCandidate changed = *candidate;
    char& last = (changed.*field).back();
    // The new character differs from the old one whatever it was: an id ending in 0 ends in 1, and
    // "refs/heads/main" becomes "refs/heads/mai0".
    last = last == '0' ? '1' : '0';
    EXPECT_FALSE(kova::os::git::candidate_matches(repo_, "task", changed));
  }
  // A new commit on the repository's branch moves the target head.
  git_fixture::write_file(repo_ / "z.txt", "z\n");
  // Only the repository's own checkout moves here. The worktree under .kova is left out of the
  // commit and keeps its content, so the target head alone breaks the match.
  commit_all(repo_, "moved");
  EXPECT_FALSE(kova::os::git::candidate_matches(repo_, "task", *candidate));
}

// Each obstacle is undone before the next one is set up, so every refusal comes from one cause.
TEST_F(Candidates, CaptureFailures) {
  // A worktree switched away from its own branch.
  ASSERT_TRUE(sh(worktree_, "git checkout -q -b elsewhere"));
  EXPECT_EQ(kova::os::git::capture_candidate(repo_, "task").error(), GitFailure::Failed);
  ASSERT_TRUE(sh(worktree_, "git checkout -q task"));
  const auto candidate = kova::os::git::capture_candidate(repo_, "task");
  ASSERT_TRUE(candidate.has_value());
  ASSERT_TRUE(sh(worktree_, "git checkout -q elsewhere"));
  // "elsewhere" was branched from the same commit and holds the same files, so the branch name
  // alone decides.
  EXPECT_FALSE(kova::os::git::candidate_matches(repo_, "task", *candidate));
  ASSERT_TRUE(sh(worktree_, "git checkout -q task"));

  // The repository on a detached head.
  ASSERT_TRUE(sh(repo_, "git checkout -q --detach"));
  // With a detached head there is no branch that could become the candidate's target_ref.
  EXPECT_EQ(kova::os::git::capture_candidate(repo_, "task").error(), GitFailure::Failed);
  ASSERT_TRUE(sh(repo_, "git checkout -q main"));

  // A submodule entry in the worktree: a nested repository, added.
  ASSERT_TRUE(sh(worktree_, "git init -q sub && git -C sub commit -q --allow-empty -m x"
                            " && git add sub && git commit -q -m sub"));
  // Git records the nested repository as a link to a commit, not as file content.
  EXPECT_EQ(kova::os::git::capture_candidate(repo_, "task").error(), GitFailure::Failed);
}

TEST_F(Candidates, AMissingBaseRefFallsBackToTheTargetHead) {
  git_fixture::write_file(repo_ / "z.txt", "z\n");
  // Moving main away from base_ first is what makes the fallback visible. Without this commit the
  // target head and the deleted base would be the same id.
  commit_all(repo_, "moved");
  ASSERT_TRUE(sh(repo_, "git update-ref -d refs/kova/worktree-base/task"));
  const auto candidate = kova::os::git::capture_candidate(repo_, "task");
  ASSERT_TRUE(candidate.has_value());
  EXPECT_NE(candidate->base, base_);
  EXPECT_EQ(candidate->base, candidate->target_head);
  EXPECT_EQ(candidate->target_head, sh_out(repo_, "git rev-parse HEAD"));
}

TEST_F(Candidates, TheVerifiedCommitIsFixedByTheCandidate) {
  git_fixture::write_file(worktree_ / "a.txt", "changed\n");
  const auto candidate = kova::os::git::capture_candidate(repo_, "task");
  ASSERT_TRUE(candidate.has_value());
  const auto first = kova::os::git::commit_verified_candidate(worktree_.string(), *candidate);
  // A commit id covers its dates and identity, so equal ids from two calls mean that nothing in
  // the commit depends on the call.
  const auto second = kova::os::git::commit_verified_candidate(worktree_.string(), *candidate);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first, second);
  // The fixture sets GIT_AUTHOR_NAME and GIT_COMMITTER_NAME to "Test", so seeing Kova here shows
  // that the commit sets its own identity over the environment.
  EXPECT_EQ(sh_out(repo_, "git show -s --format='%T %P %an %ae %cn %s' " + *first),
            candidate->tree + " " + candidate->head + " Kova kova@localhost Kova " +
                "Kova: verified candidate");
  // The committer date is taken from the parent commit, not from the clock, which keeps the id the
  // same on a later run.
  EXPECT_EQ(sh_out(repo_, "git show -s --format=%cI " + *first),
            sh_out(repo_, "git show -s --format=%cI " + candidate->head));
  // On no branch.
  EXPECT_EQ(sh_out(repo_, "git branch --contains " + *first), "");
}

TEST_F(Candidates, DiffRunsFromTheRepositoryHeadToTheTree) {
  git_fixture::write_file(worktree_ / "a.txt", "changed\n");
  const auto diff = kova::os::git::read_candidate_diff(repo_, "task");
  ASSERT_TRUE(diff.has_value());
  // The first commit wrote "one\n" to a.txt. The change was never committed, so the diff has to
  // read the captured tree and not the worktree's head.
  EXPECT_NE(diff->diff.text.find("-one\n+changed\n"), std::string::npos);
  EXPECT_FALSE(diff->diff.truncated);
}

}  // namespace candidate_test
