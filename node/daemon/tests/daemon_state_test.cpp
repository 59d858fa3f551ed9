// The daemon's steps on its state record, without the event loop: the pump,
// and the parts of frame handling that the socket cannot show.
#include "kova/daemon/daemon_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kova/wire/envelope.h"

namespace kova::daemon {
namespace {

class ScriptedNode final : public Node {
 public:
  std::vector<wire::Event> next_events;
  VoiceFrame voice;
  std::string heard;
  int heard_reads = 0;
  std::vector<wire::Request> received;

  std::expected<void, wire::Refusal> send(wire::Request request) override {
    received.push_back(std::move(request));
    return {};
  }
  void poll(std::vector<wire::Event>& outbox) override {
    for (auto& e : next_events) outbox.push_back(std::move(e));
    next_events.clear();
  }
  VoiceFrame voice_frame() override { return voice; }
  std::string heard_text() override {
    ++heard_reads;
    return heard;
  }
  void set_waker(std::function<void()> wake) override { waker = std::move(wake); }
  std::optional<std::chrono::steady_clock::time_point> next_poll_due() override { return due; }
  // A worker's job ends: its events wait for the next poll, and the node
  // wakes the daemon as its channels do.
  void finish_job(std::vector<wire::Event> events) {
    for (auto& e : events) next_events.push_back(std::move(e));
    if (waker) waker();
  }
  std::function<void()> waker;
  // What the node answers when asked for its next poll.
  std::optional<std::chrono::steady_clock::time_point> due =
      std::chrono::steady_clock::time_point::min();
};

struct Harness {
  Harness() {
    auto owned = std::make_unique<ScriptedNode>();
    node = owned.get();
    state.node = std::move(owned);
    state.token = std::string(64, 'a');
    state.node_id = "node";
  }
  // A connection in `stage`; its queued frames are read with sent().
  std::uint64_t connect(ConnectionStage stage) {
    links.push_back(std::make_shared<ConnectionLink>());
    const std::uint64_t id = *state.connections.admit(links.back());
    state.connections.set_stage(id, stage);
    return id;
  }
  // The bodies queued for connection `id` (1-based admission order) so far.
  std::vector<std::string> sent(std::size_t index) {
    std::vector<std::string> out;
    while (auto frame = links[index]->take()) {
      const std::string_view payload = frame->payload();
      constexpr std::string_view kHead = R"({"version":2,"body":)";
      out.emplace_back(payload.substr(kHead.size(), payload.size() - kHead.size() - 1));
    }
    return out;
  }

  DaemonState state;
  ScriptedNode* node = nullptr;
  std::vector<std::shared_ptr<ConnectionLink>> links;
};

wire::Event stream(std::string text) {
  return wire::Event{wire::Event::Stream{.text = std::move(text)}};
}

wire::Event devices_with_key() {
  wire::Event::Devices devices;
  devices.state.line = "line";
  devices.state.recovery_seed = "secret words";
  return wire::Event{std::move(devices)};
}

TEST(Pump, AnUnchangedVoiceAndNoEventsSendNothing) {
  Harness h;
  h.connect(ConnectionStage::Live);
  pump_node(h.state);
  EXPECT_TRUE(h.sent(0).empty());
  EXPECT_EQ(h.node->heard_reads, 0);  // not listening: the heard text is not read
}

TEST(Pump, EventsGoToLiveConnectionsOnlyNumberedInOrder) {
  Harness h;
  h.connect(ConnectionStage::Live);
  h.connect(ConnectionStage::Greeted);
  h.connect(ConnectionStage::New);
  h.node->next_events = {stream("a"), stream("b")};
  pump_node(h.state);
  EXPECT_EQ(h.sent(0), (std::vector<std::string>{
                           R"({"kind":"event","seq":1,"event":{"kind":"stream","text":"a"}})",
                           R"({"kind":"event","seq":2,"event":{"kind":"stream","text":"b"}})"}));
  EXPECT_TRUE(h.sent(1).empty());
  EXPECT_TRUE(h.sent(2).empty());
  EXPECT_EQ(h.state.events.last_seq(), 2u);
}

TEST(Pump, TheRecoveryKeyReachesOnlyTheConnectionsLiveNow) {
  Harness h;
  h.connect(ConnectionStage::Live);
  h.node->next_events = {devices_with_key()};
  pump_node(h.state);
  const auto live = h.sent(0);
  ASSERT_EQ(live.size(), 1u);
  EXPECT_NE(live[0].find(R"("recoverySeed":"secret words")"), std::string::npos) << live[0];
  for (const std::uint64_t after : {0, 7}) {  // from the ring, and the snapshot
    const auto kept = h.state.events.since(after);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].payload().find("secret"), std::string_view::npos);
    EXPECT_NE(kept[0].payload().find(R"("recoverySeed":null)"), std::string_view::npos);
  }
}

TEST(Pump, AnEventTooLongForAFrameTakesNoNumber) {
  Harness h;
  h.connect(ConnectionStage::Live);
  h.node->next_events = {stream(std::string(kMaxFrameLen, 'x')), stream("next")};
  pump_node(h.state);
  EXPECT_EQ(h.sent(0), std::vector<std::string>{
                           R"({"kind":"event","seq":1,"event":{"kind":"stream","text":"next"}})"});
  EXPECT_EQ(h.state.events.last_seq(), 1u);
}

TEST(Pump, AVoiceChangeIsSentOnceAfterTheEventsAndSetsThePace) {
  Harness h;
  h.connect(ConnectionStage::Live);
  h.node->voice.listening = true;
  h.node->heard = "слышу";
  h.node->next_events = {stream("a")};
  pump_node(h.state);
  EXPECT_EQ(
      h.sent(0),
      (std::vector<std::string>{
          R"({"kind":"event","seq":1,"event":{"kind":"stream","text":"a"}})",
          R"({"kind":"voice","voice":{"listening":true,"hearing":false,"viseme":null,"level":0,"pausing":false,"unclear":false,"heard":"слышу"}})"}));
  EXPECT_TRUE(pump_fast(h.state));
  pump_node(h.state);
  EXPECT_TRUE(h.sent(0).empty());

  struct Case {
    std::string name;
    VoiceFrame voice;
    bool working;
    bool fast;
  };
  VoiceFrame hearing;
  hearing.hearing = true;
  VoiceFrame viseme;
  viseme.viseme = 0;
  VoiceFrame loud_but_idle;
  loud_but_idle.level = 200;
  loud_but_idle.pausing = true;
  loud_but_idle.unclear = true;
  const std::vector<Case> cases = {
      {"idle", {}, false, false},        {"hearing", hearing, false, true},
      {"viseme 0", viseme, false, true}, {"level, pausing, unclear", loud_but_idle, false, false},
      {"working", {}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h.node->voice = c.voice;
    wire::Event::Working working;
    working.active = c.working;
    h.node->next_events.push_back(wire::Event{working});
    pump_node(h.state);
    EXPECT_EQ(pump_fast(h.state), c.fast);
  }
}

// The main loop's turns on a virtual clock, as the event loop runs them:
// a pump, then a pause until next_pump_at, which a frame that set work
// going or the node's wake-up ends early.
TEST(Pump, AReplyIsWrittenInThePumpTurnItsJobResultArrivesIn) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  Harness h;
  h.node->set_waker([&h] { h.state.node_woke = true; });  // what the server's wake-up does
  const std::uint64_t id = h.connect(ConnectionStage::Live);
  const Clock::time_point start{};

  // Idle: the last pump was 40 ms ago and the slow pause runs.
  pump_node(h.state);
  EXPECT_EQ(next_pump_at(h.state, start - 40ms), start + 110ms);

  // A typed request at 0 sets a job going: the pump in the frame's step
  // shows "working", and the pause begun is cut to the fast one.
  wire::Event::Working working;
  working.active = true;
  h.node->next_events.push_back(wire::Event{working});
  const std::string say = wire::write_client_envelope(wire::ClientMessage{
      .id = 4,
      .request =
          wire::Request{wire::Request::Say{.text = "купи хлеб", .origin = wire::Origin::Typed}}});
  ASSERT_TRUE(handle_frame(h.state, id, say));
  ASSERT_TRUE(pump_fast(h.state));
  pump_node(h.state);  // the turn the cut pause gives
  EXPECT_EQ(next_pump_at(h.state, start), start + 16ms);
  (void)h.sent(0);

  // The job's result arrives 6 ms in: the next turn is at once.
  wire::Event::Working idle;
  h.node->finish_job({stream("Записал."), wire::Event{idle}});
  const Clock::time_point arrived = start + 6ms;
  EXPECT_LE(next_pump_at(h.state, start), arrived);
  pump_node(h.state);
  const std::vector<std::string> sent = h.sent(0);
  ASSERT_FALSE(sent.empty());
  EXPECT_NE(sent.front().find("Записал."), std::string::npos) << sent.front();
  // And the loop slows down again.
  EXPECT_EQ(next_pump_at(h.state, arrived), arrived + 150ms);
}

TEST(HandleFrame, QuitIsAnsweredAndOnlySetsTheStopFlag) {
  Harness h;
  const std::uint64_t id = h.connect(ConnectionStage::Greeted);
  const std::string quit = wire::write_client_envelope(
      wire::ClientMessage{.id = 3, .request = wire::Request{wire::Request::Quit{}}});
  EXPECT_TRUE(handle_frame(h.state, id, quit));
  EXPECT_TRUE(h.state.stop_requested);
  EXPECT_EQ(h.sent(0), std::vector<std::string>{R"({"kind":"accepted","request":3})"});
  EXPECT_TRUE(h.node->received.empty());
}

TEST(HandleFrame, AFrameForARemovedConnectionClosesWithoutAReply) {
  Harness h;
  const std::uint64_t id = h.connect(ConnectionStage::Live);
  h.state.connections.remove(id);
  const std::string say = wire::write_client_envelope(wire::ClientMessage{
      .id = 3,
      .request = wire::Request{wire::Request::Say{.text = "x", .origin = wire::Origin::Typed}}});
  EXPECT_FALSE(handle_frame(h.state, id, say));
  EXPECT_TRUE(h.sent(0).empty());
  EXPECT_TRUE(h.node->received.empty());
}

// A "say" whose text fills the largest frame reaches the node byte for
// byte, escapes decoded; the same frame with one bad byte or cut short is
// still refused, and nothing reaches the node.
TEST(HandleFrame, TheLongestSayReachesTheNodeWholeAndBrokenOnesAreRefused) {
  const std::string tail = "«купи хлеб»\n\"ещё\"\\";
  const std::string empty = wire::write_client_envelope(wire::ClientMessage{
      .id = 9,
      .request = wire::Request{wire::Request::Say{.text = "", .origin = wire::Origin::Typed}}});
  // Each of the tail's four escaped characters takes one byte more.
  const std::string text = std::string(kMaxFrameLen - empty.size() - tail.size() - 4, 'a') + tail;
  const std::string longest = wire::write_client_envelope(wire::ClientMessage{
      .id = 9,
      .request = wire::Request{wire::Request::Say{.text = text, .origin = wire::Origin::Typed}}});
  ASSERT_EQ(longest.size(), kMaxFrameLen);
  std::string bad_byte = longest;
  bad_byte[bad_byte.size() / 2] = '\xff';
  struct Case {
    std::string name;
    std::string payload;
    bool kept;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {"whole", longest, true, R"({"kind":"accepted","request":9})"},
      {"a byte that is not UTF-8", bad_byte, false,
       R"({"kind":"refused","request":0,"reason":"protocol"})"},
      {"cut short", longest.substr(0, longest.size() - 1), false,
       R"({"kind":"refused","request":0,"reason":"protocol"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    const std::uint64_t id = h.connect(ConnectionStage::Live);
    EXPECT_EQ(handle_frame(h.state, id, c.payload), c.kept);
    EXPECT_EQ(h.sent(0), std::vector<std::string>{c.reply});
    if (!c.kept) {
      EXPECT_TRUE(h.node->received.empty());
      continue;
    }
    ASSERT_EQ(h.node->received.size(), 1u);
    const auto* say = std::get_if<wire::Request::Say>(&h.node->received[0].v);
    ASSERT_NE(say, nullptr);
    EXPECT_TRUE(say->text == text) << "a text of " << say->text.size() << " bytes";
  }
}

TEST(Greeting, TheTokenIsComparedOverItsWholeLength) {
  const std::string token(64, 'c');
  struct Case {
    std::string name;
    std::string other;
    bool equal;
  };
  std::string first = token;
  first[0] = 'd';
  std::string last = token;
  last[63] = 'd';
  const std::vector<Case> cases = {
      {"same", token, true},
      {"first byte differs", first, false},
      {"last byte differs", last, false},
      {"shorter", token.substr(1), false},
      {"longer", token + "c", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(constant_time_equal(c.other, token), c.equal);
  }
}

}  // namespace
}  // namespace kova::daemon

namespace kova::daemon {
namespace {

// The pause at rest follows the node's own next moment, on a virtual clock:
// none means no pump until a wake-up, and the slow pause is the shortest.
TEST(Pump, ThePauseAtRestLastsUntilTheNodesNextPollFallsDue) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point last = Clock::time_point{} + 1h;
  struct Case {
    const char* what;
    std::optional<Clock::time_point> due;
    bool working;
    bool woke;
    Clock::time_point next;
  };
  const Case cases[] = {
      {"waits for its waker alone", std::nullopt, false, false, Clock::time_point::max()},
      {"a timer 3 s on", last + 3s, false, false, last + 3s},
      {"a timer sooner than the slow pause", last + 20ms, false, false, last + 150ms},
      {"a timer already past", last - 5s, false, false, last + 150ms},
      {"polled at the pace", Clock::time_point::min(), false, false, last + 150ms},
      {"work under way", std::nullopt, true, false, last + 16ms},
      {"woken", std::nullopt, false, true, last},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    h.node->due = c.due;
    if (c.working) {
      wire::Event::Working working;
      working.active = true;
      h.node->next_events.push_back(wire::Event{working});
    }
    pump_node(h.state);
    if (c.woke) h.state.node_woke = true;
    EXPECT_EQ(next_pump_at(h.state, last), c.next);
  }
}

}  // namespace
}  // namespace kova::daemon
