// Start-up, the rendezvous files, orderly stop and exit statuses of the real
// daemon program over the scripted test node (kovad's own: node/kovad/tests).
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "daemon_fixture.h"
#include "kova/contracts/ids.h"

namespace kova::daemon::testing {
namespace {

// The cast is needed because isdigit is undefined for negative char values. An empty text passes,
// so a caller that needs digits has to check the length itself.
bool is_lower_hex(std::string_view text) {
  for (const char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'a' || c > 'f')) return false;
  }
  return true;
}

// A final newline adds no empty line: "a\nb\n" gives "a" and "b", and so does "a\nb".
std::vector<std::string> lines_of(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::string text = testkit::read_file(file);
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    // Without this break, npos + 1 would wrap to 0 and the loop would start over from the first
    // line.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

TEST_F(DaemonTest, TheDoorNamesTheSocketWithAFreshTokenAndEveryFileIsPrivate) {
  // A fatal failure inside start() only returns from start(); this wrapper ends the test as well,
  // before it uses a daemon that is not there.
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(door_.address, socket_path().string());
  EXPECT_EQ(door_.pid, static_cast<std::uint64_t>(daemon_->pid()));
  EXPECT_EQ(door_.protocol, 2u);
  // Compact, exactly these keys in this order.
  EXPECT_EQ(door_.text, R"({"address":")" + socket_path().string() + R"(","token":")" +
                            door_.token + R"(","node":")" + door_.node + R"(","pid":)" +
                            std::to_string(daemon_->pid()) + R"(,"protocol":2})");

  // Two version-4 UUIDs in simple form.
  ASSERT_EQ(door_.token.size(), 64u);
  EXPECT_TRUE(is_lower_hex(door_.token)) << door_.token;
  // In 32 hex digits the version is at index 12 and the variant, one of 8, 9, a or b, at index 16.
  // For the second UUID these are 44 and 48 of the token.
  for (const std::size_t half : {std::size_t{0}, std::size_t{32}}) {
    EXPECT_EQ(door_.token[half + 12], '4') << door_.token;
    EXPECT_NE(std::string_view("89ab").find(door_.token[half + 16]), std::string_view::npos)
        << door_.token;
  }
  const auto node = contracts::Uuid::parse_canonical(door_.node);
  ASSERT_TRUE(node) << door_.node;
  EXPECT_EQ(node->version(), 4u);

  EXPECT_EQ(mode_of(folder()), 0700);
  EXPECT_EQ(mode_of(door_path()), 0600);
  EXPECT_TRUE(is_socket_file(socket_path()));
  EXPECT_EQ(mode_of(socket_path()), 0600);
  EXPECT_FALSE(path_exists(folder() / ("door.json." + std::to_string(daemon_->pid()))));
  EXPECT_EQ(quit_daemon(), 0);
}

TEST_F(DaemonTest, QuitIsAnsweredThenTheDaemonStopsInOrderAndRemovesItsDoor) {
  const std::filesystem::path trace = temp_.path() / "trace.txt";
  // The test node's destructor writes to this file whether the door still exists, which makes the
  // order of the stop visible after the process has ended.
  ASSERT_NO_FATAL_FAILURE(start(kTestNodeDaemon, {"KOVA_TESTNODE_TRACE=" + trace.string()}));
  Client client = greeted();
  client.send(3, quit());
  EXPECT_EQ(client.next(), R"({"kind":"accepted","request":3})");
  EXPECT_EQ(client.next(), "<end of stream>");
  // The files are looked at only after the exit, since they are removed while the daemon is
  // stopping. The private folder itself stays.
  EXPECT_EQ(daemon_->wait_exit(), 0);
  EXPECT_FALSE(path_exists(door_path()));
  EXPECT_FALSE(path_exists(socket_path()));
  EXPECT_EQ(mode_of(folder()), 0700);
  // The door is gone before the node is released; then the relay thread,
  // then the two speech shutdowns.
  EXPECT_EQ(lines_of(trace), (std::vector<std::string>{"node released, door gone", "relay stopped",
                                                       "final asr", "resident speech"}));
}

TEST_F(DaemonTest, QuitEndsTheDaemonWhileAnotherClientHasStoppedReading) {
  ASSERT_NO_FATAL_FAILURE(start());
  // A live client that never reads again: far more is sent to it than its
  // socket holds, so its writer is stuck (fewer frames than fill its queue).
  Client stalled = live(0);
  Client other = greeted();
  // 400 events of 4096 characters each, about 1.6 million in all before framing.
  other.send(3, say("stream 400 4096"));
  EXPECT_EQ(other.next(), R"({"kind":"accepted","request":3})");
  other.send(4, quit());
  EXPECT_EQ(other.next(), R"({"kind":"accepted","request":4})");
  // The exit is awaited before the stalled client reads anything, so its reading cannot be what
  // frees the stuck writer. Only afterwards is it drained, to see that its connection was ended.
  EXPECT_EQ(daemon_->wait_exit(), 0);
  EXPECT_TRUE(stalled.drain_to_eof());
  EXPECT_FALSE(path_exists(door_path()));
  EXPECT_FALSE(path_exists(socket_path()));
}

TEST_F(DaemonTest, FilesLeftByAKilledRunAreReplaced) {
  struct Case {
    std::string name;
    bool socket_is_a_plain_file;
  };
  for (const Case& c : {Case{"socket left by a killed run", false},
                        Case{"plain file at the socket path, folder 0755", true}}) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(start());
    // Copied because the next start() fills door_ with the new run's values, and the two have to
    // be compared.
    const Door killed = door_;
    daemon_->kill();
    // Makes sure that the killed run really left both files; otherwise the second start would have
    // nothing to replace.
    ASSERT_TRUE(path_exists(door_path()));
    ASSERT_TRUE(is_socket_file(socket_path()));
    if (c.socket_is_a_plain_file) {
      // The socket must go first: a socket file cannot be opened for writing as an ordinary file.
      ASSERT_EQ(::unlink(socket_path().c_str()), 0);
      std::ofstream(socket_path()) << "stale";
      ASSERT_EQ(::chmod(folder().c_str(), 0755), 0);
    }

    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_NE(door_.token, killed.token);
    EXPECT_NE(door_.node, killed.node);
    EXPECT_EQ(door_.pid, static_cast<std::uint64_t>(daemon_->pid()));
    EXPECT_TRUE(is_socket_file(socket_path()));
    EXPECT_EQ(mode_of(socket_path()), 0600);
    EXPECT_EQ(mode_of(folder()), 0700);
    Client client = greeted();
    client.send(2, say("ok"));
    EXPECT_EQ(client.next(), R"({"kind":"accepted","request":2})");
    // Stops this run so that the next case begins without a live daemon on the same folder.
    EXPECT_EQ(quit_daemon(), 0);
  }
}

TEST_F(DaemonTest, AnEmptyDataFolderVariableCountsAsUnset) {
  const std::filesystem::path xdg = temp_.path() / "xdg";
  // The first variable is set but empty, so the folder must come from XDG_DATA_HOME. HOME points
  // into the temporary folder too, which keeps a fallback to it away from the user's real files.
  DaemonProcess process(
      kTestNodeDaemon, {},
      {"KOVA_DESKTOP_DATA_DIR=", "XDG_DATA_HOME=" + xdg.string(), "HOME=" + temp_.path().string()});
  const std::filesystem::path folder = xdg / "com.quorlan.kova2" / "kovad";
  const auto door = wait_for_door(folder / "door.json", process.pid());
  ASSERT_TRUE(door);
  EXPECT_EQ(door->address, (folder / "node.sock").string());
  // This process was started without the fixture's start(), so it is stopped through its own door
  // instead of quit_daemon().
  EXPECT_EQ(quit_through(*door, process), 0);
}

// SIGTERM (a service manager) and SIGINT (Ctrl-C) stop the daemon exactly as
// "quit" does: the same order, status 0, no door left.
TEST_F(DaemonTest, ATerminationSignalStopsTheDaemonAsQuitDoes) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(::strsignal(signal));
    // One file for each signal, because the node appends to its trace: in a shared file the second
    // round would find eight lines instead of four.
    const std::filesystem::path trace = temp_.path() / ("trace-" + std::to_string(signal));
    ASSERT_NO_FATAL_FAILURE(start(kTestNodeDaemon, {"KOVA_TESTNODE_TRACE=" + trace.string()}));
    stop_with(signal);
    EXPECT_EQ(lines_of(trace),
              (std::vector<std::string>{"node released, door gone", "relay stopped", "final asr",
                                        "resident speech"}));
  }
}

TEST_F(DaemonTest, ANodeThatIsNotOpenedEndsTheDaemonBeforeAnythingIsCreated) {
  struct Case {
    std::string open;
    int status;
  };
  for (const Case& c : {Case{"handover", 3}, Case{"fail", 2}}) {
    SCOPED_TRACE(c.open);
    // Started directly and not through start(), as this daemon is expected to exit without ever
    // offering a door.
    DaemonProcess process(kTestNodeDaemon, data_dir(), {"KOVA_TESTNODE_OPEN=" + c.open});
    EXPECT_EQ(process.wait_exit(), c.status);
    EXPECT_FALSE(path_exists(data_dir()));
  }
}

TEST_F(DaemonTest, APrivateFolderThatCannotBeServedEndsTheDaemonWithStatus4) {
  // A socket path over 103 bytes: the folder is made private, binding fails.
  {
    // The 100 letters and "/kovad/node.sock" make 116 bytes even before the temporary folder is
    // counted, while a single name of 100 is still valid for a directory.
    const std::filesystem::path long_data = temp_.path() / std::string(100, 'd');
    DaemonProcess process(kTestNodeDaemon, long_data);
    EXPECT_EQ(process.wait_exit(), 4);
    EXPECT_EQ(mode_of(long_data / "kovad"), 0700);
    EXPECT_FALSE(path_exists(long_data / "kovad" / "door.json"));
  }
  // The private folder is a link to another folder: refused; nothing there
  // is written, changed or removed.
  {
    const std::filesystem::path elsewhere = temp_.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    ::chmod(elsewhere.c_str(), 0755);
    std::ofstream(elsewhere / "door.json") << "theirs";
    std::ofstream(elsewhere / "node.sock") << "theirs";
    std::filesystem::create_directories(data_dir());
    std::filesystem::create_directory_symlink(elsewhere, folder());
    DaemonProcess process(kTestNodeDaemon, data_dir());
    EXPECT_EQ(process.wait_exit(), 4);
    // An unchanged 0755 shows that the daemon did not apply its private mode through the link.
    EXPECT_EQ(mode_of(elsewhere), 0755);
    EXPECT_EQ(testkit::read_file(elsewhere / "door.json"), "theirs");
    EXPECT_EQ(testkit::read_file(elsewhere / "node.sock"), "theirs");
    // Removes the link and not the folder it points to, so the next block can create a real
    // directory at this path.
    std::filesystem::remove(folder());
  }
  // A private folder of another user (only root can make one): refused the same way.
  if (::geteuid() == 0) {
    std::filesystem::create_directories(folder());
    ::chmod(folder().c_str(), 0755);
    std::ofstream(door_path()) << "theirs";
    // Changed last, once the folder and its door are in place. Root gets past permission bits, so
    // the refusal expected below has to come from looking at the owner, not from a failed access.
    ASSERT_EQ(::chown(folder().c_str(), 65534, 65534), 0);
    DaemonProcess process(kTestNodeDaemon, data_dir());
    EXPECT_EQ(process.wait_exit(), 4);
    EXPECT_EQ(mode_of(folder()), 0755);
    EXPECT_EQ(testkit::read_file(door_path()), "theirs");
    EXPECT_FALSE(path_exists(socket_path()));
  }
}

}  // namespace
}  // namespace kova::daemon::testing
