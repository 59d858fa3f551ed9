#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/vpn_native/proxy.h"
#include "tool_text.h"

namespace kova::vpn_native {

bool SavedProxy::is_loopback_at(std::uint16_t port) const {
  const std::string loopback = loopback_endpoint(port);
  return enabled && (server == loopback || secure_server == loopback);
}

std::string loopback_endpoint(std::uint16_t port) {
  return "127.0.0.1:" + std::to_string(port);
}

bool is_proxy_endpoint(const std::optional<std::string>& endpoint) {
  if (!endpoint) return false;
  const std::size_t colon = endpoint->rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  const std::string_view host = std::string_view(*endpoint).substr(0, colon);
  for (const char32_t c : base::utf8::Scalars(host)) {
    if (base::unicode::is_control(c)) return false;
  }
  const auto port = tool_text::read_decimal(std::string_view(*endpoint).substr(colon + 1), 65535);
  return port && *port >= 1;
}

bool is_blank_endpoint(const std::optional<std::string>& endpoint) {
  return !endpoint || endpoint->empty() || *endpoint == ":0";
}

}  // namespace kova::vpn_native
