// Shared fixture of the scene host tests: a real data folder marked past the
// first run, a host started with its real worker threads, and a node over it
// polled until its jobs settle or it shows something.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "effects_test_support.h"
#include "host_test_support.h"
#include "kova/node_host/legacy_node.h"
#include "kova/node_host/scene_host.h"
#include "kova/wire/testing/first_run.h"

namespace kova::node_host::testing {

using namespace std::chrono_literals;
using Show = wire::Event::Show;

class SceneHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kova::wire::testing::mark_past_first_run(dir_.path()));
    // Some runtimes (the thread sanitizer's among them) start a helper
    // thread of their own with the first thread a process creates; let that
    // happen before a test takes its thread count.
    std::thread([] {}).join();
  }

  std::optional<SceneHost> start() {
    SceneHost::Start started = SceneHost::start();
    auto* host = std::get_if<SceneHost>(&started);
    if (host == nullptr) return std::nullopt;
    return std::move(*host);
  }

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

  TempFolder dir_;
  ScopedDataDir data_{dir_.path()};
};

}  // namespace kova::node_host::testing
