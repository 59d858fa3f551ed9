/*
 * Carries out note and episode effects and checks that their evidence is true of the stored rows.
 * materialize_knowledge_effect writes, verify_knowledge_memory_evidence holds the rows to the
 * evidence of that very operation, and verify_knowledge_memory_materialized also accepts an
 * episode that another journalled operation has since changed or removed. verify_domain_tables
 * holds the whole tables to the journal. The inner helpers report a plain mismatch as false or as
 * an empty result, which the verify functions turn into Invalid. While a DeletionScan is active on
 * the thread, latest_deletion answers from one index instead of one query per episode.
 */
#include "kova/store/knowledge_memory.h"

#include <array>
#include <cstdint>
#include <new>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>

#include "kova/base/try.h"
#include "kova/contracts/envelope.h"
#include "kova/contracts/json/envelope.h"
#include "kova/contracts/json/operation.h"
#include "kova/memory_storage/episodes.h"
#include "kova/memory_storage/materialize.h"
#include "kova/note_storage/materialize.h"
#include "kova/note_storage/reads.h"
#include "kova/note_storage/verify.h"
#include "kova/sql/connection.h"
#include "kova/sql/schema.h"
#include "kova/sql/statement.h"
#include "kova/store/journal_columns.h"
#include "kova/store/journal_record.h"
#include "kova/store/sync.h"

namespace kova::store::knowledge_memory {
namespace {

namespace c = kova::contracts;
namespace km = kova::contracts::knowledge_memory;
using sql::mapped;

// The unexpected converts to a std::expected of whatever value type the calling function returns,
// so one helper serves them all.
std::unexpected<StoreFailure> invalid() {
  return std::unexpected(StoreFailure::Invalid);
}

// Every field an episode carries; the source has one value.
bool same_episode(const km::EpisodeProjection& a, const km::EpisodeProjection& b) {
  return a.episode_id == b.episode_id && a.content == b.content && a.occurred_at == b.occurred_at &&
         a.remembered_at == b.remembered_at && a.project_id == b.project_id;
}

engine::VerifiedEffect verified_note(const km::NoteProjection& note) {
  return engine::VerifiedEffect{c::Projection{km::Projection{note}},
                                c::ObservedEntity{km::ObservedEntity::note(note.note_id)},
                                c::ReceiptVerification::TransactionalProjection};
}

engine::VerifiedEffect verified_episode(const km::EpisodeProjection& episode) {
  return engine::VerifiedEffect{c::Projection{km::Projection{episode}},
                                c::ObservedEntity{km::ObservedEntity::episode(episode.episode_id)},
                                c::ReceiptVerification::TransactionalProjection};
}

// No episode content is left to show, so the projection carries only the identifier, while the
// observed entity still names the episode.
engine::VerifiedEffect verified_deletion(const c::Uuid& episode_id) {
  return engine::VerifiedEffect{
      c::Projection{km::Projection{km::EpisodeDeletedProjection{episode_id}}},
      c::ObservedEntity{km::ObservedEntity::episode(episode_id)},
      c::ReceiptVerification::TransactionalProjection};
}

// The stored episode was written by `operation_id` and is `episode`.
std::expected<bool, StoreFailure> episode_matches_evidence(Connection& db,
                                                           const c::OperationId& operation_id,
                                                           const km::EpisodeProjection& episode) {
  // A missing row gives false, just as a differing one does; only a read that fails comes back as
  // an error.
  const auto stored = TRY(memory_storage::read_episode(db, episode.episode_id));
  return stored && stored->operation_id == operation_id.to_string() &&
         same_episode(stored->episode, episode);
}

std::expected<bool, StoreFailure> episode_absent(Connection& db, const c::Uuid& episode_id) {
  return !TRY(memory_storage::read_episode(db, episode_id)).has_value();
}

// Answers the note and episode questions of the evidence verification;
// false is "not verified".
std::expected<std::optional<engine::VerifiedEffect>, StoreFailure> verify_evidence(
    Connection& db, const c::PreparedEffect& prepared, const km::Effect& effect,
    const km::Evidence& evidence, const c::Evidence& envelope) {
  using Result = std::optional<engine::VerifiedEffect>;
  // This has to be settled before the switch: the std::get calls on the effect below throw when it
  // holds another alternative than the evidence calls for.
  if (envelope.operation_id() != prepared.operation_id ||
      envelope.effect_id() != prepared.effect_id || !effect.matches_evidence(evidence)) {
    return Result();
  }
  const c::OperationId& operation = prepared.operation_id;
  const auto note_verified =
      [&](const km::NoteProjection& note) -> std::expected<Result, StoreFailure> {
    const auto answer = TRY(note_storage::verify_note_materialization(db, operation, note));
    if (answer != note_storage::Materialization::Verified) return Result();
    return Result(verified_note(note));
  };
  // An update or deletion starts from the version the effect expected; a
  // deletion from a live one, unless it applies a received change (which
  // removes a removed note again).
  const auto from_expected = [&](const km::NoteUpdatedEvidence& change, std::uint64_t expected,
                                 bool deletion) -> std::expected<Result, StoreFailure> {
    // With `expected` 3, version 3 is the starting point: the changed note must keep its
    // created_at and may not carry an earlier updated_at. An equal updated_at passes, so two
    // changes with the same timestamp are accepted.
    const auto before = TRY(note_storage::read_note_version(db, change.note.note_id, expected));
    if (!before || before->note.created_at != change.note.created_at ||
        change.note.updated_at < before->note.updated_at) {
      return Result();
    }
    // The sync lookup runs only for a deletion whose starting version is already removed, so other
    // changes do not pay for it.
    if (deletion && before->note.removed_at && !TRY(sync::applies_received_change(db, operation))) {
      return Result();
    }
    // A deletion may not alter the text: title and body must still be those of the starting
    // version.
    if (deletion &&
        (before->note.title != change.note.title || before->note.body != change.note.body)) {
      return Result();
    }
    // The starting version shows only where the change began; the note as written still has to be
    // checked against the tables.
    return note_verified(change.note);
  };
  // The case numbers are positions in the evidence variant, so reordering its alternatives would
  // change what each case reads.
  switch (evidence.v.index()) {
    case 0:
      return note_verified(std::get<0>(evidence.v).note);
    case 1:
      return from_expected(std::get<1>(evidence.v),
                           std::get<km::UpdateNoteEffect>(effect.v).expected_version, false);
    case 2:
      return from_expected(std::get<2>(evidence.v),
                           std::get<km::DeleteNoteEffect>(effect.v).expected_version, true);
    case 3: {
      const auto& episode = std::get<3>(evidence.v).episode;
      if (!TRY(episode_matches_evidence(db, operation, episode))) return Result();
      return Result(verified_episode(episode));
    }
    case 4: {
      const auto& episode = std::get<4>(evidence.v).episode;
      if (!TRY(episode_matches_evidence(db, operation, episode))) return Result();
      return Result(verified_episode(episode));
    }
    // A deletion leaves no row to compare, so the absence of the episode is the proof.
    case 5: {
      const c::Uuid& episode_id = std::get<5>(evidence.v).episode_id;
      if (!TRY(episode_absent(db, episode_id))) return Result();
      return Result(verified_deletion(episode_id));
    }
    // Position 6 is an import, which has two meanings: with an episode it must match the stored
    // row, and without one it stands for a removal. kDeletionCondition draws the same line by
    // looking for a JSON null.
    default: {
      const auto& imported = std::get<6>(evidence.v);
      if (!imported.episode) {
        if (!TRY(episode_absent(db, imported.episode_id))) return Result();
        return Result(verified_deletion(imported.episode_id));
      }
      if (!TRY(episode_matches_evidence(db, operation, *imported.episode))) return Result();
      return Result(verified_episode(*imported.episode));
    }
  }
}

// ---- the latest deletion of an episode

// The evidence kinds that remove an episode.
constexpr std::string_view kDeletionCondition =
    "json_valid(evidence_json) AND (json_extract(evidence_json, '$.kind') = "
    "'memoryEpisodeDeleted' OR (json_extract(evidence_json, '$.kind') = 'memoryEpisodeImported' "
    "AND json_type(evidence_json, '$.payload.episode') = 'null'))";

// The answers hold for one connection, so latest_deletion uses the index only when `db` is the
// address of the connection it was given. `filled` tells an index that has not been read yet from
// one that found no deletions.
struct DeletionIndex {
  Connection* db = nullptr;
  bool filled = false;
  // Episode identifier text to the operation identifier text of its latest deletion.
  std::unordered_map<std::string, std::string> latest;
};

// Kept per thread, so a scan serves only lookups made on the thread that opened it. It points into
// the index owned by that DeletionScan.
thread_local DeletionIndex* active_deletions = nullptr;

// Rows arrive in rising rowid order and insert_or_assign overwrites, so the last deletion wins.
// With deletions of one episode at rowids 4 and 9, the operation at 9 stays, which is the one the
// single query in latest_deletion finds with DESC LIMIT 1.
std::expected<void, StoreFailure> fill(DeletionIndex& index) {
  static const std::string query =
      "SELECT json_extract(evidence_json, '$.payload.episodeId'), operation_id "
      "FROM operation_journal WHERE " +
      std::string(kDeletionCondition) + " ORDER BY rowid";
  sql::Statement rows = TRY(mapped(index.db->prepare(query)));
  while (TRY(mapped(rows.step()))) {
    auto episode = TRY(mapped(rows.column_optional_text(0)));
    std::string operation = TRY(mapped(rows.column_text(1)));
    if (episode) index.latest.insert_or_assign(std::move(*episode), std::move(operation));
  }
  // Set only after the last row. A read that fails midway leaves it false, so the next lookup
  // reads again from the start and overwrites the entries already made.
  index.filled = true;
  return {};
}

// The index is filled at the first lookup rather than when the scan opens, so a scan that never
// needs a deletion reads nothing. It is not refreshed afterwards: a deletion journalled later
// under the same scan is not seen.
std::expected<std::optional<std::string>, StoreFailure> latest_deletion(Connection& db,
                                                                        const c::Uuid& episode_id) {
  const std::string key = episode_id.to_string();
  if (active_deletions != nullptr && active_deletions->db == &db) {
    if (!active_deletions->filled) TRY(fill(*active_deletions));
    const auto found = active_deletions->latest.find(key);
    if (found == active_deletions->latest.end()) return std::optional<std::string>();
    return std::optional<std::string>(found->second);
  }
  // Without an index for this connection each lookup is a query of its own. It shares
  // kDeletionCondition with fill, so both ways count the same rows as deletions.
  static const std::string query =
      "SELECT operation_id FROM operation_journal WHERE " + std::string(kDeletionCondition) +
      " AND json_extract(evidence_json, '$.payload.episodeId') = ?1 ORDER BY rowid DESC LIMIT 1";
  auto statement = TRY(mapped(db.prepare_cached(query)));
  TRY(mapped(statement->bind(key)));
  if (!TRY(mapped(statement->step()))) return std::optional<std::string>();
  return std::optional<std::string>(TRY(mapped(statement->column_text(0))));
}

// The evidence of the operation named by `text`, read through the journal's
// verifying reader (a missing record is `NotFound`).
std::expected<c::Evidence, StoreFailure> evidence_of(Connection& db, std::string_view text) {
  const auto operation = c::Uuid::parse_canonical(text);
  // Text that is no canonical identifier and a record that holds no evidence are both Invalid,
  // which keeps them apart from the NotFound of a missing record.
  if (!operation) return invalid();
  engine::JournalRecord record = TRY(journal::read_record(db, *operation, journal::system_core()));
  if (!record.evidence) return invalid();
  return std::move(*record.evidence);
}

}  // namespace

// Defined here because DeletionIndex is local to this file.
struct DeletionScan::Index {
  DeletionIndex deletions;
};

DeletionScan::DeletionScan(Connection& db) noexcept {
  // A nested scan keeps the outer one's index.
  if (active_deletions != nullptr) return;
  // The allocation does not throw. If it yields null, no index becomes active and latest_deletion
  // falls back to single queries, which are slower but give their answer from the same journal
  // rows.
  index_ = std::unique_ptr<Index>(new (std::nothrow) Index{DeletionIndex{&db, false, {}}});
  if (index_) active_deletions = &index_->deletions;
}

// A nested scan owns no index, so its end leaves the outer one active. The destructor has to run
// on the thread that opened the scan, because active_deletions is per thread; the pointer is
// cleared before the member index_ is destroyed.
DeletionScan::~DeletionScan() {
  if (index_) active_deletions = nullptr;
}

std::expected<c::Evidence, MaterialiseRefusal> materialize_knowledge_effect(
    Connection& db, const c::PreparedEffect& prepared, const c::EvidenceId& evidence_id,
    c::Timestamp now) {
  const auto* effect = prepared.effect.as<km::Effect>();
  // An effect of another domain is refused before either storage module is called.
  if (effect == nullptr) {
    return std::unexpected(
        MaterialiseRefusal{c::OperationError{c::OperationErrorCode::EffectMismatch, false}});
  }
  // Each storage module refuses with a variant of its own; the visit takes out whichever reason it
  // holds and wraps it as a MaterialiseRefusal.
  const auto refused = [](const auto& refusal) {
    return std::unexpected(
        std::visit([](const auto& why) { return MaterialiseRefusal{why}; }, refusal));
  };
  // Positions 0 to 2 of the effect variant are the note effects and the later ones concern
  // episodes, so a new alternative must keep to that split.
  if (effect->v.index() < 3) {
    // Whether the change was received or made locally is looked up by operation, and a failed
    // lookup stops here, before a note is written under the wrong source.
    const auto received = sync::applies_received_change(db, prepared.operation_id);
    if (!received) return std::unexpected(MaterialiseRefusal{received.error()});
    auto change = note_storage::materialize(
        db, prepared, *effect, evidence_id, now,
        *received ? notes::ChangeSource::Sync : notes::ChangeSource::Local);
    if (!change) return refused(change.error());
    return c::Evidence{std::move(change->evidence)};
  }
  auto evidence = memory_storage::materialize(db, prepared, *effect, evidence_id, now);
  if (!evidence) return refused(evidence.error());
  return c::Evidence{std::move(*evidence)};
}

// An empty result, meaning not verified, becomes Invalid here, so a caller that gets a value has a
// verified effect. A read that fails keeps its own error.
std::expected<engine::VerifiedEffect, StoreFailure> verify_knowledge_memory_evidence(
    Connection& db, const c::PreparedEffect& prepared, const c::Evidence& evidence) {
  const auto* effect = prepared.effect.as<km::Effect>();
  const auto* memory_evidence = evidence.as<km::Evidence>();
  if (effect == nullptr || memory_evidence == nullptr) return invalid();
  auto verified = TRY(verify_evidence(db, prepared, *effect, *memory_evidence, evidence));
  if (!verified) return invalid();
  return std::move(*verified);
}

// The table is built at the first call and shared by later ones, so callers may keep the
// reference.
const EffectRoute& route() noexcept {
  static const EffectRoute kRoute{&materialize_knowledge_effect, &verify_knowledge_memory_evidence};
  return kRoute;
}

// Follows the episode from the operation that wrote it to what is stored now. If A remembered it
// and B updated it, the row names B, and A's episode still stands when B's evidence carries
// exactly that row. If C then deleted it, the row is gone and C's evidence has to name the
// episode.
std::expected<bool, StoreFailure> episode_is_materialized(Connection& db,
                                                          const engine::JournalRecord& record,
                                                          const km::EpisodeProjection& episode) {
  const auto stored = TRY(memory_storage::read_episode(db, episode.episode_id));
  if (stored) {
    if (stored->operation_id == record.plan.operation_id().to_string()) {
      return same_episode(stored->episode, episode);
    }
    // Changed since by another operation, whose evidence must show it.
    if (stored->episode.occurred_at != episode.occurred_at ||
        stored->episode.remembered_at != episode.remembered_at) {
      return false;
    }
    // The operation named by the row has to vouch for it. A missing record or missing evidence
    // leaves through TRY as an error, whereas evidence that does not fit gives false.
    const c::Evidence later = TRY(evidence_of(db, stored->operation_id));
    const auto* memory = later.as<km::Evidence>();
    if (memory == nullptr) return false;
    // The comparison is with the stored row, not with `episode`, whose content the later change
    // may have replaced. An update and an import that brings an episode are the only later writers
    // accepted.
    if (const auto* updated = std::get_if<4>(&memory->v)) {
      return same_episode(updated->episode, stored->episode);
    }
    if (const auto* imported = std::get_if<6>(&memory->v)) {
      return imported->episode && same_episode(*imported->episode, stored->episode);
    }
    return false;
  }
  // No row is left, so the journal must hold a deletion of this episode; if there is none, the
  // episode is missing without a reason and does not stand.
  const auto deletion = TRY(latest_deletion(db, episode.episode_id));
  if (!deletion) return false;
  const c::Evidence removed = TRY(evidence_of(db, *deletion));
  const auto* memory = removed.as<km::Evidence>();
  if (memory == nullptr) return false;
  if (const auto* deleted = std::get_if<5>(&memory->v)) {
    return deleted->episode_id == episode.episode_id;
  }
  // An import counts as a removal only when it brings no episode.
  if (const auto* imported = std::get_if<6>(&memory->v)) {
    return !imported->episode && imported->episode_id == episode.episode_id;
  }
  return false;
}

std::expected<void, StoreFailure> verify_knowledge_memory_materialized(
    Connection& db, const engine::JournalRecord& record) {
  const auto* effect = record.prepared.effect.as<km::Effect>();
  const auto* evidence = record.evidence ? record.evidence->as<km::Evidence>() : nullptr;
  // Equal positions mean effect and evidence are of the same kind, which the std::get calls on the
  // effect in the last two cases depend on.
  if (effect == nullptr || evidence == nullptr || effect->v.index() != evidence->v.index()) {
    return invalid();
  }
  const c::OperationId& operation = record.plan.operation_id();
  bool stands = false;
  // Notes are asked of note_storage by operation and note; episodes go through
  // episode_is_materialized, which allows for later changes.
  switch (evidence->v.index()) {
    case 0:
      stands =
          TRY(note_storage::note_is_materialized(db, operation, std::get<0>(evidence->v).note));
      break;
    case 1:
      stands =
          TRY(note_storage::note_is_materialized(db, operation, std::get<1>(evidence->v).note));
      break;
    case 2:
      stands =
          TRY(note_storage::note_is_materialized(db, operation, std::get<2>(evidence->v).note));
      break;
    case 3:
      stands = TRY(episode_is_materialized(db, record, std::get<3>(evidence->v).episode));
      break;
    case 4:
      stands = TRY(episode_is_materialized(db, record, std::get<4>(evidence->v).episode));
      break;
    case 5:
      stands = TRY(episode_absent(db, std::get<km::DeleteEpisodeEffect>(effect->v).episode_id));
      break;
    default: {
      // The import is judged by its effect: either the episode it brought stands, or, when it
      // brought none, no row with that identifier may exist.
      const auto& import = std::get<km::ImportEpisodeEffect>(effect->v);
      stands = import.episode ? TRY(episode_is_materialized(db, record, *import.episode))
                              : TRY(episode_absent(db, import.episode_id));
    }
  }
  if (!stands) return invalid();
  return {};
}

// Compares each stored episode with the evidence of the operation its row names, then checks that
// the key and time columns say the same as the decoded projection. The inner join skips an episode
// whose operation has no journal row; verify_domain_tables refuses such rows before it calls this.
std::expected<void, StoreFailure> verify_episodes(Connection& db) {
  // The operation's prepared effect is not read: the journal's walk, which
  // comes before this check in the start-up pass, reads every row's effect
  // and holds it to the row's evidence (engine::check_record), and a
  // failure of the walk is the pass's verdict. When the walk has passed,
  // the evidence's operation and effect identifiers are the effect's, and
  // the effect is of the evidence's domain and matches it. The walk has
  // read each evidence as a text of UTF-8 too, so here its bytes are taken
  // as they are stored, without being checked again.
  sql::Statement rows = TRY(mapped(db.prepare(
      "SELECT e.episode_id, e.operation_id, e.occurred_at, e.remembered_at, e.projection_json, "
      "CAST(j.evidence_json AS BLOB), j.observed_at, e.rowid FROM memory_episodes AS e "
      "JOIN operation_journal AS j ON j.operation_id = e.operation_id ORDER BY e.episode_id")));
  // The row the episode's reader (memory_storage::read_episode) finds by
  // its key: when it is the row in hand, the reader reads these very
  // columns and makes on them the checks made here, so it returns this
  // episode without its text being read and decoded a second time.
  sql::Statement by_key =
      TRY(mapped(db.prepare("SELECT rowid FROM memory_episodes WHERE episode_id = ?1")));
  while (TRY(mapped(rows.step()))) {
    // The row's texts are read in place: they stay valid until the next step.
    const std::string_view episode_id = TRY(mapped(rows.column_text_view(0)));
    const std::string_view operation_id = TRY(mapped(rows.column_text_view(1)));
    const std::string_view occurred_at = TRY(mapped(rows.column_text_view(2)));
    const std::string_view remembered_at = TRY(mapped(rows.column_text_view(3)));
    const std::string_view projection_text = TRY(mapped(rows.column_text_view(4)));
    std::optional<std::string_view> evidence_text;
    // Null has to be tested before the view is taken. The text then points at the row's own bytes
    // without a copy, so it must be used before the next step of `rows`.
    if (!TRY(mapped(rows.column_is_null(5)))) {
      const std::span<const std::uint8_t> bytes = TRY(mapped(rows.column_blob_view(5)));
      evidence_text.emplace(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    std::optional<std::string_view> observed_at;
    if (!TRY(mapped(rows.column_is_null(6)))) observed_at = TRY(mapped(rows.column_text_view(6)));
    const km::EpisodeProjection stored = TRY(memory_storage::episode_from_text(projection_text));
    if (!evidence_text || !observed_at) return invalid();
    const auto evidence = TRY(journal::read_column<c::Evidence>(*evidence_text));
    const auto* memory = evidence.as<km::Evidence>();
    if (memory == nullptr) return invalid();
    // Points into `evidence`, which lives until the end of this turn of the loop. A variant holds
    // one alternative, so at most one of the three tests sets it; note evidence, a deletion or an
    // import without an episode leaves it null, and the row is refused.
    const km::EpisodeProjection* carried = nullptr;
    if (const auto* remembered = std::get_if<3>(&memory->v)) carried = &remembered->episode;
    if (const auto* updated = std::get_if<4>(&memory->v)) carried = &updated->episode;
    if (const auto* imported = std::get_if<6>(&memory->v); imported && imported->episode) {
      carried = &*imported->episode;
    }
    // The time is compared as text in the column's own form, so the same instant written in
    // another way is refused too.
    if (carried == nullptr || *observed_at != journal::column_time_text(evidence.observed_at()) ||
        !same_episode(*carried, stored)) {
      return invalid();
    }
    const std::int64_t row = TRY(mapped(rows.column_int64(7)));
    const std::string key = stored.episode_id.to_string();
    // SQLite refuses to bind a statement that has been stepped and not reset, and this one was
    // stepped for the previous row.
    by_key.reset();
    TRY(mapped(by_key.bind(key)));
    const bool found = TRY(mapped(by_key.step()));
    // `!found` comes first because there is no column to read without a row. The key is written
    // out from the decoded projection, so comparing it with the episode_id column also catches a
    // column that spells the identifier differently.
    if (!found || TRY(mapped(by_key.column_int64(0))) != row || episode_id != key ||
        operation_id != evidence.operation_id().to_string() ||
        occurred_at != journal::column_time_text(stored.occurred_at) ||
        remembered_at != journal::column_time_text(stored.remembered_at)) {
      return invalid();
    }
  }
  return {};
}

std::expected<void, StoreFailure> verify_domain_tables(Connection& db) {
  constexpr std::array<std::string_view, 3> kTables = {"knowledge_notes", "knowledge_note_versions",
                                                       "memory_episodes"};
  // A store with none of the three tables has nothing to check and passes.
  if (TRY(sql::tables_present(db, kTables)) == sql::TablePresence::None) return {};
  {
    // EXISTS yields one row holding 0 or 1, so one step is enough. Note versions and episodes
    // without a journal row have to be found here, since the join in verify_episodes would pass
    // over them. The block ends the statement before the longer checks start.
    sql::Statement orphans = TRY(mapped(db.prepare(
        "SELECT EXISTS (SELECT 1 FROM knowledge_note_versions AS v LEFT JOIN operation_journal AS "
        "j ON j.operation_id = v.operation_id WHERE j.operation_id IS NULL UNION ALL SELECT 1 FROM "
        "memory_episodes AS e LEFT JOIN operation_journal AS j ON j.operation_id = e.operation_id "
        "WHERE j.operation_id IS NULL)")));
    TRY(mapped(orphans.step_row()));
    if (TRY(mapped(orphans.column_int64(0))) != 0) return invalid();
  }
  // Handed to verify_note_history as its test of whether evidence belongs to an effect: the same
  // operation, the same effect identifier and matching content, as verify_evidence asks.
  const auto belongs = [](const c::PreparedEffect& prepared,
                          const c::Evidence& evidence) -> std::expected<void, StoreFailure> {
    if (evidence.operation_id() != prepared.operation_id ||
        evidence.effect_id() != prepared.effect_id || !prepared.effect.matches_evidence(evidence)) {
      return invalid();
    }
    return {};
  };
  // The checks run in this order and the first failure is the answer: the note history, the
  // current notes, then the episodes.
  TRY(note_storage::verify_note_history(db, belongs));
  TRY(note_storage::verify_current_notes(db));
  return verify_episodes(db);
}

std::expected<PageRead, StoreFailure> read_page_projection(
    Connection& db, std::uint64_t size, const std::optional<PageCursor>& cursor) {
  // The page size is held between 1 and 100: 0 becomes 1, 40 stays 40 and 250 becomes 100. The
  // limit applies to notes and episodes separately, so one read can return up to twice that many
  // entries.
  const std::uint64_t clamped = size == 0 ? 1 : (size > 100 ? 100 : size);
  std::optional<note_storage::NoteCursor> notes_after;
  std::optional<memory_storage::EpisodeCursor> episodes_after;
  // Notes and episodes advance on their own, so each half of the cursor is used only when both its
  // time and its identifier are there; half a position counts as none.
  if (cursor && cursor->notes_updated_at && cursor->notes_id) {
    notes_after = note_storage::NoteCursor{*cursor->notes_updated_at, *cursor->notes_id};
  }
  if (cursor && cursor->episodes_remembered_at && cursor->episodes_id) {
    episodes_after =
        memory_storage::EpisodeCursor{*cursor->episodes_remembered_at, *cursor->episodes_id};
  }
  note_storage::NotePage notes = TRY(note_storage::read_page(db, clamped, notes_after));
  memory_storage::EpisodePage episodes =
      TRY(memory_storage::read_page(db, clamped, episodes_after));
  PageRead page;
  if (!notes.notes.empty()) {
    // `last` refers into the vector that is moved into the page further down, so the next position
    // has to be taken before that.
    const auto& last = notes.notes.back();
    page.next.notes_updated_at = journal::column_time_text(last.updated_at);
    page.next.notes_id = last.note_id.to_string();
  } else if (notes_after) {
    // An empty page after a cursor hands the same position back. Otherwise the next read would
    // have no note position and lose its place.
    page.next.notes_updated_at = notes_after->updated_at;
    page.next.notes_id = notes_after->note_id;
  }
  if (episodes.last) {
    page.next.episodes_remembered_at = episodes.last->remembered_at;
    page.next.episodes_id = episodes.last->episode_id;
  }
  page.more_notes = notes.next.has_value();
  page.more_episodes = episodes.next.has_value();
  page.notes = std::move(notes.notes);
  page.episodes = std::move(episodes.episodes);
  // The revision is the number of succeeded note and episode operations: 12 creations and 3
  // deletions give 15, and a failed operation adds nothing. The pages and this count come from
  // separate statements, so they describe one state of the store when the caller holds a read
  // transaction around the call.
  auto counted = TRY(mapped(
      db.prepare_cached("SELECT count(*) FROM operation_journal WHERE state = 'succeeded' AND "
                        "json_valid(effect_json) "
                        "AND json_extract(effect_json, '$.effect.kind') IN ('knowledgeNoteCreate', "
                        "'knowledgeNoteUpdate', 'knowledgeNoteDelete', 'memoryEpisodeRemember', "
                        "'memoryEpisodeUpdate', 'memoryEpisodeDelete', 'memoryEpisodeImport')")));
  TRY(mapped(counted->step_row()));
  const std::int64_t revision = TRY(mapped(counted->column_int64(0)));
  // Checked before the cast, which would turn a negative number into a huge unsigned revision.
  if (revision < 0) return invalid();
  page.revision = static_cast<std::uint64_t>(revision);
  return page;
}

}  // namespace kova::store::knowledge_memory
