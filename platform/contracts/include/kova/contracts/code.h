// Code contracts: open and close terminal sessions, create and remove git
// worktrees, run a coding agent on a worktree, verify its result and accept
// its candidate into the target branch; and what the code side reports.
//
//   auto repo = coding::WorkspacePath::try_new("/home/user/src/kova");
//   if (!repo) return display(repo.error());   // "code.workspace.escapes_root", ...
//
// The namespace is `coding`: `kova::contracts::code` already names the
// function that gives a protocol error's code.
//
// The workspace path rule is a stored data format shared with the coding
// queue: paths already kept under it must keep reading the same way.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "kova/base/compiled_variant.h"
#include "kova/contracts/capability.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/record_shapes.h"
#include "kova/contracts/request_binding.h"
#include "kova/contracts/timestamp.h"
#include "kova/contracts/validated_text.h"

namespace kova::contracts::coding {

enum class WorkspacePathError : std::uint8_t {
  Empty,
  NotAbsolute,
  EscapesRoot,
  NotCanonical,
  TooLong
};
enum class CodingNameError : std::uint8_t { Empty, NotCanonical, TooLong };
enum class AgentGoalError : std::uint8_t { Empty, NotCanonical, TooLong };
enum class VerifyCommandError : std::uint8_t { Empty, NotCanonical, TooLong };

[[nodiscard]] std::string_view validation_code(WorkspacePathError error) noexcept;
[[nodiscard]] std::string_view validation_code(CodingNameError error) noexcept;
[[nodiscard]] std::string_view validation_code(AgentGoalError error) noexcept;
[[nodiscard]] std::string_view validation_code(VerifyCommandError error) noexcept;

inline constexpr std::uint32_t kWorkspacePathMaxChars = 1024;
inline constexpr std::uint32_t kCodingNameMaxChars = 64;
inline constexpr std::uint32_t kAgentGoalMaxChars = 4096;
inline constexpr std::uint32_t kVerifyCommandMaxChars = 512;
inline constexpr std::size_t kVerifyCommandMaxWords = 16;

// A repository or terminal root: no control character, at most 1024
// characters, no trailing separator or white space, absolute ("/...",
// "\\...", or "C:\..." / "C:/..."), and no ".." segment.
KOVA_VALIDATED_TEXT(WorkspacePath, WorkspacePathError);
// A worktree or agent-run name: 1 to 64 of a-z 0-9 "-", not starting or
// ending with "-".
KOVA_VALIDATED_TEXT(CodingName, CodingNameError);
// What the agent is asked to do: trimmed, 1 to 4096 characters, no control
// character (a line feed is refused).
KOVA_VALIDATED_TEXT(AgentGoal, AgentGoalError);
// The check run over the agent's result: trimmed, 1 to 512 characters, no
// control character, at most 16 words.
KOVA_VALIDATED_TEXT(VerifyCommand, VerifyCommandError);

enum class AgentProvider : std::uint8_t { Codex, ClaudeCode, OpenCode, KovaRuvov };
enum class TerminalShell : std::uint8_t { Powershell, Zsh };

// An agent's result proposed for acceptance: four commit or tree names and
// the branch it targets.
struct CodeCandidate {
  std::string base;
  std::string tree;
  std::string head;
  std::string target_head;
  std::string target_ref;

  // The four names are 40 or 64 hexadecimal digits (either case); the ref
  // begins with "refs/heads/", is 11 to 256 bytes and has no control character.
  [[nodiscard]] bool is_valid() const noexcept;
  friend bool operator==(const CodeCandidate&, const CodeCandidate&) = default;
};

// The settings of the built-in ("owned") agent.
struct Policy {
  std::string endpoint;
  std::string model;
  std::uint32_t steps = 0;
  std::optional<std::string> verify;
  bool resume = false;
  std::optional<std::string> atlas;

  // An https endpoint with a host, at most 256 bytes, without white space,
  // control characters, "@", "?" or "#"; a model of 1 to 64 bytes of ASCII
  // letters, digits and . _ - /; 1 to 32 steps; an atlas absent or of 64
  // hexadecimal digits.
  [[nodiscard]] bool valid() const noexcept;
  friend bool operator==(const Policy&, const Policy&) = default;
};

// ---------------------------------------------------------------- intents

struct OpenTerminalIntent {
  Uuid intent_id;
  WorkspacePath root;
  friend bool operator==(const OpenTerminalIntent&, const OpenTerminalIntent&) = default;
};
struct CloseTerminalIntent {
  Uuid intent_id;
  TerminalSessionId session_id;
  friend bool operator==(const CloseTerminalIntent&, const CloseTerminalIntent&) = default;
};
struct CreateWorktreeIntent {
  Uuid intent_id;
  WorkspacePath repo;
  CodingName name;
  std::optional<Uuid> project_id;
  friend bool operator==(const CreateWorktreeIntent&, const CreateWorktreeIntent&) = default;
};
struct RemoveWorktreeIntent {
  Uuid intent_id;
  WorkspacePath repo;
  CodingName name;
  friend bool operator==(const RemoveWorktreeIntent&, const RemoveWorktreeIntent&) = default;
};
struct RunAgentIntent {
  Uuid intent_id;
  WorkspacePath repo;
  CodingName name;
  AgentGoal goal;
  AgentProvider provider;
  std::optional<Policy> owned;
  friend bool operator==(const RunAgentIntent&, const RunAgentIntent&) = default;
};
struct VerifyAgentIntent {
  Uuid intent_id;
  WorkspacePath repo;
  CodingName name;
  VerifyCommand command;
  std::optional<CodeCandidate> candidate;
  friend bool operator==(const VerifyAgentIntent&, const VerifyAgentIntent&) = default;
};
struct AcceptAgentIntent {
  Uuid intent_id;
  WorkspacePath repo;
  CodingName name;
  std::optional<CodeCandidate> candidate;
  std::optional<Uuid> verification;
  friend bool operator==(const AcceptAgentIntent&, const AcceptAgentIntent&) = default;
};

struct Intent {
  KOVA_COMPILED_VARIANT(Kind, OpenTerminalIntent, CloseTerminalIntent, CreateWorktreeIntent,
                        RemoveWorktreeIntent, RunAgentIntent, VerifyAgentIntent, AcceptAgentIntent);
  Kind v;
  friend bool operator==(const Intent&, const Intent&) = default;
};

// ---------------------------------------------------------------- plans

KOVA_CONTRACT_PLAN(OpenTerminalPlan, TerminalSessionId session_id; WorkspacePath root;);
KOVA_CONTRACT_PLAN(CloseTerminalPlan, TerminalSessionId session_id;);
KOVA_CONTRACT_PLAN(CreateWorktreePlan, WorkspacePath repo; CodingName name;
                   std::optional<Uuid> project_id;);
KOVA_CONTRACT_PLAN(RemoveWorktreePlan, WorkspacePath repo; CodingName name;);
KOVA_CONTRACT_PLAN(RunAgentPlan, Uuid run_id; WorkspacePath repo; CodingName name; AgentGoal goal;
                   AgentProvider provider; std::optional<Policy> owned;);
KOVA_CONTRACT_PLAN(VerifyAgentPlan, WorkspacePath repo; CodingName name; VerifyCommand command;
                   std::optional<CodeCandidate> candidate;);
KOVA_CONTRACT_PLAN(AcceptAgentPlan, WorkspacePath repo; CodingName name;
                   std::optional<CodeCandidate> candidate; std::optional<Uuid> verification;);

struct Plan {
  KOVA_COMPILED_VARIANT(Kind, OpenTerminalPlan, CloseTerminalPlan, CreateWorktreePlan,
                        RemoveWorktreePlan, RunAgentPlan, VerifyAgentPlan, AcceptAgentPlan);
  Kind v;

  // The plan's fingerprint over its capability's decisive fields.
  [[nodiscard]] RequestBinding request_binding() const;
  friend bool operator==(const Plan&, const Plan&) = default;
};

// ---------------------------------------------------------------- effects

struct OpenTerminalEffect {
  TerminalSessionId session_id;
  WorkspacePath root;
  friend bool operator==(const OpenTerminalEffect&, const OpenTerminalEffect&) = default;
};
struct CloseTerminalEffect {
  TerminalSessionId session_id;
  friend bool operator==(const CloseTerminalEffect&, const CloseTerminalEffect&) = default;
};
struct CreateWorktreeEffect {
  WorkspacePath repo;
  CodingName name;
  std::optional<Uuid> project_id;
  friend bool operator==(const CreateWorktreeEffect&, const CreateWorktreeEffect&) = default;
};
struct RemoveWorktreeEffect {
  WorkspacePath repo;
  CodingName name;
  friend bool operator==(const RemoveWorktreeEffect&, const RemoveWorktreeEffect&) = default;
};
struct RunAgentEffect {
  Uuid run_id;
  WorkspacePath repo;
  CodingName name;
  AgentGoal goal;
  AgentProvider provider;
  std::optional<Policy> owned;
  friend bool operator==(const RunAgentEffect&, const RunAgentEffect&) = default;
};
struct VerifyAgentEffect {
  WorkspacePath repo;
  CodingName name;
  VerifyCommand command;
  std::optional<CodeCandidate> candidate;
  friend bool operator==(const VerifyAgentEffect&, const VerifyAgentEffect&) = default;
};
struct AcceptAgentEffect {
  WorkspacePath repo;
  CodingName name;
  std::optional<CodeCandidate> candidate;
  std::optional<Uuid> verification;
  friend bool operator==(const AcceptAgentEffect&, const AcceptAgentEffect&) = default;
};

struct Evidence;

struct Effect {
  KOVA_COMPILED_VARIANT(Kind, OpenTerminalEffect, CloseTerminalEffect, CreateWorktreeEffect,
                        RemoveWorktreeEffect, RunAgentEffect, VerifyAgentEffect, AcceptAgentEffect);
  Kind v;

  // Whether `evidence` is the one this effect expects. Outcome fields
  // (passed, exitCode, merged) take no part: a failed check still matches.
  [[nodiscard]] bool matches_evidence(const Evidence& evidence) const;
  friend bool operator==(const Effect&, const Effect&) = default;
};

// ---------------------------------------------------------------- evidence

KOVA_CONTRACT_EVIDENCE(TerminalOpenedEvidence, TerminalSessionId session_id; WorkspacePath root;
                       TerminalShell shell; bool alive;);
KOVA_CONTRACT_EVIDENCE(TerminalClosedEvidence, TerminalSessionId session_id;);
KOVA_CONTRACT_EVIDENCE(WorktreeCreatedEvidence, WorkspacePath repo; CodingName name;
                       std::string path; std::optional<std::string> head;
                       std::optional<Uuid> project_id;);
KOVA_CONTRACT_EVIDENCE(WorktreeRemovedEvidence, WorkspacePath repo; CodingName name;
                       std::string path;);
KOVA_CONTRACT_EVIDENCE(AgentRanEvidence, Uuid run_id; WorkspacePath repo; CodingName name;
                       AgentProvider provider; std::optional<std::int32_t> exit_code;
                       bool turn_completed; std::optional<std::string> last_message;);
KOVA_CONTRACT_EVIDENCE(AgentVerifiedEvidence, WorkspacePath repo; CodingName name;
                       VerifyCommand command; std::optional<CodeCandidate> candidate;
                       std::optional<std::int32_t> exit_code; bool passed;
                       std::uint32_t output_bytes; bool output_truncated;);
KOVA_CONTRACT_EVIDENCE(AgentAcceptedEvidence, WorkspacePath repo; CodingName name;
                       std::optional<CodeCandidate> candidate;
                       std::optional<std::string> head_before;
                       std::optional<std::string> head_after; bool merged;);

struct Projection;
struct ObservedEntity;

struct Evidence {
  KOVA_COMPILED_VARIANT(Kind, TerminalOpenedEvidence, TerminalClosedEvidence,
                        WorktreeCreatedEvidence, WorktreeRemovedEvidence, AgentRanEvidence,
                        AgentVerifiedEvidence, AgentAcceptedEvidence);
  Kind v;

  // The projection a successful operation leaves for the screens.
  [[nodiscard]] Projection projection() const;
  [[nodiscard]] bool matches_projection(const Projection& projection) const;
  [[nodiscard]] ObservedEntity observed_entity() const;
  friend bool operator==(const Evidence&, const Evidence&) = default;
};

// ---------------------------------------------------------------- projections and entities

struct TerminalSessionProjection {
  TerminalSessionId session_id;
  bool running;
  friend bool operator==(const TerminalSessionProjection&,
                         const TerminalSessionProjection&) = default;
};
struct WorktreeProjection {
  CodingName name;
  std::string path;
  bool present;
  std::optional<Uuid> project_id;
  friend bool operator==(const WorktreeProjection&, const WorktreeProjection&) = default;
};
struct AgentRunProjection {
  CodingName name;
  bool finished;
  friend bool operator==(const AgentRunProjection&, const AgentRunProjection&) = default;
};
struct AgentCheckProjection {
  CodingName name;
  bool passed;
  friend bool operator==(const AgentCheckProjection&, const AgentCheckProjection&) = default;
};
struct AgentMergeProjection {
  CodingName name;
  bool merged;
  friend bool operator==(const AgentMergeProjection&, const AgentMergeProjection&) = default;
};

struct Projection {
  KOVA_COMPILED_VARIANT(Kind, TerminalSessionProjection, WorktreeProjection, AgentRunProjection,
                        AgentCheckProjection, AgentMergeProjection);
  Kind v;

  [[nodiscard]] bool contains_observed_entity(const ObservedEntity& entity) const;
  friend bool operator==(const Projection&, const Projection&) = default;
};

// A worktree as an entity: without its path or project.
struct WorktreeEntity {
  CodingName name;
  bool present;
  friend bool operator==(const WorktreeEntity&, const WorktreeEntity&) = default;
};

// The terminal session is written with the key "session_id"; the other
// entities share their projection's records and keys.
struct ObservedEntity {
  KOVA_COMPILED_VARIANT(Kind, TerminalSessionProjection, WorktreeEntity, AgentRunProjection,
                        AgentCheckProjection, AgentMergeProjection);
  Kind v;
  friend bool operator==(const ObservedEntity&, const ObservedEntity&) = default;
};

}  // namespace kova::contracts::coding
