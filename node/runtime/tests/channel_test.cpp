#include "kova/node_runtime/channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace kova::node_runtime {
namespace {

using Clock = std::chrono::steady_clock;

TEST(Channel, BoundedSendsAndReceives) {
  auto [tx, rx] = make_channel<int>(1);
  const auto soon = Clock::now() + std::chrono::milliseconds(20);
  EXPECT_EQ(tx.send_until(1, soon), SendResult::Sent);
  EXPECT_EQ(tx.try_send(2), SendResult::TimedOut);  // full
  EXPECT_EQ(tx.send_until(2, soon), SendResult::TimedOut);
  EXPECT_EQ(rx.try_recv(), 1);
  EXPECT_EQ(rx.try_recv(), std::nullopt);
  EXPECT_EQ(rx.recv_until(Clock::now() + std::chrono::milliseconds(20)), std::nullopt);
}

TEST(Channel, ClosesWhenEitherSideGoes) {
  {
    auto [tx, rx] = make_channel<int>(2);
    Sender<int> copy = tx;
    EXPECT_EQ(tx.try_send(7), SendResult::Sent);
    { auto gone = std::move(tx); }
    EXPECT_FALSE(rx.disconnected());  // a copy still lives
    { auto gone = std::move(copy); }
    EXPECT_EQ(rx.try_recv(), 7);  // queued values outlive the senders
    EXPECT_TRUE(rx.disconnected());
    EXPECT_EQ(rx.recv_until(Clock::now() + std::chrono::hours(1)), std::nullopt);  // at once
  }
  {
    auto [tx, rx] = make_channel<int>(1);
    EXPECT_EQ(tx.try_send(1), SendResult::Sent);
    { auto gone = std::move(rx); }
    EXPECT_EQ(tx.send_until(2, Clock::now() + std::chrono::hours(1)), SendResult::Closed);
  }
}

TEST(Channel, AWaitingSenderIsReleasedByTheReceiver) {
  auto [tx, rx] = make_channel<int>(1);
  ASSERT_EQ(tx.try_send(1), SendResult::Sent);
  std::thread sender([&tx] {
    EXPECT_EQ(tx.send_until(2, Clock::now() + std::chrono::seconds(30)), SendResult::Sent);
  });
  EXPECT_EQ(rx.recv_until(Clock::now() + std::chrono::seconds(30)), 1);
  EXPECT_EQ(rx.recv_until(Clock::now() + std::chrono::seconds(30)), 2);
  sender.join();
}

TEST(Channel, CapacityZeroHandsEachValueOverAndHoldsNone) {
  const auto far = [] { return Clock::now() + std::chrono::seconds(30); };
  {
    auto [tx, rx] = make_channel<int>(0);
    // Nobody takes it: the send ends unsent and the channel keeps nothing.
    EXPECT_EQ(tx.try_send(1), SendResult::TimedOut);
    EXPECT_EQ(tx.send_until(2, Clock::now() + std::chrono::milliseconds(20)), SendResult::TimedOut);
    EXPECT_EQ(rx.try_recv(), std::nullopt);
  }
  {
    // A waiting sender's value is taken by a receive, and only then is it sent.
    auto [tx, rx] = make_channel<int>(0);
    std::promise<void> offered;
    rx.on_arrival([&offered] { offered.set_value(); });
    std::thread sender([&tx, &far] { EXPECT_EQ(tx.send_until(3, far()), SendResult::Sent); });
    offered.get_future().wait();
    EXPECT_EQ(rx.try_recv(), 3);
    sender.join();
    rx.on_arrival({});
    EXPECT_EQ(rx.try_recv(), std::nullopt);
  }
  {
    // A receiver that waits takes what is sent.
    auto [tx, rx] = make_channel<int>(0);
    std::thread receiver([&rx, &far] { EXPECT_EQ(rx.recv_until(far()), 4); });
    EXPECT_EQ(tx.send_until(4, far()), SendResult::Sent);
    receiver.join();
  }
  {
    // A sender waiting for a receiver that goes is released as closed.
    auto [tx, rx] = make_channel<int>(0);
    std::promise<void> offered;
    rx.on_arrival([&offered] { offered.set_value(); });
    std::thread sender([&tx, &far] { EXPECT_EQ(tx.send_until(5, far()), SendResult::Closed); });
    offered.get_future().wait();
    { auto gone = std::move(rx); }
    sender.join();
  }
}

TEST(Channel, TheArrivalCallIsMadeForEveryQueuedValueOnly) {
  auto [tx, rx] = make_channel<int>(1);
  int calls = 0;
  rx.on_arrival([&calls] { ++calls; });
  EXPECT_EQ(tx.try_send(1), SendResult::Sent);
  EXPECT_EQ(tx.try_send(2), SendResult::TimedOut);  // not queued: no call
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(rx.try_recv(), 1);
  rx.on_arrival({});
  EXPECT_EQ(tx.try_send(3), SendResult::Sent);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace kova::node_runtime
