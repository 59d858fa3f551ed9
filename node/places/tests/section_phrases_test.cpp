// Every fixed phrase of the assistant through a node with every place of
// this build, typed as the user types it: the day phrases, the model and
// update phrases, the meeting openings, each section's words alone and
// after the opening verbs and prepositions, the intake's own phrases, the
// calendar spans, the commands the intake maps and the palette's titles.
// Each row names the screen it must reach; the whole table runs on a fresh
// data folder and again on one holding a task, a note, a memory, a person
// and an event.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kova/contracts/wall_clock.h"
#include "kova/core/command.h"
#include "kova/intake/understand.h"
#include "kova/local_domains/communications.h"
#include "kova/local_domains/memory.h"
#include "kova/local_domains/runtime.h"
#include "kova/node_calendar/local_calendar.h"
#include "kova/node_host/knowledge_dispatch.h"
#include "kova/session/mail_screens.h"
#include "kova/session/palette.h"
#include "node_screens_test_support.h"

namespace kova::node_host::testing {
namespace section_phrases_test {

using Kind = wire::NodeView::Kind;

// What a row must show: the screen's kind and its name, line or both
// (an empty text is not compared). The day's name is today's date, which
// `kToday` stands for.
struct Want {
  Kind kind = Kind::Answer;
  std::string_view name;
  std::string_view line;
};

constexpr std::string_view kToday = "<today>";

constexpr Want kDay{Kind::List, kToday, ""};
// Tomorrow's day in the calendar.
constexpr Want kTomorrow{Kind::List, "День", ""};
constexpr Want kHome{Kind::Answer, "", kHomeLine};
constexpr Want kNotHere{Kind::Answer, "", kNotHereLine};
constexpr Want kSettings{Kind::List, "Настройки", "Как Кова настроен сейчас."};
constexpr Want kMeetings{Kind::List, "", "Последние встречи"};
constexpr Want kGames{Kind::Object, "Игровой наблюдатель", ""};
constexpr Want kProjects{Kind::List, "Проекты", ""};
constexpr Want kPublications{Kind::List, "Публикации", ""};
constexpr Want kMailSetup{Kind::Setup, "Подключите почту", session::kMailGrantLine};
constexpr Want kFiles{Kind::Setup, "", "Что найти в разрешённых папках?"};
constexpr Want kJournal{Kind::List, "Операции", ""};
constexpr Want kNotes{Kind::List, "Заметки", ""};
constexpr Want kMemory{Kind::List, "Память", ""};
constexpr Want kVoice{Kind::List, "Голос",
                      "Для облачного голоса передаю текст ответа нашему серверу и Fish Audio."};
constexpr Want kMoveFile{Kind::Object, "Перемещение файла",
                         "Укажу точное изменение перед перемещением."};
constexpr Want kWeek{Kind::List, "Неделя", ""};
constexpr Want kMonth{Kind::List, "Месяц", ""};
constexpr Want kEvening{Kind::List, "Итоги дня", ""};
constexpr Want kNoModel{Kind::Answer, "",
                        "Ответ модели недоступен. Запрос сохранён; действие не выполнялось."};

struct Case {
  std::string_view phrase;
  Want want;
};

// The whole phrases, each as it stands in its table.
constexpr Case kPhrases[] = {
    // Day phrases.
    {"мой день", kDay},
    {"что сегодня", kDay},
    {"что по делам", kDay},
    {"что на завтра", kTomorrow},
    {"что на сегодня", kDay},
    {"что по задачам", kDay},
    {"план на сегодня", kDay},
    {"что у меня завтра", kTomorrow},
    {"что у меня сегодня", kDay},
    {"что у меня на завтра", kTomorrow},
    {"что у меня на сегодня", kDay},
    {"какие дела на сегодня", kDay},
    {"какие планы на сегодня", kDay},
    {"Мой день!!!", kDay},
    {"какие планы на сегодня?", kDay},
    {"мой день !", kDay},
    // Model and update phrases: the settings.
    {"статус моделей", kSettings},
    {"проверь модели", kSettings},
    {"статус обновления", kSettings},
    {"проверь обновления", kSettings},
    {"проверь обновление", kSettings},
    {"Проверь обновления.", kSettings},
    // Meeting openings, with anything after them.
    {"начни встречу", kMeetings},
    {"запиши встречу", kMeetings},
    {"старт встречи", kMeetings},
    {"начни встречу с командой", kMeetings},
    {"запиши встречу по бюджету", kMeetings},
    {"старт встречи сейчас", kMeetings},
    {"Начни встречу", kMeetings},
    // The intake's own phrases.
    {"переместить файл", kMoveFile},
    {"перемести файл", kMoveFile},
    {"  Перемести файл  ", kMoveFile},
    {"настройки голоса", kVoice},
    {"выбрать голос", kVoice},
    {"Настройки голоса", kVoice},
    {" выбрать голос ", kVoice},
    // Calendar spans.
    {"неделя", kWeek},
    {"моя неделя", kWeek},
    {"что на неделе", kWeek},
    {"покажи неделю", kWeek},
    {"календарь на неделю", kWeek},
    {"что у меня на неделе", kWeek},
    {"Неделя?!", kWeek},
    {"что у меня на неделе.", kWeek},
    {"месяц", kMonth},
    {"покажи месяц", kMonth},
    {"что в этом месяце", kMonth},
    {"календарь на месяц", kMonth},
    {"что у меня в этом месяце", kMonth},
    {"Месяц", kMonth},
    // The places the planner names, and the commands this node has no
    // screen for.
    {"итог дня", kDay},
    {"итог недели", {Kind::Answer, "", "За неделю не закрыто ни одной задачи."}},
    {"бриф", kNotHere},
    {"прочитай экран", kNotHere},
    // Talk: the fixed answers, and the model's answer without a model.
    {"привет", {Kind::Answer, "", "Привет! Я слушаю."}},
    {"спасибо", {Kind::Answer, "", "Пожалуйста."}},
    {"перейди к почте", kNoModel},
    {"как дела у кота", kNoModel},
    // Phrases of no section and no palette title.
    {"мой день сегодня", kNoModel},
    {"открой почту пожалуйста", {Kind::Answer, "", "Не понял, что сделать с компьютером."}},
    {"впн", {Kind::Object, "VPN", "Туннель выключен."}},
    // The mail entry without an account.
    {"Почта", kMailSetup},
    {"открой почту", kMailSetup},
    {"покажи почту", kMailSetup},
    {"перейди на почту", kMailSetup},
    {"на почту", kMailSetup},
    {"открой   в   почту", kMailSetup},
    {"открой почту.", kMailSetup},
    // Titles the palette matches before the intake.
    {"итоги дня", kEvening},
    {"открой vpn", {Kind::Object, "VPN", ""}},
    {"Календарь: неделя", kWeek},
    {"открой настройки.", kSettings},
    {"ОТКРОЙ НАСТРОЙКИ", kSettings},
    {"открой  настройки", kSettings},
};

// A section word and the screen its section opens; `titled` is the
// palette's entry when the word is also a palette title, which a bare word
// or one after a palette verb opens instead.
struct Word {
  std::string_view word;
  Want want;
  std::optional<Want> titled = std::nullopt;
};

constexpr Word kWords[] = {
    {"макет", kHome},
    {"домой", kHome},
    {"главный", kHome},
    {"главная", kHome},
    {"день", kDay, kDay},
    {"дела", kDay},
    {"задачи", kDay},
    {"календарь", kDay},
    {"календаря", kDay},
    {"мои задачи", kDay},
    {"расписание", kDay},
    {"напоминания", kDay},
    {"дела на завтра", kTomorrow},
    {"задачи на завтра", kTomorrow},
    {"задачи на сегодня", kDay},
    {"мои задачи на завтра", kTomorrow},
    {"мои задачи на сегодня", kDay},
    {"знания", kNotes},
    {"знаний", kNotes},
    {"память", kNotes, kMemory},
    {"памяти", kNotes},
    {"заметки", kNotes, kNotes},
    {"заметок", kNotes},
    {"связь", kMeetings},
    {"связи", kMeetings},
    {"встреч", kMeetings},
    {"встречи", kMeetings},
    {"звонки", kMeetings},
    {"сообщения", kMeetings},
    {"сообщений", kMeetings},
    {"игры", kGames},
    {"агенты", kGames},
    {"агентов", kGames},
    {"навыки", kGames},
    {"навыков", kGames},
    {"автоматизация", kGames},
    {"автоматизацию", kGames},
    {"профиль", kSettings},
    {"профиля", kSettings},
    {"настроек", kSettings},
    {"настройки", kSettings, kSettings},
    {"проект", kProjects},
    {"проекты", kProjects, kProjects},
    {"проекта", kProjects},
    {"проектов", kProjects},
    {"соцсети", kPublications},
    {"контент", kPublications},
    {"публикация", kPublications},
    {"публикации", kPublications, kPublications},
    {"почта", kMailSetup, kMailSetup},
    {"почту", kMailSetup},
    {"почты", kMailSetup},
    {"писем", kMailSetup},
    {"письма", kMailSetup},
    {"файлы", kFiles},
    {"файла", kFiles},
    {"файлов", kFiles},
    {"документы", kFiles},
    {"документов", kFiles},
    {"журнал", kJournal},
    {"журнала", kJournal},
    {"журналу", kJournal},
    {"история", kJournal},
    {"историю", kJournal},
    {"истории", kJournal},
    {"журнал действий", kJournal},
    {"история действий", kJournal},
    {"историю действий", kJournal},
};

constexpr std::array<std::string_view, 6> kVerbs{
    "открой ", "открыть ", "покажи ", "показать ", "перейди ", "перейти ",
};
constexpr std::array<std::string_view, 3> kPrepositions{"в ", "на ", "к "};

// Each word alone, after a verb, after a preposition and after both, the
// verbs and prepositions taken in turn. "перейди " alone is no palette verb
// (only "перейди в " and "перейди к " are), so it reaches the section.
std::vector<Case> word_cases(std::vector<std::string>& texts) {
  texts.clear();
  texts.reserve(std::size(kWords) * 4);
  std::vector<Case> cases;
  std::size_t turn = 0;
  for (const Word& word : kWords) {
    const std::string_view verb = kVerbs[turn % kVerbs.size()];
    const std::string_view other = kVerbs[(turn + 3) % kVerbs.size()];
    const std::string_view preposition = kPrepositions[turn % kPrepositions.size()];
    ++turn;
    const bool palette_verb = verb != "перейди " && verb != "перейти ";
    const Want titled = word.titled.value_or(word.want);
    texts.push_back(std::string(word.word));
    cases.push_back({texts.back(), titled});
    texts.push_back(std::string(verb) + std::string(word.word));
    cases.push_back({texts.back(), palette_verb ? titled : word.want});
    texts.push_back(std::string(preposition) + std::string(word.word));
    cases.push_back({texts.back(), word.want});
    texts.push_back(std::string(other) + std::string(preposition) + std::string(word.word));
    cases.push_back({texts.back(), word.want});
  }
  return cases;
}

class SectionPhrases : public NodeScreensTest {
 protected:
  // Today's day screen name, as the day place shows it.
  std::string today() {
    EXPECT_TRUE(node_->send(wire::Request{wire::Request::Open{.place = wire::Place::Day}}));
    const std::optional<Show> day = shown_after();
    return day && day->view.name ? *day->view.name : std::string();
  }

  void expect(const Want& want, const std::optional<Show>& shown, const std::string& day) {
    ASSERT_TRUE(shown.has_value());
    const std::string seen = std::string(wire::to_text(shown->view.kind)) + " «" +
                             shown->view.name.value_or("") + "» «" + shown->view.line.text + "»";
    EXPECT_EQ(shown->view.kind, want.kind) << seen;
    if (!want.name.empty()) {
      EXPECT_EQ(shown->view.name.value_or(""), want.name == kToday ? day : std::string(want.name))
          << seen;
    }
    if (!want.line.empty()) {
      EXPECT_EQ(shown->view.line.text, want.line) << seen;
    }
    if (want.line != kNotHereLine) {
      EXPECT_NE(shown->view.line.text, kNotHereLine) << seen;
    }
  }

  // Says each phrase as typed text; the number of rows run.
  std::size_t say_all(std::span<const Case> cases, const std::string& day) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.phrase));
      const Answer answer =
          node_->send(wire::Request{wire::Request::Say{.text = std::string(c.phrase)}});
      EXPECT_TRUE(answer) << static_cast<int>(answer.error());
      expect(c.want, shown_after(), day);
    }
    return cases.size();
  }

  // The intake's place codes, each as the planner's navigation to its
  // section: 0, 1 and 8 open the places, 2 the knowledge, the others their
  // screens (the VPN's, which no phrase names, among them).
  std::size_t navigate_all(const std::string& day) {
    struct Code {
      core::Section section;
      Want want;
    };
    const Code codes[] = {
        {core::Section::Layout, kHome},       {core::Section::Calendar, kDay},
        {core::Section::Knowledge, kNotes},   {core::Section::Connection, kMeetings},
        {core::Section::Agents, kGames},      {core::Section::Settings, kSettings},
        {core::Section::Projects, kProjects}, {core::Section::Social, kPublications},
        {core::Section::Mail, kMailSetup},    {core::Section::Files, kFiles},
        {core::Section::History, kJournal},   {core::Section::Vpn, {Kind::Object, "VPN", ""}},
    };
    for (const Code& code : codes) {
      SCOPED_TRACE(std::string(core::section_name(code.section)));
      const core::PlannedCommand navigate{core::PlannedCommand::Navigate{code.section}};
      const Answer answer = node_->handle_understood(
          "", intake::from_draft(navigate, core::LocalNow{.utc = contracts::wall_clock_now()}));
      EXPECT_TRUE(answer);
      expect(code.want, shown_after(), day);
    }
    return std::size(codes);
  }

  // Each palette title typed, after a command word in turn and with a full
  // stop, opens what choosing its entry opens.
  std::size_t titles_all() {
    constexpr std::array<std::string_view, 5> kWords5{"", "открой ", "покажи ", "перейди к ",
                                                      "открыть "};
    std::size_t turn = 0;
    for (const session::PaletteEntry& entry : session::palette_entries()) {
      const std::string title(session::palette_title(entry));
      SCOPED_TRACE(title);
      EXPECT_TRUE(node_->open_palette_entry(entry));
      const std::optional<Show> chosen = shown_after();
      const std::string typed = std::string(kWords5[turn++ % kWords5.size()]) + title + ".";
      EXPECT_TRUE(node_->send(wire::Request{wire::Request::Say{.text = typed}})) << typed;
      const std::optional<Show> said = shown_after();
      if (!chosen || !said) {
        ADD_FAILURE() << "nothing shown for " << typed;
        continue;
      }
      EXPECT_EQ(said->view.kind, chosen->view.kind) << typed;
      EXPECT_EQ(said->view.name, chosen->view.name) << typed;
      EXPECT_EQ(said->view.line, chosen->view.line) << typed;
      EXPECT_NE(said->view.line.text, kNotHereLine) << typed;
    }
    return session::palette_entries().size();
  }

  // Every table, in turn; the rows run.
  std::size_t run_tables() {
    const std::string day = today();
    EXPECT_FALSE(day.empty());
    std::vector<std::string> texts;
    const std::vector<Case> words = word_cases(texts);
    std::size_t rows = say_all(kPhrases, day);
    rows += say_all(words, day);
    rows += navigate_all(day);
    rows += titles_all();
    return rows;
  }
};

TEST_F(SectionPhrases, EveryPhraseOpensItsScreenOnAFreshFolder) {
  const std::size_t rows = run_tables();
  EXPECT_GE(rows, 390u);
  RecordProperty("rows", static_cast<int>(rows));
}

// The same node over a store that holds a task due today, a note, a
// memory, a person and an event of today's local calendar.
class SectionPhrasesWithData : public SectionPhrases {
 protected:
  void SetUp() override {
    namespace km = contracts::knowledge_memory;
    namespace cm = contracts::communications_meetings;
    WorkerStore::SetUp();
    const contracts::Timestamp wall = contracts::wall_clock_now();
    const auto due = contracts::Timestamp::from_parts(wall.seconds() + 3600, 0);
    ASSERT_TRUE(due);
    contracts::day::CreateTaskIntent task{contracts::Uuid::new_v4(),
                                          *contracts::day::TaskTitle::try_new("Купить хлеб"), *due,
                                          std::nullopt, std::nullopt};
    (void)run_day(contracts::Intent{contracts::day::Intent{std::move(task)}},
                  contracts::TaskId{contracts::Uuid::new_v4()});

    ASSERT_TRUE(projection_limit::create_note_internal(*store_, contracts::Uuid::new_v4(),
                                                       *km::NoteTitle::try_new("Покупки"),
                                                       *km::MemoryText::try_new("хлеб, молоко")));
    const auto remembered = local_domains::Memory(*store_).submit(
        km::Intent{km::RememberEpisodeIntent{.intent_id = contracts::Uuid::new_v4(),
                                             .content = *km::MemoryText::try_new("ключи у соседа"),
                                             .occurred_at = wall,
                                             .project_id = std::nullopt}},
        types::OperationOrigin::manual());
    ASSERT_EQ(local_domains::ended_outcome(remembered), contracts::ReceiptOutcome::Succeeded);

    const auto asked = local_domains::Communications(*store_).submit(
        cm::Intent{cm::CreatePersonRecordIntent{.intent_id = contracts::Uuid::new_v4(),
                                                .display_name = *cm::DisplayName::try_new("Анна")}},
        types::OperationOrigin::manual());
    ASSERT_TRUE(asked && std::holds_alternative<engine::AwaitingConfirmationOutcome>(asked->v));
    const auto& descriptor =
        std::get<engine::AwaitingConfirmationOutcome>(asked->v).confirmation.descriptor;
    const auto confirmed = local_domains::decide_confirmation(
        *store_, contracts::ConfirmationIntent{contracts::ConfirmIntent{descriptor.confirmation_id,
                                                                        descriptor.operation_id}});
    ASSERT_EQ(local_domains::ended_outcome(confirmed), contracts::ReceiptOutcome::Succeeded);
    const auto people = local_domains::Communications(*store_).people();
    ASSERT_TRUE(people && people->size() == 1u);

    contracts::calendar::CalendarEvent review;
    review.uid = "review-1";
    review.title = "обзор бюджета";
    review.start = *contracts::Timestamp::from_parts(wall.seconds() + 1800, 0);
    review.end = *contracts::Timestamp::from_parts(wall.seconds() + 5400, 0);
    ASSERT_TRUE(local_calendar::save(*store_, contracts::Uuid::new_v4(), "2026-01-01T00:00:00.000Z",
                                     std::nullopt, {review}));

    ASSERT_NO_FATAL_FAILURE(open_node());
    (void)settle();
  }
};

TEST_F(SectionPhrasesWithData, EveryPhraseOpensItsScreenWithDataPresent) {
  const std::size_t rows = run_tables();
  EXPECT_GE(rows, 390u);
}

}  // namespace section_phrases_test
}  // namespace kova::node_host::testing
