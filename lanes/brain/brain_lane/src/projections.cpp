#include "kova/brain_lane/projections.h"

#include <algorithm>
#include <ctime>
#include <set>

#include "kova/contracts/capability.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/history/page.h"
#include "kova/project_storage/reads.h"
#include "kova/session/operation_title.h"
#include "kova/sql/connection.h"
#include "kova/store/schema_fingerprint.h"
#include "kova/store/sqlite_store.h"
#include "kova/task_storage/reads.h"

namespace kova::brain_lane {

namespace km = contracts::knowledge_memory;

std::string local_minute_text(std::int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (::localtime_r(&t, &local) == nullptr) return {};
  char text[32] = {};
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return std::string(text, n);
}

core::ConversationFacts ConversationProjections::facts() const {
  core::ConversationFacts out;
  out.last_operation = last_operation;
  out.operations = history;
  out.my_tasks = tasks;
  out.memory = memory;
  if (project) {
    if (auto fact = core::ProjectConversationFact::try_new(project->name, open_project_tasks)) {
      out.project = std::move(*fact);
    }
  }
  if (!now.empty()) out.now_local = now;
  return out;
}

namespace {

core::Outcome outcome_of(contracts::ReceiptOutcome outcome) {
  switch (outcome) {
    case contracts::ReceiptOutcome::Succeeded:
      return core::Outcome::Succeeded;
    case contracts::ReceiptOutcome::Failed:
      return core::Outcome::Failed;
    case contracts::ReceiptOutcome::Unknown:
      return core::Outcome::Unknown;
  }
  return core::Outcome::Unknown;
}

std::optional<core::Outcome> final_outcome(contracts::OperationState state) {
  switch (state) {
    case contracts::OperationState::Succeeded:
      return core::Outcome::Succeeded;
    case contracts::OperationState::Failed:
      return core::Outcome::Failed;
    case contracts::OperationState::Unknown:
      return core::Outcome::Unknown;
    default:
      return std::nullopt;
  }
}

void read_history(sql::Connection& db, std::chrono::system_clock::time_point now,
                  std::vector<core::OperationFact>& out) {
  auto page = history::page::read_page(db, kProjectionHistoryRead, std::nullopt);
  if (!page) return;
  const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(
      (now - std::chrono::hours(24)).time_since_epoch());
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
  const auto reference = contracts::Timestamp::from_parts(
      seconds.count(), static_cast<std::uint32_t>((since - seconds).count()));
  if (!reference) return;
  out = recent_operation_facts(page->entries, *reference, kProjectionOperations);
}

void read_tasks(sql::Connection& db, std::vector<core::TaskFact>& out) {
  auto v4 = store::task_schema_is_v4(db);
  if (!v4 || !*v4) return;
  auto tasks = task_storage::read_all_current_tasks(db);
  if (!tasks) return;
  std::vector<const contracts::day::TaskProjection*> open;
  for (const auto& task : *tasks) {
    if (task.state == contracts::day::TaskState::Completed || task.removed_at) continue;
    open.push_back(&task);
  }
  std::stable_sort(open.begin(), open.end(), [](const auto* a, const auto* b) {
    if (a->due_at.has_value() != b->due_at.has_value()) return a->due_at.has_value();
    if (!a->due_at) return false;
    return *a->due_at < *b->due_at;
  });
  for (std::size_t i = 0; i < open.size() && i < kProjectionTasks; ++i) {
    std::optional<std::string> due;
    if (open[i]->due_at) due = local_minute_text(open[i]->due_at->seconds());
    auto fact = core::TaskFact::try_new(open[i]->title.str(), due);
    if (fact) out.push_back(std::move(*fact));
  }
}

void read_memory(const store::SqliteStore& store, std::string_view utterance,
                 std::vector<core::MemoryFact>& out) {
  std::set<std::string> seen;
  auto add = [&](const km::MemoryEntityId& id, std::string_view text) {
    if (out.size() >= kProjectionFacts || seen.contains(id.str())) return;
    auto fact = core::MemoryFact::try_new(text);
    if (!fact) return;
    seen.insert(id.str());
    out.push_back(std::move(*fact));
  };
  if (auto recalled = store.memory_recall(utterance, kProjectionRecalled)) {
    for (const km::EpisodeProjection& episode : *recalled) {
      add(km::MemoryEntityId::episode(episode.episode_id), episode.content.str());
    }
  }
  if (out.size() >= kProjectionFacts) return;
  if (auto known = store.knowledge_memory_projection(kProjectionKnowledgeRead)) {
    for (const km::EpisodeProjection& episode : known->episodes()) {
      add(km::MemoryEntityId::episode(episode.episode_id), episode.content.str());
    }
    for (const km::NoteProjection& note : known->notes()) {
      add(km::MemoryEntityId::note(note.note_id), note.title.str() + " " + note.body.str());
    }
  }
}

void read_project(const store::SqliteStore& store, ConversationProjections& out) {
  auto cockpit = store.project_cockpit({});
  if (!cockpit || !cockpit->selected) return;
  out.project = ProjectOverview{cockpit->selected->project_id, cockpit->selected->name.str()};
  auto tasks = store.project_tasks(
      {.project_id = cockpit->selected->project_id, .limit = kProjectionProjectTasks});
  if (!tasks) return;
  for (const auto& task : tasks->tasks.items()) {
    if (task.state != contracts::day::TaskState::Completed) ++out.open_project_tasks;
  }
}

}  // namespace

ConversationProjections conversation_projections_at(
    const store::SqliteStore& store, const std::optional<contracts::Uuid>& last_operation,
    std::string_view utterance, std::chrono::system_clock::time_point now) {
  ConversationProjections out;
  const std::int64_t now_seconds =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  out.now = local_minute_text(now_seconds);
  if (last_operation) {
    auto receipt = store.receipt(*last_operation);
    if (receipt && *receipt) {
      auto fact = core::LastOperationFact::try_new(contracts::id((*receipt)->capability),
                                                   outcome_of((*receipt)->outcome));
      if (fact) out.last_operation = std::move(*fact);
    }
  }
  store.with_connection([&](sql::Connection& db) {
    read_history(db, now, out.history);
    read_tasks(db, out.tasks);
  });
  read_memory(store, utterance, out.memory);
  read_project(store, out);
  return out;
}

ConversationProjections conversation_projections(
    const store::SqliteStore& store, const std::optional<contracts::Uuid>& last_operation,
    std::string_view utterance) {
  return conversation_projections_at(store, last_operation, utterance,
                                     std::chrono::system_clock::now());
}

std::vector<core::OperationFact> recent_operation_facts(
    std::span<const history::OperationHistoryEntry> entries, contracts::Timestamp reference,
    std::size_t limit) {
  std::vector<core::OperationFact> facts;
  std::size_t counted = 0;
  for (const history::OperationHistoryEntry& entry : entries) {
    if (counted >= limit) break;
    const std::optional<core::Outcome> outcome = final_outcome(entry.state);
    if (!outcome || !entry.terminal_at || *entry.terminal_at < reference) continue;
    ++counted;
    std::optional<std::uint64_t> duration;
    if (entry.claimed_at) {
      // Whole seconds of the span itself: 10.9 s to 11.1 s is 0, not 1.
      constexpr std::int64_t kSecond = contracts::Timestamp::kNanosPerSecond;
      const auto nanos = static_cast<std::int64_t>(entry.terminal_at->nanos()) -
                         static_cast<std::int64_t>(entry.claimed_at->nanos());
      const std::int64_t d = entry.terminal_at->seconds() - entry.claimed_at->seconds() +
                             (nanos >= 0 ? nanos / kSecond : -((kSecond - 1 - nanos) / kSecond));
      duration = static_cast<std::uint64_t>(std::max<std::int64_t>(d, 0));
    }
    auto fact = core::OperationFact::try_new(
        session::operation_title(
            entry.capability ? std::optional<std::string_view>(*entry.capability) : std::nullopt),
        *outcome, duration, local_minute_text(entry.terminal_at->seconds()), entry.origin);
    if (fact) facts.push_back(std::move(*fact));
  }
  return facts;
}

}  // namespace kova::brain_lane
