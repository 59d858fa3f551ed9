#include "kova/integrations/mail_wire.h"

#include <utility>

namespace kova::integrations::mail::wire {
namespace {

// How far a piece of the parse got: done, cut short by the end of the
// buffer, or not a response.
enum class Step : std::uint8_t { Ok, More, Bad };

#define KOVA_MAIL_STEP(expr)                                        \
  do {                                                              \
    if (const Step step_ = (expr); step_ != Step::Ok) return step_; \
  } while (false)

char upper_ascii(char c) noexcept {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upper_ascii(c);
  return out;
}

bool atom_char(char c) noexcept {
  const auto byte = static_cast<unsigned char>(c);
  if (byte <= 0x20 || byte == 0x7F) return false;
  switch (c) {
    case '(':
    case ')':
    case '{':
    case '"':
    case ']':
      return false;
    default:
      return true;
  }
}

class Parser {
 public:
  explicit Parser(std::string_view in) : in_(in) {}

  [[nodiscard]] bool at_end() const noexcept { return pos_ >= in_.size(); }
  [[nodiscard]] std::size_t position() const noexcept { return pos_; }
  // After a literal cut short: the buffer length its data ends at.
  [[nodiscard]] std::size_t until() const noexcept { return until_; }

  Step peek(char& c) const {
    if (at_end()) return Step::More;
    c = in_[pos_];
    return Step::Ok;
  }
  Step expect(char wanted) {
    char c = 0;
    KOVA_MAIL_STEP(peek(c));
    if (c != wanted) return Step::Bad;
    ++pos_;
    return Step::Ok;
  }
  Step crlf() {
    KOVA_MAIL_STEP(expect('\r'));
    return expect('\n');
  }
  // One or more atom characters; with `section`, "[...]" runs are read
  // whole (a body section's name).
  Step atom(std::string& out, bool section = false) {
    const std::size_t start = pos_;
    while (!at_end()) {
      const char c = in_[pos_];
      if (section && c == '[') {
        const std::size_t close = in_.find(']', pos_);
        const std::size_t line_end = in_.find_first_of("\r\n", pos_);
        if (line_end < close) return Step::Bad;
        if (close == std::string_view::npos) return Step::More;
        pos_ = close + 1;
        continue;
      }
      if (!atom_char(c)) break;
      ++pos_;
    }
    if (pos_ == start) return at_end() ? Step::More : Step::Bad;
    // An atom that reaches the end may go on in more input.
    if (at_end()) return Step::More;
    out = std::string(in_.substr(start, pos_ - start));
    return Step::Ok;
  }
  Step number(std::uint32_t& out) {
    std::string digits;
    KOVA_MAIL_STEP(atom(digits));
    std::uint64_t value = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return Step::Bad;
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      if (value > 0xFFFFFFFFULL) return Step::Bad;
    }
    out = static_cast<std::uint32_t>(value);
    return Step::Ok;
  }
  Step quoted(std::string& out) {
    KOVA_MAIL_STEP(expect('"'));
    while (true) {
      char c = 0;
      KOVA_MAIL_STEP(peek(c));
      ++pos_;
      if (c == '"') return Step::Ok;
      if (c == '\r' || c == '\n') return Step::Bad;
      if (c == '\\') {
        KOVA_MAIL_STEP(peek(c));
        if (c != '"' && c != '\\') return Step::Bad;
        ++pos_;
      }
      out += c;
    }
  }
  Step literal(std::string& out) {
    KOVA_MAIL_STEP(expect('{'));
    std::uint64_t size = 0;
    std::size_t digits = 0;
    char c = 0;
    KOVA_MAIL_STEP(peek(c));
    if (c == '+') ++pos_;
    while (true) {
      KOVA_MAIL_STEP(peek(c));
      if (c < '0' || c > '9') break;
      size = size * 10 + static_cast<std::uint64_t>(c - '0');
      if (size > kMaxLiteral) return Step::Bad;
      ++digits;
      ++pos_;
    }
    if (digits == 0) return Step::Bad;
    KOVA_MAIL_STEP(expect('}'));
    KOVA_MAIL_STEP(crlf());
    if (in_.size() - pos_ < size) {
      until_ = pos_ + static_cast<std::size_t>(size);
      return Step::More;
    }
    out = std::string(in_.substr(pos_, static_cast<std::size_t>(size)));
    pos_ += static_cast<std::size_t>(size);
    return Step::Ok;
  }
  Step string_value(std::string& out) {
    char c = 0;
    KOVA_MAIL_STEP(peek(c));
    if (c == '"') return quoted(out);
    if (c == '{') return literal(out);
    return Step::Bad;
  }
  Step value(Value& out) {
    char c = 0;
    KOVA_MAIL_STEP(peek(c));
    if (c == '(') {
      out.kind = Value::Kind::List;
      return list_items(out.items);
    }
    if (c == '"' || c == '{') {
      out.kind = Value::Kind::String;
      return string_value(out.text);
    }
    out.kind = Value::Kind::Atom;
    return atom(out.text, true);
  }
  // "(" values separated by single spaces ")"; lists may follow each other
  // without one, as the parts of a multipart body structure do.
  Step list_items(std::vector<Value>& items) {
    KOVA_MAIL_STEP(expect('('));
    char c = 0;
    KOVA_MAIL_STEP(peek(c));
    if (c == ')') {
      ++pos_;
      return Step::Ok;
    }
    while (true) {
      Value item;
      KOVA_MAIL_STEP(value(item));
      const bool list = item.kind == Value::Kind::List;
      items.push_back(std::move(item));
      KOVA_MAIL_STEP(peek(c));
      if (list && c == '(') continue;
      ++pos_;
      if (c == ')') return Step::Ok;
      if (c != ' ') return Step::Bad;
    }
  }
  // The rest of the line up to CR LF.
  Step text(std::string& out) {
    const std::size_t start = pos_;
    while (true) {
      char c = 0;
      KOVA_MAIL_STEP(peek(c));
      if (c == '\r' || c == '\n') break;
      ++pos_;
    }
    out = std::string(in_.substr(start, pos_ - start));
    return crlf();
  }

 private:
  std::string_view in_;
  std::size_t pos_ = 0;
  std::size_t until_ = 0;
};

std::optional<Status> status_of(std::string_view word) {
  const std::string w = upper(word);
  if (w == "OK") return Status::Ok;
  if (w == "NO") return Status::No;
  if (w == "BAD") return Status::Bad;
  if (w == "PREAUTH") return Status::Preauth;
  if (w == "BYE") return Status::Bye;
  return std::nullopt;
}

// After the status word: [SP ["[" code "]"] [SP] text] CRLF.
Step status_rest(Parser& p, StatusResponse& out) {
  char c = 0;
  KOVA_MAIL_STEP(p.peek(c));
  if (c == '\r') return p.crlf();
  KOVA_MAIL_STEP(p.expect(' '));
  KOVA_MAIL_STEP(p.peek(c));
  if (c == '[') {
    KOVA_MAIL_STEP(p.expect('['));
    while (true) {
      KOVA_MAIL_STEP(p.peek(c));
      if (c == '\r' || c == '\n') return Step::Bad;
      KOVA_MAIL_STEP(p.expect(c));
      if (c == ']') break;
      out.code += c;
    }
    KOVA_MAIL_STEP(p.peek(c));
    if (c == ' ') KOVA_MAIL_STEP(p.expect(' '));
  }
  return p.text(out.text);
}

Step fetch_attributes(Parser& p, Fetch& out) {
  KOVA_MAIL_STEP(p.expect('('));
  char c = 0;
  KOVA_MAIL_STEP(p.peek(c));
  if (c == ')') return p.expect(')');
  while (true) {
    std::string raw;
    KOVA_MAIL_STEP(p.atom(raw, true));
    FetchAttribute attribute;
    attribute.name = upper(raw);
    const std::size_t open = attribute.name.find('[');
    BodySection section;
    if (open != std::string::npos) {
      const std::size_t close = attribute.name.find(']', open);
      section.section = attribute.name.substr(open + 1, close - open - 1);
      const std::string_view after = std::string_view(attribute.name).substr(close + 1);
      if (!after.empty()) {
        if (after.size() < 3 || after.front() != '<' || after.back() != '>') return Step::Bad;
        std::uint64_t origin = 0;
        for (const char d : after.substr(1, after.size() - 2)) {
          if (d < '0' || d > '9') return Step::Bad;
          origin = origin * 10 + static_cast<std::uint64_t>(d - '0');
          if (origin > 0xFFFFFFFFULL) return Step::Bad;
        }
        section.origin = static_cast<std::uint32_t>(origin);
      }
      if (attribute.name.rfind("BODY[", 0) != 0 && attribute.name.rfind("BINARY[", 0) != 0) {
        return Step::Bad;
      }
    }
    KOVA_MAIL_STEP(p.expect(' '));
    if (attribute.name == "UID" || attribute.name == "RFC822.SIZE") {
      std::uint32_t n = 0;
      KOVA_MAIL_STEP(p.number(n));
      attribute.value = n;
    } else if (attribute.name == "FLAGS") {
      Value flags;
      KOVA_MAIL_STEP(p.peek(c));
      if (c != '(') return Step::Bad;
      KOVA_MAIL_STEP(p.value(flags));
      std::vector<std::string> names;
      for (Value& flag : flags.items) {
        if (flag.kind != Value::Kind::Atom) return Step::Bad;
        names.push_back(std::move(flag.text));
      }
      attribute.value = std::move(names);
    } else if (open != std::string::npos) {
      KOVA_MAIL_STEP(p.peek(c));
      if (c == '"' || c == '{') {
        std::string data;
        KOVA_MAIL_STEP(p.string_value(data));
        section.data = std::move(data);
      } else {
        std::string nil;
        KOVA_MAIL_STEP(p.atom(nil));
        if (upper(nil) != "NIL") return Step::Bad;
      }
      attribute.value = std::move(section);
    } else {
      Value other;
      KOVA_MAIL_STEP(p.value(other));
      attribute.value = std::move(other);
    }
    out.attributes.push_back(std::move(attribute));
    KOVA_MAIL_STEP(p.peek(c));
    KOVA_MAIL_STEP(p.expect(c));
    if (c == ')') return Step::Ok;
    if (c != ' ') return Step::Bad;
  }
}

Step list_data(Parser& p, List& out) {
  Value attributes;
  char c = 0;
  KOVA_MAIL_STEP(p.peek(c));
  if (c != '(') return Step::Bad;
  KOVA_MAIL_STEP(p.value(attributes));
  for (Value& attribute : attributes.items) {
    if (attribute.kind != Value::Kind::Atom) return Step::Bad;
    out.attributes.push_back(std::move(attribute.text));
  }
  KOVA_MAIL_STEP(p.expect(' '));
  KOVA_MAIL_STEP(p.peek(c));
  if (c == '"') {
    std::string delimiter;
    KOVA_MAIL_STEP(p.quoted(delimiter));
    if (delimiter.size() != 1) return Step::Bad;
    out.delimiter = std::move(delimiter);
  } else {
    std::string nil;
    KOVA_MAIL_STEP(p.atom(nil));
    if (upper(nil) != "NIL") return Step::Bad;
  }
  KOVA_MAIL_STEP(p.expect(' '));
  KOVA_MAIL_STEP(p.peek(c));
  if (c == '"' || c == '{') {
    KOVA_MAIL_STEP(p.string_value(out.name));
  } else {
    KOVA_MAIL_STEP(p.atom(out.name));
  }
  return p.crlf();
}

Step untagged(Parser& p, Response& out) {
  std::string word;
  KOVA_MAIL_STEP(p.atom(word));
  if (const auto status = status_of(word)) {
    StatusResponse response{.tag = std::nullopt, .status = *status, .code = {}, .text = {}};
    KOVA_MAIL_STEP(status_rest(p, response));
    out.v = std::move(response);
    return Step::Ok;
  }
  if (word.find_first_not_of("0123456789") == std::string::npos) {
    std::uint64_t parsed = 0;
    for (const char d : word) {
      parsed = parsed * 10 + static_cast<std::uint64_t>(d - '0');
      if (parsed > 0xFFFFFFFFULL) return Step::Bad;
    }
    const auto number = static_cast<std::uint32_t>(parsed);
    KOVA_MAIL_STEP(p.expect(' '));
    std::string keyword;
    KOVA_MAIL_STEP(p.atom(keyword));
    keyword = upper(keyword);
    if (keyword == "FETCH") {
      Fetch fetch{.sequence = number, .attributes = {}};
      KOVA_MAIL_STEP(p.expect(' '));
      KOVA_MAIL_STEP(fetch_attributes(p, fetch));
      KOVA_MAIL_STEP(p.crlf());
      out.v = std::move(fetch);
      return Step::Ok;
    }
    if (keyword != "EXISTS" && keyword != "RECENT" && keyword != "EXPUNGE") return Step::Bad;
    KOVA_MAIL_STEP(p.crlf());
    out.v = NumberData{.number = number, .keyword = std::move(keyword)};
    return Step::Ok;
  }
  const std::string keyword = upper(word);
  if (keyword == "LIST" || keyword == "LSUB") {
    List list;
    KOVA_MAIL_STEP(p.expect(' '));
    KOVA_MAIL_STEP(list_data(p, list));
    if (keyword == "LSUB") {
      out.v = OtherData{.keyword = keyword, .values = {}};
    } else {
      out.v = std::move(list);
    }
    return Step::Ok;
  }
  OtherData other{.keyword = keyword, .values = {}};
  char c = 0;
  while (true) {
    KOVA_MAIL_STEP(p.peek(c));
    if (c == '\r') break;
    KOVA_MAIL_STEP(p.expect(' '));
    Value value;
    KOVA_MAIL_STEP(p.value(value));
    other.values.push_back(std::move(value));
  }
  KOVA_MAIL_STEP(p.crlf());
  out.v = std::move(other);
  return Step::Ok;
}

Step response(Parser& p, Response& out) {
  char c = 0;
  KOVA_MAIL_STEP(p.peek(c));
  if (c == '+') {
    KOVA_MAIL_STEP(p.expect('+'));
    Continuation continuation;
    KOVA_MAIL_STEP(p.peek(c));
    if (c == ' ') KOVA_MAIL_STEP(p.expect(' '));
    KOVA_MAIL_STEP(p.text(continuation.text));
    out.v = std::move(continuation);
    return Step::Ok;
  }
  if (c == '*') {
    KOVA_MAIL_STEP(p.expect('*'));
    KOVA_MAIL_STEP(p.expect(' '));
    return untagged(p, out);
  }
  std::string tag;
  KOVA_MAIL_STEP(p.atom(tag));
  if (tag.find('+') != std::string::npos) return Step::Bad;
  KOVA_MAIL_STEP(p.expect(' '));
  std::string word;
  KOVA_MAIL_STEP(p.atom(word));
  const auto status = status_of(word);
  if (!status || *status == Status::Preauth || *status == Status::Bye) return Step::Bad;
  StatusResponse tagged{.tag = std::move(tag), .status = *status, .code = {}, .text = {}};
  KOVA_MAIL_STEP(status_rest(p, tagged));
  out.v = std::move(tagged);
  return Step::Ok;
}

#undef KOVA_MAIL_STEP

}  // namespace

std::string quote(std::string_view text) {
  std::string doubled;
  for (const char c : text) {
    doubled += c;
    if (c == '\\') doubled += '\\';
  }
  std::string out = "\"";
  for (const char c : doubled) {
    if (c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

Scan scan_response(std::string_view buffer) noexcept {
  bool in_quotes = false;
  std::size_t depth = 0;
  std::size_t i = 0;
  while (i < buffer.size()) {
    const char c = buffer[i];
    if (in_quotes) {
      if (c == '\\') {
        i += 2;
        continue;
      }
      if (c == '"') in_quotes = false;
      ++i;
      continue;
    }
    switch (c) {
      case '"':
        in_quotes = true;
        break;
      case '(':
        if (++depth > kMaxDepth) return Scan::Limit;
        break;
      case ')':
        if (depth > 0) --depth;
        break;
      case '{': {
        const std::size_t close = buffer.find('}', i + 1);
        if (close == std::string_view::npos) return Scan::Pass;
        std::string_view count = buffer.substr(i + 1, close - i - 1);
        if (!count.empty() && count.front() == '+') count.remove_prefix(1);
        if (count.empty()) return Scan::Protocol;
        std::uint64_t size = 0;
        for (const char d : count) {
          if (d < '0' || d > '9') return Scan::Protocol;
          if (size <= kMaxLiteral) size = size * 10 + static_cast<std::uint64_t>(d - '0');
        }
        if (size > kMaxLiteral) return Scan::Limit;
        if (buffer.size() - close - 1 < 2 || buffer[close + 1] != '\r' ||
            buffer[close + 2] != '\n') {
          return Scan::Protocol;
        }
        const std::size_t data = close + 3;
        if (buffer.size() - data <= size) return Scan::Pass;
        i = data + static_cast<std::size_t>(size);
        continue;
      }
      default:
        break;
    }
    ++i;
  }
  return Scan::Pass;
}

std::variant<Response, NeedMore, Malformed> parse_response(std::string_view buffer) {
  Parser p(buffer);
  Response out;
  switch (response(p, out)) {
    case Step::More:
      return NeedMore{.until = p.until()};
    case Step::Bad:
      return Malformed{};
    case Step::Ok:
      break;
  }
  if (!p.at_end()) return Malformed{};
  return out;
}

}  // namespace kova::integrations::mail::wire
