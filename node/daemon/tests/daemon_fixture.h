// The fixture of the end-to-end tests: a temporary data folder and the
// daemon program (the test node's, unless a test starts kovad) on it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "daemon_test_support.h"
#include "kova/testkit/temp_dir.h"
#include "kova_test_paths.h"

namespace kova::daemon::testing {

inline const std::string kTestNodeDaemon = KOVA_TEST_NODE_DAEMON;
inline const std::string kKovad = KOVAD;
inline constexpr std::chrono::milliseconds kStartWait{30000};

class DaemonTest : public ::testing::Test {
 protected:
  [[nodiscard]] std::filesystem::path data_dir() const { return temp_.path() / "data"; }
  [[nodiscard]] std::filesystem::path folder() const { return data_dir() / "kovad"; }
  [[nodiscard]] std::filesystem::path door_path() const { return folder() / "door.json"; }
  [[nodiscard]] std::filesystem::path socket_path() const { return folder() / "node.sock"; }
  [[nodiscard]] std::filesystem::path store_path() const { return data_dir() / "kova.sqlite3"; }

  // The data folder of a computer past its first run: kovad opens on its
  // home screen rather than the setup screen.
  void past_first_run() const { ASSERT_TRUE(wire::testing::mark_past_first_run(data_dir())); }

  // Starts the daemon and waits for its door. Check with ASSERT_NO_FATAL_FAILURE.
  void start(const std::string& program = kTestNodeDaemon, std::vector<std::string> env = {}) {
    daemon_ = std::make_unique<DaemonProcess>(program, data_dir(), std::move(env));
    ASSERT_TRUE(daemon_->started());
    // kovad opens and checks its store before it publishes the door, which
    // takes a while on a loaded machine with the sanitizers on.
    auto found = daemon_->wait_for_door(door_path(), kStartWait);
    ASSERT_TRUE(found) << "no door.json; exit status "
                       << daemon_->wait_exit(std::chrono::milliseconds(0)).value_or(-1);
    door_ = *found;
  }

  // A connection that said hello and got "welcome".
  Client greeted() {
    Client client(door_.address);
    EXPECT_TRUE(client.connected());
    client.send(1, hello(door_.token));
    const std::string welcome = client.next();
    EXPECT_TRUE(welcome.starts_with(R"({"kind":"welcome","protocol":2,"node":")" + door_.node))
        << welcome;
    return client;
  }

  // A greeted connection that resumed after `after`; the replayed frames up
  // to the "voice" message are read and returned.
  Client live(std::uint64_t after, std::vector<std::string>* replayed = nullptr) {
    Client client = greeted();
    client.send(2, resume(after));
    EXPECT_EQ(client.next(), R"({"kind":"accepted","request":2})");
    for (int i = 0; i < 1000; ++i) {
      const std::string got = client.next();
      if (got.starts_with(R"({"kind":"voice")")) break;
      if (!got.starts_with(R"({"kind":"event")")) {
        ADD_FAILURE() << "replay interrupted by " << got;
        break;
      }
      if (replayed) replayed->push_back(got);
    }
    return client;
  }

  // Sends "quit" on a new connection and waits for the exit status.
  std::optional<int> quit_daemon() {
    Client client = greeted();
    client.send(9, quit());
    EXPECT_EQ(client.next(), R"({"kind":"accepted","request":9})");
    return daemon_->wait_exit();
  }

  testkit::TempDir temp_;
  std::unique_ptr<DaemonProcess> daemon_;
  Door door_;
};

// The "seq" of an event body, 0 for anything else.
inline std::uint64_t seq_of(const std::string& body) {
  constexpr std::string_view kHead = R"({"kind":"event","seq":)";
  if (!body.starts_with(kHead)) return 0;
  return std::stoull(body.substr(kHead.size()));
}

}  // namespace kova::daemon::testing
