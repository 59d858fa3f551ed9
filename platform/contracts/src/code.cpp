/*
 * Holds the rules of the coding contracts: which texts may become paths, names, goals and
 * commands, and how a change is followed from plan to observed result. The try_new functions are
 * the gate for the text types and report the first rule broken. A plan is digested into a request
 * binding, an effect is compared with its evidence, and evidence yields the projection that stored
 * state is compared with. Effect and evidence variants keep the same order, as do projections and
 * observed entities, and the matching code relies on it.
 */
#include "kova/contracts/code.h"

#include <algorithm>
#include <type_traits>

#include "kova/base/overloaded.h"
#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/contracts/json/code.h"

namespace kova::contracts::coding {
namespace {

namespace unicode = base::unicode;
namespace utf8 = base::utf8;

// The limit is on characters and not bytes, so text outside ASCII is not cut short by its
// encoding.
bool over(std::string_view text, std::uint32_t max) noexcept {
  return utf8::count_up_to(text, max) > max;
}

bool is_hex(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_hex_name(std::string_view text) noexcept {
  // Only the two full lengths are accepted; an abbreviated name of, say, 12 digits fails.
  if (text.size() != 40 && text.size() != 64) return false;
  for (const char c : text) {
    if (!is_hex(c)) return false;
  }
  return true;
}

bool is_ascii_letter_or_digit(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool ends_with_white_space(std::string_view text) noexcept {
  // Trimming the end and comparing sizes shows whether anything was removed. White space at the
  // start is not looked at.
  return unicode::trim_end(text).size() != text.size();
}

// Counts the changes from white space to text, so runs of spaces do not add words: "make  test"
// gives 2 and an all-space text gives 0.
std::size_t word_count(std::string_view text) noexcept {
  std::size_t words = 0;
  bool in_word = false;
  for (const char32_t c : utf8::Scalars(text)) {
    const bool space = unicode::is_white_space(c);
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

bool is_absolute_workspace(std::string_view text) noexcept {
  // Three forms count as absolute whatever the platform: a leading slash, a leading double
  // backslash, and a drive letter with a separator. "C:/work" passes, while "C:work" and "C:" do
  // not.
  if (text.starts_with('/')) return true;
  if (text.starts_with("\\\\")) return true;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  return text.size() >= 3 && letter(text[0]) && text[1] == ':' &&
         (text[2] == '\\' || text[2] == '/');
}

bool has_dot_dot_segment(std::string_view text) noexcept {
  // Both separators split the text, and only a whole segment equal to ".." counts. "/a/../b" is
  // found at its third segment, after an empty one and "a", while "/a..b" is not found. The search
  // result is clamped to the size, so the last segment is checked and start then passes the end
  // and stops the loop.
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find_first_of("/\\", start), text.size());
    if (text.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// The provider's numeric value is the index into this table, so the texts must follow the enum's
// order and cover each value. They also go into the run binding.
constexpr std::string_view kProviderTexts[] = {"codex", "claudeCode", "openCode", "kovaRuvov"};

// The candidate's five members joined by ":", as bindings carry it.
std::string candidate_text(const CodeCandidate& c) {
  return c.base + ":" + c.tree + ":" + c.head + ":" + c.target_head + ":" + c.target_ref;
}

RequestBinding binding_of(const OpenTerminalPlan& p) {
  // Each kind of plan has its own label, which keeps plans with the same field values apart. The
  // order of the fields counts as well.
  FieldDigest d("kova.code.terminal.open.request-binding.v1");
  d.add_uuid(p.intent_id);
  d.add_text(p.root.str());
  d.add_time(p.planned_at, TimestampForm::Millis);
  return std::move(d).finish();
}
RequestBinding binding_of(const CloseTerminalPlan& p) {
  FieldDigest d("kova.code.terminal.close.request-binding.v1");
  d.add_uuid(p.intent_id);
  // Closing is bound to the session and not to its root.
  d.add_uuid(p.session_id.uuid());
  d.add_time(p.planned_at, TimestampForm::Millis);
  return std::move(d).finish();
}
RequestBinding binding_of(const CreateWorktreePlan& p) {
  FieldDigest d("kova.code.worktree.create.request-binding.v1");
  d.add_uuid(p.intent_id);
  d.add_text(p.repo.str());
  d.add_text(p.name.str());
  d.add_time(p.planned_at, TimestampForm::Millis);
  return std::move(d).finish();
}
RequestBinding binding_of(const RemoveWorktreePlan& p) {
  FieldDigest d("kova.code.worktree.remove.request-binding.v1");
  d.add_uuid(p.intent_id);
  // The fields are the same as for creating a worktree, so the label alone separates the two
  // bindings.
  d.add_text(p.repo.str());
  d.add_text(p.name.str());
  d.add_time(p.planned_at, TimestampForm::Millis);
  return std::move(d).finish();
}
RequestBinding binding_of(const RunAgentPlan& p) {
  FieldDigest d("kova.code.agent.run.request-binding.v1");
  d.add_uuid(p.intent_id);
  d.add_text(p.repo.str());
  d.add_text(p.name.str());
  d.add_text(p.goal.str());
  d.add_text(kProviderTexts[static_cast<std::size_t>(p.provider)]);
  // The field is left out altogether when not set, so a plan without it has the same digest input
  // as one with no such member.
  if (p.owned) d.add_text(json::to_json(*p.owned));
  d.add_time(p.planned_at, TimestampForm::Millis);
  return std::move(d).finish();
}
RequestBinding binding_of(const VerifyAgentPlan& p) {
  FieldDigest d("kova.code.agent.verify.request-binding.v1");
  d.add_uuid(p.intent_id);
  d.add_text(p.repo.str());
  d.add_text(p.name.str());
  d.add_text(p.command.str());
  // As with the run plan, an absent candidate adds nothing, not even an empty text.
  if (p.candidate) d.add_text(candidate_text(*p.candidate));
  d.add_time(p.planned_at, TimestampForm::Millis);
  return std::move(d).finish();
}
RequestBinding binding_of(const AcceptAgentPlan& p) {
  FieldDigest d("kova.code.agent.accept.request-binding.v1");
  d.add_uuid(p.intent_id);
  d.add_text(p.repo.str());
  d.add_text(p.name.str());
  // Both absent: the short list; otherwise both positions, empty when absent.
  if (p.candidate || p.verification) {
    // With only a verification given, the candidate's place holds an empty text, so the two
    // optional values cannot be taken for each other.
    d.add_text(p.candidate ? candidate_text(*p.candidate) : std::string());
    if (p.verification) {
      d.add_uuid(*p.verification);
    } else {
      d.add_text("");
    }
  }
  d.add_time(p.planned_at, TimestampForm::Millis);
  return std::move(d).finish();
}

}  // namespace

// ---------------------------------------------------------------- codes

std::string_view validation_code(WorkspacePathError error) noexcept {
  switch (error) {
    case WorkspacePathError::Empty:
      return "code.workspace.empty";
    case WorkspacePathError::NotAbsolute:
      return "code.workspace.not_absolute";
    case WorkspacePathError::EscapesRoot:
      return "code.workspace.escapes_root";
    case WorkspacePathError::NotCanonical:
      return "code.workspace.not_canonical";
    case WorkspacePathError::TooLong:
      return "code.workspace.too_long";
  }
  // Reached only when the value is none of the listed enumerators; the general code is returned
  // then. The other overloads end the same way.
  return "code.workspace.not_canonical";
}

std::string_view validation_code(CodingNameError error) noexcept {
  switch (error) {
    case CodingNameError::Empty:
      return "code.worktree.empty";
    case CodingNameError::NotCanonical:
      return "code.worktree.not_canonical";
    case CodingNameError::TooLong:
      return "code.worktree.too_long";
  }
  return "code.worktree.not_canonical";
}

std::string_view validation_code(AgentGoalError error) noexcept {
  switch (error) {
    case AgentGoalError::Empty:
      return "code.agent.goal.empty";
    case AgentGoalError::NotCanonical:
      return "code.agent.goal.not_canonical";
    case AgentGoalError::TooLong:
      return "code.agent.goal.too_long";
  }
  return "code.agent.goal.not_canonical";
}

std::string_view validation_code(VerifyCommandError error) noexcept {
  switch (error) {
    case VerifyCommandError::Empty:
      return "code.agent.verify_command.empty";
    case VerifyCommandError::NotCanonical:
      return "code.agent.verify_command.not_canonical";
    case VerifyCommandError::TooLong:
      return "code.agent.verify_command.too_long";
  }
  return "code.agent.verify_command.not_canonical";
}

// ---------------------------------------------------------------- rules

std::expected<WorkspacePath, WorkspacePathError> WorkspacePath::try_new(std::string text) {
  using E = WorkspacePathError;
  // Empty text is refused first, which makes the calls to back() below valid.
  if (text.empty()) return std::unexpected(E::Empty);
  if (unicode::contains_control(text)) return std::unexpected(E::NotCanonical);
  if (over(text, kWorkspacePathMaxChars)) return std::unexpected(E::TooLong);
  // A closing separator is refused so that one directory has one spelling. This covers the roots
  // too: "/" and "C:\" are both refused here, before the absolute check is reached.
  if (text.back() == '/' || text.back() == '\\') return std::unexpected(E::NotCanonical);
  if (ends_with_white_space(text)) return std::unexpected(E::NotCanonical);
  // A relative path such as "../x" is reported as not absolute, because this check comes before
  // the one for "..".
  if (!is_absolute_workspace(text)) return std::unexpected(E::NotAbsolute);
  if (has_dot_dot_segment(text)) return std::unexpected(E::EscapesRoot);
  return WorkspacePath(std::move(text));
}

std::expected<CodingName, CodingNameError> CodingName::try_new(std::string text) {
  using E = CodingNameError;
  if (text.empty()) return std::unexpected(E::Empty);
  // White space at the ends is reported as not canonical even when the text is also too long.
  if (!unicode::is_trimmed(text)) return std::unexpected(E::NotCanonical);
  if (over(text, kCodingNameMaxChars)) return std::unexpected(E::TooLong);
  // Hyphens may stand inside the name, also in a row, but not at the ends. A name therefore cannot
  // look like a command option.
  if (text.front() == '-' || text.back() == '-') return std::unexpected(E::NotCanonical);
  for (const char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) {
      return std::unexpected(E::NotCanonical);
    }
  }
  return CodingName(std::move(text));
}

std::expected<AgentGoal, AgentGoalError> AgentGoal::try_new(std::string text) {
  using E = AgentGoalError;
  // Text of white space alone counts as empty, not as badly trimmed, because this check runs
  // first.
  if (unicode::is_blank(text)) return std::unexpected(E::Empty);
  if (!unicode::is_trimmed(text)) return std::unexpected(E::NotCanonical);
  if (over(text, kAgentGoalMaxChars)) return std::unexpected(E::TooLong);
  // Control characters include line breaks and tabs, so a goal is a single line.
  if (unicode::contains_control(text)) return std::unexpected(E::NotCanonical);
  return AgentGoal(std::move(text));
}

std::expected<VerifyCommand, VerifyCommandError> VerifyCommand::try_new(std::string text) {
  using E = VerifyCommandError;
  if (unicode::is_blank(text)) return std::unexpected(E::Empty);
  if (!unicode::is_trimmed(text)) return std::unexpected(E::NotCanonical);
  if (over(text, kVerifyCommandMaxChars)) return std::unexpected(E::TooLong);
  if (unicode::contains_control(text)) return std::unexpected(E::NotCanonical);
  // Too many words has no error of its own and is reported as not canonical. The limit applies
  // beside the one on characters.
  if (word_count(text) > kVerifyCommandMaxWords) return std::unexpected(E::NotCanonical);
  return VerifyCommand(std::move(text));
}

bool CodeCandidate::is_valid() const noexcept {
  // The four names are checked one by one and need not have the same length.
  if (!is_hex_name(base) || !is_hex_name(tree) || !is_hex_name(head) || !is_hex_name(target_head)) {
    return false;
  }
  // The target must be a full branch ref: "refs/heads/main" passes and "main" does not. The 256
  // limit counts bytes.
  return target_ref.starts_with("refs/heads/") && target_ref.size() <= 256 &&
         !unicode::contains_control(target_ref);
}

bool Policy::valid() const noexcept {
  constexpr std::string_view kScheme = "https://";
  if (!endpoint.starts_with(kScheme)) return false;
  const std::string_view rest = std::string_view(endpoint).substr(kScheme.size());
  if (rest.empty() || rest.front() == '/') return false;
  if (endpoint.size() > 256) return false;
  for (const char32_t c : utf8::Scalars(endpoint)) {
    // Leaving out '@', '?' and '#' keeps user information, a query and a fragment out of the
    // endpoint.
    if (unicode::is_white_space(c) || unicode::is_control(c) || c == U'@' || c == U'?' ||
        c == U'#') {
      return false;
    }
  }
  if (model.empty() || model.size() > 64) return false;
  for (const char c : model) {
    // A slash is allowed so that a model name may carry a prefix, as in "group/model".
    if (!is_ascii_letter_or_digit(c) && c != '.' && c != '_' && c != '-' && c != '/') {
      return false;
    }
  }
  if (steps < 1 || steps > 32) return false;
  // The value is optional, but when present it must be exactly 64 hex digits in either case.
  if (atlas) {
    if (atlas->size() != 64) return false;
    for (const char c : *atlas) {
      if (!is_hex(c)) return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------- binding

RequestBinding Plan::request_binding() const {
  return std::visit([](const auto& plan) { return binding_of(plan); }, v);
}

// ---------------------------------------------------------------- matching

bool Effect::matches_evidence(const Evidence& evidence) const {
  // Equal positions mean evidence of the kind this effect produces, and they make each std::get on
  // the evidence below valid. A new alternative must take the same position in both variants and
  // get a case here, or it falls to the default and never matches.
  if (v.index() != evidence.v.index()) return false;
  const auto& e = evidence.v;
  switch (v.index()) {
    case 0: {
      const auto& effect = std::get<0>(v);
      const auto& seen = std::get<0>(e);
      // An opened terminal counts only if it was alive when observed.
      return effect.session_id == seen.session_id && effect.root == seen.root && seen.alive;
    }
    case 1:
      return std::get<1>(v).session_id == std::get<1>(e).session_id;
    case 2: {
      const auto& effect = std::get<2>(v);
      const auto& seen = std::get<2>(e);
      // The project id is compared too, so a worktree of the same name made for another project
      // does not match.
      return effect.repo == seen.repo && effect.name == seen.name &&
             effect.project_id == seen.project_id;
    }
    case 3:
      return std::get<3>(v).repo == std::get<3>(e).repo &&
             std::get<3>(v).name == std::get<3>(e).name;
    case 4: {
      const auto& effect = std::get<4>(v);
      const auto& seen = std::get<4>(e);
      return effect.run_id == seen.run_id && effect.repo == seen.repo && effect.name == seen.name &&
             effect.provider == seen.provider;
    }
    case 5: {
      const auto& effect = std::get<5>(v);
      const auto& seen = std::get<5>(e);
      // The outcome of the check plays no part in the match: a failed run is still evidence that
      // the command was run. The outcome goes on into the projection.
      return effect.repo == seen.repo && effect.name == seen.name &&
             effect.command == seen.command && effect.candidate == seen.candidate;
    }
    case 6: {
      const auto& effect = std::get<6>(v);
      const auto& seen = std::get<6>(e);
      // Whether the merge took place is not compared here either; the projection carries it.
      return effect.repo == seen.repo && effect.name == seen.name &&
             effect.candidate == seen.candidate;
    }
    default:
      return false;
  }
}

// Overloaded needs a lambda for each evidence type, so a new alternative without one does not
// compile.
Projection Evidence::projection() const {
  return std::visit(
      base::Overloaded{
          [](const TerminalOpenedEvidence& e) {
            return Projection{TerminalSessionProjection{e.session_id, e.alive}};
          },
          [](const TerminalClosedEvidence& e) {
            // A closed session is recorded as not alive, whatever it was before.
            return Projection{TerminalSessionProjection{e.session_id, false}};
          },
          [](const WorktreeCreatedEvidence& e) {
            return Projection{WorktreeProjection{e.name, e.path, true, e.project_id}};
          },
          [](const WorktreeRemovedEvidence& e) {
            // The project is dropped on removal, so the projection holds no project id for a
            // worktree that is gone.
            return Projection{WorktreeProjection{e.name, e.path, false, std::nullopt}};
          },
          [](const AgentRanEvidence& e) {
            return Projection{AgentRunProjection{e.name, true}};
          },
          [](const AgentVerifiedEvidence& e) {
            return Projection{AgentCheckProjection{e.name, e.passed}};
          },
          [](const AgentAcceptedEvidence& e) {
            return Projection{AgentMergeProjection{e.name, e.merged}};
          },
      },
      v);
}

bool Evidence::matches_projection(const Projection& stored) const {
  // The expected state is rebuilt from the evidence and then compared, which keeps the mapping in
  // one place.
  const Projection expected = projection();
  if (expected.v.index() != stored.v.index()) return false;
  if (const auto* worktree = std::get_if<WorktreeProjection>(&stored.v)) {
    const auto& want = std::get<WorktreeProjection>(expected.v);
    // The path never decides; a removal does not compare the project either.
    if (worktree->name != want.name || worktree->present != want.present) return false;
    // After a removal the stored project id may still be set and the match holds; after a creation
    // it must equal the one in the evidence.
    return std::holds_alternative<WorktreeRemovedEvidence>(v) ||
           worktree->project_id == want.project_id;
  }
  return expected == stored;
}

ObservedEntity Evidence::observed_entity() const {
  return std::visit(base::Overloaded{
                        [](const WorktreeProjection& p) {
                          // A worktree is observed by name and presence alone, so its path and
                          // project id are left behind. The other projections serve as entities
                          // unchanged.
                          return ObservedEntity{WorktreeEntity{p.name, p.present}};
                        },
                        [](const auto& p) { return ObservedEntity{p}; },
                    },
                    projection().v);
}

bool Projection::contains_observed_entity(const ObservedEntity& entity) const {
  // Past this line both variants hold the same position, so the std::get calls on the entity rely
  // on the two being declared in one order.
  if (v.index() != entity.v.index()) return false;
  if (const auto* worktree = std::get_if<WorktreeProjection>(&v)) {
    const auto& seen = std::get<WorktreeEntity>(entity.v);
    return worktree->name == seen.name && worktree->present == seen.present;
  }
  return std::visit(
      [&](const auto& p) {
        using A = std::decay_t<decltype(p)>;
        // The entity variant has no WorktreeProjection, and asking for one with std::get would not
        // compile, so this branch takes that type out. It never runs, because worktrees have
        // returned above.
        if constexpr (std::is_same_v<A, WorktreeProjection>) {
          return false;
        } else {
          return std::get<A>(entity.v) == p;
        }
      },
      v);
}

}  // namespace kova::contracts::coding
