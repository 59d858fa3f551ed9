#include "markup.h"

#include <gumbo.h>
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "kova/base/ascii.h"
#include "kova/base/byte_words.h"
#include "kova/base/utf8.h"

namespace kova::integrations::markup {
namespace {

bool is_name_char(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == ':';
}

// What the selectors and the nesting scan tell apart among bytes.
enum ByteClass : std::uint8_t {
  kSpaceByte = 1 << 0,         // HTML white space
  kNameEndByte = 1 << 1,       // ends a tag name: white space, '/' or '>'
  kAttributeEndByte = 1 << 2,  // ends an attribute name: those and '='
  kUnquotedEndByte = 1 << 3,   // ends an unquoted value: white space or '>'
  kLetterByte = 1 << 4,        // an ASCII letter
};

constexpr std::array<std::uint8_t, 256> kByteClasses = [] {
  std::array<std::uint8_t, 256> classes{};
  for (const char c : {' ', '\t', '\n', '\f', '\r'}) {
    classes[static_cast<unsigned char>(c)] =
        kSpaceByte | kNameEndByte | kAttributeEndByte | kUnquotedEndByte;
  }
  classes['/'] = kNameEndByte | kAttributeEndByte;
  classes['>'] = kNameEndByte | kAttributeEndByte | kUnquotedEndByte;
  classes['='] = kAttributeEndByte;
  for (char c = 'a'; c <= 'z'; ++c) {
    classes[static_cast<unsigned char>(c)] = kLetterByte;
    classes[static_cast<unsigned char>(c - 'a' + 'A')] = kLetterByte;
  }
  return classes;
}();

bool is_byte(char c, ByteClass byte_class) noexcept {
  return (kByteClasses[static_cast<unsigned char>(c)] & byte_class) != 0;
}

// By ByteClass bits, the bytes of any of them (all ASCII).
constexpr std::array<base::byte_words::AsciiSet, 32> kClassBytes =
    base::byte_words::sets_by_kind<32>(kByteClasses);

// The first byte of `byte_class` at or after `pos`, or the size of `text`,
// eight bytes tested together. REQUIRES: pos <= text.size().
std::size_t find_byte(std::string_view text, std::size_t pos, ByteClass byte_class) noexcept {
  return base::byte_words::find_in_set(text, pos, kClassBytes[byte_class], 0);
}

// The `size` bytes of `text` at `at`, without substr's test of its bounds
// and clamp (each comparison a call under coverage).
// REQUIRES: at + size <= text.size().
std::string_view piece(std::string_view text, std::size_t at, std::size_t size) noexcept {
  return {text.data() + at, size};
}

// HTML white space.
bool is_space(char c) noexcept {
  return is_byte(c, kSpaceByte);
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
  if (pos < text.size() && is_name_char(text[pos])) {
    compound.type = base::ascii_lowered(*read_name(text, pos));
    for (int tag = 0; tag < GUMBO_TAG_UNKNOWN; ++tag) {
      if (compound.type == gumbo_normalized_tagname(static_cast<GumboTag>(tag))) compound.tag = tag;
    }
  }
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

// Whether `token` (not empty, no white space) is one of the white-space
// separated tokens of `classes`: a place it occurs with white space or an
// end on both sides. The search runs over the bytes by the C library, not
// by a comparison per byte here.
bool has_class_token(std::string_view classes, std::string_view token) noexcept {
  for (std::size_t at = classes.find(token); at != std::string_view::npos;
       at = classes.find(token, at + 1)) {
    const std::size_t end = at + token.size();
    if ((at == 0 || is_space(classes[at - 1])) &&
        (end == classes.size() || is_space(classes[end]))) {
      return true;
    }
  }
  return false;
}

// Whether `text` is the NUL-terminated `c_string`, read no further than the
// first byte that differs.
bool is_c_string(std::string_view text, const char* c_string) noexcept {
  for (const char c : text) {
    if (*c_string != c || c == '\0') return false;
    ++c_string;
  }
  return *c_string == '\0';
}

// Whether the element's name, lower-cased, is `name`; allocates nothing.
// Kept out of its callers: the name piece it hands the parser lives in
// memory, which under the address sanitizer would cost every call of the
// matcher a frame on the sanitizer's stack, not only those for elements
// the parser does not know.
[[gnu::noinline]] bool name_is(const Node* node, std::string_view name) noexcept {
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

// Whether the element is of the compound's type: an element the parser
// knows by number is by that number (one number per name), another by the
// name it was written with.
bool of_type(const Compound& compound, const Node* element) noexcept {
  const GumboTag tag = element->v.element.tag;
  if (tag != GUMBO_TAG_UNKNOWN) return static_cast<int>(tag) == compound.tag;
  return name_is(element, compound.type);
}

// The element's attribute `name`; null when absent. A pointer rather than
// an optional view, which would be returned through memory.
const GumboAttribute* find_attribute(const Node* node, std::string_view name) noexcept {
  const GumboVector& attributes = node->v.element.attributes;
  for (unsigned i = 0; i < attributes.length; ++i) {
    const auto* attr = static_cast<const GumboAttribute*>(attributes.data[i]);
    if (is_c_string(name, attr->name)) return attr;
  }
  return nullptr;
}

static_assert(GUMBO_TAG_UNKNOWN < 4 * 64, "Selector::typed_tags holds every element number");

bool matches_compound(const Compound& compound, const Node* element) {
  if (!compound.type.empty() && !of_type(compound, element)) return false;
  if (!compound.classes.empty()) {
    const GumboAttribute* classes = find_attribute(element, "class");
    if (classes == nullptr) return false;
    for (const auto& token : compound.classes) {
      if (!has_class_token(classes->value, token)) return false;
    }
  }
  for (const auto& [name, value] : compound.attrs) {
    const GumboAttribute* actual = find_attribute(element, name);
    if (actual == nullptr || actual->value != value) return false;
  }
  return true;
}

// Node types as sets of bits, so that a node's type is tested against a
// set in one comparison (each a call under coverage), on every node of
// every walk.
constexpr unsigned type_bit(GumboNodeType type) noexcept {
  return 1U << static_cast<unsigned>(type);
}
constexpr unsigned kParentTypes =
    type_bit(GUMBO_NODE_DOCUMENT) | type_bit(GUMBO_NODE_ELEMENT) | type_bit(GUMBO_NODE_TEMPLATE);
constexpr unsigned kElementTypes = type_bit(GUMBO_NODE_ELEMENT) | type_bit(GUMBO_NODE_TEMPLATE);
constexpr unsigned kTextTypes =
    type_bit(GUMBO_NODE_TEXT) | type_bit(GUMBO_NODE_WHITESPACE) | type_bit(GUMBO_NODE_CDATA);

bool of_types(const Node* node, unsigned types) noexcept {
  return ((types >> static_cast<unsigned>(node->type)) & 1U) != 0;
}

// The children of a document and of an element both open their structs,
// which the node's union holds: read as the element's, a common initial
// sequence, they are the document's too.
static_assert(offsetof(GumboDocument, children) == 0 && offsetof(GumboElement, children) == 0);

// The children of a node of kParentTypes.
const GumboVector& children_of_parent(const Node* node) noexcept {
  return node->v.element.children;
}

const GumboVector* children_of(const Node* node) noexcept {
  return of_types(node, kParentTypes) ? &children_of_parent(node) : nullptr;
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
// The kinds whose nearest open element an end tag, or a start tag that
// closes an open kin, looks back to.
constexpr std::uint16_t kBarriers =
    kSpecial | kScope | kListScope | kButtonScope | kTableScope | kItemStop;

struct NameEntry {
  std::string_view name;
  std::uint16_t kind;
};

constexpr std::uint16_t kBlock = kSpecial | kClosesP | kBreakout;

// Every element name the scan knows, sorted: those of a kind and those its
// rules name. Other names get numbers of their own as a scan meets them.
constexpr NameEntry kNames[] = {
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
    {"blockquote", kBlock},
    {"body", kSpecial | kBreakout},
    {"br", kVoid | kSpecial | kBreakout},
    {"button", kSpecial | kButtonScope},
    {"caption", kSpecial | kScope | kListScope | kButtonScope},
    {"center", kBlock},
    {"code", kFormatting | kBreakout},
    {"col", kVoid | kSpecial},
    {"colgroup", kSpecial},
    {"dd", kSpecial | kClosesP | kBreakout},
    {"desc", kIntegration},
    {"details", kSpecial | kClosesP},
    {"dialog", kClosesP},
    {"dir", kSpecial | kClosesP},
    {"div", kBlock},
    {"dl", kBlock},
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
    {"h1", kBlock},
    {"h2", kBlock},
    {"h3", kBlock},
    {"h4", kBlock},
    {"h5", kBlock},
    {"h6", kBlock},
    {"head", kSpecial | kBreakout},
    {"header", kSpecial | kClosesP},
    {"hgroup", kSpecial | kClosesP},
    {"hr", kVoid | kBlock},
    {"html", kSpecial | kScope | kListScope | kButtonScope | kTableScope},
    {"i", kFormatting | kBreakout},
    {"iframe", kSpecial | kRawText},
    {"image", kVoid},
    {"img", kVoid | kSpecial | kBreakout},
    {"input", kVoid | kSpecial},
    {"keygen", kVoid | kSpecial},
    {"li", kSpecial | kClosesP | kBreakout},
    {"link", kVoid | kSpecial},
    {"listing", kBlock},
    {"main", kSpecial | kClosesP},
    {"marquee", kSpecial | kScope | kListScope | kButtonScope},
    {"math", 0},
    {"menu", kBlock},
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
    {"ol", kBlock | kListScope},
    {"optgroup", 0},
    {"option", 0},
    {"p", kBlock},
    {"param", kVoid | kSpecial},
    {"plaintext", kSpecial | kClosesP | kRawText},
    {"pre", kBlock},
    {"ruby", kBreakout},
    {"s", kFormatting | kBreakout},
    {"script", kSpecial | kRawText},
    {"search", kSpecial | kClosesP},
    {"section", kSpecial | kClosesP},
    {"select", 0},
    {"small", kFormatting | kBreakout},
    {"source", kVoid | kSpecial},
    {"span", kBreakout},
    {"strike", kFormatting | kBreakout},
    {"strong", kFormatting | kBreakout},
    {"style", kSpecial | kRawText},
    {"sub", kBreakout},
    {"summary", kSpecial | kClosesP},
    {"sup", kBreakout},
    {"svg", 0},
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
    {"ul", kBlock | kListScope},
    {"var", kBreakout},
    {"wbr", kVoid | kSpecial},
    {"xmp", kSpecial | kClosesP | kRawText},
};
constexpr std::size_t kKnownNames = std::size(kNames);

using NameId = std::uint32_t;

consteval NameId known(std::string_view name) {
  for (NameId id = 0; id < kKnownNames; ++id) {
    if (kNames[id].name == name) return id;
  }
  throw "not a known element name";
}

// By known name, the kind an HTML element of it is kept open with: its own
// but kIntegration, and kItemStop for the special ones but "address", "div"
// and "p".
constexpr std::array<std::uint16_t, kKnownNames> kOpenKinds = [] {
  std::array<std::uint16_t, kKnownNames> kinds{};
  for (NameId id = 0; id < kKnownNames; ++id) {
    auto kind = static_cast<std::uint16_t>(kNames[id].kind & ~kIntegration);
    if ((kind & kSpecial) != 0 && id != known("address") && id != known("div") &&
        id != known("p")) {
      kind |= kItemStop;
    }
    kinds[id] = kind;
  }
  return kinds;
}();

constexpr std::size_t kLongestKnownName = [] {
  std::size_t longest = 0;
  for (const NameEntry& entry : kNames) longest = std::max(longest, entry.name.size());
  return longest;
}();

constexpr bool sorted_names() {
  for (std::size_t i = 1; i < kKnownNames; ++i) {
    if (!(kNames[i - 1].name < kNames[i].name)) return false;
  }
  return true;
}
static_assert(sorted_names());

static_assert(kKnownNames < 256);
constexpr std::size_t kNameSizes = kLongestKnownName + 1;

// A known name's place among those of its first letter and length.
constexpr std::size_t letter_and_size(NameId id) {
  return static_cast<std::size_t>(kNames[id].name[0] - 'a') * kNameSizes + kNames[id].name.size();
}

// The known names by first letter and length, and where each first letter
// and length starts among them.
constexpr std::array<std::uint8_t, kKnownNames> kByLetterAndSize = [] {
  std::array<std::uint8_t, kKnownNames> ids{};
  for (NameId id = 0; id < kKnownNames; ++id) ids[id] = static_cast<std::uint8_t>(id);
  std::sort(ids.begin(), ids.end(), [](std::uint8_t a, std::uint8_t b) {
    return letter_and_size(a) < letter_and_size(b) ||
           (letter_and_size(a) == letter_and_size(b) && a < b);
  });
  return ids;
}();
// A row past the letters' holds no name: the row of every other first byte.
constexpr std::size_t kNameRows = 27;
constexpr std::array<std::uint8_t, kNameRows* kNameSizes + 1> kLetterAndSizeFrom = [] {
  std::array<std::uint8_t, kNameRows * kNameSizes + 1> from{};
  std::size_t at = 0;
  for (std::size_t key = 0; key < from.size(); ++key) {
    while (at < kKnownNames && letter_and_size(kByLetterAndSize[at]) < key) ++at;
    from[key] = static_cast<std::uint8_t>(at);
  }
  return from;
}();

// Each known name as two words, the first byte lowest and zeros after the
// name, so that a name is compared in two comparisons.
struct NameWords {
  std::uint64_t first;
  std::uint64_t second;
  friend constexpr bool operator==(const NameWords&, const NameWords&) = default;
};
static_assert(kLongestKnownName <= 16);

constexpr NameWords name_words(std::string_view name) {
  NameWords words{0, 0};
  for (std::size_t i = 0; i < name.size(); ++i) {
    std::uint64_t& word = i < 8 ? words.first : words.second;
    word |= std::uint64_t{static_cast<unsigned char>(name[i])} << (8 * (i % 8));
  }
  return words;
}

constexpr std::array<NameWords, kKnownNames> kNameWords = [] {
  std::array<NameWords, kKnownNames> words{};
  for (NameId id = 0; id < kKnownNames; ++id) words[id] = name_words(kNames[id].name);
  return words;
}();

// The known name `name` is, in any case, or none.
// By byte, the row of the names it begins: a letter's in either case, the
// empty last row for the rest.
constexpr std::array<std::uint8_t, 256> kNameRowOf = [] {
  std::array<std::uint8_t, 256> rows{};
  for (std::size_t c = 0; c < rows.size(); ++c) {
    const char lower = base::ascii_lower(static_cast<char>(c));
    rows[c] = static_cast<std::uint8_t>(lower >= 'a' && lower <= 'z' ? lower - 'a' : kNameRows - 1);
  }
  return rows;
}();

// The known name `name` is, in any case, or none. The row, the split into
// two words and the empty name (whose size wraps) take tables and
// arithmetic where comparisons would each be a call under coverage.
std::optional<NameId> known_name(std::string_view name) noexcept {
  const std::size_t size = name.size();
  if (size - 1 >= kLongestKnownName) return std::nullopt;
  const std::size_t key = kNameRowOf[static_cast<unsigned char>(name[0])] * kNameSizes + size;
  const std::size_t from = kLetterAndSizeFrom[key];
  const std::size_t to = kLetterAndSizeFrom[key + 1];
  if (from == to) return std::nullopt;
  using base::byte_words::ascii_lowered;
  using base::byte_words::load_word;
  // Eight bytes or the whole of a shorter name, then the rest (none for
  // a name of up to eight).
  const std::size_t below_eight = (size - 8) >> (std::numeric_limits<std::size_t>::digits - 1);
  const std::size_t head = 8 - ((8 - size) & (0 - below_eight));
  const NameWords lowered{ascii_lowered(load_word(name.data(), head)),
                          ascii_lowered(load_word(name.data() + head, size - head))};
  for (std::size_t at = from; at < to; ++at) {
    const NameId id = kByLetterAndSize[at];
    if (kNameWords[id] == lowered) return id;
  }
  return std::nullopt;
}

bool nesting_letter(char c) noexcept {
  return is_byte(c, kLetterByte);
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
// ends inside it), whether it closes itself, and, for a "font" start tag,
// whether it names one of the attributes that make it leave SVG content.
struct TagRest {
  std::size_t end = std::string_view::npos;
  bool self_closing = false;
  bool font_attribute = false;
};

// Reads attributes as the tokenizer does, so that a '>' inside a quoted
// value does not end the tag; `font`: the tag is a "font" start tag.
TagRest read_tag_rest(std::string_view html, std::size_t pos, bool font = false) {
  TagRest rest;
  while (pos < html.size()) {
    const char c = html[pos];
    if (is_space(c)) {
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
      pos = find_byte(html, pos, kAttributeEndByte);
      const std::string_view name = piece(html, start, pos - start);
      if (font && (base::iequals_ascii(name, "color") || base::iequals_ascii(name, "face") ||
                   base::iequals_ascii(name, "size"))) {
        rest.font_attribute = true;
      }
      while (pos < html.size() && is_space(html[pos])) ++pos;
      if (pos >= html.size() || html[pos] != '=') continue;
      ++pos;
      while (pos < html.size() && is_space(html[pos])) ++pos;
      if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
        const std::size_t close = html.find(html[pos], pos + 1);
        if (close == std::string_view::npos) return rest;
        pos = close + 1;
      } else {
        pos = find_byte(html, pos, kUnquotedEndByte);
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
    return after < html.size() && is_byte(html[after], kNameEndByte);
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
  // Only a '<' counts, and a '-' once inside "<!--": the bytes between go
  // by the byte searches.
  constexpr base::byte_words::AsciiSet kDashOrOpen =
      base::byte_words::with_byte(base::byte_words::with_byte(0, '-'), '<');
  const auto next_from = [&](std::size_t at) {
    return state == State::Data ? html.find('<', at)
                                : base::byte_words::find_in_set(html, at, kDashOrOpen, 0);
  };
  for (std::size_t at = next_from(pos); at < html.size(); at = next_from(at + 1)) {
    if (html[at] == '-') {
      if (html.substr(at, 3) == "-->") {
        state = State::Data;
        at += 2;
      }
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

// Values for texts of the scanned page, found by an open-addressing table
// of their hashes: element names in any case (`Folded`), or start tags as
// written.
template <bool Folded>
class TextTable {
 public:
  // The value kept for `text`, `value` kept when it is new, and whether it
  // was.
  std::pair<std::uint32_t*, bool> emplace(std::string_view text, std::uint32_t value) {
    if (2 * (count_ + 1) > slots_.size()) grow();
    const std::uint32_t hash = hash_of(text);
    Slot& slot = slots_[place_of(text, hash)];
    if (slot.used) return {&slot.value, false};
    slot = Slot{text, hash, value, true};
    ++count_;
    return {&slot.value, true};
  }

  // Forgets every text; the slots stay for the next page but for a
  // table grown past kKeptSlots.
  void clear() {
    if (count_ == 0) return;
    if (slots_.size() > kKeptSlots) {
      slots_ = {};
    } else {
      std::fill(slots_.begin(), slots_.end(), Slot{});
    }
    count_ = 0;
  }

  // The value kept for `text`; null when it has none.
  [[nodiscard]] const std::uint32_t* find(std::string_view text) const {
    if (count_ == 0) return nullptr;
    const Slot& slot = slots_[place_of(text, hash_of(text))];
    return slot.used ? &slot.value : nullptr;
  }

 private:
  static constexpr std::size_t kKeptSlots = 4096;

  struct Slot {
    std::string_view text;
    std::uint32_t hash = 0;
    std::uint32_t value = 0;
    bool used = false;
  };

  // ASCII letters in lower case, by byte.
  static constexpr std::array<std::uint8_t, 256> kFolded = [] {
    std::array<std::uint8_t, 256> folded{};
    for (std::size_t c = 0; c < folded.size(); ++c) {
      folded[c] = static_cast<std::uint8_t>(base::ascii_lower(static_cast<char>(c)));
    }
    return folded;
  }();

  // FNV-1a of the bytes, folded when `Folded`.
  static std::uint32_t hash_of(std::string_view text) noexcept {
    std::uint32_t hash = 2166136261U;
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      hash = (hash ^ (Folded ? kFolded[byte] : byte)) * 16777619U;
    }
    return hash;
  }

  static bool same(std::string_view a, std::string_view b) noexcept {
    if constexpr (Folded) {
      return base::iequals_ascii(a, b);
    } else {
      return a == b;
    }
  }

  // The place of the slot that holds `text`, or of the free one where it
  // goes.
  [[nodiscard]] std::size_t place_of(std::string_view text, std::uint32_t hash) const noexcept {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    while (slots_[at].used && !(slots_[at].hash == hash && same(slots_[at].text, text))) {
      at = (at + 1) & mask;
    }
    return at;
  }

  void grow() {
    std::vector<Slot> old =
        std::exchange(slots_, std::vector<Slot>(std::max<std::size_t>(16, 2 * slots_.size())));
    for (const Slot& slot : old) {
      if (slot.used) slots_[place_of(slot.text, slot.hash)] = slot;
    }
  }

  std::vector<Slot> slots_;  // a power of two of them, at most half used
  std::size_t count_ = 0;
};

// The open elements as the parser could hold them at worst, over a single
// pass that refuses as soon as they pass the limit. Each start tag that the
// parser keeps open pushes; an end tag pops only what the parser's rules
// let it close; an element that closes its open sibling ("p", "li", table
// parts, "option") closes it here too. Formatting elements closed past
// count on as open, since the parser opens them again before later text.
class NestingScan {
 public:
  // Whether the open elements stay within `limit` on `html`. A scan's
  // memory stays for the next one (each allocation and its zero fill a
  // call under the address sanitizer, on every page).
  bool within(std::string_view html, std::size_t limit) {
    reset(limit);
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
          if (const auto id = seen_name(piece(html, pos + 2, name_end - pos - 2))) end_tag(*id);
          pos = rest.end;
        } else {
          pos = past(html.find('>', pos));
        }
      } else if (nesting_letter(next)) {
        const std::size_t name_end = tag_name_end(html, pos + 1);
        // Numbered before the tag is read (when the input ends inside it,
        // the scan ends and the number goes unused).
        const NameId name = name_of(piece(html, pos + 1, name_end - pos - 1));
        const TagRest rest = read_tag_rest(html, name_end, name == kFont);
        if (rest.end == std::string_view::npos) return true;  // the parser drops the tag
        const std::string_view raw = piece(html, pos, rest.end - pos);
        if (!start_tag(name, rest, raw)) return false;
        pos = rest.end;
        if (raw_ != kNoName) {
          if (raw_ == kPlaintext) return true;
          const std::size_t text_end = raw_text_end(html, pos, kNames[raw_].name);
          raw_ = kNoName;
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
  using Index = std::int32_t;
  // By kind among kBarriers: the nearest open element of that kind, or -1.
  static constexpr std::size_t kBarrierKinds = std::popcount(kBarriers);
  using Barriers = std::array<Index, kBarrierKinds>;
  struct Open {
    NameId name;
    std::uint16_t kind = 0;
    bool foreign = false;       // an SVG or MathML element, its roots included
    Index below = -1;           // the open element of the same name nearest below
    std::string_view raw{};     // the start tag, for formatting elements
    Barriers barriers_below{};  // the nearest of each barrier kind below
  };

  static constexpr NameId kNoName = std::numeric_limits<NameId>::max();
  static constexpr NameId kA = known("a"), kAddress = known("address"), kBody = known("body"),
                          kBr = known("br"), kButton = known("button"), kCaption = known("caption"),
                          kDd = known("dd"), kDiv = known("div"), kDt = known("dt"),
                          kFont = known("font"), kForm = known("form"),
                          kFrameset = known("frameset"), kH1 = known("h1"), kH6 = known("h6"),
                          kH2 = known("h2"), kH3 = known("h3"), kH4 = known("h4"),
                          kH5 = known("h5"), kHead = known("head"), kHr = known("hr"),
                          kHtml = known("html"), kInput = known("input"), kKeygen = known("keygen"),
                          kLi = known("li"), kMath = known("math"), kNobr = known("nobr"),
                          kOptgroup = known("optgroup"), kOption = known("option"), kP = known("p"),
                          kPlaintext = known("plaintext"), kScript = known("script"),
                          kSelect = known("select"), kSvg = known("svg"), kTable = known("table"),
                          kTbody = known("tbody"), kTd = known("td"), kTemplate = known("template"),
                          kTextarea = known("textarea"), kTfoot = known("tfoot"), kTh = known("th"),
                          kThead = known("thead"), kTr = known("tr");
  static_assert(kH6 - kH1 == 5, "the headings lie together in the sorted names");

  static bool is_heading(NameId name) noexcept { return name >= kH1 && name <= kH6; }
  static bool is_table_part(NameId name) noexcept {
    return name == kCaption || name == kTable || name == kTbody || name == kTfoot ||
           name == kThead || name == kTr || name == kTd || name == kTh;
  }

  static constexpr std::size_t kKeptNames = 4096;

  // Back to no open element and no name met, the buffers kept but for
  // those grown past a size of their own.
  void reset(std::size_t limit) {
    limit_ = limit;
    open_.clear();
    if (nearest_by_name_.capacity() > kKeptNames) nearest_by_name_ = {};
    nearest_by_name_.assign(kKnownNames, -1);
    other_names_.clear();
    nearest_barriers_.fill(-1);
    remembered_alike_.clear();
    remembered_ = 0;
    raw_ = kNoName;
  }

  static std::size_t past(std::size_t at) noexcept {
    return at == std::string_view::npos ? at : at + 1;
  }
  static std::size_t tag_name_end(std::string_view html, std::size_t pos) noexcept {
    return find_byte(html, pos, kNameEndByte);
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

  // The number of a start tag's name; a name first met gets the next one.
  NameId name_of(std::string_view name) {
    if (const auto id = known_name(name)) return *id;
    const auto [id, added] =
        other_names_.emplace(name, static_cast<NameId>(nearest_by_name_.size()));
    if (added) nearest_by_name_.push_back(-1);
    return *id;
  }
  // The number of an end tag's name; none when no start tag had it.
  [[nodiscard]] std::optional<NameId> seen_name(std::string_view name) const {
    if (const auto id = known_name(name)) return id;
    const std::uint32_t* found = other_names_.find(name);
    if (found == nullptr) return std::nullopt;
    return *found;
  }

  [[nodiscard]] bool in_foreign() const noexcept {
    return !open_.empty() && open_.back().foreign && (open_.back().kind & kIntegration) == 0;
  }
  [[nodiscard]] Index nearest(NameId name) const noexcept { return nearest_by_name_[name]; }
  static std::size_t barrier_slot(std::uint16_t kind) noexcept {
    return static_cast<std::size_t>(std::popcount(static_cast<unsigned>(kBarriers & (kind - 1))));
  }
  // REQUIRES: `kind` is one kind of kBarriers.
  [[nodiscard]] Index nearest_kind(std::uint16_t kind) const noexcept {
    return nearest_barriers_[barrier_slot(kind)];
  }
  [[nodiscard]] bool too_deep() const noexcept { return open_.size() + remembered_ > limit_; }

  void push(NameId name, std::uint16_t kind, bool foreign, std::string_view raw) {
    const auto index = static_cast<Index>(open_.size());
    Open& open = open_.push();
    open.name = name;
    open.kind = kind;
    open.foreign = foreign;
    open.below = nearest_by_name_[name];
    open.raw = raw;
    nearest_by_name_[name] = index;
    mark_barriers(open.barriers_below, kind, index, std::make_index_sequence<kBarrierKinds>{});
  }
  // Keeps the nearest barriers in `below`, one by one rather than by a
  // copy of all (a call under the address sanitizer), and the element at
  // `index` becomes the nearest of each barrier kind it has.
  template <std::size_t... Slots>
  void mark_barriers(Barriers& below, std::uint16_t kind, Index index,
                     std::index_sequence<Slots...>) noexcept {
    ((below[Slots] = nearest_barriers_[Slots]), ...);
    for (unsigned bits = kind & kBarriers; bits != 0; bits &= bits - 1) {
      nearest_barriers_[barrier_slot(static_cast<std::uint16_t>(bits & -bits))] = index;
    }
  }
  template <std::size_t... Slots>
  void restore_barriers(const Barriers& below, std::index_sequence<Slots...>) noexcept {
    ((nearest_barriers_[Slots] = below[Slots]), ...);
  }
  // Pops every element from `index` up; formatting elements among them,
  // but for one closed by its own end tag, are remembered (at most three
  // alike, as the parser keeps them).
  void pop_to(Index index, bool own_end_tag) {
    while (static_cast<Index>(open_.size()) > index) {
      const Open& top = open_.back();
      const auto at = static_cast<Index>(open_.size()) - 1;
      nearest_by_name_[top.name] = top.below;
      restore_barriers(top.barriers_below, std::make_index_sequence<kBarrierKinds>{});
      if ((top.kind & kFormatting) != 0 && !(own_end_tag && at == index)) {
        std::uint32_t& alike = *remembered_alike_.emplace(top.raw, 0).first;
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
  void close_open(std::initializer_list<NameId> names, std::uint16_t barrier,
                  bool forgotten = false) {
    Index found = -1;
    for (const NameId name : names) found = std::max(found, nearest(name));
    if (found >= 0 && found >= nearest_kind(barrier)) pop_to(found, forgotten);
  }

  bool start_tag(NameId name, const TagRest& rest, std::string_view raw) {
    std::uint16_t kind = name < kKnownNames ? kNames[name].kind : 0;
    if (in_foreign() && ((kind & kBreakout) != 0 || (name == kFont && rest.font_attribute))) {
      while (in_foreign()) pop_to(static_cast<Index>(open_.size()) - 1, false);
    }
    const Index select = nearest(kSelect);
    if (select >= 0 && select > nearest(kTemplate) && !in_foreign()) {
      // Inside a list box the parser keeps options and groups and reads
      // scripts and templates; a field or another list box ends the list
      // box, as a table part does inside a table; it drops all else.
      const Index table = nearest(kTable);
      if (name == kInput || name == kKeygen || name == kTextarea || name == kSelect ||
          (is_table_part(name) && table >= 0 && table < select)) {
        pop_to(select, false);
        if (name == kSelect) return true;  // ends the list box, opens none
      } else if (name != kOption && name != kOptgroup && name != kScript && name != kTemplate &&
                 name != kHr) {
        return true;
      }
    }
    if (in_foreign() || name == kSvg || name == kMath) {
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
    kind = name < kKnownNames ? kOpenKinds[name] : 0;
    if ((kind & kClosesP) != 0) close_open({kP}, kButtonScope);
    // One switch rather than a comparison for each name: under coverage
    // every comparison is a call.
    switch (name) {
      case kLi:
        close_open({kLi}, kItemStop);
        break;
      case kDd:
      case kDt:
        close_open({kDd, kDt}, kItemStop);
        break;
      case kA:
      case kNobr:
        close_open({name}, kSpecial, true);
        break;
      case kButton:
        close_open({kButton}, kScope);
        break;
      case kTr:
        close_open({kTr}, kTableScope);
        break;
      case kTd:
      case kTh:
        close_open({kTd, kTh}, kTableScope);
        break;
      case kTbody:
      case kThead:
      case kTfoot:
        close_open({kTbody, kThead, kTfoot}, kTableScope);
        break;
      case kOption:
      case kOptgroup:
        if (!open_.empty() && open_.back().name == kOption) pop_to(nearest(kOption), false);
        if (name == kOptgroup && !open_.empty() && open_.back().name == kOptgroup &&
            nearest(kSelect) >= 0) {
          pop_to(nearest(kOptgroup), false);
        }
        break;
      case kH1:
      case kH2:
      case kH3:
      case kH4:
      case kH5:
      case kH6:
        if (!open_.empty() && is_heading(open_.back().name)) {
          pop_to(static_cast<Index>(open_.size()) - 1, false);
        }
        break;
      case kHtml:
      case kHead:
      case kBody:
      case kFrameset:
        if (nearest(name) >= 0) return true;
        break;
      default:
        break;
    }
    if ((kind & (kRawText | kVoid)) != 0) {
      if ((kind & kRawText) != 0) raw_ = name;
      return true;
    }
    push(name, kind, false, raw);
    return !too_deep();
  }

  void end_tag(NameId name) {
    if (name == kHtml || name == kBody || name == kHead || name == kBr) return;
    const Index found = nearest(name);
    if (found < 0) return;
    const Index select = nearest(kSelect);
    if (select >= 0 && select > nearest(kTemplate) && !in_foreign()) {
      // Inside a list box only its own end tags count, and a table part's
      // inside a table.
      const bool own = name == kOption || name == kOptgroup || name == kSelect;
      if (!own && !(is_table_part(name) && found < select)) return;
    }
    // The parser takes a form out of the open elements, leaving those above.
    if (name == kForm && found + 1 != static_cast<Index>(open_.size())) return;
    const Open& element = open_[static_cast<std::size_t>(found)];
    std::uint16_t barrier = kSpecial;
    if ((element.kind & kSpecial) != 0) {
      barrier = name == kP    ? kButtonScope
                : name == kLi ? kListScope
                : (name == kTd || name == kTh || name == kTr || name == kTable || name == kTbody ||
                   name == kThead || name == kTfoot)
                    ? kTableScope
                    : kScope;
    }
    if (found >= nearest_kind(barrier)) pop_to(found, true);
  }

  // The open elements. Their slots stay when they close, so an element
  // opened is written into one field by field, with neither the zero fill
  // of a new vector element nor the copy of a whole one (each a call under
  // the address sanitizer).
  class OpenElements {
   public:
    [[nodiscard]] bool empty() const noexcept { return count_ == 0; }
    [[nodiscard]] std::size_t size() const noexcept { return count_; }
    [[nodiscard]] const Open& back() const noexcept { return slots_[count_ - 1]; }
    [[nodiscard]] const Open& operator[](std::size_t at) const noexcept { return slots_[at]; }
    // A slot after the last, its fields to be written.
    Open& push() {
      if (count_ == slots_.size()) slots_.resize(2 * count_ + 64);
      return slots_[count_++];
    }
    void pop_back() noexcept { --count_; }
    void clear() {
      if (slots_.size() > kKeptSlots) slots_ = {};
      count_ = 0;
    }

   private:
    static constexpr std::size_t kKeptSlots = 4096;
    std::vector<Open> slots_;
    std::size_t count_ = 0;
  };

  std::size_t limit_ = 0;
  OpenElements open_;
  // By name number: the nearest open element of that name, or -1.
  std::vector<Index> nearest_by_name_;
  TextTable<true> other_names_;  // views of the scanned page
  Barriers nearest_barriers_{};
  TextTable<false> remembered_alike_;  // views of the scanned page
  std::size_t remembered_ = 0;
  NameId raw_ = kNoName;  // the raw text element just opened
};

}  // namespace

// The memory of one parse. The parser makes an allocation or more for every
// node, attribute and text (about fifteen hundred for a page of a few
// kilobytes) and frees its scratch buffers as it goes; here they are carved
// in order from blocks that all go with the document, none freed alone.
// What the parser frees during the parse stays until then. All it allocates
// grows with the markup: for a page, a little more than its tree (a 15 kB
// page of nested markup: 540 kB, 430 kB of it the tree); for markup the
// parser drops (tags a list box ignores, the attributes of a repeated
// "body"), up to about fifteen times its size. A block wastes at most its
// unused tail. Up to kSpareBlocks blocks of the ordinary size outlive their
// arena, kept for the next arenas on the same thread, so a parse after
// another takes no new memory for a page whose tree fits them.
//
// Under the address sanitizer the blocks are poisoned but for what was
// handed out, so a read past the end of a text or node is caught as past a
// buffer from malloc would be, and a read after the document went is
// caught as a read of freed memory (or of the kept block, poisoned whole
// again).
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    Spare& spare = thread_spare();
    while (blocks_ != nullptr) {
      Block* block = blocks_;
      blocks_ = block->previous;
      if (spare.count < kSpareBlocks && block->size == kOrdinarySize) {
        ASAN_POISON_MEMORY_REGION(block + 1, kBlockSize);
        block->previous = spare.blocks;
        spare.blocks = block;
        ++spare.count;
        continue;
      }
      release(block);
    }
  }

  // `size` bytes aligned for any type; null when memory runs out, as from
  // malloc, the parser's own allocator.
  void* allocate(std::size_t size) noexcept {
    const std::size_t need = rounded(size) + kRedZone;
    if (need > end_ - next_) {
      if (need > kLargest) return allocate_alone(size, need);
      if (!add_block(kBlockSize, true)) return nullptr;
    }
    auto* data = reinterpret_cast<char*>(next_);
    next_ += need;
    ASAN_UNPOISON_MEMORY_REGION(data, size);
    return data;
  }

  static void* allocate_for_parser(void* arena, std::size_t size) {
    return static_cast<Arena*>(arena)->allocate(size);
  }
  // The parser's free: the memory stays until the arena goes.
  static void release_for_parser(void* /*arena*/, void* /*data*/) {}

 private:
#if defined(__SANITIZE_ADDRESS__)
  static constexpr bool kPoisoned = true;
#elif defined(__has_feature)
  static constexpr bool kPoisoned = __has_feature(address_sanitizer);
#else
  static constexpr bool kPoisoned = false;
#endif
  static constexpr std::size_t kAlign = alignof(std::max_align_t);
  // Under the sanitizer, a poisoned zone after each allocation.
  static constexpr std::size_t kRedZone = kPoisoned ? kAlign : 0;
  static constexpr std::size_t kBlockSize = std::size_t{64} << 10;
  // Larger allocations get a block of their own.
  static constexpr std::size_t kLargest = kBlockSize / 4;

  struct alignas(std::max_align_t) Block {
    Block* previous;
    std::size_t size;
  };
  static constexpr std::size_t kOrdinarySize = sizeof(Block) + kBlockSize;
  // The blocks kept for the next arenas on a thread: enough for the tree of
  // a page of some ten kilobytes of dense markup.
  static constexpr std::size_t kSpareBlocks = 8;

  static void release(Block* block) noexcept {
    ASAN_UNPOISON_MEMORY_REGION(block, block->size);
    std::free(block);
  }

  // Blocks of the ordinary size the last arenas on this thread left, at
  // most kSpareBlocks, linked by `previous`.
  struct Spare {
    Spare() = default;
    Spare(const Spare&) = delete;
    Spare& operator=(const Spare&) = delete;
    ~Spare() {
      while (blocks != nullptr) release(std::exchange(blocks, blocks->previous));
    }
    Block* blocks = nullptr;
    std::size_t count = 0;
  };
  static Spare& thread_spare() noexcept {
    thread_local Spare spare;
    return spare;
  }

  // A size of 0 takes as much as 1: the borrow of `size - 1` adds the one,
  // where a comparison would be a call under coverage, on every allocation.
  static constexpr std::size_t rounded(std::size_t size) noexcept {
    static_assert(std::has_single_bit(kAlign));
    const std::size_t at_least_one =
        size + ((size - 1) >> (std::numeric_limits<std::size_t>::digits - 1));
    return (at_least_one + kAlign - 1) & ~(kAlign - 1);
  }

  // A new block of `bytes` after its header; `current`: allocations go on
  // from it.
  Block* add_block(std::size_t bytes, bool current) noexcept {
    const std::size_t size = sizeof(Block) + bytes;
    Block* block = nullptr;
    if (Spare& spare = thread_spare(); size == kOrdinarySize && spare.blocks != nullptr) {
      block = std::exchange(spare.blocks, spare.blocks->previous);  // poisoned already
      --spare.count;
    } else {
      block = static_cast<Block*>(std::malloc(size));
      if (block == nullptr) return nullptr;
      ASAN_POISON_MEMORY_REGION(block + 1, bytes);
    }
    block->previous = blocks_;
    block->size = size;
    blocks_ = block;
    char* start = reinterpret_cast<char*>(block + 1);
    if (current) {
      next_ = reinterpret_cast<std::uintptr_t>(start);
      end_ = next_ + bytes;
    }
    return block;
  }

  void* allocate_alone(std::size_t size, std::size_t need) noexcept {
    Block* block = add_block(need, false);
    if (block == nullptr) return nullptr;
    char* data = reinterpret_cast<char*>(block + 1);
    ASAN_UNPOISON_MEMORY_REGION(data, size);
    return data;
  }

  Block* blocks_ = nullptr;
  // The current block's free part, as addresses: a step of a pointer is
  // checked for overflow under the undefined-behaviour sanitizer, with two
  // comparisons (each a call under coverage) on every allocation.
  std::uintptr_t next_ = 0;
  std::uintptr_t end_ = 0;
};

namespace {

// The parser's options for markup from outside, its memory from `arena`.
// No parse error is recorded: each one keeps a copy of the open elements,
// so unclosed markup nested a few ten thousand deep would otherwise take
// gigabytes.
GumboOptions lenient_options(Arena& arena) noexcept {
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &Arena::allocate_for_parser;
  options.deallocator = &Arena::release_for_parser;
  options.userdata = &arena;
  options.max_errors = 0;
  return options;
}

// The parser decodes a numeric character reference past the range of an
// int into stray bytes (its code point overflows), and the readers promise
// well-formed text: such a text gets U+FFFD for them, in a copy from the
// document's arena.
GumboOutput* with_valid_text(GumboOutput* output, Arena& arena) {
  walk(output->document, [&](const Node* node) {
    if (children_of(node) != nullptr) return true;
    const char* text = node->v.text.text;
    if (text == nullptr || base::utf8::is_valid(text)) return false;
    const std::string valid = base::utf8::to_valid(text);
    auto* copy = static_cast<char*>(arena.allocate(valid.size() + 1));
    if (copy == nullptr) return false;
    std::memcpy(copy, valid.c_str(), valid.size() + 1);
    // The tree is the parser's output, and ours to change.
    const_cast<GumboNode*>(node)->v.text.text = copy;
    return false;
  });
  return output;
}

}  // namespace

bool nesting_within(std::string_view html, std::size_t limit) {
  thread_local NestingScan scan;
  return scan.within(html, limit);
}

std::optional<Document> Document::parse(std::string_view html) {
  return parse_with(html, false);
}

std::optional<Document> Document::parse_fragment(std::string_view html) {
  return parse_with(html, true);
}

std::optional<Document> Document::parse_with(std::string_view html, bool fragment) {
  if (!nesting_within(html)) return std::nullopt;
  auto arena = std::make_unique<Arena>();
  GumboOptions options = lenient_options(*arena);
  if (fragment) {
    options.fragment_context = GUMBO_TAG_BODY;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  }
  GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
  // Only a numeric reference makes stray bytes: the parser writes every
  // other character it reads (U+FFFD for ill-formed input) as well-formed
  // UTF-8, so markup without "&#" needs no repair, nor the walk over its text.
  if (html.find("&#") != std::string_view::npos) with_valid_text(output, *arena);
  return Document(std::move(arena), output);
}

Document::Document(std::unique_ptr<Arena> arena, GumboInternalOutput* output) noexcept
    : arena_(std::move(arena)), output_(output) {}

Document::Document(Document&& other) noexcept
    : arena_(std::move(other.arena_)), output_(other.output_) {
  other.output_ = nullptr;
}

// The arena holds the whole output; freeing its blocks frees every node.
Document::~Document() = default;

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
    if (compound->type.empty()) {
      selector.untyped = true;
    } else if (compound->tag >= 0) {
      const auto tag = static_cast<unsigned>(compound->tag);
      selector.typed_tags[tag / 64] |= std::uint64_t{1} << (tag % 64);
    }
    selector.alternatives.push_back(std::move(*compound));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return selector;
}

bool is_element(const Node* node) noexcept {
  return of_types(node, kElementTypes);
}

bool is_text(const Node* node) noexcept {
  return of_types(node, kTextTypes);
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
  const GumboAttribute* attr = find_attribute(node, name);
  if (attr == nullptr) return std::nullopt;
  return std::string_view(attr->value);
}

bool matches(const Selector& selector, const Node* element) {
  // An element the parser knows that no compound takes by type is refused
  // unless an untyped compound may take it by its attributes: one test of
  // a bit and one of its attribute count, where the compounds would each
  // test its type and look through its attributes.
  if (const auto tag = static_cast<unsigned>(element->v.element.tag);
      tag != static_cast<unsigned>(GUMBO_TAG_UNKNOWN)) {
    const bool typed = ((selector.typed_tags[tag / 64] >> (tag % 64)) & 1) != 0;
    if (!typed && (!selector.untyped || element->v.element.attributes.length == 0)) return false;
  }
  for (const auto& compound : selector.alternatives) {
    if (matches_compound(compound, element)) return true;
  }
  return false;
}

const Node* first_child(const Node* node) noexcept {
  const GumboVector* children = children_of(node);
  return children == nullptr || children->length == 0 ? nullptr
                                                      : static_cast<const Node*>(children->data[0]);
}

const Node* next_after(const Node* node, const Node* from) noexcept {
  // Up to the nearest of `node` and its ancestors below `from` that has a
  // later sibling; the parser keeps each node's place among its siblings.
  while (node != from) {
    const Node* parent = node->parent;
    const GumboVector& siblings = children_of_parent(parent);
    const std::size_t next = node->index_within_parent + 1;
    if (next < siblings.length) return static_cast<const Node*>(siblings.data[next]);
    node = parent;
  }
  return nullptr;
}

const Node* first_match(const Node* from, const Selector& selector) {
  for (const Node* node = first_child(from); node != nullptr;) {
    if (is_element(node) && matches(selector, node)) return node;
    const Node* below = first_child(node);
    node = below != nullptr ? below : next_after(node, from);
  }
  return nullptr;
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
