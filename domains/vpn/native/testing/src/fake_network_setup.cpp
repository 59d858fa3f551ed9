#include "kova/vpn_native/testing/fake_network_setup.h"

#include <sys/stat.h>

#include <sstream>

#include "kova/os/process.h"
#include "kova/testkit/files.h"

namespace kova::vpn_native::testing {

namespace {

constexpr const char* kToolNames[] = {"/usr/sbin/networksetup", "networksetup", "route"};

std::string verb_key(std::string_view verb) {
  if (verb.starts_with('-')) verb.remove_prefix(1);
  return std::string(verb);
}

std::string script_text(const std::filesystem::path& folder, const std::string& service) {
  return "#!/bin/sh\n"
         "D='" +
         folder.string() +
         "'\n"
         "SERVICE='" +
         service +
         "'\n"
         "alive=\n"
         "[ -e \"$D/watch\" ] && { kill -0 $(cat \"$D/watch\") 2>/dev/null && alive=' [core "
         "alive]' "
         "|| alive=' [core gone]'; }\n"
         "echo \"$*$alive\" >> \"$D/calls\"\n"
         "verb=\"$1\"\n"
         "key=\"${verb#-}\"\n"
         "[ \"$verb\" = -n ] && key=route\n"
         "[ -e \"$D/fail-$key\" ] && exit 1\n"
         "[ -e \"$D/hang-$key\" ] && exec sleep 30\n"
         "[ -e \"$D/ignore-$key\" ] && exit 0\n"
         "kind=web\n"
         "case \"$verb\" in *secure*) kind=secure;; esac\n"
         "case \"$verb\" in -get*|-set*) [ \"$2\" = \"$SERVICE\" ] || exit 4;; esac\n"
         "case \"$verb\" in\n"
         "  -n) [ -e \"$D/route\" ] || exit 1; cat \"$D/route\";;\n"
         "  -listallhardwareports) cat \"$D/ports\";;\n"
         "  -listallnetworkservices) cat \"$D/services\";;\n"
         "  -getwebproxy|-getsecurewebproxy)\n"
         "    { read e; read h; read p; } < \"$D/$kind\"\n"
         "    printf 'Enabled: %s\\nServer: %s\\nPort: %s\\nAuthenticated Proxy Enabled: 0\\n' "
         "\"$e\" \"$h\" \"$p\";;\n"
         "  -setwebproxy|-setsecurewebproxy) printf 'Yes\\n%s\\n%s\\n' \"$3\" \"$4\" > "
         "\"$D/$kind\";;\n"
         "  -setwebproxystate|-setsecurewebproxystate)\n"
         "    { read e; read h; read p; } < \"$D/$kind\"\n"
         "    case \"$3\" in on) e=Yes;; off) e=No;; *) exit 2;; esac\n"
         "    printf '%s\\n%s\\n%s\\n' \"$e\" \"$h\" \"$p\" > \"$D/$kind\";;\n"
         "  *) exit 2;;\n"
         "esac\n";
}

const char* kind_file(ProxyKindName kind) {
  return kind == ProxyKindName::Web ? "web" : "secure";
}

}  // namespace

FakeNetworkSetup::FakeNetworkSetup(std::filesystem::path folder, std::string service)
    : folder_(std::move(folder)), service_(std::move(service)) {
  const std::filesystem::path script = folder_ / "networksetup";
  testkit::write_file(script, script_text(folder_, service_));
  ::chmod(script.c_str(), 0755);
  write("route", "   route to: default\ndestination: default\n  interface: eth0\n");
  write("ports",
        "\nHardware Port: Wi-Fi\nDevice: wlan0\nEthernet Address: 00:00:00:00:00:01\n\n"
        "Hardware Port: " +
            service_ + "\nDevice: eth0\n");
  write("services",
        "An asterisk (*) denotes that a network service is disabled.\n*Off\n" + service_ + "\n");
  set_kind(ProxyKindName::Web, false, "", 0);
  set_kind(ProxyKindName::Secure, false, "", 0);
  for (const char* name : kToolNames) os::set_tool_program(name, script.string());
}

FakeNetworkSetup::~FakeNetworkSetup() {
  for (const char* name : kToolNames) os::set_tool_program(name, "");
}

void FakeNetworkSetup::set_kind(ProxyKindName kind, bool enabled, std::string_view host,
                                std::uint16_t port) {
  testkit::write_file(folder_ / kind_file(kind), std::string(enabled ? "Yes" : "No") + "\n" +
                                                     std::string(host) + "\n" +
                                                     std::to_string(port) + "\n");
}

ProxyKind FakeNetworkSetup::kind(ProxyKindName kind) const {
  std::istringstream in(testkit::read_file(folder_ / kind_file(kind)));
  std::string enabled;
  std::string host;
  std::string port;
  std::getline(in, enabled);
  std::getline(in, host);
  std::getline(in, port);
  return ProxyKind{enabled == "Yes", host + ":" + port};
}

void FakeNetworkSetup::fail(std::string_view verb, bool on) {
  flag("fail-", verb, on);
}

void FakeNetworkSetup::hang(std::string_view verb, bool on) {
  flag("hang-", verb, on);
}

void FakeNetworkSetup::ignore(std::string_view verb, bool on) {
  flag("ignore-", verb, on);
}

void FakeNetworkSetup::flag(std::string_view kind, std::string_view verb, bool on) {
  const std::filesystem::path path = folder_ / (std::string(kind) + verb_key(verb));
  if (on) {
    testkit::write_file(path, "");
  } else {
    std::filesystem::remove(path);
  }
}

void FakeNetworkSetup::write(std::string_view answer, std::string_view text) {
  testkit::write_file(folder_ / std::string(answer), text);
}

std::vector<std::string> FakeNetworkSetup::calls() const {
  std::vector<std::string> lines;
  std::istringstream in(testkit::read_file(folder_ / "calls"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void FakeNetworkSetup::watch(int pid) {
  testkit::write_file(folder_ / "watch", std::to_string(pid));
}

void FakeNetworkSetup::clear_calls() {
  std::filesystem::remove(folder_ / "calls");
}

}  // namespace kova::vpn_native::testing
