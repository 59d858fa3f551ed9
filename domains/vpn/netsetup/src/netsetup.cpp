#include "kova/vpn_netsetup/netsetup.h"

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "kova/base/unicode.h"
#include "kova/os/file.h"
#include "kova/vpn_native/command.h"

namespace kova::vpn_netsetup {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProxySchema = "org.gnome.system.proxy";
constexpr std::size_t kMaxStateBytes = 65536;

struct KindNames {
  std::string_view schema;  // GNOME's schema of the kind
  std::string_view key;     // its entries in our state file
};

constexpr KindNames kWeb{"org.gnome.system.proxy.http", "web"};
constexpr KindNames kSecure{"org.gnome.system.proxy.https", "secure"};

Reply refused(std::string message) {
  return Reply{1, "", message + "\n"};
}

// GNOME's setting, as gsettings prints it.
std::expected<std::string, Reply> gsettings_get(std::string_view schema, std::string_view key) {
  const auto got =
      vpn_native::command::run_command({"gsettings", "get", std::string(schema), std::string(key)});
  if (!got || got->status != 0)
    return std::unexpected(refused("gsettings cannot read " + std::string(key)));
  std::string_view text = base::unicode::trim(got->stdout_bytes);
  // A text value is quoted, with backslash escapes.
  if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') &&
      text.back() == text.front()) {
    text = text.substr(1, text.size() - 2);
    std::string value;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\\' && i + 1 < text.size()) ++i;
      value.push_back(text[i]);
    }
    return value;
  }
  return std::string(text);
}

std::expected<void, Reply> gsettings_set(std::string_view schema, std::string_view key,
                                         std::string value) {
  const auto set = vpn_native::command::run_command(
      {"gsettings", "set", std::string(schema), std::string(key), value});
  if (!set || set->status != 0)
    return std::unexpected(refused("gsettings cannot write " + std::string(key)));
  return {};
}

std::string gvariant_text(std::string_view text) {
  std::string literal = "'";
  for (const char c : text) {
    if (c == '\'' || c == '\\') literal.push_back('\\');
    literal.push_back(c);
  }
  return literal + "'";
}

std::optional<int> read_port(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.size() > 5) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 65535) return std::nullopt;
  return value;
}

// Our state file: "key=value" lines.
class State {
 public:
  static fs::path path() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    fs::path folder;
    if (config != nullptr && fs::path(config).is_absolute()) {
      folder = config;
    } else if (const char* home = std::getenv("HOME"); home != nullptr) {
      folder = fs::path(home) / ".config";
    }
    return folder / "kova" / "netsetup-state";
  }

  static State load() {
    State state;
    const auto text = os::read_file_limited(path(), kMaxStateBytes);
    if (!text) return state;
    std::string_view rest = *text;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      const std::string_view line = rest.substr(0, end);
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
      const std::size_t eq = line.find('=');
      if (eq != std::string_view::npos) {
        state.values_.insert_or_assign(std::string(line.substr(0, eq)),
                                       std::string(line.substr(eq + 1)));
      }
    }
    return state;
  }

  std::expected<void, Reply> save() const {
    std::string text;
    for (const auto& [key, value] : values_) text += key + "=" + value + "\n";
    std::error_code error;
    fs::create_directories(path().parent_path(), error);
    if (!os::replace_file(path(), text, 0600)) return std::unexpected(refused("state not written"));
    return {};
  }

  std::optional<std::string> get(const std::string& key) const {
    const auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
  }
  void set(const std::string& key, std::string value) {
    values_.insert_or_assign(key, std::move(value));
  }
  void erase(const std::string& key) { values_.erase(key); }

 private:
  std::map<std::string, std::string> values_;
};

// One kind as GNOME holds it.
struct GnomeKind {
  std::string host;
  int port = 0;
};

std::expected<GnomeKind, Reply> gnome_kind(const KindNames& kind) {
  GnomeKind result;
  auto host = gsettings_get(kind.schema, "host");
  if (!host) return std::unexpected(host.error());
  auto port = gsettings_get(kind.schema, "port");
  if (!port) return std::unexpected(port.error());
  result.host = std::move(*host);
  result.port = read_port(*port).value_or(0);
  return result;
}

bool is_on(const std::string& mode, const GnomeKind& kind) {
  return mode == "manual" && !kind.host.empty() && kind.port > 0;
}

std::expected<void, Reply> set_gnome_kind(const KindNames& kind, std::string_view host, int port) {
  auto done = gsettings_set(kind.schema, "host", gvariant_text(host));
  if (!done) return done;
  return gsettings_set(kind.schema, "port", std::to_string(port));
}

// Puts GNOME in manual mode, remembering the mode before it; the other
// kind's dormant address moves to the state so that it stays off.
std::expected<void, Reply> enter_manual(const std::string& mode, const KindNames& other,
                                        State& state) {
  if (mode == "manual") return {};
  state.set("mode-before", mode);
  const auto dormant = gnome_kind(other);
  if (!dormant) return std::unexpected(dormant.error());
  if (!dormant->host.empty()) {
    state.set(std::string(other.key) + "-host", dormant->host);
    state.set(std::string(other.key) + "-port", std::to_string(dormant->port));
    if (auto cleared = set_gnome_kind(other, "", 0); !cleared) return cleared;
  }
  if (auto saved = state.save(); !saved) return saved;
  return gsettings_set(kProxySchema, "mode", gvariant_text("manual"));
}

std::optional<std::string> default_interface() {
  const char* table = std::getenv("KOVA_NETSETUP_ROUTE_TABLE");
  const auto text =
      os::read_file_limited(table != nullptr ? table : "/proc/net/route", kMaxStateBytes);
  if (!text) return std::nullopt;
  std::string_view rest = *text;
  bool heading = true;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (std::exchange(heading, false)) continue;
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
      const std::size_t start = line.find_first_not_of(" \t", at);
      if (start == std::string_view::npos) break;
      const std::size_t stop = line.find_first_of(" \t", start);
      fields.push_back(line.substr(start, stop - start));
      at = stop == std::string_view::npos ? line.size() : stop;
    }
    if (fields.size() < 4 || fields[1] != "00000000") continue;
    const unsigned long flags = std::strtoul(std::string(fields[3]).c_str(), nullptr, 16);
    if ((flags & 1u) != 0) return std::string(fields[0]);
  }
  return std::nullopt;
}

Reply read_kind(const KindNames& kind) {
  const auto mode = gsettings_get(kProxySchema, "mode");
  if (!mode) return mode.error();
  const auto gnome = gnome_kind(kind);
  if (!gnome) return gnome.error();
  std::string host = gnome->host;
  int port = gnome->port;
  const bool on = is_on(*mode, *gnome);
  if (!on) {
    const State state = State::load();
    if (const auto kept = state.get(std::string(kind.key) + "-host")) {
      host = *kept;
      port = read_port(state.get(std::string(kind.key) + "-port").value_or("0")).value_or(0);
    }
  }
  // GNOME keeps a port beside an empty host; an unset kind reads as port 0.
  if (host.empty()) port = 0;
  return Reply{0,
               std::string("Enabled: ") + (on ? "Yes" : "No") + "\nServer: " + host +
                   "\nPort: " + std::to_string(port) + "\nAuthenticated Proxy Enabled: 0\n",
               ""};
}

Reply set_kind(const KindNames& kind, const KindNames& other, std::string_view host,
               std::string_view port_text) {
  const auto port = read_port(port_text);
  if (!port || host.find_first_of("\r\n") != std::string_view::npos) {
    return refused("invalid address");
  }
  const auto mode = gsettings_get(kProxySchema, "mode");
  if (!mode) return mode.error();
  State state = State::load();
  if (auto done = set_gnome_kind(kind, host, *port); !done) return done.error();
  state.erase(std::string(kind.key) + "-host");
  state.erase(std::string(kind.key) + "-port");
  if (auto saved = state.save(); !saved) return saved.error();
  if (auto manual = enter_manual(*mode, other, state); !manual) return manual.error();
  return Reply{};
}

Reply set_state(const KindNames& kind, const KindNames& other, std::string_view value) {
  if (value != "on" && value != "off") return refused("the state is on or off");
  const auto mode = gsettings_get(kProxySchema, "mode");
  if (!mode) return mode.error();
  const auto gnome = gnome_kind(kind);
  if (!gnome) return gnome.error();
  State state = State::load();
  const std::string host_key = std::string(kind.key) + "-host";
  const std::string port_key = std::string(kind.key) + "-port";
  if (value == "on") {
    if (is_on(*mode, *gnome)) return Reply{};
    std::string host = gnome->host;
    int port = gnome->port;
    if (const auto kept = state.get(host_key)) {
      host = *kept;
      port = read_port(state.get(port_key).value_or("0")).value_or(0);
    }
    if (host.empty() || port == 0) return refused("no address to switch on");
    if (auto done = set_gnome_kind(kind, host, port); !done) return done.error();
    state.erase(host_key);
    state.erase(port_key);
    if (auto saved = state.save(); !saved) return saved.error();
    if (auto manual = enter_manual(*mode, other, state); !manual) return manual.error();
    return Reply{};
  }
  if (is_on(*mode, *gnome)) {
    state.set(host_key, gnome->host);
    state.set(port_key, std::to_string(gnome->port));
    if (auto saved = state.save(); !saved) return saved.error();
    if (auto done = set_gnome_kind(kind, "", 0); !done) return done.error();
  }
  const auto other_kind = gnome_kind(other);
  if (!other_kind) return other_kind.error();
  if (!is_on(*mode, *other_kind)) {
    if (const auto before = state.get("mode-before")) {
      if (auto done = gsettings_set(kProxySchema, "mode", gvariant_text(*before)); !done) {
        return done.error();
      }
      state.erase("mode-before");
      if (auto saved = state.save(); !saved) return saved.error();
    }
  }
  return Reply{};
}

}  // namespace

Reply run(std::span<const std::string> args) {
  if (args.size() == 3 && args[0] == "-n" && args[1] == "get" && args[2] == "default") {
    const auto interface = default_interface();
    if (!interface) return refused("route: writing to routing socket: not in table");
    return Reply{0, "   route to: default\ndestination: default\n  interface: " + *interface + "\n",
                 ""};
  }
  if (args.empty()) return refused("usage: kova-netsetup <verb> ...");
  // Every other verb works on GNOME's proxy settings.
  const auto schema =
      vpn_native::command::run_command({"gsettings", "list-keys", std::string(kProxySchema)});
  if (!schema || schema->status != 0) return refused("the GNOME proxy settings are not available");
  const std::string& verb = args[0];
  if (verb == "-listallhardwareports" && args.size() == 1) {
    const auto interface = default_interface();
    if (!interface) return Reply{};
    return Reply{
        0,
        "\nHardware Port: " + *interface + "\nDevice: " + *interface + "\nEthernet Address: N/A\n",
        ""};
  }
  if (verb == "-listallnetworkservices" && args.size() == 1) {
    const auto interface = default_interface();
    return Reply{0,
                 "An asterisk (*) denotes that a network service is disabled.\n" +
                     (interface ? *interface + "\n" : std::string()),
                 ""};
  }
  const bool secure = verb.find("secure") != std::string::npos;
  const KindNames& kind = secure ? kSecure : kWeb;
  const KindNames& other = secure ? kWeb : kSecure;
  if ((verb == "-getwebproxy" || verb == "-getsecurewebproxy") && args.size() == 2) {
    return read_kind(kind);
  }
  if ((verb == "-setwebproxy" || verb == "-setsecurewebproxy") && args.size() == 4) {
    return set_kind(kind, other, args[2], args[3]);
  }
  if ((verb == "-setwebproxystate" || verb == "-setsecurewebproxystate") && args.size() == 3) {
    return set_state(kind, other, args[2]);
  }
  return refused("unknown verb " + verb);
}

}  // namespace kova::vpn_netsetup
