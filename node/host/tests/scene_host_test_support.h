// Shared fixture of the scene host tests: a real data folder marked past the
// first run and a host started with its real worker threads. The node's
// header is left to the tests that put a node over the host.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <utility>
#include <variant>

#include "effects_test_support.h"
#include "host_test_support.h"
#include "kova/node_host/scene_host.h"
#include "kova/wire/testing/first_run.h"

namespace kova::node_host::testing {

using namespace std::chrono_literals;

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

  TempFolder dir_;
  ScopedDataDir data_{dir_.path()};
};

}  // namespace kova::node_host::testing
