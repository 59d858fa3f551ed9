#include "kova/note_storage/records.h"

#include "kova/contracts/json/knowledge_memory.h"
#include "kova/json/api.h"

namespace kova::note_storage {

namespace km = kova::contracts::knowledge_memory;

std::string column_time(contracts::Timestamp at) {
  return contracts::format_timestamp(at, contracts::TimestampForm::Offset);
}

std::expected<std::string, StoreFailure> note_projection_to_text(const km::NoteProjection& note) {
  // The writer cannot fail for a projection: every member is a value its
  // codec writes (checked texts, safe versions, canonical instants).
  return json::to_json(note);
}

std::expected<km::NoteProjection, StoreFailure> note_projection_from_text(std::string_view text) {
  auto note = json::from_text<km::NoteProjection>(text);
  if (!note) return std::unexpected(StoreFailure::Invalid);
  return std::move(*note);
}

std::expected<km::NoteProjection, StoreFailure> note_projection_from_row(
    std::string_view note_id, std::string_view updated_at, std::string_view projection_json) {
  auto note = note_projection_from_text(projection_json);
  if (!note) return note;
  if (note->note_id.to_string() != note_id || column_time(note->updated_at) != updated_at) {
    return std::unexpected(StoreFailure::Invalid);
  }
  return note;
}

}  // namespace kova::note_storage
