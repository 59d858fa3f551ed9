/*
 * Keeps one connection to the node alive and turns what arrives on it into observable state. A
 * loop of passes finds or starts the daemon, greets it and, once welcomed, makes the link live; a
 * failed pass schedules the next, and a generation number makes callbacks of cancelled loops
 * harmless. Link notifications are posted to the scheduler, which drains messages through
 * receive() and apply() into the screen, the feed and the voice state. Commands go out on the live
 * link, and the few that need a follow-up keep their request id until an answer settles it.
 */
#include "kova/surface_session/session.h"

#include <algorithm>
#include <expected>
#include <variant>

namespace kova::surface_session {

using wire::Event;
using wire::Incoming;
using wire::NodeMessage;
using wire::Request;

// ---- Helpers ----

Size next_size(Size current, const NodeView& view, Size needed) noexcept {
  // An acknowledgement never resizes, and Screen is kept whatever the next view needs. Any other
  // size follows the view, down as well as up. Leaving Screen takes settle(), back() or a new run.
  if (view.kind == NodeView::Kind::Ack) return current;
  if (current == Size::Screen) return Size::Screen;
  return needed;
}

bool has_object(const NodeView& view) noexcept {
  return view.name || !view.facts.empty() || !view.rows.empty() || view.body || view.column;
}

bool is_problem(wire::Mark mark) noexcept {
  using wire::Mark;
  return mark == Mark::Failed || mark == Mark::Unknown || mark == Mark::Offline ||
         mark == Mark::Access;
}

namespace {

std::vector<types::Field>* form_of(NodeView& view) {
  // The pointer leads into the view itself, so keep_typed() can overwrite field values in place.
  // It is null when there is no body or the body is not a list of fields.
  return view.body ? std::get_if<std::vector<types::Field>>(&view.body->v) : nullptr;
}

const types::Field* field_of(const NodeView& view, std::string_view id) {
  if (!view.body) return nullptr;
  const auto* fields = std::get_if<std::vector<types::Field>>(&view.body->v);
  if (fields == nullptr) return nullptr;
  const auto found = std::ranges::find_if(
      *fields, [&](const types::Field& field) { return field.id.value() == id; });
  return found == fields->end() ? nullptr : &*found;
}

// The white space and line breaks trimmed at the ends of a text: the ASCII
// ones, NEL, NO-BREAK SPACE and the Unicode space and separator characters.
bool is_blank(char32_t c) noexcept {
  return c == U' ' || (c >= U'\t' && c <= U'\r') || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code point starting at `i` and its length; a stray byte is itself.
std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t i) noexcept {
  // The high bits of the lead byte give the length. For the bytes C2 A0, C2 shifted right by 5 is
  // 6, so the length is 2; the mask 1F leaves 2, and 2 shifted left by 6 joined with 20 gives A0,
  // the no-break space.
  const auto b = static_cast<unsigned char>(text[i]);
  std::size_t length = b < 0x80         ? 1
                       : (b >> 5) == 6  ? 2
                       : (b >> 4) == 14 ? 3
                       : (b >> 3) == 30 ? 4
                                        : 1;
  // A sequence cut off by the end of the text becomes U+FFFD, which is not blank, so trimming
  // stops there instead of reading past the end.
  if (i + length > text.size()) return {0xFFFD, 1};
  char32_t c = length == 1 ? b : b & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  }
  return {c, length};
}

}  // namespace

// The result points into the text passed in, so the caller must keep that text alive. A text of
// nothing but blanks gives an empty view.
std::string_view trimmed(std::string_view text) noexcept {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto [c, length] = code_point_at(text, begin);
    if (!is_blank(c)) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    // Decoding from the lead byte matters: C3 A0 is one letter, and looking at its last byte alone
    // would take A0 for a no-break space and cut the letter in half.
    const auto [c, length] = code_point_at(text, start);
    // When the bytes stepped over do not form exactly one code point ending at `end`, they are
    // kept as they are.
    if (start + length != end || !is_blank(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

void FeedTurn::apply(const NodeView& view) {
  line = view.line;
  actions = view.actions;
  receipt = view.receipt;
  // An acknowledgement renews the line, actions and receipt but leaves the screen an earlier view
  // gave this turn.
  if (view.kind != NodeView::Kind::Ack) screen = view;
}

void FeedTurn::work(bool active, std::optional<std::string> new_stage,
                    std::chrono::system_clock::time_point now) {
  if (active) {
    // Only the change from idle to working starts the clock; a repeated active report just
    // replaces the stage.
    if (!working) began = now;
    stage = std::move(new_stage);
  } else if (working && began) {
    // Time adds up over several spells of work: 2.0 seconds and later 3.5 seconds give 5.5. Time
    // between the spells is not counted.
    took = took.value_or(0.0) + std::chrono::duration<double>(now - *began).count();
    began.reset();
  }
  working = active;
}

// ---- Ports ----

std::optional<link::Door> SystemNodePorts::read_door() {
  return link::Door::read(folder_);
}

bool SystemNodePorts::is_alive(const link::Door& door) {
  return door.is_alive();
}

std::expected<std::unique_ptr<link::Link>, link::LinkFailure> SystemNodePorts::connect(
    const std::string& address, std::function<void()> notify) {
  auto made = link::NodeLink::connect(address, std::move(notify));
  if (!made) return std::unexpected(made.error());
  return std::unique_ptr<link::Link>(std::move(*made));
}

// ---- Session ----

Session::Session(Scheduler& scheduler, NodePorts& ports, link::NodeStarting& starter)
    : scheduler_(scheduler),
      ports_(ports),
      starter_(starter),
      self_(std::make_shared<Session*>(this)) {}

// The greeting and loop timers capture `this` directly and have to be cancelled here. Link
// notifications hold only a weak reference to `self_`, so they need no cancelling.
Session::~Session() {
  // Tasks posted from now on find no session.
  self_.reset();
  for (const Greeting& greeting : greetings_) {
    if (greeting.timer) scheduler_.cancel(*greeting.timer);
  }
  if (loop_timer_) scheduler_.cancel(*loop_timer_);
}

void Session::start() {
  // The flag stays set after a loop has ended, so calling this again does nothing; retry() is what
  // runs the loop anew.
  if (loop_started_) return;
  start_loop();
}

void Session::retry() {
  cancel_loop();
  // The presence has to leave AnotherCopy or Update before the loop starts, because
  // failed_attempt() ends the loop at once in either state.
  set_presence(Presence::Starting);
  start_loop();
}

void Session::start_loop() {
  loop_started_ = true;
  loop_running_ = true;
  // Each loop carries its own number through its timers and greetings. One that comes back with an
  // older number finds it differs from `gen_` and returns or closes its link.
  const std::uint64_t gen = ++gen_;
  attempts_ = 0;
  pass(gen);
}

void Session::cancel_loop() {
  // Raising the number first turns away any callback of the old loop that still runs. The child
  // process in `starting_` is left alone, so a following loop can go on waiting for it.
  ++gen_;
  loop_running_ = false;
  if (loop_timer_) scheduler_.cancel(*loop_timer_);
  loop_timer_.reset();
  // A greeting under way keeps its own wait; an older loop's greeting that
  // ends is closed and changes nothing (see greeted).
  if (link_) {
    link_->close();
    link_.reset();
    changed(Property::Link);
    disconnected();
  }
}

void Session::end_loop() {
  loop_running_ = false;
}

void Session::pass(std::uint64_t gen) {
  if (gen != gen_) return;
  // Once quitting has begun no new attempt is made, and the loop ends here.
  if (ending_) {
    end_loop();
    return;
  }
  reach(gen);
}

std::expected<std::unique_ptr<link::Link>, link::LinkFailure> Session::connect(
    const std::string& address) {
  std::weak_ptr<Session*> weak = self_;
  Scheduler* scheduler = &scheduler_;
  // The link's address is only known once it is made; the notification
  // names it through a shared cell.
  auto which = std::make_shared<const link::Link*>(nullptr);
  auto made = ports_.connect(address, [weak, scheduler, which] {
    // The notification does no work itself; it only posts a task, which looks the session up again
    // and does nothing if it is gone. The scheduler is held by plain pointer, so it must outlive
    // the links.
    scheduler->post([weak, which] {
      if (const auto self = weak.lock()) (*self)->link_ready(*which);
    });
  });
  if (made) *which = made->get();
  return made;
}

void Session::link_ready(const link::Link* which) {
  // The cell is still empty if the task runs before connect() has stored the link; greet() makes
  // up for that by checking once itself.
  if (which == nullptr) return;
  // The pointer is only compared, never followed, since the link it names may be gone by now. A
  // link that is neither being greeted nor live matches nothing and is ignored.
  if (greeting_of(which) != greetings_.end()) {
    greeting_ready(which);
  } else if (link_ && which == link_.get()) {
    drain();
  }
}

void Session::reach(std::uint64_t gen) {
  // A daemon that is already running is preferred. Only when its door is missing, dead or does not
  // accept a connection is a child started or an earlier one waited for.
  if (const auto door = ports_.read_door(); door && ports_.is_alive(*door)) {
    if (auto made = connect(door->address)) {
      greet(gen, std::move(*made), *door);
      return;
    }
  }
  if (!starting_node()) {
    failed_attempt(gen);
    return;
  }
  // The deadline is a fixed point in time handed from poll to poll, so repeated polling does not
  // extend the wait.
  poll_child(gen, scheduler_.now() + kStartWait);
}

std::shared_ptr<link::ChildProcess> Session::starting_node() {
  if (ending_) return nullptr;
  // A child that still runs is reused, so repeated attempts do not start a second daemon beside
  // it. One that has exited is replaced by whatever the starter returns, which may be null and
  // then fails the attempt.
  if (starting_ && starting_->running()) return starting_;
  auto child = starter_.start();
  if (child != starting_) {
    starting_ = std::move(child);
    changed(Property::Starting);
  }
  return starting_;
}

void Session::poll_child(std::uint64_t gen, std::chrono::nanoseconds deadline) {
  if (gen != gen_) return;
  loop_timer_.reset();
  if (scheduler_.now() >= deadline || !starting_) {
    failed_attempt(gen);
    return;
  }
  const auto child = starting_;
  // The door may still be the one an earlier process left behind, so it counts only when its
  // process id is that of the child.
  if (const auto door = ports_.read_door(); door && door->pid == child->pid()) {
    if (auto made = connect(door->address)) {
      greet(gen, std::move(*made), *door);
      return;
    }
  }
  if (child->running()) {
    loop_timer_ =
        scheduler_.after(kStartPoll, [this, gen, deadline] { poll_child(gen, deadline); });
    return;
  }
  if (child->exit_status() == 3) {
    // The child found another copy owning the data folder and handed over.
    if (const auto door = ports_.read_door(); door && ports_.is_alive(*door)) {
      if (auto made = connect(door->address)) {
        greet(gen, std::move(*made), *door);
        return;
      }
    }
    // The other copy could not be reached either. This presence is set before failed_attempt(),
    // which ends the loop on seeing it instead of scheduling another pass.
    set_presence(Presence::AnotherCopy);
  }
  failed_attempt(gen);
}

void Session::greet(std::uint64_t gen, std::unique_ptr<link::Link> link, const link::Door& door) {
  if (!link->send(Request{Request::Hello{kProtocol, wire::ClientKind::Mac, door.token}})) {
    link->close();
    failed_attempt(gen);
    return;
  }
  const link::Link* which = link.get();
  // Limits the wait for the first answer. The callback looks the greeting up by its link, because
  // positions in the list may have shifted, and clears the timer so that greeted() does not cancel
  // one that has already fired.
  const auto timer = scheduler_.after(kGreetingWait, [this, which] {
    const auto greeting = greeting_of(which);
    if (greeting == greetings_.end()) return;
    greeting->timer.reset();
    greeted(which, std::nullopt);
  });
  // The greeting must be in the list before it is checked, since both greeting_ready() and
  // greeted() look it up there.
  greetings_.push_back(Greeting{gen, std::move(link), timer});
  // A message may have arrived before the link was known.
  greeting_ready(which);
}

std::vector<Session::Greeting>::iterator Session::greeting_of(const link::Link* which) {
  return std::find_if(greetings_.begin(), greetings_.end(),
                      [which](const Greeting& greeting) { return greeting.link.get() == which; });
}

void Session::greeting_ready(const link::Link* which) {
  const auto greeting = greeting_of(which);
  if (greeting == greetings_.end()) return;
  // A waiting message is taken before the end of the link is looked at, so a refusal sent just
  // before closing is still read.
  if (auto first = greeting->link->take()) {
    greeted(which, std::move(first));
  } else if (greeting->link->ended()) {
    greeted(which, std::nullopt);
  }
}

void Session::greeted(const link::Link* which, std::optional<Incoming> first) {
  const auto found = greeting_of(which);
  if (found == greetings_.end()) return;
  // The greeting leaves the list before anything else happens. If the timer and a message both
  // lead here, the second finds nothing and returns.
  Greeting greeting = std::move(*found);
  greetings_.erase(found);
  if (greeting.timer) scheduler_.cancel(*greeting.timer);
  const std::uint64_t gen = greeting.gen;
  std::unique_ptr<link::Link> link = std::move(greeting.link);
  if (gen != gen_) {
    // The loop that greeted it was cancelled and another may be live by
    // now: this link ends here, whatever it answered.
    link->close();
    return;
  }
  // Silence, an ended link, an unknown event and any message other than a welcome all leave
  // `welcome` null and count as a failed attempt.
  const NodeMessage* message = first ? std::get_if<NodeMessage>(&first->v) : nullptr;
  const auto* welcome = message ? std::get_if<NodeMessage::Welcome>(&message->v) : nullptr;
  if (welcome == nullptr) {
    const auto* refused = message ? std::get_if<NodeMessage::Refused>(&message->v) : nullptr;
    if (refused != nullptr && refused->reason == wire::Refusal::Protocol) {
      // Set before failed_attempt() so that the loop ends: trying again would bring the same
      // refusal.
      set_presence(Presence::Update);
    }
    link->close();
    failed_attempt(gen);
    return;
  }
  // Another node id means another run, whose event numbers start afresh. forget() therefore has to
  // come before Resume, which then asks from 0; within the same run it asks from the last number
  // seen, say 41.
  if (!run_ || *run_ != welcome->node) {
    forget();
    assign(run_, std::optional<std::string>(welcome->node), Property::Run);
  }
  if (!link->send(Request{Request::Resume{last_seq_}})) {
    link->close();
    failed_attempt(gen);
    return;
  }
  // Live: from now on the daemon is not this app's to stop.
  link_ = std::move(link);
  changed(Property::Link);
  // Letting go of the handle is what keeps finish_quit() from terminating the daemon later.
  if (starting_) {
    starting_.reset();
    changed(Property::Starting);
  }
  set_presence(Presence::Live);
  drain();
  // Text submitted while there was no live link goes out now. Draining may already have ended the
  // link, so it is checked again.
  if (submit_when_live_ && link_) submit();
}

void Session::drain() {
  // The link is read afresh on each turn because handling a message can lead to its replacement or
  // loss. Messages still queued are taken before the end is acted on.
  while (link_) {
    link::Link* current = link_.get();
    if (auto message = current->take()) {
      receive(*message);
      continue;
    }
    if (current->ended()) stream_ended();
    return;
  }
}

void Session::stream_ended() {
  link_.reset();
  changed(Property::Link);
  disconnected();
  // Only Live becomes Reconnecting. An Update set by receive() stays, so the next failed attempt
  // ends the loop.
  if (presence_ == Presence::Live) set_presence(Presence::Reconnecting);
  // A lost link starts a new count, and the first attempt to reconnect follows without a pause.
  attempts_ = 0;
  pass(gen_);
}

void Session::failed_attempt(std::uint64_t gen) {
  if (gen != gen_) return;
  if (presence_ == Presence::AnotherCopy || presence_ == Presence::Update) {
    end_loop();
    return;
  }
  // A daemon that could not open its node says so by its status, and the
  // causes it can name by their own; trying again changes none of them.
  const std::optional<int> status =
      starting_ && !starting_->running() ? starting_->exit_status() : std::nullopt;
  // These statuses stop the loop for good until retry(). Status 6, for example, reports DiskFull,
  // while 2 has no named cause and reports CannotStart with None.
  if (status == 2 || (status >= 5 && status <= 9)) {
    start_problem_ = status == 5   ? StartProblem::ReadOnlyDataFolder
                     : status == 6 ? StartProblem::DiskFull
                     : status == 7 ? StartProblem::StoreRefused
                     : status == 8 ? StartProblem::ReadOnlyStore
                     : status == 9 ? StartProblem::NewerStore
                                   : StartProblem::None;
    set_presence(Presence::CannotStart);
    end_loop();
    return;
  }
  start_problem_ = StartProblem::None;
  attempts_ += 1;
  // The first two failures pass quietly, showing Reconnecting at most. From the third on the
  // presence is CannotStart, yet passes go on, unlike after the exit statuses above.
  if (attempts_ <= 2) {
    if (presence_ == Presence::Live) set_presence(Presence::Reconnecting);
  } else {
    set_presence(Presence::CannotStart);
  }
  // The pause grows by a second with each failure, 1, 2, 3 and so on, until it reaches the cap.
  const auto pause = std::chrono::seconds(std::min(attempts_, kLongestPauseSeconds));
  loop_timer_ = scheduler_.after(pause, [this, gen] {
    loop_timer_.reset();
    pass(gen);
  });
}

void Session::forget() {
  // Clears what belongs to one run of the node. The feed, the input line, the drafts and the
  // palette are not touched. The number has to go back to 0, or receive() would drop the new run's
  // events as already seen.
  assign(last_seq_, std::uint64_t{0}, Property::LastSeq);
  // Turn numbers start again in another run: the feed keeps the old run's
  // turns under that run, and none of them is current.
  assign(turn_, std::uint64_t{0}, Property::Turn);
  backs_sent_.clear();
  back_answer_next_ = false;
  awaiting_reply_.reset();
  assign(version_, std::uint64_t{0}, Property::Version);
  assign(screen_, std::optional<NodeView>(), Property::Screen);
  assign(line_, Line{}, Property::Line);
  assign(actions_, std::vector<Action>(), Property::Actions);
  assign(streaming_, std::string(), Property::Streaming);
  assign(working_, false, Property::Working);
  assign(voice_, wire::Voice{}, Property::Voice);
  assign(voice_choice_, std::optional<wire::VoiceChoice>(), Property::VoiceChoice);
  assign(devices_, std::optional<wire::DeviceState>(), Property::Devices);
  assign(size_, Size::Rest, Property::Size);
}

void Session::disconnected() {
  // The requests of a link that ended get no answer on the next one.
  backs_sent_.clear();
  back_answer_next_ = false;
  if (!pending_input_) return;
  // Whether the node took the text is unknown, so it is marked unconfirmed rather than sent again.
  // It stays in the input line, and clearing the pending entry lets submit() send once more.
  assign(unconfirmed_, true, Property::Unconfirmed);
  pending_input_.reset();
  changed(Property::PendingInput);
}

void Session::wake() {
  assign(voice_, wire::Voice{}, Property::Voice);
  if (link_) {
    // The link stays in place until drain() finds it ended; stream_ended() then reconnects.
    // Without a link the loop is started over, unless the presence is Starting.
    link_->close();
  } else if (presence_ != Presence::Starting) {
    retry();
  }
}

void Session::quit(std::function<void()> done) {
  // Set first, because pass() and starting_node() check it and then start nothing new while the
  // session waits to quit.
  assign(ending_, true, Property::Ending);
  if (!link_) {
    finish_quit(done);
    return;
  }
  const auto id = link_->send(Request{Request::Quit{}});
  if (!id) {
    finish_quit(done);
    return;
  }
  assign(quitting_, std::optional<std::uint64_t>(*id), Property::Quitting);
  const auto deadline = scheduler_.now() + kQuitWait;
  // Acceptance is noticed by polling: receive() clears `quitting_` when the node accepts this
  // request.
  scheduler_.after(kQuitPoll, [this, deadline, done = std::move(done)]() mutable {
    quit_poll(deadline, std::move(done));
  });
}

void Session::quit_poll(std::chrono::nanoseconds deadline, std::function<void()> done) {
  // Only an acceptance clears `quitting_`, so a refusal or a lost link lets the wait run to the
  // deadline. `done` is called in either case.
  if (!quitting_ || scheduler_.now() >= deadline) {
    finish_quit(done);
    return;
  }
  scheduler_.after(kQuitPoll, [this, deadline, done = std::move(done)]() mutable {
    quit_poll(deadline, std::move(done));
  });
}

void Session::finish_quit(const std::function<void()>& done) {
  cancel_loop();
  // A child is still held here only if no link to it went live; that one was started by this app
  // and is stopped with it.
  if (starting_) {
    if (starting_->running()) starting_->terminate();
    starting_.reset();
    changed(Property::Starting);
  }
  if (done) done();
}

void Session::settle(Size size) {
  // Can only shrink; a size equal to or above the current one is ignored.
  if (size < size_) assign(size_, size, Property::Size);
}

void Session::expand() {
  assign(size_, Size::Screen, Property::Size);
}

// ---- Applying messages ----

void Session::receive(const Incoming& incoming) {
  if (const auto* unknown_event = std::get_if<Incoming::UnknownEvent>(&incoming.v)) {
    // An event of an unknown kind still counts in the numbering. Otherwise the next known event
    // would look like a gap and clear the streamed text.
    if (unknown_event->seq > last_seq_) numbered(unknown_event->seq);
    return;
  }
  const auto* message = std::get_if<NodeMessage>(&incoming.v);
  if (message == nullptr) return;
  if (const auto* accepted = std::get_if<NodeMessage::Accepted>(&message->v)) {
    // After its acceptance the first screen answers "back"; once another
    // request is accepted, none does any more.
    back_answer_next_ = std::erase(backs_sent_, accepted->request) > 0;
    awaiting_reply_.reset();
    if (quitting_ == accepted->request)
      assign(quitting_, std::optional<std::uint64_t>(), Property::Quitting);
    if (pending_input_ && pending_input_->id == accepted->request) {
      // The line is cleared only if it still holds what was sent. If "hi" was sent and the user
      // has since typed "hi there", the newer text stays.
      if (input_ == pending_input_->text) assign(input_, std::string(), Property::Input);
      pending_input_.reset();
      changed(Property::PendingInput);
    }
  } else if (const auto* refused = std::get_if<NodeMessage::Refused>(&message->v)) {
    std::erase(backs_sent_, refused->request);
    switch (refused->reason) {
      case wire::Refusal::Busy:
        // The input line keeps its text, so the user can submit it again. The busy flag stays
        // until the next Show event.
        if (pending_input_ && pending_input_->id == refused->request) {
          pending_input_.reset();
          changed(Property::PendingInput);
        }
        assign(busy_, true, Property::Busy);
        break;
      case wire::Refusal::Stale:
        break;
      case wire::Refusal::Protocol:
        set_presence(Presence::Update);
        if (link_) link_->close();
        break;
      case wire::Refusal::Unauthorized:
      case wire::Refusal::Closed:
        // Closing is enough here: drain() finds the link ended and hands over to stream_ended().
        if (link_) link_->close();
        break;
    }
  } else if (const auto* numbered_event = std::get_if<NodeMessage::Event>(&message->v)) {
    // Events the node repeats after Resume have been applied already; applying a Stream event
    // twice would double its text.
    if (numbered_event->seq <= last_seq_) return;
    // Runs before apply(), because a gap clears the streamed text and the piece in this event must
    // be added after that.
    numbered(numbered_event->seq);
    apply(numbered_event->event);
  } else if (const auto* voice = std::get_if<NodeMessage::Voice>(&message->v)) {
    // Voice messages are taken as they come and do not move the event number.
    assign(voice_, voice->voice, Property::Voice);
  }
}

void Session::numbered(std::uint64_t seq) {
  // A gap may have swallowed pieces of the streamed answer.
  if (seq > last_seq_ + 1) assign(streaming_, std::string(), Property::Streaming);
  assign(last_seq_, seq, Property::LastSeq);
}

void Session::apply(const Event& event) {
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        // An event type without a branch here changes nothing, though its number has already been
        // counted.
        if constexpr (std::is_same_v<E, Event::Show>) {
          show(e);
        } else if constexpr (std::is_same_v<E, Event::Stream>) {
          streaming_ += e.text;
          changed(Property::Streaming);
        } else if constexpr (std::is_same_v<E, Event::Working>) {
          work(e);
        } else if constexpr (std::is_same_v<E, Event::VoiceChoice>) {
          assign(voice_choice_, std::optional<wire::VoiceChoice>(e.choice), Property::VoiceChoice);
        } else if constexpr (std::is_same_v<E, Event::Devices>) {
          assign(devices_, std::optional<wire::DeviceState>(e.state), Property::Devices);
        } else if constexpr (std::is_same_v<E, Event::Palette>) {
          assign(palette_, std::optional<Event::Palette>(e), Property::Palette);
        } else if constexpr (std::is_same_v<E, Event::AskSystem>) {
          if (ask_system_) ask_system_(e.permission);
        } else if constexpr (std::is_same_v<E, Event::Update>) {
          assign(update_line_, e.line, Property::Update);
        }
      },
      event.v);
}

std::vector<Draft> Session::keep_typed(NodeView& view) {
  std::vector<Draft> kept;
  std::vector<types::Field>* fields = form_of(view);
  // Without a form there is nothing to fill in, and the remembered texts wait unchanged for a
  // later screen.
  if (fields == nullptr) return kept;
  // A field the node still gives the value the user typed over shows the
  // typed text; one whose value the node changed takes the node's.
  std::erase_if(typed_, [&](const Typed& typed) {
    const auto field = std::ranges::find_if(
        *fields, [&](const types::Field& f) { return f.id.value() == typed.field; });
    // The field is not on this screen, so its text is kept in case it returns.
    if (field == fields->end()) return false;
    // Suppose the user typed "9090" over "8080". If the node sends "8080" again, the field shows
    // "9090" and a draft is kept; if it sends "7070", the typed text is dropped. Secret fields
    // never get a text back.
    if (field->secret || field->value != typed.over) return true;
    field->value = typed.text;
    kept.push_back(Draft{typed.field, typed.text});
    return false;
  });
  return kept;
}

void Session::remember_typed(const std::string& field, const std::string& text) {
  std::string over;
  const auto known =
      std::ranges::find_if(typed_, [&](const Typed& typed) { return typed.field == field; });
  if (known != typed_.end()) {
    // The node's value from the first edit is carried over. The screen may already show the typed
    // text, and reading it from there would take the user's own words for the node's.
    over = std::move(known->over);
    typed_.erase(known);
  } else {
    const types::Field* shown = screen_ ? field_of(*screen_, field) : nullptr;
    // Secret text is not remembered across screens, and a field that is not on show has no node
    // value to compare with.
    if (shown == nullptr || shown->secret) return;
    over = shown->value;
  }
  // Typing the node's own value back leaves nothing to restore, so the entry is gone.
  if (text == over) return;
  typed_.push_back(Typed{field, std::move(over), text});
  // An edited field moves to the end, so the one dropped at the limit is the one left untouched
  // the longest.
  if (typed_.size() > kTypedFields) typed_.erase(typed_.begin());
}

void Session::forget_typed(const std::vector<Draft>& sent) {
  std::erase_if(typed_, [&](const Typed& typed) {
    return std::ranges::any_of(sent, [&](const Draft& d) { return d.field == typed.field; });
  });
}

void Session::show(const Event::Show& show) {
  // Taken before the screen is replaced or cleared below; the feed records under it which screen
  // the turn began on.
  std::optional<std::string> from = screen_ ? screen_->name : std::nullopt;
  // The daemon answers "back" in the turn it is in when it takes the
  // request, which may be newer than the one on show when the user went
  // back; what comes before the answer belongs to its turn.
  const bool back = std::exchange(back_answer_next_, false);
  // act() sends this version along, tying the action to the screen the user saw.
  assign(version_, show.version, Property::Version);
  assign(size_, next_size(size_, show.view, show.size), Property::Size);
  assign(line_, show.view.line, Property::Line);
  assign(actions_, show.view.actions, Property::Actions);
  assign(busy_, false, Property::Busy);
  if (show.turn.id != turn_) {
    assign(turn_, show.turn.id, Property::Turn);
    // The old turn's screen must not stay under a new one, even when the new turn opens with an
    // acknowledgement and brings no screen.
    assign(screen_, std::optional<NodeView>(), Property::Screen);
  }
  // An acknowledgement leaves the drafts and the streamed text alone and only reaches the feed.
  if (show.view.kind == NodeView::Kind::Ack) {
    record(show.view, show.turn, std::move(from), back);
    return;
  }
  // What the user typed and has not sent survives the new screen: its
  // fields show it again and it goes with the screen's next act.
  NodeView view = show.view;
  // Writes into the copy, so that the screen and the feed entry both carry the typed text. The
  // drafts are rebuilt from what still applies, and any others are dropped.
  drafts_ = keep_typed(view);
  assign(screen_, std::optional<NodeView>(view), Property::Screen);
  assign(streaming_, std::string(), Property::Streaming);
  changed(Property::Drafts);
  record(view, show.turn, std::move(from), back);
}

FeedTurn* Session::feed_turn(std::uint64_t id) {
  for (FeedTurn& turn : feed_) {
    // Turn numbers repeat from run to run, so the run has to match too. The pointer holds only
    // until the feed next gains or loses a turn.
    if (turn.id == id && turn.run == run_) return &turn;
  }
  return nullptr;
}

void Session::drop_earlier_runs_showing(const NodeView& view) {
  // A screen without a turn is the daemon's own (its greeting, the first
  // run's steps): a new run shows it afresh at its start, and it takes the
  // place of the one an earlier run left rather than standing twice.
  const auto same = [&](const FeedTurn& turn) {
    if (turn.id != 0 || turn.run == run_ || turn.said) return false;
    if (view.kind == NodeView::Kind::Ack) return !turn.screen && turn.line.text == view.line.text;
    // Screens match by kind and name. Unnamed ones would all look alike, so their line texts have
    // to agree as well.
    return turn.screen && turn.screen->kind == view.kind && turn.screen->name == view.name &&
           (view.name || turn.line.text == view.line.text);
  };
  if (std::erase_if(feed_, same) > 0) changed(Property::Feed);
}

void Session::append_turn(FeedTurn turn) {
  feed_.push_back(std::move(turn));
  if (feed_.size() > kFeedTurns) {
    // The oldest turns go first, which leaves exactly kFeedTurns.
    feed_.erase(feed_.begin(),
                feed_.begin() + static_cast<std::ptrdiff_t>(feed_.size() - kFeedTurns));
  }
  changed(Property::Feed);
}

void Session::record(const NodeView& view, const wire::Turn& turn, std::optional<std::string> from,
                     bool back) {
  if (turn.id == 0 && !back) drop_earlier_runs_showing(view);
  // Looked up after the removal above, which would otherwise leave the pointer naming a shifted or
  // erased entry.
  FeedTurn* existing = feed_turn(turn.id);
  if (existing != nullptr && !back && existing->closed && awaiting_reply_ == turn.id) {
    // The reply the user went back before: the turn takes it, and then
    // keeps it.
    awaiting_reply_.reset();
    existing->apply(view);
    changed(Property::Feed);
    return;
  }
  if (existing != nullptr && (back || existing->closed)) {
    // The answer to "back" shows as the live line alone; the turn keeps
    // its answer, actions and receipt.
    if (!existing->closed) {
      // Suppose turn 5 is still working when "back" is answered. It is closed and noted as
      // awaiting its reply; the next ordinary view of turn 5 is applied once, and later ones are
      // ignored.
      existing->closed = true;
      if (existing->working) awaiting_reply_ = turn.id;
      changed(Property::Feed);
    }
    return;
  }
  if (existing != nullptr) {
    // While the turn is open, each new view replaces what the entry shows instead of adding
    // another entry.
    existing->apply(view);
    changed(Property::Feed);
    return;
  }
  // An answer to "back" in a turn the feed does not hold gets no entry of its own.
  if (back) return;
  FeedTurn added;
  added.id = turn.id;
  added.run = run_;
  added.said = turn.said;
  added.from = std::move(from);
  added.apply(view);
  append_turn(std::move(added));
}

void Session::work(const Event::Working& working) {
  assign(working_, working.active, Property::Working);
  // The turn has finished working, so a later view of it is no longer taken as the missing reply.
  if (!working.active && awaiting_reply_ == working.turn) awaiting_reply_.reset();
  if (FeedTurn* existing = feed_turn(working.turn)) {
    existing->work(working.active, working.stage, scheduler_.wall_now());
    changed(Property::Feed);
    return;
  }
  // An end without a known start leaves nothing to show, and turn 0 gets no working entry.
  // Otherwise the entry is made before any view arrives, and record() fills it in later.
  if (!working.active || working.turn == 0) return;
  FeedTurn added;
  added.id = working.turn;
  added.run = run_;
  added.said = working.said;
  added.from = screen_ ? screen_->name : std::nullopt;
  added.working = true;
  added.stage = working.stage;
  added.began = scheduler_.wall_now();
  append_turn(std::move(added));
}

// ---- Commands ----

bool Session::send(const Request& request) {
  // Reports false without queuing anything when not live. A failed send closes the link so that
  // the loop can replace it. The request id is not passed on, so submit(), back() and quit() send
  // on the link themselves.
  if (presence_ != Presence::Live || !link_) return false;
  if (!link_->send(request)) {
    link_->close();
    return false;
  }
  return true;
}

bool Session::say(std::string_view text, wire::Origin origin) {
  const std::string_view words = trimmed(text);
  if (words.empty()) return false;
  return send(Request{Request::Say{std::string(words), origin}});
}

void Session::set_input(std::string text) {
  // Emptying the line withdraws a submission that was waiting for the link.
  if (trimmed(text).empty()) submit_when_live_ = false;
  assign(input_, std::move(text), Property::Input);
}

void Session::submit() {
  // One typed text is in flight at a time; a second submit does nothing until the first is
  // accepted, refused as busy or cut off.
  if (pending_input_) return;
  if (trimmed(input_).empty()) return;
  if (presence_ != Presence::Live || !link_) {
    // Not lost: the text stays in the line, the presence line says why it
    // waits (waking, reconnecting, cannot start), and it goes once live.
    submit_when_live_ = true;
    return;
  }
  submit_when_live_ = false;
  const auto id = link_->send(Request{Request::Say{input_, wire::Origin::Typed}});
  if (!id) {
    link_->close();
    return;
  }
  // The copy of the text lets receive() tell whether the line has been edited since it was sent.
  pending_input_ = PendingInput{*id, input_};
  changed(Property::PendingInput);
  assign(unconfirmed_, false, Property::Unconfirmed);
}

void Session::act(const std::string& action) {
  if (presence_ != Presence::Live) return;
  // A form may name a field that no "fill" can carry: that act fails before
  // anything goes out, and the draft is dropped, or it would stop every
  // later act of the screen without a word.
  const auto unsendable = std::erase_if(
      drafts_, [](const Draft& d) { return !types::FieldId::try_from(d.field).has_value(); });
  if (unsendable > 0) {
    std::erase_if(typed_,
                  [](const Typed& t) { return !types::FieldId::try_from(t.field).has_value(); });
    changed(Property::Drafts);
    assign(unconfirmed_, true, Property::Unconfirmed);
    return;
  }
  for (const Draft& d : drafts_) {
    auto field = types::FieldId::try_from(d.field);
    // The fills must reach the node before the act that relies on them. If one cannot be sent, the
    // act is held back and the drafts remain.
    if (!field || !send(Request{Request::Fill{std::move(*field), d.value}})) return;
  }
  auto id = types::ActionId::try_from(action);
  if (id && send(Request{Request::Act{std::move(*id), version_}})) {
    // The node has the texts now; what it shows next is its own.
    forget_typed(drafts_);
    drafts_.clear();
    changed(Property::Drafts);
  } else {
    // The drafts are kept, so a later act sends them again.
    assign(unconfirmed_, true, Property::Unconfirmed);
  }
}

void Session::draft(std::string field, std::string value) {
  std::erase_if(drafts_, [&](const Draft& d) { return d.field == field; });
  // Has to run before the moves below, which empty both strings. Only the latest draft of a field
  // is kept.
  remember_typed(field, value);
  drafts_.push_back(Draft{std::move(field), std::move(value)});
  changed(Property::Drafts);
}

void Session::open(wire::Place place) {
  send(Request{Request::Open{place}});
}

void Session::choose(const wire::PaletteItem& item) {
  if (!palette_) return;
  // An entry whose id is no usable identifier is listed, but nothing names it.
  std::expected<types::ActionId, types::IdError> id = item.id.checked();
  if (!id) return;
  // The palette's version goes with the choice, which is why nothing can be chosen before a
  // palette has arrived.
  send(Request{Request::Choose{std::move(*id), palette_->version}});
}

void Session::back() {
  // The surface shrinks at once, even when there is no link to send the request on.
  assign(size_, Size::Rest, Property::Size);
  if (presence_ != Presence::Live || !link_) return;
  const auto id = link_->send(Request{Request::Back{}});
  if (!id) {
    link_->close();
    return;
  }
  // receive() looks for this id: its acceptance marks the next Show event as the answer to "back".
  backs_sent_.push_back(*id);
}

void Session::stop() {
  send(Request{Request::Stop{}});
}

void Session::listen() {
  send(Request{Request::Listen{}});
}

void Session::repeat_answer() {
  send(Request{Request::Repeat{}});
}

void Session::call() {
  // One control both starts and stops: while the voice state shows listening or a viseme it sends
  // Stop, otherwise Listen.
  if (voice_.listening || voice_.viseme) {
    send(Request{Request::Stop{}});
    return;
  }
  if (click_) click_();
  send(Request{Request::Listen{}});
}

void Session::move_file() {
  // Like the requests below, this ignores the result of send(), so without a live link it has no
  // effect.
  send(Request{Request::FileMove{}});
}
void Session::check_external() {
  send(Request{Request::CheckExternal{}});
}
void Session::open_voice() {
  send(Request{Request::VoiceSettings{}});
}
void Session::open_devices() {
  send(Request{Request::Devices{}});
}
void Session::show_pairing_code() {
  send(Request{Request::PairingCode{}});
}
void Session::save_recovery() {
  send(Request{Request::SaveRecovery{}});
}
void Session::set_voice(const wire::VoiceChoice& choice) {
  // `voice_choice_` is not changed here; it follows when the node reports the choice in an event.
  send(Request{Request::SetVoice{choice.cloud, choice.persona}});
}

}  // namespace kova::surface_session
