// Percent-encode sets and the host parser, shared by the URL sources.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "kova/url/url.h"

namespace kova::url::detail {

// The standard's sets, each a superset of the one before it (special-query
// aside, which only adds '\'' to query).
enum class EncodeSet : std::uint8_t {
  C0Control,
  Fragment,
  Query,
  SpecialQuery,
  Path,
  Userinfo,
  Component,
  Form,
};

[[nodiscard]] bool in_set(unsigned char byte, EncodeSet set) noexcept;

// Appends `byte`, percent-encoded when it is in `set`. Bytes of 0x80 and
// above are in every set, so feeding UTF-8 byte by byte encodes each
// character's UTF-8 form.
void append_encoded(std::string& out, unsigned char byte, EncodeSet set);

struct Host {
  HostKind kind = HostKind::Empty;
  std::string text;  // serialised
  std::uint32_t ipv4 = 0;
  std::array<std::uint16_t, 8> ipv6{};
};

// The host parser: `opaque` for a non-special scheme.
[[nodiscard]] std::expected<Host, ParseError> parse_host(std::string_view input, bool opaque);

[[nodiscard]] std::string serialize_ipv4(std::uint32_t address);

}  // namespace kova::url::detail
