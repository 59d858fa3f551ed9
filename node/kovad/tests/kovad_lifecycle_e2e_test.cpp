// Start-up and stop of the real kovad: its data folder, a termination signal,
// and a second start on a folder it owns.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kova/daemon/connection_table.h"
#include "kova/wire/request.h"
#include "kova/wire/testing/first_run.h"
#include "kovad_fixture.h"

namespace kova::daemon::testing {
namespace {

TEST_F(DaemonTest, ARelativeDataFolderIsTakenFromWhereTheDaemonStarts) {
  DaemonProcess process(
      kKovad, {}, {"KOVA_DESKTOP_DATA_DIR=./data", "HOME=" + temp_.path().string()}, temp_.path());
  const auto door = wait_for_door(door_path(), process.pid(), kStartWait);
  ASSERT_TRUE(door);
  EXPECT_EQ(door->address, socket_path().string());
  EXPECT_TRUE(path_exists(data_dir() / "kova.sqlite3"));
  EXPECT_EQ(quit_through(*door, process), 0);
  EXPECT_FALSE(path_exists(door_path()));
}

// The PDF reader, libcurl, libpulse, libsystemd and GLib's libraries with
// libsecret are loaded when a PDF is first read, the first request is made,
// sound is first played, recorded or asked for its microphone, a bus is first
// opened and the keychain, the desktop's settings or calendar are first
// asked, not at every start, nor are the image decoders, FreeType, the echo
// canceller's library, libssl and the word stemmer (at the first search):
// none of them, nor the libraries they need, is in a started daemon. (The
// first run's permissions screen asks the sound server whether there is a
// microphone, so the start here is a later one; the day read at the start
// asks the calendar, which loads nothing without a session bus.)
TEST_F(DaemonTest, KovadStartsWithoutTheLibrariesItLoadsOnFirstUse) {
  ASSERT_TRUE(kova::wire::testing::mark_past_first_run(temp_.path() / "data"));
  DaemonProcess process(
      kKovad, {}, {"KOVA_DESKTOP_DATA_DIR=./data", "HOME=" + temp_.path().string()}, temp_.path());
  const auto door = wait_for_door(door_path(), process.pid(), kStartWait);
  ASSERT_TRUE(door);
  std::ifstream maps("/proc/" + std::to_string(process.pid()) + "/maps");
  ASSERT_TRUE(maps.is_open());
  std::size_t lines = 0;
  bool libstdcxx = false;
  for (std::string line; std::getline(maps, line); ++lines) {
    libstdcxx = libstdcxx || line.find("libstdc++") != std::string::npos;
    for (const std::string_view later :
         {"libpoppler", "libkova_pdf_text", "libcurl", "libpulse", "libsystemd", "libglib-2.0",
          "libgobject-2.0", "libgio-2.0", "libsecret-1", "libpng16", "libjpeg", "libwebp",
          "libfreetype", "libwebrtc_audio_processing", "libssl", "libstemmer"}) {
      EXPECT_EQ(line.find(later), std::string::npos) << line;
    }
  }
  EXPECT_TRUE(libstdcxx) << lines << " mappings read";
  EXPECT_EQ(quit_through(*door, process), 0);
}

// On a desktop without its settings schemas (GSettings aborts a process that
// asks for a schema not installed), with a session bus, kovad starts and
// answers: each desktop setting it reads is a facility missing there.
TEST_F(DaemonTest, KovadStartsAndAnswersWithoutTheDesktopSettingsSchemas) {
  const NotificationBus bus;
  ASSERT_TRUE(bus.ready());
  const std::filesystem::path schemas = temp_.path() / "no-schemas";
  const std::filesystem::path shared = temp_.path() / "no-data";
  std::filesystem::create_directories(schemas);
  std::filesystem::create_directories(shared);
  ASSERT_NO_FATAL_FAILURE(past_first_run());
  ASSERT_NO_FATAL_FAILURE(start(
      kKovad,
      {"DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "GSETTINGS_SCHEMA_DIR=" + schemas.string(),
       "XDG_DATA_DIRS=" + shared.string(), "XDG_CURRENT_DESKTOP=GNOME"}));
  Client client = live(0);
  // The second reads and changes a desktop setting.
  const std::uint64_t ids[] = {3, 4};
  const char* said[] = {"привет", "включи режим не беспокоить"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(said[i]);
    client.send(ids[i], say(said[i]));
    // A live event (the working state of the turn before) may come first.
    std::string reply = client.next();
    while (reply.starts_with(R"({"kind":"event")")) reply = client.next();
    EXPECT_EQ(reply, R"({"kind":"accepted","request":)" + std::to_string(ids[i]) + "}");
    EXPECT_TRUE(client.next().starts_with(R"({"kind":"event")"));
  }
  EXPECT_EQ(daemon_->wait_exit(std::chrono::milliseconds(1000)), std::nullopt);
  EXPECT_EQ(quit_daemon(), 0);
}

// SIGTERM (a service manager) and SIGINT (Ctrl-C) stop kovad as "quit" does.
// Its node is dropped with the scene host's ownership of the folder, so the
// lock is free, no owner is left to hand over to, and the next start opens.
TEST_F(DaemonTest, KovadStopsOnATerminationSignalAndLetsTheFolderGo) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(::strsignal(signal));
    ASSERT_NO_FATAL_FAILURE(start(kKovad));
    stop_with(signal);
    EXPECT_FALSE(path_exists(data_dir() / "kova.activation.owner.json"));
    {
      const int lock = ::open((data_dir() / "kova.instance.lock").c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(lock, 0);
      EXPECT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
      ::close(lock);
    }
    ASSERT_NO_FATAL_FAILURE(start(kKovad));
    EXPECT_EQ(quit_daemon(), 0);
  }
}

TEST_F(DaemonTest, KovadKeepsItsDoorWhenASecondStartFindsTheFolderOwned) {
  // Past the first run, whose setup screen would come between the frames.
  past_first_run();
  ASSERT_NO_FATAL_FAILURE(start(kKovad));
  Client client = live(0);
  // The device membership answers, here without a relay set up: "missing".
  // The frames but the progress line of the command in flight.
  const auto next_but_working = [&client] {
    for (;;) {
      std::string frame = client.next(std::chrono::seconds(10));
      if (frame.find(R"("event":{"kind":"working")") == std::string::npos) return frame;
    }
  };
  const auto devices_state = [&](std::uint64_t request) {
    EXPECT_EQ(next_but_working(),
              R"({"kind":"accepted","request":)" + std::to_string(request) + "}");
    for (int i = 0; i < 20; ++i) {
      const std::string frame = next_but_working();
      if (!frame.starts_with("{")) break;
      if (frame.find(R"("kind":"devices")") != std::string::npos) return frame;
    }
    return std::string("no devices event");
  };
  client.send(2, wire::Request{wire::Request::Devices{}});
  EXPECT_NE(devices_state(2).find(R"("status":"missing")"), std::string::npos);

  // A second start on the same data folder asks the owner to come forward;
  // the owner's node never agrees, so that start fails twice and ends with
  // status 2, leaving this door alone.
  DaemonProcess second(kKovad, data_dir());
  EXPECT_EQ(second.wait_exit(std::chrono::seconds(20)), 2);
  EXPECT_EQ(testkit::read_file(door_path()), door_.text);
  client.send(3, wire::Request{wire::Request::Devices{}});
  EXPECT_NE(devices_state(3).find(R"("status":"missing")"), std::string::npos);

  client.send(4, quit());
  EXPECT_EQ(next_but_working(), R"({"kind":"accepted","request":4})");
  EXPECT_EQ(next_but_working(), "<end of stream>");
  EXPECT_EQ(daemon_->wait_exit(), 0);
  EXPECT_FALSE(path_exists(door_path()));
  EXPECT_FALSE(path_exists(socket_path()));
}

// Eight processes that connect, say nothing and connect again as soon as
// they are closed never keep the app out: each of its hellos is welcomed,
// in the place of the oldest silent connection.
TEST_F(DaemonTest, EightReconnectingSilentClientsNeverKeepTheAppOut) {
  ASSERT_NO_FATAL_FAILURE(past_first_run());
  ASSERT_NO_FATAL_FAILURE(start(kKovad));
  std::atomic<bool> done{false};
  std::atomic<std::size_t> holding{0};
  // Silent connections closed sooner than their hello deadline would close
  // them: places a hello took.
  std::atomic<int> taken{0};
  std::vector<std::thread> silent;
  for (std::size_t i = 0; i < kMaxConnections; ++i) {
    silent.emplace_back([this, &done, &holding, &taken] {
      while (!done) {
        Client client(door_.address);
        if (!client.connected()) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          continue;
        }
        const auto since = std::chrono::steady_clock::now();
        ++holding;
        while (!done && client.next(std::chrono::milliseconds(50)) == "<nothing within the wait>") {
        }
        --holding;
        if (!done && std::chrono::steady_clock::now() - since < kHelloDeadline) ++taken;
      }
    });
  }
  const auto eventually = [](const auto& holds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!holds() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return holds();
  };
  // Every place is held by a silent connection before the first hello (they
  // are accepted in the order they connected, ahead of the app).
  EXPECT_TRUE(eventually([&] { return holding.load() == kMaxConnections; }));
  constexpr int kTries = 20;
  int welcomed = 0;
  for (int i = 0; i < kTries; ++i) {
    Client app(door_.address);
    welcomed += app.greet(door_.token) ? 1 : 0;
  }
  EXPECT_EQ(welcomed, kTries);
  // The hellos took places the silent ones held.
  EXPECT_TRUE(eventually([&] { return taken.load() > 0; }));
  Client app = greeted();
  done = true;
  app.send(2, quit());
  EXPECT_EQ(app.next(), R"({"kind":"accepted","request":2})");
  EXPECT_EQ(daemon_->wait_exit(), 0);
  for (std::thread& thread : silent) thread.join();
}

}  // namespace
}  // namespace kova::daemon::testing
