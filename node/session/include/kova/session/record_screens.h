// The screens over the records the local-domains reader reads and writes:
// the saved memories, the people, the notes and the saved mail drafts, and
// what a memory or person write came to (with its pending question).
//
//   present(memory_list_view(offers, recalled));            // or the read's failure
//   present(memory_write_view(offers, MemoryWrite::Delete, answer));
//   present(notes_view(offers, page));                      // "Показать ещё" with its cursor
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/communications_meetings.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/engine/ports.h"
#include "kova/memory/presentation.h"
#include "kova/session/desk_actions.h"
#include "kova/session/offers.h"
#include "kova/session/rows.h"
#include "kova/sql/error.h"
#include "kova/sql/vocabulary.h"
#include "kova/wire/view.h"

namespace kova::session {

// How a write through the engine ended for its screen: an error that may
// have written (the journal's) and a receipt without an outcome are
// unknown; a confirmation still pending is neither.
enum class WriteEnd : std::uint8_t { Done, Failed, Unknown, Waiting };
[[nodiscard]] WriteEnd write_end(const engine::EngineResult<engine::OperationOutcome>& result);
// How a note's save ended: as write_end, but a failure that may yet have
// been written ("storageUnavailable", "scheduleWindowExpired") is unknown,
// not a save that did not happen. A version conflict, recoverable or not,
// wrote nothing.
[[nodiscard]] WriteEnd note_save_end(const engine::EngineResult<engine::OperationOutcome>& result);

// ---- Memory ----

// A stored memory as the list shows it: conflicted when another device's
// version of it stands beside this one; `operation` last wrote it, and an
// edit opened from the row expects it.
struct MemoryRecord {
  contracts::knowledge_memory::EpisodeProjection episode;
  bool conflicted = false;
  contracts::OperationId operation;
  friend bool operator==(const MemoryRecord&, const MemoryRecord&) = default;
};

// One row per memory: its text as title, "Есть другая версия"
// as detail when conflicted, the UTC date "%d.%m" of when it was
// remembered, icon "memory"; `open(i)` opens records[i].
[[nodiscard]] std::vector<types::Row> memory_record_rows(std::span<const MemoryRecord> records,
                                                         const OfferFor& open);

// What a memory's row opens: the memory editor on it, as stored.
[[nodiscard]] SessionAction open_memory_record(const MemoryRecord& record);
// What a note's row opens: the note's screen.
[[nodiscard]] SessionAction show_note_record(
    const contracts::knowledge_memory::NoteProjection& note);

// "Память": the memories, each opening the editor on it, and no actions; a
// read failure with "Повторить".
[[nodiscard]] wire::NodeView memory_list_view(
    Offers& offers, const std::expected<std::vector<MemoryRecord>, sql::StoreFailure>& read);

// What a search of the memories and notes found: the memories as the list
// shows them, then the notes (title, icon "note") opening on their screen;
// "Ничего не нашёл." when neither holds the words, whatever else is stored.
[[nodiscard]] wire::NodeView knowledge_search_view(
    Offers& offers, const std::expected<std::vector<MemoryRecord>, sql::StoreFailure>& read,
    std::span<const contracts::knowledge_memory::NoteProjection> notes);

// What a memory write was: a save (remember or update), a deletion, or the
// answer to the deletion's question (keep, or delete).
enum class MemoryWrite : std::uint8_t { Save, Delete, Keep };

// The outcome of a memory write. A save: "Запомнил" with the receipt of
// `draft` ("Запись в памяти" or, for a stored memory, "Запись изменена",
// titled by its first line) and "Память"; "Не удалось сохранить" with
// "Проверить" back in the editor on the draft; "Результат неизвестен" with
// "Проверить" of the list. A deletion: "Удалил из памяти", "Не удалось
// удалить" or "Результат неизвестен", with "Память"; while it waits for the
// user it asks "Удалить" (danger) or "Оставить" about the entry of `draft`
// ("Запись удалена из памяти"); kept, "Оставил запись".
[[nodiscard]] wire::NodeView memory_write_view(
    Offers& offers, MemoryWrite write, const engine::EngineResult<engine::OperationOutcome>& result,
    const std::optional<memory::presentation::Draft>& draft = std::nullopt);

// ---- People ----

// "Люди": one row per person (the name, icon "person") opening the
// person's card, and "Добавить человека"; `line` in place of its own
// ("Пока никого." without people); a read failure with "Повторить".
[[nodiscard]] wire::NodeView people_view(
    Offers& offers,
    const std::expected<std::vector<contracts::communications_meetings::PersonRecordProjection>,
                        sql::StoreError>& read,
    std::optional<wire::Line> line = std::nullopt);

// The line of a person's save that ended: "Запомнил человека", "Не получилось
// сохранить" or "Не знаю, сохранилось ли. Сам не повторяю."; none while it
// waits for the user.
[[nodiscard]] std::optional<wire::Line> person_saved_line(
    const engine::EngineResult<engine::OperationOutcome>& result);

// One person's card: the name, the fact "Добавлен" (the local date
// "%d.%m.%Y" of the record's creation at `offset_seconds` east of UTC) and
// "Написать письмо", a mail draft to the person (nothing is sent).
[[nodiscard]] wire::NodeView person_card_view(
    Offers& offers, const contracts::communications_meetings::PersonRecordProjection& person,
    std::int32_t offset_seconds);

// The outcome of adding the person `name`, with "Люди"; while the creation
// waits for the user, the change from "Никого нет" to the name with
// "Сохранить" or "Оставить" of its confirmation.
[[nodiscard]] wire::NodeView person_saved_view(
    Offers& offers, const engine::EngineResult<engine::OperationOutcome>& result,
    std::string_view name);

// A person's creation the user declined: "Не сохранял." with "Люди".
[[nodiscard]] wire::NodeView person_kept_view(Offers& offers);

// ---- Notes ----

struct NotesPage {
  std::vector<contracts::knowledge_memory::NoteProjection> notes;
  std::optional<desk_action::NotesCursor> next;  // present when more notes follow
};

// "Заметки": one row per note (title, icon "note") opening the note's
// screen, "Записать заметку" (the editor on a new draft) and "Показать ещё"
// from the page's cursor; the line says a page was cut short, or that there
// are notes or none, unless `line` takes its place; a read failure with
// "Повторить".
[[nodiscard]] wire::NodeView notes_view(Offers& offers,
                                        const std::expected<NotesPage, sql::StoreFailure>& page,
                                        std::optional<wire::Line> line = std::nullopt);

// ---- Saved mail drafts ----

struct SavedDraft {
  std::string subject;
  std::string body;
  std::string address;  // the recipients' names, ", " between them
};

// "Черновик письма": the drafts newest first in a column of that title, each
// opening it read-only, "Черновиков пока нет" without one, and "Написать
// письмо"; a read failure as an acknowledgement.
[[nodiscard]] wire::NodeView drafts_view(
    Offers& offers, const std::expected<std::vector<SavedDraft>, sql::StoreError>& read);

// A stored note or mail draft read-only: its title as name ("Черновик
// письма" for a draft without a subject), its text, and the way back to its
// list ("Заметки" or "Открыть черновики"). A listed note opens on its own
// screen (note_screens.h).
[[nodiscard]] wire::NodeView record_view(Offers& offers, const desk_action::ShowRecord& record);

}  // namespace kova::session
