// The command palette: the fixed catalogue of what the assistant can open or
// start, the two item lists the app shows ("now": one item per due task,
// "can": the 39 catalogue entries) and the search of an entry by its title.
//
//   Palette palette;
//   wire::Event first = palette.rebuild();            // version 1, "now" empty
//   wire::Event next = palette.replace_due(drafts);   // version 2, "n0", "n1", ...
//   auto entry = palette.lookup("p34", 2);            // the entry behind an item
//   auto typed = palette.match_text("Открой настройки.");  // PaletteKind::Settings
//
// Item ids are "p" + a counter for the "can" list and "n" + a counter for the
// "now" list; both counters restart at 0 at every rebuild, so an id means
// something only together with the version of the event that carried it.
// Everything here is a plain value used on the node's thread; nothing fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kova/core/section_phrase.h"
#include "kova/tasks/presentation.h"
#include "kova/types/body.h"
#include "kova/wire/message.h"

namespace kova::session {

// What a palette entry stands for. Every kind but DueTask has a fixed title
// (Place and Calendar take the title of their variant). The order is the
// base order of the catalogue: the pinned kinds, then the others as the
// catalogue lists them, Devices last, DueTask outside the catalogue.
enum class PaletteKind : std::uint8_t {
  Place,                 // "Разговор" / "День" / "Почта" (variant: PlaceVariant)
  Notes,                 // "Заметки"
  MailSetup,             // "Настроить почту"
  Meeting,               // "Провести встречу"
  WebSearch,             // "Найти в интернете"
  SourcePermissions,     // "Разрешения источников"
  FileSearchPermission,  // "Разрешить поиск файлов"
  FileSearch,            // "Найти файлы"
  WriteMail,             // "Написать письмо"
  Drafts,                // "Черновики"
  Lists,                 // "Списки"
  ReadWindow,            // "Прочитать окно"
  Memory,                // "Память"
  History,               // "Что делал Кова"
  Profile,               // "Как ко мне обращаться"
  Projects,              // "Проекты"
  Work,                  // "Работа"
  Settings,              // "Настройки"
  Computer,              // "Компьютер"
  People,                // "Люди"
  Routines,              // "Рутины"
  Phone,                 // "Телефон"
  Vpn,                   // "VPN"
  GameWatcher,           // "Игровой наблюдатель"
  Code,                  // "Код"
  DrawImage,             // "Нарисовать картинку"
  MakeVideo,             // "Снять видео"
  Publications,          // "Публикации"
  MorningReview,         // "Утренний обзор"
  EveningReview,         // "Итоги дня"
  Calendar,    // "Календарь: день/неделя/месяц" (variant: CalendarVariant)
  MoveFile,    // "Переместить файл"
  CheckMoves,  // "Проверить перемещение"
  Voice,       // "Голос"
  Devices,     // "Устройства"
  DueTask,     // "Срок:" + the task's title; never in the "can" list
};

// The variant byte of PaletteKind::Place.
namespace place_variant {
inline constexpr std::uint8_t kTalk = 0;
inline constexpr std::uint8_t kDay = 1;
inline constexpr std::uint8_t kMail = 2;
}  // namespace place_variant

// The variant byte of PaletteKind::Calendar: the scale shown.
namespace calendar_variant {
inline constexpr std::uint8_t kDay = 0;
inline constexpr std::uint8_t kWeek = 1;
inline constexpr std::uint8_t kMonth = 2;
}  // namespace calendar_variant

// The node's value behind one palette item. `variant` is used by Place and
// Calendar only, `due_index` (the position in the palette's due list) by
// DueTask only; both are 0 elsewhere.
struct PaletteEntry {
  PaletteKind kind = PaletteKind::Place;
  std::uint8_t variant = 0;
  std::size_t due_index = 0;
  friend bool operator==(const PaletteEntry&, const PaletteEntry&) = default;
};

// A task in the palette's "now" list: the task editor's draft of the task,
// so that choosing its item can open the editor on it directly. Its title is
// `title_text`.
using DueTask = tasks::presentation::editor::Draft;

// Item id → entry, as recorded by the builders for one palette version.
using PaletteIdMap = std::map<std::string, PaletteEntry, std::less<>>;

// The 39 entries of the "can" list in the order they are sent: the base
// order (pinned talk, day, "Заметки", mail; the catalogue kinds with the
// calendar's day, week and month scales; "Устройства" last) sorted stably by
// palette_group_rank.
[[nodiscard]] std::vector<PaletteEntry> palette_entries();

// 0 for the pinned kinds, 1 for "Сделать", 2 for "Разделы", 3 for
// "Настройки"; the largest value for a due task.
[[nodiscard]] std::uint32_t palette_group_rank(const PaletteEntry& entry) noexcept;

// The catalogue's fixed texts of an entry. A due task's title is "Срок:"
// (its items add the task's own title). A variant outside its range reads as
// the first one.
[[nodiscard]] std::string_view palette_title(const PaletteEntry& entry) noexcept;
[[nodiscard]] std::optional<std::string_view> palette_group(const PaletteEntry& entry) noexcept;
[[nodiscard]] std::optional<std::string> palette_shortcut(const PaletteEntry& entry);
[[nodiscard]] std::optional<types::IconName> palette_icon(const PaletteEntry& entry) noexcept;

// One item per entry, in order: id "p" + counter (counting up from
// `counter_start`), recorded in `ids` (replacing an existing key), with the
// entry's catalogue title, group, shortcut and icon and no detail.
[[nodiscard]] std::vector<wire::PaletteItem> palette_items_from_entries(
    std::span<const PaletteEntry> entries, PaletteIdMap& ids, std::uint64_t counter_start);

// One item per due task, in order: id "n" + counter, recorded in `ids` as a
// DueTask entry with the task's position in `tasks`; title "Срок: " + the
// task's title, icon "bell", no detail, group or shortcut.
[[nodiscard]] std::vector<wire::PaletteItem> palette_items_from_due_tasks(
    std::span<const DueTask> tasks, PaletteIdMap& ids, std::uint64_t counter_start);

// The first entry whose catalogue title, fully lower-cased, equals
// `lowered_text` byte for byte; none when no title does. The caller passes
// text already normalised and lower-cased (Palette::match_text does).
[[nodiscard]] std::optional<PaletteEntry> find_palette_entry_by_title(
    std::span<const PaletteEntry> entries, std::string_view lowered_text);

// The entry whose screen a section of the app opens as a screen of its own
// (the meetings for "connection", the games watcher for "agents", the notes
// for "knowledge", ...); none for the sections opened as the node's places
// (home, day, mail) and for the journal, which its own place shows.
[[nodiscard]] std::optional<PaletteEntry> section_entry(core::Section section) noexcept;

// The node's palette: the due-task list, the ids of the current version and
// the version itself (0 before the first rebuild).
class Palette {
 public:
  // Raises the version, forgets every earlier id, numbers the "can" list and
  // then the "now" list from 0 and returns the "palette" event.
  [[nodiscard]] wire::Event rebuild();

  // Replaces the due-task list, then does what rebuild does.
  [[nodiscard]] wire::Event replace_due(std::vector<DueTask> tasks);

  // The entry behind item `id` of palette `version`; none when the version
  // is not the current one or the id is unknown (the node answers "stale").
  [[nodiscard]] std::optional<PaletteEntry> lookup(std::string_view id,
                                                   std::uint64_t version) const;

  // The "can" entry that typed or spoken `text` names: the text is trimmed,
  // loses its trailing "!", "." and "?", is trimmed again and lower-cased,
  // and loses one leading command word ("открой ", "открыть ", "покажи ",
  // "показать ", "перейди в ", "перейди к "); none when no title matches.
  // Due tasks are never matched.
  [[nodiscard]] std::optional<PaletteEntry> match_text(std::string_view text) const;

  [[nodiscard]] std::uint64_t version() const noexcept { return version_; }

  // The due task at `index` of the current list; nullptr past its end.
  [[nodiscard]] const DueTask* due_task(std::size_t index) const noexcept;
  [[nodiscard]] const std::vector<DueTask>& due_tasks() const noexcept { return due_; }

 private:
  std::vector<DueTask> due_;
  PaletteIdMap ids_;
  std::uint64_t version_ = 0;
};

}  // namespace kova::session
