/*
 * Decides whether a command may verify a candidate, builds a separate checkout to verify it in,
 * and fast-forwards the repository to it. VerificationCopy::create and accept_candidate do not
 * rely on the candidate they are given: each captures the worktree again and goes on only if the
 * two match. Both use commit_verified_candidate, so the commit checked out for verification and
 * the one merged have the same id. The three steps do not call one another, so their order, and
 * running the command itself, is up to the caller.
 */
#include "kova/os/git/verification.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "kova/base/utf8.h"
#include "kova/files_native/fingerprint.h"
#include "kova/os/git/candidate.h"
#include "kova/os/git/worktree.h"

namespace kova::os::git {
namespace {

using contracts::coding::CodeCandidate;

// Compared with the whole command text: "pnpm verify" with an extra argument or a second space
// does not match.
constexpr std::string_view kTrustedCommands[] = {"node scripts/verify.mjs", "pnpm verify"};
// Handed to git diff as pathspecs, so a folder such as "scripts" covers everything below it.
constexpr std::string_view kProtectedPaths[] = {
    "scripts",
    "package.json",
    "pnpm-lock.yaml",
    ".cargo",
    ".github",
    "architecture/acceptance-suites.json",
    "architecture/acceptance-trust.json",
    "qa/trust",
    "qa/source-suite-results.json",
};

// Failed is dealt with by the callers first, because there it is an answer from git and not a
// breakdown.
VerificationTrust trust_failure(GitFailure failure) {
  return failure == GitFailure::NotFound ? VerificationTrust::NotFound
                                         : VerificationTrust::Unavailable;
}

// A path as git prints it with core.quotePath: as it is, or in double quotes
// with C escapes and each byte outside printable ASCII as three octal
// digits; none when the text is neither.
std::optional<std::string> unquote_git_path(std::string_view text) {
  if (text.empty() || text.front() != '"') return std::string(text);
  if (text.size() < 2 || text.back() != '"') return std::nullopt;
  text = text.substr(1, text.size() - 2);
  std::string path;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      path += text[i];
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    // The two strings run in parallel: 'n' is at position 3 in the first, and position 3 of the
    // second is the newline. Add to both or to neither.
    constexpr std::string_view kEscaped = "abtnvfr\"\\";
    constexpr std::string_view kMeant = "\a\b\t\n\v\f\r\"\\";
    if (const std::size_t at = kEscaped.find(text[i]); at != std::string_view::npos) {
      path += kMeant[at];
      continue;
    }
    // Three digits must remain, and a first digit of at most 3 keeps the value within a byte: 377
    // octal is 255.
    if (i + 2 >= text.size() || text[i] < '0' || text[i] > '3') return std::nullopt;
    int byte = 0;
    for (std::size_t digit = i; digit < i + 3; ++digit) {
      if (text[digit] < '0' || text[digit] > '7') return std::nullopt;
      // "\303\251" gives 3*64 + 0*8 + 3 = 195 and 2*64 + 5*8 + 1 = 169, the two UTF-8 bytes of
      // "é".
      byte = byte * 8 + (text[digit] - '0');
    }
    path += static_cast<char>(byte);
    // Skips two of the three digits; the loop's own step skips the last.
    i += 2;
  }
  return path;
}

// Whether something lies at `path` itself (a link is not followed), and
// whether that is a folder.
struct PathState {
  bool exists = false;
  bool folder = false;
};
PathState path_state(const std::filesystem::path& path) {
  // lstat also fails for "a/b" when "a" is a file. That path then counts as absent, and
  // writes_over_untracked finds "a" itself when it walks the parents.
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {};
  return {.exists = true, .folder = S_ISDIR(info.st_mode)};
}

// Whether the fast-forward to the candidate would write over something in
// the repository's checkout that git does not track: an untracked file (an
// ignored one included, which the merge replaces without a word) at a path
// the candidate adds or changes, inside a folder at such a path, or where
// the candidate needs a folder.
std::expected<bool, GitFailure> writes_over_untracked(const std::filesystem::path& repository,
                                                      const CodeCandidate& candidate) {
  const std::string repo = repository.string();
  // Deletions are filtered out because they write nothing, and with --no-renames a renamed file is
  // listed as an addition under its new path. Quoting keeps a newline inside a name from splitting
  // a line.
  const auto written =
      run_git(repo, {"-c", "core.quotePath=true", "diff", "--name-only", "--no-renames",
                     "--diff-filter=d", candidate.target_head, candidate.tree});
  if (!written) return std::unexpected(written.error());
  // A cut-off list could hide the one path that matters, so there is no answer.
  if (written->truncated) return std::unexpected(GitFailure::Unavailable);
  std::vector<std::string> present;  // what lies in the checkout where the merge writes
  std::string_view lines = written->text;
  while (!lines.empty()) {
    // A last line without a newline gives npos, which both min calls cut down to the size of the
    // text.
    const std::size_t end = std::min(lines.find('\n'), lines.size());
    const std::string_view line = lines.substr(0, end);
    lines.remove_prefix(std::min(end + 1, lines.size()));
    if (line.empty()) continue;
    const std::optional<std::string> path = unquote_git_path(line);
    if (!path) return std::unexpected(GitFailure::Unavailable);
    if (path_state(repository / *path).exists) present.push_back(*path);
    // For "a/b/c.txt" this looks at "a" and then "a/b". A file or link there stands where the
    // merge needs a folder; because links are not followed, a link to a folder counts as in the
    // way too.
    for (std::size_t slash = path->find('/'); slash != std::string::npos;
         slash = path->find('/', slash + 1)) {
      const PathState on_the_way = path_state(repository / path->substr(0, slash));
      if (on_the_way.exists && !on_the_way.folder) present.push_back(path->substr(0, slash));
    }
  }
  // Needed before the next command: with no path after "--", ls-files would list every untracked
  // file of the repository.
  if (present.empty()) return false;
  // Without exclude options, the untracked files listed include the ignored.
  std::vector<std::string> args = {"--literal-pathspecs", "ls-files", "-z", "--others", "--"};
  // Tracked files among these paths yield no output, and a folder yields the untracked files
  // inside it. --literal-pathspecs makes a file named "*.txt" stand for itself and not for a
  // pattern.
  args.insert(args.end(), present.begin(), present.end());
  const auto untracked = run_git(repo, std::move(args));
  if (!untracked) return std::unexpected(untracked.error());
  // A truncated list counts as a conflict.
  return untracked->truncated || !untracked->text.empty();
}

}  // namespace

VerificationTrust check_verification_trust(const std::filesystem::path& repository,
                                           const CodeCandidate& candidate,
                                           std::string_view command) {
  const std::string repo = repository.string();
  // The rule file is looked up in the target commit, not in the candidate, so a candidate that
  // adds or deletes it does not change the outcome. A Failed exit, as when the commit lacks the
  // file, ends the check with Allowed.
  const auto rule =
      run_git(repo, {"cat-file", "-e", candidate.target_head + ":" + std::string(kTrustRuleFile)});
  if (!rule) {
    return rule.error() == GitFailure::Failed ? VerificationTrust::Allowed
                                              : trust_failure(rule.error());
  }
  bool trusted = false;
  for (const std::string_view allowed : kTrustedCommands) trusted = trusted || command == allowed;
  if (!trusted) return VerificationTrust::Refused;
  std::vector<std::string> args = {"diff", "--exit-code", candidate.target_head, candidate.tree,
                                   "--"};
  for (const std::string_view path : kProtectedPaths) args.emplace_back(path);
  const auto diff = run_git(repo, std::move(args));
  // With --exit-code git exits 0 when none of the protected paths differ. A difference exits 1,
  // arrives here as Failed and means Refused.
  if (diff) return VerificationTrust::Allowed;
  return diff.error() == GitFailure::Failed ? VerificationTrust::Refused
                                            : trust_failure(diff.error());
}

// -- verification copies ---------------------------------------------------

VerificationCopy::VerificationCopy(std::filesystem::path repository, std::string path,
                                   std::string tree, TempFolder directory) noexcept
    : repository_(std::move(repository)),
      path_(std::move(path)),
      tree_(std::move(tree)),
      directory_(std::move(directory)) {}

std::expected<VerificationCopy, GitFailure> VerificationCopy::create(
    const std::filesystem::path& repository, std::string_view name,
    const CodeCandidate& candidate) {
  // Fails when the worktree has changed since the candidate was captured.
  if (!candidate_matches(repository, name, candidate)) return std::unexpected(GitFailure::Failed);
  auto commit = commit_verified_candidate(worktree_path(repository, name).string(), candidate);
  if (!commit) return std::unexpected(commit.error());
  const std::filesystem::path root = repository / ".kova" / "verification";
  namespace fingerprint = files_native::fingerprint;
  if (!fingerprint::check_path_components(root.string(), true)) {
    return std::unexpected(GitFailure::Failed);
  }
  std::error_code error;
  std::filesystem::create_directories(root, error);
  if (error) return std::unexpected(GitFailure::Unavailable);
  // Repeated after create_directories, so that the path is also checked as it stands once the
  // folders exist.
  if (!fingerprint::check_path_components(root.string(), false)) {
    return std::unexpected(GitFailure::Failed);
  }
  auto folder = TempFolder::create(root);
  if (!folder) return std::unexpected(GitFailure::Unavailable);
  std::string path = (folder->path() / "candidate").string();
  if (!base::utf8::is_valid(path)) return std::unexpected(GitFailure::Failed);
  // Detached, so the checkout holds no branch and the task's own branch stays put. On failure
  // `folder` goes out of scope and takes any partial checkout with it.
  if (auto added = run_git(repository.string(), {"-c", "core.hooksPath=", "worktree", "add",
                                                 "--detach", path, *commit});
      !added) {
    return std::unexpected(added.error());
  }
  // Built before the check, so that on a mismatch its destructor takes the checkout back out of
  // git as well as off the disk.
  VerificationCopy copy(repository, std::move(path), candidate.tree, std::move(*folder));
  if (!copy.matches_tree()) return std::unexpected(GitFailure::Unavailable);
  return copy;
}

VerificationCopy::~VerificationCopy() {
  // Moving a TempFolder leaves its path empty, so a copy that was moved from removes nothing.
  if (!directory_ || directory_->path().empty()) return;
  const std::filesystem::path work_tree(path_);
  // Only a checkout directly inside this copy's own folder goes through git.
  if (work_tree.has_parent_path() && work_tree.parent_path() == directory_->path() &&
      base::utf8::is_valid(path_)) {
    (void)run_git(repository_.string(), {"worktree", "remove", "--force", path_});
  }
  // Comes after git, which drops its record of the worktree along with the checkout. Git's result
  // is ignored; this deletes whatever is left.
  directory_.reset();
}

// Captures the checkout anew, so a caller can also use it after a command has run, to see whether
// files changed. Untracked files that git ignores do not count, and a failed capture gives false.
bool VerificationCopy::matches_tree() const {
  const auto tree = capture_tree(path_);
  return tree && *tree == tree_;
}

// -- acceptance ------------------------------------------------------------

std::expected<AcceptedCandidate, AcceptError> accept_candidate(
    const std::filesystem::path& repository, std::string_view name,
    const CodeCandidate& candidate) {
  // Both folders need a lease, since the one on the repository does not cover the worktree inside
  // it. They are held until return, through the merge and the checks after it.
  const std::string repo = repository.string();
  const std::string worktree = worktree_path(repository, name).string();
  // Declared in this order so that the worktree's lease goes first.
  auto repository_lease = WorkspaceLease::acquire(repository);
  if (!repository_lease) return std::unexpected(AcceptError::Refused);
  auto worktree_lease = WorkspaceLease::acquire(worktree);
  if (!worktree_lease) return std::unexpected(AcceptError::Refused);

  if (!candidate_matches(repository, name, candidate)) {
    return std::unexpected(AcceptError::Refused);
  }
  // Looks at tracked files only; untracked ones are left to writes_over_untracked, which objects
  // just to those in the way.
  const auto status = run_git(repo, {"status", "--porcelain", "--untracked-files=no"});
  if (!status) return std::unexpected(AcceptError::Unavailable);
  if (!trim(status->text).empty()) return std::unexpected(AcceptError::TargetDirty);
  const auto target_tree = run_git(repo, {"rev-parse", candidate.target_head + "^{tree}"});
  if (!target_tree || target_tree->truncated) return std::unexpected(AcceptError::Unavailable);
  // Equal trees mean the merge would bring in no file change.
  if (trim(target_tree->text) == candidate.tree) return std::unexpected(AcceptError::Unchanged);
  // The new commit's parent is candidate.head, so the branch can be fast-forwarded only if its
  // present head is an ancestor of that: target, then head, then the new commit. If the target has
  // commits the worktree lacks, the candidate is refused.
  if (!run_git(worktree, {"merge-base", "--is-ancestor", candidate.target_head, candidate.head})) {
    return std::unexpected(AcceptError::Refused);
  }
  const auto commit = commit_verified_candidate(worktree, candidate);
  if (!commit) return std::unexpected(AcceptError::Unavailable);
  // Checked again because several git commands have run since the first check, and a lease holds
  // back only code that asks for one; an editor can still change files.
  if (!candidate_matches(repository, name, candidate)) {
    return std::unexpected(AcceptError::Refused);
  }
  // The merge would replace an ignored file in its way, and refuse only the
  // other untracked ones: neither is written over.
  const auto in_the_way = writes_over_untracked(repository, candidate);
  if (!in_the_way) return std::unexpected(AcceptError::Unavailable);
  if (*in_the_way) return std::unexpected(AcceptError::TargetDirty);
  // --ff-only moves the branch to exactly this commit or fails; it makes no merge commit.
  if (!run_git(repo, {"-c", "core.hooksPath=", "merge", "--ff-only", *commit})) {
    return std::unexpected(AcceptError::Unavailable);
  }
  // Success is reported only if head, tree and branch are all as expected. From here on
  // Unavailable can be returned with the branch already moved, so a caller must not take it to
  // mean that nothing happened.
  auto head = read_head_commit(repo);
  if (!head) return std::unexpected(AcceptError::Unavailable);
  const auto tree = run_git(repo, {"rev-parse", "HEAD^{tree}"});
  if (!tree) return std::unexpected(AcceptError::Unavailable);
  const auto ref = run_git(repo, {"symbolic-ref", "HEAD"});
  if (!ref) return std::unexpected(AcceptError::Unavailable);
  if (*head != *commit || trim(tree->text) != candidate.tree ||
      trim(ref->text) != candidate.target_ref) {
    return std::unexpected(AcceptError::Unavailable);
  }
  return AcceptedCandidate{
      .head_before = candidate.target_head, .head_after = std::move(*head), .merged = true};
}

}  // namespace kova::os::git
