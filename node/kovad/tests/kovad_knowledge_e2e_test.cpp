// Notes, memory and people end to end: the real kovad on a temporary data
// folder lists notes a page at a time, saves one, remembers, recalls and
// deletes a memory after its question, and adds a person by name.
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kova/wire/message.h"
#include "kovad_fixture.h"

namespace kova::daemon::testing {
namespace {

using namespace std::chrono_literals;
using Show = wire::Event::Show;

class KovadKnowledge : public DaemonTest {
 protected:
  void SetUp() override { past_first_run(); }

  void start_kovad() {
    ASSERT_NO_FATAL_FAILURE(start(kKovad, {"TZ=Europe/Moscow"}));
    client_.emplace(live(0));
  }
  Show said(std::string text) {
    client_->send(++request_, say(std::move(text)));
    return shown();
  }

  // The next screen shown, skipping every other frame.
  std::optional<Show> next_show() {
    for (int i = 0; i < 50; ++i) {
      const std::string frame = client_->next(10s);
      if (frame.empty() || frame.starts_with("<")) return std::nullopt;
      auto message = wire::parse_node_message(frame);
      if (!message) continue;
      auto* event = std::get_if<wire::NodeMessage::Event>(&message->v);
      if (event == nullptr) continue;
      if (auto* show = std::get_if<Show>(&event->event.v)) return *show;
    }
    return std::nullopt;
  }
  Show shown() {
    auto show = next_show();
    if (!show) throw std::runtime_error("nothing shown");
    return *std::move(show);
  }

  static wire::Request act_request(const Show& on, const types::ActionId& id) {
    return wire::Request{wire::Request::Act{.action = id, .version = on.version}};
  }
  // Acts on the action `verb` of `on`, or else on its row titled `verb`.
  Show act(const Show& on, std::string_view verb) {
    for (const wire::Action& action : on.view.actions) {
      if (action.verb == verb) {
        client_->send(++request_, act_request(on, action.id));
        return shown();
      }
    }
    for (const types::Row& row : on.view.rows) {
      if (row.title == verb && row.open) {
        client_->send(++request_, act_request(on, *row.open));
        return shown();
      }
    }
    throw std::runtime_error("no action " + std::string(verb));
  }
  // Types `value` into the form field of `on` whose id begins with `prefix`.
  void fill(const Show& on, std::string_view prefix, std::string value) {
    ASSERT_TRUE(on.view.body);
    for (const types::Field& field : std::get<std::vector<types::Field>>(on.view.body->v)) {
      if (!field.id.value().starts_with(prefix)) continue;
      client_->send(++request_, wire::Request{wire::Request::Fill{.field = field.id,
                                                                  .value = std::move(value)}});
      return;
    }
    FAIL() << "no field " << prefix;
  }

  std::optional<wire::testing::Client> client_;
  std::uint64_t request_ = 10;
};

TEST_F(KovadKnowledge, NotesComeAPageAtATimeAndASavedOneSaysSo) {
  ASSERT_NO_FATAL_FAILURE(start_kovad());
  const Show none = said("Заметки");
  EXPECT_EQ(none.view.name, "Заметки");
  EXPECT_EQ(none.view.line.text, "Здесь пока нет заметок.");
  std::optional<Show> saved;
  for (int i = 1; i <= 51; ++i) saved = said("заметка: пункт " + std::to_string(i));
  EXPECT_EQ(saved->view.line, (wire::Line{"Сохранил заметку.", wire::Mark::Done}));
  ASSERT_TRUE(saved->view.receipt);
  EXPECT_EQ(saved->view.receipt->operation, "Заметка создана");
  EXPECT_EQ(saved->view.receipt->title, "пункт 51");

  const Show first = said("Заметки");
  EXPECT_EQ(first.view.line.text, "Показана часть заметок.");
  EXPECT_EQ(first.view.rows.size(), 50U);
  EXPECT_EQ(first.view.rows[0].title, "пункт 51");
  const Show rest = act(first, "Показать ещё");
  ASSERT_EQ(rest.view.rows.size(), 1U);
  EXPECT_EQ(rest.view.rows[0].title, "пункт 1");
  EXPECT_EQ(rest.view.line.text, "Сохранил мысли — можно вернуться к любой.");
  EXPECT_EQ(quit_daemon(), 0);
}

TEST_F(KovadKnowledge, AMemoryIsRecalledAndDeletedAfterItsQuestion) {
  ASSERT_NO_FATAL_FAILURE(start_kovad());
  const Show remembered = said("запомни ключи у соседа");
  EXPECT_EQ(remembered.view.line, (wire::Line{"Запомнил", wire::Mark::Done}));
  const Show found = said("вспомни ключи");
  EXPECT_EQ(found.view.name, "Память");
  ASSERT_EQ(found.view.rows.size(), 1U);
  const Show editor = act(found, "ключи у соседа");
  EXPECT_EQ(editor.view.name, "Память");
  const Show asked = act(editor, "Удалить");
  EXPECT_EQ(asked.view.line.text, "Удалить запись из памяти?");
  const Show deleted = act(asked, "Удалить");
  EXPECT_EQ(deleted.view.line, (wire::Line{"Удалил из памяти", wire::Mark::Done}));
  const Show empty = act(deleted, "Память");
  EXPECT_TRUE(empty.view.rows.empty());
  EXPECT_EQ(empty.view.line.text, "Пока пусто");
  EXPECT_EQ(quit_daemon(), 0);
}

TEST_F(KovadKnowledge, APersonIsAddedByANameOfAtMost200Characters) {
  ASSERT_NO_FATAL_FAILURE(start_kovad());
  const Show none = said("Люди");
  EXPECT_EQ(none.view.line.text, "Пока никого.");
  std::string name;
  for (int i = 0; i < 200; ++i) name += "я";
  const Show form = act(none, "Добавить человека");
  EXPECT_EQ(form.view.line.text, "Имя нового человека.");
  fill(form, "person.name.", name + "я");
  const Show refused = act(form, "Сохранить");
  EXPECT_EQ(refused.view.line, (wire::Line{"Нужно имя.", wire::Mark::Failed}));
  fill(refused, "person.name.", name);
  const Show asked = act(refused, "Сохранить");
  EXPECT_EQ(asked.view.line.text, "Такого человека ещё нет в записях.");
  const Show added = act(asked, "Сохранить");
  EXPECT_EQ(added.view.name, "Люди");
  EXPECT_EQ(added.view.line, (wire::Line{"Запомнил человека", wire::Mark::Done}));
  ASSERT_EQ(added.view.rows.size(), 1U);
  EXPECT_EQ(added.view.rows[0].title, name);
  const Show people = said("Люди");
  EXPECT_EQ(people.view.line.text, "Люди, которых я знаю по письмам и записям.");
  EXPECT_EQ(quit_daemon(), 0);
}

}  // namespace
}  // namespace kova::daemon::testing
