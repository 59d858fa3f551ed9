#include "markup.h"

#include <gumbo.h>

#include <cstring>

namespace kova::integrations::markup {
namespace {

char ascii_lower(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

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
  if (pos < text.size() && is_name_char(text[pos])) compound.type = lowered(*read_name(text, pos));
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
      compound.attrs.emplace_back(lowered(*name), std::move(*value));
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
    if (ascii_lower(piece.data[i]) != name[i]) return false;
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

// The parser's options for markup from outside. No parse error is
// recorded: each one keeps a copy of the open elements, so unclosed markup
// nested a few ten thousand deep would otherwise take gigabytes.
GumboOptions lenient_options() noexcept {
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  return options;
}

}  // namespace

Document Document::parse(std::string_view html) {
  const GumboOptions options = lenient_options();
  return Document(gumbo_parse_with_options(&options, html.data(), html.size()));
}

Document Document::parse_fragment(std::string_view html) {
  GumboOptions options = lenient_options();
  options.fragment_context = GUMBO_TAG_BODY;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  return Document(gumbo_parse_with_options(&options, html.data(), html.size()));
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
  return lowered(std::string_view(piece.data, piece.length));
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
