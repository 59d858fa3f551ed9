// Verification copies, the trust rule and the fast-forward acceptance on
// real repositories.
#include "kova/os/git/verification.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "git_fixture.h"
#include "kova/os/git/candidate.h"
#include "kova/os/git/worktree.h"

namespace verification_test {

namespace fs = std::filesystem;
using git_fixture::sh;
using git_fixture::sh_out;
using kova::contracts::coding::CodeCandidate;
using kova::os::git::AcceptError;
using kova::os::git::VerificationCopy;
using kova::os::git::VerificationTrust;
using kova::os::git::WorkspaceLease;

// Adds a worktree on request, not in SetUp, because some tests make worktrees under names of their
// own.
class Verification : public git_fixture::GitRepo {
 protected:
  void make_worktree() {
    auto made = kova::os::git::create_worktree(repo_, "task");
    ASSERT_TRUE(made.has_value());
    worktree_ = made->path;
  }

  // The worktree's current content as a candidate.
  CodeCandidate capture() {
    // ASSERT_TRUE works only in functions returning void. A failed capture is therefore recorded
    // as a failure, and the test goes on with an empty candidate.
    auto candidate = kova::os::git::capture_candidate(repo_, "task");
    EXPECT_TRUE(candidate.has_value());
    return candidate.value_or(CodeCandidate{});
  }

  fs::path worktree_;
};

TEST_F(Verification, TrustRuleOnlyWhenTheTargetHeadHasTheCapabilitiesFile) {
  make_worktree();
  git_fixture::write_file(worktree_ / "package.json", "{}\n");
  const CodeCandidate without_rule = capture();
  EXPECT_EQ(kova::os::git::check_verification_trust(repo_, without_rule, "make check"),
            VerificationTrust::Allowed);

  git_fixture::write_file(repo_ / "architecture" / "capabilities.json", "{}\n");
  // The file has to be committed before the worktree is made and the candidates are captured,
  // since the rule looks at the target head and not at files lying in the checkout.
  commit_all(repo_, "rule");
  auto made = kova::os::git::create_worktree(repo_, "ruled");
  ASSERT_TRUE(made.has_value());
  git_fixture::write_file(made->path / "package.json", "{}\n");
  const auto protected_change = kova::os::git::capture_candidate(repo_, "ruled");
  ASSERT_TRUE(protected_change.has_value());
  // The first candidate keeps its package.json after this removal, because its content is stored
  // as a tree. The second one then differs from the target only in src/main.c.
  ASSERT_TRUE(sh(made->path, "rm package.json"));
  git_fixture::write_file(made->path / "src" / "main.c", "int main;\n");
  const auto other_change = kova::os::git::capture_candidate(repo_, "ruled");
  ASSERT_TRUE(other_change.has_value());

  struct Case {
    const CodeCandidate* candidate;
    const char* command;
    VerificationTrust trust;
  };
  // A change to package.json is refused with either verify command. The other change passes with
  // these two commands only, compared exactly: one trailing space in "pnpm verify " is enough for
  // a refusal.
  const Case cases[] = {
      {&*protected_change, "pnpm verify", VerificationTrust::Refused},
      {&*protected_change, "node scripts/verify.mjs", VerificationTrust::Refused},
      {&*other_change, "pnpm verify", VerificationTrust::Allowed},
      {&*other_change, "node scripts/verify.mjs", VerificationTrust::Allowed},
      {&*other_change, "make check", VerificationTrust::Refused},
      {&*other_change, "pnpm verify ", VerificationTrust::Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(kova::os::git::check_verification_trust(repo_, *c.candidate, c.command), c.trust);
  }
}

TEST_F(Verification, CopyHoldsTheVerifiedCommitAndGoesAwayCompletely) {
  make_worktree();
  git_fixture::write_file(worktree_ / "a.txt", "changed\n");
  const CodeCandidate candidate = capture();
  // The commit is fixed by the candidate, so making it here gives the id that the copy must have
  // checked out later.
  const auto commit = kova::os::git::commit_verified_candidate(worktree_.string(), candidate);
  ASSERT_TRUE(commit.has_value());
  std::string copy_path;
  {
    // The copy is created while someone holds the worktree, so making one must not depend on
    // taking that lease. At the end of the scope the copy goes first and the lease after it.
    auto lease = WorkspaceLease::acquire(worktree_);
    ASSERT_TRUE(lease.has_value());
    auto copy = VerificationCopy::create(repo_, "task", candidate);
    ASSERT_TRUE(copy.has_value());
    copy_path = copy->path();
    const fs::path folder = fs::path(copy_path).parent_path();
    EXPECT_EQ(folder.parent_path(), repo_ / ".kova" / "verification");
    EXPECT_TRUE(folder.filename().string().starts_with(".tmp"));
    // ".tmp" and six more characters make 10, so each copy gets a folder name of its own.
    EXPECT_EQ(folder.filename().string().size(), 10U);
    EXPECT_EQ(fs::path(copy_path).filename(), "candidate");
    EXPECT_EQ(sh_out(copy_path, "git rev-parse HEAD"), *commit);
    // symbolic-ref fails on a detached head, so the copy is on no branch and work in it cannot
    // move one.
    EXPECT_FALSE(sh(copy_path, "git symbolic-ref -q HEAD"));
    EXPECT_EQ(git_fixture::read_text(fs::path(copy_path) / "a.txt"), "changed\n");
    EXPECT_TRUE(copy->matches_tree());
    // The copy is registered with git as a worktree. Removing it therefore means clearing that
    // entry as well as the folder, and both are checked after the scope.
    EXPECT_NE(sh_out(repo_, "git worktree list").find(copy_path), std::string::npos);
  }
  // The parent is checked, so the temporary folder has to be gone too, not only "candidate" inside
  // it.
  EXPECT_FALSE(fs::exists(fs::path(copy_path).parent_path()));
  EXPECT_EQ(sh_out(repo_, "git worktree list").find(copy_path), std::string::npos);
  EXPECT_TRUE(WorkspaceLease::acquire(worktree_).has_value());
}

TEST_F(Verification, CopyRefusals) {
  make_worktree();
  git_fixture::write_file(worktree_ / "a.txt", "changed\n");
  const CodeCandidate candidate = capture();
  // The worktree moves on after the capture, so the candidate no longer describes it and no copy
  // is made.
  git_fixture::write_file(worktree_ / "a.txt", "changed again\n");
  EXPECT_EQ(VerificationCopy::create(repo_, "task", candidate).error(),
            kova::os::git::GitFailure::Failed);

  // Captured again so that the link below is the only reason left for a refusal.
  const CodeCandidate fresh = capture();
  kova::testkit::TempDir elsewhere;
  // A copy made through this link would land outside the repository. The folder it points to must
  // still be empty afterwards.
  fs::create_directory_symlink(elsewhere.path(), repo_ / ".kova" / "verification");
  EXPECT_EQ(VerificationCopy::create(repo_, "task", fresh).error(),
            kova::os::git::GitFailure::Failed);
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST_F(Verification, AcceptanceRefusals) {
  make_worktree();
  // Nothing changed yet.
  EXPECT_EQ(kova::os::git::accept_candidate(repo_, "task", capture()).error(),
            AcceptError::Unchanged);

  git_fixture::write_file(worktree_ / "a.txt", "changed\n");
  commit_all(worktree_, "work");
  const CodeCandidate candidate = capture();
  {
    // The lease lives to the end of the block, so acceptance finds the worktree in use. The next
    // block does the same with the repository folder.
    const auto agent = WorkspaceLease::acquire(worktree_);
    EXPECT_EQ(kova::os::git::accept_candidate(repo_, "task", candidate).error(),
              AcceptError::Refused);
  }
  {
    const auto other = WorkspaceLease::acquire(repo_);
    EXPECT_EQ(kova::os::git::accept_candidate(repo_, "task", candidate).error(),
              AcceptError::Refused);
  }
  git_fixture::write_file(repo_ / "b.txt", "dirty\n");
  // b.txt is tracked, so a local change to it blocks acceptance although the candidate does not
  // touch that file.
  EXPECT_EQ(kova::os::git::accept_candidate(repo_, "task", candidate).error(),
            AcceptError::TargetDirty);
  // Restored so that the refusals below cannot come from a dirty checkout.
  ASSERT_TRUE(sh(repo_, "git checkout -q -- b.txt"));

  // The branch moved: the old candidate no longer matches, and a fresh one
  // fails the ancestry check.
  git_fixture::write_file(repo_ / "z.txt", "z\n");
  // The worktree's branch still starts at the old commit, so main can no longer be fast-forwarded
  // to it.
  commit_all(repo_, "moved");
  EXPECT_EQ(kova::os::git::accept_candidate(repo_, "task", candidate).error(),
            AcceptError::Refused);
  EXPECT_EQ(kova::os::git::accept_candidate(repo_, "task", capture()).error(),
            AcceptError::Refused);
  // Leases were given back on every path.
  EXPECT_TRUE(WorkspaceLease::acquire(repo_).has_value());
  EXPECT_TRUE(WorkspaceLease::acquire(worktree_).has_value());
}

// A candidate that stops ignoring a path and adds a file there, or one that
// adds where an untracked file lies, is refused as long as the checkout
// holds something git does not track in its way, ignored or not: the file
// stays as it was and the branch does not move. Untracked files elsewhere
// do not block.
TEST_F(Verification, AcceptanceNeverWritesOverAFileGitDoesNotTrack) {
  struct Case {
    const char* name;
    const char* kept;                  // the untracked file in the checkout
    const char* written;               // the file the candidate adds
    std::optional<AcceptError> error;  // none: accepted
  };
  // The fixture ignores *.log. The accepted row comes last because it brings the emptied
  // .gitignore into main, after which a .log file would be merely untracked and no longer ignored.
  const Case cases[] = {
      {"an ignored file at the added path", "secret.log", "secret.log", AcceptError::TargetDirty},
      {"an ignored file where a folder is added", "build.log", "build.log/out.txt",
       AcceptError::TargetDirty},
      {"an ignored folder at the added path", "cache.log/data", "cache.log",
       AcceptError::TargetDirty},
      {"an ignored file whose name git quotes", "заметки \"1\".log", "заметки \"1\".log",
       AcceptError::TargetDirty},
      {"an untracked file at the added path", "notes.txt", "notes.txt", AcceptError::TargetDirty},
      {"an ignored file elsewhere", "keep.log", "other.log", std::nullopt},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A refused case leaves its worktree and branch behind, so each row needs a new name.
    const std::string name = "task" + std::to_string(++n);
    auto made = kova::os::git::create_worktree(repo_, name);
    ASSERT_TRUE(made.has_value());
    // Emptying .gitignore lets the candidate track a .log file that the target checkout still
    // ignores.
    git_fixture::write_file(made->path / ".gitignore", "");
    git_fixture::write_file(made->path / c.written, "theirs\n");
    const auto candidate = kova::os::git::capture_candidate(repo_, name);
    ASSERT_TRUE(candidate.has_value());
    git_fixture::write_file(repo_ / c.kept, "mine\n");
    const std::string head = sh_out(repo_, "git rev-parse HEAD");

    const auto accepted = kova::os::git::accept_candidate(repo_, name, *candidate);
    // Checked before the outcome is looked at, since the user's file must survive an accepted
    // candidate as well as a refused one.
    EXPECT_EQ(git_fixture::read_text(repo_ / c.kept), "mine\n");
    if (c.error) {
      ASSERT_FALSE(accepted.has_value());
      EXPECT_EQ(accepted.error(), *c.error);
      EXPECT_EQ(sh_out(repo_, "git rev-parse HEAD"), head);
    } else {
      ASSERT_TRUE(accepted.has_value());
      EXPECT_EQ(git_fixture::read_text(repo_ / c.written), "theirs\n");
    }
    // Removes the first path component, so "cache.log/data" takes the whole folder cache.log with
    // it and the next row starts without leftovers.
    fs::remove_all(repo_ / fs::path(c.kept).begin()->string());
  }
}

TEST_F(Verification, AcceptanceFastForwardsToTheVerifiedCommit) {
  make_worktree();
  git_fixture::write_file(worktree_ / "a.txt", "changed\n");
  commit_all(worktree_, "work");
  // One change is committed and one is not: the candidate's head is the "work" commit, while its
  // tree also holds new.txt.
  git_fixture::write_file(worktree_ / "new.txt", "uncommitted\n");
  git_fixture::write_file(repo_ / "untracked.txt", "does not block\n");
  const CodeCandidate candidate = capture();
  std::string verified;
  {
    // The copy is needed only for the id of its checked-out commit. It is removed at the end of
    // the block, before acceptance starts.
    auto copy = VerificationCopy::create(repo_, "task", candidate);
    ASSERT_TRUE(copy.has_value());
    verified = sh_out(copy->path(), "git rev-parse HEAD");
  }
  const auto accepted = kova::os::git::accept_candidate(repo_, "task", candidate);
  ASSERT_TRUE(accepted.has_value());
  EXPECT_EQ(accepted->head_before, candidate.target_head);
  // What lands on the branch is the very commit that the copy had checked out, not a new one with
  // the same content.
  EXPECT_EQ(accepted->head_after, verified);
  EXPECT_TRUE(accepted->merged);
  EXPECT_EQ(sh_out(repo_, "git rev-parse HEAD"), verified);
  // The branch itself moved and is still checked out; the head is not detached.
  EXPECT_EQ(sh_out(repo_, "git symbolic-ref HEAD"), "refs/heads/main");
  // One parent means that no merge commit was made: the target head is followed by "work", and
  // that by the verified commit.
  EXPECT_EQ(sh_out(repo_, "git show -s --format='%P|%s' HEAD"),
            candidate.head + "|Kova: verified candidate");
  // The checkout's files are updated along with the branch.
  EXPECT_EQ(git_fixture::read_text(repo_ / "new.txt"), "uncommitted\n");
  // The worktree and its branch stay as they were.
  EXPECT_EQ(sh_out(worktree_, "git rev-parse HEAD"), candidate.head);
}

}  // namespace verification_test
