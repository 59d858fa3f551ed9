// Lexer and parser of the script language: source text to a program body.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kova/base/try.h"
#include "kova/base/utf8.h"
#include "script_internal.h"

namespace kova::skills::script {
namespace {

// A back-tick string is lexed as TemplateOpen, then its literal pieces as
// Str tokens and each `${...}` as InterpOpen, the expression's tokens and
// InterpClose, then TemplateClose.
enum class Tok : std::uint8_t {
  // Zero value of the enumeration and the default of `Token::kind`, so the untouched token that
  // `Lexer::tokens` pushes at the end of the source is already the End token.
  End,
  Ident,
  Int,
  Float,
  Str,
  Punct,
  TemplateOpen,
  TemplateClose,
  InterpOpen,
  InterpClose
};

// One lexed token. An identifier's `text` is a view into the source and a punctuation mark's a
// view into `kPunctuation`, so the source has to outlive the tokens. A string carries no text
// here, just its number, since its escapes have to be decoded into storage of its own.
struct Token {
  Tok kind = Tok::End;
  // For punctuation and reserved words their code (see `punct` and `word`
  // below), 0 for every other token: the parser tells the tokens it looks
  // for by one comparison.
  std::uint8_t code = 0;
  // Stays 0 for a token that is no binary operator, which is how `binary_chain` sees that an
  // expression has ended.
  std::uint8_t precedence = 0;  // of a binary operator
  std::string_view text;        // identifier or punctuation
  std::int64_t i = 0;           // an integer, or a string's number in the lexed strings
  double f = 0;
  std::size_t offset = 0;
};

// What the lexer gives: the tokens, then the texts of the string literals.
struct Lexed {
  std::vector<Token> tokens;
  // Indexed by `Token::i` of the Str tokens. The parser moves a text out when it reaches its
  // token, so an entry serves for one reading.
  std::vector<std::string> strings;
};

// The offset counts bytes from 0 at the start of the source, so a missing semicolon before the
// thirteenth byte reads "expected ';' at byte 12".
Error parse_error(std::string message, std::size_t offset) {
  return Error{ErrorKind::Parse, message + " at byte " + std::to_string(offset)};
}

// Longest first.
constexpr std::string_view kPunctuation[] = {
    "..=", "**=", "<<=", ">>=", "#{", "..", "==", "!=", "<=", ">=", "&&", "||", "+=",
    "-=",  "*=",  "/=",  "%=",  "&=", "|=", "^=", "::", "=>", "**", "<<", ">>", "+",
    "-",   "*",   "/",   "%",   "<",  ">",  "!",  "=",  "(",  ")",  "[",  "]",  "{",
    "}",   ",",   ";",   ":",   ".",  "&",  "|",  "^",  "?",  "@",  "$",  "#",  "~"};
// Also the highest punctuation code, since codes start at 1: 52 marks take the codes 1 to 52.
// Tables indexed by code therefore have one place more than this.
constexpr std::size_t kPunctuationCount = std::size(kPunctuation);

// The reserved words, and last "eval", which does not compile.
constexpr std::string_view kWords[] = {
    "let",     "const",    "if",     "else",   "while",   "loop",      "for",        "in",
    "break",   "continue", "return", "fn",     "true",    "false",     "import",     "as",
    "export",  "switch",   "do",     "until",  "throw",   "try",       "catch",      "this",
    "private", "global",   "Fn",     "call",   "curry",   "is_shared", "is_def_var", "is_def_fn",
    "static",  "async",    "await",  "yield",  "match",   "case",      "public",     "protected",
    "new",     "use",      "with",   "module", "package", "super",     "thread",     "goto",
    "sync",    "spawn",    "go",     "shared", "var",     "void",      "null",       "nil",
    "default", "eval"};
constexpr std::size_t kWordCount = std::size(kWords);
// Has to stay above `kPunctuationCount`, or a mark and a word would share a code and `text_of`
// would mix them up. With 58 words the codes run from 64 for "let" to 121 for "eval", within the
// byte that holds them.
constexpr std::uint8_t kFirstWord = 64;  // codes of words follow those of punctuation

// The code of punctuation or of a word. Where it must be a constant (as in
// `Code` below), any other text does not compile.
void not_punctuation_or_word() {}
// The code is the place in the list plus one, so that 0 is left to mean no code: "..=" gives 1 and
// "**=" gives 2.
constexpr std::uint8_t punct(std::string_view text) {
  for (std::size_t i = 0; i < kPunctuationCount; ++i) {
    if (kPunctuation[i] == text) return static_cast<std::uint8_t>(i + 1);
  }
  // This function is not constexpr, so reaching the call during constant evaluation stops the
  // build; that turns a misspelt mark into a compile error. At run time the call does nothing and
  // 0 is returned.
  not_punctuation_or_word();
  return 0;
}
constexpr std::uint8_t word(std::string_view text) {
  for (std::size_t i = 0; i < kWordCount; ++i) {
    if (kWords[i] == text) return static_cast<std::uint8_t>(kFirstWord + i);
  }
  not_punctuation_or_word();
  return 0;
}
constexpr std::uint8_t kEval = word("eval");
constexpr std::uint8_t kIn = word("in");

// The inverse of `punct` and `word`: 1 gives "..=" and 64 gives "let". REQUIRES: a code one of
// them returned, since 0 would index before the first mark.
constexpr std::string_view text_of(std::uint8_t code) {
  return code >= kFirstWord ? kWords[code - kFirstWord] : kPunctuation[code - 1];
}

// "in" (a word) binds between equality and the other comparisons.
constexpr int kEqualityPrecedence = 3;
// `a == b in c` is read as `a == (b in c)`, and `x in a < b` as `x in (a < b)`. Its place between
// the two neighbours is what matters here, so a change to either has to leave room for it.
constexpr int kInPrecedence = 4;
constexpr int kComparisonPrecedence = 5;
constexpr int kRangePrecedence = 6;
constexpr int kPowerPrecedence = 9;
// A higher number binds tighter, and 0 means the text is no binary operator. Logical and bitwise
// forms share a level. Shifts are the tightest, above even the power: `1 + 2 << 3` is read as `1 +
// (2 << 3)`.
constexpr int precedence(std::string_view op) {
  if (op == "||" || op == "|" || op == "^") return 1;
  if (op == "&&" || op == "&") return 2;
  if (op == "==" || op == "!=") return kEqualityPrecedence;
  if (op == "<" || op == "<=" || op == ">" || op == ">=") return kComparisonPrecedence;
  if (op == ".." || op == "..=") return kRangePrecedence;
  if (op == "+" || op == "-") return 7;
  if (op == "*" || op == "/" || op == "%") return 8;
  if (op == "**") return kPowerPrecedence;
  if (op == "<<" || op == ">>") return 10;
  return 0;
}

// By punctuation code.
constexpr auto kPrecedence = [] {
  std::array<std::uint8_t, kPunctuationCount + 1> table{};
  for (std::size_t i = 0; i < kPunctuationCount; ++i) {
    table[i + 1] = static_cast<std::uint8_t>(precedence(kPunctuation[i]));
  }
  return table;
}();

// For each first byte, the codes of the punctuation it may begin, in the
// order of the list (longest first).
constexpr auto kPunctuationByByte = [] {
  // The five places hold the codes followed by zeros that end the list. '<' needs four of them,
  // for "<<=", "<=", "<<" and "<". A sixth mark with the same first byte would read past the inner
  // array, which constant evaluation refuses to compile.
  std::array<std::array<std::uint8_t, 5>, 256> table{};
  for (std::size_t i = 0; i < kPunctuationCount; ++i) {
    auto& codes = table[static_cast<unsigned char>(kPunctuation[i][0])];
    std::size_t n = 0;
    while (codes[n] != 0) ++n;
    codes[n] = static_cast<std::uint8_t>(i + 1);
  }
  return table;
}();

// What a byte begins.
enum class Begins : std::uint8_t {
  // The table's default. Control bytes and bytes from 0x80 up keep it, so outside strings,
  // templates, character literals and comments they end in "unexpected character"; identifiers are
  // plain ASCII.
  Nothing,
  Space,
  Identifier,
  Number,
  String,
  Slash,
  Mark,
  Template,
  Character
};

// The order of the tests matters for '/', which also begins punctuation: it has to become Slash
// before the last test would make it a Mark, because `skip_space` looks for comments at Slash
// bytes alone.
constexpr auto kBegins = [] {
  std::array<Begins, 256> table{};
  for (int c = 0; c < 256; ++c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
      table[c] = Begins::Identifier;
    } else if (c >= '0' && c <= '9') {
      table[c] = Begins::Number;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      table[c] = Begins::Space;
    } else if (c == '"') {
      table[c] = Begins::String;
    } else if (c == '/') {
      table[c] = Begins::Slash;
    } else if (c == '`') {
      table[c] = Begins::Template;
    } else if (c == '\'') {
      table[c] = Begins::Character;
    } else if (kPunctuationByByte[c][0] != 0) {
      table[c] = Begins::Mark;
    }
  }
  return table;
}();

// Bytes that go on an identifier, and bytes a string literal takes as
// they are.
constexpr auto kIdentifierByte = [] {
  // Digits count here although they cannot begin an identifier; `kBegins` decides about the first
  // byte, and this table about those after it.
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = kBegins[c] == Begins::Identifier || kBegins[c] == Begins::Number;
  }
  return table;
}();
// Bytes from 0x80 up are plain, so UTF-8 text in a literal is copied as it stands. A line feed is
// not, which is what keeps a double-quoted string on one line.
constexpr auto kPlainStringByte = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = c != '"' && c != '\\' && c != '\n';
  return table;
}();

// Words are found by a hash their bytes give as the lexer reads them, in
// a table where no two words share a place.
constexpr std::uint32_t kHashStart = 2166136261U;
// One FNV-1a step: xor with the byte, then multiply, wrapping modulo 2^32. `intern` builds its
// symbol hashes from the same step.
constexpr std::uint32_t hash_step(std::uint32_t hash, unsigned char c) {
  return (hash ^ c) * 16777619U;
}
// The product is cut to 32 bits and its top 8 are kept, giving 0 to 255, exactly the places of
// `kWordSlots`. The multiplier has no other duty than keeping the reserved words apart.
constexpr std::size_t word_slot(std::uint32_t hash) {
  return static_cast<std::uint32_t>(hash * 4985U) >> 24;
}
constexpr auto kWordSlots = [] {
  std::array<std::uint8_t, 256> table{};
  for (std::size_t i = 0; i < kWordCount; ++i) {
    std::uint32_t hash = kHashStart;
    for (char c : kWords[i]) hash = hash_step(hash, static_cast<unsigned char>(c));
    // A second word landing here would overwrite the first without a sign;
    // `every_word_has_its_slot` finds that out afterwards by counting.
    table[word_slot(hash)] = static_cast<std::uint8_t>(kFirstWord + i);
  }
  return table;
}();
// Codes are never 0, so the filled places equal the number of words exactly when no word overwrote
// another.
constexpr bool every_word_has_its_slot() {
  std::size_t used = 0;
  for (std::uint8_t code : kWordSlots) used += code != 0 ? 1 : 0;
  return used == kWordCount;
}
// Adding a word to `kWords` can trip this. Another multiplier in `word_slot` is enough to move the
// words to other places.
static_assert(every_word_has_its_slot(), "two reserved words share a slot: change the hash");

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_ident_char(char c) {
  return kIdentifierByte[static_cast<unsigned char>(c)];
}

// Byte comparison in place, without a library call: the lexer and parser
// compare short texts at every token.
bool same(std::string_view a, std::string_view b) {
  // The sizes are compared first because the loop below is bounded by `a` alone and would
  // otherwise run past the end of `b`.
  if (a.size() != b.size()) return false;
  const char* y = b.data();
  for (const char* x = a.data(); x != a.data() + a.size(); ++x, ++y) {
    if (*x != *y) return false;
  }
  return true;
}

// The lexer walks the source by pointer, and tells what a byte is by
// tables and switches: the fuzzing build traces every comparison of
// numbers at a cost, and one of pointers or a switch on a small value at
// almost none.
class Lexer {
 public:
  // The source is kept as a view and as two pointers to the same bytes; the position `pos_` serves
  // both, as `src_[pos_]` or `begin_ + pos_`. A lexer makes one pass, as nothing sets the position
  // back.
  explicit Lexer(std::string_view source)
      : src_(source), begin_(source.data()), end_(source.data() + source.size()) {}

  std::expected<Lexed, Error> run() {
    Lexed lexed;
    // A first guess of one token for four bytes, 33 for a source of 100 bytes. Denser sources just
    // make the vector grow.
    lexed.tokens.reserve(src_.size() / 4 + 8);
    if (auto lexed_all = tokens(lexed, false); !lexed_all) {
      return std::unexpected(lexed_all.error());
    }
    return lexed;
  }

 private:
  // A token told by its kind alone: its code and precedence stay 0, so no test for punctuation or
  // for an operator can match it.
  static Token marker(Tok kind, std::size_t offset) {
    Token token;
    token.kind = kind;
    token.offset = offset;
    return token;
  }

  // Back-tick strings nested in the expressions of others, at most.
  static constexpr std::size_t kMaxTemplateNesting = 16;

  // The tokens up to the end of the source, or inside an interpolation up
  // to the '}' that closes it (lexed as InterpClose).
  std::expected<void, Error> tokens(Lexed& lexed, bool interpolation) {
    // Braces opened by "{" or "#{" inside this interpolation and not yet closed. In `${ #{a: 1} }`
    // the map raises it to 1, the map's own "}" lowers it to 0, and the next "}" ends the
    // interpolation.
    std::size_t braces = 0;
    while (true) {
      // Comes before the offset is taken, so that the token, and an error about it, points to its
      // first byte and not to the space or comment before it.
      if (auto skipped = skip_space(); !skipped) return std::unexpected(skipped.error());
      Token token;
      token.offset = pos_;
      if (begin_ + pos_ == end_) {
        // The source ended inside `${...}`, so the surrounding back-tick string cannot have been
        // closed either. At the outer level the end is normal and gives the End token that the
        // parser relies on as the last one.
        if (interpolation) return std::unexpected(parse_error("unterminated string", pos_));
        lexed.tokens.push_back(token);
        return {};
      }
      switch (kBegins[byte(pos_)]) {
        case Begins::Template:
          if (auto text = lex_template(lexed); !text) return text;
          // `lex_template` has pushed a whole run of tokens itself; `continue` passes over the
          // push at the loop's end, which would add an empty token.
          continue;
        case Begins::Character:
          if (auto text = lex_character(token, lexed.strings); !text) return text;
          break;
        case Begins::Identifier:
          if (auto name = lex_identifier(token); !name) return std::unexpected(name.error());
          break;
        case Begins::Number:
          if (auto number = lex_number(token); !number) return std::unexpected(number.error());
          break;
        case Begins::String:
          if (auto text = lex_string(token, lexed.strings); !text) {
            return std::unexpected(text.error());
          }
          break;
        // A '/' that gets this far begins no comment, since `skip_space` has already consumed
        // those, so it can be lexed as "/" or "/=" like any other mark.
        case Begins::Slash:
        case Begins::Mark:
          if (!lex_punctuation(token)) {
            return std::unexpected(unexpected_character().error());
          }
          if (interpolation) {
            if (token.text == "{" || token.text == "#{") {
              ++braces;
            } else if (token.text == "}") {
              if (braces == 0) {
                // The closing "}" is handed on as InterpClose in place of a punctuation token, so
                // the parser cannot take it for the end of a block or map. The position is already
                // past it when the outer `lex_template` goes on.
                lexed.tokens.push_back(marker(Tok::InterpClose, token.offset));
                return {};
              }
              --braces;
            }
          }
          break;
        default:
          return std::unexpected(unexpected_character().error());
      }
      lexed.tokens.push_back(token);
    }
  }

  // A back-tick string: its text as it stands (a doubled back-tick for
  // one, a line end right after the opening back-tick dropped), and the
  // expressions of its `${...}`.
  [[gnu::noinline]] std::expected<void, Error> lex_template(Lexed& lexed) {
    // Kept for the errors below: an unterminated string is reported at its opening back-tick, not
    // at the end of the source.
    const std::size_t start = pos_++;
    // Bounds the recursion between `lex_template` and `tokens`: 16 strings may be open at once and
    // the 17th is refused. A failure ends the lexing, so the early returns need not lower the
    // count.
    if (++template_nesting_ > kMaxTemplateNesting) {
      return std::unexpected(parse_error("strings nested too deeply", start));
    }
    lexed.tokens.push_back(marker(Tok::TemplateOpen, start));
    if (pos_ < src_.size() && src_[pos_] == '\n') {
      ++pos_;
    } else if (at(pos_, '\r', '\n')) {
      pos_ += 2;
    }
    std::string text;
    // Ends the current literal piece: its text moves to the string list and a Str token takes its
    // number. The `clear` gives the moved-from text a known, empty state before more is appended.
    const auto piece = [&] {
      Token token = marker(Tok::Str, pos_);
      token.i = static_cast<std::int64_t>(lexed.strings.size());
      lexed.strings.push_back(std::move(text));
      lexed.tokens.push_back(token);
      text.clear();
    };
    while (true) {
      if (pos_ >= src_.size()) return std::unexpected(parse_error("unterminated string", start));
      const char c = src_[pos_];
      if (c == '`') {
        // A doubled back-tick has to be looked for before a single one is taken as the end, or the
        // string would close at the first of the pair.
        if (pos_ + 1 < src_.size() && src_[pos_ + 1] == '`') {
          text += '`';
          pos_ += 2;
          continue;
        }
        ++pos_;
        break;
      }
      if (at(pos_, '$', '{')) {
        // An empty piece is left out, so `${a}${b}` lexes to the two interpolations with no string
        // between them. A "$" without a "{" after it falls through to plain text.
        if (!text.empty()) piece();
        lexed.tokens.push_back(marker(Tok::InterpOpen, pos_));
        pos_ += 2;
        // Lexes the expression into the same token list and returns with the position just past
        // its "}". The text collected so far has been pushed by then, which keeps the tokens in
        // source order.
        if (auto inner = tokens(lexed, true); !inner) return inner;
        continue;
      }
      text += c;
      ++pos_;
    }
    if (!text.empty()) piece();
    lexed.tokens.push_back(marker(Tok::TemplateClose, pos_));
    --template_nesting_;
    return {};
  }

  // A character literal, one character with the escapes of a string, is
  // a string of that one character.
  [[gnu::noinline]] std::expected<void, Error> lex_character(Token& token,
                                                             std::vector<std::string>& strings) {
    const std::size_t start = pos_++;
    token.kind = Tok::Str;
    std::string text;
    // Refuses the empty literal, one cut by a line end and one at the end of the source, before
    // the byte is read.
    if (pos_ >= src_.size() || src_[pos_] == '\'' || src_[pos_] == '\n') {
      return std::unexpected(parse_error("malformed character", start));
    }
    if (src_[pos_] == '\\') {
      ++pos_;
      if (auto escaped = lex_escape(text); !escaped) return escaped;
    } else {
      // One character may be several bytes, so the length comes from decoding: an accented letter
      // encoded in two bytes is taken whole, and the closing quote is then expected right after
      // it.
      const std::size_t length = base::utf8::decode(src_, pos_).length;
      text.append(src_.substr(pos_, length));
      pos_ += length;
    }
    if (pos_ >= src_.size() || src_[pos_] != '\'') {
      return std::unexpected(parse_error("malformed character", start));
    }
    ++pos_;
    token.i = static_cast<std::int64_t>(strings.size());
    strings.push_back(std::move(text));
    return {};
  }

  unsigned char byte(std::size_t pos) const { return static_cast<unsigned char>(src_[pos]); }

  // Works on a local pointer and writes it back at the end. Around a block comment the two have to
  // be brought into step by hand, because `skip_block_comment` reads and moves `pos_`.
  std::expected<void, Error> skip_space() {
    const char* p = begin_ + pos_;
    while (p != end_) {
      switch (kBegins[static_cast<unsigned char>(*p)]) {
        case Begins::Space:
          ++p;
          continue;
        case Begins::Slash:
          // Stops at the line feed without taking it; the next round skips that as space. A
          // comment on the last line simply ends with the source.
          if (p + 1 != end_ && p[1] == '/') {
            while (p != end_ && *p != '\n') ++p;
            continue;
          }
          if (p + 1 != end_ && p[1] == '*') {
            pos_ = static_cast<std::size_t>(p - begin_);
            if (auto skipped = skip_block_comment(); !skipped) return skipped;
            p = begin_ + pos_;
            continue;
          }
          break;
        default:
          break;
      }
      // Reached by a `break` out of the switch, on a byte that is neither space nor the start of a
      // comment. The skipping cases use `continue`, which goes on with the loop instead.
      break;
    }
    pos_ = static_cast<std::size_t>(p - begin_);
    return {};
  }

  // REQUIRES: a "/*" at the position.
  [[gnu::noinline]] std::expected<void, Error> skip_block_comment() {
    const std::size_t start = pos_;
    std::size_t level = 0;
    do {
      if (pos_ >= src_.size()) return std::unexpected(parse_error("unterminated comment", start));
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
    return {};
  }

  std::expected<void, Error> lex_identifier(Token& token) {
    const char* const start = begin_ + pos_;
    const char* p = start;
    std::uint32_t hash = kHashStart;
    while (p != end_ && kIdentifierByte[static_cast<unsigned char>(*p)]) {
      hash = hash_step(hash, static_cast<unsigned char>(*p));
      ++p;
    }
    token.kind = Tok::Ident;
    token.text = std::string_view(start, static_cast<std::size_t>(p - start));
    pos_ = static_cast<std::size_t>(p - begin_);
    // Gives at most one candidate word. Other identifiers may hash to the same place, so the bytes
    // still have to be compared; an empty place settles it without a comparison.
    const std::uint8_t code = kWordSlots[word_slot(hash)];
    if (code != 0 && same(token.text, text_of(code))) {
      // Refused while lexing, so the word is an error wherever an identifier could stand, a
      // property name or an interpolation included. Within the text of a string or comment it
      // never comes here.
      if (code == kEval) return eval_disabled(token.offset);
      token.code = code;
      // The one word that is a binary operator; the other words keep precedence 0 and so end an
      // expression.
      if (code == kIn) token.precedence = kInPrecedence;
    }
    return {};
  }

  // False when no punctuation begins at the position.
  bool lex_punctuation(Token& token) {
    const char* const p = begin_ + pos_;
    const std::size_t left = static_cast<std::size_t>(end_ - p);
    // The codes for a byte come longest mark first, so the first match is the longest one: at
    // "..=" the three-byte mark is tried before ".." and ".".
    for (std::uint8_t code : kPunctuationByByte[static_cast<unsigned char>(*p)]) {
      if (code == 0) break;
      const std::string_view mark = kPunctuation[code - 1];
      // The length test has to come first, as the view built after it would otherwise reach past
      // the end of the source.
      if (mark.size() <= left && same(std::string_view(p, mark.size()), mark)) {
        token.kind = Tok::Punct;
        token.code = code;
        token.text = mark;
        token.precedence = kPrecedence[code];
        pos_ += mark.size();
        return true;
      }
    }
    return false;
  }

  // Numbers and strings build their text apart, out of line: the lexer's
  // own frame (allocated and poisoned under the address sanitizer at every
  // compile) keeps no text of its own.
  [[gnu::noinline]] std::expected<void, Error> lex_number(Token& token) {
    const std::size_t start = pos_;
    int base = 10;
    // The prefix letters are lower case. In `0X1F` just the "0" is taken as a decimal digit, and
    // the "X" after it then makes the number malformed.
    if (src_[pos_] == '0' && pos_ + 1 < src_.size() &&
        (src_[pos_ + 1] == 'x' || src_[pos_ + 1] == 'o' || src_[pos_ + 1] == 'b')) {
      base = src_[pos_ + 1] == 'x' ? 16 : src_[pos_ + 1] == 'o' ? 8 : 2;
      pos_ += 2;
    }
    std::string digits;
    bool is_float = false;
    // Collects digits without their underscores, so `1_000` gives "1000". Hexadecimal letters are
    // taken on request, since in a decimal number an "e" has to be left for the exponent.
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
      // A dot belongs to the number when a digit follows it. That leaves `1..5` as a range from 1
      // and `1.name` as a property of 1.
      if (pos_ + 1 < src_.size() && src_[pos_] == '.' && is_digit(src_[pos_ + 1])) {
        is_float = true;
        digits += '.';
        ++pos_;
        take_digits(false);
      }
      if (pos_ < src_.size() && (src_[pos_] == 'e' || src_[pos_] == 'E')) {
        // Looks ahead with a position of its own and commits it once a digit is found. In `2.5e-3`
        // the sign is copied too and the digits become "2.5e-3"; in `2e` nothing is taken, and the
        // check below refuses the "e" left behind.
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
    // A number must not run into a name: `12ab` is one malformed number instead of 12 followed by
    // an identifier.
    if (pos_ < src_.size() && is_ident_char(src_[pos_])) {
      return std::unexpected(parse_error("malformed number", start));
    }
    // Happens after a prefix with no digit behind it, as in `0x`. A decimal number has at least
    // the digit that led here.
    if (digits.empty()) return std::unexpected(parse_error("malformed number", start));
    if (is_float) {
      token.kind = Tok::Float;
      char* end = nullptr;
      token.f = std::strtod(digits.c_str(), &end);
      // A literal such as `1e999` converts to infinity and is refused. One too small for a double
      // stays finite and is accepted as what the conversion gives.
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

  [[gnu::noinline]] std::expected<void, Error> lex_string(Token& token,
                                                          std::vector<std::string>& strings) {
    // Steps past the opening quote and remembers it, so that an unterminated string is reported
    // where it begins.
    const std::size_t start = pos_++;
    token.kind = Tok::Str;
    std::string text;
    while (true) {
      // The bytes up to a quote, an escape or a line end, taken as they are.
      const char* const run = begin_ + pos_;
      const char* p = run;
      while (p != end_ && kPlainStringByte[static_cast<unsigned char>(*p)]) ++p;
      // Appends the whole plain run at once. An escape splits the literal into runs: `ab\ncd`
      // takes "ab", the line feed from `lex_escape`, then "cd".
      text.append(run, static_cast<std::size_t>(p - run));
      pos_ = static_cast<std::size_t>(p - begin_);
      if (p == end_ || *p == '\n') {
        return std::unexpected(parse_error("unterminated string", start));
      }
      ++pos_;
      if (*p == '"') {
        // The number is the list's size before the push, which is the index the text is about to
        // get.
        token.i = static_cast<std::int64_t>(strings.size());
        strings.push_back(std::move(text));
        return {};
      }
      // A backslash as the last byte is reported as an unterminated string here, before
      // `lex_escape` could call it a malformed escape.
      if (pos_ >= src_.size()) return std::unexpected(parse_error("unterminated string", start));
      if (auto escaped = lex_escape(text); !escaped) return escaped;
    }
  }

  // The escape after a backslash, appended to `text`.
  std::expected<void, Error> lex_escape(std::string& text) {
    {
      // Needed for `lex_character`, which comes here without testing for the end of the source;
      // `lex_string` has tested already.
      if (pos_ >= src_.size()) return std::unexpected(parse_error("malformed escape", pos_));
      const char e = src_[pos_++];
      switch (e) {
        case 'n':
          text += '\n';
          break;
        case 't':
          text += '\t';
          break;
        case 'r':
          text += '\r';
          break;
        case '0':
          text += '\0';
          break;
        case '\\':
          text += '\\';
          break;
        case '"':
          text += '"';
          break;
        case '\'':
          text += '\'';
          break;
        case 'u':
          if (pos_ < src_.size() && src_[pos_] == '{') {
            const std::size_t close = src_.find('}', pos_);
            std::uint32_t code = 0;
            const char* first = src_.data() + pos_ + 1;
            // Without a closing brace the range is made empty, so the conversion reads nothing;
            // the check below then refuses the escape.
            const char* last = close == std::string_view::npos ? first : src_.data() + close;
            const auto [ptr, ec] = std::from_chars(first, last, code, 16);
            if (close == std::string_view::npos || close - pos_ < 2 || close - pos_ > 7 ||
                ec != std::errc() || ptr != last || code > 0x10FFFF ||
                (code >= 0xD800 && code <= 0xDFFF)) {
              return std::unexpected(parse_error("malformed escape", pos_));
            }
            pos_ = close + 1;
            base::utf8::append(text, static_cast<char32_t>(code));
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
          base::utf8::append(text, static_cast<char32_t>(code));
          break;
        }
        default:
          // The letter has been passed already, hence the step back to point at it.
          return std::unexpected(parse_error("malformed escape", pos_ - 1));
      }
    }
    return {};
  }

  // Its result type is that of `run`; the callers, which return another type, take just the error
  // out of it.
  [[gnu::noinline, gnu::cold]] std::expected<Lexed, Error> unexpected_character() const {
    return std::unexpected(parse_error("unexpected character", pos_));
  }
  [[gnu::noinline, gnu::cold]] static std::expected<void, Error> eval_disabled(std::size_t at) {
    return std::unexpected(parse_error("eval is disabled", at));
  }

  // True when the two characters stand at `pos`.
  bool at(std::size_t pos, char first, char second) const {
    // Tests the bounds itself, so it may be asked at the last byte or past the end, where it
    // answers false.
    return pos + 1 < src_.size() && src_[pos] == first && src_[pos + 1] == second;
  }

  std::string_view src_;
  const char* begin_;
  const char* end_;
  std::size_t pos_ = 0;
  std::size_t template_nesting_ = 0;
};

using Parsed = std::expected<Node, Error>;
using Done = std::expected<void, Error>;

// A punctuation mark or a word the parser looks for, coded when compiled.
struct Code {
  // Being consteval, it turns a misspelling in a call such as `accept("=>")` into a compile error,
  // and leaves a comparison with a constant byte at run time.
  consteval Code(const char* text)  // implicit: written as the text it stands for
      : value(code_of(text)) {}
  static consteval std::uint8_t code_of(std::string_view text) {
    // The marks are searched here first because calling `punct` with a word would stop the
    // compilation. What is no mark goes to `word`, which does stop it for an unknown text.
    for (std::size_t i = 0; i < kPunctuationCount; ++i) {
      if (kPunctuation[i] == text) return punct(text);
    }
    return word(text);
  }
  std::uint8_t value;
};

// The operator of a binary operator's code.
constexpr auto kBinaryOps = [] {
  // "&&", "||", ".." and "..=" are left out, and so keep `Op::None`: `binary_chain` gives them
  // node kinds of their own and asks for no operator.
  constexpr std::pair<std::string_view, Op> kOperators[] = {
      {"+", Op::Add},   {"-", Op::Sub},   {"*", Op::Mul},  {"/", Op::Div},  {"%", Op::Rem},
      {"==", Op::Eq},   {"!=", Op::Ne},   {"<", Op::Lt},   {"<=", Op::Le},  {">", Op::Gt},
      {">=", Op::Ge},   {"**", Op::Pow},  {"<<", Op::Shl}, {">>", Op::Shr}, {"&", Op::BitAnd},
      {"|", Op::BitOr}, {"^", Op::BitXor}};
  std::array<Op, kPunctuationCount + 1> table{};
  for (const auto& [text, op] : kOperators) table[punct(text)] = op;
  return table;
}();
Op binary_op(std::uint8_t code) {
  // The bound keeps word codes such as that of "in" from indexing past the table, which covers
  // punctuation alone.
  return code <= kPunctuationCount ? kBinaryOps[code] : Op::None;
}

// A node whose evaluation changes nothing: a variable or a literal.
bool is_pure(const Node& node) {
  // Used while parsing to choose the direct kinds, and by `mark_calls_that_borrow` afterwards. It
  // looks at the node's kind and at no kid, so it also works before the kid pointers are set.
  switch (node.kind) {
    case NodeKind::Var:
    case NodeKind::String:
    case NodeKind::Int:
    case NodeKind::Float:
    case NodeKind::Bool:
    case NodeKind::Unit:
      return true;
    default:
      return false;
  }
}

class Parser {
 public:
  // Takes over the tokens and strings, and keeps references to the context and body, which have to
  // outlive it. REQUIRES: at least the End token, as `last_` points at the final element. `token_`
  // and `last_` point into `tokens_`, so that vector must not change from here on.
  Parser(Lexed lexed, const ParseContext& context, Program::Body& body)
      : tokens_(std::move(lexed.tokens)),
        strings_(std::move(lexed.strings)),
        token_(tokens_.data()),
        last_(tokens_.data() + tokens_.size() - 1),
        context_(context),
        body_(body) {
    limit_ = context.limits.max_expr_depth;
    // Every node stands for at least one token of its own.
    body_.nodes.reserve(tokens_.size());
    pending_.reserve(32);
  }

  // Parses the whole source. Functions go to the body's function list and leave no node among the
  // statements; everything else becomes a kid of `main`, which turns into a ScopeBlock as soon as
  // one of its own statements is a declaration.
  std::expected<void, Error> program() {
    body_.main.kind = NodeKind::Block;
    Kids kids(*this);
    while (peek().kind != Tok::End) {
      if (is_word("fn")) {
        if (auto fn = function(); !fn) return std::unexpected(fn.error());
        continue;
      }
      // At the top level a "}" does not end a statement, so the flag is false: a ";", the end of
      // the script or a statement ending in a block is needed.
      auto statement = statement_with_end(false);
      if (!statement) return std::unexpected(statement.error());
      if (statement->kind == NodeKind::Let) body_.main.kind = NodeKind::ScopeBlock;
      kids.add(*statement);
    }
    body_.main.kids = kids.done();
    return {};
  }

 private:
  // The kids of a node in the making wait on the parser's stack of kids
  // past the mark this takes (nodes nest, so the stack grows and shrinks
  // in order); `done` moves them side by side into the program's nodes.
  class Kids {
   public:
    explicit Kids(Parser& parser)
        : pending_(parser.pending_), nodes_(parser.body_.nodes), mark_(pending_.size()) {}
    Kids(const Kids&) = delete;
    Kids& operator=(const Kids&) = delete;
    // Drops the kids collected so far when a step returns early on a failure. After `done` the
    // stack is already back at the mark and nothing is left to drop.
    ~Kids() { pending_.resize(mark_); }
    void add(const Node& node) { pending_.push_back(node); }
    // Moves the waiting kids behind the nodes already stored. With 10 nodes stored, a mark of 4
    // and 7 nodes waiting, the kids become nodes 10 to 12. Their own kids were stored earlier,
    // when each of them was finished, so the places they hold remain right.
    NodeKids done() {
      const NodeKids kids{static_cast<std::uint32_t>(nodes_.size()),
                          static_cast<std::uint32_t>(pending_.size() - mark_)};
      nodes_.insert(nodes_.end(), pending_.begin() + static_cast<std::ptrdiff_t>(mark_),
                    pending_.end());
      pending_.resize(mark_);
      return kids;
    }

   private:
    std::vector<Node>& pending_;
    std::vector<Node>& nodes_;
    std::size_t mark_;
  };

  // Kids known at once, moved into the program's nodes.
  NodeKids kids_of(const Node& only) {
    body_.nodes.push_back(only);
    return NodeKids{static_cast<std::uint32_t>(body_.nodes.size() - 1), 1};
  }
  NodeKids kids_of(const Node& first, const Node& second) {
    // REQUIRES: neither argument lives in `body_.nodes`, since this push may move the vector's
    // storage before the second argument is read. The callers pass local nodes.
    body_.nodes.push_back(first);
    body_.nodes.push_back(second);
    return NodeKids{static_cast<std::uint32_t>(body_.nodes.size() - 2), 2};
  }
  // Reaches the kid by its place. While parsing, the pointers in `NodeKids` are still null, so
  // `node.kids[0]` works only after `parse_program` has set them.
  const Node& first_kid(const Node& node) const { return body_.nodes[node.kids.first]; }

  // The tokens end with an End token, where the parser stays.
  const Token& peek() const { return *token_; }
  // Returns the token it passes. The reference stays good after later steps, because the token
  // vector no longer changes; on End it returns End again and again, so reading ahead cannot leave
  // the vector.
  const Token& next() {
    const Token& t = *token_;
    if (token_ != last_) ++token_;
    return t;
  }
  // No `Code` has the value 0, while strings, numbers, plain identifiers and markers do, so a
  // string literal that contains ";" cannot pass for the mark. `is_word` makes the same comparison
  // under a name that tells the reader what is sought.
  bool is_punct(Code p) const { return peek().code == p.value; }
  bool is_word(Code w) const { return peek().code == w.value; }
  bool accept(Code p) {
    if (!is_punct(p)) return false;
    next();
    return true;
  }
  // Failures are built out of line and wait in `error_` until a step
  // returns them by `failed`: the steps recurse for every nested node, and
  // under the address sanitizer every local of a frame (a failure's text,
  // an error on its way out) is allocated and poisoned at each call.
  bool expect(Code p) {
    // On false the failure waits in `error_`, and the caller has to return it with `failed`.
    if (accept(p)) return true;
    return refuse_missing(p.value);
  }
  [[gnu::noinline, gnu::cold]] bool refuse_missing(std::uint8_t code) {
    error_ = parse_error("expected '" + std::string(text_of(code)) + "'", peek().offset);
    return false;
  }
  [[gnu::noinline, gnu::cold]] Error fail(std::string message) const {
    return parse_error(std::move(message), peek().offset);
  }
  [[gnu::noinline, gnu::cold]] bool refuse(const char* message) {
    error_ = fail(message);
    return false;
  }
  // The failure waiting in `error_`, as the step's result.
  template <class R = Parsed>
  [[gnu::noinline, gnu::cold]] R failed() {
    // Moves the error out, so it may be called once for a failure, and only after a step such as
    // `expect`, `enter` or `refuse` has set one.
    return std::unexpected(std::move(error_));
  }
  template <class R = Parsed>
  [[gnu::noinline, gnu::cold]] R failure(const char* message) {
    refuse(message);
    return failed<R>();
  }
  // Sets `result` to a failure.
  [[gnu::noinline, gnu::cold]] void fail_into(Parsed& result, const char* message) {
    result = std::unexpected(fail(message));
  }
  // A token that begins nothing here.
  [[gnu::noinline, gnu::cold]] Parsed unexpected_token(const Token& t) {
    // REQUIRES: `t` is still the next token, because `fail` takes the offset from there. Numbers,
    // strings and markers have no text, so the quotes are empty for them.
    return std::unexpected(fail("unexpected '" + std::string(t.text) + "'"));
  }

  [[gnu::noinline, gnu::cold]] std::expected<std::uint32_t, Error> expected_name(
      std::string_view what) const {
    return std::unexpected(fail("expected " + std::string(what)));
  }

  // False past the nesting limit, the failure then set.
  bool enter() {
    // With a limit of 2 the third nested step is refused. There is no going back in this parser: a
    // failure ends the whole parse, so the paths that return early need no matching `leave`.
    if (++depth_ > limit_) [[unlikely]] {
      return refuse("expression nested too deeply");
    }
    return true;
  }
  void leave(std::uint32_t levels = 1) { depth_ -= levels; }

  // The symbol number of `name`, found in an open table of symbol numbers
  // by the hash of their names: a table of its own, so that a symbol costs
  // no memory of its own.
  std::uint32_t intern(std::string_view name) {
    // Keeps the table at most half full, so the search below always meets an empty slot and ends.
    // The first call makes 64 slots; a call made with 32 symbols needs 2 * 33 = 66 and doubles
    // them to 128.
    if (2 * (body_.symbols.size() + 1) > symbol_slots_.size()) grow_symbol_slots();
    const std::size_t mask = symbol_slots_.size() - 1;
    // Linear probing, wrapping round by the mask, which works because the table's size is a power
    // of two.
    for (std::size_t slot = symbol_hash(name) & mask;; slot = (slot + 1) & mask) {
      const std::uint32_t entry = symbol_slots_[slot];
      if (entry == 0) {
        // The symbol's number is the list's size before it is added; the slot keeps that plus one,
        // as 0 means empty.
        symbol_slots_[slot] = static_cast<std::uint32_t>(body_.symbols.size() + 1);
        body_.symbols.emplace_back(name);
        return entry_symbol(symbol_slots_[slot]);
      }
      // Different names may meet in one run of slots, so the text decides. The symbol list owns
      // copies of the names, independent of the source.
      if (same(body_.symbols[entry_symbol(entry)], name)) return entry_symbol(entry);
    }
  }
  // A slot holds a symbol's number plus one, 0 when empty.
  static std::uint32_t entry_symbol(std::uint32_t entry) { return entry - 1; }
  static std::size_t symbol_hash(std::string_view name) {
    std::uint32_t hash = kHashStart;
    for (char c : name) hash = hash_step(hash, static_cast<unsigned char>(c));
    return hash;
  }
  void grow_symbol_slots() {
    // Clears the slots and enters the symbols again, since their places depend on the size. They
    // are known to differ, so the first empty slot is taken without comparing texts.
    symbol_slots_.assign(symbol_slots_.empty() ? 64 : 2 * symbol_slots_.size(), 0);
    const std::size_t mask = symbol_slots_.size() - 1;
    for (std::uint32_t i = 0; i < body_.symbols.size(); ++i) {
      std::size_t slot = symbol_hash(body_.symbols[i]) & mask;
      while (symbol_slots_[slot] != 0) slot = (slot + 1) & mask;
      symbol_slots_[slot] = i + 1;
    }
  }

  std::expected<std::uint32_t, Error> identifier(std::string_view what) {
    const Token& t = peek();
    // Reserved words are identifiers with a code, and are refused here: `let while = 1` fails with
    // "expected a variable name".
    if (t.kind != Tok::Ident || t.code != 0) return expected_name(what);
    next();
    return intern(t.text);
  }

  [[gnu::noinline]] std::expected<void, Error> function() {
    // The place of the word "fn", used for both duplicate errors below.
    const std::size_t at = peek().offset;
    next();  // fn
    ScriptFunction fn;
    fn.name = TRY(identifier("a function name"));
    if (!expect("(")) return failed<Done>();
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
    if (!expect(")")) return failed<Done>();
    // Functions are told apart by name and count of parameters: `f(a)` and `f(a, b)` may both be
    // defined, a second `f(x)` may not.
    for (const ScriptFunction& other : body_.functions) {
      if (other.name == fn.name && other.params.size() == fn.params.size()) {
        return std::unexpected(parse_error("function defined twice", at));
      }
    }
    // The body is parsed with a depth of its own, counted from 0 against the function limit, and
    // outside any loop, so "break" cannot refer to a loop around it. The flag makes
    // `import_statement` refuse. The old values return before a failure is looked at.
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
    // Added after the body is parsed, so closures made inside the body come before it in the list
    // and their numbers stay valid.
    body_.functions.push_back(std::move(fn));
    return {};
  }

  // Statements of these kinds may be followed by another without ";". A `do` loop ends in its
  // condition and is not among them; neither is a declaration whose value happens to be a block.
  static bool ends_with_block(const Node& node) {
    switch (node.kind) {
      case NodeKind::Block:
      case NodeKind::ScopeBlock:
      case NodeKind::If:
      case NodeKind::While:
      case NodeKind::Loop:
      case NodeKind::For:
      case NodeKind::Switch:
        return true;
      default:
        return false;
    }
  }

  // A statement and its terminating ';' where one is needed. The common
  // steps keep the one result they return (see `failed`): each changes it
  // in place, so that no other result waits in their frames.
  Parsed statement_with_end(bool in_block) {
    // The ";" is tried before the kind is looked at, so an optional one after a block is consumed
    // too. The node does not record whether it was there: `{ 1; }` and `{ 1 }` give the same tree.
    Parsed node = statement();
    if (node && !accept(";") && !ends_with_block(*node) && peek().kind != Tok::End &&
        !(in_block && is_punct("}"))) {
      fail_into(node, "expected ';'");
    }
    return node;
  }

  Parsed statement() {
    // A statement costs a level of its own, on top of those its blocks and expressions take, so
    // nested blocks are bounded along with nested operators.
    if (!enter()) return failed();
    Parsed node = statement_inner();
    leave();
    return node;
  }

  [[gnu::noinline]] Parsed let_statement() {
    // Read before the word is passed. A plain `let` without a value leaves the node without kids,
    // while a constant has to have one.
    const bool constant = is_word("const");
    next();
    Node node{.kind = NodeKind::Let, .flag = constant};
    node.sym = TRY(identifier("a variable name"));
    if (accept("=")) {
      node.kids = kids_of(TRY(expression()));
    } else if (constant) {
      return failure("a constant needs a value");
    }
    return node;
  }

  // A loop's body, added to its kids.
  std::expected<void, Error> loop_body(Kids& kids) {
    // Raised just while the body is parsed: the condition of a `while` or `do`, and what a `for`
    // runs over, lie outside, so a "break" there does not count as inside this loop.
    ++loops_;
    auto body = block();
    --loops_;
    kids.add(TRY(std::move(body)));
    return {};
  }

  [[gnu::noinline]] Parsed while_statement() {
    next();
    Node node{.kind = NodeKind::While};
    Kids kids(*this);
    kids.add(TRY(expression()));
    TRY(loop_body(kids));
    node.kids = kids.done();
    return node;
  }

  [[gnu::noinline]] Parsed loop_statement() {
    next();
    Node node{.kind = NodeKind::Loop};
    Kids kids(*this);
    TRY(loop_body(kids));
    node.kids = kids.done();
    return node;
  }

  [[gnu::noinline]] Parsed for_statement() {
    next();
    Node node{.kind = NodeKind::For};
    node.sym = TRY(identifier("a loop variable"));
    // The variable is read as a bare name and not as an expression, so "in" is still the next
    // token here and is not taken as the operator of that precedence.
    if (!is_word("in")) return failure("expected 'in'");
    next();
    Kids kids(*this);
    kids.add(TRY(expression()));
    TRY(loop_body(kids));
    node.kids = kids.done();
    return node;
  }

  // `do { ... } while condition` or `do { ... } until condition`.
  [[gnu::noinline]] Parsed do_statement() {
    next();
    Node node{.kind = NodeKind::Do};
    Kids kids(*this);
    // The body comes first among the kids, the other way round than in a While node, following the
    // order in the source.
    TRY(loop_body(kids));
    if (is_word("until")) {
      node.flag = true;
    } else if (!is_word("while")) {
      return failure("expected 'while' or 'until'");
    }
    next();
    kids.add(TRY(expression()));
    node.kids = kids.done();
    return node;
  }

  [[gnu::noinline]] Parsed throw_statement() {
    next();
    Node node{.kind = NodeKind::Throw};
    // The value is optional and taken as missing when the statement visibly ends here; whatever
    // else follows has to parse as an expression. `return_statement` uses the same test.
    if (!is_punct(";") && !is_punct("}") && peek().kind != Tok::End) {
      node.kids = kids_of(TRY(expression()));
    }
    return node;
  }

  [[gnu::noinline]] Parsed jump_statement() {
    // `function` and `closure` set the count to 0 for their bodies, so a "break" in a closure
    // inside a loop is refused as well.
    if (loops_ == 0) return failure("break or continue outside a loop");
    const bool is_break = is_word("break");
    next();
    return Node{.kind = is_break ? NodeKind::Break : NodeKind::Continue};
  }

  [[gnu::noinline]] Parsed return_statement() {
    next();
    Node node{.kind = NodeKind::Return};
    if (!is_punct(";") && !is_punct("}") && peek().kind != Tok::End) {
      node.kids = kids_of(TRY(expression()));
    }
    return node;
  }

  [[gnu::noinline]] Parsed import_statement() {
    if (in_function_) return failure("import inside a function");
    next();
    Node node{.kind = NodeKind::Import};
    node.kids = kids_of(TRY(expression()));
    if (is_word("as")) {
      next();
      node.sym = TRY(identifier("a module name"));
    }
    return node;
  }

  Parsed statement_inner() {
    switch (peek().code) {
      case Code(";").value:
        // An empty statement becomes an empty block. The ";" is left in place, for
        // `statement_with_end` to accept.
        return Node{.kind = NodeKind::Block};
      case Code("fn").value:
        // `program` takes the top-level functions before any statement is tried, so the word gets
        // here from inside a block.
        return failure("functions are defined only at the top level");
      case Code("let").value:
      case Code("const").value:
        return let_statement();
      case Code("while").value:
        return while_statement();
      case Code("loop").value:
        return loop_statement();
      case Code("for").value:
        return for_statement();
      case Code("break").value:
      case Code("continue").value:
        return jump_statement();
      case Code("return").value:
        return return_statement();
      case Code("import").value:
        return import_statement();
      case Code("do").value:
        return do_statement();
      case Code("throw").value:
        return throw_statement();
      default:
        break;
    }
    // Whether this is an assignment is known only after the expression, so the target is first
    // parsed like any value and then checked by `assignment`. Assignments are statements and give
    // no value: in `a = b = 1` the second "=" is met where a ";" is expected.
    Parsed target = expression();
    if (!target) return target;
    switch (peek().code) {
      case Code("=").value:
        assignment(target, Op::None);
        break;
      case Code("+=").value:
        assignment(target, Op::Add);
        break;
      case Code("-=").value:
        assignment(target, Op::Sub);
        break;
      case Code("*=").value:
        assignment(target, Op::Mul);
        break;
      case Code("/=").value:
        assignment(target, Op::Div);
        break;
      case Code("%=").value:
        assignment(target, Op::Rem);
        break;
      case Code("**=").value:
        assignment(target, Op::Pow);
        break;
      case Code("<<=").value:
        assignment(target, Op::Shl);
        break;
      case Code(">>=").value:
        assignment(target, Op::Shr);
        break;
      case Code("&=").value:
        assignment(target, Op::BitAnd);
        break;
      case Code("|=").value:
        assignment(target, Op::BitOr);
        break;
      case Code("^=").value:
        assignment(target, Op::BitXor);
        break;
      default:
        break;
    }
    return target;
  }

  // Makes the parsed target the target of the assignment at the next token.
  [[gnu::noinline]] void assignment(Parsed& target, Op op) {
    // Tested before the value is parsed, so the error stands at the operator. `f(x) = 1` is
    // refused here, `a.b[0] = 1` is not.
    if (!is_place(*target)) return fail_into(target, "cannot assign to this expression");
    next();
    Node node{.kind = op == Op::None ? NodeKind::Assign : NodeKind::OpAssign, .op = op};
    Parsed value = expression();
    if (!value) {
      target = std::move(value);
      return;
    }
    node.kind = assignment_kind(node.kind, *target, *value);
    node.kids = kids_of(*target, *value);
    *target = node;
  }

  // A variable or a literal other than the unit (see DirectBinary).
  static bool is_direct(const Node& node) { return node.kind != NodeKind::Unit && is_pure(node); }

  // The kind of an assignment of `value` to `target` (see SetVariable).
  static NodeKind assignment_kind(NodeKind kind, const Node& target, const Node& value) {
    // Only plain variables qualify. `x = y` and `x = 1` become SetVariable and `x += 1`
    // UpdateVariable, but `x += y` stays OpAssign, as UpdateVariable promises a literal value. The
    // unit literal keeps the general kind in both.
    if (target.kind != NodeKind::Var) return kind;
    switch (value.kind) {
      case NodeKind::String:
      case NodeKind::Int:
      case NodeKind::Float:
      case NodeKind::Bool:
        return kind == NodeKind::Assign ? NodeKind::SetVariable : NodeKind::UpdateVariable;
      case NodeKind::Var:
        return kind == NodeKind::Assign ? NodeKind::SetVariable : kind;
      default:
        return kind;
    }
  }

  bool is_place(const Node& node) const {
    // Indexes and properties lead down to what they are taken from, and a variable has to stand at
    // the bottom: `a.b[0].c` is a place, `f().c` is not.
    if (node.kind == NodeKind::Var) return true;
    if (node.kind == NodeKind::Index || node.kind == NodeKind::Property) {
      return is_place(first_kid(node));
    }
    return false;
  }

  [[gnu::noinline]] Parsed block() {
    if (!expect("{")) return failed();
    if (!enter()) return failed();
    Node node{.kind = NodeKind::Block};
    Kids kids(*this);
    while (!is_punct("}")) {
      // Gives the message that names the missing brace; without it the end of the source would be
      // reported as an unexpected end inside a statement.
      if (peek().kind == Tok::End) return failure("expected '}'");
      // The flag lets the last statement of the block go without its ";".
      auto statement = statement_with_end(true);
      if (!statement) return statement;
      // Only a declaration among its own statements adds a variable to the
      // scope the block runs in (nested blocks, loops and calls drop
      // theirs): a block without one has nothing to drop at its end.
      if (statement->kind == NodeKind::Let) node.kind = NodeKind::ScopeBlock;
      kids.add(*statement);
    }
    next();
    leave();
    node.kids = kids.done();
    return node;
  }

  Parsed expression() {
    if (!enter()) return failed();
    // Precedence 1 is the lowest there is, so operators of every level are taken.
    Parsed node = binary(1);
    leave();
    return node;
  }

  Parsed binary(int min_precedence) {
    Parsed left = unary();
    // Many operands have no operator after them. Testing for one here spares those the call of
    // `binary_chain` and its larger frame.
    if (left && peek().precedence != 0 && peek().precedence >= min_precedence) {
      binary_chain(left, min_precedence);
    }
    return left;
  }

  // The operators that follow a parsed operand, joined onto it.
  [[gnu::noinline]] void binary_chain(Parsed& result, int min_precedence) {
    // Precedence climbing. For `1 + 2 * 3 - 4`, "+" (7) takes its right side with at least 8,
    // which gathers `2 * 3`; the sum becomes the new left side, and "-" joins 4 to it.
    Node left = *result;
    std::uint32_t chained = 0;
    while (peek().precedence != 0) {
      const std::uint8_t op = peek().code;
      const int prec = peek().precedence;
      if (prec < min_precedence) break;
      next();
      // Each operator puts the tree so far one level deeper on the left, so its level is held
      // until the chain ends. A long sum without any parentheses therefore counts against the
      // depth limit too.
      if (!enter()) {
        leave(chained);
        result = failed();
        return;
      }
      ++chained;
      // A power binds to the right.
      Parsed right = binary(prec == kPowerPrecedence ? prec : prec + 1);
      // Asking for one level more makes equal operators group to the left, `8 - 3 - 2` as `(8 - 3)
      // - 2`. The power asks for its own level again: `2 ** 3 ** 2` is `2 ** (3 ** 2)`.
      if (!right) {
        leave(chained);
        result = std::move(right);
        return;
      }
      Node node;
      switch (op) {
        case Code("&&").value:
          node.kind = NodeKind::And;
          break;
        case Code("||").value:
          node.kind = NodeKind::Or;
          break;
        case Code("..").value:
          node.kind = NodeKind::Range;
          break;
        case Code("..=").value:
          node.kind = NodeKind::Range;
          node.flag = true;
          break;
        case Code("in").value:
          // `x in c` asks `contains(c, x)`.
          node.kind = NodeKind::Call;
          // The sides change places, as the container is the first argument. The name is interned
          // and looked up like that of a written call, so the later marking of calls treats both
          // alike.
          node.sym = intern("contains");
          node.target = native("contains");
          node.kids = kids_of(*right, left);
          left = node;
          // Leaves out the steps after the switch, the test against chaining included: `a in b in
          // c` is read as `(a in b) in c`.
          continue;
        default:
          node.kind = NodeKind::Binary;
          node.op = binary_op(op);
          break;
      }
      // Logical operators and ranges keep their kinds; only an operator node is split into a
      // direct and a general form. For `a + 1` both sides qualify, for `a + b * 2` the right side
      // does not.
      if (node.kind == NodeKind::Binary && is_direct(left) && is_direct(*right)) {
        node.kind = NodeKind::DirectBinary;
      }
      node.kids = kids_of(left, *right);
      left = node;
      // Ranges and comparisons do not chain.
      if (prec == kEqualityPrecedence || prec == kComparisonPrecedence ||
          prec == kRangePrecedence) {
        // Compares levels, not operators: `a < b < c` and `a == b != c` are refused, while `a < b
        // == c` passes because its levels differ. Parentheses get round it, since their tokens
        // stand between the two operators.
        const int following = peek().precedence;
        if (following == prec) {
          leave(chained);
          return fail_into(result, "this operator does not chain");
        }
      }
    }
    leave(chained);
    *result = left;
  }

  Parsed unary() {
    switch (peek().code) {
      case Code("-").value:
        return prefixed(Op::Neg);
      case Code("!").value:
        return prefixed(Op::Not);
      case Code("+").value:
        return prefixed(Op::Plus);
      default:
        return postfix();
    }
  }

  // The operand of a prefix operator at the next token.
  [[gnu::noinline]] Parsed prefixed(Op op) {
    // The operand is another unary and not a binary expression, so a prefix binds tighter than any
    // binary operator and looser than a postfix: `-a * b` is `(-a) * b` and `-a.b` is `-(a.b)`.
    next();
    if (!enter()) return failed();
    auto operand = unary();
    leave();
    if (!operand) return operand;
    // A negative literal folds, so the smallest integer can be written.
    if (op == Op::Neg && operand->kind == NodeKind::Int) {
      // The result is a plain literal node, which lets `-5` count as a literal in `is_direct`,
      // `assignment_kind` and `switch_pattern`.
      operand->i = -operand->i;
      return operand;
    }
    if (op == Op::Neg && operand->kind == NodeKind::Float) {
      operand->f = -operand->f;
      return operand;
    }
    // Also the way of a leading "+", which does not fold: `+5` is an operator on a literal, so it
    // cannot be a switch pattern.
    Node node{.kind = NodeKind::Unary, .op = op};
    node.kids = kids_of(*operand);
    return node;
  }

  // The arguments of a call, added to its kids.
  std::expected<void, Error> arguments(Kids& kids) {
    if (!expect("(")) return failed<Done>();
    if (!is_punct(")")) {
      do {
        // Allows a comma after the last argument, as in `f(a, b,)`.
        if (is_punct(")")) break;
        auto arg = expression();
        if (!arg) return std::unexpected(arg.error());
        kids.add(*arg);
      } while (accept(","));
    }
    if (!expect(")")) return failed<Done>();
    return {};
  }

  std::int32_t native(std::string_view name) const {
    // Built-ins win over registered functions of the same name. Registered groups are numbered
    // after them: with 100 built-in groups, registered group 3 gets 103. A name found in neither
    // gives -1 and is no parse error, since a script function may be defined further down.
    if (const std::int32_t group = context_.builtins.find(name); group >= 0) return group;
    const std::int32_t group = context_.registered.find(name);
    if (group < 0) return -1;
    return static_cast<std::int32_t>(context_.builtins.groups.size()) + group;
  }

  Parsed postfix() {
    Parsed node = primary();
    if (node && (is_punct(".") || is_punct("["))) postfix_chain(node);
    return node;
  }

  // The indexes, properties and method calls that follow a parsed operand.
  [[gnu::noinline]] void postfix_chain(Parsed& result) {
    // Each link wraps the node before it, so `a.b[0].c` is a property of an index of a property of
    // `a`. As in `binary_chain`, the levels are held until the chain ends.
    Node node = *result;
    std::uint32_t chained = 0;
    while (is_punct(".") || is_punct("[")) {
      if (!enter()) {
        leave(chained);
        result = failed();
        return;
      }
      ++chained;
      if (accept("[")) {
        Parsed index = expression();
        if (!index) {
          leave(chained);
          result = std::move(index);
          return;
        }
        if (!expect("]")) {
          leave(chained);
          result = failed();
          return;
        }
        Node indexed{.kind = NodeKind::Index};
        indexed.kids = kids_of(node, *index);
        node = indexed;
        continue;
      }
      next();  // .
      const Token& name = peek();
      // Tests the kind and not the code, so reserved words may follow a dot, as in `m.default` or
      // `f.call(1)`.
      if (name.kind != Tok::Ident) {
        leave(chained);
        return fail_into(result, "expected a property or method name");
      }
      next();
      if (is_punct("(")) {
        Kids kids(*this);
        // The receiver counts as an argument from here on: `x.f(1)` has two kids, and is compared
        // with script functions of two parameters.
        kids.add(node);  // the receiver
        if (auto args = arguments(kids); !args) {
          leave(chained);
          result = std::unexpected(std::move(args.error()));
          return;
        }
        Node call{
            .kind = NodeKind::MethodCall, .sym = intern(name.text), .target = native(name.text)};
        call.kids = kids.done();
        node = call;
      } else {
        Node property{.kind = NodeKind::Property, .sym = intern(name.text)};
        property.kids = kids_of(node);
        node = property;
      }
    }
    leave(chained);
    *result = node;
  }

  Parsed primary() {
    const Token& t = peek();
    switch (t.kind) {
      case Tok::End:
        return failure("unexpected end of script");
      case Tok::Int:
        next();
        return Node{.kind = NodeKind::Int, .i = t.i};
      case Tok::Float:
        next();
        return Node{.kind = NodeKind::Float, .f = t.f};
      case Tok::Str:
        next();
        // The text is moved out, which works because no token is parsed twice. The node gets a
        // number in the program's own list; it can differ from the token's, as map keys leave the
        // lexed strings without entering that list.
        body_.strings.emplace_back(std::move(strings_[static_cast<std::size_t>(t.i)]));
        return Node{.kind = NodeKind::String,
                    .i = static_cast<std::int64_t>(body_.strings.size() - 1)};
      case Tok::Ident:
        return word();
      case Tok::TemplateOpen:
        return template_string();
      case Tok::Punct:
        break;
      // Interpolation marks and the end of a template begin no operand, so an empty `${}` is
      // refused here.
      default:
        return unexpected_token(t);
    }
    switch (t.code) {
      case Code("(").value:
        return parenthesized();
      case Code("{").value:
        return block();
      case Code("[").value:
        return array_literal();
      case Code("#{").value:
        return map_literal();
      case Code("|").value:
      // The lexer joins two bars into one token, so a closure without parameters begins with "||".
      case Code("||").value:
        return closure();
      default:
        return unexpected_token(t);
    }
  }

  // The rarer operands, out of line so that the common ones keep a small frame.
  [[gnu::noinline]] Parsed parenthesized() {
    next();  // (
    // Empty parentheses are the unit value. Others leave no node of their own, so `(a)` is the
    // same variable node as `a` and may still be assigned to.
    if (accept(")")) return Node{.kind = NodeKind::Unit};
    Node inner = TRY(expression());
    if (!expect(")")) return failed();
    return inner;
  }

  [[gnu::noinline]] Parsed array_literal() {
    next();  // [
    Node node{.kind = NodeKind::ArrayLit};
    Kids kids(*this);
    while (!is_punct("]")) {
      kids.add(TRY(expression()));
      // After a comma the loop looks for the bracket again, which allows one comma after the last
      // element.
      if (!accept(",")) break;
    }
    if (!expect("]")) return failed();
    node.kids = kids.done();
    return node;
  }

  [[gnu::noinline]] Parsed map_literal() {
    next();  // #{
    Node node{.kind = NodeKind::MapLit};
    Kids kids(*this);
    // The keys wait past a mark as the kids do (a value may hold a map).
    const std::size_t keys_mark = pending_keys_.size();
    const auto drop_keys = [&] { pending_keys_.resize(keys_mark); };
    while (!is_punct("}")) {
      const Token& key = peek();
      std::string name;
      // Any identifier may be a key, reserved words included, since its code is not looked at.
      if (key.kind == Tok::Ident) {
        name = std::string(key.text);
      } else if (key.kind == Tok::Str) {
        name = std::move(strings_[static_cast<std::size_t>(key.i)]);
      } else {
        drop_keys();
        return failure("expected a property name");
      }
      next();
      // Starts at this literal's mark, so keys of the maps around it do not count. Bare and quoted
      // keys are compared as text: `#{a: 1, "a": 2}` is refused.
      for (std::size_t k = keys_mark; k < pending_keys_.size(); ++k) {
        if (pending_keys_[k] == name) {
          drop_keys();
          return failure("property given twice");
        }
      }
      if (!expect(":")) {
        drop_keys();
        return failed();
      }
      pending_keys_.push_back(std::move(name));
      auto value = expression();
      if (!value) {
        drop_keys();
        return value;
      }
      kids.add(*value);
      if (!accept(",")) break;
    }
    if (!expect("}")) {
      drop_keys();
      return failed();
    }
    // Taken after the values are parsed: maps among them have stored their keys by now, so this
    // literal's keys follow one another without a gap, and key `i + k` belongs to kid `k`.
    node.i = static_cast<std::int64_t>(body_.map_keys.size());
    // Has to come before the loop that moves the keys away, because it sorts by their text.
    place_keys(keys_mark);
    for (std::size_t k = keys_mark; k < pending_keys_.size(); ++k) {
      body_.map_keys.push_back(std::move(pending_keys_[k]));
    }
    drop_keys();
    node.kids = kids.done();
    return node;
  }

  // Gives each pending key from `mark` on its place in byte order among
  // them, beside the keys in the program: a map literal's entries are then
  // placed without sorting them at every evaluation.
  void place_keys(std::size_t mark) {
    const std::size_t count = pending_keys_.size() - mark;
    // Sorts numbers instead of the keys. For the keys c, a, b the order becomes 1, 2, 0, and the
    // places written are 2 for c, 0 for a and 1 for b. Keys are distinct within a literal, so
    // there are no ties.
    key_order_.resize(count);
    for (std::size_t k = 0; k < count; ++k) key_order_[k] = static_cast<std::uint32_t>(k);
    const std::string* const keys = pending_keys_.data() + mark;
    std::sort(key_order_.begin(), key_order_.end(),
              [keys](std::uint32_t x, std::uint32_t y) { return keys[x] < keys[y]; });
    // `map_places` and `map_keys` grow by the same count for every literal, so this start equals
    // the `i` its node was given.
    const std::size_t first = body_.map_places.size();
    body_.map_places.resize(first + count);
    for (std::size_t place = 0; place < count; ++place) {
      body_.map_places[first + key_order_[place]] = static_cast<std::uint32_t>(place);
    }
  }

  Parsed word() {
    const Token& t = peek();
    switch (t.code) {
      case Code("true").value:
        next();
        return Node{.kind = NodeKind::Bool, .flag = true};
      case Code("false").value:
        next();
        return Node{.kind = NodeKind::Bool, .flag = false};
      case Code("if").value:
        return if_expression();
      case Code("switch").value:
        return switch_expression();
      case Code("Fn").value:
      case Code("call").value:
      case Code("is_def_fn").value:
        next();
        // These three words are reserved, so they cannot name a variable or function, and are
        // accepted in one form alone: with arguments right after them.
        if (!is_punct("(")) return failure("expected '('");
        return call(t);
      // Code 0 is an ordinary identifier; reserved words without a case here cannot begin an
      // operand.
      case 0:
        break;
      default:
        return unexpected_token(t);
    }
    next();
    if (is_punct("(")) return call(t);
    if (is_punct("::")) return failure("modules are not available");
    return Node{.kind = NodeKind::Var, .sym = intern(t.text)};
  }

  // A call of the function named by `name`, the token before the next.
  [[gnu::noinline]] Parsed call(const Token& name) {
    // The target may be -1 at this point. Script functions are not looked up while parsing, so a
    // call may come before the definition it means.
    Node node{.kind = NodeKind::Call, .sym = intern(name.text), .target = native(name.text)};
    Kids kids(*this);
    if (auto args = arguments(kids); !args) return std::unexpected(args.error());
    node.kids = kids.done();
    return node;
  }

  [[gnu::noinline]] Parsed template_string() {
    next();
    Node node{.kind = NodeKind::Template};
    Kids kids(*this);
    while (peek().kind != Tok::TemplateClose) {
      if (peek().kind == Tok::Str) {
        // Goes through `primary`, which moves the piece into the program's strings like any
        // literal.
        kids.add(TRY(primary()));
        continue;
      }
      if (peek().kind != Tok::InterpOpen) return unexpected_token(peek());
      next();
      kids.add(TRY(expression()));
      // An interpolation holds exactly one expression; in `${a b}` the second name is met here.
      if (peek().kind != Tok::InterpClose) return failure("expected '}'");
      next();
    }
    next();
    node.kids = kids.done();
    return node;
  }

  // `switch value { pattern | pattern if condition => result, _ => result }`,
  // each pattern a literal or a range of integer literals. Each case is a
  // Case node: kids its `i` patterns, then its condition when `flag`, then
  // its result; the default case has no pattern.
  [[gnu::noinline]] Parsed switch_expression() {
    next();
    Node node{.kind = NodeKind::Switch};
    Kids kids(*this);
    kids.add(TRY(expression()));
    if (!expect("{")) return failed();
    bool defaulted = false;
    while (!is_punct("}")) {
      // A case after "_" is refused. This also holds for a default with a condition, as the flag
      // is set by the pattern alone.
      if (defaulted) return failure("the default case must be the last");
      Node arm{.kind = NodeKind::Case};
      const bool is_block = TRY(switch_case(arm, defaulted));
      kids.add(arm);
      // The comma may be left out after a block. After another result it is what announces a
      // further case, so without one the closing brace has to follow.
      if (!accept(",") && !is_block) break;
    }
    if (!expect("}")) return failed();
    node.kids = kids.done();
    return node;
  }

  // A case's patterns, condition and result; whether the result is a block.
  [[gnu::noinline]] std::expected<bool, Error> switch_case(Node& arm, bool& defaulted) {
    Kids parts(*this);
    // "_" is an ordinary identifier to the lexer, so it is told by its text.
    if (peek().kind == Tok::Ident && peek().text == "_") {
      next();
      defaulted = true;
    } else {
      do {
        Node pattern = TRY(switch_pattern());
        parts.add(pattern);
        // Counts the patterns, which is how the kids can be told apart later: `1 | 2 if c => r`
        // gives 4 kids with `i` at 2 and the flag set.
        ++arm.i;
      } while (accept("|"));
    }
    if (is_word("if")) {
      next();
      parts.add(TRY(expression()));
      arm.flag = true;
    }
    if (!expect("=>")) return failed<std::expected<bool, Error>>();
    // Read before parsing, since the brace is gone afterwards. A block is parsed by `block`
    // itself, so no operator after it is drawn into the result.
    const bool is_block = is_punct("{");
    parts.add(TRY(is_block ? block() : expression()));
    arm.kids = parts.done();
    return is_block;
  }

  [[gnu::noinline]] Parsed switch_pattern() {
    // A unary and not a whole expression: the operators "|" and ".." would otherwise swallow the
    // mark between two patterns and that of a range.
    Node pattern = TRY(unary());
    const bool literal = pattern.kind == NodeKind::Int || pattern.kind == NodeKind::Float ||
                         pattern.kind == NodeKind::String || pattern.kind == NodeKind::Bool ||
                         pattern.kind == NodeKind::Unit;
    if (!literal) return failure("a case must be a literal");
    if (!is_punct("..") && !is_punct("..=")) return pattern;
    Node range{.kind = NodeKind::Range, .flag = is_punct("..=")};
    next();
    Node end = TRY(unary());
    // Both ends have to be integer literals, so `1.0..2.0` is refused although each end alone
    // would be a valid pattern.
    if (pattern.kind != NodeKind::Int || end.kind != NodeKind::Int) {
      return failure("a range case needs integers");
    }
    range.kids = kids_of(pattern, end);
    return range;
  }

  // `|a, b| result` or `|| result`: a function of its own, under a name no
  // source can write, nested within the limits of the expression it is in.
  [[gnu::noinline]] Parsed closure() {
    // Turns the closure into an entry of the function list and returns a node that refers to it.
    // The variables it takes from outside become extra parameters in front of its own.
    if (!enter()) return failed();
    ScriptFunction fn;
    if (!accept("||")) {
      next();  // |
      if (!is_punct("|")) {
        do {
          const std::size_t at = peek().offset;
          auto param = identifier("a parameter name");
          if (!param) return std::unexpected(param.error());
          for (std::uint32_t p : fn.params) {
            if (p == *param) return std::unexpected(parse_error("duplicate parameter", at));
          }
          fn.params.push_back(*param);
        } while (accept(","));
      }
      if (!expect("|")) return failed();
    }
    // "$" begins no identifier, so the names "$0", "$1" and so on cannot clash with one from the
    // source.
    fn.name = intern("$" + std::to_string(closures_++));
    const std::uint32_t saved_limit = limit_;
    const std::uint32_t saved_loops = loops_;
    const bool saved_in_function = in_function_;
    // Unlike in `function`, the depth goes on counting. At depth 10 with a function limit of 32
    // the body may go to 42, or to the limit already in force when that is lower, so nested
    // closures cannot add up to more than the outer expression is allowed.
    limit_ = std::min(limit_, depth_ + context_.limits.max_function_expr_depth);
    loops_ = 0;
    in_function_ = true;
    Parsed body = is_punct("{") ? block() : expression();
    limit_ = saved_limit;
    loops_ = saved_loops;
    in_function_ = saved_in_function;
    if (!body) return body;
    if (body->kind == NodeKind::Block || body->kind == NodeKind::ScopeBlock) {
      fn.body = *body;
    } else {
      // A function's body has to be a block, so a bare expression is wrapped into one with a
      // single statement.
      fn.body = Node{.kind = NodeKind::Block};
      fn.body.kids = kids_of(*body);
    }
    leave();
    std::vector<std::uint32_t> used;
    // Starts with the parameters, so that they are not taken for variables from outside.
    std::vector<std::uint32_t> declared = fn.params;
    variables_of(fn.body, used, declared);
    std::vector<std::uint32_t> params;
    // Keeps, in order of first use and once each, the variables the body reads and nowhere
    // declares. For `|x| x + y * z + y` these are y and z, the parameters become y, z, x, and
    // `captures` is 2.
    for (std::uint32_t symbol : used) {
      const bool local = std::find(declared.begin(), declared.end(), symbol) != declared.end();
      if (!local && std::find(params.begin(), params.end(), symbol) == params.end()) {
        params.push_back(symbol);
      }
    }
    fn.captures = static_cast<std::uint32_t>(params.size());
    params.insert(params.end(), fn.params.begin(), fn.params.end());
    fn.params = std::move(params);
    const std::uint32_t name = fn.name;
    // The number the function is about to get. Closures in its body were added while it was parsed
    // and hold lower numbers.
    const auto number = static_cast<std::int64_t>(body_.functions.size());
    body_.functions.push_back(std::move(fn));
    return Node{.kind = NodeKind::Closure, .sym = name, .i = number};
  }

  // The variables a closure's body reads and those it declares; a closure
  // inside it reads those it captures.
  void variables_of(const Node& node, std::vector<std::uint32_t>& used,
                    std::vector<std::uint32_t>& declared) const {
    // Walks the tree by places, as the kid pointers are not set yet. REQUIRES: the node's kids are
    // stored in the program's nodes.
    switch (node.kind) {
      case NodeKind::Var:
        used.push_back(node.sym);
        break;
      case NodeKind::Let:
      case NodeKind::For:
        declared.push_back(node.sym);
        break;
      case NodeKind::Closure: {
        const ScriptFunction& inner = body_.functions[static_cast<std::size_t>(node.i)];
        // The body of an inner closure is no kid of its node and is not walked. The leading
        // parameters it captured tell what it needs, which is how a variable is handed down
        // through several closures.
        used.insert(used.end(), inner.params.begin(), inner.params.begin() + inner.captures);
        break;
      }
      default:
        break;
    }
    for (std::uint32_t k = 0; k < node.kids.count; ++k) {
      variables_of(body_.nodes[node.kids.first + k], used, declared);
    }
  }

  [[gnu::noinline]] Parsed if_expression() {
    next();  // if
    Node node{.kind = NodeKind::If};
    Kids kids(*this);
    kids.add(TRY(expression()));
    kids.add(TRY(block()));
    if (is_word("else")) {
      next();
      if (is_word("if")) {
        // `else if` recurses straight into this function, past the level counted for expressions,
        // so a long chain has to count its own. The chained `if` becomes the third kid, where
        // otherwise the else block stands.
        if (!enter()) return failed();
        auto chained = if_expression();
        leave();
        kids.add(TRY(std::move(chained)));
      } else {
        kids.add(TRY(block()));
      }
    }
    node.kids = kids.done();
    return node;
  }

  // Not changed after construction, since `token_` and `last_` point into it.
  std::vector<Token> tokens_;
  std::vector<std::string> strings_;  // the string literals', by their tokens' `i`
  const Token* token_;                // the next token
  const Token* last_;                 // the End token
  const ParseContext& context_;
  Program::Body& body_;
  std::vector<std::uint32_t> symbol_slots_;  // see `intern`
  std::vector<Node> pending_;                // kids of nodes in the making
  std::vector<std::string> pending_keys_;    // keys of map literals in the making
  std::vector<std::uint32_t> key_order_;     // scratch of `place_keys`
  Error error_;                              // see `failed`
  // Levels entered and not yet left, tested against `limit_` by `enter`.
  std::uint32_t depth_ = 0;
  // The depth limit in force: that of the script, or within a function or closure the one set for
  // its body.
  std::uint32_t limit_ = 0;
  // Loops whose body is being parsed, within the current function; "break" and "continue" need at
  // least one.
  std::uint32_t loops_ = 0;
  std::uint32_t closures_ = 0;
  bool in_function_ = false;
};

}  // namespace

// Lexes, parses, turns the kids' places into pointers and then marks the calls, in that order. The
// body owns copies of its names and strings, so the source may go once this returns. On a failure
// the unfinished body is dropped.
std::expected<std::unique_ptr<Program::Body>, Error> parse_program(std::string_view source,
                                                                   const ParseContext& context) {
  auto lexed = Lexer(source).run();
  if (!lexed) return std::unexpected(lexed.error());
  auto body = std::make_unique<Program::Body>();
  Parser parser(std::move(*lexed), context, *body);
  if (auto parsed = parser.program(); !parsed) return std::unexpected(parsed.error());
  // The nodes move no more: their kids are reached by pointer from now on.
  const auto point = [&nodes = body->nodes](Node& node) {
    // Not possible earlier, as a growing vector may move its nodes. From here on, adding or
    // removing nodes would leave these pointers dangling; moving the owning pointer does not touch
    // them.
    node.kids.begin_ = nodes.data() + node.kids.first;
    node.kids.end_ = node.kids.begin_ + node.kids.count;
  };
  for (Node& node : body->nodes) point(node);
  // Function bodies and `main` live outside the node list, so they have to be set separately.
  for (ScriptFunction& fn : body->functions) point(fn.body);
  point(body->main);
  // Comes last because it reads the kids through their pointers, and compares against the complete
  // list of functions, those defined after a call included.
  mark_calls_that_borrow(*body, context.builtins);
  return body;
}

namespace {

// A place whose keys change nothing as they are evaluated.
bool is_pure_place(const Node& node) {
  switch (node.kind) {
    case NodeKind::Var:
      return true;
    case NodeKind::Property:
      return is_pure_place(node.kids[0]);
    case NodeKind::Index:
      // `a[i].b` passes and `a[f()]` does not, since the call might change something while the
      // receiver is evaluated.
      return is_pure(node.kids[1]) && is_pure_place(node.kids[0]);
    default:
      return false;
  }
}

}  // namespace

void mark_calls_that_borrow(Program::Body& body, const NativeTable& builtins) {
  // The first pass sets the flags the second one reads. Walking the node list is enough: `main`
  // and the function bodies, which are not in it, are blocks and never calls.
  for (Node& node : body.nodes) {
    if (node.kind != NodeKind::Call && node.kind != NodeKind::MethodCall) continue;
    // With fewer than two kids there is no argument past the first to borrow, and without a target
    // there is no built-in to judge by.
    if (node.kids.size() < 2 || node.target < 0) continue;
    const auto group = static_cast<std::size_t>(node.target);
    // Numbers past the built-in groups mean registered functions, whose overloads are not examined
    // here; their calls keep copying.
    if (group >= builtins.groups.size() || !builtins.groups[group].keeps_later_arguments()) {
      continue;
    }
    // A script function of the same name that takes as many arguments, the receiver counted, could
    // be run instead and might change what it is given.
    const bool shadowed = std::any_of(
        body.functions.begin(), body.functions.end(), [&node](const ScriptFunction& fn) {
          return fn.name == node.sym && fn.params.size() == node.kids.size();
        });
    if (shadowed) continue;
    // A literal is no place but is as harmless to evaluate as a variable, hence the second test.
    if (node.kind == NodeKind::MethodCall && !is_pure_place(node.kids[0]) &&
        !is_pure(node.kids[0])) {
      continue;
    }
    // One argument past the first that is neither variable nor literal rules out the whole call:
    // `f(g(), a, 1)` is flagged, `f(a, g(), 1)` is not.
    node.flag = std::all_of(node.kids.begin() + 1, node.kids.end(), is_pure);
  }
  for (Node& node : body.nodes) {
    if (node.kind != NodeKind::Call && node.kind != NodeKind::MethodCall) continue;
    // A call of one argument or none has nothing to borrow and needs no flag. Its target is not
    // asked for either, so calls of a name unknown to the built-ins can become direct too.
    if (node.kids.size() > kDirectArguments || (node.kids.size() > 1 && !node.flag)) continue;
    if (takes_function_values(body.symbols[node.sym])) continue;
    if (node.kind == NodeKind::MethodCall && node.kids[0].kind != NodeKind::Var) continue;
    // Tested again because the first pass skipped the calls with fewer than two kids before it
    // came to this question.
    const bool shadowed = std::any_of(
        body.functions.begin(), body.functions.end(), [&node](const ScriptFunction& fn) {
          return fn.name == node.sym && fn.params.size() == node.kids.size();
        });
    // Here the first argument counts as well: `f(a, 1)` becomes direct, while `f(g(), 1)` may be
    // flagged but stays a Call. With no kids the condition holds, so `f()` becomes direct.
    if (!shadowed && std::all_of(node.kids.begin(), node.kids.end(), is_pure)) {
      node.kind = node.kind == NodeKind::Call ? NodeKind::DirectCall : NodeKind::DirectMethodCall;
    }
  }
}

}  // namespace kova::skills::script
