// A meeting through the real kovad: written on the editor with its
// participant (each meeting job shown loading until its result), created
// after its question, every consent of the participant granted from the
// consents screen so that recording may start, and after a restart opened
// again from the list of meetings with its consents read from the store.
// A meeting's topic prepared from the editor: the saved note and memory on
// it listed, and the way back to the editor.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/wire/message.h"
#include "kovad_screens.h"

namespace kova::daemon::testing {
namespace {

using Show = wire::Event::Show;
using wire::testing::say;

class KovadMeetings : public KovadScreens {
 protected:
  void SetUp() override { past_first_run(); }

  void start_kovad() {
    ASSERT_NO_FATAL_FAILURE(start(kKovad, {}));
    client_.emplace(live(0));
  }
  // A meeting job just queued shows the meeting's loading screen first:
  // the screen of its result, which comes after it.
  Show after_loading(const Show& loading) {
    EXPECT_EQ(loading.view.kind, wire::NodeView::Kind::Process);
    EXPECT_EQ(loading.view.line.text, "Подготавливаю запись");
    EXPECT_EQ(loading.view.line.mark, wire::Mark::Loading);
    return shown();
  }
  // Acts on `verb` of `on`, which queues a meeting job; its result.
  Show act_job(const Show& on, std::string_view verb) { return after_loading(act(on, verb)); }
  // The engine asks once more before some meeting steps: the screen after
  // its confirmation, or `shown` when it did not ask.
  Show confirmed(Show shown) {
    if (shown.view.line.text == "Подтвердить") return act_job(shown, "Подтвердить");
    return shown;
  }
  Show act_on_row(const Show& on, std::size_t index) {
    EXPECT_LT(index, on.view.rows.size());
    send(act_request(on, on.view.rows.at(index).open.value().checked().value()));
    return shown();
  }
};

TEST_F(KovadMeetings, AMeetingIsCreatedConsentedAndOpenedAgainFromTheList) {
  ASSERT_NO_FATAL_FAILURE(start_kovad());
  // The participant is a person already saved; the meeting names her.
  client_->send(3, say("Люди"));
  const Show form = act(shown(), "Добавить человека");
  fill(form, "person.name.", "Вера");
  const Show saved = act(act(form, "Сохранить"), "Сохранить");
  ASSERT_EQ(saved.view.rows.size(), 1U);
  client_->send(5, say("Провести встречу"));
  const Show list = after_loading(shown());
  EXPECT_TRUE(list.view.rows.empty());
  const Show editor = act(list, "Создать встречу");
  EXPECT_EQ(editor.view.line.text, "Укажите тему и участников встречи.");
  fill(editor, "meeting.title", "Планёрка");
  fill(editor, "meeting.person", "Вера");
  const Show added = confirmed(act_job(editor, "Добавить участника"));
  EXPECT_EQ(added.view.line.text, "Участник добавлен");
  fill(added, "meeting.person", "Ульяна");
  const Show unknown = act_job(added, "Добавить участника");
  EXPECT_EQ(unknown.view.line.text, "Участника ещё нет");
  const Show question = act(unknown, "Создать встречу");
  EXPECT_EQ(question.view.kind, wire::NodeView::Kind::Decision);
  const Show created = confirmed(act_job(question, "Создать встречу"));
  EXPECT_EQ(created.view.line.text, "Встреча создана");
  EXPECT_EQ(created.view.name, "Планёрка");

  // The three consents of the one participant, each granted after its
  // question; then recording may start.
  Show consents = act(created, "Проверить согласия");
  ASSERT_EQ(consents.view.rows.size(), 3U);
  for (std::size_t scope = 0; scope < 3; ++scope) {
    EXPECT_EQ(consents.view.rows[scope].meta, "Не разрешено") << scope;
    const Show ask = act_on_row(consents, scope);
    EXPECT_EQ(ask.view.line.text, "Записать согласие участника на указанный способ обработки?");
    const Show recorded = act_job(ask, "Разрешить");  // asked once
    EXPECT_EQ(recorded.view.line.text, "Согласие записано") << scope;
    consents = act(recorded, "Проверить согласия");
  }
  for (const types::Row& row : consents.view.rows) EXPECT_EQ(row.meta, "Разрешено");
  const Show ready = act(consents, "Открыть встречу");
  EXPECT_EQ(ready.view.actions.at(0).verb, "Начать запись");

  // After a restart the meeting is opened from the list, its consents read
  // from the store.
  EXPECT_EQ(quit_daemon(), 0);
  ASSERT_NO_FATAL_FAILURE(start_kovad());
  client_->send(6, say("Провести встречу"));
  const Show again = after_loading(shown());
  ASSERT_EQ(again.view.rows.size(), 1U);
  const Show opened = act_job(again, "Планёрка");
  EXPECT_EQ(opened.view.line.text, "Встреча создана");
  EXPECT_EQ(opened.view.actions.at(0).verb, "Начать запись");
  // The participant is the saved Вера, not a second one.
  client_->send(7, say("Люди"));
  EXPECT_EQ(shown().view.rows.size(), 1U);
  EXPECT_EQ(quit_daemon(), 0);
}

// Participants named as people type them: a surname in lower case with «е»
// offers both people of that surname to choose from, and a first name alone
// adds the one person it names.
TEST_F(KovadMeetings, AParticipantIsFoundByASurnameInLowerCaseWithE) {
  ASSERT_NO_FATAL_FAILURE(start_kovad());
  client_->send(3, say("Люди"));
  Show people = shown();
  for (const char* name : {"Пётр Семёнов", "Иван Семёнов"}) {
    const Show form = act(people, "Добавить человека");
    fill(form, "person.name.", name);
    people = act(act(form, "Сохранить"), "Сохранить");
  }
  ASSERT_EQ(people.view.rows.size(), 2U);
  client_->send(5, say("Провести встречу"));
  const Show editor = act(after_loading(shown()), "Создать встречу");
  fill(editor, "meeting.person", "семенов");
  const Show choice = act_job(editor, "Добавить участника");
  EXPECT_EQ(choice.view.line.text, "С таким именем несколько человек: выберите участника.");
  ASSERT_EQ(choice.view.rows.size(), 2U);
  const auto petr = std::ranges::find(choice.view.rows, "Пётр Семёнов", &types::Row::title);
  ASSERT_NE(petr, choice.view.rows.end());
  const Show chosen = act_on_row(choice, static_cast<std::size_t>(petr - choice.view.rows.begin()));
  EXPECT_EQ(chosen.view.line.text, "Участник добавлен");
  fill(chosen, "meeting.person", "иван");
  const Show added = act_job(chosen, "Добавить участника");
  EXPECT_EQ(added.view.line.text, "Участник добавлен");
  std::vector<std::string> participants;
  for (const types::Row& row : added.view.rows) participants.push_back(row.title);
  EXPECT_EQ(participants, (std::vector<std::string>{"Пётр Семёнов", "Иван Семёнов"}));
  EXPECT_EQ(quit_daemon(), 0);
}

TEST_F(KovadMeetings, TheEditorsTopicIsPreparedFromTheSavedNoteAndMemory) {
  ASSERT_NO_FATAL_FAILURE(start_kovad());
  client_->send(3, say("заметка: бюджет квартала"));
  EXPECT_EQ(shown().view.line.text, "Сохранил заметку.");
  client_->send(4, say("запомни бюджет квартала обсудили с Анной"));
  EXPECT_EQ(shown().view.line.text, "Запомнил");
  client_->send(5, say("Провести встречу"));
  const Show editor = act(after_loading(shown()), "Создать встречу");
  ASSERT_FALSE(editor.view.actions.empty());
  EXPECT_EQ(editor.view.actions.back().verb, "Подготовиться");
  fill(editor, "meeting.title", "Бюджет квартала");

  const Show looking = act(editor, "Подготовиться");
  EXPECT_EQ(looking.view.line, (wire::Line{"Ищу, что известно по теме", wire::Mark::Loading}));
  const Show material = shown();
  EXPECT_EQ(material.view.kind, wire::NodeView::Kind::List);
  EXPECT_EQ(material.view.name, "Бюджет квартала");
  EXPECT_EQ(material.view.line.text, "Что уже известно по теме");
  ASSERT_EQ(material.view.rows.size(), 2U);
  EXPECT_EQ(material.view.rows[0].title, "бюджет квартала");
  EXPECT_TRUE(material.view.rows[0].meta.value_or("").starts_with("Заметка · v1 · "));
  EXPECT_EQ(material.view.rows[1].title, "Сохранённое воспоминание");
  EXPECT_EQ(material.view.rows[1].detail, "бюджет квартала обсудили с Анной");
  const Show back = act(material, "Открыть встречу");
  EXPECT_EQ(back.view.name, "Встреча");
  EXPECT_EQ(quit_daemon(), 0);
}

// The last meetings lead to the saved drafts: the meetings' own job reads
// them and lists them as the drafts screen does.
TEST_F(KovadMeetings, TheLastMeetingsLeadToTheSavedDrafts) {
  ASSERT_NO_FATAL_FAILURE(start_kovad());
  // What a step shows once its loading screens are past.
  const auto settled = [this](Show show) {
    while (show.view.kind == wire::NodeView::Kind::Process ||
           show.view.line.mark == wire::Mark::Loading) {
      show = shown();
    }
    return show;
  };
  client_->send(3, say("Провести встречу"));
  const Show empty = act(after_loading(shown()), "Черновики");
  EXPECT_EQ(empty.view.line.text, "Черновиков пока нет");

  client_->send(4, say("Написать письмо"));
  const Show form = shown();
  ASSERT_TRUE(form.view.body);
  for (const types::Field& field : std::get<std::vector<types::Field>>(form.view.body->v)) {
    const std::string& id = field.id.value();
    const std::string value = id.ends_with(".recipient") ? "Анна"
                              : id.ends_with(".subject") ? "Встреча"
                                                         : "Увидимся в пятницу?";
    send(wire::Request{wire::Request::Fill{.field = field.id.checked().value(), .value = value}});
  }
  const Show question = settled(act(settled(act(form, "Проверить")), "Сохранить"));
  const Show saved = settled(act(question, "Подтвердить"));
  ASSERT_EQ(saved.view.line.text, "Черновик сохранён");

  client_->send(5, say("Провести встречу"));
  const Show drafts = act(after_loading(shown()), "Черновики");
  ASSERT_TRUE(drafts.view.column);
  ASSERT_EQ(drafts.view.column->rows.size(), 1U);
  EXPECT_EQ(drafts.view.column->rows[0].title, "Встреча");
  EXPECT_EQ(drafts.view.column->rows[0].detail, "Анна");
  EXPECT_EQ(quit_daemon(), 0);
}

}  // namespace
}  // namespace kova::daemon::testing
