// The replies of the desk screens' reads and writes (desk_place.cpp), each
// turned into the screen that asked for it.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "desk_reads.h"
#include "kova/place_desk/place.h"
#include "kova/session/day_review_screens.h"
#include "kova/session/history_screens.h"
#include "kova/session/mail_draft_screens.h"
#include "kova/session/note_screens.h"

namespace kova::place_desk {
namespace {

using node_host::JobKind;

// What a save of the draft came to: an engine error that may have written
// is unknown, any other failed; otherwise the receipt's outcome.
session::DraftSaved draft_saved(const engine::EngineResult<engine::OperationOutcome>& result) {
  // The kind of error decides this: Journal gives Unknown and the other kinds give Failed, so a
  // save that may have reached the store is not reported as one that did not happen.
  if (!result) {
    return result.error().kind() == engine::EngineError::Kind::Journal
               ? session::DraftSaved::Unknown
               : session::DraftSaved::Failed;
  }
  // Only a terminal outcome carries a receipt. An outcome that still waits for confirmation has
  // none and counts as Unknown here; the Compose case of apply_desk_reply picks that outcome out
  // before it calls this function.
  const auto* ended = std::get_if<engine::TerminalOutcome>(&result->v);
  if (ended == nullptr) return session::DraftSaved::Unknown;
  // The switch has no default and the Unknown case breaks to the return below it, so a value
  // outside the three listed also ends as Unknown instead of claiming a save or a failure.
  switch (ended->receipt.outcome) {
    case contracts::ReceiptOutcome::Succeeded:
      return session::DraftSaved::Saved;
    case contracts::ReceiptOutcome::Failed:
      return session::DraftSaved::Failed;
    case contracts::ReceiptOutcome::Unknown:
      break;
  }
  return session::DraftSaved::Unknown;
}

// The saved drafts as their list shows them: the recipients' names joined.
std::expected<std::vector<session::SavedDraft>, sql::StoreError> saved_drafts(
    const desk_reads::Drafts& read) {
  // A failed read is passed on as the error, so the view can tell it from a read that found no
  // drafts, which gives an empty vector.
  if (!read.drafts) return std::unexpected(read.drafts.error());
  std::vector<session::SavedDraft> drafts;
  drafts.reserve(read.drafts->size());
  for (const auto& draft : *read.drafts) {
    std::string names;
    for (const std::string& name : draft.recipient_names) {
      // The separator goes before every name but the first: for "Анна" and "Борис", names is empty
      // on the first pass and becomes "Анна", then ", Борис" is added. A draft without recipients
      // keeps an empty address.
      names += names.empty() ? name : ", " + name;
    }
    drafts.push_back(session::SavedDraft{
        .subject = draft.subject, .body = draft.body, .address = std::move(names)});
  }
  return drafts;
}

// Turns recalled episodes into the records that both memory views take, in the order the read gave
// them. A read error comes back unchanged, so the view is told of the failure and not handed an
// empty list.
std::expected<std::vector<session::MemoryRecord>, sql::StoreFailure> memory_records(
    const desk_reads::Recalled& read) {
  if (!read.episodes) return std::unexpected(read.episodes.error());
  std::vector<session::MemoryRecord> records;
  records.reserve(read.episodes->size());
  for (const auto& recalled : *read.episodes) {
    records.push_back(session::MemoryRecord{.episode = recalled.episode,
                                            .conflicted = recalled.conflicted,
                                            .operation = recalled.operation});
  }
  return records;
}

// Builds the page for the notes list from one read, passing a read error through. The notes and
// the cursor come from the same read, so the cursor continues exactly the notes shown with it.
std::expected<session::NotesPage, sql::StoreFailure> notes_page(const desk_reads::Notes& read) {
  if (!read.page) return std::unexpected(read.page.error());
  session::NotesPage page{.notes = read.page->notes, .next = std::nullopt};
  // The cursor is set only when the read gave one; otherwise next stays nullopt and the page has
  // no continuation. Both the update time and the note id are carried over, as the cursor is made
  // of the pair.
  if (read.page->next) {
    page.next = session::desk_action::NotesCursor{.updated_at = read.page->next->updated_at,
                                                  .note_id = read.page->next->note_id};
  }
  return page;
}

}  // namespace

// Ends a note save by how it came out. Done drops the draft and reads the list again, Failed puts
// the editor back on the same draft, and Unknown and Waiting share a screen that does not return
// to the editor, because the note may already be written.
void DeskPlace::apply_note_saved(const DeskReply& desk,
                                 const engine::EngineResult<engine::OperationOutcome>& result) {
  using Screen = DeskReply::Screen;
  // Without the note the reply cannot be tied to a draft, so neither the editor state nor the
  // screen is touched.
  if (!desk.note) return;
  // A save that ended or may have, with the editor left meanwhile, is not
  // taken up again by the next editor.
  if (const auto* left = left_note_.kept();
      left != nullptr && left->id == desk.note->id &&
      session::note_save_end(result) != session::WriteEnd::Failed) {
    // The ids have to match: if note A was saved while the editor left behind holds note B, B
    // stays kept. A failed save keeps its draft too, since nothing of it was stored.
    left_note_.drop();
  }
  session::Offers& offers = node_.screen_offers();
  switch (session::note_save_end(result)) {
    case session::WriteEnd::Done: {
      // The notes read again show what was saved; the editor is left.
      note_draft_.reset();
      node_.set_back(session::action::Home{});
      // The saved line, the receipt and the undo travel inside the DeskReply and come back to the
      // Notes case of apply_desk_reply, which puts them on the list just read. Until that reply
      // arrives this path shows nothing of its own.
      const bool read =
          submit(
              JobKind::ReadNotes, desk_requests::ReadNotes{},
              DeskReply{.screen = Screen::Notes,
                        .line = wire::Line{std::string(session::kNoteSavedLine), wire::Mark::Done},
                        .receipt = session::note_saved_receipt(*desk.note),
                        .undo = desk.undo})
              .has_value();
      // A read that was not accepted brings no reply, so the list would not appear by itself. The
      // old offers are ended and a busy line is said in its place.
      if (!read) {
        offers.clear();
        node_.say(wire::NodeView::Kind::Ack, node_host::kStillBusyLine, wire::Mark::Offline);
      }
      return;
    }
    case session::WriteEnd::Failed:
      // The editor again on the unsaved draft.
      take_editor(Editor::Note);
      // The draft is taken from the reply and not from the place's own state, so the editor
      // returns with the text that was sent to be saved, even if the user left it meanwhile.
      note_draft_ = desk.note;
      node_.set_back(session::action::Desk{session::desk_action::ReadNotes{}});
      offers.clear();
      node_.present(session::note_editor_view(
          *note_draft_, offers,
          wire::Line{std::string(session::kNoteSaveFailedLine), wire::Mark::Failed}));
      return;
    case session::WriteEnd::Unknown:
    case session::WriteEnd::Waiting:
      break;
  }
  // Nothing tells here whether the note was written. The draft is dropped, so it cannot be sent a
  // second time from the same editor.
  note_draft_.reset();
  offers.clear();
  node_.present(session::note_save_unknown_view(offers));
}

// Takes the screen named by desk and the data held by reply, and shows that screen. Each case
// checks the kind of data before it clears the offers, so a reply of another kind leaves the
// actions of the present screen working. What a later step needs, such as tasks, a line or a
// receipt, is handed on in the next DeskReply.
void DeskPlace::apply_desk_reply(const DeskReply& desk, const DeskRead& reply) {
  using Screen = DeskReply::Screen;
  session::Offers& offers = node_.screen_offers();
  // A reply of another kind than the screen expects is dropped.
  switch (desk.screen) {
    case Screen::History:
      if (const auto* history = std::get_if<desk_reads::History>(&reply.v)) {
        // Clearing comes before the view is built, because the view functions register their own
        // actions in the same offers. In the other order the new screen would lose the actions it
        // has just offered.
        offers.clear();
        node_.present(session::history_view(offers, history->page));
      }
      return;
    case Screen::Status:
      // An engine that could not tell shows as no status read.
      if (const auto* read = std::get_if<desk_reads::StatusScreen>(&reply.v)) {
        offers.clear();
        node_.present(session::operation_status_view(offers, read->status.value_or(std::nullopt),
                                                     node_.now().utc));
      }
      return;
    case Screen::Cancel:
      if (const auto* decided = std::get_if<desk_reads::HostDecision>(&reply.v)) {
        // The answer starts as an integrity error and is replaced only when the decision carries
        // an outcome, so a missing outcome is shown as an error and not as a finished
        // cancellation.
        engine::EngineResult<engine::OperationOutcome> answer =
            std::unexpected(engine::EngineError::integrity());
        if (decided->decided.outcome) answer = *decided->decided.outcome;
        offers.clear();
        node_.present(session::cancel_outcome_view(offers, answer));
      }
      return;
    case Screen::Declined:
      // The Compose case sends a decline with this screen after saying its own line, so the reply
      // has nothing left to show.
      return;
    case Screen::Compose: {
      // Both counters go down before the kind of reply is checked, so each compose reply is
      // counted once whatever it holds, and the checks for zero keep them from going below it.
      // With two pending and one stopped, the first reply to arrive is treated as the stopped one
      // and leaves one and zero.
      if (composes_pending_ > 0) --composes_pending_;
      const bool stopped = composes_stopped_ > 0;
      if (stopped) --composes_stopped_;
      if (const auto* composed = std::get_if<desk_reads::Composed>(&reply.v)) {
        offers.clear();
        // The pointer is null both for an engine error and for any outcome other than a waiting
        // question. Those cases go to draft_saved in the last branch.
        const auto* waiting =
            composed->result
                ? std::get_if<engine::AwaitingConfirmationOutcome>(&composed->result->v)
                : nullptr;
        // A stop matters only while a question is still open. A save that had already ended by
        // then goes to the last branch and shows its real result.
        if (waiting != nullptr && stopped) {
          // Stopped while it was being saved: the question is answered no.
          const auto& descriptor = waiting->confirmation.descriptor;
          (void)submit(JobKind::WriteMail,
                       desk_requests::ComposeDraft{
                           .draft = composed->draft,
                           .decision = contracts::ConfirmationIntent{contracts::CancelIntent{
                               descriptor.confirmation_id, descriptor.operation_id}}},
                       DeskReply{Screen::Declined});
          node_.say(wire::NodeView::Kind::Ack, "Остановился.", wire::Mark::None);
        } else if (waiting != nullptr) {
          // The draft and the descriptor are kept together with the question on the screen,
          // because an answer has to name this confirmation and operation, as the decline above
          // does.
          recipient_question_ = RecipientQuestion{.draft = composed->draft,
                                                  .confirmation = waiting->confirmation.descriptor};
          node_.present(session::mail_recipient_decision_view(
              composed->draft, waiting->confirmation.descriptor, offers));
        } else {
          node_.present(session::mail_draft_saved_view(composed->draft,
                                                       draft_saved(composed->result), offers));
        }
      }
      return;
    }
    case Screen::Review:
      if (const auto* read = std::get_if<desk_reads::Tasks>(&reply.v)) {
        const core::LocalNow now = node_.now();
        const auto kind =
            desk.evening ? session::DayReviewKind::Evening : session::DayReviewKind::Morning;
        // With the tasks read, the day's calendar comes next.
        if (read->tasks) {
          const std::int64_t local = now.utc.seconds() + now.offset_seconds;
          // Finds local midnight as a UTC second. With UTC 1777960800 and an offset of 10800,
          // local is 1777971600, which is 20578 whole days and 32400 seconds, so midnight is
          // 1777939200 - 10800 = 1777928400. Division truncates toward zero, so a negative
          // remainder takes one day more: local -1 gives day -1 and not day 0.
          const std::int64_t midnight =
              (local / 86'400 - (local % 86'400 < 0 ? 1 : 0)) * 86'400 - now.offset_seconds;
          const auto from = contracts::Timestamp::from_parts(midnight, 0);
          const auto to = contracts::Timestamp::from_parts(midnight + 86'400, 0);
          // A bound that cannot be made into a timestamp, or a refused job, falls through to the
          // review without a calendar. The tasks already read go along in the reply, so the next
          // step does not read them again.
          if (from && to &&
              submit(JobKind::ReadDay, desk_requests::ReadReviewDay{.from = *from, .to = *to},
                     DeskReply{.screen = Screen::ReviewDay,
                               .evening = desk.evening,
                               .tasks = read->tasks})) {
            offers.clear();
            node_.present(session::review_progress_caption(kind, 1));
            return;
          }
        }
        // This is reached when the tasks failed to read or the calendar read could not start. The
        // false marks the calendar as not known, so the 0 after it is not shown as a day without
        // events.
        offers.clear();
        node_.present(session::day_review_view(
            offers, kind, read->tasks, false, 0,
            tasks::LocalNow{.utc = now.utc, .offset_seconds = now.offset_seconds}));
      }
      return;
    case Screen::ReviewDay:
      // The tasks come from the Review step through desk. Without them there is no review to
      // build, so the reply is dropped.
      if (const auto* day = std::get_if<desk_reads::ReviewDay>(&reply.v); day && desk.tasks) {
        const core::LocalNow now = node_.now();
        offers.clear();
        node_.present(session::day_review_view(
            offers,
            desk.evening ? session::DayReviewKind::Evening : session::DayReviewKind::Morning,
            *desk.tasks, day->known, day->events,
            tasks::LocalNow{.utc = now.utc, .offset_seconds = now.offset_seconds}));
      }
      return;
    case Screen::Drafts:
      if (const auto* drafts = std::get_if<desk_reads::Drafts>(&reply.v)) {
        offers.clear();
        node_.present(session::drafts_view(offers, saved_drafts(*drafts)));
      }
      return;
    case Screen::Memory:
      if (const auto* recalled = std::get_if<desk_reads::Recalled>(&reply.v)) {
        offers.clear();
        // A search shows memories together with the notes it found; a plain recall lists memories
        // alone. A failed episode read reaches either view as an error through memory_records.
        node_.present(
            recalled->searched
                ? session::knowledge_search_view(offers, memory_records(*recalled), recalled->notes)
                : session::memory_list_view(offers, memory_records(*recalled)));
      }
      return;
    case Screen::MemorySaved:
    case Screen::MemoryDeleted:
    case Screen::MemoryKept:
      if (const auto* written = std::get_if<desk_reads::EngineOutcome>(&reply.v)) {
        // Three screens share this branch and differ in the write they name. Delete is the last
        // choice of the chain, so another screen added to these case labels would be shown as a
        // deletion unless it is added here too.
        const session::MemoryWrite write =
            desk.screen == Screen::MemorySaved  ? session::MemoryWrite::Save
            : desk.screen == Screen::MemoryKept ? session::MemoryWrite::Keep
                                                : session::MemoryWrite::Delete;
        offers.clear();
        node_.present(session::memory_write_view(
            offers, write, written->result,
            write == session::MemoryWrite::Keep ? std::nullopt : memory_draft_));
      }
      return;
    case Screen::People:
      if (const auto* people = std::get_if<desk_reads::People>(&reply.v)) {
        offers.clear();
        node_.present(session::people_view(offers, people->people, desk.line));
      }
      return;
    case Screen::PersonSaved:
      if (const auto* written = std::get_if<desk_reads::EngineOutcome>(&reply.v)) {
        // The offers end before the people are read, so the question just answered cannot be
        // pressed again while that read runs.
        offers.clear();
        // An ended save reads the people again and shows its line on them.
        if (auto line = session::person_saved_line(written->result)) {
          if (submit(JobKind::ListPeople, desk_requests::ListPeople{},
                     DeskReply{.screen = Screen::People, .line = *line})) {
            return;
          }
        }
        // Reached when the save has no ending to tell, or when the people could not be read again.
        // The outcome then gets a screen of its own with the person's name.
        node_.present(session::person_saved_view(offers, written->result, desk.title));
      }
      return;
    case Screen::PersonKept:
      // Whatever the decline came to, nothing was saved on the user's word.
      if (std::holds_alternative<desk_reads::EngineOutcome>(reply.v)) {
        offers.clear();
        node_.present(session::person_kept_view(offers));
      }
      return;
    case Screen::Notes:
      if (const auto* notes = std::get_if<desk_reads::Notes>(&reply.v)) {
        offers.clear();
        wire::NodeView view = session::notes_view(offers, notes_page(*notes), desk.line);
        // The receipt is put only on a page that was read. If the read failed, the view still gets
        // the line but carries no receipt and no undo.
        if (notes->page && desk.receipt) {
          view.receipt = desk.receipt;
          // The undo is registered after the offers were cleared, in the same set as the actions
          // of the list, so it works as long as this screen does.
          if (desk.undo) view.receipt->undo = offers.offer(*desk.undo);
        }
        node_.present(std::move(view));
      }
      return;
    case Screen::NoteSaved:
      if (const auto* written = std::get_if<desk_reads::EngineOutcome>(&reply.v)) {
        // The offers are not cleared here: after a finished save they last until the list replaces
        // them, and the other endings clear them inside apply_note_saved.
        apply_note_saved(desk, written->result);
      }
      return;
    case Screen::NoteDeleted:
      if (const auto* written = std::get_if<desk_reads::EngineOutcome>(&reply.v)) {
        const session::WriteEnd end = session::write_end(written->result);
        // On the day place the day is read again and says the outcome with
        // its receipt; only when that read is refused is the outcome shown.
        if (node_.current_place() == wire::Place::Day) {
          // Only the line and the receipt of this view are used. The day screen carries them, so
          // the view itself is not presented.
          const wire::NodeView ack = session::note_deleted_ack(desk.title, end);
          if (node_.refresh_day(ack.line, ack.receipt, std::nullopt)) {
            return;
          }
        }
        offers.clear();
        node_.present(session::note_deleted_view(offers, desk.title, end));
      }
      return;
  }
}

}  // namespace kova::place_desk
