/*
 * Reads a list body into plain lines and checkbox items, writes it back, words the Russian counts
 * and puts named field values into drafts. parse_lines splits the text and parse_line classifies
 * each piece; Body::render joins them again. Plain lines come back unchanged, while items are
 * rewritten in one uniform form.
 */
#include "kova/notes/lists.h"

#include <utility>

#include "draft_field.h"
#include "kova/base/unicode.h"
#include "kova/core/text.h"

namespace kova::notes::lists {
namespace {

namespace unicode = kova::base::unicode;

// The last digit picks the form, except that 11 to 14 take the last one: 21 gives "пункт", 22
// "пункта", 12 and 111 "пунктов".
std::string_view plural_of_item(std::uint64_t n) {
  const std::uint64_t tens = n % 100;
  const std::uint64_t ones = n % 10;
  if (ones == 1 && tens != 11) return "пункт";
  if (ones >= 2 && ones <= 4 && (tens < 12 || tens > 14)) return "пункта";
  return "пунктов";
}

std::string render_line(const ListLine& line) {
  if (const auto* plain = std::get_if<Plain>(&line.v)) return plain->text;
  const auto& item = std::get<Item>(line.v);
  std::string out = item.checked ? "- [x]" : "- [ ]";
  // An empty item gets no trailing space.
  if (!item.text.empty()) {
    out += ' ';
    out += item.text;
  }
  return out;
}

}  // namespace

// Spaces around the dash and before the text are optional: "  -[X] milk" is a checked item "milk",
// later rendered "- [x] milk". A near miss such as "- []" stays plain, with its original spacing.
ListLine parse_line(std::string_view line) {
  const ListLine plain{Plain{std::string(line)}};
  std::string_view rest = unicode::trim_start(line);
  if (!rest.starts_with('-')) return plain;
  rest = unicode::trim_start(rest.substr(1));
  if (rest.size() < 2 || rest[0] != '[') return plain;
  bool checked = false;
  if (rest[1] == 'x' || rest[1] == 'X') {
    checked = true;
  } else if (rest[1] != ' ') {
    return plain;
  }
  if (rest.size() < 3 || rest[2] != ']') return plain;
  return ListLine{Item{std::string(unicode::trim_start(rest.substr(3))), checked}};
}

// An empty body gives one empty plain line, and a final newline gives a last empty line, so
// joining with newlines restores the same line breaks.
Body parse_lines(std::string_view body) {
  Body out;
  while (true) {
    const std::size_t end = body.find('\n');
    out.lines.push_back(parse_line(body.substr(0, end)));
    if (end == std::string_view::npos) break;
    body.remove_prefix(end + 1);
  }
  return out;
}

// The indices count every line, plain ones included. The pointers refer into body.lines and are
// valid only until that vector changes.
std::vector<IndexedItem> non_blank_items(const Body& body) {
  std::vector<IndexedItem> items;
  for (std::size_t i = 0; i < body.lines.size(); ++i) {
    const auto* item = std::get_if<Item>(&body.lines[i].v);
    if (item != nullptr && !unicode::is_blank(item->text)) items.push_back({i, item});
  }
  return items;
}

// Without a single non-blank item the old lines are dropped, plain text among them, so a
// placeholder body doesn't stay above the first item.
void Body::add(std::string text) {
  if (non_blank_items(*this).empty()) lines.clear();
  lines.push_back(ListLine{Item{std::move(text), false}});
}

std::string Body::render() const {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += render_line(lines[i]);
  }
  if (unicode::is_blank(out)) return std::string(kEmptyListBody);
  return out;
}

namespace copy {

std::string count_meta(std::uint64_t count) {
  if (count == 0) return "пусто";
  return std::to_string(count) + " " + std::string(plural_of_item(count));
}

std::string object_line(std::uint64_t count, std::uint64_t checked) {
  if (count == 0) return "Список пуст.";
  std::string out = "Здесь " + std::to_string(count) + " " + std::string(plural_of_item(count));
  if (checked != 0) {
    // The verb agrees with the number: "отмечен 1", but "отмечено 3".
    out += checked == 1 ? ", отмечен 1" : ", отмечено " + std::to_string(checked);
  }
  return out + ".";
}

}  // namespace copy

namespace item {

// Blank text means no repetition; only unrecognised text is Invalid. Case and outer spaces don't
// matter.
Repeat repeat(std::string_view text) {
  const std::string lower = core::to_lower(unicode::trim(text));
  if (lower == "ежедневно") return Repeat::Daily;
  if (lower == "еженедельно") return Repeat::Weekly;
  if (lower.empty()) return Repeat::None;
  return Repeat::Invalid;
}

}  // namespace item

bool RemindDraft::fill(std::string_view field, std::string value) {
  if (internal::names_draft_field(field, "list.remind.time", id)) {
    time = std::move(value);
    return true;
  }
  if (internal::names_draft_field(field, "list.remind.repeat", id)) {
    repeat = std::move(value);
    return true;
  }
  return false;
}

bool AddDraft::fill(std::string_view field, std::string value) {
  if (!internal::names_draft_field(field, "list.item", id)) return false;
  text = std::move(value);
  return true;
}

bool NameDraft::fill(std::string_view field, std::string value) {
  if (!internal::names_draft_field(field, "list.name", id)) return false;
  name = std::move(value);
  return true;
}

}  // namespace kova::notes::lists
