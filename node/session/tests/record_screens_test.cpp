// The lists of memories, people, notes and saved drafts, and the outcomes of
// memory and person writes with their pending questions.
#include "kova/session/record_screens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kova::session {
namespace record_screens_test {

namespace c = kova::contracts;
namespace km = kova::contracts::knowledge_memory;
namespace da = desk_action;

std::vector<std::string> verbs(const wire::NodeView& view) {
  std::vector<std::string> out;
  for (const wire::Action& action : view.actions) out.push_back(action.verb);
  return out;
}

// std::get throws when the action behind the id is not a desk action, so a button wired to another
// part of the session fails the test here and not in a later comparison.
DeskAction taken(Offers& offers, const types::ActionText& id) {
  auto action = offers.take(id.value());
  EXPECT_TRUE(action);
  return std::get<action::Desk>(*action).action;
}

// The memory happened 86400 seconds, one day, before it was remembered. The two dates thus always
// differ, and a list showing the wrong one is caught: for 1'772'874'800 the row must say 07.03,
// while occurred_at would give 06.03. Each call makes a new id, so keep the result if it has to be
// compared later.
km::EpisodeProjection episode(std::string text, std::int64_t remembered) {
  return km::EpisodeProjection{.episode_id = c::Uuid::new_v4(),
                               .content = *km::MemoryText::try_new(std::move(text)),
                               .occurred_at = *c::Timestamp::from_parts(remembered - 86400, 0),
                               .remembered_at = *c::Timestamp::from_parts(remembered, 0),
                               .source = km::MemorySource::ExplicitUser,
                               .project_id = std::nullopt};
}

// Only the outcome is set, so a Failed result from here carries no error code. note_save_end is
// checked on that case apart from failures that do have a code.
engine::EngineResult<engine::OperationOutcome> ended(c::ReceiptOutcome outcome) {
  engine::TerminalOutcome end;
  end.receipt.outcome = outcome;
  return engine::OperationOutcome{end};
}

// Both ids are set because the answer to the question must carry both back; the checks on the
// offered decisions compare them.
engine::EngineResult<engine::OperationOutcome> awaiting(const c::Uuid& confirmation,
                                                        const c::Uuid& operation) {
  engine::AwaitingConfirmationOutcome waiting;
  waiting.confirmation.descriptor.confirmation_id = c::ConfirmationId{confirmation};
  waiting.confirmation.descriptor.operation_id = c::OperationId{operation};
  return engine::OperationOutcome{waiting};
}

TEST(RecordScreens, MemoriesListWithTheirDateAndConflictAndOpenTheEditorOnTheStoredOne) {
  // 2026-03-07 09:13 UTC, and a second memory a day before midnight UTC.
  const std::vector<MemoryRecord> records{
      {.episode = episode("ключи у соседа\nв синей коробке", 1'772'874'800),
       .conflicted = true,
       .operation = c::Uuid::new_v4()},
      {.episode = episode("дача", 1'772'841'599), .conflicted = false, .operation = {}}};
  Offers offers;
  const wire::NodeView view = memory_list_view(offers, records);
  EXPECT_EQ(view.kind, wire::NodeView::Kind::List);
  EXPECT_EQ(view.name, "Память");
  ASSERT_EQ(view.rows.size(), 2U);
  EXPECT_EQ(view.rows[0].title, "ключи у соседа\nв синей коробке");
  EXPECT_EQ(view.rows[0].detail, "Есть другая версия");
  EXPECT_EQ(view.rows[0].meta, "07.03");
  EXPECT_EQ(view.rows[1].detail, std::nullopt);
  // 1'772'841'599 is 23:59:59 UTC on 6 March, one second before the day changes, so any rounding
  // up would show 07.03.
  EXPECT_EQ(view.rows[1].meta, "06.03");
  EXPECT_EQ(view.rows[1].icon, types::IconName::Memory);
  EXPECT_TRUE(view.actions.empty());

  const auto open = std::get<da::OpenMemory>(taken(offers, view.rows[0].open->checked().value()));
  ASSERT_TRUE(open.draft.episode);
  // The draft takes the whole stored episode along with its text. Having an episode is what later
  // sets an edit apart from a new memory in the save's receipt.
  EXPECT_EQ(*open.draft.episode, records[0].episode);
  EXPECT_EQ(open.draft.text, "ключи у соседа\nв синей коробке");
  // The edit expects the operation that wrote the memory as it was listed.
  EXPECT_EQ(open.draft.episode_operation, records[0].operation);

  Offers empty_offers;
  // The typed empty vector is a read that succeeded and found nothing. It must not look like the
  // failed read below, which is marked and offers a retry.
  EXPECT_EQ(memory_list_view(empty_offers, std::vector<MemoryRecord>{}).line.text, "Пока пусто");
  const wire::NodeView failed =
      memory_list_view(empty_offers, std::unexpected(sql::StoreFailure::Unavailable));
  EXPECT_EQ(failed.line, (wire::Line{"Не удалось прочитать", wire::Mark::Failed}));
  EXPECT_EQ(verbs(failed), std::vector<std::string>{"Повторить"});
}

TEST(RecordScreens, MemoryWritesShowTheirOutcomeAndADeletionAsksToDeleteOrKeep) {
  const c::Uuid confirmation = c::Uuid::new_v4();
  const c::Uuid operation = c::Uuid::new_v4();
  {
    Offers offers;
    // A deletion that still waits for the user's word is shown as a question, not as an outcome.
    const wire::NodeView asked =
        memory_write_view(offers, MemoryWrite::Delete, awaiting(confirmation, operation));
    EXPECT_EQ(asked.kind, wire::NodeView::Kind::Decision);
    EXPECT_EQ(asked.name, "Память");
    EXPECT_EQ(asked.line,
              (wire::Line{"Удалю только эту запись. Вернуть её будет нельзя.", wire::Mark::None}));
    ASSERT_EQ(verbs(asked), (std::vector<std::string>{"Удалить", "Оставить"}));
    EXPECT_EQ(asked.actions[0].role, wire::Role::Danger);
    // The first action deletes and the second keeps. Both carry the same confirmation and
    // operation, so either answer settles this very deletion and not another one pending beside
    // it.
    for (const bool keep : {false, true}) {
      const auto decide =
          std::get<da::DecideMemoryDeletion>(taken(offers, asked.actions[keep ? 1 : 0].id));
      EXPECT_EQ(decide, (da::DecideMemoryDeletion{.keep = keep,
                                                  .confirmation = c::ConfirmationId{confirmation},
                                                  .operation = c::OperationId{operation}}));
    }
  }
  {
    Offers offers;
    // Given the draft being deleted, the question also shows what will be lost as a before and
    // after pair. The call above had no draft.
    const memory::presentation::Draft held{.field = "memory.x", .text = "ключи у соседа"};
    const wire::NodeView asked =
        memory_write_view(offers, MemoryWrite::Delete, awaiting(confirmation, operation), held);
    ASSERT_TRUE(asked.body);
    EXPECT_EQ(std::get<types::Change>(asked.body->v),
              (types::Change{
                  .before = "ключи у соседа", .after = "Запись удалена из памяти", .note = {}}));
  }
  struct Case {
    MemoryWrite write;
    engine::EngineResult<engine::OperationOutcome> result;
    wire::Line line;
    std::string verb;
    wire::Role role;
  };
  // A journal failure leaves open whether the write took place, so its case below expects an
  // unknown result. An expired confirmation is different: it shows as a plain failure.
  const auto journal =
      std::unexpected(engine::EngineError::journal(engine::JournalFailure::Unavailable));
  // Save offers "Проверить" whenever it did not clearly succeed, while the other writes lead back
  // to "Память" whatever happened. Keep turns the receipt around: a Failed outcome there still
  // reads "Оставил запись" and is marked done, because the record staying in place is just what
  // the user asked for.
  const Case cases[] = {
      {MemoryWrite::Save,
       ended(c::ReceiptOutcome::Succeeded),
       {"Запомнил", wire::Mark::Done},
       "Память",
       wire::Role::Quiet},
      {MemoryWrite::Save,
       ended(c::ReceiptOutcome::Failed),
       {"Не удалось сохранить", wire::Mark::Failed},
       "Проверить",
       wire::Role::Primary},
      {MemoryWrite::Save,
       journal,
       {"Результат неизвестен", wire::Mark::Unknown},
       "Проверить",
       wire::Role::Primary},
      {MemoryWrite::Save,
       std::unexpected(engine::EngineError::confirmation_expired()),
       {"Не удалось сохранить", wire::Mark::Failed},
       "Проверить",
       wire::Role::Primary},
      {MemoryWrite::Delete,
       ended(c::ReceiptOutcome::Succeeded),
       {"Удалил из памяти", wire::Mark::Done},
       "Память",
       wire::Role::Primary},
      {MemoryWrite::Delete,
       ended(c::ReceiptOutcome::Failed),
       {"Не удалось удалить", wire::Mark::Failed},
       "Память",
       wire::Role::Primary},
      {MemoryWrite::Delete,
       ended(c::ReceiptOutcome::Unknown),
       {"Результат неизвестен", wire::Mark::Unknown},
       "Память",
       wire::Role::Primary},
      {MemoryWrite::Keep,
       ended(c::ReceiptOutcome::Failed),
       {"Оставил запись", wire::Mark::Done},
       "Память",
       wire::Role::Primary},
  };
  for (const Case& t : cases) {
    Offers offers;
    const wire::NodeView view = memory_write_view(offers, t.write, t.result);
    EXPECT_EQ(view.kind, wire::NodeView::Kind::Ack);
    EXPECT_EQ(view.line, t.line) << t.line.text;
    ASSERT_EQ(verbs(view), std::vector<std::string>{t.verb});
    EXPECT_EQ(view.actions[0].role, t.role) << t.line.text;
    // Without a draft there is no editor to go back to, so every button here leads to the list,
    // even "Проверить" after a failed save.
    EXPECT_EQ(taken(offers, view.actions[0].id), DeskAction{da::RecallMemory{}});
    // The receipt needs the draft for its title, so none is shown when the draft is not given.
    EXPECT_FALSE(view.receipt);
  }

  // A save with its draft: the receipt titled by the first line, and a
  // failed save goes back to the editor on the unsaved draft.
  const memory::presentation::Draft fresh{.field = "memory.x",
                                          .text = "ключи у соседа\r\nв коробке"};
  // The same text with a stored episode is an edit, so the receipt changes from created to
  // changed. The episode's own text is the shorter "ключи", which shows that the title is taken
  // from the draft and not from what was stored.
  memory::presentation::Draft stored = fresh;
  stored.episode = episode("ключи", 1'772'874'800);
  struct Receipted {
    memory::presentation::Draft draft;
    wire::Receipt receipt;
  };
  for (const Receipted& each : {Receipted{fresh,
                                          {.tone = wire::Tone::Created,
                                          .operation = "Запись в памяти",
                                          .title = "ключи у соседа"}},
                                Receipted{stored,
                                          {.tone = wire::Tone::Changed,
                                          .operation = "Запись изменена",
                                          .title = "ключи у соседа"}}}) {
    Offers offers;
    const auto saved = memory_write_view(offers, MemoryWrite::Save,
                                         ended(c::ReceiptOutcome::Succeeded), each.draft);
    // The draft's line ends in "\r\n", and the expected title has neither character: cutting at
    // "\n" alone would leave a stray "\r" at its end.
    EXPECT_EQ(saved.receipt, each.receipt);
  }
  Offers offers;
  const auto failed =
      memory_write_view(offers, MemoryWrite::Save, ended(c::ReceiptOutcome::Failed), fresh);
  // The same failure without a draft led to the list. With one, the button opens the editor on
  // that draft, so the text the user typed is not lost.
  EXPECT_EQ(taken(offers, failed.actions.at(0).id), DeskAction{da::OpenMemory{fresh}});
}

TEST(RecordScreens, PeopleListAndAPersonsCreationAsksForTheUsersWord) {
  namespace cm = c::communications_meetings;
  // created_at is left empty because the list shows only the name; the date matters on the
  // person's card, which has its own test.
  const std::vector<cm::PersonRecordProjection> people{
      {.person_id = c::PersonId{c::Uuid::new_v4()},
       .display_name = *cm::DisplayName::try_new("Анна"),
       .created_at = {}}};
  Offers offers;
  const wire::NodeView list = people_view(offers, people);
  EXPECT_EQ(list.name, "Люди");
  ASSERT_EQ(list.rows.size(), 1U);
  EXPECT_EQ(list.rows[0].title, "Анна");
  EXPECT_EQ(list.rows[0].icon, types::IconName::Person);
  ASSERT_EQ(verbs(list), std::vector<std::string>{"Добавить человека"});
  EXPECT_EQ(taken(offers, list.actions[0].id), DeskAction{da::AddPerson{}});

  const c::Uuid confirmation = c::Uuid::new_v4();
  const c::Uuid operation = c::Uuid::new_v4();
  const wire::NodeView asked =
      person_saved_view(offers, awaiting(confirmation, operation), "Борис");
  EXPECT_EQ(asked.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(asked.name, "Добавить человека");
  EXPECT_EQ(asked.line.text, "Такого человека ещё нет в записях.");
  EXPECT_EQ(std::get<types::Change>(asked.body->v),
            (types::Change{.before = "Никого нет", .after = "Борис", .note = std::nullopt}));
  ASSERT_EQ(verbs(asked), (std::vector<std::string>{"Сохранить", "Оставить"}));
  // "Оставить" is not a mere way out: it sends a cancel intent with both ids, so the pending
  // creation is ended and not left waiting.
  const DeskAction cancel{
      da::DecidePerson{c::ConfirmationIntent{c::CancelIntent{confirmation, operation}}}};
  EXPECT_EQ(taken(offers, asked.actions[1].id), cancel);
  // An Unknown receipt and a journal failure must read the same, as in both the person may or may
  // not be saved. The line promises that nothing is repeated by itself, since a second try could
  // add the person twice.
  const std::vector<std::pair<engine::EngineResult<engine::OperationOutcome>, wire::Line>>
      outcomes = {
          {ended(c::ReceiptOutcome::Succeeded), {"Запомнил человека", wire::Mark::Done}},
          {ended(c::ReceiptOutcome::Failed), {"Не получилось сохранить", wire::Mark::Failed}},
          {ended(c::ReceiptOutcome::Unknown),
           {"Не знаю, сохранилось ли. Сам не повторяю.", wire::Mark::Unknown}},
          {std::unexpected(engine::EngineError::journal(engine::JournalFailure::Unavailable)),
           {"Не знаю, сохранилось ли. Сам не повторяю.", wire::Mark::Unknown}},
      };
  for (const auto& [result, line] : outcomes) {
    const wire::NodeView added = person_saved_view(offers, result, "Борис");
    EXPECT_EQ(added.line, line);
    EXPECT_EQ(verbs(added), std::vector<std::string>{"Люди"});
  }
  EXPECT_EQ(list.line.text, "Люди, которых я знаю по письмам и записям.");
  EXPECT_EQ(people_view(offers, std::vector<cm::PersonRecordProjection>{}).line.text,
            "Пока никого.");
  // Reading people fails with sql::StoreError, while memories and notes fail with
  // sql::StoreFailure. The two types are not interchangeable in these calls.
  EXPECT_EQ(people_view(offers, std::unexpected(sql::StoreError::Unavailable)).line,
            (wire::Line{"Не удалось прочитать людей", wire::Mark::Failed}));
}

TEST(RecordScreens, APersonOpensOnTheirCardWithTheLocalDayAddedAndALetterToThem) {
  namespace cm = c::communications_meetings;
  // 2026-03-06 23:30 UTC.
  const cm::PersonRecordProjection anna{.person_id = c::PersonId{c::Uuid::new_v4()},
                                        .display_name = *cm::DisplayName::try_new("Анна"),
                                        .created_at = *c::Timestamp::from_parts(1'772'839'800, 0)};
  Offers offers;
  const wire::NodeView list = people_view(offers, std::vector{anna});
  ASSERT_EQ(list.rows.size(), 1U);
  ASSERT_TRUE(list.rows[0].open);
  const auto open = std::get<da::OpenPerson>(taken(offers, list.rows[0].open->checked().value()));
  // The row carries the whole record, and the card below is built from the record and the offset
  // alone, with no further read.
  EXPECT_EQ(open.person, anna);

  struct Case {
    // Seconds to add to UTC to get the user's local time, negative to the west.
    std::int32_t offset;
    const char* day;
  };
  // From 23:30 UTC on 6 March, 1800 seconds reach exactly 00:00 on the 7th, so midnight belongs to
  // the new day. Three hours give 02:30 on the 7th. Minus 23:30 lands exactly on 00:00 of the 6th,
  // which is still the 6th, and minus 24 hours falls back to 23:30 on the 5th.
  for (const Case& day : {Case{0, "06.03.2026"}, Case{1800, "07.03.2026"},
                          Case{3 * 3600, "07.03.2026"}, Case{-23 * 3600 - 1800, "06.03.2026"},
                          Case{-24 * 3600, "05.03.2026"}}) {
    SCOPED_TRACE(day.offset);
    Offers card_offers;
    const wire::NodeView card = person_card_view(card_offers, anna, day.offset);
    EXPECT_EQ(card.kind, wire::NodeView::Kind::Object);
    EXPECT_EQ(card.name, "Анна");
    EXPECT_EQ(card.facts, (std::vector<wire::Fact>{{"Добавлен", day.day}}));
    ASSERT_EQ(verbs(card), std::vector<std::string>{"Написать письмо"});
    EXPECT_EQ(card.actions[0].role, wire::Role::Primary);
    const auto letter = std::get<da::OpenDraft>(taken(card_offers, card.actions[0].id));
    // The letter starts with the person's name as recipient and nothing else filled in, so the
    // user still writes the subject and the body.
    EXPECT_EQ(letter.draft.recipient(), "Анна");
    EXPECT_EQ(letter.draft.subject(), "");
    EXPECT_EQ(letter.draft.body(), "");
  }
}

TEST(RecordScreens, NotesPageOnFromTheirCursorAndOpenReadOnly) {
  km::NoteProjection note{.note_id = c::Uuid::new_v4(),
                          .version = 1,
                          .title = *km::NoteTitle::try_new("Покупки"),
                          .body = *km::MemoryText::try_new("хлеб"),
                          .created_at = {},
                          .updated_at = {},
                          .removed_at = std::nullopt};
  // The cursor's values only have to come back unchanged in ReadNotes, so a short "n" does for the
  // note id.
  const da::NotesCursor cursor{.updated_at = "2026-03-07T09:00:00.000Z", .note_id = "n"};
  // The two passes differ only in whether the page has a next cursor, and that alone decides if
  // "Показать ещё" is offered.
  for (const bool more : {true, false}) {
    Offers offers;
    const wire::NodeView view = notes_view(
        offers, NotesPage{.notes = {note}, .next = more ? std::optional(cursor) : std::nullopt});
    EXPECT_EQ(view.name, "Заметки");
    ASSERT_EQ(view.rows.size(), 1U);
    EXPECT_EQ(view.rows[0].title, "Покупки");
    // A new note is written from the list: the editor on an empty draft.
    const auto write = std::get<da::EditNote>(taken(offers, view.actions.at(0).id));
    EXPECT_EQ(view.actions[0].verb, "Записать заметку");
    EXPECT_EQ(view.actions[0].role, wire::Role::Primary);
    EXPECT_TRUE(write.draft.title.empty() && write.draft.body.empty());
    // No note in the draft marks it as a new one, so saving it does not touch a note that is
    // already stored.
    EXPECT_EQ(write.draft.note, std::nullopt);
    if (!more) {
      EXPECT_EQ(verbs(view), std::vector<std::string>{"Записать заметку"});
      // The last page has one action only, and the checks below read actions[1], so they must not
      // run for it.
      continue;
    }
    ASSERT_EQ(verbs(view), (std::vector<std::string>{"Записать заметку", "Показать ещё"}));
    EXPECT_EQ(taken(offers, view.actions[1].id), DeskAction{da::ReadNotes{.after = cursor}});
    // A note opens on its own screen, where it is edited or deleted.
    EXPECT_EQ(taken(offers, view.rows[0].open->checked().value()), DeskAction{da::ShowNote{note}});
  }
  // A line given to the list stands in place of its own.
  Offers offers;
  EXPECT_EQ(notes_view(offers, NotesPage{}, wire::Line{"Сохранил заметку.", wire::Mark::Done}).line,
            (wire::Line{"Сохранил заметку.", wire::Mark::Done}));
  // The three lines tell apart no notes at all, all notes shown, and a page with more to come. The
  // last two pages hold the same note, so it is the cursor and not the number of rows that picks
  // the line.
  const std::vector<std::pair<NotesPage, std::string>> lines = {
      {NotesPage{}, "Здесь пока нет заметок."},
      {NotesPage{.notes = {note}, .next = std::nullopt},
       "Сохранил мысли — можно вернуться к любой."},
      {NotesPage{.notes = {note}, .next = cursor}, "Показана часть заметок."},
  };
  for (const auto& [page, line] : lines) {
    EXPECT_EQ(notes_view(offers, page).line, (wire::Line{line, wire::Mark::None}));
  }
  const auto failed = notes_view(offers, std::unexpected(sql::StoreFailure::Unavailable));
  EXPECT_EQ(failed.line, (wire::Line{"Не удалось прочитать заметки.", wire::Mark::Failed}));
  EXPECT_EQ(verbs(failed), std::vector<std::string>{"Повторить"});
}

TEST(RecordScreens, ANoteSaveThatMayYetHaveBeenWrittenIsUnknown) {
  // Builds a failed receipt that does name its error, which ended() cannot. The result type is
  // spelled out so that the lambda returns what the Case field holds.
  const auto failed_with = [](c::OperationErrorCode code, bool recoverable) {
    engine::TerminalOutcome end;
    end.receipt.outcome = c::ReceiptOutcome::Failed;
    end.receipt.error = c::OperationError{.code = code, .recoverable = recoverable};
    return engine::EngineResult<engine::OperationOutcome>(engine::OperationOutcome{end});
  };
  struct Case {
    engine::EngineResult<engine::OperationOutcome> result;
    WriteEnd end;
  };
  // The error code decides, not the recoverable flag: a version conflict is a failure with either
  // value. Storage being unavailable or an expired window count as unknown although the receipt
  // says Failed, since the note may have been written all the same. A failure with no code at all
  // stays a plain failure.
  const Case cases[] = {
      {failed_with(c::OperationErrorCode::VersionConflict, false), WriteEnd::Failed},
      {failed_with(c::OperationErrorCode::VersionConflict, true), WriteEnd::Failed},
      {failed_with(c::OperationErrorCode::StorageUnavailable, false), WriteEnd::Unknown},
      {failed_with(c::OperationErrorCode::ScheduleWindowExpired, false), WriteEnd::Unknown},
      {ended(c::ReceiptOutcome::Failed), WriteEnd::Failed},
      {ended(c::ReceiptOutcome::Succeeded), WriteEnd::Done},
      {ended(c::ReceiptOutcome::Unknown), WriteEnd::Unknown},
  };
  for (const Case& each : cases) EXPECT_EQ(note_save_end(each.result), each.end);
}

TEST(RecordScreens, SavedDraftsListByRecipientAndOpenReadOnlyWithTheWayBack) {
  Offers offers;
  // Each draft lacks one thing, the first its subject and the second its address, so both
  // fallbacks are seen in one list.
  const std::vector<SavedDraft> drafts{{.subject = "", .body = "Привет", .address = "Анна, Борис"},
                                       {.subject = "Встреча", .body = "В пятницу", .address = ""}};
  const wire::NodeView view = drafts_view(offers, drafts);
  EXPECT_EQ(view.name, "Черновик письма");
  // Drafts are listed in the view's column and not in its own rows, so code that looks for them in
  // view.rows finds nothing.
  EXPECT_TRUE(view.rows.empty());
  ASSERT_TRUE(view.column);
  EXPECT_EQ(view.column->title, "Черновик письма");
  const auto& rows = view.column->rows;
  ASSERT_EQ(rows.size(), 2U);
  // Without a subject the row borrows the screen's name, so it is never blank. A missing address
  // instead leaves the detail out altogether, not as an empty string.
  EXPECT_EQ(rows[0].title, "Черновик письма");
  EXPECT_EQ(rows[0].detail, "Анна, Борис");
  EXPECT_EQ(rows[1].title, "Встреча");
  EXPECT_EQ(rows[1].detail, std::nullopt);
  EXPECT_EQ(verbs(view), std::vector<std::string>{"Написать письмо"});
  // The action taken from the row goes straight into record_view, so it must already hold all that
  // the read-only screen shows, the body included.
  const wire::NodeView shown =
      record_view(offers, std::get<da::ShowRecord>(taken(offers, rows[0].open->checked().value())));
  EXPECT_EQ(shown.kind, wire::NodeView::Kind::Object);
  EXPECT_EQ(shown.name, "Черновик письма");
  EXPECT_EQ(std::get<std::string>(shown.body->v), "Привет");
  ASSERT_EQ(verbs(shown), std::vector<std::string>{"Открыть черновики"});
  // CloseDraft is the way back to the list, though it is reached here from a draft that was only
  // being read.
  EXPECT_EQ(taken(offers, shown.actions[0].id), DeskAction{da::CloseDraft{}});
  const wire::NodeView none = drafts_view(offers, std::vector<SavedDraft>{});
  EXPECT_EQ(none.line.text, "Черновиков пока нет");
  // The column is there even with no drafts, so whoever draws the view need not treat the empty
  // list as another layout.
  EXPECT_TRUE(none.column && none.column->rows.empty());
  EXPECT_EQ(verbs(none), std::vector<std::string>{"Написать письмо"});
}

}  // namespace record_screens_test
}  // namespace kova::session
