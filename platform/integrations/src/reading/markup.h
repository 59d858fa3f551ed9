// The HTML parser (gumbo) and the small selector matcher the web and
// document readers share. Selectors are lists of compounds, each an optional
// type name and any number of ".class" tokens and "[attr=value]" tests:
// "main,article,[role=main]", ".result__a", "c".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct GumboInternalNode;
struct GumboInternalOutput;

namespace kova::integrations::markup {

using Node = GumboInternalNode;

// The deepest nesting of open elements markup may reach before it is
// parsed. The parser's time grows with the square of the depth (forty
// thousand nested "div" take seconds), so one page from outside could hold
// a thread for minutes; real pages stay far below this.
inline constexpr std::size_t kNestingLimit = 2048;

// Whether the parser's open elements stay within `limit` on `html`, judged
// by one linear pass that errs on the deep side: start tags the parser keeps
// open count (a self-closing one too, but in SVG and MathML), void and raw
// text elements ("script", "style", "textarea", "title", ...) and comments
// do not, an end tag closes only what the parser's rules let it, an element
// that closes its open sibling ("p", "li", "dd", table rows and cells,
// "option") does here too, and formatting elements closed past still count
// (the parser reopens them).
[[nodiscard]] bool nesting_within(std::string_view html, std::size_t limit = kNestingLimit);

class Arena;

// A parsed document or fragment; owns the parser's output, which lives in
// an arena of its own and goes with it at once.
class Document {
 public:
  // The whole document ("<html>" made up where missing); none when its
  // nesting passes kNestingLimit.
  [[nodiscard]] static std::optional<Document> parse(std::string_view html);
  // A fragment in the body context: element names as written, prefixes
  // kept, lower-cased; none when its nesting passes kNestingLimit.
  [[nodiscard]] static std::optional<Document> parse_fragment(std::string_view html);

  Document(Document&& other) noexcept;
  Document& operator=(Document&&) = delete;
  Document(const Document&) = delete;
  ~Document();

  // The root element (the html element).
  [[nodiscard]] const Node* root() const noexcept;

 private:
  Document(std::unique_ptr<Arena> arena, GumboInternalOutput* output) noexcept;
  static std::optional<Document> parse_with(std::string_view html, bool fragment);

  std::unique_ptr<Arena> arena_;
  GumboInternalOutput* output_;
};

struct Compound {
  std::string type;                  // empty: any
  int tag = -1;                      // the parser's number for an element named `type`; -1: none
  std::vector<std::string> classes;  // class tokens
  std::vector<std::pair<std::string, std::string>> attrs;  // [name=value]
};

struct Selector {
  std::vector<Compound> alternatives;
  // By the parser's element number (bit n % 64 of word n / 64), the
  // elements it knows that a compound takes by type.
  std::array<std::uint64_t, 4> typed_tags{};
  // Whether a compound names no type, and so takes an element of any type
  // that has attributes.
  bool untyped = false;
};

// The selector, or none for a form outside the ones above.
[[nodiscard]] std::optional<Selector> compile(std::string_view text);

[[nodiscard]] bool is_element(const Node* node) noexcept;
[[nodiscard]] bool is_text(const Node* node) noexcept;  // text, white space or CDATA
// The text of a text node.
[[nodiscard]] std::string_view text(const Node* node) noexcept;
// The element's name, lower-cased, prefix kept ("w:p", "svg").
[[nodiscard]] std::string element_name(const Node* node);
// The value of the element's attribute `name`; none when absent.
[[nodiscard]] std::optional<std::string_view> attribute(const Node* node,
                                                        std::string_view name) noexcept;
[[nodiscard]] bool matches(const Selector& selector, const Node* element);

// Calls visit(node) for `from`'s descendants (not `from` itself) in document
// order; visit returns false to skip the node's subtree.
template <class Visit>
void walk(const Node* from, Visit&& visit);

// The first child of an element or document; null when it has none.
[[nodiscard]] const Node* first_child(const Node* node) noexcept;
// The node that follows `node` and its subtree in document order, within
// `from`; null past the last. REQUIRES: `node` lies below `from`.
[[nodiscard]] const Node* next_after(const Node* node, const Node* from) noexcept;

template <class Visit>
void walk(const Node* from, Visit&& visit) {
  // By the tree's own links, with no stack: markup from outside may nest
  // deeply.
  for (const Node* node = first_child(from); node != nullptr;) {
    const Node* below = visit(node) ? first_child(node) : nullptr;
    node = below != nullptr ? below : next_after(node, from);
  }
}

// The first descendant of `from` that matches; null when none does.
[[nodiscard]] const Node* first_match(const Node* from, const Selector& selector);
// Every descendant of `from` that matches, in document order.
[[nodiscard]] std::vector<const Node*> all_matches(const Node* from, const Selector& selector);
// All text below `from`, concatenated with nothing between.
[[nodiscard]] std::string concatenated_text(const Node* from);

}  // namespace kova::integrations::markup
