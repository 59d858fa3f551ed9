/*
 * Answers three questions about stored work: what its current state is, whether something it
 * refers to exists, and whether the evidence of an effect matches what was written. The current
 * state comes from work_heads, while evidence is compared with work_versions, so it can still be
 * confirmed after the head has moved on. SQL failures pass through work_mapped, which keeps
 * corruption apart from other storage errors, and verify relies on that difference.
 */
#include "kova/work_storage/read.h"

#include <array>
#include <string>
#include <utility>
#include <variant>

#include "kova/base/try.h"
#include "kova/contracts/json/work.h"
#include "kova/contracts/operation.h"
#include "kova/json/api.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"

namespace kova::work_storage {
namespace {

namespace w = kova::contracts::work;

// A binding result with its failure as the work storage reports it.
template <class T>
std::expected<T, StorageError> work_mapped(std::expected<T, sql::SqlError> result) {
  // The error is mapped in two steps, from SQLite to the store's failure and from there to
  // StorageError.
  if (!result)
    return std::unexpected(storage_error(sql::map_sqlite_error(std::move(result.error()))));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// The existence query of each reference kind, in the order of WorkRef's
// alternatives.
constexpr std::array<std::string_view, 8> kExists = {
    "SELECT EXISTS(SELECT 1 FROM projects WHERE project_id=?1)",
    "SELECT EXISTS(SELECT 1 FROM project_records WHERE record_id=?1)",
    "SELECT EXISTS(SELECT 1 FROM task_current c JOIN task_versions v USING(task_id,task_revision) "
    "WHERE c.task_id=?1 AND json_extract(v.projection_json,'$.removedAt') IS NULL)",
    "SELECT EXISTS(SELECT 1 FROM knowledge_notes WHERE note_id=?1 AND "
    "json_extract(projection_json,'$.removedAt') IS NULL)",
    "SELECT EXISTS(SELECT 1 FROM memory_episodes WHERE episode_id=?1)",
    "SELECT EXISTS(SELECT 1 FROM workflow_runs WHERE run_id=?1)",
    "SELECT EXISTS(SELECT 1 FROM coding_checkpoints WHERE key=?1)",
    "SELECT EXISTS(SELECT 1 FROM operation_journal WHERE operation_id=?1)",
};

}  // namespace

namespace read {

// Gives the text that a reference is looked up by. An alternative that is already a string is used
// as it stands; the others are typed identifiers and are written out with to_string.
std::string reference_identity(const w::WorkRef& reference) {
  return std::visit(
      [](const auto& key) -> std::string {
        if constexpr (std::is_same_v<std::decay_t<decltype(key)>, std::string>) {
          return key;
        } else {
          return key.to_string();
        }
      },
      reference.v);
}

// Loads the current state of one work. A missing row is a normal answer, an empty optional; a row
// whose body is unreadable or disagrees with its columns is Corrupt.
std::expected<std::optional<w::Work>, StorageError> read(sql::Connection& db,
                                                         const contracts::WorkId& work_id) {
  auto statement =
      TRY(work_mapped(db.prepare("SELECT revision,body FROM work_heads WHERE work_id=?1")));
  TRY(work_mapped(statement.bind(work_id.to_string())));
  if (!TRY(work_mapped(statement.step()))) return std::optional<w::Work>();
  const std::int64_t revision = TRY(work_mapped(statement.column_int64(0)));
  auto work = json::from_text<w::Work>(TRY(work_mapped(statement.column_text_view(1))));
  // The parse result is tested first because the later conditions dereference it. The sign test
  // likewise precedes the cast, so a negative revision cannot pass as a large unsigned one.
  if (!work || work->id != work_id || revision < 0 ||
      work->revision != static_cast<std::uint64_t>(revision) || !work->valid()) {
    return std::unexpected(StorageError::Corrupt);
  }
  return std::optional<w::Work>(std::move(*work));
}

std::expected<bool, StorageError> linked(sql::Connection& db, const w::WorkRef& reference) {
  // The variant's index picks the query, so the table above and WorkRef's alternatives must change
  // together: index 3 asks knowledge_notes, index 5 workflow_runs. Tasks and notes with a
  // removedAt value count as absent; json_extract gives NULL both for a missing field and for a
  // JSON null, so either counts as present.
  auto statement = TRY(work_mapped(db.prepare(kExists[reference.v.index()])));
  TRY(work_mapped(statement.bind(reference_identity(reference))));
  // SELECT EXISTS yields exactly one row holding 0 or 1, so a row is expected even when the target
  // is absent.
  TRY(work_mapped(statement.step_row()));
  return TRY(work_mapped(statement.column_int64(0))) != 0;
}

}  // namespace read

namespace materialize {

// Confirms that a claimed change is really in the database. The cheap comparisons of the claim
// with the prepared effect come first, then the stored version is fetched and compared. Mismatch
// means the claim does not hold, Corrupt that stored data cannot be read, and Unavailable that the
// question could not be answered.
std::expected<Verified, VerifyError> verify(sql::Connection& db,
                                            const contracts::PreparedEffect& prepared,
                                            const w::Effect& effect, const w::Evidence& evidence) {
  // The evidence must hold ChangedEvidence; std::get throws std::bad_variant_access for any other
  // alternative.
  const auto& changed = std::get<w::ChangedEvidence>(evidence.v);
  if (changed.operation_id != prepared.operation_id || changed.effect_id != prepared.effect_id ||
      !effect.matches_evidence(evidence)) {
    return std::unexpected(VerifyError::Mismatch);
  }
  // Storage errors need a different error type here, so each step below tests its result and
  // returns through this helper.
  const auto failed = [](StorageError error) {
    return std::unexpected(error == StorageError::Corrupt ? VerifyError::Corrupt
                                                          : VerifyError::Unavailable);
  };
  auto statement = work_mapped(db.prepare(
      "SELECT body FROM work_versions WHERE work_id=?1 AND revision=?2 AND operation_id=?3"));
  if (!statement) return failed(statement.error());
  // Binding the operation as well means that the same revision written by another operation is not
  // found.
  if (auto bound = work_mapped(statement->bind(changed.work.id.to_string(),
                                               static_cast<std::int64_t>(changed.work.revision),
                                               prepared.operation_id.to_string()));
      !bound) {
    return failed(bound.error());
  }
  auto found = work_mapped(statement->step());
  if (!found) return failed(found.error());
  // Nothing stored under that work, revision and operation contradicts the claim, so this is a
  // mismatch and not a storage error.
  if (!*found) return std::unexpected(VerifyError::Mismatch);
  auto body = work_mapped(statement->column_text_view(0));
  if (!body) return failed(body.error());
  auto stored = json::from_text<w::Work>(*body);
  if (!stored) return std::unexpected(VerifyError::Corrupt);
  // Compares the whole work, not just its id and revision, so a claim with altered content is
  // rejected too.
  if (*stored != changed.work) return std::unexpected(VerifyError::Mismatch);
  return Verified{evidence.projection(), changed.work.id, changed.work.revision};
}

}  // namespace materialize

}  // namespace kova::work_storage
