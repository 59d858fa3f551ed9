// The two gates between an agent's result and the user's branch.
//
//   auto copy = git::VerificationCopy::create(repository, "fix-login", candidate);
//   // run the verify command in copy->path(), then check copy->matches_tree()
//   auto accepted = git::accept_candidate(repository, "fix-login", candidate);
//
// A verification copy is a detached checkout, in <repository>/.kova/
// verification, of exactly the commit acceptance would fast-forward to.
// Acceptance holds the repository's and the worktree's leases throughout.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kova/contracts/code.h"
#include "kova/os/git/runner.h"
#include "kova/os/git/temp_folder.h"

namespace kova::os::git {

enum class VerificationTrust : std::uint8_t {
  NotFound = 0,
  Refused = 1,
  Unavailable = 2,
  Allowed = 3,
};

struct AcceptedCandidate {
  std::string head_before;
  std::string head_after;
  bool merged = true;
};

enum class AcceptError : std::uint8_t {
  Unchanged = 2,  // the candidate's tree is the target head's tree
  // Tracked files of the repository's checkout changed, or something git
  // does not track (ignored or not) lies where the candidate writes.
  TargetDirty = 3,
  Refused = 4,      // a lease is held, the candidate no longer matches, no ancestry
  Unavailable = 5,  // a git step failed or the result could not be confirmed
};

// The file whose presence in the target head turns the trust rule on.
inline constexpr std::string_view kTrustRuleFile = "architecture/capabilities.json";

// While the target head holds the trust rule file, only "node
// scripts/verify.mjs" and "pnpm verify" may run, and only for candidates
// that leave the protected paths alone; otherwise any command may.
[[nodiscard]] VerificationTrust check_verification_trust(
    const std::filesystem::path& repository, const contracts::coding::CodeCandidate& candidate,
    std::string_view command);

class VerificationCopy {
 public:
  // Checks out the candidate's verified commit, detached, in a fresh folder
  // of the verification root; the candidate must still match.
  [[nodiscard]] static std::expected<VerificationCopy, GitFailure> create(
      const std::filesystem::path& repository, std::string_view name,
      const contracts::coding::CodeCandidate& candidate);

  VerificationCopy(VerificationCopy&& other) noexcept = default;
  VerificationCopy& operator=(VerificationCopy&&) = delete;
  VerificationCopy(const VerificationCopy&) = delete;
  VerificationCopy& operator=(const VerificationCopy&) = delete;
  // Unregisters the checkout (only when it sits directly in its own folder)
  // and removes the folder; errors are ignored.
  ~VerificationCopy();

  [[nodiscard]] const std::string& path() const noexcept { return path_; }
  [[nodiscard]] const std::string& tree() const noexcept { return tree_; }
  // A fresh capture of the checkout equals the candidate's tree.
  [[nodiscard]] bool matches_tree() const;

 private:
  VerificationCopy(std::filesystem::path repository, std::string path, std::string tree,
                   TempFolder directory) noexcept;

  std::filesystem::path repository_;
  std::string path_;
  std::string tree_;
  std::optional<TempFolder> directory_;  // empty once moved from
};

// Fast-forwards the repository's branch to the candidate's verified commit.
[[nodiscard]] std::expected<AcceptedCandidate, AcceptError> accept_candidate(
    const std::filesystem::path& repository, std::string_view name,
    const contracts::coding::CodeCandidate& candidate);

}  // namespace kova::os::git
