// The day screen through a real scene host and node: tasks created in the
// store file through the engine, the day opened, the local-domains reader's
// reply polled into the screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "kova/node_host/legacy_node.h"
#include "kova/node_host/scene_host.h"
#include "worker_test_support.h"

namespace kova::node_host::testing {
namespace {

using namespace std::chrono_literals;
using Show = wire::Event::Show;

class DayScreenTest : public WorkerStore {
 protected:
  void SetUp() override {
    WorkerStore::SetUp();
    std::ofstream(dir_.path() / "onboarding-permissions.done") << "1\n";
    if (const char* tz = std::getenv("TZ")) saved_zone_ = tz;
    setenv("TZ", "UTC0", 1);
    tzset();
  }
  void TearDown() override {
    if (saved_zone_) {
      setenv("TZ", saved_zone_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  // The node over a freshly started scene host on this folder; the clock
  // stands at noon of the tasks' day. The test's own store handle is closed
  // first: the host opens the file itself.
  std::unique_ptr<LegacyNode> start_node() {
    store_.reset();
    SceneHost::Start started = SceneHost::start();
    auto* host = std::get_if<SceneHost>(&started);
    if (host == nullptr) return nullptr;
    LegacyNode::Options options;
    options.clock = [] { return core::LocalNow{.utc = at(3 * 3600), .offset_seconds = 0}; };
    return LegacyNode::assemble(std::move(*host), std::move(options));
  }

  // Polls until the node has no pending job; the screens shown meanwhile.
  static std::vector<Show> settle(LegacyNode& node) {
    std::vector<Show> shows;
    const auto deadline = Clock::now() + kPatience;
    do {
      std::vector<wire::Event> events;
      node.poll(events);
      for (wire::Event& event : events) {
        if (auto* show = std::get_if<Show>(&event.v)) shows.push_back(std::move(*show));
      }
      if (node.pending_jobs() == 0) break;
      std::this_thread::sleep_for(2ms);
    } while (Clock::now() < deadline);
    return shows;
  }

  ScopedDataDir data_{dir_.path()};
  std::optional<std::string> saved_zone_;
};

std::vector<std::string> column_titles(const wire::NodeView& view) {
  std::vector<std::string> out;
  if (view.column) {
    for (const types::Row& row : view.column->rows) out.push_back(row.title);
  }
  return out;
}

TEST_F(DayScreenTest, OpeningTheDayShowsTheStoredTasks) {
  (void)create_task("Хлеб");
  complete_task(create_task("Почта"));
  remove_task(create_task("Лишнее"));
  (void)create_task("Звонок");

  struct Case {
    const char* name;
    wire::Request request;
  };
  const Case cases[] = {
      {"open day", wire::Request{wire::Request::Open{.place = wire::Place::Day}}},
      {"the palette's day", wire::Request{wire::Request::Say{.text = "День"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<LegacyNode> node = start_node();
    ASSERT_NE(node, nullptr);
    // The opening's day read ends without replacing the home line.
    const std::vector<Show> opening = settle(*node);
    ASSERT_EQ(opening.size(), 1u);
    EXPECT_EQ(opening[0].view.line.text, kHomeLine);

    ASSERT_TRUE(node->send(c.request).has_value());
    EXPECT_EQ(node->pending_jobs(), 1u);
    const std::vector<Show> shows = settle(*node);
    ASSERT_EQ(shows.size(), 1u);
    const wire::NodeView& view = shows[0].view;
    EXPECT_EQ(view.kind, wire::NodeView::Kind::List);
    EXPECT_EQ(view.name, "Суббота, 1 марта");
    EXPECT_EQ(view.caption, "Календарь недоступен");
    EXPECT_EQ(view.line, (wire::Line{.text = "На сегодня 2 задачи. Первая — Хлеб.",
                                     .mark = wire::Mark::None}));
    EXPECT_EQ(column_titles(view), (std::vector<std::string>{"Хлеб", "Звонок", "Почта"}));
    ASSERT_TRUE(view.column && view.column->rows[2].check);
    EXPECT_TRUE(view.column->rows[2].check->done);
    EXPECT_EQ(shows[0].version, node->offers().generation());

    // The task editor is not part of this build: opening a row answers so.
    ASSERT_TRUE(view.column->rows[0].open.has_value());
    ASSERT_TRUE(node->send(wire::Request{wire::Request::Act{.action = *view.column->rows[0].open,
                                                            .version = shows[0].version}})
                    .has_value());
    const std::vector<Show> after = settle(*node);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].view.line.text, kNotHereLine);
  }
}

}  // namespace
}  // namespace kova::node_host::testing
