// The proxy core's configuration document (sing-box's JSON format) for one
// server and the loopback port of its mixed inbound.
//
//   std::string document = TRY(config::build_config(*chosen, 2080));
//
// Every object's members are written in ascending byte order of their
// names, two spaces of indentation per level, no line feed at the end.
// Equal arguments give byte-identical text.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "kova/vpn_native/subscription.h"

namespace kova::vpn_native {

inline constexpr std::string_view kRealityMissing = "vpn.reality_missing";
inline constexpr std::string_view kConfigEncoding = "vpn.config_encoding";

namespace config {

// The document, or "vpn.reality_missing" when the server has no public key,
// or "vpn.config_encoding" when a text of the server is not UTF-8.
[[nodiscard]] std::expected<std::string, std::string> build_config(const VlessServer& server,
                                                                   std::uint16_t listen_port);

}  // namespace config

}  // namespace kova::vpn_native
