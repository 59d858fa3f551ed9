/*
 * Builds the screens for memory, people, notes and letter drafts from read results and write
 * results handed in by the caller. A failed read becomes a short failure view, which has a button
 * to read again except in the case of drafts. Results of writes pass through write_end first, and
 * the screens choose their words and buttons from the end it returns. List rows are made through
 * callbacks that take an index and copy the record into the offered action, so the action has its
 * data with it. Offers are only added here, never cleared.
 */
#include "kova/session/record_screens.h"

#include <cstdio>
#include <utility>
#include <variant>

#include "kova/mail/composer.h"
#include "kova/memory/presentation.h"
#include "kova/session/rows.h"
#include "kova/tasks/summaries.h"

namespace kova::session {
namespace {

namespace da = desk_action;
using wire::NodeView;

SessionAction record_offer(DeskAction action) {
  return action::Desk{std::move(action)};
}

NodeView record_ack(std::string line, wire::Mark mark) {
  return NodeView{.kind = NodeView::Kind::Ack, .line = {std::move(line), mark}};
}

// A read that failed: its line and "Повторить" of the same read.
NodeView read_failed(Offers& offers, std::string line, DeskAction again) {
  NodeView view = record_ack(std::move(line), wire::Mark::Failed);
  view.actions.push_back(
      offers.action(record_offer(std::move(again)), "Повторить", wire::Role::Primary));
  return view;
}

// Without a line break find returns npos and the whole text comes back. A "\r\n" break leaves the
// "\r" at the end, which memory_write_view removes.
std::string first_line(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

std::string day_month(contracts::Timestamp at) {
  // The day is taken in UTC, so near midnight it can differ from the user's local day.
  const contracts::CivilDate date = at.utc_date();
  char text[8];
  // The remainders hold each number to two digits, so the five characters and the terminator fit
  // into the eight bytes.
  std::snprintf(text, sizeof text, "%02u.%02u", date.day() % 100, date.month() % 100);
  return text;
}

}  // namespace

// Reduces an engine result to the four ends the screens know. Whatever does not clearly show
// success, failure or a pending confirmation ends as Unknown, so no screen claims more than the
// result says.
WriteEnd write_end(const engine::EngineResult<engine::OperationOutcome>& result) {
  if (!result) {
    // After a journal error the write is reported as unknown, not failed; other engine errors
    // count as failures.
    return result.error().kind() == engine::EngineError::Kind::Journal ? WriteEnd::Unknown
                                                                       : WriteEnd::Failed;
  }
  // Waiting must be returned for this alternative alone: memory_write_view and person_saved_view
  // call std::get for it on the strength of that end, and std::get throws when the variant holds
  // another one.
  if (std::holds_alternative<engine::AwaitingConfirmationOutcome>(result->v)) {
    return WriteEnd::Waiting;
  }
  const auto* ended = std::get_if<engine::TerminalOutcome>(&result->v);
  if (ended == nullptr) return WriteEnd::Unknown;
  switch (ended->receipt.outcome) {
    case contracts::ReceiptOutcome::Succeeded:
      return WriteEnd::Done;
    case contracts::ReceiptOutcome::Failed:
      return WriteEnd::Failed;
    case contracts::ReceiptOutcome::Unknown:
      break;
  }
  return WriteEnd::Unknown;
}

// Works like write_end, but turns two kinds of failed receipt into Unknown. A receipt that failed
// with StorageUnavailable or ScheduleWindowExpired does not count as a definite failure to save
// the note.
WriteEnd note_save_end(const engine::EngineResult<engine::OperationOutcome>& result) {
  const WriteEnd end = write_end(result);
  // An engine error can also end as Failed, and then there is no value to look into, so this check
  // has to come before result->v is read.
  if (end != WriteEnd::Failed || !result) return end;
  const auto* ended = std::get_if<engine::TerminalOutcome>(&result->v);
  if (ended == nullptr || !ended->receipt.error) return end;
  const contracts::OperationError& error = *ended->receipt.error;
  if (error.code == contracts::OperationErrorCode::StorageUnavailable ||
      error.code == contracts::OperationErrorCode::ScheduleWindowExpired) {
    return WriteEnd::Unknown;
  }
  return end;
}

std::vector<types::Row> memory_record_rows(std::span<const MemoryRecord> records,
                                           const OfferFor& open) {
  std::vector<types::Row> rows;
  rows.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const MemoryRecord& record = records[i];
    types::Row row;
    row.title = record.episode.content.str();
    if (record.conflicted) row.detail = "Есть другая версия";
    row.meta = day_month(record.episode.remembered_at);
    row.icon = types::IconName::Memory;
    // The callback gets the position in records, so it must look the record up in the same
    // sequence. It runs inside this loop and is not kept.
    row.open = open(i);
    rows.push_back(std::move(row));
  }
  return rows;
}

NodeView memory_list_view(Offers& offers,
                          const std::expected<std::vector<MemoryRecord>, sql::StoreFailure>& read) {
  if (!read) return read_failed(offers, "Не удалось прочитать", da::RecallMemory{});
  // The line speaks only for an empty list; otherwise it is blank and the rows stand alone.
  NodeView view{.kind = NodeView::Kind::List,
                .name = "Память",
                .line = {read->empty() ? "Пока пусто" : "", wire::Mark::None}};
  view.rows = memory_record_rows(
      *read, [&](std::size_t i) { return offers.offer(open_memory_record((*read)[i])); });
  return view;
}

// Opens a saved record as a draft that starts from its current text. The episode goes along with
// it, and memory_write_view later reads its presence as a change to an existing record and its
// absence as a new one.
SessionAction open_memory_record(const MemoryRecord& record) {
  const auto& episode = record.episode;
  return record_offer(
      da::OpenMemory{memory::presentation::Draft{.field = {},
                                                 .text = episode.content.str(),
                                                 .episode = episode,
                                                 .episode_operation = record.operation,
                                                 .project = episode.project_id}});
}

SessionAction show_note_record(const contracts::knowledge_memory::NoteProjection& note) {
  return record_offer(da::ShowNote{note});
}

NodeView knowledge_search_view(
    Offers& offers, const std::expected<std::vector<MemoryRecord>, sql::StoreFailure>& read,
    std::span<const contracts::knowledge_memory::NoteProjection> notes) {
  NodeView view = memory_list_view(offers, read);
  // A failed memory read is shown alone, and the notes are left out even when some were found.
  if (!read) return view;
  std::vector<NoteText> texts;
  texts.reserve(notes.size());
  for (const auto& note : notes) {
    texts.push_back(NoteText{.title = note.title.str(), .body = note.body.str()});
  }
  // note_rows sees only titles and bodies. The index leads back to the full note, so texts must
  // keep the order of notes, one entry for each.
  std::vector<types::Row> note_list =
      note_rows(texts, [&](std::size_t i) { return offers.offer(show_note_record(notes[i])); });
  view.rows.insert(view.rows.end(), note_list.begin(), note_list.end());
  // Replaces the line set by memory_list_view, which knew only the memory records: with no records
  // and two notes it would still say "Пока пусто" above two rows.
  view.line = {view.rows.empty() ? "Ничего не нашёл." : "", wire::Mark::None};
  return view;
}

// Chooses the screen by how the write ended and then by what was asked. A waiting result is shown
// as a deletion to confirm whatever write says. The draft is optional and supplies the text for
// the question, the receipt and the way back after a failed save.
NodeView memory_write_view(Offers& offers, MemoryWrite write,
                           const engine::EngineResult<engine::OperationOutcome>& result,
                           const std::optional<memory::presentation::Draft>& draft) {
  NodeView view;
  const WriteEnd end = write_end(result);
  if (end == WriteEnd::Waiting) {
    const auto& descriptor =
        std::get<engine::AwaitingConfirmationOutcome>(result->v).confirmation.descriptor;
    std::string entry;
    // Prefer the stored episode to the draft text: the draft may hold edits that were never saved,
    // while the question is about the stored record.
    if (draft) entry = draft->episode ? draft->episode->content.str() : draft->text;
    view = NodeView{
        .kind = NodeView::Kind::Decision,
        .name = "Память",
        .body = types::Body{types::Change{
            .before = std::move(entry), .after = "Запись удалена из памяти", .note = std::nullopt}},
        .line = {"Удалю только эту запись. Вернуть её будет нельзя.", wire::Mark::None}};
    // Both buttons name the same confirmation and operation and differ only in keep, so either
    // answer settles the same pending deletion.
    view.actions.push_back(offers.action(
        record_offer(da::DecideMemoryDeletion{.keep = false,
                                              .confirmation = descriptor.confirmation_id,
                                              .operation = descriptor.operation_id}),
        "Удалить", wire::Role::Danger));
    view.actions.push_back(offers.action(
        record_offer(da::DecideMemoryDeletion{.keep = true,
                                              .confirmation = descriptor.confirmation_id,
                                              .operation = descriptor.operation_id}),
        "Оставить", wire::Role::Quiet));
    return view;
  }
  if (write == MemoryWrite::Save) {
    switch (end) {
      case WriteEnd::Done:
        view = record_ack("Запомнил", wire::Mark::Done);
        if (draft) {
          std::string title = first_line(draft->text);
          // For "Buy milk\r\nand bread" first_line gives "Buy milk\r", and this leaves "Buy milk"
          // as the title.
          if (!title.empty() && title.back() == '\r') title.pop_back();
          view.receipt =
              wire::Receipt{.tone = draft->episode ? wire::Tone::Changed : wire::Tone::Created,
                            .operation = draft->episode ? "Запись изменена" : "Запись в памяти",
                            .title = std::move(title)};
        }
        view.actions.push_back(
            offers.action(record_offer(da::RecallMemory{}), "Память", wire::Role::Quiet));
        return view;
      case WriteEnd::Failed:
        view = record_ack("Не удалось сохранить", wire::Mark::Failed);
        // Go back to the draft when there is one, so the text that was not saved is still at hand;
        // otherwise only the memory list can be offered.
        view.actions.push_back(offers.action(
            draft ? record_offer(da::OpenMemory{*draft}) : record_offer(da::RecallMemory{}),
            "Проверить", wire::Role::Primary));
        return view;
      default:
        // Waiting has already returned above, so only Unknown arrives here. The button leads to
        // the memory list and not to the draft, so the user sees what is stored before trying
        // again.
        view = record_ack("Результат неизвестен", wire::Mark::Unknown);
        view.actions.push_back(
            offers.action(record_offer(da::RecallMemory{}), "Проверить", wire::Role::Primary));
        return view;
    }
  }
  switch (end) {
    // Done means that the deletion was carried out. The wording follows this result, even if the
    // write was Keep.
    case WriteEnd::Done:
      view = record_ack("Удалил из памяти", wire::Mark::Done);
      break;
    case WriteEnd::Failed:
      // A kept memory is a deletion that was not carried out.
      view = write == MemoryWrite::Keep ? record_ack("Оставил запись", wire::Mark::Done)
                                        : record_ack("Не удалось удалить", wire::Mark::Failed);
      break;
    default:
      view = record_ack("Результат неизвестен", wire::Mark::Unknown);
      break;
  }
  view.actions.push_back(
      offers.action(record_offer(da::RecallMemory{}), "Память", wire::Role::Primary));
  return view;
}

NodeView people_view(
    Offers& offers,
    const std::expected<std::vector<contracts::communications_meetings::PersonRecordProjection>,
                        sql::StoreError>& read,
    std::optional<wire::Line> line) {
  if (!read) return read_failed(offers, "Не удалось прочитать людей", da::ListPeople{});
  NodeView view{
      .kind = NodeView::Kind::List,
      .name = "Люди",
      .line = line ? std::move(*line)
                   : wire::Line{read->empty() ? "Пока никого."
                                              : "Люди, которых я знаю по письмам и записям.",
                                wire::Mark::None}};
  std::vector<std::string> names;
  names.reserve(read->size());
  // The names keep the order of the read, since the index given to the callback below picks the
  // full person record from it.
  for (const auto& person : *read) names.push_back(person.display_name.str());
  view.rows = person_rows(
      names, [&](std::size_t i) { return offers.offer(record_offer(da::OpenPerson{(*read)[i]})); });
  view.actions.push_back(
      offers.action(record_offer(da::AddPerson{}), "Добавить человека", wire::Role::Primary));
  return view;
}

NodeView person_card_view(Offers& offers,
                          const contracts::communications_meetings::PersonRecordProjection& person,
                          std::int32_t offset_seconds) {
  NodeView view{.kind = NodeView::Kind::Object,
                .name = person.display_name.str(),
                .line = {"", wire::Mark::None}};
  // The offset moves the creation time to the user's local day. If no date can be made from it,
  // the card leaves the fact out.
  if (const auto date = tasks::local_date(person.created_at, offset_seconds)) {
    char text[24];
    std::snprintf(text, sizeof text, "%02u.%02u.%04d", date->day() % 100, date->month() % 100,
                  static_cast<int>(date->year() % 10000));
    view.facts.push_back(wire::Fact{.label = "Добавлен", .value = text});
  }
  // The letter is addressed by the person's name, which resolves to this
  // record when it is saved.
  mail::composer::Draft letter(contracts::Uuid{});
  // The field id is built from the id of this same letter, so it has to be filled in before the
  // letter is moved into the offer.
  letter.fill(mail::composer::field_id(letter.id(), "recipient"), person.display_name.str());
  view.actions.push_back(offers.action(record_offer(da::OpenDraft{std::move(letter)}),
                                       "Написать письмо", wire::Role::Primary));
  return view;
}

// Asks for confirmation while the write is waiting and otherwise reports its end. The name is used
// only in the question, as the value that would be added.
NodeView person_saved_view(Offers& offers,
                           const engine::EngineResult<engine::OperationOutcome>& result,
                           std::string_view name) {
  NodeView view;
  switch (write_end(result)) {
    case WriteEnd::Waiting: {
      const auto& descriptor =
          std::get<engine::AwaitingConfirmationOutcome>(result->v).confirmation.descriptor;
      view = NodeView{.kind = NodeView::Kind::Decision,
                      .name = "Добавить человека",
                      .line = {"Такого человека ещё нет в записях.", wire::Mark::None}};
      view.body = types::Body{
          types::Change{.before = "Никого нет", .after = std::string(name), .note = std::nullopt}};
      const auto decided = [&](contracts::ConfirmationIntent decision) {
        return record_offer(da::DecidePerson{std::move(decision)});
      };
      // Saving and leaving answer the same confirmation, one with a ConfirmIntent and the other
      // with a CancelIntent, so both carry the same two ids.
      view.actions.push_back(
          offers.action(decided(contracts::ConfirmationIntent{contracts::ConfirmIntent{
                            descriptor.confirmation_id, descriptor.operation_id}}),
                        "Сохранить", wire::Role::Primary));
      view.actions.push_back(
          offers.action(decided(contracts::ConfirmationIntent{contracts::CancelIntent{
                            descriptor.confirmation_id, descriptor.operation_id}}),
                        "Оставить", wire::Role::Quiet));
      return view;
    }
    default:
      // The line can be dereferenced because person_saved_line is empty only for Waiting, which
      // has its own case above. An empty result for another end would break this.
      view = NodeView{.kind = NodeView::Kind::Ack, .line = *person_saved_line(result)};
      break;
  }
  view.actions.push_back(offers.action(record_offer(da::ListPeople{}), "Люди", wire::Role::Quiet));
  return view;
}

NodeView person_kept_view(Offers& offers) {
  NodeView view = record_ack("Не сохранял.", wire::Mark::None);
  view.actions.push_back(offers.action(record_offer(da::ListPeople{}), "Люди", wire::Role::Quiet));
  return view;
}

// Gives no line while a confirmation is pending, because nothing has ended yet; callers have to
// handle that case themselves.
std::optional<wire::Line> person_saved_line(
    const engine::EngineResult<engine::OperationOutcome>& result) {
  switch (write_end(result)) {
    case WriteEnd::Waiting:
      return std::nullopt;
    case WriteEnd::Done:
      return wire::Line{"Запомнил человека", wire::Mark::Done};
    case WriteEnd::Failed:
      return wire::Line{"Не получилось сохранить", wire::Mark::Failed};
    case WriteEnd::Unknown:
      break;
  }
  return wire::Line{"Не знаю, сохранилось ли. Сам не повторяю.", wire::Mark::Unknown};
}

NodeView notes_view(Offers& offers, const std::expected<NotesPage, sql::StoreFailure>& page,
                    std::optional<wire::Line> line) {
  if (!page) return read_failed(offers, "Не удалось прочитать заметки.", da::ReadNotes{});
  // The next page is tested first, so a page that has more after it says that only a part is
  // shown, even if it holds no notes itself.
  std::string_view own = page->next            ? "Показана часть заметок."
                         : page->notes.empty() ? "Здесь пока нет заметок."
                                               : "Сохранил мысли — можно вернуться к любой.";
  NodeView view{.kind = NodeView::Kind::List,
                .name = "Заметки",
                .line = line ? std::move(*line) : wire::Line{std::string(own), wire::Mark::None}};
  std::vector<NoteText> texts;
  texts.reserve(page->notes.size());
  for (const auto& note : page->notes) {
    texts.push_back(NoteText{.title = note.title.str(), .body = note.body.str()});
  }
  view.rows = note_rows(
      texts, [&](std::size_t i) { return offers.offer(show_note_record(page->notes[i])); });
  // The id of the new note is made when the list is drawn. Using the same button again therefore
  // opens a draft with the same id, and a redrawn list offers another.
  view.actions.push_back(
      offers.action(record_offer(da::EditNote{notes::presentation::draft::Draft{
                        .id = contracts::Uuid::new_v4(), .title = {}, .body = {}}}),
                    "Записать заметку", wire::Role::Primary));
  // The position for the next page comes from this one and is handed back as after; on the last
  // page the button is absent.
  if (page->next) {
    view.actions.push_back(offers.action(record_offer(da::ReadNotes{.after = page->next}),
                                         "Показать ещё", wire::Role::Quiet));
  }
  return view;
}

NodeView drafts_view(Offers& offers,
                     const std::expected<std::vector<SavedDraft>, sql::StoreError>& read) {
  if (!read) return record_ack("Черновики прочитать не удалось.", wire::Mark::Failed);
  NodeView view{.kind = NodeView::Kind::List,
                .name = std::string(mail::composer::kUntitled),
                .line = {read->empty() ? "Черновиков пока нет" : "", wire::Mark::None}};
  std::vector<MailDraftText> texts;
  texts.reserve(read->size());
  for (const SavedDraft& draft : *read) {
    texts.push_back(MailDraftText{.subject = draft.subject, .address = draft.address});
  }
  // The drafts go into a column with its own title, not into view.rows as in the other lists.
  view.column = wire::Column{
      .title = std::string(mail::composer::kUntitled),
      .rows = mail_draft_rows(texts, [&](std::size_t i) {
        // A row opens the draft as a record to read, with its subject and body; the address
        // appears only in the row. An empty subject is passed on as it is, and record_view puts
        // kUntitled in its place.
        return offers.offer(record_offer(da::ShowRecord{.kind = da::ShowRecord::Kind::MailDraft,
                                                        .title = (*read)[i].subject,
                                                        .text = (*read)[i].body}));
      })};
  view.actions.push_back(
      offers.action(record_offer(da::OpenDraft{mail::composer::Draft(contracts::Uuid{})}),
                    "Написать письмо", wire::Role::Primary));
  return view;
}

// Shows the text of a letter draft or of another record. The kind decides two things: only a draft
// without a title gets a substitute name, and the button leads back through CloseDraft for a draft
// and through ReadNotes for the rest.
NodeView record_view(Offers& offers, const desk_action::ShowRecord& record) {
  const bool draft = record.kind == da::ShowRecord::Kind::MailDraft;
  NodeView view{
      .kind = NodeView::Kind::Object,
      .name = draft && record.title.empty() ? std::string(mail::composer::kUntitled) : record.title,
      .line = {"", wire::Mark::None}};
  view.body = types::Body{record.text};
  view.actions.push_back(
      draft ? offers.action(record_offer(da::CloseDraft{}), "Открыть черновики", wire::Role::Quiet)
            : offers.action(record_offer(da::ReadNotes{}), "Заметки", wire::Role::Quiet));
  return view;
}

}  // namespace kova::session
