// Whether the project tables bear out an operation's evidence: right after
// the store wrote it, and again whenever the journal reads the operation
// back (the binding walk at start-up among them).
//
//   auto verified = verify(db, prepared, effect, evidence);   // projection and entity
//
// Later operations change the same rows (a rename after a creation, a
// resolution after a record's creation), so only what no later operation
// can change is compared, and rows are tied to the operation through the
// operation identifiers they keep. Only reads.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "kova/contracts/envelope.h"
#include "kova/contracts/operation.h"
#include "kova/contracts/projects.h"
#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
}

namespace kova::project_storage {

using sql::Connection;
using sql::StoreFailure;
namespace p = kova::contracts::projects;

struct Verified {
  p::Projection projection;
  p::ObservedEntity observed;
  friend bool operator==(const Verified&, const Verified&) = default;
};

// The rows exist and decode but do not bear the evidence out.
struct Mismatch {
  friend bool operator==(const Mismatch&, const Mismatch&) = default;
};
using VerifyFailure = std::variant<Mismatch, StoreFailure>;

// The projection the journal keeps for the operation and the entity it
// touched; Mismatch for evidence of another operation, effect or kind, a
// missing row, a field that differs, and every export; a read's failure
// kind, or `Invalid` for a selection version beyond the 64-bit range.
[[nodiscard]] std::expected<Verified, VerifyFailure> verify(
    Connection& db, const contracts::PreparedEffect& prepared, const p::Effect& effect,
    const p::Evidence& evidence);

// One journal operation with project evidence, checked against the tables
// as they stand: an export passes; otherwise `verify` must pass, and a
// succeeded operation's stored projection must be the one verified. Every
// failure is `Invalid`.
[[nodiscard]] std::expected<void, StoreFailure> validate_storage_binding(
    Connection& db, const contracts::PreparedEffect& prepared, contracts::OperationState state,
    const std::optional<contracts::Projection>& stored, const p::Evidence& evidence);

// The start-up check of the project tables as a whole against the journal:
// every row written by the operation it names, the portfolio versions
// counting every selection and dependent write once without a gap, the
// current selection the latest row, and each project's name and archive
// state what the journal's creates, renames, archives and restores replay
// to. Fits every schema version of the tables.
[[nodiscard]] std::expected<void, StoreFailure> verify_semantic(Connection& db);

// Its steps, in the order verify_semantic runs them.
[[nodiscard]] std::expected<void, StoreFailure> verify_portfolio_state(Connection& db);
[[nodiscard]] std::expected<void, StoreFailure> verify_project_rows(Connection& db);
[[nodiscard]] std::expected<void, StoreFailure> verify_selection_rows(Connection& db);
[[nodiscard]] std::expected<void, StoreFailure> verify_record_create_rows(Connection& db);
[[nodiscard]] std::expected<void, StoreFailure> verify_record_resolve_rows(Connection& db);
[[nodiscard]] std::expected<void, StoreFailure> verify_project_lifecycle(Connection& db);

// verify_semantic in two: the steps before the lifecycle's, then the
// lifecycle's on the tables it needs.
[[nodiscard]] std::expected<void, StoreFailure> verify_semantic_before_lifecycle(Connection& db);
[[nodiscard]] std::expected<void, StoreFailure> verify_semantic_lifecycle(Connection& db);

// A journal row as the lifecycle's replay reads it: its effect text and its
// evidence text, if any.
using LifecycleRow = std::pair<std::string, std::optional<std::string>>;

// Whether verify_project_lifecycle reads the journal row with this effect
// text: the rows its LIKE patterns pick, told without SQLite.
[[nodiscard]] bool lifecycle_candidate(std::string_view effect_json) noexcept;

// verify_semantic_lifecycle over `journal`: the rows lifecycle_candidate
// picks, in rowid order, gathered by a walk of the journal in the same
// transaction.
[[nodiscard]] std::expected<void, StoreFailure> verify_project_lifecycle_of(
    Connection& db, std::span<const LifecycleRow> journal);

}  // namespace kova::project_storage
