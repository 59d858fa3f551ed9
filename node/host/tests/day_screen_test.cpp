// The day screen through a real scene host and node: tasks created in the
// store file through the engine, the day opened, the local-domains reader's
// reply polled into the screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "kova/node_host/legacy_node.h"
#include "kova/node_host/scene_host.h"
#include "kova/node_host/scene_jobs.h"
#include "kova/task_storage/current_tasks.h"
#include "kova/wire/testing/first_run.h"
#include "worker_test_support.h"

namespace kova::node_host::testing {
namespace {

using namespace std::chrono_literals;
using Show = wire::Event::Show;

// Drives a node the way a client would and checks the screens it shows and the rows it leaves in
// the store. A test first puts tasks in through the inherited store, then start_node closes that
// handle and starts the host on the same file. From there each step is a send followed by settle,
// which polls until no job is pending and returns the Show events; the next action is built from
// the last Show, because its version travels with the action. To check what was written, a test
// drops the node and calls reopen. The dates rest on the fixed clock and zone set here.
class DayScreenTest : public WorkerStore {
 protected:
  // The base runs first, then the folder is marked as past the first run before a node starts on
  // it. The zone is pinned to zero offset to agree with the offset_seconds of 0 in the node's
  // clock.
  void SetUp() override {
    WorkerStore::SetUp();
    ASSERT_TRUE(kova::wire::testing::mark_past_first_run(dir_.path()));
    // The value is copied into a string because the setenv below may overwrite the memory getenv
    // points to.
    if (const char* tz = std::getenv("TZ")) saved_zone_ = tz;
    setenv("TZ", "UTC0", 1);
    // setenv changes just the environment; tzset makes the C library take up the new zone.
    tzset();
  }
  void TearDown() override {
    // An empty saved_zone_ means TZ was not set before, so it is removed rather than set to an
    // empty text, which the C library would treat as a zone setting of its own.
    if (saved_zone_) {
      setenv("TZ", saved_zone_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  // The node over a freshly started scene host on this folder; the clock
  // stands at noon of the tasks' day. The test's own store handle is closed
  // first: the host opens the file itself.
  std::unique_ptr<LegacyNode> start_node() {
    // From here on store_ is empty. Tasks a test wants on the screen must be created before this
    // call, and reading the store afterwards needs reopen.
    store_.reset();
    SceneHost::Start started = SceneHost::start();
    auto* host = std::get_if<SceneHost>(&started);
    // A host that did not start gives null, which the tests check with ASSERT_NE before using the
    // node.
    if (host == nullptr) return nullptr;
    LegacyNode::Options options;
    // With this clock today is Saturday, 1 March 2025, so "завтра" in a typed command means 2
    // March.
    options.clock = [] { return core::LocalNow{.utc = at(3 * 3600), .offset_seconds = 0}; };
    return LegacyNode::assemble(std::move(*host), std::move(options));
  }

  // The same node with the day opened.
  std::unique_ptr<LegacyNode> start_node_on_the_day() {
    // Both settles throw their screens away, so the first settle in a test returns just what its
    // own request caused. EXPECT is used since a fatal ASSERT cannot stand in a function that
    // returns a value.
    std::unique_ptr<LegacyNode> node = start_node();
    if (node == nullptr) return nullptr;
    (void)settle(*node);
    EXPECT_TRUE(node->send(wire::Request{wire::Request::Open{.place = wire::Place::Day}}));
    (void)settle(*node);
    return node;
  }

  // Opens the store file again once the node has let it go.
  void reopen() {
    // This goes through the same kind of handle the fixture held before start_node, so the task
    // helpers that work on store_ can be used again.
    auto opened = store::admission::open(dir_.file("kova.sqlite3"));
    ASSERT_TRUE(opened.has_value());
    store_.emplace(std::move(*opened));
  }

  // Polls until the node has no pending job; the screens shown meanwhile.
  static std::vector<Show> settle(LegacyNode& node) {
    // Running out of kPatience is not reported here: the screens gathered so far are returned, and
    // the size checks in the tests catch a missing one.
    std::vector<Show> shows;
    const auto deadline = Clock::now() + kPatience;
    // The body runs at least once, so a screen that needed no job is still collected. Pending jobs
    // are counted after the poll, because applying one result can start another job, as a creation
    // on the open day starts a day read.
    do {
      std::vector<wire::Event> events;
      node.poll(events);
      for (wire::Event& event : events) {
        if (auto* show = std::get_if<Show>(&event.v)) shows.push_back(std::move(*show));
      }
      if (node.pending_jobs() == 0) break;
      std::this_thread::sleep_for(2ms);
    } while (Clock::now() < deadline);
    return shows;
  }

  ScopedDataDir data_{dir_.path()};
  std::optional<std::string> saved_zone_;
};

wire::Request say(std::string text) {
  return wire::Request{wire::Request::Say{.text = std::move(text)}};
}

// The action carries the version of the screen it was offered on. Pass the Show that really holds
// the action: the same undo sent a second time is refused as Stale.
wire::Request act(const types::ActionId& id, const Show& on) {
  return wire::Request{wire::Request::Act{.action = id, .version = on.version}};
}

// The action of `view` whose verb is `verb`.
std::optional<types::ActionId> action_named(const wire::NodeView& view, std::string_view verb) {
  // The match is on the verb shown to the user, so rewording a button in the screens breaks the
  // tests that look for it.
  for (const wire::Action& action : view.actions) {
    if (action.verb == verb) return action.id.checked().value();
  }
  return std::nullopt;
}

std::vector<std::string> column_titles(const wire::NodeView& view) {
  std::vector<std::string> out;
  // A view without a column and one with no rows both give an empty list, so tests that care about
  // the difference check view.column themselves.
  if (view.column) {
    for (const types::Row& row : view.column->rows) out.push_back(row.title);
  }
  return out;
}

TEST_F(DayScreenTest, OpeningTheDayShowsTheStoredTasks) {
  (void)create_task("Хлеб");
  // Four tasks are made: one is completed, one removed, two stay open. This gives the screen one
  // task for each treatment it has to show.
  complete_task(create_task("Почта"));
  remove_task(create_task("Лишнее"));
  (void)create_task("Звонок");

  struct Case {
    const char* name;
    wire::Request request;
  };
  // Opening the place and typing its name must lead to the same screen, as the loop applies the
  // same checks to both.
  const Case cases[] = {
      {"open day", wire::Request{wire::Request::Open{.place = wire::Place::Day}}},
      {"the palette's day", wire::Request{wire::Request::Say{.text = "День"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The node of the previous round is destroyed at the end of the loop body, so each round
    // starts a new host on the unchanged tasks.
    std::unique_ptr<LegacyNode> node = start_node();
    ASSERT_NE(node, nullptr);
    // The opening's day read ends without replacing the home line.
    const std::vector<Show> opening = settle(*node);
    ASSERT_EQ(opening.size(), 1u);
    EXPECT_EQ(opening[0].view.line.text, kHomeLine);

    ASSERT_TRUE(node->send(c.request).has_value());
    // The send has queued one day read; its answer reaches the screen through the polls in settle.
    EXPECT_EQ(node->pending_jobs(), 1u);
    const std::vector<Show> shows = settle(*node);
    ASSERT_EQ(shows.size(), 1u);
    const wire::NodeView& view = shows[0].view;
    EXPECT_EQ(view.kind, wire::NodeView::Kind::List);
    EXPECT_EQ(view.name, "Суббота, 1 марта");
    // No desktop calendar: the local calendar document, empty, is read.
    EXPECT_EQ(view.caption, "Сегодня · событий нет");
    // The line counts open tasks: four created, less one removed and one completed, leaves 2, and
    // the first of them is named.
    EXPECT_EQ(view.line, (wire::Line{.text = "На сегодня 2 задачи. Первая — Хлеб.",
                                     .mark = wire::Mark::None}));
    // Completed tasks come after the open ones, so "Почта", created second, is last. The removed
    // "Лишнее" is not listed.
    EXPECT_EQ(column_titles(view), (std::vector<std::string>{"Хлеб", "Звонок", "Почта"}));
    ASSERT_TRUE(view.column && view.column->rows[2].check);
    EXPECT_TRUE(view.column->rows[2].check->done);
    // The version on the screen is the node's current generation of offers, which is what makes
    // the row's open action below acceptable.
    EXPECT_EQ(shows[0].version, node->offers().generation());

    // Opening a row shows the task editor on that task.
    ASSERT_TRUE(view.column->rows[0].open.has_value());
    ASSERT_TRUE(node->send(wire::Request{wire::Request::Act{
                               .action = view.column->rows[0].open->checked().value(),
                               .version = shows[0].version}})
                    .has_value());
    const std::vector<Show> after = settle(*node);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].view.kind, wire::NodeView::Kind::Object);
    EXPECT_EQ(after[0].view.name, "Хлеб");
    EXPECT_EQ(after[0].view.line.text, "Изменения пока не сохранены.");
  }
}

TEST_F(DayScreenTest, ATypedTaskForTomorrowIsCreatedWithItsReceipt) {
  std::unique_ptr<LegacyNode> node = start_node();
  ASSERT_NE(node, nullptr);
  (void)settle(*node);

  // The command mixes the title with the day. The checks below show that "на завтра" is taken out
  // of the title and turned into the task's date.
  ASSERT_TRUE(node->send(say("создай задачу купить хлеб на завтра")).has_value());
  EXPECT_EQ(node->pending_jobs(), 1u);
  const std::vector<Show> created = settle(*node);
  ASSERT_EQ(created.size(), 1u);
  const wire::NodeView& reply = created[0].view;
  // Away from the day screen the answer is an acknowledgement of its own; with the day open, the
  // same command shows the list again.
  EXPECT_EQ(reply.kind, wire::NodeView::Kind::Ack);
  EXPECT_EQ(reply.line, (wire::Line{.text = "Записал.", .mark = wire::Mark::Done}));
  // The receipt offers both undo and open here, since the day with the new task is not on the
  // screen.
  ASSERT_TRUE(reply.receipt && reply.receipt->undo && reply.receipt->open);
  EXPECT_EQ(reply.receipt->operation, "Задача создана");
  EXPECT_EQ(reply.receipt->title, "купить хлеб");
  // A day without a time: the meta names the day alone.
  EXPECT_EQ(reply.receipt->meta, "Воскресенье, 2 марта");

  // The task is tomorrow's.
  node.reset();
  // The node is gone by now, so what is read is what was stored, not what the screen said.
  reopen();
  auto tasks = task_storage::current_task_projections(*store_);
  ASSERT_TRUE(tasks && tasks->size() == 1u);
  EXPECT_EQ((*tasks)[0].title.str(), "купить хлеб");
  EXPECT_EQ(contracts::format_date((*tasks)[0].day_id), "2025-03-02");
  // A day given without an hour must stay without one, rather than become midnight or the current
  // time.
  EXPECT_FALSE((*tasks)[0].due_at.has_value());
}

TEST_F(DayScreenTest, TheUndoOfACreationDeletesTheTask) {
  std::unique_ptr<LegacyNode> node = start_node();
  ASSERT_NE(node, nullptr);
  (void)settle(*node);
  ASSERT_TRUE(node->send(say("создай задачу купить хлеб")).has_value());
  const std::vector<Show> created = settle(*node);
  ASSERT_EQ(created.size(), 1u);
  ASSERT_TRUE(created[0].view.receipt && created[0].view.receipt->undo);

  // The undo is an ordinary action on the receipt, so it is sent with the version of the screen
  // that showed the receipt.
  ASSERT_TRUE(
      node->send(act(created[0].view.receipt->undo->checked().value(), created[0])).has_value());
  const std::vector<Show> undone = settle(*node);
  ASSERT_EQ(undone.size(), 1u);
  EXPECT_EQ(undone[0].view.line, (wire::Line{.text = "Удалил.", .mark = wire::Mark::Done}));
  ASSERT_TRUE(undone[0].view.receipt);
  // The answer to an undo has a receipt too, and its tone marks a removal.
  EXPECT_EQ(undone[0].view.receipt->tone, wire::Tone::Removed);
  // An offer is taken once.
  EXPECT_EQ(node->send(act(created[0].view.receipt->undo->checked().value(), created[0])).error(),
            wire::Refusal::Stale);

  node.reset();
  reopen();
  auto tasks = task_storage::current_task_projections(*store_);
  // Deletion keeps the row: there is still one task, now with removed_at set.
  ASSERT_TRUE(tasks && tasks->size() == 1u);
  EXPECT_TRUE((*tasks)[0].removed_at.has_value());
}

TEST_F(DayScreenTest, OnTheDayACreationAndAToggleShowTheDayAgainWithTheirLine) {
  // The day is opened first because the answer depends on it: here a creation comes back as the
  // day list with the receipt attached.
  std::unique_ptr<LegacyNode> node = start_node_on_the_day();
  ASSERT_NE(node, nullptr);

  ASSERT_TRUE(node->send(say("создай задачу хлеб")).has_value());
  const std::vector<Show> created = settle(*node);
  // One screen is expected although the creation is followed by a day read; the result is held
  // until the list can be shown with it.
  ASSERT_EQ(created.size(), 1u);
  const wire::NodeView& day = created[0].view;
  EXPECT_EQ(day.kind, wire::NodeView::Kind::List);
  EXPECT_EQ(day.line, (wire::Line{.text = "Записал.", .mark = wire::Mark::Done}));
  EXPECT_EQ(column_titles(day), (std::vector<std::string>{"хлеб"}));
  // The receipt rides on the day; the day is already open, the undo is offered.
  ASSERT_TRUE(day.receipt);
  EXPECT_EQ(day.receipt->operation, "Задача создана");
  EXPECT_FALSE(day.receipt->open);
  EXPECT_TRUE(day.receipt->undo);

  ASSERT_TRUE(day.column && !day.column->rows.empty() && day.column->rows[0].check);
  // The check box action belongs to the screen made by the creation, so it goes with that screen's
  // version, not the one of the day opened at the start.
  ASSERT_TRUE(
      node->send(act(day.column->rows[0].check->action.checked().value(), created[0])).has_value());
  const std::vector<Show> toggled = settle(*node);
  ASSERT_EQ(toggled.size(), 1u);
  EXPECT_EQ(toggled[0].view.kind, wire::NodeView::Kind::List);
  EXPECT_EQ(toggled[0].view.line, (wire::Line{.text = "Отметил: хлеб.", .mark = wire::Mark::Done}));
  // The engine stamps the completion with the system's clock, not the
  // node's, so the store says whether it was done.
  node.reset();
  reopen();
  auto tasks = task_storage::current_task_projections(*store_);
  ASSERT_TRUE(tasks && tasks->size() == 1u);
  EXPECT_EQ((*tasks)[0].state, contracts::day::TaskState::Completed);
  // One toggle leaves the new task at revision 1. Edits name the revision they were based on,
  // which is how a save over a changed task is noticed.
  EXPECT_EQ((*tasks)[0].task_revision, 1u);
}

TEST_F(DayScreenTest, TwoCreationsEndingBeforeEitherDayReadEachShowTheirOwnReceipt) {
  std::unique_ptr<LegacyNode> node = start_node_on_the_day();
  ASSERT_NE(node, nullptr);

  // There is no settle between the two sends, so both creations are outstanding together.
  ASSERT_TRUE(node->send(say("создай задачу хлеб")).has_value());
  ASSERT_TRUE(node->send(say("создай задачу молоко")).has_value());
  // Both results are taken before the node polls and applied together, so
  // both day reads are asked for before either is answered.
  std::vector<JobResult> results;
  // The results are taken straight from the host's queue, since a poll could apply the first and
  // start its day read before the second arrived. The deadline keeps a lost result from hanging
  // the test.
  const auto deadline = Clock::now() + kPatience;
  while (results.size() < 2 && Clock::now() < deadline) {
    if (std::optional<JobResult> result = node->host().results()->try_recv()) {
      results.push_back(*std::move(result));
    } else {
      std::this_thread::sleep_for(2ms);
    }
  }
  ASSERT_EQ(results.size(), 2u);
  for (JobResult& result : results) node->apply_job_result(std::move(result));

  const std::vector<Show> days = settle(*node);
  // Two day reads give two screens. If the receipt were kept in a single place, the second
  // creation would overwrite the first and both screens would name "молоко".
  ASSERT_EQ(days.size(), 2u);
  const char* const titles[] = {"хлеб", "молоко"};
  for (std::size_t i = 0; i < days.size(); ++i) {
    SCOPED_TRACE(titles[i]);
    const wire::NodeView& day = days[i].view;
    EXPECT_EQ(day.kind, wire::NodeView::Kind::List);
    EXPECT_EQ(day.line, (wire::Line{.text = "Записал.", .mark = wire::Mark::Done}));
    ASSERT_TRUE(day.receipt);
    EXPECT_EQ(day.receipt->operation, "Задача создана");
    EXPECT_EQ(day.receipt->title, titles[i]);
    EXPECT_TRUE(day.receipt->undo);
  }

  // The undo on the last screen takes back the second task only.
  ASSERT_TRUE(node->send(act(days[1].view.receipt->undo->checked().value(), days[1])).has_value());
  // The undo was sent from the second screen, so "молоко" goes and "хлеб" remains in the list.
  const std::vector<Show> undone = settle(*node);
  ASSERT_EQ(undone.size(), 1u);
  EXPECT_EQ(column_titles(undone[0].view), (std::vector<std::string>{"хлеб"}));
  node.reset();
  reopen();
  auto tasks = task_storage::current_task_projections(*store_);
  ASSERT_TRUE(tasks && tasks->size() == 2u);
  for (const contracts::day::TaskProjection& task : *tasks) {
    // The equality checks both directions at once: "молоко" must have removed_at and "хлеб" must
    // not.
    EXPECT_EQ(task.removed_at.has_value(), task.title.str() == "молоко") << task.title.str();
  }
}

TEST_F(DayScreenTest, TheTaskEditorReviewsAndSavesAnEdit) {
  (void)create_task("Хлеб");
  std::unique_ptr<LegacyNode> node = start_node();
  ASSERT_NE(node, nullptr);
  (void)settle(*node);
  ASSERT_TRUE(node->send(wire::Request{wire::Request::Open{.place = wire::Place::Day}}));
  const std::vector<Show> day = settle(*node);
  ASSERT_EQ(day.size(), 1u);
  ASSERT_TRUE(day[0].view.column && day[0].view.column->rows[0].open);
  ASSERT_TRUE(
      node->send(act(day[0].view.column->rows[0].open->checked().value(), day[0])).has_value());
  const std::vector<Show> editor = settle(*node);
  ASSERT_EQ(editor.size(), 1u);
  ASSERT_TRUE(editor[0].view.body);
  // The body holds one of several kinds of content; a null here means the screen is not an editor
  // with fields.
  const auto* fields = std::get_if<std::vector<types::Field>>(&editor[0].view.body->v);
  ASSERT_TRUE(fields != nullptr && fields->size() == 2u);

  // Only the editor's own field ids are taken.
  EXPECT_EQ(node->send(wire::Request{wire::Request::Fill{
                           .field = *types::FieldId::try_from("task.title.x"), .value = "X"}})
                .error(),
            wire::Refusal::Stale);
  // A Fill names its field and carries no version. The review action below is still sent with
  // editor[0], so typing does not make the editor's offers stale.
  ASSERT_TRUE(node->send(wire::Request{
      wire::Request::Fill{.field = (*fields)[0].id.checked().value(), .value = "Хлеб и молоко"}}));

  const auto review_id = action_named(editor[0].view, "Проверить");
  ASSERT_TRUE(review_id);
  ASSERT_TRUE(node->send(act(*review_id, editor[0])).has_value());
  const std::vector<Show> review = settle(*node);
  ASSERT_EQ(review.size(), 1u);
  // Review is a question and saves nothing yet; the edit is written by the action on this screen.
  EXPECT_EQ(review[0].view.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(review[0].view.line.text, "Сохранить изменения задачи?");

  // "back" from the review returns to the editor on the same draft.
  ASSERT_TRUE(node->send(wire::Request{wire::Request::Back{}}).has_value());
  const std::vector<Show> again = settle(*node);
  ASSERT_EQ(again.size(), 1u);
  // The returned editor must hold the typed text, not the stored title "Хлеб", which would mean
  // the draft was rebuilt from the task.
  const auto* kept = std::get_if<std::vector<types::Field>>(&again[0].view.body->v);
  ASSERT_TRUE(kept != nullptr);
  EXPECT_EQ((*kept)[0].value, "Хлеб и молоко");

  // The action is looked up again on the new screen, because the editor shown after going back has
  // its own version.
  ASSERT_TRUE(node->send(act(*action_named(again[0].view, "Проверить"), again[0])).has_value());
  const std::vector<Show> second = settle(*node);
  ASSERT_EQ(second.size(), 1u);
  const auto save_id = action_named(second[0].view, "Сохранить");
  ASSERT_TRUE(save_id);
  ASSERT_TRUE(node->send(act(*save_id, second[0])).has_value());
  const std::vector<Show> saved = settle(*node);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].view.line, (wire::Line{.text = "Изменил задачу.", .mark = wire::Mark::Done}));
  // After the save the day is shown, and its column already has the new title.
  EXPECT_EQ(column_titles(saved[0].view), (std::vector<std::string>{"Хлеб и молоко"}));
}

TEST_F(DayScreenTest, ASaveOverAChangedTaskGoesBackToTheEditorWithTheTypedText) {
  // The projection is kept for its task id and for the completion made behind the node's back
  // later on.
  const contracts::day::TaskProjection bread = create_task("Хлеб");
  std::unique_ptr<LegacyNode> node = start_node();
  ASSERT_NE(node, nullptr);
  (void)settle(*node);
  ASSERT_TRUE(node->send(wire::Request{wire::Request::Open{.place = wire::Place::Day}}));
  const std::vector<Show> day = settle(*node);
  ASSERT_EQ(day.size(), 1u);
  ASSERT_TRUE(
      node->send(act(day[0].view.column->rows[0].open->checked().value(), day[0])).has_value());
  const std::vector<Show> editor = settle(*node);
  ASSERT_EQ(editor.size(), 1u);
  const auto& fields = std::get<std::vector<types::Field>>(editor[0].view.body->v);
  ASSERT_TRUE(node->send(wire::Request{
      wire::Request::Fill{.field = fields[0].id.checked().value(), .value = "Хлеб и молоко"}}));
  ASSERT_TRUE(node->send(act(*action_named(editor[0].view, "Проверить"), editor[0])).has_value());
  const std::vector<Show> review = settle(*node);
  ASSERT_EQ(review.size(), 1u);

  // Meanwhile the task is marked done elsewhere: the edit names a revision
  // the task no longer has.
  reopen();
  // Here the node is still running, so the test's handle and the host are on the same file. The
  // completion moves the task on after the editor took its draft.
  complete_task(bread);

  ASSERT_TRUE(node->send(act(*action_named(review[0].view, "Сохранить"), review[0])).has_value());
  const std::vector<Show> failed = settle(*node);
  ASSERT_EQ(failed.size(), 1u);
  // The refused save shows the editor again instead of the day, so the user can go on from the
  // typed text.
  EXPECT_EQ(failed[0].view.kind, wire::NodeView::Kind::Object);
  EXPECT_EQ(failed[0].view.line.text, "Не сохранил. Изменения остались в редакторе.");
  const auto& kept = std::get<std::vector<types::Field>>(failed[0].view.body->v);
  EXPECT_EQ(kept[0].value, "Хлеб и молоко");
  // The stored title is unchanged: the refused edit wrote nothing to it.
  EXPECT_EQ(task_projection(bread.task_id)->title.str(), "Хлеб");
}

}  // namespace
}  // namespace kova::node_host::testing
