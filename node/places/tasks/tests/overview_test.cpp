// «обзор» typed to the real node over a real store: today's tasks (at most
// 100, with «Есть ещё задачи» beyond), the notes and the memories as rows
// that open where such rows open, page by page with «Дальше» and «Сначала».
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kova/contracts/knowledge_memory.h"
#include "kova/node_host/create_task.h"
#include "kova/node_host/workspace.h"
#include "kova/session/rows.h"
#include "node_screens_test_support.h"

namespace kova::node_host::testing {
namespace {

namespace km = contracts::knowledge_memory;
namespace ws = workspace;

// Each case fills the store first, with tasks through dispatch_create_task and notes and memories
// as knowledge mutations, and only then opens the node, so the first overview is read from
// finished data. From there the cases mostly talk to the node as a user does, by typing a phrase
// or pressing an action of the last view, since an action belongs to the screen that offered it.
// Rows are told apart by title prefix, one prefix per kind. The last case also changes the
// database file through its own connection to make a read fail.
class OverviewTest : public NodeScreensTest {
 protected:
  // Goes straight to the store's setup and leaves the node down, so that open_with can write
  // everything before the node starts.
  void SetUp() override { WorkerStore::SetUp(); }

  // `tasks` open tasks on today's date, `notes` notes and `memories`
  // memories, then the node over the store.
  void open_with(int tasks, int notes, int memories) {
    // Taken once before the loop, so a midnight passing while tasks are written cannot spread them
    // over two dates.
    const contracts::CivilDate today = session::local_date(host_effects::canonical_host_now());
    for (int i = 0; i < tasks; ++i) {
      // Numbers start at 0, so two tasks are titled «Дело 0» and «Дело 1», the titles the cases
      // look up. Each request gets a fresh intent id, which keeps it a separate creation.
      const CreateTaskRequest request{.intent_id = contracts::Uuid::new_v4().to_string(),
                                      .title = "Дело " + std::to_string(i),
                                      .day_id = contracts::format_date(today),
                                      .submitted_at = "2026-01-01T09:00:00.000Z",
                                      .due_at = std::nullopt,
                                      .project_id = std::nullopt,
                                      .recurrence = std::nullopt};
      // An ASSERT in a helper returns from the helper alone, so callers wrap open_with in
      // ASSERT_NO_FATAL_FAILURE to stop as well.
      ASSERT_TRUE(dispatch_create_task(*store_, request, types::OperationOrigin::manual()));
    }
    for (int i = 0; i < notes; ++i) {
      write(km::Intent{km::CreateNoteIntent{contracts::Uuid::new_v4(),
                                            *km::NoteTitle::try_new("Заметка " + std::to_string(i)),
                                            *km::MemoryText::try_new("текст")}});
    }
    for (int i = 0; i < memories; ++i) {
      write(km::Intent{km::RememberEpisodeIntent{
          contracts::Uuid::new_v4(), *km::MemoryText::try_new("Память " + std::to_string(i)),
          host_effects::canonical_host_now(), std::nullopt}});
    }
    ASSERT_NO_FATAL_FAILURE(open_node());
    (void)settle();
  }

  // A failed write marks the test as failed but does not end it, because the check is an EXPECT;
  // the loops in open_with go on.
  void write(const km::Intent& intent) {
    const auto done = ws::operation_of(ws::read_context_source(
        *store_, ws::source::KnowledgeMutation{.intent = intent,
                                               .planned_at = host_effects::canonical_host_now()}));
    EXPECT_TRUE(ws::succeeded(done));
  }

  Show typed(const char* text) {
    EXPECT_TRUE(node_->send(
        wire::Request{wire::Request::Say{.text = text, .origin = wire::Origin::Typed}}));
    return settled();
  }

  // Keeps the order of the rows, so comparing the result with a list checks order as well as
  // content.
  static std::vector<std::string> titles(const wire::NodeView& view, std::string_view prefix) {
    std::vector<std::string> found;
    for (const types::Row& row : view.rows) {
      if (row.title.starts_with(prefix)) found.push_back(row.title);
    }
    return found;
  }
};

TEST_F(OverviewTest, EachPhraseOpensTheStoredTasksNotesAndMemories) {
  ASSERT_NO_FATAL_FAILURE(open_with(2, 1, 1));
  // The same node answers all three, so the second and third phrases are asked with an overview
  // already on screen.
  for (const char* phrase : {"обзор", "Покажи обзор", "что у меня есть?"}) {
    SCOPED_TRACE(phrase);
    const Show shown = typed(phrase);
    EXPECT_EQ(shown.view.name, "Обзор");
    EXPECT_EQ(titles(shown.view, "Дело "), (std::vector<std::string>{"Дело 0", "Дело 1"}));
    EXPECT_EQ(titles(shown.view, "Заметка "), (std::vector<std::string>{"Заметка 0"}));
    EXPECT_EQ(titles(shown.view, "Память "), (std::vector<std::string>{"Память 0"}));
    // Two tasks are below the limit of 100, so the line about more tasks must be absent.
    EXPECT_EQ(shown.view.line.text, "");
    // One page, read from the start: nowhere to go.
    EXPECT_TRUE(action_verbs(shown.view).empty());
  }

  // Each row opens where rows of its kind open: the task editor, the note's
  // screen, the memory editor.
  const Show task = act(typed("обзор"), "Дело 0");
  EXPECT_EQ(task.view.name, "Дело 0");
  EXPECT_NE(task.view.kind, wire::NodeView::Kind::List);
  // The overview is asked for anew before each row is opened, because the previous step left
  // another screen in its place.
  const Show note = act(typed("обзор"), "Заметка 0");
  EXPECT_EQ(note.view.name, "Заметка 0");
  const Show memory = act(typed("обзор"), "Память 0");
  // This screen is not named after its row, so the check of its kind is needed to tell it from a
  // list.
  EXPECT_EQ(memory.view.name, "Память");
  EXPECT_NE(memory.view.kind, wire::NodeView::Kind::List);
}

TEST_F(OverviewTest, ADayOfOneHundredAndOneTasksShowsOneHundredAndSaysThereAreMore) {
  ASSERT_NO_FATAL_FAILURE(open_with(101, 0, 0));
  const Show shown = typed("обзор");
  EXPECT_EQ(titles(shown.view, "Дело ").size(), 100U);
  // Counting all rows as well shows that the hint about more tasks is in the line and takes no
  // row.
  EXPECT_EQ(shown.view.rows.size(), 100U);
  EXPECT_EQ(shown.view.line.text, "Есть ещё задачи");
}

TEST_F(OverviewTest, DalsheShowsTheNextPageAndSnachalaTheFirstAgain) {
  ASSERT_NO_FATAL_FAILURE(open_with(0, 101, 0));
  const Show first = typed("обзор");
  EXPECT_EQ(titles(first.view, "Заметка ").size(), 100U);
  EXPECT_EQ(action_verbs(first.view), (std::vector<std::string>{"Дальше"}));
  // The 101st note is reached by «Дальше»; unlike surplus tasks, it puts nothing in the line.
  EXPECT_EQ(first.view.line.text, "");

  const Show next = act(first, "Дальше");
  const std::vector<std::string> rest = titles(next.view, "Заметка ");
  ASSERT_EQ(rest.size(), 1U);
  const std::vector<std::string> seen = titles(first.view, "Заметка ");
  // Which note comes last is left open; it only must not repeat one of the first 100. 100 + 1 then
  // accounts for all 101 notes.
  EXPECT_EQ(std::ranges::find(seen, rest[0]), seen.end()) << rest[0];
  EXPECT_EQ(action_verbs(next.view), (std::vector<std::string>{"Сначала"}));

  const Show again = act(next, "Сначала");
  EXPECT_EQ(titles(again.view, "Заметка "), seen);
  EXPECT_EQ(action_verbs(again.view), (std::vector<std::string>{"Дальше"}));
}

TEST_F(OverviewTest, AReadThatFailsSaysSoAndOffersTheSamePageAgain) {
  // 101 notes force a second page, while the single task and the single memory fit on the first.
  ASSERT_NO_FATAL_FAILURE(open_with(1, 101, 1));
  const Show first = typed("обзор");
  ASSERT_EQ(titles(first.view, "Заметка ").size(), 100U);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dir_.file("kova.sqlite3").c_str(), &db), SQLITE_OK);
  // With this table gone the memories cannot be read, though tasks and notes are intact. The
  // statement commits by itself, so this connection holds no lock while the node reads.
  ASSERT_EQ(sqlite3_exec(db, "ALTER TABLE memory_episodes RENAME TO memory_episodes_gone", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  const Show failed = act(first, "Дальше");
  EXPECT_EQ(failed.view.line.text, "Не удалось прочитать обзор.");
  EXPECT_EQ(failed.view.line.mark, wire::Mark::Failed);
  // One failed part empties the whole page; the remaining note is not shown alone.
  EXPECT_TRUE(failed.view.rows.empty());
  EXPECT_EQ(action_verbs(failed.view), (std::vector<std::string>{"Повторить"}));

  // Renaming back restores the table with its rows, so the retry reads the same data as before.
  ASSERT_EQ(sqlite3_exec(db, "ALTER TABLE memory_episodes_gone RENAME TO memory_episodes", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  // The page that failed, not the first.
  const Show again = act(failed, "Повторить");
  EXPECT_EQ(again.view.name, "Обзор");
  // Tasks appear on the second page too, while notes and memories move on: 101 - 100 leaves one
  // note, and the only memory was already used up by the first page.
  EXPECT_EQ(titles(again.view, "Дело "), (std::vector<std::string>{"Дело 0"}));
  EXPECT_EQ(titles(again.view, "Заметка ").size(), 1U);
  EXPECT_TRUE(titles(again.view, "Память ").empty());
  EXPECT_EQ(action_verbs(again.view), (std::vector<std::string>{"Сначала"}));
}

}  // namespace
}  // namespace kova::node_host::testing
