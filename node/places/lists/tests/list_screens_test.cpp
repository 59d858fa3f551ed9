// The household lists' screens as tables: which notes are lists, the
// chooser's lines, an empty list, items addressed by their line, the names
// the form takes and how a write's outcome is read.
#include "kova/place_lists/list_screens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/base/unicode.h"
#include "kova/notes/lists.h"

namespace kova::place_lists {
namespace list_screens_test {

namespace km = contracts::knowledge_memory;

// Title and body are dereferenced unchecked, so callers must pass text that both types accept.
// Each call makes a new note id, so two notes with equal text still differ.
NoteProjection note(std::string title, std::string body, std::uint64_t version = 1) {
  return NoteProjection{.note_id = contracts::Uuid::new_v4(),
                        .version = version,
                        .title = *km::NoteTitle::try_new(std::move(title)),
                        .body = *km::MemoryText::try_new(std::move(body)),
                        .created_at = {},
                        .updated_at = {},
                        .removed_at = std::nullopt};
}

// The list step behind the action id `id` of `offers`.
ListAction taken(session::Offers& offers, const types::ActionText& id) {
  // The id must come from a screen built with these same offers, and its step must hold a
  // ListAction: both results are dereferenced even after a failed expectation.
  auto action = offers.take(id.value());
  EXPECT_TRUE(action);
  const auto* step = std::get_if<session::action::PlaceStep>(&*action)->get<ListAction>();
  EXPECT_NE(step, nullptr);
  return *step;
}

TEST(ListScreens, TheChooserShowsOnlyListsWithItsLine) {
  // Two of the four notes are lists. The second lacks the space after the colon and the third has
  // no prefix, so neither may appear.
  const std::vector<NoteProjection> notes{
      note("Список: покупки", "- [ ] молоко\n- [x] хлеб"), note("Список:дача", "- [ ] нет"),
      note("Просто заметка", "текст"), note("Список: дача", "- [ ]")};
  struct Case {
    std::vector<NoteProjection> notes;
    bool more;
    std::optional<wire::Line> pending;
    std::string line;
    std::size_t rows;
  };
  const std::vector<NoteProjection> none_are_lists{notes[1], notes[2]};
  std::vector<Case> cases;
  cases.push_back({notes, false, std::nullopt, "Собрал бытовые списки.", 2});
  cases.push_back({notes, true, std::nullopt, "Показана часть списков.", 2});
  // With no list among the notes, the empty message wins even though more pages exist.
  cases.push_back({none_are_lists, true, std::nullopt, "Списков пока нет.", 0});
  // A pending line replaces the chooser's own line, but the rows stay the same.
  cases.push_back(
      {notes, true, wire::Line{"Создал список.", wire::Mark::Done}, "Создал список.", 2});
  for (const Case& c : cases) {
    session::Offers offers;
    const wire::NodeView view = lists_chooser_screen(offers, c.notes, c.more, c.pending);
    EXPECT_EQ(view.name, "Списки");
    EXPECT_EQ(view.line.text, c.line);
    ASSERT_EQ(view.rows.size(), c.rows);
    // Creating a list is offered in every case, including when there are no rows.
    ASSERT_EQ(view.actions.size(), 1U);
    EXPECT_EQ(view.actions[0].verb, "Создать список");
  }
  session::Offers offers;
  const wire::NodeView view = lists_chooser_screen(offers, notes, false, std::nullopt);
  // Row titles come without the prefix. The count covers ticked and open items alike, so one of
  // each gives two, while a lone item without text counts as empty.
  EXPECT_EQ(view.rows[0].title, "покупки");
  EXPECT_EQ(view.rows[0].meta, "2 пункта");
  EXPECT_EQ(view.rows[1].title, "дача");
  EXPECT_EQ(view.rows[1].meta, "пусто");
  const ListAction opened = taken(offers, view.rows[1].open->checked().value());
  // Rows are numbered among lists, not notes: row 1 must open notes[3], since notes[1] and
  // notes[2] were skipped.
  EXPECT_EQ(std::get<list_steps::ShowList>(opened).list, notes[3]);
}

TEST(ListScreens, AnEmptyListHasNoRowsAndAddingReplacesItsBody) {
  // A body of one item without text is how an empty list is stored.
  const NoteProjection empty = note("Список: дача", "- [ ]");
  const notes::lists::AddDraft draft{.text = "  грабли ", .id = contracts::Uuid::new_v4()};
  session::Offers offers;
  const wire::NodeView view = list_screen(empty, draft, offers);
  EXPECT_TRUE(view.rows.empty());
  EXPECT_EQ(view.line.text, "Список пуст.");
  EXPECT_EQ(view.name, "дача");
  // The typed text is trimmed, and the textless item is replaced instead of being kept above the
  // new one, so the result is a single line.
  const auto review = item_addition_review_screen(empty, draft, offers);
  ASSERT_TRUE(review && review->body);
  const auto& change = std::get<types::Change>(review->body->v);
  EXPECT_EQ(change.before, "- [ ]");
  EXPECT_EQ(change.after, "- [ ] грабли");
  const auto save = std::get<list_steps::SaveList>(taken(offers, review->actions[0].id)).save;
  EXPECT_EQ(save.code, ListSave::Code::Added);
  const auto& update = std::get<km::UpdateNoteIntent>(save.request.v);
  // The update carries the version that was shown, which lets a write on an outdated list end as a
  // conflict. The title must pass through unchanged, as only the body is edited.
  EXPECT_EQ(update.expected_version, empty.version);
  EXPECT_EQ(update.title, empty.title);

  // Three spaces trim to nothing, so there is no item to review.
  EXPECT_FALSE(item_addition_review_screen(
      empty, notes::lists::AddDraft{.text = "   ", .id = contracts::Uuid::new_v4()}, offers));
}

TEST(ListScreens, ItemsAreAddressedByTheirLineAndAToggleKeepsPlainLines) {
  const NoteProjection list =
      note("Список: поездка", "Взять с собой:\n- [ ] паспорт\n- [x] зонт", 4);
  struct Case {
    std::size_t position;
    std::optional<std::string> body;
    ListSave::Code code;
  };
  // Position 0 is a plain line and 3 is one past the last of three lines, so neither gives a save.
  // Toggling 1 or 2 changes only that line's mark and leaves the rest of the body as it was.
  const std::vector<Case> cases{
      {0, std::nullopt, {}},
      {1, "Взять с собой:\n- [x] паспорт\n- [x] зонт", ListSave::Code::Checked},
      {2, "Взять с собой:\n- [ ] паспорт\n- [ ] зонт", ListSave::Code::Unchecked},
      {3, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    const auto save = item_toggle_save(list, c.position);
    ASSERT_EQ(save.has_value(), c.body.has_value()) << c.position;
    if (!save) continue;
    EXPECT_EQ(save->code, c.code);
    EXPECT_EQ(std::get<km::UpdateNoteIntent>(save->request.v).body.str(), *c.body);
    // The version given to the note above is 4, and the save must expect exactly that one.
    EXPECT_EQ(std::get<km::UpdateNoteIntent>(save->request.v).expected_version, 4U);
  }
  // Four lines fill their vector exactly, so a read one past the last line
  // leaves the allocation and the address sanitizer stops it.
  const NoteProjection four = note("Список: дом", "- [ ] a\n- [ ] b\n- [ ] c\n- [ ] d", 1);
  EXPECT_FALSE(item_toggle_save(four, 4).has_value());
  ASSERT_TRUE(item_toggle_save(four, 3).has_value());
  EXPECT_EQ(item_toggle_save(four, 3)->code, ListSave::Code::Checked);

  session::Offers offers;
  const wire::NodeView view =
      list_screen(list, {.text = {}, .id = contracts::Uuid::new_v4()}, offers);
  // The plain first line gets no row, so three lines give two rows.
  ASSERT_EQ(view.rows.size(), 2U);
  ASSERT_TRUE(view.rows[0].check);
  EXPECT_FALSE(view.rows[0].check->done);
  // Row 0 must carry position 1: passing the row index instead would address the plain line above
  // the item.
  EXPECT_EQ(
      std::get<list_steps::OpenItem>(taken(offers, view.rows[0].open->checked().value())).position,
      1U);
  // Two items with one ticked, matching the order of the arguments.
  EXPECT_EQ(view.line.text, notes::lists::copy::object_line(2, 1));
  // The header counts the ticked items, not the open ones.
  const NoteProjection three = note("Список: покупки", "- [ ] хлеб\n- [x] молоко\n- [ ] сыр", 2);
  session::Offers three_offers;
  EXPECT_EQ(
      list_screen(three, {.text = {}, .id = contracts::Uuid::new_v4()}, three_offers).line.text,
      "Здесь 3 пункта, отмечен 1.");

  // A plain line cannot be removed as an item.
  EXPECT_FALSE(item_removal_review_screen(offers, list, 0));
  const auto removal = item_removal_review_screen(offers, list, 2);
  ASSERT_TRUE(removal);
  EXPECT_EQ(removal->name, "зонт");
  // Removing the last line also removes the line break before it, so the body does not end in an
  // empty line.
  EXPECT_EQ(std::get<types::Change>(removal->body->v).after, "Взять с собой:\n- [ ] паспорт");
}

TEST(ListScreens, ANameIsTrimmedAndTheTitleKeptToItsLength) {
  struct Case {
    std::string name;
    bool accepted;
  };
  // The prefix takes 8 characters, so 292 letters make a title of 300 and are accepted, while 293
  // make 301 and are refused. The prefix is partly Cyrillic, so its UTF-8 byte count is larger
  // than 8.
  const std::vector<Case> cases{{"  покупки  ", true},
                                {"   ", false},
                                {std::string(292, 'a'), true},
                                {std::string(293, 'a'), false}};
  for (const Case& c : cases) {
    session::Offers offers;
    const auto review =
        list_name_review_screen({.name = c.name, .id = contracts::Uuid::new_v4()}, offers);
    ASSERT_EQ(review.has_value(), c.accepted) << c.name.size();
    if (!review) continue;
    const auto save = std::get<list_steps::SaveList>(taken(offers, review->actions[0].id)).save;
    const auto& create = std::get<km::CreateNoteIntent>(save.request.v);
    // The title is built from the trimmed name, and the body is the same textless item that the
    // list screen reads as empty.
    EXPECT_EQ(create.title.str(), "Список: " + std::string(base::unicode::trim(c.name)));
    EXPECT_EQ(create.body.str(), "- [ ]");
    EXPECT_EQ(save.code, ListSave::Code::Created);
    EXPECT_EQ(review->name, std::string(base::unicode::trim(c.name)));
  }
}

TEST(ListScreens, AWriteOutcomeGivesALineOrAScreenThatNeverRetriesByItself) {
  using O = ListOutcome;
  const NoteProjection list = note("Список: покупки", "- [ ] молоко");
  const ListSave save = *item_toggle_save(list, 0);
  // An empty verbs list means the outcome is expected as a plain line; one verb means a screen
  // with that single button.
  struct Case {
    O outcome;
    std::string line;
    wire::Mark mark;
    std::vector<std::string> verbs;
  };
  const std::vector<Case> cases{
      {O::Succeeded, "Отметил пункт.", wire::Mark::Done, {}},
      {O::Conflict, "Есть другая версия. Открою свежий список.", wire::Mark::Failed, {}},
      {O::Failed, "Не сохранил.", wire::Mark::Failed, {"Повторить"}},
      {O::Unknown, "Исход пока неясен.", wire::Mark::Unknown, {"Проверить"}},
  };
  for (const Case& c : cases) {
    session::Offers offers;
    auto reply = list_save_outcome(offers, save, c.outcome);
    // A line leaves the next screen to the caller, so there are no buttons to check and the case
    // ends here.
    if (const auto* line = std::get_if<wire::Line>(&reply)) {
      EXPECT_EQ(*line, (wire::Line{c.line, c.mark}));
      EXPECT_TRUE(c.verbs.empty());
      continue;
    }
    const auto& view = std::get<wire::NodeView>(reply);
    EXPECT_EQ(view.line, (wire::Line{c.line, c.mark}));
    ASSERT_EQ(view.actions.size(), 1U);
    EXPECT_EQ(view.actions[0].verb, c.verbs[0]);
    const ListAction next = taken(offers, view.actions[0].id);
    // After a definite failure the button carries an equal save, so the same request is sent
    // again. After an unknown outcome it only opens the list, because the write may already have
    // taken effect.
    if (c.outcome == O::Failed) {
      EXPECT_EQ(std::get<list_steps::SaveList>(next).save, save);
    } else {
      EXPECT_EQ(std::get<list_steps::ShowList>(next).list, list);
    }
  }

  // How a note write's result is read.
  const auto ended = [](contracts::ReceiptOutcome outcome,
                        std::optional<contracts::OperationErrorCode> code) {
    // Builds a finished operation whose receipt has an error only when a code is given.
    engine::TerminalOutcome terminal{};
    terminal.receipt.outcome = outcome;
    if (code)
      terminal.receipt.error = contracts::OperationError{.code = *code, .recoverable = false};
    return engine::EngineResult<engine::OperationOutcome>{engine::OperationOutcome{terminal}};
  };
  using R = contracts::ReceiptOutcome;
  using C = contracts::OperationErrorCode;
  EXPECT_EQ(list_job_outcome(ended(R::Succeeded, std::nullopt)), O::Succeeded);
  // A version conflict is told apart from other failures, since it leads to a fresh read; a
  // missing entity is an ordinary failure.
  EXPECT_EQ(list_job_outcome(ended(R::Failed, C::VersionConflict)), O::Conflict);
  EXPECT_EQ(list_job_outcome(ended(R::Failed, C::EntityNotFound)), O::Failed);
  EXPECT_EQ(list_job_outcome(ended(R::Unknown, std::nullopt)), O::Unknown);
  // An engine error comes without a receipt, so it cannot prove that nothing was written and must
  // read as Unknown.
  EXPECT_EQ(list_job_outcome(std::unexpected(engine::EngineError::integrity())), O::Unknown);
  using D = session::DomainOutcome;
  // Reminders go through the task path, which has its own outcome type. An expired window and a
  // job still running leave the result open, while a failed execution is definite.
  EXPECT_EQ(list_job_outcome(D{contracts::OperationError{.code = C::ScheduleWindowExpired}}),
            O::Unknown);
  EXPECT_EQ(list_job_outcome(D{contracts::OperationError{.code = C::ExecutionFailed}}), O::Failed);
  EXPECT_EQ(list_job_outcome(D{D::StillRunning{}}), O::Unknown);
}

TEST(ListScreens, AReminderNeedsATimeAndAKnownRepeatAndKeepsItsTaskId) {
  // This is 15 December 2026, 06:30 UTC, so the full dates below fall on the next day.
  const contracts::Timestamp now = *contracts::Timestamp::from_unix_millis(1797316200000);
  const auto remind = [](std::string time, std::string repeat) {
    return Reminding{
        .item = " хлеб ",
        .draft = {
            .time = std::move(time), .repeat = std::move(repeat), .id = contracts::Uuid::new_v4()}};
  };
  struct Case {
    std::string time;
    std::string repeat;
    std::optional<contracts::day::TaskRecurrence> recurrence;
    bool accepted;
  };
  // An empty repeat is accepted and means no recurrence. Letter case and trailing spaces are
  // ignored, but an unknown repeat refuses the whole request instead of dropping the repeat. A
  // missing or unreadable time refuses it too, even with a valid repeat.
  const std::vector<Case> cases{
      {"16.12.2026 10:00", "", std::nullopt, true},
      {"16.12.2026 10:00", "ЕЖЕДНЕВНО ", contracts::day::TaskRecurrence::Daily, true},
      {"16.12.2026 10:00", "еженедельно", contracts::day::TaskRecurrence::Weekly, true},
      {"16.12.2026 10:00", "по пятницам", std::nullopt, false},
      {"", "ежедневно", std::nullopt, false},
      {"завтра", "", std::nullopt, false},
  };
  for (const Case& c : cases) {
    const auto request = reminder_request(remind(c.time, c.repeat), now);
    ASSERT_EQ(request.has_value(), c.accepted) << c.time << " " << c.repeat;
    if (!request) continue;
    // The item was given with a space on each side, so the title shows that it is trimmed.
    EXPECT_EQ(request->title.str(), "хлеб");
    EXPECT_EQ(request->recurrence, c.recurrence);
  }
  // A day and month that have passed this year fall in the next one.
  const auto next_year = reminder_request(remind("01.02 09:00", ""), now);
  ASSERT_TRUE(next_year);
  EXPECT_EQ(next_year->day.year(), 2027);

  const auto request = *reminder_request(remind("16.12.2026 10:00", ""), now);
  session::Offers offers;
  const wire::NodeView failed = reminder_outcome(offers, request, ListOutcome::Failed);
  EXPECT_EQ(failed.line, (wire::Line{"Не поставил напоминание.", wire::Mark::Failed}));
  // The retry button must lead to the same task id, so that a second attempt names the same task
  // and not a new one.
  const auto again = std::get<list_steps::SetReminder>(taken(offers, failed.actions[0].id));
  EXPECT_EQ(reminder_task_id(again.request), reminder_task_id(request));
  // The task id is a separate value and not the request id reused.
  EXPECT_NE(reminder_task_id(request), request.request_id);
  const wire::NodeView unknown = reminder_outcome(offers, request, ListOutcome::Unknown);
  EXPECT_EQ(unknown.line.mark, wire::Mark::Unknown);
  // With the outcome open, checking is the only button, so setting the reminder again is not
  // offered.
  ASSERT_EQ(unknown.actions.size(), 1U);
  EXPECT_EQ(unknown.actions[0].verb, "Проверить");
}

}  // namespace list_screens_test
}  // namespace kova::place_lists
