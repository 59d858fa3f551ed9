// List notes: ordinary notes titled "Список: " plus the list name whose body
// is a checklist, one item a line ("- [ ]" unchecked, "- [x]" checked). The
// helpers here parse and render such bodies and word the list screens'
// counts; every list change is stored as a note create or update.
//
//   lists::Body body = lists::parse_lines("- [ ] молоко\n- [x] хлеб");
//   body.add("сыр");
//   std::string text = body.render();
//   lists::copy::object_line(3, 1);   // "Здесь 3 пункта, отмечен 1."
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/contracts/ids.h"

namespace kova::notes::lists {

inline constexpr std::string_view kListTitlePrefix = "Список: ";
inline constexpr std::string_view kEmptyListBody = "- [ ]";

struct Item {
  std::string text;
  bool checked = false;
  friend bool operator==(const Item&, const Item&) = default;
};

// A line that is not an item, kept as read.
struct Plain {
  std::string text;
  friend bool operator==(const Plain&, const Plain&) = default;
};

struct ListLine {
  std::variant<Item, Plain> v;
  friend bool operator==(const ListLine&, const ListLine&) = default;
};

// An item with a non-blank text and its index among all lines.
struct IndexedItem {
  std::size_t index = 0;
  const Item* item = nullptr;
};

struct Body {
  std::vector<ListLine> lines;

  // Appends an unchecked item; a body without a non-blank item loses all of
  // its lines first (the empty list's placeholder and any plain lines).
  void add(std::string text);
  // The lines joined with "\n"; "- [ ]" when that is empty or white space.
  [[nodiscard]] std::string render() const;
  friend bool operator==(const Body&, const Body&) = default;
};

// One line: leading white space, "-", white space, "[", a space or x/X,
// "]", then the item's text without its leading white space; anything else
// is a plain line.
[[nodiscard]] ListLine parse_line(std::string_view line);
// The body split at every "\n" (a final "\n" gives a last empty line).
[[nodiscard]] Body parse_lines(std::string_view body);
// The items with a non-blank text, in order.
[[nodiscard]] std::vector<IndexedItem> non_blank_items(const Body& body);

namespace copy {
// "пусто" for 0, else the count with the plural of "пункт".
[[nodiscard]] std::string count_meta(std::uint64_t count);
// The one-line description of a list of `count` items of which `checked`
// are checked.
[[nodiscard]] std::string object_line(std::uint64_t count, std::uint64_t checked);
}  // namespace copy

namespace item {
enum class Repeat : std::uint8_t { Daily = 0, Weekly = 1, None = 2, Invalid = 3 };
inline constexpr std::string_view kRepeatHint = "ежедневно, еженедельно или пусто";
// The repeat rule of the reminder field's text (trimmed, case ignored).
[[nodiscard]] Repeat repeat(std::string_view text);
}  // namespace item

// The list editors. A field identifier is the editor's prefix, ".", and the
// draft's identifier; fill takes the value only for the draft's own fields.
struct RemindDraft {
  std::string time;
  std::string repeat;
  contracts::Uuid id;
  bool fill(std::string_view field, std::string value);
  friend bool operator==(const RemindDraft&, const RemindDraft&) = default;
};

struct AddDraft {
  std::string text;
  contracts::Uuid id;
  bool fill(std::string_view field, std::string value);
  friend bool operator==(const AddDraft&, const AddDraft&) = default;
};

struct NameDraft {
  std::string name;
  contracts::Uuid id;
  bool fill(std::string_view field, std::string value);
  friend bool operator==(const NameDraft&, const NameDraft&) = default;
};

}  // namespace kova::notes::lists
