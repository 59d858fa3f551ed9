// The household lists' handlers: each screen is shown at once, each read
// and write goes to the local-domains reader and its reply is shown when it
// comes back.
#include <utility>
#include <variant>

#include "kova/base/overloaded.h"
#include "kova/local_domains/notes.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/task_operations.h"
#include "kova/place_lists/place.h"
#include "kova/session/rows.h"
#include "kova/store/sqlite_store.h"
#include "kova/tasks/presentation.h"
#include "kova/types/origin.h"

namespace kova::place_lists {
namespace {

using node_host::Answer;
using node_host::JobKind;
namespace steps = list_steps;

const node_host::PlaceModule kListsModule{.name = kPlaceName,
                                          .make = node_host::make_place<ListsPlace>};

}  // namespace

// The returned reference stays valid for the whole run, because the descriptor is a
// namespace-scope constant.
const node_host::PlaceModule& module() noexcept {
  return kListsModule;
}

node_host::PlaceRoutes ListsPlace::routes() const {
  node_host::PlaceRoutes routes;
  routes.palette.push_back(session::PaletteKind::Lists);
  return routes;
}

Answer ListsPlace::open(const session::PaletteEntry&) {
  return handle_list_action(steps::OpenLists{});
}

// Two refusals are kept apart: an action that is not a place step gets the node's own answer,
// while a place step whose payload is not a ListAction is refused as Stale.
Answer ListsPlace::act(const session::SessionAction& action) {
  const auto* step = std::get_if<session::action::PlaceStep>(&action);
  if (step == nullptr) return node_.not_here();
  const auto* list_action = step->get<ListAction>();
  if (list_action == nullptr) return std::unexpected(wire::Refusal::Stale);
  return handle_list_action(*list_action);
}

// The drafts are asked in a fixed order and the first one to accept the field ends the search.
// False means no open draft took it.
bool ListsPlace::fill(std::string_view field, const std::string& value) {
  if (name_draft_ && name_draft_->fill(field, value)) return true;
  if (add_draft_ && add_draft_->fill(field, value)) return true;
  return remind_ && remind_->draft.fill(field, value);
}

// Keeps current_list_ and current_item_, so the place still knows which list it was on after its
// forms are gone; drop_state clears those as well.
void ListsPlace::close_editors() {
  name_draft_.reset();
  add_draft_.reset();
  remind_.reset();
}

void ListsPlace::drop_state() {
  close_editors();
  current_list_.reset();
  current_item_ = 0;
}

void ListsPlace::present(wire::NodeView view) {
  node_.present(std::move(view));
}

// Branches that build a screen clear the offers first, because the builder registers the new
// buttons there and the old screen's buttons must not remain. An empty Answer means the step was
// handled, including when there was nothing to do.
Answer ListsPlace::handle_list_action(const ListAction& action) {
  session::Offers& offers = node_.screen_offers();
  return std::visit(
      base::Overloaded{
          [this](const steps::OpenLists&) -> Answer {
            // State is dropped only once the read has been accepted, so a refused read leaves the
            // open list and its drafts as they were. The reply does not need current_list_,
            // because reopen is false.
            Answer read = read_lists(std::nullopt, false);
            if (read) {
              drop_state();
              node_.set_current_place(wire::Place::Talk);
            }
            return read;
          },
          [this](const steps::ShowList& show) -> Answer {
            show_list(show.list, std::nullopt, 0);
            return {};
          },
          [this, &offers](const steps::NewList& make) -> Answer {
            node_.take_editor(*this);
            offers.clear();
            present(list_name_screen(make.draft, offers, ""));
            name_draft_ = make.draft;
            return {};
          },
          [this, &offers](const steps::ReviewList&) -> Answer {
            // Without a draft there is nothing to review, and the current screen is left
            // untouched.
            if (!name_draft_) return {};
            offers.clear();
            auto review = list_name_review_screen(*name_draft_, offers);
            // A name that cannot form a title brings the same form back with the draft's text and
            // a hint. The offers are cleared again so that nothing from the failed review attempt
            // is mixed with the form's buttons.
            if (!review) {
              offers.clear();
              review = list_name_screen(*name_draft_, offers, kNeedListName);
            }
            present(*std::move(review));
            return {};
          },
          [this, &offers](const steps::ReviewItem&) -> Answer {
            // The review needs both the typed text and the list it will be added to, so losing
            // either one makes this step a no-op.
            if (!add_draft_ || !current_list_) return {};
            offers.clear();
            auto review = item_addition_review_screen(*current_list_, *add_draft_, offers);
            if (!review) {
              offers.clear();
              // The way back goes through show_list, which starts a new empty addition draft.
              review = list_refusal_screen(offers, kNeedItemText,
                                           steps::ShowList{.list = *current_list_}, "Вернуться",
                                           wire::Role::Quiet);
            }
            present(*std::move(review));
            return {};
          },
          [this](const steps::SaveList& write) { return save(write.save); },
          [this](const steps::OpenItem& open) -> Answer {
            open_item(open.list, open.position, std::nullopt);
            return {};
          },
          [this, &offers](const steps::ReviewRemoval& removal) -> Answer {
            offers.clear();
            auto review = item_removal_review_screen(offers, removal.list, removal.position);
            // No review means the position holds no removable item, so the list itself is shown
            // instead.
            if (!review) {
              show_list(removal.list, std::nullopt, removal.position);
              return {};
            }
            present(*std::move(review));
            return {};
          },
          [this](const steps::BackToItem& back) -> Answer {
            if (!current_list_) return {};
            // A copy is needed: open_item and show_list take the list by reference and assign
            // current_list_ themselves, so passing the member would alias what they overwrite.
            const NoteProjection list = *current_list_;
            // The reminder travels inside the step, so the item screen comes back with the time
            // and repeat already typed.
            open_item(list, current_item_, back.remind);
            return {};
          },
          [this, &offers](const steps::ReviewReminder&) -> Answer {
            if (!remind_) return {};
            offers.clear();
            // The current time is passed in because a date without a year is resolved against it.
            auto review = reminder_review_screen(*remind_, offers, node_.now().utc);
            if (!review) {
              offers.clear();
              review =
                  list_refusal_screen(offers, kNeedReminder, steps::BackToItem{.remind = *remind_},
                                      "Вернуться", wire::Role::Quiet);
            }
            present(*std::move(review));
            return {};
          },
          [this](const steps::SetReminder& set) { return set_reminder(set.request); },
          [this](const steps::OpenReminderDay&) { return node_.show_home(wire::Place::Day); },
      },
      action);
}

// The Answer tells only whether the job was accepted; the notes arrive later in on_lists. The
// first lambda does the reading on the job's store, the second carries the line and the reopen
// flag over to the reply.
Answer ListsPlace::read_lists(std::optional<wire::Line> line, bool reopen) {
  return node_.submit_domain_job(
      JobKind::ReadNotes,
      node_host::reader_job(
          [](node_host::ReaderWork& work) { return local_domains::Notes(work.store).read({}); },
          [this, line = std::move(line),
           reopen](const std::expected<note_storage::NotePage, sql::StoreFailure>& page) {
            on_lists(page, line, reopen);
          }));
}

// Ends in one of three screens: a retry screen when the read failed, the current list when reopen
// is set and it is still found, or the chooser.
void ListsPlace::on_lists(const std::expected<note_storage::NotePage, sql::StoreFailure>& page,
                          const std::optional<wire::Line>& line, bool reopen) {
  session::Offers& offers = node_.screen_offers();
  if (!page) {
    offers.clear();
    present(list_refusal_screen(offers, kListsUnread, steps::OpenLists{}, "Повторить",
                                wire::Role::Primary));
    return;
  }
  // current_list_ may have been dropped between the request and its reply, so it is checked here
  // again and its absence leads to the chooser.
  if (reopen && current_list_) {
    for (const NoteProjection& note : page->notes) {
      if (note.note_id != current_list_->note_id) continue;
      // A note whose title no longer reads as a list is not reopened; the loop stops and the
      // chooser follows, just as when the id is not on the page.
      if (!session::list_name(note.title.str())) break;
      // The note from the page is passed, not current_list_, so later writes are built on the
      // version just read.
      show_list(note, line, current_item_);
      return;
    }
  }
  offers.clear();
  // A further page means the chooser may be showing only part of the lists, and it is told so.
  present(lists_chooser_screen(offers, page->notes, page->next.has_value(), line));
  node_.set_current_place(wire::Place::Talk);
  node_.set_back(session::action::Home{});
}

// Every showing of a list goes through here and resets its editing state: the reminder is dropped
// and an empty addition draft with a new id replaces the previous one.
void ListsPlace::show_list(const NoteProjection& list, std::optional<wire::Line> line,
                           std::size_t position) {
  node_.take_editor(*this);
  current_list_ = list;
  current_item_ = position;
  remind_.reset();
  session::Offers& offers = node_.screen_offers();
  offers.clear();
  add_draft_ = notes::lists::AddDraft{.text = {}, .id = contracts::Uuid::new_v4()};
  wire::NodeView view = list_screen(list, *add_draft_, offers);
  // A line handed in, such as the result of a save, replaces the header that list_screen computed.
  if (line) view.line = *std::move(line);
  present(std::move(view));
}

void ListsPlace::open_item(const NoteProjection& list, std::size_t position,
                           std::optional<Reminding> remind) {
  // The position is checked before any state changes, because the list may no longer have an item
  // there; then the list is shown from position 0.
  const std::optional<ShownItem> item = item_at(list, position);
  if (!item) {
    show_list(list, std::nullopt, 0);
    return;
  }
  node_.take_editor(*this);
  // A new reminder gets empty fields and its own id. One handed in is kept whole, so its typed
  // values and id survive the way back.
  if (!remind) {
    remind = Reminding{.item = item->text,
                       .draft = {.time = {}, .repeat = {}, .id = contracts::Uuid::new_v4()}};
  }
  session::Offers& offers = node_.screen_offers();
  offers.clear();
  // The screen must be built before the next line moves the reminder into the member.
  present(list_item_screen(*remind, offers, list, position, item->checked));
  remind_ = std::move(remind);
  current_list_ = list;
  current_item_ = position;
}

Answer ListsPlace::save(const ListSave& save) {
  return node_.submit_domain_job(
      JobKind::SaveNote,
      node_host::reader_job(
          [request = save.request](node_host::ReaderWork& work) {
            return list_job_outcome(
                local_domains::Notes(work.store).submit(request, types::OperationOrigin::manual()));
          },
          [this, save](ListOutcome outcome) { on_saved(save, outcome); }));
}

// A view from list_save_outcome ends the matter on that screen. A line means the lists are read
// again and the line is shown with the fresh result.
void ListsPlace::on_saved(const ListSave& save, ListOutcome outcome) {
  name_draft_.reset();
  session::Offers& offers = node_.screen_offers();
  offers.clear();
  auto reply = list_save_outcome(offers, save, outcome);
  if (auto* view = std::get_if<wire::NodeView>(&reply)) {
    present(std::move(*view));
    return;
  }
  wire::Line line = std::get<wire::Line>(std::move(reply));
  // A save without a list created a new one, so the chooser follows. Otherwise current_list_ must
  // stay set, since on_lists finds the list to reopen by its note id.
  if (!save.list) {
    if (read_lists(std::move(line), false)) {
      drop_state();
      node_.set_current_place(wire::Place::Talk);
      return;
    }
  } else {
    // The lists read next shows the fresh version of this list.
    add_draft_.reset();
    if (read_lists(std::move(line), true)) return;
  }
  // Reached only when the follow-up read was not accepted.
  offers.clear();
  node_.say(wire::NodeView::Kind::Ack, node_host::kStillBusyLine, wire::Mark::Offline);
}

// The request's id becomes the intent id, while the task id is derived by reminder_task_id, so
// sending the same request again names the same task.
Answer ListsPlace::set_reminder(const ReminderRequest& request) {
  namespace day = contracts::day;
  tasks::presentation::TaskRequest task{
      .intent = {day::CreateTaskIntent{.intent_id = request.request_id,
                                       .title = request.title,
                                       .due_at = request.due,
                                       .recurrence = request.recurrence,
                                       .project_id = std::nullopt}},
      .target = {.task_id = contracts::TaskId(reminder_task_id(request)), .day_id = request.day}};
  return node_.submit_domain_job(JobKind::CreateTask,
                                 node_host::reader_job(
                                     [task = std::move(task)](node_host::ReaderWork& work) {
                                       store::SqliteStore store = work.store;
                                       return list_job_outcome(node_host::dispatch_task_request(
                                           store, task, types::OperationOrigin::manual(),
                                           node_host::host_effects::canonical_host_now()));
                                     },
                                     [this, request](ListOutcome outcome) {
                                       // The draft can go whatever the outcome, because the
                                       // request captured here holds all that a retry button
                                       // needs.
                                       remind_.reset();
                                       session::Offers& offers = node_.screen_offers();
                                       offers.clear();
                                       present(reminder_outcome(offers, request, outcome));
                                     }));
}

}  // namespace kova::place_lists
