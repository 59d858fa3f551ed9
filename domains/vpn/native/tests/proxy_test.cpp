// Proxy switching and restoration through the fake network configuration
// tool, and the saved record's JSON form.
#include "kova/vpn_native/proxy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/testkit/files.h"
#include "kova/testkit/temp_dir.h"
#include "kova/vpn_native/testing/fake_network_setup.h"

namespace proxy_test {

using kova::vpn_native::ProxyKind;
using kova::vpn_native::ResidueOutcome;
using kova::vpn_native::RestoreTarget;
using kova::vpn_native::RestoreUntouched;
using kova::vpn_native::SavedProxy;
using kova::vpn_native::testing::FakeNetworkSetup;
using kova::vpn_native::testing::ProxyKindName;
namespace proxy = kova::vpn_native::proxy;
using Calls = std::vector<std::string>;

constexpr std::uint16_t kPort = 2080;

class Proxy : public ::testing::Test {
 protected:
  kova::testkit::TempDir dir_;
  FakeNetworkSetup net_{dir_.path()};

  SavedProxy snapshot() {
    auto read = proxy::read_system_proxy(net_.service());
    EXPECT_TRUE(read.has_value()) << read.error();
    return read.value_or(SavedProxy{});
  }
};

TEST_F(Proxy, TheServiceComesFromTheDefaultRouteOrTheList) {
  EXPECT_EQ(proxy::first_network_service(), "Ethernet");
  EXPECT_EQ(net_.calls(), (Calls{"-n get default", "-listallhardwareports"}));

  net_.clear_calls();
  net_.fail("route");
  EXPECT_EQ(proxy::first_network_service().error(), "vpn.command_refused");
  EXPECT_EQ(net_.calls(), (Calls{"-n get default"}));
  net_.fail("route", false);

  net_.write("route", "interface: usb9\n");
  EXPECT_EQ(proxy::first_network_service(), "Ethernet");  // the first enabled service
  net_.write("route", "gateway: 10.0.0.1\ninterface:   \n");
  net_.write("services", "heading\n\n  *Off\n   Ethernet 2  \n");
  EXPECT_EQ(proxy::first_network_service(), "Ethernet 2  ");
  net_.write("services", "heading\n*A\n*B\n");
  EXPECT_EQ(proxy::first_network_service(), "Wi-Fi");
  net_.fail("-listallnetworkservices");
  EXPECT_EQ(proxy::first_network_service().error(), "vpn.command_refused");
}

TEST_F(Proxy, KindsReadOrFailToRead) {
  EXPECT_EQ(proxy::read_proxy_kind("-getwebproxy", "Ethernet"), (ProxyKind{false, ":0"}));
  net_.set_kind(ProxyKindName::Secure, true, "proxy.lan", 3128);
  EXPECT_EQ(proxy::read_proxy_kind("-getsecurewebproxy", "Ethernet"),
            (ProxyKind{true, "proxy.lan:3128"}));
  EXPECT_EQ(proxy::read_proxy_kind("-getwebproxy", "Other").error(), "vpn.command_refused");

  struct Case {
    std::string name;
    std::string state;  // the fake's three lines: switch, host, port
  };
  const std::vector<Case> failing = {
      {"a switch in lower case", "yes\nproxy.lan\n3128\n"},
      {"an enabled kind without a host", "Yes\n\n3128\n"},
      {"an enabled kind on port 0", "Yes\nproxy.lan\n0\n"},
      {"a port above 65535", "No\nproxy.lan\n65536\n"},
      {"a host over 1024 bytes", "No\n" + std::string(1025, 'h') + "\n80\n"},
      {"not UTF-8", "No\nh\xFF\n80\n"},
  };
  for (const Case& c : failing) {
    SCOPED_TRACE(c.name);
    net_.write("web", c.state);
    EXPECT_EQ(proxy::read_proxy_kind("-getwebproxy", "Ethernet").error(), "vpn.proxy_read_failed");
  }
  net_.write("web", "No\n" + std::string(1024, 'h') + "\n+80\n");
  EXPECT_EQ(proxy::read_proxy_kind("-getwebproxy", "Ethernet"),
            (ProxyKind{false, std::string(1024, 'h') + ":80"}));
}

TEST_F(Proxy, SnapshotsAreJudgedRestorable) {
  const SavedProxy unset = snapshot();
  EXPECT_EQ(unset, (SavedProxy{false, false, false, ":0", ":0", std::nullopt, "Ethernet"}));
  EXPECT_TRUE(proxy::validate_proxy_restore(unset).has_value());

  struct Case {
    std::string name;
    SavedProxy snapshot;
    bool restorable;
  };
  const std::vector<Case> cases = {
      {"no service",
       {true, true, std::nullopt, "x", std::nullopt, std::nullopt, std::nullopt},
       true},
      {"empty service", {false, false, false, ":0", ":0", std::nullopt, ""}, false},
      {"a disabled kind keeping a real address",
       {false, false, false, "p.lan:80", ":0", std::nullopt, "E"},
       true},
      {"a disabled kind with port 0",
       {false, false, false, "p.lan:0", ":0", std::nullopt, "E"},
       false},
      {"an enabled kind without an address",
       {true, true, false, ":0", ":0", std::nullopt, "E"},
       false},
      {"unrecorded switches: blank means off",
       {false, std::nullopt, std::nullopt, std::nullopt, "", std::nullopt, "E"},
       true},
      {"a control character in the host",
       {true, true, false, "p\x01:80", ":0", std::nullopt, "E"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(proxy::validate_proxy_restore(c.snapshot).has_value(), c.restorable);
  }
}

TEST_F(Proxy, SwitchAndRestoreRoundTrip) {
  net_.set_kind(ProxyKindName::Secure, true, "corp.lan", 8443);
  const SavedProxy before = snapshot();
  net_.clear_calls();
  ASSERT_TRUE(proxy::set_system_proxy(std::nullopt, kPort).has_value());
  EXPECT_EQ(net_.calls(), (Calls{"-n get default", "-listallhardwareports",
                                 "-setwebproxy Ethernet 127.0.0.1 2080",
                                 "-setsecurewebproxy Ethernet 127.0.0.1 2080"}));
  EXPECT_EQ(net_.kind(ProxyKindName::Web), (ProxyKind{true, "127.0.0.1:2080"}));

  net_.clear_calls();
  const auto restored = proxy::clear_system_proxy(net_.service(), before, kPort);
  ASSERT_TRUE(restored.has_value()) << restored.error();
  EXPECT_EQ(
      net_.calls(),
      (Calls{"-getwebproxy Ethernet", "-getsecurewebproxy Ethernet", "-getwebproxy Ethernet",
             "-getsecurewebproxy Ethernet", "-setwebproxystate Ethernet off",
             "-setsecurewebproxy Ethernet corp.lan 8443", "-setsecurewebproxystate Ethernet on",
             "-getwebproxy Ethernet", "-getsecurewebproxy Ethernet"}));
  // The unset web proxy is off again; its address is only switched off.
  EXPECT_EQ(net_.kind(ProxyKindName::Web), (ProxyKind{false, "127.0.0.1:2080"}));
  EXPECT_EQ(net_.kind(ProxyKindName::Secure), (ProxyKind{true, "corp.lan:8443"}));

  // The switched-off loopback address still counts as the tunnel's: a
  // second restore writes the same settings again and verifies them.
  EXPECT_TRUE(proxy::clear_system_proxy(net_.service(), before, kPort).has_value());
  EXPECT_EQ(net_.kind(ProxyKindName::Secure), (ProxyKind{true, "corp.lan:8443"}));
}

TEST_F(Proxy, ADisabledRealProxyIsWrittenBackAndSwitchedOff) {
  net_.set_kind(ProxyKindName::Web, false, "old.lan", 3128);
  const SavedProxy before = snapshot();
  ASSERT_TRUE(proxy::set_system_proxy(net_.service(), kPort).has_value());
  net_.clear_calls();
  ASSERT_TRUE(proxy::clear_system_proxy(net_.service(), before, kPort).has_value());
  const Calls calls = net_.calls();
  ASSERT_EQ(calls.size(), 9u);
  EXPECT_EQ(calls[4], "-setwebproxy Ethernet old.lan 3128");
  EXPECT_EQ(calls[5], "-setwebproxystate Ethernet off");
  EXPECT_EQ(calls[6], "-setsecurewebproxystate Ethernet off");
  EXPECT_EQ(net_.kind(ProxyKindName::Web), (ProxyKind{false, "old.lan:3128"}));
}

TEST_F(Proxy, RestoresThatFindTheSystemAlreadyRightSendNothing) {
  const SavedProxy before = snapshot();
  net_.clear_calls();
  EXPECT_TRUE(proxy::clear_system_proxy(net_.service(), before, kPort).has_value());
  EXPECT_EQ(net_.calls(), (Calls{"-getwebproxy Ethernet", "-getsecurewebproxy Ethernet"}));

  net_.clear_calls();
  EXPECT_TRUE(proxy::clear_system_proxy(net_.service(), std::nullopt, kPort).has_value());
  EXPECT_EQ(net_.calls().size(), 2u);
}

TEST_F(Proxy, SettingsSomeoneElseChangedAreRefusedOrLeftAlone) {
  const SavedProxy before = snapshot();
  ASSERT_TRUE(proxy::set_system_proxy(net_.service(), kPort).has_value());
  EXPECT_EQ(proxy::clear_system_proxy(net_.service(), std::nullopt, kPort).error(),
            "vpn.snapshot_incomplete");
  SavedProxy no_service = before;
  no_service.service.reset();
  EXPECT_EQ(proxy::clear_system_proxy(net_.service(), no_service, kPort).error(),
            "vpn.proxy_changed");

  net_.set_kind(ProxyKindName::Web, true, "user.lan", 8080);
  net_.clear_calls();
  EXPECT_EQ(proxy::clear_system_proxy(net_.service(), before, kPort).error(), "vpn.proxy_changed");
  EXPECT_EQ(net_.calls().size(), 2u);

  net_.set_kind(ProxyKindName::Secure, true, "user.lan", 8443);
  net_.clear_calls();
  EXPECT_TRUE(proxy::clear_system_proxy(net_.service(), before, kPort).has_value());
  EXPECT_EQ(net_.calls().size(), 2u);
  EXPECT_EQ(net_.kind(ProxyKindName::Web), (ProxyKind{true, "user.lan:8080"}));
}

TEST_F(Proxy, AFailedWriteStopsTheRestoreAndAWrongReadBackIsUnverified) {
  net_.set_kind(ProxyKindName::Secure, true, "corp.lan", 8443);
  const SavedProxy before = snapshot();
  ASSERT_TRUE(proxy::set_system_proxy(net_.service(), kPort).has_value());
  net_.fail("-setsecurewebproxy");
  net_.clear_calls();
  EXPECT_EQ(proxy::clear_system_proxy(net_.service(), before, kPort).error(),
            "vpn.command_refused");
  EXPECT_EQ(net_.calls().back(), "-setsecurewebproxy Ethernet corp.lan 8443");
  net_.fail("-setsecurewebproxy", false);

  // A write that does not hold shows when the settings are read back.
  net_.ignore("-setsecurewebproxy");
  EXPECT_EQ(proxy::clear_system_proxy(net_.service(), before, kPort).error(),
            "vpn.restore_unverified");
  net_.ignore("-setsecurewebproxy", false);
  EXPECT_TRUE(proxy::clear_system_proxy(net_.service(), before, kPort).has_value());
}

TEST_F(Proxy, ResidueOfAnEarlierRunIsSwitchedOff) {
  EXPECT_EQ(proxy::clear_owned_proxy_residue(kPort), ResidueOutcome::NoResidue);
  net_.set_kind(ProxyKindName::Web, false, "127.0.0.1", kPort);
  EXPECT_EQ(proxy::clear_owned_proxy_residue(kPort), ResidueOutcome::NoResidue);

  net_.set_kind(ProxyKindName::Secure, true, "127.0.0.1", kPort);
  net_.clear_calls();
  EXPECT_EQ(proxy::clear_owned_proxy_residue(kPort), ResidueOutcome::Cleared);
  const Calls calls = net_.calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "-setsecurewebproxystate Ethernet off"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "-setwebproxystate Ethernet off"), 1);
  EXPECT_EQ(net_.kind(ProxyKindName::Secure), (ProxyKind{false, "127.0.0.1:2080"}));

  net_.set_kind(ProxyKindName::Web, false, "other.lan", 80);
  net_.set_kind(ProxyKindName::Secure, true, "127.0.0.1", kPort);
  net_.clear_calls();
  EXPECT_EQ(proxy::clear_owned_proxy_residue(kPort), ResidueOutcome::Cleared);
  EXPECT_EQ(net_.calls().back(), "-getsecurewebproxy Ethernet");
  EXPECT_EQ(net_.calls().size(), 7u);  // route, ports, two reads, one switch, two reads

  net_.set_kind(ProxyKindName::Secure, true, "127.0.0.1", kPort);
  net_.fail("-setsecurewebproxystate");
  EXPECT_EQ(proxy::clear_owned_proxy_residue(kPort), ResidueOutcome::Failed);
}

TEST(ProxyRestore, AKindLeftOffKeepsItsAddressButMustReadOff) {
  const SavedProxy target{false, false, false, ":0", ":0", std::nullopt, "E"};
  struct Case {
    std::string name;
    SavedProxy read_back;
    bool verified;
  };
  const std::vector<Case> cases = {
      {"equal", target, true},
      {"the loopback address switched off",
       {false, false, false, "127.0.0.1:2080", "127.0.0.1:2080", std::nullopt, "E"},
       true},
      {"the loopback address still on",
       {true, true, false, "127.0.0.1:2080", ":0", std::nullopt, "E"},
       false},
      {"another address switched off",
       {false, false, false, "p.lan:80", ":0", std::nullopt, "E"},
       false},
      {"another service", {false, false, false, ":0", ":0", std::nullopt, "F"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(proxy::restore_verified(c.read_back, target, kPort), c.verified);
  }
}

TEST(SavedProxyJson, EveryKeyInOrderWithNulls) {
  EXPECT_EQ(kova::json::to_json(SavedProxy{}),
            R"({"enabled":false,"httpEnabled":null,"httpsEnabled":null,"server":null,)"
            R"("secureServer":null,"overrideList":null,"service":null})");
  const SavedProxy full{true, false, true, ":0", "p.lan:80", "*.local", "Wi-Fi"};
  const std::string text = kova::json::to_json(full);
  EXPECT_EQ(text, R"({"enabled":true,"httpEnabled":false,"httpsEnabled":true,"server":":0",)"
                  R"("secureServer":"p.lan:80","overrideList":"*.local","service":"Wi-Fi"})");
  EXPECT_EQ(kova::json::from_text<SavedProxy>(text), full);
  EXPECT_EQ(kova::json::from_text<SavedProxy>("{}"), SavedProxy{});
  EXPECT_FALSE(kova::json::from_text<SavedProxy>(R"({"enabled":1})").has_value());
}

}  // namespace proxy_test
