// The proof side of the task tables: read-only checks that what the tables
// hold is exactly what the journaled day-task operations claim to have
// written.
//
//   auto proved = verify_immutable_operation_version(db, prepared, evidence);
//   if (!proved && is_mismatch(proved.error())) ...   // the version is not the evidence's
//   TRY(verify_task_version_graph(db));                // every version, pointer and day chain
//
// Every check stops at its first failing rule. A rule violation, and stored
// text that does not parse, is `Invalid`; SQL failures pass through
// `map_sqlite_error`. Nothing is written, no lock is taken and no
// transaction opened: the checks run under the caller's lock and see the
// caller's transaction.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "kova/contracts/day.h"
#include "kova/contracts/envelope.h"
#include "kova/contracts/operation.h"
#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
}

namespace kova::task_storage {

// The stored version does not agree with the evidence.
struct VerifyMismatch {
  friend bool operator==(const VerifyMismatch&, const VerifyMismatch&) = default;
};
// Why an operation's version could not be proved: a store failure, or a
// version that disagrees with the evidence.
using VerifyError = std::variant<sql::StoreFailure, VerifyMismatch>;

[[nodiscard]] inline bool is_mismatch(const VerifyError& error) noexcept {
  return std::holds_alternative<VerifyMismatch>(error);
}

// Appends the text json::to_json writes of `task`, byte for byte: the form a
// task version stores its projection in. Written field by field, without the
// declared writer's walk of the fields' tables, for the start-up check that
// holds every stored version's text against it.
void append_task_projection_text(std::string& out, const contracts::day::TaskProjection& task);

// Proves that the version the operation wrote is the evidence's "after"
// (task, revision, day, day revision, times and projection), that the
// version it replaced is the evidence's "before", and that the day has got
// at least as far as the evidence's day revision. Evidence in the earlier
// creation form never proves itself here: `VerifyMismatch`. With
// `evidence_text`, the writer's own text of `evidence`, a version whose
// projection is the text that evidence holds of its "after" needs no text
// of it written again.
[[nodiscard]] std::expected<void, VerifyError> verify_immutable_operation_version(
    sql::Connection& db, const contracts::PreparedEffect& prepared,
    const contracts::day::Evidence& evidence,
    std::optional<std::string_view> evidence_text = std::nullopt);

// While one lives on this thread, verify_immutable_operation_version on
// `db` reads the versions of the operations from `from` (the first when
// none) up to and not including `to` (to the last when none) from one scan
// of the versions in operation order, in place of one search per
// operation, as long as it is asked about them in that order; any other
// question is answered by the search. The start-up journal walk holds one
// for each part it walks; the version table must not change while it
// lives.
class VersionScan {
 public:
  VersionScan(sql::Connection& db, std::optional<std::string> from,
              std::optional<std::string> to) noexcept;
  ~VersionScan();
  VersionScan(const VersionScan&) = delete;
  VersionScan& operator=(const VersionScan&) = delete;

  // Once the walk's part of the journal from `from` up to `to` on `db` has
  // passed: success when every version with a text key in that range was
  // written by a journaled operation with evidence of a day-task kind and
  // names a day with its row (verify_version_operations_between). A version
  // the part asked about through the scan is one: the walk held that
  // operation's day-task evidence against it and read its day's revision.
  // Only the others are looked up; a scan that an outer one's stood in for
  // looks them all up.
  [[nodiscard]] std::expected<void, sql::StoreFailure> finish(
      sql::Connection& db, const std::optional<std::string>& from,
      const std::optional<std::string>& to);

  struct Cursor;

 private:
  // The scan this made; none when an outer scan's is in use.
  std::unique_ptr<Cursor> cursor_;
};

// While one lives on this thread, the VersionScans on `db` read the revision
// each day has got to once for all of them, in place of once each. The
// start-up pass holds one for each connection it runs its checks on; the
// day table must not change while it lives.
class DayRevisionsOnce {
 public:
  explicit DayRevisionsOnce(sql::Connection& db) noexcept;
  ~DayRevisionsOnce();
  DayRevisionsOnce(const DayRevisionsOnce&) = delete;
  DayRevisionsOnce& operator=(const DayRevisionsOnce&) = delete;

  struct Read;

 private:
  // The revisions this holds; none when an outer one's are in use.
  std::unique_ptr<Read> read_;
};

// The store's check of one journaled day-task operation that has evidence,
// in either of its forms: evidence in the current form must be of an
// operation that is "observed", "succeeded" or "unknown" and be proved by
// its version, and a success must carry the day projection the evidence
// proves; evidence in the earlier creation form must be of the operation
// that created its task's legacy row (task_schema::validate_legacy_task_creator).
// Any failure is `Invalid`, apart from SQL failures. `evidence_text` as for
// verify_immutable_operation_version.
[[nodiscard]] std::expected<void, sql::StoreFailure> validate_legacy_storage_binding(
    sql::Connection& db, const contracts::PreparedEffect& prepared, contracts::OperationState state,
    const std::optional<contracts::Projection>& projection,
    const contracts::day::Evidence& evidence,
    std::optional<std::string_view> evidence_text = std::nullopt);

// The whole version graph: every legacy task mirrors its current version,
// every current pointer has a legacy row, each task's versions run densely
// from 0 to its current revision, each day's versions carry the day
// revisions 1 to its revision, and every stored projection agrees with its
// row (a first version was created and updated at the same time).
[[nodiscard]] std::expected<void, sql::StoreFailure> verify_task_version_graph(sql::Connection& db);

// Proves every journaled creation, state, due and due-firing operation
// against the version it wrote, and its stored projection against its
// state. Edits and deletions are not proved here.
[[nodiscard]] std::expected<void, sql::StoreFailure> verify_strict_day_proofs(sql::Connection& db);

// The check of one operation's plan, prepared effect and evidence that the
// store passes in, each read once from the journal's texts by the caller;
// its failure is returned unchanged.
using BindingCheck = std::function<std::expected<void, sql::StoreFailure>(
    const contracts::Plan& plan, const contracts::PreparedEffect& prepared,
    const contracts::Evidence& evidence)>;

// The start-up check of the version tables: it passes at once without them
// (one without the other is `Invalid`); otherwise no dangling pointer, dense
// day chains, and every version bound to its journaled operation by `check`
// and proved with verify_immutable_operation_version.
[[nodiscard]] std::expected<void, sql::StoreFailure> verify_version_tables(
    sql::Connection& db, const BindingCheck& check);

// Success when every version with a text key from `from` (the first when
// none) up to and not including `to` (to the last when none) was written by
// a journaled operation whose evidence, as SQLite reads it, is of a
// day-task kind, and names a day with its row; `Invalid` otherwise. For the
// start-up pass, whose journal
// walk refuses every evidence text that is not JSON or repeats a key: the
// kind of a text that begins with the writer's kind member is read from
// that member alone.
[[nodiscard]] std::expected<void, sql::StoreFailure> verify_version_operations_between(
    sql::Connection& db, const std::optional<std::string>& from,
    const std::optional<std::string>& to);

// The version tables as the store's start-up pass sees them, where the
// journal walk has already read every operation once and held each one with
// day-task evidence against the version it wrote (validate_legacy_storage_binding,
// with the record checks that cover the store's check of verify_version_tables),
// and where each part of that walk has proved, through its VersionScan's
// finish, that every version with a text key in its range was written by a
// journaled operation whose evidence is of the day domain: the same as
// verify_version_tables, except that of each version it proves only what
// the walk cannot see, that its key is a text.
[[nodiscard]] std::expected<void, sql::StoreFailure> verify_version_tables_beside_journal(
    sql::Connection& db);

// The keys of the tasks table as the foreign key check holds them: every
// task's operation has its journal row and its day has its day row, `Invalid`
// otherwise; it passes at once without the table. Answered from walks of the
// tasks' keys in their order beside the journal's keys and the days' (those
// a DayRevisionsOnce of `db` holds, when one lives), each key found as the
// check's search finds it, byte for byte; a key that is not a text of UTF-8,
// or a walk that does not rise, leaves the answer to SQLite's check of the
// table.
[[nodiscard]] std::expected<void, sql::StoreFailure> verify_task_keys(sql::Connection& db);

}  // namespace kova::task_storage
