// The node's VPN lane in a temporary data folder, with the stand-in core as
// a real child and the fake network tool.
#include "kova/node_vpn/vpn_runtime.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kova/os/file.h"
#include "kova/os/process.h"
#include "kova/testkit/files.h"
#include "kova/testkit/scoped_env.h"
#include "kova/testkit/temp_dir.h"
#include "kova/vpn_native/command.h"
#include "kova/vpn_native/orphan.h"
#include "kova/vpn_native/testing/fake_network_setup.h"
#include "kova_test_paths.h"

namespace vpn_runtime_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kova::node_host::vpn::VpnAnswer;
using kova::node_host::vpn::VpnLane;
using kova::node_host::vpn::VpnRuntime;
using kova::node_host::vpn::VpnScreenFacts;
using kova::node_host::vpn::VpnSettings;
using kova::node_host::vpn::VpnState;
using kova::vpn_native::ProxyKind;
using kova::vpn_native::testing::FakeNetworkSetup;
using kova::vpn_native::testing::ProxyKindName;
using kova::vpn_rules::VpnRefusal;

constexpr std::string_view kSubscription =
    "vless://"
    "id@a.example:443?security=reality&pbk=K&flow=xtls-rprx-vision#%D0%9F%D0%B5%D1%80%D0%B2%D1%8B%"
    "D0%B9\n"
    "vless://id@b.example:443?security=reality&pbk=K&type=grpc#Second\n";

// A socket listening on 127.0.0.1 at a port the system chose.
kova::os::UniqueFd listen_on(std::uint16_t port) {
  kova::os::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int one = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
  if (::listen(fd.get(), 4) != 0) return {};
  return fd;
}

// A port free now, below the range the kernel hands out to bind(0) and to
// outgoing connections: the tests running beside this one take their ports
// from that range, so none of them can take this one between the choice and
// the core's start (the lane would then refuse it as a foreign listener).
std::uint16_t free_port() {
  int first_ephemeral = 32768;
  if (std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range"); range) {
    range >> first_ephemeral;
  }
  const int high = std::clamp(first_ephemeral - 1, 2048, 65535);
  std::mt19937 pick(std::random_device{}());
  std::uniform_int_distribution<int> any(std::max(1024, high - 20000), high);
  for (int tries = 0; tries < 1000; ++tries) {
    const auto port = static_cast<std::uint16_t>(any(pick));
    if (listen_on(port).valid()) return port;
  }
  const kova::os::UniqueFd fd = listen_on(0);
  sockaddr_in address{};
  socklen_t size = sizeof address;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

bool process_exists(std::uint32_t pid) {
  return ::kill(static_cast<pid_t>(pid), 0) == 0;
}

class VpnLaneTest : public ::testing::Test {
 protected:
  VpnLaneTest() {
    fs::create_directories(data_ / "vpn");
    kova::testkit::write_file(data_ / "vpn" / "subscription.txt", kSubscription);
  }
  ~VpnLaneTest() override { kova::vpn_native::command::set_default_limits({}); }

  void install_core() { fs::copy_file(KOVA_FAKE_VPN_CORE, data_ / "vpn" / "sing-box"); }

  VpnSettings settings() const {
    VpnSettings s;
    s.port = port_;
    s.core_wait_passes = 20;
    s.core_wait_pause = 50ms;
    s.connect_timeout = 100ms;
    s.orphan = {.limit = 500ms, .poll = 50ms};
    return s;
  }
  VpnLane lane() {
    const fs::path data = data_;
    return VpnLane([data]() -> std::expected<fs::path, kova::os::DataDirError> { return data; },
                   settings());
  }

  std::string record() const { return kova::testkit::read_file(data_ / "vpn.json"); }
  // The "vpn.surface" events as "step/outcome", oldest first.
  std::vector<std::string> events() const {
    std::vector<std::string> found;
    const std::string log = kova::testkit::read_file(data_ / "diag" / "events.jsonl");
    for (std::size_t at = log.find("\"step\":\""); at != std::string::npos;
         at = log.find("\"step\":\"", at + 1)) {
      const std::size_t step_end = log.find('"', at + 8);
      const std::size_t outcome = log.find("\"outcome\":\"", step_end) + 11;
      found.push_back(log.substr(at + 8, step_end - at - 8) + "/" +
                      log.substr(outcome, log.find('"', outcome) - outcome));
    }
    return found;
  }
  std::size_t core_starts() const {
    const std::string log = kova::testkit::read_file(dir_.path() / "core.log");
    std::size_t count = 0;
    for (std::size_t at = log.find("start "); at != std::string::npos;
         at = log.find("start ", at + 1)) {
      ++count;
    }
    return count;
  }
  bool port_held() const {
    const auto pids = kova::vpn_native::orphan::listening_pids(port_);
    return pids && !pids->empty();
  }

  kova::testkit::TempDir dir_;
  kova::testkit::ScopedEnv core_path_{"KOVA_SINGBOX_PATH", std::nullopt};
  kova::testkit::ScopedEnv core_log_{"KOVA_FAKE_CORE_LOG", (dir_.path() / "core.log").string()};
  kova::testkit::ScopedEnv core_mode_{"KOVA_FAKE_CORE_MODE", "listen"};
  fs::path data_ = dir_.path() / "data";
  FakeNetworkSetup net_{dir_.path()};
  std::uint16_t port_ = free_port();
};

const VpnScreenFacts& facts_of(const VpnAnswer& answer) {
  static const VpnScreenFacts none;
  const auto* facts = std::get_if<VpnScreenFacts>(&answer);
  EXPECT_NE(facts, nullptr) << std::get<std::string>(answer);
  return facts != nullptr ? *facts : none;
}

TEST_F(VpnLaneTest, EnableThenDisableRestoresTheProxiesBeforeTheCoreStops) {
  install_core();
  VpnLane vpn = lane();
  const VpnScreenFacts on = facts_of(vpn.set_enabled(true));
  EXPECT_TRUE(on.enabled);
  EXPECT_TRUE(on.running);
  EXPECT_TRUE(on.core_available);
  EXPECT_EQ(on.server, "a.example");
  EXPECT_EQ(on.server_label, "Первый");
  EXPECT_EQ(on.refusal, std::nullopt);
  const std::string loopback = "127.0.0.1:" + std::to_string(port_);
  EXPECT_EQ(net_.kind(ProxyKindName::Web), (ProxyKind{true, loopback}));
  EXPECT_EQ(net_.kind(ProxyKindName::Secure), (ProxyKind{true, loopback}));
  EXPECT_EQ(mode_of(data_ / "vpn.json"), 0600u);
  EXPECT_EQ(mode_of(data_ / "vpn" / "config.json"), 0600u);
  EXPECT_NE(kova::testkit::read_file(data_ / "vpn" / "config.json")
                .find("\"listen_port\": " + std::to_string(port_)),
            std::string::npos);

  const std::string text = record();
  const std::size_t pid_at = text.find("\"pid\":") + 6;
  const std::uint32_t pid = static_cast<std::uint32_t>(std::stoul(text.substr(pid_at)));
  EXPECT_EQ(text,
            R"({"enabled":true,"server":"a.example","serverLabel":"Первый","servers":[)"
            R"({"label":"Первый","host":"a.example","vision":true,"grpc":false},)"
            R"({"label":"Second","host":"b.example","vision":false,"grpc":true}],)"
            R"("preferredServerHost":"a.example","proxyService":"Ethernet","proxyPrevious":)"
            R"({"enabled":false,"httpEnabled":false,"httpsEnabled":false,"server":":0",)"
            R"("secureServer":":0","overrideList":null,"service":"Ethernet"},"lastError":null,)"
            R"("pid":)" +
                std::to_string(pid) + R"(,"version":1})");
  EXPECT_EQ(events(), (std::vector<std::string>{"snapshot/ok", "set/ok"}));
  EXPECT_TRUE(facts_of(vpn.read_status()).running);  // the tunnel stays up

  net_.watch(static_cast<int>(pid));
  net_.clear_calls();
  const VpnScreenFacts off = facts_of(vpn.set_enabled(false));
  EXPECT_FALSE(off.enabled);
  EXPECT_FALSE(off.running);
  const std::vector<std::string> calls = net_.calls();
  ASSERT_FALSE(calls.empty());
  for (const std::string& call : calls) EXPECT_TRUE(call.ends_with("[core alive]")) << call;
  EXPECT_FALSE(process_exists(pid));
  EXPECT_FALSE(net_.kind(ProxyKindName::Web).enabled);
  EXPECT_FALSE(net_.kind(ProxyKindName::Secure).enabled);
  EXPECT_FALSE(fs::exists(data_ / "vpn" / "config.json"));
  EXPECT_EQ(record(),
            R"({"enabled":false,"server":"a.example","serverLabel":"Первый","servers":[)"
            R"({"label":"Первый","host":"a.example","vision":true,"grpc":false},)"
            R"({"label":"Second","host":"b.example","vision":false,"grpc":true}],)"
            R"("preferredServerHost":"a.example","proxyService":"Ethernet","proxyPrevious":null,)"
            R"("lastError":null,"pid":null,"version":1})");
}

TEST_F(VpnLaneTest, AMissingCoreIsRefusedAndRecorded) {
  VpnLane vpn = lane();
  EXPECT_EQ(vpn.set_enabled(true), VpnAnswer("desktop.native_unavailable"));
  const VpnScreenFacts facts = facts_of(vpn.read_status());
  EXPECT_EQ(facts.refusal, VpnRefusal::CoreMissing);
  EXPECT_FALSE(facts.core_available);
  EXPECT_FALSE(fs::exists(data_ / "vpn" / "config.json"));
  EXPECT_NE(record().find(R"("lastError":"vpn.core_missing")"), std::string::npos);
  EXPECT_EQ(events(), (std::vector<std::string>{"set/refused"}));
  EXPECT_TRUE(net_.calls().empty());

  // KOVA_SINGBOX_PATH naming a folder or a missing file falls back to the
  // bundled core; naming a file, it is the core.
  core_path_.set(dir_.path().string());
  EXPECT_EQ(vpn.set_enabled(true), VpnAnswer("desktop.native_unavailable"));
  core_path_.set((dir_.path() / "missing").string());
  EXPECT_EQ(vpn.set_enabled(true), VpnAnswer("desktop.native_unavailable"));
  core_path_.set(std::string(KOVA_FAKE_VPN_CORE));
  EXPECT_TRUE(facts_of(vpn.set_enabled(true)).running);
}

TEST_F(VpnLaneTest, AForeignListenerIsLeftAlone) {
  install_core();
  const kova::os::UniqueFd foreign = listen_on(port_);
  ASSERT_TRUE(foreign.valid());
  VpnLane vpn = lane();
  EXPECT_EQ(vpn.set_enabled(true), VpnAnswer("desktop.native_unavailable"));
  EXPECT_EQ(events(), (std::vector<std::string>{"orphan/busy", "set/busy"}));
  EXPECT_EQ(facts_of(vpn.read_status()).refusal, VpnRefusal::PortBusyForeign);
  EXPECT_EQ(kova::vpn_native::orphan::listening_pids(port_),
            std::vector<std::uint32_t>{static_cast<std::uint32_t>(::getpid())});
  EXPECT_EQ(core_starts(), 0u);
}

TEST_F(VpnLaneTest, ALeftoverCoreOfThisInstallationIsStopped) {
  install_core();
  {
    // A core started by an earlier run: its record is gone with the run.
    auto earlier = VpnRuntime::load(data_, settings());
    ASSERT_TRUE(earlier.has_value());
    ASSERT_TRUE((*earlier)->set_enabled(true).has_value()) << testing::PrintToString(events());
    ASSERT_TRUE((*earlier)->set_enabled(false).has_value()) << testing::PrintToString(events());
  }
  kova::testkit::write_file(data_ / "vpn" / "config.json",
                            "{\"listen_port\": " + std::to_string(port_) + "}");
  const std::vector<std::string> argv = {(data_ / "vpn" / "sing-box").string(), "run", "-c",
                                         (data_ / "vpn" / "config.json").string()};
  ASSERT_TRUE(kova::os::spawn_process(argv).has_value());
  for (int i = 0; i < 200 && !port_held(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(port_held());
  fs::remove(data_ / "diag" / "events.jsonl");
  VpnLane vpn = lane();
  EXPECT_TRUE(facts_of(vpn.set_enabled(true)).running);
  EXPECT_EQ(events(), (std::vector<std::string>{"orphan/ok", "snapshot/ok", "set/ok"}));
}

TEST_F(VpnLaneTest, ARefusedSwitchPutsThePreviousSettingsBackAndStaysEnabled) {
  install_core();
  net_.set_kind(ProxyKindName::Secure, true, "corp.lan", 8443);
  net_.fail("-setsecurewebproxy");
  {
    VpnLane vpn = lane();
    EXPECT_EQ(vpn.set_enabled(true), VpnAnswer("desktop.native_unavailable"));
    EXPECT_FALSE(port_held());
    EXPECT_EQ(net_.kind(ProxyKindName::Web).enabled, false);
    EXPECT_EQ(net_.kind(ProxyKindName::Secure), (ProxyKind{true, "corp.lan:8443"}));
    const std::string text = record();
    EXPECT_TRUE(text.starts_with(R"({"enabled":true,)")) << text;
    EXPECT_NE(
        text.find(R"("proxyPrevious":{"enabled":true,"httpEnabled":false,"httpsEnabled":true,)"),
        std::string::npos);
    EXPECT_NE(text.find(R"("lastError":"vpn.command_refused")"), std::string::npos);
    EXPECT_EQ(events(), (std::vector<std::string>{"snapshot/ok", "set/refused"}));
  }
  // The daemon's stop left it enabled (the restore was already done), so
  // the next load puts the snapshot back once more.
  net_.fail("-setsecurewebproxy", false);
  EXPECT_EQ(facts_of(lane().read_status()).refusal, VpnRefusal::Interrupted);
}

TEST_F(VpnLaneTest, AnEnabledRecordIsRestoredAtLoadAndATimedOutRestoreRetried) {
  const std::string loopback_port = std::to_string(port_);
  const std::string enabled_record =
      R"({"enabled":true,"proxyService":"Ethernet","proxyPrevious":{"enabled":false,)"
      R"("httpEnabled":false,"httpsEnabled":false,"server":":0","secureServer":":0",)"
      R"("overrideList":null,"service":"Ethernet"},"future":[1,2]})";
  kova::testkit::write_file(data_ / "vpn.json", enabled_record);
  net_.set_kind(ProxyKindName::Web, true, "127.0.0.1", port_);
  net_.set_kind(ProxyKindName::Secure, true, "127.0.0.1", port_);

  kova::vpn_native::command::set_default_limits({.timeout = 300ms, .poll = 20ms});
  net_.hang("-getwebproxy");
  {
    VpnLane vpn = lane();
    const VpnScreenFacts facts = facts_of(vpn.read_status());
    EXPECT_EQ(facts.refusal, VpnRefusal::RestoreFailed);
    EXPECT_TRUE(facts.enabled);
    EXPECT_TRUE(record().starts_with(R"({"enabled":true,)"));
    EXPECT_EQ(events(), (std::vector<std::string>{"restore/timeout"}));
    net_.hang("-getwebproxy", false);
  }  // the shutdown's disable restores
  kova::vpn_native::command::set_default_limits({});

  kova::testkit::write_file(data_ / "vpn.json", enabled_record);
  net_.set_kind(ProxyKindName::Web, true, "127.0.0.1", port_);
  net_.set_kind(ProxyKindName::Secure, true, "127.0.0.1", port_);
  fs::remove(data_ / "diag" / "events.jsonl");
  VpnLane vpn = lane();
  const VpnScreenFacts facts = facts_of(vpn.read_status());
  EXPECT_EQ(facts.refusal, VpnRefusal::Interrupted);
  EXPECT_FALSE(facts.enabled);
  EXPECT_EQ(events(), (std::vector<std::string>{"restore/interrupted"}));
  EXPECT_EQ(record(),
            R"({"enabled":false,"server":null,"serverLabel":null,"servers":[],)"
            R"("preferredServerHost":null,"proxyService":"Ethernet","proxyPrevious":null,)"
            R"("lastError":"vpn.interrupted","pid":null,"version":1})");
  EXPECT_FALSE(net_.kind(ProxyKindName::Web).enabled);
  EXPECT_FALSE(net_.kind(ProxyKindName::Secure).enabled);
}

TEST_F(VpnLaneTest, DamagedRecordsAreRefusedUntilReadable) {
  struct Case {
    std::string name;
    std::string text;
    bool loads;
  };
  const std::vector<Case> cases = {
      {"32768 bytes", "{}" + std::string(kova::node_host::vpn::kMaxRecordBytes - 2, ' '), true},
      {"32769 bytes", "{}" + std::string(kova::node_host::vpn::kMaxRecordBytes - 1, ' '), false},
      {"an empty object", "{}", true},
      {"enabled twice", R"({"enabled":false,"enabled":false})", false},
      {"a wrong type", R"({"pid":"7"})", false},
      {"a version above 255", R"({"version":256})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kova::testkit::write_file(data_ / "vpn.json", c.text);
    fs::remove(data_ / "diag" / "events.jsonl");
    VpnLane vpn = lane();
    const VpnAnswer answer = vpn.read_status();
    EXPECT_EQ(std::holds_alternative<VpnScreenFacts>(answer), c.loads);
    if (!c.loads) {
      EXPECT_EQ(answer, VpnAnswer("vpn.state_damaged"));
      EXPECT_EQ(vpn.set_enabled(true), VpnAnswer("vpn.state_damaged"));
      EXPECT_EQ(events(),
                (std::vector<std::string>{"restore/corrupt_state", "restore/corrupt_state"}));
    }
  }
  fs::remove(data_ / "vpn.json");
  fs::create_directory(data_ / "vpn.json");
  EXPECT_EQ(lane().read_status(), VpnAnswer("vpn.state_damaged"));
  fs::remove(data_ / "vpn.json");
  VpnLane fresh = lane();
  EXPECT_EQ(facts_of(fresh.read_status()), VpnScreenFacts{});
  EXPECT_FALSE(fs::exists(data_ / "vpn.json"));  // a default state writes nothing
}

// A write that cannot be moved into place (a folder holds the file's name)
// fails and leaves its temporary file, still owner-only, behind; also when
// an earlier temporary file of that name was readable by others.
TEST_F(VpnLaneTest, AFailedWriteLeavesItsTemporaryFile) {
  struct Case {
    std::string name;
    bool on;
    fs::path target;
    fs::path temporary;
    bool open_leftover = false;  // a 0644 temporary file is there before
  };
  const std::vector<Case> cases = {
      {"the record", false, data_ / "vpn.json", data_ / "vpn.json.tmp"},
      {"the core configuration", true, data_ / "vpn" / "config.json",
       data_ / "vpn" / "config.json.tmp"},
      {"the record over a 0644 leftover", false, data_ / "vpn.json", data_ / "vpn.json.tmp", true},
      {"the core configuration over a 0644 leftover", true, data_ / "vpn" / "config.json",
       data_ / "vpn" / "config.json.tmp", true},
  };
  install_core();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VpnLane vpn = lane();
    ASSERT_TRUE(std::holds_alternative<VpnScreenFacts>(vpn.read_status()));
    fs::remove_all(c.target);
    fs::create_directories(c.target / "held");
    if (c.open_leftover) {
      std::ofstream(c.temporary) << "{}";
      fs::permissions(c.temporary, fs::perms(0644));
      ASSERT_EQ(mode_of(c.temporary), 0644u);
    }
    EXPECT_EQ(vpn.set_enabled(c.on), VpnAnswer("desktop.native_unavailable"));
    EXPECT_TRUE(fs::is_regular_file(c.temporary));
    EXPECT_EQ(mode_of(c.temporary), 0600u);
    fs::remove_all(c.target);
    fs::remove(c.temporary);
  }
}

TEST_F(VpnLaneTest, OnWhileOnStartsNoSecondCore) {
  install_core();
  VpnLane vpn = lane();
  const VpnScreenFacts first = facts_of(vpn.set_enabled(true));
  EXPECT_EQ(facts_of(vpn.set_enabled(true)), first);
  EXPECT_EQ(core_starts(), 1u);
  EXPECT_EQ(events(), (std::vector<std::string>{"snapshot/ok", "set/ok", "set/ok"}));
}

TEST_F(VpnLaneTest, ALiveCoreWithTheRecordOffNeedsCleanup) {
  install_core();
  auto runtime = VpnRuntime::load(data_, settings());
  ASSERT_TRUE(runtime.has_value());
  ASSERT_TRUE((*runtime)->set_enabled(true).has_value());
  (*runtime)->edit_state([](VpnState& state) { state.enabled = false; });
  EXPECT_FALSE((*runtime)->set_enabled(true).has_value());
  EXPECT_EQ((*runtime)->state().last_error, "vpn.cleanup_required");
  EXPECT_EQ(events().back(), "set/busy");
  EXPECT_EQ(core_starts(), 1u);
  (*runtime)->shutdown();
  EXPECT_FALSE(port_held());
}

TEST_F(VpnLaneTest, DaemonStopTurnsTheTunnelOff) {
  install_core();
  {
    VpnLane vpn = lane();
    ASSERT_TRUE(facts_of(vpn.set_enabled(true)).running);
  }
  EXPECT_FALSE(port_held());
  EXPECT_FALSE(net_.kind(ProxyKindName::Web).enabled);
  EXPECT_TRUE(record().starts_with(R"({"enabled":false,)"));
}

TEST_F(VpnLaneTest, ACoreThatNeverListensIsStopped) {
  install_core();
  for (const char* mode : {"exit", "silent"}) {
    SCOPED_TRACE(mode);
    core_mode_.set(mode);
    VpnLane vpn = lane();
    EXPECT_EQ(vpn.set_enabled(true), VpnAnswer("desktop.native_unavailable"));
    EXPECT_EQ(facts_of(vpn.read_status()).refusal, VpnRefusal::CoreNotListening);
    EXPECT_FALSE(facts_of(vpn.read_status()).running);
    EXPECT_FALSE(net_.kind(ProxyKindName::Web).enabled);
  }
  EXPECT_EQ(core_starts(), 2u);
}

TEST(VpnSecureSpawnCore, MakesTheCoreExecutableAndStartsItOnTheConfiguration) {
  namespace secure = kova::node_host::vpn::secure;
  const kova::testkit::TempDir dir;
  const fs::path marker = dir.path() / "arguments";
  const fs::path core = dir.path() / "core";
  const fs::path config = dir.path() / "vpn" / "config.json";
  kova::testkit::write_file(core, "#!/bin/sh\necho \"$*\" > '" + marker.string() + "'\n");
  ::chmod(core.c_str(), 0620);

  const auto pid = secure::spawn_core(core, config);
  ASSERT_TRUE(pid.has_value());
  int status = 0;
  ASSERT_EQ(::waitpid(*pid, &status, 0), *pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(mode_of(core), 0775u);  // the old bits joined with 0755
  EXPECT_EQ(kova::testkit::read_file(marker), "run -c " + config.string() + "\n");

  EXPECT_EQ(secure::spawn_core(dir.path() / "missing", config).error().code, ENOENT);
}

TEST(VpnNetworkSettings, OpensThroughTheToolTableOrGivesTheStartError) {
  namespace settings = kova::node_host::vpn::network_settings;
  const kova::testkit::TempDir dir;
  const fs::path marker = dir.path() / "opened";
  const fs::path program = dir.path() / "settings";
  kova::testkit::write_file(program, "#!/bin/sh\necho \"$*\" > '" + marker.string() + "'\n");
  fs::permissions(program, fs::perms::owner_all);
  kova::os::set_tool_program("gnome-control-center", program.string());
  EXPECT_TRUE(settings::open_network_settings().has_value());
  for (int i = 0; i < 200 && kova::testkit::read_file(marker).empty(); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(kova::testkit::read_file(marker), "network\n");

  kova::os::set_tool_program("gnome-control-center", (dir.path() / "missing").string());
  EXPECT_EQ(settings::open_network_settings().error().code, ENOENT);
  kova::os::set_tool_program("gnome-control-center", "");
}

}  // namespace vpn_runtime_test
