// The desk records as a place of the node: notes, memories, people, the
// mail draft with the mail composition, the day reviews, and the operation
// history and status screens. Every read and write goes through the
// local-domains reader and its reply is shown when it arrives; nothing here
// sends mail.
//
//   register_place(place_desk::module());   // once, by the composition root
//
// It answers the desk screens' actions, the palette's entries of these
// screens ("Написать письмо", "Черновики", "Заметки", "Память", "Люди",
// "Что делал Кова", the two reviews) and the phrases of a note, a memory
// and a recall. Its editors share the node's single open-editor slot.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/brain_lane/memory_recall.h"
#include "kova/engine/ports.h"
#include "kova/mail/composer.h"
#include "kova/memory/presentation.h"
#include "kova/node_host/local_reads.h"
#include "kova/node_host/place.h"
#include "kova/notes/presentation.h"
#include "kova/session/left_editor.h"
#include "kova/session/memory_screens.h"
#include "kova/session/project_screens.h"
#include "kova/wire/view.h"

namespace kova::place_desk {

// The place's name, which its steps carry.
inline constexpr std::string_view kPlaceName = "desk";

// "Back" from the new-person form: the form is dropped and the people shown.
struct CancelPersonForm {
  friend bool operator==(const CancelPersonForm&, const CancelPersonForm&) = default;
};

// A request of the desk screens to the local-domains reader, and what the
// reader found (the place's own sources define them).
struct DeskRequest;
struct DeskRead;

// A screen of the desk that a local reply becomes: the operation history,
// one operation's status or its cancel, the mail draft's save and the saved
// drafts, a day review, the memories and their writes, the people and a
// person's creation, the notes.
struct DeskReply {
  enum class Screen : std::uint8_t {
    History,
    Status,
    Cancel,
    Compose,
    Drafts,
    Review,
    ReviewDay,      // a review's tasks read, its calendar day asked for
    Memory,         // the saved memories
    MemorySaved,    // a memory remembered or updated
    MemoryDeleted,  // a memory's deletion asked for, or confirmed
    MemoryKept,     // a memory's deletion cancelled
    People,
    PersonSaved,  // a person's creation asked for, or confirmed
    PersonKept,   // a person's creation declined
    Notes,
    NoteSaved,    // a note written from its editor
    NoteDeleted,  // a note deleted from its screen
    Declined,     // a question declined after a stop: nothing is shown
  };
  Screen screen = Screen::History;
  bool evening = false;  // a review: the evening's, else the morning's
  // A review: the tasks it read, carried while its calendar day is read.
  std::optional<node_host::TaskRead> tasks{};
  // The notes: the line (and the receipt of what was just saved, with the
  // action that undoes it) shown in place of the list's own.
  std::optional<wire::Line> line{};
  std::optional<wire::Receipt> receipt{};
  std::optional<session::SessionAction> undo{};
  // A note saved: the editor's draft, shown again when the save failed. A
  // note deleted: its title.
  std::optional<notes::presentation::draft::Draft> note{};
  std::string title{};
  friend bool operator==(const DeskReply&, const DeskReply&) = default;
};

class DeskPlace final : public node_host::Place {
 public:
  explicit DeskPlace(node_host::PlaceContext& node) : node_(node) {}

  [[nodiscard]] std::string_view name() const noexcept override { return kPlaceName; }
  [[nodiscard]] node_host::PlaceRoutes routes() const override;

  node_host::Answer act(const session::SessionAction& action) override;
  node_host::Answer open(const session::PaletteEntry& entry) override;
  node_host::Answer understood(std::string_view text, const intake::Understood& phrase) override;
  std::optional<node_host::Answer> fill_first(std::string_view field,
                                              const std::string& value) override;
  [[nodiscard]] std::optional<node_host::FillRank> open_form() const noexcept override;
  bool fill_draft(std::string_view field, const std::string& value) override;
  bool stop() override;
  void close_editors() override;
  void leave() override;

  [[nodiscard]] node_host::Answer handle_desk_action(const session::DeskAction& action);
  // Drops the memory draft and reads the memories matching `query` (the
  // newest for a blank one); their list is shown when the reply arrives.
  node_host::Answer recall_memory(std::string_view query);
  // What was said to be remembered: saved at once as a new memory; the
  // editor on a fresh draft without words, or on the words with the reason
  // when they make no memory.
  node_host::Answer remember_said(std::string_view words);
  // A note said or typed: saved at once, or the editor on it when it makes
  // no note.
  node_host::Answer write_said_note(std::string title, std::string body);
  // Shows the form that names a new person, numbered afresh, with `line`
  // or its own.
  void show_person_form(std::optional<wire::Line> line);

  [[nodiscard]] const std::optional<memory::presentation::Draft>& memory_draft() const noexcept {
    return memory_draft_;
  }
  // The note the note editor holds, if one is open.
  [[nodiscard]] const std::optional<notes::presentation::draft::Draft>& note_draft()
      const noexcept {
    return note_draft_;
  }
  // The letter the mail draft form holds, if one is open.
  [[nodiscard]] const std::optional<mail::composer::Draft>& mail_draft() const noexcept {
    return mail_draft_;
  }

 private:
  // The editors of the desk screens; one holds the node's single open-editor
  // slot at a time.
  enum class Editor : std::uint8_t { None, Memory, MemoryList, People, History, MailDraft, Note };
  // Gives the slot to `editor`: the node's forms, the other places' editors
  // and the data of every other desk editor are dropped (its own stays).
  void take_editor(Editor editor);
  void drop_editors(Editor editor);
  // Closes the mail draft, kept for the next editor of the same letter.
  void leave_mail_draft();
  // Closes the memory editor, kept for the next one offered on the same
  // memory.
  void leave_memory();

  // Hands `request` to the local-domains reader; its reply becomes the
  // screen `reply` names.
  node_host::Answer submit(node_host::JobKind kind, DeskRequest request, DeskReply reply);
  void apply_desk_reply(const DeskReply& desk, const DeskRead& reply);
  // A note save's outcome: the notes with what was saved, the editor again
  // on the draft when it failed, or the unknown outcome with "Проверить".
  void apply_note_saved(const DeskReply& desk,
                        const engine::EngineResult<engine::OperationOutcome>& result);
  [[nodiscard]] std::vector<session::MemoryProject> memory_link_projects() const;
  // Shows the link choice for the open memory, after the projects' list
  // (kept when it was read); "Не удалось прочитать" without a memory open.
  void apply_memory_projects(const std::optional<session::ProjectList>& list);
  // Records that the user chose the whole of a recalled memory or a note,
  // with the entries chosen shortly before it, on the local-domains reader;
  // a failure changes nothing on the screen.
  void record_pick(std::variant<brain_lane::EpisodeSource, brain_lane::NoteSource> source);

  node_host::PlaceContext& node_;
  std::optional<mail::composer::Draft> mail_draft_;
  // The letter the open mail draft was opened on: a new one (empty), or a
  // saved draft or a reply as offered.
  std::optional<mail::composer::Draft> mail_from_;
  // The mail draft another screen took the place of, by the letter it was
  // opened on: opened again on that letter, the editor goes on with it.
  session::LeftEditor<mail::composer::Draft, mail::composer::Draft> left_mail_;
  Editor editor_ = Editor::None;
  std::optional<memory::presentation::Draft> memory_draft_;
  // The memory the open memory editor was offered on: a new one, or a
  // stored one as it stood.
  std::optional<memory::presentation::Draft> memory_from_;
  // The memory editor another screen took the place of, by the memory it
  // was offered on: offered again on it, the editor goes on with it.
  session::LeftEditor<memory::presentation::Draft, memory::presentation::Draft> left_memory_;
  // The note editor's draft: a new note or a copy of a stored one.
  std::optional<notes::presentation::draft::Draft> note_draft_;
  // The unsaved draft of a note editor that another screen took the place
  // of, by the stored note and version it edits (none for a new note): the
  // next editor of the same note, or of a new one when it was new, goes on
  // with it, under the same field names, until it is saved.
  using NoteVersion = std::optional<std::pair<contracts::Uuid, std::uint64_t>>;
  session::LeftEditor<NoteVersion, notes::presentation::draft::Draft> left_note_;
  // The projects a new memory may be linked with, as the last list for the
  // link read them (active ones only); empty until then.
  session::ProjectList memory_projects_;
  session::PersonNaming person_naming_;
  std::uint32_t person_forms_ = 0;
  // The new-person form another screen took the place of: the next one
  // opened goes on with it, under its own number, which no fresh form gets.
  session::LeftEditor<std::monostate, session::PersonNaming> left_person_;
  // The entries chosen lately, with which each one chosen is recorded as
  // used; shared with the "kova-scene-host" jobs that record them.
  std::shared_ptr<brain_lane::MemoryRecallState> recall_ =
      std::make_shared<brain_lane::MemoryRecallState>();
  // A save waiting for the user's word on adding its recipient: opening or
  // closing a draft meanwhile answers it no, so no operation is left waiting.
  struct RecipientQuestion {
    mail::composer::Draft draft;
    contracts::ConfirmationDescriptor confirmation;
  };
  std::optional<RecipientQuestion> recipient_question_;
  // Answers the waiting recipient question no and clears the offers; a busy
  // reader keeps the question.
  node_host::Answer decline_recipient_question();
  // Mail draft saves under way, and how many of the oldest of them a "stop"
  // reached: their question is declined instead of asked.
  std::uint32_t composes_pending_ = 0;
  std::uint32_t composes_stopped_ = 0;
};

// The place's module value.
[[nodiscard]] const node_host::PlaceModule& module() noexcept;

}  // namespace kova::place_desk
