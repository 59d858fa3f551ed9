// A place of the node: one part of what the assistant shows and does (the
// file move, the projects, the routines, ...), plugged into the node at one
// point. A place owns its state (its drafts, forms and current item),
// answers the requests it declares, starts its jobs on the scene host's
// workers and turns their results into screens through the context the
// node lends it.
//
//   class Moves final : public Place {
//    public:
//     explicit Moves(PlaceContext& node) : node_(node) {}
//     std::string_view name() const noexcept override { return "moves"; }
//     PlaceRoutes routes() const override {
//       PlaceRoutes routes;
//       routes.palette.push_back(session::PaletteKind::MoveFile);
//       routes.take_action<session::action::CheckFileMove>();
//       return routes;
//     }
//     Answer open(const session::PaletteEntry&) override { ... node_.present(view); }
//     Answer act(const session::SessionAction& action) override {
//       return node_.start_job(JobKind::FileMoveCheck, Worker::Host,
//                              place_job([](PlaceWork& work) { return check(work.store); },
//                                        [this](Checked checked) { show(checked); }));
//     }
//    private:
//     PlaceContext& node_;
//   };
//   const PlaceModule kMoves{.name = "moves", .make = make_place<Moves>};
//   register_place(kMoves);  // once, by the composition root
//
// A place's jobs and replies are its own types: a job travels to its worker
// and back as one type-erased PlaceJob, which runs on the worker and
// finishes on the node's thread. Everything but PlaceJob::run runs on the
// node's thread and never waits.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "kova/contracts/ids.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/core/spoken_time.h"
#include "kova/intake/understand.h"
#include "kova/node_host/job_key.h"
#include "kova/session/offers.h"
#include "kova/session/palette.h"
#include "kova/session/session_action.h"
#include "kova/wire/request.h"
#include "kova/wire/view.h"

namespace kova::store {
class SqliteStore;
}  // namespace kova::store
namespace kova::brain_lane {
class BrainLaneState;
}  // namespace kova::brain_lane
namespace kova::presence {
class PresenceRuntime;
}  // namespace kova::presence
namespace kova::brain {
class BrainSettingsStore;
}  // namespace kova::brain
namespace kova::os {
class Keychain;
}  // namespace kova::os

namespace kova::node_host {

// The scene workers' jobs and results (scene_jobs.h).
struct SceneJob;
struct JobResult;
struct DesktopFailure;
namespace coding_lane {
class NativeCodeState;
}  // namespace coding_lane
class SceneHost;
class VoiceBackend;
class CalendarPort;
namespace vpn {
class VpnLane;
}  // namespace vpn
namespace meeting_requests {
class AudioLeaseGate;
}  // namespace meeting_requests

// The node's answer to a request: accepted, or the refusal the client gets.
using Answer = std::expected<void, wire::Refusal>;

// The line of everything the node cannot do here yet.
inline constexpr std::string_view kNotHereLine = "Здесь этого пока не умею.";
// The home line.
inline constexpr std::string_view kHomeLine = "Я здесь. Готов помочь.";
// A follow-up read that could not be handed to its worker.
inline constexpr std::string_view kStillBusyLine = "Ещё занят предыдущим.";

// The most jobs pending at once in the node.
inline constexpr std::size_t kMaxPendingJobs = 16;

// The position of `T` among the alternatives of the variant `V`.
template <class V, class T, std::size_t I = 0>
[[nodiscard]] consteval std::size_t alternative_index() {
  static_assert(I < std::variant_size_v<V>, "not an alternative of the variant");
  if constexpr (std::is_same_v<std::variant_alternative_t<I, V>, T>) {
    return I;
  } else {
    return alternative_index<V, T, I + 1>();
  }
}

// What a place answers: the session actions, palette entries, client
// requests and understood phrases it takes, each by its alternative. A
// request that two places declare goes to the one registered first.
struct PlaceRoutes {
  std::vector<std::size_t> actions;  // alternatives of session::SessionAction
  std::vector<session::PaletteKind> palette;
  std::vector<std::size_t> requests;    // alternatives of wire::Request's variant
  std::vector<std::size_t> understood;  // alternatives of intake::Understood's variant
  // The home screens it shows in the node's place (the mail's).
  std::vector<wire::Place> homes;
  // Steps of its own (session::action::PlaceStep) reach the place by its name.

  template <class Action>
  void take_action() {
    actions.push_back(alternative_index<session::SessionAction, Action>());
  }
  template <class Request>
  void take_request() {
    requests.push_back(alternative_index<decltype(wire::Request::v), Request>());
  }
  template <class Phrase>
  void take_understood() {
    understood.push_back(alternative_index<decltype(intake::Understood::v), Phrase>());
  }
};

// What a place job has on "kova-scene-host": the job's own handle on the
// store, the data folder, the worker's brain lane, the audio devices' lease
// as the meeting journals take it, the character's presence (null without
// one) and the brain settings, read as the worker started. Nothing of the
// node is reachable from here.
//
// A place job sent to the worker without a job key (SceneHost::send_job
// with an empty key) is no pending job of the node: it finishes as soon as
// its result comes back, and takes no "working" line.
struct PlaceWork {
  store::SqliteStore& store;
  const std::filesystem::path& data_dir;
  const std::shared_ptr<const brain_lane::BrainLaneState>& brain;
  meeting_requests::AudioLeaseGate& lease;
  const std::shared_ptr<presence::PresenceRuntime>& presence;
  brain::BrainSettingsStore& brain_settings;
};

// A job of a place, type-erased: `run` runs on the worker the job was
// started on and keeps what it found; `finish` then runs on the node's
// thread when the result comes back, unless the job was forgotten first
// (a "stop" forgets answers; a node that went takes nothing).
class PlaceJob {
 public:
  PlaceJob() = default;
  PlaceJob(const PlaceJob&) = delete;
  PlaceJob& operator=(const PlaceJob&) = delete;
  virtual ~PlaceJob();
  virtual void run(PlaceWork& work) = 0;
  virtual void finish() = 0;
  // The context grant that the job's result holds open, which is revoked
  // when the result is never finished (the node stopped first); none by
  // default.
  [[nodiscard]] virtual std::optional<contracts::Uuid> carried_grant() const;
  // Marked by the place when `run` may call the local brain: the worker then
  // first hands the lane a brain bundle admitted since it started.
  [[nodiscard]] bool asks_brain() const noexcept { return asks_brain_; }
  void mark_asks_brain() noexcept { asks_brain_ = true; }
  // The work item the job works for, set by the place before it sends the
  // job: the worker then runs it on a store handle bound to that item, so
  // that what it admits is recorded as the item's. None by default.
  [[nodiscard]] const std::optional<contracts::WorkId>& work_item() const noexcept {
    return work_item_;
  }
  void set_work_item(std::optional<contracts::WorkId> work_item) noexcept {
    work_item_ = std::move(work_item);
  }

 private:
  bool asks_brain_ = false;
  std::optional<contracts::WorkId> work_item_;
};

// What a place job has on the local-domains reader, the thread that serves
// the quick reads and decisions of the screens: the reader's handle on the
// store, the system calendar and the VPN lane, which lives as long as the
// reader.
struct ReaderWork {
  store::SqliteStore& store;
  CalendarPort& calendar;
  vpn::VpnLane& vpn;
};

// A job of a place for the local-domains reader, type-erased as PlaceJob is.
class ReaderJob {
 public:
  ReaderJob() = default;
  ReaderJob(const ReaderJob&) = delete;
  ReaderJob& operator=(const ReaderJob&) = delete;
  virtual ~ReaderJob();
  virtual void run(ReaderWork& work) = 0;
  virtual void finish() = 0;
};

namespace detail {
// A job of `Base` from two callables: `run(Work&)` keeps its result,
// `finish(Result)` takes it.
template <class Base, class Work, class Run, class Finish>
class TwoPartJob : public Base {
 public:
  using Result = std::invoke_result_t<Run&, Work&>;
  TwoPartJob(Run r, Finish f) : run_(std::move(r)), finish_(std::move(f)) {}
  void run(Work& work) override { result_.emplace(run_(work)); }
  void finish() override {
    if (result_) finish_(*std::move(result_));
  }

 protected:
  std::optional<Result> result_;

 private:
  Run run_;
  Finish finish_;
};
}  // namespace detail

// A job from two callables: `run(PlaceWork&)` on the worker returns the
// result, `finish(Result)` takes it on the node's thread. `run` must hold
// its inputs by value: it may not touch the place, which lives on the
// node's thread.
template <class Run, class Finish>
[[nodiscard]] std::shared_ptr<PlaceJob> place_job(Run run, Finish finish) {
  return std::make_shared<detail::TwoPartJob<PlaceJob, PlaceWork, Run, Finish>>(std::move(run),
                                                                                std::move(finish));
}

// The same for a job whose `run` may call the local brain.
template <class Run, class Finish>
[[nodiscard]] std::shared_ptr<PlaceJob> brain_place_job(Run run, Finish finish) {
  std::shared_ptr<PlaceJob> job = place_job(std::move(run), std::move(finish));
  job->mark_asks_brain();
  return job;
}

// The same for the local-domains reader: `run(ReaderWork&)` runs there.
template <class Run, class Finish>
[[nodiscard]] std::shared_ptr<ReaderJob> reader_job(Run run, Finish finish) {
  return std::make_shared<detail::TwoPartJob<ReaderJob, ReaderWork, Run, Finish>>(
      std::move(run), std::move(finish));
}

// What a place job has on "kova-scene-code": the store, on the handle of
// the job's work item when it names one, and the coding lane's terminals
// and runs (kova/node_code/code_lane.h).
struct CodeWork {
  store::SqliteStore& store;
  const coding_lane::NativeCodeState& state;
};

// A job of a place for "kova-scene-code". A lane that cannot serve it (a
// build without the coding queue) refuses it, and its finish takes the
// failure instead of a result.
class CodeJob {
 public:
  CodeJob() = default;
  CodeJob(const CodeJob&) = delete;
  CodeJob& operator=(const CodeJob&) = delete;
  virtual ~CodeJob();
  virtual void run(CodeWork& work) = 0;
  virtual void refuse(const DesktopFailure& failure) = 0;
  virtual void finish() = 0;
};

// A code job from two callables: `run(CodeWork&)` returns a
// std::expected<T, DesktopFailure>, which `finish` takes on the node's
// thread, or the lane's refusal in its place.
template <class Run, class Finish>
[[nodiscard]] std::shared_ptr<CodeJob> code_job(Run run, Finish finish) {
  class Job final : public detail::TwoPartJob<CodeJob, CodeWork, Run, Finish> {
   public:
    using detail::TwoPartJob<CodeJob, CodeWork, Run, Finish>::TwoPartJob;
    void refuse(const DesktopFailure& failure) override {
      this->result_.emplace(std::unexpected(failure));
    }
  };
  return std::make_shared<Job>(std::move(run), std::move(finish));
}

// Where a worker takes its keychain from; none counts as a keychain that
// cannot be reached.
using KeychainSource = std::function<std::unique_ptr<os::Keychain>()>;

// What the node lends its places: the screen, the turn, the clock, the
// data folder and the starting of jobs.
class PlaceContext {
 public:
  // Makes `view` the current screen: receipt, speech, "repeat" memory and
  // the "show" event.
  virtual void present(wire::NodeView view) = 0;
  // Presents a view that holds only `kind` and the line.
  virtual void say(wire::NodeView::Kind kind, std::string_view text, wire::Mark mark) = 0;
  // Records the outcome of an operation for the next reply of this turn,
  // with the action its "undo" offers.
  virtual void record_receipt(wire::Receipt receipt,
                              std::optional<session::SessionAction> follow_up) = 0;
  // The actions the current screen offers.
  [[nodiscard]] virtual session::Offers& screen_offers() noexcept = 0;
  // Presents the line of what cannot be done here yet; the offers stay.
  virtual Answer not_here() = 0;
  // Carries out the command the brain made of the user's `text` in this
  // turn as the typed road carries out the intake's: the place that takes
  // its kind. A conversation reply is not routed again.
  virtual Answer carry_out(std::string_view text, intake::Understood understood) = 0;
  [[nodiscard]] virtual std::uint64_t turn() const noexcept = 0;
  [[nodiscard]] virtual core::LocalNow now() const = 0;
  // The daemon's data folder; empty when the node runs without one.
  [[nodiscard]] virtual const std::filesystem::path& data_dir() const noexcept = 0;
  // Gives the node's single open-editor slot to `taker`: every other
  // place's editors and the node's own are closed.
  virtual void take_editor(const class Place& taker) = 0;
  // Closes every open editor, the places' and the node's own.
  virtual void close_editors() = 0;
  // Reads the day again and shows its screen with `line` in place of its
  // own and the `receipt` of the operation that asked, whose undo offers
  // `undo`; "busy" or "closed" when the read cannot be started.
  virtual Answer refresh_day(wire::Line line, std::optional<wire::Receipt> receipt,
                             std::optional<session::SessionAction> undo) = 0;
  // Queues an event for the client after the screens of this poll.
  virtual void emit(wire::Event event) = 0;
  // Carries out `action` as though its button had been pressed.
  virtual Answer dispatch(session::SessionAction action) = 0;
  // The home screen of `place` ("talk", "day", "mail").
  virtual Answer show_home(wire::Place place) = 0;
  // The place the screen shows now (the day's screens refresh only there),
  // and a new one.
  [[nodiscard]] virtual wire::Place current_place() const noexcept = 0;
  virtual void set_current_place(wire::Place place) = 0;
  // What "back" does next; none: the home screen.
  virtual void set_back(std::optional<session::SessionAction> target) = 0;
  // The node's place named `name`, for the reads one place makes of
  // another's state; null when none is registered.
  [[nodiscard]] virtual class Place* find_place(std::string_view name) const noexcept = 0;
  // The node's session id, which every job key carries.
  [[nodiscard]] virtual const contracts::Uuid& session_id() const noexcept = 0;
  // The scene host: its store, workers and channels.
  [[nodiscard]] virtual SceneHost& scene_host() noexcept = 0;
  // The talk scene's voice.
  [[nodiscard]] virtual VoiceBackend& voice() noexcept = 0;
  // Stops what is being said and drops the voice error the poll has not
  // shown yet; listening runs on.
  virtual void stop_speech() = 0;
  // Where a place's own worker takes its keychain from: the Secret Service
  // unless the node was given another.
  [[nodiscard]] virtual const KeychainSource& keychain() const noexcept = 0;

  [[nodiscard]] virtual std::size_t pending_jobs() const noexcept = 0;
  // Hands `job` to `worker` and keeps it pending under `kind` (its stage
  // caption and what "stop" does with it); "busy" at kMaxPendingJobs or
  // when the worker's channel does not take it.
  virtual Answer start_job(JobKind kind, Worker worker, std::shared_ptr<PlaceJob> job) = 0;
  // The same for a job of the local-domains reader; "closed" without the
  // reader.
  virtual Answer submit_domain_job(JobKind kind, std::shared_ptr<ReaderJob> job) = 0;
  // The same for a job of "kova-scene-code", run on the handle of the work
  // item `work_id` when there is one; "busy" as for start_job.
  virtual Answer start_code_job(JobKind kind, std::optional<contracts::WorkId> work_id,
                                std::shared_ptr<CodeJob> job) = 0;
  // The same for a scene job of the node's own, built from its key, whose
  // result the node shows as it shows its own (the model check's line).
  virtual Answer start_job(JobKind kind, const std::function<SceneJob(const JobKey&)>& build) = 0;

  // Stops what runs, as the client's "stop" does: voice, answers being
  // written, ...
  virtual void stop() = 0;
  // How many views the node has presented: a place whose screen was the
  // last one keeps the count it had then.
  [[nodiscard]] virtual std::uint64_t presented() const noexcept = 0;
  // Whether the user is at rest: the home greeting (or a background line
  // shown over it) is on display and no job is pending.
  [[nodiscard]] virtual bool at_rest() const noexcept = 0;
  // Whether an event of the background (a reminder, an alarm, a sync, the
  // phone, an update) may put up its screen: only at rest, or where its own
  // screen, presented at `own`, is still on display. Any other screen may
  // hold a decision, a form or the reply to what was asked, and stays; the
  // event reaches the user beside it (spoken, the notification, the
  // palette's "now", the status menu).
  [[nodiscard]] bool background_may_show(std::optional<std::uint64_t> own = std::nullopt) const {
    return (own && *own == presented()) || at_rest();
  }
  // Whether the node opened on a first run (no finished one is marked in
  // the data folder) that has not ended yet.
  [[nodiscard]] virtual bool first_run() const noexcept = 0;
  // Whether a client sees the screen on display (daemon::Node::set_watched).
  [[nodiscard]] virtual bool watched() const noexcept { return true; }
  // Ends the first run and marks it finished; false when none was on.
  virtual bool finish_first_run() = 0;

 protected:
  ~PlaceContext() = default;
};

// The open forms in the order the node offers them a fill. While one of
// the first seven stands, it answers first for the fields it claims
// (Place::fill_first), in this order; the forms no rank names come next
// (Place::fill); a fill none of them took goes to the first open draft of
// the rest alone (Place::fill_draft).
enum class FillRank : std::uint8_t {
  Meeting,
  PairingCode,
  FileSearch,
  FileScope,
  WebSearch,
  PersonName,
  RoutineEditor,
  PhoneReminder,
  PhoneCall,
  WorkGoal,
  BrainFields,
  ProjectName,
  ProfileName,
  ExternalMove,
  MailComposer,
  MemoryEditor,
  NoteEditor,
  TaskEditor,
  CalendarEditor,
  MailSettings,
};

// What a screen of one place counts of another place's state, asked of
// that place by its name (Place::holds).
enum class PlaceFact : std::uint8_t {
  // An account of the place is connected: the mail's, which the settings
  // overview counts among the connections.
  AccountConnected,
};

// One place of the node. Every hook but name and routes has a default
// that takes nothing.
class Place {
 public:
  Place() = default;
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;
  virtual ~Place();

  // A short name of its own ("file_move"); steps of its own carry it.
  [[nodiscard]] virtual std::string_view name() const noexcept = 0;
  [[nodiscard]] virtual PlaceRoutes routes() const = 0;

  // A session action it declares (or a step of its own).
  virtual Answer act(const session::SessionAction& action);
  // A palette entry it declares; the turn has begun.
  virtual Answer open(const session::PaletteEntry& entry);
  // A client request it declares.
  virtual Answer request(const wire::Request& request);
  // The home screen of a place it declared in `homes`; the node has closed
  // the editors, told the places to leave and made `place` the current one.
  virtual Answer home(wire::Place place);
  // Asked first with every typed or said text that is not a stop, before a
  // turn begins: the answer when the place takes the text as input of its
  // own (a terminal on screen takes it as a line); none otherwise.
  virtual std::optional<Answer> understood_first(std::string_view text);
  // Asked with every typed or said text that is not a stop, once the turn
  // has begun with it, the places have left and the editors are closed, and
  // before the palette: the answer when the text is a phrase of the place's
  // own that the intake does not know; none otherwise.
  virtual std::optional<Answer> understood_own(std::string_view text);
  // A phrase it declares, typed or said as `text`; the turn has begun and
  // the editors are closed.
  virtual Answer understood(std::string_view text, const intake::Understood& phrase);
  // A field of one of its open forms took `value`; false when no form of
  // the place has the field.
  virtual bool fill(std::string_view field, const std::string& value);
  // Asked before every other form, in the order of the ranks, while the
  // place's open form ranks among the first seven: the answer when that
  // form takes or refuses the field; none when it leaves it to the others.
  virtual std::optional<Answer> fill_first(std::string_view field, const std::string& value);
  // The rank of the place's open form that comes first; none when none is
  // open.
  [[nodiscard]] virtual std::optional<FillRank> open_form() const noexcept;
  // Offers a fill to the open draft `open_form` names, and to no other form
  // of the place: false when the draft does not have the field.
  virtual bool fill_draft(std::string_view field, const std::string& value);
  // "stop": true when the place had something under way and the stop ends
  // here.
  virtual bool stop();
  // Another editor took the open-editor slot: the place drops its forms.
  virtual void close_editors();
  // The node opened on a first run, before the places are told it opened:
  // what the place starts for it.
  virtual void begin_first_run();
  // The node has shown its first screen: what the place looks at on start.
  virtual void opened();
  // Once every poll cycle, before the local-domains reader's replies and
  // the notices: a place whose worker answers what the user asked of it
  // takes the answers.
  virtual void poll_replies();
  // Once every poll cycle, after the notices, by the module's poll turn: a
  // place with channels of its own takes what they hold.
  virtual void poll();
  // The node's waker (see daemon::Node::set_waker), given when the node
  // gets one and empty when it goes: a place with channels of its own has
  // their arrivals call it. The default does nothing.
  virtual void set_waker(const std::function<void()>& wake);
  // When the place wants its next poll though no arrival wakes the node (a
  // timer of its own, a state it reads by polling); none when arrivals
  // alone need one. The default: none while the place keeps the empty
  // poll, the daemon's pace (time_point::min()) once it has its own.
  [[nodiscard]] virtual std::optional<std::chrono::steady_clock::time_point> next_poll_due() const;
  // Whether the place has work under way beyond the node's pending jobs (a
  // command on a worker of its own): the working line stays on meanwhile.
  [[nodiscard]] virtual bool working() const noexcept;
  // The user turned elsewhere (a phrase was understood, or a home screen
  // is shown): a form of the place that outlives its screens closes.
  virtual void leave();
  // Whether the place's state holds `fact`, for another place's screen
  // that counts it; on the node's thread. The default: false.
  [[nodiscard]] virtual bool holds(PlaceFact fact) const noexcept;

 private:
  // Set by the empty poll: the place has nothing to poll.
  bool keeps_empty_poll_ = false;
};

// A place as the composition root registers it: its name and how the node
// makes its one instance.
struct PlaceModule {
  std::string_view name;
  std::unique_ptr<Place> (*make)(PlaceContext& node) = nullptr;
  // When "stop" asks the place (Place::stop): by this turn, lower first,
  // then in registration order. Below zero: before the node ends the voice
  // and the answers being written.
  std::int8_t stop_turn = 0;
  // When the node polls the place (Place::poll): by this turn, lower first,
  // then in registration order.
  std::int8_t poll_turn = 0;
};

// The `make` of a place type that is made with the node alone.
template <class P>
[[nodiscard]] std::unique_ptr<Place> make_place(PlaceContext& node) {
  return std::make_unique<P>(node);
}

// Registers `module` for every node assembled after; false when a module of
// that name is registered already (the same module again is true).
bool register_place(const PlaceModule& module);
// The registered modules, in the order they were registered.
[[nodiscard]] std::vector<const PlaceModule*> registered_places();

}  // namespace kova::node_host
