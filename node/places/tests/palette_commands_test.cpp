// The palette's commands on a node with every place of this build: each
// entry of the catalogue opens its place or queues its job, a due task
// opens the task editor on it, and the refusals keep what was open.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "kova/contracts/wall_clock.h"
#include "kova/node_host/place.h"
#include "kova/notes/presentation.h"
#include "kova/session/desk_actions.h"
#include "kova/session/palette.h"
#include "kova/session/task_editor.h"
#include "node_screens_test_support.h"

namespace kova::node_host::testing {
namespace palette_commands_test {

class PaletteCommandsTest : public NodeScreensTest {
 protected:
  void TearDown() override {
    latch_.open();
    (void)settle();
  }

  // Sixteen jobs of "kova-scene-host" that wait for the latch.
  void fill_pending() {
    for (int i = 0; i < static_cast<int>(kMaxPendingJobs); ++i) {
      ASSERT_TRUE(node_->start_job(JobKind::Projects, Worker::Host,
                                   place_job(
                                       [wait = latch_.waiter()](PlaceWork&) {
                                         wait.wait();
                                         return 0;
                                       },
                                       [](int) {})));
    }
    ASSERT_EQ(node_->pending_jobs(), kMaxPendingJobs);
  }

  // The palette event the node sent last until it settled.
  std::optional<wire::Event::Palette> settle_palette() {
    std::optional<wire::Event::Palette> last;
    // A reply's events leave with the poll after the one that took it.
    bool settled = false;
    for (int i = 0; i < 2000; ++i) {
      std::vector<wire::Event> events;
      node_->poll(events);
      for (wire::Event& event : events) {
        if (auto* palette = std::get_if<wire::Event::Palette>(&event.v)) last = *palette;
      }
      if (settled) break;
      settled = node_->pending_jobs() == 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return last;
  }

  JobLatch latch_;
};

TEST_F(PaletteCommandsTest, EveryEntryOpensItsPlaceOrQueuesItsJob) {
  for (const session::PaletteEntry& entry : session::palette_entries()) {
    const std::string title(session::palette_title(entry));
    SCOPED_TRACE(title);
    const std::uint64_t before = node_->presented();
    const Answer answer = node_->open_palette_entry(entry);
    const std::optional<Show> shown = shown_after();
    EXPECT_TRUE(answer) << static_cast<int>(answer.error());
    ASSERT_TRUE(shown.has_value());
    EXPECT_GT(node_->presented(), before);
    EXPECT_NE(shown->view.line.text, kNotHereLine);
  }
}

TEST_F(PaletteCommandsTest, DevicesChosenAgainBeforeTheWorkerAnswersAreRefused) {
  const session::PaletteEntry devices{.kind = session::PaletteKind::Devices};
  ASSERT_TRUE(node_->open_palette_entry(devices));
  EXPECT_EQ(node_->open_palette_entry(devices), Answer(std::unexpected(wire::Refusal::Busy)));
  const std::optional<Show> shown = shown_after();
  ASSERT_TRUE(shown.has_value());
  // Answered, the command can be sent again.
  EXPECT_TRUE(node_->open_palette_entry(devices));
}

TEST_F(PaletteCommandsTest, OpeningAListClosesTheFormItsPlaceHadOpen) {
  struct Case {
    std::string_view name;
    session::SessionAction form;
    session::PaletteKind list;
  };
  const Case cases[] = {
      {"a new person", session::action::Desk{session::desk_action::AddPerson{}},
       session::PaletteKind::People},
      {"a memory", session::action::Desk{session::desk_action::OpenMemory{{.field = ""}}},
       session::PaletteKind::Memory},
      {"a note",
       session::action::Desk{session::desk_action::EditNote{
           {.id = contracts::Uuid::new_v4(), .title = "Покупки", .body = ""}}},
       session::PaletteKind::Notes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(node_->dispatch_session_action(c.form));
    const Show form = settled();
    ASSERT_TRUE(form.view.body);
    const auto& fields = std::get<std::vector<types::Field>>(form.view.body->v);
    ASSERT_FALSE(fields.empty());
    const std::string field = fields.front().id.value();
    EXPECT_TRUE(fill(field, "Анна"));
    ASSERT_TRUE(node_->open_palette_entry({.kind = c.list}));
    (void)settle();
    EXPECT_FALSE(fill(field, "Борис"));
  }
}

TEST_F(PaletteCommandsTest, NotesWithSixteenJobsPendingAreRefusedAndTheEditorKept) {
  const notes::presentation::draft::Draft draft{
      .id = contracts::Uuid::new_v4(), .title = "Покупки", .body = ""};
  ASSERT_TRUE(
      node_->dispatch_session_action(session::action::Desk{session::desk_action::EditNote{draft}}));
  (void)settle();
  const std::string body_field = "note.body." + draft.id.to_string();

  fill_pending();
  const std::uint64_t presented = node_->presented();
  EXPECT_EQ(node_->open_palette_entry({.kind = session::PaletteKind::Notes}),
            Answer(std::unexpected(wire::Refusal::Busy)));
  EXPECT_EQ(node_->presented(), presented);
  // The editor still takes its fields.
  EXPECT_TRUE(fill(body_field, "- [ ] хлеб"));

  latch_.open();
  (void)settle();
  EXPECT_TRUE(node_->open_palette_entry({.kind = session::PaletteKind::Notes}));
  (void)settle();
  // Opened, the notes list closed the editor.
  EXPECT_FALSE(fill(body_field, "- [ ] молоко"));
}

// A node opened over a store holding a task due in an hour and one done.
class PaletteDueTest : public PaletteCommandsTest {
 protected:
  void SetUp() override {
    WorkerStore::SetUp();
    const auto due =
        contracts::Timestamp::from_parts(contracts::wall_clock_now().seconds() + 3600, 0);
    ASSERT_TRUE(due);
    const contracts::TaskId task{
        *contracts::Uuid::parse_canonical("00000000-0000-4000-8000-000000000099")};
    contracts::day::CreateTaskIntent create{contracts::Uuid::new_v4(),
                                            *contracts::day::TaskTitle::try_new("Купить хлеб"),
                                            *due, std::nullopt, std::nullopt};
    (void)run_day(contracts::Intent{contracts::day::Intent{std::move(create)}}, task);
    complete_task(create_task("Сделанное"));
    const auto made = task_projection(task);
    ASSERT_TRUE(made.has_value());
    ASSERT_EQ(made->due_at, due);
    due_ = *due;
    ASSERT_NO_FATAL_FAILURE(open_node());
  }
  contracts::Timestamp due_{};
};

TEST_F(PaletteDueTest, ADueTaskOpensTheTaskEditorOnANewDraft) {
  // The opening's day read fills the palette's "now" list.
  const std::optional<wire::Event::Palette> palette = settle_palette();
  ASSERT_TRUE(palette.has_value());
  ASSERT_EQ(palette->now.size(), 1u);
  EXPECT_EQ(palette->now[0].title, "Срок: Купить хлеб");
  EXPECT_EQ(palette->version, 2u);

  ASSERT_TRUE(node_->send(wire::Request{
      wire::Request::Choose{.item = *palette->now[0].id.checked(), .version = palette->version}}));
  const Show editor = settled();
  EXPECT_EQ(editor.view.line.text, session::kTaskEditorOpenLine);
  EXPECT_EQ(editor.view.name, "Купить хлеб");
  // The draft is a new record stamped from the task: its title, its due
  // moment as local text, and an identifier of its own each time.
  ASSERT_TRUE(editor.view.body);
  const auto& fields = std::get<std::vector<types::Field>>(editor.view.body->v);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].value, "Купить хлеб");
  EXPECT_EQ(fields[1].value, session::format_local_datetime(due_));
  ASSERT_TRUE(node_->send(wire::Request{
      wire::Request::Choose{.item = *palette->now[0].id.checked(), .version = palette->version}}));
  const Show again = settled();
  ASSERT_TRUE(again.view.body);
  const auto& again_fields = std::get<std::vector<types::Field>>(again.view.body->v);
  ASSERT_EQ(again_fields.size(), 2u);
  EXPECT_NE(again_fields[0].id, fields[0].id);

  // A due entry past the list is stale, and so is an item of an earlier
  // palette version.
  EXPECT_EQ(node_->open_palette_entry({.kind = session::PaletteKind::DueTask, .due_index = 1}),
            Answer(std::unexpected(wire::Refusal::Stale)));
  EXPECT_EQ(node_->send(wire::Request{wire::Request::Choose{.item = *palette->now[0].id.checked(),
                                                            .version = palette->version - 1}}),
            Answer(std::unexpected(wire::Refusal::Stale)));
}

}  // namespace palette_commands_test
}  // namespace kova::node_host::testing
