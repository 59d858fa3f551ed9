// The order of a poll's steps, through the real node and scene host: the
// places' worker replies before the notices, the local-domains reader's
// replies after them, the places' own channels after those, by each
// module's poll turn whatever the order they were registered in.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "kova/node_host/legacy_node.h"
#include "kova/node_host/pending_job.h"
#include "kova/node_host/place.h"
#include "kova/wire/testing/first_run.h"
#include "node_screens_test_support.h"

namespace poll_order_test {

namespace nh = kova::node_host;
namespace wire = kova::wire;

// What the places were asked in one poll: the place, the step, and how
// many views the node had presented by then.
struct Asked {
  std::string place;
  std::string_view step;
  std::uint64_t presented = 0;
  friend bool operator==(const Asked&, const Asked&) = default;
};
std::vector<Asked> asked;

class Poller final : public nh::Place {
 public:
  Poller(nh::PlaceContext& node, std::string_view name) : node_(node), name_(name) {}
  [[nodiscard]] std::string_view name() const noexcept override { return name_; }
  [[nodiscard]] nh::PlaceRoutes routes() const override { return {}; }
  void poll_replies() override {
    asked.push_back({std::string(name_), "replies", node_.presented()});
  }
  void poll() override { asked.push_back({std::string(name_), "poll", node_.presented()}); }

 private:
  nh::PlaceContext& node_;
  std::string_view name_;
};

constexpr std::string_view kLate = "poller_late";
constexpr std::string_view kEarly = "poller_early";

template <const std::string_view& Name>
std::unique_ptr<nh::Place> make_poller(nh::PlaceContext& node) {
  return std::make_unique<Poller>(node, Name);
}

// Registered in the opposite order of their turns.
const nh::PlaceModule kModules[] = {
    {.name = kLate, .make = make_poller<kLate>, .poll_turn = 9},
    {.name = kEarly, .make = make_poller<kEarly>, .poll_turn = -1},
};

constexpr std::string_view kNotice = "Пора: Хлеб";


class PollOrderTest : public nh::testing::NodeScreensTest {
 protected:
  void SetUp() override {
    for (const nh::PlaceModule& module : kModules) ASSERT_TRUE(nh::register_place(module));
    nh::testing::WorkerStore::SetUp();
    ASSERT_TRUE(kova::wire::testing::mark_past_first_run(dir_.path()));
    store_.reset();
    nh::SceneHost::Start started = nh::SceneHost::start();
    auto* host = std::get_if<nh::SceneHost>(&started);
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(host->start_service_thread(
        "kova-test-notice", [go = go_, announced = announced_](nh::Announcer& announcer) {
          while (!go->load() && !announcer.stopping()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          (void)announcer.announce(std::string(kNotice));
          announced->store(true);
        }));
    nh::LegacyNode::Options options;
    options.voice = std::make_unique<nh::testing::SpokenLines>(spoken_);
    node_ = nh::LegacyNode::assemble(std::move(*host), std::move(options));
    (void)settle();
  }

  std::shared_ptr<std::vector<std::string>> spoken_ = std::make_shared<std::vector<std::string>>();

  std::shared_ptr<std::atomic<bool>> go_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> announced_ = std::make_shared<std::atomic<bool>>(false);
};

// Waits up to 10 s for `flag`.
bool wait_for(const std::atomic<bool>& flag) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!flag.load()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST_F(PollOrderTest, RepliesComeBeforeTheNoticesAndThePlacesPollsAfterThemByTurn) {
  go_->store(true);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    asked.clear();
    std::vector<wire::Event> events;
    node_->poll(events);
    const bool noticed = std::ranges::any_of(events, [](const wire::Event& event) {
      const auto* show = std::get_if<wire::Event::Show>(&event.v);
      return show != nullptr && show->view.line.text == kNotice;
    });
    if (!noticed) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    ASSERT_EQ(asked.size(), 4U);
    const std::uint64_t before = asked.front().presented;
    EXPECT_EQ(asked, (std::vector<Asked>{{"poller_late", "replies", before},
                                         {"poller_early", "replies", before},
                                         {"poller_early", "poll", before + 1},
                                         {"poller_late", "poll", before + 1}}));
    return;
  }
  ADD_FAILURE() << "the notice was never shown";
}

// A notice and a reply of the local-domains reader waiting for the same
// poll: the notice's line is taken before the reply is (said over the
// screen: the jobs are not done, so the user is not at rest).
TEST_F(PollOrderTest, TheNoticesComeBeforeTheLocalReadersReplies) {
  // The reader's job lets the notice go and ends once it is queued; a
  // second job starts only after the first one's reply has been sent.
  auto second_ran = std::make_shared<std::atomic<bool>>(false);
  std::optional<bool> spoken_at_reply;
  ASSERT_TRUE(node_->submit_domain_job(
      nh::JobKind::ReadDay,
      nh::reader_job(
          [go = go_, announced = announced_](nh::ReaderWork&) {
            go->store(true);
            return wait_for(*announced);
          },
          [this, &spoken_at_reply](bool) { spoken_at_reply = !spoken_->empty(); })));
  auto second = nh::reader_job(
      [second_ran](nh::ReaderWork&) {
        second_ran->store(true);
        return true;
      },
      [](bool) {});
  ASSERT_TRUE(node_->submit_domain_job(nh::JobKind::ReadDay, std::move(second)));
  ASSERT_TRUE(wait_for(*second_ran));
  std::vector<wire::Event> events;
  node_->poll(events);
  EXPECT_EQ(*spoken_, std::vector<std::string>{std::string(kNotice)});
  EXPECT_EQ(spoken_at_reply, true) << "the reply was taken before the notice";
  (void)settle();
}

// The daemon's places take a poll's steps in this order: a meeting's
// recording, then the file chooser, then the settings place's re-read,
// microphone check and models, then the devices' state.
TEST(PollTurnsOfTheInstalledPlaces, FollowTheStepsOfAPoll) {
  const auto turn = [](std::string_view name) -> std::optional<int> {
    for (const nh::PlaceModule* module : nh::registered_places()) {
      if (module->name == name) return module->poll_turn;
    }
    return std::nullopt;
  };
  struct Case {
    std::string_view before;
    std::string_view after;
  };
  const Case cases[] = {
      {"meetings", "file_move"}, {"meetings", "files"},   {"file_move", "settings"},
      {"files", "settings"},     {"settings", "devices"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " before " + std::string(c.after));
    const std::optional<int> before = turn(c.before);
    const std::optional<int> after = turn(c.after);
    ASSERT_TRUE(before && after);
    EXPECT_LT(*before, *after);
  }
}

}  // namespace poll_order_test
