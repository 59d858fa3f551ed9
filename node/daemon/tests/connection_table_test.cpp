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

TEST(ConnectionTable, AdmitsEightAndRefusesTheNinthWithoutUsingAnId) {
  ConnectionTable table;
  std::vector<std::shared_ptr<CountingLink>> links;
  for (std::uint64_t expected = 1; expected <= 8; ++expected) {
    links.push_back(std::make_shared<CountingLink>());
    EXPECT_EQ(table.admit(links.back()), expected);
  }
  auto ninth = std::make_shared<CountingLink>();
  EXPECT_EQ(table.admit(ninth), std::nullopt);
  EXPECT_EQ(ninth->dropped_calls, 1);
  EXPECT_EQ(table.live_tasks(), 8u);

  table.remove(3);
  EXPECT_EQ(links[2]->dropped_calls, 1);
  EXPECT_EQ(table.admit(std::make_shared<CountingLink>()), 9u);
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
