/*
 * Builds the list of commands the user can pick or type, and turns a choice back into an entry.
 * Fixed texts sit in a table indexed by kind; palette_entries() lists the choices in group order,
 * and two item builders turn entries and due tasks into wire items while recording each id in a
 * map. Palette holds the due tasks, that map and a version: rebuild() renews the map and raises
 * the version, and lookup() accepts an id only with the current version. Typed text goes through
 * match_text(), which compares titles and needs no ids.
 */
#include "kova/session/palette.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/core/text.h"

namespace kova::session {
namespace {

using types::IconName;

constexpr std::string_view kPinned = "Закреплённые";
constexpr std::string_view kDo = "Сделать";
constexpr std::string_view kSections = "Разделы";
constexpr std::string_view kSettingsGroup = "Настройки";

// The position here is both the group number in kCopy and the sort rank, so reordering these names
// reorders the palette, and the numbers in kCopy must follow.
constexpr std::array<std::string_view, 4> kGroups{kPinned, kDo, kSections, kSettingsGroup};
// Larger than any index into kGroups, so palette_group() gives no group for it.
constexpr std::uint32_t kNoGroup = std::numeric_limits<std::uint32_t>::max();

// Indexed by variant, in step with kPlaceIcons and the digits in palette_shortcut().
constexpr std::array<std::string_view, 3> kPlaceTitles{"Разговор", "День", "Почта"};
constexpr std::array<IconName, 3> kPlaceIcons{IconName::Speaker, IconName::Event, IconName::Mail};
constexpr std::array<std::string_view, 3> kCalendarTitles{"Календарь: день", "Календарь: неделя",
                                                          "Календарь: месяц"};

// The fixed texts of a kind; Place and Calendar are read by variant instead.
struct KindCopy {
  PaletteKind kind;
  std::string_view title;
  std::uint32_t group;  // index into kGroups, or kNoGroup
  std::optional<IconName> icon;
};

// In the order of PaletteKind.
constexpr std::array<KindCopy, 36> kCopy{{
    {PaletteKind::Place, "", 0, std::nullopt},
    {PaletteKind::Notes, "Заметки", 0, IconName::Note},
    {PaletteKind::MailSetup, "Настроить почту", 3, IconName::Gear},
    {PaletteKind::Meeting, "Провести встречу", 1, IconName::Event},
    {PaletteKind::WebSearch, "Найти в интернете", 1, std::nullopt},
    {PaletteKind::SourcePermissions, "Разрешения источников", 3, IconName::Shield},
    {PaletteKind::FileSearchPermission, "Разрешить поиск файлов", 3, IconName::Shield},
    {PaletteKind::FileSearch, "Найти файлы", 1, IconName::File},
    {PaletteKind::WriteMail, "Написать письмо", 1, IconName::Mail},
    {PaletteKind::Drafts, "Черновики", 2, IconName::Mail},
    {PaletteKind::Lists, "Списки", 2, IconName::Note},
    {PaletteKind::ReadWindow, "Прочитать окно", 1, std::nullopt},
    {PaletteKind::Memory, "Память", 2, IconName::Memory},
    {PaletteKind::History, "Что делал Кова", 2, IconName::History},
    {PaletteKind::Profile, "Как ко мне обращаться", 3, IconName::User},
    {PaletteKind::Projects, "Проекты", 2, IconName::Project},
    {PaletteKind::Work, "Работа", 2, IconName::Project},
    {PaletteKind::Settings, "Настройки", 3, IconName::Gear},
    {PaletteKind::Computer, "Компьютер", 2, std::nullopt},
    {PaletteKind::People, "Люди", 2, IconName::Person},
    {PaletteKind::Routines, "Рутины", 2, IconName::History},
    {PaletteKind::Phone, "Телефон", 2, IconName::Phone},
    {PaletteKind::Vpn, "VPN", 2, IconName::Shield},
    {PaletteKind::GameWatcher, "Игровой наблюдатель", 2, std::nullopt},
    {PaletteKind::Code, "Код", 2, std::nullopt},
    {PaletteKind::DrawImage, "Нарисовать картинку", 1, std::nullopt},
    {PaletteKind::MakeVideo, "Снять видео", 1, std::nullopt},
    {PaletteKind::Publications, "Публикации", 2, IconName::Person},
    {PaletteKind::MorningReview, "Утренний обзор", 1, IconName::Bell},
    {PaletteKind::EveningReview, "Итоги дня", 1, IconName::Bell},
    {PaletteKind::Calendar, "", 2, IconName::Event},
    {PaletteKind::MoveFile, "Переместить файл", 3, IconName::File},
    {PaletteKind::CheckMoves, "Проверить перемещение", 3, IconName::File},
    {PaletteKind::Voice, "Голос", 3, IconName::Microphone},
    {PaletteKind::Devices, "Устройства", 3, std::nullopt},
    {PaletteKind::DueTask, "Срок:", kNoGroup, IconName::Bell},
}};

// Checks at compile time that row i describes kind i, which copy_of() relies on when it indexes
// without a search. Swapping two rows, or leaving one out in the middle, stops the build.
static_assert([] {
  for (std::size_t i = 0; i < kCopy.size(); ++i) {
    if (static_cast<std::size_t>(kCopy[i].kind) != i) return false;
  }
  return true;
}());

// There is no bounds check: the kind must have a row, so a new PaletteKind needs one at its own
// position.
const KindCopy& copy_of(PaletteKind kind) noexcept {
  return kCopy[static_cast<std::size_t>(kind)];
}

// A variant of 3 or more reads as 0, so a Place entry with variant 7 gets the title "Разговор" and
// the shortcut Ctrl+1 instead of reading past the arrays.
std::size_t variant_index(const PaletteEntry& entry) noexcept {
  return entry.variant < 3 ? entry.variant : 0;
}

types::ActionId item_id(char prefix, std::uint64_t counter) {
  // A letter and a decimal number are always a valid id.
  return *types::ActionId::try_from(prefix + std::to_string(counter));
}

// Command words that may open a typed palette title, lower case.
constexpr std::array<std::string_view, 6> kCommandWords{
    "открой ", "открыть ", "покажи ", "показать ", "перейди в ", "перейди к ",
};

}  // namespace

std::vector<PaletteEntry> palette_entries() {
  std::vector<PaletteEntry> entries;
  // Three places, Notes, 32 kinds with one entry each and three calendar scales make 39.
  entries.reserve(39);
  // Pushed by hand because Notes, which has Ctrl+3, stands between the places, whose digits are 1,
  // 2 and 4.
  entries.push_back({PaletteKind::Place, place_variant::kTalk, 0});
  entries.push_back({PaletteKind::Place, place_variant::kDay, 0});
  entries.push_back({PaletteKind::Notes, 0, 0});
  entries.push_back({PaletteKind::Place, place_variant::kMail, 0});
  // Runs in enum order from MailSetup up to, but not including, DueTask, whose entries come from
  // the task list. A kind added between the two appears by itself; one placed after DueTask does
  // not.
  for (auto k = static_cast<std::size_t>(PaletteKind::MailSetup);
       k < static_cast<std::size_t>(PaletteKind::DueTask); ++k) {
    const auto kind = static_cast<PaletteKind>(k);
    if (kind == PaletteKind::Calendar) {
      for (std::uint8_t scale :
           {calendar_variant::kDay, calendar_variant::kWeek, calendar_variant::kMonth}) {
        entries.push_back({kind, scale, 0});
      }
    } else {
      entries.push_back({kind, 0, 0});
    }
  }
  // The sort is stable, so entries of one group keep the order above: "Настроить почту" moves
  // behind groups 1 and 2 but stays ahead of "Разрешения источников" within group 3.
  std::ranges::stable_sort(entries, {}, palette_group_rank);
  return entries;
}

std::uint32_t palette_group_rank(const PaletteEntry& entry) noexcept {
  return copy_of(entry.kind).group;
}

std::string_view palette_title(const PaletteEntry& entry) noexcept {
  switch (entry.kind) {
    case PaletteKind::Place:
      return kPlaceTitles[variant_index(entry)];
    case PaletteKind::Calendar:
      return kCalendarTitles[variant_index(entry)];
    default:
      return copy_of(entry.kind).title;
  }
}

std::optional<std::string_view> palette_group(const PaletteEntry& entry) noexcept {
  const std::uint32_t group = copy_of(entry.kind).group;
  if (group >= kGroups.size()) return std::nullopt;
  return kGroups[group];
}

std::optional<std::string> palette_shortcut(const PaletteEntry& entry) {
  int digit = 0;
  if (entry.kind == PaletteKind::Place) {
    constexpr std::array<int, 3> kPlaceDigits{1, 2, 4};
    digit = kPlaceDigits[variant_index(entry)];
  } else if (entry.kind == PaletteKind::Notes) {
    digit = 3;
  } else {
    return std::nullopt;
  }
  // The key the shortcut's digit goes with on this computer: Ctrl.
  return "Ctrl+" + std::to_string(digit);
}

std::optional<types::IconName> palette_icon(const PaletteEntry& entry) noexcept {
  if (entry.kind == PaletteKind::Place) return kPlaceIcons[variant_index(entry)];
  return copy_of(entry.kind).icon;
}

std::vector<wire::PaletteItem> palette_items_from_entries(std::span<const PaletteEntry> entries,
                                                          PaletteIdMap& ids,
                                                          std::uint64_t counter_start) {
  std::vector<wire::PaletteItem> items;
  items.reserve(entries.size());
  std::uint64_t counter = counter_start;
  for (const PaletteEntry& entry : entries) {
    // The letter p keeps these ids apart from the n ids of due tasks, since rebuild() starts both
    // counters at 0 and fills one map.
    types::ActionId id = item_id('p', counter++);
    // The map needs the id before it is moved into the item below.
    ids.insert_or_assign(id.value(), entry);
    std::optional<std::string> group;
    if (auto text = palette_group(entry)) group.emplace(*text);
    items.push_back(wire::PaletteItem{
        .id = std::move(id),
        .title = std::string(palette_title(entry)),
        .detail = std::nullopt,
        .group = std::move(group),
        .shortcut = palette_shortcut(entry),
        .icon = palette_icon(entry),
    });
  }
  return items;
}

std::vector<wire::PaletteItem> palette_items_from_due_tasks(std::span<const DueTask> tasks,
                                                            PaletteIdMap& ids,
                                                            std::uint64_t counter_start) {
  std::vector<wire::PaletteItem> items;
  items.reserve(tasks.size());
  std::uint64_t counter = counter_start;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    // due_index is the position in this span, and Palette::due_task() looks it up in due_, so the
    // ids hold only for the list they were built from.
    const PaletteEntry entry{.kind = PaletteKind::DueTask, .variant = 0, .due_index = i};
    types::ActionId id = item_id('n', counter++);
    ids.insert_or_assign(id.value(), entry);
    items.push_back(wire::PaletteItem{
        .id = std::move(id),
        .title = std::string(palette_title(entry)) + " " + tasks[i].title_text,
        .detail = std::nullopt,
        .group = std::nullopt,
        .shortcut = std::nullopt,
        .icon = palette_icon(entry),
    });
  }
  return items;
}

// The caller passes text already in lower case; titles are lowered here, and the whole title has
// to match.
std::optional<PaletteEntry> find_palette_entry_by_title(std::span<const PaletteEntry> entries,
                                                        std::string_view lowered_text) {
  for (const PaletteEntry& entry : entries) {
    if (core::to_lower(palette_title(entry)) == lowered_text) return entry;
  }
  return std::nullopt;
}

std::optional<PaletteEntry> section_entry(core::Section section) noexcept {
  const auto of = [](PaletteKind kind) {
    return std::optional<PaletteEntry>(PaletteEntry{.kind = kind});
  };
  switch (section) {
    case core::Section::Knowledge:
      return of(PaletteKind::Notes);
    case core::Section::Connection:
      return of(PaletteKind::Meeting);
    case core::Section::Agents:
      return of(PaletteKind::GameWatcher);
    case core::Section::Settings:
      return of(PaletteKind::Settings);
    case core::Section::Projects:
      return of(PaletteKind::Projects);
    case core::Section::Social:
      return of(PaletteKind::Publications);
    case core::Section::Files:
      return of(PaletteKind::FileSearch);
    case core::Section::Vpn:
      return of(PaletteKind::Vpn);
    case core::Section::Layout:
    case core::Section::Calendar:
    case core::Section::Mail:
    case core::Section::History:
      // These sections give no entry, even though the palette has entries for the calendar and the
      // history, so callers must handle an empty result.
      break;
  }
  return std::nullopt;
}

wire::Event Palette::rebuild() {
  ++version_;
  // Numbering restarts on each rebuild, so "n0" may name another task than before. Clearing the
  // map and raising the version together keep an old "n0" from selecting the new task.
  ids_.clear();
  std::vector<PaletteEntry> entries = palette_entries();
  std::vector<wire::PaletteItem> can = palette_items_from_entries(entries, ids_, 0);
  std::vector<wire::PaletteItem> now = palette_items_from_due_tasks(due_, ids_, 0);
  return wire::Event{wire::Event::Palette{
      .version = version_,
      .now = std::move(now),
      .can = std::move(can),
  }};
}

wire::Event Palette::replace_due(std::vector<DueTask> tasks) {
  due_ = std::move(tasks);
  // Rebuilt at once, because the due-task ids in the map hold positions in the replaced list.
  return rebuild();
}

std::optional<PaletteEntry> Palette::lookup(std::string_view id, std::uint64_t version) const {
  if (version != version_) return std::nullopt;
  auto found = ids_.find(id);
  if (found == ids_.end()) return std::nullopt;
  return found->second;
}

std::optional<PaletteEntry> Palette::match_text(std::string_view text) const {
  std::string_view cut = base::unicode::trim(text);
  cut = core::trim_end_chars(cut, "!.?");
  // The second trim removes a space left in front of the marks: "Покажи заметки ?!" loses the
  // marks, then the space, and after lowering and dropping "покажи " it matches the title
  // "Заметки".
  cut = base::unicode::trim(cut);
  const std::string lowered = core::to_lower(cut);
  std::string_view rest = lowered;
  for (std::string_view word : kCommandWords) {
    // The words end in a space, so "открой" alone is not cut, and the break leaves a second
    // command word in place.
    if (rest.starts_with(word)) {
      rest = base::unicode::trim(rest.substr(word.size()));
      break;
    }
  }
  const std::vector<PaletteEntry> entries = palette_entries();
  return find_palette_entry_by_title(entries, rest);
}

// The pointer leads into due_ and goes stale when replace_due() swaps the list; an index past the
// end gives null.
const DueTask* Palette::due_task(std::size_t index) const noexcept {
  return index < due_.size() ? &due_[index] : nullptr;
}

}  // namespace kova::session
