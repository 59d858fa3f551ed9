// The start-up checks: SQLite finds the file sound, every journal row has the
// shape its state demands, and every domain's tables agree with the journal.
//
//   TRY(startup_quick_check(db));
//   TRY(startup_semantic_checks(db));
//
// Nothing is repaired; the first failing check decides. The semantic checks
// are a registry with one slot per domain, in a fixed order. A domain whose
// check is not built yet fills its slot with a check that passes only while
// the domain's tables are empty, so nothing unverified is ever vouched for.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string_view>

#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
}

namespace kova::contracts {
class Plan;
struct PreparedEffect;
class Evidence;
}  // namespace kova::contracts

namespace kova::store {

using sql::Connection;
using sql::StoreFailure;

// "PRAGMA quick_check" answers exactly one row "ok" and
// "PRAGMA foreign_key_check" answers none; else `Invalid`.
[[nodiscard]] std::expected<void, StoreFailure> startup_quick_check(Connection& db);

using SemanticCheckFunction = std::expected<void, StoreFailure> (*)(Connection& db);

struct SemanticCheck {
  std::string_view name;
  SemanticCheckFunction check;
};

// The registry, in the order the checks run: the sync log, the journal
// records (which hold every row to the rules of verify_journal_shapes as
// well), knowledge tables, projects, people and meetings, work memory,
// automation drafts. The registered modules' table checks (the day tasks'
// among them) run right after the journal records. The context grants and observations and the
// workflow runs are no operation's rows: a damaged one fails its own reads,
// not the store's opening. The sync log's check leaves the evidence texts to the journal
// records' check, so the two run together.
[[nodiscard]] std::span<const SemanticCheck> semantic_checks();

// Runs `checks` in order; the first failure is returned.
[[nodiscard]] std::expected<void, StoreFailure> run_semantic_checks(
    Connection& db, std::span<const SemanticCheck> checks);
// The store's own checks, with the table checks of the registered modules
// (in the order of the domains) right after the journal records.
[[nodiscard]] std::expected<void, StoreFailure> startup_semantic_checks(Connection& db);

// startup_quick_check, then startup_semantic_checks, as one pass with the
// same result (the foreign keys of the sync log's heads and outbox are left
// to the log's own check, which proves them): outside a transaction, on a
// store in a file, the checks are shared out between the store connection
// and a second read-only one on another thread, both reading one snapshot of
// the file, the second through a map of the whole file; the journal walk goes
// as several checks of about equal rows. The first failing check in that order decides.
[[nodiscard]] std::expected<void, StoreFailure> startup_checks(Connection& db);

// Whether this thread may run on one processor only, so that a second
// thread could run only in its turns.
[[nodiscard]] bool on_one_processor() noexcept;

// A reading step run with a pass's checks, answered before any of them.
using PassVerification = std::function<std::expected<void, StoreFailure>(Connection& db)>;

// startup_checks with `verify` (none when empty) run as the pass's first
// check: on two connections on the store connection, beside the others
// rather than before them; its failure decides over theirs.
[[nodiscard]] std::expected<void, StoreFailure> startup_checks_beside(
    Connection& db, const PassVerification& verify);

// No journal row breaks the confirmation or state rule (the rules the shape
// triggers enforce on writes), in one query; the record walk of the
// start-up pass refuses the same rows.
[[nodiscard]] std::expected<void, StoreFailure> verify_journal_shapes(Connection& db);
// The same for the journal of versions 1 and 2.
[[nodiscard]] std::expected<void, StoreFailure> verify_legacy_journal_shapes(Connection& db);

enum class DecoderMode : std::uint8_t { Current, Legacy };

// Every journal row, in operation order, read and checked as the record
// reader does (journal_record.h), with the system's planner. In legacy mode
// (the journal of versions up to 3) evidence and projections are read with
// the task storage's legacy decoders, only day-task creations are accepted,
// and they are held against the legacy `tasks` rows.
[[nodiscard]] std::expected<void, StoreFailure> verify_operation_records(Connection& db,
                                                                         DecoderMode mode);
// Every journal row of versions 1 and 2, read in legacy mode, against its
// `tasks` row: a row with evidence has the task row its operation created,
// a row without evidence has none.
[[nodiscard]] std::expected<void, StoreFailure> verify_legacy_records(Connection& db);

// The store's check of one journaled operation's plan, prepared effect and
// evidence texts, for the table checks of a domain's module: the prepared
// effect belongs to the plan and is the planner's, and the evidence names
// the operation and effect and matches the effect.
[[nodiscard]] std::expected<void, StoreFailure> store_evidence_check(
    std::string_view plan_json, std::string_view effect_json, std::string_view evidence_json);
// The same on the values read from those texts.
[[nodiscard]] std::expected<void, StoreFailure> store_evidence_check(
    const contracts::Plan& plan, const contracts::PreparedEffect& prepared,
    const contracts::Evidence& evidence);

}  // namespace kova::store
