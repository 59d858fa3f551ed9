#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kova/base/utf8.h"
#include "kova/contracts/json/scalar_codecs.h"
#include "kova/contracts/text.h"
#include "kova/json/number.h"

namespace kova::contracts {
namespace {

constexpr std::string_view kUuidPrefix = "urn:uuid:";
constexpr std::size_t kHyphenAt[] = {8, 13, 18, 23};

int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "`c` at index i": the character that starts at byte `at` of `text`.
std::string character_at(std::string_view text, std::size_t at) {
  std::string out = "`";
  base::utf8::append(out, base::utf8::decode(text, at).scalar);
  out += "` at index ";
  json::append_u64(out, at);
  return out;
}

// Reads 32 digits from `text`, skipping the bytes at `skip`. `base` is the
// offset of `text` in the whole input, for the reasons.
std::expected<Uuid, std::string> read_digits(std::string_view whole, std::size_t base,
                                             std::string_view text,
                                             std::span<const std::size_t> skip) {
  Uuid::Bytes bytes{};
  std::size_t digit = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (std::find(skip.begin(), skip.end(), i) != skip.end()) continue;
    const int value = hex_value(text[i]);
    if (value < 0) {
      return std::unexpected("invalid character " + character_at(whole, base + i) +
                             ", expected a hexadecimal digit");
    }
    bytes[digit / 2] =
        static_cast<std::uint8_t>(bytes[digit / 2] | (digit % 2 == 0 ? value << 4 : value));
    ++digit;
  }
  return Uuid(bytes);
}

std::expected<Uuid, std::string> read_grouped(std::string_view whole, std::size_t base) {
  const std::string_view text = whole.substr(base, 36);
  for (const std::size_t at : kHyphenAt) {
    if (text[at] != '-') {
      return std::unexpected("invalid group separator " + character_at(whole, base + at) +
                             ", expected `-`");
    }
  }
  return read_digits(whole, base, text, kHyphenAt);
}

}  // namespace

std::expected<Uuid, std::string> parse_uuid_any_form(std::string_view text) {
  // The canonical form, the one this program writes, reads at once.
  if (const std::optional<Uuid> canonical = Uuid::parse_canonical(text)) return *canonical;
  switch (text.size()) {
    case 32:
      return read_digits(text, 0, text, {});
    case 36:
      return read_grouped(text, 0);
    case 38:
      if (text.front() != '{' || text.back() != '}') {
        return std::unexpected(std::string("invalid braces, expected `{` first and `}` last"));
      }
      return read_grouped(text, 1);
    case 45:
      if (!text.starts_with(kUuidPrefix)) {
        return std::unexpected(std::string("invalid prefix, expected `urn:uuid:`"));
      }
      return read_grouped(text, kUuidPrefix.size());
    default:
      break;
  }
  std::string reason = "invalid length ";
  json::append_u64(reason, base::utf8::count(text));
  reason += ", expected 32, 36, 38 or 45 characters";
  return std::unexpected(std::move(reason));
}

}  // namespace kova::contracts

namespace kova::contracts::codec {
namespace {

[[noreturn]] void refuse(const json::Source& source, std::string_view message) {
  source.fail(json::Error::custom(std::string(message)));
}

// The UUID that `rule` reads from the text json::read_string gives, the
// rule's refusal as the field's message. A string is read where it stands.
Uuid read_uuid_text(json::Source& source,
                    std::expected<Uuid, UuidReadError> (*rule)(std::string_view) noexcept) {
  if (std::string_view text; source.take_string(text)) {
    const auto id = rule(text);
    if (!id) refuse(source, message(id.error()));
    return *id;
  }
  const json::Shape shape = source.peek();
  const auto id = shape == json::Shape::String || shape == json::Shape::Char
                      ? rule(source.take_text())
                      : rule(json::read_string(source));
  if (!id) refuse(source, message(id.error()));
  return *id;
}

// The text of a time value: a string (or a buffered char); anything else,
// bytes included, is the wrong type.
std::string_view take_time_text(json::Source& source, std::string_view expected) {
  if (std::string_view text; source.take_string(text)) return text;
  switch (source.peek()) {
    case json::Shape::String:
    case json::Shape::Char:
      return source.take_text();
    default:
      break;
  }
  source.fail(json::Error::invalid_type(source.describe(), expected));
}

// Whether `text` has the digits ('d') and marks of `layout`, and no more.
constexpr bool in_time_layout(std::string_view text, std::string_view layout) noexcept {
  if (text.size() != layout.size()) return false;
  for (std::size_t i = 0; i < layout.size(); ++i) {
    if (layout[i] == 'd' ? text[i] < '0' || text[i] > '9' : text[i] != layout[i]) return false;
  }
  return true;
}

}  // namespace

Uuid deserialize_canonical_uuid::read(json::Source& source) {
  return read_uuid_text(source, &de_canonical_uuid);
}

void deserialize_canonical_uuid::write(json::JsonWriter& writer, const Uuid& value) {
  // A UUID's text needs no escape: it is quoted here and written as it is,
  // in a buffer of this thread's that keeps its storage.
  thread_local std::string quoted;
  quoted.clear();
  quoted += '"';
  value.append_to(quoted);
  quoted += '"';
  writer.raw(quoted);
}

Uuid deserialize_canonical_identity::read(json::Source& source) {
  return read_uuid_text(source, &de_identity);
}

Uuid LenientUuid::read(json::Source& source) {
  switch (source.peek()) {
    case json::Shape::String:
    case json::Shape::Char: {
      auto id = parse_uuid_any_form(source.take_text());
      if (!id) refuse(source, "UUID parsing failed: " + id.error());
      return *id;
    }
    case json::Shape::Bytes: {
      const std::string_view bytes = source.take_text();
      Uuid::Bytes out{};
      if (bytes.size() != out.size()) {
        std::string message = "UUID parsing failed: invalid length ";
        json::append_u64(message, bytes.size());
        message += ", expected 16 bytes";
        refuse(source, message);
      }
      std::copy(bytes.begin(), bytes.end(), out.begin());
      return Uuid(out);
    }
    default:
      break;
  }
  source.fail(json::Error::invalid_type(source.describe(), "a formatted UUID string"));
}

std::uint64_t read_safe_integer(json::Source& source, const SafeIntegerRule& rule) {
  const std::uint64_t value = json::read_unsigned(source, ~std::uint64_t{0}, json::kExpectedU64);
  if (value == 0 && rule.nonzero) refuse(source, rule.zero.empty() ? rule.above_range : rule.zero);
  if (!is_safe_integer(value)) refuse(source, rule.above_range);
  return value;
}

Timestamp read_timestamp(json::Source& source) {
  const auto parsed =
      parse_rfc3339_timestamp(take_time_text(source, "an RFC 3339 formatted date and time string"));
  if (!parsed) refuse(source, message(parsed.error()));
  return parsed->utc;
}

Timestamp read_timestamp(json::Source& source, TimestampForm form) {
  const std::string_view text =
      take_time_text(source, "an RFC 3339 formatted date and time string");
  // The writer's text of a whole second: its instant, and the text the
  // writer makes of it.
  if (const std::optional<Timestamp> plain = read_written_whole_second(text, form)) return *plain;
  const auto parsed = parse_rfc3339_timestamp(text);
  if (!parsed) refuse(source, message(parsed.error()));
  // Any other text that reads (a leap second, a fraction, another zone) is
  // written back to tell whether it is the writer's.
  if (source.still_canonical()) {
    thread_local std::string written;
    written.clear();
    append_timestamp(written, parsed->utc, form);
    if (written != text) source.not_canonical();
  }
  return parsed->utc;
}

void write_timestamp(json::JsonWriter& writer, Timestamp value, TimestampForm form) {
  // An instant's text needs no escape: it is quoted here and written as it
  // is, in a buffer of this thread's that keeps its storage.
  thread_local std::string quoted;
  quoted.clear();
  quoted += '"';
  append_timestamp(quoted, value, form);
  quoted += '"';
  writer.raw(quoted);
}

}  // namespace kova::contracts::codec

namespace kova::json {

contracts::CivilDate Codec<contracts::CivilDate>::read(Source& source) {
  const std::string_view text = contracts::codec::take_time_text(source, "a formatted date string");
  const auto parsed = contracts::parse_date_relaxed(text);
  if (!parsed) contracts::codec::refuse(source, contracts::message(parsed.error()));
  // A date that reads from "YYYY-MM-DD" is written back as the same digits.
  if (source.still_canonical() && !contracts::codec::in_time_layout(text, "dddd-dd-dd")) {
    thread_local std::string written;
    written.clear();
    contracts::append_date(written, *parsed);
    if (written != text) source.not_canonical();
  }
  return *parsed;
}

void Codec<contracts::CivilDate>::write(JsonWriter& writer, contracts::CivilDate value) {
  // A date's text needs no escape, as an instant's (write_timestamp).
  thread_local std::string quoted;
  quoted.clear();
  quoted += '"';
  contracts::append_date(quoted, value);
  quoted += '"';
  writer.raw(quoted);
}

contracts::RequestBinding Codec<contracts::RequestBinding>::read(Source& source) {
  const std::string text = read_string(source);
  const auto binding = contracts::RequestBinding::from_hex(text);
  if (!binding) contracts::codec::refuse(source, contracts::validation_code(binding.error()));
  return *binding;
}

void Codec<contracts::RequestBinding>::write(JsonWriter& writer,
                                             const contracts::RequestBinding& value) {
  writer.string(value.to_hex());
}

}  // namespace kova::json
