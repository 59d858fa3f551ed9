// The write side of the project tables: each project effect written inside
// the store's open "BEGIN IMMEDIATE" transaction, with the evidence of what
// was written read back; and the portfolio guard that other domains' writes
// on a project's behalf (automation drafts) take.
//
//   auto evidence = materialize(db, prepared, effect, evidence_id, now);
//   if (!evidence) return refuse(evidence.error());   // the store rolls back
//
// Every change of the selection, and every dependent write, raises the
// portfolio version by exactly one by compare-and-set: of two operations
// planned against one version, the second fails with "versionConflict".
// An export is not a store write: it is refused with "effectMismatch".
// Nothing here begins or ends a transaction; on a failure the caller rolls
// back whatever earlier steps wrote.
#pragma once

#include <cstdint>
#include <expected>
#include <variant>

#include "kova/contracts/error.h"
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

// The operation's own refusal (not recoverable), or a storage failure.
struct WriteFailure {
  std::variant<contracts::OperationError, StoreFailure> v;
  friend bool operator==(const WriteFailure&, const WriteFailure&) = default;
};

// Writes the effect of the prepared operation and gives its evidence, with
// `evidence_id` and observation time `now`, which every time written takes.
// Refusals: "effectMismatch" (an export, or versions that are not expected
// and expected + 1 with expected at most 2^53 - 2), "entityAlreadyExists"
// (a stored project or record), "versionConflict" (the portfolio stands
// elsewhere; for a create a stored project wins), "entityNotFound" (no such
// project or record), "invalidStateTransition" (archiving an archived
// project, restoring an active one, resolving a resolved record).
[[nodiscard]] std::expected<p::Evidence, WriteFailure> materialize(
    Connection& db, const contracts::PreparedEffect& prepared, const p::Effect& effect,
    const contracts::EvidenceId& evidence_id, contracts::Timestamp now);

// Moves the portfolio from `expected` to `committed` for a write of another
// domain on behalf of `project_id`, the selection kept: "effectMismatch"
// for versions that break the version rule, "versionConflict" when the
// portfolio stands elsewhere, "entityNotFound" without the project.
[[nodiscard]] std::expected<void, WriteFailure> commit_dependent_write(
    Connection& db, const contracts::Uuid& project_id, std::uint64_t expected,
    std::uint64_t committed);

// Such a write stands: the versions follow the rule, the project exists and
// the portfolio has reached `committed` (later writes may have moved it on);
// `Invalid` otherwise.
[[nodiscard]] std::expected<void, StoreFailure> verify_dependent_write(
    Connection& db, const contracts::Uuid& project_id, std::uint64_t expected,
    std::uint64_t committed);

}  // namespace kova::project_storage
