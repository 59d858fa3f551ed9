/*
 * Runs the screens for web search, source permissions, window readings, selection edits, element
 * acts and screen captures. A user's step is checked against remembered state and either presents
 * a view or starts a job, whose finish callback updates that state and presents the result. Jobs
 * on windows, edits and captures share one slot, the reading_ flag, while a web search tracks
 * itself in web_. Grants are given back through a counted revoke queue whose replies poll_replies
 * drains. Ports and settings sit in process-wide slots behind mutexes and are copied out for use.
 */
#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <variant>

#include "kova/base/overloaded.h"
#include "kova/brain_lane/brain_calls.h"
#include "kova/context/presentation.h"
#include "kova/contracts/wall_clock.h"
#include "kova/contracts/web.h"
#include "kova/contracts/web_context.h"
#include "kova/http/web.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/local_reads.h"
#include "kova/node_host/planning_context.h"
#include "kova/node_host/reviewed_command.h"
#include "kova/node_host/scene_host.h"
#include "kova/node_host/web.h"
#include "kova/node_observation/native_provider.h"
#include "kova/place_sources/place.h"
#include "kova/place_sources/source_execution.h"
#include "kova/place_sources/source_requests.h"
#include "kova/place_sources/window_grant.h"
#include "kova/session/source_action_screen.h"

namespace kova::place_sources {
namespace {

namespace c = kova::contracts;
namespace web = kova::integrations::web;
using node_host::Answer;
using Arg = WebStep::Arg;

// "Ищу в интернете".
constexpr auto kWebSearchJob = static_cast<node_host::JobKind>(23);
constexpr auto kWebLinkJob = static_cast<node_host::JobKind>(24);
// "Работаю": the permission list read.
constexpr auto kPermissionsJob = static_cast<node_host::JobKind>(31);
// "Работаю": a window listed, allowed or read.
constexpr auto kReadingJob = static_cast<node_host::JobKind>(35);

// A context job that holds the one slot of `busy` until its result is taken.
class ExclusiveJob final : public node_host::PlaceJob {
 public:
  // The wrapper is the job that gets started, so the inner job's mark has to be copied onto it;
  // otherwise a job that asks the brain would be handed over as one that does not. The constructor
  // leaves busy alone, since start_exclusive_job raises it once the job is accepted.
  ExclusiveJob(std::shared_ptr<node_host::PlaceJob> job, bool& busy)
      : job_(std::move(job)), busy_(busy) {
    if (job_->asks_brain()) mark_asks_brain();
  }
  void run(node_host::PlaceWork& work) override { job_->run(work); }
  void finish() override {
    // The slot is freed before the inner finish, because that callback may start the next
    // exclusive job: read_refused lists the windows again from inside it. Freed afterwards, the
    // new job would be refused as Busy.
    busy_ = false;
    job_->finish();
  }
  [[nodiscard]] std::optional<c::Uuid> carried_grant() const override {
    return job_->carried_grant();
  }

 private:
  std::shared_ptr<node_host::PlaceJob> job_;
  // Refers to the place's reading_ flag, so the place must still exist when finish() runs.
  bool& busy_;
};

const node_host::PlaceModule kSourcesModule{
    .name = kPlaceName, .make = node_host::make_place<SourcesPlace>, .stop_turn = 9};

// Guards the settings behind search_settings(), which hands out a bare reference: take this mutex
// before calling it. The three slots below follow the same pattern, a function-local static built
// on first use with a mutex of its own.
std::mutex search_settings_mutex;
web::SearchSettings& search_settings() {
  static web::SearchSettings settings;
  return settings;
}

// Returns a copy made while the lock is held, so a search job keeps the settings it was given even
// if use_search_settings replaces them meanwhile.
web::SearchSettings current_search_settings() {
  std::lock_guard lock(search_settings_mutex);
  return search_settings();
}

std::mutex social_pages_mutex;
SocialPages& social_pages() {
  static SocialPages pages;
  return pages;
}

std::mutex desktop_readers_mutex;
// An empty pointer means that no readers were given, and current_readers() then falls back to the
// platform's own.
std::shared_ptr<os::desktop::Readers>& given_readers() {
  static std::shared_ptr<os::desktop::Readers> readers;
  return readers;
}

// The readers a window job uses, held for the job's length.
std::shared_ptr<os::desktop::Readers> current_readers() {
  // The shared pointer is copied under the lock and keeps given readers alive until the job lets
  // go of them, even if use_desktop_readers swaps them in between.
  std::lock_guard lock(desktop_readers_mutex);
  if (given_readers()) return given_readers();
  // The platform's readers are reached by reference and not owned here, so the deleter does
  // nothing; the default one would delete an object this pointer has no claim to.
  return std::shared_ptr<os::desktop::Readers>(&os::desktop::desktop_readers(),
                                               [](os::desktop::Readers*) {});
}

std::mutex selection_ports_mutex;
SelectionEditPorts& given_selection_ports() {
  static SelectionEditPorts ports;
  return ports;
}
// The ports are copied as a set under one lock, so a single copy cannot mix functions from two
// calls of use_selection_edit_ports.
SelectionEditPorts current_selection_ports() {
  std::lock_guard lock(selection_ports_mutex);
  return given_selection_ports();
}

using AnalysisCall =
    std::function<std::expected<std::string, brain::NodeFailure>(std::string_view)>;
using LaneAnalysis = std::expected<std::string, brain::NodeFailure> (*)(
    const brain_lane::BrainLaneState&, std::string_view);

// One analysis of granted material: the given one, else the brain lane's
// local model (none without a lane).
AnalysisCall analysis_call(node_host::PlaceWork& work, const SelectionEditPorts& ports,
                           LaneAnalysis lane_call) {
  if (ports.analyze) return ports.analyze;
  if (!work.brain) return {};
  // The closure keeps a raw pointer into the job's PlaceWork, so it must not be called after that
  // job's run() has ended.
  const brain_lane::BrainLaneState* lane = &*work.brain;
  return [lane, lane_call](std::string_view material) { return lane_call(*lane, material); };
}

// The brain lane's side of a window grant for one job.
struct SelectionJobHost {
  // Builds the host from the job's store, the readers and whatever ports were given, with a
  // default where a dispatch or an image reader is missing. material stays null here: a job that
  // analyses a read sets it to its own provider before it calls on.
  SelectionJobHost(node_host::PlaceWork& work, os::desktop::Readers& readers,
                   const SelectionEditPorts& ports)
      : host{.store = work.store,
             .read_selection = brain_lane::selection_reader(readers),
             .material = nullptr,
             .dispatch = ports.dispatch
                             ? ports.dispatch
                             : node_host::granted_machine_dispatch(
                                   work.store, {.data_dir = {}, .adapter = ports.hand_off}),
             .clock = workflows::capture::system_clock(),
             .model = {.selection_edit = ports.rewrite,
                       .summarize = analysis_call(work, ports, &brain_lane::summarize_material),
                       .explain = analysis_call(work, ports, &brain_lane::explain_material),
                       .compare = analysis_call(work, ports, &brain_lane::compare_material),
                       .checklist = ports.checklist,
                       .vision = {}},
             .read_window_image = ports.window_image ? ports.window_image
                                                     : brain_lane::desktop_window_image_reader()} {}
  brain_lane::GrantHost host;
};

// An analysis of a read that gave nothing: with a model to run on, the
// source is what failed.
wire::NodeView sources_analysis_failed_view(bool model_available) {
  return model_available ? web_search_ack("Источник недоступен.", wire::Mark::Failed)
                         : context::presentation::analysis::model_offline();
}

// An analysis as the worker ended it, with whether it had a model to run on.
template <class Result>
struct SourcesAnalysed {
  std::expected<Result, brain::NodeFailure> result;
  bool model_available = false;
};

// What a reading gave the place: the read as shown and its stored record.
struct SourcesWindowRead {
  SourceRead read;
  c::context::ObservationRecord record;
  // Whether the read's analysis has a model to run on (read on the worker).
  bool model_available = true;
};

// Whether an analysis of a read can run: the given one, or an admitted
// local brain bundle on the job's lane.
bool sources_model_available(const node_host::PlaceWork& work) {
  // A given analysis counts as a model even without a lane. Otherwise the lane has to exist and be
  // admitted, and testing it in that order keeps an empty lane from being dereferenced.
  return static_cast<bool>(current_selection_ports().analyze) ||
         (work.brain && work.brain->brain_admitted());
}

// One source request run by the dispatcher on a job's worker, over the
// job's store and the brain lane (a lane of its own when the host has none).
sources::SourceReply sources_place_execute(node_host::PlaceWork& work,
                                           const std::shared_ptr<ElementPreviews>& previews,
                                           sources::SourceRequestKind request) {
  // The ports passed on below refer to *readers and *previews, so both shared pointers have to
  // outlive the call to execute, which finishes before this function returns.
  const std::shared_ptr<os::desktop::Readers> readers = current_readers();
  const SelectionEditPorts ports = current_selection_ports();
  const SelectionJobHost job_host(work, *readers, ports);
  sources::SourcePorts source_ports{
      .readers = *readers, .previews = *previews, .search = current_search_settings()};
  // The correlation is 0 because the reply comes back as the return value and needs no matching.
  if (work.brain)
    return sources::execute(job_host.host, *work.brain, source_ports, {std::move(request), 0});
  // The substitute lane gets a flag that starts as false and that nothing in this function sets.
  // It lets requests run on a host that has no lane of its own.
  const auto lane =
      brain_lane::BrainLaneState::with_cancellation(std::make_shared<std::atomic<bool>>(false));
  return sources::execute(job_host.host, lane, source_ports, {std::move(request), 0});
}

// The operation status a reply holds, if any.
std::optional<c::OperationStatusProjection> sources_place_status(sources::SourceReply reply) {
  // The reply is taken by value so the status can be moved out. A desktop failure, a refusal and a
  // reply of another kind all end as nullopt, so callers can say only that the outcome is not
  // known.
  if (!reply.reply) return std::nullopt;
  if (auto* status = std::get_if<sources::StatusReply>(&*reply.reply))
    return std::move(status->status);
  if (auto* opened = std::get_if<sources::CapturesOpened>(&*reply.reply))
    return std::move(opened->status);
  return std::nullopt;
}

// The byte limit of a grant for visible text; a grant for a window's picture takes kMaxByteLimit
// instead.
constexpr std::uint32_t kWindowReadLimit = 4096;
// The lifetime in seconds, ten minutes, for text and picture grants alike.
constexpr std::int64_t kWindowReadLifetime = 600;

// The search job: issues the grant for the consented query and captures the
// search under it; its result holds the grant until the place has seen it.
class WebSearchJob final : public node_host::PlaceJob {
 public:
  // The job owns its query and settings, since it runs after allow_search() has returned and the
  // place's own copies may have changed by then.
  WebSearchJob(std::string query, web::SearchSettings settings,
               std::shared_ptr<ElementPreviews> previews, std::function<void(WebSearchRun)> done)
      : query_(std::move(query)),
        settings_(std::move(settings)),
        previews_(std::move(previews)),
        done_(std::move(done)) {
    mark_asks_brain();
  }

  // run.captured starts as an error and is replaced in the branches below, while grant_id stays
  // empty unless a grant was issued. result_ is set once at the end, whichever branch was taken.
  void run(node_host::PlaceWork& work) override {
    WebSearchRun run{std::nullopt, std::unexpected(node_host::DesktopFailure{})};
    // The user allowed this query to leave: its grant is issued as every
    // source request is run.
    const sources::SourceReply reply =
        sources_place_execute(work, previews_, sources::IssueSearch{query_, 1});
    // Looks through two layers: the request must have succeeded and its reply must be a
    // SearchIssued. A null pointer does not tell the two cases apart, so the branches test
    // reply.reply first.
    const auto* issued = reply.reply ? std::get_if<sources::SearchIssued>(&*reply.reply) : nullptr;
    if (!reply.reply) {
      run.captured = std::unexpected(reply.reply.error());
    } else if (issued == nullptr) {
      run.captured = std::unexpected(
          node_host::DesktopFailure{node_host::DesktopFailureKind::OperationFailed});
    } else {
      // The id is noted before the capture, so a capture that fails still names its grant and
      // searched() can give it back.
      run.grant_id = issued->issued.grant_id;
      run.captured = web_search::capture_guarded(work.store, issued->issued.grant_id, settings_);
    }
    result_.emplace(std::move(run));
  }
  void finish() override {
    // Without a result from run() there is nothing to report. Otherwise the result is moved out to
    // the place, so finish() is meant to be called once.
    if (result_) done_(*std::move(result_));
  }
  // Until run() has ended there is no result and so no grant to name; a grant that could not be
  // issued is not named either.
  [[nodiscard]] std::optional<c::Uuid> carried_grant() const override {
    return result_ ? result_->grant_id : std::nullopt;
  }

 private:
  std::string query_;
  web::SearchSettings settings_;
  std::shared_ptr<ElementPreviews> previews_;
  std::function<void(WebSearchRun)> done_;
  std::optional<WebSearchRun> result_;
};

// The read job: reads the captured search's sources once, answers from
// them, and revokes the grant.
class WebSourcesJob final : public node_host::PlaceJob {
 public:
  // The capture comes with its grant already issued, so unlike the search job this one names its
  // carried grant from construction on, even if run() has not started.
  WebSourcesJob(web_search::SearchCapture captured, std::function<void(WebSourcesRun)> done)
      : captured_(std::move(captured)), done_(std::move(done)) {
    mark_asks_brain();
  }

  void run(node_host::PlaceWork& work) override {
    // The answerer captures this reference into the call's PlaceWork, so it must not be kept
    // beyond run().
    const auto& brain = work.brain;
    const web_search::WebAnswerer answer =
        [&brain](std::string_view question, std::string_view sources,
                 std::span<const std::uint8_t> allowed) -> std::optional<std::string> {
      // No lane means no answer, which is not a failure: sources_read() shows the found sources
      // when a reading comes back without one.
      if (!brain) return std::nullopt;
      auto answered = brain_lane::web_answer(*brain, question, sources, allowed);
      if (!answered) return std::nullopt;
      return std::move(answered->answer);
    };
    // The elements in the braces are evaluated from left to right, so the grant's id is taken
    // before read_capture is given the capture.
    result_.emplace(WebSourcesRun{captured_.grant.grant_id(),
                                  web_search::read_capture(work.store, captured_, answer)});
  }
  void finish() override {
    if (result_) done_(*std::move(result_));
  }
  [[nodiscard]] std::optional<c::Uuid> carried_grant() const override {
    return captured_.grant.grant_id();
  }

 private:
  web_search::SearchCapture captured_;
  std::function<void(WebSourcesRun)> done_;
  std::optional<WebSourcesRun> result_;
};

// The broker's refusal a failed source request carries; none for any other
// failure.
std::optional<workflows::capture::RefusalReason> refusal_of(
    const source_execution::SourceFailure& failure) {
  if (const auto* refused = std::get_if<source_execution::ContextRefused>(&failure)) {
    // The cast carries the number over as it is, so the broker's reasons and the capture
    // workflow's reasons have to be numbered alike.
    return static_cast<workflows::capture::RefusalReason>(refused->reason);
  }
  return std::nullopt;
}

// Compares against six ASCII characters and does not depend on the locale. The bytes of multi-byte
// letters, such as Cyrillic in UTF-8, match none of them and so are not cut by the trimming below.
bool query_space(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v';
}

// Shortens the view from both ends and copies once at the end: "  кофе \n" becomes "кофе", and
// inner spaces stay. A text of blanks alone becomes an empty string.
std::string trimmed_query(std::string_view text) {
  while (!text.empty() && query_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && query_space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// The confirmation, or the cancellation, of an operation that awaits the
// user's answer.
c::ConfirmationIntent decision_intent(bool confirm, const auto& awaited) {
  // Works for any of the awaited records below, since it needs no more than their confirmation_id
  // and operation_id. Both ids go into the intent, so the answer names one confirmation of one
  // operation.
  if (confirm) {
    return c::ConfirmationIntent{c::ConfirmIntent{awaited.confirmation_id, awaited.operation_id}};
  }
  return c::ConfirmationIntent{c::CancelIntent{awaited.confirmation_id, awaited.operation_id}};
}

// The worker's side of a decision on an operation that acts through the
// hand-off: the operation decided, and its status when it has one.
auto decided_through(c::ConfirmationIntent intent,
                     std::shared_ptr<os::native::NativeAdapter> hand_off) {
  // The returned callable owns the intent and a share of the hand-off, as it runs on a worker
  // after the caller has cleared its awaited record. Without a status it gives nullopt, which the
  // callbacks pass on to their outcome views.
  return [intent = std::move(intent), hand_off = std::move(hand_off)](
             node_host::PlaceWork& work) -> std::optional<c::OperationStatusProjection> {
    auto decided = node_host::decide_operation(work.store, intent, hand_off);
    if (!decided.status) return std::nullopt;
    return *std::move(decided.status);
  };
}

}  // namespace

const node_host::PlaceModule& module() noexcept {
  return kSourcesModule;
}

// Jobs that already took their readers keep them, and the replacement counts for those that ask
// afterwards. A null pointer brings the platform's readers back.
void use_desktop_readers(std::shared_ptr<os::desktop::Readers> readers) {
  std::lock_guard lock(desktop_readers_mutex);
  given_readers() = std::move(readers);
}

void use_selection_edit_ports(SelectionEditPorts ports) {
  std::lock_guard lock(selection_ports_mutex);
  given_selection_ports() = std::move(ports);
}

void use_social_pages(SocialPages pages) {
  std::lock_guard lock(social_pages_mutex);
  social_pages() = std::move(pages);
}

void use_search_settings(web::SearchSettings settings) {
  std::lock_guard lock(search_settings_mutex);
  search_settings() = std::move(settings);
}

// Lists the palette entries that open() handles and the one action that reaches act() without
// being a PlaceStep. A new palette kind or action of that sort needs its route here as well as its
// handling there.
node_host::PlaceRoutes SourcesPlace::routes() const {
  node_host::PlaceRoutes routes;
  routes.palette.push_back(session::PaletteKind::WebSearch);
  routes.palette.push_back(session::PaletteKind::SourcePermissions);
  routes.palette.push_back(session::PaletteKind::ReadWindow);
  routes.take_action<session::action::DecideSourceAction>();
  return routes;
}

// Two kinds return early and whatever is left is taken for a web search, so a further palette kind
// needs its own branch before the search part.
Answer SourcesPlace::open(const session::PaletteEntry& entry) {
  if (entry.kind == session::PaletteKind::ReadWindow) {
    node_.set_current_place(wire::Place::Talk);
    return list_windows(std::nullopt);
  }
  if (entry.kind == session::PaletteKind::SourcePermissions) {
    node_.set_current_place(wire::Place::Talk);
    return read_permissions(std::nullopt);
  }
  // A running search still needs its flags: resetting web_ now would lose the running mark and a
  // requested stop before the job's callback has read them.
  if (web_.running) return std::unexpected(wire::Refusal::Busy);
  // The held grant is carried over the reset. It may be one whose revoke could not be queued, and
  // once the id is dropped there is nothing left to revoke it with.
  const std::optional<c::Uuid> held = web_.held_grant;
  web_ = WebSearchState{};
  web_.held_grant = held;
  web_.editing = true;
  node_.take_editor(*this);
  node_.set_current_place(wire::Place::Talk);
  session::Offers& offers = node_.screen_offers();
  offers.clear();
  node_.present(web_search_form(web_.query, kFormLine, offers));
  return {};
}

// Returns whether the field was the query. The value is stored as typed; trimming and validation
// wait for check_query().
bool fill_search_query(WebSearchState& draft, std::string_view field, std::string value) {
  if (field != kQueryField) return false;
  draft.query = std::move(value);
  return true;
}

bool SourcesPlace::fill(std::string_view field, const std::string& value) {
  // Criteria are taken only while the comparison form is open, so late input from an earlier
  // screen does not change them.
  if (field == kCompareField && compare_open_) {
    criteria_ = value;
    return true;
  }
  return false;
}

std::optional<Answer> SourcesPlace::fill_first(std::string_view field, const std::string& value) {
  // While the query is being entered, a field that is not the query is
  // dropped rather than offered to the forms after it.
  if (!web_.editing) return std::nullopt;
  // The results differ in meaning: nullopt above says that no query is being entered and other
  // forms may take the field, an empty Answer says that the query was stored, and Stale below
  // drops the field.
  if (fill_search_query(web_, field, value)) return Answer{};
  return std::unexpected(wire::Refusal::Stale);
}

std::optional<node_host::FillRank> SourcesPlace::open_form() const noexcept {
  if (!web_.editing) return std::nullopt;
  return node_host::FillRank::WebSearch;
}

// Closes both forms but keeps what was typed; criteria_ fills the comparison form again when it is
// next opened.
void SourcesPlace::close_editors() {
  web_.editing = false;
  compare_open_ = false;
}

// Sorts an action by its type. The decision on an element act is no PlaceStep, so it is tested
// first; a PlaceStep is then asked in turn for its permission, reading, social and web forms. An
// action that is none of these is answered Stale.
Answer SourcesPlace::act(const session::SessionAction& action) {
  if (const auto* decided = std::get_if<session::action::DecideSourceAction>(&action)) {
    return decide_element_act(*decided);
  }
  const auto* step = std::get_if<session::action::PlaceStep>(&action);
  if (step != nullptr) {
    if (const PermissionStep* permission = step->get<PermissionStep>()) {
      return permission_action(*permission);
    }
    if (const ReadingStep* reading = step->get<ReadingStep>()) return reading_action(*reading);
    if (const SocialRead* social = step->get<SocialRead>()) return show_social_read(*social);
  }
  const WebStep* web_step_value = step != nullptr ? step->get<WebStep>() : nullptr;
  if (web_step_value == nullptr) return std::unexpected(wire::Refusal::Stale);
  switch (web_step_value->arg) {
    case Arg::Check:
      return check_query();
    case Arg::Allow:
      return allow_search();
    case Arg::Cancel:
      return node_.show_home(wire::Place::Talk);
    case Arg::Show:
      return show_result(web_step_value->index);
    case Arg::OpenLink:
      return open_result_link(web_step_value->index);
    case Arg::CheckLink:
      return check_link();
    case Arg::Results: {
      // searched_at tells a finished search from none. It is set together with the results in
      // sources_read(), so a search that ended with an empty list can still be shown, while a step
      // from before a reset is Stale.
      if (web_.searched_at.empty()) return std::unexpected(wire::Refusal::Stale);
      session::Offers& offers = node_.screen_offers();
      offers.clear();
      node_.present(found_sources_view(web_.query, web_.results, offers));
      return {};
    }
  }
  return std::unexpected(wire::Refusal::Stale);
}

// Moves the search from editing to waiting for consent. This is the one place that sets
// consent_pending, so allow_search() cannot be reached with a query that was not checked here.
Answer SourcesPlace::check_query() {
  if (!web_.editing) return std::unexpected(wire::Refusal::Stale);
  std::string query = trimmed_query(web_.query);
  session::Offers& offers = node_.screen_offers();
  offers.clear();
  // The trimmed copy is validated, but after a failure the form shows the text as typed. editing
  // stays true, so the user can correct it and check again.
  if (!c::web_context::WebQuery::new_(query)) {
    node_.present(web_search_form(web_.query, kBadQueryLine, offers));
    return {};
  }
  // With editing switched off fill_first() no longer accepts changes, so the text on the consent
  // screen is the text that is granted and searched.
  web_.query = std::move(query);
  web_.editing = false;
  web_.consent_pending = true;
  node_.present(web_search_consent(web_.query, offers));
  return {};
}

Answer SourcesPlace::allow_search() {
  if (!web_.consent_pending || web_.query.empty()) return std::unexpected(wire::Refusal::Stale);
  Answer started = node_.start_job(
      kWebSearchJob, node_host::Worker::Host,
      std::make_shared<WebSearchJob>(web_.query, current_search_settings(), previews_,
                                     [this](WebSearchRun run) { searched(std::move(run)); }));
  if (!started) return started;
  // The state changes only after the job was accepted. A refused start leaves consent_pending set,
  // so the same consent screen still works; clearing it here keeps a second press from starting a
  // second search.
  web_.consent_pending = false;
  web_.running = true;
  web_.stop_requested = false;
  node_.screen_offers().clear();
  node_.present(web_searching_view());
  return {};
}

// Ends the first of two stages. A captured observation goes on to the sources job, and running
// stays true across both, so open() and stop() see one search. The other paths set running to
// false and try to give the grant back.
void SourcesPlace::searched(WebSearchRun run) {
  // A run without a grant leaves the held id as it is, since that may belong to an earlier search
  // whose revoke is still to be sent.
  if (run.grant_id) web_.held_grant = run.grant_id;
  if (run.captured && run.captured->observation) {
    // The stop came while the search job was under way, so its sources are not read. stop() has
    // already shown its line, and a view is presented here only when the revoke could not be
    // queued.
    if (web_.stop_requested) {
      web_.running = false;
      web_.stop_requested = false;
      if (!queue_revoke()) {
        node_.present(web_search_ack(kNotSureStoppedLine, wire::Mark::Unknown));
      }
      return;
    }
    // The capture moves into the second job and is spent even if the start is refused. The lines
    // after the check therefore work with web_.held_grant and no longer with run.captured.
    Answer started = node_.start_job(
        kWebSearchJob, node_host::Worker::Host,
        std::make_shared<WebSourcesJob>(*std::move(run.captured), [this](WebSourcesRun read) {
          sources_read(std::move(read));
        }));
    if (started) return;
    (void)queue_revoke();
    web_.running = false;
    node_.screen_offers().clear();
    node_.present(web_search_ack(kNotSureFinishedLine, wire::Mark::Unknown));
    return;
  }
  // No observation: the grant, if any, was revoked by the run; the held
  // one goes to the revoke worker all the same.
  web_.running = false;
  if (web_.held_grant) (void)queue_revoke();
  // Reads and clears the flag in one step. If a stop was asked for, stop() has already told the
  // user, and another line would replace that message.
  if (std::exchange(web_.stop_requested, false)) return;
  node_.screen_offers().clear();
  node_.present(web_search_ack(kNotSureFinishedLine, wire::Mark::Unknown));
}

void SourcesPlace::sources_read(WebSourcesRun run) {
  web_.running = false;
  // The id is taken from the run so that queue_revoke() sends the grant this reading used. If the
  // queue cannot take it, the id stays in held_grant and open() carries it into the next search.
  web_.held_grant = run.grant_id;
  // The grant goes after the one read, whatever the read gave.
  (void)queue_revoke();
  if (std::exchange(web_.stop_requested, false)) return;
  session::Offers& offers = node_.screen_offers();
  offers.clear();
  if (!run.outcome) {
    node_.present(web_search_ack(kNotSureFinishedLine, wire::Mark::Unknown));
    return;
  }
  // Without a bundle, a refusal is a known failure. When there is no refusal either, it is unclear
  // how the reading ended, so the mark is Unknown and not Failed.
  if (!run.outcome->bundle) {
    node_.present(run.outcome->refusal ? web_search_ack(kReadFailedLine, wire::Mark::Failed)
                                       : web_search_ack(kNotSureFinishedLine, wire::Mark::Unknown));
    return;
  }
  // Setting searched_at is what lets the Results step through from now on, even if the list
  // assigned next turns out to be empty.
  web_.searched_at = run.outcome->bundle->searched_at;
  web_.results = public_search_results(std::move(run.outcome->bundle->sources));
  web_.answer = std::move(run.outcome->answer);
  // The answer comes first when the model gave one from sources that may
  // be shown; its sources are one step away.
  if (web_.answer && !web_.results.empty()) {
    node_.present(web_answer_view(web_.query, *web_.answer, offers));
    return;
  }
  node_.present(found_sources_view(web_.query, web_.results, offers));
}

// Claims one place among the revokes under way, or returns false at kMax. The weak exchange can
// fail when the count changed or for no reason at all; it then reloads now, so the limit is tested
// again on the current value before each attempt.
bool RevokesInFlight::raise() noexcept {
  std::uint8_t now = count_.load(std::memory_order_acquire);
  do {
    if (now >= kMax) return false;
  } while (!count_.compare_exchange_weak(now, static_cast<std::uint8_t>(now + 1),
                                         std::memory_order_acq_rel, std::memory_order_acquire));
  return true;
}

// Gives one place back. At zero it does nothing, since subtracting there would wrap the eight-bit
// count round to 255 and raise() would see a full queue.
void RevokesInFlight::lower() noexcept {
  std::uint8_t now = count_.load(std::memory_order_acquire);
  do {
    if (now == 0) return;
  } while (!count_.compare_exchange_weak(now, static_cast<std::uint8_t>(now - 1),
                                         std::memory_order_acq_rel, std::memory_order_acquire));
}

// The count goes up before the send, so a quick reply cannot be lowered before it was counted.
// With two revokes under way the count becomes 3; if the channel does not take the request it
// drops to 2 again and the caller gets false.
bool SourcesPlace::send_revoke(const c::Uuid& grant_id) {
  auto& requests = node_.scene_host().revoke_requests();
  if (!requests || !revokes_.raise()) return false;
  if (requests->try_send(grant_id) == node_runtime::SendResult::Sent) return true;
  revokes_.lower();
  return false;
}

// The held id is forgotten only once the request was sent. On false it stays in web_.held_grant,
// so a later call can try again.
bool SourcesPlace::queue_revoke() {
  if (!web_.held_grant || !send_revoke(*web_.held_grant)) return false;
  web_.held_grant.reset();
  return true;
}

Answer SourcesPlace::show_result(std::size_t index) {
  // The index comes from a button on an earlier screen. If the results have been replaced by a
  // shorter list or cleared since, a position past the end is answered Stale.
  if (index >= web_.results.size()) return std::unexpected(wire::Refusal::Stale);
  session::Offers& offers = node_.screen_offers();
  offers.clear();
  node_.present(source_detail_view(web_.results[index], index, offers));
  // "Back" returns to the found sources.
  node_.set_back(web_step(Arg::Results));
  return {};
}

Answer SourcesPlace::open_result_link(std::size_t index) {
  if (index >= web_.results.size()) return std::unexpected(wire::Refusal::Stale);
  return open_web_address(web_.results[index].url);
}

Answer SourcesPlace::open_social_page(SocialPage page) {
  std::optional<std::string> address;
  {
    // The lock covers only the copying of the address; the checks, the view and the start of the
    // job run without it.
    std::lock_guard lock(social_pages_mutex);
    address = page == SocialPage::Channel ? social_pages().channel : social_pages().profile;
  }
  // An address that is not set, or forms no public link, fails as a link
  // the browser could not open; nothing is handed over.
  if (!address || !http::public_url(*address) || !c::web_context::WebLink::try_new(*address)) {
    node_.screen_offers().clear();
    node_.present(web_link_view(LinkOutcome::Failed, node_.screen_offers()));
    return {};
  }
  // open_web_address() makes the same checks but answers Stale when they fail. Making them here
  // first turns an unset or unusable address into a visible failure screen.
  return open_web_address(*address);
}

Answer SourcesPlace::open_web_address(std::string_view address) {
  if (!http::public_url(address)) return std::unexpected(wire::Refusal::Stale);
  auto link = c::web_context::WebLink::try_new(std::string(address));
  if (!link) return std::unexpected(wire::Refusal::Stale);
  // A new intent id is made for each opening and the operation id below is computed from it, so
  // two openings of the same page are asked about separately.
  const c::web::OpenWebLinkIntent intent{c::Uuid::new_v4(), *std::move(link)};
  // Known before the job runs, so that "Проверить" can ask about this open
  // even when the job comes back without a status.
  web_.link_operation =
      c::OperationId{node_host::host_effects::planning_context(
                         intent.intent_id, node_host::host_effects::canonical_host_now(),
                         node_host::host_effects::NoBinding{})
                         .operation_id};
  Answer started = node_.start_job(
      kWebLinkJob, node_host::Worker::Host,
      node_host::brain_place_job(
          [intent, previews = previews_](
              node_host::PlaceWork& work) -> std::optional<c::OperationStatusProjection> {
            return sources_place_status(
                sources_place_execute(work, previews, sources::OpenLink{intent}));
          },
          [this](const std::optional<c::OperationStatusProjection>& status) {
            link_status(status);
          }));
  if (!started) return started;
  node_.screen_offers().clear();
  node_.present(web_link_opening_view());
  return {};
}

Answer SourcesPlace::check_link() {
  if (!web_.link_operation) return std::unexpected(wire::Refusal::Stale);
  // Copied before the job is made, because a new search may reset web_ while the reader is still
  // at work.
  const c::OperationId operation = *web_.link_operation;
  return node_.submit_domain_job(
      kWebLinkJob,
      node_host::reader_job(
          [operation](node_host::ReaderWork& work) {
            return node_host::operation_status(work.store, operation);
          },
          [this](const node_host::OperationStatusRead& status) { link_status(status); }));
}

// Serves both the opening itself and the later check. A receipt with Succeeded gives HandedOver
// and one with Failed gives Failed; a missing status, an operation still going on or another
// outcome stays NotSure. Without a status the known operation is kept, so it can be checked again.
void SourcesPlace::link_status(const std::optional<c::OperationStatusProjection>& status) {
  session::Offers& offers = node_.screen_offers();
  offers.clear();
  LinkOutcome outcome = LinkOutcome::NotSure;
  if (status) {
    web_.link_operation = status->operation_id();
    if (const auto* ended = std::get_if<c::TerminalOperation>(&status->v)) {
      if (ended->receipt.outcome == c::ReceiptOutcome::Succeeded) outcome = LinkOutcome::HandedOver;
      if (ended->receipt.outcome == c::ReceiptOutcome::Failed) outcome = LinkOutcome::Failed;
    }
  }
  node_.present(web_link_view(outcome, offers));
}

// Only notes the wish: the running job is not interrupted here, and searched() or sources_read()
// act on the flag when their result comes in. running stays true until then, so a new search is
// still refused as Busy. The return value is false either way.
bool SourcesPlace::stop() {
  if (!web_.running) return false;
  web_.stop_requested = true;
  // The search may already have reached the service; indexing, when it
  // runs, is stopped as well.
  node_.say(wire::NodeView::Kind::Ack, kNotSureStoppedLine, wire::Mark::Unknown);
  return false;
}

void SourcesPlace::poll_replies() {
  // Every reply is taken so that the worker's channel keeps room; only the
  // one the permission screens wait for changes a screen.
  auto& replies = node_.scene_host().revoke_replies();
  if (!replies) return;
  // Each reply lowers the count once, which pairs with the raise in send_revoke(). Replies left
  // lying would keep the count up until raise() reaches kMax and refuses further revokes.
  while (std::optional<node_host::RevokeReply> reply = replies->try_recv()) {
    revokes_.lower();
    revoke_answered(*reply);
  }
}

// The optional line is shown together with the list, which lets revoke_answered() put its result
// on the refreshed screen.
Answer SourcesPlace::read_permissions(std::optional<std::string> line) {
  using Grants = std::expected<std::vector<c::context::ContextGrant>, sql::StoreError>;
  // The grants in force are a quick read of the store: the local-domains
  // reader's, not the scene host's.
  return node_.submit_domain_job(
      kPermissionsJob,
      node_host::reader_job(
          [](node_host::ReaderWork& work) -> Grants {
            return work.store.active_context_grants(c::wall_clock_now(), kPermissionsShown);
          },
          [this, line = std::move(line)](Grants grants) {
            session::Offers& offers = node_.screen_offers();
            offers.clear();
            if (!grants) {
              node_.present(
                  web_search_ack("Не удалось прочитать разрешения.", wire::Mark::Offline));
              return;
            }
            // Later steps name grants by their row in this vector, so it is replaced just before
            // the view built from it is presented. A failed read leaves it as it was.
            permissions_ = *std::move(grants);
            node_.present(permissions_view(permissions_, line, offers));
          }));
}

// Open and ConfirmRevoke name a row of the shown list, while Revoke names the grant itself: the
// final step has to hit the grant the user confirmed, even if the list was read again in between.
Answer SourcesPlace::permission_action(const PermissionStep& step) {
  switch (step.arg) {
    case PermissionStep::Arg::Refresh:
      return read_permissions(std::nullopt);
    case PermissionStep::Arg::Open:
      return show_source_grant(step.row);
    case PermissionStep::Arg::ConfirmRevoke:
      return confirm_grant_revoke(step.row);
    case PermissionStep::Arg::Revoke:
      return revoke_source_grant(step.grant_id);
  }
  return std::unexpected(wire::Refusal::Stale);
}

Answer SourcesPlace::show_source_grant(std::size_t row) {
  // A row past the end means that the list has shrunk since the button was drawn.
  if (row >= permissions_.size()) return std::unexpected(wire::Refusal::Stale);
  session::Offers& offers = node_.screen_offers();
  offers.clear();
  node_.present(permission_detail_view(permissions_[row], row, offers));
  return {};
}

// Shows the question and sends nothing; the request goes out when the Revoke step reaches
// revoke_source_grant().
Answer SourcesPlace::confirm_grant_revoke(std::size_t row) {
  if (row >= permissions_.size()) return std::unexpected(wire::Refusal::Stale);
  session::Offers& offers = node_.screen_offers();
  offers.clear();
  node_.present(permission_revoke_view(permissions_[row], row, offers));
  return {};
}

Answer SourcesPlace::revoke_source_grant(const c::Uuid& grant_id) {
  // The grant is the one the decision named, wherever the list shown now
  // holds it; one no longer listed is not revoked from here.
  const auto listed = std::ranges::find_if(
      permissions_, [&](const c::context::ContextGrant& g) { return g.grant_id() == grant_id; });
  // awaited_revoke_ holds a single id, so a second revoke from these screens is refused until the
  // answer to the first has come in.
  if (listed == permissions_.end() || awaited_revoke_) return std::unexpected(wire::Refusal::Stale);
  session::Offers& offers = node_.screen_offers();
  offers.clear();
  if (send_revoke(grant_id)) {
    // Replies are picked up by poll_replies() in a later call, so noting the id after the send
    // does not miss one. Had the send failed, no reply would come and the screens would wait
    // without end.
    awaited_revoke_ = grant_id;
    node_.present(
        wire::NodeView{.kind = wire::NodeView::Kind::Process,
                       .line = {.text = std::string(kRevokingLine), .mark = wire::Mark::Loading}});
  } else {
    node_.present(web_search_ack(kRevokeUnsureLine, wire::Mark::Unknown));
  }
  return {};
}

void SourcesPlace::revoke_answered(const node_host::RevokeReply& reply) {
  // Revokes for a search or for a replaced window come back through the same channel. Their ids do
  // not match the awaited one, so they change no screen.
  if (!awaited_revoke_ || *awaited_revoke_ != reply.grant_id) return;
  awaited_revoke_.reset();
  // A grant that had lapsed or been revoked before is no longer in force
  // either: the worker found nothing left to revoke. Whatever the answer,
  // the list read again shows what is in force now.
  const bool known = reply.revoked.has_value();
  // The answer has three states: no value gives the unsure line, true says that the grant was
  // revoked now, and false says that it was no longer in force.
  const std::string_view line = !known           ? kRevokeUnsureLine
                                : *reply.revoked ? "Разрешение отозвано."
                                                 : "Разрешение уже не действует.";
  // The result tells only whether the reading job was accepted. If it was not, the line is shown
  // on its own so the user still learns how the revoke ended.
  if (!read_permissions(std::string(line))) {
    node_.screen_offers().clear();
    node_.present(web_search_ack(line, known ? wire::Mark::Done : wire::Mark::Unknown));
  }
}

Answer SourcesPlace::list_windows(std::optional<std::string> line) {
  using Listed = std::optional<std::vector<os::desktop::WindowEntry>>;
  // Asks for the full source list but keeps just the windows; the grants in the reply are dropped
  // on the worker.
  return start_exclusive_job(
      node_host::brain_place_job(
          [previews = previews_](node_host::PlaceWork& work) -> Listed {
            auto reply = sources_place_execute(work, previews, sources::ListSources{});
            // A failed request and a reply of another kind both become nullopt, which the callback
            // shows as Unavailable. An empty vector is something else: the listing worked and
            // there was no window to offer.
            auto* listed = reply.reply ? std::get_if<sources::Sources>(&*reply.reply) : nullptr;
            if (listed == nullptr) return std::nullopt;
            std::vector<os::desktop::WindowEntry> windows;
            for (sources::ListedSource& source : listed->sources) {
              windows.push_back(std::move(source.window));
            }
            return windows;
          },
          [this, line = std::move(line)](Listed windows) {
            session::Offers& offers = node_.screen_offers();
            offers.clear();
            if (!windows) {
              // Emptying the list makes row steps from an earlier screen Stale, so they cannot act
              // on windows that could not be listed again.
              windows_.clear();
              node_.present(
                  web_search_ack(refusal_line(workflows::capture::RefusalReason::Unavailable),
                                 wire::Mark::Failed));
              return;
            }
            // The rows on the screen are positions in windows_, and Pick and Allow look windows up
            // by them, so the list and its view have to be replaced together.
            windows_ = *std::move(windows);
            take_editor_slot();
            node_.present(window_sources_view(windows_, line, offers));
          }));
}

// The meaning of step.row depends on the step: a window's or control's position, the kind of
// reading, an edit, an analysis, a decision or an on/off flag. Each case therefore checks its own
// range or passes the row to a method that does.
Answer SourcesPlace::reading_action(const ReadingStep& step) {
  using ArgR = ReadingStep::Arg;
  session::Offers& offers = node_.screen_offers();
  switch (step.arg) {
    case ArgR::ListSources:
      return list_windows(std::nullopt);
    case ArgR::Pick:
    case ArgR::PickScreen:
      if (step.row >= windows_.size()) return std::unexpected(wire::Refusal::Stale);
      offers.clear();
      node_.present(
          reading_consent_view(windows_[step.row], step.row, offers, step.arg == ArgR::PickScreen));
      return {};
    case ArgR::Allow:
    case ArgR::AllowScreen:
      return allow_window(step.row, step.arg == ArgR::AllowScreen);
    case ArgR::Read:
      if (step.row == kReadText) return read_window(std::nullopt);
      if (step.row == kReadImage || step.row == kDescribeScreen) return read_screen(step.row);
      return std::unexpected(wire::Refusal::Stale);
    case ArgR::ReadAgain:
      return read_again(step.source_id, step.reading_limit);
    case ArgR::ShowGrant:
      if (!window_grant_) return std::unexpected(wire::Refusal::Stale);
      // The grant's detail is the permission screens' own, over this one
      // grant: its revocation goes their way.
      permissions_ = {*window_grant_};
      // permissions_ now holds this one grant, so it is row 0, and the later ConfirmRevoke and
      // Revoke steps find it there by row and by id.
      return show_source_grant(0);
    case ArgR::CaptureScreen:
      return start_capture(CaptureAct::Capture);
    case ArgR::OpenCaptures:
      return start_capture(CaptureAct::OpenFolder);
    case ArgR::Decide:
      return decide(step.row);
    case ArgR::ChooseElement:
      return choose_element();
    case ArgR::PickElement:
      return pick_element(step.row);
    case ArgR::VisionMenu:
      offers.clear();
      node_.present(vision_view(offers));
      return {};
    case ArgR::SetVision:
      // The row carries a flag: 1 turns vision on, 0 turns it off, and other values are Stale.
      if (step.row > 1) return std::unexpected(wire::Refusal::Stale);
      return set_vision(step.row == 1);
    case ArgR::ShowRead:
      return show_source_read();
    case ArgR::ChooseEdit:
      if (!window_grant_) return std::unexpected(wire::Refusal::Stale);
      offers.clear();
      // Without a local model no edit can be worded: the model is offline.
      node_.present(model_unavailable_ ? context::presentation::analysis::model_offline()
                                       : selection_choice_view(offers));
      return {};
    case ArgR::EditSelection: {
      // Rows 0 to 3 are cast straight to SelectionEdit, so the choice view and the enumeration
      // have to keep the same order. execute bounds the value once more before the model is asked.
      if (!window_grant_ || step.row > 3) return std::unexpected(wire::Refusal::Stale);
      const auto edit = static_cast<core::SelectionEdit>(step.row);
      using Proposal = std::expected<brain_lane::SelectionEditProposal, brain::NodeFailure>;
      return start_exclusive_job(
          node_host::brain_place_job(
              [grant_id = window_grant_->grant_id(), edit,
               previews = previews_](node_host::PlaceWork& work) -> Proposal {
                auto reply = sources_place_execute(
                    work, previews,
                    sources::PreviewSelectionEdit{.grant_id = grant_id,
                                                  .edit = static_cast<std::uint8_t>(edit)});
                auto* shown =
                    reply.reply ? std::get_if<sources::EditPreview>(&*reply.reply) : nullptr;
                // A broker's refusal arrives as a reply of another kind, so it lands here together
                // with plain failures. The callback shows one line for all of them, and the reason
                // is not kept.
                if (shown == nullptr) {
                  return std::unexpected(
                      brain::NodeFailure::desktop(brain::DesktopError::NativeUnavailable));
                }
                return std::move(shown->proposal);
              },
              [this](Proposal proposal) {
                session::Offers& shown = node_.screen_offers();
                shown.clear();
                if (!proposal) {
                  node_.present(
                      web_search_ack("Выделение прочитать не удалось.", wire::Mark::Failed));
                  return;
                }
                // The new preview takes the place of the old one, so a confirmation still awaited
                // for an earlier edit is dropped with it.
                awaited_edit_.reset();
                // ApplyEdit later sends the preview id, the window and the proposed text from this
                // record. The selected text and the capture time are kept to draw the same preview
                // again when the write asks for confirmation.
                held_edit_ = HeldEdit{proposal->preview_id, proposal->selection.window,
                                      proposal->proposed, proposal->selection.text,
                                      proposal->selection.observation.fields().captured_at};
                node_.present(selection_preview_view(
                    proposal->selection.text, proposal->proposed,
                    std::string(proposal->selection.window.application().str()),
                    proposal->selection.observation.fields().captured_at, shown));
              }));
    }
    case ArgR::ApplyEdit: {
      if (!window_grant_ || !held_edit_) return std::unexpected(wire::Refusal::Stale);
      // Copied because held_edit_ is emptied as soon as the job is accepted, while the worker and
      // the callback still need the edit.
      HeldEdit edit = *held_edit_;
      using Applied = std::expected<brain_lane::MachineOutcome, brain::NodeFailure>;
      // A replacement refused as busy keeps its preview for another try.
      Answer started =
          start_exclusive_job(node_host::brain_place_job(
              [grant_id = window_grant_->grant_id(), edit,
               previews = previews_](node_host::PlaceWork& work) -> Applied {
                auto reply =
                    sources_place_execute(work, previews,
                                          sources::ApplySelectionEdit{.grant_id = grant_id,
                                                                      .preview_id = edit.preview_id,
                                                                      .window = edit.window,
                                                                      .text = edit.proposed});
                auto* applied =
                    reply.reply ? std::get_if<sources::EditApplied>(&*reply.reply) : nullptr;
                // As with the preview, refusals and failures become one error. The callback then
                // shows the outcome as unknown, since an error does not prove that nothing was
                // written.
                if (applied == nullptr) {
                  return std::unexpected(
                      brain::NodeFailure::desktop(brain::DesktopError::NativeUnavailable));
                }
                return std::move(applied->outcome);
              },
              [this, edit](const Applied& applied) {
                session::Offers& shown = node_.screen_offers();
                shown.clear();
                // Whether the write reached the field is not known.
                if (!applied) {
                  node_.present(context::presentation::editing::applied(
                      context::presentation::Outcome::Unknown));
                  return;
                }
                // The write waits for the user: the same preview asks for it.
                if (const auto confirmation = awaited_confirmation(applied->status)) {
                  // Both ids come from the operation the write produced, so decide_edit() confirms
                  // or cancels exactly that one.
                  awaited_edit_ =
                      AwaitedEdit{.confirmation_id = confirmation->descriptor.confirmation_id,
                                  .operation_id = applied->status.operation_id()};
                  node_.present(selection_preview_view(edit.selected, edit.proposed,
                                                       std::string(edit.window.application().str()),
                                                       edit.read_at, shown, true));
                  return;
                }
                node_.present(
                    context::presentation::editing::applied(receipt_outcome(applied->status)));
              }));
      if (started) held_edit_.reset();
      return started;
    }
    case ArgR::DecideEdit:
      return decide_edit(step.row);
    case ArgR::AnalysisMenu:
      return check_read();
    case ArgR::CompareForm:
      if (!window_grant_ || !source_read_) return std::unexpected(wire::Refusal::Stale);
      // The flag is set directly and not through take_editor_slot(), which would switch it off
      // again. From here on fill() accepts the criteria, and the form opens with what was typed
      // before.
      compare_open_ = true;
      node_.take_editor(*this);
      offers.clear();
      node_.present(compare_form_view(criteria_, false, offers));
      return {};
    case ArgR::Analyze:
      return analyze(step.row);
    case ArgR::DropEdit:
      if (!held_edit_) return std::unexpected(wire::Refusal::Stale);
      // The proposal is dropped while the grant and the read stay, so the source is shown again as
      // it was and another edit can be asked for.
      held_edit_.reset();
      return show_source_read();
  }
  return std::unexpected(wire::Refusal::Stale);
}

// Refuses choices above kChecklist and splits the checklist off, since that has its own request
// and result type. The remaining choices become one analysis value: a summary unless kExplain or
// kCompare replaces it.
Answer SourcesPlace::analyze(std::size_t choice) {
  if (!window_grant_ || !source_read_ || !chosen_window_ || choice > kChecklist) {
    return std::unexpected(wire::Refusal::Stale);
  }
  if (choice == kChecklist) return analyze_checklist();
  session::Offers& offers = node_.screen_offers();
  brain_lane::answer_authorization::MaterialAnalysis analysis =
      brain_lane::answer_authorization::Summary{};
  if (choice == kExplain) analysis = brain_lane::answer_authorization::Explanation{};
  if (choice == kCompare) {
    auto criteria = compare_criteria(criteria_);
    // Criteria that cannot be used bring the form back with its error flag set. No job is started
    // and compare_open_ stays true, so the text can be corrected.
    if (!criteria) {
      offers.clear();
      node_.present(compare_form_view(criteria_, true, offers));
      return {};
    }
    analysis = brain_lane::answer_authorization::Comparison{*std::move(criteria)};
  }
  using Analysis = SourcesAnalysed<brain_lane::answer_authorization::AnalysisResult>;
  auto started = start_exclusive_job(node_host::brain_place_job(
      [grant_id = window_grant_->grant_id(), analysis = std::move(analysis),
       readers = current_readers(),
       ports = current_selection_ports()](node_host::PlaceWork& work) -> Analysis {
        // The result starts as a failure, so the early return without a lane already gives a
        // complete answer. Whether a model exists is measured separately, which lets the callback
        // tell a missing model from a source that failed.
        Analysis analysed{.result = std::unexpected(
                              brain::NodeFailure::desktop(brain::DesktopError::NativeUnavailable)),
                          .model_available = sources_model_available(work)};
        if (!work.brain) return analysed;
        SelectionJobHost job_host(work, *readers, ports);
        node_observation::NativeProvider provider(node_observation::window_reader(*readers));
        // The host holds a plain pointer to the provider on this stack frame, so it must not be
        // used after the callable returns. The host is built with a null material, hence this step
        // before the analysis.
        job_host.host.material = &provider;
        analysed.result = brain_lane::answer_authorization::analyze_observation(
            job_host.host, *work.brain, grant_id, analysis);
        return analysed;
      },
      [this, origin = chosen_window_->owner_name](const Analysis& analysed) {
        node_.screen_offers().clear();
        // Remembered for the screens that follow: while it is set, show_source_read() takes the
        // analysis actions away and check_read() answers Stale.
        model_unavailable_ = !analysed.model_available;
        if (!analysed.result) {
          node_.present(sources_analysis_failed_view(analysed.model_available));
          return;
        }
        node_.present(context::presentation::analysis::answer(
            origin, analysed.result->record.captured_at, analysed.result->answer));
      }));
  if (!started) return started;
  // The form closes once the job was accepted. After a Busy answer it is still open and goes on
  // taking criteria.
  compare_open_ = false;
  node_.present(
      wire::NodeView{.kind = wire::NodeView::Kind::Process,
                     .line = {.text = "Разбираю источник.", .mark = wire::Mark::Loading}});
  return {};
}

// Dereferences window_grant_ and chosen_window_ without a check, so it may be called only after
// analyze() has verified them.
Answer SourcesPlace::analyze_checklist() {
  using Checklist = SourcesAnalysed<brain_lane::answer_authorization::ChecklistResult>;
  auto started =
      start_exclusive_job(node_host::brain_place_job(
          [grant_id = window_grant_->grant_id(), readers = current_readers(), previews = previews_,
           ports = current_selection_ports()](node_host::PlaceWork& work) -> Checklist {
            Checklist listed{.result = std::unexpected(brain::NodeFailure::desktop(
                                 brain::DesktopError::NativeUnavailable)),
                             .model_available = sources_model_available(work)};
            if (!work.brain) return listed;
            SelectionJobHost job_host(work, *readers, ports);
            node_observation::NativeProvider provider(node_observation::window_reader(*readers));
            job_host.host.material = &provider;
            // The dispatcher is called directly because sources_place_execute() builds a host
            // without material to read. The search settings stay empty, since this request does
            // not use them.
            sources::SourcePorts source_ports{
                .readers = *readers, .previews = *previews, .search = {}};
            auto reply =
                sources::execute(job_host.host, *work.brain, source_ports,
                                 {sources::AnalyzeAnswer{sources::ChecklistForm{grant_id}}, 0});
            // On an error or a reply of another kind the failure set at the start stands, while
            // model_available keeps its measured value for the callback.
            if (!reply.reply) return listed;
            auto* analysed = std::get_if<sources::ChecklistAnalysis>(&*reply.reply);
            if (analysed != nullptr) listed.result = std::move(analysed->result);
            return listed;
          },
          [this, origin = chosen_window_->owner_name](const Checklist& listed) {
            node_.screen_offers().clear();
            model_unavailable_ = !listed.model_available;
            if (!listed.result) {
              node_.present(sources_analysis_failed_view(listed.model_available));
              return;
            }
            const brain_lane::answer_authorization::ChecklistResult& steps = *listed.result;
            // No steps found is still a successful analysis, so it is shown as an answer with its
            // own sentence and not as a failure.
            node_.present(context::presentation::analysis::answer(
                origin, steps.record.captured_at,
                steps.items.empty() ? std::string("Шагов в источнике нет.") : steps.text));
          }));
  if (!started) return started;
  node_.present(
      wire::NodeView{.kind = wire::NodeView::Kind::Process,
                     .line = {.text = "Разбираю источник.", .mark = wire::Mark::Loading}});
  return {};
}

Answer SourcesPlace::set_vision(bool enabled) {
  using Written = std::optional<bool>;
  return start_exclusive_job(node_host::brain_place_job(
      [enabled, previews = previews_](node_host::PlaceWork& work) -> Written {
        const auto reply = sources_place_execute(work, previews, sources::SetVision{enabled});
        // A failed request and an unexpected reply both give nullopt, which the callback counts as
        // not written.
        if (!reply.reply) return std::nullopt;
        const auto* set = std::get_if<sources::VisionSet>(&*reply.reply);
        if (set == nullptr) return std::nullopt;
        return set->written;
      },
      [this, enabled](Written written) {
        // Vision counts as off only if that was asked for and the write was reported as done:
        // enabled false with written true gives off, while enabled false with written false or
        // missing does not. Setting vision_off_ on a mere request would block descriptions
        // although the setting had not changed.
        const bool off = !enabled && written.value_or(false);
        if (off) vision_off_ = true;
        session::Offers& shown = node_.screen_offers();
        shown.clear();
        node_.present(vision_set_view(off, shown));
      }));
}

Answer SourcesPlace::allow_window(std::size_t row, bool image) {
  if (row >= windows_.size()) return std::unexpected(wire::Refusal::Stale);
  // Copied, because a new listing may replace windows_ before the job's callback hands the window
  // to window_allowed().
  const os::desktop::WindowEntry window = windows_[row];
  auto application = c::machine::ApplicationName::try_new(window.owner_name);
  // Tested before the process id is cast to an unsigned type: -1 would otherwise turn into
  // 4294967295 and pass for a real process.
  if (!application || window.process_id <= 0) return std::unexpected(wire::Refusal::Stale);
  auto source =
      c::machine::WindowRef::try_new(*application, static_cast<std::uint32_t>(window.process_id),
                                     window.window_number, window.element_id);
  if (!source) return std::unexpected(wire::Refusal::Stale);
  // The window to look up and the source the grant will name are built from the same copied entry,
  // so they describe one window. The consumer ties the grant to this session.
  WindowGrantRequest request{
      .consumer = c::context::ContextConsumer{c::context::Interactive{node_.session_id()}},
      .expected_identity = window.element_id,
      .window = {.owner_name = window.owner_name,
                 .element_id = window.element_id,
                 .window_number = window.window_number,
                 .process_id = window.process_id},
      .lifetime_seconds = kWindowReadLifetime,
      // A window's picture needs more room than its visible text.
      .byte_limit = image ? c::context::kMaxByteLimit : kWindowReadLimit,
      .source = c::context::ObservationSource{*std::move(source)}};
  // The grant this window was allowed under before is used again while it
  // stands as the store has it now.
  const c::context::DataKind kind =
      image ? c::context::DataKind::ScreenReading : c::context::DataKind::VisibleText;
  std::optional<c::context::ContextGrant> held;
  // Only a grant of the same data kind for the same element, process and window number is a
  // candidate, so a grant for text does not serve for a picture. The title is not compared, and a
  // window that was renamed still qualifies.
  if (window_grant_ && chosen_window_ && window_grant_->data_kind() == kind &&
      chosen_window_->element_id == window.element_id &&
      chosen_window_->process_id == window.process_id &&
      chosen_window_->window_number == window.window_number) {
    held = window_grant_;
  }
  using Issued = std::expected<c::context::ContextGrant, WindowGrantRefusal>;
  return start_exclusive_job(
      node_host::brain_place_job(
          [request = std::move(request), image, held = std::move(held),
           previews = previews_](node_host::PlaceWork& work) -> Issued {
            if (held) {
              const auto stored = work.store.context_grant(held->grant_id());
              // The outer test says that the store could be read, the inner one that the grant
              // exists. It is reused only if it is not revoked, has the same revision and has not
              // expired; otherwise the job goes on to issue a new one.
              if (stored && *stored && !(*stored)->revoked_at() &&
                  (*stored)->revision() == held->revision() &&
                  c::wall_clock_now() < (*stored)->expires_at()) {
                return **stored;
              }
            }
            sources::SourceRequestKind issue = sources::IssueTextGrant{request};
            if (image) issue = sources::IssueScreenGrant{request};
            auto reply = sources_place_execute(work, previews, std::move(issue));
            // Turns the dispatcher's desktop failure back into a grant refusal: InvalidInput
            // becomes Invalid, which the user sees as a window that is no longer the same, and the
            // rest becomes Unavailable.
            if (!reply.reply) {
              return std::unexpected(reply.reply.error().kind ==
                                             node_host::DesktopFailureKind::InvalidInput
                                         ? WindowGrantRefusal::Invalid
                                         : WindowGrantRefusal::Unavailable);
            }
            auto* issued = std::get_if<sources::GrantIssued>(&*reply.reply);
            if (issued == nullptr) return std::unexpected(WindowGrantRefusal::Unavailable);
            return std::move(issued->grant);
          },
          [this, window](Issued issued) { window_allowed(window, std::move(issued)); }));
}

void SourcesPlace::window_allowed(
    const os::desktop::WindowEntry& window,
    std::expected<c::context::ContextGrant, WindowGrantRefusal> issued) {
  session::Offers& shown = node_.screen_offers();
  shown.clear();
  if (!issued) {
    node_.present(web_search_ack(issued.error() == WindowGrantRefusal::Invalid
                                     ? refusal_line(workflows::capture::RefusalReason::StaleTarget)
                                     : refusal_line(workflows::capture::RefusalReason::Unavailable),
                                 wire::Mark::Failed));
    return;
  }
  // The source opened before this one is read no more: its grant goes to
  // the revoke worker, or, when that cannot take it, simply expires.
  if (window_grant_ && window_grant_->grant_id() != issued->grant_id()) {
    (void)send_revoke(window_grant_->grant_id());
  }
  // What belonged to the previous source is cleared along with the switch. A read or a held edit
  // left behind would otherwise be used under the new window's grant. elements_unavailable_ goes
  // back to false because the new window may offer controls.
  chosen_window_ = window;
  window_grant_ = *std::move(issued);
  source_read_.reset();
  read_record_.reset();
  held_edit_.reset();
  elements_unavailable_ = false;
  node_.present(reading_allowed_view(
      shown, window_grant_->data_kind() == c::context::DataKind::ScreenReading));
}

Answer SourcesPlace::read_again(const c::Uuid& source_id, std::uint32_t reading_limit) {
  // Only the read shown is read again, the way it was read; a read of no
  // window (through a social platform's API) cannot be read from here.
  if (!source_read_ || source_read_->source_id != source_id || !window_grant_) {
    return std::unexpected(wire::Refusal::Stale);
  }
  // The how_read text also serves as the key for the way back, so it has to be the same constant
  // that the reading stored. A text that matches neither constant is answered Stale.
  if (source_read_->how_read == kWindowTextReading) return read_window(reading_limit);
  if (source_read_->how_read == kScreenDescriptionReading) return read_screen(kDescribeScreen);
  return std::unexpected(wire::Refusal::Stale);
}

Answer SourcesPlace::read_window(std::optional<std::uint32_t> reading_limit) {
  if (!window_grant_ || !chosen_window_ ||
      window_grant_->data_kind() != c::context::DataKind::VisibleText) {
    return std::unexpected(wire::Refusal::Stale);
  }
  // The reference is used only to fill the request below; the job keeps the request by value,
  // since window_grant_ may be replaced before it runs.
  const c::context::ContextGrant& grant = *window_grant_;
  const workflows::capture::CaptureRequest request{grant.grant_id(), grant.revision(),
                                                   reading_limit.value_or(grant.byte_limit()),
                                                   grant.consumer(), grant.purpose()};
  using Read = std::expected<SourcesWindowRead, workflows::capture::RefusalReason>;
  Answer started = start_exclusive_job(node_host::brain_place_job(
      [request, origin = chosen_window_->owner_name,
       readers = current_readers()](node_host::PlaceWork& work) -> Read {
        // The provider lives for this one capture, and the captured shared pointer keeps the
        // readers under it alive. The capture goes straight to the workflow and not through the
        // dispatcher.
        node_observation::NativeProvider provider(node_observation::window_reader(*readers));
        auto seen = workflows::capture::capture_under_grant(work.store, &provider, request,
                                                            workflows::capture::system_clock());
        if (!seen) return std::unexpected(seen.error());
        // The limit actually asked for is stored with the read, so a later ReadAgain can repeat
        // it. On a first read that is the grant's own byte limit, 4096 for a text grant issued
        // here.
        return SourcesWindowRead{.read = SourceRead{.source_id = seen->fields().observation_id,
                                                    .origin = origin,
                                                    .text = seen->payload().bytes,
                                                    .read_at = seen->fields().captured_at,
                                                    .fresh_until = seen->fields().fresh_until,
                                                    .how_read = std::string(kWindowTextReading),
                                                    .truncated = seen->fields().truncated,
                                                    .reading_limit = request.requested_byte_limit},
                                 .record = seen->record(),
                                 .model_available = sources_model_available(work)};
      },
      [this](Read read) {
        session::Offers& shown = node_.screen_offers();
        shown.clear();
        if (!read) {
          read_refused(read.error());
          return;
        }
        // The read and its record are kept as a pair: the first is what the screen shows, the
        // second is what check_read() sends back to be verified.
        keep_read(std::move(read->read), std::move(read->record), read->model_available);
      }));
  return started;
}

// Gate for the jobs that share the reading slot. reading_ goes up after start_job accepted the
// wrapper and comes down in ExclusiveJob::finish(), so a refused start leaves the slot free. This
// relies on finish() not running inside start_job.
Answer SourcesPlace::start_exclusive_job(std::shared_ptr<node_host::PlaceJob> job) {
  if (reading_) return std::unexpected(wire::Refusal::Busy);
  Answer started = node_.start_job(kReadingJob, node_host::Worker::Host,
                                   std::make_shared<ExclusiveJob>(std::move(job), reading_));
  if (started) reading_ = true;
  return started;
}

Answer SourcesPlace::read_screen(std::size_t mode) {
  if (!window_grant_ || !chosen_window_ ||
      window_grant_->data_kind() != c::context::DataKind::ScreenReading) {
    return std::unexpected(wire::Refusal::Stale);
  }
  // Once vision is known to be off, a description is refused at once without taking the slot or
  // starting a job.
  if (mode == kDescribeScreen && vision_off_) {
    session::Offers& shown = node_.screen_offers();
    shown.clear();
    node_.present(web_search_ack(refusal_line(workflows::capture::RefusalReason::VisionUnavailable),
                                 wire::Mark::Failed));
    return {};
  }
  // Reading the image takes a path of its own, which relies on the grant and window checks made
  // above.
  if (mode == kReadImage) return capture_window_picture();
  using Read = std::expected<SourcesWindowRead, source_execution::SourceFailure>;
  Answer started =
      start_exclusive_job(node_host::brain_place_job(
          [grant = *window_grant_, mode, origin = chosen_window_->owner_name,
           previews = previews_](node_host::PlaceWork& work) -> Read {
            // sources_place_execute() would make up a lane when the host has none, so the missing
            // lane has to be caught here, before the call.
            if (!work.brain) {
              return std::unexpected(
                  node_host::DesktopFailure{node_host::DesktopFailureKind::NativeUnavailable});
            }
            auto reply = sources_place_execute(
                work, previews,
                sources::ReadScreen{.grant_id = grant.grant_id(),
                                    .reading_kind = mode == kDescribeScreen
                                                        ? brain_lane::kVisionReading
                                                        : std::uint8_t{1}});
            if (!reply.reply) return std::unexpected(reply.reply.error());
            // The dispatcher returns a broker's refusal as a value. It is moved to the error side
            // here, where refusal_of() can pick out the reason for the callback.
            if (auto* refused = std::get_if<source_execution::ContextRefused>(&*reply.reply)) {
              return std::unexpected(*refused);
            }
            auto* read_one = std::get_if<sources::ScreenRead>(&*reply.reply);
            if (read_one == nullptr) {
              return std::unexpected(
                  node_host::DesktopFailure{node_host::DesktopFailureKind::NativeUnavailable});
            }
            brain_lane::ScreenReading* seen = &read_one->reading;
            const auto& fields = seen->observation.fields();
            // The fields are bound by reference to the observation, from which nothing is moved;
            // just the text and the record are moved out of the reading.
            return SourcesWindowRead{
                .read = SourceRead{.source_id = fields.observation_id,
                                   .origin = origin,
                                   .text = std::move(seen->text),
                                   .read_at = fields.captured_at,
                                   .fresh_until = fields.fresh_until,
                                   .how_read = mode == kDescribeScreen
                                                   ? std::string(kScreenDescriptionReading)
                                                   : std::string("Распознанный текст"),
                                   .truncated = fields.truncated,
                                   .reading_limit = grant.byte_limit()},
                .record = std::move(seen->record),
                .model_available = sources_model_available(work)};
          },
          [this](Read read) {
            session::Offers& shown = node_.screen_offers();
            shown.clear();
            if (!read) {
              screen_read_refused(refusal_of(read.error()));
              return;
            }
            keep_read(std::move(read->read), std::move(read->record), read->model_available);
          }));
  return started;
}

// Sorts a failed screen reading into three ways on. Revoked and StaleTarget mean the source itself
// is gone, so read_refused() closes it; another refusal leaves the source open and shows its own
// view; a failure without a refusal gets the general line.
void SourcesPlace::screen_read_refused(std::optional<workflows::capture::RefusalReason> refused) {
  session::Offers& shown = node_.screen_offers();
  if (refused) {
    const workflows::capture::RefusalReason reason = *refused;
    // Remembered so that read_screen() answers the next request for a description without another
    // job.
    if (reason == workflows::capture::RefusalReason::VisionUnavailable) vision_off_ = true;
    if (reason == workflows::capture::RefusalReason::Revoked ||
        reason == workflows::capture::RefusalReason::StaleTarget) {
      read_refused(reason);
    } else {
      node_.present(screen_reading_refused_view(reason, shown));
    }
    return;
  }
  node_.present(web_search_ack(refusal_line(workflows::capture::RefusalReason::Unavailable),
                               wire::Mark::Failed));
}

// Uses window_grant_ and chosen_window_ unchecked, as read_screen() has verified both before
// calling it.
Answer SourcesPlace::capture_window_picture() {
  // What the place keeps of a picture: its size, never its pixels.
  struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t bytes = 0;
  };
  using Taken = std::expected<Picture, source_execution::SourceFailure>;
  Answer started = start_exclusive_job(node_host::brain_place_job(
      [grant_id = window_grant_->grant_id(),
       previews = previews_](node_host::PlaceWork& work) -> Taken {
        auto reply = sources_place_execute(
            work, previews, sources::CaptureWindow{brain_lane::WindowCaptureRequest{grant_id}});
        if (!reply.reply) return std::unexpected(reply.reply.error());
        if (auto* refused = std::get_if<source_execution::ContextRefused>(&*reply.reply)) {
          return std::unexpected(*refused);
        }
        const auto* captured = std::get_if<sources::WindowCaptured>(&*reply.reply);
        if (captured == nullptr) {
          return std::unexpected(
              node_host::DesktopFailure{node_host::DesktopFailureKind::NativeUnavailable});
        }
        // Only the size numbers leave the worker; the image goes away with the reply when this
        // callable returns.
        return Picture{captured->window.width, captured->window.height,
                       captured->window.image.size()};
      },
      [this, origin = chosen_window_->owner_name](const Taken& taken) {
        session::Offers& shown = node_.screen_offers();
        shown.clear();
        if (!taken) {
          screen_read_refused(refusal_of(taken.error()));
          return;
        }
        node_.present(
            window_picture_view(origin, taken->width, taken->height, taken->bytes, shown));
      }));
  return started;
}

Answer SourcesPlace::check_read() {
  // The record is needed besides the read, because the request asks the store about that very
  // record under the grant's consumer and purpose. Without a model there would be no action to
  // offer, so the check is not even started.
  if (!window_grant_ || !source_read_ || !read_record_ || model_unavailable_)
    return std::unexpected(wire::Refusal::Stale);
  const source_execution::ObservationReadRequest request{*read_record_, window_grant_->consumer(),
                                                         window_grant_->purpose()};
  using Checked =
      std::expected<source_execution::ObservationReadRequest, node_host::DesktopFailure>;
  return start_exclusive_job(
      node_host::brain_place_job(
          [request, previews = previews_](node_host::PlaceWork& work) -> Checked {
            auto reply = sources_place_execute(work, previews, sources::ReadObservation{request});
            if (!reply.reply) return std::unexpected(reply.reply.error());
            auto* read = std::get_if<sources::ObservationRead>(&*reply.reply);
            if (read == nullptr) {
              return std::unexpected(
                  node_host::DesktopFailure{node_host::DesktopFailureKind::NativeUnavailable});
            }
            return std::move(read->request);
          },
          [this](const Checked& checked) {
            session::Offers& shown = node_.screen_offers();
            shown.clear();
            // A successful check is all that is needed; the echoed request is not used further,
            // and the analysis menu opens.
            if (checked) {
              node_.present(source_actions_view(shown));
              return;
            }
            // The read may have been dropped while the job was running, so it is tested again
            // before it is changed below.
            if (!source_read_) {
              node_.present(
                  web_search_ack(refusal_line(workflows::capture::RefusalReason::Unavailable),
                                 wire::Mark::Failed));
              return;
            }
            // The read no longer stands for its grant: it is shown as stale,
            // to be read again.
            const c::Timestamp now = c::wall_clock_now();
            // The freshness is only ever shortened here: a read fresh until 12:05 and checked at
            // 12:01 now ends at 12:01, while one that had already ended keeps its time. The view
            // is then drawn for that same instant.
            if (now < source_read_->fresh_until) source_read_->fresh_until = now;
            take_editor_slot();
            node_.present(source_read_view(*source_read_, source_read_->fresh_until, shown));
          }));
}

Answer SourcesPlace::start_capture(CaptureAct act) {
  using Status = std::optional<c::OperationStatusProjection>;
  return start_exclusive_job(
      node_host::brain_place_job(
          [act, previews = previews_](node_host::PlaceWork& work) -> Status {
            // Opening the folder is the starting value and a capture replaces it. Each capture
            // gets a new intent id, so pressing twice asks for two captures.
            sources::SourceRequestKind request = sources::OpenCaptures{};
            if (act == CaptureAct::Capture) {
              request = sources::CaptureScreen{c::machine::ScreenCaptureIntent{
                  .intent_id = c::Uuid::new_v4(),
                  .target = c::machine::ScreenCaptureTarget{c::machine::PrimaryScreen{}}}};
            }
            return sources_place_status(sources_place_execute(work, previews, std::move(request)));
          },
          [this, act](const Status& status) { capture_answered(act, status); }));
}

Answer SourcesPlace::decide(std::size_t choice) {
  if (!awaited_decision_ || choice > kDecline) return std::unexpected(wire::Refusal::Stale);
  // The record is copied because it is cleared once the job is accepted, while the callback still
  // needs to know which act was decided.
  const AwaitedDecision awaited = *awaited_decision_;
  // Only kConfirm confirms; another value that passed the range check cancels the operation.
  const c::ConfirmationIntent decision = decision_intent(choice == kConfirm, awaited);
  using Status = std::optional<c::OperationStatusProjection>;
  Answer started =
      start_exclusive_job(node_host::brain_place_job(
          [decision, previews = previews_](node_host::PlaceWork& work) -> Status {
            return sources_place_status(
                sources_place_execute(work, previews, sources::Decide{decision}));
          },
          [this, act = awaited.act](const Status& status) { capture_answered(act, status); }));
  // A decision refused as busy can be given again.
  if (started) awaited_decision_.reset();
  return started;
}

void SourcesPlace::capture_answered(CaptureAct act,
                                    const std::optional<c::OperationStatusProjection>& status) {
  // Both the first request and the decision on it end here. The old record goes first and is set
  // again only if the new status waits for the user, so a capture that asks once passes through
  // twice: first with a confirmation to give, then with its result.
  awaited_decision_.reset();
  if (status) {
    if (const auto confirmation = awaited_confirmation(*status)) {
      awaited_decision_ =
          AwaitedDecision{.act = act,
                          .confirmation_id = confirmation->descriptor.confirmation_id,
                          .operation_id = status->operation_id()};
    }
  }
  session::Offers& shown = node_.screen_offers();
  shown.clear();
  node_.present(capture_status_view(act, status, shown));
}

Answer SourcesPlace::show_social_read(const SocialRead& read) {
  // The window read before is no longer the source: its grant goes, and
  // nothing on this read acts on a window.
  if (window_grant_) {
    (void)send_revoke(window_grant_->grant_id());
  }
  window_grant_.reset();
  chosen_window_.reset();
  held_edit_.reset();
  // There is no window behind this read, so no controls can be listed for it. The flag makes
  // show_source_read() leave that action out.
  elements_unavailable_ = true;
  node_.set_current_place(wire::Place::Talk);
  // Kept like any other read, but with model_available false, so the analysis actions are not
  // offered on it.
  keep_read(SourceRead{.source_id = read.record.observation_id,
                       .origin = read.origin,
                       .text = read.text,
                       .read_at = read.record.captured_at,
                       .fresh_until = read.record.fresh_until,
                       .how_read = std::string(kSocialApiReading),
                       .truncated = read.record.truncated,
                       .reading_limit = read.reading_limit},
            read.record, false);
  return {};
}

// The window, screen and social readings all store their result through this method, so the read,
// its record and the model flag change together before the source is shown.
void SourcesPlace::keep_read(SourceRead read, c::context::ObservationRecord record,
                             bool model_available) {
  source_read_ = std::move(read);
  read_record_ = std::move(record);
  model_unavailable_ = !model_available;
  (void)show_source_read();
}

void SourcesPlace::take_editor_slot() {
  // The screen holds the one editor slot: what another form was given goes.
  node_.take_editor(*this);
  // Both flags go down so that fill() and fill_first() take no more input. A caller that opens a
  // form of its own has to set its flag without going through this method.
  compare_open_ = false;
  web_.editing = false;
}

Answer SourcesPlace::show_source_read() {
  if (!source_read_) return std::unexpected(wire::Refusal::Stale);
  take_editor_slot();
  session::Offers& shown = node_.screen_offers();
  shown.clear();
  // The view is built with its full set of actions first, and the lines below remove those that
  // the present state cannot serve.
  wire::NodeView view = source_read_view(*source_read_, c::wall_clock_now(), shown);
  if (elements_unavailable_) without_choose_element(view.actions);
  if (model_unavailable_) without_analysis(view.actions);
  // A read of no window (through a social platform's API) has no selection
  // and is not read again from here.
  if (!window_grant_) {
    // The actions are found by their visible text, so these words have to stay equal to the labels
    // that source_read_view() gives them; after a change on one side alone the buttons would stay.
    std::erase_if(view.actions, [](const wire::Action& a) {
      return a.verb == "Изменить выделение" || a.verb == "Прочитать заново";
    });
  }
  node_.present(std::move(view));
  return {};
}

namespace {

// What the listing of the read window's controls gave: the refusal that
// kept them back, or the controls held as previews.
struct SourcesListedElements {
  // Either refusal is set and both lists are empty, or it is empty and shown[i] belongs to
  // previews[i]. The callback relies on the equal lengths when it pairs them.
  std::optional<workflows::capture::RefusalReason> refusal;
  std::vector<OfferedElement> shown;
  std::vector<c::Uuid> previews;
};

// How long a listed control may be acted on, at most.
constexpr std::int64_t kElementPreviewSeconds = 60;
// The most controls one listing asks the readers for.
constexpr std::size_t kElementsListed = 64;

// The grant checked against the store as a read checks it, then the
// window's controls listed and those that offer an act held as previews.
SourcesListedElements sources_list_elements(const store::SqliteStore& store,
                                            os::desktop::Readers& readers,
                                            ElementPreviews& previews,
                                            const c::context::ContextGrant& held,
                                            const os::desktop::WindowEntry& window) {
  using workflows::capture::RefusalReason;
  SourcesListedElements listed;
  const auto stored = store.context_grant(held.grant_id());
  // A store that cannot be read is Unavailable, while a grant that the store does not know is
  // Denied.
  if (!stored) return {.refusal = RefusalReason::Unavailable, .shown = {}, .previews = {}};
  if (!*stored) return {.refusal = RefusalReason::Denied, .shown = {}, .previews = {}};
  const c::context::ContextGrant& grant = **stored;
  const c::Timestamp now = node_host::host_effects::canonical_host_now();
  // The revision is compared with the copy the place holds, so a grant changed since it was shown
  // counts as revoked. This comes before the expiry test: a grant both revoked and expired is
  // reported as Revoked.
  if (grant.revoked_at() || grant.revision() != held.revision()) {
    return {.refusal = RefusalReason::Revoked, .shown = {}, .previews = {}};
  }
  // The moment of expiry itself already counts as expired.
  if (!(now < grant.expires_at())) {
    return {.refusal = RefusalReason::Denied, .shown = {}, .previews = {}};
  }
  // An element act needs a window as its target, so a grant for another kind of source is denied
  // before the desktop is asked.
  const auto* target = std::get_if<c::machine::WindowRef>(&grant.source().value);
  if (target == nullptr) return {.refusal = RefusalReason::Denied, .shown = {}, .previews = {}};
  const auto elements = readers.window_elements({.owner_name = window.owner_name,
                                                 .element_id = window.element_id,
                                                 .window_number = window.window_number,
                                                 .process_id = window.process_id},
                                                kElementsListed);
  if (!elements) {
    using os::desktop::ContextError;
    // Translates the reader's errors into the reasons the refusal views know. Unavailable only
    // leaves the switch and is answered by the common return below it.
    switch (elements.error()) {
      case ContextError::Refused:
        return {.refusal = RefusalReason::SecureSurface, .shown = {}, .previews = {}};
      case ContextError::WindowChanged:
        return {.refusal = RefusalReason::StaleTarget, .shown = {}, .previews = {}};
      case ContextError::TooLong:
        return {.refusal = RefusalReason::TooLarge, .shown = {}, .previews = {}};
      case ContextError::TimedOut:
        return {.refusal = RefusalReason::TimedOut, .shown = {}, .previews = {}};
      case ContextError::Unavailable:
        break;
    }
    return {.refusal = RefusalReason::Unavailable, .shown = {}, .previews = {}};
  }
  // A preview ends after 60 seconds or with its grant, whichever comes first: with ten minutes
  // left on the grant it gets 60 seconds, with 20 seconds left it gets 20.
  c::Timestamp expires_at =
      *c::Timestamp::from_parts(now.seconds() + kElementPreviewSeconds, now.nanos());
  if (grant.expires_at() < expires_at) expires_at = grant.expires_at();
  // Previews of earlier listings that were never used go once void.
  previews.drop_expired(now);
  const auto ids =
      previews.hold_listed(*target, *elements, grant.grant_id(), grant.revision(), expires_at);
  // ids runs in step with elements, and an empty entry is a control that was not held, which is
  // skipped. acts.front() needs a non-empty list, so an id may be present only for a control that
  // offers an act.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (!ids[i]) continue;
    const auto acts = os::desktop::element_acts((*elements)[i]);
    listed.shown.push_back(OfferedElement{.name = offered_element_name((*elements)[i]),
                                          .role = (*elements)[i].role,
                                          .act = acts.front()});
    listed.previews.push_back(*ids[i]);
  }
  // A window without a usable control is reported as a refusal, so the callback never presents an
  // empty list of elements.
  if (listed.shown.empty()) listed.refusal = RefusalReason::Unavailable;
  return listed;
}

}  // namespace

Answer SourcesPlace::choose_element() {
  if (!window_grant_ || !source_read_ || !chosen_window_) {
    return std::unexpected(wire::Refusal::Stale);
  }
  return start_exclusive_job(
      node_host::brain_place_job(
          [grant = *window_grant_, window = *chosen_window_, readers = current_readers(),
           previews = previews_](node_host::PlaceWork& work) {
            // The grant is checked as an element capture checks it; with no
            // provider of captures here, a grant that holds lets the
            // window's own controls be listed.
            using workflows::capture::RefusalReason;
            const sources::SourceReply captured =
                sources_place_execute(work, previews, sources::CaptureElements{grant.grant_id()});
            const auto* checked =
                captured.reply ? std::get_if<sources::ElementsCaptured>(&*captured.reply) : nullptr;
            if (checked == nullptr) {
              return SourcesListedElements{
                  .refusal = RefusalReason::Unavailable, .shown = {}, .previews = {}};
            }
            // Unavailable is the one answer that lets the listing go on. Another refusal, such as
            // for a revoked grant, is passed on and the window's controls are not read.
            if (checked->refusal != RefusalReason::Unavailable) {
              return SourcesListedElements{
                  .refusal = checked->refusal, .shown = {}, .previews = {}};
            }
            return sources_list_elements(work.store, *readers, *previews, grant, window);
          },
          [this](SourcesListedElements listed) {
            // The new listing replaces the old one whatever it gave, so controls offered before
            // and a confirmation still awaited for one of them are dropped first.
            held_elements_.clear();
            awaited_element_act_.reset();
            session::Offers& shown = node_.screen_offers();
            shown.clear();
            if (listed.refusal) {
              // The read stops offering controls it cannot give.
              elements_unavailable_ = true;
              node_.present(elements_refused_view(*listed.refusal, shown));
              return;
            }
            // Pairs each shown control with its preview under the same index, which is the row
            // that PickElement will name.
            for (std::size_t i = 0; i < listed.shown.size(); ++i) {
              held_elements_.push_back(
                  HeldElement{.shown = listed.shown[i], .preview_id = listed.previews[i]});
            }
            node_.present(offered_elements_view(listed.shown, shown));
          }));
}

Answer SourcesPlace::pick_element(std::size_t row) {
  if (row >= held_elements_.size() || !chosen_window_) return std::unexpected(wire::Refusal::Stale);
  // A control is offered once: its preview is spent by this look-up.
  const HeldElement element = held_elements_[row];
  using Status = std::optional<c::OperationStatusProjection>;
  Answer started =
      start_exclusive_job(node_host::brain_place_job(
          [element, previews = previews_](node_host::PlaceWork& work) -> Status {
            return sources_place_status(
                sources_place_execute(work, previews,
                                      sources::PrepareElementAction{
                                          .preview_id = element.preview_id,
                                          .choice = static_cast<std::uint8_t>(element.shown.act)}));
          },
          [this, element, origin = chosen_window_->owner_name](const Status& status) {
            session::Offers& shown = node_.screen_offers();
            shown.clear();
            // No status, or one that waits for nothing, means there is no question to ask, and the
            // outcome is shown at once. Past this test status is known to hold a value, so the
            // lines below may dereference it.
            const auto confirmation = status ? awaited_confirmation(*status) : std::nullopt;
            if (!confirmation) {
              node_.present(element_act_outcome_view(status));
              return;
            }
            // The key is made from the confirmation and the operation and travels in the buttons
            // of the confirmation screen. decide_element_act() compares it, so a button from an
            // earlier confirmation cannot decide this one.
            const auto key =
                element_act_key(confirmation->descriptor.confirmation_id, status->operation_id());
            awaited_element_act_ =
                AwaitedElementAct{.key = key,
                                  .confirmation_id = confirmation->descriptor.confirmation_id,
                                  .operation_id = status->operation_id()};
            // The act is cast to SourceVerb by its number, so the two enumerations have to agree.
            // The callback registers each button's action among the offers of the current screen.
            node_.present(session::show_action_confirmation(
                origin, element.shown.name, static_cast<session::SourceVerb>(element.shown.act),
                key, [&shown](session::SessionAction action) {
                  return shown.offer(std::move(action));
                }));
          }));
  // A control refused as busy stays offered.
  if (!started) return started;
  // Removed only after the job was accepted, because preparing the act uses up the preview and the
  // same control could not be prepared with it again.
  held_elements_.erase(held_elements_.begin() + static_cast<std::ptrdiff_t>(row));
  awaited_element_act_.reset();
  return started;
}

Answer SourcesPlace::decide_edit(std::size_t choice) {
  if (!awaited_edit_ || choice > kDecline) return std::unexpected(wire::Refusal::Stale);
  const AwaitedEdit awaited = *awaited_edit_;
  // Only kConfirm confirms the write; the other permitted choice cancels it.
  const c::ConfirmationIntent intent = decision_intent(choice == kConfirm, awaited);
  using Status = std::optional<c::OperationStatusProjection>;
  // The hand-off is taken when the job is made and kept by it, so a later change of the ports does
  // not affect this decision. A missing status reaches receipt_outcome() as nullopt.
  Answer started = start_exclusive_job(node_host::place_job(
      decided_through(intent, current_selection_ports().hand_off), [this](const Status& status) {
        node_.screen_offers().clear();
        node_.present(context::presentation::editing::applied(receipt_outcome(status)));
      }));
  // A decision the worker did not take can be given again.
  if (started) awaited_edit_.reset();
  return started;
}

Answer SourcesPlace::decide_element_act(const session::action::DecideSourceAction& decision) {
  // A decision has to carry the key of the act that is awaited now. Without an awaited act, or
  // with the key of an earlier one, the button is Stale and nothing is run or cancelled.
  if (!awaited_element_act_ || awaited_element_act_->key != decision.key) {
    return std::unexpected(wire::Refusal::Stale);
  }
  const AwaitedElementAct awaited = *awaited_element_act_;
  const c::ConfirmationIntent intent = decision_intent(decision.run, awaited);
  using Status = std::optional<c::OperationStatusProjection>;
  Answer started = start_exclusive_job(node_host::place_job(
      decided_through(intent, current_selection_ports().hand_off), [this](const Status& status) {
        node_.screen_offers().clear();
        node_.present(element_act_outcome_view(status));
      }));
  // A decision refused as busy can be given again.
  if (started) awaited_element_act_.reset();
  // The answer tells only whether the decision was handed over; what became of the act is shown by
  // the callback.
  return started;
}

void SourcesPlace::read_refused(workflows::capture::RefusalReason reason) {
  using workflows::capture::RefusalReason;
  // Other reasons leave the grant, the window and an earlier read in place, so the user can try
  // again from the same source.
  if (reason != RefusalReason::Revoked && reason != RefusalReason::StaleTarget) {
    node_.screen_offers().clear();
    node_.present(web_search_ack(refusal_line(reason), wire::Mark::Failed));
    return;
  }
  // The grant is gone or the window is another one: the source is no
  // longer open, and the windows are listed anew with the reason.
  window_grant_.reset();
  chosen_window_.reset();
  source_read_.reset();
  read_record_.reset();
  held_edit_.reset();
  elements_unavailable_ = false;
  // This runs inside the finish of the job that was refused, and works because ExclusiveJob frees
  // the slot before calling it. If the listing cannot start all the same, the reason is shown on
  // its own.
  if (!list_windows(std::string(refusal_line(reason)))) {
    node_.screen_offers().clear();
    node_.present(web_search_ack(refusal_line(reason), wire::Mark::Failed));
  }
}

}  // namespace kova::place_sources
