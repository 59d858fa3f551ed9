// One note's screens: the stored note with its editing and deletion, the
// editor, the check before saving, and what a deletion came to.
#include "kova/session/note_screens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kova::session {
namespace note_screens_test {

namespace c = kova::contracts;
namespace km = kova::contracts::knowledge_memory;
namespace da = desk_action;
using notes::presentation::draft::Draft;

// Keeps the order of the actions, which the tests depend on when they then take an action by its
// position.
std::vector<std::string> verbs(const wire::NodeView& view) {
  std::vector<std::string> out;
  for (const wire::Action& action : view.actions) out.push_back(action.verb);
  return out;
}

// Turns a button's id back into the desk action behind it: the id is looked up in offers, then the
// Desk alternative is unwrapped. std::get throws if the action is of another kind.
DeskAction taken(Offers& offers, const types::ActionText& id) {
  auto action = offers.take(id.value());
  EXPECT_TRUE(action);
  return std::get<action::Desk>(*action).action;
}

// Each call makes a new note id, so a test must keep one copy and compare with that. Version 4 is
// set explicitly so that a version lost on the way to the delete action would show up.
km::NoteProjection stored_note() {
  return km::NoteProjection{.note_id = c::Uuid::new_v4(),
                            .version = 4,
                            .title = *km::NoteTitle::try_new("Покупки"),
                            .body = *km::MemoryText::try_new("хлеб"),
                            .created_at = {},
                            .updated_at = {},
                            .removed_at = std::nullopt};
}

// The draft id is supplied by the caller and must come back inside the edit action, together with
// the note's title, its body and the stored note itself.
TEST(NoteScreens, AStoredNoteOffersItsEditorItsDeletionAndTheWayBack) {
  const km::NoteProjection note = stored_note();
  const c::Uuid draft_id = c::Uuid::new_v4();
  Offers offers;
  const wire::NodeView view = note_view(offers, note, draft_id);
  EXPECT_EQ(view.kind, wire::NodeView::Kind::Object);
  EXPECT_EQ(view.name, "Покупки");
  EXPECT_EQ(std::get<std::string>(view.body->v), "хлеб");
  ASSERT_EQ(verbs(view), (std::vector<std::string>{"Изменить", "Удалить", "Вернуться"}));
  EXPECT_EQ(view.actions[1].role, wire::Role::Danger);
  EXPECT_EQ(taken(offers, view.actions[0].id),
            (DeskAction{da::EditNote{
                Draft{.id = draft_id, .title = "Покупки", .body = "хлеб", .note = note}}}));
  // The deletion names the version that was on screen, not only the note, and carries the title
  // along for the screens that follow.
  EXPECT_EQ(taken(offers, view.actions[1].id),
            (DeskAction{da::DeleteNote{.note = note.note_id, .version = 4, .title = "Покупки"}}));
  EXPECT_EQ(taken(offers, view.actions[2].id), DeskAction{da::ReadNotes{}});
}

TEST(NoteScreens, TheEditorFillsItsOwnFieldsAndTheCheckShowsBothVersions) {
  const km::NoteProjection note = stored_note();
  // Has no stored note, which makes it a new one; the edit below holds the note it started from.
  // The white space around the title and the newline before the body are there for the check
  // further on.
  const Draft fresh{.id = c::Uuid::new_v4(), .title = "  План ", .body = "\nпозвонить"};
  const Draft edit{.id = c::Uuid::new_v4(), .title = "Покупки", .body = "молоко", .note = note};
  Offers offers;
  const wire::NodeView editor =
      note_editor_view(fresh, offers, wire::Line{std::string(kNoteUnsavedLine), wire::Mark::None});
  EXPECT_EQ(editor.name, "Записать заметку");
  EXPECT_EQ(editor.line.text, kNoteUnsavedLine);
  const auto& fields = std::get<std::vector<types::Field>>(editor.body->v);
  ASSERT_EQ(fields.size(), 2U);
  // Both field ids end in the draft's id, so text typed into this editor cannot be mistaken for
  // another draft's.
  EXPECT_EQ(fields[0].id.value(), "note.title." + fresh.id.to_string());
  EXPECT_EQ(fields[1].id.value(), "note.body." + fresh.id.to_string());
  EXPECT_TRUE(fields[1].multiline && !fields[0].multiline);
  EXPECT_EQ(verbs(editor), (std::vector<std::string>{"Проверить", "Отменить"}));
  EXPECT_EQ(note_editor_view(edit, offers, {}).name, "Покупки");

  struct Case {
    Draft draft;
    const char* before;
    const char* after;
  };
  // For the new note the title is trimmed to "План", then a newline joins it to the body, whose
  // own leading newline is kept: that is why an empty line appears in "План\n\nпозвонить". For the
  // edit, "before" comes from the stored note and "after" from the draft.
  for (const Case& check : {Case{fresh, "Ещё не записана", "План\n\nпозвонить"},
                            Case{edit, "Покупки\nхлеб", "Покупки\nмолоко"}}) {
    SCOPED_TRACE(check.before);
    const c::Uuid intent_id = c::Uuid::new_v4();
    const auto review = note_review_view(check.draft, offers, intent_id);
    ASSERT_TRUE(review);
    EXPECT_EQ(review->kind, wire::NodeView::Kind::Decision);
    EXPECT_EQ(review->name, check.draft.title);  // as typed
    EXPECT_EQ(review->line.text, "Сохранить эту версию?");
    const auto& change = std::get<types::Change>(review->body->v);
    EXPECT_EQ(change.before, check.before);
    EXPECT_EQ(change.after, check.after);
    ASSERT_EQ(verbs(*review), (std::vector<std::string>{"Сохранить", "Изменить"}));
    // The save action holds the draft beside the write request built from it. The request here
    // must use the same intent id the view was given, or the two would not be equal.
    EXPECT_EQ(taken(offers, review->actions[0].id),
              (DeskAction{da::SaveNote{.draft = check.draft,
                                       .intent = *check.draft.request(intent_id)}}));
    EXPECT_EQ(taken(offers, review->actions[1].id), DeskAction{da::EditNote{check.draft}});
  }
  // The receipt shows the trimmed title, unlike the check's heading, which keeps it as typed.
  // Whether the draft holds a stored note decides between "создана" and "изменена".
  EXPECT_EQ(note_saved_receipt(fresh),
            (wire::Receipt{.tone = wire::Tone::Created, .operation = "Заметка создана",
                           .title = "План"}));
  EXPECT_EQ(note_saved_receipt(edit).operation, "Заметка изменена");

  // A draft that makes no write gives no check.
  const std::size_t offered = offers.size();
  EXPECT_EQ(note_review_view(Draft{.id = fresh.id, .title = " ", .body = "текст"}, offers,
                             c::Uuid::new_v4()),
            std::nullopt);
  EXPECT_EQ(offers.size(), offered);
}

TEST(NoteScreens, ADeletionSaysHowItEnded) {
  struct Case {
    WriteEnd end;
    wire::Line line;
  };
  // Waiting and Unknown share one line and one mark: in neither case is it known whether the note
  // is gone, so the screen must not claim success or failure.
  const Case cases[] = {
      {WriteEnd::Done, {"Удалил.", wire::Mark::Done}},
      {WriteEnd::Failed, {"Не удалил.", wire::Mark::Failed}},
      {WriteEnd::Unknown, {std::string(kNoteSaveUnknownLine), wire::Mark::Unknown}},
      {WriteEnd::Waiting, {std::string(kNoteSaveUnknownLine), wire::Mark::Unknown}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.text);
    Offers offers;
    const wire::NodeView view = note_deleted_view(offers, "Покупки", c.end);
    EXPECT_EQ(view.line, c.line);
    // Only a confirmed deletion gets a receipt; the three other endings must not look like a
    // finished one.
    EXPECT_EQ(view.receipt.has_value(), c.end == WriteEnd::Done);
    // Done, the header no longer holds the note: the deletion is the
    // screen, the title its text. Otherwise the note stays on show.
    if (c.end == WriteEnd::Done) {
      EXPECT_EQ(view.kind, wire::NodeView::Kind::Object);
      EXPECT_EQ(view.name, std::optional<std::string>("Заметка удалена"));
      ASSERT_TRUE(view.body);
      EXPECT_EQ(std::get<std::string>(view.body->v), "Покупки");
    } else {
      EXPECT_EQ(view.kind, wire::NodeView::Kind::Ack);
    }
    ASSERT_EQ(verbs(view), std::vector<std::string>{"Заметки"});
    EXPECT_EQ(taken(offers, view.actions[0].id), DeskAction{da::ReadNotes{}});
    // The bare outcome says the same and offers nothing.
    const wire::NodeView ack = note_deleted_ack("Покупки", c.end);
    EXPECT_EQ(ack.kind, wire::NodeView::Kind::Ack);
    EXPECT_EQ(ack.line, c.line);
    // Comparing with the full view's receipt keeps the two forms in step: both have one when the
    // deletion is done, and neither has one otherwise.
    EXPECT_EQ(ack.receipt, view.receipt);
    EXPECT_TRUE(ack.actions.empty());
  }
}

TEST(NoteScreens, ANoteThatProposesTasksOffersToCheckThem) {
  struct Case {
    std::string body;
    bool offered;
  };
  // The mark has to stand at the very start of a line, which may follow "\r\n" as well as "\n". A
  // note with two marked lines still gets a single action, since that action covers the whole
  // note.
  const Case cases[] = {
      {"хлеб", false},
      {"Итоги встречи\nЗадача: позвонить Анне\nЗадача: отправить счёт", true},
      {"Итоги\r\nЗадача: позвонить", true},
      {"Задача:   ", false},          // no title after the mark
      {"задача: позвонить", false},   // the mark is written exactly
      {" Задача: позвонить", false},  // and begins the line
  };
  // The loop variable shares its name with the namespace alias c. Before "::" the language looks
  // only for namespaces, types and templates, so c::Uuid below still names the contracts type
  // while c.body reads the case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    km::NoteProjection note = stored_note();
    note.body = *km::MemoryText::try_new(c.body);
    Offers offers;
    const wire::NodeView view = note_view(offers, note, c::Uuid::new_v4());
    if (!c.offered) {
      EXPECT_EQ(verbs(view), (std::vector<std::string>{"Изменить", "Удалить", "Вернуться"}));
      continue;
    }
    // The extra action comes last, so the first three keep the positions they have on a note
    // without tasks.
    ASSERT_EQ(verbs(view),
              (std::vector<std::string>{"Изменить", "Удалить", "Вернуться", "Проверить задачи"}));
    EXPECT_EQ(view.actions[3].role, wire::Role::Quiet);
    // The action carries the note with the body set above, so the check can read the tasks from
    // the same text that was shown.
    EXPECT_EQ(taken(offers, view.actions[3].id), DeskAction{da::CheckNoteTasks{note}});
  }
}

}  // namespace note_screens_test
}  // namespace kova::session
