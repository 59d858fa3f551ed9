// The local domains' facade over knowledge notes: the pages the notes
// screen shows, the user's note requests, and the notes that paired
// devices send.
//
//   Notes notes{store};
//   auto page = notes.read(std::nullopt);                   // the first 50 notes
//   auto ran = notes.submit(intent, types::OperationOrigin::manual());
//   auto outcome = notes.receive(change);                   // a paired device's "note" change
#pragma once

#include <expected>
#include <optional>

#include "kova/contracts/knowledge_memory.h"
#include "kova/local_domains/runtime.h"
#include "kova/note_storage/reads.h"
#include "kova/sql/error.h"
#include "kova/store/sqlite_store.h"
#include "kova/store/sync.h"

namespace kova::local_domains {

// A page of notes with the sync heads of each (the identifiers of the
// changes that end its history, ascending; none for a note never synced),
// `heads[i]` for `page.notes[i]`.
struct NotesRead {
  note_storage::NotePage page;
  std::vector<std::vector<contracts::Uuid>> heads;
};

class Notes {
 public:
  // Works on a clone of `store` (the same connection).
  explicit Notes(store::SqliteStore store) noexcept : store_(std::move(store)) {}

  // One page of up to 50 live notes after `cursor`, newest first; a note
  // whose sync history ends in exactly one head that is a deletion is left
  // out, every other keeps its place, and the cursor is the store's.
  [[nodiscard]] std::expected<note_storage::NotePage, sql::StoreFailure> read(
      const std::optional<note_storage::NoteCursor>& cursor) const;
  // The same page with each note's sync heads.
  [[nodiscard]] std::expected<NotesRead, sql::StoreFailure> read_with_heads(
      const std::optional<note_storage::NoteCursor>& cursor) const;

  // Runs a note intent under the domain name "notes"; an episode intent is
  // "entityNotFound" and runs nothing. A created note takes `new_note`, or
  // without it `created_note_id` of the intent's identifier.
  [[nodiscard]] engine::EngineResult<engine::OperationOutcome> submit(
      contracts::knowledge_memory::Intent intent, const types::OperationOrigin& origin,
      const std::optional<contracts::Uuid>& new_note = std::nullopt);

  // Applies a "note" change from a paired device (note_sync.cpp) by one
  // operation with the origin "sync": a note not held here is created from
  // the received value (also for a deletion, which then hides it); a
  // deletion without conflict deletes the local note; anything else updates
  // it, on a conflict with its own title and body. A note this device
  // removed stays removed against a change that does not come after the
  // removal (it is removed again, so that the change is in the log); one
  // that does brings it back with the received title and body. A change
  // received before reports that operation's outcome. Another kind is
  // `Rejected`; a value that does not read is `Corrupt`.
  [[nodiscard]] ReceiveResult receive(store::sync::Change change);

  // The version-5 UUID of "note" under the creating intent's identifier.
  [[nodiscard]] static contracts::Uuid created_note_id(const contracts::Uuid& intent_id);

 private:
  store::SqliteStore store_;
};

}  // namespace kova::local_domains
