/*
 * Writes and reads the owner record as JSON without a general document model. Writing appends
 * straight to one string: ObjectWriter places braces, commas and colons, and append_string quotes
 * and escapes. Reading moves a Reader forward over the text and accepts the record as an object
 * with named members or as an array in the fixed order version, port, nonce. A malformed,
 * incomplete or out-of-range record gives an empty optional, with no partial result.
 */
#include "json_forms.h"

#include <array>
#include <charconv>

#include "kova/base/utf8.h"
#include "kova/node_host/owner_record.h"

namespace kova::node_host {
namespace json_forms {

// Output goes directly into the caller's string, which must outlive the writer. The brace opened
// here is balanced by an explicit call to close().
ObjectWriter::ObjectWriter(std::string& out) : out_(out) {
  out_ += '{';
}

// Starts a member, with a comma before all but the first. The caller must append exactly one value
// next, and nothing here notices a key written twice.
void ObjectWriter::member(std::string_view key) {
  if (!first_) out_ += ',';
  first_ = false;
  append_string(out_, key);
  out_ += ':';
}

void ObjectWriter::number(std::string_view key, std::uint64_t value) {
  member(key);
  // The largest 64-bit value has 20 decimal digits, so 24 characters are enough and the error code
  // of to_chars need not be checked.
  std::array<char, 24> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
  out_.append(digits.data(), end);
}

void ObjectWriter::boolean(std::string_view key, bool value) {
  member(key);
  out_ += value ? "true" : "false";
}

void ObjectWriter::null(std::string_view key) {
  member(key);
  out_ += "null";
}

void ObjectWriter::text(std::string_view key, std::string_view value) {
  member(key);
  append_string(out_, value);
}

void ObjectWriter::object_with_text(std::string_view key, std::string_view inner,
                                    std::string_view value) {
  member(key);
  // The nested writer shares the output string but has its own first-member flag, so the inner key
  // gets no comma. Key "a", inner "b" and value "c" give "a":{"b":"c"}.
  ObjectWriter nested(out_);
  nested.text(inner, value);
  nested.close();
}

void ObjectWriter::close() {
  out_ += '}';
}

void append_string(std::string& out, std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // Only invalid UTF-8 is copied and repaired. `valid` must live as long as the loop, because
  // `text` then points into it.
  const std::string valid = base::utf8::is_valid(text) ? std::string() : base::utf8::to_valid(text);
  if (!valid.empty()) text = valid;
  out += '"';
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kDigits[byte >> 4];
          out += kDigits[byte & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

namespace {

// A strict pull reader over one JSON text (RFC 8259), just enough for the
// owner record: strings, unsigned integers, and skipping any other value.
class Reader {
 public:
  // Limits the recursion of skip_value, so deeply nested input is refused before it can use up the
  // stack.
  static constexpr int kMaxDepth = 128;

  // Only a view is kept, so the text must outlive the reader.
  explicit Reader(std::string_view text) : text_(text) {}

  void skip_space() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }
  [[nodiscard]] bool at_end() const { return pos_ == text_.size(); }
  // The end of the text reads as a NUL character, which matches no token the parser looks for, so
  // callers need no bounds check of their own.
  [[nodiscard]] char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  // Leading white space is skipped even when the expected character is not there; the character
  // that was found is left for the next attempt.
  bool consume(char ch) {
    skip_space();
    if (peek() != ch) return false;
    ++pos_;
    return true;
  }

  // Returns the decoded text without its quotes. An unterminated string, a raw control character,
  // an unknown escape or an unpaired surrogate gives an empty optional, and the position is not
  // restored, so callers must give up on the whole text.
  std::optional<std::string> string() {
    skip_space();
    if (peek() != '"') return std::nullopt;
    ++pos_;
    std::string out;
    while (pos_ < text_.size()) {
      const char ch = text_[pos_++];
      if (ch == '"') return out;
      if (static_cast<unsigned char>(ch) < 0x20) return std::nullopt;
      if (ch != '\\') {
        out += ch;
        continue;
      }
      if (pos_ >= text_.size()) return std::nullopt;
      switch (text_[pos_++]) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          auto unit = hex4();
          if (!unit) return std::nullopt;
          char32_t scalar = *unit;
          // A low surrogate is valid only as the second half of a pair, which the next branch
          // reads itself.
          if (scalar >= 0xDC00 && scalar <= 0xDFFF) return std::nullopt;
          if (scalar >= 0xD800 && scalar <= 0xDBFF) {
            if (text_.substr(pos_, 2) != "\\u") return std::nullopt;
            pos_ += 2;
            auto low = hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
            scalar = 0x10000 + ((scalar - 0xD800) << 10) + (*low - 0xDC00);
          }
          base::utf8::append(out, scalar);
          break;
        }
        default:
          return std::nullopt;
      }
    }
    return std::nullopt;
  }

  // A non-negative integer without fraction or exponent, at most `max`.
  std::optional<std::uint64_t> unsigned_integer(std::uint64_t max) {
    skip_space();
    const std::size_t start = pos_;
    if (!number()) return std::nullopt;
    const std::string_view digits = text_.substr(start, pos_ - start);
    std::uint64_t value = 0;
    // number() accepts any JSON number, so the narrowing happens here: "-1" fails to convert to an
    // unsigned type, while "1.5" and "1e3" stop before the end of the token. With a `max` of
    // 0xFFFF, 65535 passes and 65536 is refused.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value > max) {
      return std::nullopt;
    }
    return value;
  }

  // Skips one value of any kind; `depth` counts the containers around it.
  bool skip_value(int depth) {
    skip_space();
    switch (peek()) {
      case '"':
        return string().has_value();
      case '{': {
        // Counts the container about to be entered. A value skipped at depth 1 may thus open 127
        // nested containers, and the next one is refused.
        if (depth + 1 > kMaxDepth) return false;
        ++pos_;
        if (consume('}')) return true;
        do {
          // After a comma another key is required, so a trailing comma as in {"a":1,} fails here.
          if (!string() || !consume(':') || !skip_value(depth + 1)) return false;
        } while (consume(','));
        return consume('}');
      }
      case '[': {
        if (depth + 1 > kMaxDepth) return false;
        ++pos_;
        if (consume(']')) return true;
        do {
          if (!skip_value(depth + 1)) return false;
        } while (consume(','));
        return consume(']');
      }
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        // Any other character, the end of the text included, has to begin a number; number() fails
        // when it finds no digit.
        return number();
    }
  }

 private:
  bool literal(std::string_view word) {
    // Only the word itself is compared. In "truex" the x stays unread and fails later, where the
    // caller expects a comma or a closing bracket.
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool digits() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }

  // Any JSON number; afterwards `pos_` is past it.
  bool number() {
    if (peek() == '-') ++pos_;
    // A leading zero stands alone: for "01" the number ends after the 0, and the 1 then fails as
    // an unexpected character.
    if (peek() == '0') {
      ++pos_;
    } else if (!digits()) {
      return false;
    }
    if (peek() == '.') {
      ++pos_;
      if (!digits()) return false;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!digits()) return false;
    }
    return true;
  }

  std::optional<char32_t> hex4() {
    // Checked once for all four digits, so the loop can read without testing for the end.
    if (pos_ + 4 > text_.size()) return std::nullopt;
    char32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const char ch = text_[pos_++];
      value <<= 4;
      if (ch >= '0' && ch <= '9') {
        value |= static_cast<char32_t>(ch - '0');
      } else if (ch >= 'a' && ch <= 'f') {
        value |= static_cast<char32_t>(ch - 'a' + 10);
      } else if (ch >= 'A' && ch <= 'F') {
        value |= static_cast<char32_t>(ch - 'A' + 10);
      } else {
        return std::nullopt;
      }
    }
    return value;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

constexpr std::uint64_t kU8Max = 0xFF;
constexpr std::uint64_t kU16Max = 0xFFFF;

// Called with the opening brace already consumed. Members may come in any order; the optionals
// also record which were seen, so a repeated name is refused. Other names are skipped, but their
// values must still be well-formed.
std::optional<OwnerRecord> read_object(Reader& reader) {
  std::optional<std::uint64_t> version;
  std::optional<std::uint64_t> port;
  std::optional<std::string> nonce;
  if (!reader.consume('}')) {
    do {
      const auto key = reader.string();
      if (!key || !reader.consume(':')) return std::nullopt;
      if (*key == "version") {
        if (version) return std::nullopt;
        version = reader.unsigned_integer(kU8Max);
        if (!version) return std::nullopt;
      } else if (*key == "port") {
        if (port) return std::nullopt;
        port = reader.unsigned_integer(kU16Max);
        if (!port) return std::nullopt;
      } else if (*key == "nonce") {
        if (nonce) return std::nullopt;
        nonce = reader.string();
        if (!nonce) return std::nullopt;
      } else if (!reader.skip_value(1)) {
        return std::nullopt;
      }
    } while (reader.consume(','));
    if (!reader.consume('}')) return std::nullopt;
  }
  // An empty object gets here too and is refused, since all three members are required.
  if (!version || !port || !nonce) return std::nullopt;
  // The casts lose nothing, because the limits were applied when the numbers were read.
  return OwnerRecord{static_cast<std::uint8_t>(*version), static_cast<std::uint16_t>(*port),
                     std::move(*nonce)};
}

// Called with the opening bracket already consumed. Takes exactly three elements, as in
// [1,8080,"abc"]; a fourth fails because the closing bracket must follow the nonce.
std::optional<OwnerRecord> read_array(Reader& reader) {
  const auto version = reader.unsigned_integer(kU8Max);
  if (!version || !reader.consume(',')) return std::nullopt;
  const auto port = reader.unsigned_integer(kU16Max);
  if (!port || !reader.consume(',')) return std::nullopt;
  auto nonce = reader.string();
  if (!nonce || !reader.consume(']')) return std::nullopt;
  return OwnerRecord{static_cast<std::uint8_t>(*version), static_cast<std::uint16_t>(*port),
                     std::move(*nonce)};
}

}  // namespace
}  // namespace json_forms

// Gives the object form without spaces, for example {"version":1,"port":8080,"nonce":"abc"}. The
// reserved size only saves regrowth, and a longer nonce still fits.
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
  // Must come before parsing: the reader copies bytes from 0x80 up into strings without looking at
  // them.
  if (!base::utf8::is_valid(text)) return std::nullopt;
  json_forms::Reader reader(text);
  std::optional<OwnerRecord> record;
  if (reader.consume('{')) {
    record = json_forms::read_object(reader);
  } else if (reader.consume('[')) {
    record = json_forms::read_array(reader);
  }
  if (!record) return std::nullopt;
  reader.skip_space();
  // Only white space may follow the record, so a second value or stray text makes the whole input
  // invalid.
  if (!reader.at_end()) return std::nullopt;
  return record;
}

}  // namespace kova::node_host
