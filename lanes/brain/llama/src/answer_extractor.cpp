/*
 * Turns a server-sent event stream, fed in pieces of any size, into the growing text of the
 * "answer" member of the JSON object that the model writes. `feed` joins bytes into lines,
 * `take_line` picks out the "data:" payloads, and `parse_delta` runs each content delta's
 * characters through a state machine. Its state outlives a delta, so a key, an escape or a
 * surrogate pair may be split between two of them. An unexpected character moves the machine to
 * Done, which ends the output to the sink but not the collecting of raw content.
 */
#include "kova/llama/answer_extractor.h"

#include <utility>

#include "kova/base/utf8.h"
#include "kova/json/value.h"

namespace kova::llama {
namespace {

constexpr std::string_view kAnswerKey = "answer";

bool is_json_blank(char32_t c) {
  return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r';
}

int hex_digit(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
  return -1;
}

// Whether a stream choice reads: an object whose "delta", when present, is
// an object whose "content", when present, is text or null.
bool readable_choice(const json::JsonValue& choice) {
  if (choice.kind() != json::JsonValue::Kind::Object) return false;
  const json::JsonValue* delta = choice.find("delta");
  if (delta == nullptr) return true;
  if (delta->kind() != json::JsonValue::Kind::Object) return false;
  const json::JsonValue* content = delta->find("content");
  return content == nullptr || content->is_null() ||
         content->kind() == json::JsonValue::Kind::String;
}

// The content of the first choice's delta, when the whole chunk reads and
// that content is a non-empty string.
std::optional<std::string> delta_content(std::string_view payload) {
  auto chunk = json::parse_json(payload);
  if (!chunk || chunk->kind() != json::JsonValue::Kind::Object) return std::nullopt;
  const json::JsonValue* choices = chunk->find("choices");
  if (choices == nullptr) return std::nullopt;
  if (choices->kind() != json::JsonValue::Kind::Array) return std::nullopt;
  // Each choice is checked although only the first is used, so a malformed second choice discards
  // the whole chunk.
  for (const json::JsonValue& choice : choices->as_array()) {
    if (!readable_choice(choice)) return std::nullopt;
  }
  if (choices->as_array().empty()) return std::nullopt;
  const json::JsonValue* delta = choices->as_array().front().find("delta");
  if (delta == nullptr) return std::nullopt;
  const json::JsonValue* content = delta->find("content");
  if (content == nullptr || content->kind() != json::JsonValue::Kind::String ||
      content->as_string().empty()) {
    return std::nullopt;
  }
  return content->as_string();
}

}  // namespace

AnswerExtractor::AnswerExtractor(std::size_t answer_limit, Sink sink)
    : answer_limit_(answer_limit), sink_(std::move(sink)) {}

// An unfinished line waits in `line_` for a later call: "data: {" parses nothing until the rest
// and its '\n' arrive. Last bytes without a '\n' are therefore not parsed here.
void AnswerExtractor::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    if (end == std::string_view::npos) {
      line_.append(bytes);
      return;
    }
    line_.append(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
    take_line();
    // Cleared only after `take_line` returns, because that method works on a view into `line_`.
    line_.clear();
  }
}

void AnswerExtractor::take_line() {
  std::string_view line = line_;
  if (line.ends_with('\r')) line.remove_suffix(1);
  // Blank lines, ":" comments and other event fields are skipped, as is everything after "[DONE]".
  // Each "data:" line is parsed as a JSON document of its own; several are not joined.
  if (ended_ || line.empty() || line.starts_with(':') || line.size() < 5 ||
      !line.starts_with("data:")) {
    return;
  }
  std::string_view payload = line.substr(5);
  if (payload.starts_with(' ')) payload.remove_prefix(1);
  if (payload == "[DONE]") {
    ended_ = true;
    return;
  }
  if (const std::optional<std::string> delta = delta_content(payload)) parse_delta(*delta);
}

void AnswerExtractor::parse_delta(std::string_view delta) {
  // Appended before any parsing, so the raw output stays complete even when the machine is Done or
  // the answer limit is spent.
  content_.append(delta);
  piece_.clear();
  for (std::size_t pos = 0; pos < delta.size() && state_ != State::Done;) {
    const base::utf8::Decoded decoded = base::utf8::decode(delta, pos);
    pos += decoded.length;
    step(decoded.scalar);
  }
  if (piece_.empty() || handed_out_ >= answer_limit_) return;
  // The limit counts characters, not bytes. With a limit of 1800 and 1795 handed out, a piece of
  // eight characters passes on its first five and the rest is dropped. Cutting by decoded lengths
  // keeps multi-byte characters whole.
  const std::size_t room = answer_limit_ - handed_out_;
  std::size_t cut = 0;
  std::size_t chars = 0;
  while (cut < piece_.size() && chars < room) {
    cut += base::utf8::decode(piece_, cut).length;
    ++chars;
  }
  handed_out_ += chars;
  sink_(std::string_view(piece_).substr(0, cut));
}

// Accepts "answer" only as the object's first key: {"x":1,"answer":"hi"} reaches Done at the "x"
// and yields nothing.
void AnswerExtractor::step(char32_t c) {
  switch (state_) {
    case State::ExpectObject:
      if (is_json_blank(c)) return;
      state_ = c == U'{' ? State::ExpectKey : State::Done;
      return;
    case State::ExpectKey:
      if (is_json_blank(c)) return;
      if (c == U'"') {
        state_ = State::InKey;
        key_position_ = 0;
      } else {
        state_ = State::Done;
      }
      return;
    case State::InKey:
      // The key is compared as written, so one spelled with escapes does not match. After the last
      // letter KeyClosed demands the quote, which turns away a longer key such as "answers".
      if (key_position_ < kAnswerKey.size() &&
          c == static_cast<unsigned char>(kAnswerKey[key_position_])) {
        ++key_position_;
        if (key_position_ == kAnswerKey.size()) state_ = State::KeyClosed;
      } else {
        state_ = State::Done;
      }
      return;
    case State::KeyClosed:
      state_ = c == U'"' ? State::ExpectColon : State::Done;
      return;
    case State::ExpectColon:
      if (is_json_blank(c)) return;
      state_ = c == U':' ? State::ExpectValue : State::Done;
      return;
    case State::ExpectValue:
      if (is_json_blank(c)) return;
      state_ = c == U'"' ? State::InValue : State::Done;
      return;
    case State::InValue:
      step_value(c);
      return;
    case State::Done:
      return;
  }
}

void AnswerExtractor::step_value(char32_t c) {
  switch (escape_) {
    case Escape::Plain:
      if (c == U'"') {
        state_ = State::Done;
      } else if (c == U'\\') {
        escape_ = Escape::Backslash;
      } else {
        produce(c);
      }
      return;
    case Escape::Backslash:
      // Reset first, so that one-character escapes fall back to plain text; only the 'u' case
      // overrides it.
      escape_ = Escape::Plain;
      switch (c) {
        case U'"':
        case U'/':
        case U'\\':
          produce(c);
          return;
        case U'b':
          produce(U'\b');
          return;
        case U'f':
          produce(U'\f');
          return;
        case U'n':
          produce(U'\n');
          return;
        case U'r':
          produce(U'\r');
          return;
        case U't':
          produce(U'\t');
          return;
        case U'u':
          escape_ = Escape::Hex;
          digits_ = 0;
          digit_count_ = 0;
          return;
        default:
          state_ = State::Done;
          return;
      }
    case Escape::Hex:
    case Escape::LowHex: {
      const int digit = hex_digit(c);
      if (digit < 0) {
        state_ = State::Done;
        return;
      }
      // Four digits give at most 0xFFFF, so this cannot overflow; "00e9" builds up to 233.
      digits_ = digits_ * 16 + static_cast<std::uint32_t>(digit);
      if (++digit_count_ < 4) return;
      const std::uint32_t value = digits_;
      if (escape_ == Escape::LowHex) {
        if (value < 0xDC00 || value > 0xDFFF) {
          state_ = State::Done;
          return;
        }
        escape_ = Escape::Plain;
        produce(static_cast<char32_t>(0x10000 + (high_ - 0xD800) * 0x400 + (value - 0xDC00)));
        return;
      }
      // A high half produces nothing yet; the very next characters must be a backslash, 'u' and a
      // low half, or the answer ends here.
      if (value >= 0xD800 && value <= 0xDBFF) {
        high_ = value;
        escape_ = Escape::HighBackslash;
        return;
      }
      // A low half without a high one before it is no character and has no UTF-8 form.
      if (value >= 0xDC00 && value <= 0xDFFF) {
        state_ = State::Done;
        return;
      }
      escape_ = Escape::Plain;
      produce(static_cast<char32_t>(value));
      return;
    }
    case Escape::HighBackslash:
      if (c != U'\\') {
        state_ = State::Done;
        return;
      }
      escape_ = Escape::HighU;
      return;
    case Escape::HighU:
      if (c != U'u') {
        state_ = State::Done;
        return;
      }
      escape_ = Escape::LowHex;
      digits_ = 0;
      digit_count_ = 0;
      return;
  }
}

void AnswerExtractor::produce(char32_t c) {
  base::utf8::append(piece_, c);
}

}  // namespace kova::llama
