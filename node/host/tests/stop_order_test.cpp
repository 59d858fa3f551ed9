// The order in which "stop" asks the places, through the real node and
// scene host: by each module's turn, whatever the order they were
// registered in; a place whose turn is below zero comes before the answers
// being written are withdrawn, and one that ends the stop leaves them
// running.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/node_host/legacy_node.h"
#include "kova/node_host/place.h"
#include "node_screens_test_support.h"

namespace stop_order_test {

namespace nh = kova::node_host;
namespace wire = kova::wire;

// The places asked so far, and the one whose stop ends it.
std::vector<std::string> asked;
std::string_view ends_the_stop;

class Stopper final : public nh::Place {
 public:
  explicit Stopper(std::string_view name) : name_(name) {}
  [[nodiscard]] std::string_view name() const noexcept override { return name_; }
  [[nodiscard]] nh::PlaceRoutes routes() const override { return {}; }
  bool stop() override {
    asked.emplace_back(name_);
    return name_ == ends_the_stop;
  }

 private:
  std::string_view name_;
};

constexpr std::string_view kLate = "stopper_late";
constexpr std::string_view kEarly = "stopper_early";
constexpr std::string_view kRecording = "stopper_recording";

template <const std::string_view& Name>
std::unique_ptr<nh::Place> make_stopper(nh::PlaceContext&) {
  return std::make_unique<Stopper>(Name);
}

// Registered in the opposite order of their turns.
const nh::PlaceModule kModules[] = {
    {.name = kLate, .make = make_stopper<kLate>, .stop_turn = 9},
    {.name = kEarly, .make = make_stopper<kEarly>, .stop_turn = 3},
    {.name = kRecording, .make = make_stopper<kRecording>, .stop_turn = -1},
};

class StopOrderTest : public nh::testing::NodeScreensTest {
 protected:
  void SetUp() override {
    for (const nh::PlaceModule& module : kModules) ASSERT_TRUE(nh::register_place(module));
    NodeScreensTest::SetUp();
  }
};

TEST_F(StopOrderTest, PlacesAreAskedByTheirTurnAndABeforeVoiceStopKeepsTheAnswers) {
  struct Case {
    const char* name;
    std::string_view ends;
    std::vector<std::string> asked;
    bool answer_withdrawn;
  };
  const Case cases[] = {
      {"nothing ends the stop", "", {"stopper_recording", "stopper_early", "stopper_late"}, true},
      {"the recording ends it", kRecording, {"stopper_recording"}, false},
      {"an early place ends it", kEarly, {"stopper_recording", "stopper_early"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An answer being written, held on its worker until the case is done.
    nh::testing::JobLatch latch;
    ASSERT_TRUE(node_->start_job(nh::JobKind::Answer, nh::Worker::Host,
                                 nh::place_job(
                                     [waiter = latch.waiter()](nh::PlaceWork&) {
                                       waiter.wait();
                                       return true;
                                     },
                                     [](bool) {})));
    ASSERT_EQ(node_->pending_jobs(), 1U);
    asked.clear();
    ends_the_stop = c.ends;
    node_->stop();
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(node_->pending_jobs(), c.answer_withdrawn ? 0U : 1U);
    latch.open();
    (void)settle();
    EXPECT_EQ(node_->pending_jobs(), 0U);
  }
}

// The daemon's places take the stop's steps in this order: a recording
// before the voice and the answers; then the calendar scene, the mail
// composition, a file move, a web search and indexing.
TEST(StopTurnsOfTheInstalledPlaces, FollowTheStepsOfAStop) {
  const auto turn = [](std::string_view name) -> std::optional<int> {
    for (const nh::PlaceModule* module : nh::registered_places()) {
      if (module->name == name) return module->stop_turn;
    }
    return std::nullopt;
  };
  ASSERT_TRUE(turn("meetings"));
  EXPECT_LT(*turn("meetings"), 0);
  const std::string_view in_order[] = {"calendar", "desk", "file_move", "sources", "files"};
  std::optional<int> previous = 0;
  for (const std::string_view name : in_order) {
    SCOPED_TRACE(name);
    const std::optional<int> current = turn(name);
    ASSERT_TRUE(current);
    if (name == in_order[0]) {
      EXPECT_GE(*current, *previous);
    } else {
      EXPECT_GT(*current, *previous);
    }
    previous = current;
  }
}

}  // namespace stop_order_test
