// Lexer and parser of the script language: source text to a program body.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kova/base/try.h"
#include "kova/base/utf8.h"
#include "script_internal.h"

namespace kova::skills::script {
namespace {

enum class Tok : std::uint8_t { End, Ident, Int, Float, Str, Punct };

struct Token {
  Tok kind = Tok::End;
  std::string_view text;  // identifier or punctuation
  std::int64_t i = 0;
  double f = 0;
  std::string s;
  std::size_t offset = 0;
  bool reserved = false;  // an identifier that is a reserved word
  int precedence = 0;     // of a binary operator
};

Error parse_error(std::string message, std::size_t offset) {
  return Error{ErrorKind::Parse, message + " at byte " + std::to_string(offset)};
}

bool is_ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_ident_char(char c) {
  return is_ident_start(c) || is_digit(c);
}

// Longest first.
constexpr std::string_view kPunctuation[] = {"..=", "#{", "..", "==", "!=", "<=", ">=", "&&", "||",
                                             "+=",  "-=", "*=", "/=", "%=", "::", "=>", "+",  "-",
                                             "*",   "/",  "%",  "<",  ">",  "!",  "=",  "(",  ")",
                                             "[",   "]",  "{",  "}",  ",",  ";",  ":",  ".",  "&",
                                             "|",   "^",  "?",  "@",  "$",  "#",  "~"};

// Byte comparison in place, without a library call: the lexer and parser
// compare short texts at every token.
bool same(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

int precedence(std::string_view op) {
  if (same(op, "||")) return 1;
  if (same(op, "&&")) return 2;
  if (same(op, "==") || same(op, "!=")) return 3;
  if (same(op, "<") || same(op, "<=") || same(op, ">") || same(op, ">=")) return 4;
  if (same(op, "..") || same(op, "..=")) return 5;
  if (same(op, "+") || same(op, "-")) return 6;
  if (same(op, "*") || same(op, "/") || same(op, "%")) return 7;
  return 0;
}

Op binary_op(std::string_view op) {
  if (same(op, "+") || same(op, "+=")) return Op::Add;
  if (same(op, "-") || same(op, "-=")) return Op::Sub;
  if (same(op, "*") || same(op, "*=")) return Op::Mul;
  if (same(op, "/") || same(op, "/=")) return Op::Div;
  if (same(op, "%") || same(op, "%=")) return Op::Rem;
  if (same(op, "==")) return Op::Eq;
  if (same(op, "!=")) return Op::Ne;
  if (same(op, "<")) return Op::Lt;
  if (same(op, "<=")) return Op::Le;
  if (same(op, ">")) return Op::Gt;
  if (same(op, ">=")) return Op::Ge;
  return Op::None;
}

constexpr std::string_view kReserved[] = {
    "let",     "const",    "if",     "else",   "while",   "loop",      "for",        "in",
    "break",   "continue", "return", "fn",     "true",    "false",     "import",     "as",
    "export",  "switch",   "do",     "until",  "throw",   "try",       "catch",      "this",
    "private", "global",   "Fn",     "call",   "curry",   "is_shared", "is_def_var", "is_def_fn",
    "static",  "async",    "await",  "yield",  "match",   "case",      "public",     "protected",
    "new",     "use",      "with",   "module", "package", "super",     "thread",     "goto",
    "sync",    "spawn",    "go",     "shared", "var",     "void",      "null",       "nil",
    "default"};

bool is_reserved(std::string_view name) {
  for (std::string_view r : kReserved) {
    if (name[0] == r[0] && same(name, r)) return true;
  }
  return false;
}

class Lexer {
 public:
  explicit Lexer(std::string_view source) : src_(source) {}

  std::expected<std::vector<Token>, Error> run() {
    std::vector<Token> tokens;
    while (true) {
      if (auto skipped = skip_space(); !skipped) return std::unexpected(skipped.error());
      Token token;
      token.offset = pos_;
      if (pos_ >= src_.size()) {
        tokens.push_back(std::move(token));
        return tokens;
      }
      const char c = src_[pos_];
      if (is_ident_start(c)) {
        const std::size_t start = pos_;
        while (pos_ < src_.size() && is_ident_char(src_[pos_])) ++pos_;
        token.kind = Tok::Ident;
        token.text = src_.substr(start, pos_ - start);
        token.reserved = is_reserved(token.text);
        if (same(token.text, "eval"))
          return std::unexpected(parse_error("eval is disabled", start));
      } else if (is_digit(c)) {
        if (auto number = lex_number(token); !number) return std::unexpected(number.error());
      } else if (c == '"') {
        if (auto text = lex_string(token); !text) return std::unexpected(text.error());
      } else {
        bool found = false;
        for (std::string_view p : kPunctuation) {
          if (p[0] == c && same(src_.substr(pos_, p.size()), p)) {
            token.kind = Tok::Punct;
            token.text = p;
            token.precedence = precedence(p);
            pos_ += p.size();
            found = true;
            break;
          }
        }
        if (!found) return std::unexpected(parse_error("unexpected character", pos_));
      }
      tokens.push_back(std::move(token));
    }
  }

 private:
  std::expected<void, Error> skip_space() {
    while (pos_ < src_.size()) {
      const char c = src_[pos_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        ++pos_;
      } else if (at(pos_, '/', '/')) {
        while (pos_ < src_.size() && src_[pos_] != '\n') ++pos_;
      } else if (at(pos_, '/', '*')) {
        const std::size_t start = pos_;
        std::size_t level = 0;
        do {
          if (pos_ >= src_.size())
            return std::unexpected(parse_error("unterminated comment", start));
          if (at(pos_, '/', '*')) {
            ++level;
            pos_ += 2;
          } else if (at(pos_, '*', '/')) {
            --level;
            pos_ += 2;
          } else {
            ++pos_;
          }
        } while (level > 0);
      } else {
        break;
      }
    }
    return {};
  }

  std::expected<void, Error> lex_number(Token& token) {
    const std::size_t start = pos_;
    int base = 10;
    if (src_[pos_] == '0' && pos_ + 1 < src_.size() &&
        (src_[pos_ + 1] == 'x' || src_[pos_ + 1] == 'o' || src_[pos_ + 1] == 'b')) {
      base = src_[pos_ + 1] == 'x' ? 16 : src_[pos_ + 1] == 'o' ? 8 : 2;
      pos_ += 2;
    }
    std::string digits;
    bool is_float = false;
    auto take_digits = [&](bool hex) {
      while (pos_ < src_.size()) {
        const char d = src_[pos_];
        if (d == '_') {
          ++pos_;
        } else if (is_digit(d) || (hex && ((d >= 'a' && d <= 'f') || (d >= 'A' && d <= 'F')))) {
          digits += d;
          ++pos_;
        } else {
          break;
        }
      }
    };
    take_digits(base == 16);
    if (base == 10) {
      if (pos_ + 1 < src_.size() && src_[pos_] == '.' && is_digit(src_[pos_ + 1])) {
        is_float = true;
        digits += '.';
        ++pos_;
        take_digits(false);
      }
      if (pos_ < src_.size() && (src_[pos_] == 'e' || src_[pos_] == 'E')) {
        std::size_t p = pos_ + 1;
        if (p < src_.size() && (src_[p] == '+' || src_[p] == '-')) ++p;
        if (p < src_.size() && is_digit(src_[p])) {
          is_float = true;
          digits += 'e';
          digits.append(src_.substr(pos_ + 1, p - pos_ - 1));
          pos_ = p;
          take_digits(false);
        }
      }
    }
    if (pos_ < src_.size() && is_ident_char(src_[pos_])) {
      return std::unexpected(parse_error("malformed number", start));
    }
    if (digits.empty()) return std::unexpected(parse_error("malformed number", start));
    if (is_float) {
      token.kind = Tok::Float;
      char* end = nullptr;
      token.f = std::strtod(digits.c_str(), &end);
      if (!std::isfinite(token.f)) return std::unexpected(parse_error("number too large", start));
      return {};
    }
    token.kind = Tok::Int;
    const auto [ptr, ec] =
        std::from_chars(digits.data(), digits.data() + digits.size(), token.i, base);
    if (ec != std::errc() || ptr != digits.data() + digits.size()) {
      return std::unexpected(parse_error("integer out of range", start));
    }
    for (char d : digits) {
      if (base == 2 && d > '1') return std::unexpected(parse_error("malformed number", start));
      if (base == 8 && d > '7') return std::unexpected(parse_error("malformed number", start));
    }
    return {};
  }

  std::expected<void, Error> lex_string(Token& token) {
    const std::size_t start = pos_++;
    token.kind = Tok::Str;
    while (true) {
      if (pos_ >= src_.size() || src_[pos_] == '\n') {
        return std::unexpected(parse_error("unterminated string", start));
      }
      const char c = src_[pos_++];
      if (c == '"') return {};
      if (c != '\\') {
        token.s += c;
        continue;
      }
      if (pos_ >= src_.size()) return std::unexpected(parse_error("unterminated string", start));
      const char e = src_[pos_++];
      switch (e) {
        case 'n':
          token.s += '\n';
          break;
        case 't':
          token.s += '\t';
          break;
        case 'r':
          token.s += '\r';
          break;
        case '0':
          token.s += '\0';
          break;
        case '\\':
          token.s += '\\';
          break;
        case '"':
          token.s += '"';
          break;
        case '\'':
          token.s += '\'';
          break;
        case 'u':
          if (pos_ < src_.size() && src_[pos_] == '{') {
            const std::size_t close = src_.find('}', pos_);
            std::uint32_t code = 0;
            const char* first = src_.data() + pos_ + 1;
            const char* last = close == std::string_view::npos ? first : src_.data() + close;
            const auto [ptr, ec] = std::from_chars(first, last, code, 16);
            if (close == std::string_view::npos || close - pos_ < 2 || close - pos_ > 7 ||
                ec != std::errc() || ptr != last || code > 0x10FFFF ||
                (code >= 0xD800 && code <= 0xDFFF)) {
              return std::unexpected(parse_error("malformed escape", pos_));
            }
            pos_ = close + 1;
            base::utf8::append(token.s, static_cast<char32_t>(code));
            break;
          }
          [[fallthrough]];
        case 'x':
        case 'U': {
          const std::size_t count = e == 'x' ? 2 : e == 'u' ? 4 : 8;
          if (pos_ + count > src_.size()) {
            return std::unexpected(parse_error("malformed escape", pos_));
          }
          std::uint32_t code = 0;
          const auto [ptr, ec] =
              std::from_chars(src_.data() + pos_, src_.data() + pos_ + count, code, 16);
          if (ec != std::errc() || ptr != src_.data() + pos_ + count || code > 0x10FFFF ||
              (code >= 0xD800 && code <= 0xDFFF) || (e == 'x' && code > 0x7F)) {
            return std::unexpected(parse_error("malformed escape", pos_));
          }
          pos_ += count;
          base::utf8::append(token.s, static_cast<char32_t>(code));
          break;
        }
        default:
          return std::unexpected(parse_error("malformed escape", pos_ - 1));
      }
    }
  }

  // True when the two characters stand at `pos`.
  bool at(std::size_t pos, char first, char second) const {
    return pos + 1 < src_.size() && src_[pos] == first && src_[pos + 1] == second;
  }

  std::string_view src_;
  std::size_t pos_ = 0;
};

using Parsed = std::expected<Node, Error>;

class Parser {
 public:
  Parser(std::vector<Token> tokens, const ParseContext& context, Program::Body& body)
      : tokens_(std::move(tokens)), context_(context), body_(body) {
    limit_ = context.limits.max_expr_depth;
  }

  std::expected<void, Error> program() {
    body_.main.kind = NodeKind::Block;
    while (peek().kind != Tok::End) {
      if (is_word("fn")) {
        if (auto fn = function(); !fn) return std::unexpected(fn.error());
        continue;
      }
      auto statement = statement_with_end(false);
      if (!statement) return std::unexpected(statement.error());
      body_.main.kids.push_back(std::move(*statement));
    }
    return {};
  }

 private:
  const Token& peek(std::size_t ahead = 0) const {
    const std::size_t i = std::min(pos_ + ahead, tokens_.size() - 1);
    return tokens_[i];
  }
  const Token& next() {
    const Token& t = tokens_[pos_];
    if (pos_ + 1 < tokens_.size()) ++pos_;
    return t;
  }
  bool is_punct(std::string_view p, std::size_t ahead = 0) const {
    const Token& t = peek(ahead);
    return t.kind == Tok::Punct && same(t.text, p);
  }
  bool is_word(std::string_view w) const {
    return peek().kind == Tok::Ident && same(peek().text, w);
  }
  bool accept(std::string_view p) {
    if (!is_punct(p)) return false;
    next();
    return true;
  }
  std::expected<void, Error> expect(std::string_view p) {
    if (accept(p)) return {};
    return std::unexpected(parse_error("expected '" + std::string(p) + "'", peek().offset));
  }
  Error fail(std::string message) const { return parse_error(std::move(message), peek().offset); }

  std::expected<void, Error> enter() {
    if (++depth_ > limit_) return std::unexpected(fail("expression nested too deeply"));
    return {};
  }
  void leave(std::uint32_t levels = 1) { depth_ -= levels; }

  std::uint32_t intern(std::string_view name) {
    const auto [it, added] = symbol_ids_.try_emplace(
        std::string(name), static_cast<std::uint32_t>(body_.symbols.size()));
    if (added) body_.symbols.emplace_back(name);
    return it->second;
  }

  std::expected<std::uint32_t, Error> identifier(std::string_view what) {
    const Token& t = peek();
    if (t.kind != Tok::Ident || t.reserved) {
      return std::unexpected(fail("expected " + std::string(what)));
    }
    next();
    return intern(t.text);
  }

  std::expected<void, Error> function() {
    const std::size_t at = peek().offset;
    next();  // fn
    ScriptFunction fn;
    fn.name = TRY(identifier("a function name"));
    if (auto e = expect("("); !e) return e;
    if (!is_punct(")")) {
      do {
        auto param = identifier("a parameter name");
        if (!param) return std::unexpected(param.error());
        for (std::uint32_t p : fn.params) {
          if (p == *param) return std::unexpected(parse_error("duplicate parameter", at));
        }
        fn.params.push_back(*param);
      } while (accept(","));
    }
    if (auto e = expect(")"); !e) return e;
    for (const ScriptFunction& other : body_.functions) {
      if (other.name == fn.name && other.params.size() == fn.params.size()) {
        return std::unexpected(parse_error("function defined twice", at));
      }
    }
    const std::uint32_t saved_limit = limit_;
    const std::uint32_t saved_depth = depth_;
    const std::uint32_t saved_loops = loops_;
    limit_ = context_.limits.max_function_expr_depth;
    depth_ = 0;
    loops_ = 0;
    in_function_ = true;
    auto block_node = block();
    in_function_ = false;
    limit_ = saved_limit;
    depth_ = saved_depth;
    loops_ = saved_loops;
    if (!block_node) return std::unexpected(block_node.error());
    fn.body = std::move(*block_node);
    body_.functions.push_back(std::move(fn));
    return {};
  }

  static bool ends_with_block(const Node& node) {
    switch (node.kind) {
      case NodeKind::Block:
      case NodeKind::If:
      case NodeKind::While:
      case NodeKind::Loop:
      case NodeKind::For:
        return true;
      default:
        return false;
    }
  }

  // A statement and its terminating ';' where one is needed.
  Parsed statement_with_end(bool in_block) {
    auto node = statement();
    if (!node) return node;
    if (accept(";")) return node;
    if (ends_with_block(*node)) return node;
    if (peek().kind == Tok::End || (in_block && is_punct("}"))) return node;
    return std::unexpected(fail("expected ';'"));
  }

  Parsed statement() {
    if (auto e = enter(); !e) return std::unexpected(e.error());
    Parsed node = statement_inner();
    leave();
    return node;
  }

  Parsed statement_inner() {
    if (is_punct(";")) return Node{.kind = NodeKind::Block};
    if (is_word("fn")) return std::unexpected(fail("functions are defined only at the top level"));
    if (is_word("let") || is_word("const")) {
      const bool constant = same(peek().text, "const");
      next();
      Node node{.kind = NodeKind::Let, .flag = constant};
      node.sym = TRY(identifier("a variable name"));
      if (accept("=")) {
        node.kids.push_back(TRY(expression()));
      } else if (constant) {
        return std::unexpected(fail("a constant needs a value"));
      }
      return node;
    }
    if (is_word("while")) {
      next();
      Node node{.kind = NodeKind::While};
      node.kids.push_back(TRY(expression()));
      ++loops_;
      auto body = block();
      --loops_;
      node.kids.push_back(TRY(std::move(body)));
      return node;
    }
    if (is_word("loop")) {
      next();
      Node node{.kind = NodeKind::Loop};
      ++loops_;
      auto body = block();
      --loops_;
      node.kids.push_back(TRY(std::move(body)));
      return node;
    }
    if (is_word("for")) {
      next();
      Node node{.kind = NodeKind::For};
      node.sym = TRY(identifier("a loop variable"));
      if (!is_word("in")) return std::unexpected(fail("expected 'in'"));
      next();
      node.kids.push_back(TRY(expression()));
      ++loops_;
      auto body = block();
      --loops_;
      node.kids.push_back(TRY(std::move(body)));
      return node;
    }
    if (is_word("break") || is_word("continue")) {
      if (loops_ == 0) return std::unexpected(fail("break or continue outside a loop"));
      const bool is_break = same(peek().text, "break");
      next();
      return Node{.kind = is_break ? NodeKind::Break : NodeKind::Continue};
    }
    if (is_word("return")) {
      next();
      Node node{.kind = NodeKind::Return};
      if (!is_punct(";") && !is_punct("}") && peek().kind != Tok::End) {
        node.kids.push_back(TRY(expression()));
      }
      return node;
    }
    if (is_word("import")) {
      if (in_function_) return std::unexpected(fail("import inside a function"));
      next();
      Node node{.kind = NodeKind::Import};
      node.kids.push_back(TRY(expression()));
      if (is_word("as")) {
        next();
        node.sym = TRY(identifier("a module name"));
      }
      return node;
    }
    Node target = TRY(expression());
    std::string_view op;
    if (peek().kind == Tok::Punct) op = peek().text;
    if (same(op, "=") || same(op, "+=") || same(op, "-=") || same(op, "*=") || same(op, "/=") ||
        same(op, "%=")) {
      if (!is_place(target)) return std::unexpected(fail("cannot assign to this expression"));
      next();
      Node node{.kind = same(op, "=") ? NodeKind::Assign : NodeKind::OpAssign, .op = binary_op(op)};
      node.kids.push_back(std::move(target));
      node.kids.push_back(TRY(expression()));
      return node;
    }
    return target;
  }

  static bool is_place(const Node& node) {
    if (node.kind == NodeKind::Var) return true;
    if (node.kind == NodeKind::Index || node.kind == NodeKind::Property) {
      return is_place(node.kids[0]);
    }
    return false;
  }

  Parsed block() {
    if (auto e = expect("{"); !e) return std::unexpected(e.error());
    if (auto e = enter(); !e) return std::unexpected(e.error());
    Node node{.kind = NodeKind::Block};
    while (!is_punct("}")) {
      if (peek().kind == Tok::End) return std::unexpected(fail("expected '}'"));
      auto statement = statement_with_end(true);
      if (!statement) return statement;
      node.kids.push_back(std::move(*statement));
    }
    next();
    leave();
    return node;
  }

  Parsed expression() {
    if (auto e = enter(); !e) return std::unexpected(e.error());
    Parsed node = binary(1);
    leave();
    return node;
  }

  Parsed binary(int min_precedence) {
    Node left = TRY(unary());
    std::uint32_t chained = 0;
    while (peek().kind == Tok::Punct) {
      const std::string_view op = peek().text;
      const int prec = peek().precedence;
      if (prec == 0 || prec < min_precedence) break;
      next();
      if (auto e = enter(); !e) {
        leave(chained);
        return std::unexpected(e.error());
      }
      ++chained;
      auto right = binary(prec + 1);
      if (!right) {
        leave(chained);
        return right;
      }
      Node node;
      if (same(op, "&&")) {
        node.kind = NodeKind::And;
      } else if (same(op, "||")) {
        node.kind = NodeKind::Or;
      } else if (same(op, "..") || same(op, "..=")) {
        node.kind = NodeKind::Range;
        node.flag = same(op, "..=");
      } else {
        node.kind = NodeKind::Binary;
        node.op = binary_op(op);
      }
      node.kids.push_back(std::move(left));
      node.kids.push_back(std::move(*right));
      left = std::move(node);
      // Ranges and comparisons do not chain.
      if (prec == 3 || prec == 4 || prec == 5) {
        const int following = peek().kind == Tok::Punct ? peek().precedence : 0;
        if (following == prec) {
          leave(chained);
          return std::unexpected(fail("this operator does not chain"));
        }
      }
    }
    leave(chained);
    return left;
  }

  Parsed unary() {
    if (is_punct("-") || is_punct("!") || is_punct("+")) {
      const std::string_view op = next().text;
      if (auto e = enter(); !e) return std::unexpected(e.error());
      auto operand = unary();
      leave();
      if (!operand) return operand;
      // A negative literal folds, so the smallest integer can be written.
      if (same(op, "-") && operand->kind == NodeKind::Int) {
        operand->i = -operand->i;
        return operand;
      }
      if (same(op, "-") && operand->kind == NodeKind::Float) {
        operand->f = -operand->f;
        return operand;
      }
      Node node{.kind = NodeKind::Unary,
                .op = same(op, "-")   ? Op::Neg
                      : same(op, "!") ? Op::Not
                                      : Op::Plus};
      node.kids.push_back(std::move(*operand));
      return node;
    }
    return postfix();
  }

  std::expected<std::vector<Node>, Error> arguments() {
    std::vector<Node> args;
    if (auto e = expect("("); !e) return std::unexpected(e.error());
    if (!is_punct(")")) {
      do {
        if (is_punct(")")) break;
        auto arg = expression();
        if (!arg) return std::unexpected(arg.error());
        args.push_back(std::move(*arg));
      } while (accept(","));
    }
    if (auto e = expect(")"); !e) return std::unexpected(e.error());
    return args;
  }

  std::int32_t native(std::string_view name) const {
    const std::string key(name);
    if (const std::int32_t group = context_.builtins.find(key); group >= 0) return group;
    const std::int32_t group = context_.registered.find(key);
    if (group < 0) return -1;
    return static_cast<std::int32_t>(context_.builtins.groups.size()) + group;
  }

  Parsed postfix() {
    Node node = TRY(primary());
    std::uint32_t chained = 0;
    while (is_punct(".") || is_punct("[")) {
      if (auto e = enter(); !e) {
        leave(chained);
        return std::unexpected(e.error());
      }
      ++chained;
      if (accept("[")) {
        auto index = expression();
        if (!index) {
          leave(chained);
          return index;
        }
        if (auto e = expect("]"); !e) {
          leave(chained);
          return std::unexpected(e.error());
        }
        Node indexed{.kind = NodeKind::Index};
        indexed.kids.push_back(std::move(node));
        indexed.kids.push_back(std::move(*index));
        node = std::move(indexed);
        continue;
      }
      next();  // .
      const Token& name = peek();
      if (name.kind != Tok::Ident) {
        leave(chained);
        return std::unexpected(fail("expected a property or method name"));
      }
      next();
      if (is_punct("(")) {
        auto args = arguments();
        if (!args) {
          leave(chained);
          return std::unexpected(args.error());
        }
        Node call{
            .kind = NodeKind::MethodCall, .sym = intern(name.text), .target = native(name.text)};
        call.kids.push_back(std::move(node));
        for (Node& arg : *args) call.kids.push_back(std::move(arg));
        node = std::move(call);
      } else {
        Node property{.kind = NodeKind::Property, .s = std::string(name.text)};
        property.kids.push_back(std::move(node));
        node = std::move(property);
      }
    }
    leave(chained);
    return node;
  }

  Parsed primary() {
    const Token& t = peek();
    switch (t.kind) {
      case Tok::End:
        return std::unexpected(fail("unexpected end of script"));
      case Tok::Int:
        next();
        return Node{.kind = NodeKind::Int, .i = t.i};
      case Tok::Float:
        next();
        return Node{.kind = NodeKind::Float, .f = t.f};
      case Tok::Str:
        next();
        body_.strings.emplace_back(t.s);
        return Node{.kind = NodeKind::String,
                    .i = static_cast<std::int64_t>(body_.strings.size() - 1)};
      case Tok::Ident:
        return word();
      case Tok::Punct:
        break;
    }
    if (accept("(")) {
      if (accept(")")) return Node{.kind = NodeKind::Unit};
      Node inner = TRY(expression());
      if (auto e = expect(")"); !e) return std::unexpected(e.error());
      return inner;
    }
    if (is_punct("{")) return block();
    if (accept("[")) {
      Node node{.kind = NodeKind::ArrayLit};
      while (!is_punct("]")) {
        node.kids.push_back(TRY(expression()));
        if (!accept(",")) break;
      }
      if (auto e = expect("]"); !e) return std::unexpected(e.error());
      return node;
    }
    if (accept("#{")) {
      Node node{.kind = NodeKind::MapLit};
      while (!is_punct("}")) {
        const Token& key = peek();
        std::string name;
        if (key.kind == Tok::Ident) {
          name = std::string(key.text);
        } else if (key.kind == Tok::Str) {
          name = key.s;
        } else {
          return std::unexpected(fail("expected a property name"));
        }
        next();
        for (const std::string& other : node.keys) {
          if (other == name) return std::unexpected(fail("property given twice"));
        }
        if (auto e = expect(":"); !e) return std::unexpected(e.error());
        node.keys.push_back(std::move(name));
        node.kids.push_back(TRY(expression()));
        if (!accept(",")) break;
      }
      if (auto e = expect("}"); !e) return std::unexpected(e.error());
      return node;
    }
    return std::unexpected(fail("unexpected '" + std::string(t.text) + "'"));
  }

  Parsed word() {
    const Token& t = peek();
    if (same(t.text, "true") || same(t.text, "false")) {
      next();
      return Node{.kind = NodeKind::Bool, .flag = same(t.text, "true")};
    }
    if (same(t.text, "if")) return if_expression();
    if (t.reserved) return std::unexpected(fail("unexpected '" + std::string(t.text) + "'"));
    next();
    if (is_punct("(")) {
      Node call{.kind = NodeKind::Call, .sym = intern(t.text), .target = native(t.text)};
      auto args = arguments();
      if (!args) return std::unexpected(args.error());
      call.kids = std::move(*args);
      return call;
    }
    if (is_punct("::")) return std::unexpected(fail("modules are not available"));
    return Node{.kind = NodeKind::Var, .sym = intern(t.text)};
  }

  Parsed if_expression() {
    next();  // if
    Node node{.kind = NodeKind::If};
    node.kids.push_back(TRY(expression()));
    node.kids.push_back(TRY(block()));
    if (is_word("else")) {
      next();
      if (is_word("if")) {
        if (auto e = enter(); !e) return std::unexpected(e.error());
        auto chained = if_expression();
        leave();
        node.kids.push_back(TRY(std::move(chained)));
      } else {
        node.kids.push_back(TRY(block()));
      }
    }
    return node;
  }

  std::vector<Token> tokens_;
  std::size_t pos_ = 0;
  const ParseContext& context_;
  Program::Body& body_;
  std::unordered_map<std::string, std::uint32_t> symbol_ids_;
  std::uint32_t depth_ = 0;
  std::uint32_t limit_ = 0;
  std::uint32_t loops_ = 0;
  bool in_function_ = false;
};

}  // namespace

std::expected<std::unique_ptr<Program::Body>, Error> parse_program(std::string_view source,
                                                                   const ParseContext& context) {
  auto tokens = Lexer(source).run();
  if (!tokens) return std::unexpected(tokens.error());
  auto body = std::make_unique<Program::Body>();
  Parser parser(std::move(*tokens), context, *body);
  if (auto parsed = parser.program(); !parsed) return std::unexpected(parsed.error());
  return body;
}

}  // namespace kova::skills::script
