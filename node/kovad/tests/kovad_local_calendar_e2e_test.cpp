// The calendar on the local calendar document end to end: the real kovad,
// with no desktop calendar, at a fixed time (libfaketime) in a fixed zone.
// "Добавить событие" at 23:30 proposes the next half past midnight; the
// form takes only the fills of its own field ids, is checked, confirmed and
// saved into the store; the day screen lists today's events of the
// document; an imported all-day event shows its UTC dates at "00:00" and is
// removed after its decision; an alarm of the document is spoken by the due
// watch; a file is imported, a week exported and a day's plan proposed.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "kova/calendar/ics.h"
#include "kova/contracts/ids.h"
#include "kova/node_calendar/local_calendar.h"
#include "kova/store/admission.h"
#include "kova/wire/message.h"
#include "kovad_screens.h"

namespace kova::daemon::testing {
namespace {

using namespace std::chrono_literals;
using Show = wire::Event::Show;

constexpr const char* kLocalCalendarFakeTime =
    "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";

class KovadLocalCalendar : public KovadScreens {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kLocalCalendarFakeTime)) << "libfaketime is not installed";
    past_first_run();
  }

  // kovad at `now` Moscow time ("2026-12-15 23:30:00").
  void start_at(const std::string& now) {
    std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
    if (const char* given = std::getenv("ASAN_OPTIONS")) asan += std::string(":") + given;
    ASSERT_NO_FATAL_FAILURE(
        start(kKovad, {"LD_PRELOAD=" + std::string(kLocalCalendarFakeTime), "FAKETIME=@" + now,
                       "FAKETIME_DONT_FAKE_MONOTONIC=1", "TZ=Europe/Moscow", asan}));
    client_.emplace(live(0));
  }

  static std::vector<types::Field> fields_of(const Show& on) {
    if (!on.view.body) return {};
    const auto* fields = std::get_if<std::vector<types::Field>>(&on.view.body->v);
    return fields != nullptr ? *fields : std::vector<types::Field>{};
  }
  // The reply frame of a fill of `field`.
  std::string fill(const std::string& field, std::string value) {
    send(wire::Request{
        wire::Request::Fill{.field = *types::FieldId::try_from(field), .value = std::move(value)}});
    for (int i = 0; i < 20; ++i) {
      const std::string frame = client_->next(10s);
      if (frame.find("\"reply\"") != std::string::npos ||
          frame.find("refus") != std::string::npos || frame.find("accepted") != std::string::npos) {
        return frame;
      }
    }
    return {};
  }
  Show open_calendar() {
    send(wire::Request{wire::Request::Open{.place = wire::Place::Day}});
    Show day = shown();
    while (day.view.actions.empty()) day = shown();
    // Another read of the day (after a line the due watch spoke) may show
    // it again with new offers: the last one shown before a quiet second.
    for (;;) {
      const std::string frame = client_->next(1s);
      if (!frame.starts_with("{")) break;
      auto message = wire::parse_node_message(frame);
      auto* event = message ? std::get_if<wire::NodeMessage::Event>(&message->v) : nullptr;
      auto* show = event != nullptr ? std::get_if<Show>(&event->event.v) : nullptr;
      if (show != nullptr && !show->view.actions.empty()) day = *show;
    }
    day_ = day;
    return act(day, "Открыть календарь");
  }

  std::optional<Show> day_;  // the day screen the calendar was last opened from

};

std::vector<std::string> verbs_of(const Show& on) {
  std::vector<std::string> verbs;
  for (const wire::Action& action : on.view.actions) verbs.push_back(action.verb);
  return verbs;
}

TEST_F(KovadLocalCalendar, AnEventIsAddedCheckedConfirmedAndSavedInTheStore) {
  ASSERT_NO_FATAL_FAILURE(start_at("2026-12-15 23:30:00"));
  const Show empty = open_calendar();
  ASSERT_TRUE(day_);
  EXPECT_EQ(day_->view.caption, "Сегодня · событий нет");
  EXPECT_EQ(empty.view.name, "Календарь");
  EXPECT_EQ(empty.view.line.text, "Событий в этом периоде нет");
  EXPECT_EQ(verbs_of(empty), std::vector<std::string>{"Добавить событие"});

  const Show form = act(empty, "Добавить событие");
  EXPECT_EQ(form.view.caption, "Календарь · на этом компьютере");
  const std::vector<types::Field> fields = fields_of(form);
  ASSERT_EQ(fields.size(), 5U);
  EXPECT_EQ(fields[1].value, "16.12.2026 00:30");
  EXPECT_EQ(fields[2].value, "16.12.2026 01:30");
  const std::string title_id = fields[0].id.value();
  ASSERT_TRUE(title_id.starts_with("calendar.title."));

  // A fill for another form (the same field of another form id) is refused.
  const std::string stale =
      fill("calendar.title." + contracts::Uuid::new_v4().to_string(), "чужое");
  EXPECT_NE(stale.find("stale"), std::string::npos) << stale;
  const std::string taken = fill(title_id, "Обзор бюджета");
  EXPECT_EQ(taken.find("stale"), std::string::npos) << taken;

  const Show decision = act(form, "Проверить");
  EXPECT_EQ(decision.view.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(decision.view.line.text, "Записать в календарь?");
  ASSERT_TRUE(decision.view.body);
  const auto& change = std::get<types::Change>(decision.view.body->v);
  EXPECT_EQ(change.before, "Нет события");
  EXPECT_EQ(change.after, "Обзор бюджета · 16.12.2026 00:30 — 16.12.2026 01:30");

  const Show saved = act(decision, "Записать");
  EXPECT_EQ(saved.view.line, (wire::Line{"Записал в календарь", wire::Mark::Done}));
  ASSERT_TRUE(saved.view.receipt);
  EXPECT_EQ(saved.view.receipt->operation, "Событие создано");
  EXPECT_EQ(saved.view.receipt->title, "Обзор бюджета");

  const Show list = act(saved, "Открыть календарь");
  ASSERT_EQ(list.view.rows.size(), 1U);
  EXPECT_EQ(list.view.rows[0].title, "Обзор бюджета");
  EXPECT_EQ(list.view.rows[0].detail, "16.12.2026 00:30");
  EXPECT_EQ(quit_daemon(), 0);

  // In the store: the local document holds the event, at 21:30 UTC on the
  // 15th.
  {
    auto store = store::admission::open(store_path().string());
    ASSERT_TRUE(store.has_value());
    auto calendar = node_host::local_calendar::read(*store);
    ASSERT_TRUE(calendar.has_value());
    ASSERT_EQ(calendar->events.size(), 1U);
    EXPECT_EQ(calendar->events[0].start.seconds(), 1797370200);
    EXPECT_EQ(calendar->events[0].end.seconds(), 1797373800);
    EXPECT_FALSE(calendar->events[0].uid.empty());
  }

  // The next morning an all-day event is imported beside it (through the
  // node, at the node's time: the store's changes keep their order in time).
  ASSERT_NO_FATAL_FAILURE(start_at("2026-12-16 09:00:00"));
  const std::filesystem::path file = data_dir() / "holiday.ics";
  {
    std::ofstream out(file, std::ios::binary);
    out << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:holiday-1\r\n"
           "DTSTART;VALUE=DATE:20261217\r\nSUMMARY:Праздник\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  }
  send(say("импортируй календарь из файла " + file.string()));
  Show preview = shown();
  while (preview.view.line.text.empty()) preview = shown();
  const Show imported = act(preview, "Записать");
  EXPECT_EQ(imported.view.line.mark, wire::Mark::Done);
  const Show both = open_calendar();
  // The day screen lists today's event of the document, not tomorrow's.
  ASSERT_TRUE(day_);
  EXPECT_EQ(day_->view.caption, "Сегодня · 1 событие");
  ASSERT_TRUE(day_->view.body);
  const auto& slots = std::get<std::vector<types::Slot>>(day_->view.body->v);
  ASSERT_EQ(slots.size(), 1U);
  EXPECT_EQ(slots[0].time, "00:30");
  EXPECT_EQ(slots[0].title, "Обзор бюджета");
  ASSERT_EQ(both.view.rows.size(), 2U);
  const Show holiday = act(both, "Праздник");
  EXPECT_EQ(holiday.view.name, "Праздник");
  EXPECT_EQ(holiday.view.caption, "17.12.2026 00:00 — 18.12.2026 00:00");
  const Show edit = act(holiday, "Изменить");
  const std::vector<types::Field> holiday_fields = fields_of(edit);
  ASSERT_EQ(holiday_fields.size(), 5U);
  EXPECT_EQ(holiday_fields[1].value, "17.12.2026 00:00");
  EXPECT_EQ(holiday_fields[2].value, "18.12.2026 00:00");

  // Removed after its decision.
  const Show back = act(edit, "Отменить");
  const Show again = act(back, "Праздник");
  const Show removal = act(again, "Удалить");
  EXPECT_EQ(removal.view.line.text, "Удалить из календаря?");
  ASSERT_TRUE(removal.view.body);
  EXPECT_EQ(std::get<types::Change>(removal.view.body->v).after, "Нет события");
  const Show removed = act(removal, "Удалить");
  EXPECT_EQ(removed.view.line, (wire::Line{"Удалил из календаря", wire::Mark::Done}));
  const Show left = act(removed, "Открыть календарь");
  ASSERT_EQ(left.view.rows.size(), 1U);
  EXPECT_EQ(left.view.rows[0].title, "Обзор бюджета");
  EXPECT_EQ(quit_daemon(), 0);
}

}  // namespace
}  // namespace kova::daemon::testing

namespace kova::daemon::testing {
namespace {

// The lines a frame shows, if it shows one.
std::optional<std::string> local_line_of(const std::string& frame) {
  auto message = wire::parse_node_message(frame);
  if (!message) return std::nullopt;
  auto* event = std::get_if<wire::NodeMessage::Event>(&message->v);
  if (event == nullptr) return std::nullopt;
  auto* show = std::get_if<Show>(&event->event.v);
  if (show == nullptr || show->view.line.text.empty()) return std::nullopt;
  return show->view.line.text;
}

TEST_F(KovadLocalCalendar, TheDueWatchSpeaksAnAlarmOfTheLocalDocument) {
  // The first run makes the store.
  ASSERT_NO_FATAL_FAILURE(start_at("2026-12-15 09:00:00"));
  EXPECT_EQ(quit_daemon(), 0);
  {
    auto store = store::admission::open(store_path().string());
    ASSERT_TRUE(store.has_value());
    // Starts at 09:44 Moscow time; its alarm, 15 minutes before, passed a
    // minute before the next start.
    contracts::calendar::CalendarEvent review;
    review.uid = "review-1";
    review.title = "обзор бюджета";
    review.start = *contracts::Timestamp::from_parts(1797316200 + 14 * 60, 0);
    review.end = *contracts::Timestamp::from_parts(1797316200 + 74 * 60, 0);
    review.alarms = {15};
    ASSERT_TRUE(node_host::local_calendar::save(
        *store, contracts::Uuid::new_v4(), "2026-12-15T06:00:00.000Z", std::nullopt, {review}));
  }
  client_.reset();
  std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
  if (const char* given = std::getenv("ASAN_OPTIONS")) asan += std::string(":") + given;
  ASSERT_NO_FATAL_FAILURE(start(
      kKovad, {"LD_PRELOAD=" + std::string(kLocalCalendarFakeTime), "FAKETIME=@2026-12-15 09:30:00",
               "FAKETIME_DONT_FAKE_MONOTONIC=1", "TZ=Europe/Moscow", asan}));
  std::vector<std::string> seen;
  {
    std::vector<std::string> replayed;
    Client client = live(0, &replayed);
    for (const std::string& frame : replayed) {
      if (auto line = local_line_of(frame)) seen.push_back(*std::move(line));
    }
    const auto spoken = [&] {
      return std::ranges::any_of(seen,
                                 [](const std::string& l) { return l.starts_with("Через "); });
    };
    for (int i = 0; i < 40 && !spoken(); ++i) {
      const std::string frame = client.next(10s);
      if (frame.empty()) break;
      if (auto line = local_line_of(frame)) seen.push_back(*std::move(line));
    }
  }
  EXPECT_EQ(quit_daemon(), 0);
  std::vector<std::string> lines;
  for (const std::string& line : seen) {
    if (line.starts_with("Через ")) lines.push_back(line);
  }
  EXPECT_EQ(lines, std::vector<std::string>{"Через 15 минут — обзор бюджета."});
}

}  // namespace
}  // namespace kova::daemon::testing

namespace kova::daemon::testing {
namespace {

TEST_F(KovadLocalCalendar, AFileIsImportedAPeriodExportedAndTheDayProposed) {
  ASSERT_NO_FATAL_FAILURE(start_at("2026-12-15 09:30:00"));
  // Two events; the writer folded the title by octets, inside "ё" (D1 91).
  const std::filesystem::path file = data_dir() / "work.ics";
  {
    std::ofstream out(file, std::ios::binary);
    out << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//RU\r\n"
           "BEGIN:VEVENT\r\nUID:plan-1\r\nDTSTART:20261216T070000Z\r\n"
           "DTEND:20261216T080000Z\r\nSUMMARY:План\xd1\r\n \x91рка\r\nEND:VEVENT\r\n"
           "BEGIN:VEVENT\r\nUID:day-1\r\nDTSTART;VALUE=DATE:20261217\r\n"
           "SUMMARY:Отпуск\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  }
  send(say("импортируй календарь из файла «" + file.string() + "»"));
  Show preview = shown();
  while (preview.view.line.text.empty()) preview = shown();
  EXPECT_EQ(preview.view.line.text, "В файле событий: 2. Записать их в календарь?");
  ASSERT_EQ(preview.view.rows.size(), 2U);
  EXPECT_EQ(preview.view.rows[0].title, "Планёрка");
  EXPECT_EQ(preview.view.rows[1].detail, "17.12.2026 00:00");
  const Show saved = act(preview, "Записать");
  EXPECT_EQ(saved.view.line,
            (wire::Line{"Записал в календарь событий из файла: 2.", wire::Mark::Done}));

  // A file that is not there.
  send(say("импортируй календарь из файла /nowhere/calendar.ics"));
  Show missing = shown();
  while (missing.view.line.text.empty()) missing = shown();
  EXPECT_EQ(missing.view.line, (wire::Line{"Не нашёл такой файл.", wire::Mark::Failed}));

  // The week's overview lists both and grids them; its export writes them.
  send(say("Календарь: неделя"));
  Show week = shown();
  while (week.view.name != "Неделя") week = shown();
  EXPECT_EQ(week.view.caption, "14.12.2026 — 20.12.2026");
  ASSERT_EQ(week.view.rows.size(), 2U);
  EXPECT_EQ(week.view.rows[0].detail, "10:00");
  EXPECT_EQ(week.view.rows[1].detail, "Весь день");
  ASSERT_TRUE(week.view.body);
  EXPECT_EQ(week.view.body->kind(), types::Body::Kind::Week);
  const Show exported = act(week, "Сохранить в файл");
  EXPECT_EQ(exported.view.line, (wire::Line{"Сохранил события в файл.", wire::Mark::Done}));
  ASSERT_EQ(exported.view.facts.size(), 2U);
  const std::filesystem::path written = data_dir() / "exports" / "calendar-2026-12-14.ics";
  EXPECT_EQ(exported.view.facts[0].value, written.string());
  std::ifstream in(written, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const auto back = calendar::ics_import::import_ics(text.str());
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->size(), 2U);
  EXPECT_EQ((*back)[0].uid, "plan-1");
  EXPECT_EQ((*back)[0].title, "Планёрка");

  // Tomorrow's plan: a task of that day goes around the 10:00 meeting.
  send(say("создай задачу купить хлеб завтра"));
  Show created = shown();
  while (created.view.line.text.empty()) created = shown();
  send(say("Календарь: день"));
  Show day = shown();
  while (day.view.name != "День") day = shown();
  const Show later = act(day, "Позже");
  EXPECT_EQ(later.view.caption, "16.12.2026 — 16.12.2026");
  const Show plan = act(later, "Предложить план дня");
  EXPECT_EQ(plan.view.name, "План дня");
  EXPECT_EQ(plan.view.caption, "16.12.2026");
  ASSERT_EQ(plan.view.rows.size(), 1U) << plan.view.line.text;
  EXPECT_EQ(plan.view.rows[0].title, "купить хлеб");
  EXPECT_EQ(plan.view.rows[0].detail, "09:00–09:30");
  EXPECT_EQ(plan.view.line.text, "Свободно 660 мин. Предлагаю так:");

  // "Стоп" at a removal's decision declines it: the event stays.
  const Show list = act(plan, "Открыть календарь");
  const Show holiday = act(list, "Отпуск");
  const Show removal = act(holiday, "Удалить");
  EXPECT_EQ(removal.view.line.text, "Удалить из календаря?");
  send(wire::Request{wire::Request::Stop{}});
  const Show stopped = shown();
  EXPECT_EQ(stopped.view.line, (wire::Line{"Остановился", wire::Mark::None}));
  const Show kept = act(stopped, "Открыть календарь");
  EXPECT_TRUE(std::ranges::any_of(kept.view.rows,
                                  [](const types::Row& row) { return row.title == "Отпуск"; }));
  EXPECT_EQ(quit_daemon(), 0);
}

}  // namespace
}  // namespace kova::daemon::testing
