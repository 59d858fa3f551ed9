/*
 * Stands in for a real node in the end-to-end tests and is steered by the text of Say requests.
 * send refuses a request, traces it or passes its text to say, which queues events in pending_ or
 * changes the node's state. The events reach the daemon only when poll moves them to its outbox,
 * together with at most one tick. If a trace file is given, several kinds of request and the
 * node's destruction leave a line in it.
 */
#include "test_node.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>
#include <variant>

#include "kova/daemon/frame.h"
#include "kova/json/value.h"
#include "kova/wire/client.h"

namespace kova::daemon::testnode {
namespace {

// The version is fixed at 1, the one that send accepts for Act and Choose.
wire::Event show(std::uint64_t turn, wire::NodeView::Kind kind, std::string text) {
  wire::Event::Show shown;
  shown.view.kind = kind;
  shown.view.line.text = std::move(text);
  shown.version = 1;
  shown.size = wire::Size::Reply;
  shown.turn.id = turn;
  return wire::Event{std::move(shown)};
}

wire::Event stream(std::string text) {
  return wire::Event{wire::Event::Stream{.text = std::move(text)}};
}

// The "show" or "update" event of $KOVA_TESTNODE_SCREENS/NAME.json, read
// as the app reads it; nothing when the file is missing or unreadable or
// holds another kind of event.
std::optional<wire::Event> scripted_screen(const std::string& name) {
  const char* folder = std::getenv("KOVA_TESTNODE_SCREENS");
  if (folder == nullptr || *folder == '\0' || name.empty()) return std::nullopt;
  std::ifstream in(std::filesystem::path(folder) / (name + ".json"), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  // The file holds only the event, so it is wrapped in a message with a made-up sequence number
  // for read_incoming to accept. Malformed text in the file makes the whole message fail to parse,
  // which gives nothing.
  const auto value = json::parse_json(R"({"kind":"event","seq":1,"event":)" + text.str() + "}");
  if (!value) return std::nullopt;
  const auto incoming = wire::read_incoming(*value);
  if (!incoming) return std::nullopt;
  const auto* message = std::get_if<wire::NodeMessage>(&incoming->v);
  if (message == nullptr) return std::nullopt;
  const auto* event = std::get_if<wire::NodeMessage::Event>(&message->v);
  if (event == nullptr || (!std::holds_alternative<wire::Event::Show>(event->event.v) &&
                           !std::holds_alternative<wire::Event::Update>(event->event.v))) {
    return std::nullopt;
  }
  return event->event;
}

}  // namespace

// The file is opened and closed on each call, so a line has left the stream's buffer when this
// returns, and earlier lines are kept.
void append_line(const std::filesystem::path& file, const std::string& line) {
  std::ofstream out(file, std::ios::app);
  out << line << '\n';
}

TestNode::TestNode(std::optional<std::filesystem::path> trace, std::filesystem::path door)
    : trace_(std::move(trace)), door_(std::move(door)) {}

// Records whether the door file still exists at the moment the node is released, which is how a
// test sees the order of the stop. The error_code overload keeps a failed check from throwing out
// of a destructor.
TestNode::~TestNode() {
  if (!trace_) return;
  std::error_code error;
  const bool present = std::filesystem::exists(door_, error);
  append_line(*trace_, present ? "node released, door present" : "node released, door gone");
}

// A request holds one alternative, so at most one of these branches applies. Kinds without a
// branch are accepted with no effect.
std::expected<void, wire::Refusal> TestNode::send(wire::Request request) {
  if (const auto* say_request = std::get_if<wire::Request::Say>(&request.v)) {
    // Refused before say() runs, so nothing is queued and the turn does not advance.
    if (say_request->text == "busy") return std::unexpected(wire::Refusal::Busy);
    say(say_request->text);
    return {};
  }
  if (const auto* fill = std::get_if<wire::Request::Fill>(&request.v)) {
    if (trace_) append_line(*trace_, "fill " + fill->field.value() + " " + fill->value);
  }
  if (const auto* act = std::get_if<wire::Request::Act>(&request.v)) {
    // Checked before tracing, so a stale request leaves no line.
    if (act->version != 1) return std::unexpected(wire::Refusal::Stale);
    if (trace_) append_line(*trace_, "act " + act->action.value());
  }
  if (const auto* choose = std::get_if<wire::Request::Choose>(&request.v)) {
    if (choose->version != 1) return std::unexpected(wire::Refusal::Stale);
    if (trace_) append_line(*trace_, "choose " + choose->item.value());
  }
  if (trace_ && std::holds_alternative<wire::Request::Listen>(request.v)) {
    append_line(*trace_, "listen");
  }
  if (trace_ && std::holds_alternative<wire::Request::Stop>(request.v)) {
    append_line(*trace_, "stop");
  }
  if (trace_ && std::holds_alternative<wire::Request::Repeat>(request.v)) {
    append_line(*trace_, "repeat");
  }
  return {};
}

// The first word selects the command and the others are its arguments. An unknown command queues
// nothing, yet send still accepts the request.
void TestNode::say(const std::string& text) {
  std::istringstream words(text);
  std::string command;
  words >> command;
  if (command == "ok") {
    ++turn_;
    // Acknowledgement and answer carry the same new turn number.
    pending_.push_back(show(turn_, wire::NodeView::Kind::Ack, "Принято"));
    pending_.push_back(show(turn_, wire::NodeView::Kind::Answer, "Готово"));
  } else if (command == "stream") {
    std::uint64_t count = 0;
    std::size_t size = 0;
    words >> count >> size;
    for (std::uint64_t i = 1; i <= count; ++i) {
      std::string body = std::to_string(i);
      // Pads and never cuts: "stream 2 4" gives "1..." and "2...", while a size below the number's
      // own length leaves just the number.
      if (body.size() < size) body.append(size - body.size(), '.');
      pending_.push_back(stream(std::move(body)));
    }
  } else if (command == "tick") {
    // Sets how many of the coming polls add a tick; a new number replaces what was left of the old
    // one.
    words >> ticks_left_;
  } else if (command == "turn") {
    std::uint64_t turn = 0;
    std::string kind;
    words >> turn >> kind;
    // Uses the turn number given in the command and leaves turn_ alone, so a test can address
    // turns in any order.
    pending_.push_back(
        show(turn, kind == "ack" ? wire::NodeView::Kind::Ack : wire::NodeView::Kind::Answer,
             kind + " " + std::to_string(turn)));
  } else if (command == "working") {
    std::string state;
    words >> state;
    pending_.push_back(wire::Event{wire::Event::Working{
        .active = state == "on", .turn = turn_, .said = std::nullopt, .stage = std::nullopt}});
  } else if (command == "voice") {
    std::string state;
    words >> state;
    // Starts from a default frame, so flags of an earlier voice command do not linger; a state not
    // named below, such as "off", leaves it at that.
    voice_ = VoiceFrame{};
    if (state == "on") {
      voice_.listening = true;
      voice_.viseme = 3;
    } else if (state == "unclear" || state == "pausing") {
      voice_.listening = true;
      voice_.unclear = state == "unclear";
      voice_.pausing = state == "pausing";
    }
  } else if (command == "heard") {
    // Skips the six characters of "heard " and takes the rest as it is, because reading word by
    // word would lose its spacing.
    heard_ = text.size() > 6 ? text.substr(6) : std::string();
  } else if (command == "devices") {
    ++devices_sent_;
    wire::Event::Devices devices;
    devices.state.status = wire::DeviceState::Status::Waiting;
    devices.state.line = "Ждём подтверждения";
    devices.state.code = "123-456";
    // Numbered so that repeated devices events can be told apart: seed-1, then seed-2.
    devices.state.recovery_seed = "seed-" + std::to_string(devices_sent_);
    pending_.push_back(wire::Event{std::move(devices)});
  } else if (command == "palette") {
    pending_.push_back(wire::Event{wire::Event::Palette{.version = 1, .now = {}, .can = {}}});
  } else if (command == "choice") {
    pending_.push_back(wire::Event{wire::Event::VoiceChoice{
        .choice = wire::VoiceChoice{.cloud = true, .persona = wire::Persona::Roderi}}});
  } else if (command == "ask") {
    pending_.push_back(
        wire::Event{wire::Event::AskSystem{.permission = wire::SystemAsk::Calendar}});
  } else if (command == "screen") {
    std::string name;
    words >> name;
    if (auto shown = scripted_screen(name)) {
      // Read before the event is moved into the queue. A Show makes its turn the current one,
      // which a later "working" then reports; an Update leaves the turn as it was.
      if (const auto* show = std::get_if<wire::Event::Show>(&shown->v)) turn_ = show->turn.id;
      pending_.push_back(std::move(*shown));
    }
  } else if (command == "big") {
    // The text alone fills the limit, so the JSON around it makes the event too long for a frame.
    // The short event after it lets a test see what still arrives.
    pending_.push_back(stream(std::string(kMaxFrameLen, 'x')));
    pending_.push_back(stream("after big"));
  }
}

void TestNode::poll(std::vector<wire::Event>& outbox) {
  for (wire::Event& event : pending_) outbox.push_back(std::move(event));
  // Moving the events out leaves empty shells in the vector, which the next poll would otherwise
  // hand over again.
  pending_.clear();
  if (ticks_left_ > 0) {
    --ticks_left_;
    // After "tick 3" the next three polls add "tick 1" to "tick 3", behind any queued events. The
    // numbering goes on over later tick commands.
    outbox.push_back(stream("tick " + std::to_string(++ticks_sent_)));
  }
}

}  // namespace kova::daemon::testnode
