// Shared fixture of the screen tests that drive a real node: a scene host
// started over a fresh store file in a temporary data folder, the node
// assembled over it with the opening read settled, and helpers that send the
// user's acts and fills and read the next screen shown.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "kova/node_host/legacy_node.h"
#include "kova/node_host/scene_host.h"
#include "kova/wire/testing/first_run.h"
#include "worker_test_support.h"

namespace kova::node_host::testing {

// The verbs of the actions `view` offers, in order.
inline std::vector<std::string> action_verbs(const wire::NodeView& view) {
  std::vector<std::string> out;
  for (const wire::Action& action : view.actions) out.push_back(action.verb);
  return out;
}

// An open task «Купить хлеб» of 28 May 2026 at revision 2, without a due
// time, under `id`: what a task editor is opened on.
inline contracts::day::TaskProjection open_bread_task(contracts::TaskId id) {
  namespace cd = contracts::day;
  const contracts::Timestamp now = *contracts::Timestamp::from_parts(1'780'000'000, 0);
  return cd::TaskProjection{.task_id = id,
                            .day_id = *contracts::CivilDate::from_ymd(2026, 5, 28),
                            .title = *cd::TaskTitle::try_new("Купить хлеб"),
                            .due_at = std::nullopt,
                            .state = cd::TaskState::Open,
                            .task_revision = 2,
                            .created_at = now,
                            .updated_at = now,
                            .completed_at = std::nullopt,
                            .due_fired_at = std::nullopt,
                            .recurrence = std::nullopt,
                            .project_id = std::nullopt,
                            .removed_at = std::nullopt};
}

// The field names of the form `show` holds, with their values, in order;
// none when it holds no form.
inline std::vector<std::pair<std::string, std::string>> form_fields(const wire::Event::Show& show) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!show.view.body) return out;
  const auto* form = std::get_if<std::vector<types::Field>>(&show.view.body->v);
  if (form == nullptr) return out;
  for (const types::Field& f : *form) out.emplace_back(f.id.value(), f.value);
  return out;
}

// A voice that keeps every line it is given to say, and hears nothing.
class SpokenLines final : public VoiceBackend {
 public:
  explicit SpokenLines(std::shared_ptr<std::vector<std::string>> spoken)
      : spoken_(std::move(spoken)) {}
  PollOutcome poll() override { return Nothing{}; }
  std::optional<std::string> speak(std::string_view text) override {
    spoken_->emplace_back(text);
    return std::nullopt;
  }
  std::optional<std::string> listen() override { return std::nullopt; }
  void set_tone(std::uint8_t) override {}
  bool end_turn() override { return false; }
  bool stop_speaking() override { return false; }
  bool active() override { return false; }
  daemon::VoiceFrame frame() override { return {}; }
  std::string heard_text() override { return {}; }

 private:
  std::shared_ptr<std::vector<std::string>> spoken_;
};

// A latch the test opens; every job waiting on it is let go at the latest
// when the latch goes.
class JobLatch {
 public:
  JobLatch() : opened_(promise_.get_future().share()) {}
  JobLatch(const JobLatch&) = delete;
  JobLatch& operator=(const JobLatch&) = delete;
  ~JobLatch() { open(); }
  void open() {
    if (!open_.exchange(true)) promise_.set_value();
  }
  [[nodiscard]] std::shared_future<void> waiter() const { return opened_; }

 private:
  std::promise<void> promise_;
  std::shared_future<void> opened_;
  std::atomic<bool> open_{false};
};

class NodeScreensTest : public WorkerStore {
 protected:
  using Show = wire::Event::Show;

  void SetUp() override {
    WorkerStore::SetUp();
    ASSERT_NO_FATAL_FAILURE(open_node());
    (void)settle();
  }

  // Closes the test's store and opens the node over the store file, past
  // the first run, as the daemon does.
  void open_node() {
    ASSERT_TRUE(kova::wire::testing::mark_past_first_run(dir_.path()));
    store_.reset();
    SceneHost::Start started = SceneHost::start();
    auto* host = std::get_if<SceneHost>(&started);
    ASSERT_NE(host, nullptr);
    node_ = LegacyNode::assemble(std::move(*host));
  }

  // Polls until the node has no pending job; the last screen shown
  // meanwhile, if any.
  std::optional<Show> settle() {
    std::vector<Show> shows = shows_until_settled();
    if (shows.empty()) return std::nullopt;
    return std::move(shows.back());
  }

  // Every screen shown until the node has no pending job (10 s at most).
  std::vector<Show> shows_until_settled() {
    std::vector<Show> shows;
    const auto deadline = Clock::now() + kPatience;
    do {
      std::vector<wire::Event> events;
      node_->poll(events);
      for (wire::Event& event : events) {
        if (auto* show = std::get_if<Show>(&event.v)) shows.push_back(std::move(*show));
      }
      if (node_->pending_jobs() == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (Clock::now() < deadline);
    return shows;
  }

  // The screen shown once the node settled, waiting up to 10 s more for
  // one when settling showed none (a worker's answer is no pending job).
  std::optional<Show> shown_after() {
    if (std::optional<Show> shown = settle()) return shown;
    return next_shown();
  }

  // The next screen shown within 10 s, polling without settling (other
  // jobs may stay pending meanwhile).
  std::optional<Show> next_shown() {
    for (int i = 0; i < 2000; ++i) {
      std::vector<wire::Event> events;
      node_->poll(events);
      std::optional<Show> last;
      for (wire::Event& event : events) {
        if (auto* show = std::get_if<Show>(&event.v)) last = std::move(*show);
      }
      if (last) return last;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
  }

  // Settles and returns the screen shown; throws when none was, which ends
  // the test.
  Show settled() {
    auto shown = settle();
    if (!shown) throw std::runtime_error("nothing shown");
    return *std::move(shown);
  }

  // Acts on the action `verb` of `on`, or else on its row titled `verb`;
  // the next screen shown. Fails the test when `on` offers neither.
  std::optional<Show> try_act(const Show& on, std::string_view verb) {
    std::optional<types::ActionId> id;
    for (const wire::Action& action : on.view.actions) {
      if (action.verb == verb) {
        id = action.id.checked().value();
        break;
      }
    }
    for (const types::Row& row : on.view.rows) {
      if (id) break;
      if (row.title == verb && row.open) id = row.open->checked().value();
    }
    if (!id) {
      ADD_FAILURE() << "no action " << verb;
      return std::nullopt;
    }
    EXPECT_TRUE(
        node_->send(wire::Request{wire::Request::Act{.action = *id, .version = on.version}}));
    return settle();
  }

  // As try_act, but throws when nothing is shown, which ends the test.
  Show act(const Show& on, std::string_view verb) {
    auto shown = try_act(on, verb);
    if (!shown) throw std::runtime_error("nothing shown");
    return *std::move(shown);
  }

  Answer fill(const std::string& field, std::string value) {
    return node_->send(wire::Request{
        wire::Request::Fill{.field = *types::FieldId::try_from(field), .value = std::move(value)}});
  }

  ScopedDataDir data_{dir_.path()};
  std::unique_ptr<LegacyNode> node_;
};

}  // namespace kova::node_host::testing
