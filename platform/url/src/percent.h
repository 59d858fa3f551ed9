// Percent-encode sets and the host parser, shared by the URL sources.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "kova/base/byte_words.h"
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

// Whether `byte` is in `set`, by the lists of the standard.
[[nodiscard]] constexpr bool in_set_by_list(unsigned char c, EncodeSet set) noexcept {
  if (c <= 0x1F || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::Form:
      if (c == '!' || c == '\'' || c == '(' || c == ')' || c == '~') return true;
      [[fallthrough]];
    case EncodeSet::Component:
      if ((c >= '$' && c <= '&') || c == '+' || c == ',') return true;
      [[fallthrough]];
    case EncodeSet::Userinfo:
      if (c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') ||
          c == '|') {
        return true;
      }
      [[fallthrough]];
    case EncodeSet::Path:
      if (c == '?' || c == '^' || c == '`' || c == '{' || c == '}') return true;
      [[fallthrough]];
    case EncodeSet::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
    case EncodeSet::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::C0Control:
      return false;
  }
  return true;
}

// The bit of `set` in kEncodeSetsOf.
[[nodiscard]] constexpr std::uint8_t set_bit(EncodeSet set) noexcept {
  return static_cast<std::uint8_t>(1U << static_cast<unsigned>(set));
}

// By byte, the sets it is in, a bit for each.
inline constexpr std::array<std::uint8_t, 256> kEncodeSetsOf = [] {
  std::array<std::uint8_t, 256> sets{};
  for (unsigned c = 0; c < sets.size(); ++c) {
    for (unsigned set = 0; set <= static_cast<unsigned>(EncodeSet::Form); ++set) {
      if (in_set_by_list(static_cast<unsigned char>(c), static_cast<EncodeSet>(set))) {
        sets[c] |= set_bit(static_cast<EncodeSet>(set));
      }
    }
  }
  return sets;
}();

[[nodiscard]] bool in_set(unsigned char byte, EncodeSet set) noexcept;

// The ASCII bytes of `set`; every byte from 0x80 on is in every set.
[[nodiscard]] constexpr base::byte_words::AsciiSet encode_ascii_set(EncodeSet set) noexcept {
  base::byte_words::AsciiSet bytes = 0;
  for (unsigned c = 0; c < 0x80; ++c) {
    if (in_set_by_list(static_cast<unsigned char>(c), set)) {
      bytes = base::byte_words::with_byte(bytes, static_cast<unsigned char>(c));
    }
  }
  return bytes;
}

// Appends `byte`, percent-encoded when it is in `set`. Bytes of 0x80 and
// above are in every set, so feeding UTF-8 byte by byte encodes each
// character's UTF-8 form.
void append_encoded(std::string& out, unsigned char byte, EncodeSet set);

// Appends each byte of `bytes` as the one-byte form does, in one pass that
// grows `out` once.
void append_encoded(std::string& out, std::string_view bytes, EncodeSet set);

// Appends `bytes` in the form format: each byte as append_encoded with the
// form set does, but a space becomes '+'.
void append_form_encoded(std::string& out, std::string_view bytes);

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
