// The bounded join of the scene host's stop.
#include "kova/node_runtime/join.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace join_test {

using kova::node_runtime::join_with_timeout;

TEST(JoinWithTimeout, AnEndedThreadIsJoined) {
  auto ran = std::make_shared<std::atomic<bool>>(false);
  std::thread worker([ran] { ran->store(true); });
  while (!ran->load()) std::this_thread::yield();
  join_with_timeout(std::move(worker), 5, 0);
  EXPECT_TRUE(ran->load());
  EXPECT_FALSE(worker.joinable());  // taken over
}

TEST(JoinWithTimeout, ABusyThreadIsLeftRunningAfterTheLimit) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  std::thread busy([release, ended] {
    while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ended->store(true);
  });
  join_with_timeout(std::move(busy), 0, 20'000'000);
  // The call came back while the thread still runs; it ends on its own.
  EXPECT_FALSE(ended->load());
  release->store(true);
  while (!ended->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(JoinWithTimeout, NoThreadIsNothingToDo) {
  join_with_timeout(std::nullopt, 5, 0);
  join_with_timeout(std::thread(), 5, 0);
}

}  // namespace join_test
