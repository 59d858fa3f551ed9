#include "kova/daemon/connection_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace kova::daemon {
namespace {

// Counts what the event loop would be told.
class CountingLink final : public ConnectionLink {
 public:
  using ConnectionLink::ConnectionLink;
  int queued_calls = 0;
  int dropped_calls = 0;

 protected:
  void on_queued() override { ++queued_calls; }
  void on_dropped() override { ++dropped_calls; }
};

SharedFrame frame() {
  return *SharedFrame::from_payload("{}");
}

TEST(ConnectionTable, WithEightGreetedRefusesTheNinthWithoutUsingAnId) {
  ConnectionTable table;
  std::vector<std::shared_ptr<CountingLink>> links;
  for (std::uint64_t expected = 1; expected <= 8; ++expected) {
    links.push_back(std::make_shared<CountingLink>());
    EXPECT_EQ(table.admit(links.back()), expected);
    table.set_stage(expected, expected % 2 == 0 ? ConnectionStage::Live : ConnectionStage::Greeted);
  }
  auto ninth = std::make_shared<CountingLink>();
  EXPECT_EQ(table.admit(ninth), std::nullopt);
  EXPECT_EQ(ninth->dropped_calls, 1);
  EXPECT_EQ(table.live_tasks(), 8u);

  table.remove(3);
  EXPECT_EQ(links[2]->dropped_calls, 1);
  EXPECT_EQ(table.admit(std::make_shared<CountingLink>()), 9u);
}

// Silent entries (stage New) never keep out one that says hello: beyond the
// places up to kMaxWaiting more are admitted, past them the oldest silent
// one makes room, and each hello beyond the places takes the place of the
// oldest silent one other than itself.
TEST(ConnectionTable, SilentEntriesMakeRoomForNewcomersAndTheirHellos) {
  ConnectionTable table;
  std::vector<std::shared_ptr<CountingLink>> links(1);  // links[id]
  const auto admit = [&] {
    links.push_back(std::make_shared<CountingLink>());
    return table.admit(links.back());
  };
  for (std::uint64_t id = 1; id <= kMaxConnections + kMaxWaiting; ++id) EXPECT_EQ(admit(), id);
  EXPECT_EQ(table.size(), kMaxConnections + kMaxWaiting);
  // One more: the oldest silent entry goes.
  EXPECT_EQ(admit(), 17u);
  EXPECT_EQ(links[1]->dropped_calls, 1);
  EXPECT_EQ(table.size(), kMaxConnections + kMaxWaiting);

  struct Case {
    std::uint64_t greets;
    bool placed;
    std::uint64_t dropped;  // 0: none
  };
  // The oldest silent entries go in turn, never the one that greets (17 is
  // the newest, 2 the oldest); at eight entries nothing more goes.
  const Case cases[] = {{17, true, 2}, {3, true, 4},  {16, true, 5}, {15, true, 6},
                        {14, true, 7}, {13, true, 8}, {12, true, 9}, {11, true, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.greets);
    EXPECT_EQ(table.take_place(c.greets), c.placed);
    table.set_stage(c.greets, ConnectionStage::Greeted);
    EXPECT_EQ(links[c.dropped]->dropped_calls, 1);
  }
  // Eight entries, all greeted: a newcomer is refused.
  EXPECT_EQ(table.size(), kMaxConnections);
  EXPECT_EQ(table.admit(std::make_shared<CountingLink>()), std::nullopt);
}

TEST(ConnectionTable, AHelloIsRefusedAPlaceWhenEightOthersHaveGreeted) {
  ConnectionTable table;
  std::vector<std::shared_ptr<CountingLink>> links;
  for (std::uint64_t id = 1; id <= kMaxConnections; ++id) {
    links.push_back(std::make_shared<CountingLink>());
    ASSERT_EQ(table.admit(links.back()), id);
  }
  // Seven greet; one silent entry still holds a place, so a newcomer waits.
  for (std::uint64_t id = 2; id <= kMaxConnections; ++id) ASSERT_TRUE(table.take_place(id));
  for (std::uint64_t id = 2; id <= kMaxConnections; ++id) {
    table.set_stage(id, ConnectionStage::Greeted);
  }
  auto waiting = std::make_shared<CountingLink>();
  auto other = std::make_shared<CountingLink>();
  const std::optional<std::uint64_t> first = table.admit(waiting);
  const std::optional<std::uint64_t> second = table.admit(other);
  ASSERT_TRUE(first && second);
  // The first to greet takes the silent entry's place; the second finds
  // eight others greeted and keeps nothing from anyone.
  EXPECT_TRUE(table.take_place(*first));
  table.set_stage(*first, ConnectionStage::Greeted);
  EXPECT_EQ(links[0]->dropped_calls, 1);
  EXPECT_FALSE(table.take_place(*second));
  EXPECT_EQ(other->dropped_calls, 0);
  EXPECT_EQ(table.size(), kMaxConnections + 1);
}

TEST(ConnectionTable, AFullOrClosedQueueDropsTheConnection) {
  struct Case {
    std::string name;
    bool writer_ended;
    std::size_t sends_before_drop;
  };
  const std::vector<Case> cases = {
      {"queue full at the capacity", false, kQueueCapacity},
      {"writer ended", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectionTable table;
    auto link = std::make_shared<CountingLink>();
    const std::uint64_t id = *table.admit(link);
    if (c.writer_ended) link->end_writer();
    for (std::size_t i = 0; i < c.sends_before_drop; ++i) table.send_to(id, frame());
    EXPECT_EQ(table.stage(id), ConnectionStage::New);
    EXPECT_EQ(link->queued(), c.sends_before_drop);
    table.send_to(id, frame());
    EXPECT_EQ(table.stage(id), std::nullopt);
    EXPECT_EQ(link->dropped_calls, 1);
    // What was queued stays for the writer to finish.
    EXPECT_EQ(link->queued(), c.sends_before_drop);
    table.send_to(id, frame());  // a missing id is a no-op
    EXPECT_EQ(link->dropped_calls, 1);
  }
}

TEST(ConnectionTable, BroadcastsReachOnlyLiveConnectionsAndClearDropsAll) {
  ConnectionTable table;
  std::vector<std::shared_ptr<CountingLink>> links;
  for (int i = 0; i < 3; ++i) {
    links.push_back(std::make_shared<CountingLink>());
    (void)table.admit(links.back());
  }
  table.set_stage(2, ConnectionStage::Greeted);
  table.set_stage(3, ConnectionStage::Live);
  table.set_stage(42, ConnectionStage::Live);
  EXPECT_EQ(table.live_ids(), std::vector<std::uint64_t>{3});

  table.clear();
  EXPECT_EQ(table.size(), 0u);
  for (const auto& link : links) EXPECT_EQ(link->dropped_calls, 1);
  EXPECT_EQ(table.live_tasks(), 3u);  // the tasks still run their close paths
  for (int i = 0; i < 5; ++i) table.task_ended();
  EXPECT_EQ(table.live_tasks(), 0u);
}

TEST(ConnectionLink, TheWriterTakesInOrderAndEndsAfterTheDrop) {
  CountingLink link(4);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(link.offer(*SharedFrame::from_payload(std::to_string(i))),
              ConnectionLink::Offer::Queued);
  EXPECT_EQ(link.offer(frame()), ConnectionLink::Offer::Full);
  EXPECT_EQ(link.queued_calls, 4);
  link.drop();
  EXPECT_EQ(link.offer(frame()), ConnectionLink::Offer::Closed);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(link.take()->payload(), std::to_string(i));
  EXPECT_EQ(link.take(), std::nullopt);
}

TEST(ConnectionLink, FramesTakenForOneWriteCountAsIfTakenOneAtATime) {
  CountingLink link(4);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(link.offer(frame()), ConnectionLink::Offer::Queued);
  // Three taken for one write: the first is the writer's, two still count.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(link.take());
  EXPECT_EQ(link.offer(frame()), ConnectionLink::Offer::Queued);
  EXPECT_EQ(link.offer(frame()), ConnectionLink::Offer::Full);
  link.written();
  EXPECT_EQ(link.offer(frame()), ConnectionLink::Offer::Queued);
  EXPECT_EQ(link.offer(frame()), ConnectionLink::Offer::Queued);
  EXPECT_EQ(link.offer(frame()), ConnectionLink::Offer::Full);
}

}  // namespace
}  // namespace kova::daemon
