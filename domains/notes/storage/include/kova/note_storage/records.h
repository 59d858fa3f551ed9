// The stored forms of a note: the projection's JSON text in the
// "projection_json" columns and the column form of its instants.
//
//   std::string text = TRY(note_projection_to_text(note));          // compact, keys in order
//   km::NoteProjection note = TRY(note_projection_from_text(text));  // Invalid when it is not one
//   std::string at = column_time(note.updated_at);                   // "...T09:26:53.500+00:00"
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "kova/contracts/knowledge_memory.h"
#include "kova/sql/error.h"

namespace kova::note_storage {

using sql::StoreFailure;

// RFC 3339 in UTC with the offset "+00:00", seconds always, and 3, 6 or 9
// fraction digits only when the sub-second part is not zero.
[[nodiscard]] std::string column_time(contracts::Timestamp at);

// The compact JSON object of the projection, keys in their record order and
// "removedAt" only when set; `Encoding` if it cannot be written.
[[nodiscard]] std::expected<std::string, StoreFailure> note_projection_to_text(
    const contracts::knowledge_memory::NoteProjection& note);

// The projection of a stored text: exactly one NoteProjection value (object
// or array form) followed by nothing but white space, else `Invalid`.
[[nodiscard]] std::expected<contracts::knowledge_memory::NoteProjection, StoreFailure>
note_projection_from_text(std::string_view text);

// The projection of one page row ("note_id", "updated_at",
// "projection_json"): the JSON must read, and its note identifier and the
// column form of its update time must equal the row's texts byte for byte,
// else `Invalid`.
[[nodiscard]] std::expected<contracts::knowledge_memory::NoteProjection, StoreFailure>
note_projection_from_row(std::string_view note_id, std::string_view updated_at,
                         std::string_view projection_json);

}  // namespace kova::note_storage
