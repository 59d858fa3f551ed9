// The first typed request end to end: the real kovad, at a fixed local time
// (Debian's libfaketime, a fixed TZ), takes "создай задачу купить хлеб на
// завтра", shows its progress and the creation reply with its receipt, and
// leaves a task of tomorrow without a due in the store file, where it stays
// across a restart; a task with a clock time keeps its due.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "kova/contracts/day.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/store/admission.h"
#include "kova/task_storage/current_tasks.h"
#include "kova/wire/message.h"
#include "kovad_fixture.h"

namespace kova::daemon::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kFakeTime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";
constexpr std::string_view kRequest = "создай задачу купить хлеб на завтра";

// A fixed time in Moscow (UTC+3, no clock changes); by default 09:30 on
// Tuesday 15 December 2026.
std::vector<std::string> fixed_clock(std::string at = "2026-12-15 09:30:00") {
  std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
  if (const char* given = std::getenv("ASAN_OPTIONS")) asan += std::string(":") + given;
  return {"LD_PRELOAD=" + std::string(kFakeTime), "FAKETIME=@" + at,
          "FAKETIME_DONT_FAKE_MONOTONIC=1", "TZ=Europe/Moscow", asan};
}

// The event of a frame, or none for any other frame.
std::optional<wire::Event> event_of(const std::string& frame) {
  auto message = wire::parse_node_message(frame);
  if (!message) return std::nullopt;
  auto* event = std::get_if<wire::NodeMessage::Event>(&message->v);
  if (event == nullptr) return std::nullopt;
  return event->event;
}

struct Row {
  std::string state;
  std::string receipt_outcome;
  std::string day_id;
  std::int64_t day_revision = 0;
  std::int64_t task_revision = 0;
  std::string projection;
};

// The task versions of the store file with their journal rows.
std::vector<Row> task_rows(const std::filesystem::path& store) {
  std::vector<Row> rows;
  auto db = sql::Connection::open(store.string());
  if (!db) return rows;
  auto s = db->prepare(
      "SELECT j.state, json_extract(j.receipt_json, '$.outcome'), v.day_id, v.day_revision, "
      "v.task_revision, v.projection_json FROM task_versions AS v "
      "JOIN operation_journal AS j USING (operation_id) ORDER BY v.day_id, v.day_revision");
  if (!s) return rows;
  while (s->step().value_or(false)) {
    rows.push_back(Row{.state = s->column_text(0).value_or(""),
                       .receipt_outcome = s->column_text(1).value_or(""),
                       .day_id = s->column_text(2).value_or(""),
                       .day_revision = s->column_int64(3).value_or(-1),
                       .task_revision = s->column_int64(4).value_or(-1),
                       .projection = s->column_text(5).value_or("")});
  }
  return rows;
}

// The next screen shown on `client`, skipping every other frame.
std::optional<wire::Event::Show> next_show(Client& client) {
  for (int i = 0; i < 50; ++i) {
    const std::string frame = client.next(10s);
    if (frame.empty() || frame == "<end of stream>") return std::nullopt;
    auto event = event_of(frame);
    if (!event) continue;
    if (auto* show = std::get_if<wire::Event::Show>(&event->v)) return *show;
  }
  return std::nullopt;
}

class KovadCreateTask : public DaemonTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kFakeTime)) << "libfaketime is not installed";
    past_first_run();
  }
};

TEST_F(KovadCreateTask, ATypedTaskIsWrittenShownWithItsReceiptAndKeptAcrossARestart) {
  ASSERT_NO_FATAL_FAILURE(start(kKovad, fixed_clock()));
  std::vector<std::string> replayed;
  Client client = live(0, &replayed);
  // The working line names the first job in line: on a busy machine the
  // opening's day read may still be running, and the request would then
  // show under its stage. The request is sent once the node is idle.
  bool opening = false;
  const auto note_working = [&opening](const std::string& frame) {
    auto event = event_of(frame);
    if (!event) return;
    if (const auto* w = std::get_if<wire::Event::Working>(&event->v)) opening = w->active;
  };
  for (const std::string& frame : replayed) note_working(frame);
  for (int i = 0; opening && i < 50; ++i) {
    const std::string frame = client.next(10s);
    ASSERT_FALSE(frame.empty()) << "the opening did not end within the wait";
    note_working(frame);
  }
  ASSERT_FALSE(opening);
  client.send(5, say(std::string(kRequest)));

  // The request is taken, the working line names the job, the creation reply
  // follows, and the working line goes out.
  std::vector<wire::Event> events;
  bool accepted = false;
  std::optional<wire::Event::Show> reply;
  for (int i = 0; i < 50; ++i) {
    const std::string frame = client.next(10s);
    ASSERT_FALSE(frame.empty()) << "no reply within the wait";
    if (frame == R"({"kind":"accepted","request":5})") {
      accepted = true;
      continue;
    }
    auto event = event_of(frame);
    ASSERT_TRUE(event) << frame;
    if (auto* show = std::get_if<wire::Event::Show>(&event->v)) {
      reply = *show;
      continue;
    }
    events.push_back(*event);
    const auto* w = std::get_if<wire::Event::Working>(&event->v);
    if (reply && w != nullptr && !w->active) break;  // the working line after the reply
  }
  EXPECT_TRUE(accepted);
  ASSERT_TRUE(reply);

  // Progress: active with the job's stage before the reply (after what the
  // opening's day read left), inactive after it.
  std::vector<wire::Event::Working> working;
  for (const auto& event : events) {
    if (auto* w = std::get_if<wire::Event::Working>(&event.v)) working.push_back(*w);
  }
  ASSERT_GE(working.size(), 2u);
  const wire::Event::Working& busy = working[working.size() - 2];
  EXPECT_TRUE(busy.active);
  EXPECT_EQ(busy.stage, std::optional<std::string>("Записываю задачу"));
  EXPECT_EQ(busy.said, std::optional<std::string>(std::string(kRequest)));
  EXPECT_FALSE(working.back().active);

  const wire::NodeView& view = reply->view;
  EXPECT_EQ(view.kind, wire::NodeView::Kind::Ack);
  EXPECT_EQ(view.line.text, "Записал.");
  EXPECT_EQ(view.line.mark, wire::Mark::Done);
  EXPECT_TRUE(view.actions.empty());
  ASSERT_TRUE(view.receipt);
  EXPECT_EQ(view.receipt->tone, wire::Tone::Created);
  EXPECT_EQ(view.receipt->operation, "Задача создана");
  EXPECT_EQ(view.receipt->title, "купить хлеб");
  // "на завтра" names a day and no time: tomorrow's task, without a due.
  EXPECT_EQ(view.receipt->meta, std::optional<std::string>("Среда, 16 декабря"));
  EXPECT_TRUE(view.receipt->open);
  EXPECT_TRUE(view.receipt->undo);
  EXPECT_EQ(reply->turn.said, std::optional<std::string>(std::string(kRequest)));

  // With a clock time the due stays.
  client.send(6, say("создай задачу позвонить маме завтра в 9"));
  const auto timed = next_show(client);
  ASSERT_TRUE(timed);
  EXPECT_EQ(timed->view.line.text, "Записал.");
  ASSERT_TRUE(timed->view.receipt);
  EXPECT_EQ(timed->view.receipt->title, "позвонить маме");
  EXPECT_EQ(timed->view.receipt->meta, std::optional<std::string>("16 декабря, 09:00"));

  EXPECT_EQ(quit_daemon(), 0);

  // The store file: two succeeded operations, the tasks' first versions on
  // tomorrow's day, the day's first two revisions.
  auto rows = task_rows(store_path());
  ASSERT_EQ(rows.size(), 2u);
  for (const Row& row : rows) {
    EXPECT_EQ(row.state, "succeeded");
    EXPECT_EQ(row.receipt_outcome, "succeeded");
    EXPECT_EQ(row.day_id, "2026-12-16");
    EXPECT_EQ(row.task_revision, 0);
  }
  EXPECT_EQ(rows[0].day_revision, 1);
  EXPECT_EQ(rows[1].day_revision, 2);
  EXPECT_NE(rows[0].projection.find(R"("title":"купить хлеб")"), std::string::npos)
      << rows[0].projection;
  EXPECT_NE(rows[0].projection.find(R"("dueAt":null)"), std::string::npos) << rows[0].projection;
  EXPECT_NE(rows[1].projection.find(R"("dueAt":"2026-12-16T06:00:00Z")"), std::string::npos)
      << rows[1].projection;

  // A restart at 09:00 of that day lists the day-only task as open and not
  // overdue.
  ASSERT_NO_FATAL_FAILURE(start(kKovad, fixed_clock("2026-12-16 09:00:00")));
  {
    Client day_client = live(0);
    day_client.send(5, wire::Request{wire::Request::Open{.place = wire::Place::Day}});
    std::optional<wire::Event::Show> day;
    for (int i = 0; i < 5 && !(day && day->view.column); ++i) day = next_show(day_client);
    ASSERT_TRUE(day && day->view.column);
    EXPECT_EQ(day->view.name, std::optional<std::string>("Среда, 16 декабря"));
    const types::Row* bread = nullptr;
    for (const types::Row& row : day->view.column->rows) {
      if (row.title == "купить хлеб") bread = &row;
    }
    ASSERT_NE(bread, nullptr);
    ASSERT_TRUE(bread->check);
    EXPECT_FALSE(bread->check->done);
    EXPECT_EQ(bread->detail, std::nullopt);
  }
  EXPECT_EQ(quit_daemon(), 0);
  auto store = store::admission::open(store_path().string());
  ASSERT_TRUE(store.has_value());
  auto tasks = task_storage::current_task_projections(*store);
  ASSERT_TRUE(tasks.has_value());
  ASSERT_EQ(tasks->size(), 2u);
  EXPECT_EQ((*tasks)[0].title.str(), "купить хлеб");
  EXPECT_EQ(contracts::format_date((*tasks)[0].day_id), "2026-12-16");
  EXPECT_FALSE((*tasks)[0].due_at.has_value());
  EXPECT_EQ((*tasks)[0].state, contracts::day::TaskState::Open);
  EXPECT_EQ(task_rows(store_path()).size(), 2u);
}

}  // namespace
}  // namespace kova::daemon::testing
