#include "kova/base/try.h"
#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/vpn_native/command.h"
#include "kova/vpn_native/proxy.h"
#include "tool_text.h"

namespace kova::vpn_native::proxy {

namespace {

constexpr std::size_t kMaxProxyHostBytes = 1024;

std::unexpected<std::string> read_failed() {
  return std::unexpected(std::string(kProxyReadFailed));
}

// The rest, trimmed, of the first trimmed line that starts with `prefix`.
std::optional<std::string_view> value_after(const std::vector<std::string_view>& lines,
                                            std::string_view prefix) {
  for (const std::string_view line : lines) {
    const std::string_view trimmed = base::unicode::trim(line);
    if (trimmed.starts_with(prefix)) return base::unicode::trim(trimmed.substr(prefix.size()));
  }
  return std::nullopt;
}

}  // namespace

std::expected<ProxyKind, std::string> read_proxy_kind(std::string_view flag,
                                                      const std::string& service) {
  const CommandOutput output = TRY(command::run_networksetup({std::string(flag), service}));
  if (!base::utf8::is_valid(output.stdout_bytes)) return read_failed();
  const std::vector<std::string_view> lines = tool_text::lines_of(output.stdout_bytes);
  const auto enabled = value_after(lines, "Enabled:");
  const auto host = value_after(lines, "Server:");
  const auto port_text = value_after(lines, "Port:");
  if (!enabled || !host || !port_text) return read_failed();
  if (*enabled != "Yes" && *enabled != "No") return read_failed();
  const auto port = tool_text::read_decimal(*port_text, 65535);
  if (!port) return read_failed();
  const bool on = *enabled == "Yes";
  if (host->size() > kMaxProxyHostBytes) return read_failed();
  if (on && (host->empty() || *port == 0)) return read_failed();
  return ProxyKind{on, std::string(*host) + ":" + std::to_string(*port)};
}

std::expected<SavedProxy, std::string> read_system_proxy(
    const std::optional<std::string>& service) {
  const std::string name = service ? *service : TRY(first_network_service());
  const ProxyKind web = TRY(read_proxy_kind("-getwebproxy", name));
  const ProxyKind secure = TRY(read_proxy_kind("-getsecurewebproxy", name));
  SavedProxy snapshot;
  snapshot.enabled = web.enabled || secure.enabled;
  snapshot.http_enabled = web.enabled;
  snapshot.https_enabled = secure.enabled;
  snapshot.server = web.endpoint;
  snapshot.secure_server = secure.endpoint;
  snapshot.service = name;
  return snapshot;
}

}  // namespace kova::vpn_native::proxy
