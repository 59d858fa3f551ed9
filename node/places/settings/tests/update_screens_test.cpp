// The node's update steps over a running update worker: the update screen,
// a check asked from its button, and the screen shown again by the poll
// cycle when the worker's state changes while it is on display; a change
// in the background leaves every other screen where it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <thread>

#include "kova/node_host/legacy_node.h"
#include "kova/node_host/scene_jobs.h"
#include "kova/place_settings/place.h"
#include "kova/session/settings_overview.h"
#include "kova/testkit/temp_dir.h"
#include "kova/wire/testing/first_run.h"

namespace kova::node_host {
namespace update_screens_test {

using Show = wire::Event::Show;

class UpdateScreens : public ::testing::Test {
 protected:
  void open(bool with_worker, std::chrono::milliseconds first_wait = std::chrono::hours(1)) {
    ASSERT_TRUE(kova::wire::testing::mark_past_first_run(temp_.path()));
    SceneHost::Parts parts;
    parts.data_dir = temp_.path();
    if (with_worker) {
      // An update service named, for the background check, but no release
      // key: every check fails before it asks anything.
      UpdateSettings settings;
      settings.origin = "https://127.0.0.1:9";
      settings.executable = "/usr/bin/kovad";
      settings.first_wait = first_wait;
      parts.updates = update::apply_outcome::start(temp_.path(), std::move(settings));
      ASSERT_TRUE(parts.updates.has_value());
    }
    LegacyNode::Options options;
    options.clock = [] { return core::LocalNow{}; };
    node_ = LegacyNode::assemble(SceneHost(std::move(parts)), std::move(options));
  }

  // The screens shown until one whose line is `line` (polling up to a
  // minute). Events after the match stay for the next wait: one poll may
  // bring the check's line and its failure together.
  std::optional<Show> wait_for_line(std::string_view line) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      while (!unread_.empty()) {
        wire::Event event = std::move(unread_.front());
        unread_.pop_front();
        if (auto* show = std::get_if<Show>(&event.v); show && show->view.line.text == line) {
          return *show;
        }
      }
      if (std::chrono::steady_clock::now() >= end) return std::nullopt;
      std::vector<wire::Event> events;
      node_->poll(events);
      for (wire::Event& event : events) unread_.push_back(std::move(event));
      if (unread_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  testkit::TempDir temp_;
  std::unique_ptr<LegacyNode> node_;
  std::deque<wire::Event> unread_;
};

TEST_F(UpdateScreens, ACheckFromTheUpdateScreenEndsOnTheFailedScreen) {
  open(true);
  ASSERT_TRUE(
      node_->dispatch_session_action(session::action::Setup{.step = session::SetupStep::Update}));
  const std::optional<Show> idle = wait_for_line("Установлена свежая версия.");
  ASSERT_TRUE(idle);
  EXPECT_EQ(idle->view.name, "Обновление Ковы");
  ASSERT_EQ(idle->view.actions.size(), 1u);
  EXPECT_EQ(idle->view.actions[0].verb, "Проверить обновление");

  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Act{
      .action = idle->view.actions[0].id.checked().value(), .version = idle->version}}));
  // Without an origin the check fails at once: given a moment, the next poll
  // brings the checking line and the failure together.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::optional<Show> asked = wait_for_line("Проверяю обновление…");
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->view.line.mark, wire::Mark::Loading);

  const std::optional<Show> failed = wait_for_line("Обновление не получилось.");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->view.name, "Обновление Ковы");
  EXPECT_EQ(failed->view.line.mark, wire::Mark::Failed);
  ASSERT_EQ(failed->view.actions.size(), 1u);
  EXPECT_EQ(failed->view.actions[0].verb, "Проверить обновление");
}

TEST_F(UpdateScreens, ABackgroundCheckLeavesTheFormOnDisplayAndTheRowSaysItFailed) {
  open(true, std::chrono::milliseconds(50));
  ASSERT_TRUE(node_->dispatch_session_action(
      session::action::Setup{.step = session::SetupStep::RelayCredential}));
  std::vector<wire::Event> events;
  node_->poll(events);
  const auto form = std::find_if(events.begin(), events.end(), [](const wire::Event& e) {
    const auto* show = std::get_if<Show>(&e.v);
    return show != nullptr && show->view.name == "Связь между устройствами";
  });
  ASSERT_NE(form, events.end());

  // The background check runs after the first wait and fails (no key);
  // the polls after it show nothing in place of the form.
  const std::filesystem::path log = temp_.path() / "diag" / "events.jsonl";
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(log) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(std::filesystem::exists(log));
  // The status menu is told the last state, whatever the screen; the check
  // under way has nothing to tell, and an empty line is never its first.
  std::vector<std::string> told;
  const auto tell = [&told](const wire::Event& event) {
    if (const auto* update = std::get_if<wire::Event::Update>(&event.v)) {
      told.push_back(update->line);
    }
  };
  for (const wire::Event& event : events) tell(event);
  for (int round = 0; round < 20; ++round) {
    events.clear();
    node_->poll(events);
    for (const wire::Event& event : events) {
      tell(event);
      const auto* show = std::get_if<Show>(&event.v);
      EXPECT_EQ(show, nullptr) << "a screen took the form's place: " << show->view.line.text;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(told, std::vector<std::string>{"Обновление Ковы: проверка не удалась"});

  // The overview's update row and the update screen say the check failed.
  ASSERT_TRUE(
      node_->dispatch_session_action(session::action::Setup{.step = session::SetupStep::Settings}));
  const std::optional<Show> overview = wait_for_line("Как Кова настроен сейчас.");
  ASSERT_TRUE(overview);
  ASSERT_TRUE(overview->view.body);
  const auto* groups = std::get_if<std::vector<types::RowGroup>>(&overview->view.body->v);
  ASSERT_NE(groups, nullptr);
  std::optional<std::string> meta;
  for (const types::RowGroup& group : *groups) {
    for (const types::Row& row : group.rows) {
      if (row.title == "Обновление Ковы") meta = row.meta;
    }
  }
  EXPECT_EQ(meta, std::string(session::kProgramVersion) + " · проверка не удалась");

  ASSERT_TRUE(
      node_->dispatch_session_action(session::action::Setup{.step = session::SetupStep::Update}));
  const std::optional<Show> failed = wait_for_line("Обновление не получилось.");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->view.line.mark, wire::Mark::Failed);
  ASSERT_EQ(failed->view.facts.size(), 1u);
  EXPECT_EQ(failed->view.facts[0].label, "Причина");
  EXPECT_TRUE(failed->view.facts[0].value.starts_with("Не удалось проверить обновление"))
      << failed->view.facts[0].value;
}

// The user at rest on the home screen sees the background change on the
// update screen: on the opening's home, and on the home that "Домой"
// brings back after another screen.
TEST_F(UpdateScreens, ABackgroundChangeShowsOnTheHomeScreenAtRest) {
  struct Case {
    const char* name;
    bool back_home;  // opens the overview, then goes home, before the check
  };
  const Case cases[] = {{"the opening's home", false}, {"home again after the overview", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unread_.clear();
    node_.reset();
    open(true, c.back_home ? std::chrono::hours(1) : std::chrono::milliseconds(50));
    if (c.back_home) {
      ASSERT_TRUE(node_->dispatch_session_action(
          session::action::Setup{.step = session::SetupStep::Settings}));
      ASSERT_TRUE(wait_for_line("Как Кова настроен сейчас."));
      ASSERT_TRUE(node_->dispatch_session_action(session::action::Home{}));
      ASSERT_TRUE(wait_for_line(kHomeLine));
      ASSERT_TRUE(node_->scene_host().updates()->request_check());
    }
    const std::optional<Show> failed = wait_for_line("Обновление не получилось.");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->view.name, "Обновление Ковы");
    EXPECT_EQ(failed->view.line.mark, wire::Mark::Failed);
  }
}

// A change of the update state wakes the node while a client looks; unseen,
// it waits for the poll that comes with the next client, which tells it.
TEST_F(UpdateScreens, AChangeWakesTheNodeOnlyWhileAClientLooks) {
  struct Case {
    const char* name;
    bool watched;
  };
  const Case cases[] = {{"a client looks", true}, {"nobody looks", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unread_.clear();
    node_.reset();
    open(true);
    node_->set_watched(c.watched);
    std::vector<wire::Event> events;
    node_->poll(events);
    std::atomic<int> wakes = 0;
    node_->set_waker([&wakes] { ++wakes; });
    auto& updates = node_->scene_host().updates();
    ASSERT_TRUE(updates->request_check());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (updates->state() != UpdateState(update_states::Failed{0}) &&
           std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(updates->state(), UpdateState(update_states::Failed{0}));
    // The wake comes right after the state; a moment covers it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(wakes.load() > 0, c.watched);

    node_->set_watched(true);
    events.clear();
    node_->poll(events);
    std::vector<std::string> told;
    for (const wire::Event& event : events) {
      if (const auto* update = std::get_if<wire::Event::Update>(&event.v)) {
        told.push_back(update->line);
      }
    }
    EXPECT_EQ(told, std::vector<std::string>{"Обновление Ковы: проверка не удалась"});
    node_->set_waker({});
  }
}

TEST_F(UpdateScreens, WithoutAWorkerTheStepsAreRefused) {
  open(false);
  for (const session::SetupStep step :
       {session::SetupStep::UpdateCheck, session::SetupStep::UpdateDownload}) {
    ASSERT_TRUE(node_->dispatch_session_action(session::action::Setup{.step = step}));
    const std::optional<Show> refused = wait_for_line("Обновление не получилось.");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->view.line.mark, wire::Mark::Failed);
  }
}

// What the overview's update row and the status menu say after the version,
// by the update worker's state.
TEST(UpdateStateSummary, EachStateHasItsWord) {
  struct Case {
    const char* name;
    UpdateState state;
    std::optional<std::string> summary;
  };
  const Case cases[] = {
      {"idle", update_states::Idle{}, std::nullopt},
      {"checking", update_states::Checking{}, std::nullopt},
      {"newer version", update_states::Available{.version = "0.3.0"}, "есть 0.3.0"},
      {"downloading", update_states::Downloading{}, std::nullopt},
      {"installing", update_states::Installing{}, std::nullopt},
      {"newest installed", update_states::UpToDate{}, "последняя"},
      {"check failed", update_states::Failed{.reason = 0}, "проверка не удалась"},
      {"update failed", update_states::Failed{.reason = 3}, "обновление не получилось"},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(place_settings::update_state_summary(test.state), test.summary) << test.name;
  }
}

}  // namespace update_screens_test
}  // namespace kova::node_host
