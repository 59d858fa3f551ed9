// The node over a real scene host: pending jobs, local jobs ended by their
// replies, announced lines, the meeting screens through the host worker, and
// the node's voice backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "effects_test_support.h"
#include "host_test_support.h"
#include "kova/node_host/legacy_node.h"
#include "kova/node_host/pending_job.h"
#include "kova/node_host/scene_host.h"
#include "kova/node_host/scene_jobs.h"
#include "kova/node_runtime/lock_file.h"
#include "kova/node_voice/listen_contour.h"
#include "kova/node_voice_backends/node_voice_backend.h"
#include "kova/os/agent/registry.h"
#include "kova/os/audio/fake_audio_backend.h"
#include "kova/testkit/scoped_env.h"
#include "kova/wire/testing/first_run.h"
#include "scene_host_test_support.h"
#include "voice_test_support.h"

namespace kova::node_host::testing {
namespace {

using Show = wire::Event::Show;

std::vector<wire::Event> poll(LegacyNode& node) {
  std::vector<wire::Event> events;
  node.poll(events);
  return events;
}

// Polls until the node has no pending job; the screens shown meanwhile.
std::vector<Show> settle(LegacyNode& node) {
  std::vector<Show> shows;
  const auto deadline = Clock::now() + kPatience;
  do {
    for (wire::Event& event : poll(node)) {
      if (auto* show = std::get_if<Show>(&event.v)) shows.push_back(std::move(*show));
    }
    if (node.pending_jobs() == 0) break;
    std::this_thread::sleep_for(2ms);
  } while (Clock::now() < deadline);
  return shows;
}

// Polls until a poll shows something; the screens of that poll.
std::vector<Show> next_shows(LegacyNode& node) {
  std::vector<Show> shows;
  const auto deadline = Clock::now() + kPatience;
  while (shows.empty() && Clock::now() < deadline) {
    for (wire::Event& event : poll(node)) {
      if (auto* show = std::get_if<Show>(&event.v)) shows.push_back(std::move(*show));
    }
    std::this_thread::sleep_for(2ms);
  }
  return shows;
}

TEST_F(SceneHostTest, TheSeventeenthPendingJobIsRefusedBusy) {
  std::optional<SceneHost> host = start();
  ASSERT_TRUE(host.has_value());
  std::unique_ptr<LegacyNode> node = LegacyNode::assemble(*std::move(host));
  ASSERT_TRUE(node->has_store());
  // The opening's day read is pending; no poll takes anything meanwhile.
  ASSERT_EQ(node->pending_jobs(), 1u);
  const auto model_check = [](const JobKey& key) {
    return SceneJob{.key = key, .v = scene_jobs::ModelCheck{}};
  };
  while (node->pending_jobs() < LegacyNode::kMaxPendingJobs) {
    ASSERT_TRUE(node->start_job(JobKind::ModelCheck, model_check));
  }
  EXPECT_EQ(node->start_job(JobKind::ModelCheck, model_check),
            std::unexpected(wire::Refusal::Busy));

  // The worker answered every check: no model in this build.
  const std::vector<Show> shows = settle(*node);
  EXPECT_EQ(node->pending_jobs(), 0u);
  // The opening's home line, then one line per check.
  ASSERT_EQ(shows.size(), 16u);
  for (std::size_t i = 1; i < shows.size(); ++i) {
    EXPECT_EQ(shows[i].view.line.text, "Модель не отвечает.");
  }
}

TEST_F(SceneHostTest, TheNodeEndsItsLocalJobsByTheirReplies) {
  struct Case {
    const char* name;
    bool calendar_operation;  // "calendar-operation.json" left by an earlier run
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      // The day is read; its screen comes later, so nothing is shown.
      {"day only", false, {}},
      // The calendar's place looks the recorded write up; an unreadable
      // record shows nothing.
      {"calendar check", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_.path() / "calendar-operation.json");
    if (c.calendar_operation) write_text(dir_.path() / "calendar-operation.json", "{}");
    std::optional<SceneHost> host = start();
    ASSERT_TRUE(host.has_value());
    std::unique_ptr<LegacyNode> node = LegacyNode::assemble(*std::move(host));
    EXPECT_EQ(node->pending_jobs(), c.calendar_operation ? 2u : 1u);
    std::vector<Show> shows = settle(*node);
    EXPECT_EQ(node->pending_jobs(), 0u);
    std::vector<std::string> lines;
    // The opening's home line comes first.
    for (std::size_t i = 1; i < shows.size(); ++i) lines.push_back(shows[i].view.line.text);
    EXPECT_EQ(lines, c.lines);
  }
}

TEST_F(SceneHostTest, AnAnnouncedLineOverAJobUnderWayIsNotShownAndTheDayIsReadAgain) {
  std::optional<SceneHost> host = start();
  ASSERT_TRUE(host.has_value());
  auto go = std::make_shared<std::atomic<bool>>(false);
  ASSERT_TRUE(host->start_service_thread("kova-test-notice", [go](Announcer& announcer) {
    while (!go->load() && !announcer.stopping()) std::this_thread::sleep_for(1ms);
    (void)announcer.announce("Пора: Хлеб");
  }));
  std::unique_ptr<LegacyNode> node = LegacyNode::assemble(*std::move(host));
  (void)settle(*node);  // the opening's day read
  // A job of the test's holds the local-domains reader until the notice has
  // been taken, so the day read it asks for is still pending then; with a
  // job under way the user is not at rest, and the line is said (here by
  // the absent voice) over the screen that stands.
  std::promise<void> release;
  ASSERT_TRUE(node->submit_domain_job(
      JobKind::ReadDay,
      reader_job([held = release.get_future().share()](
                     ReaderWork&) { return held.wait_for(kPatience) == std::future_status::ready; },
                 [](bool) {})));
  go->store(true);

  std::vector<Show> shows;
  const auto deadline = Clock::now() + kPatience;
  while (node->pending_jobs() < 2 && Clock::now() < deadline) {
    for (wire::Event& event : poll(*node)) {
      if (auto* show = std::get_if<Show>(&event.v)) shows.push_back(std::move(*show));
    }
    std::this_thread::sleep_for(2ms);
  }
  release.set_value();
  EXPECT_TRUE(shows.empty());
  // The day is read again, and its reply ends the job without a screen.
  EXPECT_EQ(node->pending_jobs(), 2u);
  EXPECT_TRUE(settle(*node).empty());
  EXPECT_EQ(node->pending_jobs(), 0u);
}

TEST_F(SceneHostTest, TheMeetingScreensReadTheMeetingsAndJournalsThroughTheHostWorker) {
  std::optional<SceneHost> host = start();
  ASSERT_TRUE(host.has_value());
  std::unique_ptr<LegacyNode> node = LegacyNode::assemble(*std::move(host));
  (void)settle(*node);  // the opening's day read
  ASSERT_TRUE(
      node->open_palette_entry(session::PaletteEntry{.kind = session::PaletteKind::Meeting}));
  std::vector<Show> shows = settle(*node);
  ASSERT_FALSE(shows.empty());
  const Show list = shows.back();
  EXPECT_EQ(list.view.line.text, "Последние встречи");
  EXPECT_TRUE(list.view.rows.empty());
  const auto journals = std::ranges::find(list.view.actions, "Открыть журнал встреч",
                                          [](const wire::Action& action) { return action.verb; });
  ASSERT_NE(journals, list.view.actions.end());
  ASSERT_TRUE(node->send(wire::Request{
      wire::Request::Act{.action = journals->id.checked().value(), .version = list.version}}));
  shows = settle(*node);
  ASSERT_FALSE(shows.empty());
  EXPECT_EQ(shows.back().view.line.text, "Записей встреч пока нет.");
}

TEST_F(SceneHostTest, TheNodesVoiceBackendAnswersOverTheSceneHost) {
  // No listening or speech models: each voice request ends in its line.
  kova::testkit::ScopedEnv models("KOVA_MODEL_HOME", (dir_.path() / "no-models").string());
  kova::testkit::ScopedEnv unadmitted("KOVA_MODELS_ALLOW_UNADMITTED", std::nullopt);
  struct Case {
    const char* name;
    wire::Request request;
    std::string line;
  };
  const Case cases[] = {
      {"listen", wire::Request{wire::Request::Listen{}}, "Модели распознавания не найдены."},
      {"repeat the home line aloud", wire::Request{wire::Request::Repeat{}},
       "Допущенная модель озвучивания отсутствует."},
  };
  // No test speaks through this computer's sound server.
  os::audio::FakeAudioBackend speakers{
      std::nullopt, os::audio::StreamConfig{24000, 1, os::audio::SampleFormat::S16}};
  node_voice::ListenSlot slot{{.audio = &speakers, .engine = {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<SceneHost> host = start();
    ASSERT_TRUE(host.has_value());
    LegacyNode::Options options;
    options.voice = node_voice_backend(
        host->data_dir(),
        {.permissions = granted_microphone(), .slot = &slot, .speakers = &speakers});
    std::unique_ptr<LegacyNode> node = LegacyNode::assemble(*std::move(host), std::move(options));
    (void)settle(*node);  // the opening's day read
    ASSERT_TRUE(node->send(c.request));
    const std::vector<Show> shows = next_shows(*node);
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_EQ(shows[0].view.kind, wire::NodeView::Kind::Ack);
    EXPECT_EQ(shows[0].view.line.text, c.line);
    EXPECT_EQ(shows[0].view.line.mark, wire::Mark::Failed);
  }
}

}  // namespace
}  // namespace kova::node_host::testing
