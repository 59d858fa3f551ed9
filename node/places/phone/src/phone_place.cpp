// The phone place's handlers: each screen is shown at once; reading the
// day's tasks and every commission's operation run on "kova-scene-host",
// and their replies are shown when they come back.
#include <algorithm>
#include <utility>
#include <variant>

#include "kova/base/overloaded.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/local_reads.h"
#include "kova/node_host/scene_host.h"
#include "kova/place_phone/phone_jobs.h"
#include "kova/place_phone/phone_screens.h"
#include "kova/place_phone/place.h"

namespace kova::place_phone {
namespace {

using node_host::Answer;
using node_host::JobKind;
using node_host::PlaceWork;
using node_host::Worker;
namespace steps = phone_steps;

// The module carries kPlaceName, the same name phone_step puts on the actions offered by this
// place's screens, so a change has to reach both through that one constant.
const node_host::PlaceModule kPhoneModule{.name = kPlaceName,
                                          .make = node_host::make_place<PhonePlace>};

// The ack of a day that could not be read.
constexpr std::string_view kTasksUnreadLine = "Не получилось прочитать задачи.";

}  // namespace

// Hands out a reference to a namespace-scope constant, so callers may keep it for the life of the
// program once static initialization is done.
const node_host::PlaceModule& module() noexcept {
  return kPhoneModule;
}

node_host::PlaceRoutes PhonePlace::routes() const {
  node_host::PlaceRoutes routes;
  routes.palette.push_back(session::PaletteKind::Phone);
  return routes;
}

// The palette entry is ignored: opening the place is the same as a Show step, so both go through
// one handler.
Answer PhonePlace::open(const session::PaletteEntry&) {
  return handle_phone_action(steps::Show{});
}

// Unwraps an action in two stages. An action that is no PlaceStep gets the node's not_here answer;
// a PlaceStep may hold a session::PhoneRequest or a PhoneAction, and both end in
// handle_phone_action. A step with neither payload is refused as Stale.
Answer PhonePlace::act(const session::SessionAction& action) {
  const auto* step = std::get_if<session::action::PlaceStep>(&action);
  if (step == nullptr) return node_.not_here();
  if (const auto* asked = step->get<session::PhoneRequest>()) {
    // The visitor returns whichever alternative is held as a PhoneAction, so every alternative of
    // PhoneRequest must convert to PhoneAction; adding one that does not will fail to compile
    // here.
    return handle_phone_action(
        std::visit([](const auto& request) -> PhoneAction { return request; }, *asked));
  }
  const auto* phone_action = step->get<PhoneAction>();
  if (phone_action == nullptr) return std::unexpected(wire::Refusal::Stale);
  return handle_phone_action(*phone_action);
}

// The reminder is tested first, in the same order as in fill_draft, so the form reported here and
// the draft that takes the typed text stay the same one.
std::optional<node_host::FillRank> PhonePlace::open_form() const noexcept {
  if (reminder_) return node_host::FillRank::PhoneReminder;
  if (call_) return node_host::FillRank::PhoneCall;
  return std::nullopt;
}

// Returns false when no form is open. With a reminder open, its own answer is final and the call
// draft is not tried.
bool PhonePlace::fill_draft(std::string_view field, const std::string& value) {
  if (reminder_) return reminder_->fill(field, value);
  return call_ && call_->fill(field, value);
}

// Puts open drafts aside so that NewReminder and NewCall can take them up again. Commit and Back
// use reset instead, which drops the draft without storing it.
void PhonePlace::close_editors() {
  // std::exchange empties the optional as it hands the draft over. A plain move would leave
  // reminder_ engaged with a moved-from draft, and open_form would still report a form.
  if (reminder_) left_reminder_.leave({}, *std::exchange(reminder_, std::nullopt));
  if (call_) left_call_.leave({}, *std::exchange(call_, std::nullopt));
}

void PhonePlace::leave() {
  close_editors();
}

// Gives a pointer into entries_, or null when no entry has this id. Use it at once:
// record_commission_outcome erases and inserts there, which can leave an older pointer dangling.
CommissionEntry* PhonePlace::entry_of(const contracts::Uuid& id) {
  const auto found = std::find_if(entries_.begin(), entries_.end(),
                                  [&](const CommissionEntry& entry) { return entry.id == id; });
  return found == entries_.end() ? nullptr : &*found;
}

// An unknown account state counts as not refused, so the refusal line appears once the host has
// actually reported a refusal.
bool PhonePlace::account_refused() const {
  return node_.scene_host().phone_account_refused().value_or(false);
}

// Redraws the list from entries_, so handlers that change an entry must do so before calling this.
// A given line replaces the one phone_screen_view chose; without it, the view's own line stays.
void PhonePlace::show_phone(std::optional<wire::Line> line) {
  session::Offers& offers = node_.screen_offers();
  // The offers are emptied before the view is built because building it adds the new screen's
  // actions; clearing afterwards would drop them.
  offers.clear();
  node_.set_current_place(wire::Place::Talk);
  // An unknown link counts as reachable, so the offline line needs a definite false from the host.
  const bool reachable = node_.scene_host().phone_linked().value_or(true);
  wire::NodeView view = phone_screen_view(entries_, reachable, offers, account_refused());
  if (line) view.line = *std::move(line);
  node_.present(std::move(view));
}

// Runs when the send job replies. Until then the commission is not in entries_, so a list drawn in
// the meantime does not show it. The entry is recorded even if the status is empty, as NoAnswer,
// which lets the user look it up later.
void PhonePlace::record_commission_outcome(CommissionEntry entry, const PhoneStatus& status) {
  entry.state = state_of(status);
  // Erasing by id before inserting at the front keeps one row per commission and puts the latest
  // first: with A, B, C kept, a new outcome for B gives B, A, C.
  std::erase_if(entries_, [&](const CommissionEntry& kept) { return kept.id == entry.id; });
  entries_.insert(entries_.begin(), entry);
  session::Offers& offers = node_.screen_offers();
  offers.clear();
  const std::optional<contracts::ConfirmationProjection> waiting =
      status ? status->confirmation() : std::nullopt;
  // The consent screen needs the descriptor's operation and confirmation ids for its buttons. If
  // the state says consent is awaited but there is no descriptor, the plain state view is shown
  // instead.
  if (entry.state == CommissionState::AwaitingConsent && waiting) {
    node_.set_current_place(wire::Place::Talk);
    node_.present(phone_consent_view(entry, waiting->descriptor, offers));
    return;
  }
  node_.present(commission_state_view(entry, account_refused(), offers));
}

// Starts the sending of a checked commission. The limit on pending jobs is tested before the
// drafts are reset, so a Busy refusal leaves the user's form as it was.
Answer PhonePlace::commit(const PhoneCommission& commission) {
  if (node_.pending_jobs() >= node_host::kMaxPendingJobs) {
    return std::unexpected(wire::Refusal::Busy);
  }
  // Sent, the form it was checked on is done with.
  reminder_.reset();
  call_.reset();
  // The entry takes its id from the intent, so later status checks and decisions find it by the
  // same id. The state set here is a placeholder that record_commission_outcome overwrites from
  // the reply.
  const CommissionEntry entry{.title = commission.title,
                              .id = commission_id(commission),
                              .kind = commission.kind,
                              .state = CommissionState::AwaitingConsent,
                              .dialled_here = dialled_here(commission)};
  // The job lambda works on copies and reaches the store through `work`; `this` is captured by the
  // reply lambda alone. The time is taken when the job is made, so a wait in the queue does not
  // shift it.
  return node_.start_job(
      JobKind::FileOperation, Worker::Host,
      node_host::place_job(
          [intent = commission.intent, at = node_host::host_effects::canonical_host_now()](
              PlaceWork& work) { return send_commission(work.store, intent, at); },
          [this, entry](PhoneStatus status) { record_commission_outcome(entry, status); }));
}

// Asks the phone for something that is not a commission: no entry is recorded, and the outcome
// becomes the line above the list. asked_line is shown if the outcome is Asked.
Answer PhonePlace::ask_phone_for(phone_host::PhoneNotice notice, std::string asked_line) {
  if (node_.pending_jobs() >= node_host::kMaxPendingJobs) {
    return std::unexpected(wire::Refusal::Busy);
  }
  // The notices are fetched here, before the job starts, so the job does not touch node_. The
  // lambda is mutable because it moves the notice out, which also means it is good for a single
  // run.
  return node_.start_job(JobKind::FileOperation, Worker::Host,
                         node_host::place_job(
                             [notices = node_.scene_host().phone_notices(),
                              notice = std::move(notice)](PlaceWork& work) mutable {
                               return ask_phone(work.data_dir, notices, std::move(notice));
                             },
                             [this, asked_line = std::move(asked_line)](PhoneAsk outcome) {
                               show_phone(phone_ask_line(outcome, asked_line));
                             }));
}

// One handler per step, picked by type. Overloaded has no catch-all, so a new PhoneAction
// alternative that none of these handlers accepts stops the build here.
Answer PhonePlace::handle_phone_action(const PhoneAction& action) {
  session::Offers& offers = node_.screen_offers();
  return std::visit(
      base::Overloaded{
          [this](const steps::Show&) -> Answer {
            show_phone(std::nullopt);
            return {};
          },
          [this](const steps::Back&) -> Answer {
            // "Отмена" of a form drops what was typed in it.
            reminder_.reset();
            call_.reset();
            show_phone(std::nullopt);
            return {};
          },
          [this, &offers](const steps::Menu&) -> Answer {
            offers.clear();
            node_.present(phone_menu_view(offers));
            return {};
          },
          [this](const steps::ChooseTask&) -> Answer {
            // The day is read in a job and the list is drawn in the reply. The offers are cleared
            // there, not here, so the current screen's actions keep working while the read is
            // under way.
            return node_.start_job(
                JobKind::ReadDay, Worker::Host,
                node_host::place_job(
                    [](PlaceWork& work) { return node_host::read_tasks(work.store); },
                    [this](node_host::TaskRead tasks) {
                      session::Offers& shown = node_.screen_offers();
                      shown.clear();
                      if (!tasks) {
                        node_.say(wire::NodeView::Kind::Ack, kTasksUnreadLine, wire::Mark::Failed);
                        return;
                      }
                      node_.present(phone_task_list_view(*tasks, node_.now(), shown));
                    }));
          },
          [this, &offers](const steps::TaskChosen& chosen) -> Answer {
            offers.clear();
            node_.present(task_errand_view(chosen.task, node_.now(), offers));
            return {};
          },
          [this, &offers](const steps::NewReminder&) -> Answer {
            // "Править" of the checked reminder goes on with it.
            std::optional<phone::ReminderDraft> open = std::exchange(reminder_, std::nullopt);
            call_.reset();
            // The open draft was already moved out of reminder_, so nothing take_editor does to
            // this place's editors can touch it.
            node_.take_editor(*this);
            if (!open) open = left_reminder_.take_up({});
            // The draft is chosen in order: the open one, then one left earlier, then a new one.
            // next_form_ advances for a new draft alone and is shared with calls, so if a reminder
            // gets revision 4, the next new call gets 5.
            reminder_ = open ? *std::move(open) : phone::ReminderDraft{.revision = next_form_++};
            offers.clear();
            node_.set_current_place(wire::Place::Talk);
            node_.present(reminder_form_view(*reminder_, "", offers));
            return {};
          },
          [this, &offers](const steps::CheckReminder&) -> Answer {
            // Stale answers a check button that outlived its form, for example one pressed after a
            // commit had reset the draft.
            if (!reminder_) return std::unexpected(wire::Refusal::Stale);
            offers.clear();
            auto checked = reminder_check_view(*reminder_, node_.now(), offers);
            if (!checked) {
              offers.clear();
              node_.present(reminder_form_view(*reminder_, checked.error(), offers));
              return {};
            }
            node_.present(*std::move(checked));
            return {};
          },
          [this, &offers](const steps::CallLinkedPhone&) -> Answer {
            offers.clear();
            // The request id is made when the screen is drawn and travels in its button, so
            // pressing the same button twice sends the same id.
            node_.present(phone_ring_view(new_phone_request_id(), offers));
            return {};
          },
          [this, &offers](const steps::NewCall&) -> Answer {
            // Starting a call drops an open reminder without storing it, so at most one of the two
            // forms is left open.
            reminder_.reset();
            node_.take_editor(*this);
            std::optional<phone::CallDraft> open = left_call_.take_up({});
            call_ = open ? *std::move(open) : phone::CallDraft{.revision = next_form_++};
            offers.clear();
            node_.set_current_place(wire::Place::Talk);
            node_.present(phone_call_form_view(*call_, "", offers));
            return {};
          },
          [this, &offers](const steps::CheckCall&) -> Answer {
            if (!call_) return std::unexpected(wire::Refusal::Stale);
            offers.clear();
            auto checked = phone_call_check_view(*call_, offers);
            if (!checked) {
              offers.clear();
              // The form is drawn again from the untouched draft with the reason as its line, so
              // the user corrects what was typed instead of starting over.
              node_.present(phone_call_form_view(*call_, checked.error(), offers));
              return {};
            }
            node_.present(*std::move(checked));
            return {};
          },
          [this](const steps::FindPhone&) -> Answer {
            node_.set_current_place(wire::Place::Talk);
            return ask_phone_for({phone_host::PhoneNotice::Find{}}, std::string(kFindAskedLine));
          },
          [this, &offers](const steps::DialOnPhone&) -> Answer {
            if (!call_) return std::unexpected(wire::Refusal::Stale);
            // The intent serves here to validate the draft and to get the number in its checked
            // form. It is not sent, and its id is not used further.
            auto intent = call_->intent(new_phone_request_id());
            if (!intent) {
              offers.clear();
              node_.present(phone_call_form_view(*call_, kNeedNumberLine, offers));
              return {};
            }
            std::string number =
                std::get<contracts::phone::NumberTarget>(intent->target.v).number.str();
            std::string asked = "Попросил телефон набрать " + number + ".";
            return ask_phone_for({phone_host::PhoneNotice::Dial{.number = number, .name = number}},
                                 std::move(asked));
          },
          [this](const steps::Commit& commit_step) { return commit(commit_step.commission); },
          [this](const steps::CallRequested& asked) -> Answer {
            node_.set_current_place(wire::Place::Talk);
            // A call asked for with its number already given skips the form and the check screen.
            // If the request brings an intent id it is kept, so a repeat with the same id replaces
            // its row instead of adding a second one.
            return commit(PhoneCommission{
                .kind = CommissionKind::Call,
                .title = asked.request.number.str(),
                .intent = contracts::phone::Intent{contracts::phone::PhoneCallPlaceIntent{
                    .intent_id = asked.intent_id ? *asked.intent_id : new_phone_request_id(),
                    .target = contracts::phone::PhoneCallTarget{contracts::phone::NumberTarget{
                        asked.request.number}},
                    .mission = asked.request.mission}}});
          },
          [this, &offers](const steps::OpenCommission& open) -> Answer {
            offers.clear();
            // The offer holds a copy of the entry from when the list was drawn. The kept entry is
            // preferred because its state may have changed since; the copy serves if the entry is
            // no longer in the list.
            const CommissionEntry* kept = entry_of(open.entry.id);
            node_.present(commission_state_view(kept != nullptr ? *kept : open.entry,
                                                account_refused(), offers));
            return {};
          },
          [this](const steps::Recheck& recheck) -> Answer {
            // Reads the stored status without sending again. The reply updates the entry in place,
            // so the row keeps its position, unlike after a send.
            return node_.start_job(JobKind::OperationCheck, Worker::Host,
                                   node_host::place_job(
                                       [id = recheck.commission](PlaceWork& work) {
                                         return commission_status(work.store, id);
                                       },
                                       [this, id = recheck.commission](PhoneStatus status) {
                                         const CommissionState state = state_of(status);
                                         // The entry is looked up when the reply arrives, not when
                                         // the job starts, since the list may have changed in
                                         // between. With no entry left, the state alone still
                                         // gives a line.
                                         CommissionEntry* entry = entry_of(id);
                                         if (entry != nullptr) entry->state = state;
                                         show_phone(entry != nullptr
                                                        ? commission_line(*entry, account_refused())
                                                        : state_line(state));
                                       }));
          },
          [this](const steps::Decide& decide) -> Answer {
            // Carries both consent and refusal; the decline flag inside `decide` tells them apart.
            // The new state comes from the status that comes back, not from the button pressed.
            return node_.start_job(
                JobKind::FileOperation, Worker::Host,
                node_host::place_job(
                    [decide](PlaceWork& work) { return decide_commission(work.store, decide); },
                    [this, id = decide.commission](PhoneStatus status) {
                      const CommissionState state = state_of(status);
                      CommissionEntry* entry = entry_of(id);
                      if (entry != nullptr) entry->state = state;
                      show_phone(entry != nullptr ? commission_line(*entry, account_refused())
                                                  : state_line(state));
                    }));
          },
      },
      action);
}

}  // namespace kova::place_phone
