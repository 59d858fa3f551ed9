// Fakes of the voice tests: a microphone permission that follows a script,
// and a runtime starter whose events the test sends.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "kova/node_voice_backends/listening_start.h"
#include "kova/os/permissions.h"

namespace kova::node_host::testing {

// Waits up to 5 s for `done`.
[[nodiscard]] inline bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// The microphone reads the states of `script` in turn, then its last one;
// a request answers the state after it.
class ScriptedMicrophone final : public os::PermissionProbe {
 public:
  explicit ScriptedMicrophone(std::deque<os::PermissionState> script)
      : script_(std::move(script)) {}
  std::optional<os::PermissionSnapshot> snapshot() override {
    std::lock_guard lock(mutex_);
    ++reads;
    os::PermissionSnapshot now;
    now.microphone = script_.front();
    if (script_.size() > 1) script_.pop_front();
    return now;
  }
  os::PermissionState request(os::Permission) override {
    std::lock_guard lock(mutex_);
    ++requests;
    return script_.front();
  }
  std::atomic<int> reads{0};
  std::atomic<int> requests{0};

 private:
  std::mutex mutex_;
  std::deque<os::PermissionState> script_;
};

[[nodiscard]] inline std::shared_ptr<os::PermissionProbe> granted_microphone() {
  return std::make_shared<ScriptedMicrophone>(
      std::deque<os::PermissionState>{os::PermissionState::Granted});
}

// A runtime the test plays: it sends the events through `events` and sees
// the cancel flag and whether the runtime was stopped.
class ScriptedRuntimes final : public VoiceRuntimeStarter {
 public:
  struct Started {
    std::optional<node_runtime::Sender<voice::ListeningEvent>> events;
    SharedFlag cancel;
    bool command_mode = false;
    std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);
  };

  bool has_models = true;
  bool starts = true;

  std::unique_ptr<Models> resolve_models() override {
    resolves.fetch_add(1);
    return has_models ? std::make_unique<Models>() : nullptr;
  }
  std::optional<RunningVoiceRuntime> start(const Models&, bool command_mode,
                                           const SharedFlag& cancel) override {
    if (!starts) return std::nullopt;
    auto [tx, rx] = node_runtime::make_channel<voice::ListeningEvent>(64);
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    {
      std::lock_guard lock(mutex_);
      started_.push_back(Started{std::move(tx), cancel, command_mode, stopped});
    }
    return RunningVoiceRuntime{.events = std::move(rx),
                               .stop = [stopped] { stopped->store(true); }};
  }

  // The runtime started last, waiting up to 5 s for it.
  Started* latest() {
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard lock(mutex_);
        if (!started_.empty()) return &started_.back();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
  }
  // Whether `count` runtimes have started, waiting up to 5 s.
  bool wait_started(std::size_t count) {
    return eventually([&] {
      std::lock_guard lock(mutex_);
      return started_.size() >= count;
    });
  }
  // Sends one event from the latest runtime.
  void send(voice::ListeningEvent event) {
    Started* runtime = latest();
    ASSERT_NE(runtime, nullptr) << "no runtime started";
    ASSERT_EQ(runtime->events->try_send(std::move(event)), node_runtime::SendResult::Sent);
  }
  // Ends the latest runtime's event stream.
  void close() {
    Started* runtime = latest();
    ASSERT_NE(runtime, nullptr);
    runtime->events.reset();
  }

  std::atomic<int> resolves{0};

 private:
  std::mutex mutex_;
  std::deque<Started> started_;
};

[[nodiscard]] inline voice::ListeningEvent event(std::uint8_t code, std::uint8_t value = 0,
                                                 std::string text = {}) {
  voice::ListeningEvent e;
  e.code = code;
  e.value = value;
  e.text = std::move(text);
  return e;
}

}  // namespace kova::node_host::testing
