// A place plugged in from a test alone: it declares a palette entry and a
// step of its own, starts a job on the scene host's worker and shows what
// the job found, through the real node and scene host on a store file.
#include <gtest/gtest.h>
#include <pthread.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "kova/node_host/legacy_node.h"
#include "kova/node_host/place.h"
#include "node_screens_test_support.h"

namespace toy_place_test {

namespace nh = kova::node_host;
namespace session = kova::session;
namespace wire = kova::wire;
using Kind = wire::NodeView::Kind;

constexpr std::string_view kToyName = "toy";

// The toy's own step: what its button asks for.
struct Count {
  int times = 0;
  friend bool operator==(const Count&, const Count&) = default;
};

// What the toy's job found on its worker.
struct Counted {
  std::string thread;
  int doubled = 0;
  // Tells whether the work's data folder exists; the store itself is not opened.
  bool has_store = false;
};

class ToyPlace final : public nh::Place {
 public:
  explicit ToyPlace(nh::PlaceContext& node) : node_(node) {}

  [[nodiscard]] std::string_view name() const noexcept override { return kToyName; }

  [[nodiscard]] nh::PlaceRoutes routes() const override {
    nh::PlaceRoutes routes;
    // Claims the Voice palette entry, which is how the spoken request in the test below reaches
    // open().
    routes.palette.push_back(session::PaletteKind::Voice);
    return routes;
  }

  // Shows one button whose action carries this place's name and a Count of 21; pressing it brings
  // that step back to act(). The earlier offers are cleared before the new one is made.
  nh::Answer open(const session::PaletteEntry&) override {
    session::Offers& offers = node_.screen_offers();
    offers.clear();
    wire::NodeView view{.kind = Kind::Object,
                        .name = "Игрушка",
                        .line = {.text = "Посчитать?", .mark = wire::Mark::None}};
    view.actions.push_back(
        offers.action(session::action::PlaceStep::of(kToyName, Count{.times = 21}), "Посчитать",
                      wire::Role::Primary));
    node_.present(std::move(view));
    return {};
  }

  // Accepts only a PlaceStep that holds a Count. Any other action is refused as stale, before a
  // job is started or counted.
  nh::Answer act(const session::SessionAction& action) override {
    const auto* step = std::get_if<session::action::PlaceStep>(&action);
    const Count* count = step != nullptr ? step->get<Count>() : nullptr;
    if (count == nullptr) return std::unexpected(wire::Refusal::Stale);
    // Copied out because `count` points into `action`, while the job runs later on the worker.
    const int times = count->times;
    ++started_;
    return node_.start_job(
        nh::JobKind::Routines, nh::Worker::Host,
        nh::place_job(
            [times](nh::PlaceWork& work) {
              // Linux thread names take at most 16 bytes with the terminator, and
              // "kova-scene-host" fills them exactly. The zeroed buffer leaves an empty name if
              // the call fails.
              char thread[16] = {};
              (void)pthread_getname_np(pthread_self(), thread, sizeof thread);
              return Counted{.thread = thread,
                             .doubled = times * 2,
                             .has_store = std::filesystem::is_directory(work.data_dir)};
            },
            [this](Counted counted) {
              // Takes what the worker returned and turns it into the closing line: 21 doubled
              // gives "Готово: 42", then the thread name, then the folder note only when the
              // folder was found.
              node_.say(Kind::Ack,
                        "Готово: " + std::to_string(counted.doubled) + " на " + counted.thread +
                            (counted.has_store ? ", в папке данных" : ""),
                        wire::Mark::Done);
            }));
  }

  [[nodiscard]] int started() const noexcept { return started_; }

 private:
  // Held by reference, so the context must outlive the place.
  nh::PlaceContext& node_;
  int started_ = 0;
};

// Kept at namespace scope because every SetUp registers this same object again, and the registry
// tells it from an equal copy.
const nh::PlaceModule kToyModule{.name = kToyName, .make = nh::make_place<ToyPlace>};

class ToyPlaceTest : public nh::testing::NodeScreensTest {
 protected:
  void SetUp() override {
    // Registered before the base SetUp, so the place is known by the time the node is set up. From
    // the second test on this is a repeat, which is accepted for the same object.
    ASSERT_TRUE(nh::register_place(kToyModule));
    NodeScreensTest::SetUp();
  }
};

TEST_F(ToyPlaceTest, ItsPaletteEntryStepAndJobRunThroughTheNode) {
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Say{.text = "Открой голос"}}));
  const Show screen = settled();
  EXPECT_EQ(screen.view.name, "Игрушка");
  ASSERT_EQ(nh::testing::action_verbs(screen.view), std::vector<std::string>{"Посчитать"});

  const Show done = act(screen, "Посчитать");
  EXPECT_EQ(done.view.kind, Kind::Ack);
  EXPECT_EQ(done.view.line.text, "Готово: 42 на kova-scene-host, в папке данных");
  EXPECT_EQ(done.view.line.mark, wire::Mark::Done);
  EXPECT_EQ(node_->pending_jobs(), 0u);

  // Looks the place up in the node to read its own counter: one press must have started exactly
  // one job.
  auto* toy = dynamic_cast<ToyPlace*>(node_->find_place(kToyName));
  ASSERT_NE(toy, nullptr);
  EXPECT_EQ(toy->started(), 1);
}

TEST_F(ToyPlaceTest, RegisteringIsOncePerName) {
  EXPECT_TRUE(nh::register_place(kToyModule));
  // Equal in name and factory but a different object, so the name counts as taken. An empty name
  // is refused too.
  const nh::PlaceModule other{.name = kToyName, .make = kToyModule.make};
  EXPECT_FALSE(nh::register_place(other));
  EXPECT_FALSE(nh::register_place(nh::PlaceModule{.name = "", .make = kToyModule.make}));
}

}  // namespace toy_place_test
