// The daemon on a thread of the benchmark program, on a data folder of the
// caller's, spoken to through the shared client of its socket
// (kova/wire/testing). It is stopped with "quit" when it goes.
//
//   kova::bench::InProcessDaemon daemon(folder, {.open = open_node});
//   auto client = daemon.running() ? daemon.greeted(std::chrono::seconds(10)) : nullptr;
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "kova/daemon/daemon.h"
#include "kova/wire/testing/daemon_client.h"
#include "kova/wire/testing/daemon_process.h"
#include "kova/wire/testing/first_run.h"

namespace kova::bench {

// Points the data folder (and HOME, so that nothing reaches a real home) at
// `folder`, for this process and the daemon it runs.
inline void use_data_folder(const std::filesystem::path& folder) {
  ::setenv("KOVA_DESKTOP_DATA_DIR", folder.c_str(), 1);
  ::setenv("HOME", folder.c_str(), 1);
}

class InProcessDaemon {
 public:
  // Points the data folder at `folder` (use_data_folder), starts the daemon
  // and waits up to `wait` for its door.
  InProcessDaemon(const std::filesystem::path& folder, daemon::NodeProgram program,
                  std::chrono::milliseconds wait) {
    use_data_folder(folder);
    thread_ = std::thread([program = std::move(program)] { (void)daemon::daemon_main(program); });
    // The daemon runs in this process: its door names this process.
    if (auto door =
            wire::testing::wait_for_door(folder / "kovad" / "door.json", ::getpid(), wait)) {
      door_ = std::move(*door);
    }
  }
  InProcessDaemon(const InProcessDaemon&) = delete;
  InProcessDaemon& operator=(const InProcessDaemon&) = delete;
  ~InProcessDaemon() {
    if (running()) {
      if (auto client = greeted(kStopWait)) {
        client->send(3, wire::testing::quit());
        (void)client->receive(kStopWait);
      }
    }
    if (thread_.joinable()) thread_.join();
  }

  // Whether the door appeared.
  [[nodiscard]] bool running() const { return !door_.token.empty(); }

  // A new connection that said hello, tried again while the daemon refuses
  // it (a place freed by a closed connection may take it a moment to see);
  // null when none was admitted within `limit`.
  [[nodiscard]] std::unique_ptr<wire::testing::Client> greeted(
      std::chrono::milliseconds limit) const {
    using wire::testing::Clock;
    const auto deadline = Clock::now() + limit;
    for (;;) {
      auto client = std::make_unique<wire::testing::Client>(door_.address);
      if (!client->connected()) return nullptr;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (client->greet(door_.token, left)) return client;
      if (Clock::now() >= deadline) return nullptr;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  static constexpr std::chrono::seconds kStopWait{5};

  std::thread thread_;
  wire::testing::Door door_;
};

// The real kovad program on `folder`, past its first run and started as a
// user starts it (with this program's environment), waited for up to `wait`
// until its door appears. It is killed when it goes unless stopped first.
//
//   kova::bench::KovadProcess kovad(KOVAD, folder, std::chrono::minutes(1));
//   auto client = kovad.running() ? kovad.greeted(std::chrono::seconds(10)) : nullptr;
class KovadProcess {
 public:
  KovadProcess(const std::string& program, const std::filesystem::path& folder,
               std::chrono::milliseconds wait) {
    (void)wire::testing::mark_past_first_run(folder);
    process_.emplace(program, folder, std::vector<std::string>{}, std::filesystem::path{},
                     wire::testing::Environment::Inherited);
    if (auto door = process_->wait_for_door(folder / "kovad" / "door.json", wait)) {
      door_ = std::move(*door);
    }
  }

  // Whether the door appeared.
  [[nodiscard]] bool running() const { return !door_.token.empty(); }
  [[nodiscard]] pid_t pid() const { return process_->pid(); }

  // A new connection that said hello within `limit`; null when it did not.
  [[nodiscard]] std::unique_ptr<wire::testing::Client> greeted(
      std::chrono::milliseconds limit) const {
    auto client = std::make_unique<wire::testing::Client>(door_.address);
    if (!client->connected() || !client->greet(door_.token, limit)) return nullptr;
    return client;
  }

  // Stops kovad in order.
  void stop() { (void)process_->stop(); }

 private:
  std::optional<wire::testing::DaemonProcess> process_;
  wire::testing::Door door_;
};

}  // namespace kova::bench
