// The store's side of projects and of the automation drafts prepared inside
// them: the routes that write and verify their effects, the journal's check
// of the rows each operation wrote, and the start-up check of the drafts.
//
//   const EffectRoute& route = projects::route();          // for the domain's module
//   auto draft = TRY(automation_drafts::read_automation_draft(db, draft_id));
//
// A draft is written together with a move of the portfolio version (the
// project storage's dependent write), so the drafts of all projects and the
// selections count the portfolio's versions between them without a gap.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "kova/contracts/automation_agents.h"
#include "kova/contracts/operation.h"
#include "kova/engine/ports.h"
#include "kova/sql/error.h"
#include "kova/store/effects.h"

namespace kova::sql {
class Connection;
}

namespace kova::store {

namespace projects {

// Writes a project effect through the project storage; an export, which
// the host writes, is refused with "effectMismatch".
[[nodiscard]] std::expected<contracts::Evidence, MaterialiseRefusal> materialize_project_effect(
    sql::Connection& db, const contracts::PreparedEffect& prepared,
    const contracts::EvidenceId& evidence_id, contracts::Timestamp now);
// The projection the tables bear out; `Invalid` when they do not.
[[nodiscard]] std::expected<engine::VerifiedEffect, sql::StoreFailure> verify_project_effect(
    sql::Connection& db, const contracts::PreparedEffect& prepared,
    const contracts::Evidence& evidence);

[[nodiscard]] const EffectRoute& route() noexcept;
// The journal's check of the rows a project operation wrote, run on every
// project record it reads and at start-up.
[[nodiscard]] std::expected<void, sql::StoreFailure> verify_materialized(
    sql::Connection& db, const engine::JournalRecord& record);

}  // namespace projects

namespace automation_drafts {

// A stored draft: its operation (column text), kind and projection, the
// row's columns agreeing with the projection.
struct StoredDraft {
  std::string operation_id;
  contracts::automation_agents::DraftKind kind = contracts::automation_agents::DraftKind::Skill;
  contracts::automation_agents::DraftProjection projection;
  friend bool operator==(const StoredDraft&, const StoredDraft&) = default;
};

// Writes the draft with the portfolio move from its expected to its
// committed version: "effectMismatch" for a payload of another kind, a
// draft version other than 1 or versions that break the rule,
// "idempotencyCollision" when the draft exists, and the project storage's
// "versionConflict" or "entityNotFound".
[[nodiscard]] std::expected<contracts::Evidence, MaterialiseRefusal> materialize_automation_draft(
    sql::Connection& db, const contracts::PreparedEffect& prepared,
    const contracts::EvidenceId& evidence_id, contracts::Timestamp now);

// None without a row; `Invalid` for a row that disagrees with its
// projection (a creation time written with "Z" among them).
[[nodiscard]] std::expected<std::optional<StoredDraft>, sql::StoreFailure> read_automation_draft(
    sql::Connection& db, const contracts::DraftId& draft_id);

// The stored draft the evidence reports, written by the operation, with the
// portfolio moved past it; none when the store does not bear it out.
[[nodiscard]] std::expected<std::optional<contracts::automation_agents::DraftProjection>,
                            sql::StoreFailure>
verify_automation_draft(sql::Connection& db, const contracts::PreparedEffect& prepared,
                        const contracts::automation_agents::Effect& effect,
                        const contracts::automation_agents::Evidence& evidence);

// The start-up check: every draft row is its operation's, whose plan,
// effect and evidence agree and bear the row out; `Invalid` otherwise.
[[nodiscard]] std::expected<void, sql::StoreFailure> verify_automation_drafts(sql::Connection& db);

[[nodiscard]] const EffectRoute& route() noexcept;
// The journal's check of one draft operation: borne out by the tables, and
// a success keeps the stored draft's projection.
[[nodiscard]] std::expected<void, sql::StoreFailure> verify_automation_draft_materialized(
    sql::Connection& db, const engine::JournalRecord& record);

}  // namespace automation_drafts

}  // namespace kova::store
