// The built-in function groups: core, strings, arrays and ranges.
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "kova/base/utf8.h"
#include "kova/json/value.h"
#include "script_internal.h"

namespace kova::skills::script {

// Told by a switch on the type, which the fuzzing build traces at almost
// no cost (a comparison of the type at a cost): every call's value comes
// through here.
const char* size_failure(const Value& value, const Limits& limits) {
  switch (value.type()) {
    case Type::String:
      // A string's sizes are its bytes alone.
      return passes(value.as_string().size(), limits.max_string_bytes) ? "string too long"
                                                                       : nullptr;
    case Type::Array:
    case Type::Map:
      return size_failure(value.sizes(), limits);
    default:
      return nullptr;
  }
}

const char* size_failure(const Sizes& sizes, const Limits& limits) {
  if (passes(sizes.string_bytes, limits.max_string_bytes)) return "string too long";
  if (passes(sizes.array_elements, limits.max_array_elements)) return "array too large";
  if (passes(sizes.map_entries, limits.max_map_entries)) return "map too large";
  return nullptr;
}

std::string_view scalar_display_text(const Value& value, ScalarText& buffer) {
  char* const begin = buffer.data();
  switch (value.type()) {
    case Type::Bool:
      return value.as_bool() ? "true" : "false";
    case Type::Int: {
      const char* const end = std::to_chars(begin, begin + buffer.size(), value.as_int()).ptr;
      return std::string_view(begin, static_cast<std::size_t>(end - begin));
    }
    case Type::Float: {
      const double f = value.as_float();
      if (std::isnan(f)) return "NaN";
      if (std::isinf(f)) return f < 0 ? "-inf" : "inf";
      // The shortest text of a double fits in 24 bytes; ".0" goes past
      // the room the conversion is given.
      const auto [end, ec] = std::to_chars(begin, begin + kScalarTextRoom, f);
      std::size_t size = static_cast<std::size_t>(end - begin);
      if (ec == std::errc() &&
          std::string_view(begin, size).find_first_of(".e") == std::string_view::npos) {
        begin[size++] = '.';
        begin[size++] = '0';
      }
      return std::string_view(begin, size);
    }
    default:
      return "";
  }
}

namespace {

void append_display(std::string& out, const Value& value, bool quoted) {
  switch (value.type()) {
    case Type::Unit:
      out += quoted ? "()" : "";
      break;
    case Type::Bool:
    case Type::Int:
    case Type::Float: {
      // Written where it goes: no string of its own.
      ScalarText text;
      out += scalar_display_text(value, text);
      break;
    }
    case Type::String:
      if (quoted) out += '"';
      out += value.as_string();
      if (quoted) out += '"';
      break;
    case Type::Array: {
      out += '[';
      bool first = true;
      for (const Value& element : value.as_array()) {
        if (!first) out += ", ";
        first = false;
        append_display(out, element, true);
      }
      out += ']';
      break;
    }
    case Type::Map: {
      out += "#{";
      bool first = true;
      for (const MapEntry& entry : value.as_map()) {
        if (!first) out += ", ";
        first = false;
        out += '"' + entry.key + "\": ";
        append_display(out, entry.value, true);
      }
      out += '}';
      break;
    }
    case Type::Range: {
      const IntRange r = value.as_range();
      out += std::to_string(r.start) + ".." + std::to_string(r.end);
      break;
    }
    case Type::Function:
      out += "Fn";
      break;
    case Type::Any:
      break;
  }
}

// Byte offset of character `index` of `text`, or its size when past the
// end: eight bytes of short characters at a time while they stay within
// `index`, the others one by one.
std::size_t char_offset(std::string_view text, std::int64_t index) {
  std::size_t pos = 0;
  std::int64_t i = 0;
  while (i < index && pos < text.size()) {
    if (text.size() - pos >= 8) {
      const auto chars = static_cast<std::int64_t>(base::utf8::short_chars(text, pos));
      if (chars != 0 && chars <= index - i) {
        i += chars;
        pos += 8;
        continue;
      }
    }
    pos += base::utf8::decode(text, pos).length;
    ++i;
  }
  return pos;
}

// ASCII letters change case as every cased character does, by one table;
// other ASCII bytes stay.
constexpr auto kAsciiCase = [] {
  std::array<std::array<char, 128>, 2> table{};  // lower, upper
  for (int c = 0; c < 128; ++c) {
    table[0][c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    table[1][c] = static_cast<char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
  }
  return table;
}();

// Every byte's high bit, which a byte past ASCII sets, and every byte's low bit.
constexpr std::uint64_t kHighBits = 0x8080808080808080U;
constexpr std::uint64_t kLowBytes = 0x0101010101010101U;

// Eight bytes with their ASCII letters of one case changed to the other,
// as the table changes them, and the bytes past ASCII as they are: the
// high bit of each byte's low seven bits is set by the sums below where
// they are at least the first letter and at most the last, and that bit,
// kept for the ASCII bytes, moved down to the case bit flips it.
constexpr std::uint64_t ascii_case_word(std::uint64_t word, bool upper) {
  const std::uint64_t first = upper ? 'a' : 'A';
  const std::uint64_t last = upper ? 'z' : 'Z';
  const std::uint64_t low = word & ~kHighBits;
  const std::uint64_t at_least_first = low + kLowBytes * (0x80 - first);
  const std::uint64_t past_last = low + kLowBytes * (0x7F - last);
  const std::uint64_t letters = at_least_first & ~past_last & ~word & kHighBits;
  return word ^ (letters >> 2);
}

// A character past ASCII mapped to the other case by ICU, appended as
// UTF-8: an ill-formed sequence stays as it is.
void append_mapped(std::string& out, const base::utf8::Decoded& d, std::string_view bytes,
                   bool upper) {
  if (!d.valid) {
    out.append(bytes);
    return;
  }
  const UChar32 c = static_cast<UChar32>(d.scalar);
  base::utf8::append(out, static_cast<char32_t>(upper ? u_toupper(c) : u_tolower(c)));
}

// The UTF-8 of a character mapped to the other case: at most four bytes.
struct MappedChar {
  std::array<char, 4> bytes;
  std::uint8_t length;
};

// The two-byte characters (U+0080 to U+07FF) mapped to the other case, by
// the code point less 0x80: made once, by `append_mapped`, so that each
// such character of a text is one look-up instead of a decode, a call
// into ICU and an encode.
struct TwoByteCases {
  static constexpr std::size_t kCount = 0x800 - 0x80;
  std::array<std::array<MappedChar, kCount>, 2> by_case;  // lower, upper

  TwoByteCases() {
    for (std::size_t upper = 0; upper < 2; ++upper) {
      for (std::size_t i = 0; i < kCount; ++i) {
        const auto scalar = static_cast<char32_t>(i + 0x80);
        const char encoded[2] = {static_cast<char>(0xC0 | (scalar >> 6)),
                                 static_cast<char>(0x80 | (scalar & 0x3F))};
        const std::string_view bytes(encoded, 2);
        std::string out;
        append_mapped(out, base::utf8::decode(bytes, 0), bytes, upper != 0);
        MappedChar& mapped = by_case[upper][i];
        mapped.bytes = {};
        out.copy(mapped.bytes.data(), mapped.bytes.size());
        mapped.length = static_cast<std::uint8_t>(out.size());
      }
    }
  }
};

// The most room a case mapping keeps for the next: that of a text of the
// skill profile's longest string.
constexpr std::size_t kKeptCaseRoom = 3 * kSkillLimits.max_string_bytes + 16;

// Every character maps to at most twice its bytes (a two-byte one to at
// most four, others to at most four, ASCII and ill-formed bytes to as
// many), so a text maps into twice its size. The text is read from a copy
// followed by eight zero bytes, a word at a time: its ASCII bytes up to
// the first past ASCII, or all eight, are mapped and written as one word
// (the bytes past them written over next), and the zero bytes past the
// text map to as many past its mapped text. A byte of the word is tested
// by none of the comparisons the fuzzing build traces.
std::string map_case(std::string_view text, bool upper) {
  static const TwoByteCases two_byte_cases;
  const std::array<MappedChar, TwoByteCases::kCount>& two_byte =
      two_byte_cases.by_case[upper ? 1 : 0];
  // The copy, then the mapped text: kept from call to call and grown
  // only, so that no text pays for its room again, unless it is past the
  // room texts within the limits need (see below).
  thread_local std::string room;
  const std::size_t copy_size = text.size() + 8;
  if (room.size() < copy_size + 2 * text.size() + 8) room.resize(copy_size + 2 * text.size() + 8);
  char* const copy = room.data();
  text.copy(copy, text.size());
  std::memset(copy + text.size(), 0, 8);
  char* const first = copy + copy_size;
  char* w = first;
  const char* p = copy;
  const char* const end = copy + text.size();
  while (p < end) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    const std::uint64_t mapped_word = ascii_case_word(word, upper);
    std::memcpy(w, &mapped_word, 8);
    const std::uint64_t past_ascii = word & kHighBits;
    if (past_ascii == 0) {
      p += 8;
      w += 8;
      continue;
    }
    const auto ascii = static_cast<std::size_t>(std::countr_zero(past_ascii) / 8);
    p += ascii;
    w += ascii;
    // A two-byte character: a lead of C2 to DF and a continuation byte
    // (never one of the zero bytes past the text).
    const auto lead = static_cast<unsigned char>(p[0]);
    const auto second = static_cast<unsigned char>(p[1]);
    if (static_cast<unsigned char>(lead - 0xC2) <= 0xDF - 0xC2 && (second & 0xC0) == 0x80) {
      const std::size_t scalar = ((lead & 0x1FU) << 6) | (second & 0x3FU);
      const MappedChar& mapped = two_byte[scalar - 0x80];
      std::memcpy(w, mapped.bytes.data(), mapped.bytes.size());
      w += mapped.length;
      p += 2;
      continue;
    }
    const auto pos = static_cast<std::size_t>(p - copy);
    const base::utf8::Decoded d = base::utf8::decode(text, pos);
    std::string mapped;
    append_mapped(mapped, d, text.substr(pos, d.length), upper);
    mapped.copy(w, mapped.size());
    w += mapped.size();
    p += d.length;
  }
  // Only ASCII words pass the end, by zero bytes mapped one for one.
  const auto length = static_cast<std::size_t>((w - first) - (p - end));
  std::string mapped(first, length);
  // A text longer than any within the limits (a constant of the caller's)
  // leaves no room behind.
  if (room.size() > kKeptCaseRoom) std::string().swap(room);
  return mapped;
}

// The word mapping agrees with the table on every ASCII byte and keeps
// every other, in every place of the word, among letters of both cases and
// bytes past ASCII.
constexpr bool ascii_case_words_match_the_table() {
  for (int upper = 0; upper < 2; ++upper) {
    for (const std::uint64_t filler : {0x5AU, 0x7AU, 0xC1U, 0xFFU}) {
      for (std::uint64_t c = 0; c < 256; ++c) {
        for (unsigned place = 0; place < 64; place += 8) {
          const std::uint64_t others = (kLowBytes * filler) & ~(std::uint64_t{0xFF} << place);
          const std::uint64_t mapped = ascii_case_word(others | (c << place), upper != 0);
          const auto map = [upper](std::uint64_t byte) -> std::uint64_t {
            if (byte >= 128) return byte;
            return static_cast<unsigned char>(kAsciiCase[static_cast<std::size_t>(upper)][byte]);
          };
          const std::uint64_t mapped_others =
              (kLowBytes * map(filler)) & ~(std::uint64_t{0xFF} << place);
          if (mapped != (mapped_others | (map(c) << place))) return false;
        }
      }
    }
  }
  return true;
}
static_assert(ascii_case_words_match_the_table());

Value from_json(const json::JsonValue& json) {
  switch (json.kind()) {
    case json::JsonValue::Kind::Null:
      return Value();
    case json::JsonValue::Kind::Bool:
      return Value(json.as_bool());
    case json::JsonValue::Kind::U64:
      if (json.as_u64() <= static_cast<std::uint64_t>(INT64_MAX)) {
        return Value(static_cast<std::int64_t>(json.as_u64()));
      }
      return Value(static_cast<double>(json.as_u64()));
    case json::JsonValue::Kind::I64:
      return Value(json.as_i64());
    case json::JsonValue::Kind::F64:
      return Value(json.as_f64());
    case json::JsonValue::Kind::String:
      return Value(json.as_string());
    case json::JsonValue::Kind::Array: {
      Elements array;
      array.reserve(json.as_array().size());
      for (const json::JsonValue& element : json.as_array()) array.push_back(from_json(element));
      return Value(std::move(array));
    }
    case json::JsonValue::Kind::Object: {
      Entries map;
      map.reserve(json.as_object().size());
      for (const auto& [key, member] : json.as_object()) {
        map.push_back(MapEntry{key, from_json(member)});
      }
      return Value(std::move(map));
    }
  }
  return Value();
}

using Args = std::span<Value* const>;
using Out = std::expected<Value, Error>;

Out unit() {
  return Value();
}
// A failure, built out of line: a built-in that can fail in several places
// would otherwise keep a failure and its text in its frame for each of
// them, and under the address sanitizer a frame is allocated and poisoned
// at every call.
[[gnu::noinline, gnu::cold]] Out refused(const char* message) {
  return std::unexpected(execution_error(message));
}
std::int64_t to_int(std::size_t n) {
  return static_cast<std::int64_t>(n);
}

// The characters are counted only for a start from the end: a start at
// the end or past it is told by its offset, the text's size.
Out sub_string_of(const std::string& text, std::int64_t start, std::int64_t count) {
  if (start < 0) start = std::max<std::int64_t>(0, to_int(base::utf8::count(text)) + start);
  if (count < 0) return Value(std::string());
  const std::size_t from = char_offset(text, start);
  if (from == text.size()) return Value(std::string());
  const std::size_t to = from + char_offset(std::string_view(text).substr(from), count);
  return Value(text.substr(from, to - from));
}

// The part of an array from `start` (from the end when negative) of at
// most `count` elements.
Out extract_of(const Elements& array, std::int64_t start, std::int64_t count) {
  const std::int64_t size = to_int(array.size());
  if (start < 0) start = std::max<std::int64_t>(0, size + start);
  if (start >= size || count <= 0) return Value(Elements());
  const std::int64_t end = count >= size - start ? size : start + count;
  return Value(Elements(array.begin() + start, array.begin() + end));
}

// Whether `x` sorts before `y`, both of one sortable type.
bool sorts_before(const Value& x, const Value& y) {
  switch (x.type()) {
    case Type::Int:
      return x.as_int() < y.as_int();
    case Type::Float:
      return x.as_float() < y.as_float();
    case Type::String:
      return x.as_string() < y.as_string();
    case Type::Bool:
      return !x.as_bool() && y.as_bool();
    default:
      return false;
  }
}

// A position counted from the end when negative; none outside the items.
std::optional<std::size_t> position_in(std::int64_t at, std::size_t size) {
  const std::int64_t n = to_int(size);
  if (at < 0) at += n;
  if (at < 0 || at >= n) return std::nullopt;
  return static_cast<std::size_t>(at);
}

// A start counted from the end when negative: the first item when it is
// still before it, the end when past it.
std::size_t start_in(std::int64_t at, std::size_t size) {
  const std::int64_t n = to_int(size);
  if (at < 0) at = std::max<std::int64_t>(0, at + n);
  return static_cast<std::size_t>(std::min(at, n));
}

// Items `from` up to `to` of a sequence.
struct Part {
  std::size_t from = 0;
  std::size_t to = 0;
};

// `count` items from `start` (see `start_in`); none when `count` is at
// most 0, the rest when fewer are left.
Part part_of(std::int64_t start, std::int64_t count, std::size_t size) {
  const std::size_t from = start_in(start, size);
  if (count <= 0) return {from, from};
  const std::size_t left = size - from;
  return {
      from,
      from + (static_cast<std::uint64_t>(count) >= left ? left : static_cast<std::size_t>(count))};
}

// A range's items: from the first when it starts at or before it, to the
// last when it ends past it.
Part range_part(IntRange r, std::size_t size) {
  const std::int64_t n = to_int(size);
  const std::int64_t from = std::clamp<std::int64_t>(r.start, 0, n);
  const std::int64_t to = std::clamp<std::int64_t>(r.end, from, n);
  return {static_cast<std::size_t>(from), static_cast<std::size_t>(to)};
}

// The bytes of characters `part` of `text`.
Part char_bytes(std::string_view text, Part part) {
  const std::size_t from = char_offset(text, to_int(part.from));
  return {from, from + char_offset(text.substr(from), to_int(part.to - part.from))};
}

std::string text_part(const std::string& text, Part chars) {
  const Part bytes = char_bytes(text, chars);
  return text.substr(bytes.from, bytes.to - bytes.from);
}

// The characters of a text, each a string of its own.
Out chars_of(std::string_view text, const Limits& limits) {
  if (passes(base::utf8::count(text), limits.max_array_elements)) {
    return refused("array too large");
  }
  Elements chars;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = base::utf8::decode(text, pos).length;
    chars.emplace_back(std::string(text.substr(pos, length)));
    pos += length;
  }
  return Value(std::move(chars));
}

// The pieces of `text` between the occurrences of `separator`, from the
// start or (`reverse`) from the end, at most `most`: the last of them holds
// the rest of the text. An empty separator stands before every character
// and at the end, so the pieces are an empty one, each character and
// another empty one.
Out split_text(std::string_view text, std::string_view separator, std::uint64_t most, bool reverse,
               const Limits& limits) {
  std::vector<Part> pieces;
  if (separator.empty()) {
    std::vector<Part> all{Part{0, 0}};
    for (std::size_t pos = 0; pos < text.size();) {
      const std::size_t length = base::utf8::decode(text, pos).length;
      all.push_back(Part{pos, pos + length});
      pos += length;
    }
    all.push_back(Part{text.size(), text.size()});
    if (reverse) std::reverse(all.begin(), all.end());
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (pieces.size() + 1 == most && i + 1 < all.size()) {
        pieces.push_back(reverse ? Part{0, all[i].to} : Part{all[i].from, text.size()});
        break;
      }
      pieces.push_back(all[i]);
      if (passes(pieces.size(), limits.max_array_elements)) break;
    }
  } else if (!reverse) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t at = pieces.size() + 1 == most
                                 ? std::string_view::npos
                                 : base::utf8::find_text(text, separator, start);
      if (at == std::string_view::npos) {
        pieces.push_back(Part{start, text.size()});
        break;
      }
      pieces.push_back(Part{start, at});
      start = at + separator.size();
      if (passes(pieces.size(), limits.max_array_elements)) break;
    }
  } else {
    std::size_t end = text.size();
    for (;;) {
      const std::size_t at = pieces.size() + 1 == most
                                 ? std::string_view::npos
                                 : base::utf8::rfind_text(text.substr(0, end), separator);
      if (at == std::string_view::npos) {
        pieces.push_back(Part{0, end});
        break;
      }
      pieces.push_back(Part{at + separator.size(), end});
      end = at;
      if (passes(pieces.size(), limits.max_array_elements)) break;
    }
  }
  if (passes(pieces.size(), limits.max_array_elements)) return refused("array too large");
  Elements parts;
  parts.reserve(pieces.size());
  for (const Part& piece : pieces) {
    parts.emplace_back(std::string(text.substr(piece.from, piece.to - piece.from)));
  }
  return Value(std::move(parts));
}

// The most pieces a split may give: at least one.
std::uint64_t most_pieces(std::int64_t most) {
  return most < 1 ? 1 : static_cast<std::uint64_t>(most);
}

// The numbers from `from` towards `to` (which is left out) by `step`.
Out stepped_range(std::int64_t from, std::int64_t to, std::int64_t step, const Limits& limits) {
  if (step == 0) return refused("a range cannot step by zero");
  // Magnitudes in unsigned numbers, which hold every distance.
  const bool up = step > 0;
  std::uint64_t count = 0;
  if (up ? to > from : to < from) {
    const std::uint64_t distance =
        up ? static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from)
           : static_cast<std::uint64_t>(from) - static_cast<std::uint64_t>(to);
    const std::uint64_t stride =
        up ? static_cast<std::uint64_t>(step) : 0 - static_cast<std::uint64_t>(step);
    count = distance / stride + (distance % stride != 0 ? 1 : 0);
  }
  if (passes(count, limits.max_array_elements)) return refused("array too large");
  Elements numbers;
  numbers.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    numbers.emplace_back(static_cast<std::int64_t>(static_cast<std::uint64_t>(from) +
                                                   i * static_cast<std::uint64_t>(step)));
  }
  return Value(std::move(numbers));
}

bool is_white_space(std::string_view text, std::size_t pos, std::size_t& length) {
  const base::utf8::Decoded d = base::utf8::decode(text, pos);
  length = d.length;
  return d.valid && u_isUWhiteSpace(static_cast<UChar32>(d.scalar));
}

// The elements `part` taken out of the array, in a new one.
Out drained(Value& array, Part part) {
  Elements& items = array.mutable_array();
  Elements taken(items.begin() + to_int(part.from), items.begin() + to_int(part.to));
  items.erase(items.begin() + to_int(part.from), items.begin() + to_int(part.to));
  return Value(std::move(taken));
}

// The elements outside `part` taken out of the array, in a new one.
Out retained(Value& array, Part part) {
  Elements& items = array.mutable_array();
  Elements taken(items.begin(), items.begin() + to_int(part.from));
  taken.insert(taken.end(), items.begin() + to_int(part.to), items.end());
  items.erase(items.begin() + to_int(part.to), items.end());
  items.erase(items.begin(), items.begin() + to_int(part.from));
  return Value(std::move(taken));
}

// The elements `part` replaced by those of `with`.
Out spliced(Value& array, Part part, const Value& with, const Limits& limits) {
  const Elements put = with.as_array();
  if (passes(array.as_array().size() - (part.to - part.from) + put.size(),
             limits.max_array_elements)) {
    return refused("array too large");
  }
  Elements& items = array.mutable_array();
  items.erase(items.begin() + to_int(part.from), items.begin() + to_int(part.to));
  items.insert(items.begin() + to_int(part.from), put.begin(), put.end());
  return unit();
}

}  // namespace

std::string without_text(std::string_view text, std::string_view find) {
  if (find.empty()) return std::string(text);
  std::string kept;
  std::size_t start = 0;
  for (std::size_t at = base::utf8::find_text(text, find, 0); at != std::string::npos;
       at = base::utf8::find_text(text, find, start)) {
    kept.append(text, start, at - start);
    start = at + find.size();
  }
  kept.append(text, start, std::string::npos);
  return kept;
}

std::string display_text(const Value& value) {
  std::string out;
  append_display(out, value, false);
  return out;
}

void append_display_text(std::string& out, const Value& value) {
  append_display(out, value, false);
}

namespace {

// Pauses the thread for `us` microseconds, or for what is left of the
// run's pause when that is less.
void pause_for(std::uint64_t us) {
  std::uint64_t& left = pause_left();
  const std::uint64_t taken = std::min(us, left);
  left -= taken;
  if (taken > 0) std::this_thread::sleep_for(std::chrono::microseconds(taken));
}

NativeTable make_builtin_table() {
  NativeTable table;
  constexpr Type S = Type::String;
  constexpr Type I = Type::Int;
  constexpr Type A = Type::Array;
  constexpr Type X = Type::Any;
  // A function that changes (takes) an argument past the first is added by
  // `add_taking`; the others may be given those arguments where they are.
  // One that changes its first argument reads the others before it does:
  // they may be the first itself.
  auto add = [&table](const char* name, std::vector<Type> params, Effect effect,
                      BuiltinFunction fn) {
    table.add(name, NativeOverload{std::move(params), effect, {}, fn, true});
  };
  auto add_taking = [&table](const char* name, std::vector<Type> params, Effect effect,
                             BuiltinFunction fn) {
    table.add(name, NativeOverload{std::move(params), effect, {}, fn, false});
  };

  // Core.
  add("type_of", {X}, Effect::Reads,
      [](Args a, const Limits&) -> Out { return Value(std::string(type_name(a[0]->type()))); });
  add("print", {X}, Effect::Reads, [](Args, const Limits&) { return unit(); });
  add("debug", {X}, Effect::Reads, [](Args, const Limits&) { return unit(); });
  // The value, leaving the unit where it was.
  add("take", {X}, Effect::Shrinks,
      [](Args a, const Limits&) -> Out { return std::exchange(*a[0], Value()); });
  add("tag", {X}, Effect::Reads,
      [](Args a, const Limits&) -> Out { return Value(static_cast<std::int64_t>(a[0]->tag())); });
  add("set_tag", {X, I}, Effect::Shrinks, [](Args a, const Limits&) -> Out {
    const std::int64_t tag = a[1]->as_int();
    if (tag < INT32_MIN || tag > INT32_MAX) return refused("tag out of range");
    a[0]->set_tag(static_cast<std::int32_t>(tag));
    return unit();
  });
  add("sleep", {I}, Effect::Reads, [](Args a, const Limits&) -> Out {
    const std::int64_t seconds = a[0]->as_int();
    if (seconds > 0) {
      pause_for(static_cast<std::uint64_t>(seconds) > UINT64_MAX / 1'000'000
                    ? UINT64_MAX
                    : static_cast<std::uint64_t>(seconds) * 1'000'000);
    }
    return unit();
  });
  add("sleep", {Type::Float}, Effect::Reads, [](Args a, const Limits&) -> Out {
    const double seconds = a[0]->as_float();
    // Not a number, or no time at all: no pause.
    if (seconds > 0) {
      const double us = seconds * 1e6;
      pause_for(us >= 18446744073709549568.0 ? UINT64_MAX : static_cast<std::uint64_t>(us));
    }
    return unit();
  });
  add("to_string", {X}, Effect::Reads, [](Args a, const Limits& limits) -> Out {
    std::string text = display_text(*a[0]);
    if (passes(text.size(), limits.max_string_bytes)) {
      return refused("string too long");
    }
    return Value(std::move(text));
  });
  add("parse_json", {S}, Effect::Reads, [](Args a, const Limits&) -> Out {
    auto parsed = json::parse_json(a[0]->as_string());
    if (!parsed) return std::unexpected(Error{ErrorKind::Parse, parsed.error().text()});
    return from_json(*parsed);
  });

  // Strings.
  add("len", {S}, Effect::Reads, [](Args a, const Limits&) -> Out {
    return Value(to_int(base::utf8::count(a[0]->as_string())));
  });
  add("is_empty", {S}, Effect::Reads,
      [](Args a, const Limits&) -> Out { return Value(a[0]->as_string().empty()); });
  add("contains", {S, S}, Effect::Reads, [](Args a, const Limits&) -> Out {
    return Value(base::utf8::find_text(a[0]->as_string(), a[1]->as_string()) != std::string::npos);
  });
  add("starts_with", {S, S}, Effect::Reads, [](Args a, const Limits&) -> Out {
    return Value(a[0]->as_string().starts_with(a[1]->as_string()));
  });
  add("ends_with", {S, S}, Effect::Reads, [](Args a, const Limits&) -> Out {
    return Value(a[0]->as_string().ends_with(a[1]->as_string()));
  });
  add("index_of", {S, S}, Effect::Reads, [](Args a, const Limits&) -> Out {
    const std::string& text = a[0]->as_string();
    const std::size_t at = base::utf8::find_text(text, a[1]->as_string());
    if (at == std::string::npos) return Value(std::int64_t{-1});
    return Value(to_int(base::utf8::count(std::string_view(text).substr(0, at))));
  });
  add("sub_string", {S, I, I}, Effect::Reads, [](Args a, const Limits&) {
    return sub_string_of(a[0]->as_string(), a[1]->as_int(), a[2]->as_int());
  });
  add("sub_string", {S, I}, Effect::Reads, [](Args a, const Limits&) {
    return sub_string_of(a[0]->as_string(), a[1]->as_int(), INT64_MAX);
  });
  add("to_lower", {S}, Effect::Reads, [](Args a, const Limits& limits) -> Out {
    std::string text = map_case(a[0]->as_string(), false);
    if (passes(text.size(), limits.max_string_bytes)) return refused("string too long");
    return Value(std::move(text));
  });
  add("to_upper", {S}, Effect::Reads, [](Args a, const Limits& limits) -> Out {
    std::string text = map_case(a[0]->as_string(), true);
    if (passes(text.size(), limits.max_string_bytes)) return refused("string too long");
    return Value(std::move(text));
  });
  add("trim", {S}, Effect::Shrinks, [](Args a, const Limits&) -> Out {
    std::string& text = a[0]->as_string();
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::size_t end = text.size();
    while (end > 0 && space(text[end - 1])) --end;
    std::size_t start = 0;
    while (start < end && space(text[start])) ++start;
    text = text.substr(start, end - start);
    return unit();
  });
  // Every occurrence of the text taken out.
  add("remove", {S, S}, Effect::Shrinks, [](Args a, const Limits&) -> Out {
    std::string kept = without_text(a[0]->as_string(), a[1]->as_string());
    a[0]->as_string().swap(kept);
    return unit();
  });
  // The first `count` characters kept.
  add("truncate", {S, I}, Effect::Shrinks, [](Args a, const Limits&) -> Out {
    std::string& text = a[0]->as_string();
    text.resize(char_offset(text, std::max<std::int64_t>(0, a[1]->as_int())));
    return unit();
  });
  // The text padded with copies of `with` until it has `count` characters.
  add("pad", {S, I, S}, Effect::Changes, [](Args a, const Limits& limits) -> Out {
    const std::string with = a[2]->as_string();
    std::string& text = a[0]->as_string();
    const std::int64_t count = a[1]->as_int();
    if (with.empty()) return unit();
    std::int64_t have = to_int(base::utf8::count(text));
    const std::int64_t step = to_int(base::utf8::count(with));
    while (have < count) {
      if (passes(text.size() + with.size(), limits.max_string_bytes)) {
        return refused("string too long");
      }
      text += with;
      have += step;
    }
    return unit();
  });
  add("chars", {S}, Effect::Reads,
      [](Args a, const Limits& limits) { return chars_of(a[0]->as_string(), limits); });
  add("split", {S, S}, Effect::Reads, [](Args a, const Limits& limits) {
    return split_text(a[0]->as_string(), a[1]->as_string(), UINT64_MAX, false, limits);
  });
  add("replace", {S, S, S}, Effect::Changes, [](Args a, const Limits& limits) -> Out {
    std::string& text = a[0]->as_string();
    const std::string& find = a[1]->as_string();
    const std::string& with = a[2]->as_string();
    // Built apart (`find` and `with` may be the text itself), in memory
    // kept from call to call: the text's old memory is kept in turn.
    if (find.empty() && with.empty()) {
      // Nothing put before every character: the text stays as it is.
      if (passes(text.size(), limits.max_string_bytes)) {
        return refused("string too long");
      }
      return unit();
    }
    thread_local std::string out;
    out.clear();
    if (find.empty()) {
      // Before every character and at the end.
      const std::size_t count = base::utf8::count(text) + 1;
      if (passes(text.size() + count * with.size(), limits.max_string_bytes)) {
        return refused("string too long");
      }
      // Written in place: the characters are stepped through as `count`
      // steps through them, so they fill the size exactly.
      out.resize(text.size() + count * with.size());
      char* w = out.data();
      const char* p = text.data();
      const char* const end = p + text.size();
      while (p != end) {
        std::memcpy(w, with.data(), with.size());
        w += with.size();
        if (static_cast<unsigned char>(*p) < 0x80) {
          *w++ = *p++;
          continue;
        }
        const std::size_t length =
            base::utf8::decode(text, static_cast<std::size_t>(p - text.data())).length;
        std::memcpy(w, p, length);
        w += length;
        p += length;
      }
      std::memcpy(w, with.data(), with.size());
    } else {
      const std::size_t first = base::utf8::find_text(text, find, 0);
      if (first == std::string::npos) {
        // Nothing to replace: the text stays as it is, unbuilt.
        if (passes(text.size(), limits.max_string_bytes)) {
          return refused("string too long");
        }
        return unit();
      }
      out.reserve(text.size());
      std::size_t start = 0;
      for (std::size_t at = first; at != std::string::npos;
           at = base::utf8::find_text(text, find, start)) {
        out.append(text, start, at - start);
        out += with;
        if (passes(out.size(), limits.max_string_bytes)) {
          return refused("string too long");
        }
        start = at + find.size();
      }
      out.append(text, start, std::string::npos);
    }
    if (passes(out.size(), limits.max_string_bytes)) return refused("string too long");
    text.swap(out);
    return unit();
  });

  add("bytes", {S}, Effect::Reads,
      [](Args a, const Limits&) -> Out { return Value(to_int(a[0]->as_string().size())); });
  add("to_chars", {S}, Effect::Reads,
      [](Args a, const Limits& limits) { return chars_of(a[0]->as_string(), limits); });
  add("chars", {S, I}, Effect::Reads, [](Args a, const Limits& limits) {
    const std::string& text = a[0]->as_string();
    return chars_of(text_part(text, part_of(a[1]->as_int(), INT64_MAX, base::utf8::count(text))),
                    limits);
  });
  add("chars", {S, I, I}, Effect::Reads, [](Args a, const Limits& limits) {
    const std::string& text = a[0]->as_string();
    return chars_of(
        text_part(text, part_of(a[1]->as_int(), a[2]->as_int(), base::utf8::count(text))), limits);
  });
  // The character at a position, or the unit where there is none.
  add("get", {S, I}, Effect::Reads, [](Args a, const Limits&) -> Out {
    const std::string& text = a[0]->as_string();
    const auto at = position_in(a[1]->as_int(), base::utf8::count(text));
    if (!at) return unit();
    return Value(text_part(text, Part{*at, *at + 1}));
  });
  add("set", {S, I, S}, Effect::Changes, [](Args a, const Limits& limits) -> Out {
    const std::string with = a[2]->as_string();
    if (base::utf8::count(with) != 1) return refused("a character is needed");
    std::string& text = a[0]->as_string();
    const auto at = position_in(a[1]->as_int(), base::utf8::count(text));
    if (!at) return unit();
    const Part bytes = char_bytes(text, Part{*at, *at + 1});
    if (passes(text.size() - (bytes.to - bytes.from) + with.size(), limits.max_string_bytes)) {
      return refused("string too long");
    }
    text.replace(bytes.from, bytes.to - bytes.from, with);
    return unit();
  });
  // The display text of any value appended.
  add("append", {S, X}, Effect::Changes, [](Args a, const Limits& limits) -> Out {
    std::string more;
    append_display_text(more, *a[1]);
    std::string& text = a[0]->as_string();
    if (passes(text.size() + more.size(), limits.max_string_bytes)) {
      return refused("string too long");
    }
    text += more;
    return unit();
  });
  // The last character taken off, or the unit from an empty text.
  add("pop", {S}, Effect::Shrinks, [](Args a, const Limits&) -> Out {
    std::string& text = a[0]->as_string();
    if (text.empty()) return unit();
    const std::size_t from = char_offset(text, to_int(base::utf8::count(text)) - 1);
    std::string last = text.substr(from);
    text.resize(from);
    return Value(std::move(last));
  });
  // The last `count` characters taken off, as one text.
  add("pop", {S, I}, Effect::Shrinks, [](Args a, const Limits&) -> Out {
    std::string& text = a[0]->as_string();
    const std::int64_t count = a[1]->as_int();
    if (count <= 0) return Value(std::string());
    const std::int64_t have = to_int(base::utf8::count(text));
    const std::size_t from = count >= have ? 0 : char_offset(text, have - count);
    std::string last = text.substr(from);
    text.resize(from);
    return Value(std::move(last));
  });
  add("clear", {S}, Effect::Shrinks, [](Args a, const Limits&) -> Out {
    a[0]->as_string().clear();
    return unit();
  });
  add("crop", {S, I}, Effect::Shrinks, [](Args a, const Limits&) -> Out {
    std::string& text = a[0]->as_string();
    text = text_part(text, part_of(a[1]->as_int(), INT64_MAX, base::utf8::count(text)));
    return unit();
  });
  add("crop", {S, I, I}, Effect::Shrinks, [](Args a, const Limits&) -> Out {
    std::string& text = a[0]->as_string();
    text = text_part(text, part_of(a[1]->as_int(), a[2]->as_int(), base::utf8::count(text)));
    return unit();
  });
  add("crop", {S, Type::Range}, Effect::Shrinks, [](Args a, const Limits&) -> Out {
    std::string& text = a[0]->as_string();
    text = text_part(text, range_part(a[1]->as_range(), base::utf8::count(text)));
    return unit();
  });
  add("sub_string", {S, Type::Range}, Effect::Reads, [](Args a, const Limits&) -> Out {
    const std::string& text = a[0]->as_string();
    return Value(text_part(text, range_part(a[1]->as_range(), base::utf8::count(text))));
  });
  // The first occurrence from a start (see `start_in`), counted from the
  // text's first character.
  add("index_of", {S, S, I}, Effect::Reads, [](Args a, const Limits&) -> Out {
    const std::string& text = a[0]->as_string();
    const std::size_t from =
        char_offset(text, to_int(start_in(a[2]->as_int(), base::utf8::count(text))));
    const std::size_t at = base::utf8::find_text(text, a[1]->as_string(), from);
    if (at == std::string::npos) return Value(std::int64_t{-1});
    return Value(to_int(base::utf8::count(std::string_view(text).substr(0, at))));
  });
  add("make_lower", {S}, Effect::Changes, [](Args a, const Limits& limits) -> Out {
    std::string text = map_case(a[0]->as_string(), false);
    if (passes(text.size(), limits.max_string_bytes)) return refused("string too long");
    a[0]->as_string() = std::move(text);
    return unit();
  });
  add("make_upper", {S}, Effect::Changes, [](Args a, const Limits& limits) -> Out {
    std::string text = map_case(a[0]->as_string(), true);
    if (passes(text.size(), limits.max_string_bytes)) return refused("string too long");
    a[0]->as_string() = std::move(text);
    return unit();
  });
  // The words between runs of white space.
  add("split", {S}, Effect::Reads, [](Args a, const Limits& limits) -> Out {
    const std::string& text = a[0]->as_string();
    Elements words;
    std::size_t pos = 0;
    std::size_t length = 0;
    while (pos < text.size()) {
      while (pos < text.size() && is_white_space(text, pos, length)) pos += length;
      const std::size_t start = pos;
      while (pos < text.size() && !is_white_space(text, pos, length)) pos += length;
      if (pos == start) break;
      if (words.size() >= limits.max_array_elements) return refused("array too large");
      words.emplace_back(text.substr(start, pos - start));
    }
    return Value(std::move(words));
  });
  // The text before a position (see `start_in`) and the text from it.
  add("split", {S, I}, Effect::Reads, [](Args a, const Limits&) -> Out {
    const std::string& text = a[0]->as_string();
    const std::size_t at =
        char_offset(text, to_int(start_in(a[1]->as_int(), base::utf8::count(text))));
    return Value(Elements{Value(text.substr(0, at)), Value(text.substr(at))});
  });
  add("split", {S, S, I}, Effect::Reads, [](Args a, const Limits& limits) {
    return split_text(a[0]->as_string(), a[1]->as_string(), most_pieces(a[2]->as_int()), false,
                      limits);
  });
  add("split_rev", {S, S}, Effect::Reads, [](Args a, const Limits& limits) {
    return split_text(a[0]->as_string(), a[1]->as_string(), UINT64_MAX, true, limits);
  });
  add("split_rev", {S, S, I}, Effect::Reads, [](Args a, const Limits& limits) {
    return split_text(a[0]->as_string(), a[1]->as_string(), most_pieces(a[2]->as_int()), true,
                      limits);
  });

  // Arrays.
  add("len", {A}, Effect::Reads,
      [](Args a, const Limits&) -> Out { return Value(to_int(a[0]->as_array().size())); });
  add("is_empty", {A}, Effect::Reads,
      [](Args a, const Limits&) -> Out { return Value(a[0]->as_array().empty()); });
  // The changes keep the array's figure of what it holds, so that the check
  // of its sizes after each push does not walk the whole array again.
  add_taking("push", {A, X}, Effect::Changes, [](Args a, const Limits& limits) -> Out {
    const std::size_t size = a[0]->as_array().size();
    if (size >= limits.max_array_elements) {
      return refused("array too large");
    }
    a[0]->insert(size, std::move(*a[1]));
    return unit();
  });
  add("pop", {A}, Effect::Shrinks, [](Args a, const Limits&) -> Out {
    const std::size_t size = a[0]->as_array().size();
    if (size == 0) return unit();
    return a[0]->remove(size - 1);
  });
  add("contains", {A, X}, Effect::Reads, [](Args a, const Limits&) -> Out {
    for (const Value& element : a[0]->as_array()) {
      if (element == *a[1]) return Value(true);
    }
    return Value(false);
  });
  add("index_of", {A, X}, Effect::Reads, [](Args a, const Limits&) -> Out {
    const Elements& array = a[0]->as_array();
    for (std::size_t i = 0; i < array.size(); ++i) {
      if (array[i] == *a[1]) return Value(to_int(i));
    }
    return Value(std::int64_t{-1});
  });
  add("remove", {A, I}, Effect::Shrinks, [](Args a, const Limits&) -> Out {
    const std::int64_t size = to_int(a[0]->as_array().size());
    std::int64_t at = a[1]->as_int();
    if (at < 0) at += size;
    if (at < 0 || at >= size) return unit();
    return a[0]->remove(static_cast<std::size_t>(at));
  });
  add_taking("insert", {A, I, X}, Effect::Changes, [](Args a, const Limits& limits) -> Out {
    const std::int64_t size = to_int(a[0]->as_array().size());
    if (a[0]->as_array().size() >= limits.max_array_elements) {
      return refused("array too large");
    }
    std::int64_t at = a[1]->as_int();
    if (at < 0) at = std::max<std::int64_t>(0, at + size);
    at = std::min(at, size);
    a[0]->insert(static_cast<std::size_t>(at), std::move(*a[2]));
    return unit();
  });
  add("clear", {A}, Effect::Shrinks, [](Args a, const Limits&) -> Out {
    a[0]->mutable_array().clear();
    return unit();
  });
  add("reverse", {A}, Effect::Shrinks, [](Args a, const Limits&) -> Out {
    Elements& array = a[0]->mutable_array();
    std::reverse(array.begin(), array.end());
    return unit();
  });

  add("truncate", {A, I}, Effect::Shrinks, [](Args a, const Limits&) -> Out {
    const std::int64_t count = std::max<std::int64_t>(0, a[1]->as_int());
    if (count < to_int(a[0]->as_array().size())) {
      a[0]->mutable_array().resize(static_cast<std::size_t>(count));
    }
    return unit();
  });
  // Copies of `with` appended until the array has `count` elements.
  add("pad", {A, I, X}, Effect::Changes, [](Args a, const Limits& limits) -> Out {
    const std::int64_t count = a[1]->as_int();
    const std::int64_t size = to_int(a[0]->as_array().size());
    if (count <= size) return unit();
    if (passes(static_cast<std::uint64_t>(count), limits.max_array_elements)) {
      return refused("array too large");
    }
    // Checked whole before the array grows: copies of a large value may
    // pass the size limits long before the count does.
    Sizes total = a[0]->sizes();
    const Sizes each = a[2]->sizes();
    const auto more = static_cast<std::uint64_t>(count - size);
    total.string_bytes += more * each.string_bytes;
    total.array_elements += more * (each.array_elements + 1);
    total.map_entries += more * each.map_entries;
    if (const char* failure = size_failure(total, limits)) return refused(failure);
    const Value with = *a[2];
    a[0]->mutable_array().resize(static_cast<std::size_t>(count), with);
    return unit();
  });
  add("extract", {A, I}, Effect::Reads, [](Args a, const Limits&) {
    return extract_of(a[0]->as_array(), a[1]->as_int(), INT64_MAX);
  });
  add("extract", {A, I, I}, Effect::Reads, [](Args a, const Limits&) {
    return extract_of(a[0]->as_array(), a[1]->as_int(), a[2]->as_int());
  });
  add("extract", {A, Type::Range}, Effect::Reads, [](Args a, const Limits&) -> Out {
    const Elements& array = a[0]->as_array();
    const Part part = range_part(a[1]->as_range(), array.size());
    return Value(Elements(array.begin() + to_int(part.from), array.begin() + to_int(part.to)));
  });
  // Elements of one type of integers, floats, strings or booleans, in
  // ascending order.
  add("sort", {A}, Effect::Shrinks, [](Args a, const Limits&) -> Out {
    const Elements& array = a[0]->as_array();
    if (array.empty()) return unit();
    const Type type = array[0].type();
    if (type != Type::Int && type != Type::Float && type != Type::String && type != Type::Bool) {
      return refused("cannot sort these elements");
    }
    for (const Value& element : array) {
      if (element.type() != type) return refused("cannot sort elements of different types");
    }
    Elements& items = a[0]->mutable_array();
    std::stable_sort(items.begin(), items.end(), sorts_before);
    return unit();
  });

  // A copy of the element at a position, or the unit where there is none.
  add("get", {A, I}, Effect::Reads, [](Args a, const Limits&) -> Out {
    const Elements& array = a[0]->as_array();
    const auto at = position_in(a[1]->as_int(), array.size());
    if (!at) return unit();
    return array[*at];
  });
  add("set", {A, I, X}, Effect::Changes, [](Args a, const Limits&) -> Out {
    const Value with = *a[2];
    const auto at = position_in(a[1]->as_int(), a[0]->as_array().size());
    if (at) a[0]->mutable_array()[*at] = with;
    return unit();
  });
  add("append", {A, A}, Effect::Changes, [](Args a, const Limits& limits) -> Out {
    const Elements more = a[1]->as_array();
    if (passes(a[0]->as_array().size() + more.size(), limits.max_array_elements)) {
      return refused("array too large");
    }
    for (const Value& element : more) a[0]->insert(a[0]->as_array().size(), element);
    return unit();
  });
  // The first element taken off, or the unit from an empty array.
  add("shift", {A}, Effect::Shrinks, [](Args a, const Limits&) -> Out {
    if (a[0]->as_array().empty()) return unit();
    return a[0]->remove(0);
  });
  // The last `count` elements kept.
  add("chop", {A, I}, Effect::Shrinks, [](Args a, const Limits&) -> Out {
    const std::int64_t count = std::max<std::int64_t>(0, a[1]->as_int());
    const std::int64_t size = to_int(a[0]->as_array().size());
    if (count < size) {
      Elements& array = a[0]->mutable_array();
      array.erase(array.begin(), array.begin() + (size - count));
    }
    return unit();
  });
  // The elements from a position (see `start_in`) taken off.
  add("split", {A, I}, Effect::Shrinks, [](Args a, const Limits&) -> Out {
    const std::size_t at = start_in(a[1]->as_int(), a[0]->as_array().size());
    Elements& array = a[0]->mutable_array();
    Elements tail(array.begin() + to_int(at), array.end());
    array.resize(at);
    return Value(std::move(tail));
  });
  add("drain", {A, I, I}, Effect::Shrinks, [](Args a, const Limits&) {
    return drained(*a[0], part_of(a[1]->as_int(), a[2]->as_int(), a[0]->as_array().size()));
  });
  add("drain", {A, Type::Range}, Effect::Shrinks, [](Args a, const Limits&) {
    return drained(*a[0], range_part(a[1]->as_range(), a[0]->as_array().size()));
  });
  add("retain", {A, I, I}, Effect::Shrinks, [](Args a, const Limits&) {
    return retained(*a[0], part_of(a[1]->as_int(), a[2]->as_int(), a[0]->as_array().size()));
  });
  add("retain", {A, Type::Range}, Effect::Shrinks, [](Args a, const Limits&) {
    return retained(*a[0], range_part(a[1]->as_range(), a[0]->as_array().size()));
  });
  add("splice", {A, I, I, A}, Effect::Changes, [](Args a, const Limits& limits) {
    return spliced(*a[0], part_of(a[1]->as_int(), a[2]->as_int(), a[0]->as_array().size()), *a[3],
                   limits);
  });
  add("splice", {A, Type::Range, A}, Effect::Changes, [](Args a, const Limits& limits) {
    return spliced(*a[0], range_part(a[1]->as_range(), a[0]->as_array().size()), *a[2], limits);
  });
  add("index_of", {A, X, I}, Effect::Reads, [](Args a, const Limits&) -> Out {
    const Elements& array = a[0]->as_array();
    for (std::size_t i = start_in(a[2]->as_int(), array.size()); i < array.size(); ++i) {
      if (array[i] == *a[1]) return Value(to_int(i));
    }
    return Value(std::int64_t{-1});
  });
  // Runs of equal elements kept once.
  add("dedup", {A}, Effect::Shrinks, [](Args a, const Limits&) -> Out {
    Elements& array = a[0]->mutable_array();
    array.erase(std::unique(array.begin(), array.end()), array.end());
    return unit();
  });

  // Arithmetic.
  add("abs", {I}, Effect::Reads, [](Args a, const Limits&) -> Out {
    const std::int64_t x = a[0]->as_int();
    if (x == INT64_MIN) return refused("overflow");
    return Value(x < 0 ? -x : x);
  });
  add("abs", {Type::Float}, Effect::Reads,
      [](Args a, const Limits&) -> Out { return Value(std::fabs(a[0]->as_float())); });

  add("sign", {I}, Effect::Reads, [](Args a, const Limits&) -> Out {
    const std::int64_t x = a[0]->as_int();
    return Value(std::int64_t{x > 0 ? 1 : (x < 0 ? -1 : 0)});
  });
  add("sign", {Type::Float}, Effect::Reads, [](Args a, const Limits&) -> Out {
    const double x = a[0]->as_float();
    return Value(std::int64_t{x > 0 ? 1 : (x < 0 ? -1 : 0)});
  });
  add("is_zero", {I}, Effect::Reads,
      [](Args a, const Limits&) -> Out { return Value(a[0]->as_int() == 0); });
  add("is_zero", {Type::Float}, Effect::Reads,
      [](Args a, const Limits&) -> Out { return Value(a[0]->as_float() == 0.0); });
  add("is_odd", {I}, Effect::Reads,
      [](Args a, const Limits&) -> Out { return Value(a[0]->as_int() % 2 != 0); });
  add("is_even", {I}, Effect::Reads,
      [](Args a, const Limits&) -> Out { return Value(a[0]->as_int() % 2 == 0); });
  add("min", {I, I}, Effect::Reads,
      [](Args a, const Limits&) -> Out { return Value(std::min(a[0]->as_int(), a[1]->as_int())); });
  add("max", {I, I}, Effect::Reads,
      [](Args a, const Limits&) -> Out { return Value(std::max(a[0]->as_int(), a[1]->as_int())); });

  // Ranges.
  add("range", {I, I}, Effect::Reads, [](Args a, const Limits&) -> Out {
    return Value(IntRange{a[0]->as_int(), a[1]->as_int()});
  });
  add("range", {I, I, I}, Effect::Reads, [](Args a, const Limits& limits) {
    return stepped_range(a[0]->as_int(), a[1]->as_int(), a[2]->as_int(), limits);
  });
  add("contains", {Type::Range, I}, Effect::Reads, [](Args a, const Limits&) -> Out {
    const IntRange r = a[0]->as_range();
    return Value(a[1]->as_int() >= r.start && a[1]->as_int() < r.end);
  });
  return table;
}

}  // namespace

std::uint64_t& pause_left() noexcept {
  thread_local std::uint64_t left = 0;
  return left;
}

const NativeTable& builtin_table() {
  static const NativeTable table = make_builtin_table();
  return table;
}

}  // namespace kova::skills::script
