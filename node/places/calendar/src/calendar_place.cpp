// The calendar place's handlers: the scene's steps become screens or jobs of
// the local-domains reader, which serve each request over the desktop's
// calendar while it grants access and over the local calendar document
// otherwise.
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>
#include <variant>

#include "kova/base/overloaded.h"
#include "kova/calendar/day_plan.h"
#include "kova/calendar/ics.h"
#include "kova/node_calendar/calendar_provider.h"
#include "kova/node_calendar/local_calendar.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/local_reads.h"
#include "kova/os/file.h"
#include "kova/place_calendar/place.h"

namespace kova::place_calendar {
namespace {

using contracts::Timestamp;
using contracts::Uuid;
using node_host::Answer;
namespace provider_requests = node_host::calendar_requests;
namespace provider_replies = node_host::calendar_replies;
namespace local = node_host::local_calendar;

// "Смотрю календарь".
constexpr auto kCalendarSceneJob = static_cast<node_host::JobKind>(2);
// Used by overview() for reading the tasks and events of a period.
constexpr auto kCalendarOverviewJob = static_cast<node_host::JobKind>(3);
// Shared by the import's read and write, the export and the day proposal, which all start in
// tool().
constexpr auto kCalendarToolJob = static_cast<node_host::JobKind>(4);

const node_host::PlaceModule kCalendarModule{
    .name = kPlaceName, .make = node_host::make_place<CalendarPlace>, .stop_turn = 5};

// The offset from UTC in seconds at the given moment, not at the present one, so an event in
// summer gets the summer offset: three hours east of UTC is 10800. If the conversion fails, the
// offset is 0.
std::int32_t place_local_offset(Timestamp moment) {
  const auto t = static_cast<std::time_t>(moment.seconds());
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return 0;
  return static_cast<std::int32_t>(local.tm_gmtoff);
}

// Narrows the provider's access states to those the scene knows. Restricted counts as denied, and
// an unknown state as a calendar that is unavailable.
CalendarAccess place_access(node_host::CalendarAccess access) {
  switch (access) {
    case node_host::CalendarAccess::Granted:
      return CalendarAccess::Granted;
    case node_host::CalendarAccess::Denied:
    case node_host::CalendarAccess::Restricted:
      return CalendarAccess::Denied;
    case node_host::CalendarAccess::NotDetermined:
      return CalendarAccess::NotDetermined;
    case node_host::CalendarAccess::Unknown:
      break;
  }
  return CalendarAccess::Unavailable;
}

// Where a write of the desktop's calendar stands, as the scene shows it.
CalendarOperation place_operation_of(const contracts::OperationStatusProjection& status) {
  return std::visit(
      base::Overloaded{
          [](const contracts::PendingOperation& pending) -> CalendarOperation {
            // The capability tells a removal from a save; the scene needs this for the wording of
            // both pending and finished writes.
            const bool remove = pending.capability == contracts::Capability::CalendarEventRemove;
            AwaitingOperation awaiting{.operation = pending.operation_id, .remove = remove};
            if (pending.confirmation) {
              awaiting.confirmation = pending.confirmation->descriptor.confirmation_id;
              awaiting.answered =
                  pending.confirmation->status != contracts::ConfirmationStatus::Awaiting;
            } else {
              // Without a confirmation there is nothing for the user to answer, so the operation
              // counts as answered. opened() relies on this and shows no screen for it.
              awaiting.answered = true;
            }
            return awaiting;
          },
          [](const contracts::TerminalOperation& terminal) -> CalendarOperation {
            FinishedOperation finished{.remove = terminal.capability ==
                                                 contracts::Capability::CalendarEventRemove};
            switch (terminal.receipt.outcome) {
              case contracts::ReceiptOutcome::Succeeded:
                finished.outcome = WriteOutcome::Succeeded;
                break;
              case contracts::ReceiptOutcome::Failed:
                finished.outcome = WriteOutcome::Failed;
                // A write the user cancelled arrives with the outcome Failed. The cancelled
                // confirmation is what sets it apart, so the scene can tell "stopped" from a real
                // failure.
                finished.stopped =
                    terminal.confirmation &&
                    terminal.confirmation->status == contracts::ConfirmationStatus::Cancelled;
                break;
              case contracts::ReceiptOutcome::Unknown:
                finished.outcome = WriteOutcome::Unknown;
                break;
            }
            return finished;
          },
      },
      status.v);
}

// The one place where provider replies become scene replies, so the scene does not depend on the
// provider's types. Events keep the order in which the snapshot gives them.
CalendarReply place_reply_of(const node_host::CalendarProviderReply& reply) {
  return std::visit(base::Overloaded{
                        [](const provider_replies::Snapshot& snapshot) -> CalendarReply {
                          return scene_replies::Loaded{
                              .calendars = snapshot.calendars,
                              .events = snapshot.events,
                              .default_calendar = snapshot.default_calendar,
                              .access = place_access(snapshot.access)};
                        },
                        [](const provider_replies::Status& status) -> CalendarReply {
                          return scene_replies::Operation{place_operation_of(status.status)};
                        },
                        [](const provider_replies::Unknown& unknown) -> CalendarReply {
                          return scene_replies::Unknown{unknown.operation};
                        },
                        [](const provider_replies::Unavailable&) -> CalendarReply {
                          return scene_replies::Unavailable{};
                        },
                    },
                    reply.v);
}

// The local document's snapshot around `moment`: its events within the
// screen's window, its one calendar.
CalendarReply place_local_snapshot(const store::SqliteStore& store, Timestamp moment) {
  const std::int32_t offset = place_local_offset(moment);
  // The local date, not the UTC one: shortly after midnight east of UTC the two differ, and the
  // loaded window would be placed around the wrong day.
  const contracts::CivilDate day = local_moment(moment).date;
  auto state = local::handle(store, local::Load{day}, day, offset);
  if (!state) return scene_replies::Unavailable{};
  // By start, as the desktop's calendar gives its events.
  std::vector<CalendarEvent> events =
      local::events_overlapping(state->events, state->window.start, state->window.end);
  std::ranges::stable_sort(events, {}, &CalendarEvent::start);
  // The document belongs to this computer and needs no permission, so access is reported as
  // granted and the scene has no reason to ask for it.
  return scene_replies::Loaded{.calendars = std::vector<CalendarSource>{local_calendar_source()},
                               .events = std::move(events),
                               .default_calendar = std::string(kLocalCalendarId),
                               .access = CalendarAccess::Granted};
}

std::string place_submitted_now() {
  return contracts::format_timestamp(node_host::host_effects::canonical_host_now(),
                                     contracts::TimestampForm::Millis);
}

// What a scene job brought back: the reply, and for the local document the
// write now waiting for its decision or the end of one decided.
struct SceneJobResult {
  // What the scene is told, whichever calendar served the step.
  CalendarReply reply{};
  // Set when a local write passed its check; carry_out() stores it under `operation` until the
  // user decides.
  std::optional<LocalWrite> waiting{};
  // Set when a local write failed its check or was decided; carry_out() then moves the operation
  // from the waiting writes to the ended ones.
  std::optional<FinishedOperation> ended{};
  // The key for `waiting` and `ended`. Replies of the desktop's calendar set neither, and the key
  // then stays at its default and is not used.
  Uuid operation{};
};

// Whether the desktop's calendar is the one in use (its access granted),
// rather than the calendar document of this computer. Import and export
// work on the local document only: with the desktop's calendar in use an
// imported event would land where no screen shows it.
bool place_desktop_calendar_in_use(node_host::ReaderWork& work) {
  return work.calendar.permission() == node_host::CalendarAccess::Granted;
}

// Serves one job step of the scene on the reader. `local_write` is the
// local write the step decides, if it decides one.
SceneJobResult place_run_step(node_host::ReaderWork& work, const CalendarStep& step,
                              const std::optional<LocalWrite>& local_write) {
  // Asked once for each job, so a load or a new write is served from one calendar from beginning
  // to end.
  const bool system = place_desktop_calendar_in_use(work);
  // Sends a request to the desktop's calendar and fills in nothing but the reply, so the place's
  // records of local writes stay as they are.
  const auto provider = [&](node_host::CalendarProviderRequest request) {
    return SceneJobResult{.reply = place_reply_of(node_host::calendar_provider_job(
                              work.store, work.calendar, request))};
  };
  return std::visit(
      base::Overloaded{
          [&](const scene_steps::Load& load) {
            if (system) return provider({provider_requests::Snapshot{load.moment}});
            return SceneJobResult{.reply = place_local_snapshot(work.store, load.moment)};
          },
          [&](const scene_steps::RequestAccess& request) {
            if (system) return provider({provider_requests::RequestAccess{request.moment}});
            // The local document has no access to ask for, so the step becomes a fresh read;
            // opening the settings does the same below.
            return SceneJobResult{.reply = place_local_snapshot(work.store, request.moment)};
          },
          [&](const scene_steps::OpenSettings& request) {
            if (system) return provider({provider_requests::OpenSettings{request.moment}});
            return SceneJobResult{.reply = place_local_snapshot(work.store, request.moment)};
          },
          [&](const scene_steps::Run& run) {
            if (system) {
              contracts::calendar::Intent intent;
              if (run.remove) {
                auto uid = contracts::calendar::EventUid::try_new(run.event.uid);
                // A uid that is not valid cannot name an event to remove, so nothing is submitted.
                if (!uid) return SceneJobResult{.reply = scene_replies::Unavailable{}};
                intent.v =
                    contracts::calendar::RemoveEventIntent{.intent_id = run.operation,
                                                           .uid = *std::move(uid),
                                                           .occurrence = run.event.occurrence};
              } else {
                intent.v = contracts::calendar::SaveEventIntent{.intent_id = run.operation,
                                                                .event = run.event};
              }
              return provider({provider_requests::Submit{std::move(intent)}});
            }
            // The local document: checked now, written once the user decides.
            auto calendar = local::read(work.store);
            // The one result for both ways the check can fail. It is returned as the reply and
            // also as `ended`, so that a later question about this operation finds its end.
            const FinishedOperation failed{.remove = run.remove, .outcome = WriteOutcome::Failed};
            if (!calendar) {
              return SceneJobResult{.reply = scene_replies::Operation{failed},
                                    .ended = failed,
                                    .operation = run.operation};
            }
            // Only a save is previewed. A removal goes straight to the decision once the document
            // could be read.
            if (!run.remove) {
              // Day and offset come from the event's start, not from today, so an event months
              // ahead is checked in its own day and with the offset that holds then.
              const contracts::CivilDate day = local_moment(run.event.start).date;
              auto preview = local::handle(work.store, local::Preview{run.event, day}, day,
                                           place_local_offset(run.event.start));
              if (!preview) {
                return SceneJobResult{.reply = scene_replies::Operation{failed},
                                      .ended = failed,
                                      .operation = run.operation};
              }
            }
            // Nothing has been written at this point. The revision is the one just read and is
            // handed back as the expected revision when the user confirms, which ties the write to
            // the document that was checked. The new confirmation id ties the decision to this
            // very question.
            LocalWrite write{.event = run.event,
                             .remove = run.remove,
                             .revision = calendar->revision,
                             .confirmation = Uuid::new_v4()};
            const AwaitingOperation awaiting{.operation = run.operation,
                                             .confirmation = write.confirmation,
                                             .remove = run.remove};
            return SceneJobResult{.reply = scene_replies::Operation{awaiting},
                                  .waiting = std::move(write),
                                  .operation = run.operation};
          },
          [&](const scene_steps::Decide& decide) {
            // carry_out() passes a local write only if this place has recorded one for the
            // operation. It is tested before anything else, so a write begun on the local document
            // is finished there even if access to the desktop's calendar was granted in the
            // meantime.
            if (local_write) {
              FinishedOperation ended{.remove = local_write->remove};
              // Declining leaves the document untouched; `stopped` marks the end as the user's
              // choice, as it does for a cancelled desktop write.
              if (decide.decline) {
                ended.outcome = WriteOutcome::Failed;
                ended.stopped = true;
              } else {
                const contracts::CivilDate day = local_moment(local_write->event.start).date;
                const std::int32_t offset = place_local_offset(local_write->event.start);
                // Both requests use the revision remembered at the check and the operation's id as
                // the intent's id. Conflicts are allowed for a save because the user has already
                // confirmed it.
                const local::Request request =
                    local_write->remove
                        ? local::Request{local::Remove{.expected_revision = local_write->revision,
                                                       .submitted_at = place_submitted_now(),
                                                       .uid = local_write->event.uid,
                                                       .intent_id = decide.operation,
                                                       .day = day}}
                        : local::Request{local::Save{.expected_revision = local_write->revision,
                                                     .submitted_at = place_submitted_now(),
                                                     .event = local_write->event,
                                                     .intent_id = decide.operation,
                                                     .day = day,
                                                     .conflicts_allowed = true}};
                // Any error, whatever its kind, is reported as a failed write; success needs a
                // result from the handler.
                ended.outcome = local::handle(work.store, request, day, offset)
                                    ? WriteOutcome::Succeeded
                                    : WriteOutcome::Failed;
              }
              return SceneJobResult{.reply = scene_replies::Operation{ended},
                                    .ended = ended,
                                    .operation = decide.operation};
            }
            // No local record exists, so the decision belongs to a write of the desktop's
            // calendar. This does not depend on the access found above: the provider also answers
            // for writes begun earlier.
            contracts::ConfirmationIntent decision;
            if (decide.decline) {
              decision.v = contracts::CancelIntent{.confirmation_id = decide.confirmation,
                                                   .operation_id = decide.operation};
            } else {
              decision.v = contracts::ConfirmIntent{.confirmation_id = decide.confirmation,
                                                    .operation_id = decide.operation};
            }
            return provider({provider_requests::Decide{std::move(decision)}});
          },
          [&](const scene_steps::CheckOutcome& check) {
            // Operations of the local document do not get this far: carry_out() answers for them
            // from its own records.
            return provider({provider_requests::Status{check.operation}});
          },
          [](const auto&) { return SceneJobResult{.reply = scene_replies::Unavailable{}}; },
      },
      step);
}

}  // namespace

// The id must match the one that place_local_snapshot() names as the default calendar and that the
// import writes into events without a calendar.
CalendarSource local_calendar_source() {
  return CalendarSource{.id = std::string(kLocalCalendarId),
                        .title = "Календарь",
                        .account = "на этом компьютере",
                        .writable = true};
}

const node_host::PlaceModule& module() noexcept {
  return kCalendarModule;
}

// Only these actions and phrases are routed by kind. The import phrase is recognised from its text
// in understood_own().
node_host::PlaceRoutes CalendarPlace::routes() const {
  node_host::PlaceRoutes routes;
  routes.take_action<session::action::OpenCalendar>();
  routes.palette.push_back(session::PaletteKind::Calendar);
  routes.take_understood<intake::Understood::AddEvent>();
  routes.take_understood<intake::Understood::CalendarSpan>();
  return routes;
}

// Opens the editor for an event drafted elsewhere, from a phrase or by another place. The scene
// may first need data, so the step it returns can be a job rather than a screen.
Answer CalendarPlace::add_event(CalendarEvent event) {
  node_.set_current_place(wire::Place::Talk);
  // Remembered before the scene changes, because the node is told about the editor only when
  // editing begins, not when an open editor gets another event.
  const bool was_editing = scene_.editing();
  // The editor is read for before it shows: the screen left meanwhile
  // offers nothing more.
  if (!scene_.busy()) node_.screen_offers().clear();
  CalendarStep step = scene_.edit_event(event, node_.screen_offers());
  if (scene_.editing() && !was_editing) node_.take_editor(*this);
  return carry_out(std::move(step), false);
}

Answer CalendarPlace::act(const session::SessionAction& action) {
  if (std::holds_alternative<session::action::OpenCalendar>(action)) {
    // Opening the calendar is the scene's Close action: it leads back from whatever the scene was
    // showing.
    return scene_action(CalendarAction{.kind = CalendarAction::Kind::Close});
  }
  const auto* step = std::get_if<session::action::PlaceStep>(&action);
  // An action this place does not know is answered as stale and changes nothing.
  if (step == nullptr) return std::unexpected(wire::Refusal::Stale);
  if (const auto* calendar = step->get<CalendarAction>()) {
    // A new event another place drafted opens in the editor as a phrase's does.
    if (calendar->kind == CalendarAction::Kind::Add && calendar->event) {
      return add_event(*calendar->event);
    }
    return scene_action(*calendar);
  }
  // The payload's type chooses the handler: scene actions above, then overview periods, then the
  // file and planning tools.
  if (const auto* overview_step = step->get<OverviewStep>()) return overview(*overview_step);
  if (const auto* tool_step = step->get<ToolStep>()) return tool(*tool_step);
  return std::unexpected(wire::Refusal::Stale);
}

// The palette entry's variant chooses the period; one that is neither week nor month shows today.
Answer CalendarPlace::open(const session::PaletteEntry& entry) {
  CalendarSpan span = CalendarSpan::Day;
  if (entry.variant == session::calendar_variant::kWeek) span = CalendarSpan::Week;
  if (entry.variant == session::calendar_variant::kMonth) span = CalendarSpan::Month;
  return overview(OverviewStep{.date = local_moment(node_.now().utc).date, .span = span});
}

Answer CalendarPlace::understood(std::string_view, const intake::Understood& phrase) {
  if (const auto* add = std::get_if<intake::Understood::AddEvent>(&phrase.v)) {
    // Only the title and the two instants come from the phrase; the other fields keep their
    // defaults for the user to fill in the editor.
    CalendarEvent event;
    event.title = add->title;
    event.start = add->start.utc;
    event.end = add->end.utc;
    return add_event(std::move(event));
  }
  if (const auto* span = std::get_if<intake::Understood::CalendarSpan>(&phrase.v)) {
    // A span other than month or day is shown as a week, unlike open(), which falls back to a day.
    // Without a date in the phrase, today's local date is used.
    CalendarSpan shown = CalendarSpan::Week;
    if (span->span == intake::Span::Month) shown = CalendarSpan::Month;
    if (span->span == intake::Span::Day) shown = CalendarSpan::Day;
    return overview(OverviewStep{.date = span->date.value_or(local_moment(node_.now().utc).date),
                                 .span = shown});
  }
  return node_.not_here();
}

bool CalendarPlace::fill(std::string_view field, const std::string& value) {
  if (!field.starts_with("calendar.")) return false;
  // The field id is made anew for each form, so a value typed into an earlier form no longer
  // matches and is turned away. The same happens after the field was reset.
  if (import_field_ && field == *import_field_) {
    import_path_ = value;
    return true;
  }
  return false;
}

std::optional<node_host::FillRank> CalendarPlace::open_form() const noexcept {
  // Reports the event editor only; the open import form is not counted here, as its field is
  // filled through fill().
  if (!scene_.editing()) return std::nullopt;
  return node_host::FillRank::CalendarEditor;
}

bool CalendarPlace::fill_draft(std::string_view field, const std::string& value) {
  // The scene decides whether the field belongs to its editor and returns that as the result.
  return scene_.fill(field, value);
}

void CalendarPlace::opened() {
  const std::filesystem::path& dir = node_.data_dir();
  std::error_code error;
  // The error code overload does not throw; a folder that cannot be checked counts as having no
  // record, and no job is started. The file's presence is enough here, its content is read by the
  // job.
  if (dir.empty() || !std::filesystem::exists(dir / node_host::kCalendarOperationFileName, error)) {
    return;
  }
  (void)node_.submit_domain_job(
      node_host::JobKind::CalendarCheck,
      node_host::reader_job(
          [](node_host::ReaderWork& work) {
            return node_host::calendar_provider_job(work.store, work.calendar,
                                                    {provider_requests::CheckRecorded{}});
          },
          [this](const node_host::CalendarProviderReply& reply) {
            // Only a decision still to be given is worth a screen at the start.
            const auto* status = std::get_if<provider_replies::Status>(&reply.v);
            // Other replies, such as an unavailable calendar, are dropped in silence, since the
            // user has asked for nothing yet.
            if (status == nullptr) return;
            const CalendarOperation operation = place_operation_of(status->status);
            const auto* awaiting = std::get_if<AwaitingOperation>(&operation);
            // A finished write, or one already answered, needs no screen.
            if (awaiting == nullptr || awaiting->answered) return;
            // Takes the same path as a reply to a job of the scene, so the decision shown here
            // works like one reached through the editor.
            take_reply(scene_replies::Operation{operation});
          }));
}

// Resetting the field makes fill() refuse later input for the form. The typed path is kept, so the
// next import form opens with it.
void CalendarPlace::close_editors() {
  scene_.close_editor();
  import_field_.reset();
}

std::optional<Answer> CalendarPlace::understood_own(std::string_view text) {
  // The node has begun the turn with the text and closed the editors.
  std::optional<std::string> path = import_phrase_path(text);
  // No value means the text is no import phrase and is left to others; an empty path means the
  // phrase was given alone.
  if (!path) return std::nullopt;
  // "импортируй календарь из файла" alone opens the form, while the phrase with "~/work.ics" after
  // it goes directly to reading the file.
  if (path->empty()) return tool(ToolStep{.kind = ToolStep::Kind::ImportForm});
  return tool(ToolStep{.kind = ToolStep::Kind::Import, .path = *std::move(path)});
}

bool CalendarPlace::stop() {
  // Declining a waiting decision, or reading the calendar again with the
  // screen's actions withdrawn, is the calendar's part of the stop; what
  // runs in the places after it is stopped as well.
  CalendarStep step = scene_.stop();
  if (std::holds_alternative<scene_steps::Nothing>(step)) return false;
  // The two kinds of step differ if their job cannot start. A reading has its offers cleared here
  // and ends quietly; for any other step carry_out() is told it came from a reply, so it clears
  // the offers and says that the node is still busy.
  const bool reading = std::holds_alternative<scene_steps::Load>(step);
  if (reading) node_.screen_offers().clear();
  (void)carry_out(std::move(step), !reading);
  return false;
}

Answer CalendarPlace::scene_action(const CalendarAction& action) {
  node_.set_current_place(wire::Place::Talk);
  const bool was_editing = scene_.editing();
  // The scene changes its state and offers the next screen's actions in this call, and only the
  // returned step tells what remains to be done.
  CalendarStep step = scene_.act(action, node_.screen_offers(), node_.now().utc);
  if (scene_.editing() && !was_editing) node_.take_editor(*this);
  return carry_out(std::move(step), false);
}

// A Show step is presented at once and Nothing ends here; the other steps become a job on the
// reader, unless the local records already hold the answer. The job's reply goes through
// take_reply(), which asks the scene for its next step and calls this again, until a step needs no
// job.
Answer CalendarPlace::carry_out(CalendarStep step, bool from_reply) {
  if (auto* show = std::get_if<scene_steps::Show>(&step)) {
    node_.present(std::move(show->view));
    return {};
  }
  if (std::holds_alternative<scene_steps::Nothing>(step)) return {};
  // A copy for the job. The map belongs to the place and is changed by the reply handlers, so the
  // job must not hold a reference into it.
  std::optional<LocalWrite> local_write{};
  if (const auto* decide = std::get_if<scene_steps::Decide>(&step)) {
    if (auto found = local_writes_.find(decide->operation); found != local_writes_.end()) {
      // The operation is known, but the decision answers another confirmation than the one
      // recorded. It is refused before anything is written, and the scene is told that its step
      // did not start.
      if (found->second.confirmation != decide->confirmation) {
        scene_.job_refused();
        return std::unexpected(wire::Refusal::Stale);
      }
      local_write = found->second;
    }
  }
  if (const auto* check = std::get_if<scene_steps::CheckOutcome>(&step)) {
    // The local document answers from what this place saw of its writes.
    std::optional<CalendarReply> known;
    // Waiting writes are looked up first, then ended ones. A waiting write is shown again with its
    // recorded confirmation, so the user can still decide it.
    if (auto waiting = local_writes_.find(check->operation); waiting != local_writes_.end()) {
      known =
          scene_replies::Operation{AwaitingOperation{.operation = check->operation,
                                                     .confirmation = waiting->second.confirmation,
                                                     .remove = waiting->second.remove}};
    } else if (auto ended = local_ends_.find(check->operation); ended != local_ends_.end()) {
      known = scene_replies::Operation{ended->second};
    }
    // Answered without a job. The reply still passes through the scene, and the caller gets a
    // plain success.
    if (known) {
      take_reply(*known);
      return {};
    }
  }
  // The step is moved into the job here, so nothing after this call may read it, nor the pointers
  // taken from it above.
  Answer started = node_.submit_domain_job(
      kCalendarSceneJob, node_host::reader_job(
                             [step = std::move(step), local_write](node_host::ReaderWork& work) {
                               return place_run_step(work, step, local_write);
                             },
                             [this](SceneJobResult result) {
                               // The records are brought up to date before the scene sees the
                               // reply, because its next step may ask about this same operation
                               // and would otherwise miss it.
                               if (result.waiting)
                                 local_writes_[result.operation] = *result.waiting;
                               // Erasing and recording go together: an operation is either waiting
                               // or ended. A declined or failed write leaves the waiting list too,
                               // so a second decision no longer finds it.
                               if (result.ended) {
                                 local_writes_.erase(result.operation);
                                 local_ends_[result.operation] = *result.ended;
                               }
                               take_reply(result.reply);
                             }));
  // The scene has already moved on to waiting for this job and must be told that no reply will
  // come.
  if (!started) {
    scene_.job_refused();
    // A step asked for by the user returns the refusal to the caller. A step that followed a reply
    // has no caller to tell, so the old screen's actions are withdrawn and the busy line is shown
    // instead.
    if (from_reply) {
      node_.screen_offers().clear();
      node_.say(wire::NodeView::Kind::Ack, node_host::kStillBusyLine, wire::Mark::Offline);
    }
  }
  return started;
}

// Hands a reply to the scene and carries out what it asks for next. The editor can open here too,
// when the data it was waiting for has arrived, hence the same comparison as in add_event().
void CalendarPlace::take_reply(const CalendarReply& reply) {
  const bool was_editing = scene_.editing();
  CalendarStep next = scene_.receive(reply, node_.screen_offers());
  if (scene_.editing() && !was_editing) node_.take_editor(*this);
  (void)carry_out(std::move(next), true);
}

Answer CalendarPlace::overview(OverviewStep step) {
  node_.set_current_place(wire::Place::Talk);
  // One day is added on each side because all-day events are bounded by UTC midnights, which can
  // lie hours away from the local ones. The week of 6 to 12 May is read from 5 May up to 14 May;
  // calendar_overview_screen() then drops what lies outside by date.
  const contracts::CivilDate from = add_days(period_start(step.date, step.span), -1);
  const contracts::CivilDate to = add_days(period_end(step.date, step.span), 1);
  const Timestamp start = local_midnight(from);
  const Timestamp end = local_midnight(to);
  return node_.submit_domain_job(
      kCalendarOverviewJob,
      node_host::reader_job(
          [step, start, end](node_host::ReaderWork& work) {
            // `desktop`: read from the desktop's calendar, whose period the
            // file tools do not take.
            struct OverviewRead {
              OverviewInput input;
              // Kept with the data it describes, so the buttons match the calendar that was read
              // even if access changes before the screen is built.
              bool desktop = false;
            };
            OverviewRead read{.input = {.date = step.date, .span = step.span},
                              .desktop = place_desktop_calendar_in_use(work)};
            OverviewInput& input = read.input;
            // A failed read leaves the tasks unset, which the screen shows as a failure; that is
            // different from an empty list.
            if (auto tasks = node_host::read_tasks(work.store)) input.tasks = *std::move(tasks);
            if (read.desktop) {
              // If the events cannot be read, events_available is not set and the screen lists the
              // tasks alone and says so.
              if (auto events = work.calendar.read_events(start, end)) {
                input.events = *std::move(events);
                input.events_available = true;
              }
            } else if (auto calendar = local::read(work.store)) {
              input.events = local::events_overlapping(calendar->events, start, end);
              input.events_available = true;
            }
            return read;
          },
          [this](const auto& read) {
            const OverviewInput& input = read.input;
            session::Offers& offers = node_.screen_offers();
            // The offers of the screen being replaced are withdrawn before the new ones are made;
            // clearing later would remove the new screen's own actions.
            offers.clear();
            wire::NodeView view =
                calendar_overview_screen(offers, input, local_moment(node_.now().utc).date);
            // The calendar's tools for the period shown.
            if (input.tasks) {
              // A plan is made for a single day, so the button is missing from weeks and months.
              // Without tasks there is nothing to plan and the failure screen stays as it is.
              if (input.span == CalendarSpan::Day) {
                view.actions.push_back(wire::Action{
                    .id = offers.offer(
                        tool_action({.kind = ToolStep::Kind::ProposeDay, .date = input.date})),
                    .verb = "Предложить план дня",
                    .role = wire::Role::Quiet});
              }
            }
            // Export and import work on the local document, so they are offered only when the
            // overview was read from it. The jobs test this again, since the access can change
            // before the button is pressed.
            if (input.tasks && !read.desktop) {
              view.actions.push_back(wire::Action{
                  .id = offers.offer(tool_action(
                      {.kind = ToolStep::Kind::Export, .date = input.date, .span = input.span})),
                  .verb = "Сохранить в файл",
                  .role = wire::Role::Quiet});
              view.actions.push_back(wire::Action{
                  .id = offers.offer(tool_action({.kind = ToolStep::Kind::ImportForm})),
                  .verb = "Импортировать файл",
                  .role = wire::Role::Quiet});
            }
            node_.present(std::move(view));
          }));
}

namespace {

// What an import read brought: the file's events and their conflicts, or
// why there are none (`local_only`: the desktop's calendar is in use).
struct CalendarImportRead {
  // Set only when the file was read and accepted; it is the one field that marks success.
  std::optional<std::vector<CalendarEvent>> events{};
  // How many conflicts the import found, for the preview; conflicts do not keep the events from
  // being saved.
  std::size_t conflicts = 0;
  // Set when the text of the file could not be had at all.
  std::optional<FileFailure> file{};
  // Set when the text was read but not accepted. Both reasons can be empty together, when the
  // failure has no calendar error of its own.
  std::optional<kova::calendar::CalendarError> error{};
  bool local_only = false;
};

// Reads and checks the file but leaves the saving to place_import_save(), which runs after the
// user has seen the events.
CalendarImportRead place_import_read(node_host::ReaderWork& work, const std::string& path) {
  // Tested before the file is touched, so with the desktop's calendar in use not even a wrong path
  // is reported.
  if (place_desktop_calendar_in_use(work)) return CalendarImportRead{.local_only = true};
  const store::SqliteStore& store = work.store;
  auto text = read_calendar_file(path);
  if (!text)
    return CalendarImportRead{.events = std::nullopt, .file = text.error(), .error = std::nullopt};
  const Timestamp now = node_host::host_effects::canonical_host_now();
  const contracts::CivilDate today = local_moment(now).date;
  auto state =
      local::handle(store, local::ImportIcs{*std::move(text)}, today, place_local_offset(now));
  if (!state) {
    std::optional<kova::calendar::CalendarError> error;
    // Error codes are grouped by class, and only class 0 with codes up to 5 is turned into a
    // CalendarError. Code 6, or code 2 of another class, leaves the error empty, and the screen
    // then has no specific reason to name.
    if (state.error().class_ == 0 && state.error().code <= 5) {
      error = static_cast<kova::calendar::CalendarError>(state.error().code);
    }
    return CalendarImportRead{.events = std::nullopt, .file = std::nullopt, .error = error};
  }
  return CalendarImportRead{.events = state->events,
                            .conflicts = state->conflicts.size(),
                            .file = std::nullopt,
                            .error = std::nullopt};
}

// LocalOnly is kept apart from Failed because it leads to another screen.
enum class PlaceImportSave : std::uint8_t { Saved, Failed, LocalOnly };

// The document with `imported` written into it: an event of the same uid
// is replaced.
PlaceImportSave place_import_save(node_host::ReaderWork& work,
                                  const std::vector<CalendarEvent>& imported) {
  // Access to the desktop's calendar may have been granted while the preview was on screen, so it
  // is asked again before writing.
  if (place_desktop_calendar_in_use(work)) return PlaceImportSave::LocalOnly;
  const store::SqliteStore& store = work.store;
  // The document is read anew instead of being kept from the preview, so changes made in between
  // are preserved. The events and the expected revision come from this same read and belong
  // together.
  auto calendar = local::read(store);
  if (!calendar) return PlaceImportSave::Failed;
  std::vector<CalendarEvent> events = calendar->events;
  for (CalendarEvent event : imported) {
    // The old copy goes before the new one is added, which leaves a single event for each imported
    // uid, and importing the same file twice does not double its events.
    without_event(events, event.uid);
    // A calendar named by the event is kept; only a missing one is filled in.
    if (!event.calendar) event.calendar = std::string(kLocalCalendarId);
    events.push_back(std::move(event));
  }
  const Timestamp now = node_host::host_effects::canonical_host_now();
  // SaveLocal takes the complete list, so the existing events have to be in it as well as the
  // imported ones. Conflicts are allowed because the preview has already reported them.
  auto saved = local::handle(store,
                             local::SaveLocal{.expected_revision = calendar->revision,
                                              .submitted_at = place_submitted_now(),
                                              .events = std::move(events),
                                              .intent_id = Uuid::new_v4(),
                                              .conflicts_allowed = true},
                             local_moment(now).date, place_local_offset(now));
  return saved.has_value() ? PlaceImportSave::Saved : PlaceImportSave::Failed;
}

// The events of [from, to) from the calendar in use; none when it cannot
// be read.
std::optional<std::vector<CalendarEvent>> place_events_between(node_host::ReaderWork& work,
                                                               Timestamp from, Timestamp to) {
  // Unlike the file tools, the day proposal works with either calendar, so both are read here.
  if (place_desktop_calendar_in_use(work)) {
    auto events = work.calendar.read_events(from, to);
    if (!events) return std::nullopt;
    return *std::move(events);
  }
  auto calendar = local::read(work.store);
  if (!calendar) return std::nullopt;
  return local::events_overlapping(calendar->events, from, to);
}

// Counts the hours from local midnight: hour 9 is midnight plus 32400 seconds. If the sum cannot
// be held by a Timestamp, midnight itself is returned.
Timestamp place_local_clock(contracts::CivilDate day, int hour) {
  return Timestamp::from_parts(local_midnight(day).seconds() + std::int64_t{hour} * 3600, 0)
      .value_or(local_midnight(day));
}

}  // namespace

// Runs the import, export and planning steps. The import takes up to three calls: the form, the
// read with its preview, and the save; what passes between them is kept in import_path_ and
// imported_.
Answer CalendarPlace::tool(const ToolStep& step) {
  node_.set_current_place(wire::Place::Talk);
  session::Offers& offers = node_.screen_offers();
  switch (step.kind) {
    case ToolStep::Kind::ImportForm: {
      node_.take_editor(*this);
      // A new id for each form lets fill() tell this form's field from those of forms shown
      // before.
      import_field_ = "calendar.import." + Uuid::new_v4().to_string();
      // The last path is filled in again, so a mistyped one can be corrected rather than typed
      // anew.
      node_.present(import_form_screen(offers, *import_field_, import_path_));
      return {};
    }
    case ToolStep::Kind::Import: {
      // A path that came with the phrase wins; an empty one means the step came from the form, and
      // the typed path is used.
      std::string path = step.path.empty() ? import_path_ : step.path;
      // The form is over once reading starts, so later input for its field is refused. The path is
      // kept for the next form.
      import_field_.reset();
      import_path_ = path;
      return node_.submit_domain_job(
          kCalendarToolJob,
          node_host::reader_job(
              [path](node_host::ReaderWork& work) { return place_import_read(work, path); },
              [this, path](CalendarImportRead read) {
                session::Offers& shown = node_.screen_offers();
                if (read.local_only) {
                  // An earlier import must not stay behind a failed one, or a later save would
                  // write events the user is no longer shown. The next branch does the same.
                  imported_.reset();
                  node_.present(local_only_screen(shown));
                  return;
                }
                if (!read.events) {
                  imported_.reset();
                  node_.present(import_failed_screen(shown, read.file, read.error));
                  return;
                }
                // Copied, not moved, because the preview below still needs the events. They stay
                // here until the save step takes them.
                imported_ = read.events;
                node_.present(import_preview_screen(shown, path, *read.events, read.conflicts));
              }));
    }
    case ToolStep::Kind::SaveImported: {
      // Nothing is waiting: the import was already taken by a save, or a later read failed.
      if (!imported_) return std::unexpected(wire::Refusal::Stale);
      std::vector<CalendarEvent> events = *std::move(imported_);
      // Moving out of an optional leaves it holding an emptied vector. Without the reset a second
      // press would pass the test above and save an import of zero events.
      imported_.reset();
      // Counted before the vector is moved into the job; the reply needs the number for its
      // screen.
      const std::size_t count = events.size();
      return node_.submit_domain_job(
          kCalendarToolJob,
          node_host::reader_job(
              [events = std::move(events)](node_host::ReaderWork& work) {
                return place_import_save(work, events);
              },
              [this, count](PlaceImportSave saved) {
                session::Offers& shown = node_.screen_offers();
                node_.present(saved == PlaceImportSave::LocalOnly
                                  ? local_only_screen(shown)
                                  : import_saved_screen(shown, saved == PlaceImportSave::Saved,
                                                        count));
              }));
    }
    case ToolStep::Kind::Export: {
      // The exact period without the extra days that overview() reads, since no later step filters
      // the events by date.
      const contracts::CivilDate first = period_start(step.date, step.span);
      const Timestamp from = local_midnight(first);
      const Timestamp to = local_midnight(period_end(step.date, step.span));
      // Worked out before the job starts, from the first day of the period: a month seen on 15
      // June is named after 1 June.
      const std::filesystem::path file = export_path(node_.data_dir(), first);
      struct Exported {
        // The path on success. The bool in its place tells why it failed: true when the export was
        // too large, false for any other reason.
        std::expected<std::filesystem::path, bool> file;
        std::size_t count = 0;
        // Set together with a failed `file`, so it has to be looked at first.
        bool local_only = false;
      };
      return node_.submit_domain_job(
          kCalendarToolJob,
          node_host::reader_job(
              [from, to, file, no_folder = node_.data_dir().empty()](node_host::ReaderWork& work) {
                const auto failed = [](bool too_many) {
                  return Exported{.file = std::unexpected(too_many), .count = 0};
                };
                if (place_desktop_calendar_in_use(work)) {
                  return Exported{.file = std::unexpected(false), .local_only = true};
                }
                // Without a data folder the path would be relative to the working directory, so
                // nothing is written.
                if (no_folder) return failed(false);
                auto calendar = local::read(work.store);
                if (!calendar) return failed(false);
                const std::vector<CalendarEvent> events =
                    local::events_overlapping(calendar->events, from, to);
                auto text = kova::calendar::ics_export::export_ics(
                    events, node_host::host_effects::canonical_host_now());
                // A text that is too large is the one failure the screen can tell from the others.
                if (!text) return failed(text.error() == kova::calendar::CalendarError::TooLarge);
                std::error_code error;
                // Creates the missing folders and reports no error when they already exist, so the
                // first export needs no preparation.
                std::filesystem::create_directories(file.parent_path(), error);
                if (error || !os::replace_file(file, *text)) return failed(false);
                return Exported{.file = file, .count = events.size()};
              },
              [this](const Exported& exported) {
                session::Offers& shown = node_.screen_offers();
                node_.present(exported.local_only
                                  ? local_only_screen(shown)
                                  : export_screen(shown, exported.file, exported.count));
              }));
    }
    case ToolStep::Kind::ProposeDay: {
      const contracts::CivilDate day = step.date;
      // The window runs from 09:00 to 21:00 local time. Its 720 minutes have room for 24 slots of
      // 30 minutes.
      const Timestamp from = place_local_clock(day, kProposalFromHour);
      const Timestamp to = place_local_clock(day, kProposalToHour);
      return node_.submit_domain_job(
          kCalendarToolJob,
          node_host::reader_job(
              [day, from, to](node_host::ReaderWork& work)
                  -> std::optional<kova::calendar::day_plan::DayProposal> {
                auto tasks = node_host::read_tasks(work.store);
                // Events are read for the whole day, from midnight to midnight, and so include
                // those that begin before the window and reach into it.
                auto events = place_events_between(work, local_midnight(day),
                                                   local_midnight(add_days(day, 1)));
                // Missing tasks or events give no proposal at all; a plan made without the events
                // could put tasks on top of them.
                if (!tasks || !events) return std::nullopt;
                std::vector<contracts::day::TaskProjection> of_day;
                for (const contracts::day::TaskProjection& task : *tasks) {
                  // The same rule as in the overview: a task with a due time belongs to the local
                  // day of that time, whatever day it was filed under.
                  if (task_date(task) == day) of_day.push_back(task);
                }
                auto proposal = kova::calendar::day_plan::propose_day(*events, of_day, day, from,
                                                                      to, kProposalSlotMinutes);
                if (!proposal) return std::nullopt;
                return *std::move(proposal);
              },
              [this, day](const std::optional<kova::calendar::day_plan::DayProposal>& proposal) {
                // An empty proposal is passed on as it is, and proposal_screen() shows that the
                // day could not be read.
                node_.present(proposal_screen(node_.screen_offers(), day, proposal));
              }));
    }
  }
  // Reached only by a kind that none of the cases handles; it is refused like any other unknown
  // step.
  return std::unexpected(wire::Refusal::Stale);
}

}  // namespace kova::place_calendar
