#include "kova/url/form.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "kova/base/utf8.h"
#include "percent.h"

namespace kova::url {
namespace {

// By byte, its value as a hexadecimal digit, or -1.
constexpr std::array<std::int8_t, 256> kHexDigit = [] {
  std::array<std::int8_t, 256> digits{};
  digits.fill(-1);
  for (int c = '0'; c <= '9'; ++c)
    digits[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) {
    digits[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'a' + 10);
    digits[static_cast<std::size_t>(c - 'a' + 'A')] = static_cast<std::int8_t>(c - 'a' + 10);
  }
  return digits;
}();

// The byte "%hh" at `at` of `bytes` stands for, or -1 when no two hexadecimal
// digits follow the '%' there.
int escaped_byte(std::string_view bytes, std::size_t at) noexcept {
  if (bytes.size() - at < 3) return -1;
  const int high = kHexDigit[static_cast<unsigned char>(bytes[at + 1])];
  const int low = kHexDigit[static_cast<unsigned char>(bytes[at + 2])];
  return (high | low) < 0 ? -1 : high * 16 + low;
}

// Percent-decodes `bytes` into `out`, and with plus_as_space turns each
// '+' into a space first. REQUIRES: room for bytes.size() bytes at `out`.
// Returns the end of what it wrote.
char* decode_into(char* out, std::string_view bytes, bool plus_as_space) noexcept {
  const std::size_t size = bytes.size();
  if (size == 0) return out;  // an empty view may have no data to copy from
  // The next '%' and '+' at or after `at`, or the size.
  const auto next_of = [&](char c, std::size_t from) {
    return std::min(bytes.find(c, from), size);
  };
  std::size_t percent = next_of('%', 0);
  std::size_t plus = plus_as_space ? next_of('+', 0) : size;
  std::size_t at = 0;
  while (true) {
    const std::size_t next = std::min(percent, plus);
    std::memcpy(out, bytes.data() + at, next - at);
    out += next - at;
    at = next;
    if (at == size) return out;
    if (at == plus) {
      *out++ = ' ';
      ++at;
      plus = next_of('+', at);
    } else {
      if (const int byte = escaped_byte(bytes, at); byte >= 0) {
        *out++ = static_cast<char>(byte);
        at += 3;
      } else {
        *out++ = '%';
        ++at;
      }
      percent = next_of('%', at);
      if (plus < at) plus = next_of('+', at);
    }
  }
}

std::string decode_form_piece(std::string_view piece) {
  std::string decoded;
  decoded.resize_and_overwrite(piece.size(), [&](char* const data, std::size_t) {
    return static_cast<std::size_t>(decode_into(data, piece, true) - data);
  });
  return base::utf8::is_valid(decoded) ? decoded : base::utf8::to_valid(decoded);
}

// Appends `text` form-encoded, ill-formed UTF-8 in it as U+FFFD.
void append_form(std::string& out, std::string_view text) {
  if (base::utf8::is_valid(text)) {
    detail::append_form_encoded(out, text);
  } else {
    detail::append_form_encoded(out, base::utf8::to_valid(text));
  }
}

// Calls visit(name, value) with the undecoded name and value of each
// pair in order until it returns true.
template <class Visit>
void for_each_pair(std::string_view text, Visit&& visit) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(start, end - start);
    if (!piece.empty()) {
      const std::size_t eq = piece.find('=');
      const std::string_view name = piece.substr(0, eq);
      const std::string_view value =
          eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
      if (visit(name, value)) return;
    }
    start = end + 1;
  }
}

}  // namespace

std::string percent_decode(std::string_view bytes) {
  std::string out;
  out.resize_and_overwrite(bytes.size(), [&](char* const data, std::size_t) {
    return static_cast<std::size_t>(decode_into(data, bytes, false) - data);
  });
  return out;
}

std::string form_serialize(const FormPairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    append_form(out, name);
    out += '=';
    append_form(out, value);
  }
  return out;
}

FormPairs form_parse(std::string_view text) {
  FormPairs pairs;
  for_each_pair(text, [&](std::string_view name, std::string_view value) {
    pairs.emplace_back(decode_form_piece(name), decode_form_piece(value));
    return false;
  });
  return pairs;
}

std::optional<std::string> form_value(std::string_view text, std::string_view name) {
  std::optional<std::string> found;
  for_each_pair(text, [&](std::string_view piece_name, std::string_view value) {
    if (decode_form_piece(piece_name) != name) return false;
    found = decode_form_piece(value);
    return true;
  });
  return found;
}

}  // namespace kova::url
