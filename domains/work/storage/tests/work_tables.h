// A connection holding the work tables as migrations 25, 26 and 30 make them,
// over the smallest tables of the records they mirror and the journal they
// name, and helpers that write heads, versions and events directly.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "kova/contracts/json/work.h"
#include "kova/json/api.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/work_storage/schema.h"

namespace kova::work_storage::testing {

namespace c = kova::contracts;
namespace w = kova::contracts::work;

// These must exist before the work migrations run over them. The UNIQUE intent_id matters to
// callers, since two journal rows cannot share an intent.
inline constexpr std::string_view kSources =
    "CREATE TABLE operation_journal (operation_id TEXT PRIMARY KEY, intent_id TEXT UNIQUE, "
    "status TEXT);\n"
    "CREATE TABLE knowledge_notes (note_id TEXT PRIMARY KEY, projection_json TEXT);\n"
    "CREATE TABLE memory_episodes (episode_id TEXT PRIMARY KEY, projection_json TEXT);\n"
    "CREATE TABLE projects (project_id TEXT PRIMARY KEY, projection_json TEXT);\n"
    "CREATE TABLE project_records (record_id TEXT PRIMARY KEY, project_id TEXT, "
    "projection_json TEXT);\n"
    "CREATE TABLE workflow_runs (run_id TEXT PRIMARY KEY, definition_json TEXT);\n"
    "CREATE TABLE coding_checkpoints (key TEXT PRIMARY KEY, revision INTEGER, body TEXT);\n"
    "CREATE TABLE task_versions (task_id TEXT, task_revision INTEGER, projection_json TEXT, "
    "PRIMARY KEY (task_id, task_revision));\n"
    "CREATE TABLE task_current (task_id TEXT PRIMARY KEY, task_revision INTEGER);\n";

// ASSERT_TRUE returns from this helper alone, so after a failed statement the test is marked
// failed but its body keeps running. The same holds for put and put_event.
inline void exec(sql::Connection& db, std::string_view statements) {
  ASSERT_TRUE(db.execute_batch(statements).has_value()) << statements;
}

// Each call opens a separate in-memory database, so tests share no rows. EXPECT_TRUE is used
// because ASSERT_TRUE cannot appear in a function that returns a value.
inline sql::Connection work_db() {
  sql::Connection db = *sql::Connection::open_in_memory();
  EXPECT_TRUE(db.execute_batch(kSources).has_value());
  EXPECT_TRUE(db.execute_batch(work_memory_sql()).has_value());
  EXPECT_TRUE(db.execute_batch(kWorkExecutionProvenanceSql).has_value());
  EXPECT_TRUE(db.execute_batch(material_keys_sql()).has_value());
  return db;
}

// Pads n in decimal to the last twelve digits, so id(101) ends in 000000000101. The text is 36
// characters long, which fits the buffer with its terminator.
inline c::Uuid id(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return *c::Uuid::parse_canonical(text);
}

// Offsets from one fixed moment keep times repeatable: at(9) comes four seconds after at(5).
inline c::Timestamp at(std::int64_t seconds) {
  return *c::Timestamp::from_parts(1'780'000'000 + seconds, 0);
}

// The result is dereferenced without a check, so the value must be one that try_new accepts.
inline w::WorkText text(std::string value) {
  return *w::WorkText::try_new(std::move(value));
}

// Two revisions of one item differ in the revision field alone. The single criterion is
// unassessed, which agrees with the Active state.
inline w::Work item(int n, std::uint64_t revision) {
  return w::Work{
      .id = c::WorkId{id(n)},
      .revision = revision,
      .goal =
          w::Goal{text("Цель"),
                  std::nullopt,
                  {},
                  {w::Criterion{0, text("готово"), w::CriterionVerification{w::OwnerVerifies{}}}}},
      .state = w::WorkState::Active,
      .links = {},
      .assessments = {},
      .training_consent = false};
}

// Inserts the operation, the version and the head (or moves the head).
inline void put(sql::Connection& db, const w::Work& work, int operation) {
  // One serialisation goes into both the head and the version, because the semantic check refuses
  // bodies that differ by even a blank.
  const std::string body = json::to_json(work);
  const std::string op = id(operation).to_string();
  // The journal row comes first because the rows after it name its operation. Adding 5000 gives
  // each operation its own intent, as in 101 with 5101. An operation number can be used once per
  // database, since it is the primary key.
  auto journal = *db.prepare(
      "INSERT INTO operation_journal (operation_id, intent_id, status) VALUES (?1, ?2, "
      "'succeeded')");
  ASSERT_TRUE(journal.bind(op, id(operation + 5000).to_string()).has_value());
  ASSERT_TRUE(journal.step_done().has_value());
  // An upsert keeps the existing row and its rowid, on which the newest-first listing depends. A
  // delete and reinsert would move the item to the front. The sequence column is not named, so
  // moving a head leaves its counter alone.
  auto head = *db.prepare(
      "INSERT INTO work_heads (work_id, revision, body, operation_id) VALUES (?1, ?2, ?3, ?4) "
      "ON CONFLICT (work_id) DO UPDATE SET revision = excluded.revision, body = excluded.body, "
      "operation_id = excluded.operation_id");
  ASSERT_TRUE(head.bind(work.id.to_string(), static_cast<std::int64_t>(work.revision), body, op)
                  .has_value());
  ASSERT_TRUE(head.step_done().has_value());
  // Values are positional here, and the operation comes before the body, the reverse of the head's
  // order.
  auto version = *db.prepare("INSERT INTO work_versions VALUES (?1, ?2, ?3, ?4)");
  ASSERT_TRUE(version.bind(work.id.to_string(), static_cast<std::int64_t>(work.revision), op, body)
                  .has_value());
  ASSERT_TRUE(version.step_done().has_value());
}

// The identity ends in the sequence's last digit to keep its 64 characters, so sequences 5 and 15
// would share one.
inline w::Event event(int work, std::uint64_t sequence) {
  return w::Event{.work_id = c::WorkId{id(work)},
                  .work_revision = 1,
                  .sequence = sequence,
                  .identity = std::string(63, 'a') + std::to_string(sequence % 10),
                  .occurred_at = at(static_cast<std::int64_t>(sequence)),
                  .event = {w::EventKind::UserTurn{"привет"}}};
}

// Inserts the event under the row key (work, sequence); the body is the event's own.
inline void put_event(sql::Connection& db, int work, std::uint64_t sequence, const w::Event& e) {
  // The row's key is passed apart from the event so that a test can make them disagree. The fourth
  // value is a fixed time, not the event's own occurred_at.
  auto insert = *db.prepare("INSERT INTO work_events VALUES (?1, ?2, ?3, ?4, ?5)");
  ASSERT_TRUE(insert
                  .bind(id(work).to_string(), static_cast<std::int64_t>(sequence), e.identity,
                        std::string("2026-01-01T00:00:00+00:00"), json::to_json(e))
                  .has_value());
  ASSERT_TRUE(insert.step_done().has_value());
}

}  // namespace kova::work_storage::testing
