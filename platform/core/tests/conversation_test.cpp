/*
 * Drives the personal conversation from question to answer against a scripted planner, which hands
 * out prepared replies and records the requests it got. A call first weighs the question, note,
 * profile and facts, then sends one request and reads the answer out of the JSON reply; the tests
 * pin each stage. Questions about the form of address are settled from the profile without a
 * request. The last two tests cover the text predicates and the profile answer on their own,
 * without a planner.
 */
#include "kova/core/conversation.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "golden_request.h"
#include "kova/core/testing/scripted_brain.h"
#include "kova/json/writer.h"
#include "kova/testkit/text.h"

namespace kova::core {
namespace conversation_test {

using testkit::repeat;

using testing::ScriptedBrainPlanner;

// Builds the reply object the reader expects. The answer goes through the JSON writer because it
// may hold line feeds, which are not allowed raw inside a JSON string.
std::string answer_object(std::string_view answer) {
  std::string out = R"({"answer":)";
  json::append_string(out, answer);
  return out + "}";
}

// kFamiliar and kPolite differ in every field, so the two golden requests between them show both
// sides of each setting. Changing a value here changes a golden request as well.
const UserProfile kFamiliar{.name = "Анна",
                            .register_ = UserProfile::Register::Familiar,
                            .address = UserProfile::Address::Feminine,
                            .mat = UserProfile::Mat::None,
                            .humor = UserProfile::Humor::On};
const UserProfile kPolite{.name = "",
                          .register_ = UserProfile::Register::Polite,
                          .address = UserProfile::Address::Neutral,
                          .mat = UserProfile::Mat::Mirror,
                          .humor = UserProfile::Humor::Off};

// Fills every kind of fact, and gives the operations and tasks one entry with the optional time
// and one without, so that the golden request covers both forms. The try_new results are
// dereferenced directly, so the texts must satisfy the fact rules.
ConversationFacts full_facts() {
  ConversationFacts facts;
  facts.last_operation = *LastOperationFact::try_new("day.task.create", Outcome::Succeeded);
  facts.operations.push_back(*OperationFact::try_new("создал задачу", Outcome::Succeeded, 2,
                                                     "2026-03-11 10:00",
                                                     types::OperationOrigin::spoken()));
  facts.operations.push_back(*OperationFact::try_new("запомнил", Outcome::Failed, std::nullopt,
                                                     std::nullopt,
                                                     types::OperationOrigin::skill("weather")));
  facts.my_tasks.push_back(*TaskFact::try_new("купить хлеб", "2026-03-12 09:00"));
  facts.my_tasks.push_back(*TaskFact::try_new("позвонить", std::nullopt));
  facts.memory.push_back(*MemoryFact::try_new("люблю чай"));
  facts.project = *ProjectConversationFact::try_new("Дача", 3);
  facts.now_local = "2026-03-11 10:15";
  return facts;
}

TEST(ConversationAnswerTest, SendsThePersonaRequest) {
  ScriptedBrainPlanner brain;
  // Replies are handed out in the order they are queued, so the first call below gets the first
  // text.
  brain.then_text(answer_object("Создала задачу.")).then_text(answer_object("Анекдот."));
  const std::vector<ConversationTurn> history = {
      {ConversationTurn::Role::User, "привет"},
      {ConversationTurn::Role::Assistant, "Привет! Я слушаю."}};
  EXPECT_EQ(answer_personal_conversation("что ты сегодня сделал?", history, nullptr, kFamiliar,
                                         full_facts(), brain),
            "Создала задачу.");
  // The second call turns everything round: a note instead of history, the polite profile, and no
  // facts.
  const SelectedNote note{"Заметка", "текст"};
  EXPECT_EQ(answer_personal_conversation("расскажи анекдот", {}, &note, kPolite, {}, brain),
            "Анекдот.");
  // The size must be asserted before indexing, since the golden checks read both entries.
  ASSERT_EQ(brain.requests().size(), 2U);
  testing::expect_golden(brain.requests()[0], "conversation_familiar");
  testing::expect_golden(brain.requests()[1], "conversation_polite");
}

// The assistant once promised «ты» in the history, but the profile says polite. The system text
// has to carry the profile's «вы» and must not mention «ты» at all.
TEST(ConversationAnswerTest, ProfileWinsOverTheHistory) {
  ScriptedBrainPlanner brain;
  brain.then_text(answer_object("Да."));
  const std::vector<ConversationTurn> history = {
      {ConversationTurn::Role::Assistant, "Буду обращаться к тебе на ты"}};
  ASSERT_TRUE(answer_personal_conversation("ладно", history, nullptr, kPolite, {}, brain));
  const std::string& system = brain.requests()[0].system;
  EXPECT_NE(system.find("Обращайся к пользователю на «вы»; грамматика: нейтральные"),
            std::string::npos);
  EXPECT_EQ(system.find("на «ты»"), std::string::npos);
}

TEST(ConversationAnswerTest, RefusesBeforeTheCall) {
  ConversationFacts nine_operations;
  for (int i = 0; i < 9; ++i) {
    nine_operations.operations.push_back(*OperationFact::try_new(
        "операция", Outcome::Succeeded, std::nullopt, std::nullopt, std::nullopt));
  }
  // Taken from the nine by dropping one, so the two bundles differ only in their count and the
  // limit falls between 8 and 9.
  ConversationFacts eight_operations = nine_operations;
  eight_operations.operations.pop_back();
  ConversationFacts four_tasks;
  for (int i = 0; i < 4; ++i) four_tasks.my_tasks.push_back(*TaskFact::try_new("t", std::nullopt));
  // Title and body count together: 16384 + 16384 = 32768, and one more byte in the body gives
  // 32769. Both notes end in a refusal, the smaller one because the prompt as a whole grows too
  // large.
  const SelectedNote note_32768{std::string(16384, 't'), std::string(16384, 'b')};
  const SelectedNote note_32769{std::string(16384, 't'), std::string(16385, 'b')};
  const SelectedNote note_small{"t", "b"};
  const UserProfile invalid_profile{.name = "R2D2"};
  // `note` points at the locals above, which therefore have to outlive the table.
  struct Case {
    std::string name;
    std::string question;
    const SelectedNote* note;
    UserProfile profile;
    ConversationFacts facts;
    bool called;
  };
  const Case cases[] = {
      {"eight operations", "вопрос", nullptr, kFamiliar, eight_operations, true},
      {"nine operations", "вопрос", nullptr, kFamiliar, nine_operations, false},
      {"four tasks", "вопрос", nullptr, kFamiliar, four_tasks, false},
      {"question of 4000", repeat("в", 4000), nullptr, kFamiliar, {}, true},
      {"question of 4001", repeat("в", 4001), nullptr, kFamiliar, {}, false},
      {"question of spaces", "    ", nullptr, kFamiliar, {}, false},
      {"small note", "вопрос", &note_small, kFamiliar, {}, true},
      {"note of 32769 bytes", "вопрос", &note_32769, kFamiliar, {}, false},
      {"note of 32768 bytes, prompt too large", "вопрос", &note_32768, kFamiliar, {}, false},
      {"invalid profile", "вопрос", nullptr, invalid_profile, {}, false},
  };
  for (const Case& c : cases) {
    // A new planner for each case keeps the request count at zero to start with. The queued reply
    // stays unused when the call is refused.
    ScriptedBrainPlanner brain;
    brain.then_text(answer_object("ответ"));
    const auto got =
        answer_personal_conversation(c.question, {}, c.note, c.profile, c.facts, brain);
    EXPECT_EQ(brain.requests().size(), c.called ? 1U : 0U) << c.name;
    if (!c.called) {
      EXPECT_EQ(got.error(), BrainError::Rejected) << c.name;
    }
  }
}

TEST(ConversationAnswerTest, ReadsTheReply) {
  // Each round adds 99 letters and a line feed, 100 bytes, so 18 rounds give 1800 with line feeds
  // at 99, 199 and so on up to 1799. The expected text stops just before the one at 1699 and gains
  // the notice that there is more.
  std::string paragraphs;
  while (paragraphs.size() < 1800) paragraphs += repeat("a", 99) + "\n";
  paragraphs.resize(1800);
  struct Case {
    std::string name;
    std::string completion;  // empty: the lane fails with `lane`
    BrainError lane;
    std::expected<std::string, BrainError> expected;
  };
  // An answer of 1800 is shortened, but 1801 is refused outright, as is an object with any member
  // besides the answer. A Rejected from the lane comes back as Protocol, while Timeout passes
  // through unchanged.
  const Case cases[] = {
      {"cut at 1800",
       answer_object(paragraphs),
       {},
       paragraphs.substr(0, 1699) + "\n\nЕсть продолжение."},
      {"lines kept", answer_object("Первое.\n\nВторое."), {}, "Первое.\n\nВторое."},
      {"1801", answer_object(repeat("a", 1801)), {}, std::unexpected(BrainError::Rejected)},
      {"extra member", R"({"answer":"a","note":"b"})", {}, std::unexpected(BrainError::Rejected)},
      {"lane rejected", "", BrainError::Rejected, std::unexpected(BrainError::Protocol)},
      {"lane timeout", "", BrainError::Timeout, std::unexpected(BrainError::Timeout)},
  };
  for (const Case& c : cases) {
    ScriptedBrainPlanner brain;
    if (c.completion.empty()) {
      brain.then_failure(c.lane);
    } else {
      brain.then_text(c.completion);
    }
    EXPECT_EQ(answer_personal_conversation("вопрос", {}, nullptr, kFamiliar, {}, brain), c.expected)
        << c.name;
  }
  // The streaming twin hands partial text to the sink and reads the same.
  struct Collect : BrainSink {
    // Gathers the raw pieces, so it ends up holding the JSON wrapper as well and not just the
    // answer.
    std::string text;
    void partial(std::string_view piece) override { text += piece; }
  } sink;
  ScriptedBrainPlanner brain;
  // The cut falls inside the answer string, so neither piece is valid JSON alone; only the joined
  // text can be read.
  brain.then_streamed({R"({"answer":"Пер)", R"(вое"})"});
  EXPECT_EQ(
      answer_personal_conversation_streaming("вопрос", {}, nullptr, kFamiliar, {}, brain, sink),
      "Первое");
  EXPECT_EQ(sink.text, R"({"answer":"Первое"})");
  EXPECT_EQ(brain.streaming_calls(), 1U);
}

TEST(ConversationAnswerTest, ProfileQuestionNeedsNoModel) {
  // Nothing is queued, because the answer follows from the profile's register alone: polite gives
  // «вы», familiar gives «ты».
  ScriptedBrainPlanner brain;
  EXPECT_EQ(answer_personal_conversation("Как ко мне обращаться?", {}, nullptr, kPolite, {}, brain),
            "Буду обращаться на вы.");
  EXPECT_EQ(answer_personal_conversation("как ты будешь ко мне обращаться", {}, nullptr, kFamiliar,
                                         {}, brain),
            "Буду обращаться на ты.");
  EXPECT_TRUE(brain.requests().empty());
}

TEST(UtteranceClassTest, Predicates) {
  enum class Predicate { Action, Information, PastActivity };
  struct Case {
    Predicate test;
    std::string text;
    bool expected;
  };
  // The near misses mark the borders. An action needs its verb first and something after it, so
  // "добавь" with spaces around it does not count. A lone "Что?" is no question but "что это" is.
  // Case is ignored, and "прошёл" and "прошел" are equal.
  const Case cases[] = {
      {Predicate::Action, "Добавь задачу купить хлеб", true},
      {Predicate::Action, "добавь", false},
      {Predicate::Action, "  добавь  ", false},
      {Predicate::Action, "ПЕРЕИМЕНУЙ проект", true},
      {Predicate::Action, "пожалуйста, добавь задачу", false},
      {Predicate::Information, "Привет!", true},
      {Predicate::Information, "ну что, получилось??", true},
      {Predicate::Information, "Доброе утро. ", true},
      {Predicate::Information, "привет, как дела", false},
      {Predicate::Information, "как дела", true},
      {Predicate::Information, "Что", false},
      {Predicate::Information, "Что?", false},
      {Predicate::Information, "что это", true},
      {Predicate::Information, "напиши план поездки", true},
      {Predicate::Information, "напиши план", false},
      {Predicate::Information, "", false},
      {Predicate::PastActivity, "А что ты сегодня сделал?", true},
      {Predicate::PastActivity, "как прошёл день", true},
      {Predicate::PastActivity, "Как прошел день", true},
      {Predicate::PastActivity, "чем ты занимался вчера", true},
      {Predicate::PastActivity, "что ты делаешь", false},
  };
  for (const Case& c : cases) {
    bool got = false;
    switch (c.test) {
      case Predicate::Action:
        got = requests_action(c.text);
        break;
      case Predicate::Information:
        got = is_information_question(c.text);
        break;
      case Predicate::PastActivity:
        got = asks_about_past_activity(c.text);
        break;
    }
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

TEST(UtteranceClassTest, ProfileQuestion) {
  struct Case {
    std::string text;
    UserProfile profile;
    std::optional<std::string_view> expected;
  };
  // The last two rows sit on the 4000-character limit. The phrase with its trailing space has 22
  // characters, so 3978 more make exactly 4000 and are answered, while 3979 make 4001 and are not.
  // An invalid profile yields no answer even to a matching question, and neither does asking how
  // to address the assistant.
  const Case cases[] = {
      {"Как ко мне обращаться?", kPolite, "Буду обращаться на вы."},
      {"  как теперь ко мне обращаться", kFamiliar, "Буду обращаться на ты."},
      {"как мне к тебе обращаться", kPolite, std::nullopt},
      {"как ко мне обращаться?", UserProfile{.name = "R2D2"}, std::nullopt},
      {"как ко мне обращаться " + repeat("я", 3979), kPolite, std::nullopt},
      {"как ко мне обращаться " + repeat("я", 3978), kPolite, "Буду обращаться на вы."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(answer_profile_question(c.text, c.profile), c.expected) << c.text.substr(0, 60);
  }
}

}  // namespace conversation_test
}  // namespace kova::core
