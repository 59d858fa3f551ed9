// An agent's result pinned as a candidate, and the one commit it becomes.
//
//   auto candidate = git::capture_candidate(repository, "fix-login");
//   ...
//   if (!git::candidate_matches(repository, "fix-login", *candidate)) refuse();
//   auto commit = git::commit_verified_candidate(worktree, *candidate);
//
// A capture stages the worktree's whole content (uncommitted changes too,
// ignored files not) into a private index: the worktree's own index, files
// and branch stay as they are; only objects enter the object store.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "kova/contracts/code.h"
#include "kova/os/git/runner.h"

namespace kova::os::git {

// The author and committer of every verified commit.
inline constexpr std::string_view kVerifiedCommitName = "Kova";
inline constexpr std::string_view kVerifiedCommitEmail = "kova@localhost";
inline constexpr std::string_view kVerifiedCommitMessage = "Kova: verified candidate";

struct CandidateDiff {
  contracts::coding::CodeCandidate candidate;
  CommandOutput diff;
};

// The tree id of everything in the work tree of `directory`; Failed for a
// submodule entry.
[[nodiscard]] std::expected<std::string, GitFailure> capture_tree(std::string_view directory);

// The commit kept in the base ref of the branch the worktree is on.
[[nodiscard]] std::expected<std::string, GitFailure> read_worktree_base(
    std::string_view worktree);

// The candidate of worktree `name`: Failed when the repository is on a
// detached head or the worktree left its own branch; a missing base ref
// gives the repository's head as base.
[[nodiscard]] std::expected<contracts::coding::CodeCandidate, GitFailure> capture_candidate(
    const std::filesystem::path& repository, std::string_view name);

// A valid candidate equal, field by field, to a fresh capture.
[[nodiscard]] bool candidate_matches(const std::filesystem::path& repository,
                                     std::string_view name,
                                     const contracts::coding::CodeCandidate& candidate);

// A fresh capture with the binary patch from the repository's head to its
// tree.
[[nodiscard]] std::expected<CandidateDiff, GitFailure> read_candidate_diff(
    const std::filesystem::path& repository, std::string_view name);

// The commit of the candidate's tree on its head, dated with the head's
// committer date: the same candidate always gives the same id. It is put on
// no branch.
[[nodiscard]] std::expected<std::string, GitFailure> commit_verified_candidate(
    std::string_view worktree, const contracts::coding::CodeCandidate& candidate);

}  // namespace kova::os::git
