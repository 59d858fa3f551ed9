// The fixture of the end-to-end tests of the daemon programs (the daemon's
// scripted test node, kovad): a temporary data folder and a daemon program
// started on it, spoken to through the shared client of kova/wire/testing.
// Every wait is bounded (kWait, kStartWait); nothing here asserts on time.
//
//   inline const std::string kProgram = ...;
//   using DaemonTest = DaemonProgramTest<kProgram>;
//   TEST_F(DaemonTest, ...) { ASSERT_NO_FATAL_FAILURE(start()); ... }
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kova/testkit/temp_dir.h"
#include "kova/wire/testing/daemon_client.h"
#include "kova/wire/testing/daemon_process.h"
#include "kova/wire/testing/first_run.h"

namespace kova::daemon::testing {

using namespace std::chrono_literals;
using wire::testing::body_of;
using wire::testing::Client;
using wire::testing::Clock;
using wire::testing::DaemonProcess;
using wire::testing::Door;
using wire::testing::envelope;
using wire::testing::frame_bytes;
using wire::testing::hello;
using wire::testing::kWait;
using wire::testing::quit;
using wire::testing::resume;
using wire::testing::say;
using wire::testing::wait_for_door;

inline constexpr std::chrono::milliseconds kStartWait{30000};

// The permission bits of `path` itself (links not followed); -1 when missing.
inline int mode_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return -1;
  return static_cast<int>(info.st_mode & 07777);
}

inline bool is_socket_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

inline bool path_exists(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// The "seq" of an event body, 0 for anything else.
inline std::uint64_t seq_of(const std::string& body) {
  constexpr std::string_view kHead = R"({"kind":"event","seq":)";
  if (!body.starts_with(kHead)) return 0;
  return std::stoull(body.substr(kHead.size()));
}

// Greets the daemon behind `door`, asks it to quit and gives its exit status.
inline std::optional<int> quit_through(const Door& door, DaemonProcess& process) {
  Client client(door.address);
  client.send(1, hello(door.token));
  EXPECT_TRUE(client.next().starts_with(R"({"kind":"welcome")"));
  client.send(2, quit());
  EXPECT_EQ(client.next(), R"({"kind":"accepted","request":2})");
  return process.wait_exit();
}

// `kProgram` is the daemon program start() runs when a test names none.
template <const std::string& kProgram>
class DaemonProgramTest : public ::testing::Test {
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
  void start() { start(kProgram); }
  void start(const std::string& program, std::vector<std::string> env = {}) {
    // A folder past its first run has today's briefs given, on the date the
    // daemon will see (its time zone, a faked clock).
    if (path_exists(data_dir() / "onboarding-permissions.done")) {
      ASSERT_TRUE(
          wire::testing::mark_briefs_given_on(data_dir(), wire::testing::local_date_in(env)));
    }
    daemon_ = std::make_unique<DaemonProcess>(program, data_dir(), std::move(env));
    ASSERT_TRUE(daemon_->started()) << program << ": " << std::strerror(daemon_->spawn_error());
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

  // Signals the running daemon while a client is connected: the client is
  // let go, the status is 0, and the door and the socket are gone.
  void stop_with(int signal) {
    Client client = greeted();
    ASSERT_EQ(::kill(daemon_->pid(), signal), 0);
    EXPECT_EQ(client.next(), "<end of stream>");
    EXPECT_EQ(daemon_->wait_exit(), 0);
    EXPECT_FALSE(path_exists(door_path()));
    EXPECT_FALSE(path_exists(socket_path()));
  }

  testkit::TempDir temp_;
  std::unique_ptr<DaemonProcess> daemon_;
  Door door_;
};

}  // namespace kova::daemon::testing
