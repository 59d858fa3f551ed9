// Reading discovery rows.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "kova/files_storage/discovery.h"
#include "kova/sql/statement.h"

namespace kova::files_storage::detail {

// An INTEGER column that the record holds unsigned: a negative value is a
// read failure.
[[nodiscard]] inline std::expected<std::uint64_t, sql::SqlError> column_unsigned(
    const sql::Statement& row, int index) {
  return row.column_int<std::uint64_t>(index);
}

// "folder" is a folder; any other stored kind reads as a file.
[[nodiscard]] inline EntryKind kind_from_text(std::string_view text) noexcept {
  return text == "folder" ? EntryKind::Folder : EntryKind::File;
}

[[nodiscard]] inline std::string_view kind_text(EntryKind kind) noexcept {
  return kind == EntryKind::Folder ? "folder" : "file";
}

}  // namespace kova::files_storage::detail
