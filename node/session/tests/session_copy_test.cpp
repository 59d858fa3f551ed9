// The words the session's screens share: the title of every operation and the
// reading of one checklist line of a list note.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "kova/contracts/capability.h"
#include "kova/session/operation_title.h"
#include "kova/session/rows.h"

namespace kova::session {
namespace session_copy_test {

using contracts::Capability;

// Checks two pure text functions the screens rely on. operation_title is compared with a full
// table of capabilities, then with ids outside that table, which fall back to a title for the part
// before the first dot. checklist_item_at is checked first on single lines for the exact shape it
// accepts, then on whole bodies for how lines are numbered, and finally against list_items. The
// constant is the general title, expected wherever neither the id nor its domain has one of its
// own.
constexpr std::string_view kAction = "Действие";

// Every capability in declaration order with the title the user reads.
constexpr std::array<std::pair<Capability, std::string_view>, contracts::kCapabilityCount>
    kCapabilityTitles{{
        {Capability::AgentRunDraftCreate, "Подготовка поручения"},
        {Capability::AutomationAppOpen, "Открытие приложения"},
        {Capability::AutomationAppQuit, "Закрытие приложения"},
        {Capability::AutomationElementAct, "Работа с файлами"},
        {Capability::AutomationFileOpen, "Открытие файла"},
        {Capability::AutomationFileOrganize, "Организация файлов"},
        {Capability::AutomationMedia, "Управление воспроизведением"},
        {Capability::AutomationScreenCapture, "Снимок экрана"},
        {Capability::AutomationSessionControl, "Блокировка или сон"},
        {Capability::AutomationSettingSet, "Системная настройка"},
        {Capability::AutomationTextInsert, "Ввод текста"},
        {Capability::AutomationVolumeSet, "Изменение громкости"},
        {Capability::AutomationWindowFocus, "Переход к окну"},
        {Capability::CalendarEventRemove, "Календарь"},
        {Capability::CalendarEventSave, "Календарь"},
        {Capability::CodeAgentAccept, kAction},
        {Capability::CodeAgentRun, kAction},
        {Capability::CodeAgentVerify, kAction},
        {Capability::CodeTerminalClose, kAction},
        {Capability::CodeTerminalOpen, kAction},
        {Capability::CodeWorktreeCreate, kAction},
        {Capability::CodeWorktreeRemove, kAction},
        {Capability::CommunicationDraftCreate, "Черновик сообщения"},
        {Capability::CommunicationDraftImport, kAction},
        {Capability::ContentPrepare, kAction},
        {Capability::DayTaskCreate, "Создание задачи"},
        {Capability::DayTaskDelete, kAction},
        {Capability::DayTaskDueFire, "Напоминание"},
        {Capability::DayTaskDueSet, "Изменение срока"},
        {Capability::DayTaskEdit, kAction},
        {Capability::DayTaskStateSet, "Изменение задачи"},
        {Capability::ImageGenerate, "Медиа"},
        {Capability::KnowledgeNoteCreate, "Новая заметка"},
        {Capability::KnowledgeNoteDelete, "Память"},
        {Capability::KnowledgeNoteUpdate, "Изменение заметки"},
        {Capability::MeetingConsentAttest, "Согласие на запись"},
        {Capability::MeetingSessionPrepare, "Подготовка встречи"},
        {Capability::MemoryEpisodeDelete, "Удаление из памяти"},
        {Capability::MemoryEpisodeImport, "Память"},
        {Capability::MemoryEpisodeRemember, "Сохранение в память"},
        {Capability::MemoryEpisodeUpdate, "Изменение памяти"},
        {Capability::PersonRecordCreate, "Добавление контакта"},
        {Capability::PersonRecordImport, kAction},
        {Capability::PhoneCallPlace, kAction},
        {Capability::PhoneStoreWrite, kAction},
        {Capability::ProjectArchive, "Архивация проекта"},
        {Capability::ProjectCreate, "Создание проекта"},
        {Capability::ProjectExport, "Экспорт проекта"},
        {Capability::ProjectRecordCreate, "Запись в проекте"},
        {Capability::ProjectRecordResolve, "Выполнение записи"},
        {Capability::ProjectRename, "Переименование проекта"},
        {Capability::ProjectRestore, "Восстановление проекта"},
        {Capability::ProjectSelect, "Выбор проекта"},
        {Capability::RoutineDraftCreate, "Новый сценарий"},
        {Capability::SkillDraftCreate, "Новый навык"},
        {Capability::SocialCommentModerate, kAction},
        {Capability::SocialCommentReply, kAction},
        {Capability::SocialPostPublish, kAction},
        {Capability::SocialPostUpdate, kAction},
        {Capability::VideoGenerate, "Медиа"},
        {Capability::WebBridgeConnect, "Подключение браузера"},
        {Capability::WebLinkOpen, "Открытие ссылки"},
        {Capability::WebPageAct, "Действие в браузере"},
        {Capability::WebPageRead, "Чтение страницы"},
        {Capability::WorkChange, kAction},
    }};

TEST(OperationTitles, EveryCapabilityHasItsTitle) {
  // The array's size is fixed by kCapabilityCount: an extra row does not compile, and a missing
  // one leaves a last entry with an empty title.
  for (std::size_t i = 0; i < kCapabilityTitles.size(); ++i) {
    const auto& [capability, title] = kCapabilityTitles[i];
    // Compares positions before titles. A capability added or moved in the contracts without the
    // same change here stops the test at the first row out of step, with its index printed,
    // instead of reporting a wrong title for each row after it.
    ASSERT_EQ(capability, contracts::kAllCapabilities[i]) << i;
    // The lookup goes by the id's text, not by the enum value, so this also covers the spelling
    // that contracts::id produces. Rows expecting the general title matter too: they pin down
    // which capabilities have no wording of their own.
    EXPECT_EQ(operation_title(contracts::id(capability)), title) << contracts::id(capability);
  }
}

TEST(OperationTitles, OtherIdsTakeTheirDomainsTitle) {
  // The first three rows are full ids with their own titles, while "presence.other" shows that
  // their domain has none to fall back on. In the last group, ".web" has an empty domain and
  // "webs" is not taken for "web". The trailing space in "web.page.act " makes it miss the exact
  // id, which would read "Действие в браузере", but its domain is still "web", so it gets "Веб".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"presence.snapshot.read", "Состояние персонажа"},
      {"presence.settings.update", "Настройка персонажа"},
      {"presence.lip_sync.project", "Озвучивание"},
      {"presence.other", kAction},
      // Ids without a dot are their own domain.
      {"knowledge", "Память"},
      {"memory", "Память"},
      {"web", "Веб"},
      {"task", "Задача"},
      {"mail", "Письмо"},
      {"file", "Работа с файлами"},
      {"automation", "Работа с файлами"},
      {"focus", "Фокус"},
      {"media", "Медиа"},
      {"image", "Медиа"},
      {"video", "Медиа"},
      {"meeting", "Встреча"},
      {"project", "Проект"},
      {"calendar", "Календарь"},
      {"code", kAction},
      {"", kAction},
      // Only the text before the first dot is the domain, compared exactly.
      {"task.anything.else", "Задача"},
      {"mail.", "Письмо"},
      {".web", kAction},
      {"Web.page.act", kAction},
      {"web.page.act ", "Веб"},
      {"webs.page.act", kAction},
  };
  for (const auto& [id, title] : cases) EXPECT_EQ(operation_title(id), title) << '"' << id << '"';
}

TEST(ChecklistLine, ReadsOnlyTheExactShape) {
  struct Case {
    std::string_view line;
    // Empty when the line is not a checklist item at all, which is different from an item that is
    // not done.
    std::optional<ChecklistItem> want;
  };
  // The line number is 0 throughout because each case is a body of one line, read at index 0.
  const auto item = [](std::string_view text, bool done) {
    return ChecklistItem{.text = std::string(text), .done = done, .line = 0};
  };
  // The accepted shape is optional blanks, a dash, optional blanks, then brackets holding exactly
  // one space, "x" or "X", then a text that is not blank. Blanks before the text are dropped and
  // those after it are kept, so "\t-  [x]Хлеб и молоко  " keeps its two final spaces. Only the
  // first box is read: a second one stays in the text as it is. A box with nothing or only spaces
  // after it is no item.
  const Case cases[] = {
      {"- [x] Хлеб", item("Хлеб", true)},
      {"- [X] Хлеб", item("Хлеб", true)},
      {"- [ ] Хлеб", item("Хлеб", false)},
      {"   -[ ] Хлеб", item("Хлеб", false)},
      {"\t-  [x]Хлеб и молоко  ", item("Хлеб и молоко  ", true)},
      {"- [ ] - [x] вложенное", item("- [x] вложенное", false)},
      {"- [] Хлеб", std::nullopt},
      {"* [x] Хлеб", std::nullopt},
      {"- [v] Хлеб", std::nullopt},
      {"- [xx] Хлеб", std::nullopt},
      {"- (x) Хлеб", std::nullopt},
      {"- [x", std::nullopt},
      {"- [", std::nullopt},
      {"-", std::nullopt},
      {"- [x]", std::nullopt},
      {"- [ ]    ", std::nullopt},
      {"Хлеб", std::nullopt},
      {"x - [x] Хлеб", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(checklist_item_at(c.line, 0), c.want) << '"' << c.line << '"';
}

TEST(ChecklistLine, CountsLinesFromZeroIncludingAFinalEmptyOne) {
  // Splits into five pieces: 0 is the heading, 1 an open item, 2 blank, 3 an indented done item,
  // and 4 the empty piece after the final break.
  constexpr std::string_view kBody = "Список покупок\n- [ ] Хлеб\n\n  - [x] Молоко\n";
  EXPECT_EQ(checklist_item_at(kBody, 0), std::nullopt);
  EXPECT_EQ(checklist_item_at(kBody, 1), (ChecklistItem{.text = "Хлеб", .done = false, .line = 1}));
  EXPECT_EQ(checklist_item_at(kBody, 2), std::nullopt);
  EXPECT_EQ(checklist_item_at(kBody, 3),
            (ChecklistItem{.text = "Молоко", .done = true, .line = 3}));
  EXPECT_EQ(checklist_item_at(kBody, 4), std::nullopt);  // the empty piece after the last break
  // One past the last piece. An index beyond the end gives no item; it neither fails nor falls
  // back to the last line.
  EXPECT_EQ(checklist_item_at(kBody, 5), std::nullopt);
  EXPECT_EQ(checklist_item_at("- [x] a\n- [ ] b\n- [ ] c", 5), std::nullopt);
  // The last line has no break after it and is still read whole.
  EXPECT_EQ(checklist_item_at("- [x] a\n- [ ] b\n- [ ] c", 2),
            (ChecklistItem{.text = "c", .done = false, .line = 2}));
  // Every item list_items reads is the item on its own line.
  for (const ChecklistItem& each : list_items(kBody)) {
    // Both functions must count lines alike: the number list_items stores is fed straight back as
    // the index, and must find an equal item.
    EXPECT_EQ(checklist_item_at(kBody, each.line), each);
  }
}

}  // namespace session_copy_test
}  // namespace kova::session
