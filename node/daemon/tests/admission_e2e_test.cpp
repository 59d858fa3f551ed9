// Admission, undecodable input, replies and replay, spoken to the real
// daemon program over its socket.
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "daemon_fixture.h"
#include "kova/daemon/connection_table.h"
#include "kova/daemon/daemon.h"
#include "kova/daemon/frame.h"

namespace kova::daemon::testing {
namespace {

TEST_F(DaemonTest, BeforeHelloEveryRequestIsUnauthorizedAndCloses) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::vector<std::pair<std::string, wire::Request>> cases = {
      {"say", say("ok")},
      {"resume", resume(0)},
      {"quit", quit()},
  };
  for (const auto& [name, request] : cases) {
    SCOPED_TRACE(name);
    Client client(door_.address);
    client.send(7, request);
    EXPECT_EQ(client.next(), R"({"kind":"refused","request":7,"reason":"unauthorized"})");
    EXPECT_EQ(client.next(), "<end of stream>");
  }
  // "quit" before hello stopped nothing.
  EXPECT_EQ(daemon_->wait_exit(std::chrono::milliseconds(0)), std::nullopt);
  EXPECT_EQ(quit_daemon(), 0);
}

TEST_F(DaemonTest, HelloIsJudgedByProtocolThenToken) {
  ASSERT_NO_FATAL_FAILURE(start());
  std::string last_changed = door_.token;
  last_changed.back() = last_changed.back() == '0' ? '1' : '0';
  std::string first_changed = door_.token;
  first_changed.front() = first_changed.front() == '0' ? '1' : '0';
  std::string upper = door_.token;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string name;
    std::string token;
    std::uint32_t protocol;
    std::string reply;  // empty: welcome
  };
  const std::vector<Case> cases = {
      {"one character short", door_.token.substr(0, 63), 2, "unauthorized"},
      {"last character differs", last_changed, 2, "unauthorized"},
      {"first character differs", first_changed, 2, "unauthorized"},
      {"upper case", upper, 2, "unauthorized"},
      {"empty", "", 2, "unauthorized"},
      {"protocol 3", door_.token, 3, "protocol"},
      {"protocol 0", door_.token, 0, "protocol"},
      {"protocol 3 and a wrong token", "", 3, "protocol"},
      {"protocol 1", door_.token, 1, ""},
      {"protocol 2", door_.token, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Client client(door_.address);
    client.send(4, hello(c.token, c.protocol));
    if (c.reply.empty()) {
      EXPECT_EQ(client.next(),
                R"({"kind":"welcome","protocol":2,"node":")" + door_.node + R"(","last":0})");
      client.send(5, say("anything"));
      EXPECT_EQ(client.next(), R"({"kind":"accepted","request":5})");
    } else {
      EXPECT_EQ(client.next(), R"({"kind":"refused","request":4,"reason":")" + c.reply + R"("})");
      EXPECT_EQ(client.next(), "<end of stream>");
    }
  }
  EXPECT_EQ(quit_daemon(), 0);
}

TEST_F(DaemonTest, UndecodableInputIsRefusedAsProtocolWithRequestZeroAndCloses) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"invalid UTF-8", std::string("{\"version\":2,\"body\":\xff}")},
      {"not JSON", "not json"},
      {"envelope version 3", R"({"version":3,"body":{"id":1,"request":{"kind":"back"}}})"},
      {"empty payload", ""},
      {"kind in capitals", R"({"version":2,"body":{"id":1,"request":{"kind":"Say"}}})"},
      {"unknown key in the message",
       R"({"version":2,"body":{"id":1,"request":{"kind":"back"},"x":1}})"},
  };
  for (const bool greeted_first : {false, true}) {
    for (const auto& [name, payload] : cases) {
      SCOPED_TRACE(name + (greeted_first ? " after hello" : " before hello"));
      Client client = greeted_first ? greeted() : Client(door_.address);
      client.send_frame(payload);
      EXPECT_EQ(client.next(), R"({"kind":"refused","request":0,"reason":"protocol"})");
      EXPECT_EQ(client.next(), "<end of stream>");
    }
  }
  EXPECT_EQ(quit_daemon(), 0);
}

TEST_F(DaemonTest, ASecondHelloIsRefusedAndTheConnectionKeepsWorking) {
  ASSERT_NO_FATAL_FAILURE(start());
  Client client = greeted();
  client.send(2, hello(door_.token));
  EXPECT_EQ(client.next(), R"({"kind":"refused","request":2,"reason":"protocol"})");
  client.send(3, say("ok"));
  EXPECT_EQ(client.next(), R"({"kind":"accepted","request":3})");
  EXPECT_EQ(quit_daemon(), 0);
}

TEST_F(DaemonTest, NodeAnswersReachTheClientWithTheRequestId) {
  ASSERT_NO_FATAL_FAILURE(start());
  Client client = greeted();
  client.send(18446744073709551615ULL, say("busy"));
  EXPECT_EQ(client.next(), R"({"kind":"refused","request":18446744073709551615,"reason":"busy"})");
  client.send(0, say("ok"));
  EXPECT_EQ(client.next(), R"({"kind":"accepted","request":0})");
  EXPECT_EQ(quit_daemon(), 0);
}

TEST_F(DaemonTest, AGreetedClientGetsEventsOnlyAfterResume) {
  ASSERT_NO_FATAL_FAILURE(start());
  Client client = greeted();
  client.send(2, say("ok"));
  EXPECT_EQ(client.next(), R"({"kind":"accepted","request":2})");
  client.send(3, say("stream 1"));
  // Had the two screens of "ok" been sent to this connection, they would
  // stand before this reply.
  EXPECT_EQ(client.next(), R"({"kind":"accepted","request":3})");
  client.send(4, resume(0));
  EXPECT_EQ(client.next(), R"({"kind":"accepted","request":4})");
  EXPECT_EQ(seq_of(client.next()), 1u);
  EXPECT_EQ(seq_of(client.next()), 2u);
  EXPECT_EQ(client.next(), R"({"kind":"event","seq":3,"event":{"kind":"stream","text":"1"}})");
  EXPECT_EQ(
      client.next(),
      R"({"kind":"voice","voice":{"listening":false,"hearing":false,"viseme":null,"level":0,"pausing":false,"unclear":false}})");
  // Live now: the next event arrives after the reply to its request.
  client.send(5, say("stream 1"));
  EXPECT_EQ(client.next(), R"({"kind":"accepted","request":5})");
  EXPECT_EQ(client.next(), R"({"kind":"event","seq":4,"event":{"kind":"stream","text":"1"}})");
  EXPECT_EQ(quit_daemon(), 0);
}

TEST_F(DaemonTest, ResumeReplaysExactlyWhatTheClientMissed) {
  ASSERT_NO_FATAL_FAILURE(start());
  {
    Client first = live(0);
    first.send(3, say("stream 10"));
    EXPECT_EQ(first.next(), R"({"kind":"accepted","request":3})");
    for (std::uint64_t seq = 1; seq <= 7; ++seq) EXPECT_EQ(seq_of(first.next()), seq);
    // Applied up to 7, then gone.
  }
  {
    Client other = greeted();
    other.send(3, say("stream 5"));
    EXPECT_EQ(other.next(), R"({"kind":"accepted","request":3})");
  }
  std::vector<std::string> replayed;
  Client again = live(7, &replayed);
  std::vector<std::uint64_t> seqs;
  for (const std::string& frame : replayed) seqs.push_back(seq_of(frame));
  EXPECT_EQ(seqs, (std::vector<std::uint64_t>{8, 9, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(replayed.front(), R"({"kind":"event","seq":8,"event":{"kind":"stream","text":"8"}})");

  // Counting up to the newest: nothing to replay.
  replayed.clear();
  Client current = live(15, &replayed);
  EXPECT_TRUE(replayed.empty());
  // A number from another run: the snapshot, which holds no stream events.
  replayed.clear();
  Client stranger = live(16, &replayed);
  EXPECT_TRUE(replayed.empty());
  EXPECT_EQ(quit_daemon(), 0);
}

TEST_F(DaemonTest, ATooOldResumeGetsTheSnapshotWithoutTheRecoveryKey) {
  ASSERT_NO_FATAL_FAILURE(start());
  Client watcher = live(0);
  struct Step {
    std::string text;
    int events;
  };
  std::vector<std::string> live_frames;
  for (const Step& step :
       std::vector<Step>{{"ok", 2}, {"devices", 1}, {"working on", 1}, {"stream 300", 300}}) {
    watcher.send(3, say(step.text));
    EXPECT_EQ(watcher.next(), R"({"kind":"accepted","request":3})");
    for (int i = 0; i < step.events; ++i) live_frames.push_back(watcher.next());
  }
  ASSERT_EQ(live_frames.size(), 304u);
  EXPECT_EQ(seq_of(live_frames.back()), 304u);
  // seq 1 ack, 2 answer, 3 devices, 4 working, then the streams.
  EXPECT_NE(live_frames[2].find(R"("recoverySeed":"seed-1")"), std::string::npos) << live_frames[2];

  std::vector<std::string> replayed;
  Client late = live(10, &replayed);
  ASSERT_EQ(replayed.size(), 3u);
  EXPECT_EQ(seq_of(replayed[0]), 2u);
  EXPECT_NE(replayed[0].find(R"("kind":"answer")"), std::string::npos);
  EXPECT_EQ(seq_of(replayed[1]), 3u);
  EXPECT_EQ(
      replayed[1],
      R"({"kind":"event","seq":3,"event":{"kind":"devices","state":{"status":"waiting","line":"Ждём подтверждения","code":"123-456","recoverySeed":null,"devices":[]}}})");
  EXPECT_EQ(seq_of(replayed[2]), 4u);
  EXPECT_NE(replayed[2].find(R"("kind":"working","active":true)"), std::string::npos);
  EXPECT_EQ(quit_daemon(), 0);
}

TEST_F(DaemonTest, AnEventTooLongForAFrameIsDroppedWithoutAGap) {
  ASSERT_NO_FATAL_FAILURE(start());
  Client client = live(0);
  client.send(3, say("stream 1"));
  EXPECT_EQ(client.next(), R"({"kind":"accepted","request":3})");
  EXPECT_EQ(seq_of(client.next()), 1u);
  client.send(4, say("big"));
  EXPECT_EQ(client.next(), R"({"kind":"accepted","request":4})");
  EXPECT_EQ(client.next(),
            R"({"kind":"event","seq":2,"event":{"kind":"stream","text":"after big"}})");
  EXPECT_EQ(quit_daemon(), 0);
}

TEST_F(DaemonTest, AVoiceChangeSendsOneUnnumberedVoiceMessage) {
  ASSERT_NO_FATAL_FAILURE(start());
  Client client = live(0);
  client.send(3, say("voice on"));
  EXPECT_EQ(client.next(), R"({"kind":"accepted","request":3})");
  EXPECT_EQ(
      client.next(),
      R"({"kind":"voice","voice":{"listening":true,"hearing":false,"viseme":3,"level":0,"pausing":false,"unclear":false}})");
  client.send(4, say("heard привет"));
  EXPECT_EQ(client.next(), R"({"kind":"accepted","request":4})");
  EXPECT_EQ(
      client.next(),
      R"({"kind":"voice","voice":{"listening":true,"hearing":false,"viseme":3,"level":0,"pausing":false,"unclear":false,"heard":"привет"}})");
  // Nothing changed: the next frame is the reply and the event after it.
  client.send(5, say("stream 1"));
  EXPECT_EQ(client.next(), R"({"kind":"accepted","request":5})");
  EXPECT_EQ(client.next(), R"({"kind":"event","seq":1,"event":{"kind":"stream","text":"1"}})");
  EXPECT_EQ(quit_daemon(), 0);
}

TEST_F(DaemonTest, WithEightGreetedTheNinthConnectionIsBusyAndAFreedPlaceIsTakenAgain) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Eight connections that said hello hold all places.
  std::vector<Client> held;
  for (std::size_t i = 0; i < kMaxConnections; ++i) held.push_back(greeted());
  Client ninth(door_.address);
  EXPECT_EQ(ninth.next(), R"({"kind":"refused","request":0,"reason":"busy"})");
  EXPECT_EQ(ninth.next(), "<end of stream>");

  // The others are unaffected.
  held[3].send(2, say("ok"));
  EXPECT_EQ(held[3].next(), R"({"kind":"accepted","request":2})");

  // Once one has gone, a newcomer gets in (the daemon may need a moment to
  // see the close; each refused try costs it nothing).
  held[0].close();
  bool admitted = false;
  const auto deadline = Clock::now() + kWait;
  while (!admitted && Clock::now() < deadline) {
    Client newcomer(door_.address);
    newcomer.send(1, hello(door_.token));
    admitted = newcomer.next().starts_with(R"({"kind":"welcome")");
  }
  EXPECT_TRUE(admitted);

  held[3].send(3, quit());
  EXPECT_EQ(held[3].next(), R"({"kind":"accepted","request":3})");
  EXPECT_EQ(daemon_->wait_exit(), 0);
  // Every connection is closed at the stop.
  for (std::size_t i = 1; i < held.size(); ++i) EXPECT_TRUE(held[i].drain_to_eof()) << i;
}

// Connections that say nothing never keep out one that says hello: while a
// silent one holds a place, a newcomer is let in to say hello, and its hello
// takes the place of the oldest silent connection, which is closed without
// a reply. With every place held by a greeted client, a hello is busy.
TEST_F(DaemonTest, AHelloTakesThePlaceOfTheOldestSilentConnection) {
  ASSERT_NO_FATAL_FAILURE(start());
  Client first = greeted();
  std::vector<Client> silent;
  // Taken in the order they connect, so their age is their order.
  for (std::size_t i = 1; i < kMaxConnections; ++i) silent.emplace_back(door_.address);
  std::vector<Client> newcomers;
  for (std::size_t i = 0; i < silent.size(); ++i) {
    SCOPED_TRACE(i);
    Client newcomer(door_.address);
    ASSERT_TRUE(newcomer.greet(door_.token));
    EXPECT_EQ(silent[i].next(), "<end of stream>");
    if (i + 1 < silent.size()) {
      EXPECT_EQ(silent[i + 1].next(std::chrono::milliseconds(50)), "<nothing within the wait>");
    }
    newcomers.push_back(std::move(newcomer));
  }
  // Now all eight have said hello.
  Client late(door_.address);
  late.send(9, hello(door_.token));
  EXPECT_EQ(late.next(), R"({"kind":"refused","request":0,"reason":"busy"})");
  first.send(2, say("ok"));
  EXPECT_EQ(first.next(), R"({"kind":"accepted","request":2})");
  newcomers.back().send(3, say("ok"));
  EXPECT_EQ(newcomers.back().next(), R"({"kind":"accepted","request":3})");
  first.send(4, quit());
  EXPECT_EQ(first.next(), R"({"kind":"accepted","request":4})");
  EXPECT_EQ(daemon_->wait_exit(), 0);
}

// Greeted connections that begin a frame and never finish it hold the
// places only until the frame deadline, counted from the frame's first byte
// however slowly more bytes follow: each is then closed without a reply, and
// a newcomer gets in. A connection quiet between frames keeps its place past
// the deadline.
TEST_F(DaemonTest, HalfFramesLoseTheirPlacesAtTheFrameDeadline) {
  static_assert(kFrameDeadline == std::chrono::seconds(10));
  static_assert(DaemonSettings{}.frame_deadline == kFrameDeadline);
  constexpr auto kDeadline = std::chrono::milliseconds(1500);
  ASSERT_NO_FATAL_FAILURE(start(
      kTestNodeDaemon, {"KOVA_TESTNODE_FRAME_DEADLINE_MS=" + std::to_string(kDeadline.count())}));
  std::vector<Client> halves;
  for (std::size_t i = 0; i < kMaxConnections; ++i) {
    // Greeted, so that none of them gives its place to a newcomer's hello.
    halves.push_back(greeted());
    // Two of the four bytes of a frame's length.
    ASSERT_TRUE(halves.back().send_raw(std::string("\x10\x00", 2))) << i;
  }
  const auto began = Clock::now();
  {
    Client ninth(door_.address);
    EXPECT_EQ(ninth.next(), R"({"kind":"refused","request":0,"reason":"busy"})");
  }

  // As the daemon's own deadline would within 11 s, the shortened one lets
  // a newcomer in within a second of its end. Meanwhile the first half frame
  // grows by a byte every 100 ms (the rest of a length of 65552, then its
  // payload) until shortly before the deadline.
  const std::string trickle = std::string("\x01\x00", 2) + std::string(64, 'x');
  std::size_t trickled = 0;
  auto next_trickle = began;
  std::optional<Client> newcomer;
  while (!newcomer && Clock::now() < began + kDeadline + std::chrono::seconds(1)) {
    const auto now = Clock::now();
    if (now >= next_trickle && now < began + kDeadline - std::chrono::milliseconds(500)) {
      ASSERT_TRUE(halves[0].send_raw(trickle.substr(trickled++, 1)));
      next_trickle = now + std::chrono::milliseconds(100);
    }
    Client client(door_.address);
    if (client.greet(door_.token, std::chrono::milliseconds(500))) {
      newcomer.emplace(std::move(client));
    }
  }
  EXPECT_GE(trickled, 5U);
  ASSERT_TRUE(newcomer.has_value());
  // All of them closed at their deadline, the one that grew too.
  for (std::size_t i = 0; i < halves.size(); ++i) {
    EXPECT_EQ(halves[i].next(std::chrono::milliseconds(500)), "<end of stream>") << i;
  }

  // Quiet between frames for longer than the deadline, and still served.
  std::this_thread::sleep_for(kDeadline + std::chrono::milliseconds(500));
  newcomer->send(2, say("ok"));
  EXPECT_EQ(newcomer->next(), R"({"kind":"accepted","request":2})");
  EXPECT_EQ(quit_daemon(), 0);
}

// Connections that say nothing hold their places only until the hello
// deadline from their admission: each is then closed without a reply, and a
// newcomer gets in. A greeted connection quiet for longer keeps its place.
TEST_F(DaemonTest, SilentConnectionsLoseTheirPlacesAtTheHelloDeadline) {
  static_assert(kHelloDeadline == std::chrono::seconds(10));
  static_assert(DaemonSettings{}.hello_deadline == kHelloDeadline);
  constexpr auto kDeadline = std::chrono::milliseconds(1500);
  ASSERT_NO_FATAL_FAILURE(start(
      kTestNodeDaemon, {"KOVA_TESTNODE_HELLO_DEADLINE_MS=" + std::to_string(kDeadline.count())}));
  Client quiet = greeted();
  // Seven in the places and as many again admitted beyond them.
  std::vector<Client> silent;
  for (std::size_t i = 1; i < kMaxConnections + kMaxWaiting; ++i)
    silent.emplace_back(door_.address);
  const auto began = Clock::now();
  for (std::size_t i = 0; i < silent.size(); ++i) {
    SCOPED_TRACE(i);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        began + kDeadline + std::chrono::seconds(1) - Clock::now());
    EXPECT_EQ(silent[i].next(std::max(left, std::chrono::milliseconds(1))), "<end of stream>");
  }

  // Greeted before the silent ones came, and quiet since for longer than
  // the deadline: still served.
  quiet.send(2, say("ok"));
  EXPECT_EQ(quiet.next(), R"({"kind":"accepted","request":2})");
  EXPECT_EQ(quit_daemon(), 0);
}

TEST_F(DaemonTest, TheLargestFrameIsHandledAndOneByteMoreCloses) {
  ASSERT_NO_FATAL_FAILURE(start());
  Client client = greeted();
  std::string payload =
      R"({"version":2,"body":{"id":5,"request":{"kind":"say","text":"ok","origin":"typed"}})";
  payload.append(kMaxFrameLen - payload.size() - 1, ' ');
  payload.push_back('}');
  ASSERT_EQ(payload.size(), kMaxFrameLen);
  ASSERT_TRUE(client.send_frame(payload));
  EXPECT_EQ(client.next(), R"({"kind":"accepted","request":5})");

  // A length one above the limit, alone: the connection closes without a
  // reply, before any payload byte is sent.
  client.send_raw(std::string("\x01\x00\x40\x00", 4));
  EXPECT_EQ(client.next(), "<end of stream>");
  EXPECT_EQ(quit_daemon(), 0);
}

TEST_F(DaemonTest, FramesSplitByteByByteAndJoinedInOneWriteAreHandledInOrder) {
  ASSERT_NO_FATAL_FAILURE(start());
  Client client = greeted();
  const std::string first = frame_bytes(envelope(2, say("first")));
  for (const char byte : first) ASSERT_TRUE(client.send_raw(std::string_view(&byte, 1)));
  EXPECT_EQ(client.next(), R"({"kind":"accepted","request":2})");
  ASSERT_TRUE(
      client.send_raw(frame_bytes(envelope(3, say("busy"))) + frame_bytes(envelope(4, say("ok")))));
  EXPECT_EQ(client.next(), R"({"kind":"refused","request":3,"reason":"busy"})");
  EXPECT_EQ(client.next(), R"({"kind":"accepted","request":4})");
  EXPECT_EQ(quit_daemon(), 0);
}

}  // namespace
}  // namespace kova::daemon::testing
