// The screens of one note: the stored note with its editing and deletion,
// the editor (title and text), the check that shows the old and the new
// version before saving, and what a save or a deletion came to.
//
//   present(note_view(offers, note, Uuid::new_v4()));          // "Изменить", "Удалить"
//   present(note_deleted_ack(title, WriteEnd::Done));          // the day says it instead
//   present(note_editor_view(draft, offers, {"", wire::Mark::None}));
//   if (auto review = note_review_view(draft, offers, Uuid::new_v4())) present(*review);
#pragma once

#include <optional>
#include <string_view>

#include "kova/contracts/ids.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/notes/presentation.h"
#include "kova/session/offers.h"
#include "kova/session/record_screens.h"
#include "kova/types/reply.h"
#include "kova/wire/view.h"

namespace kova::session {

// Lines of the note editor.
inline constexpr std::string_view kNoteUnsavedLine = "Изменения пока не сохранены.";
inline constexpr std::string_view kNoteNeedsTextLine = "Нужны название и текст допустимой длины.";
inline constexpr std::string_view kNoteSaveFailedLine =
    "Не сохранил. Изменения остались в редакторе.";
inline constexpr std::string_view kNoteSaveUnknownLine =
    "Исход пока неясен. Нужно проверить сохранённую запись.";
inline constexpr std::string_view kNoteSavedLine = "Сохранил заметку.";

// A stored note: its title as name, its text, "Изменить" (the editor on a
// copy under `draft_id`), "Удалить" (danger) and "Вернуться" to the notes;
// when its text proposes a task (a line "Задача: ..."), "Проверить задачи"
// (quiet) reviews the proposed tasks.
[[nodiscard]] wire::NodeView note_view(Offers& offers,
                                       const contracts::knowledge_memory::NoteProjection& note,
                                       const contracts::Uuid& draft_id);

// The editor: named "Записать заметку" for a new note, else the stored
// note's title; the fields "note.title.<id>" and "note.body.<id>";
// "Проверить" and "Отменить" (back to the notes).
[[nodiscard]] wire::NodeView note_editor_view(const notes::presentation::draft::Draft& draft,
                                              Offers& offers, wire::Line line);

// The check before saving: the old version (title, a line break, text; "Ещё
// не записана" for a new note) beside the new one, "Сохранить" with the
// write made under `intent_id` and "Изменить". None when the draft makes no
// write.
[[nodiscard]] std::optional<wire::NodeView> note_review_view(
    const notes::presentation::draft::Draft& draft, Offers& offers,
    const contracts::Uuid& intent_id);

// The receipt of a saved note: "Заметка создана" or "Заметка изменена",
// titled by the trimmed title, or the text's first line when it is blank.
[[nodiscard]] wire::Receipt note_saved_receipt(const notes::presentation::draft::Draft& draft);

// A save whose outcome is unknown: "Проверить" reads the notes again.
[[nodiscard]] wire::NodeView note_save_unknown_view(Offers& offers);

// What deleting the note `title` came to: its line and receipt, no action.
[[nodiscard]] wire::NodeView note_deleted_ack(std::string_view title, WriteEnd end);

// The same with "Заметки"; a done deletion is a screen of its own, named
// "Заметка удалена" with the title as its text.
[[nodiscard]] wire::NodeView note_deleted_view(Offers& offers, std::string_view title,
                                               WriteEnd end);

// The acknowledgement of a domain's reply: its line, mark and receipt.
[[nodiscard]] wire::NodeView reply_ack(const types::Reply& reply);

}  // namespace kova::session
