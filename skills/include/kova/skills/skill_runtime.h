// SkillRuntime: the sandbox in which the scripts of a skill pack run at one
// trigger, bound to one SkillHost.
//
//   SkillRuntime runtime(host);
//   SkillEventOutcome outcome =
//       runtime.run_event(pack, SkillTrigger::AfterTask, subject, {16, 16, 8, 1000000});
//
// Each script answering the trigger runs in pack order with a fresh scope
// holding only the read-only constant `subject`, under the skill profile's
// limits and what is left of the event's operation budget. Scripts reach
// the user's data only through the host's functions; what they propose and
// say is vetted by the host, limited and de-duplicated, and returned, never
// carried out. A failed script contributes only its failure.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/skills/skill_host.h"
#include "kova/skills/skill_pack.h"

namespace kova::skills {

namespace proposal {
struct Task {
  std::string title;
  friend auto operator<=>(const Task&, const Task&) = default;
};
struct Episode {
  std::string text;
  friend auto operator<=>(const Episode&, const Episode&) = default;
};
struct OpenApp {
  std::string name;
  friend auto operator<=>(const OpenApp&, const OpenApp&) = default;
};
struct SetVolume {
  std::uint8_t level = 0;
  friend auto operator<=>(const SetVolume&, const SetVolume&) = default;
};
struct Search {
  std::string query;
  friend auto operator<=>(const Search&, const Search&) = default;
};
}  // namespace proposal

// The index is the kind code; ordered by kind, then payload (bytes).
using SkillProposal = std::variant<proposal::Task, proposal::Episode, proposal::OpenApp,
                                   proposal::SetVolume, proposal::Search>;

struct SkillProposalRecord {
  std::string skill;
  SkillProposal proposal;
  friend bool operator==(const SkillProposalRecord&, const SkillProposalRecord&) = default;
};

enum class SkillFailureKind : std::uint8_t {
  // The source did not compile, or JSON text it had parsed did not.
  Parse = 1,
  // Every other failure, every limit included.
  Execution = 2,
};

struct SkillFailure {
  std::string skill;
  SkillFailureKind kind = SkillFailureKind::Execution;
  friend bool operator==(const SkillFailure&, const SkillFailure&) = default;
};

struct SkillEventLimits {
  std::uint64_t max_scripts = 0;
  std::uint64_t max_proposals = 0;
  std::uint64_t max_spoken = 0;
  std::uint64_t max_operations = 0;  // shared by all scripts of the event
};

struct SkillEventOutcome {
  std::vector<SkillProposalRecord> proposals;
  std::vector<std::string> spoken;
  std::vector<SkillFailure> failures;
  std::uint64_t dropped_proposals = 0;
  std::uint64_t dropped_spoken = 0;
  std::uint64_t scripts_run = 0;      // attempted, succeeded or failed
  std::uint64_t scripts_skipped = 0;  // not attempted: a limit of the event was reached
  friend bool operator==(const SkillEventOutcome&, const SkillEventOutcome&) = default;
};

class SkillRuntime {
 public:
  // Per script: at most this many proposals and spoken lines.
  static constexpr std::size_t kMaxScriptProposals = 8;
  static constexpr std::size_t kMaxScriptSpoken = 4;

  explicit SkillRuntime(std::shared_ptr<const SkillHost> host);
  SkillRuntime(const SkillRuntime&) = delete;
  SkillRuntime& operator=(const SkillRuntime&) = delete;
  ~SkillRuntime();

  // Runs the scripts of `pack` that answer `trigger`; one event at a time.
  [[nodiscard]] SkillEventOutcome run_event(const SkillPack& pack, SkillTrigger trigger,
                                            std::string_view subject,
                                            const SkillEventLimits& limits);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace kova::skills
