// Helpers for the sync tests: fixed identifiers, note operations written to
// the journal, and admitting and executing them through the sync routines
// the way the journal and the effect executor do.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "kova/contracts/envelope.h"
#include "kova/contracts/json/envelope.h"
#include "kova/contracts/json/operation.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/contracts/operation.h"
#include "kova/json/api.h"
#include "kova/sql/transaction.h"
#include "kova/store/sqlite_store.h"
#include "kova/store/sync.h"
#include "store_test_support.h"

namespace kova::store::testing {

namespace km = contracts::knowledge_memory;
using contracts::Capability;
using contracts::Uuid;

// "gg000000-0000-4000-8000-0000000000nn".
inline Uuid fixed_id(std::uint8_t group, std::uint8_t n) {
  // Bytes 6 and 8 set the version 4 and variant bits, and every other byte but the first and last
  // stays zero. Equal arguments give the same id in every run, and different pairs never collide:
  // fixed_id(1, 2) is 01000000-0000-4000-8000-000000000002.
  Uuid::Bytes bytes{};
  bytes[0] = group;
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  bytes[15] = n;
  return Uuid(bytes);
}

inline contracts::Timestamp at(std::int64_t seconds) {
  return *contracts::Timestamp::from_parts(seconds, 0);
}

// A note edit: the capability and the note's state afterwards.
struct NoteEdit {
  Capability capability = Capability::KnowledgeNoteCreate;
  Uuid note_id;
  // An update or deletion expects the version one below this, so the first edit after a creation
  // carries 2 and expects 1. Zero would wrap round in the unsigned subtraction.
  std::uint64_t version = 1;  // after the edit
  std::string title = "Groceries";
  std::string body = "milk";
};

// The effect and plan ids are drawn anew on each call, so two calls for one operation give
// different effects. Title and body must pass try_new even for a deletion, which doesn't carry
// them.
inline contracts::PreparedEffect note_effect(const Uuid& operation_id, const NoteEdit& edit) {
  const km::NoteTitle title = *km::NoteTitle::try_new(edit.title);
  const km::MemoryText body = *km::MemoryText::try_new(edit.body);
  // Creation is the starting value, so a capability other than update or delete keeps the create
  // effect, with edit.capability beside it.
  km::Effect effect{km::CreateNoteEffect{edit.note_id, title, body}};
  if (edit.capability == Capability::KnowledgeNoteUpdate) {
    effect = km::Effect{km::UpdateNoteEffect{edit.note_id, edit.version - 1, title, body}};
  } else if (edit.capability == Capability::KnowledgeNoteDelete) {
    effect = km::Effect{km::DeleteNoteEffect{edit.note_id, edit.version - 1}};
  }
  return contracts::PreparedEffect{
      .effect_id = Uuid::new_v4(),
      .operation_id = operation_id,
      .plan_id = Uuid::new_v4(),
      .capability = edit.capability,
      .risk = contracts::risk(edit.capability),
      .confirmation = contracts::confirmation(edit.capability),
      .prepared_at = at(1'700'000'000),
      .effect = contracts::Effect{std::move(effect)},
  };
}

// Only the operation id ties this evidence to what note_effect builds; the evidence and effect ids
// are random here too.
inline contracts::Evidence note_evidence(const Uuid& operation_id, const NoteEdit& edit) {
  // The update time grows with the version, so later edits of a note sort after earlier ones:
  // version 2 gives 1'700'000'002. Only a deletion sets removed_at.
  const km::NoteProjection note{
      .note_id = edit.note_id,
      .version = edit.version,
      .title = *km::NoteTitle::try_new(edit.title),
      .body = *km::MemoryText::try_new(edit.body),
      .created_at = at(1'700'000'000),
      .updated_at = at(1'700'000'000 + static_cast<std::int64_t>(edit.version)),
      .removed_at = edit.capability == Capability::KnowledgeNoteDelete
                        ? std::optional(at(1'700'000'100))
                        : std::nullopt,
  };
  const Uuid evidence_id = Uuid::new_v4();
  const Uuid effect_id = Uuid::new_v4();
  const contracts::Timestamp observed = at(1'700'000'200);
  km::Evidence evidence{
      km::NoteCreatedEvidence{evidence_id, operation_id, effect_id, observed, note}};
  // Update and deletion share this record, both with the previous version. The variant's index
  // tells them apart: 1 for an update, 2 for a deletion, whose note also has removed_at set.
  const km::NoteUpdatedEvidence updated{evidence_id, operation_id,     effect_id,
                                        observed,    edit.version - 1, note};
  if (edit.capability == Capability::KnowledgeNoteUpdate) {
    evidence.v.emplace<1>(updated);
  } else if (edit.capability == Capability::KnowledgeNoteDelete) {
    evidence.v.emplace<2>(updated);
  }
  return contracts::Evidence{std::move(evidence)};
}

// Writes the operation's prepared journal row and runs the sync part of its
// admission with the handle's sync context, in one transaction.
inline std::expected<void, StoreFailure> admit_note(const SqliteStore& store, const Uuid& operation,
                                                    const NoteEdit& edit,
                                                    std::optional<types::OperationOrigin> origin) {
  // Commit is reached only when both the row and the sync admission went through; a refused
  // admission returns before it.
  return store.with_connection([&](sql::Connection& db) -> std::expected<void, StoreFailure> {
    auto tx = sql::mapped(sql::Transaction::begin(db, sql::TransactionKind::Immediate));
    if (!tx) return std::unexpected(tx.error());
    sql::Statement insert = must(db.prepare(
        "INSERT INTO operation_journal (operation_id, intent_id, plan_json, effect_json, state, "
        "origin) VALUES (?1, ?2, '{}', ?3, 'prepared', ?4)"));
    // Without an origin the column is bound to an empty optional, and admit_sync_input below gets
    // the same empty origin, so the row and the admission agree.
    std::optional<std::string> origin_text;
    if (origin) origin_text = origin->as_column();
    must(insert.bind(operation.to_string(), Uuid::new_v4().to_string(),
                     json::to_json(note_effect(operation, edit)), origin_text));
    must(insert.execute());
    // The row goes in first: this call gets the operation's id and the connection, not the effect
    // itself.
    if (auto r = sync::admit_sync_input(db, operation, store.sync_context(), origin); !r) return r;
    return sql::mapped(tx->commit());
  });
}

// Runs the sync part of executing the operation and moves its journal row to
// "observed" with the evidence, in one transaction.
inline std::expected<void, StoreFailure> execute_note(const SqliteStore& store,
                                                      const Uuid& operation, const NoteEdit& edit) {
  return store.with_connection([&](sql::Connection& db) -> std::expected<void, StoreFailure> {
    auto tx = sql::mapped(sql::Transaction::begin(db, sql::TransactionKind::Immediate));
    if (!tx) return std::unexpected(tx.error());
    // Built once and used twice, since a second call would draw other ids and the journal row
    // would then differ from the evidence the change was recorded from.
    const contracts::Evidence evidence = note_evidence(operation, edit);
    if (auto r = sync::record_operation_change(db, operation, evidence); !r) return r;
    // The operation must have been admitted before, because an UPDATE that matches no row is no
    // error in SQL. The claim token and times are fixed text, unrelated to the evidence's own
    // times.
    sql::Statement observe = must(db.prepare(
        "UPDATE operation_journal SET state = 'observed', claim_token = "
        "'0123456789abcdef0123456789abcdef', claimed_at = '2026-01-01T00:00:00+00:00', "
        "observed_at = '2026-01-01T00:00:01+00:00', evidence_json = ?2 WHERE operation_id = ?1"));
    must(observe.bind(operation.to_string(), json::to_json(evidence)));
    must(observe.execute());
    return sql::mapped(tx->commit());
  });
}

// Admission and execution of a local note edit.
inline std::expected<void, StoreFailure> run_note(const SqliteStore& store, const Uuid& operation,
                                                  const NoteEdit& edit) {
  // Admission commits before execution begins its own transaction, so a failure in execute_note
  // leaves the operation admitted and still "prepared".
  if (auto r = admit_note(store, operation, edit, types::OperationOrigin::manual()); !r) return r;
  return execute_note(store, operation, edit);
}

// A change or sync input read from text; a refusal fails the test.
inline sync::Change parsed_change(std::string_view text) {
  auto change = sync::read_change(text);
  if (!change) throw std::runtime_error("read_change failed: " + change.error());
  return std::move(*change);
}
inline sync::SyncInput parsed_input(std::string_view text) {
  auto input = sync::read_sync_input(text);
  if (!input) throw std::runtime_error("read_sync_input failed: " + input.error());
  return std::move(*input);
}

// The value text of a note edit, as the change log keeps it.
inline std::string note_value(const NoteEdit& edit) {
  // Keys stand in alphabetical order without spaces, and nothing is escaped, so titles and bodies
  // must not contain quotes, backslashes or control characters. A default edit gives
  // {"body":"milk","title":"Groceries"}.
  return R"({"body":")" + edit.body + R"(","title":")" + edit.title + R"("})";
}

}  // namespace kova::store::testing
