/*
 * Applies project and automation draft effects to the store's tables and later proves that those
 * tables still match the journal. Each of the two families offers a route, a pair of functions:
 * one writes the effect and returns evidence, the other checks that evidence against the rows and
 * returns the verified effect. Further checks start from a journal record or, for drafts, from the
 * whole table. The functions share no state beyond the connection and open no transaction
 * themselves, so grouping the writes is up to the caller.
 */
#include "kova/store/projects.h"

#include <utility>
#include <variant>

#include "kova/base/try.h"
#include "kova/contracts/envelope.h"
#include "kova/contracts/json/automation_agents.h"
#include "kova/contracts/projects.h"
#include "kova/core/planner.h"
#include "kova/project_storage/materialize.h"
#include "kova/project_storage/reads.h"
#include "kova/project_storage/rows.h"
#include "kova/project_storage/verify.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/store/journal_columns.h"

namespace kova::store {
namespace {

namespace c = kova::contracts;
namespace p = kova::contracts::projects;
namespace aa = kova::contracts::automation_agents;
using sql::mapped;
using sql::StoreFailure;

// The single answer for a disagreement between effect, evidence, journal and tables. It says
// Invalid without telling which comparison failed.
std::unexpected<StoreFailure> not_borne_out() {
  return std::unexpected(StoreFailure::Invalid);
}

// A write fails either with an operation error, which the refusal carries unchanged, or with a
// store failure. Keeping them apart lets the caller tell a refused operation from a database that
// could not do the work.
MaterialiseRefusal refusal_of(const project_storage::WriteFailure& failure) {
  if (const auto* error = std::get_if<c::OperationError>(&failure.v)) {
    return MaterialiseRefusal{*error};
  }
  return MaterialiseRefusal{std::get<StoreFailure>(failure.v)};
}

std::unexpected<MaterialiseRefusal> refuse_draft(c::OperationErrorCode code) {
  return std::unexpected(MaterialiseRefusal{c::OperationError{code, false}});
}
std::unexpected<MaterialiseRefusal> draft_store_failure(StoreFailure failure) {
  return std::unexpected(MaterialiseRefusal{failure});
}

// The draft's kind picks the variant alternative that wraps both the projection and the observed
// entity, so the two cannot disagree. The entity carries just the draft's identifier.
engine::VerifiedEffect verified_draft(aa::DraftKind kind, const aa::DraftProjection& draft) {
  return engine::VerifiedEffect{
      c::Projection{aa::of_kind<aa::Projection>(kind, draft)},
      c::ObservedEntity{aa::of_kind<aa::ObservedEntity>(kind, aa::DraftEntity{draft.draft_id})},
      c::ReceiptVerification::TransactionalProjection};
}

// The visitor has one overload, so this compiles only while each alternative of the effect is
// accepted as a CreateDraftEffect. The result refers into the argument and must not outlive it;
// the evidence accessor below works the same way.
const aa::CreateDraftEffect& draft_effect(const aa::Effect& effect) {
  return std::visit(
      [](const aa::CreateDraftEffect& create) -> const aa::CreateDraftEffect& { return create; },
      effect.v);
}
const aa::DraftCreatedEvidence& draft_evidence(const aa::Evidence& evidence) {
  return std::visit(
      [](const aa::DraftCreatedEvidence& created) -> const aa::DraftCreatedEvidence& {
        return created;
      },
      evidence.v);
}

}  // namespace

namespace projects {

std::expected<c::Evidence, MaterialiseRefusal> materialize_project_effect(
    sql::Connection& db, const c::PreparedEffect& prepared, const c::EvidenceId& evidence_id,
    c::Timestamp now) {
  // The cast gives null when the prepared effect belongs to another family. That is refused as a
  // mismatch before the database is touched.
  const auto* effect = prepared.effect.as<p::Effect>();
  if (effect == nullptr) {
    return std::unexpected(
        MaterialiseRefusal{c::OperationError{c::OperationErrorCode::EffectMismatch, false}});
  }
  auto evidence = project_storage::materialize(db, prepared, *effect, evidence_id, now);
  if (!evidence) return std::unexpected(refusal_of(evidence.error()));
  return c::Evidence{std::move(*evidence)};
}

std::expected<engine::VerifiedEffect, StoreFailure> verify_project_effect(
    sql::Connection& db, const c::PreparedEffect& prepared, const c::Evidence& evidence) {
  const auto* effect = prepared.effect.as<p::Effect>();
  const auto* project_evidence = evidence.as<p::Evidence>();
  if (effect == nullptr || project_evidence == nullptr) return not_borne_out();
  auto verified = project_storage::verify(db, prepared, *effect, *project_evidence);
  if (!verified) {
    // A mismatch is evidence the tables do not bear out.
    if (const auto* failure = std::get_if<StoreFailure>(&verified.error())) {
      return std::unexpected(*failure);
    }
    return not_borne_out();
  }
  return engine::VerifiedEffect{c::Projection{std::move(verified->projection)},
                                c::ObservedEntity{verified->observed},
                                c::ReceiptVerification::TransactionalProjection};
}

std::expected<void, StoreFailure> verify_materialized(sql::Connection& db,
                                                      const engine::JournalRecord& record) {
  // A record without evidence and one whose evidence belongs to another family both end as null
  // and are refused alike.
  const auto* evidence = record.evidence ? record.evidence->as<p::Evidence>() : nullptr;
  if (evidence == nullptr) return not_borne_out();
  return project_storage::validate_storage_binding(db, record.prepared, record.state,
                                                   record.projection, *evidence);
}

const EffectRoute& route() noexcept {
  // The route is a function-local static, so callers may keep the returned reference.
  static const EffectRoute kRoute{&materialize_project_effect, &verify_project_effect};
  return kRoute;
}

}  // namespace projects

namespace automation_drafts {

std::expected<std::optional<StoredDraft>, StoreFailure> read_automation_draft(
    sql::Connection& db, const c::DraftId& draft_id) {
  auto statement = TRY(mapped(db.prepare_cached(
      "SELECT operation_id, project_id, kind, portfolio_version, draft_version, created_at, "
      "projection_json FROM automation_drafts WHERE draft_id = ?1")));
  TRY(mapped(statement->bind(draft_id.to_string())));
  // No row is a normal answer, an empty optional; an error is left for reads that fail and rows
  // that contradict themselves.
  if (!TRY(mapped(statement->step()))) return std::optional<StoredDraft>();
  std::string operation_id = TRY(mapped(statement->column_text(0)));
  const std::string project_id = TRY(mapped(statement->column_text(1)));
  const std::string kind = TRY(mapped(statement->column_text(2)));
  const std::int64_t portfolio_version = TRY(mapped(statement->column_int64(3)));
  const std::int64_t draft_version = TRY(mapped(statement->column_int64(4)));
  const std::string created_at = TRY(mapped(statement->column_text(5)));
  const std::string projection_json = TRY(mapped(statement->column_text(6)));
  aa::DraftProjection projection = TRY(journal::read_column<aa::DraftProjection>(projection_json));
  const aa::DraftKind projected = projection.draft.kind();
  // The columns repeat facts that the JSON projection also holds, and each copy must agree. The
  // sign is tested before each cast because -1 as an unsigned 64-bit value would be
  // 18,446,744,073,709,551,615. The creation time is compared as text, in the form the journal
  // writes.
  if (kind != aa::kind_word(projected) || projection.draft_id != draft_id ||
      project_id != projection.project_id.to_string() || portfolio_version < 0 ||
      static_cast<std::uint64_t>(portfolio_version) != projection.portfolio_version ||
      draft_version < 0 || static_cast<std::uint64_t>(draft_version) != projection.draft_version ||
      created_at != journal::column_time_text(projection.created_at)) {
    return not_borne_out();
  }
  // The operation identifier has no counterpart in the projection to be compared with, so it is
  // returned for the caller to check.
  return std::optional(StoredDraft{std::move(operation_id), projected, std::move(projection)});
}

std::expected<c::Evidence, MaterialiseRefusal> materialize_automation_draft(
    sql::Connection& db, const c::PreparedEffect& prepared, const c::EvidenceId& evidence_id,
    c::Timestamp now) {
  const auto* effect = prepared.effect.as<aa::Effect>();
  if (effect == nullptr) return refuse_draft(c::OperationErrorCode::EffectMismatch);
  const aa::DraftKind kind = effect->kind();
  const aa::CreateDraftEffect& create = draft_effect(*effect);
  // A new draft starts at version 1 and moves the portfolio by exactly one: with 4 expected, 5
  // must be committed. The bound is tested before the addition, so the sum cannot pass the maximum
  // version.
  if (create.draft.kind() != kind || create.draft_version != 1 ||
      create.expected_portfolio_version >= project_storage::kMaxVersion ||
      create.committed_portfolio_version != create.expected_portfolio_version + 1) {
    return refuse_draft(c::OperationErrorCode::EffectMismatch);
  }
  {
    auto existing =
        mapped(db.prepare_cached("SELECT operation_id FROM automation_drafts WHERE draft_id = ?1"));
    if (!existing) return draft_store_failure(existing.error());
    if (auto bound = mapped((*existing)->bind(create.draft_id.to_string())); !bound) {
      return draft_store_failure(bound.error());
    }
    auto found = mapped((*existing)->step());
    if (!found) return draft_store_failure(found.error());
    // Any row with this draft identifier is a collision, even one written by the same operation. A
    // repeated call is thus refused and does not return the earlier evidence.
    if (*found) return refuse_draft(c::OperationErrorCode::IdempotencyCollision);
  }
  // The portfolio version is dealt with before the draft is inserted, so a refusal here leaves no
  // draft row. If the insert fails afterwards, undoing this step depends on the caller's
  // transaction.
  if (auto moved = project_storage::commit_dependent_write(db, create.project_id,
                                                           create.expected_portfolio_version,
                                                           create.committed_portfolio_version);
      !moved) {
    return std::unexpected(refusal_of(moved.error()));
  }
  // One projection supplies the version column, the stored JSON and the evidence, and `now`
  // supplies each timestamp. The later checks compare these for equality, so they must come from
  // the same values.
  const aa::DraftProjection projection{
      create.project_id, create.draft_id, create.committed_portfolio_version, 1, create.draft, now};
  auto insert = mapped(
      db.prepare_cached("INSERT INTO automation_drafts (draft_id, operation_id, project_id, kind, "
                        "portfolio_version, draft_version, created_at, projection_json) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
  if (!insert) return draft_store_failure(insert.error());
  if (auto done = mapped(
          (*insert)->bind(create.draft_id.to_string(), prepared.operation_id.to_string(),
                          create.project_id.to_string(), std::string(aa::kind_word(kind)),
                          static_cast<std::int64_t>(projection.portfolio_version), std::int64_t{1},
                          journal::column_time_text(now), journal::column_text(projection)));
      !done) {
    return draft_store_failure(done.error());
  }
  if (auto done = mapped((*insert)->execute()); !done) return draft_store_failure(done.error());
  return c::Evidence{aa::of_kind<aa::Evidence>(
      kind, aa::DraftCreatedEvidence{evidence_id, prepared.operation_id, prepared.effect_id, now,
                                     projection})};
}

// An empty result means that the evidence does not hold; an error means that a read or the
// portfolio check failed. Callers must test both levels before using the draft.
std::expected<std::optional<aa::DraftProjection>, StoreFailure> verify_automation_draft(
    sql::Connection& db, const c::PreparedEffect& prepared, const aa::Effect& effect,
    const aa::Evidence& evidence) {
  using Result = std::optional<aa::DraftProjection>;
  const aa::DraftCreatedEvidence& created = draft_evidence(evidence);
  // The evidence is first matched against the prepared operation and effect, which needs no
  // database access. The table is read only for evidence that fits.
  if (created.operation_id != prepared.operation_id || created.effect_id != prepared.effect_id ||
      effect.kind() != evidence.kind() || !effect.matches_evidence(evidence)) {
    return Result();
  }
  const auto stored = TRY(read_automation_draft(db, created.draft.draft_id));
  // The stored row must belong to this operation and equal the evidence's draft in full, so a
  // draft changed after it was written no longer verifies.
  if (!stored || stored->operation_id != prepared.operation_id.to_string() ||
      stored->kind != evidence.kind() || stored->projection != created.draft) {
    return Result();
  }
  const aa::CreateDraftEffect& create = draft_effect(effect);
  TRY(project_storage::verify_dependent_write(db, create.project_id,
                                              create.expected_portfolio_version,
                                              create.committed_portfolio_version));
  return Result(stored->projection);
}

namespace {

std::expected<c::Evidence, MaterialiseRefusal> materialize_draft_route(
    sql::Connection& db, const c::PreparedEffect& prepared, const c::EvidenceId& evidence_id,
    c::Timestamp now) {
  return materialize_automation_draft(db, prepared, evidence_id, now);
}

// Adapts the draft check to the route's signature: it unpacks the general effect and evidence, and
// turns the empty answer into a failure, as a route has no other way to say no.
std::expected<engine::VerifiedEffect, StoreFailure> verify_draft_route(
    sql::Connection& db, const c::PreparedEffect& prepared, const c::Evidence& evidence) {
  const auto* effect = prepared.effect.as<aa::Effect>();
  const auto* draft = evidence.as<aa::Evidence>();
  if (effect == nullptr || draft == nullptr) return not_borne_out();
  const auto verified = TRY(verify_automation_draft(db, prepared, *effect, *draft));
  if (!verified) return not_borne_out();
  return verified_draft(draft->kind(), *verified);
}

}  // namespace

std::expected<void, StoreFailure> verify_automation_draft_materialized(
    sql::Connection& db, const engine::JournalRecord& record) {
  const auto* effect = record.prepared.effect.as<aa::Effect>();
  const auto* evidence = record.evidence ? record.evidence->as<aa::Evidence>() : nullptr;
  if (effect == nullptr || evidence == nullptr) return not_borne_out();
  const auto verified = verify_automation_draft(db, record.prepared, *effect, *evidence);
  if (!verified || !*verified) return not_borne_out();
  // The projection is required only of a succeeded operation. In any other state the record passes
  // once its evidence matches the tables.
  if (record.state != c::OperationState::Succeeded) return {};
  if (!record.projection || *record.projection != c::Projection{aa::of_kind<aa::Projection>(
                                                      evidence->kind(), **verified)}) {
    return not_borne_out();
  }
  return {};
}

std::expected<void, StoreFailure> verify_automation_drafts(sql::Connection& db) {
  const std::string_view tables[] = {"automation_drafts"};
  // A database without the drafts table has nothing to check and passes.
  if (TRY(project_storage::count_present_tables(db, tables)) ==
      project_storage::TablesPresent::None) {
    return {};
  }
  // The total is counted separately because the join below silently drops drafts that have no
  // journal row. With 3 drafts and one such orphan, the loop passes 2, and 2 against 3 fails at
  // the end.
  sql::Statement counted = TRY(mapped(db.prepare("SELECT count(*) FROM automation_drafts")));
  TRY(mapped(counted.step_row()));
  const std::int64_t count = TRY(mapped(counted.column_int64(0)));
  sql::Statement rows = TRY(mapped(db.prepare(
      "SELECT draft.draft_id, operation.plan_json, operation.effect_json, operation.evidence_json "
      "FROM automation_drafts AS draft JOIN operation_journal AS operation "
      "ON operation.operation_id = draft.operation_id ORDER BY draft.draft_id")));
  std::int64_t passed = 0;
  while (TRY(mapped(rows.step()))) {
    const std::string draft_id = TRY(mapped(rows.column_text(0)));
    const std::string plan_json = TRY(mapped(rows.column_text(1)));
    const std::string effect_json = TRY(mapped(rows.column_text(2)));
    const auto evidence_json = TRY(mapped(rows.column_optional_text(3)));
    const c::Plan plan = TRY(journal::read_column<c::Plan>(plan_json));
    const c::PreparedEffect prepared = TRY(journal::read_column<c::PreparedEffect>(effect_json));
    if (!evidence_json) return not_borne_out();
    const c::Evidence evidence = TRY(journal::read_column<c::Evidence>(*evidence_json));
    // The journal stores the plan and the prepared effect separately, so the effect is derived
    // again from the plan and must be equal. The planned time must fall on a whole millisecond:
    // 2,000,000 nanoseconds passes, while 1,500,000 leaves 500,000 and is refused.
    if (plan.operation_id() != prepared.operation_id || plan.plan_id() != prepared.plan_id ||
        plan.capability() != prepared.capability || plan.risk() != prepared.risk ||
        plan.confirmation() != prepared.confirmation ||
        core::effect_for_plan(plan) != prepared.effect ||
        plan.planned_at().nanos() % 1'000'000 != 0) {
      return not_borne_out();
    }
    TRY(project_storage::check_evidence_binding(prepared, evidence));
    const auto* effect = prepared.effect.as<aa::Effect>();
    const auto* draft = evidence.as<aa::Evidence>();
    // The row was joined by operation, so the evidence must also name this very draft. Otherwise a
    // row could pass on evidence that describes another one.
    if (effect == nullptr || draft == nullptr ||
        draft_evidence(*draft).draft.draft_id.to_string() != draft_id) {
      return not_borne_out();
    }
    const auto verified = verify_automation_draft(db, prepared, *effect, *draft);
    if (!verified || !*verified) return not_borne_out();
    ++passed;
  }
  if (passed != count) return not_borne_out();
  return {};
}

const EffectRoute& route() noexcept {
  static const EffectRoute kRoute{&materialize_draft_route, &verify_draft_route};
  return kRoute;
}

}  // namespace automation_drafts
}  // namespace kova::store
