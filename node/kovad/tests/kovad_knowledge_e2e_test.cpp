// Notes, memory and people end to end: the real kovad on a temporary data
// folder lists notes a page at a time, saves one, remembers, recalls and
// deletes a memory after its question, and adds a person by name.
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kova/wire/message.h"
#include "kovad_screens.h"

namespace kova::daemon::testing {
namespace {

using namespace std::chrono_literals;
using Show = wire::Event::Show;

// Each test starts its own daemon with nothing saved yet and talks to it mostly in typed phrases,
// acting on the screens that come back. A phrase or an act is answered by the next screen shown,
// so every one has to be read before the following step, even where its content doesn't matter.
class KovadKnowledge : public KovadScreens {
 protected:
  void SetUp() override { past_first_run(); }

  // A fatal assertion here ends only this helper, so the tests wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  void start_kovad() {
    ASSERT_NO_FATAL_FAILURE(start(kKovad, {"TZ=Europe/Moscow"}));
    client_.emplace(live(0));
  }
  // Sends the phrase under a new request number and waits for one screen, so consecutive calls are
  // handled in turn.
  Show said(std::string text) {
    client_->send(++request_, say(std::move(text)));
    return shown();
  }



};

TEST_F(KovadKnowledge, NotesComeAPageAtATimeAndASavedOneSaysSo) {
  ASSERT_NO_FATAL_FAILURE(start_kovad());
  const Show none = said("Заметки");
  EXPECT_EQ(none.view.name, "Заметки");
  EXPECT_EQ(none.view.line.text, "Здесь пока нет заметок.");
  std::optional<Show> saved;
  // One note more than a page of 50 holds. Only the last answer is kept, which is why the receipt
  // below names note 51.
  for (int i = 1; i <= 51; ++i) saved = said("заметка: пункт " + std::to_string(i));
  EXPECT_EQ(saved->view.line, (wire::Line{"Сохранил заметку.", wire::Mark::Done}));
  ASSERT_TRUE(saved->view.receipt);
  EXPECT_EQ(saved->view.receipt->operation, "Заметка создана");
  EXPECT_EQ(saved->view.receipt->title, "пункт 51");

  const Show first = said("Заметки");
  EXPECT_EQ(first.view.line.text, "Показана часть заметок.");
  ASSERT_EQ(first.view.rows.size(), 50U);
  EXPECT_EQ(first.view.rows[0].title, "пункт 51");
  // Newest come first, so the first page holds notes 51 down to 2. The next page replaces those
  // rows instead of adding to them: one row is left, note 1.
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
  // The first press only brings up the question; the same verb on that screen deletes.
  const Show asked = act(editor, "Удалить");
  EXPECT_EQ(asked.view.line.text, "Удалю только эту запись. Вернуть её будет нельзя.");
  const Show deleted = act(asked, "Удалить");
  EXPECT_EQ(deleted.view.line, (wire::Line{"Удалил из памяти", wire::Mark::Done}));
  const Show empty = act(deleted, "Память");
  EXPECT_TRUE(empty.view.rows.empty());
  EXPECT_EQ(empty.view.line.text, "Пока пусто");
  EXPECT_EQ(quit_daemon(), 0);
}

// A question asks with another ending of the remembered words; the fact
// that holds none of them is not found.
TEST_F(KovadKnowledge, AQuestionFindsAFactByAnotherEndingOfItsWords) {
  ASSERT_NO_FATAL_FAILURE(start_kovad());
  EXPECT_EQ(said("запомни, что ключи лежат в куртке").view.line.text, "Запомнил");
  EXPECT_EQ(said("запомни, что хлеб на кухне").view.line.text, "Запомнил");
  const Show found = said("что ты знаешь о ключах");
  std::vector<std::string> titles;
  for (const auto& row : found.view.rows) titles.push_back(row.title);
  // The whole list is compared, so the fact about bread turning up would fail the test too. The
  // title also shows that the words leading into the fact are not stored with it.
  EXPECT_EQ(titles, std::vector<std::string>{"ключи лежат в куртке"});
  EXPECT_EQ(quit_daemon(), 0);
}

TEST_F(KovadKnowledge, APersonIsAddedByANameOfAtMost200Characters) {
  ASSERT_NO_FATAL_FAILURE(start_kovad());
  const Show none = said("Люди");
  EXPECT_EQ(none.view.line.text, "Пока никого.");
  std::string name;
  // The letter takes two bytes in UTF-8, so this name is 200 characters but 400 bytes: accepting
  // it shows that the limit counts characters.
  for (int i = 0; i < 200; ++i) name += "я";
  const Show form = act(none, "Добавить человека");
  EXPECT_EQ(form.view.line.text, "Имя нового человека.");
  // One character over, 201 in all. The refusal is itself a form, filled and saved again below.
  fill(form, "person.name.", name + "я");
  const Show refused = act(form, "Сохранить");
  EXPECT_EQ(refused.view.line, (wire::Line{"Нужно имя.", wire::Mark::Failed}));
  fill(refused, "person.name.", name);
  // An unknown name is questioned first, so adding the person takes a second save.
  const Show asked = act(refused, "Сохранить");
  EXPECT_EQ(asked.view.line.text, "Такого человека ещё нет в записях.");
  const Show added = act(asked, "Сохранить");
  EXPECT_EQ(added.view.name, "Люди");
  EXPECT_EQ(added.view.line, (wire::Line{"Запомнил человека", wire::Mark::Done}));
  ASSERT_EQ(added.view.rows.size(), 1U);
  EXPECT_EQ(added.view.rows[0].title, name);
  // Asked for afresh, the list carries its usual line in place of the outcome of the save.
  const Show people = said("Люди");
  EXPECT_EQ(people.view.line.text, "Люди, которых я знаю по письмам и записям.");
  EXPECT_EQ(quit_daemon(), 0);
}

TEST_F(KovadKnowledge, TheOverviewShowsTodaysTaskTheNoteAndTheMemory) {
  ASSERT_NO_FATAL_FAILURE(start_kovad());
  const Show empty = said("обзор");
  EXPECT_EQ(empty.view.name, "Обзор");
  EXPECT_TRUE(empty.view.rows.empty());
  (void)said("создай задачу купить хлеб");
  (void)said("заметка: пункт 1");
  (void)said("запомни ключи у соседа");
  // Another wording than the first request, leading to the same screen.
  const Show seen = said("что у меня есть");
  EXPECT_EQ(seen.view.name, "Обзор");
  std::vector<std::string> titles;
  for (const types::Row& row : seen.view.rows) titles.push_back(row.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"купить хлеб", "пункт 1", "ключи у соседа"}));
  // A row of the overview opens the record itself, here the note under its own title.
  const Show note = act(seen, "пункт 1");
  EXPECT_EQ(note.view.name, "пункт 1");
  EXPECT_EQ(quit_daemon(), 0);
}

}  // namespace
}  // namespace kova::daemon::testing
