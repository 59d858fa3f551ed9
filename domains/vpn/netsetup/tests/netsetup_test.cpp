// kova-netsetup as the VPN runs it: the real program over gsettings'
// keyfile back-end in a temporary configuration folder (no D-Bus).
#include "kova/vpn_netsetup/netsetup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "kova/os/process.h"
#include "kova/testkit/files.h"
#include "kova/testkit/scoped_env.h"
#include "kova/testkit/temp_dir.h"
#include "kova/vpn_native/command.h"
#include "kova/vpn_native/proxy.h"
#include "kova_test_paths.h"

namespace netsetup_test {

using kova::testkit::ScopedEnv;
using kova::vpn_native::ResidueOutcome;
using kova::vpn_native::SavedProxy;
namespace command = kova::vpn_native::command;
namespace proxy = kova::vpn_native::proxy;

constexpr std::uint16_t kPort = 2080;
constexpr const char* kToolNames[] = {"/usr/sbin/networksetup", "networksetup", "route"};

class NetSetup : public ::testing::Test {
 protected:
  NetSetup() {
    kova::testkit::write_file(dir_.path() / "route",
                              "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\n"
                              "lo7\t0000007F\t00000000\t0001\t0\t0\t0\t000000FF\n"
                              "eth7\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\n");
    for (const char* name : kToolNames) kova::os::set_tool_program(name, KOVA_NETSETUP);
    // The tools end within milliseconds: a wait on one looks again after 1 ms
    // rather than 50 (the time limit stays).
    kova::vpn_native::command::set_default_limits({.poll = std::chrono::milliseconds(1)});
  }
  ~NetSetup() override {
    kova::vpn_native::command::set_default_limits({});
    for (const char* name : kToolNames) kova::os::set_tool_program(name, "");
  }

  static std::string gsettings(const std::string& schema, const std::string& key) {
    const auto got = command::run_command({"gsettings", "get", schema, key});
    return got ? got->stdout_bytes : "failed";
  }
  static void gsettings_set(const std::string& schema, const std::string& key,
                            const std::string& value) {
    ASSERT_EQ(command::run_command({"gsettings", "set", schema, key, value})->status, 0);
  }
  SavedProxy read() {
    const auto read = proxy::read_system_proxy(std::nullopt);
    EXPECT_TRUE(read.has_value()) << read.error();
    return read.value_or(SavedProxy{});
  }

  kova::testkit::TempDir dir_;
  ScopedEnv config_{"XDG_CONFIG_HOME", (dir_.path() / "config").string()};
  ScopedEnv backend_{"GSETTINGS_BACKEND", "keyfile"};
  ScopedEnv route_{"KOVA_NETSETUP_ROUTE_TABLE", (dir_.path() / "route").string()};
};

TEST_F(NetSetup, TheServiceIsTheDefaultRoutesInterface) {
  EXPECT_EQ(proxy::first_network_service(), "eth7");
  kova::testkit::write_file(dir_.path() / "route", "Iface\tDestination\tGateway\tFlags\n");
  EXPECT_EQ(command::run_command({"route", "-n", "get", "default"})->status == 0, false);
  EXPECT_EQ(proxy::first_network_service().error(), "vpn.command_refused");
}

TEST_F(NetSetup, SwitchReadBackAndVerifiedRestore) {
  const std::string https = "org.gnome.system.proxy.https";
  gsettings_set(https, "host", "'corp.lan'");
  gsettings_set(https, "port", "8443");
  gsettings_set("org.gnome.system.proxy", "mode", "'manual'");
  const SavedProxy before = read();
  EXPECT_EQ(before, (SavedProxy{true, false, true, ":0", "corp.lan:8443", std::nullopt, "eth7"}));
  ASSERT_TRUE(proxy::validate_proxy_restore(before).has_value());

  ASSERT_TRUE(proxy::set_system_proxy(std::nullopt, kPort).has_value());
  EXPECT_EQ(gsettings("org.gnome.system.proxy.http", "host"), "'127.0.0.1'\n");
  EXPECT_EQ(gsettings("org.gnome.system.proxy.http", "port"), "2080\n");
  EXPECT_EQ(read(), (SavedProxy{true, true, true, "127.0.0.1:2080", "127.0.0.1:2080", std::nullopt,
                                "eth7"}));

  const auto restored = proxy::clear_system_proxy("eth7", before, kPort);
  ASSERT_TRUE(restored.has_value()) << restored.error();
  EXPECT_EQ(gsettings(https, "host"), "'corp.lan'\n");
  EXPECT_EQ(gsettings("org.gnome.system.proxy.http", "host"), "''\n");
  EXPECT_EQ(gsettings("org.gnome.system.proxy", "mode"), "'manual'\n");
  const SavedProxy after = read();
  EXPECT_EQ(after.https_enabled, true);
  EXPECT_EQ(after.http_enabled, false);
}

TEST_F(NetSetup, ResidueIsSwitchedOffAndTheEarlierModeComesBack) {
  gsettings_set("org.gnome.system.proxy.https", "host", "'dormant.lan'");
  gsettings_set("org.gnome.system.proxy.https", "port", "3128");
  ASSERT_TRUE(proxy::set_system_proxy("eth7", kPort).has_value());
  ASSERT_TRUE(
      proxy::set_system_proxy("eth7", kPort).has_value());  // twice, as a crash may leave it
  EXPECT_EQ(gsettings("org.gnome.system.proxy", "mode"), "'manual'\n");

  EXPECT_EQ(proxy::clear_owned_proxy_residue(kPort), ResidueOutcome::Cleared);
  const SavedProxy after = read();
  EXPECT_FALSE(after.enabled);
  EXPECT_EQ(after.server, "127.0.0.1:2080");  // only switched off
  EXPECT_EQ(gsettings("org.gnome.system.proxy", "mode"), "'none'\n");
  EXPECT_EQ(proxy::clear_owned_proxy_residue(kPort), ResidueOutcome::NoResidue);
}

TEST_F(NetSetup, WithoutTheSchemaEveryVerbIsRefused) {
  const ScopedEnv no_schemas{"XDG_DATA_DIRS", (dir_.path() / "none").string()};
  EXPECT_EQ(proxy::read_system_proxy("eth7").error(), "vpn.command_refused");
  EXPECT_EQ(proxy::set_system_proxy("eth7", kPort).error(), "vpn.command_refused");
}

}  // namespace netsetup_test
