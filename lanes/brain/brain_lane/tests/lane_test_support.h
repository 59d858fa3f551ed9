// A brain bundle around the fake llama-server, a data folder pointed to by
// KOVA_DESKTOP_DATA_DIR, and the events the lane wrote to its log.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_bundle.h"
#include "kova/brain_lane/lane_state.h"
#include "kova/brain_lane/persona_classifier.h"
#include "kova/json/value.h"
#include "kova/node_host/brain_lane_events.h"
#include "kova/testkit/files.h"
#include "kova/testkit/scoped_env.h"

namespace lane_test_support {

inline constexpr std::string_view kBrainConfig =
    R"({"schemaVersion":1,"contextTokens":8192,"maxOutputTokens":512,"threadsFull":6,)"
    R"("batchSize":256,"toolPlanning":true,"modelFamily":"qwen","supportedLanguages":["ru","en"],)"
    R"("threadsCore":4})";

// A brain bundle whose model answers {"answer":"<answer>"}.
struct BrainBundle : llama_fake_bundle::FakeBundle {
  explicit BrainBundle(std::string_view conf = "", std::string_view answer = "Привет!")
      : FakeBundle(conf) {
    (void)kova::testkit::write_file(folder() / "brain.config.json", kBrainConfig);
    answer_with(answer);
  }
  void answer_with(std::string_view answer) const {
    set_deltas({R"("{\"answer\":\")" + std::string(answer) + R"(\"}")"});
  }
};

// The lane over a fresh data folder; the encoder finds no bundle.
struct Lane {
  std::filesystem::path data;
  kova::testkit::ScopedEnv env;
  std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);
  kova::brain_lane::BrainLaneState lane;

  explicit Lane(const std::filesystem::path& data_dir)
      : data(data_dir),
        env("KOVA_DESKTOP_DATA_DIR", data_dir.string()),
        lane(kova::brain_lane::BrainLaneState::with_cancellation(
            flag, kova::node_host::diag::brain_lane_events())) {
    std::filesystem::create_directories(data);
    kova::brain_lane::set_encoder_seams(
        lane, [] { return std::nullopt; }, kova::llama::BrainClock::system());
  }

  // The "event" names of the log, in order, and the lines themselves.
  [[nodiscard]] std::vector<kova::json::JsonValue> events() const {
    std::vector<kova::json::JsonValue> out;
    std::ifstream in(data / "diag" / "events.jsonl");
    for (std::string line; std::getline(in, line);) {
      if (auto value = kova::json::parse_json(line)) out.push_back(std::move(*value));
    }
    return out;
  }
  [[nodiscard]] std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    for (const auto& event : events()) names.push_back(event.find("event")->as_string());
    return names;
  }
};

// Waits until `path` exists (at most 20 s).
inline bool wait_for_file(const std::filesystem::path& path) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace lane_test_support
