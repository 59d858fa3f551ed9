#include "markup.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <unordered_map>

#include "kova/base/ascii.h"
#include "kova/base/utf8.h"

namespace kova::integrations::markup {
namespace {

bool is_name_char(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == ':';
}

bool is_space(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

std::string_view trimmed(std::string_view text) noexcept {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<std::string> read_name(std::string_view text, std::size_t& pos) {
  const std::size_t start = pos;
  while (pos < text.size() && is_name_char(text[pos])) ++pos;
  if (pos == start) return std::nullopt;
  return std::string(text.substr(start, pos - start));
}

std::optional<Compound> compile_compound(std::string_view text) {
  Compound compound;
  std::size_t pos = 0;
  if (pos < text.size() && is_name_char(text[pos]))
    compound.type = base::ascii_lowered(*read_name(text, pos));
  while (pos < text.size()) {
    if (text[pos] == '.') {
      ++pos;
      auto name = read_name(text, pos);
      if (!name) return std::nullopt;
      compound.classes.push_back(std::move(*name));
    } else if (text[pos] == '[') {
      ++pos;
      auto name = read_name(text, pos);
      if (!name || pos >= text.size() || text[pos] != '=') return std::nullopt;
      ++pos;
      auto value = read_name(text, pos);
      if (!value || pos >= text.size() || text[pos] != ']') return std::nullopt;
      ++pos;
      compound.attrs.emplace_back(base::ascii_lowered(*name), std::move(*value));
    } else {
      return std::nullopt;
    }
  }
  if (compound.type.empty() && compound.classes.empty() && compound.attrs.empty()) {
    return std::nullopt;
  }
  return compound;
}

bool has_class_token(std::string_view classes, std::string_view token) noexcept {
  std::size_t pos = 0;
  while (pos < classes.size()) {
    while (pos < classes.size() && is_space(classes[pos])) ++pos;
    std::size_t end = pos;
    while (end < classes.size() && !is_space(classes[end])) ++end;
    if (end > pos && classes.substr(pos, end - pos) == token) return true;
    pos = end;
  }
  return false;
}

// Whether the element's name, lower-cased, is `name`; allocates nothing.
bool name_is(const Node* node, std::string_view name) noexcept {
  const GumboElement& element = node->v.element;
  if (element.tag != GUMBO_TAG_UNKNOWN) return name == gumbo_normalized_tagname(element.tag);
  GumboStringPiece piece = element.original_tag;
  if (piece.data == nullptr || piece.length < 2) return name.empty();
  gumbo_tag_from_original_text(&piece);
  if (piece.length != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (base::ascii_lower(piece.data[i]) != name[i]) return false;
  }
  return true;
}

bool matches_compound(const Compound& compound, const Node* element) {
  if (!compound.type.empty() && !name_is(element, compound.type)) return false;
  if (!compound.classes.empty()) {
    auto classes = attribute(element, "class");
    if (!classes) return false;
    for (const auto& token : compound.classes) {
      if (!has_class_token(*classes, token)) return false;
    }
  }
  for (const auto& [name, value] : compound.attrs) {
    auto actual = attribute(element, name);
    if (!actual || *actual != value) return false;
  }
  return true;
}

const GumboVector* children_of(const Node* node) noexcept {
  if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
    return &node->v.element.children;
  }
  if (node->type == GUMBO_NODE_DOCUMENT) return &node->v.document.children;
  return nullptr;
}

}  // namespace

namespace {

// ---------------------------------------------------------------- nesting

// What the nesting scan knows of an element name.
enum NestingKind : std::uint16_t {
  kVoid = 1 << 0,          // never open
  kSpecial = 1 << 1,       // stops an unrelated end tag from closing past it
  kScope = 1 << 2,         // bounds the scope an end tag searches
  kListScope = 1 << 3,     // bounds the scope of "</li>" as well
  kButtonScope = 1 << 4,   // bounds the scope of "</p>" as well
  kTableScope = 1 << 5,    // bounds the scope of table parts
  kFormatting = 1 << 6,    // reopened by the parser after being closed past
  kClosesP = 1 << 7,       // its start tag closes an open paragraph
  kRawText = 1 << 8,       // its content is text up to its own end tag
  kBreakout = 1 << 9,      // its start tag leaves SVG or MathML content
  kIntegration = 1 << 10,  // inside SVG or MathML, holds HTML again
  kItemStop = 1 << 11,     // stops "<li>" and "<dd>" from closing past it
};
constexpr std::size_t kNestingKinds = 12;

std::uint16_t nesting_kind(std::string_view name) noexcept {
  struct Entry {
    std::string_view name;
    std::uint16_t kind;
  };
  constexpr std::uint16_t block = kSpecial | kClosesP | kBreakout;
  static constexpr Entry kNames[] = {
      {"a", kFormatting},
      {"address", kSpecial | kClosesP},
      {"annotation-xml", kIntegration},
      {"applet", kSpecial | kScope | kListScope | kButtonScope},
      {"area", kVoid | kSpecial},
      {"article", kSpecial | kClosesP},
      {"aside", kSpecial | kClosesP},
      {"b", kFormatting | kBreakout},
      {"base", kVoid | kSpecial},
      {"basefont", kVoid | kSpecial},
      {"bgsound", kVoid | kSpecial},
      {"big", kFormatting | kBreakout},
      {"blockquote", block},
      {"body", kSpecial | kBreakout},
      {"br", kVoid | kSpecial | kBreakout},
      {"button", kSpecial | kButtonScope},
      {"caption", kSpecial | kScope | kListScope | kButtonScope},
      {"center", block},
      {"code", kFormatting | kBreakout},
      {"col", kVoid | kSpecial},
      {"colgroup", kSpecial},
      {"dd", kSpecial | kClosesP | kBreakout},
      {"desc", kIntegration},
      {"details", kSpecial | kClosesP},
      {"dialog", kClosesP},
      {"dir", kSpecial | kClosesP},
      {"div", block},
      {"dl", block},
      {"dt", kSpecial | kClosesP | kBreakout},
      {"em", kFormatting | kBreakout},
      {"embed", kVoid | kSpecial | kBreakout},
      {"fieldset", kSpecial | kClosesP},
      {"figcaption", kSpecial | kClosesP},
      {"figure", kSpecial | kClosesP},
      {"font", kFormatting},
      {"footer", kSpecial | kClosesP},
      {"foreignobject", kIntegration},
      {"form", kSpecial | kClosesP},
      {"frame", kVoid | kSpecial},
      {"frameset", kSpecial},
      {"h1", block},
      {"h2", block},
      {"h3", block},
      {"h4", block},
      {"h5", block},
      {"h6", block},
      {"head", kSpecial | kBreakout},
      {"header", kSpecial | kClosesP},
      {"hgroup", kSpecial | kClosesP},
      {"hr", kVoid | block},
      {"html", kSpecial | kScope | kListScope | kButtonScope | kTableScope},
      {"i", kFormatting | kBreakout},
      {"iframe", kSpecial | kRawText},
      {"image", kVoid},
      {"img", kVoid | kSpecial | kBreakout},
      {"input", kVoid | kSpecial},
      {"keygen", kVoid | kSpecial},
      {"li", kSpecial | kClosesP | kBreakout},
      {"link", kVoid | kSpecial},
      {"listing", block},
      {"main", kSpecial | kClosesP},
      {"marquee", kSpecial | kScope | kListScope | kButtonScope},
      {"menu", block},
      {"meta", kVoid | kSpecial | kBreakout},
      {"mi", kIntegration},
      {"mn", kIntegration},
      {"mo", kIntegration},
      {"ms", kIntegration},
      {"mtext", kIntegration},
      {"nav", kSpecial | kClosesP},
      {"nobr", kFormatting | kBreakout},
      {"noembed", kSpecial | kRawText},
      {"noframes", kSpecial | kRawText},
      {"object", kSpecial | kScope | kListScope | kButtonScope},
      {"ol", block | kListScope},
      {"p", block},
      {"param", kVoid | kSpecial},
      {"plaintext", kSpecial | kClosesP | kRawText},
      {"pre", block},
      {"ruby", kBreakout},
      {"s", kFormatting | kBreakout},
      {"script", kSpecial | kRawText},
      {"search", kSpecial | kClosesP},
      {"section", kSpecial | kClosesP},
      {"small", kFormatting | kBreakout},
      {"source", kVoid | kSpecial},
      {"span", kBreakout},
      {"strike", kFormatting | kBreakout},
      {"strong", kFormatting | kBreakout},
      {"style", kSpecial | kRawText},
      {"sub", kBreakout},
      {"summary", kSpecial | kClosesP},
      {"sup", kBreakout},
      {"table", kSpecial | kScope | kListScope | kButtonScope | kTableScope | kBreakout},
      {"tbody", kSpecial},
      {"td", kSpecial | kScope | kListScope | kButtonScope},
      {"template", kSpecial | kScope | kListScope | kButtonScope | kTableScope},
      {"textarea", kSpecial | kRawText},
      {"tfoot", kSpecial},
      {"th", kSpecial | kScope | kListScope | kButtonScope},
      {"thead", kSpecial},
      {"title", kSpecial | kRawText | kIntegration},
      {"tr", kSpecial},
      {"track", kVoid | kSpecial},
      {"tt", kFormatting | kBreakout},
      {"u", kFormatting | kBreakout},
      {"ul", block | kListScope},
      {"var", kBreakout},
      {"wbr", kVoid | kSpecial},
      {"xmp", kSpecial | kClosesP | kRawText},
  };
  const auto* end = std::end(kNames);
  const auto* found = std::lower_bound(
      std::begin(kNames), end, name, [](const Entry& e, std::string_view n) { return e.name < n; });
  return found != end && found->name == name ? found->kind : 0;
}

bool nesting_space(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool nesting_letter(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether `text` at `at` starts with `prefix` (ASCII letters in any case).
bool starts_folded(std::string_view text, std::size_t at, std::string_view prefix) noexcept {
  if (text.size() - at < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (base::ascii_lower(text[at + i]) != prefix[i]) return false;
  }
  return true;
}

// A tag after its name: where it ends (past its '>', or npos when the input
// ends inside it), whether it closes itself, and whether it names one of
// the attributes that make "font" leave SVG content.
struct TagRest {
  std::size_t end = std::string_view::npos;
  bool self_closing = false;
  bool font_attribute = false;
};

// Reads attributes as the tokenizer does, so that a '>' inside a quoted
// value does not end the tag.
TagRest read_tag_rest(std::string_view html, std::size_t pos) {
  TagRest rest;
  while (pos < html.size()) {
    const char c = html[pos];
    if (nesting_space(c)) {
      ++pos;
    } else if (c == '>') {
      rest.end = pos + 1;
      return rest;
    } else if (c == '/') {
      ++pos;
      if (pos < html.size() && html[pos] == '>') {
        rest.self_closing = true;
        rest.end = pos + 1;
        return rest;
      }
    } else {
      const std::size_t start = pos++;  // a leading '=' belongs to the name
      while (pos < html.size() && !nesting_space(html[pos]) && html[pos] != '/' &&
             html[pos] != '>' && html[pos] != '=') {
        ++pos;
      }
      const std::string name = base::ascii_lowered(html.substr(start, pos - start));
      if (name == "color" || name == "face" || name == "size") rest.font_attribute = true;
      while (pos < html.size() && nesting_space(html[pos])) ++pos;
      if (pos >= html.size() || html[pos] != '=') continue;
      ++pos;
      while (pos < html.size() && nesting_space(html[pos])) ++pos;
      if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
        const std::size_t close = html.find(html[pos], pos + 1);
        if (close == std::string_view::npos) return rest;
        pos = close + 1;
      } else {
        while (pos < html.size() && !nesting_space(html[pos]) && html[pos] != '>') ++pos;
      }
    }
  }
  return rest;
}

// Where the text of a raw text element ends: at the start of its end tag,
// or npos. Script text follows the tokenizer's escapes: inside "<!--" a
// "<script" starts a part in which "</script>" does not end the script.
std::size_t raw_text_end(std::string_view html, std::size_t pos, std::string_view name) {
  const auto tag_at = [&](std::size_t at, std::string_view prefix) {
    if (!starts_folded(html, at, prefix)) return false;
    const std::size_t after = at + prefix.size();
    return after < html.size() &&
           (nesting_space(html[after]) || html[after] == '/' || html[after] == '>');
  };
  const std::string closing = "</" + std::string(name);
  if (name != "script") {
    for (std::size_t at = html.find('<', pos); at != std::string_view::npos;
         at = html.find('<', at + 1)) {
      if (tag_at(at, closing)) return at;
    }
    return std::string_view::npos;
  }
  enum class State { Data, Escaped, DoubleEscaped } state = State::Data;
  for (std::size_t at = pos; at < html.size(); ++at) {
    if (html[at] == '-' && state != State::Data && html.substr(at, 3) == "-->") {
      state = State::Data;
      at += 2;
    } else if (html[at] != '<') {
      continue;
    } else if (state != State::DoubleEscaped && tag_at(at, "</script")) {
      return at;
    } else if (state == State::Data && html.substr(at, 4) == "<!--") {
      state = State::Escaped;
      at += 3;
    } else if (state == State::Escaped && tag_at(at, "<script")) {
      state = State::DoubleEscaped;
    } else if (state == State::DoubleEscaped && tag_at(at, "</script")) {
      state = State::Escaped;
    }
  }
  return std::string_view::npos;
}

// The open elements as the parser could hold them at worst, over a single
// pass that refuses as soon as they pass the limit. Each start tag that the
// parser keeps open pushes; an end tag pops only what the parser's rules
// let it close; an element that closes its open sibling ("p", "li", table
// parts, "option") closes it here too. Formatting elements closed past
// count on as open, since the parser opens them again before later text.
class NestingScan {
 public:
  explicit NestingScan(std::size_t limit) : limit_(limit) {}

  bool within(std::string_view html) {
    std::size_t pos = 0;
    while (true) {
      pos = html.find('<', pos);
      if (pos == std::string_view::npos || pos + 1 >= html.size()) return true;
      const char next = html[pos + 1];
      if (next == '!') {
        pos = skip_declaration(html, pos);
      } else if (next == '?') {
        pos = past(html.find('>', pos));
      } else if (next == '/') {
        if (pos + 2 < html.size() && nesting_letter(html[pos + 2])) {
          const std::size_t name_end = tag_name_end(html, pos + 2);
          const TagRest rest = read_tag_rest(html, name_end);
          end_tag(base::ascii_lowered(html.substr(pos + 2, name_end - pos - 2)));
          pos = rest.end;
        } else {
          pos = past(html.find('>', pos));
        }
      } else if (nesting_letter(next)) {
        const std::size_t name_end = tag_name_end(html, pos + 1);
        const TagRest rest = read_tag_rest(html, name_end);
        if (rest.end == std::string_view::npos) return true;  // the parser drops the tag
        const std::string name = base::ascii_lowered(html.substr(pos + 1, name_end - pos - 1));
        const std::string_view raw = html.substr(pos, rest.end - pos);
        if (!start_tag(name, rest, raw)) return false;
        pos = rest.end;
        if (raw_ != nullptr) {
          if (*raw_ == "plaintext") return true;
          const std::size_t text_end = raw_text_end(html, pos, *raw_);
          raw_ = nullptr;
          if (text_end == std::string_view::npos) return true;
          pos = read_tag_rest(html, tag_name_end(html, text_end + 2)).end;
        }
      } else {
        ++pos;
      }
      if (pos == std::string_view::npos) return true;
    }
  }

 private:
  struct Open {
    std::string name;
    std::uint16_t kind = 0;
    bool foreign = false;  // an SVG or MathML element, its roots included
    std::string raw;       // the start tag, for formatting elements
  };
  using Index = std::ptrdiff_t;

  static std::size_t past(std::size_t at) noexcept {
    return at == std::string_view::npos ? at : at + 1;
  }
  static std::size_t tag_name_end(std::string_view html, std::size_t pos) noexcept {
    while (pos < html.size() && !nesting_space(html[pos]) && html[pos] != '/' && html[pos] != '>') {
      ++pos;
    }
    return pos;
  }
  // Comments, doctypes, and CDATA in SVG or MathML content.
  std::size_t skip_declaration(std::string_view html, std::size_t pos) const {
    if (html.substr(pos, 4) == "<!--") {
      const std::size_t body = pos + 4;
      if (html.substr(body, 1) == ">") return body + 1;
      if (html.substr(body, 2) == "->") return body + 2;
      for (std::size_t at = html.find("--", body); at != std::string_view::npos;
           at = html.find("--", at + 1)) {
        if (html.substr(at + 2, 1) == ">") return at + 3;
        if (html.substr(at + 2, 2) == "!>") return at + 4;
      }
      return std::string_view::npos;
    }
    if (in_foreign() && html.substr(pos, 9) == "<![CDATA[") {
      const std::size_t end = html.find("]]>", pos + 9);
      return end == std::string_view::npos ? end : end + 3;
    }
    return past(html.find('>', pos));
  }

  [[nodiscard]] bool in_foreign() const noexcept {
    return !open_.empty() && open_.back().foreign && (open_.back().kind & kIntegration) == 0;
  }
  [[nodiscard]] Index nearest(std::string_view name) const {
    const auto found = by_name_.find(std::string(name));
    return found == by_name_.end() || found->second.empty() ? -1 : found->second.back();
  }
  [[nodiscard]] Index nearest_kind(std::uint16_t kind) const noexcept {
    const auto& indices = by_kind_[std::countr_zero(kind)];
    return indices.empty() ? -1 : indices.back();
  }
  [[nodiscard]] bool too_deep() const noexcept { return open_.size() + remembered_ > limit_; }

  void push(std::string name, std::uint16_t kind, bool foreign, std::string_view raw) {
    const auto index = static_cast<Index>(open_.size());
    by_name_[name].push_back(index);
    for (std::size_t bit = 0; bit < by_kind_.size(); ++bit) {
      if ((kind & (1u << bit)) != 0) by_kind_[bit].push_back(index);
    }
    open_.push_back(Open{std::move(name), kind, foreign,
                         (kind & kFormatting) != 0 ? std::string(raw) : std::string()});
  }
  // Pops every element from `index` up; formatting elements among them,
  // but for one closed by its own end tag, are remembered (at most three
  // alike, as the parser keeps them).
  void pop_to(Index index, bool own_end_tag) {
    while (static_cast<Index>(open_.size()) > index) {
      Open& top = open_.back();
      const auto at = static_cast<Index>(open_.size()) - 1;
      by_name_[top.name].pop_back();
      for (auto& indices : by_kind_) {
        if (!indices.empty() && indices.back() == at) indices.pop_back();
      }
      if ((top.kind & kFormatting) != 0 && !(own_end_tag && at == index)) {
        int& alike = remembered_alike_[top.raw];
        if (alike < 3) {
          ++alike;
          ++remembered_;
        }
      }
      open_.pop_back();
    }
  }
  // Closes the nearest of `names` when nothing of `barrier` lies above it;
  // `forgotten`: the parser forgets the closed element itself.
  void close_open(std::initializer_list<std::string_view> names, std::uint16_t barrier,
                  bool forgotten = false) {
    Index found = -1;
    for (const std::string_view name : names) found = std::max(found, nearest(name));
    if (found >= 0 && found >= nearest_kind(barrier)) pop_to(found, forgotten);
  }

  bool start_tag(const std::string& name, const TagRest& rest, std::string_view raw) {
    std::uint16_t kind = nesting_kind(name);
    if (in_foreign() && ((kind & kBreakout) != 0 || (name == "font" && rest.font_attribute))) {
      while (in_foreign()) pop_to(static_cast<Index>(open_.size()) - 1, false);
    }
    const Index select = nearest("select");
    if (select >= 0 && select > nearest("template") && !in_foreign()) {
      // Inside a list box the parser keeps options and groups and reads
      // scripts and templates; a field or another list box ends the list
      // box, as a table part does inside a table; it drops all else.
      const bool table_part = name == "caption" || name == "table" || name == "tbody" ||
                              name == "tfoot" || name == "thead" || name == "tr" || name == "td" ||
                              name == "th";
      const Index table = nearest("table");
      if (name == "input" || name == "keygen" || name == "textarea" || name == "select" ||
          (table_part && table >= 0 && table < select)) {
        pop_to(select, false);
        if (name == "select") return true;  // ends the list box, opens none
      } else if (name != "option" && name != "optgroup" && name != "script" && name != "template" &&
                 name != "hr") {
        return true;
      }
    }
    if (in_foreign() || name == "svg" || name == "math") {
      // Inside SVG and MathML every element is foreign, none void, none
      // raw text, and a self-closing tag closes.
      const bool integration = in_foreign() && (kind & kIntegration) != 0;
      if (rest.self_closing) return true;
      push(name,
           integration ? kSpecial | kItemStop | kScope | kListScope | kButtonScope | kIntegration
                       : 0,
           true, raw);
      return !too_deep();
    }
    kind &= ~kIntegration;
    if ((kind & kClosesP) != 0) close_open({"p"}, kButtonScope);
    if (name == "li") {
      close_open({"li"}, kItemStop);
    } else if (name == "dd" || name == "dt") {
      close_open({"dd", "dt"}, kItemStop);
    } else if (name == "a" || name == "nobr") {
      close_open({name}, kSpecial, true);
    } else if (name == "button") {
      close_open({"button"}, kScope);
    } else if (name == "tr") {
      close_open({"tr"}, kTableScope);
    } else if (name == "td" || name == "th") {
      close_open({"td", "th"}, kTableScope);
    } else if (name == "tbody" || name == "thead" || name == "tfoot") {
      close_open({"tbody", "thead", "tfoot"}, kTableScope);
    } else if (name == "option" || name == "optgroup") {
      if (!open_.empty() && open_.back().name == "option") pop_to(nearest("option"), false);
      if (name == "optgroup" && !open_.empty() && open_.back().name == "optgroup" &&
          nearest("select") >= 0) {
        pop_to(nearest("optgroup"), false);
      }
    } else if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6' &&
               !open_.empty()) {
      const std::string& top = open_.back().name;
      if (top.size() == 2 && top[0] == 'h' && top[1] >= '1' && top[1] <= '6') {
        pop_to(static_cast<Index>(open_.size()) - 1, false);
      }
    }
    if ((kind & kRawText) != 0) {
      raw_ = &raw_name(name);
      return true;
    }
    if ((kind & kVoid) != 0) return true;
    if ((name == "html" || name == "head" || name == "body" || name == "frameset") &&
        nearest(name) >= 0) {
      return true;
    }
    if ((kind & kSpecial) != 0 && name != "address" && name != "div" && name != "p") {
      kind |= kItemStop;
    }
    push(name, kind, false, raw);
    return !too_deep();
  }

  void end_tag(const std::string& name) {
    if (name == "html" || name == "body" || name == "head" || name == "br") return;
    const Index found = nearest(name);
    if (found < 0) return;
    const Index select = nearest("select");
    if (select >= 0 && select > nearest("template") && !in_foreign()) {
      // Inside a list box only its own end tags count, and a table part's
      // inside a table.
      const bool own = name == "option" || name == "optgroup" || name == "select";
      const bool table_part = name == "caption" || name == "table" || name == "tbody" ||
                              name == "tfoot" || name == "thead" || name == "tr" || name == "td" ||
                              name == "th";
      if (!own && !(table_part && found < select)) return;
    }
    // The parser takes a form out of the open elements, leaving those above.
    if (name == "form" && found + 1 != static_cast<Index>(open_.size())) return;
    const Open& element = open_[static_cast<std::size_t>(found)];
    std::uint16_t barrier = kSpecial;
    if ((element.kind & kSpecial) != 0) {
      barrier = name == "p"    ? kButtonScope
                : name == "li" ? kListScope
                : (name == "td" || name == "th" || name == "tr" || name == "table" ||
                   name == "tbody" || name == "thead" || name == "tfoot")
                    ? kTableScope
                    : kScope;
    }
    if (found >= nearest_kind(barrier)) pop_to(found, true);
  }

  static const std::string& raw_name(const std::string& name) {
    static const std::string kNames[] = {"iframe", "noembed",  "noframes", "plaintext", "script",
                                         "style",  "textarea", "title",    "xmp"};
    for (const auto& known : kNames) {
      if (known == name) return known;
    }
    return kNames[0];
  }

  std::size_t limit_;
  std::vector<Open> open_;
  std::unordered_map<std::string, std::vector<Index>> by_name_;
  std::array<std::vector<Index>, kNestingKinds> by_kind_{};
  std::unordered_map<std::string, int> remembered_alike_;
  std::size_t remembered_ = 0;
  const std::string* raw_ = nullptr;  // the raw text element just opened
};

}  // namespace

namespace {

// The parser's options for markup from outside. No parse error is
// recorded: each one keeps a copy of the open elements, so unclosed markup
// nested a few ten thousand deep would otherwise take gigabytes.
GumboOptions lenient_options() noexcept {
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  return options;
}

// The parser decodes a numeric character reference past the range of an
// int into stray bytes (its code point overflows), and the readers promise
// well-formed text: such a text gets U+FFFD for them. The texts are the
// parser's own malloc'ed strings, freed as it frees them.
GumboOutput* with_valid_text(GumboOutput* output) {
  std::vector<GumboNode*> stack{output->document};
  while (!stack.empty()) {
    GumboNode* node = stack.back();
    stack.pop_back();
    if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE ||
        node->type == GUMBO_NODE_DOCUMENT) {
      const GumboVector* children = children_of(node);
      for (unsigned i = 0; i < children->length; ++i) {
        stack.push_back(static_cast<GumboNode*>(children->data[i]));
      }
      continue;
    }
    const char* text = node->v.text.text;
    if (text == nullptr || base::utf8::is_valid(text)) continue;
    const std::string valid = base::utf8::to_valid(text);
    auto* copy = static_cast<char*>(std::malloc(valid.size() + 1));
    if (copy == nullptr) continue;
    std::memcpy(copy, valid.c_str(), valid.size() + 1);
    std::free(const_cast<char*>(text));
    node->v.text.text = copy;
  }
  return output;
}

}  // namespace

bool nesting_within(std::string_view html, std::size_t limit) {
  return NestingScan(limit).within(html);
}

std::optional<Document> Document::parse(std::string_view html) {
  if (!nesting_within(html)) return std::nullopt;
  const GumboOptions options = lenient_options();
  return Document(with_valid_text(gumbo_parse_with_options(&options, html.data(), html.size())));
}

std::optional<Document> Document::parse_fragment(std::string_view html) {
  if (!nesting_within(html)) return std::nullopt;
  GumboOptions options = lenient_options();
  options.fragment_context = GUMBO_TAG_BODY;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  return Document(with_valid_text(gumbo_parse_with_options(&options, html.data(), html.size())));
}

Document::Document(Document&& other) noexcept : output_(other.output_) {
  other.output_ = nullptr;
}

Document::~Document() {
  if (output_ != nullptr) gumbo_destroy_output(&kGumboDefaultOptions, output_);
}

const Node* Document::root() const noexcept {
  return output_->root;
}

std::optional<Selector> compile(std::string_view text) {
  Selector selector;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    auto compound = compile_compound(trimmed(text.substr(start, comma - start)));
    if (!compound) return std::nullopt;
    selector.alternatives.push_back(std::move(*compound));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return selector;
}

bool is_element(const Node* node) noexcept {
  return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

bool is_text(const Node* node) noexcept {
  return node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
         node->type == GUMBO_NODE_CDATA;
}

std::string_view text(const Node* node) noexcept {
  return node->v.text.text;
}

std::string element_name(const Node* node) {
  const GumboElement& element = node->v.element;
  if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
  GumboStringPiece piece = element.original_tag;
  if (piece.data == nullptr || piece.length < 2) return {};
  gumbo_tag_from_original_text(&piece);
  return base::ascii_lowered(std::string_view(piece.data, piece.length));
}

std::optional<std::string_view> attribute(const Node* node, std::string_view name) noexcept {
  const GumboVector& attributes = node->v.element.attributes;
  for (unsigned i = 0; i < attributes.length; ++i) {
    const auto* attr = static_cast<const GumboAttribute*>(attributes.data[i]);
    if (name == attr->name) return std::string_view(attr->value);
  }
  return std::nullopt;
}

bool matches(const Selector& selector, const Node* element) {
  for (const auto& compound : selector.alternatives) {
    if (matches_compound(compound, element)) return true;
  }
  return false;
}

std::size_t child_count(const Node* node) noexcept {
  const GumboVector* children = children_of(node);
  return children == nullptr ? 0 : children->length;
}

const Node* child(const Node* node, std::size_t index) noexcept {
  return static_cast<const Node*>(children_of(node)->data[index]);
}

const Node* first_match(const Node* from, const Selector& selector) {
  const Node* found = nullptr;
  walk(from, [&](const Node* node) {
    if (found != nullptr) return false;
    if (is_element(node) && matches(selector, node)) found = node;
    return found == nullptr;
  });
  return found;
}

std::vector<const Node*> all_matches(const Node* from, const Selector& selector) {
  std::vector<const Node*> found;
  walk(from, [&](const Node* node) {
    if (is_element(node) && matches(selector, node)) found.push_back(node);
    return true;
  });
  return found;
}

std::string concatenated_text(const Node* from) {
  std::string out;
  walk(from, [&](const Node* node) {
    if (is_text(node)) out += text(node);
    return true;
  });
  return out;
}

}  // namespace kova::integrations::markup
