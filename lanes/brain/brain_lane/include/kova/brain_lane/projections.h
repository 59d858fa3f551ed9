// The small, bounded picture of the user's situation that a conversation
// turn gives the model: the local time, operations of the last 24 hours,
// the next open tasks, a few remembered facts, the last operation and the
// current project.
//
//   ConversationProjections now = conversation_projections(store, last_op, text);
//   core::ConversationFacts facts = now.facts();
//
// It only reads and never fails: a source that cannot be read adds nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/ids.h"
#include "kova/contracts/timestamp.h"
#include "kova/core/conversation_facts.h"
#include "kova/history/page.h"

namespace kova::store {
class SqliteStore;
}

namespace kova::brain_lane {

inline constexpr std::uint32_t kProjectionHistoryRead = 64;
inline constexpr std::size_t kProjectionOperations = 8;
inline constexpr std::size_t kProjectionTasks = 3;
inline constexpr std::size_t kProjectionRecalled = 5;
inline constexpr std::uint64_t kProjectionKnowledgeRead = 100;
inline constexpr std::size_t kProjectionFacts = 5;
inline constexpr std::uint8_t kProjectionProjectTasks = 50;

struct ProjectOverview {
  contracts::Uuid project_id;
  std::string name;
  friend bool operator==(const ProjectOverview&, const ProjectOverview&) = default;
};

struct ConversationProjections {
  std::vector<core::OperationFact> history;  // newest first
  std::vector<core::TaskFact> tasks;
  std::vector<core::MemoryFact> memory;
  std::optional<core::LastOperationFact> last_operation;
  std::optional<ProjectOverview> project;
  std::uint64_t open_project_tasks = 0;
  std::string now;  // local "%Y-%m-%d %H:%M"

  // The facts the conversation answer hands to the model.
  [[nodiscard]] core::ConversationFacts facts() const;
};

[[nodiscard]] ConversationProjections conversation_projections(
    const store::SqliteStore& store, const std::optional<contracts::Uuid>& last_operation,
    std::string_view utterance);

// The same at a given instant (tests).
[[nodiscard]] ConversationProjections conversation_projections_at(
    const store::SqliteStore& store, const std::optional<contracts::Uuid>& last_operation,
    std::string_view utterance, std::chrono::system_clock::time_point now);

// The facts of the operations that ended at or after `reference`, in the
// entries' order: only entries in a final state (succeeded, failed,
// unknown) with a terminal time count, and the walk ends once `limit` of
// them were counted, a fact that its own rules refuse included (it is left
// out). Each fact has the operation's title, its outcome, the whole seconds
// from its claim to its end (none without a claim time, 0 when claimed
// after it ended), its local end time and its origin.
[[nodiscard]] std::vector<core::OperationFact> recent_operation_facts(
    std::span<const history::OperationHistoryEntry> entries, contracts::Timestamp reference,
    std::size_t limit);

// Local "%Y-%m-%d %H:%M" of the instant `seconds` after the epoch.
[[nodiscard]] std::string local_minute_text(std::int64_t seconds);

}  // namespace kova::brain_lane
