#include "kova/session/empty_state.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kova::session {
namespace {

using types::Row;
using types::StatusKind;
using wire::Art;
using wire::Mark;
using Kind = wire::NodeView::Kind;
using View = wire::NodeView;

View screen(Kind kind, std::optional<std::string> name, std::string line = "",
            Mark mark = Mark::None) {
  return View{.kind = kind, .name = std::move(name), .line = {std::move(line), mark}};
}

Row row(std::string title, std::optional<StatusKind> status = std::nullopt) {
  Row out;
  out.title = std::move(title);
  if (status) out.status = types::RowStatus{*status, "статус"};
  return out;
}

View with_rows(View view, std::vector<Row> rows) {
  view.rows = std::move(rows);
  return view;
}

View with_hint(View view, std::string hint) {
  view.hint = std::move(hint);
  view.column = wire::Column{.title = "Задачи на сегодня"};
  return view;
}

View with_groups(View view, std::vector<Row> rows) {
  view.body = types::Body{std::vector<types::RowGroup>{{.title = "Шаги", .rows = std::move(rows)}}};
  return view;
}

struct EmptyCase {
  const char* label;
  View view;
  std::optional<EmptyState> state;
  std::optional<Art> art;           // after apply_empty_state
  std::optional<std::string> text;  // the text body it sets
  std::optional<std::string> name;  // the name after apply_empty_state
};

TEST(EmptyState, ClassifiesAndDresses) {
  const std::string notes = "Скажите «Кова, запиши заметку план на завтра» — и она появится здесь.";
  const std::string tasks =
      "Скажите «Кова, напомни в девять вечера позвонить маме» — и задача появится здесь.";
  const std::string calendar =
      "Скажите «Кова, добавь встречу с юристом в 19:00» — и событие появится здесь.";
  const std::string lists = "Покупки, дела, вещи в дорогу — создайте первый список.";
  const EmptyCase cases[] = {
      {"notes", screen(Kind::List, "Заметки"), EmptyState::Notes, Art::Notes, notes, "Заметки"},
      {"tasks by hint, empty column",
       with_hint(screen(Kind::List, "Суббота"), "Какую задачу добавить?"), EmptyState::Tasks,
       Art::TaskList, tasks, "Суббота"},
      {"week, mark none", screen(Kind::List, "Неделя"), EmptyState::Calendar, Art::Planning,
       calendar, "Неделя"},
      {"month", screen(Kind::Answer, "Месяц"), EmptyState::Calendar, Art::Planning, calendar,
       "Месяц"},
      {"day", screen(Kind::List, "День"), EmptyState::Calendar, Art::Planning, calendar, "День"},
      {"week loading", screen(Kind::List, "Неделя", "Читаю", Mark::Loading), std::nullopt,
       std::nullopt, std::nullopt, "Неделя"},
      {"calendar whatever the mark", screen(Kind::List, "Календарь", "Нет", Mark::Failed),
       EmptyState::Calendar, Art::Planning, calendar, "Календарь"},
      {"mail without name", screen(Kind::List, std::nullopt, "Во входящих пусто."),
       EmptyState::Mail, Art::CaughtUp, "Новые письма появятся здесь.", "Почта"},
      {"mail keeps its name", screen(Kind::Answer, "Входящие", "Во входящих пусто."),
       EmptyState::Mail, Art::CaughtUp, "Новые письма появятся здесь.", "Входящие"},
      {"people", screen(Kind::List, "Люди"), EmptyState::People, Art::Chats,
       "Люди, которых вы добавите, появятся здесь.", "Люди"},
      {"lists without rows", screen(Kind::List, "Списки", "Списков пока нет."), EmptyState::Lists,
       Art::TaskList, lists, "Списки"},
      {"lists with a row",
       with_rows(screen(Kind::List, "Списки", "Списков пока нет."), {row("Покупки")}), std::nullopt,
       std::nullopt, std::nullopt, "Списки"},
      {"urgent without name", screen(Kind::Answer, std::nullopt, "На сегодня срочных задач нет."),
       EmptyState::Urgent, Art::CaughtUp, "Срочное появится здесь, как только будет.",
       "Утренний обзор"},
      {"first match wins", screen(Kind::List, "Заметки", "Списков пока нет."), EmptyState::Notes,
       Art::Notes, notes, "Заметки"},
      {"object is never empty", screen(Kind::Object, "Заметки"), std::nullopt, std::nullopt,
       std::nullopt, "Заметки"},
      {"column with rows",
       [] {
         View v = with_hint(screen(Kind::List, "Суббота"), "Какую задачу добавить?");
         v.column->rows.push_back(row("Хлеб"));
         return v;
       }(),
       std::nullopt, std::nullopt, std::nullopt, "Суббота"},
      {"unknown empty screen", screen(Kind::List, "Проекты", "Пусто."), std::nullopt, std::nullopt,
       std::nullopt, "Проекты"},
      // Pictures of screens that are not empty.
      {"failed on ack", screen(Kind::Ack, std::nullopt, "Не записал.", Mark::Failed), std::nullopt,
       std::nullopt, std::nullopt, std::nullopt},
      {"failed on object", screen(Kind::Object, "Заметка", "Не открыл.", Mark::Failed),
       std::nullopt, Art::Trouble, std::nullopt, "Заметка"},
      {"access", screen(Kind::Answer, std::nullopt, "Нужен доступ.", Mark::Access), std::nullopt,
       Art::Permissions, std::nullopt, std::nullopt},
      {"done keeps no art", screen(Kind::Ack, std::nullopt, "Записал.", Mark::Done), std::nullopt,
       std::nullopt, std::nullopt, std::nullopt},
      {"update", screen(Kind::Setup, "Обновление Ковы"), std::nullopt, Art::Update, std::nullopt,
       "Обновление Ковы"},
      {"permissions asking",
       with_rows(screen(Kind::Setup, "Разрешения"),
                 {row("Микрофон", StatusKind::Granted), row("Экран", StatusKind::Denied)}),
       std::nullopt, Art::Permissions, std::nullopt, "Разрешения"},
      {"permissions all granted",
       with_rows(screen(Kind::Setup, "Разрешения"), {row("Микрофон", StatusKind::Granted)}),
       std::nullopt, std::nullopt, std::nullopt, "Разрешения"},
      {"first start: microphone granted, brain asks",
       with_rows(screen(Kind::Setup, "Первый запуск"),
                 {row("Микрофон", StatusKind::Granted), row("Мозг", StatusKind::Ask)}),
       std::nullopt, Art::Brain, std::nullopt, "Первый запуск"},
      {"first start: microphone check without status",
       with_rows(screen(Kind::Setup, "Первый запуск"),
                 {row("Мозг · Qwen 4B", StatusKind::Working), row("Проверка микрофона")}),
       std::nullopt, Art::Microphone, std::nullopt, "Первый запуск"},
      {"first start: rows of body groups",
       with_groups(screen(Kind::Setup, "Первый запуск"),
                   {row("Мозг", StatusKind::Granted), row("Мозг · Qwen 4B", StatusKind::Denied)}),
       std::nullopt, Art::Brain, std::nullopt, "Первый запуск"},
      {"first start: all granted",
       with_rows(
           screen(Kind::Setup, "Первый запуск", "Ошибка", Mark::Failed),
           {row("Микрофон", StatusKind::Granted), row("Мозг", StatusKind::Granted), row("Голос")}),
       std::nullopt, Art::Ready, std::nullopt, "Первый запуск"},
  };
  for (const EmptyCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(empty_state_of(c.view), c.state);
    View view = c.view;
    apply_empty_state(view);
    EXPECT_EQ(view.art, c.art.transform([](Art a) { return std::string(wire::to_text(a)); }));
    EXPECT_EQ(view.name, c.name);
    if (c.text) {
      EXPECT_EQ(view.body, types::Body{*c.text});
    } else {
      EXPECT_EQ(view.body, c.view.body);
    }
    // Nothing else is touched.
    view.art = c.view.art;
    view.name = c.view.name;
    view.body = c.view.body;
    EXPECT_EQ(view, c.view);
  }
}

TEST(EmptyState, ExistingArtIsLeftAlone) {
  const View cases[] = {
      [] {
        View v = screen(Kind::List, std::nullopt, "Во входящих пусто.");
        v.art = "focus";
        return v;
      }(),
      [] {
        View v = screen(Kind::Object, "Заметка", "Не открыл.", Mark::Failed);
        v.art = "done";
        return v;
      }(),
  };
  for (const View& original : cases) {
    View view = original;
    apply_empty_state(view);
    EXPECT_EQ(view, original);
  }
}

}  // namespace
}  // namespace kova::session
