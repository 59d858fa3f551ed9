/*
 * Pins down how a model's completion becomes answer text, from the limits on the raw completion to
 * the normalised, cut or single-line result. The parsing tests hand completions straight to the
 * parsers, while the short_answer tests go through a ScriptedBrainPlanner. Replies are queued on
 * that planner before the call and handed out in order, and the requests it received can be read
 * back afterwards. The last test checks the planner's own behaviour, including what it does once
 * its script has run out.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "kova/core/brain.h"
#include "kova/core/testing/scripted_brain.h"
#include "kova/json/writer.h"
#include "kova/testkit/text.h"

namespace kova::core {
namespace {

using testkit::repeat;

// append_string writes the quotes around the answer itself, so the literal before it ends at the
// colon. Answers with line feeds in them still make a completion that parses.
std::string answer_object(std::string_view answer) {
  std::string out = R"({"answer":)";
  json::append_string(out, answer);
  out += "}";
  return out;
}

TEST(BrainCompletionTest, RefusesBlankAndOverLongTexts) {
  struct Case {
    std::string text;
    std::optional<BrainError> error;
  };
  // The limit counts characters, not bytes: 2048 two-byte letters are 4096 bytes and still pass,
  // and one more is Rejected. A blank text is a Protocol error instead, and the ideographic space
  // U+3000 counts as blank.
  const Case cases[] = {
      {"", BrainError::Protocol},        {" \n\t\u3000", BrainError::Protocol},
      {repeat("я", 2048), std::nullopt}, {repeat("я", 2049), BrainError::Rejected},
      {"  {} ", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto completion = BrainCompletion::try_new(c.text);
    if (c.error) {
      EXPECT_EQ(completion.error(), *c.error) << c.text.size();
    } else {
      ASSERT_TRUE(completion.has_value()) << c.text.size();
      EXPECT_EQ(completion->text(), c.text);  // kept untrimmed
    }
  }
}

TEST(ParseAnswerTest, ReadsNormalisesAndRefuses) {
  struct Case {
    std::string name;
    std::string completion;
    std::size_t limit;
    std::optional<std::string> expected;  // none: Rejected
  };
  // Within a line, runs of spaces and tabs shrink to one space and the edges are trimmed. One
  // final line feed is dropped and other empty lines stay, so "\nа\n\nб\n\n" keeps its first line
  // feed and one of its last two. The limit is inclusive: 450 letters at limit 450 come back
  // whole, 451 are refused. An answer of 1800 letters is also whole at limit 1801; what happens
  // when it exactly fills limit 1800 is the subject of the next test.
  const Case cases[] = {
      {"two lines", answer_object("первое\nвторое"), 450, "первое\nвторое"},
      {"runs of blanks", answer_object("  раз   \t два  "), 450, "раз два"},
      {"carriage return before line feed", answer_object("а\r\nб\n"), 450, "а\nб"},
      {"empty lines stay", answer_object("\nа\n\nб\n\n"), 450, "\nа\n\nб\n"},
      {"tabs become spaces", answer_object("а\tб"), 450, "а б"},
      {"one-element array", R"(["ответ"])", 450, "ответ"},
      {"space and line feed after", answer_object("да") + " \n", 450, "да"},
      {"full stop after", answer_object("да") + ".", 450, std::nullopt},
      {"second member", R"({"answer":"да","extra":1})", 450, std::nullopt},
      {"repeated answer", R"({"answer":"да","answer":"нет"})", 450, std::nullopt},
      {"missing answer", R"({})", 450, std::nullopt},
      {"form feed", answer_object("а\fб"), 450, std::nullopt},
      {"escape", answer_object("а\x1b[0mб"), 450, std::nullopt},
      {"C1 control", answer_object("а\u0085б"), 450, std::nullopt},
      {"only blanks", answer_object(" \n "), 450, std::nullopt},
      {"at the limit", answer_object(repeat("ж", 450)), 450, repeat("ж", 450)},
      {"over the limit", answer_object(repeat("ж", 451)), 450, std::nullopt},
      {"1800 above the long limit", answer_object(repeat("ж", 1800)), 1801, repeat("ж", 1800)},
      {"1801 at the long limit", answer_object(repeat("ж", 1801)), 1800, std::nullopt},
      {"1799 at the long limit", answer_object(repeat("ж", 1799)), 1800, repeat("ж", 1799)},
  };
  for (const Case& c : cases) {
    const auto got = parse_answer_with_limit(c.completion, c.limit);
    if (c.expected) {
      ASSERT_TRUE(got.has_value()) << c.name;
      EXPECT_EQ(*got, *c.expected) << c.name;
    } else {
      EXPECT_EQ(got.error(), BrainError::Rejected) << c.name;
    }
  }
}

// The length that triggers the cut is taken before trimming. The last case has 1710 letters and 90
// spaces, which would trim to 1710, yet it still counts as a full 1800 and gets the marker.
TEST(ParseAnswerTest, CutsAnAnswerStoppedAtTheLongLimit) {
  const std::string marker = "\n\nЕсть продолжение.";
  // Paragraphs of 100 characters: the last line feed within the first 1720
  // characters ends the 17th paragraph.
  std::string paragraphs;
  while (paragraphs.size() < 1800) paragraphs += repeat("a", 99) + "\n";
  // Eighteen paragraphs of 100 make exactly 1800, the length the cut depends on. The 17th line
  // feed sits at index 1699, so substr(0, 1699) keeps the text before it and drops the line feed
  // itself.
  paragraphs.resize(1800);
  // Sentences: the last ". " within the first 1720 characters.
  std::string sentences;
  while (sentences.size() < 1800) sentences += repeat("b", 48) + ". ";
  // Each sentence takes 50 characters. The 34th full stop is at index 1698 and its space at 1699,
  // so the expected cut keeps the full stop and drops the space.
  sentences.resize(1800);
  struct Case {
    std::string name;
    std::string answer;
    std::string expected;
  };
  // A line feed or a sentence end is the place to cut; without either, the text is cut hard at
  // 1720 characters, and blanks left at the end of that piece are removed before the marker.
  const Case cases[] = {
      {"paragraphs", paragraphs, paragraphs.substr(0, 1699) + marker},
      {"sentences", sentences, sentences.substr(0, 1699) + marker},
      {"one run", repeat("щ", 1800), repeat("щ", 1720) + marker},
      {"one run ending in blanks", repeat("щ", 1710) + repeat(" ", 90), repeat("щ", 1710) + marker},
  };
  for (const Case& c : cases) {
    const auto got = parse_answer_with_limit(answer_object(c.answer), 1800);
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(*got, c.expected) << c.name;
  }
}

// A run of line breaks with the blanks around it becomes one space. Breaks at the very start or
// end are folded too, not trimmed, which is why "\n\nа\n\n" gives a space on both sides. The limit
// here is 450 characters, as the refused 451 shows.
TEST(SingleLineAnswerTest, CollapsesLineBreaks) {
  EXPECT_EQ(single_line_answer(answer_object("первое\nвторое")), "первое второе");
  EXPECT_EQ(single_line_answer(answer_object("а \r\n\n б")), "а б");
  EXPECT_EQ(single_line_answer(answer_object("\n\nа\n\n")), " а ");
  EXPECT_EQ(single_line_answer(answer_object("\n \n\n")).error(), BrainError::Rejected);
  EXPECT_EQ(single_line_answer(answer_object(repeat("ж", 451))).error(), BrainError::Rejected);
}

// The system text is sent as it is, but the user text goes out as a quoted JSON string with its
// final line feed kept. The argument 100 bounds the user text; the answer limit of 450 and the 256
// tokens are fixed by short_answer.
TEST(ShortAnswerTest, SendsTheTextAsAJsonStringAndReadsOneLine) {
  testing::ScriptedBrainPlanner brain;
  brain.then_text(answer_object("Готово,\nкоротко."));
  const auto got = short_answer("система", "текст \"в кавычках\"\n", 100, brain);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, "Готово, коротко.");
  ASSERT_EQ(brain.requests().size(), 1U);
  EXPECT_EQ(brain.requests()[0], (BrainRequest{.answer_limit = 450,
                                               .system = "система",
                                               .user = R"("текст \"в кавычках\"\n")",
                                               .max_tokens = 256}));
}

// A Rejected from short_answer means that the core refused the input or the reply. A lane that
// fails with Rejected is therefore reported as Protocol, while the other lane errors pass through
// unchanged.
TEST(ShortAnswerTest, RefusesBeforeTheCallAndFoldsLaneRejections) {
  testing::ScriptedBrainPlanner brain;
  EXPECT_EQ(short_answer("s", "   ", 10, brain).error(), BrainError::Rejected);
  EXPECT_EQ(short_answer("s", repeat("ж", 11), 10, brain).error(), BrainError::Rejected);
  // Neither the blank text nor the one of 11 characters may cost a model call.
  EXPECT_TRUE(brain.requests().empty());

  struct Case {
    BrainError lane;
    BrainError expected;
  };
  const Case cases[] = {
      {BrainError::Unavailable, BrainError::Unavailable},
      {BrainError::Timeout, BrainError::Timeout},
      {BrainError::Overloaded, BrainError::Overloaded},
      {BrainError::Protocol, BrainError::Protocol},
      {BrainError::Rejected, BrainError::Protocol},
  };
  for (const Case& c : cases) {
    brain.then_failure(c.lane);
    // The question has 6 letters in 12 bytes, so it fits the limit of 10 only because characters
    // are counted.
    EXPECT_EQ(short_answer("s", "вопрос", 10, brain).error(), c.expected)
        << brain_error_name(c.lane);
  }
  // A model reply that does not read is the core's own refusal.
  brain.then_text(R"({"answer":"да"} лишнее)");
  EXPECT_EQ(short_answer("s", "вопрос", 10, brain).error(), BrainError::Rejected);
}

TEST(ScriptedBrainPlannerTest, StreamsPiecesAndChecksTextsAsALane) {
  struct Collect : BrainSink {
    std::string text;
    int calls = 0;
    void partial(std::string_view piece) override {
      text += piece;
      ++calls;
    }
  } sink;
  testing::ScriptedBrainPlanner brain;
  // One entry is used up per call, streaming or not. The blank and the over-long text are refused
  // with the same errors as in BrainCompletion::try_new.
  brain.then_streamed({R"({"answer":)", R"("да"})"}).then_text("  ").then_text(repeat("я", 2049));
  const auto streamed = brain.complete_streaming(BrainRequest{}, sink);
  ASSERT_TRUE(streamed.has_value());
  EXPECT_EQ(streamed->text(), R"({"answer":"да"})");
  EXPECT_EQ(sink.calls, 2);
  EXPECT_EQ(sink.text, streamed->text());
  EXPECT_EQ(brain.complete(BrainRequest{}).error(), BrainError::Protocol);
  EXPECT_EQ(brain.complete(BrainRequest{}).error(), BrainError::Rejected);
  EXPECT_EQ(brain.complete(BrainRequest{}).error(), BrainError::Unavailable);  // script ended
  // The call made after the script ended is recorded as well, and so is the streaming one.
  EXPECT_EQ(brain.requests().size(), 4U);
  EXPECT_EQ(brain.streaming_calls(), 1U);
}

}  // namespace
}  // namespace kova::core
