/*
 * Pins what the palette sends and how it reads back what comes in: the items of a rebuild or of a
 * new due list, the way from an item id to its entry, and the match of typed text to an entry. The
 * expected catalogue is one table, and a row's index there is also the number in its item id. Both
 * rebuild and replace_due return an event and raise the version by one, and lookup wants an id
 * together with the current version, so the numbers in these tests depend on the order of the
 * calls before them.
 */
#include "kova/session/palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kova::session {
namespace {

using types::IconName;

// An event of another kind makes std::get throw, which fails the test on the spot. The reference
// points into the event, so the event must outlive it; reading one number straight from a
// temporary, as a later test does, is fine because the temporary lives to the end of that
// statement.
const wire::Event::Palette& palette_of(const wire::Event& event) {
  return std::get<wire::Event::Palette>(event.v);
}

// Only the last byte differs between tasks, so due(1, ...) and due(2, ...) get different ids and
// the same n gives the same id again.
DueTask due(std::uint8_t n, std::string title) {
  contracts::Uuid::Bytes bytes{};
  // In the standard UUID layout the high nibble of byte 6 is the version and the top bits of byte
  // 8 the variant, so these two bytes give the id the form of a version 4 UUID.
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  bytes[15] = n;
  return DueTask{.task_id = contracts::TaskId(contracts::Uuid(bytes)),
                 .due_text = "",
                 .title_text = std::move(title)};
}

// One expected catalogue item. An empty shortcut or icon means the sent item must have none, not
// that the field goes unchecked.
struct CanItem {
  std::string_view title;
  std::string_view group;
  std::optional<std::string_view> shortcut;
  std::optional<IconName> icon;
};

constexpr std::string_view kPinned = "Закреплённые";
constexpr std::string_view kDo = "Сделать";
constexpr std::string_view kSections = "Разделы";
constexpr std::string_view kSettings = "Настройки";
// One name for "absent" that converts to both optional columns of the table, the shortcut and the
// icon.
constexpr std::nullopt_t kNone = std::nullopt;

// Order is part of the expectation: row i is compared with the item "p" + i. "Настройки" is row 34
// and so "p34". A row put in the middle shifts every later id, and with them the indexes 28 and 38
// and the ids "p34" and "p38" written out in the tests below. The size must change with the rows,
// since an array with too few initialisers still compiles and ends in empty rows.
const std::array<CanItem, 39> kCan{{
    {"Разговор", kPinned, "Ctrl+1", IconName::Speaker},
    {"День", kPinned, "Ctrl+2", IconName::Event},
    {"Заметки", kPinned, "Ctrl+3", IconName::Note},
    {"Почта", kPinned, "Ctrl+4", IconName::Mail},
    {"Провести встречу", kDo, kNone, IconName::Event},
    {"Найти в интернете", kDo, kNone, kNone},
    {"Найти файлы", kDo, kNone, IconName::File},
    {"Написать письмо", kDo, kNone, IconName::Mail},
    {"Прочитать окно", kDo, kNone, kNone},
    {"Нарисовать картинку", kDo, kNone, kNone},
    {"Снять видео", kDo, kNone, kNone},
    {"Утренний обзор", kDo, kNone, IconName::Bell},
    {"Итоги дня", kDo, kNone, IconName::Bell},
    {"Черновики", kSections, kNone, IconName::Mail},
    {"Списки", kSections, kNone, IconName::Note},
    {"Память", kSections, kNone, IconName::Memory},
    {"Что делал Кова", kSections, kNone, IconName::History},
    {"Проекты", kSections, kNone, IconName::Project},
    {"Работа", kSections, kNone, IconName::Project},
    {"Компьютер", kSections, kNone, kNone},
    {"Люди", kSections, kNone, IconName::Person},
    {"Рутины", kSections, kNone, IconName::History},
    {"Телефон", kSections, kNone, IconName::Phone},
    {"VPN", kSections, kNone, IconName::Shield},
    {"Игровой наблюдатель", kSections, kNone, kNone},
    {"Код", kSections, kNone, kNone},
    {"Публикации", kSections, kNone, IconName::Person},
    {"Календарь: день", kSections, kNone, IconName::Event},
    {"Календарь: неделя", kSections, kNone, IconName::Event},
    {"Календарь: месяц", kSections, kNone, IconName::Event},
    {"Настроить почту", kSettings, kNone, IconName::Gear},
    {"Разрешения источников", kSettings, kNone, IconName::Shield},
    {"Разрешить поиск файлов", kSettings, kNone, IconName::Shield},
    {"Как ко мне обращаться", kSettings, kNone, IconName::User},
    {"Настройки", kSettings, kNone, IconName::Gear},
    {"Переместить файл", kSettings, kNone, IconName::File},
    {"Проверить перемещение", kSettings, kNone, IconName::File},
    {"Голос", kSettings, kNone, IconName::Microphone},
    {"Устройства", kSettings, kNone, kNone},
}};

// Keeps an absent value absent instead of turning it into an empty string, so a missing shortcut
// and an empty one compare as different.
std::optional<std::string> text(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  return std::string(*value);
}

TEST(Palette, FirstRebuildSendsTheWholeCatalogueAndNoDueTasks) {
  Palette palette;
  // Version 0 stands for a palette that has built nothing; the first rebuild makes it 1, in the
  // event and in the palette alike.
  EXPECT_EQ(palette.version(), 0u);
  const wire::Event event = palette.rebuild();
  const auto& sent = palette_of(event);
  EXPECT_EQ(sent.version, 1u);
  EXPECT_EQ(palette.version(), 1u);
  EXPECT_TRUE(sent.now.empty());
  // An ASSERT, because the loop indexes the sent items by the table's size and would read past the
  // end of a shorter list.
  ASSERT_EQ(sent.can.size(), kCan.size());
  for (std::size_t i = 0; i < kCan.size(); ++i) {
    SCOPED_TRACE(kCan[i].title);
    const wire::PaletteItem& item = sent.can[i];
    EXPECT_EQ(item.id.value(), "p" + std::to_string(i));
    EXPECT_EQ(item.title, kCan[i].title);
    EXPECT_EQ(item.detail, std::nullopt);
    EXPECT_EQ(item.group, std::string(kCan[i].group));
    EXPECT_EQ(item.shortcut, text(kCan[i].shortcut));
    EXPECT_EQ(item.icon, kCan[i].icon);
  }
}

// Three of the first four entries share the kind Place and differ only in their variant, so the
// kind alone does not tell where an item leads. The entries must stand in the same order as the
// sent items, since the loop below pairs entry i with the id "p" + i.
TEST(Palette, EntriesCarryTheirVariantsAndComeBackByItemId) {
  const std::vector<PaletteEntry> entries = palette_entries();
  ASSERT_EQ(entries.size(), 39u);
  EXPECT_EQ(entries[0], (PaletteEntry{PaletteKind::Place, place_variant::kTalk, 0}));
  EXPECT_EQ(entries[1], (PaletteEntry{PaletteKind::Place, place_variant::kDay, 0}));
  EXPECT_EQ(entries[2], (PaletteEntry{PaletteKind::Notes, 0, 0}));
  EXPECT_EQ(entries[3], (PaletteEntry{PaletteKind::Place, place_variant::kMail, 0}));
  EXPECT_EQ(entries[28], (PaletteEntry{PaletteKind::Calendar, calendar_variant::kWeek, 0}));
  EXPECT_EQ(entries[38], (PaletteEntry{PaletteKind::Devices, 0, 0}));
  // A due task is no catalogue entry; its group rank is the largest 32-bit value, so no other rank
  // can be greater.
  EXPECT_EQ(palette_group_rank(PaletteEntry{PaletteKind::DueTask, 0, 0}),
            std::numeric_limits<std::uint32_t>::max());

  Palette palette;
  // The version is taken from the event, as a receiver of the palette would learn it, and then
  // handed back with each id.
  const std::uint64_t version = palette_of(palette.rebuild()).version;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(palette.lookup("p" + std::to_string(i), version), entries[i]) << i;
  }
}

TEST(Palette, DueTasksAreListedAsNowItems) {
  Palette palette;
  (void)palette.rebuild();
  // The second build, hence version 2. Replacing the due list needs no rebuild after it: the
  // returned event already holds both the due items and the full catalogue.
  const wire::Event event = palette.replace_due({due(1, "Купить хлеб"), due(2, "Позвонить маме")});
  const auto& sent = palette_of(event);
  EXPECT_EQ(sent.version, 2u);
  ASSERT_EQ(sent.now.size(), 2u);
  // The whole item is compared, so a due item must also come without detail, group and shortcut.
  // The "Срок: " prefix is added by the palette, since the task's title is only "Купить хлеб".
  EXPECT_EQ(sent.now[0], (wire::PaletteItem{.id = *types::ActionId::try_from("n0"),
                                            .title = "Срок: Купить хлеб",
                                            .icon = IconName::Bell}));
  EXPECT_EQ(sent.now[1].id.value(), "n1");
  EXPECT_EQ(sent.now[1].title, "Срок: Позвонить маме");
  // Due items count under their own letter, so the catalogue still starts at "p0" however many
  // tasks are due.
  EXPECT_EQ(sent.can.size(), 39u);
  EXPECT_EQ(sent.can.front().id.value(), "p0");

  // The lookup yields a position in the due list, not the task itself: "n1" gives due_index 1, and
  // due_task(1) then gives the task. An index past the end gives a null pointer, so callers must
  // check it.
  const auto entry = palette.lookup("n1", 2);
  ASSERT_TRUE(entry);
  EXPECT_EQ(*entry, (PaletteEntry{.kind = PaletteKind::DueTask, .variant = 0, .due_index = 1}));
  ASSERT_NE(palette.due_task(1), nullptr);
  EXPECT_EQ(palette.due_task(1)->title_text, "Позвонить маме");
  EXPECT_EQ(palette.due_task(2), nullptr);
}

TEST(Palette, IdsAreValidOnlyForTheirVersion) {
  Palette palette;
  EXPECT_EQ(palette.lookup("p0", 0), std::nullopt);  // nothing built yet
  (void)palette.replace_due({due(1, "Купить хлеб")});
  (void)palette.replace_due({});

  // Two due lists were set, so the version is 2 without any rebuild call. An id counts only with
  // exactly that version: the same "p34" is refused with 1 and with 3, although the entry behind
  // it has not moved.
  EXPECT_EQ(palette.lookup("p34", 2), (PaletteEntry{PaletteKind::Settings, 0, 0}));
  EXPECT_EQ(palette.lookup("p34", 1), std::nullopt);  // same id, previous version
  EXPECT_EQ(palette.lookup("p34", 3), std::nullopt);
  EXPECT_EQ(palette.lookup("n0", 2), std::nullopt);  // the due list is empty now
  // The last of the 39 entries is "p38", so "p39" is the first number past the end.
  EXPECT_EQ(palette.lookup("p38", 2), (PaletteEntry{PaletteKind::Devices, 0, 0}));
  EXPECT_EQ(palette.lookup("p39", 2), std::nullopt);
  EXPECT_EQ(palette.lookup("", 2), std::nullopt);
}

// The map is the caller's and is added to in place. Counting from 5 gives "p5" and "p6"; "p5" was
// already recorded for Code and now means Vpn, so the map ends with two ids, not three.
TEST(Palette, BuildersContinueTheCounterAndReplaceRecordedIds) {
  PaletteIdMap ids{{"p5", PaletteEntry{PaletteKind::Code, 0, 0}}};
  const std::array entries{PaletteEntry{PaletteKind::Vpn, 0, 0},
                           PaletteEntry{PaletteKind::Voice, 0, 0}};
  const auto items = palette_items_from_entries(entries, ids, 5);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].id.value(), "p5");
  EXPECT_EQ(items[1].id.value(), "p6");
  EXPECT_EQ(ids.at("p5"), entries[0]);
  EXPECT_EQ(ids.size(), 2u);

  const std::array tasks{due(1, "Хлеб")};
  // The id and the index count separately: the id starts at the given 3, while due_index is the
  // position in the passed list, here 0.
  const auto now = palette_items_from_due_tasks(tasks, ids, 3);
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].id.value(), "n3");
  EXPECT_EQ(ids.at("n3"), (PaletteEntry{PaletteKind::DueTask, 0, 0}));
}

// The caller must lower-case the text first. The title in its own catalogue spelling is not found,
// because the search neither folds its input nor falls back to an exact match.
TEST(Palette, FindsAnEntryByItsLowerCasedTitleOnly) {
  const std::vector<PaletteEntry> entries = palette_entries();
  EXPECT_EQ(find_palette_entry_by_title(entries, "что делал кова"),
            (PaletteEntry{PaletteKind::History, 0, 0}));
  EXPECT_EQ(find_palette_entry_by_title(entries, "Что делал Кова"), std::nullopt);
  EXPECT_EQ(find_palette_entry_by_title(entries, ""), std::nullopt);
  EXPECT_EQ(find_palette_entry_by_title({}, "настройки"), std::nullopt);
}

// Case, outer blanks and closing punctuation do not count, and one leading command word may go,
// with its preposition; what is left must be a whole title. "  Открыть настройки?! " comes down to
// "настройки" and matches. "открой открой настройки" does not, since after one command word
// "открой настройки" is no title, and "настройки почты" does not, since part of a title match is
// not enough.
TEST(Palette, MatchesTypedTextToAnEntry) {
  struct Case {
    std::string_view text;
    std::optional<PaletteEntry> want;
  };
  const PaletteEntry settings{PaletteKind::Settings, 0, 0};
  const Case cases[] = {
      {"Настройки", settings},
      {"настройки", settings},
      {"НАСТРОЙКИ", settings},
      {"нАсТрОйКи", settings},
      {"Открой настройки", settings},
      {"открой Настройки.", settings},
      {"  Открыть настройки?! ", settings},
      {"Покажи настройки", settings},
      {"показать настройки.", settings},
      {"Перейди в настройки", settings},
      {"Перейди к VPN", PaletteEntry{PaletteKind::Vpn, 0, 0}},
      {"Настройки ...", settings},
      {"\tнастройки\n", settings},
      {"Календарь: неделя", PaletteEntry{PaletteKind::Calendar, calendar_variant::kWeek, 0}},
      {"открой календарь: месяц", PaletteEntry{PaletteKind::Calendar, calendar_variant::kMonth, 0}},
      // The rest after the command word is trimmed again.
      {"открой   календарь: месяц",
       PaletteEntry{PaletteKind::Calendar, calendar_variant::kMonth, 0}},
      {"покажи \tнастройки", settings},
      {"Почта", PaletteEntry{PaletteKind::Place, place_variant::kMail, 0}},
      {"РАЗГОВОР!", PaletteEntry{PaletteKind::Place, place_variant::kTalk, 0}},
      {"vpn", PaletteEntry{PaletteKind::Vpn, 0, 0}},
      {"Открой итоги дня", PaletteEntry{PaletteKind::EveningReview, 0, 0}},
      {"Открой канал Ковы в Telegram", std::nullopt},
      {"кова в instagram", std::nullopt},
      // The overview is opened by its own phrases, not as a palette title.
      {"обзор", std::nullopt},
      {"открой", std::nullopt},
      {"открой открой настройки", std::nullopt},
      {"настройки почты", std::nullopt},
      {"Срок: Купить хлеб", std::nullopt},
      {"Срок:", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  // A task is due here so that "Срок: Купить хлеб" is really on the palette; its case still
  // expects no match, because text reaches catalogue entries only.
  Palette palette;
  (void)palette.replace_due({due(1, "Купить хлеб")});
  for (const Case& c : cases) {
    EXPECT_EQ(palette.match_text(c.text), c.want) << c.text;
  }
}

TEST(PaletteTest, ASectionWithAScreenOfItsOwnOpensItsEntry) {
  struct Case {
    core::Section section;
    std::optional<PaletteKind> kind;
  };
  // Sections without an entry are listed too. Calendar, Mail and History give none, although the
  // catalogue has items for a calendar, for mail and for history.
  const Case cases[] = {
      {core::Section::Layout, std::nullopt},
      {core::Section::Calendar, std::nullopt},
      {core::Section::Knowledge, PaletteKind::Notes},
      {core::Section::Connection, PaletteKind::Meeting},
      {core::Section::Agents, PaletteKind::GameWatcher},
      {core::Section::Settings, PaletteKind::Settings},
      {core::Section::Projects, PaletteKind::Projects},
      {core::Section::Social, PaletteKind::Publications},
      {core::Section::Mail, std::nullopt},
      {core::Section::Files, PaletteKind::FileSearch},
      {core::Section::History, std::nullopt},
      {core::Section::Vpn, PaletteKind::Vpn},
  };
  const std::vector<PaletteEntry> entries = palette_entries();
  for (const Case& c : cases) {
    const std::optional<PaletteEntry> entry = section_entry(c.section);
    // Compares presence first, so a missing or unexpected entry is reported by section name, and
    // the check below reads the values only when both exist.
    EXPECT_EQ(entry.has_value(), c.kind.has_value()) << core::section_name(c.section);
    if (entry && c.kind) {
      EXPECT_EQ(entry->kind, *c.kind) << core::section_name(c.section);
      // Each is an entry of the catalogue the palette sends.
      EXPECT_NE(std::ranges::find(entries, *entry), entries.end());
    }
  }
}

}  // namespace
}  // namespace kova::session
