#include "kova/json/writer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kova/base/byte_words.h"
#include "kova/json/number.h"

namespace kova::json {
namespace {

// Per byte: 0 when copied as is, 'u' for the \u00xx form, otherwise the
// letter of its two-character escape.
constexpr std::array<char, 256> make_escape_table() {
  std::array<char, 256> table{};
  for (std::size_t b = 0; b < 0x20; ++b) table[b] = 'u';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}

constexpr std::array<char, 256> kEscape = make_escape_table();

// Whether any of the eight bytes in `word` is below 0x20, a quote or a
// backslash: the bytes kEscape escapes. Each test is exact as a whole
// (it may mark the wrong byte, never a word without one).
constexpr bool any_escaped_byte(std::uint64_t word) noexcept {
  using base::byte_words::bytes_below;
  using base::byte_words::kEachByte;
  return (bytes_below(word, 0x20) | bytes_below(word ^ (kEachByte * '"'), 1) |
          bytes_below(word ^ (kEachByte * '\\'), 1)) != 0;
}

// Whether any byte of `text` needs an escape.
bool any_escaped(std::string_view text) noexcept {
  std::size_t i = 0;
  for (; text.size() - i >= sizeof(std::uint64_t); i += sizeof(std::uint64_t)) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    if (any_escaped_byte(word)) return true;
  }
  for (; i < text.size(); ++i) {
    if (kEscape[static_cast<unsigned char>(text[i])] != 0) return true;
  }
  return false;
}

// Appends `text` between quotes, then `after` (a ':' after a key, nothing
// after a value), in one step when no byte of it needs an escape: object
// keys and most values.
void append_quoted(std::string& out, std::string_view text, std::string_view after) {
  if (any_escaped(text)) {
    out += '"';
    append_escaped(out, text);
    out += '"';
    out += after;
    return;
  }
  const std::size_t at = out.size();
  const std::size_t size = at + text.size() + 2 + after.size();
  // The new bytes are written once, not filled first. The size handed to
  // the lambda may be the grown capacity (libstdc++ 12), so it is not read.
  out.resize_and_overwrite(size, [&](char* data, std::size_t) {
    char* place = data + at;
    *place++ = '"';
    if (!text.empty()) std::memcpy(place, text.data(), text.size());
    place += text.size();
    *place++ = '"';
    if (!after.empty()) std::memcpy(place, after.data(), after.size());
    return size;
  });
}

}  // namespace

void append_escaped(std::string& out, std::string_view text) {
  static constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  std::size_t plain_from = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    // Eight bytes at a time while none of them needs an escape.
    if (text.size() - i >= sizeof(std::uint64_t)) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, sizeof word);
      if (!any_escaped_byte(word)) {
        i += sizeof word;
        continue;
      }
    }
    const auto byte = static_cast<unsigned char>(text[i]);
    const char escape = kEscape[byte];
    ++i;
    if (escape == 0) continue;
    out.append(text, plain_from, i - 1 - plain_from);
    plain_from = i;
    out += '\\';
    if (escape == 'u') {
      out += "u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += escape;
    }
  }
  out.append(text, plain_from);
}

void append_string(std::string& out, std::string_view text) {
  append_quoted(out, text, {});
}

void JsonWriter::separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (depth_ == 0) return;
  if (depth_ > kInlineLevels) {
    if (deeper_.back()) {
      out_ += ',';
    } else {
      deeper_.back() = true;
    }
    return;
  }
  const std::uint64_t bit = std::uint64_t{1} << (depth_ - 1);
  if ((filled_ & bit) != 0) {
    out_ += ',';
  } else {
    filled_ |= bit;
  }
}

void JsonWriter::open(char bracket) {
  separate();
  out_ += bracket;
  if (depth_ >= kInlineLevels) {
    deeper_.push_back(false);
  } else {
    filled_ &= ~(std::uint64_t{1} << depth_);
  }
  ++depth_;
}

void JsonWriter::close(char bracket) {
  --depth_;
  if (depth_ >= kInlineLevels) deeper_.pop_back();
  out_ += bracket;
}

void JsonWriter::begin_object() {
  open('{');
}

void JsonWriter::key(std::string_view key) {
  separate();
  append_quoted(out_, key, ":");
  after_key_ = true;
}

void JsonWriter::end_object() {
  close('}');
}

void JsonWriter::begin_array() {
  open('[');
}

void JsonWriter::end_array() {
  close(']');
}

void JsonWriter::null() {
  separate();
  out_ += "null";
}

void JsonWriter::boolean(bool value) {
  separate();
  out_ += value ? "true" : "false";
}

void JsonWriter::u64(std::uint64_t value) {
  separate();
  append_u64(out_, value);
}

void JsonWriter::i64(std::int64_t value) {
  separate();
  append_i64(out_, value);
}

void JsonWriter::f64(double value) {
  separate();
  append_json_f64(out_, value);
}

void JsonWriter::f32(float value) {
  separate();
  append_json_f32(out_, value);
}

void JsonWriter::string(std::string_view text) {
  separate();
  append_string(out_, text);
}

void JsonWriter::raw(std::string_view json) {
  separate();
  out_ += json;
}

std::string indented(std::string_view compact) {
  std::string out;
  out.reserve(compact.size() + compact.size() / 2);
  std::size_t depth = 0;
  const auto new_line = [&out, &depth] {
    out += '\n';
    out.append(2 * depth, ' ');
  };
  for (std::size_t i = 0; i < compact.size(); ++i) {
    const char c = compact[i];
    switch (c) {
      case '"': {
        // Copy the string whole; an escaped quote does not end it.
        const std::size_t start = i++;
        while (i < compact.size() && compact[i] != '"') i += compact[i] == '\\' ? 2 : 1;
        out.append(compact, start, i - start + 1);
        break;
      }
      case '{':
      case '[': {
        const char close = c == '{' ? '}' : ']';
        if (i + 1 < compact.size() && compact[i + 1] == close) {
          out += c;
          out += close;
          ++i;
          break;
        }
        out += c;
        ++depth;
        new_line();
        break;
      }
      case '}':
      case ']':
        --depth;
        new_line();
        out += c;
        break;
      case ',':
        out += ',';
        new_line();
        break;
      case ':':
        out += ": ";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace kova::json
