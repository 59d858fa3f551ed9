// The value texts of synced records, derived from operation evidence.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kova/base/try.h"
#include "kova/contracts/envelope.h"
#include "kova/contracts/json/communications_meetings.h"
#include "kova/contracts/json/day.h"
#include "kova/contracts/json/knowledge_memory.h"
#include "kova/contracts/json/scalar_codecs.h"
#include "kova/json/value.h"
#include "kova/store/sync.h"

namespace kova::store::sync {

namespace {

namespace day = contracts::day;
namespace km = contracts::knowledge_memory;
namespace cm = contracts::communications_meetings;

using Failure = sql::StoreFailure;
using Found = std::expected<std::optional<SyncedRecord>, Failure>;

// `text` (our own compact JSON) again with the keys of every object in
// ascending byte order.
std::expected<std::string, Failure> sorted_json(std::string_view text) {
  auto value = json::parse_json(text);
  if (!value) return std::unexpected(Failure::Invalid);
  return json::to_json_text(*value);
}

// The object `value` without the members named in `drop`.
json::JsonValue without(const json::JsonValue& value,
                        std::initializer_list<std::string_view> drop) {
  std::vector<json::JsonValue::Member> kept;
  for (const auto& member : value.as_object()) {
    bool dropped = false;
    for (std::string_view key : drop) dropped = dropped || member.first == key;
    if (!dropped) kept.push_back(member);
  }
  return json::JsonValue::object(std::move(kept));
}

template <class Projection>
Found whole_projection(SyncEntityKind kind, const Uuid& id, const Projection& projection) {
  std::string value = TRY(sorted_json(json::to_json(projection)));
  return SyncedRecord{Entity{kind, id}, std::move(value)};
}

Found from_projection_text(SyncEntityKind kind, const std::string& projection_json) {
  return TRY(sync_value_from_projection(kind, projection_json));
}

// One member of a task's value, written as the projection's declaration
// writes it (an absent optional one null).
template <class T>
void task_member(json::JsonWriter& writer, std::string_view key, const T& value) {
  writer.key(key);
  json::Codec<T>::write(writer, value);
}

// What sync_value_from_projection makes of the projection text the writer
// makes of `task`, written straight from the record: the members other than
// the identifier, the two times of creation and update, the revision and
// the removal time, in ascending byte order of their keys, the recurrence
// and the project left out when absent as the projection leaves them.
std::string task_value_text(const day::TaskProjection& task) {
  // A member added to the projection must be placed here too.
  [[maybe_unused]] const auto& [task_id, day_id, title, due_at, state, task_revision, created_at,
                                updated_at, completed_at, due_fired_at, recurrence, project_id,
                                removed_at] = task;
  std::string out;
  json::JsonWriter writer(out);
  writer.begin_object();
  task_member(writer, "completedAt", task.completed_at);
  task_member(writer, "dayId", task.day_id);
  task_member(writer, "dueAt", task.due_at);
  task_member(writer, "dueFiredAt", task.due_fired_at);
  if (task.project_id) task_member(writer, "projectId", *task.project_id);
  if (task.recurrence) task_member(writer, "recurrence", *task.recurrence);
  task_member(writer, "state", task.state);
  task_member(writer, "title", task.title);
  writer.end_object();
  return out;
}

Found of_day(const day::Evidence& evidence) {
  const day::TaskProjection* task = std::visit(
      [](const auto& e) -> const day::TaskProjection* {
        if constexpr (requires { e.task; }) {
          return &e.task;
        } else {
          return &e.after;
        }
      },
      evidence.v);
  return SyncedRecord{Entity{SyncEntityKind::Task, task->task_id.uuid()}, task_value_text(*task)};
}

Found of_knowledge_memory(const km::Evidence& evidence) {
  return std::visit(
      [](const auto& e) -> Found {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, km::NoteCreatedEvidence> ||
                      std::is_same_v<E, km::NoteUpdatedEvidence>) {
          return from_projection_text(SyncEntityKind::Note, json::to_json(e.note));
        } else if constexpr (std::is_same_v<E, km::EpisodeDeletedEvidence>) {
          return SyncedRecord{Entity{SyncEntityKind::Memory, e.episode_id}, "null"};
        } else if constexpr (std::is_same_v<E, km::EpisodeImportedEvidence>) {
          if (!e.episode) return SyncedRecord{Entity{SyncEntityKind::Memory, e.episode_id}, "null"};
          return whole_projection(SyncEntityKind::Memory, e.episode->episode_id, *e.episode);
        } else {
          return whole_projection(SyncEntityKind::Memory, e.episode.episode_id, e.episode);
        }
      },
      evidence.v);
}

Found of_communications(const cm::Evidence& evidence) {
  return std::visit(
      [](const auto& e) -> Found {
        if constexpr (requires { e.person; }) {
          return whole_projection(SyncEntityKind::Person, e.person.person_id.uuid(), e.person);
        } else if constexpr (requires { e.draft; }) {
          return whole_projection(SyncEntityKind::MailDraft, e.draft.draft_id.uuid(), e.draft);
        } else {
          return std::nullopt;  // meetings are not synced
        }
      },
      evidence.v);
}

}  // namespace

std::expected<SyncedRecord, Failure> sync_value_from_projection(SyncEntityKind kind,
                                                                std::string_view projection_json) {
  auto parsed = json::parse_json(projection_json);
  if (!parsed || parsed->kind() != json::JsonValue::Kind::Object) {
    return std::unexpected(Failure::Invalid);
  }
  std::string_view id_key;
  switch (kind) {
    case SyncEntityKind::Task:
      id_key = "taskId";
      break;
    case SyncEntityKind::Note:
      id_key = "noteId";
      break;
    default:
      return std::unexpected(Failure::Invalid);
  }
  const json::JsonValue* id_value = parsed->find(id_key);
  if (id_value == nullptr || id_value->kind() != json::JsonValue::Kind::String) {
    return std::unexpected(Failure::Invalid);
  }
  auto id = contracts::parse_uuid_any_form(id_value->as_string());
  if (!id) return std::unexpected(Failure::Invalid);
  // A removal time is no part of the value, for a task as for a note: a
  // removed record's change says so by "deleted" and carries the last value,
  // which the receiving device reads as strictly as any other.
  const json::JsonValue value =
      kind == SyncEntityKind::Task
          ? without(*parsed,
                    {"taskId", "createdAt", "updatedAt", "taskRevision", "version", "removedAt"})
          : without(*parsed,
                    {"noteId", "createdAt", "updatedAt", "taskRevision", "version", "removedAt"});
  return SyncedRecord{Entity{kind, *id}, json::to_json_text(value)};
}

std::expected<bool, Failure> sync_values_agree(SyncEntityKind kind, std::string_view a,
                                               std::string_view b) {
  if (kind != SyncEntityKind::Task) return a == b;
  auto left = json::parse_json(a);
  auto right = json::parse_json(b);
  if (!left || !right || left->kind() != json::JsonValue::Kind::Object ||
      right->kind() != json::JsonValue::Kind::Object) {
    return std::unexpected(Failure::Invalid);
  }
  return without(*left, {"completedAt", "dueFiredAt"}) ==
         without(*right, {"completedAt", "dueFiredAt"});
}

std::expected<std::optional<SyncedRecord>, Failure> sync_projection_of_evidence(
    const contracts::Evidence& evidence) {
  if (const auto* e = evidence.as<day::Evidence>()) return of_day(*e);
  if (const auto* e = evidence.as<km::Evidence>()) return of_knowledge_memory(*e);
  if (const auto* e = evidence.as<cm::Evidence>()) return of_communications(*e);
  return std::nullopt;
}

bool evidence_is_deletion(const contracts::Evidence& evidence) {
  if (const auto* e = evidence.as<day::Evidence>()) {
    return e->v.index() == day::Evidence::kDelete;
  }
  if (const auto* e = evidence.as<km::Evidence>()) {
    // Variants 2 (a note's deletion) and 5 (an episode's), and an import
    // that brought no episode.
    if (e->v.index() == 2 || e->v.index() == 5) return true;
    if (const auto* imported = std::get_if<km::EpisodeImportedEvidence>(&e->v)) {
      return !imported->episode.has_value();
    }
  }
  return false;
}

}  // namespace kova::store::sync
