/*
 * Checks a classifier that asks a language model what kind of remark the user made. A scripted
 * planner hands out queued answers in order and records the requests, so the tests can compare
 * prompts with the stored golden ones and count calls. The remaining tests cover texts refused
 * before a call, planner errors, and the strict reading of the JSON answer.
 */
#include "kova/core/persona_classifier.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "golden_request.h"
#include "kova/core/testing/scripted_brain.h"

namespace kova::core {
namespace {

using testing::ScriptedBrainPlanner;
using Kind = PersonaSituation::Kind;

// The flag passed to classify shows in the prompt: true goes with the "persona_last_failed"
// request and false with "persona_fine".
TEST(LlmPersonaClassifierTest, SendsThePrompt) {
  ScriptedBrainPlanner brain;
  brain.then_text(R"({"class":"insult_angry","field":null,"value":null})")
      .then_text(R"({"class":"kova_state"})");
  LlmPersonaClassifier classifier(brain);
  EXPECT_EQ(classifier.classify("ну ты и тупишь", true),
            PersonaClass{PersonaClass::Situation{Kind::InsultAngry}});
  EXPECT_EQ(classifier.classify("как у тебя дела", false),
            PersonaClass{PersonaClass::Situation{Kind::KovaState}});
  // Must stop the test on failure, because both requests are indexed below.
  ASSERT_EQ(brain.requests().size(), 2U);
  testing::expect_golden(brain.requests()[0], "persona_last_failed");
  testing::expect_golden(brain.requests()[1], "persona_fine");
  // 56 examples, one line each.
  std::size_t examples = 0;
  // Stepping one byte past each hit keeps find from returning the same position forever.
  for (std::size_t at = 0;
       (at = brain.requests()[0].system.find("» -> {\"class\":", at)) != std::string::npos; ++at) {
    ++examples;
  }
  EXPECT_EQ(examples, 56U);
}

// Length is counted in characters, not bytes: 2300 "я" take 4600 bytes in UTF-8 and pass, while
// 2400 "a" are refused. The last two rows bracket the room left beside the fixed prompt, so
// changing the prompt's length can turn either of them.
TEST(LlmPersonaClassifierTest, RefusesTextsBeforeTheCall) {
  struct Case {
    std::string name;
    std::string text;
    bool called;
  };
  std::string long_text;
  for (int i = 0; i < 2300; ++i) long_text += "я";
  const Case cases[] = {
      {"blank", " \n ", false},
      {"4001 characters", std::string(4001, 'a'), false},
      {"prompt over 12288 characters", std::string(2400, 'a'), false},
      {"fits", long_text, true},
  };
  for (const Case& c : cases) {
    ScriptedBrainPlanner brain;
    // An answer is queued even for refused texts, so a missing call comes from the text and not
    // from an empty script.
    brain.then_text(R"({"class":"smalltalk"})");
    LlmPersonaClassifier classifier(brain);
    const auto got = classifier.classify(c.text, false);
    EXPECT_EQ(brain.requests().size(), c.called ? 1U : 0U) << c.name;
    EXPECT_EQ(got.has_value(), c.called) << c.name;
    if (!c.called) {
      EXPECT_EQ(got.error(), BrainError::Rejected) << c.name;
    }
  }
  ScriptedBrainPlanner failing;
  // The planner's own Rejected comes out of classify as Protocol, which keeps it apart from the
  // refusal of a text above; Overloaded passes through unchanged.
  failing.then_failure(BrainError::Rejected).then_failure(BrainError::Overloaded);
  LlmPersonaClassifier classifier(failing);
  EXPECT_EQ(classifier.classify("x", false).error(), BrainError::Protocol);
  EXPECT_EQ(classifier.classify("x", false).error(), BrainError::Overloaded);
}

// Spaces around the object are allowed, but text after it, unknown keys and class names with other
// case or spaces are not. A situation such as "farewell" must have field and value null or absent,
// while "line_feedback" and "style_request" need both. The value must belong to its field: "off"
// suits "humor", "none" does not.
TEST(LlmPersonaClassifierTest, ReadsTheAnswer) {
  using P = UserProfile;
  struct Case {
    std::string completion;
    std::optional<PersonaClass> expected;  // none: Rejected
  };
  const Case cases[] = {
      {R"({"class":"farewell","field":null,"value":null})",
       PersonaClass{PersonaClass::Situation{Kind::Farewell}}},
      {R"(  {"class":"farewell"}  )", PersonaClass{PersonaClass::Situation{Kind::Farewell}}},
      {R"({"class":"farewell","field":"tone","value":"positive"})", std::nullopt},
      {R"({"class":"farewell","field":null,"value":"x"})", std::nullopt},
      {R"({"class":"line_feedback","field":"tone","value":"negative"})",
       PersonaClass{PersonaClass::LineFeedback{false}}},
      {R"({"class":"line_feedback","field":"tone","value":"positive"})",
       PersonaClass{PersonaClass::LineFeedback{true}}},
      {R"({"class":"line_feedback"})", std::nullopt},
      {R"({"class":"line_feedback","field":"mat","value":"none"})", std::nullopt},
      {R"({"class":"style_request","field":"register","value":"polite"})",
       PersonaClass{PersonaClass::Register{P::Register::Polite}}},
      {R"({"class":"style_request","field":"register","value":"familiar"})",
       PersonaClass{PersonaClass::Register{P::Register::Familiar}}},
      {R"({"class":"style_request","field":"mat","value":"mirror"})",
       PersonaClass{PersonaClass::Mat{P::Mat::Mirror}}},
      {R"({"class":"style_request","field":"humor","value":"off"})",
       PersonaClass{PersonaClass::Humor{P::Humor::Off}}},
      {R"({"class":"style_request","field":"humor","value":"none"})", std::nullopt},
      {R"({"class":"style_request"})", std::nullopt},
      {R"({"class":"Farewell"})", std::nullopt},
      {R"({"class":" farewell"})", std::nullopt},
      {R"({"class":"weather"})", std::nullopt},
      {R"({"class":"farewell"} ок)", std::nullopt},
      {R"({"class":"farewell","extra":1})", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = read_persona_class(c.completion);
    if (c.expected) {
      EXPECT_EQ(got, *c.expected) << c.completion;
    } else {
      EXPECT_EQ(got.error(), BrainError::Rejected) << c.completion;
    }
  }
}

}  // namespace
}  // namespace kova::core
