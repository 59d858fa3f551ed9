// Knowledge notes and memory episodes on a real store file through the real
// engine: the seven capabilities, refusals that write nothing, records that
// stay readable after later writes, the start-up checks against tampered
// rows, the store's reads, and the index that migration 29 fills.
#include "kova/contracts/json/knowledge_memory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "journal_test_support.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/engine/core_services.h"
#include "kova/engine/engine.h"
#include "kova/memory/planning.h"
#include "kova/memory_storage/episodes.h"
#include "kova/note_storage/reads.h"
#include "kova/note_storage/verify.h"
#include "kova/store/knowledge_memory.h"
#include "kova/store/migration.h"
#include "store_test_support.h"

namespace kova::store::testing {
namespace knowledge_memory_test {

namespace c = kova::contracts;
namespace km = kova::contracts::knowledge_memory;

// Dereferences the contract's result without a check, so callers pass only titles that NoteTitle
// accepts.
km::NoteTitle title(std::string text) {
  return *km::NoteTitle::try_new(std::move(text));
}
km::MemoryText text(std::string value) {
  return *km::MemoryText::try_new(std::move(value));
}

// A store file, the engine over it and a clock that moves one second per
// operation.
class Knowledge : public ::testing::Test {
 protected:
  // The one store is passed for each of the engine's three store parameters, so what the engine
  // writes is what the tests then read through `store`.
  Knowledge() : store(must(open_new_store(path))), engine(store, store, store, runtime, core) {}

  // Runs `intent` to its end (confirming when asked); the allocation is the
  // intent's kind with `id`.
  engine::TerminalOutcome run(km::Intent intent, c::Uuid id = c::Uuid{},
                              SqliteStore* synced = nullptr) {
    // Counted before anything can fail, so each run gets its own operation and plan id, and
    // last_operation() names the latest run even when that run was refused.
    ++count;
    // The clock moves before planned_at is read. It starts at 09:00:10, so the first run of a test
    // is planned at 09:00:11, a time the tampering test spells out in its SQL.
    runtime.advance_seconds(1);
    // The allocation's kind is the position of the intent in its variant, so reordering the
    // alternatives changes the kinds. The migration test below writes the kind for remembering as
    // a literal 3.
    const auto kind = static_cast<std::uint8_t>(intent.v.index());
    const core::PlanningContext context = memory::planning_context(
        memory::EntityAllocation{kind, id}, memory::PlanContext{.planned_at = runtime.now(),
                                                                .operation_id = other_id(20, count),
                                                                .plan_id = other_id(21, count)});
    // A synced run needs an engine over the handle that admitted the change. It shares the clock
    // and the core services with the fixture's engine, so times keep moving in one sequence across
    // both.
    std::optional<engine::OperationEngine> from_peer;
    if (synced != nullptr) from_peer.emplace(*synced, *synced, *synced, runtime, core);
    // One engine serves both the dispatch and the confirmation, so an operation is confirmed where
    // it was started.
    const engine::OperationEngine& used = from_peer ? *from_peer : engine;
    auto outcome = used.dispatch_intent_with_origin(
        synced != nullptr ? types::OperationOrigin::sync() : types::OperationOrigin::manual(),
        c::Intent{std::move(intent)}, context);
    // On failure this prints the index of the error's alternative, then the failure code it
    // carries if that index is 1, or -1 for the others.
    EXPECT_TRUE(outcome.has_value())
        << (outcome ? 0 : static_cast<int>(outcome.error().v.index())) << " "
        << (outcome || outcome.error().v.index() != 1
                ? -1
                : static_cast<int>(std::get<1>(outcome.error().v).failure));
    // An empty outcome lets the caller's own expectations run on without reading a result that is
    // not there.
    if (!outcome) return engine::TerminalOutcome{};
    asked_to_confirm = false;
    if (const auto* waiting = std::get_if<engine::AwaitingConfirmationOutcome>(&outcome->v)) {
      asked_to_confirm = true;
      const auto& descriptor = waiting->confirmation.descriptor;
      // The descriptor lives inside `outcome`. The confirmation is built from it before the
      // assignment replaces that value, so neither `waiting` nor `descriptor` may be used after
      // this statement.
      outcome = used.handle_confirmation(c::ConfirmationIntent{
          c::ConfirmIntent{descriptor.confirmation_id, descriptor.operation_id}});
      EXPECT_TRUE(outcome.has_value());
    }
    const auto* terminal = std::get_if<engine::TerminalOutcome>(&outcome->v);
    EXPECT_NE(terminal, nullptr);
    return terminal != nullptr ? *terminal : engine::TerminalOutcome{};
  }

  // Rebuilt from the counter rather than stored. As an argument inside a call to run() it still
  // names the previous operation, because the counter moves only in the body of run().
  c::OperationId last_operation() const { return other_id(20, count); }

  // Intent ids have their own counter, which moves when the intent is built and not when it is
  // run.
  km::Intent create_note(std::string name, std::string body = "хлеб") {
    return {km::CreateNoteIntent{other_id(22, ++intents), title(std::move(name)), text(body)}};
  }
  // The time of the event is read here, before run() advances the clock, so an episode occurred
  // one second before its operation was planned.
  km::Intent remember(std::string content, std::optional<c::Uuid> project = std::nullopt) {
    return {km::RememberEpisodeIntent{other_id(22, ++intents), text(std::move(content)),
                                      runtime.now(), project}};
  }

  // Runs on the store's own connection; the SQL must yield a single integer.
  std::int64_t count_rows(std::string_view sql) {
    return store.with_connection([&](sql::Connection& db) { return query_int(db, sql); });
  }

  // The order of these members matters. The path comes from the directory, the store opens the
  // path, and the engine takes the store, the clock and the core. Destruction runs the other way,
  // so the engine and the store are gone before the directory object is.
  testkit::TempDir dir;
  std::string path = dir.file("kova.sqlite3");
  SqliteStore store;
  engine::testing::ManualRuntime runtime{t(10)};
  const engine::SystemCoreServices core;
  const engine::OperationEngine engine;
  std::uint32_t count = 0;
  std::uint32_t intents = 0;
  // Whether the last run waited for the user's word.
  bool asked_to_confirm = false;
};

void expect_succeeded(const engine::TerminalOutcome& outcome, c::Capability capability) {
  // The message gives the capability's number and the receipt's error code, or -1 when the receipt
  // has no error.
  EXPECT_EQ(outcome.receipt.outcome, c::ReceiptOutcome::Succeeded)
      << static_cast<int>(capability) << " "
      << (outcome.receipt.error ? static_cast<int>(outcome.receipt.error->code) : -1);
  EXPECT_EQ(outcome.receipt.capability, capability);
  EXPECT_EQ(outcome.receipt.verification, c::ReceiptVerification::TransactionalProjection);
  EXPECT_TRUE(outcome.projection.has_value());
}

TEST_F(Knowledge, EachCapabilityRunsToItsReceiptAndTheStoreReopens) {
  const c::Uuid note = other_id(30, 1);
  auto created = run(create_note("Покупки"), note);
  expect_succeeded(created, c::Capability::KnowledgeNoteCreate);
  const auto* projection = created.projection->as<km::Projection>();
  ASSERT_NE(projection, nullptr);
  EXPECT_EQ(std::get<km::NoteProjection>(projection->v).version, 1U);

  // An update names the version it expects to replace: 1 here, which makes version 2. The deletion
  // below therefore expects 2.
  expect_succeeded(run({km::UpdateNoteIntent{other_id(22, ++intents), note, 1, title("Покупки"),
                                             text("хлеб и сыр")}}),
                   c::Capability::KnowledgeNoteUpdate);
  EXPECT_EQ(store.knowledge_note(note)->value().body, text("хлеб и сыр"));
  expect_succeeded(run({km::DeleteNoteIntent{other_id(22, ++intents), note, 2}}),
                   c::Capability::KnowledgeNoteDelete);
  EXPECT_FALSE(store.knowledge_note(note)->has_value()) << "a removed note reads as none";
  // A deletion adds a version instead of erasing the history: one row each for the creation, the
  // update and the removal.
  EXPECT_EQ(count_rows("SELECT count(*) FROM knowledge_note_versions"), 3);

  const c::Uuid episode = other_id(31, 1);
  expect_succeeded(run(remember("купил велосипед в субботу", other_id(32, 1)), episode),
                   c::Capability::MemoryEpisodeRemember);
  // The expected operation is the one that last wrote the episode. last_operation() is evaluated
  // before run() starts, so it names the remembering, not this update.
  expect_succeeded(run({km::UpdateEpisodeIntent{other_id(22, ++intents), episode, last_operation(),
                                                text("купил синий велосипед")}}),
                   c::Capability::MemoryEpisodeUpdate);
  const auto read = store.memory_episode(episode);
  ASSERT_TRUE(read.has_value() && read->has_value());
  // After the run the same call names the update, which has become the episode's last writer.
  EXPECT_EQ((*read)->operation_id, last_operation());
  // The update carried only a text, so the project given when the episode was remembered has to
  // survive it.
  EXPECT_EQ((*read)->episode.project_id, other_id(32, 1));
  // Both the old and the new text contain this word, so a single hit shows that the rewritten
  // episode is not found twice.
  ASSERT_EQ(store.memory_recall("велосипед", 5)->size(), 1U);

  // An episode from a paired device arrives as an import with the origin
  // "sync", through the handle that admitted the change.
  const c::Uuid imported = other_id(31, 2);
  // The import reuses the stored episode's content and times under a new id and without a project.
  km::EpisodeProjection copy = (*read)->episode;
  copy.episode_id = imported;
  copy.project_id = std::nullopt;
  const c::Uuid peer = other_id(33, 1);
  // The peer is paired before its change is offered, and the change below names that peer as its
  // author.
  ASSERT_TRUE(store.sync_pair(peer).has_value());
  const auto time = [](c::Timestamp at) {
    return c::format_timestamp(at, c::TimestampForm::Automatic);
  };
  // The same episode as `copy` in JSON form: its id, content and times agree, and no project is
  // written because the copy has none. Change one and the other must follow.
  const std::string value = R"({"content":"купил синий велосипед","episodeId":")" +
                            imported.to_string() + R"(","occurredAt":")" + time(copy.occurred_at) +
                            R"(","rememberedAt":")" + time(copy.remembered_at) +
                            R"(","source":"explicitUser"})";
  // This store has no earlier change for the imported episode, so the change has no bases and the
  // admission below gets an empty list of heads.
  const sync::Change change{.change_id = other_id(33, 2),
                            .entity = {sync::SyncEntityKind::Memory, imported},
                            .author = peer,
                            .bases = {},
                            .schema = 1,
                            .deleted = false,
                            .value = value};
  auto admitted = store.sync_incoming(change, {}, value);
  ASSERT_TRUE(admitted.has_value());
  auto* handle = admitted_handle(*admitted);
  ASSERT_NE(handle, nullptr);
  expect_succeeded(
      run({km::ImportEpisodeIntent{other_id(22, ++intents), imported, std::nullopt, copy}},
          c::Uuid{}, handle),
      c::Capability::MemoryEpisodeImport);
  // The user's own episode and the imported one both match.
  EXPECT_EQ(store.memory_recall("велосипед", 5)->size(), 2U);

  // Only the deletion asks for the user's word first (the harness gives it).
  EXPECT_FALSE(asked_to_confirm);
  expect_succeeded(run({km::DeleteEpisodeIntent{other_id(22, ++intents), episode}}),
                   c::Capability::MemoryEpisodeDelete);
  EXPECT_TRUE(asked_to_confirm);
  EXPECT_FALSE(store.memory_episode(episode)->has_value());
  EXPECT_EQ(store.memory_recall("велосипед", 5)->size(), 1U) << "the index entry went too";

  const auto page = store.knowledge_memory_projection(10);
  ASSERT_TRUE(page.has_value());
  // The count equals the seven operations run above, three on the note and four on episodes,
  // although a single episode is all that is left to show.
  EXPECT_EQ(page->count(), 7U);
  EXPECT_TRUE(page->notes().empty());
  EXPECT_EQ(page->episodes().size(), 1U);

  // Opening the file again puts everything written above through the start-up checks.
  EXPECT_TRUE(admission::open(path).has_value());
}

// A removed note comes back only by a change received from a paired device:
// the user's own update of it is refused, a received one restores it with a
// version after the deletion. The start-up check of the note history accepts
// that version for an operation by sync and refuses it for any other.
TEST_F(Knowledge, OnlyAReceivedChangeBringsARemovedNoteBack) {
  const c::Uuid note = other_id(30, 1);
  expect_succeeded(run(create_note("Покупки"), note), c::Capability::KnowledgeNoteCreate);
  expect_succeeded(run({km::DeleteNoteIntent{other_id(22, ++intents), note, 1}}),
                   c::Capability::KnowledgeNoteDelete);
  // Version 2 is the deletion's own version, so the expectation is not stale. The refusal must
  // therefore be EntityNotFound and not a version conflict.
  const auto own =
      run({km::UpdateNoteIntent{other_id(22, ++intents), note, 2, title("Покупки"), text("сыр")}});
  EXPECT_EQ(own.receipt.outcome, c::ReceiptOutcome::Failed);
  ASSERT_TRUE(own.receipt.error.has_value());
  EXPECT_EQ(own.receipt.error->code, c::OperationErrorCode::EntityNotFound);

  const c::Uuid peer = other_id(33, 1);
  ASSERT_TRUE(store.sync_pair(peer).has_value());
  const sync::Entity entity{sync::SyncEntityKind::Note, note};
  // The deletion left one head for the note. The received change names it as its base, which makes
  // it a successor of the deletion rather than a change beside it.
  const auto stored_heads = store.sync_heads(entity);
  ASSERT_TRUE(stored_heads.has_value());
  std::vector<c::Uuid> heads;
  for (const sync::Change& head : *stored_heads) heads.push_back(head.change_id);
  ASSERT_EQ(heads.size(), 1U);
  const std::string value = R"({"body":"хлеб, сыр","title":"Покупки"})";
  const sync::Change change{.change_id = other_id(33, 2),
                            .entity = entity,
                            .author = peer,
                            .bases = heads,
                            .schema = 1,
                            .deleted = false,
                            .value = value};
  auto admitted = store.sync_incoming(change, heads, value);
  ASSERT_TRUE(admitted.has_value());
  auto* handle = admitted_handle(*admitted);
  ASSERT_NE(handle, nullptr);
  // The same expected version that was refused to the user. Through the admitted handle it
  // succeeds and writes version 3.
  expect_succeeded(run({km::UpdateNoteIntent{other_id(22, ++intents), note, 2, title("Покупки"),
                                             text("хлеб, сыр")}},
                       c::Uuid{}, handle),
                   c::Capability::KnowledgeNoteUpdate);
  const c::OperationId restore = last_operation();
  const auto back = store.knowledge_note(note);
  ASSERT_TRUE(back.has_value() && back->has_value());
  EXPECT_EQ((*back)->version, 3U);
  EXPECT_EQ((*back)->body.str(), "хлеб, сыр");
  EXPECT_TRUE(admission::open(path).has_value());

  // The history rule alone, on a copy: the same version made by an
  // operation of another origin breaks it.
  const std::string copy = dir.file("restored.sqlite3");
  // VACUUM INTO writes the committed content to a new file, so the copy can be altered while the
  // store stays intact.
  store.with_connection([&](sql::Connection& db) { exec(db, "VACUUM INTO '" + copy + "'"); });
  sql::Connection db = connect(copy);
  // Accepts whatever evidence it is shown, which leaves the history rule as the thing that decides
  // the result.
  const auto any_evidence = [](const c::PreparedEffect&,
                               const c::Evidence&) -> std::expected<void, sql::StoreFailure> {
    return {};
  };
  // Passes first with the origin as written, so the failure below can be put down to the changed
  // origin.
  EXPECT_TRUE(note_storage::verify_note_history(db, any_evidence).has_value());
  exec(db, "UPDATE operation_journal SET origin = 'manual' WHERE operation_id = '" +
               restore.to_string() + "'");
  // Confirms that the update hit exactly the restoring operation.
  ASSERT_EQ(db.changes(), 1);
  EXPECT_EQ(note_storage::verify_note_history(db, any_evidence),
            std::unexpected(sql::StoreFailure::Invalid));
}

TEST_F(Knowledge, RefusalsAreTheirErrorsAndWriteNothing) {
  const c::Uuid note = other_id(30, 1);
  expect_succeeded(run(create_note("Покупки"), note), c::Capability::KnowledgeNoteCreate);
  struct Case {
    const char* name;
    km::Intent intent;
    c::Uuid id;
    c::OperationErrorCode code;
    bool recoverable;
  };
  // The note is at version 1, so expecting 7 is stale; the second case allocates the id of the
  // existing note again. The literal intent ids 90 and 91 stay clear of the counter's low numbers.
  // Of the three, only the version conflict is recoverable, since the user can retry with the
  // current version.
  const Case cases[] = {
      {"a stale expected version",
       {km::UpdateNoteIntent{other_id(22, 90), note, 7, title("Покупки"), text("сыр")}},
       c::Uuid{},
       c::OperationErrorCode::VersionConflict,
       true},
      {"a note that exists", create_note("Ещё"), note, c::OperationErrorCode::EntityAlreadyExists,
       false},
      {"an episode that does not exist",
       {km::UpdateEpisodeIntent{other_id(22, 91), other_id(31, 9), std::nullopt, text("x")}},
       c::Uuid{},
       c::OperationErrorCode::EntityNotFound,
       false},
  };
  for (const Case& test : cases) {
    const auto outcome = run(test.intent, test.id);
    EXPECT_EQ(outcome.receipt.outcome, c::ReceiptOutcome::Failed) << test.name;
    ASSERT_TRUE(outcome.receipt.error.has_value()) << test.name;
    EXPECT_EQ(outcome.receipt.error->code, test.code) << test.name;
    EXPECT_EQ(outcome.receipt.error->recoverable, test.recoverable) << test.name;
  }
  // The one version is the creation made before the cases, so none of the refusals added a row.
  EXPECT_EQ(count_rows("SELECT count(*) FROM knowledge_note_versions"), 1);
  EXPECT_EQ(count_rows("SELECT count(*) FROM memory_episodes"), 0);
  EXPECT_EQ(store.knowledge_note(note)->value().version, 1U);
  EXPECT_TRUE(admission::open(path).has_value());
}

TEST_F(Knowledge, LaterWritesKeepEarlierRecordsReadable) {
  const c::Uuid episode = other_id(31, 1);
  expect_succeeded(run(remember("видел радугу"), episode), c::Capability::MemoryEpisodeRemember);
  const c::OperationId remembered = last_operation();
  // With no expected operation given, the update is accepted whatever wrote the episode last.
  expect_succeeded(run({km::UpdateEpisodeIntent{other_id(22, ++intents), episode, std::nullopt,
                                                text("видел двойную радугу")}}),
                   c::Capability::MemoryEpisodeUpdate);
  const c::OperationId updated = last_operation();
  // False both when the record cannot be read and when there is none.
  const auto status = [&](const c::OperationId& id) {
    auto read = engine.operation_status(engine::ByOperation{id});
    return read.has_value() && read->has_value();
  };
  EXPECT_TRUE(status(remembered)) << "the update's evidence carries the stored episode";
  expect_succeeded(run({km::DeleteEpisodeIntent{other_id(22, ++intents), episode}}),
                   c::Capability::MemoryEpisodeDelete);
  EXPECT_TRUE(status(remembered)) << "a later deletion of the episode";
  EXPECT_TRUE(status(updated));
  EXPECT_TRUE(admission::open(path).has_value());

  // Without the deletion in the journal the remembered record no longer
  // reads: the episode is gone and nothing says why.
  store.with_connection([](sql::Connection& db) {
    // Renaming the kind inside the stored evidence keeps the deletion's row but makes it
    // unrecognisable as a deletion.
    exec(db,
         "UPDATE operation_journal SET evidence_json = replace(evidence_json, "
         "'memoryEpisodeDeleted', 'memoryEpisodeDeletedX') WHERE evidence_json LIKE "
         "'%memoryEpisodeDeleted%'");
  });
  // The engine works on the same store, so it meets the altered row at once, without reopening.
  EXPECT_FALSE(status(remembered));
}

TEST_F(Knowledge, TamperedRowsAreRefusedAtOpeningAndTheFileStaysAsItWas) {
  const c::Uuid note = other_id(30, 1);
  expect_succeeded(run(create_note("Покупки"), note), c::Capability::KnowledgeNoteCreate);
  expect_succeeded(
      run({km::UpdateNoteIntent{other_id(22, ++intents), note, 1, title("Покупки"), text("сыр")}}),
      c::Capability::KnowledgeNoteUpdate);
  const c::Uuid kept = other_id(31, 1);
  expect_succeeded(run(remember("видел радугу"), kept), c::Capability::MemoryEpisodeRemember);
  const c::OperationId remembered = last_operation();
  const c::Uuid gone = other_id(31, 2);
  expect_succeeded(run(remember("видел грозу"), gone), c::Capability::MemoryEpisodeRemember);
  expect_succeeded(run({km::DeleteEpisodeIntent{other_id(22, ++intents), gone}}),
                   c::Capability::MemoryEpisodeDelete);
  // Kept for the last case, which puts the deleted episode back under the operation that deleted
  // it.
  const std::string deletion = last_operation().to_string();
  const std::string good = dir.file("good.sqlite3");
  store.with_connection([&](sql::Connection& db) { exec(db, "VACUUM INTO '" + good + "'"); });
  // The copy has to open before anything is altered; otherwise a refusal below would prove nothing
  // about its case.
  ASSERT_TRUE(admission::open(good).has_value());

  struct Case {
    const char* name;
    std::string sql;
  };
  // The replacements depend on exact stored text. The note was created by the first run, at
  // 09:00:11, and version 2 repeats that createdAt, so the first case moves it by one second. The
  // last case selects from memory_episodes without a condition, which copies one row because
  // `kept` is the sole episode left.
  const Case cases[] = {
      {"a version whose createdAt changed",
       "UPDATE knowledge_note_versions SET projection_json = replace(projection_json, "
       "'\"createdAt\":\"2025-03-01T09:00:11Z\"', '\"createdAt\":\"2025-03-01T09:00:10Z\"') "
       "WHERE version = 2"},
      {"a current version below the highest", "UPDATE knowledge_notes SET current_version = 1"},
      {"an episode remembered_at written with Z",
       "UPDATE memory_episodes SET remembered_at = replace(remembered_at, '+00:00', 'Z')"},
      {"a version naming a missing operation",
       "INSERT INTO knowledge_note_versions SELECT note_id, 3, "
       "'7e7f0000-0000-4000-8000-000000000001', observed_at, projection_json FROM "
       "knowledge_note_versions WHERE version = 2"},
      {"an episode whose operation's effect remembers another episode",
       "UPDATE operation_journal SET effect_json = replace(effect_json, '" + kept.to_string() +
           "', '" + other_id(31, 9).to_string() + "') WHERE operation_id = '" +
           remembered.to_string() + "'"},
      {"an episode whose operation's effect names another effect",
       "UPDATE operation_journal SET effect_json = json_set(effect_json, '$.effectId', '" +
           other_id(31, 9).to_string() + "') WHERE operation_id = '" + remembered.to_string() +
           "'"},
      {"an episode surviving its delete",
       "INSERT INTO memory_episodes SELECT '" + gone.to_string() + "', '" + deletion +
           "', occurred_at, remembered_at, replace(projection_json, '" + kept.to_string() + "', '" +
           gone.to_string() + "') FROM memory_episodes"},
  };
  for (const Case& test : cases) {
    // Foreign keys are off for the change, so that a reference to a missing operation does not
    // stop the SQL itself; the refusal has to come at opening.
    expect_refused_at_opening(dir, good, test.name, test.sql, /*foreign_keys_off=*/true);
  }
}

TEST_F(Knowledge, ReadsPagesPrefixesRecallAndTheGraph) {
  // The third title starts with a small letter, so the prefix search finds notes 1 and 2 but not
  // 3, and note 2 is the newer of those.
  for (int i = 0; i < 3; ++i) {
    expect_succeeded(run(create_note(i == 2 ? "рутина: бег" : "Рутина: " + std::to_string(i)),
                         other_id(30, i + 1)),
                     c::Capability::KnowledgeNoteCreate);
    expect_succeeded(run(remember("поездка номер " + std::to_string(i)), other_id(31, i + 1)),
                     c::Capability::MemoryEpisodeRemember);
  }
  const auto routines = store.knowledge_notes_with_title_prefix("Рутина", 1000);
  ASSERT_TRUE(routines.has_value());
  ASSERT_EQ(routines->size(), 2U) << "exact and case-sensitive";
  EXPECT_EQ(routines->front().note_id, other_id(30, 2)) << "newest first";

  // A limit of 0 is raised to 1, so a page still makes progress. The cursor then leads to the
  // other two of the three notes.
  const auto first = store.notes_page(0, std::nullopt);
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(first->notes.size(), 1U);
  ASSERT_TRUE(first->next.has_value());
  const auto rest = store.notes_page(500, first->next);
  ASSERT_EQ(rest->notes.size(), 2U);
  EXPECT_FALSE(rest->next.has_value());

  // Notes and episodes are paged side by side, two of each here. The second page holds the third
  // episode, while its count of 6 still covers the whole store.
  auto page = store.knowledge_memory_page(2, std::nullopt);
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->projection.notes().size(), 2U);
  EXPECT_TRUE(page->projection.more_episodes());
  auto next = store.knowledge_memory_page(2, page->next);
  EXPECT_EQ(next->projection.episodes().size(), 1U);
  EXPECT_FALSE(next->projection.more_episodes());
  EXPECT_EQ(next->projection.count(), 6U);

  // Recall raises a limit of 0 to 1 as well; with 500 it returns the three matches there are.
  EXPECT_EQ(store.memory_recall("поездка", 0)->size(), 1U);
  EXPECT_EQ(store.memory_recall("поездка", 500)->size(), 3U);

  const auto picked = km::MemoryEntityId::episode(other_id(31, 1));
  // The picked episode is also in the list of those activated together, so the graph must link it
  // to the note and not to itself.
  const std::vector<km::MemoryEntityId> together = {picked,
                                                    km::MemoryEntityId::note(other_id(30, 1))};
  ASSERT_TRUE(store.record_memory_activation(picked, together, runtime.now()).has_value());
  // Zero limits still give one entity, and the flag tells that more were left out.
  const auto graph = store.memory_graph(0, 0);
  ASSERT_TRUE(graph.has_value());
  EXPECT_EQ(graph->entities().size(), 1U);
  EXPECT_TRUE(graph->entities_truncated());
  // Three notes and three episodes make six entities, including those without a link.
  const auto whole = store.memory_graph(1000, 5000);
  EXPECT_EQ(whole->entities().size(), 6U);
  EXPECT_EQ(whole->links().size(), 1U) << "no self-link";
  EXPECT_EQ(whole->count(), 2U);
}

TEST(KnowledgeMigration, AVersion28StoreWithEpisodesGetsOneIndexEntryEach) {
  testkit::TempDir dir;
  const std::string current = dir.file("current.sqlite3");
  {
    // Episodes written by the engine on a current store.
    SqliteStore store = must(admission::open(current));
    engine::testing::ManualRuntime runtime{t(10)};
    const engine::SystemCoreServices core;
    const engine::OperationEngine engine(store, store, store, runtime, core);
    for (std::uint32_t i = 1; i <= 3; ++i) {
      runtime.advance_seconds(1);
      // Kind 3 is the value that run() would derive for a remembering intent; here it is written
      // out.
      const auto context =
          memory::planning_context(memory::EntityAllocation{3, other_id(31, i)},
                                   memory::PlanContext{.planned_at = runtime.now(),
                                                       .operation_id = other_id(20, i),
                                                       .plan_id = other_id(21, i)});
      auto outcome = engine.dispatch_intent_with_origin(
          types::OperationOrigin::manual(),
          c::Intent{km::Intent{km::RememberEpisodeIntent{other_id(22, i),
                                                         text("ёлка номер " + std::to_string(i)),
                                                         runtime.now(), std::nullopt}}},
          context);
      ASSERT_TRUE(outcome.has_value());
    }
  }
  const std::string old = dir.file("old.sqlite3");
  // Builds the older schema that the rows are then copied into.
  build_store_at(old, 28);
  {
    sql::Connection db = connect(old);
    exec(db, "ATTACH DATABASE '" + current + "' AS current");
    std::vector<std::string> tables;
    {
      // The names come from the older file, so a table that exists only in the current schema is
      // not copied. Leaving out schema_migrations keeps the file's own record of version 28; with
      // the current one it would not look due for migration.
      auto names = must(db.prepare(
          "SELECT name FROM main.sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
          "AND name <> 'schema_migrations'"));
      while (must(names.step())) tables.push_back(must(names.column_text(0)));
    }
    exec(db, "PRAGMA foreign_keys = OFF; BEGIN");
    for (const std::string& table : tables) {
      // SELECT * matches columns by position, so each copied table must have the same columns in
      // both schemas. OR REPLACE lets a copied row take the place of one the older store already
      // holds under the same key.
      exec(db, "INSERT OR REPLACE INTO main." + table + " SELECT * FROM current." + table);
    }
    // SQLite cannot detach a database inside a transaction, so the commit comes first.
    exec(db, "COMMIT; DETACH DATABASE current");
    // Makes sure the episodes arrived, as the index counts below rest on them.
    ASSERT_EQ(query_int(db, "SELECT count(*) FROM memory_episodes"), 3);
  }
  // Opening runs the migrations after 28, which have to fill the index from the rows already
  // there.
  auto opened = admission::open(old);
  ASSERT_TRUE(opened.has_value()) << describe(opened.error());
  EXPECT_EQ(opened->with_connection([](sql::Connection& db) {
    return query_int(db, "SELECT count(*) FROM index_text WHERE source = 'memory'");
  }),
            3);
  // The stored texts spell the word with ё and the query with е, so the entries filled by the
  // migration must be folded the same way as the query.
  EXPECT_EQ(opened->memory_recall("елка", 50)->size(), 3U);
}

}  // namespace knowledge_memory_test
}  // namespace kova::store::testing
