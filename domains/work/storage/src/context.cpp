/*
 * Builds the parts of a work item's context from stored rows. work_choice and work_context_events
 * read the item's head themselves, while resolve_reference takes an item the caller has already
 * read and cuts a window out of one record. An empty optional means there is nothing usable to
 * offer; Corrupt means a stored value does not decode or contradicts its item.
 */
#include "kova/work_storage/context.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <utility>
#include <variant>

#include "context_internal.h"
#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/base/try.h"
#include "kova/base/utf8.h"
#include "kova/contracts/json/work.h"
#include "kova/json/api.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/work_storage/read.h"

namespace kova::work_storage::context {
namespace {

namespace c = kova::contracts;
namespace w = kova::contracts::work;
namespace cx = kova::contracts::cortex;

// The record text of each reference kind, in the order of WorkRef's
// alternatives: column 0 the text, column 1 the record's project or NULL.
constexpr std::array<std::string_view, 8> kMaterialText = {
    "SELECT projection_json,project_id FROM projects WHERE project_id=?1",
    "SELECT projection_json,project_id FROM project_records WHERE record_id=?1",
    "SELECT v.projection_json,json_extract(v.projection_json,'$.projectId') FROM task_current c "
    "JOIN task_versions v USING(task_id,task_revision) WHERE c.task_id=?1 AND "
    "json_extract(v.projection_json,'$.removedAt') IS NULL",
    "SELECT projection_json,json_extract(projection_json,'$.projectId') FROM knowledge_notes "
    "WHERE note_id=?1 AND json_extract(projection_json,'$.removedAt') IS NULL",
    "SELECT projection_json,json_extract(projection_json,'$.projectId') FROM memory_episodes "
    "WHERE episode_id=?1",
    "SELECT json_object('definition',json(definition_json),'revision',revision,'state',state),"
    "json_extract(definition_json,'$.projectId') FROM workflow_runs WHERE run_id=?1",
    "SELECT body,NULL FROM coding_checkpoints WHERE key=?1",
    "SELECT json_object('state',state,'receipt',json(receipt_json),'projection',json(projection_"
    "json)),NULL FROM operation_journal WHERE operation_id=?1",
};

}  // namespace

// An item without a project, or whose project row is absent or has a null name, still gives a
// choice, with project_name left empty.
std::expected<std::optional<WorkChoice>, StorageError> work_choice(sql::Connection& db,
                                                                   const c::WorkId& work_id) {
  auto work = TRY(read::read(db, work_id));
  if (!work) return std::optional<WorkChoice>();
  WorkChoice choice{std::move(*work), std::nullopt};
  if (!choice.work.goal.project) return std::optional<WorkChoice>(std::move(choice));
  auto select = TRY(storage_mapped(db.prepare(
      "SELECT json_extract(projection_json,'$.name') FROM projects WHERE project_id=?1")));
  TRY(storage_mapped(select.bind(choice.work.goal.project->to_string())));
  if (TRY(storage_mapped(select.step()))) {
    if (!TRY(storage_mapped(select.column_is_null(0)))) {
      std::string name(TRY(stored_text(select, 0)));
      if (!w::WorkText::try_new(name)) return std::unexpected(StorageError::Corrupt);
      choice.project_name = std::move(name);
    }
  }
  return std::optional<WorkChoice>(std::move(choice));
}

std::expected<std::optional<WorkMaterial>, StorageError> resolve_reference(
    sql::Connection& db, const w::Work& work, const w::WorkRef& reference, c::Timestamp observed_at,
    std::uint64_t offset, std::uint64_t length) {
  if (length == 0 || length > kMaxWindowBytes) return std::unexpected(StorageError::Invalid);
  // The alternative's index picks the query, so reordering WorkRef's alternatives without
  // kMaterialText would read the wrong table. The text view taken below points into this
  // statement's current row, so the statement must not be stepped or reset while the view is in
  // use.
  auto select = TRY(storage_mapped(db.prepare_cached(kMaterialText[reference.v.index()])));
  TRY(storage_mapped(select->bind(read::reference_identity(reference))));
  if (!TRY(storage_mapped(select->step()))) return std::optional<WorkMaterial>();
  const std::string_view text = TRY(storage_mapped(select->column_text_view(0)));
  std::optional<c::Uuid> project;
  if (!TRY(storage_mapped(select->column_is_null(1)))) {
    project = c::Uuid::parse_canonical(TRY(stored_text(*select, 1)));
    if (!project) return std::unexpected(StorageError::Corrupt);
  }
  // Two different projects keep a record out; a record without a project passes, and so does any
  // record when the item has none.
  if (project && work.goal.project && *project != *work.goal.project) {
    return std::optional<WorkMaterial>();
  }
  // The digest covers the full record, not the window, so windows of one unchanged record share
  // it.
  const std::string digest = base::hex_encode(base::sha256(text));
  // An offset equal to the size is refused too, so empty text has no window. A huge offset never
  // reaches the addition below.
  if (text.size() > kMaxMaterialBytes || offset >= text.size() ||
      !base::utf8::is_char_boundary(text, offset)) {
    return std::optional<WorkMaterial>();
  }
  // The end moves back to the start of a character: with offset 0 and length 384, a two-byte
  // character at bytes 383 and 384 gives end 383. It cannot fall below offset, which is itself a
  // boundary.
  std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(offset + length, text.size()));
  while (end < text.size() && !base::utf8::is_char_boundary(text, end)) --end;
  auto excerpt = w::WorkText::try_new(std::string(text.substr(offset, end - offset)));
  if (!excerpt) return std::unexpected(StorageError::Invalid);
  // A window at the start is keyed by the bare reference, a later one also by its offset, such as
  // @384, so the two do not share a key.
  std::string key = json::to_json(reference);
  if (offset != 0) key += "@" + std::to_string(offset);
  cx::Source source{
      std::move(key),
      cx::Origin{cx::Origin::Product{reference}},
      cx::Authority{cx::Authority::Work{work.id, work.revision}},
      project,
      digest,
      cx::SourceWindow{static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(end),
                       static_cast<std::uint32_t>(text.size())},
      observed_at,
      *c::Timestamp::from_parts(observed_at.seconds() + kMaterialSeconds, observed_at.nanos())};
  return std::optional<WorkMaterial>(WorkMaterial{std::move(source), excerpt->str()});
}

std::expected<std::optional<std::vector<w::Event>>, StorageError> work_context_events(
    sql::Connection& db, const c::WorkId& work_id, std::uint64_t through) {
  const auto work = TRY(read::read(db, work_id));
  if (!work) return std::unexpected(StorageError::NotFound);
  auto select = TRY(storage_mapped(db.prepare(
      "SELECT body FROM work_events WHERE work_id=?1 AND sequence<=?2 AND (sequence>?3 OR "
      "json_extract(body,'$.event.kind')='correction') ORDER BY sequence LIMIT ?4")));
  // Selects the last eight sequences: through 20 sets this to 12 and reads 13 to 20, through 5
  // sets it to 0 and reads 1 to 5. Corrections up to through are read whatever their age.
  const std::uint64_t after = through >= 8 ? through - 8 : 0;
  // One row above the maximum is asked for, so an overlong result can be told from one that just
  // fits.
  TRY(storage_mapped(select.bind(work_id.to_string(), sql_integer(through), sql_integer(after),
                                 static_cast<std::int64_t>(kMaxContextEvents + 1))));
  std::vector<w::Event> events;
  while (TRY(storage_mapped(select.step()))) {
    auto event = json::from_text<w::Event>(TRY(storage_mapped(select.column_text_view(0))));
    // An event may belong to an earlier revision than the head, but not to a later one.
    if (!event || !event->valid() || event->work_id != work_id ||
        event->work_revision > work->revision) {
      return std::unexpected(StorageError::Corrupt);
    }
    events.push_back(std::move(*event));
  }
  // Too many events give no list instead of a shortened one; an item without events gives an empty
  // list.
  if (events.size() > kMaxContextEvents) return std::optional<std::vector<w::Event>>();
  return std::optional<std::vector<w::Event>>(std::move(events));
}

}  // namespace kova::work_storage::context
