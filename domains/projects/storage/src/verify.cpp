/*
 * Decides whether the evidence for a prepared effect is borne out by the tables, and returns the
 * projection and entity it supports. Control starts in verify, which ties evidence and effect to
 * the prepared operation and then visits the Checker overload for that pair. The overloads compare
 * identity and the operation's own rows, leaving aside what later operations may have changed. A
 * mismatch and a storage failure stay distinct until validate_storage_binding folds both into
 * Invalid.
 */
#include "kova/project_storage/verify.h"

#include <cstdint>
#include <utility>

#include "kova/base/try.h"
#include "kova/project_storage/reads.h"
#include "kova/project_storage/rows.h"

namespace kova::project_storage {
namespace {

namespace c = kova::contracts;

using Result = std::expected<Verified, VerifyFailure>;

std::unexpected<VerifyFailure> mismatch() {
  return std::unexpected(VerifyFailure{Mismatch{}});
}

// Lifts a row reader's result into this file's error type. A failed read keeps its StoreFailure,
// so a damaged row is not reported as a mere mismatch.
template <class T>
std::expected<T, VerifyFailure> read(std::expected<T, StoreFailure>&& result) {
  if (!result) return std::unexpected(VerifyFailure{result.error()});
  return std::move(*result);
}

// The alternative is chosen by index, because the id alone does not say whether a project, a
// selection or a record was observed.
template <std::size_t Index>
p::ObservedEntity entity(const c::Uuid& id) {
  return p::ObservedEntity{decltype(p::ObservedEntity::v){std::in_place_index<Index>, id}};
}

Verified project_verified(const p::ProjectSummary& project,
                          const p::ProjectSelectionProjection& selection) {
  return Verified{p::Projection{p::ProjectCreatedProjection{project, selection}},
                  entity<p::ObservedEntity::kProject>(project.project_id)};
}

// Name and archived flag are left out on purpose: a later rename, archive or restore may change
// them while older evidence still has to verify.
bool same_identity(const p::ProjectSummary& stored, const p::ProjectSummary& claimed) {
  return stored.project_id == claimed.project_id && stored.created_at == claimed.created_at;
}

// The selection a rename, archive or restore reports stands: the latest
// selection row at or below its version names the same project and time.
std::expected<p::ProjectSelectionProjection, VerifyFailure> selection_in_force(
    Connection& db, const p::ProjectSelectionProjection& claimed) {
  if (claimed.version > static_cast<std::uint64_t>(INT64_MAX)) {
    return std::unexpected(VerifyFailure{StoreFailure::Invalid});
  }
  const auto row = TRY(read(read_selection_in_force(db, claimed.version)));
  // The versions themselves are not compared. A claim at version 4 may rest on a selection row
  // written at version 2, as long as project and time agree.
  if (!row || row->project_id != claimed.project_id || row->selected_at != claimed.selected_at) {
    return mismatch();
  }
  // The claimed version is kept, not the row's, so in that example the result says 4. Returning
  // the row's 2 would make the projection differ from the one claimed.
  return p::ProjectSelectionProjection{row->project_id, claimed.version, row->selected_at};
}

// Holds references, so it must not outlive the verify call that builds it. For a pair with its own
// overload, that overload wins over the template at the end.
struct Checker {
  Connection& db;
  const c::PreparedEffect& prepared;

  // The selection is looked up by operation id and must equal the evidence whole. The project is
  // compared by identity alone, and the evidence's version of it is returned, so a rename since
  // then does not alter the result.
  Result operator()(const p::CreateProjectEffect& effect,
                    const p::ProjectCreatedEvidence& evidence) const {
    const auto project = TRY(read(read_project(db, effect.project_id)));
    if (!project || !same_identity(*project, evidence.project)) return mismatch();
    const auto selection = TRY(read(read_selection(db, prepared.operation_id)));
    if (!selection || *selection != evidence.selection) return mismatch();
    return project_verified(evidence.project, *selection);
  }

  Result operator()(const p::SelectProjectEffect& effect,
                    const p::ProjectSelectedEvidence& evidence) const {
    // The project has only to exist and decode; its contents do not matter to a selection.
    if (!TRY(read(read_project(db, effect.project_id)))) return mismatch();
    const auto selection = TRY(read(read_selection(db, prepared.operation_id)));
    if (!selection || *selection != evidence.selection) return mismatch();
    return Verified{p::Projection{*selection},
                    entity<p::ObservedEntity::kProjectSelection>(effect.project_id)};
  }

  Result operator()(const p::CreateProjectRecordEffect& effect,
                    const p::ProjectRecordCreatedEvidence& evidence) const {
    const auto row = TRY(read(read_record_row(db, effect.record_id)));
    // The record must have been created by this very operation, not merely carry the same id.
    if (!row || row->create_operation_id != prepared.operation_id.to_string()) return mismatch();
    const p::ProjectRecordProjection& stored = row->record;
    const p::ProjectRecordProjection& claimed = evidence.record;
    // State and resolution time are absent from this comparison because the record may have been
    // resolved since. The claimed record is returned below for the same reason, showing it as it
    // was at creation.
    if (stored.record_id != claimed.record_id || stored.project_id != claimed.project_id ||
        stored.kind != claimed.kind || stored.title != claimed.title ||
        stored.due_at != claimed.due_at || stored.created_at != claimed.created_at) {
      return mismatch();
    }
    return Verified{p::Projection{claimed},
                    entity<p::ObservedEntity::kProjectRecord>(effect.record_id)};
  }

  Result operator()(const p::ResolveProjectRecordEffect& effect,
                    const p::ProjectRecordResolvedEvidence& evidence) const {
    const auto row = TRY(read(read_record_row(db, effect.record_id)));
    // Resolution is compared whole, including state and time. If the row has no resolving
    // operation, the empty optional differs from the id text and gives a mismatch.
    if (!row || row->record != evidence.record ||
        row->record.state != p::ProjectRecordState::Resolved ||
        row->resolve_operation_id != prepared.operation_id.to_string()) {
      return mismatch();
    }
    return Verified{p::Projection{row->record},
                    entity<p::ObservedEntity::kProjectRecord>(effect.record_id)};
  }

  Result operator()(const p::RenameProjectEffect& effect,
                    const p::ProjectRenamedEvidence& evidence) const {
    const auto project = TRY(read(read_project(db, effect.project_id)));
    if (!project || !same_identity(*project, evidence.project)) return mismatch();
    return project_verified(evidence.project, TRY(selection_in_force(db, evidence.selection)));
  }

  Result operator()(const p::ArchiveProjectEffect& effect,
                    const p::ProjectArchivedEvidence& evidence) const {
    const auto row = TRY(read(read_project_row(db, effect.project_id)));
    if (!row || !same_identity(row->summary, evidence.project)) return mismatch();
    // Restored (and perhaps archived again) since: the row no longer tells.
    if (row->archived_operation_id == prepared.operation_id.to_string() &&
        (!row->summary.archived || row->archived_at != evidence.observed_at)) {
      return mismatch();
    }
    return project_verified(evidence.project, TRY(selection_in_force(db, evidence.selection)));
  }

  Result operator()(const p::RestoreProjectEffect& effect,
                    const p::ProjectRestoredEvidence& evidence) const {
    const auto row = TRY(read(read_project_row(db, effect.project_id)));
    // The evidence must say the project is not archived. The row's own flag is not consulted,
    // since a later archive may have set it again.
    if (!row || !same_identity(row->summary, evidence.project) || evidence.project.archived) {
      return mismatch();
    }
    p::ProjectSummary restored = evidence.project;
    restored.archived = false;
    return project_verified(restored, TRY(selection_in_force(db, evidence.selection)));
  }

  // std::visit needs a result for each pairing of alternatives, and this template takes those
  // without an overload above.
  template <class Effect, class Evidence>
  Result operator()(const Effect&, const Evidence&) const {
    // Exports are not verified against the tables; other pairs never match.
    return mismatch();
  }
};

}  // namespace

std::expected<Verified, VerifyFailure> verify(Connection& db, const c::PreparedEffect& prepared,
                                              const p::Effect& effect,
                                              const p::Evidence& evidence) {
  const c::Evidence envelope{evidence};
  if (!check_evidence_binding(prepared, envelope)) return mismatch();
  // The effect arrives separately from the prepared operation, so it must be present there and
  // equal; otherwise evidence could be checked against an effect that was not prepared. The null
  // test comes before the dereference.
  if (prepared.effect.as<p::Effect>() == nullptr || *prepared.effect.as<p::Effect>() != effect) {
    return mismatch();
  }
  return std::visit(Checker{db, prepared}, effect.v, evidence.v);
}

std::expected<void, StoreFailure> validate_storage_binding(
    Connection& db, const c::PreparedEffect& prepared, c::OperationState state,
    const std::optional<c::Projection>& stored, const p::Evidence& evidence) {
  // Exports leave early because verify answers a mismatch for them, which would make every stored
  // export Invalid.
  if (std::holds_alternative<p::ProjectExportedEvidence>(evidence.v)) return {};
  const auto* effect = prepared.effect.as<p::Effect>();
  if (effect == nullptr) return std::unexpected(StoreFailure::Invalid);
  auto verified = verify(db, prepared, *effect, evidence);
  if (!verified) return std::unexpected(StoreFailure::Invalid);
  // In other states the evidence has still been verified, but the stored projection is not looked
  // at. A succeeded operation must have one, and it must equal the verified projection.
  if (state != c::OperationState::Succeeded) return {};
  if (!stored || *stored != c::Projection{verified->projection}) {
    return std::unexpected(StoreFailure::Invalid);
  }
  return {};
}

}  // namespace kova::project_storage
