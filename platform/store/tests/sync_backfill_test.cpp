// Moving a store that already holds tasks and notes to the sync tables:
// every current task and note becomes a first change of this device.

#include "../src/sync_backfill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kova/contracts/json/day.h"
#include "kova/contracts/json/knowledge_memory.h"
#include "kova/json/api.h"
#include "kova/store/migration.h"
#include "kova/store/sync.h"
#include "store_test_support.h"
#include "sync_test_support.h"

namespace kova::store::testing {
namespace {

namespace day = contracts::day;

// The last version without the sync tables.
constexpr std::uint32_t kBeforeSync = 27;

// Stands in for an operation that reached the journal and went no further: the plan and the effect
// are empty objects, the state is 'prepared' and there is no evidence. The callers write it before
// the task or note row that carries the same operation_id. The intent id is random, so no test can
// compare it.
void journal_row(sql::Connection& db, const Uuid& operation) {
  sql::Statement insert = must(
      db.prepare("INSERT INTO operation_journal (operation_id, intent_id, plan_json, effect_json, "
                 "state) VALUES (?1, ?2, '{}', '{}', 'prepared')"));
  must(insert.bind(operation.to_string(), Uuid::new_v4().to_string()));
  must(insert.execute());
}

// The same arguments give the same text, which the deletion test relies on to rebuild the
// projections that add_task stored. The revision also moves updated_at, so revision 1 was updated
// at 1'740'000'001, one second after creation. The title is unwrapped without a check and must
// therefore be one that TaskTitle accepts.
std::string task_json(const Uuid& task, std::string_view title, std::uint64_t revision) {
  const day::TaskProjection projection{
      .task_id = contracts::TaskId(task),
      .day_id = *contracts::CivilDate::from_ymd(2025, 3, 1),
      .title = *day::TaskTitle::try_new(std::string(title)),
      .due_at = std::nullopt,
      .state = day::TaskState::Open,
      .task_revision = revision,
      .created_at = at(1'740'000'000),
      .updated_at = at(1'740'000'000 + static_cast<std::int64_t>(revision)),
      .completed_at = std::nullopt,
      .due_fired_at = std::nullopt,
      .recurrence = std::nullopt,
      .project_id = std::nullopt,
      .removed_at = std::nullopt,
  };
  return json::to_json(projection);
}

// A task whose versions 0 .. `current` were written by `operations`; the last
// one is current.
// `projection` in place of the last version's own text.
void add_task(sql::Connection& db, const Uuid& task, const std::vector<Uuid>& operations,
              std::string_view title, std::int64_t& day_revision,
              std::optional<std::string> projection = std::nullopt) {
  // OR IGNORE lets a later task on the same day meet the day row that an earlier call made without
  // failing on it.
  exec(db, "INSERT OR IGNORE INTO day_projections (day_id, revision) VALUES ('2025-03-01', 0);");
  // Revisions count from 0, so two operations give versions 0 and 1. The journal row goes in
  // first, because the version row names its operation.
  for (std::size_t revision = 0; revision < operations.size(); ++revision) {
    journal_row(db, operations[revision]);
    sql::Statement insert = must(db.prepare(
        "INSERT INTO task_versions (task_id, task_revision, day_revision, operation_id, day_id, "
        "created_at, updated_at, projection_json) VALUES (?1, ?2, ?3, ?4, '2025-03-01', 't', 't', "
        "?5)"));
    // The day revision is the caller's counter, taken by reference so that it runs on from one
    // task to the next: in the first test the four versions of the three tasks take 1, 2, 3 and 4.
    // The 't' in the time columns is no time at all; usable times stand in the projection text.
    must(insert.bind(task.to_string(), static_cast<std::int64_t>(revision), ++day_revision,
                     operations[revision].to_string(),
                     projection && revision + 1 == operations.size()
                         ? *projection
                         : task_json(task, title, revision)));
    must(insert.execute());
  }
  sql::Statement current =
      must(db.prepare("INSERT INTO task_current (task_id, task_revision) VALUES (?1, ?2)"));
  // The last operation gives the current version, so two operations make version 1 current. The
  // list must not be empty: size() - 1 would wrap round and be bound as -1.
  must(current.bind(task.to_string(), static_cast<std::int64_t>(operations.size() - 1)));
  must(current.execute());
}

// Unlike a task, a note is written as a single row holding its version, its operation and its
// projection. The title is the same for all notes made here, so the tests tell them apart by id
// and body.
void add_note(sql::Connection& db, const Uuid& note, const Uuid& operation, std::string_view body) {
  journal_row(db, operation);
  const km::NoteProjection projection{
      .note_id = note,
      .version = 1,
      .title = *km::NoteTitle::try_new("Groceries"),
      .body = *km::MemoryText::try_new(std::string(body)),
      .created_at = at(1'740'000'000),
      .updated_at = at(1'740'000'000),
      .removed_at = std::nullopt,
  };
  sql::Statement insert =
      must(db.prepare("INSERT INTO knowledge_notes (note_id, current_version, operation_id, "
                      "created_at, updated_at, projection_json) VALUES (?1, 1, ?2, 't', 't', ?3)"));
  must(insert.bind(note.to_string(), operation.to_string(), json::to_json(projection)));
  must(insert.execute());
}

// The identifier of the first change that `device` records for `operation`.
std::string first_change_id(const Uuid& device, const Uuid& operation) {
  // The name that is hashed is the operation's raw bytes, not its text form, under the device id
  // as namespace. The result is fixed by those two values, so a test can work out which identifier
  // the migration must have written without reading it from the log.
  const auto& bytes = operation.bytes();
  return Uuid::new_v5(device,
                      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
      .to_string();
}

// The result is compared with a vector element by element, so a query that can return several rows
// needs an ORDER BY.
std::vector<std::string> column(sql::Connection& db, std::string_view query) {
  sql::Statement s = must(db.prepare(query));
  std::vector<std::string> out;
  while (must(s.step())) out.push_back(must(s.column_text(0)));
  return out;
}

// The old store is filled by hand at version 27, migrated to 28 and then read back through plain
// SQL, so the check does not depend on the store's own reading code except for the device id.
TEST(SyncBackfill, RecordsEveryCurrentTaskAndNoteAsAFirstChange) {
  TempDir dir;
  const std::string path = dir.file("kova.sqlite3");
  build_store_at(path, kBeforeSync);
  sql::Connection db = connect(path);
  std::int64_t day_revision = 0;
  // Three tasks (the second at its second version) and two notes.
  add_task(db, fixed_id(1, 1), {fixed_id(2, 1)}, "Call mum", day_revision);
  // The operation (2, 2) wrote version 0 and (2, 3) wrote version 1. The history is not carried
  // over, so (2, 2) must not turn up in the log and is absent from the expected operations below.
  add_task(db, fixed_id(1, 2), {fixed_id(2, 2), fixed_id(2, 3)}, "Buy milk", day_revision);
  add_task(db, fixed_id(1, 3), {fixed_id(2, 4)}, "Pay rent", day_revision);
  add_note(db, fixed_id(3, 1), fixed_id(4, 1), "milk");
  add_note(db, fixed_id(3, 2), fixed_id(4, 2), "bread");

  // Stops at version 28, so migrations added to the catalogue later do not touch what is checked
  // here.
  must(run_older_program(db, kBeforeSync + 1));

  // The identity comes into being with the migration, so it can be read no earlier than this, and
  // the expected change ids have to be derived after it.
  const Uuid device = must(sync::read_sync_device_id(db));
  // The positions matter below: 0 to 2 are the tasks and 3 to 4 the notes, in the order in which
  // the backfill must record them.
  const std::vector<Uuid> operations = {fixed_id(2, 1), fixed_id(2, 3), fixed_id(2, 4),
                                        fixed_id(4, 1), fixed_id(4, 2)};
  std::vector<std::string> ids;
  for (const Uuid& operation : operations) ids.push_back(first_change_id(device, operation));
  // Tasks before notes, each once, in the outbox, the only head of its record.
  EXPECT_EQ(column(db, "SELECT change_id FROM sync_changes ORDER BY rowid"), ids);
  EXPECT_EQ(column(db, "SELECT operation_id FROM sync_changes ORDER BY rowid"),
            (std::vector<std::string>{operations[0].to_string(), operations[1].to_string(),
                                      operations[2].to_string(), operations[3].to_string(),
                                      operations[4].to_string()}));
  EXPECT_EQ(column(db, "SELECT change_id FROM sync_outbox ORDER BY rowid"), ids);
  // Sorting by key puts "note:" before "task:", which is why ids[3] and ids[4] come first here
  // although the tasks were recorded first.
  EXPECT_EQ(column(db,
                   "SELECT entity_key || ' ' || change_id FROM sync_heads ORDER BY "
                   "entity_key"),
            (std::vector<std::string>{"note:" + fixed_id(3, 1).to_string() + " " + ids[3],
                                      "note:" + fixed_id(3, 2).to_string() + " " + ids[4],
                                      "task:" + fixed_id(1, 1).to_string() + " " + ids[0],
                                      "task:" + fixed_id(1, 2).to_string() + " " + ids[1],
                                      "task:" + fixed_id(1, 3).to_string() + " " + ids[2]}));
  // Backfilled changes come from no admitted request, so no sync context is stored for them.
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM sync_inputs"), 0);

  // Byte for byte: the second task at its current version, and a note.
  sql::Statement body = must(db.prepare("SELECT body FROM sync_changes WHERE change_id = ?1"));
  must(body.bind(ids[1]));
  must(body.step_row());
  // The value is JSON text held inside a JSON string, hence the escaped quotes. Its keys are
  // sorted, and the id, revision, creation, update and removal members of the projection are gone.
  // An unset dueAt stays as null, while an unset recurrence or project leaves no key. The bases
  // are empty because a first change builds on nothing.
  EXPECT_EQ(must(body.column_text(0)),
            R"({"changeId":")" + ids[1] + R"(","entity":{"kind":"task","id":")" +
                fixed_id(1, 2).to_string() + R"("},"author":")" + device.to_string() +
                R"(","bases":[],"schema":1,"deleted":false,"value":"{\"completedAt\":null,)" +
                R"(\"dayId\":\"2025-03-01\",\"dueAt\":null,\"dueFiredAt\":null,)" +
                R"(\"state\":\"open\",\"title\":\"Buy milk\"}"})");
  // SQLite refuses to bind to a statement that has been stepped and not reset.
  body.reset();
  must(body.bind(ids[4]));
  must(body.step_row());
  EXPECT_EQ(must(body.column_text(0)),
            R"({"changeId":")" + ids[4] + R"(","entity":{"kind":"note","id":")" +
                fixed_id(3, 2).to_string() + R"("},"author":")" + device.to_string() +
                R"(","bases":[],"schema":1,"deleted":false,"value":)" +
                R"("{\"body\":\"bread\",\"title\":\"Groceries\"}"})");
}

// The stored text of version 1 has no removal time, so the projection alone looks like an open
// task. The deletion can be learnt from the evidence in the journal, and the backfill has to look
// there.
TEST(SyncBackfill, ATaskDeletedBeforeIsRecordedAsDeleted) {
  TempDir dir;
  const std::string path = dir.file("kova.sqlite3");
  build_store_at(path, kBeforeSync);
  sql::Connection db = connect(path);
  std::int64_t day_revision = 0;
  const Uuid task = fixed_id(1, 1);
  add_task(db, task, {fixed_id(2, 1), fixed_id(2, 2)}, "Call mum", day_revision);
  // The second version's operation observed the deletion.
  const auto before = json::from_text<day::TaskProjection>(task_json(task, "Call mum", 0));
  auto after = json::from_text<day::TaskProjection>(task_json(task, "Call mum", 1));
  ASSERT_TRUE(before && after);
  after->removed_at = at(1'740'000'001);
  // The alternative is chosen by index because deletion and edit evidence share the type
  // TaskMutationEvidence; the type alone would not say which is meant.
  const contracts::Evidence deletion{day::Evidence{decltype(day::Evidence::v)(
      std::in_place_index<day::Evidence::kDelete>,
      day::TaskMutationEvidence{Uuid::new_v4(), fixed_id(2, 2), Uuid::new_v4(), at(1'740'000'001),
                                *before, *after, 2})}};
  // Claim, observation and evidence are set together with the state in one statement. The
  // observation time is 1'740'000'001 in seconds, the same moment as the removal time in the
  // evidence.
  sql::Statement observe = must(db.prepare(
      "UPDATE operation_journal SET state = 'observed', claim_token = "
      "'0123456789abcdef0123456789abcdef', claimed_at = '2025-02-19T21:20:00+00:00', "
      "observed_at = '2025-02-19T21:20:01+00:00', evidence_json = ?2 WHERE operation_id = ?1"));
  must(observe.bind(fixed_id(2, 2).to_string(), json::to_json(deletion)));
  // An UPDATE that matches no row succeeds as well, so the count proves that the evidence reached
  // the journal.
  ASSERT_EQ(must(observe.execute()), 1);

  must(run_older_program(db, kBeforeSync + 1));
  // The change is looked up under the id derived from the last operation, which also shows that
  // the deleting version was the one recorded.
  const std::optional<sync::Change> change = must(sync::read_sync_change_body(
      db,
      Uuid::parse_canonical(first_change_id(must(sync::read_sync_device_id(db)), fixed_id(2, 2)))
          .value()));
  ASSERT_TRUE(change.has_value());
  EXPECT_TRUE(change->deleted);
  EXPECT_EQ(change->entity, (sync::Entity{sync::SyncEntityKind::Task, task}));
}

// The device identity does not depend on there being records to move: the migration creates it for
// an empty store too.
TEST(SyncBackfill, AStoreWithoutTasksOrNotesGetsOnlyItsIdentity) {
  TempDir dir;
  const std::string path = dir.file("kova.sqlite3");
  build_store_at(path, kBeforeSync);
  sql::Connection db = connect(path);
  must(run_older_program(db, kBeforeSync + 1));
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM sync_identity"), 1);
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM sync_changes"), 0);
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM sync_outbox"), 0);
}

TEST(SyncBackfill, ATaskThatDoesNotReadKeepsTheStoreAtItsVersion) {
  TempDir dir;
  const std::string path = dir.file("kova.sqlite3");
  build_store_at(path, kBeforeSync);
  {
    // The inner scope closes this connection before the file is dumped through another one.
    sql::Connection db = connect(path);
    std::int64_t day_revision = 0;
    // The replacement text is valid JSON with a number for its title, so it parses but does not
    // read as a task projection.
    add_task(db, fixed_id(1, 1), {fixed_id(2, 1)}, "Call mum", day_revision,
             R"({"taskId":")" + fixed_id(1, 1).to_string() + R"(","title":7})");
  }
  const std::string before = dump_file(path);
  sql::Connection db = connect(path);
  const auto migrated = run_older_program(db, kBeforeSync + 1);
  ASSERT_FALSE(migrated.has_value());
  EXPECT_EQ(migrated.error(), StoreFailure::Invalid);
  // The dump includes user_version and the schema, so equality shows that neither the stamp nor
  // the new tables survived the refused migration.
  EXPECT_EQ(dump_file(path), before);
}

// The whole span is filled before the failure is reported, so the return value is the one sign
// that the bytes must not be used.
bool failing_entropy(std::span<std::uint8_t> out) noexcept {
  std::ranges::fill(out, std::uint8_t{0});
  return false;
}

// With no entropy for the device identity the migration fails as
// unavailable and rolls back whole; the process goes on.
TEST(SyncBackfill, AFailedEntropySourceRollsTheMigrationBack) {
  TempDir dir;
  const std::string path = dir.file("kova.sqlite3");
  build_store_at(path, kBeforeSync);
  {
    sql::Connection db = connect(path);
    std::int64_t day_revision = 0;
    add_task(db, fixed_id(1, 1), {fixed_id(2, 1)}, "Call mum", day_revision);
  }
  const std::string before = dump_file(path);
  // A copy of the first 28 entries, so that replacing a step below leaves the shared catalogue as
  // it is.
  std::vector<Migration> program(catalogue().begin(), catalogue().begin() + kBeforeSync + 1);
  // Makes sure that the last copied entry is the migration to 28; otherwise the step below would
  // replace that of another migration.
  ASSERT_EQ(program.back().version, kBeforeSync + 1);
  program.back().data_step = [](Connection& db, const MigrationContext&) {
    return backfill_sync_log(db, &failing_entropy);
  };
  sql::Connection db = connect(path);
  const auto migrated = run_older_program(db, program);
  ASSERT_FALSE(migrated.has_value());
  EXPECT_EQ(migrated.error(), StoreFailure::Unavailable);
  EXPECT_EQ(dump_file(path), before);
  // Asks the identifier routine directly as well: the failure comes back as a value from there,
  // not just from the migration around it.
  EXPECT_EQ(random_uuid_v4(&failing_entropy), std::unexpected(StoreFailure::Unavailable));
}

}  // namespace
}  // namespace kova::store::testing
