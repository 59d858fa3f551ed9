// Work items on a real store file through the real engine: changes that
// wait for the user's word, the refusals that write nothing, links and
// assessments checked against the other tables, history clearing, the
// event append, and the start-up checks against tampered rows.
#include "kova/store/work_memory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "journal_test_support.h"
#include "kova/contracts/day.h"
#include "kova/contracts/json/work.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/core/domain_registry.h"
#include "kova/engine/core_services.h"
#include "kova/engine/engine.h"
#include "kova/json/api.h"
#include "kova/memory/planning.h"
#include "kova/tasks/planning.h"
#include "kova/work/event_identity.h"
#include "kova/work_module/module.h"
#include "kova/work_storage/context.h"
#include "kova/work_storage/execution.h"
#include "kova/work_storage/memory.h"
#include "kova/work_storage/read.h"
#include "store_test_support.h"

namespace kova::store::testing {
namespace work_memory_test {

namespace c = kova::contracts;
namespace w = kova::contracts::work;
namespace km = kova::contracts::knowledge_memory;
using work_memory::EventAppendOutcome;

// Dereferences the result of `try_new` unchecked, so it is meant for literals that `WorkText`
// accepts. A value it refuses would leave nothing to dereference.
w::WorkText text(std::string value) {
  return *w::WorkText::try_new(std::move(value));
}

// Selects the alternative of `Change` by index because several share one payload type: 0 and 1
// both take `WithGoal`, while 4, 5 and 8 all take `Bare`, so the type alone could not tell them
// apart. In the tests below, 0 creates the item, 1 sets its goal, 2 adds a link, 4 pauses, 5
// resumes, 6 assesses a criterion, 7 sets the training consent and 8 clears the history.
// Reordering the variant changes what these calls mean without necessarily breaking the build.
template <std::size_t Kind, class... Payload>
w::Change change(Payload&&... payload) {
  return w::Change{
      decltype(w::Change::v){std::in_place_index<Kind>, std::forward<Payload>(payload)...}};
}

// Like `change`, the reference helpers go by position in the variant: 3 is a note here and 2 is a
// task below. Both carry a `Uuid`, so a swapped index would still compile and name the wrong kind
// of record.
w::WorkRef note_ref(const c::Uuid& note) {
  return w::WorkRef{decltype(w::WorkRef::v){std::in_place_index<3>, note}};
}

w::WorkRef task_ref(const c::Uuid& task) {
  return w::WorkRef{decltype(w::WorkRef::v){std::in_place_index<2>, task}};
}

// The one item that the tests change. The fixture makes a new store in its own folder for each
// test, so revisions start from 0 again every time.
const c::WorkId kWork{other_id(40, 1)};
const c::CivilDate kTaskDay = *c::CivilDate::from_ymd(2025, 3, 1);

// A store file, the engine over it and a clock that moves one second per
// operation.
class WorkItems : public ::testing::Test {
 protected:
  // Registered again here: another suite of this binary registers a toy
  // module for the same domain.
  WorkItems()
      : registered(core::register_domain(work_module::module())),
        store(must(open_new_store(path))),
        engine(store, store, store, runtime, core) {}

  // Gives the id that the next `next_context` call will use, without taking it. With `count` at 3
  // it returns `other_id(20, 4)`, and `next_context` then raises `count` to 4 and builds the same
  // id. Any operation run in between would take that id instead.
  c::OperationId next_operation() const { return other_id(20, count + 1); }

  // Dispatches the intent; confirms when asked unless `confirm` is false.
  std::optional<engine::TerminalOutcome> dispatch(c::Intent intent, core::PlanningContext context,
                                                  bool confirm = true) {
    auto outcome = engine.dispatch_intent_with_origin(types::OperationOrigin::manual(),
                                                      std::move(intent), context);
    EXPECT_TRUE(outcome.has_value());
    if (!outcome) return std::nullopt;
    // Cleared on every dispatch that returns an outcome, so the flag tells about the latest such
    // dispatch and not about an earlier one.
    asked_to_confirm = false;
    if (const auto* waiting = std::get_if<engine::AwaitingConfirmationOutcome>(&outcome->v)) {
      asked_to_confirm = true;
      // The operation is left waiting in the store. The caller also gets `nullopt` when an
      // expectation failed, so a test that leaves an operation waiting checks `asked_to_confirm`
      // as well.
      if (!confirm) return std::nullopt;
      // This reference points into `outcome`, which the assignment below replaces. The
      // confirmation intent is built from it before that happens, and it must not be read
      // afterwards.
      const auto& descriptor = waiting->confirmation.descriptor;
      outcome = engine.handle_confirmation(c::ConfirmationIntent{
          c::ConfirmIntent{descriptor.confirmation_id, descriptor.operation_id}});
      EXPECT_TRUE(outcome.has_value());
    }
    const auto* terminal = std::get_if<engine::TerminalOutcome>(&outcome->v);
    EXPECT_NE(terminal, nullptr);
    if (terminal == nullptr) return std::nullopt;
    return *terminal;
  }

  // Each call takes a new number and moves the clock, so it must run exactly once per operation.
  // The operation id and the plan id share the number and differ in the first argument: the third
  // operation gets `other_id(20, 3)` and `other_id(21, 3)`. `next_operation` relies on `count`
  // being raised before the ids are made.
  core::PlanningContext next_context(core::DomainContext domain) {
    ++count;
    runtime.advance_seconds(1);
    return core::PlanningContext{.domain = std::move(domain),
                                 .operation_id = other_id(20, count),
                                 .plan_id = other_id(21, count),
                                 .planned_at = runtime.now()};
  }

  // `expected` is the revision the caller believes is stored, with 0 for an item that does not
  // exist yet. A successful change stores `expected + 1`, so a chain of calls passes 0, 1, 2 and
  // so on, and a refused change does not move the number.
  std::optional<engine::TerminalOutcome> change_work(std::uint64_t expected, w::Change what,
                                                     bool confirm = true) {
    c::Intent intent{
        w::Intent{w::ChangeIntent{other_id(22, ++intents), kWork, expected, std::move(what)}}};
    return dispatch(std::move(intent), next_context(c::ContractDomain::Work), confirm);
  }

  // The item after a successful change, checked against the stored head.
  w::Work succeeded(const std::optional<engine::TerminalOutcome>& outcome) {
    // The function returns a value, so gtest's `ASSERT_` macros, which return nothing, cannot be
    // used here. Each `EXPECT_` is therefore followed by a throw that ends the test before an
    // empty result is dereferenced.
    EXPECT_TRUE(outcome.has_value());
    if (!outcome) throw std::runtime_error("no outcome");
    EXPECT_EQ(outcome->receipt.outcome, c::ReceiptOutcome::Succeeded)
        << (outcome->receipt.error ? c::text(outcome->receipt.error->code) : "");
    EXPECT_EQ(outcome->receipt.verification, c::ReceiptVerification::TransactionalProjection);
    const auto* projection =
        outcome->projection ? outcome->projection->as<w::Projection>() : nullptr;
    EXPECT_NE(projection, nullptr);
    if (projection == nullptr) throw std::runtime_error("no work projection");
    const w::Work work = std::get<w::WorkProjection>(projection->v).work;
    // The projection in the outcome and the item read back from the tables must be equal, so every
    // successful change in these tests also checks what was stored.
    store.with_connection(
        [&](sql::Connection& db) { EXPECT_EQ(work_storage::read::read(db, kWork).value(), work); });
    return work;
  }

  // A failed `ASSERT_` returns from this helper only, and the calling test goes on with its next
  // line.
  void expect_failed(const std::optional<engine::TerminalOutcome>& outcome,
                     c::OperationErrorCode code) {
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->receipt.outcome, c::ReceiptOutcome::Failed);
    ASSERT_TRUE(outcome->receipt.error.has_value());
    EXPECT_EQ(outcome->receipt.error->code, code);
  }

  // The caller chooses the note's id through `n`, so `n` must differ between the notes of one
  // test. The id reaches the planner in `EntityAllocation`. Right after the call `other_id(20,
  // count)` is the operation that wrote the note, which tests read before they run anything else.
  c::Uuid create_note(const std::string& title, std::uint32_t n) {
    const c::Uuid note = other_id(30, n);
    c::Intent intent{km::Intent{km::CreateNoteIntent{
        other_id(22, ++intents), *km::NoteTitle::try_new(title), *km::MemoryText::try_new("x")}}};
    const core::PlanningContext base = next_context(c::ContractDomain::KnowledgeMemory);
    auto outcome =
        dispatch(std::move(intent),
                 memory::planning_context(
                     memory::EntityAllocation{0, note},
                     memory::PlanContext{base.planned_at, base.operation_id, base.plan_id}));
    EXPECT_TRUE(outcome && outcome->receipt.outcome == c::ReceiptOutcome::Succeeded);
    return note;
  }

  // Runs a day-task intent for `task` on the first of March.
  std::optional<engine::TerminalOutcome> run_day(c::day::Intent intent, const c::TaskId& task) {
    // Only the time and the two ids of `base` are used. The context that is dispatched comes from
    // `tasks::day::planning_context`, which also needs the task and its day.
    const core::PlanningContext base = next_context(c::ContractDomain::Day);
    return dispatch(
        c::Intent{std::move(intent)},
        tasks::day::planning_context(
            tasks::day::PlanningTarget{task, kTaskDay},
            tasks::day::PlanIdentity{base.operation_id, base.plan_id, base.planned_at}));
  }

  std::int64_t rows(std::string_view sql) {
    return store.with_connection([&](sql::Connection& db) { return query_int(db, sql); });
  }

  // The three criteria cover three ways to be verified: by the owner's own word, by an operation
  // that has finished, and by one that has not. Criterion 1 can then be proven with `proven_by`,
  // while the same attempt on criterion 2 with `unfinished` is refused.
  w::Goal goal(const c::Uuid& proven_by, const c::Uuid& unfinished) {
    return w::Goal{
        text("Навести порядок"),
        std::nullopt,
        {text("без спешки")},
        {w::Criterion{0, text("решаю сам"), w::CriterionVerification{w::OwnerVerifies{}}},
         w::Criterion{1, text("заметка"),
                      w::CriterionVerification{w::CriterionVerification::Operation{proven_by}}},
         w::Criterion{2, text("ждёт"),
                      w::CriterionVerification{w::CriterionVerification::Operation{unfinished}}}}};
  }

  // Members are built in the order they are declared, whatever the constructor's list says. The
  // domain is registered first, the folder and path exist before the store is opened in them, and
  // the engine comes last because it is given the store, the runtime and the core. Destruction
  // runs in reverse, so the engine goes before the store and the folder goes after both. Moving a
  // declaration can break either order.
  bool registered;
  testkit::TempDir dir;
  std::string path = dir.file("kova.sqlite3");
  SqliteStore store;
  engine::testing::ManualRuntime runtime{t(10)};
  const engine::SystemCoreServices core;
  const engine::OperationEngine engine;
  // Counts operations, while `intents` below counts intents on its own. `next_context` raises this
  // one, and the code that builds an intent raises the other.
  std::uint32_t count = 0;
  std::uint32_t intents = 0;
  bool asked_to_confirm = false;
};

TEST_F(WorkItems, ChangesRunThroughTheEngineAndTheStoreReopens) {
  const c::Uuid live = create_note("живая", 1);
  // Must be taken before the next operation, since `count` moves with each one. Here it is 1; the
  // second note takes 2, the deletion 3 and the waiting change 4.
  const c::OperationId note_operation = other_id(20, count);
  const c::Uuid removed = create_note("удалённая", 2);
  {
    c::Intent deletion{km::Intent{km::DeleteNoteIntent{other_id(22, ++intents), removed, 1}}};
    const core::PlanningContext base = next_context(c::ContractDomain::KnowledgeMemory);
    ASSERT_TRUE(
        dispatch(std::move(deletion),
                 memory::planning_context(
                     memory::EntityAllocation{2, c::Uuid{}},
                     memory::PlanContext{base.planned_at, base.operation_id, base.plan_id})));
  }
  // A work change left waiting for the user: an unfinished operation.
  const c::OperationId unfinished = next_operation();
  // The item does not exist yet, but the change still gets as far as asking for confirmation. It
  // stays unconfirmed and writes no version, which is why the creation below still expects
  // revision 0 and yields revision 1.
  EXPECT_FALSE(change_work(1, change<4>(w::Bare{}), false).has_value());
  EXPECT_TRUE(asked_to_confirm);

  w::Work work =
      succeeded(change_work(0, change<0>(w::Change::WithGoal{goal(note_operation, unfinished)})));
  EXPECT_TRUE(asked_to_confirm);
  EXPECT_EQ(work.revision, 1U);
  // The search text is the goal's title and its condition joined by a newline. The comparison is
  // exact, so the texts of the criteria are not part of it.
  EXPECT_EQ(rows("SELECT count(*) FROM work_search WHERE text = 'Навести порядок\nбез спешки'"), 1);
  // The item is now at revision 1, so expecting 0 is a conflict. The next change still starts from
  // 1, which shows that the refusal took no revision.
  expect_failed(change_work(0, change<0>(w::Change::WithGoal{goal(note_operation, unfinished)})),
                c::OperationErrorCode::VersionConflict);

  work =
      succeeded(change_work(1, change<1>(w::Change::WithGoal{goal(note_operation, unfinished)})));
  EXPECT_EQ(work.revision, 2U);
  work = succeeded(change_work(2, change<2>(w::Change::WithReference{note_ref(live)})));
  EXPECT_EQ(work.links, std::vector{note_ref(live)});
  // The id did belong to a note, but that note was deleted above, so it is refused as not found.
  // The item stays at revision 3.
  expect_failed(change_work(3, change<2>(w::Change::WithReference{note_ref(removed)})),
                c::OperationErrorCode::EntityNotFound);
  const auto by_operation = [](std::uint16_t criterion, const c::Uuid& operation) {
    return change<6>(w::Change::Assess{
        w::Assessment{criterion, w::CriterionProof{w::CriterionProof::Operation{operation}}}});
  };
  // Criterion 1 names this very operation as its proof, and the operation has succeeded. The
  // assessment is stored as revision 4 and moves the item to `NeedsReview`.
  work = succeeded(change_work(3, by_operation(1, note_operation)));
  EXPECT_EQ(work.state, w::WorkState::NeedsReview);
  // The operation is the one that criterion 2 names, so the match itself is right. It is refused
  // because that operation still waits for confirmation and proves nothing yet.
  expect_failed(change_work(4, by_operation(2, unfinished)),
                c::OperationErrorCode::EvidenceMismatch);
  // Resuming is refused from `NeedsReview`. The same change goes through a few lines below, once
  // the item has been paused.
  expect_failed(change_work(4, change<5>(w::Bare{})), c::OperationErrorCode::InvalidIntent);
  // Creation, goal, link and assessment make four versions. The four refused changes and the
  // waiting one added none.
  EXPECT_EQ(rows("SELECT count(*) FROM work_versions"), 4);

  work = succeeded(change_work(4, change<4>(w::Bare{})));
  EXPECT_EQ(work.state, w::WorkState::Paused);
  work = succeeded(change_work(5, change<5>(w::Bare{})));
  EXPECT_EQ(work.state, w::WorkState::Active);
  // Switched on so that clearing the history has a consent to withdraw. This is revision 7, the
  // number that the events and bindings below carry.
  work = succeeded(change_work(6, change<7>(w::Change::TrainingConsent{true})));

  // History: two events, an intake and a process, then cleared.
  store.with_connection([&](sql::Connection& db) {
    // The second argument of `append_work_event` is the last number already stored, so event 1 is
    // appended after 0 and event 2 after 1.
    for (std::uint64_t sequence : {1U, 2U}) {
      const w::EventKind kind{w::EventKind::UserTurn{"шаг " + std::to_string(sequence)}};
      const w::Event event{
          kWork,         7,   sequence, work::event_identity(kWork, std::to_string(sequence), kind),
          runtime.now(), kind};
      EXPECT_EQ(work_memory::append_work_event(db, sequence - 1, event),
                EventAppendOutcome::Appended);
    }
    const w::WorkRef run{decltype(w::WorkRef::v){std::in_place_index<5>, other_id(41, 1)}};
    EXPECT_TRUE(
        work_storage::execution::bind_process(db, work_storage::execution::Binding{kWork, 7}, run)
            .has_value());
  });
  // Admitting a plan through a handle bound to the item is what writes the intake row. The plan is
  // an ordinary day plan and does not name the item itself.
  const c::Plan bound = Samples::day_create(90, t0());
  ASSERT_TRUE(store.for_work(kWork, 7).admit(bound, prepared_of(bound), std::nullopt));
  EXPECT_EQ(rows("SELECT count(*) FROM work_intake"), 1);
  EXPECT_EQ(rows("SELECT count(*) FROM work_processes"), 1);
  work = succeeded(change_work(7, change<8>(w::Bare{})));
  EXPECT_FALSE(work.training_consent);
  EXPECT_EQ(rows("SELECT count(*) FROM work_events"), 0);
  EXPECT_EQ(rows("SELECT count(*) FROM work_processes"), 0);
  EXPECT_EQ(rows("SELECT count(*) FROM work_intake"), 0);
  // Clearing removes the events but keeps the counter at 2. The next event would be number 3, so
  // numbers of cleared events are not used again.
  store.with_connection(
      [&](sql::Connection& db) { EXPECT_EQ(work_storage::memory::work_sequence(db, kWork), 2U); });
  EXPECT_EQ(rows("SELECT count(*) FROM work_heads"), 1);
  // Four versions from before, then pause, resume, consent and clearing. History clearing drops
  // the log and the bindings, not the versions.
  EXPECT_EQ(rows("SELECT count(*) FROM work_versions"), 8);
  // The engine's port reads the same item.
  EXPECT_EQ(store.work_sequence(kWork), 2U);
  EXPECT_EQ(store.read_work(kWork).value(), work);
  // An unknown item is a successful read of nothing, not an error. A limit of 0 in `list_work`, by
  // contrast, is an error.
  EXPECT_EQ(store.read_work(c::WorkId{other_id(40, 9)}).value(), std::nullopt);
  EXPECT_EQ(store.list_work(10).value(), std::vector{work});
  EXPECT_EQ(store.list_work(0).error(), engine::WorkMemoryFailure::Invalid);
  EXPECT_EQ(store.work_operations(kWork).value(), std::vector<c::Uuid>{});
  // The start-up checks accept a head whose counter is 2 while the event table is empty, the state
  // that clearing leaves behind.
  EXPECT_TRUE(admission::open(path).has_value());
}

// Appending has three answers. `Appended` also covers an exact repeat, `Conflict` means the
// identity or the counter disagrees with the store, and `Refused` means the event does not follow
// the number it claims to follow. The repeat below still passes 0 although the counter is already
// 1, so a known event has to be recognised before the counter is compared.
TEST_F(WorkItems, AppendKeepsOneNumberedLogPerItem) {
  succeeded(change_work(
      0, change<0>(w::Change::WithGoal{w::Goal{
             text("Цель"),
             std::nullopt,
             {},
             {w::Criterion{0, text("готово"), w::CriterionVerification{w::OwnerVerifies{}}}}}})));
  const auto event = [&](std::uint64_t sequence, w::EventKind kind, c::Timestamp at) {
    return w::Event{kWork,    1,
                    sequence, work::event_identity(kWork, std::to_string(sequence), kind),
                    at,       std::move(kind)};
  };
  const auto turn = [](std::uint64_t n) {
    return w::EventKind{w::EventKind::UserTurn{std::to_string(n)}};
  };
  store.with_connection([&](sql::Connection& db) {
    const w::Event first = event(1, turn(1), t(100));
    EXPECT_EQ(work_memory::append_work_event(db, 0, first), EventAppendOutcome::Appended);
    // The same event again: nothing written.
    EXPECT_EQ(work_memory::append_work_event(db, 0, first), EventAppendOutcome::Appended);
    EXPECT_EQ(
        work_memory::append_work_event(
            db, 1, w::Event{first.work_id, 1, 2, first.identity, first.occurred_at, first.event}),
        EventAppendOutcome::Conflict);  // the same identity with another body
    // The arguments agree with each other, since 6 follows 5, but the stored counter is 1. In the
    // next call the counter is right and the event's own number is wrong, because 3 does not
    // follow 1.
    EXPECT_EQ(work_memory::append_work_event(db, 5, event(6, turn(6), t(100))),
              EventAppendOutcome::Conflict);  // the counter moved
    EXPECT_EQ(work_memory::append_work_event(db, 1, event(3, turn(3), t(100))),
              EventAppendOutcome::Refused);  // a skipped number
    // Five calls leave one row and a counter of 1: the repeat, both conflicts and the refusal
    // changed nothing.
    EXPECT_EQ(query_int(db, "SELECT count(*) FROM work_events"), 1);
    EXPECT_EQ(query_int(db, "SELECT sequence FROM work_heads"), 1);
  });
}

// Its single criterion is verified by the owner, so the item can be created without any earlier
// operation to serve as proof.
w::Goal one_criterion_goal() {
  return w::Goal{text("Цель"),
                 std::nullopt,
                 {},
                 {w::Criterion{0, text("готово"), w::CriterionVerification{w::OwnerVerifies{}}}}};
}

// The revision is fixed at 1, so this fits items that have been created and not changed since. The
// identity is derived from the number and the body together.
w::Event numbered(std::uint64_t sequence, w::EventKind kind, c::Timestamp at) {
  return w::Event{kWork,    1,
                  sequence, work::event_identity(kWork, std::to_string(sequence), kind),
                  at,       std::move(kind)};
}

TEST_F(WorkItems, AppendTrimsTheLogAndDropsTheLatentOnCorrections) {
  succeeded(change_work(0, change<0>(w::Change::WithGoal{one_criterion_goal()})));
  constexpr std::int64_t kDay = 24 * 60 * 60;
  struct Case {
    const char* name;
    std::uint64_t previous;  // events 1..previous are stored, `age` seconds old
    std::int64_t age;
    w::EventKind kind;
    std::int64_t kept;
    std::int64_t lowest;
    std::int64_t latents;
  };
  // The log keeps the newest 512 events: 599 stored plus one makes 600, so 88 go and 89 is the
  // lowest left, while 510 plus one stays whole. Age trims too: events 31 days older than the new
  // one all go, leaving only number 21, and at 29 days all 21 stay. A correction or a stop drops
  // the cached latent, and a plain turn leaves it.
  const Case cases[] = {
      {"event 600", 599, 0, {w::EventKind::UserTurn{"a"}}, 512, 89, 1},
      {"event 511", 510, 0, {w::EventKind::UserTurn{"a"}}, 511, 1, 1},
      {"a 31-day gap", 20, 31 * kDay, {w::EventKind::UserTurn{"a"}}, 1, 21, 1},
      {"a 29-day gap", 20, 29 * kDay, {w::EventKind::UserTurn{"a"}}, 21, 1, 1},
      {"a correction", 3, 0, {w::EventKind::Correction{"d", "иначе"}}, 4, 1, 0},
      {"a stop", 3, 0, {w::Bare{}}, 4, 1, 0},
  };
  // `append_work_event` is handed no clock. This time reaches it as the time of the new event, and
  // the stored rows are dated `age` seconds before it.
  const c::Timestamp now = t(100 * kDay);
  for (const Case& test : cases) {
    store.with_connection([&](sql::Connection& db) {
      exec(db, "DELETE FROM work_events; DELETE FROM work_latents;");
      // Writes the earlier events straight into the table, which is quicker than appending up to
      // 599 of them. Their identities are just padded numbers and their bodies are empty objects,
      // so they serve the trimming check and not a reopening of the store.
      exec(db, "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < " +
                   std::to_string(test.previous) + ") INSERT INTO work_events SELECT '" +
                   kWork.to_string() + "', n, printf('%064d', n), '" +
                   c::format_utc_rfc3339(*c::Timestamp::from_parts(now.seconds() - test.age, 0)) +
                   "', '{}' FROM s");
      // The counter has to agree with the rows just written, or the append below would answer
      // `Conflict`.
      exec(db, "UPDATE work_heads SET sequence = " + std::to_string(test.previous));
      exec(db, "INSERT INTO work_latents VALUES ('" + kWork.to_string() + "', 1, 0, '" +
                   std::string(64, 'b') + "', x'00')");
      EXPECT_EQ(work_memory::append_work_event(db, test.previous,
                                               numbered(test.previous + 1, test.kind, now)),
                EventAppendOutcome::Appended)
          << test.name;
      EXPECT_EQ(query_int(db, "SELECT count(*) FROM work_events"), test.kept) << test.name;
      EXPECT_EQ(query_int(db, "SELECT min(sequence) FROM work_events"), test.lowest) << test.name;
      EXPECT_EQ(query_int(db, "SELECT count(*) FROM work_latents"), test.latents) << test.name;
    });
  }
}

TEST_F(WorkItems, TamperedRowsAreRefusedAtOpeningAndTheFileStaysAsItWas) {
  // The item and the event after it give every tampering case below a row to alter. An update that
  // matched nothing would leave a valid store.
  succeeded(change_work(0, change<0>(w::Change::WithGoal{one_criterion_goal()})));
  store.with_connection([&](sql::Connection& db) {
    EXPECT_EQ(work_memory::append_work_event(
                  db, 0, numbered(1, {w::EventKind::UserTurn{"привет"}}, runtime.now())),
              EventAppendOutcome::Appended);
  });
  const std::string good = dir.file("good.sqlite3");
  // `VACUUM INTO` writes one complete database file, including what is still in the WAL of the
  // open store. A plain copy of the main file could miss those pages.
  store.with_connection([&](sql::Connection& db) { exec(db, "VACUUM INTO '" + good + "'"); });
  // The untouched copy has to open first. Otherwise a refusal below could come from the copy and
  // not from the altered row.
  ASSERT_TRUE(admission::open(good).has_value());
  struct Case {
    const char* name;
    std::string sql;
  };
  // The second case adds one space, which leaves the JSON with the same meaning, so the head and
  // its version are compared as exact text. The third keeps the usual length of 64 characters, so
  // the value is wrong but not its form.
  const Case cases[] = {
      {"a head body naming another revision than its row",
       "UPDATE work_heads SET body = replace(body, '\"revision\":1', '\"revision\":2')"},
      {"a head body differing from its version's", "UPDATE work_heads SET body = body || ' '"},
      {"an event whose identity differs from its body's",
       "UPDATE work_events SET identity = '" + std::string(64, 'f') + "'"},
  };
  for (const Case& test : cases) expect_refused_at_opening(dir, good, test.name, test.sql);
}

TEST_F(WorkItems, ARemovedTaskIsNoLongerLinkable) {
  const c::TaskId task{other_id(31, 1)};
  const auto created =
      run_day(c::day::Intent{c::day::CreateTaskIntent{other_id(22, ++intents),
                                                      *c::day::TaskTitle::try_new("Купить хлеб"),
                                                      std::nullopt, std::nullopt, std::nullopt}},
              task);
  ASSERT_TRUE(created && created->receipt.outcome == c::ReceiptOutcome::Succeeded);
  const w::Work work =
      succeeded(change_work(0, change<0>(w::Change::WithGoal{one_criterion_goal()})));
  const auto removed = run_day(
      c::day::Intent{c::day::DeleteTaskIntent{other_id(22, ++intents), task, kTaskDay, 0}}, task);
  ASSERT_TRUE(removed && removed->receipt.outcome == c::ReceiptOutcome::Succeeded);
  store.with_connection([&](sql::Connection& db) {
    // Deleting a task does not delete its row, so finding a row is not enough to allow a link.
    // `linked` has to look at whether the task was removed.
    EXPECT_EQ(query_int(db, "SELECT count(*) FROM task_current"), 1);  // the row stays
    EXPECT_EQ(work_storage::read::linked(db, task_ref(task.uuid())), false);
  });
  expect_failed(change_work(1, change<2>(w::Change::WithReference{task_ref(task.uuid())})),
                c::OperationErrorCode::EntityNotFound);
  EXPECT_EQ(rows("SELECT count(*) FROM work_versions"), 1);
  store.with_connection(
      [&](sql::Connection& db) { EXPECT_EQ(work_storage::read::read(db, kWork).value(), work); });
}

TEST_F(WorkItems, CodingRecordsSavedThroughABoundHandleBelongToTheItem) {
  succeeded(change_work(0, change<0>(w::Change::WithGoal{one_criterion_goal()})));
  namespace cc = kova::contracts::coding;
  cc::Task task{
      1,
      cc::Intent{cc::CreateWorktreeIntent{other_id(50, 1), *cc::WorkspacePath::try_new("/src/kova"),
                                          *cc::CodingName::try_new("fix"), std::nullopt}},
      "/src/kova",
      cc::QueuePriority::Normal,
      cc::QueuePhase::Planning,
      std::nullopt,
      std::nullopt,
      false};
  cc::Checkpoint checkpoint{cc::kCheckpointVersion,
                            1,
                            "Fix the login",
                            *cc::WorkspacePath::try_new("/src/kova"),
                            *cc::CodingName::try_new("fix"),
                            cc::CheckpointPhase::Ready,
                            0,
                            std::nullopt,
                            {}};
  const std::string key(64, 'c');
  SqliteStore bound = store.for_work(kWork);
  // The task and the checkpoint are each saved twice, first on top of 0 and then on top of 1. The
  // second save must not add another intake row or another process, which the exact counts below
  // check.
  ASSERT_TRUE(bound.save_coding_task(0, task).has_value());
  task.revision = 2;
  ASSERT_TRUE(bound.save_coding_task(1, task).has_value());
  ASSERT_TRUE(bound.save_coding(key, 0, checkpoint).has_value());
  checkpoint.revision = 2;
  ASSERT_TRUE(bound.save_coding(key, 1, checkpoint).has_value());
  EXPECT_EQ(rows("SELECT count(*) FROM work_intake WHERE intent_id = '" +
                 other_id(50, 1).to_string() + "' AND revision = 1"),
            1);
  EXPECT_EQ(rows("SELECT count(*) FROM work_intake"), 1);
  w::WorkRef process;
  process.v.emplace<w::WorkRef::kCoding>(key);
  // The list holds the checkpoint's key alone, so saving a coding task records an intake but no
  // process.
  EXPECT_EQ(store.work_processes(kWork).value(), std::vector{process});

  // An unbound handle attributes nothing; a paused item refuses a new task
  // and leaves the queue as it was.
  task.intent =
      cc::Intent{cc::CreateWorktreeIntent{other_id(50, 2), *cc::WorkspacePath::try_new("/src/kova"),
                                          *cc::CodingName::try_new("fix"), std::nullopt}};
  // A new task starts at revision 1 again, because it is saved on top of 0. The earlier saves had
  // left this object at 2.
  task.revision = 1;
  ASSERT_TRUE(store.save_coding_task(0, task).has_value());
  EXPECT_EQ(rows("SELECT count(*) FROM work_intake"), 1);
  // Nor does the clone without an item of a bound handle.
  task.intent =
      cc::Intent{cc::CreateWorktreeIntent{other_id(50, 4), *cc::WorkspacePath::try_new("/src/kova"),
                                          *cc::CodingName::try_new("fix"), std::nullopt}};
  SqliteStore unbound = bound.for_work(std::nullopt);
  EXPECT_EQ(unbound.work_binding(), std::nullopt);
  ASSERT_TRUE(unbound.save_coding_task(0, task).has_value());
  EXPECT_EQ(rows("SELECT count(*) FROM work_intake"), 1);
  // Pausing comes after the successful saves because a bound handle refuses new tasks from here
  // on.
  succeeded(change_work(1, change<4>(w::Bare{})));
  task.intent =
      cc::Intent{cc::CreateWorktreeIntent{other_id(50, 3), *cc::WorkspacePath::try_new("/src/kova"),
                                          *cc::CodingName::try_new("fix"), std::nullopt}};
  EXPECT_EQ(store.for_work(kWork).save_coding_task(0, task).error(), engine::CodingError::Invalid);
  // The bound task, the unbound one and the one from the clone. The first was saved twice but
  // holds one row, and the refused task left none.
  EXPECT_EQ(rows("SELECT count(*) FROM coding_queue"), 3);
  EXPECT_TRUE(admission::open(path).has_value());
}

TEST_F(WorkItems, ThePlanningContextReadsTheLiveRecordsOfTheStore) {
  const c::Uuid note = create_note("огород весной", 1);
  const c::OperationId note_operation = other_id(20, count);
  const c::Uuid other = create_note("огород летом", 2);
  const c::TaskId task{other_id(31, 1)};
  ASSERT_TRUE(run_day(c::day::Intent{c::day::CreateTaskIntent{
                          other_id(22, ++intents), *c::day::TaskTitle::try_new("огород полить"),
                          std::nullopt, std::nullopt, std::nullopt}},
                      task));
  w::Goal goal = one_criterion_goal();
  succeeded(change_work(0, change<0>(w::Change::WithGoal{goal})));
  succeeded(change_work(1, change<2>(w::Change::WithReference{note_ref(note)})));
  const w::Work work =
      succeeded(change_work(2, change<2>(w::Change::WithReference{task_ref(task.uuid())})));
  // Removed only after it was linked, since a link to a removed task is refused. The item
  // therefore keeps a link whose target is gone, the case the search below has to handle.
  ASSERT_TRUE(run_day(
      c::day::Intent{c::day::DeleteTaskIntent{other_id(22, ++intents), task, kTaskDay, 0}}, task));

  EXPECT_EQ(store.work_choice(kWork).value(),
            (work_storage::context::WorkChoice{work, std::nullopt}));
  // The linked note that also matches comes once; the removed task, though
  // linked and matching, is absent.
  const auto found = store.search_work_materials(kWork, "огород", 16, runtime.now()).value();
  std::vector<std::string> keys;
  for (const auto& material : found) keys.push_back(material.source.key);
  // The order matters: the linked note comes before the one found by text alone. Its authority
  // names revision 3, the creation plus two links.
  EXPECT_EQ(keys, (std::vector{json::to_json(note_ref(note)), json::to_json(note_ref(other))}));
  EXPECT_EQ(found.front().source.authority,
            (c::cortex::Authority{c::cortex::Authority::Work{kWork, 3}}));

  // The operation that wrote a note and a saved checkpoint, by reference.
  const std::string key(64, 'd');
  // This text contains the searched word too. It is saved only after the search result was
  // compared, so it cannot change that list.
  ASSERT_TRUE(store
                  .save_coding(key, 0,
                               c::coding::Checkpoint{c::coding::kCheckpointVersion,
                                                     1,
                                                     "огород автоматизировать",
                                                     *c::coding::WorkspacePath::try_new("/src"),
                                                     *c::coding::CodingName::try_new("fix"),
                                                     c::coding::CheckpointPhase::Ready,
                                                     0,
                                                     std::nullopt,
                                                     {}})
                  .has_value());
  store.with_connection([&](sql::Connection& db) {
    w::WorkRef operation;
    operation.v.emplace<7>(note_operation);
    const auto journal =
        work_storage::context::resolve_reference(db, work, operation, runtime.now(), 0, 16384)
            .value();
    ASSERT_TRUE(journal.has_value());
    EXPECT_TRUE(journal->text.starts_with(R"({"state":"succeeded","receipt":{)"));
    w::WorkRef coding;
    coding.v.emplace<w::WorkRef::kCoding>(key);
    const auto checkpoint =
        work_storage::context::resolve_reference(db, work, coding, runtime.now(), 0, 16384).value();
    ASSERT_TRUE(checkpoint.has_value());
    EXPECT_EQ(checkpoint->text, query_text(db, "SELECT body FROM coding_checkpoints"));
    // The whole body fits in the 16384 passed above, so the total reported for the window equals
    // the length of the returned text.
    EXPECT_EQ(checkpoint->source.window.total, checkpoint->text.size());
  });

  const std::string binding(64, 'e');
  const std::vector<std::uint8_t> latent(work_storage::context::cache::kLatentBytes, 0);
  // A latent is stored for an exact revision and event number. The item is at revision 3 with no
  // events yet, so 3 and 0 are current and the call answers true.
  EXPECT_EQ(store.cache_work_latent(kWork, 3, 0, binding, latent).value(), true);
  const auto read_latent = [&](std::uint64_t sequence) {
    return store.with_connection([&](sql::Connection& db) {
      return work_storage::context::cache::read_work_latent(db, kWork, 3, sequence, binding)
          .value();
    });
  };
  EXPECT_EQ(read_latent(0), latent);
  store.with_connection([&](sql::Connection& db) {
    const w::EventKind turn{w::EventKind::UserTurn{"дальше"}};
    EXPECT_EQ(
        work_memory::append_work_event(
            db, 0,
            w::Event{kWork, 3, 1, work::event_identity(kWork, "1", turn), runtime.now(), turn}),
        EventAppendOutcome::Appended);
  });
  // The event moved the counter to 1 and nothing is cached for that number. Storing a latent for
  // number 0 now answers false, not an error, so a result computed before the event arrived is not
  // kept as if it were current.
  EXPECT_EQ(read_latent(1), std::nullopt);
  EXPECT_EQ(store.cache_work_latent(kWork, 3, 0, binding, latent).value(), false);
  EXPECT_EQ(store.work_context_events(kWork, 1).value()->size(), 1U);
  // Unlike `read_work`, which returns an empty value for an unknown item, this call reports
  // `NotFound`.
  EXPECT_EQ(store.work_context_events(c::WorkId{other_id(40, 9)}, 1).error(),
            work_storage::StorageError::NotFound);
}

}  // namespace work_memory_test
}  // namespace kova::store::testing
