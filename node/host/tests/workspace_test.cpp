// The desk's workspace on a real store: the overview's task bound, the
// roll-forward review list and its application through the engine.
#include "kova/node_host/workspace.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "effects_test_support.h"
#include "kova/node_host/local_reads.h"

namespace workspace_test {

using namespace kova;
using namespace kova::node_host;
using namespace kova::node_host::testing;
namespace c = contracts;
namespace cd = contracts::day;

c::Timestamp noon_clock() noexcept {
  return at(3 * 3600);  // 12:00 on kDay
}

class Workspace : public HostStoreTest {
 protected:
  // Creates a task on kDay due at `due` (09:00 plus seconds); gives its id.
  c::TaskId create(const std::string& title, std::optional<std::int64_t> due = std::nullopt) {
    const c::Uuid intent = c::Uuid::new_v4();
    last_intent_ = intent;
    CreateTaskRequest request{.intent_id = intent.to_string(),
                              .title = title,
                              .day_id = "2025-03-01",
                              .submitted_at = "2025-03-01T09:00:10.000Z",
                              .due_at = std::nullopt,
                              .project_id = std::nullopt,
                              .recurrence = std::nullopt};
    if (due) request.due_at = millis_text(at(*due));
    EXPECT_TRUE(dispatch_create_task(*store_, request, types::OperationOrigin::manual()));
    return created_task_id(intent);
  }
  c::Uuid last_intent_;
  std::vector<cd::TaskProjection> tasks() { return read_tasks(*store_).value(); }
};

TEST_F(Workspace, ADayOfOneHundredAndOneTasksShowsOneHundredAndMore) {
  for (int i = 0; i < 101; ++i) create("Дело " + std::to_string(i));
  const auto seen = workspace::overview(*store_, kDay, std::nullopt);
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->day.tasks.size(), 100U);
  EXPECT_TRUE(seen->more);
  EXPECT_TRUE(seen->more_tasks);
  EXPECT_TRUE(seen->knowledge.notes().empty());
}

// Without the versioned task tables only a store whose schema version
// predates them is read, from the older tables; one that claims them is
// broken and the overview fails.
TEST_F(Workspace, TheOverviewReadsAStoreWithoutVersionedTaskTablesByItsSchemaVersion) {
  const c::TaskId task = create("Позвонить");
  store_->with_connection([](sql::Connection& db) {
    ASSERT_TRUE(
        db.execute_batch("PRAGMA foreign_keys = OFF; DROP TABLE task_current; "
                         "DROP TABLE task_versions; PRAGMA foreign_keys = ON;"));
  });
  struct Case {
    int user_version;
    bool read;  // else StorageUnavailable
  };
  const Case cases[] = {{0, true}, {3, true}, {4, false}, {34, false}};
  for (const Case& c : cases) {
    store_->with_connection([&](sql::Connection& db) {
      ASSERT_TRUE(db.execute_batch("PRAGMA user_version = " + std::to_string(c.user_version)));
    });
    const auto seen = workspace::overview(*store_, kDay, std::nullopt);
    if (!c.read) {
      EXPECT_EQ(seen, std::unexpected(DesktopFailure{DesktopFailureKind::StorageUnavailable}))
          << "user_version " << c.user_version;
      continue;
    }
    ASSERT_TRUE(seen.has_value()) << "user_version " << c.user_version;
    ASSERT_EQ(seen->day.tasks.size(), 1U) << "user_version " << c.user_version;
    EXPECT_EQ(seen->day.tasks[0].task_id, task);
  }
}

TEST_F(Workspace, TheSameNoteIntentTwiceReachesOneOperationAndOneNote) {
  namespace km = c::knowledge_memory;
  const c::Uuid intent_id = c::Uuid::new_v4();
  const km::Intent intent{km::CreateNoteIntent{intent_id, *km::NoteTitle::try_new("Покупки"),
                                               *km::MemoryText::try_new("хлеб, молоко")}};
  const c::Uuid note_id = host_effects::derived_id(intent_id, "knowledge-note");
  const auto first = workspace::execute_note_mutation(*store_, note_id, intent);
  ASSERT_TRUE(first.has_value()) << first.error().code();
  ASSERT_TRUE(first->note);
  EXPECT_EQ(first->note->title.str(), "Покупки");
  const auto second = workspace::execute_note_mutation(*store_, note_id, intent);
  ASSERT_TRUE(second.has_value()) << second.error().code();
  EXPECT_EQ(second->status.operation_id(), first->status.operation_id());
  EXPECT_EQ(texts("SELECT operation_id FROM operation_journal").size(), 1U);
  EXPECT_EQ(texts("SELECT note_id FROM knowledge_notes").size(), 1U);
}

// A note change given the time it was asked for is planned, carried out and
// recorded at it, or now when that lies ahead; without one, now. A repeat
// of the intent answers the first operation whatever time it carries.
TEST_F(Workspace, ANoteChangeGivenItsTimeIsWrittenAtIt) {
  namespace km = c::knowledge_memory;
  const auto millis = [](c::Timestamp at) {
    return c::format_timestamp(at, c::TimestampForm::Millis);
  };
  const c::Timestamp old = *c::parse_canonical_submitted_at("2024-05-17T06:45:30.250Z");
  const c::Timestamp ahead = *c::parse_canonical_submitted_at("2099-01-01T00:00:00.000Z");
  struct Case {
    std::optional<c::Timestamp> submitted_at;
    bool at_it;  // else now
  };
  for (const Case& one : {Case{old, true}, Case{ahead, false}, Case{std::nullopt, false}}) {
    const std::string label = one.submitted_at ? millis(*one.submitted_at) : "none";
    const c::Uuid intent_id = c::Uuid::new_v4();
    const km::Intent intent{km::CreateNoteIntent{intent_id, *km::NoteTitle::try_new("Покупки"),
                                                 *km::MemoryText::try_new("хлеб")}};
    const c::Uuid note_id = host_effects::derived_id(intent_id, "knowledge-note");
    const c::Timestamp before = host_effects::canonical_host_now();
    const auto done = workspace::execute_note_mutation(*store_, note_id, intent, one.submitted_at);
    const c::Timestamp after = SystemRuntime::system_now();
    ASSERT_TRUE(done.has_value()) << label << ' ' << done.error().code();
    ASSERT_TRUE(done->note) << label;
    const c::Timestamp created = done->note->created_at;
    if (one.at_it) {
      EXPECT_EQ(millis(created), millis(*one.submitted_at));
    } else {
      EXPECT_FALSE(created < before || after < created) << label << ' ' << millis(created);
    }
    EXPECT_EQ(done->note->updated_at, created) << label;
    const auto stored = store_->lookup(kova::engine::ByIntent{intent_id});
    ASSERT_TRUE(stored && *stored) << label;
    // Without a time it is planned now and written when it runs.
    if (one.submitted_at) {
      EXPECT_EQ((*stored)->plan.planned_at(), created)
          << label << ' ' << millis((*stored)->plan.planned_at());
    } else {
      EXPECT_FALSE(created < (*stored)->plan.planned_at()) << label;
    }
    if (!one.at_it) continue;
    const auto again = workspace::execute_note_mutation(*store_, note_id, intent, ahead);
    ASSERT_TRUE(again.has_value()) << again.error().code();
    EXPECT_EQ(again->status.operation_id(), done->status.operation_id());
    ASSERT_TRUE(again->note);
    EXPECT_EQ(millis(again->note->created_at), millis(*one.submitted_at));
  }
  EXPECT_EQ(texts("SELECT note_id FROM knowledge_notes").size(), 3U);
}

TEST_F(Workspace, AListingNamingARemovedTaskFailsWhole) {
  create("Позвонить", 600);
  const c::TaskId gone = create("Купить хлеб", 900);
  const auto planned = workspace::plan_roll_forward(tasks(), noon_clock(), 0, kDay);
  ASSERT_TRUE(planned.has_value());
  ASSERT_EQ(planned->size(), 2U);

  const auto listed = workspace::roll_forward_items(*planned, tasks());
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ((*listed)[0].title, "Позвонить");
  // One intent per entry and time, whenever it is listed.
  EXPECT_EQ(workspace::roll_forward_items(*planned, tasks()), listed);

  std::vector<cd::TaskProjection> without;
  for (auto& task : tasks()) {
    if (task.task_id != gone) without.push_back(task);
  }
  EXPECT_EQ(workspace::roll_forward_items(*planned, without),
            std::unexpected(DesktopFailure{DesktopFailureKind::InvalidInput}));
}

TEST_F(Workspace, ApplyingGoesOnPastAFailedItem) {
  create("Позвонить", 600);
  create("Купить хлеб", 900);
  const auto planned = workspace::plan_roll_forward(tasks(), noon_clock(), 0, kDay);
  ASSERT_TRUE(planned.has_value());
  auto listed = workspace::roll_forward_items(*planned, tasks());
  ASSERT_TRUE(listed.has_value() && listed->size() == 2U);
  // The first item's intent id is one the journal holds for another request:
  // the engine refuses its dispatch.
  (*listed)[0].intent_id = last_intent_;

  const auto applied = workspace::apply_roll_forward_items(*store_, *listed, &noon_clock);
  ASSERT_EQ(applied.size(), 2U);
  EXPECT_TRUE(applied[0].failed());
  ASSERT_FALSE(applied[1].failed());
  EXPECT_EQ(applied[1].title, "Купить хлеб");
  ASSERT_FALSE(applied[1].outcome->is_pending());
  EXPECT_EQ(std::get<c::TerminalOperation>(applied[1].outcome->v).receipt.outcome,
            c::ReceiptOutcome::Succeeded);
  for (const auto& task : tasks()) {
    if (task.title.str() == "Купить хлеб") {
      EXPECT_EQ(task.due_at, (*listed)[1].entry.new_due_at);
    }
  }
}

// The outcome of an operation answer, or the failure's code.
std::string workspace_outcome_of(const workspace::ContextSourceAnswer& answered) {
  const auto* operation = std::get_if<workspace::answer::Operation>(&answered);
  if (operation == nullptr) return "not an operation";
  if (!operation->status) return std::string(operation->status.error().code());
  const auto* ended = std::get_if<c::TerminalOperation>(&operation->status->v);
  if (ended == nullptr) return "pending";
  return ended->receipt.outcome == c::ReceiptOutcome::Succeeded ? "succeeded" : "not succeeded";
}

TEST_F(Workspace, OneEntryReadsTheWorkspaceAndRunsEachKindOfChangeOnce) {
  namespace km = c::knowledge_memory;
  namespace src = workspace::source;
  const auto ask = [this](workspace::ContextSource asked) {
    return workspace::read_context_source(*store_, asked, &noon_clock,
                                          [] { return core::LocalNow{.utc = noon_clock()}; });
  };
  const c::TaskId task = create("Позвонить", 600);
  const auto revision = [this, &task] {
    for (const auto& t : tasks()) {
      if (t.task_id == task) return t.task_revision;
    }
    return std::uint64_t{0};
  };

  const auto seen = ask(src::Overview{.day = kDay, .cursor = std::nullopt});
  const auto* overview = std::get_if<workspace::answer::Overview>(&seen);
  ASSERT_TRUE(overview && overview->has_value());
  EXPECT_EQ((*overview)->day.tasks.size(), 1U);

  // A day change, then the same change again: one operation.
  const src::SetTaskState done{.intent = {.intent_id = c::Uuid::new_v4(),
                                          .task_id = task,
                                          .day_id = kDay,
                                          .expected_task_revision = revision(),
                                          .state = cd::TaskState::Completed},
                               .day = kDay};
  const std::size_t rows = texts("SELECT operation_id FROM operation_journal").size();
  EXPECT_EQ(workspace_outcome_of(ask(done)), "succeeded");
  EXPECT_EQ(workspace_outcome_of(ask(done)), "succeeded");
  EXPECT_EQ(texts("SELECT operation_id FROM operation_journal").size(), rows + 1);
  EXPECT_EQ(
      workspace_outcome_of(ask(src::SetTaskDue{.intent = {.intent_id = c::Uuid::new_v4(),
                                                          .task_id = task,
                                                          .day_id = kDay,
                                                          .expected_task_revision = revision(),
                                                          .due_at = at(7200)},
                                               .day = kDay})),
      "succeeded");

  // A note made through the knowledge road, then read back through the note road.
  const c::Uuid note_intent = c::Uuid::new_v4();
  const km::Intent create_note{km::CreateNoteIntent{note_intent, *km::NoteTitle::try_new("Идея"),
                                                    *km::MemoryText::try_new("сад")}};
  EXPECT_EQ(workspace_outcome_of(
                ask(src::KnowledgeMutation{.intent = create_note, .planned_at = at(100)})),
            "succeeded");
  const auto again = ask(src::NewNote{.intent = create_note});
  const auto* note = std::get_if<workspace::answer::Note>(&again);
  ASSERT_TRUE(note && note->mutation.has_value()) << note->mutation.error().code();
  ASSERT_TRUE(note->mutation->note);
  EXPECT_EQ(note->mutation->note->note_id, host_effects::derived_id(note_intent, "knowledge-note"));
  EXPECT_EQ(texts("SELECT note_id FROM knowledge_notes").size(), 1U);

  // A task made from an item elsewhere.
  EXPECT_EQ(workspace_outcome_of(
                ask(src::TaskFromItem{CreateTaskRequest{.intent_id = c::Uuid::new_v4().to_string(),
                                                        .title = "Купить семена",
                                                        .day_id = "2025-03-01",
                                                        .submitted_at = "2025-03-01T09:00:10.000Z",
                                                        .due_at = std::nullopt,
                                                        .project_id = std::nullopt,
                                                        .recurrence = std::nullopt}})),
            "succeeded");

  // A decision on an operation the journal does not hold: the engine finds
  // no row to decide on, which its failure table reports as storage.
  EXPECT_EQ(workspace_outcome_of(ask(src::Decision{c::ConfirmationIntent{c::ConfirmIntent{
                .confirmation_id = c::Uuid::new_v4(), .operation_id = c::Uuid::new_v4()}}})),
            "desktop.storage_unavailable");

  // 101 entries to roll forward are refused whole; the roll-over moves the
  // one overdue task there is.
  const auto refused = ask(src::Items{std::vector<workspace::RollForwardEntry>(101)});
  const auto* tasks_refused = std::get_if<workspace::answer::Tasks>(&refused);
  ASSERT_TRUE(tasks_refused);
  EXPECT_EQ(tasks_refused->applied,
            std::unexpected(DesktopFailure{DesktopFailureKind::InvalidInput}));
  create("Полить цветы", 900);
  const auto rolled = ask(src::RollOver{});
  const auto* applied = std::get_if<workspace::answer::Tasks>(&rolled);
  ASSERT_TRUE(applied && applied->applied.has_value()) << applied->applied.error().code();
  ASSERT_EQ(applied->applied->size(), 1U);
  EXPECT_EQ((*applied->applied)[0].title, "Полить цветы");
  EXPECT_FALSE((*applied->applied)[0].failed());
}

}  // namespace workspace_test
