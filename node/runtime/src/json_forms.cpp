#include "json_forms.h"

#include "kova/base/utf8.h"
#include "kova/json/text_reader.h"
#include "kova/json/writer.h"
#include "kova/node_runtime/owner_record.h"

namespace kova::node_runtime {
namespace json_forms {
namespace {

// Log lines and records stay valid JSON whatever bytes an event carries.
std::string_view valid_text(std::string_view text, std::string& repaired) {
  if (base::utf8::is_valid(text)) return text;
  repaired = base::utf8::to_valid(text);
  return repaired;
}

}  // namespace

ObjectWriter::ObjectWriter(std::string& out) : writer_(out) {
  writer_.begin_object();
}

void ObjectWriter::number(std::string_view key, std::uint64_t value) {
  writer_.key(key);
  writer_.u64(value);
}

void ObjectWriter::boolean(std::string_view key, bool value) {
  writer_.key(key);
  writer_.boolean(value);
}

void ObjectWriter::null(std::string_view key) {
  writer_.key(key);
  writer_.null();
}

void ObjectWriter::text(std::string_view key, std::string_view value) {
  std::string repaired;
  writer_.key(key);
  writer_.string(valid_text(value, repaired));
}

void ObjectWriter::object_with_text(std::string_view key, std::string_view inner,
                                    std::string_view value) {
  writer_.key(key);
  writer_.begin_object();
  text(inner, value);
  writer_.end_object();
}

void ObjectWriter::close() {
  writer_.end_object();
}

void append_string(std::string& out, std::string_view text) {
  std::string repaired;
  json::append_string(out, valid_text(text, repaired));
}

namespace {

using json::Number;
using json::TextReader;
using json::TokenKind;

// An unsigned integer no larger than `max`; none for anything else.
std::optional<std::uint64_t> read_unsigned(TextReader& reader, std::uint64_t max) {
  const auto kind = reader.peek();
  if (!kind || *kind != TokenKind::Number) return std::nullopt;
  const auto number = reader.read_number();
  if (!number || number->kind != Number::Kind::U64 || number->u64 > max) return std::nullopt;
  return number->u64;
}

std::optional<std::string> read_text(TextReader& reader) {
  const auto kind = reader.peek();
  if (!kind || *kind != TokenKind::String) return std::nullopt;
  const auto text = reader.read_string();
  if (!text) return std::nullopt;
  return std::string(*text);
}

constexpr std::uint64_t kU8Max = 0xFF;
constexpr std::uint64_t kU16Max = 0xFFFF;

std::optional<OwnerRecord> read_object(TextReader& reader) {
  std::optional<std::uint64_t> version;
  std::optional<std::uint64_t> port;
  std::optional<std::string> nonce;
  for (;;) {
    const auto key = reader.next_key();
    if (!key) return std::nullopt;
    if (!*key) break;
    const std::string name(**key);
    if (name == "version") {
      if (version || !(version = read_unsigned(reader, kU8Max))) return std::nullopt;
    } else if (name == "port") {
      if (port || !(port = read_unsigned(reader, kU16Max))) return std::nullopt;
    } else if (name == "nonce") {
      if (nonce || !(nonce = read_text(reader))) return std::nullopt;
    } else if (!reader.skip_value()) {
      return std::nullopt;
    }
  }
  if (!version || !port || !nonce) return std::nullopt;
  return OwnerRecord{static_cast<std::uint8_t>(*version), static_cast<std::uint16_t>(*port),
                     std::move(*nonce)};
}

std::optional<OwnerRecord> read_array(TextReader& reader) {
  const auto element = [&reader] {
    const auto more = reader.next_element();
    return more && *more;
  };
  if (!element()) return std::nullopt;
  const auto version = read_unsigned(reader, kU8Max);
  if (!version || !element()) return std::nullopt;
  const auto port = read_unsigned(reader, kU16Max);
  if (!port || !element()) return std::nullopt;
  auto nonce = read_text(reader);
  if (!nonce || !reader.end_array()) return std::nullopt;
  return OwnerRecord{static_cast<std::uint8_t>(*version), static_cast<std::uint16_t>(*port),
                     std::move(*nonce)};
}

}  // namespace
}  // namespace json_forms

std::string write_owner_record_json(const OwnerRecord& record) {
  std::string out;
  out.reserve(128);
  json_forms::ObjectWriter writer(out);
  writer.number("version", record.version);
  writer.number("port", record.port);
  writer.text("nonce", record.nonce);
  writer.close();
  return out;
}

std::optional<OwnerRecord> read_owner_record_json(std::string_view text) {
  json::TextReader reader(text);
  const auto kind = reader.peek();
  if (!kind) return std::nullopt;
  std::optional<OwnerRecord> record;
  if (*kind == json::TokenKind::Object) {
    if (!reader.begin_object()) return std::nullopt;
    record = json_forms::read_object(reader);
  } else if (*kind == json::TokenKind::Array) {
    if (!reader.begin_array()) return std::nullopt;
    record = json_forms::read_array(reader);
  }
  if (!record || !reader.finish()) return std::nullopt;
  return record;
}

}  // namespace kova::node_runtime
