// Reading note projections out of result columns.
#pragma once

#include <expected>

#include "kova/note_storage/records.h"
#include "kova/sql/statement.h"

namespace kova::note_storage {

// The projection stored in column `index` of the current row.
[[nodiscard]] inline std::expected<contracts::knowledge_memory::NoteProjection, StoreFailure>
projection_column(const sql::Statement& statement, int index) {
  auto text = sql::mapped(statement.column_text_view(index));
  if (!text) return std::unexpected(text.error());
  return note_projection_from_text(*text);
}

}  // namespace kova::note_storage
