// Session: the one object through which the app follows the daemon and the
// user acts on it. It holds everything the views show and keeps the
// connection: it finds or starts the daemon, greets it, resumes its
// numbered events and applies every message; the user's gestures become
// its commands, which queue requests on the live link.
//
//   RunLoop loop;                       // or the shell's Qt scheduler
//   SystemNodePorts ports(data_folder);
//   BundledNode starter = BundledNode::from_environment(environment);
//   Session session(loop, ports, starter);
//   session.observe([](Session::Property p) { ... });
//   session.start();
//   session.set_input("создай задачу"); session.submit();
//   session.quit([] { exit(0); });      // returns at once; `done` runs when the app may exit
//
// Everything runs on the scheduler's thread; link threads only post to it.
// A write that leaves a property's value unchanged notifies nobody; edits
// of the feed, of the streamed text and of the drafts always notify.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kova/link/door.h"
#include "kova/link/node_link.h"
#include "kova/link/node_start.h"
#include "kova/surface_session/scheduler.h"
#include "kova/wire/client.h"
#include "kova/wire/message.h"
#include "kova/wire/request.h"
#include "kova/wire/view.h"

namespace kova::surface_session {

using wire::Action;
using wire::Line;
using wire::NodeView;
using wire::Size;

// How the session reaches a daemon; SystemNodePorts is the real one.
class NodePorts {
 public:
  virtual ~NodePorts() = default;
  [[nodiscard]] virtual std::optional<link::Door> read_door() = 0;
  [[nodiscard]] virtual bool is_alive(const link::Door& door) = 0;
  // A link to the socket at `address`; `notify` is called from the link's
  // reader thread whenever a message arrives and when the stream ends.
  [[nodiscard]] virtual std::expected<std::unique_ptr<link::Link>, link::LinkFailure> connect(
      const std::string& address, std::function<void()> notify) = 0;
};

// The door file of one data folder and the real node link.
class SystemNodePorts final : public NodePorts {
 public:
  explicit SystemNodePorts(std::filesystem::path data_folder) : folder_(std::move(data_folder)) {}
  [[nodiscard]] std::optional<link::Door> read_door() override;
  [[nodiscard]] bool is_alive(const link::Door& door) override;
  [[nodiscard]] std::expected<std::unique_ptr<link::Link>, link::LinkFailure> connect(
      const std::string& address, std::function<void()> notify) override;

 private:
  std::filesystem::path folder_;
};

// Whether the node can be used, and if not, why.
enum class Presence : std::uint8_t {
  Starting,      // reaching or starting the daemon
  Live,          // greeted and resumed: requests go out
  Reconnecting,  // the connection was lost or an attempt failed; trying again
  CannotStart,   // away: the daemon cannot be reached or started
  AnotherCopy,   // away: another instance owns the data folder
  Update,        // away: the daemon does not speak this app's protocol
};

// Why a daemon the app started could not open, when it said so by its exit
// status: its data folder takes no writes (5), its disk is full (6), its
// store failed the start-up checks (7), the store's files take no writes
// (8), or the store was made by a newer version (9). None for any other
// failed start.
enum class StartProblem : std::uint8_t {
  None,
  ReadOnlyDataFolder,
  DiskFull,
  StoreRefused,
  ReadOnlyStore,
  NewerStore,
};

[[nodiscard]] constexpr bool is_away(Presence presence) noexcept {
  return presence == Presence::CannotStart || presence == Presence::AnotherCopy ||
         presence == Presence::Update;
}

// One turn of the conversation feed.
// A turn as the feed knows it: the daemon run it belongs to (the node
// identifier of that run's welcome) and its number in that run. Each run
// numbers its turns from 1.
struct TurnKey {
  std::uint64_t id = 0;
  std::optional<std::string> run{};
  TurnKey() = default;
  // NOLINTNEXTLINE(google-explicit-constructor): a number alone is a turn of no run.
  TurnKey(std::uint64_t number, std::optional<std::string> of_run = std::nullopt)
      : id(number), run(std::move(of_run)) {}
  friend bool operator==(const TurnKey&, const TurnKey&) = default;
};

struct FeedTurn {
  std::uint64_t id = 0;
  std::optional<std::string> run{};  // the daemon run whose turn this is
  std::optional<std::string> said{};
  std::optional<std::string> from{};  // the name of the screen on show when the turn began
  std::optional<NodeView> screen{};   // the turn's last view not of kind ack
  Line line{};
  std::vector<Action> actions{};
  bool working = false;
  std::optional<wire::Receipt> receipt{};
  std::optional<std::string> stage{};
  std::optional<std::chrono::system_clock::time_point> began{};  // of the current working period
  std::optional<double> took{};  // seconds worked, summed over the ended periods
  // The user went back from this turn: what it showed stays as it was, and
  // the answer to "back" is no part of it. Only its own reply, when the
  // user went back before it came, still comes into it.
  bool closed = false;

  // Whether this is the session's current turn, still open.
  [[nodiscard]] bool is_current(const TurnKey& current) const {
    return !closed && id == current.id && run == current.run;
  }

  // Takes the view's line, actions and receipt, and its screen unless it is an ack.
  void apply(const NodeView& view);
  // Starts, continues or ends a working period at `now`.
  void work(bool active, std::optional<std::string> new_stage,
            std::chrono::system_clock::time_point now);

  friend bool operator==(const FeedTurn&, const FeedTurn&) = default;
};

// The typed request in flight.
struct PendingInput {
  std::uint64_t id = 0;
  std::string text{};
  friend bool operator==(const PendingInput&, const PendingInput&) = default;
};

// An edited form value not yet sent.
struct Draft {
  std::string field{};
  std::string value{};
  friend bool operator==(const Draft&, const Draft&) = default;
};

// What the user typed into a form's field over the node's value `over`:
// it stays while the user has not sent it, also when the screen changes.
struct Typed {
  std::string field{};
  std::string over{};
  std::string text{};
  friend bool operator==(const Typed&, const Typed&) = default;
};

// At most this many typed fields are kept, the last edited.
inline constexpr std::size_t kTypedFields = 32;

// The feed keeps this many turns.
inline constexpr std::size_t kFeedTurns = 12;

// The size the layout moves to when a screen arrives: an ack never
// resizes; from `screen` nothing shrinks it; otherwise the screen's need.
[[nodiscard]] Size next_size(Size current, const NodeView& view, Size needed) noexcept;
// Whether a screen shows an object: a name, facts, rows, a body or a column.
[[nodiscard]] bool has_object(const NodeView& view) noexcept;
// failed, unknown, offline and access.
[[nodiscard]] bool is_problem(wire::Mark mark) noexcept;
// The text without white space and line breaks at either end.
[[nodiscard]] std::string_view trimmed(std::string_view text) noexcept;

class Session {
 public:
  // The observable properties.
  enum class Property : std::uint8_t {
    Presence,
    Screen,
    Line,
    Actions,
    Size,
    Streaming,
    Working,
    Feed,
    Turn,
    Voice,
    VoiceChoice,
    Devices,
    Palette,
    Busy,
    Input,
    PendingInput,
    Unconfirmed,
    Quitting,
    Ending,
    Drafts,
    Version,
    LastSeq,
    Run,
    Link,
    Starting,
    Update,
  };

  // Timings of the connection.
  static constexpr std::chrono::milliseconds kStartPoll{100};
  static constexpr std::chrono::seconds kStartWait{30};
  static constexpr std::chrono::seconds kGreetingWait{5};
  static constexpr std::chrono::milliseconds kQuitPoll{25};
  static constexpr std::chrono::seconds kQuitWait{2};
  static constexpr int kLongestPauseSeconds = 10;
  // The protocol and client named in "hello".
  static constexpr std::uint32_t kProtocol = 2;

  Session(Scheduler& scheduler, NodePorts& ports, link::NodeStarting& starter);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  // One observer, called on the session's thread after each change.
  void observe(std::function<void(Property)> observer) { observer_ = std::move(observer); }
  // Asked for a system permission: the shell brings the app to the front.
  void on_ask_system(std::function<void(wire::SystemAsk)> ask) { ask_system_ = std::move(ask); }
  // Pressing the orb when not speaking first clicks the character.
  void on_character_click(std::function<void()> click) { click_ = std::move(click); }

  // ---- Lifecycle ----
  // Starts the connection loop once; later calls do nothing.
  void start();
  // Cancels the loop, shows `starting` and begins a new loop at once.
  void retry();
  // The machine woke: the voice goes idle and the connection is renewed.
  void wake();
  // Quits: asks the node to quit and waits up to 2 s for "accepted", then
  // stops the loop, closes the link and terminates a daemon this app started
  // that still runs; then calls `done`. Returns at once.
  void quit(std::function<void()> done);
  // Lowers the size to `size` when that is smaller.
  void settle(Size size);
  // The size becomes `screen`.
  void expand();

  // ---- Messages (the loop calls it; tests may) ----
  void receive(const wire::Incoming& message);

  // ---- Commands ----
  // Queues the request when live; false otherwise, or when it cannot be
  // queued (then the link is closed so that the loop reconnects).
  bool send(const wire::Request& request);
  bool say(std::string_view text, wire::Origin origin);
  void set_input(std::string text);
  void submit();
  void act(const std::string& action);
  void draft(std::string field, std::string value);
  void open(wire::Place place);
  void choose(const wire::PaletteItem& item);
  void back();
  void stop();
  void listen();
  void repeat_answer();
  void call();
  void move_file();
  void check_external();
  void open_voice();
  void open_devices();
  void show_pairing_code();
  void save_recovery();
  void set_voice(const wire::VoiceChoice& choice);

  // ---- State ----
  [[nodiscard]] Presence presence() const noexcept { return presence_; }
  // Meaningful while the presence is CannotStart.
  [[nodiscard]] StartProblem start_problem() const noexcept { return start_problem_; }
  [[nodiscard]] const std::optional<NodeView>& screen() const noexcept { return screen_; }
  [[nodiscard]] const Line& line() const noexcept { return line_; }
  [[nodiscard]] const std::vector<Action>& actions() const noexcept { return actions_; }
  [[nodiscard]] Size size() const noexcept { return size_; }
  [[nodiscard]] const std::string& streaming() const noexcept { return streaming_; }
  [[nodiscard]] bool working() const noexcept { return working_; }
  [[nodiscard]] const std::vector<FeedTurn>& feed() const noexcept { return feed_; }
  [[nodiscard]] std::uint64_t turn() const noexcept { return turn_; }
  // The current turn with the run it belongs to.
  [[nodiscard]] TurnKey current_turn() const { return TurnKey{turn_, run_}; }
  [[nodiscard]] const wire::Voice& voice() const noexcept { return voice_; }
  [[nodiscard]] const std::optional<wire::VoiceChoice>& voice_choice() const noexcept {
    return voice_choice_;
  }
  [[nodiscard]] const std::optional<wire::DeviceState>& devices() const noexcept {
    return devices_;
  }
  // The daemon's last word on the program's update; empty when it has none.
  [[nodiscard]] const std::string& update_line() const noexcept { return update_line_; }
  [[nodiscard]] const std::optional<wire::Event::Palette>& palette() const noexcept {
    return palette_;
  }
  [[nodiscard]] bool busy() const noexcept { return busy_; }
  [[nodiscard]] const std::string& input() const noexcept { return input_; }
  [[nodiscard]] const std::optional<PendingInput>& pending_input() const noexcept {
    return pending_input_;
  }
  [[nodiscard]] bool unconfirmed() const noexcept { return unconfirmed_; }
  [[nodiscard]] std::optional<std::uint64_t> quitting() const noexcept { return quitting_; }
  [[nodiscard]] bool ending() const noexcept { return ending_; }
  [[nodiscard]] const std::vector<Draft>& drafts() const noexcept { return drafts_; }
  [[nodiscard]] const std::vector<Typed>& typed() const noexcept { return typed_; }
  [[nodiscard]] std::uint64_t version() const noexcept { return version_; }
  [[nodiscard]] std::uint64_t last_seq() const noexcept { return last_seq_; }
  [[nodiscard]] const std::optional<std::string>& run() const noexcept { return run_; }
  [[nodiscard]] link::Link* live_link() const noexcept { return link_.get(); }
  [[nodiscard]] const std::shared_ptr<link::ChildProcess>& starting() const noexcept {
    return starting_;
  }

 private:
  // A link waiting for its first message, the loop generation that made it
  // and its 5 s wait. A cancelled loop's greeting runs to its end.
  struct Greeting {
    std::uint64_t gen = 0;
    std::unique_ptr<link::Link> link;
    std::optional<Scheduler::TaskId> timer;
  };

  // ---- The connection loop ----
  void start_loop();
  void cancel_loop();
  void pass(std::uint64_t gen);
  void reach(std::uint64_t gen);
  void poll_child(std::uint64_t gen, std::chrono::nanoseconds deadline);
  std::shared_ptr<link::ChildProcess> starting_node();
  void greet(std::uint64_t gen, std::unique_ptr<link::Link> link, const link::Door& door);
  std::vector<Greeting>::iterator greeting_of(const link::Link* which);
  void greeting_ready(const link::Link* which);
  void greeted(const link::Link* which, std::optional<wire::Incoming> first);
  void drain();
  void stream_ended();
  void failed_attempt(std::uint64_t gen);
  void end_loop();
  void forget();
  void disconnected();
  std::expected<std::unique_ptr<link::Link>, link::LinkFailure> connect(const std::string& address);
  void link_ready(const link::Link* which);
  void quit_poll(std::chrono::nanoseconds deadline, std::function<void()> done);
  void finish_quit(const std::function<void()>& done);

  // ---- Applying messages ----
  void apply(const wire::Event& event);
  void show(const wire::Event::Show& show);
  // The typed texts that `view`'s form shows again, written into its fields.
  std::vector<Draft> keep_typed(NodeView& view);
  void remember_typed(const std::string& field, const std::string& text);
  void forget_typed(const std::vector<Draft>& sent);
  void work(const wire::Event::Working& working);
  // `back`: the view answers the user going back from that turn.
  void record(const NodeView& view, const wire::Turn& turn, std::optional<std::string> from,
              bool back);
  // The turn of this run with that number.
  FeedTurn* feed_turn(std::uint64_t id);
  void append_turn(FeedTurn turn);
  void drop_earlier_runs_showing(const NodeView& view);
  void numbered(std::uint64_t seq);

  // ---- Observation ----
  void changed(Property property) {
    if (observer_) observer_(property);
  }
  template <class T>
  void assign(T& field, T value, Property property) {
    if (field == value) return;
    field = std::move(value);
    changed(property);
  }
  void set_presence(Presence presence) { assign(presence_, presence, Property::Presence); }

  Scheduler& scheduler_;
  NodePorts& ports_;
  link::NodeStarting& starter_;
  std::function<void(Property)> observer_;
  std::function<void(wire::SystemAsk)> ask_system_;
  std::function<void()> click_;
  // Tasks posted by link threads hold this weakly and do nothing once the
  // session is gone.
  std::shared_ptr<Session*> self_;

  Presence presence_ = Presence::Starting;
  StartProblem start_problem_ = StartProblem::None;
  std::optional<NodeView> screen_;
  Line line_;
  std::vector<Action> actions_;
  Size size_ = Size::Rest;
  std::string streaming_;
  bool working_ = false;
  std::vector<FeedTurn> feed_;
  std::uint64_t turn_ = 0;
  // The "back" requests on the link not yet accepted, and whether the next
  // screen answers one that was: the daemon accepts a request before it
  // sends what the request brought about.
  std::vector<std::uint64_t> backs_sent_;
  bool back_answer_next_ = false;
  // The turn of this run the user went back from while the daemon still
  // worked on it: its reply, when it comes before that work ends and before
  // another request is accepted, is still the turn's own.
  std::optional<std::uint64_t> awaiting_reply_;
  wire::Voice voice_;
  std::optional<wire::VoiceChoice> voice_choice_;
  std::optional<wire::DeviceState> devices_;
  std::string update_line_;
  std::optional<wire::Event::Palette> palette_;
  bool busy_ = false;
  std::string input_;
  std::optional<PendingInput> pending_input_;
  bool unconfirmed_ = false;
  // Return was pressed on the line's text before the daemon greeted this
  // app: the text waits in the line and goes as soon as the link is live.
  bool submit_when_live_ = false;
  std::optional<std::uint64_t> quitting_;
  bool ending_ = false;
  std::shared_ptr<link::ChildProcess> starting_;
  std::vector<Draft> drafts_;
  std::vector<Typed> typed_;
  std::uint64_t version_ = 0;
  std::uint64_t last_seq_ = 0;
  std::optional<std::string> run_;
  std::unique_ptr<link::Link> link_;

  // The loop: a generation that cancelling bumps (a stale task does
  // nothing), the failed attempts in a row, and the links being greeted.
  bool loop_started_ = false;
  bool loop_running_ = false;
  std::uint64_t gen_ = 0;
  int attempts_ = 0;
  std::vector<Greeting> greetings_;
  std::optional<Scheduler::TaskId> loop_timer_;

 public:
  // Whether the connection loop is running (tests).
  [[nodiscard]] bool loop_running() const noexcept { return loop_running_; }
};

}  // namespace kova::surface_session
