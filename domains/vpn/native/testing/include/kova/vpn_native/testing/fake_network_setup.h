// A fake of the network configuration tool and of the route tool for
// tests: a shell script over a state folder, installed in the system tool
// table for "/usr/sbin/networksetup", "networksetup" and "route" while the
// fake lives.
//
//   kova::testkit::TempDir dir;
//   FakeNetworkSetup net(dir.path());            // service "Ethernet" on eth0
//   net.set_kind(ProxyKindName::Web, true, "proxy.lan", 3128);
//   ... code under test runs networksetup ...
//   EXPECT_EQ(net.calls(), (std::vector<std::string>{"-getwebproxy Ethernet", ...}));
//
// The script answers the verbs the VPN runs in the macOS output format:
// "-getwebproxy" and "-getsecurewebproxy" print Enabled/Server/Port lines;
// "-setwebproxy" stores the address and switches the kind on; the "state"
// verbs switch it. A service other than the fake's one is refused (exit 4).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kova/vpn_native/proxy.h"

namespace kova::vpn_native::testing {

enum class ProxyKindName : std::uint8_t { Web, Secure };

class FakeNetworkSetup {
 public:
  explicit FakeNetworkSetup(std::filesystem::path folder, std::string service = "Ethernet");
  FakeNetworkSetup(const FakeNetworkSetup&) = delete;
  FakeNetworkSetup& operator=(const FakeNetworkSetup&) = delete;
  ~FakeNetworkSetup();

  [[nodiscard]] const std::string& service() const { return service_; }

  // The stored settings of one kind.
  void set_kind(ProxyKindName kind, bool enabled, std::string_view host, std::uint16_t port);
  [[nodiscard]] ProxyKind kind(ProxyKindName kind) const;

  // Makes a verb ("-setwebproxy", "route" for the route tool) end with
  // status 1, sleep 30 s, or end with status 0 doing nothing; `on` false
  // undoes it.
  void fail(std::string_view verb, bool on = true);
  void hang(std::string_view verb, bool on = true);
  void ignore(std::string_view verb, bool on = true);

  // Replaces an answer: "route", "ports" or "services"; removing "route"
  // makes the route tool fail.
  void write(std::string_view answer, std::string_view text);

  // From now on each call's line ends in " [core alive]" or " [core gone]",
  // as the process `pid` lives or not.
  void watch(int pid);

  // Every call's arguments joined by spaces, oldest first.
  [[nodiscard]] std::vector<std::string> calls() const;
  void clear_calls();

 private:
  void flag(std::string_view kind, std::string_view verb, bool on);

  std::filesystem::path folder_;
  std::string service_;
};

}  // namespace kova::vpn_native::testing
