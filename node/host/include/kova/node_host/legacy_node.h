// LegacyNode: the node behind the daemon's socket. It takes each client
// request, keeps the current screen with its offered actions, starts
// background jobs on the scene host's workers, turns their results into
// screens and spoken lines, and hands the resulting events to the pump.
//
//   daemon::NodeProgram program{.open = LegacyNode::open};
//
// Everything here runs on the daemon's main thread and never waits: jobs go
// out with try_send and every channel is read with try_recv. Work whose
// worker, reader or screen is not there is answered as the node answers
// for an absent subsystem: "busy" for a scene job whose worker channel is
// closed, "closed" for a local job without the local-domains reader, and
// otherwise the line "Здесь этого пока не умею." (kind "answer").
#pragma once

#include <array>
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
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "kova/core/spoken_time.h"
#include "kova/daemon/node.h"
#include "kova/intake/understand.h"
#include "kova/node_host/job_key.h"
#include "kova/node_host/place.h"
#include "kova/node_host/scene_host.h"
#include "kova/node_host/voice_backend.h"
#include "kova/node_runtime/channel.h"
#include "kova/session/offers.h"
#include "kova/session/palette.h"
#include "kova/session/project_screens.h"
#include "kova/session/session_action.h"
#include "kova/wire/message.h"
#include "kova/wire/request.h"
#include "kova/wire/view.h"

namespace kova::node_host {

// The scene workers' jobs and results (scene_jobs.h) and the local-domains
// reader's jobs and their replies: the sources that build, send or read one
// include those headers.
struct SceneJob;
struct JobResult;
struct LocalJob;
struct LocalReply;
// The tasks a day read found (day_read.h).
struct DayRead;
// What the node keeps with a pending job (pending_job.h).
struct PendingEntry;
namespace job_results {}  // namespace job_results

// The microphone permission as the system reports it.
enum class MicrophoneAccess : std::uint8_t { Denied, Granted, NotAsked, Undetermined };

// The place that `table` routes alternative `index` to; null for none.
[[nodiscard]] Place* routed_place(const std::vector<Place*>& table, std::size_t index) noexcept;

class LegacyNode final : public daemon::Node, public PlaceContext {
 public:
  // What the node runs with besides its scene host; empty members take the
  // system's: the absent voice backend, the system clock and zone, no
  // readable microphone permission, and the Secret Service as the keychain
  // of the places' workers.
  struct Options {
    std::unique_ptr<VoiceBackend> voice;
    std::function<core::LocalNow()> clock;
    std::function<std::optional<MicrophoneAccess>()> microphone;
    KeychainSource keychain;
  };

  // Opens the node of this daemon: starts the scene host (once more after
  // 1 s when it fails), then assembles the node as `assemble` does.
  [[nodiscard]] static daemon::NodeOpening open();

  // The node over a started scene host: reads the voice choice, queues the
  // "voiceChoice" and "palette" events and shows the first screen.
  [[nodiscard]] static std::unique_ptr<LegacyNode> assemble(SceneHost host, Options options = {});

  ~LegacyNode() override;

  // The Node interface.
  [[nodiscard]] Answer send(wire::Request request) override;
  void poll(std::vector<wire::Event>& outbox) override;
  [[nodiscard]] daemon::VoiceFrame voice_frame() override;
  [[nodiscard]] std::string heard_text() override;
  // Called when a worker's result or stream text, an announcement, a
  // settings worker's or the source revocations' reply, an activation, a
  // local-domains reply or a place's own arrival comes, or, while a client
  // looks, the update worker's state changes.
  void set_waker(std::function<void()> wake) override;
  // At the daemon's pace while the voice backend or a place reads what
  // changes untold or a voice error waits to be shown; at a place's own
  // next moment; otherwise none.
  [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> next_poll_due() override;
  void set_watched(bool watched) override { watched_ = watched; }

  // ---- Screens ----

  // Makes `view` the current screen: receipt, speech, "repeat" memory, size,
  // and the "show" event in the outbox.
  void present(wire::NodeView view) override;
  // Presents a view that holds only `kind` and the line.
  void say(wire::NodeView::Kind kind, std::string_view text, wire::Mark mark) override;
  // Records the outcome of an operation for the next reply of this turn,
  // with the action its "undo" offers.
  void record_receipt(wire::Receipt receipt,
                      std::optional<session::SessionAction> follow_up = {}) override;

  // ---- What the node lends its places (place.h) ----
  [[nodiscard]] session::Offers& screen_offers() noexcept override { return offers_; }
  Answer not_here() override;
  Answer carry_out(std::string_view text, intake::Understood understood) override;
  [[nodiscard]] core::LocalNow now() const override;
  [[nodiscard]] const std::filesystem::path& data_dir() const noexcept override;
  void take_editor(const Place& taker) override;
  Answer refresh_day(wire::Line line, std::optional<wire::Receipt> receipt,
                     std::optional<session::SessionAction> undo) override;
  void close_editors() override;
  void emit(wire::Event event) override;
  Answer dispatch(session::SessionAction action) override;
  [[nodiscard]] wire::Place current_place() const noexcept override { return place_; }
  void set_current_place(wire::Place place) override { place_ = place; }
  void set_back(std::optional<session::SessionAction> target) override {
    back_target_ = std::move(target);
  }
  [[nodiscard]] SceneHost& scene_host() noexcept override { return host_; }
  [[nodiscard]] VoiceBackend& voice() noexcept override { return *options_.voice; }
  void stop_speech() override;
  [[nodiscard]] const KeychainSource& keychain() const noexcept override {
    return options_.keychain;
  }
  Answer start_job(JobKind kind, Worker worker, std::shared_ptr<PlaceJob> job) override;
  Answer submit_domain_job(JobKind kind, std::shared_ptr<ReaderJob> job) override;
  Answer start_code_job(JobKind kind, std::optional<contracts::WorkId> work_id,
                        std::shared_ptr<CodeJob> job) override;
  [[nodiscard]] std::uint64_t presented() const noexcept override { return presented_; }
  [[nodiscard]] bool at_rest() const noexcept override;
  [[nodiscard]] bool first_run() const noexcept override { return first_run_; }
  [[nodiscard]] bool watched() const noexcept override { return watched_; }
  // Ends setup mode after a spoken request or the first run's "continue":
  // the first run is marked done.
  bool finish_first_run() override;
  [[nodiscard]] Place* find_place(std::string_view name) const noexcept override;

  [[nodiscard]] Answer show_home(wire::Place place) override;
  [[nodiscard]] Answer handle_understood(std::string_view text, intake::Understood understood);
  // The place or the node's own answer for what the intake understood.
  [[nodiscard]] Answer route_understood(std::string_view text,
                                        const intake::Understood& understood);
  [[nodiscard]] Answer dispatch_session_action(session::SessionAction action);
  [[nodiscard]] Answer open_palette_entry(const session::PaletteEntry& entry);

  // ---- Jobs ----

  // Records and dispatches a scene job made by `build` from its key;
  // "busy" at 16 pending jobs or when the worker's channel does not take
  // it. A job of the cancellable kind passes the pending key gate: its key
  // is registered there first (a full gate registers nothing, and the
  // worker then skips the job) and observed again when the send fails.
  [[nodiscard]] Answer start_job(JobKind kind,
                                 const std::function<SceneJob(const JobKey&)>& build) override;
  // Reads the day on the local-domains reader and shows it while the day is
  // the current place: `asked` by the user, or else only where the day
  // screen is still on display; "closed" without the reader.
  [[nodiscard]] Answer read_day(bool asked = false);
  // A request whose domain this build does not carry: it passes through the
  // local-domains reader, which runs nothing, and is answered with the line
  // of what cannot be done here.
  [[nodiscard]] Answer read_unavailable(JobKind kind);
  // Hands `job` to its worker; false when the worker's channel refused it.
  [[nodiscard]] bool dispatch_job(SceneJob job);
  // Stops what runs: voice, answers being written, ...
  void stop() override;
  void apply_job_result(JobResult result);
  // A reply of the local-domains reader: matched to its pending job, then
  // turned into the screen that asked for it.
  void apply_local_reply(LocalReply reply);

  // ---- State, read by the pump's neighbours and by tests ----

  [[nodiscard]] const session::Offers& offers() const noexcept { return offers_; }
  [[nodiscard]] std::uint64_t turn() const noexcept override { return turn_; }
  [[nodiscard]] const std::optional<std::string>& said() const noexcept { return said_; }
  [[nodiscard]] std::size_t pending_jobs() const noexcept override;
  [[nodiscard]] const std::optional<std::string>& last_spoken() const noexcept {
    return last_spoken_;
  }
  [[nodiscard]] const contracts::Uuid& session_id() const noexcept override { return session_id_; }
  [[nodiscard]] const session::Palette& palette() const noexcept { return palette_; }
  [[nodiscard]] SceneHost& host() noexcept { return host_; }
  // Whether the node runs with a store (and so with its local-domains reader).
  [[nodiscard]] bool has_store() const noexcept { return host_.has_store(); }

  // The most jobs pending at once.
  static constexpr std::size_t kMaxPendingJobs = node_host::kMaxPendingJobs;
  // Said text kept of a turn, in characters.
  static constexpr std::size_t kSaidLimit = 500;

 private:
  LegacyNode(SceneHost host, Options options);

  // Opening, after the scene host started.
  void open_screens();
  // A new turn: the counter rises; the said text is `text` trimmed and cut
  // to its first 500 characters (none when blank).
  void new_turn(std::string_view text);
  // Drops the node's forms and the editors of every place but `taker`
  // (none: every place's), which then holds the open-editor slot.
  void drop_editors(const Place* taker);
  Answer listen();
  Answer fill(const wire::Request::Fill& fill);
  Answer act(const wire::Request::Act& act);
  // Poll steps.
  void poll_voice();
  void poll_chunks();
  void poll_results();
  void poll_announcements();
  void poll_activations();
  void poll_local_replies();
  void poll_progress();
  // While the day is the current place, shows the day screen built from a
  // day read's reply (a read the user did not ask for: only over the day
  // screen).
  void show_day(const DayRead& day, bool asked);
  // The palette's "now" items from a day read's tasks: the reminders that
  // went off lately, then the tasks due soon; a new palette goes out only
  // when the list changed.
  void take_due_tasks(const DayRead& day);
  // The day screen from a day read, with `line` in place of its own and the
  // operation's `receipt`, whose undo offers `undo`.
  void present_day(const DayRead& day, std::optional<wire::Line> line,
                   std::optional<wire::Receipt> receipt = std::nullopt,
                   std::optional<session::SessionAction> undo = std::nullopt);

  [[nodiscard]] JobKey new_job_key() const;
  using Pending = PendingEntry;
  [[nodiscard]] std::vector<Pending>::iterator find_pending(const JobKey& key);
  // Takes a dispatched job as pending, and into the working line at once.
  void admit(const JobKey& key, JobKind kind);
  void apply_keyed_result(const JobKey& key, const JobResult& result);

  SceneHost host_;
  Options options_;
  contracts::Uuid session_id_;

  // The local-domains reader starts with the store; without one it is
  // absent. It ends when its request channel closes and is joined when the
  // node goes.
  std::optional<node_runtime::Sender<LocalJob>> local_requests_;
  std::optional<node_runtime::Receiver<LocalReply>> local_replies_;
  std::thread local_reader_;

  // Voice.
  std::optional<std::string> voice_error_;
  bool speak_next_ = false;
  std::optional<std::string> last_spoken_;

  // Screen.
  session::Offers offers_;
  std::uint64_t turn_ = 0;
  std::optional<std::string> said_;
  struct PendingReceipt {
    wire::Receipt receipt;
    std::uint64_t turn = 0;
  };
  std::optional<PendingReceipt> pending_receipt_;
  std::optional<session::SessionAction> pending_follow_up_;
  std::optional<session::SessionAction> back_target_;
  wire::Place place_ = wire::Place::Talk;
  // The views presented so far.
  std::uint64_t presented_ = 0;
  // The count at the home greeting's last showing (or a background line's
  // over it), and at the day screen's.
  std::optional<std::uint64_t> rest_shown_at_;
  std::optional<std::uint64_t> day_shown_at_;
  // The screen on display holds a decision or a form.
  bool input_shown_ = false;

  // Jobs, in the order they were started.
  std::vector<Pending> pending_;

  std::vector<wire::Event> outbox_;
  struct WorkingState {
    bool active = false;
    std::optional<std::string> stage;
    friend bool operator==(const WorkingState&, const WorkingState&) = default;
  };
  WorkingState last_working_;

  // First run: whether one is on (the settings place shows its screens),
  // and whether an earlier start had shown its permissions.
  bool first_run_ = false;
  bool watched_ = true;  // a client sees the screen (set_watched)

  session::Palette palette_;
  // The tasks behind the palette's "now" items, in their order.
  std::vector<contracts::day::TaskProjection> due_tasks_;

  // The registered places, made with the node, and the requests each
  // declared (by alternative; null where no place took one).
  std::vector<std::unique_ptr<Place>> places_;
  std::vector<Place*> action_places_;
  std::vector<Place*> palette_places_;
  std::vector<Place*> request_places_;
  std::vector<Place*> understood_places_;
  std::vector<Place*> home_places_;    // by wire::Place
  std::vector<Place*> polled_places_;  // by their modules' poll turns
  void make_places();
};

}  // namespace kova::node_host
