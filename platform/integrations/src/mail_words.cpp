// Encoded words of header values, modified UTF-7 folder names and the
// transfer decodings of a cut text part.
#include "mail_words.h"

#include <cstdint>
#include <vector>

#include "kova/base/ascii.h"
#include "kova/base/utf8.h"
#include "kova/integrations/mail.h"
#include "mail_charset.h"

namespace kova::integrations::mail {
namespace {

namespace utf8 = base::utf8;

// The value of a Base64 digit; -1 for another byte. `comma` takes "," for
// "/" (modified UTF-7).
int base64_digit(char c, bool comma) noexcept {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == (comma ? ',' : '/')) return 63;
  return -1;
}

int hex_digit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool is_space(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// One encoded word at the start of `text`: its length, charset (without an
// RFC 2231 language) and decoded bytes.
struct Word {
  std::size_t length = 0;
  std::string_view charset;
  std::string bytes;
};
std::optional<Word> encoded_word(std::string_view text) {
  if (!text.starts_with("=?")) return std::nullopt;
  const std::size_t charset_end = text.find('?', 2);
  if (charset_end == std::string_view::npos || charset_end == 2) return std::nullopt;
  if (charset_end + 2 >= text.size() || text[charset_end + 2] != '?') return std::nullopt;
  const char encoding = text[charset_end + 1];
  const std::size_t data_start = charset_end + 3;
  const std::size_t end = text.find("?=", data_start);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view data = text.substr(data_start, end - data_start);
  for (const char c : data) {
    if (is_space(c)) return std::nullopt;
  }
  std::string_view charset = text.substr(2, charset_end - 2);
  if (const std::size_t star = charset.find('*'); star != std::string_view::npos) {
    charset = charset.substr(0, star);
  }
  if (charset.empty()) return std::nullopt;
  Word word{.length = end + 2, .charset = charset, .bytes = {}};
  if (encoding == 'B' || encoding == 'b') {
    auto bytes = mail_base64_bytes(data);
    if (!bytes) return std::nullopt;
    word.bytes = std::move(*bytes);
  } else if (encoding == 'Q' || encoding == 'q') {
    word.bytes = mail_quoted_bytes(data, true);
  } else {
    return std::nullopt;
  }
  return word;
}

}  // namespace

std::optional<std::string> mail_base64_bytes(std::string_view text) {
  std::string out;
  std::uint32_t bits = 0;
  int held = 0;
  for (const char c : text) {
    if (c == '=' || is_space(c)) continue;
    const int digit = base64_digit(c, false);
    if (digit < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(digit);
    if (++held == 4) {
      out += static_cast<char>((bits >> 16) & 0xFF);
      out += static_cast<char>((bits >> 8) & 0xFF);
      out += static_cast<char>(bits & 0xFF);
      bits = 0;
      held = 0;
    }
  }
  if (held == 1) return std::nullopt;
  if (held == 2) out += static_cast<char>((bits >> 4) & 0xFF);
  if (held == 3) {
    out += static_cast<char>((bits >> 10) & 0xFF);
    out += static_cast<char>((bits >> 2) & 0xFF);
  }
  return out;
}

std::string mail_quoted_bytes(std::string_view text, bool header) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (header && c == '_') {
      out += ' ';
    } else if (c == '=' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
               hex_digit(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
      i += 2;
    } else if (c == '=' && !header && text.substr(i + 1).starts_with("\r\n")) {
      i += 2;
    } else if (c == '=' && !header && text.substr(i + 1).starts_with("\n")) {
      i += 1;
    } else {
      out += c;
    }
  }
  return out;
}

std::string_view without_cut_sequence(std::string_view text) noexcept {
  // A sequence is at most four bytes: look back over at most three
  // continuation bytes for its lead.
  std::size_t back = 0;
  while (back < 3 && back < text.size() &&
         (static_cast<unsigned char>(text[text.size() - 1 - back]) & 0xC0) == 0x80) {
    ++back;
  }
  if (back == text.size()) return text;
  const auto lead = static_cast<unsigned char>(text[text.size() - 1 - back]);
  std::size_t length = 1;
  if (lead >= 0xF0) {
    length = 4;
  } else if (lead >= 0xE0) {
    length = 3;
  } else if (lead >= 0xC0) {
    length = 2;
  }
  if (lead >= 0x80 && back + 1 < length) return text.substr(0, text.size() - 1 - back);
  return text;
}

std::string decode_header_text(std::string_view value) {
  std::string out;
  // The run of adjacent words in one charset not yet read, and the white
  // space after the last word, which goes when another word follows.
  std::string run;
  std::string run_written;
  std::string_view run_charset;
  std::string pending_space;
  const auto flush = [&] {
    if (run_charset.empty()) return;
    if (auto text = mail_charset_to_utf8(run, run_charset)) {
      out += *text;
    } else if (base::iequals_ascii(run_charset, "utf-8") || base::iequals_ascii(run_charset, "utf8")) {
      out += utf8::to_valid(run);
    } else {
      out += run_written;
    }
    run.clear();
    run_written.clear();
    run_charset = {};
  };
  std::size_t at = 0;
  while (at < value.size()) {
    if (auto word = encoded_word(value.substr(at))) {
      if (!run_charset.empty() && !base::iequals_ascii(run_charset, word->charset)) flush();
      // White space between two words goes, whatever their charsets.
      pending_space.clear();
      run_charset = word->charset;
      run += word->bytes;
      run_written += value.substr(at, word->length);
      at += word->length;
      continue;
    }
    if (is_space(value[at]) && (!run_charset.empty() || !pending_space.empty())) {
      pending_space += value[at];
      ++at;
      continue;
    }
    flush();
    out += pending_space;
    pending_space.clear();
    out += value[at];
    ++at;
  }
  flush();
  out += pending_space;
  return out;
}

std::string folder_label(std::string_view name) {
  std::string out;
  std::size_t at = 0;
  while (at < name.size()) {
    const char c = name[at];
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
      return std::string(name);
    }
    if (c != '&') {
      out += c;
      ++at;
      continue;
    }
    const std::size_t end = name.find('-', at + 1);
    if (end == std::string_view::npos) return std::string(name);
    if (end == at + 1) {
      out += '&';
      at = end + 1;
      continue;
    }
    // UTF-16 in Base64 with "," for "/", no padding.
    std::vector<char16_t> units;
    std::uint32_t bits = 0;
    int held = 0;
    for (const char digit_char : name.substr(at + 1, end - at - 1)) {
      const int digit = base64_digit(digit_char, true);
      if (digit < 0) return std::string(name);
      bits = (bits << 6) | static_cast<std::uint32_t>(digit);
      held += 6;
      if (held >= 16) {
        held -= 16;
        units.push_back(static_cast<char16_t>((bits >> held) & 0xFFFF));
      }
    }
    // Left-over bits are padding and must be zero.
    if (held >= 6 || (bits & ((1U << held) - 1)) != 0 || units.empty()) return std::string(name);
    for (std::size_t i = 0; i < units.size(); ++i) {
      char32_t scalar = units[i];
      if (scalar >= 0xD800 && scalar <= 0xDBFF) {
        if (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) {
          return std::string(name);
        }
        scalar = 0x10000 + ((scalar - 0xD800) << 10) + (units[i + 1] - 0xDC00);
        ++i;
      } else if (scalar >= 0xDC00 && scalar <= 0xDFFF) {
        return std::string(name);
      } else if (scalar >= 0x20 && scalar <= 0x7E) {
        // Printable ASCII is never encoded.
        return std::string(name);
      }
      utf8::append(out, scalar);
    }
    at = end + 1;
  }
  return out;
}

}  // namespace kova::integrations::mail
