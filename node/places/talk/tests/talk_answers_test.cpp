#include "kova/place_talk/talk_answers.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "kova/core/persona_tone.h"
#include "kova/testkit/temp_dir.h"

namespace talk_answers_test {

using kova::place_talk::TalkReply;
using kova::place_talk::TalkResult;
using kova::place_talk::TalkState;
namespace nh = kova::place_talk;
using Situation = kova::core::PersonaSituation;

struct Saved {
  std::string record;
  std::int64_t at_ms = 0;
};

TalkState talk(std::vector<Saved>* saved = nullptr) {
  TalkState state;
  state.clock = [] {
    return kova::core::LocalNow{.utc = *kova::contracts::Timestamp::from_parts(1'800'000'000, 0),
                                .offset_seconds = 3 * 3600};
  };
  if (saved != nullptr) {
    state.save_active = [saved](std::string_view record, std::int64_t at_ms) {
      saved->push_back({std::string(record), at_ms});
    };
  }
  return state;
}

std::string chars(std::size_t count) {
  return std::string(count, 'x');
}

// What the reply shows first.
std::string shown(const TalkReply& reply) {
  return reply.line ? *reply.line : reply.body.value_or("");
}

TEST(TalkAnswers, LongAnswersSplitAfterTheirFirstSentence) {
  struct Case {
    const char* name;
    std::string answer;
    TalkReply reply;
  };
  const std::string tail = chars(117);  // «Да. » and 117 more: 121 characters
  const Case cases[] = {
      {"120 characters", chars(120), {chars(120), std::nullopt}},
      {"121 characters after «Да. »", "Да. " + tail, {"Да.", tail}},
      {"«Итак: » opens a long answer", "Итак: " + chars(130), {"Итак:", chars(130)}},
      {"the first '.' at character 170",
       chars(170) + ". " + chars(28),
       {std::nullopt, chars(170) + ". " + chars(28)}},
      {"a long answer ending with its only '.'",
       chars(140) + ".",
       {std::nullopt, chars(140) + "."}},
      {"a sentence end after a line feed",
       chars(10) + "\nок. " + chars(120),
       {std::nullopt, chars(10) + "\nок. " + chars(120)}},
      {"trimmed first", "  Готово.  ", {"Готово.", std::nullopt}},
  };
  for (const Case& c : cases) {
    TalkState state = talk();
    EXPECT_EQ(nh::talk_answer(state, "вопрос", TalkResult{TalkResult::Answer{c.answer}}), c.reply)
        << c.name;
  }
}

TEST(TalkAnswers, AcceptedAnswersAreRememberedAndSaved) {
  std::vector<Saved> saved;
  TalkState state = talk(&saved);
  const TalkReply first =
      nh::talk_answer(state, "как дела?", TalkResult{TalkResult::NewQuestionAnswer{"Хорошо."}});
  EXPECT_EQ(first.line, "Хорошо.");
  EXPECT_EQ(state.question_words, "как дела?");
  (void)nh::talk_answer(state, "а ещё?", TalkResult{TalkResult::NewQuestionAnswer{"Всё."}});
  EXPECT_EQ(state.question_words, "как дела?") << "kept once";
  ASSERT_EQ(saved.size(), 2U);
  EXPECT_EQ(saved[1].at_ms, 1'800'000'000'000);
  EXPECT_EQ(saved[1].record, *state.context.history_json());
  EXPECT_EQ(state.context.history.turns().size(), 4U);

  // A blank question is refused by the history: nothing saved.
  const TalkReply refused = nh::talk_answer(state, " ", TalkResult{TalkResult::Answer{"Да."}});
  EXPECT_EQ(refused, (TalkReply{std::string(nh::kHistoryTooLongLine), std::nullopt}));
  EXPECT_EQ(saved.size(), 2U);
}

TEST(TalkAnswers, ResultsWithoutAnAnswerHaveTheirLines) {
  using U = TalkResult::Unavailable;
  struct Case {
    TalkResult result;
    std::string_view line;
  };
  const Case cases[] = {
      {{TalkResult::ModelUnavailable{}},
       "Ответ модели недоступен. Запрос сохранён; действие не выполнялось."},
      {{TalkResult::ModelUnavailable{U::NoAnswer}},
       "Ответ модели недоступен. Запрос сохранён; действие не выполнялось."},
      {{TalkResult::ModelUnavailable{U::CloudLimit}},
       "Лимит облака. Запрос можно повторить через минуту."},
      {{TalkResult::ModelUnavailable{U::CloudSilent}}, "Облако не ответило. Запрос сохранён."},
      {{TalkResult::ModelUnavailable{U::ProposalInvalid}},
       "Предложение не прошло проверку. Нужно уточнить запрос."},
      {{TalkResult::LaneFailure{3}}, "Не удалось подготовить ответ."},
      {{TalkResult::LaneFailure{2}}, "Здесь этого пока не умею."},
      {{TalkResult::Other{}}, "Здесь этого пока не умею."},
      {{TalkResult::SmallTalk{Situation::Kind::NeedsRealAnswer}}, "Не удалось подготовить ответ."},
  };
  for (const Case& c : cases) {
    TalkState state = talk();
    EXPECT_EQ(nh::talk_answer(state, "вопрос", c.result).line, c.line) << c.line;
  }
}

TEST(TalkAnswers, SmallTalkRotatesAndFeedbackIsRecordedOnlyAfterIt) {
  kova::testkit::TempDir dir;
  TalkState state = talk();
  state.data_dir = dir.path();
  const auto expected = [](Situation situation, std::uint32_t rotation) {
    const auto line = kova::core::select_with_weights(situation, false, false, rotation,
                                                      kova::core::ToneWeights{});
    return kova::core::fill_slots(line->text, 2027);
  };
  // Feedback before any small talk records nothing and still answers.
  const TalkReply early =
      nh::talk_answer(state, "плохо", TalkResult{TalkResult::PersonaFeedback{true}});
  EXPECT_EQ(shown(early), expected(Situation::Kind::LineFeedback, 0));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "persona-weights.json"));

  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(nh::small_talk_reply(state, Situation::Kind::Smalltalk).value_or(""),
              expected(Situation::Kind::Smalltalk, i))
        << "rotation " << i;
  }
  const TalkReply late =
      nh::talk_answer(state, "не смешно", TalkResult{TalkResult::PersonaFeedback{true}});
  EXPECT_EQ(shown(late), expected(Situation::Kind::LineFeedback, 1));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "persona-weights.json"));
}

TEST(TalkAnswers, OnlyANewQuestionKeepsTheUsersWordsAndSmallTalkIsRemembered) {
  TalkState state = talk();
  const kova::core::LocalNow at = state.clock();
  // Each step answers one result, then reads the talk state and takes the
  // view with its text.
  struct Step {
    const char* name;
    std::optional<TalkResult> result;
    std::string text;
    std::optional<std::string> question_words;
    bool small_talk = false;
  };
  const Step steps[] = {
      {"fresh", std::nullopt, "Слушаю", std::nullopt},
      {"an answer: no question kept", TalkResult{TalkResult::Answer{"Да."}}, "", std::nullopt},
      {"a new question", TalkResult{TalkResult::NewQuestionAnswer{"Ясно."}}, "Ясно.",
       "что нового?"},
      {"small talk", TalkResult{TalkResult::SmallTalk{Situation::Kind::Smalltalk}}, "ещё",
       "что нового?", true},
  };
  for (const Step& step : steps) {
    if (step.result) (void)nh::talk_answer(state, "что нового?", *step.result);
    EXPECT_EQ(state.question_words, step.question_words) << step.name;
    EXPECT_EQ(state.last_small_talk.has_value(), step.small_talk) << step.name;
    const nh::TalkView view = nh::talk_view_snapshot(state, step.text);
    EXPECT_EQ(view.text, step.text) << step.name;
    EXPECT_EQ(view.question_words, step.question_words) << step.name;
    EXPECT_EQ(view.last_small_talk, state.last_small_talk) << step.name;
    EXPECT_EQ(view.at, at) << step.name;
  }
  ASSERT_TRUE(state.last_small_talk.has_value());
  EXPECT_EQ(state.last_small_talk->situation, Situation(Situation::Kind::Smalltalk));
}

}  // namespace talk_answers_test
