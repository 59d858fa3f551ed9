// Reads of the note tables: the current note, one version, a page of live
// notes. Every row is held against its stored JSON (identifiers, version
// and time columns); a disagreement is `Invalid`, never repaired.
//
//   auto current = TRY(read_current_note(db, note_id));        // none without a row
//   NotePage page = TRY(read_page(db, 20, cursor));             // newest first
//
// REQUIRES: the caller holds the store's connection lock; nothing here
// opens a transaction.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "kova/contracts/knowledge_memory.h"
#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
}

namespace kova::note_storage {

using sql::Connection;
using sql::StoreFailure;

struct CurrentNote {
  contracts::knowledge_memory::NoteProjection note;
  std::string operation_id;
};

struct NoteVersion {
  contracts::knowledge_memory::NoteProjection note;
  std::string operation_id;
  std::string observed_at;
};

// The position after one note in page order: its update time in column
// form and its identifier.
struct NoteCursor {
  std::string updated_at;
  std::string note_id;
  friend bool operator==(const NoteCursor&, const NoteCursor&) = default;
};

struct NotePage {
  std::vector<contracts::knowledge_memory::NoteProjection> notes;
  // Present only when more live notes follow.
  std::optional<NoteCursor> next;
};

// The effective size of a requested page: 0 reads 1, at most 100.
[[nodiscard]] std::size_t page_size(std::uint64_t requested) noexcept;

// The current row of the note, deleted notes included.
[[nodiscard]] std::expected<std::optional<CurrentNote>, StoreFailure> read_current_note(
    Connection& db, const contracts::Uuid& note_id);

// One version row; a version above the largest signed 64-bit value is
// `Invalid` without a query.
[[nodiscard]] std::expected<std::optional<NoteVersion>, StoreFailure> read_note_version(
    Connection& db, const contracts::Uuid& note_id, std::uint64_t version);

// Live notes after `cursor`, newest update first, equal times by
// identifier; each note is read again by its key and must be the same.
[[nodiscard]] std::expected<NotePage, StoreFailure> read_page(
    Connection& db, std::uint64_t requested, const std::optional<NoteCursor>& cursor);

}  // namespace kova::note_storage
