// The pre-migration copy of a store file.
//
//   std::string kept = TRY(Snapshot::create(store_path));   // before migrating
//
// The copy is written beside the store as "kova-before-migration-XXXXXX.sqlite"
// (6 random letters and digits), owner-only, in rollback-journal mode so it
// stands alone, holding every page including what is still in the store's
// WAL. It is written under a partial name ("kova-snapshot-partial-XXXXXX"),
// verified through a scratch copy beside it ("kova-snapshot-scratch-XXXXXX",
// removed before returning), flushed, and only then renamed (never over an
// existing file) and its folder flushed, so that a snapshot name always
// stands for a complete, durable copy before the migration may run. Partial
// files and scratch copies that a crashed attempt left are removed by the
// next one.
// When an earlier snapshot with the same bytes (the header's change counters
// aside) exists, the new one is dropped and the earlier one, flushed first,
// stands for it. The program never deletes a kept snapshot.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "kova/store/admission.h"

namespace kova::sql {
class Connection;
}

namespace kova::store {

inline constexpr std::string_view kSnapshotPrefix = "kova-before-migration-";
inline constexpr std::string_view kSnapshotSuffix = ".sqlite";

// What the making of a snapshot tells its observer about, with the file or
// folder concerned: the scratch copy that proves the new copy is made and
// about to be checked; the new copy is written and verified and about to be
// flushed; a snapshot file, or the folder, is about to be flushed.
enum class SnapshotEvent : std::uint8_t { Checking, Written, FlushFile, FlushFolder };

// Returning false fails the step, as a failed flush would.
using SnapshotObserver = bool (*)(SnapshotEvent event, const std::filesystem::path& path);

// Sets the observer of the process's snapshots (nullptr: none, the
// default). For tests, which stop or fail the procedure at these points.
void set_snapshot_observer(SnapshotObserver observer) noexcept;

// Given the answer of the copy's switch to rollback-journal mode, the answer
// to go by in its place.
using JournalModeAnswer = std::string (*)(std::string_view answer);

// Sets what stands in for the answers of the process's snapshots (nullptr:
// the real answer, the default). For tests: no file at hand refuses the
// switch.
void set_snapshot_journal_mode_answer(JournalModeAnswer answer) noexcept;

class Snapshot {
 public:
  // Copies and verifies the store at `store_path`; the path of the snapshot
  // that stands for this migration (new, or an identical earlier one).
  [[nodiscard]] static std::expected<std::string, AdmissionError> create(
      std::string_view store_path);
};

// Online backup of `source`'s main database into `destination`'s, 128 pages
// per step, pausing 10 ms between steps; any failure is `Unavailable`.
[[nodiscard]] std::expected<void, AdmissionError> copy_database(sql::Connection& source,
                                                                sql::Connection& destination);

// "PRAGMA integrity_check" answers "ok" first and "PRAGMA foreign_key_check"
// nothing; else `Rejected`.
[[nodiscard]] std::expected<void, AdmissionError> check_copy_integrity(sql::Connection& db);

// An earlier snapshot in the same folder with the bytes of `snapshot`, the
// database header's change counter and "version-valid-for" number aside (a
// copy made after the store's switch to WAL differs from one made before in
// these alone): a regular file (links are not followed) named like a
// snapshot. A listing of the folder that fails, at its start or part-way, is
// the error.
[[nodiscard]] std::expected<std::optional<std::filesystem::path>, std::error_code>
find_identical_snapshot(const std::filesystem::path& snapshot);

}  // namespace kova::store
