/*
 * Builds the screens of a note from reading to saving or deleting. Editing starts with a draft
 * that remembers the note it came from; the editor leads to a review, and the review offers a save
 * action with a ready request. Whether `draft.note` is set separates a changed note from a new one
 * throughout. Results of writes become acknowledgements: the presentation layer words the reply,
 * and reply_ack translates it into wire types.
 */
#include "kova/session/note_screens.h"

#include <string>
#include <utility>
#include <vector>

#include "kova/base/unicode.h"
#include "kova/meetings/task_titles.h"

namespace kova::session {
namespace {

namespace da = desk_action;
namespace present = notes::presentation;
using wire::NodeView;

SessionAction note_offer(DeskAction action) { return action::Desk{std::move(action)}; }

// The draft's id follows the prefix, as in "note.title." plus the id, so input for one draft
// cannot be taken for another's. The combined text must be a valid field identifier, as the result
// is not checked.
types::Field note_field(const present::draft::Draft& draft, std::string_view prefix,
                        std::string label, std::string value, bool multiline) {
  return types::Field{
      .id = *types::FieldId::try_from(std::string(prefix) + "." + draft.id.to_string()),
      .label = std::move(label),
      .value = std::move(value),
      .placeholder = {},
      .secret = false,
      .multiline = multiline};
}

// Uncertain, and any value not listed, ends as Unknown, so an unclear result is never shown as
// done or failed.
wire::Mark reply_mark(present::Mark mark) {
  switch (mark) {
    case present::Mark::Done:
      return wire::Mark::Done;
    case present::Mark::Failed:
      return wire::Mark::Failed;
    case present::Mark::Uncertain:
      break;
  }
  return wire::Mark::Unknown;
}

wire::Tone reply_tone(present::Tone tone) {
  switch (tone) {
    case present::Tone::Created:
      return wire::Tone::Created;
    case present::Tone::Changed:
      return wire::Tone::Changed;
    case present::Tone::Removed:
      break;
  }
  return wire::Tone::Removed;
}

}  // namespace

// `draft_id` becomes the id of the draft that the edit button would open; the note itself does not
// change.
NodeView note_view(Offers& offers, const contracts::knowledge_memory::NoteProjection& note,
                   const contracts::Uuid& draft_id) {
  NodeView view{.kind = NodeView::Kind::Object,
                .name = note.title.str(),
                .line = {"", wire::Mark::None}};
  view.body = types::Body{note.body.str()};
  // The draft starts with the note's text and also keeps the whole note, which the review later
  // shows as the version before.
  view.actions.push_back(offers.action(
      note_offer(da::EditNote{present::draft::Draft{
          .id = draft_id, .title = note.title.str(), .body = note.body.str(), .note = note}}),
      "Изменить", wire::Role::Primary));
  // The version goes with the id, so the request names the exact state of the note the user was
  // looking at.
  view.actions.push_back(offers.action(
      note_offer(
          da::DeleteNote{.note = note.note_id, .version = note.version, .title = note.title.str()}),
      "Удалить", wire::Role::Danger));
  view.actions.push_back(
      offers.action(note_offer(da::ReadNotes{}), "Вернуться", wire::Role::Quiet));
  // The task check is offered only if at least one task title is found in the body, so ordinary
  // notes do not get a button with nothing behind it.
  if (!meetings::task_titles(note.body.str()).empty()) {
    view.actions.push_back(
        offers.action(note_offer(da::CheckNoteTasks{note}), "Проверить задачи", wire::Role::Quiet));
  }
  return view;
}

// For an existing note the heading is its stored title, not the one being typed, so the user can
// still see which note is open.
NodeView note_editor_view(const present::draft::Draft& draft, Offers& offers, wire::Line line) {
  NodeView view{.kind = NodeView::Kind::Object,
                .name = draft.note ? draft.note->title.str() : "Записать заметку",
                .line = std::move(line)};
  view.body = types::Body{std::vector<types::Field>{
      note_field(draft, "note.title", "Название", draft.title, false),
      note_field(draft, "note.body", "Текст", draft.body, true)}};
  view.actions.push_back(
      offers.action(note_offer(da::ReviewNote{}), "Проверить", wire::Role::Primary));
  view.actions.push_back(offers.action(note_offer(da::ReadNotes{}), "Отменить", wire::Role::Quiet));
  return view;
}

std::optional<NodeView> note_review_view(const present::draft::Draft& draft, Offers& offers,
                                         const contracts::Uuid& intent_id) {
  // The draft decides whether it can be saved. If it gives no request there is no review, and the
  // caller must handle the empty result.
  auto intent = draft.request(intent_id);
  if (!intent) return std::nullopt;
  NodeView view{.kind = NodeView::Kind::Decision,
                .name = draft.title,
                .line = {"Сохранить эту версию?", wire::Mark::None}};
  // Only the title is trimmed for the preview; the body keeps its spaces and line breaks.
  view.body = types::Body{types::Change{
      .before = draft.note ? draft.note->title.str() + "\n" + draft.note->body.str()
                           : "Ещё не записана",
      .after = std::string(base::unicode::trim(draft.title)) + "\n" + draft.body,
      .note = std::nullopt}};
  view.actions.push_back(
      offers.action(note_offer(da::SaveNote{.draft = draft, .intent = std::move(*intent)}),
                    "Сохранить", wire::Role::Primary));
  // Returns to the editor with this same draft, so no edits are lost.
  view.actions.push_back(
      offers.action(note_offer(da::EditNote{draft}), "Изменить", wire::Role::Quiet));
  return view;
}

wire::Receipt note_saved_receipt(const present::draft::Draft& draft) {
  std::string title(base::unicode::trim(draft.title));
  // An untitled note is named by the first line of its body: "Milk\nBread" gives "Milk". Without a
  // line break, find returns npos and substr takes the whole body.
  if (title.empty()) title = draft.body.substr(0, draft.body.find('\n'));
  return wire::Receipt{.tone = draft.note ? wire::Tone::Changed : wire::Tone::Created,
                       .operation = draft.note ? "Заметка изменена" : "Заметка создана",
                       .title = std::move(title)};
}

// The save may or may not have happened, so the button rereads the notes rather than saving again.
NodeView note_save_unknown_view(Offers& offers) {
  NodeView view{.kind = NodeView::Kind::Ack,
                .line = {std::string(kNoteSaveUnknownLine), wire::Mark::Unknown}};
  view.actions.push_back(
      offers.action(note_offer(da::ReadNotes{}), "Проверить", wire::Role::Primary));
  return view;
}

NodeView note_deleted_ack(std::string_view title, WriteEnd end) {
  // Starts from the least certain outcome, so a WriteEnd not matched below is reported as
  // undetermined, not as a success.
  present::Outcome outcome = present::Outcome::Undetermined;
  if (end == WriteEnd::Done) outcome = present::Outcome::Succeeded;
  if (end == WriteEnd::Failed) outcome = present::Outcome::Failed;
  if (end == WriteEnd::Waiting) outcome = present::Outcome::Pending;
  return reply_ack(present::outcome::deleted(title, outcome));
}

NodeView note_deleted_view(Offers& offers, std::string_view title, WriteEnd end) {
  // The acknowledgement comes first and is then reshaped, so a finished deletion keeps its line
  // and receipt. Other ends stay plain acknowledgements, since the note may still exist.
  NodeView view = note_deleted_ack(title, end);
  // A deleted note is no longer what the screen shows: the header says the
  // deletion and the title becomes the body, so the app's header does not
  // keep the note's title from the screen before.
  if (end == WriteEnd::Done) {
    view.kind = NodeView::Kind::Object;
    view.name = "Заметка удалена";
    view.body = types::Body{std::string(title)};
  }
  view.actions.push_back(offers.action(note_offer(da::ReadNotes{}), "Заметки", wire::Role::Quiet));
  return view;
}

NodeView reply_ack(const types::Reply& reply) {
  NodeView view{.kind = NodeView::Kind::Ack, .line = {reply.line, reply_mark(reply.mark)}};
  // Without a receipt in the reply the view has none either, and only the line and its mark are
  // shown.
  if (reply.receipt) {
    view.receipt = wire::Receipt{.tone = reply_tone(reply.receipt->tone),
                                 .operation = reply.receipt->operation,
                                 .title = reply.receipt->title};
  }
  return view;
}

}  // namespace kova::session
