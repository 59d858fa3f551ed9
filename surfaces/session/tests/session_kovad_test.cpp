// The session in process against the real kovad: it starts the daemon,
// greets and resumes it, takes a typed request to its reply, follows a new
// run after the daemon is killed and quits it.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kova/link/door.h"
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
  const auto first = link::read_door(dir.path());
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
  const auto second = link::read_door(dir.path());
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
      [&] { return !link::read_door(dir.path()) && ::kill(second->pid, 0) != 0; }, kWait));
}

}  // namespace session_kovad_test
}  // namespace kova::surface_session
