// The orphan core clean-up over the real lsof, ps and kill, with fake cores
// and a foreign listener on a free loopback port.
#include "kova/vpn_native/orphan.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kova/os/file.h"
#include "kova/os/process.h"
#include "kova/testkit/files.h"
#include "kova/testkit/scoped_env.h"
#include "kova/testkit/temp_dir.h"
#include "kova_test_paths.h"

namespace orphan_test {

using namespace std::chrono_literals;
using kova::vpn_native::OrphanCoreOutcome;
namespace orphan = kova::vpn_native::orphan;

// A socket listening on 127.0.0.1 at a port the system chose.
kova::os::UniqueFd listen_anywhere() {
  kova::os::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
  if (::listen(fd.get(), 4) != 0) return {};
  return fd;
}

std::uint16_t port_of(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

std::uint16_t free_port() {
  return port_of(listen_anywhere().get());
}

bool has_listener(std::uint16_t port) {
  const auto pids = orphan::listening_pids(port);
  return pids && !pids->empty();
}

// A fake core started with `config` (which names `port`), in `mode`.
class FakeCore {
 public:
  FakeCore(const std::filesystem::path& config, std::uint16_t port, const char* mode) {
    kova::testkit::write_file(config, "{\"listen_port\": " + std::to_string(port) + "}");
    const kova::testkit::ScopedEnv core_mode("KOVA_FAKE_CORE_MODE", mode);
    const std::vector<std::string> argv = {KOVA_FAKE_VPN_CORE, "run", "-c", config.string()};
    pid_ = kova::os::spawn_process(argv).value_or(-1);
    for (int i = 0; i < 200 && !has_listener(port); ++i) {
      std::this_thread::sleep_for(10ms);
    }
  }
  ~FakeCore() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  // True once the core has ended (it is collected then).
  bool ended() {
    if (pid_ <= 0) return true;
    if (::waitpid(pid_, nullptr, WNOHANG) != pid_) return false;
    pid_ = -1;
    return true;
  }

 private:
  pid_t pid_ = -1;
};

TEST(OrphanCore, WholePathMatches) {
  const std::string path = "/data/vpn/config.json";
  struct Case {
    std::string line;
    std::string path;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"core run -c /data/vpn/config.json", path, true},
      {"core run -c \"/data/vpn/config.json\"", path, true},
      {"core run -c=/data/vpn/config.json --x", path, true},
      {"core run -c /data/vpn/config.json.bak", path, false},
      {"core run -c /x/data/vpn/config.json", path, false},
      {"core run -c x/data/vpn/config.json", path, false},
      {"core run -c ё/data/vpn/config.json", path, false},
      {"core run -c /data/vpn/config.json_1 /data/vpn/config.json", path, true},
      {"core run -c C:\\data\\vpn\\config.json", "C:/data/vpn/config.json", true},
      {"core run -c C:/data/vpn/config.json", "C:\\data\\vpn\\config.json", true},
      {"core run -c /DATA/vpn/config.json", path, false},
      {"core run -c /data/vpn/config.json", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line + " / " + c.path);
    EXPECT_EQ(orphan::command_mentions_path(c.line, c.path), c.matches);
  }
}

TEST(OrphanCore, ListingsGiveSortedDistinctListeners) {
  const std::string heading = "COMMAND PID USER FD TYPE DEVICE SIZE/OFF NODE NAME\n";
  struct Case {
    std::string name;
    std::string output;
    std::vector<std::uint32_t> pids;
  };
  const std::vector<Case> cases = {
      {"empty", "", {}},
      {"heading only", heading, {}},
      {"a heading line is skipped whatever it holds",
       "sing 7 u 3u IPv4 0 0t0 TCP 127.0.0.1:2080 (LISTEN)\n",
       {}},
      {"two listeners, one twice, sorted",
       heading + "sing-box 900 u 3u IPv4 1 0t0 TCP 127.0.0.1:2080 (LISTEN)\r\n"
                 "sing-box 900 u 4u IPv6 1 0t0 TCP [::1]:2080 (LISTEN)\n"
                 "other\t+12 u 5u IPv4 1 0t0 TCP *:2080 (LISTEN)",
       {12, 900}},
      {"another port", heading + "x 5 u 3u IPv4 1 0t0 TCP 127.0.0.1:20800 (LISTEN)\n", {}},
      {"a command with a space", heading + "my tool 5 u 3u IPv4 1 0t0 TCP 127.0.0.1:2080\n", {}},
      {"an id too large", heading + "x 4294967296 u TCP 127.0.0.1:2080\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(orphan::listeners_in_listing(c.output, 2080), c.pids);
  }
}

TEST(OrphanCore, NoListenerLeavesThePortFree) {
  EXPECT_EQ(orphan::listening_pids(free_port()), std::vector<std::uint32_t>{});
  EXPECT_EQ(orphan::clear_orphan_core(free_port(), "/any/config.json"),
            OrphanCoreOutcome::PortFree);
}

TEST(OrphanCore, OurCoreIsStoppedAndTheForeignOneLeftAlone) {
  const kova::testkit::TempDir dir;
  const std::filesystem::path config = dir.path() / "config.json";
  const std::uint16_t port = free_port();
  FakeCore core(config, port, "listen");
  ASSERT_EQ(orphan::listening_pids(port),
            std::vector<std::uint32_t>{static_cast<std::uint32_t>(core.pid())});
  EXPECT_NE(
      orphan::process_command_line(static_cast<std::uint32_t>(core.pid()))->find(config.string()),
      std::string::npos);

  // The same core seen under another installation's path is foreign.
  EXPECT_EQ(orphan::clear_orphan_core(port, (dir.path() / "other.json").string()),
            OrphanCoreOutcome::ForeignListener);
  EXPECT_FALSE(core.ended());

  EXPECT_EQ(orphan::clear_orphan_core(port, config.string()), OrphanCoreOutcome::PortFree);
  for (int i = 0; i < 100 && !core.ended(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(core.ended());
}

TEST(OrphanCore, AForeignListenerIsReported) {
  const kova::os::UniqueFd foreign = listen_anywhere();
  const std::uint16_t port = port_of(foreign.get());
  EXPECT_EQ(orphan::listening_pids(port),
            std::vector<std::uint32_t>{static_cast<std::uint32_t>(::getpid())});
  EXPECT_EQ(orphan::clear_orphan_core(port, "/data/vpn/config.json"),
            OrphanCoreOutcome::ForeignListener);
}

TEST(OrphanCore, ACoreIgnoringTheStopKeepsThePort) {
  const kova::testkit::TempDir dir;
  const std::filesystem::path config = dir.path() / "config.json";
  const std::uint16_t port = free_port();
  FakeCore core(config, port, "stubborn");
  ASSERT_TRUE(has_listener(port));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(orphan::clear_orphan_core(port, config.string(), {.limit = 300ms, .poll = 50ms}),
            OrphanCoreOutcome::StillListening);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_FALSE(core.ended());
}

}  // namespace orphan_test
