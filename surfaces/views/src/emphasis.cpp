// The inline markup of a line as rich text: CommonMark's inline syntax
// (emphasis by delimiter runs, code spans, backslash escapes, entity
// references, inline links and autolinks) with two-tilde strikethrough.
// Block syntax is never read, raw HTML stays literal text, and every line
// break and run of spaces stays as sent.
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/views/speech.h"

namespace kova::views {
namespace {

struct Node {
  enum class Kind : std::uint8_t { Text, Em, Strong, Strike, Code, Link, Break };
  Kind kind = Kind::Text;
  std::string text;  // Text, Code; Link: the address
  std::list<Node> children;
};
using Nodes = std::list<Node>;

Node make(Node::Kind kind, std::string text = {}) {
  return Node{.kind = kind, .text = std::move(text), .children = {}};
}
Node text_node(std::string text) {
  return make(Node::Kind::Text, std::move(text));
}

struct Delimiter {
  Nodes::iterator node;
  char c = 0;
  std::size_t count = 0;
  std::size_t original = 0;
  bool can_open = false;
  bool can_close = false;
};

struct Bracket {
  Nodes::iterator node;
  std::size_t delimiters = 0;  // the delimiter stack's size at the bracket
  bool active = true;
};

bool ascii_punctuation(char32_t c) noexcept {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}

// Unicode punctuation and symbols: outside ASCII, whatever is neither a
// letter, a digit nor white space.
bool punctuation(char32_t c) noexcept {
  if (c < 0x80) return ascii_punctuation(c);
  return !base::unicode::is_white_space(c) && !base::unicode::is_alphabetic(c) &&
         !base::unicode::is_numeric(c);
}

// The code point that ends before byte `end`; a line's edge reads as white
// space.
char32_t before(std::string_view text, std::size_t end) {
  if (end == 0) return U'\n';
  std::size_t start = end - 1;
  while (start > 0 && !base::utf8::is_char_boundary(text, start)) --start;
  return base::utf8::decode(text, start).scalar;
}

char32_t at(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return U'\n';
  return base::utf8::decode(text, pos).scalar;
}

bool space(char32_t c) noexcept {
  return base::unicode::is_white_space(c);
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  Nodes read() {
    while (pos_ < text_.size()) step();
    process_emphasis(0);
    return std::move(nodes_);
  }

 private:
  void literal(std::string_view part) {
    if (joins_ && !nodes_.empty()) {
      nodes_.back().text += part;
      return;
    }
    nodes_.push_back(text_node(std::string(part)));
    joins_ = true;
  }
  // A node of its own that later text never joins.
  Nodes::iterator separate(Node node) {
    nodes_.push_back(std::move(node));
    joins_ = false;
    return std::prev(nodes_.end());
  }

  void step() {
    const char c = text_[pos_];
    switch (c) {
      case '\\':
        return escape();
      case '`':
        return code_span();
      case '*':
      case '_':
      case '~':
        return delimiter_run(c);
      case '[':
        brackets_.push_back(Bracket{
            .node = separate(text_node("[")), .delimiters = delimiters_.size(), .active = true});
        ++pos_;
        return;
      case ']':
        return close_bracket();
      case '<':
        return autolink();
      case '&':
        return entity();
      case '\n':
        separate(make(Node::Kind::Break));
        ++pos_;
        return;
      default:
        break;
    }
    std::size_t end = pos_ + 1;
    while (end < text_.size() &&
           std::string_view("\\`*_~[]<&\n").find(text_[end]) == std::string_view::npos) {
      ++end;
    }
    literal(text_.substr(pos_, end - pos_));
    pos_ = end;
  }

  void escape() {
    if (pos_ + 1 < text_.size() && ascii_punctuation(static_cast<unsigned char>(text_[pos_ + 1]))) {
      literal(text_.substr(pos_ + 1, 1));
      pos_ += 2;
      return;
    }
    literal("\\");
    ++pos_;
  }

  void code_span() {
    std::size_t run = 0;
    while (pos_ + run < text_.size() && text_[pos_ + run] == '`') ++run;
    // The closing run is a run of exactly as many backticks.
    for (std::size_t i = pos_ + run; i < text_.size();) {
      if (text_[i] != '`') {
        ++i;
        continue;
      }
      std::size_t close = 0;
      while (i + close < text_.size() && text_[i + close] == '`') ++close;
      if (close == run) {
        std::string content(text_.substr(pos_ + run, i - pos_ - run));
        for (char& ch : content) {
          if (ch == '\n') ch = ' ';
        }
        if (content.size() >= 2 && content.front() == ' ' && content.back() == ' ' &&
            content.find_first_not_of(' ') != std::string::npos) {
          content = content.substr(1, content.size() - 2);
        }
        separate(make(Node::Kind::Code, std::move(content)));
        pos_ = i + close;
        return;
      }
      i += close;
    }
    literal(text_.substr(pos_, run));
    pos_ += run;
  }

  void delimiter_run(char c) {
    std::size_t run = 0;
    while (pos_ + run < text_.size() && text_[pos_ + run] == c) ++run;
    const char32_t prev = before(text_, pos_);
    const char32_t next = at(text_, pos_ + run);
    const bool left = !space(next) && (!punctuation(next) || space(prev) || punctuation(prev));
    const bool right = !space(prev) && (!punctuation(prev) || space(next) || punctuation(next));
    bool can_open = left;
    bool can_close = right;
    if (c == '_') {
      can_open = left && (!right || punctuation(prev));
      can_close = right && (!left || punctuation(next));
    }
    const Nodes::iterator node = separate(text_node(std::string(run, c)));
    // Strikethrough takes exactly two tildes.
    if ((can_open || can_close) && (c != '~' || run == 2)) {
      delimiters_.push_back(Delimiter{.node = node,
                                      .c = c,
                                      .count = run,
                                      .original = run,
                                      .can_open = can_open,
                                      .can_close = can_close});
    }
    pos_ += run;
  }

  void close_bracket() {
    if (brackets_.empty()) {
      literal("]");
      ++pos_;
      return;
    }
    const Bracket opener = brackets_.back();
    brackets_.pop_back();
    std::string address;
    std::size_t end = 0;
    if (!opener.active || !inline_link(pos_ + 1, address, end)) {
      literal("]");
      ++pos_;
      return;
    }
    process_emphasis(opener.delimiters);
    Node link = make(Node::Kind::Link, std::move(address));
    link.children.splice(link.children.end(), nodes_, std::next(opener.node), nodes_.end());
    nodes_.erase(opener.node);
    separate(std::move(link));
    // A link holds no link.
    for (Bracket& earlier : brackets_) earlier.active = false;
    pos_ = end;
  }

  void skip_spaces(std::size_t& i) const {
    while (i < text_.size() && (text_[i] == ' ' || text_[i] == '\t' || text_[i] == '\n')) ++i;
  }

  // Unescapes the backslash escapes of an address or a title.
  static std::string unescaped(std::string_view raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\\' && i + 1 < raw.size() &&
          ascii_punctuation(static_cast<unsigned char>(raw[i + 1]))) {
        ++i;
      }
      out += raw[i];
    }
    return out;
  }

  // "(address "title")" from `i`; `end` past the closing parenthesis.
  bool inline_link(std::size_t i, std::string& address, std::size_t& end) const {
    if (i >= text_.size() || text_[i] != '(') return false;
    ++i;
    skip_spaces(i);
    const std::size_t start = i;
    if (i < text_.size() && text_[i] == '<') {
      ++i;
      while (i < text_.size() && text_[i] != '>') {
        if (text_[i] == '\n' || text_[i] == '<') return false;
        if (text_[i] == '\\' && i + 1 < text_.size()) ++i;
        ++i;
      }
      if (i >= text_.size()) return false;
      address = unescaped(text_.substr(start + 1, i - start - 1));
      ++i;
    } else {
      int depth = 0;
      while (i < text_.size()) {
        const auto ch = static_cast<unsigned char>(text_[i]);
        if (ch <= ' ' || ch == 0x7f) break;
        if (ch == '\\' && i + 1 < text_.size() && ascii_punctuation(text_[i + 1])) {
          i += 2;
          continue;
        }
        if (ch == '(') ++depth;
        if (ch == ')') {
          if (depth == 0) break;
          --depth;
        }
        ++i;
      }
      if (depth != 0) return false;
      address = unescaped(text_.substr(start, i - start));
    }
    const std::size_t after_address = i;
    skip_spaces(i);
    if (i < text_.size() && i > after_address &&
        (text_[i] == '"' || text_[i] == '\'' || text_[i] == '(')) {
      const char close = text_[i] == '(' ? ')' : text_[i];
      ++i;
      while (i < text_.size() && text_[i] != close) {
        if (text_[i] == '\\' && i + 1 < text_.size()) ++i;
        ++i;
      }
      if (i >= text_.size()) return false;
      ++i;  // the title is read past, not shown
      skip_spaces(i);
    }
    if (i >= text_.size() || text_[i] != ')') return false;
    end = i + 1;
    return true;
  }

  void autolink() {
    const std::size_t close = text_.find('>', pos_ + 1);
    if (close != std::string_view::npos) {
      const std::string_view inner = text_.substr(pos_ + 1, close - pos_ - 1);
      if (uri(inner) || email(inner)) {
        const std::string address =
            uri(inner) ? std::string(inner) : "mailto:" + std::string(inner);
        Node link = make(Node::Kind::Link, address);
        link.children.push_back(text_node(std::string(inner)));
        separate(std::move(link));
        pos_ = close + 1;
        return;
      }
    }
    literal("<");
    ++pos_;
  }

  static bool ascii_letter(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }
  static bool ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }

  static bool uri(std::string_view s) {
    const std::size_t colon = s.find(':');
    if (colon == std::string_view::npos || colon < 2 || colon > 32 || !ascii_letter(s[0])) {
      return false;
    }
    for (std::size_t i = 1; i < colon; ++i) {
      if (!ascii_letter(s[i]) && !ascii_digit(s[i]) && s[i] != '+' && s[i] != '.' && s[i] != '-') {
        return false;
      }
    }
    for (const char ch : s.substr(colon + 1)) {
      const auto u = static_cast<unsigned char>(ch);
      if (u <= ' ' || u == 0x7f || ch == '<' || ch == '>') return false;
    }
    return true;
  }

  static bool email(std::string_view s) {
    const std::size_t at_sign = s.find('@');
    if (at_sign == std::string_view::npos || at_sign == 0 || at_sign + 1 >= s.size()) return false;
    for (const char ch : s.substr(0, at_sign)) {
      if (!ascii_letter(ch) && !ascii_digit(ch) &&
          std::string_view(".!#$%&'*+/=?^_`{|}~-").find(ch) == std::string_view::npos) {
        return false;
      }
    }
    std::string_view domain = s.substr(at_sign + 1);
    while (!domain.empty()) {
      const std::size_t dot = domain.find('.');
      const std::string_view label = domain.substr(0, dot);
      if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
        return false;
      }
      for (const char ch : label) {
        if (!ascii_letter(ch) && !ascii_digit(ch) && ch != '-') return false;
      }
      if (dot == std::string_view::npos) break;
      domain.remove_prefix(dot + 1);
      if (domain.empty()) return false;
    }
    return true;
  }

  static void append_utf8(std::string& out, char32_t c) {
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = base::utf8::kReplacement;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  // Numeric references and the few named ones a line may carry.
  void entity() {
    const std::size_t semi = text_.find(';', pos_ + 1);
    if (semi != std::string_view::npos && semi - pos_ <= 10) {
      const std::string_view name = text_.substr(pos_ + 1, semi - pos_ - 1);
      std::string decoded;
      if (name.size() >= 2 && name[0] == '#') {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        char32_t value = 0;
        bool ok = !digits.empty() && digits.size() <= (hex ? 6U : 7U);
        for (const char ch : digits) {
          if (ascii_digit(ch)) {
            value = value * (hex ? 16 : 10) + static_cast<char32_t>(ch - '0');
          } else if (hex && ((ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'))) {
            value = value * 16 + static_cast<char32_t>((ch | 0x20) - 'a' + 10);
          } else {
            ok = false;
            break;
          }
        }
        if (ok) append_utf8(decoded, value);
      } else {
        static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
            {"amp", "&"},   {"lt", "<"},        {"gt", ">"},     {"quot", "\""},
            {"apos", "'"},  {"nbsp", "\u00a0"}, {"laquo", "«"},  {"raquo", "»"},
            {"mdash", "—"}, {"ndash", "–"},     {"hellip", "…"}, {"copy", "©"}};
        for (const auto& [key, value] : kNamed) {
          if (name == key) decoded = value;
        }
      }
      if (!decoded.empty()) {
        literal(decoded);
        pos_ = semi + 1;
        return;
      }
    }
    literal("&");
    ++pos_;
  }

  // Matches the delimiters above `bottom` into emphasis, strong emphasis
  // and strikethrough, then drops them from the stack.
  void process_emphasis(std::size_t bottom) {
    std::size_t current = bottom;
    while (current < delimiters_.size()) {
      if (!delimiters_[current].can_close) {
        ++current;
        continue;
      }
      const Delimiter& closer = delimiters_[current];
      std::size_t opener = current;
      bool found = false;
      while (opener > bottom) {
        --opener;
        const Delimiter& o = delimiters_[opener];
        if (o.c != closer.c || !o.can_open) continue;
        if (closer.c == '~') {
          if (o.count != 2 || closer.count != 2) continue;
        } else if ((o.can_close || closer.can_open) && (o.original + closer.original) % 3 == 0 &&
                   !(o.original % 3 == 0 && closer.original % 3 == 0)) {
          continue;
        }
        found = true;
        break;
      }
      if (!found) {
        if (!closer.can_open) {
          delimiters_.erase(delimiters_.begin() + static_cast<std::ptrdiff_t>(current));
        } else {
          ++current;
        }
        continue;
      }
      Delimiter& o = delimiters_[opener];
      Delimiter& c = delimiters_[current];
      const std::size_t used = c.c == '~' ? 2 : (o.count >= 2 && c.count >= 2 ? 2 : 1);
      Node span = make(c.c == '~'  ? Node::Kind::Strike
                       : used == 2 ? Node::Kind::Strong
                                   : Node::Kind::Em);
      span.children.splice(span.children.end(), nodes_, std::next(o.node), c.node);
      nodes_.insert(c.node, std::move(span));
      o.count -= used;
      o.node->text.resize(o.count);
      c.count -= used;
      c.node->text.erase(0, used);
      // The delimiters between the two are inside the span now.
      delimiters_.erase(delimiters_.begin() + static_cast<std::ptrdiff_t>(opener) + 1,
                        delimiters_.begin() + static_cast<std::ptrdiff_t>(current));
      current = opener + 1;
      if (delimiters_[opener].count == 0) {
        nodes_.erase(delimiters_[opener].node);
        delimiters_.erase(delimiters_.begin() + static_cast<std::ptrdiff_t>(opener));
        --current;
      }
      if (delimiters_[current].count == 0) {
        nodes_.erase(delimiters_[current].node);
        delimiters_.erase(delimiters_.begin() + static_cast<std::ptrdiff_t>(current));
      }
    }
    delimiters_.resize(std::min(delimiters_.size(), bottom));
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  Nodes nodes_;
  // Whether literal text goes on joining the last node, a text of its own.
  bool joins_ = false;
  std::vector<Delimiter> delimiters_;
  std::vector<Bracket> brackets_;
};

// Escapes `text` for the rich text view. A space after a space or at a
// line's start is a fixed one, so that runs of spaces keep their width.
void escape_into(std::string& out, std::string_view text, bool& line_start) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case ' ':
        if (line_start || (!out.empty() && (out.back() == ' ' || out.ends_with("&nbsp;")))) {
          out += "&nbsp;";
        } else {
          out += ' ';
        }
        break;
      default:
        out += c;
    }
    line_start = false;
  }
}

void write(std::string& out, const Nodes& nodes, bool& line_start) {
  const auto wrapped = [&](std::string_view tag, const Nodes& inner) {
    out += "<" + std::string(tag) + ">";
    write(out, inner, line_start);
    out += "</" + std::string(tag) + ">";
  };
  for (const Node& node : nodes) {
    switch (node.kind) {
      case Node::Kind::Text:
        escape_into(out, node.text, line_start);
        break;
      case Node::Kind::Em:
        wrapped("i", node.children);
        break;
      case Node::Kind::Strong:
        wrapped("b", node.children);
        break;
      case Node::Kind::Strike:
        wrapped("s", node.children);
        break;
      case Node::Kind::Code:
        out += "<code>";
        escape_into(out, node.text, line_start);
        out += "</code>";
        break;
      case Node::Kind::Link: {
        out += "<a href=\"";
        bool no_start = false;
        escape_into(out, node.text, no_start);
        out += "\">";
        write(out, node.children, line_start);
        out += "</a>";
        break;
      }
      case Node::Kind::Break:
        out += "<br/>";
        line_start = true;
        break;
    }
  }
}

}  // namespace

std::string emphasis(std::string_view text) {
  const Nodes nodes = Reader(text).read();
  std::string out;
  bool line_start = true;
  write(out, nodes, line_start);
  return out;
}

}  // namespace kova::views
