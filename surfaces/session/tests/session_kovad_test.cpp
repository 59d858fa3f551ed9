// The session in process against the real kovad: it starts the daemon,
// greets and resumes it, takes a typed request to its reply, follows a new
// run after the daemon is killed and quits it; going back while a reply is
// on its way leaves that reply in its turn. And the app's link gets in past
// connections that hold every place and say nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kova/link/door.h"
#include "kova/link/node_link.h"
#include "kova/link/node_start.h"
#include "kova/surface_session/scheduler.h"
#include "kova/surface_session/session.h"
#include "kova/testkit/temp_dir.h"
#include "kova_test_paths.h"

namespace kova::surface_session {
namespace session_kovad_test {

using namespace std::chrono_literals;

// Generous: a sanitized daemon on a busy two-core machine.
constexpr auto kWait = 60s;

TEST(SessionWithKovad, StartsGreetsFollowsANewRunAndQuits) {
  const testkit::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  // The started daemon inherits the environment.
  ::setenv("KOVA_DESKTOP_DATA_DIR", dir.path().c_str(), 1);
  ::setenv("HOME", dir.path().c_str(), 1);

  RunLoop loop;
  SystemNodePorts ports(dir.path());
  link::BundledNode starter{std::filesystem::path(KOVAD)};
  Session session(loop, ports, starter);
  std::vector<Presence> presences;
  session.observe([&](Session::Property p) {
    if (p == Session::Property::Presence) presences.push_back(session.presence());
  });

  session.start();
  ASSERT_TRUE(loop.run_until([&] { return session.presence() == Presence::Live; }, kWait));
  const auto first = link::Door::read(dir.path());
  ASSERT_TRUE(first);
  EXPECT_EQ(session.run(), first->node);
  EXPECT_EQ(session.starting(), nullptr);

  // "hello" was request 1 and "resume" 2: the typed request is 3.
  session.set_input("создай задачу купить хлеб на завтра");
  session.submit();
  ASSERT_TRUE(session.pending_input());
  EXPECT_EQ(session.pending_input()->id, 3u);
  ASSERT_TRUE(loop.run_until(
      [&] { return session.input().empty() && session.line().text == "Записал."; }, kWait));
  const auto asked = [&] {
    return std::any_of(session.feed().begin(), session.feed().end(), [](const FeedTurn& turn) {
      return turn.said == "создай задачу купить хлеб на завтра";
    });
  };
  ASSERT_TRUE(asked());

  // The daemon dies: the session reconnects to a new run, forgets the view
  // of the old one and keeps the feed.
  presences.clear();
  ASSERT_EQ(::kill(first->pid, SIGKILL), 0);
  ASSERT_TRUE(loop.run_until(
      [&] { return session.presence() == Presence::Live && session.run() != first->node; }, kWait));
  ASSERT_FALSE(presences.empty());
  EXPECT_EQ(presences.front(), Presence::Reconnecting);
  const auto second = link::Door::read(dir.path());
  ASSERT_TRUE(second);
  EXPECT_NE(second->pid, first->pid);
  EXPECT_TRUE(asked());

  // Quit returns once the daemon accepts, well before the 2 s limit.
  bool done = false;
  const auto began = std::chrono::steady_clock::now();
  session.quit([&] { done = true; });
  ASSERT_TRUE(loop.run_until([&] { return done; }, kWait));
  EXPECT_LT(std::chrono::steady_clock::now() - began, 1900ms);
  // The daemon stops by itself and takes its door with it.
  EXPECT_TRUE(loop.run_until(
      [&] { return !link::Door::read(dir.path()) && ::kill(second->pid, 0) != 0; }, kWait));
}

// The daemon stopped and started again in the middle of the first run
// shows the first-run screen anew: the feed holds it once, in the newest
// run's turn.
TEST(SessionWithKovad, AFirstRunScreenShownAgainByANewRunIsInTheFeedOnce) {
  const testkit::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  ::setenv("KOVA_DESKTOP_DATA_DIR", dir.path().c_str(), 1);
  ::setenv("HOME", dir.path().c_str(), 1);

  RunLoop loop;
  SystemNodePorts ports(dir.path());
  link::BundledNode starter{std::filesystem::path(KOVAD)};
  Session session(loop, ports, starter);
  const auto first_run = [](const FeedTurn& turn) {
    return turn.screen && turn.screen->name == "Первый запуск";
  };
  // The first-run screen as this run shows it.
  const auto shown_by_this_run = [&] {
    return std::any_of(session.feed().begin(), session.feed().end(), [&](const FeedTurn& turn) {
      return turn.run == session.run() && first_run(turn);
    });
  };
  session.start();
  ASSERT_TRUE(loop.run_until(shown_by_this_run, kWait));

  for (int restart = 0; restart < 2; ++restart) {
    SCOPED_TRACE(restart);
    const auto door = link::Door::read(dir.path());
    ASSERT_TRUE(door);
    ASSERT_EQ(::kill(door->pid, SIGTERM), 0);
    ASSERT_TRUE(
        loop.run_until([&] { return session.run() != door->node && shown_by_this_run(); }, kWait));
    EXPECT_EQ(std::count_if(session.feed().begin(), session.feed().end(), first_run), 1);
  }

  bool done = false;
  session.quit([&] { done = true; });
  ASSERT_TRUE(loop.run_until([&] { return done; }, kWait));
}

// Return pressed at once after start, while the app is still waking the
// daemon: the request stays in the line and goes as soon as the link is
// live, and the daemon carries it out.
TEST(SessionWithKovad, ARequestTypedBeforeTheGreetingGoesOnceLive) {
  const testkit::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  ::setenv("KOVA_DESKTOP_DATA_DIR", dir.path().c_str(), 1);
  ::setenv("HOME", dir.path().c_str(), 1);

  RunLoop loop;
  SystemNodePorts ports(dir.path());
  link::BundledNode starter{std::filesystem::path(KOVAD)};
  Session session(loop, ports, starter);
  session.start();
  ASSERT_NE(session.presence(), Presence::Live);
  session.set_input("создай задачу дело 1");
  session.submit();
  EXPECT_EQ(session.input(), "создай задачу дело 1");
  ASSERT_TRUE(loop.run_until(
      [&] { return session.input().empty() && session.line().text == "Записал."; }, kWait));
  EXPECT_TRUE(std::any_of(session.feed().begin(), session.feed().end(), [](const FeedTurn& turn) {
    return turn.said == "создай задачу дело 1";
  }));

  bool done = false;
  session.quit([&] { done = true; });
  ASSERT_TRUE(loop.run_until([&] { return done; }, kWait));
}

// The real node link, whose messages the test can hold back from the
// session: while held, what arrives is kept aside (the test may look at
// it) and handed over, in order, once released.
class HeldLink final : public link::Link {
 public:
  HeldLink(std::unique_ptr<link::Link> inner, std::function<void()> notify)
      : inner_(std::move(inner)), notify_(std::move(notify)) {}
  std::expected<std::uint64_t, link::SendFailure> send(const wire::Request& request) override {
    return inner_->send(request);
  }
  void close() override { inner_->close(); }
  std::optional<wire::Incoming> take() override {
    while (holding) {
      auto message = inner_->take();
      if (!message) return std::nullopt;
      held.push_back(*std::move(message));
    }
    if (!held.empty()) {
      wire::Incoming first = std::move(held.front());
      held.erase(held.begin());
      return first;
    }
    return inner_->take();
  }
  bool ended() override { return !holding && held.empty() && inner_->ended(); }
  // Hands over what was held: the session drains the link again.
  void release() {
    holding = false;
    notify_();
  }

  bool holding = false;
  std::vector<wire::Incoming> held;

 private:
  std::unique_ptr<link::Link> inner_;
  std::function<void()> notify_;
};

class HeldPorts final : public NodePorts {
 public:
  explicit HeldPorts(std::filesystem::path folder) : real_(std::move(folder)) {}
  std::optional<link::Door> read_door() override { return real_.read_door(); }
  bool is_alive(const link::Door& door) override { return real_.is_alive(door); }
  std::expected<std::unique_ptr<link::Link>, link::LinkFailure> connect(
      const std::string& address, std::function<void()> notify) override {
    auto made = real_.connect(address, notify);
    if (!made) return std::unexpected(made.error());
    auto held = std::make_unique<HeldLink>(std::move(*made), std::move(notify));
    last = held.get();
    return std::unique_ptr<link::Link>(std::move(held));
  }
  HeldLink* last = nullptr;

 private:
  SystemNodePorts real_;
};

// Whether `message` is a screen of turn `turn`.
bool shows_turn(const wire::Incoming& message, std::uint64_t turn) {
  const auto* node = std::get_if<wire::NodeMessage>(&message.v);
  const auto* event = node ? std::get_if<wire::NodeMessage::Event>(&node->v) : nullptr;
  const auto* show = event ? std::get_if<wire::Event::Show>(&event->event.v) : nullptr;
  return show != nullptr && show->turn.id == turn;
}

// The same words typed again while the first reply shows; the user goes
// back before the app has seen anything of the new turn, whose reply the
// daemon sends first: each turn keeps «Запомнил», and the answer to going
// back shows as the line alone. Then once more, going back at once.
TEST(SessionWithKovad, GoingBackBehindAReplyInFlightLeavesTheReplyInItsTurn) {
  const testkit::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  ::setenv("KOVA_DESKTOP_DATA_DIR", dir.path().c_str(), 1);
  ::setenv("HOME", dir.path().c_str(), 1);
  std::ofstream(dir.path() / "onboarding-permissions.done") << "1\n";

  RunLoop loop;
  HeldPorts ports(dir.path());
  link::BundledNode starter{std::filesystem::path(KOVAD)};
  Session session(loop, ports, starter);
  session.start();
  ASSERT_TRUE(loop.run_until([&] { return session.presence() == Presence::Live; }, kWait));
  ASSERT_NE(ports.last, nullptr);
  const std::string words = "запомни ключи у соседа";
  session.set_input(words);
  session.submit();
  ASSERT_TRUE(loop.run_until(
      [&] { return session.line().text == "Запомнил" && !session.working(); }, kWait));
  ASSERT_EQ(session.turn(), 1u);

  HeldLink& link = *ports.last;
  link.holding = true;
  session.set_input(words);
  session.submit();
  ASSERT_TRUE(loop.run_until(
      [&] {
        return std::ranges::any_of(link.held,
                                   [](const wire::Incoming& m) { return shows_turn(m, 2); });
      },
      kWait));
  session.back();
  link.release();
  ASSERT_TRUE(
      loop.run_until([&] { return session.line().text == "Я здесь. Готов помочь."; }, kWait));

  std::vector<std::pair<std::uint64_t, std::string>> asked;
  for (const FeedTurn& turn : session.feed()) {
    if (turn.said == words) asked.emplace_back(turn.id, turn.line.text);
  }
  using Asked = std::pair<std::uint64_t, std::string>;
  EXPECT_EQ(asked, (std::vector<Asked>{{1, "Запомнил"}, {2, "Запомнил"}}));
  ASSERT_FALSE(session.feed().empty());
  EXPECT_TRUE(session.feed().back().closed);

  // Typed once more and back at once: the daemon answers "back" while it
  // still writes, and the reply that follows is still the turn's own.
  ASSERT_TRUE(loop.run_until([&] { return session.input().empty() && !session.working(); }, kWait));
  session.set_input(words);
  session.submit();
  session.back();
  const auto third = [&]() -> const FeedTurn* {
    for (const FeedTurn& turn : session.feed()) {
      if (turn.id == 3) return &turn;
    }
    return nullptr;
  };
  ASSERT_TRUE(loop.run_until(
      [&] { return third() != nullptr && third()->closed && third()->took.has_value(); }, kWait));
  EXPECT_EQ(third()->said, words);
  EXPECT_EQ(third()->line.text, "Запомнил");

  bool done = false;
  session.quit([&] { done = true; });
  ASSERT_TRUE(loop.run_until([&] { return done; }, kWait));
}

// A connection to the socket at `address` that never sends a byte, whose
// reads wait 5 s at most; -1 when it could not be made.
int silent_connection(const std::string& address) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const timeval wait{.tv_sec = 5, .tv_usec = 0};
  if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  sockaddr_un to{};
  to.sun_family = AF_UNIX;
  std::strncpy(to.sun_path, address.c_str(), sizeof to.sun_path - 1);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// Terminates a daemon still running at the end of a test that failed early.
struct StopsAtEnd {
  explicit StopsAtEnd(std::shared_ptr<link::ChildProcess> started) : child(std::move(started)) {}
  StopsAtEnd(const StopsAtEnd&) = delete;
  StopsAtEnd& operator=(const StopsAtEnd&) = delete;
  ~StopsAtEnd() {
    if (child->running()) child->terminate();
  }
  std::shared_ptr<link::ChildProcess> child;
};

// The first message the daemon sends on `link`, waiting at most `limit`.
std::optional<wire::Incoming> first_message(link::Link& link, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto message = link.take()) return message;
    if (link.ended()) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

// Eight connections that say nothing hold every place kovad has; the app's
// hello is welcomed at once in the place of the oldest, which is closed
// without a reply, and the others are closed at their hello deadline.
TEST(SessionWithKovad, TheAppGetsInPastConnectionsThatSayNothing) {
  const testkit::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  ::setenv("KOVA_DESKTOP_DATA_DIR", dir.path().c_str(), 1);
  ::setenv("HOME", dir.path().c_str(), 1);
  link::BundledNode starter{std::filesystem::path(KOVAD)};
  const auto child = starter.start();
  ASSERT_NE(child, nullptr);
  const StopsAtEnd stopper{child};
  std::optional<link::Door> door;
  const auto waited = std::chrono::steady_clock::now();
  while (!door && child->running() && std::chrono::steady_clock::now() - waited < kWait) {
    door = link::Door::read(dir.path());
    if (!door || door->pid != child->pid()) door.reset();
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(door);

  std::vector<int> silent;
  for (int i = 0; i < 8; ++i) silent.push_back(silent_connection(door->address));
  const auto began = std::chrono::steady_clock::now();
  for (const int fd : silent) ASSERT_GE(fd, 0);

  std::unique_ptr<link::Link> greeted;
  int refused = 0;
  while (!greeted && std::chrono::steady_clock::now() - began < 11s) {
    auto made = link::NodeLink::connect(door->address, [] {});
    ASSERT_TRUE(made);
    // A daemon that is full writes its refusal and closes at once, so the
    // greeting may find the link already ended; the refusal is still read.
    (void)(*made)->send(wire::Request{wire::Request::Hello{2, wire::ClientKind::Mac, door->token}});
    const auto first = first_message(**made, 1s);
    const auto* message = first ? std::get_if<wire::NodeMessage>(&first->v) : nullptr;
    if (message != nullptr && std::holds_alternative<wire::NodeMessage::Welcome>(message->v)) {
      greeted = std::move(*made);
      continue;
    }
    const auto* refusal = message ? std::get_if<wire::NodeMessage::Refused>(&message->v) : nullptr;
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->reason, wire::Refusal::Busy);
    ++refused;
    std::this_thread::sleep_for(250ms);
  }
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_NE(greeted, nullptr) << "still refused 11 s after the silent connections came";
  EXPECT_EQ(refused, 0);
  EXPECT_LT(took, 5s);
  // The silent ones were closed without a reply: the oldest at the hello,
  // the others by their deadline (each read waits up to 5 s).
  for (const int fd : silent) {
    char byte = 0;
    ssize_t got = -1;
    for (int tries = 0; tries < 3 && got < 0; ++tries) got = ::recv(fd, &byte, 1, 0);
    EXPECT_EQ(got, 0);
    ::close(fd);
  }

  ASSERT_TRUE(greeted->send(wire::Request{wire::Request::Quit{}}));
  const auto stopping = std::chrono::steady_clock::now();
  while (child->running() && std::chrono::steady_clock::now() - stopping < kWait) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(child->exit_status(), 0);
}

}  // namespace session_kovad_test
}  // namespace kova::surface_session
