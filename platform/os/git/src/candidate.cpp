/*
 * Turns a task worktree into a set of git object ids and then compares, diffs or commits that set.
 * capture_candidate reads branches and heads and has capture_tree write the folder's files as a
 * tree; candidate_matches and read_candidate_diff both start from such a fresh capture, while
 * commit_verified_candidate wraps an already captured tree in a commit. Nothing is remembered
 * between calls, so a candidate describes the moment of its capture, and code that acts on one
 * later has to compare again first.
 */
#include "kova/os/git/candidate.h"

#include <optional>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/os/git/temp_folder.h"
#include "kova/os/git/worktree.h"

namespace kova::os::git {
namespace {

using contracts::coding::CodeCandidate;

// The mode that opens a line of `ls-files --stage`. The space belongs to the match, so that it
// covers the whole mode field.
constexpr std::string_view kSubmoduleEntry = "160000 ";
constexpr std::size_t kMaxCommitDateBytes = 40;

// Whether any line of `listing` is a submodule entry.
bool has_submodule_entry(std::string_view listing) {
  std::size_t start = 0;
  while (start < listing.size()) {
    const std::size_t end = listing.find('\n', start);
    // On a last line without a newline `end` is npos, and `end - start` is still at least what
    // remains, so substr yields the rest of the text.
    const std::string_view line = listing.substr(start, end - start);
    if (line.size() >= kSubmoduleEntry.size() && line.starts_with(kSubmoduleEntry)) return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

bool is_worktree_name(std::string_view text) {
  return contracts::coding::CodingName::try_new(std::string(text)).has_value();
}

// An object id read from a command's trimmed output, or Unavailable.
std::expected<std::string, GitFailure> object_id_of(const CommandOutput& out) {
  // Cut-off output is refused even when the rest looks like an id: 40 digits could be the front of
  // a 64-digit one.
  const std::string_view id = trim(out.text);
  if (out.truncated || !is_object_id(id)) return std::unexpected(GitFailure::Unavailable);
  return std::string(id);
}

}  // namespace

// Writes the folder's present files as a tree through an index of its own, so whatever is staged
// in the worktree's real index stays as it was. The blobs and the tree do land in the repository's
// object store. Untracked files that git ignores are left out.
std::expected<std::string, GitFailure> capture_tree(std::string_view directory) {
  std::error_code error;
  const std::filesystem::path system_temp = std::filesystem::temp_directory_path(error);
  if (error) return std::unexpected(GitFailure::Unavailable);
  // Has to outlive the git calls below: the index lies inside and is deleted with the folder on
  // return.
  auto scratch = TempFolder::create(system_temp);
  if (!scratch) return std::unexpected(GitFailure::Unavailable);
  const std::string index = (scratch->path() / "index").string();
  // The index starts from HEAD so that tracked files matching an ignore rule stay in it; `add` on
  // an empty index would skip them and the tree would show them as deleted.
  if (auto read = run_git_with_index(directory, index, {"read-tree", "HEAD"}); !read) {
    return std::unexpected(read.error());
  }
  if (auto added = run_git_with_index(directory, index, {"add", "--all", "--", "."}); !added) {
    return std::unexpected(added.error());
  }
  const auto listed = run_git_with_index(directory, index, {"ls-files", "--stage"});
  if (!listed) return std::unexpected(listed.error());
  // A submodule entry records just a commit id and none of the files below it, so the tree would
  // not hold the folder's full content. A truncated listing cannot rule such an entry out and
  // fails too.
  if (listed->truncated || has_submodule_entry(listed->text)) {
    return std::unexpected(GitFailure::Failed);
  }
  const auto written = run_git_with_index(directory, index, {"write-tree"});
  if (!written) return std::unexpected(written.error());
  return object_id_of(*written);
}

// The name comes from the checked-out branch, not from the folder. With a detached head
// symbolic-ref exits non-zero and the result is Failed.
std::expected<std::string, GitFailure> read_worktree_base(std::string_view worktree) {
  const auto branch = run_git(worktree, {"symbolic-ref", "--short", "HEAD"});
  if (!branch) return std::unexpected(branch.error());
  const std::string_view name = trim(branch->text);
  if (!is_worktree_name(name)) return std::unexpected(GitFailure::Failed);
  const auto base = run_git(worktree, {"rev-parse", "--verify", worktree_base_ref(name)});
  if (!base) return std::unexpected(base.error());
  return object_id_of(*base);
}

std::expected<CodeCandidate, GitFailure> capture_candidate(const std::filesystem::path& repository,
                                                           std::string_view name) {
  const std::string repo = repository.string();
  const std::string worktree = worktree_path(repository, name).string();
  const auto target_ref = run_git(repo, {"symbolic-ref", "HEAD"});
  if (!target_ref) return std::unexpected(target_ref.error());
  const auto branch = run_git(worktree, {"symbolic-ref", "--short", "HEAD"});
  if (!branch) return std::unexpected(branch.error());
  // The worktree has to be on the branch that carries its own name; after a switch to another
  // branch the capture fails.
  if (branch->truncated || trim(branch->text) != name) return std::unexpected(GitFailure::Failed);
  auto target_head = read_head_commit(repo);
  if (!target_head) return std::unexpected(GitFailure::Unavailable);
  auto base = read_worktree_base(worktree);
  auto tree = capture_tree(worktree);
  if (!tree) return std::unexpected(tree.error());
  auto head = read_head_commit(worktree);
  if (!head) return std::unexpected(GitFailure::Unavailable);
  // Members are initialized in the order written, so the copy of target_head for a missing base is
  // made before target_head is moved from. Keep `.base` ahead of `.target_head`.
  CodeCandidate candidate{.base = base ? std::move(*base) : *target_head,
                          .tree = std::move(*tree),
                          .head = std::move(*head),
                          .target_head = std::move(*target_head),
                          .target_ref = std::string(trim(target_ref->text))};
  if (target_ref->truncated || !candidate.is_valid()) {
    return std::unexpected(GitFailure::Unavailable);
  }
  return candidate;
}

bool candidate_matches(const std::filesystem::path& repository, std::string_view name,
                       const CodeCandidate& candidate) {
  if (!candidate.is_valid()) return false;
  // A capture that fails counts as no match, so a caller cannot tell a changed worktree from a git
  // failure here.
  const auto fresh = capture_candidate(repository, name);
  return fresh && *fresh == candidate;
}

std::expected<CandidateDiff, GitFailure> read_candidate_diff(
    const std::filesystem::path& repository, std::string_view name) {
  auto candidate = capture_candidate(repository, name);
  if (!candidate) return std::unexpected(candidate.error());
  // Both sides are object ids, so edits made after the capture do not show up in the diff. The two
  // --no options keep configured diff and text conversion programs out of the output. A cut-off
  // diff is still returned, with its `truncated` flag set.
  auto diff = run_git(worktree_path(repository, name).string(),
                      {"--no-pager", "diff", "--no-ext-diff", "--no-textconv", "--binary",
                       candidate->target_head, candidate->tree, "--"});
  if (!diff) return std::unexpected(diff.error());
  return CandidateDiff{.candidate = std::move(*candidate), .diff = std::move(*diff)};
}

// Tree, parent, message, names and dates all come from the candidate or from constants, so
// committing the same candidate twice gives the same id. No ref is moved: the commit stays
// unattached until a caller uses it.
std::expected<std::string, GitFailure> commit_verified_candidate(std::string_view worktree,
                                                                 const CodeCandidate& candidate) {
  const auto shown = run_git(worktree, {"show", "-s", "--format=%cI", candidate.head});
  if (!shown) return std::unexpected(shown.error());
  const std::string date(trim(shown->text));
  // %cI gives a strict ISO date, 25 characters with a four-digit year and an offset like +02:00,
  // so 40 leaves room.
  if (date.empty() || date.size() > kMaxCommitDateBytes || base::unicode::contains_control(date)) {
    return std::unexpected(GitFailure::Unavailable);
  }
  const auto& git = find_git();
  if (!git) return std::unexpected(GitFailure::Unavailable);
  const std::string name(kVerifiedCommitName);
  const std::string email(kVerifiedCommitEmail);
  // Calls run_bounded directly because run_git has no way to pass the identity and date variables.
  const auto made = run_bounded(
      {.program = *git,
       .directory = std::string(worktree),
       .args = {"-c", "i18n.commitEncoding=UTF-8", "commit-tree", candidate.tree, "-p",
                candidate.head, "-m", std::string(kVerifiedCommitMessage)},
       .environment = {{"GIT_TERMINAL_PROMPT", "0"},
                       {"GIT_AUTHOR_NAME", name},
                       {"GIT_AUTHOR_EMAIL", email},
                       {"GIT_COMMITTER_NAME", name},
                       {"GIT_COMMITTER_EMAIL", email},
                       {"GIT_AUTHOR_DATE", date},
                       {"GIT_COMMITTER_DATE", date}}},
      kGitTimeout);
  if (!made) return std::unexpected(made.error());
  return object_id_of(*made);
}

}  // namespace kova::os::git
