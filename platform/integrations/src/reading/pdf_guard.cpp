#include "pdf_guard.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace kova::integrations::documents::pdf {
namespace {

bool is_white(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}
bool is_delimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}

// ---- filters

std::string inflate(std::string_view data, std::size_t cap) {
  constexpr std::size_t kStep = 32768;
  std::string out;
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return out;
  std::size_t consumed = 0;
  while (out.size() <= cap) {
    if (stream.avail_in == 0) {
      if (consumed == data.size()) break;
      const std::size_t step = std::min(kStep, data.size() - consumed);
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + consumed));
      stream.avail_in = static_cast<uInt>(step);
      consumed += step;
    }
    const std::size_t had = out.size();
    const std::size_t room = std::min(kStep, cap + 1 - had);
    out.resize(had + room);
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + had);
    stream.avail_out = static_cast<uInt>(room);
    const int status = ::inflate(&stream, Z_NO_FLUSH);
    out.resize(had + room - stream.avail_out);
    if (status == Z_STREAM_END) break;
    if (status != Z_OK && status != Z_BUF_ERROR) break;
    if (status == Z_BUF_ERROR && stream.avail_in != 0 && stream.avail_out != 0) break;
  }
  inflateEnd(&stream);
  return out;
}

std::string lzw(std::string_view data, std::size_t cap, bool early_change) {
  // The table holds each code's last byte and the code before it; a code's
  // string is written back to front from the table.
  constexpr int kClear = 256;
  constexpr int kEnd = 257;
  std::vector<std::uint16_t> prefix(4096);
  std::vector<unsigned char> last(4096);
  std::vector<std::uint16_t> length(4096);
  for (int i = 0; i < 256; ++i) {
    last[i] = static_cast<unsigned char>(i);
    length[i] = 1;
  }
  std::string out;
  int next = 258;
  int width = 9;
  int previous = -1;
  std::uint32_t bits = 0;
  int held = 0;
  std::size_t at = 0;
  const int early = early_change ? 1 : 0;
  auto emit = [&](int code) {
    const std::size_t start = out.size();
    out.resize(start + length[code]);
    for (std::size_t i = start + length[code]; i > start;) {
      out[--i] = static_cast<char>(last[code]);
      code = prefix[code];
    }
  };
  while (out.size() <= cap) {
    while (held < width && at < data.size()) {
      bits = (bits << 8) | static_cast<unsigned char>(data[at++]);
      held += 8;
    }
    if (held < width) break;
    const int code = static_cast<int>((bits >> (held - width)) & ((1u << width) - 1));
    held -= width;
    if (code == kEnd) break;
    if (code == kClear) {
      next = 258;
      width = 9;
      previous = -1;
      continue;
    }
    if (previous < 0) {
      if (code > 255) break;
      emit(code);
      previous = code;
      continue;
    }
    unsigned char first;
    if (code < next) {
      int c = code;
      while (length[c] > 1) c = prefix[c];
      first = last[c];
    } else if (code == next) {
      int c = previous;
      while (length[c] > 1) c = prefix[c];
      first = last[c];
    } else {
      break;  // a code the table does not hold yet
    }
    if (next < 4096) {
      prefix[next] = static_cast<std::uint16_t>(previous);
      last[next] = first;
      length[next] = static_cast<std::uint16_t>(length[previous] + 1);
      ++next;
    }
    emit(code);
    previous = code;
    if (next + early >= (1 << width) && width < 12) ++width;
  }
  if (out.size() > cap + 1) out.resize(cap + 1);
  return out;
}

std::string run_length(std::string_view data, std::size_t cap) {
  std::string out;
  std::size_t at = 0;
  while (at < data.size() && out.size() <= cap) {
    const auto n = static_cast<unsigned char>(data[at++]);
    if (n == 128) break;
    if (n < 128) {
      const std::size_t count = std::min<std::size_t>(n + 1, data.size() - at);
      out.append(data.substr(at, count));
      at += count;
    } else {
      if (at == data.size()) break;
      out.append(257 - n, data[at++]);
    }
  }
  if (out.size() > cap + 1) out.resize(cap + 1);
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string ascii_hex(std::string_view data, std::size_t cap) {
  std::string out;
  int high = -1;
  for (const char c : data) {
    if (out.size() > cap || c == '>') break;
    if (is_white(c)) continue;
    const int value = hex_value(c);
    if (value < 0) break;
    if (high < 0) {
      high = value;
    } else {
      out.push_back(static_cast<char>((high << 4) | value));
      high = -1;
    }
  }
  if (high >= 0 && out.size() <= cap) out.push_back(static_cast<char>(high << 4));
  return out;
}

std::string ascii85(std::string_view data, std::size_t cap) {
  std::string out;
  std::array<std::uint32_t, 5> group{};
  int count = 0;
  auto flush = [&](int digits) {
    std::uint64_t value = 0;
    for (int i = 0; i < 5; ++i) value = value * 85 + (i < digits ? group[i] : 84);
    for (int i = 0; i < digits - 1; ++i) {
      out.push_back(static_cast<char>((value >> (24 - 8 * i)) & 0xFF));
    }
  };
  for (std::size_t i = 0; i < data.size() && out.size() <= cap; ++i) {
    const char c = data[i];
    if (is_white(c)) continue;
    if (c == '~') break;
    if (c == 'z' && count == 0) {
      out.append(4, '\0');
      continue;
    }
    if (c < '!' || c > 'u') break;
    group[count++] = static_cast<std::uint32_t>(c - '!');
    if (count == 5) {
      flush(5);
      count = 0;
    }
  }
  if (count > 1 && out.size() <= cap) flush(count);
  if (out.size() > cap + 1) out.resize(cap + 1);
  return out;
}

// ---- stream dictionaries

// A token of the dictionary's text: a name (its text after "/"), a
// delimiter ("<<", ">>", "[", "]") or any other word.
struct Token {
  enum class Type : std::uint8_t { Name, Open, Close, ArrayOpen, ArrayClose, Word, End } type;
  std::string_view text;
};

class Lexer {
 public:
  Lexer(std::string_view text, std::size_t at) : text_(text), at_(at) {}

  Token next() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (is_white(c)) {
        ++at_;
      } else if (c == '%') {
        while (at_ < text_.size() && text_[at_] != '\n' && text_[at_] != '\r') ++at_;
      } else {
        break;
      }
    }
    if (at_ >= text_.size()) return {Token::Type::End, {}};
    const char c = text_[at_];
    if (text_.substr(at_, 2) == "<<") return take(Token::Type::Open, 2);
    if (text_.substr(at_, 2) == ">>") return take(Token::Type::Close, 2);
    if (c == '[') return take(Token::Type::ArrayOpen, 1);
    if (c == ']') return take(Token::Type::ArrayClose, 1);
    if (c == '<') {  // a hex string
      const std::size_t end = text_.find('>', at_);
      return take(Token::Type::Word, end == std::string_view::npos ? text_.size() - at_ : end + 1 - at_);
    }
    if (c == '(') {  // a literal string, nested parentheses and escapes
      std::size_t i = at_ + 1;
      for (int depth = 1; i < text_.size() && depth > 0; ++i) {
        if (text_[i] == '\\') {
          ++i;
        } else if (text_[i] == '(') {
          ++depth;
        } else if (text_[i] == ')') {
          --depth;
        }
      }
      return take(Token::Type::Word, std::min(i, text_.size()) - at_);
    }
    std::size_t i = at_ + 1;
    while (i < text_.size() && !is_white(text_[i]) && !is_delimiter(text_[i])) ++i;
    if (c == '/') {
      const Token name{Token::Type::Name, text_.substr(at_ + 1, i - at_ - 1)};
      at_ = i;
      return name;
    }
    if (is_delimiter(c)) return take(Token::Type::Word, 1);
    return take(Token::Type::Word, i - at_);
  }

  [[nodiscard]] std::size_t at() const noexcept { return at_; }

 private:
  Token take(Token::Type type, std::size_t size) {
    const Token token{type, text_.substr(at_, size)};
    at_ += size;
    return token;
  }
  std::string_view text_;
  std::size_t at_;
};

bool is_number(std::string_view word) {
  return !word.empty() && std::ranges::all_of(word, [](char c) { return c >= '0' && c <= '9'; });
}

// Where the dictionary before the stream keyword at `keyword` begins ("<<"),
// or none when the keyword follows no dictionary that starts at or after
// `after` (the end of the stream before).
std::optional<std::size_t> dictionary_start(std::string_view bytes, std::size_t keyword,
                                            std::size_t after) {
  std::size_t end = keyword;
  while (end > after && is_white(bytes[end - 1])) --end;
  if (end < after + 2 || bytes.substr(end - 2, 2) != ">>") return std::nullopt;
  // Backwards over the nesting of "<<" and ">>", never past the stream
  // before, so that the walks together read each byte once at most; a
  // stream dictionary is small, so none looks further than 64 KiB back.
  const std::size_t floor = std::max(after, end > 65536 ? end - 65536 : 0);
  int depth = 0;
  for (std::size_t i = end; i >= floor + 2; --i) {
    const std::string_view pair = bytes.substr(i - 2, 2);
    if (pair == ">>") {
      ++depth;
      --i;
    } else if (pair == "<<") {
      if (--depth == 0) return i - 2;
      --i;
    }
  }
  return std::nullopt;
}

// The names of a filter value at the lexer's position: one name, an array
// of names or a reference to an object holding either. A reference is
// looked up through the whole file, so a document has `lookups` of them
// followed at most, each through a few references.
std::vector<std::string_view> filter_names(std::string_view bytes, Lexer lexer, int& lookups,
                                           int hops = 0) {
  std::vector<std::string_view> names;
  const Token first = lexer.next();
  if (first.type == Token::Type::Name) {
    names.push_back(first.text);
  } else if (first.type == Token::Type::ArrayOpen) {
    for (Token t = lexer.next(); t.type == Token::Type::Name; t = lexer.next()) {
      names.push_back(t.text);
    }
  } else if (first.type == Token::Type::Word && is_number(first.text) && hops < 4 &&
             lookups > 0) {
    --lookups;
    const Token generation = lexer.next();
    const Token reference = lexer.next();
    if (!is_number(generation.text) || reference.text != "R") return names;
    const std::string header =
        std::string(first.text) + " " + std::string(generation.text) + " obj";
    for (std::size_t at = bytes.find(header); at != std::string_view::npos;
         at = bytes.find(header, at + 1)) {
      if (at > 0 && bytes[at - 1] >= '0' && bytes[at - 1] <= '9') continue;
      return filter_names(bytes, Lexer(bytes, at + header.size()), lookups, hops + 1);
    }
  }
  return names;
}

struct StreamFilters {
  std::vector<std::string_view> names;
  bool early_change = true;
};

// The filters the dictionary beginning at `start` names; it ends before the
// stream keyword at `keyword`.
StreamFilters filters_of(std::string_view bytes, std::size_t start, std::size_t keyword,
                         int& lookups) {
  StreamFilters out;
  Lexer lexer(bytes.substr(0, keyword), start);
  int depth = 0;
  bool expect_value = false;  // at depth 1, a key was read and its value is next
  std::string_view key;
  for (Token t = lexer.next(); t.type != Token::Type::End; t = lexer.next()) {
    if (t.type == Token::Type::Open) {
      ++depth;
      expect_value = false;
      continue;
    }
    if (t.type == Token::Type::Close) {
      if (--depth == 0) break;
      continue;
    }
    if (depth > 1 && t.type == Token::Type::Name && t.text == "EarlyChange") {
      const Token value = lexer.next();
      if (value.text == "0") out.early_change = false;
      continue;
    }
    if (depth != 1) continue;
    if (!expect_value) {
      if (t.type == Token::Type::Name) {
        key = t.text;
        if (key == "Filter") {
          // The value starts here: read it from a copy of the lexer.
          out.names = filter_names(bytes, lexer, lookups);
        }
        expect_value = true;
      }
      continue;
    }
    expect_value = false;
    if (t.type == Token::Type::ArrayOpen) {
      for (Token inner = lexer.next();
           inner.type != Token::Type::ArrayClose && inner.type != Token::Type::End;
           inner = lexer.next()) {
        if (inner.type == Token::Type::Open) {
          // A dictionary inside the array (decode parameters of a chain).
          for (int nested = 1; nested > 0;) {
            const Token d = lexer.next();
            if (d.type == Token::Type::End) break;
            if (d.type == Token::Type::Open) ++nested;
            if (d.type == Token::Type::Close) --nested;
            if (d.type == Token::Type::Name && d.text == "EarlyChange" && lexer.next().text == "0") {
              out.early_change = false;
            }
          }
        }
      }
    } else if (t.type == Token::Type::Word && is_number(t.text)) {
      // "N G R" takes three words; a plain number one.
      Lexer ahead = lexer;
      const Token generation = ahead.next();
      const Token reference = ahead.next();
      if (is_number(generation.text) && reference.text == "R") lexer = ahead;
    }
  }
  return out;
}

std::optional<Filter> filter_named(std::string_view name) {
  if (name == "FlateDecode" || name == "Fl") return Filter::Flate;
  if (name == "LZWDecode" || name == "LZW") return Filter::Lzw;
  if (name == "RunLengthDecode" || name == "RL") return Filter::RunLength;
  if (name == "ASCIIHexDecode" || name == "AHx") return Filter::AsciiHex;
  if (name == "ASCII85Decode" || name == "A85") return Filter::Ascii85;
  return std::nullopt;
}

}  // namespace

std::string decode(Filter filter, std::string_view data, std::size_t cap, bool early_change) {
  switch (filter) {
    case Filter::Flate:
      return inflate(data, cap);
    case Filter::Lzw:
      return lzw(data, cap, early_change);
    case Filter::RunLength:
      return run_length(data, cap);
    case Filter::AsciiHex:
      return ascii_hex(data, cap);
    case Filter::Ascii85:
      return ascii85(data, cap);
  }
  return {};
}

bool within_budget(std::string_view bytes, std::size_t budget) {
  std::size_t p = 0;
  std::size_t previous_end = 0;  // where the stream before ended
  int lookups = 64;              // references to filters followed
  while (bytes.size() >= p + 6) {
    const std::size_t at = bytes.find("stream", p);
    if (at == std::string_view::npos) break;
    const std::size_t after = at + 6;
    const bool keyword = at == 0 || bytes[at - 1] != 'd';
    if (!keyword || after >= bytes.size() || (bytes[after] != '\r' && bytes[after] != '\n')) {
      p = after;
      continue;
    }
    const std::size_t start =
        after +
        ((bytes[after] == '\r' && after + 1 < bytes.size() && bytes[after + 1] == '\n') ? 2 : 1);
    const std::size_t end = bytes.find("endstream", start);
    if (end == std::string_view::npos) break;
    p = end + 9;
    const std::size_t stream_before = std::exchange(previous_end, p);
    const std::string_view data = bytes.substr(start, end - start);
    if (data.empty()) continue;

    const auto dictionary = dictionary_start(bytes, at, stream_before);
    StreamFilters filters;
    if (dictionary) {
      filters = filters_of(bytes, *dictionary, at, lookups);
    } else {
      // No dictionary to read: taken as zlib data, as the extractor may
      // still find one where this walk did not.
      filters.names = {"FlateDecode"};
    }
    // Each stage decodes the one before it; an image's filter (or any
    // other) ends the chain, since the text extractor never decodes images.
    std::string stage;
    std::string_view input = data;
    bool decoded = false;
    for (const std::string_view name : filters.names) {
      const auto filter = filter_named(name);
      if (!filter) break;
      stage = decode(*filter, input, budget, filters.early_change);
      if (stage.size() > budget) return false;
      input = stage;
      decoded = true;
    }
    if (decoded) budget -= input.size();
  }
  return true;
}

}  // namespace kova::integrations::documents::pdf
