#include "kova/vpn_native/subscription.h"

#include <array>
#include <unordered_map>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "tool_text.h"

namespace kova::vpn_native {

namespace {

constexpr std::string_view kScheme = "vless://";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

int base64_digit(char c) noexcept {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

int hex_digit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> query_value(
    const std::unordered_map<std::string_view, std::string_view>& pairs, std::string_view key) {
  const auto found = pairs.find(key);
  if (found == pairs.end()) return std::nullopt;
  return std::string(found->second);
}

}  // namespace

namespace subscription {

std::expected<std::vector<VlessServer>, std::string> parse_subscription(std::string_view text) {
  text = base::unicode::trim(text);
  while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::string decoded;
  if (text.size() >= kScheme.size() && text.starts_with(kScheme)) {
    // A plain list is held to the same rule as a decoded body: its hosts
    // and other texts are written as they stand into the core's
    // configuration, so bytes that are not UTF-8 refuse it.
    if (!base::utf8::is_valid(text)) return std::unexpected(std::string(kSubscriptionEncoding));
    decoded.assign(text);
  } else {
    auto body = decode_base64(text);
    if (!body) return std::unexpected(std::move(body).error());
    decoded = std::move(*body);
  }
  std::vector<VlessServer> servers;
  for (const std::string_view line : tool_text::lines_of(decoded)) {
    const std::string_view trimmed = base::unicode::trim(line);
    if (trimmed.starts_with(kScheme)) {
      if (auto server = vless::parse_link(trimmed)) servers.push_back(std::move(*server));
    }
  }
  if (servers.empty()) return std::unexpected(std::string(kSubscriptionEmpty));
  return servers;
}

const VlessServer* pick_server(std::span<const VlessServer> servers,
                               const std::optional<std::string>& preferred_host) {
  if (servers.empty()) return nullptr;
  if (preferred_host) {
    for (const VlessServer& server : servers) {
      if (server.host == *preferred_host) return &server;
    }
  }
  for (const VlessServer& server : servers) {
    const bool plain_tcp = !server.transport || *server.transport == "tcp";
    if (plain_tcp && server.flow && *server.flow == "xtls-rprx-vision") return &server;
  }
  return &servers.front();
}

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  std::string digits;
  digits.reserve(text.size());
  const base::utf8::Scalars scalars(text);
  for (auto it = scalars.begin(); it != scalars.end(); ++it) {
    const char32_t c = *it;
    if (base::unicode::is_white_space(c)) continue;
    if (c == '-') {
      digits.push_back('+');
    } else if (c == '_') {
      digits.push_back('/');
    } else if (c < 0x80 && it.length() == 1) {
      digits.push_back(static_cast<char>(c));
    } else {
      return std::unexpected(std::string(kSubscriptionEncoding));
    }
  }
  while (digits.ends_with('=')) digits.pop_back();
  std::string bytes;
  bytes.reserve(digits.size() / 4 * 3 + 2);
  std::uint32_t group = 0;
  int held = 0;
  for (const char c : digits) {
    const int digit = base64_digit(c);
    if (digit < 0) return std::unexpected(std::string(kSubscriptionEncoding));
    group = (group << 6) | static_cast<std::uint32_t>(digit);
    if (++held == 4) {
      bytes.push_back(static_cast<char>((group >> 16) & 0xFF));
      bytes.push_back(static_cast<char>((group >> 8) & 0xFF));
      bytes.push_back(static_cast<char>(group & 0xFF));
      group = 0;
      held = 0;
    }
  }
  if (held == 3) {
    bytes.push_back(static_cast<char>((group >> 10) & 0xFF));
    bytes.push_back(static_cast<char>((group >> 2) & 0xFF));
  } else if (held == 2) {
    bytes.push_back(static_cast<char>((group >> 4) & 0xFF));
  }
  if (!base::utf8::is_valid(bytes)) return std::unexpected(std::string(kSubscriptionEncoding));
  return bytes;
}

}  // namespace subscription

namespace vless {

std::optional<VlessServer> parse_link(std::string_view line) {
  if (!line.starts_with(kScheme)) return std::nullopt;
  const std::string_view rest = line.substr(kScheme.size());
  const std::size_t at = rest.find('@');
  if (at == std::string_view::npos) return std::nullopt;
  VlessServer server;
  server.uuid.assign(rest.substr(0, at));
  const std::string_view after = rest.substr(at + 1);

  if (const std::size_t hash = after.find('#'); hash != std::string_view::npos) {
    const std::size_t next = after.find('#', hash + 1);
    server.label = percent_decode(after.substr(
        hash + 1, next == std::string_view::npos ? std::string_view::npos : next - hash - 1));
  } else {
    server.label = "VPN";
  }

  const std::size_t question = after.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view address = after.substr(0, question);
  address = address.substr(0, address.find_first_of("/#"));
  const std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = address.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }

  std::string_view query = after.substr(question + 1);
  query = query.substr(0, query.find('#'));
  std::unordered_map<std::string_view, std::string_view> pairs;
  while (true) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    if (const std::size_t eq = piece.find('='); eq != std::string_view::npos) {
      pairs.insert_or_assign(piece.substr(0, eq), piece.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  const auto security = pairs.find("security");
  if (security == pairs.end() || security->second != "reality") return std::nullopt;
  const std::optional<std::uint32_t> port =
      tool_text::read_decimal(address.substr(colon + 1), 65535);
  if (!port) return std::nullopt;

  server.host.assign(host);
  server.port = static_cast<std::uint16_t>(*port);
  const auto sni = pairs.find("sni");
  if (sni != pairs.end()) server.server_name = percent_decode(sni->second);
  if (server.server_name.empty()) server.server_name = server.host;
  server.flow = query_value(pairs, "flow");
  if (auto key = query_value(pairs, "pbk")) server.public_key = percent_decode(*key);
  server.short_id = query_value(pairs, "sid");
  server.fingerprint = query_value(pairs, "fp");
  server.transport = query_value(pairs, "type");
  server.service_name = query_value(pairs, "serviceName");
  return server;
}

std::string percent_decode(std::string_view component) {
  std::string bytes;
  bytes.reserve(component.size());
  for (std::size_t i = 0; i < component.size(); ++i) {
    if (component[i] == '%' && i + 2 < component.size()) {
      const int high = hex_digit(component[i + 1]);
      const int low = hex_digit(component[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    bytes.push_back(component[i]);
  }
  return base::utf8::to_valid(bytes);
}

}  // namespace vless

}  // namespace kova::vpn_native
