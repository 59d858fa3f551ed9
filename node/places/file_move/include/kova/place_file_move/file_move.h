// The worker's side of moving one file for the user: the check before the
// move is offered, and its submission to the engine, where it waits for the
// user's confirmation ("automation.file.organize" always asks).
//
//   auto seen = preview_file_organize(source, destination);
//   if (seen && !seen->destination_exists) {
//     auto status = submit_file_move(store, *seen, intent_id, submitted_at);
//   }
//
// The operation's identifiers derive from the intent id (operation
// uuid5(intent, "operation"), plan uuid5(intent, "plan")), so the node can
// record the operation id before the dispatch and look the operation up
// after a restart instead of repeating it.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "kova/contracts/ids.h"
#include "kova/contracts/machine.h"
#include "kova/contracts/operation.h"
#include "kova/contracts/timestamp.h"
#include "kova/node_host/create_task.h"
#include "kova/store/sqlite_store.h"

namespace kova::place_file_move {

using node_host::JobError;

// What the check found: the source's fingerprint (none only in a check that
// was never taken), and whether anything is at the destination.
struct FileMoveCheck {
  std::string source;
  std::string destination;
  std::optional<contracts::machine::FileFingerprint> fingerprint;
  bool destination_exists = false;
  friend bool operator==(const FileMoveCheck&, const FileMoveCheck&) = default;
};

// Unavailable when the source cannot be read, Refused when it is no regular
// file reached without links.
[[nodiscard]] std::expected<FileMoveCheck, JobError> preview_file_organize(std::string source,
                                                                           std::string destination);

// The operation id of the move planned for `intent_id`.
[[nodiscard]] contracts::Uuid file_move_operation_id(const contracts::Uuid& intent_id);

// Plans the file-organise intent of a checked move (planned at
// `submitted_at`, cut to milliseconds) and hands it to the engine over the
// host's effects; the operation's status after it (none when the engine
// does not know it), or the job error.
[[nodiscard]] std::expected<std::optional<contracts::OperationStatusProjection>, JobError>
submit_file_move(store::SqliteStore& store, const FileMoveCheck& check,
                 const contracts::Uuid& intent_id, contracts::Timestamp submitted_at);

}  // namespace kova::place_file_move
