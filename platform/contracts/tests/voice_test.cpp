// Voice values: spoken lines, transcripts and the voice design's instruction
// text.
#include "kova/contracts/voice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace kova::contracts::voice {
namespace {

// Counts pieces, not bytes: repeat("я", 500) is 500 characters in 1000 bytes of UTF-8, which lets
// the cases below tell a character limit from a byte limit.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(VoiceTest, SpokenLinesAndTranscripts) {
  // An empty expected means that the input is accepted and handed back unchanged.
  struct Case {
    std::string name;
    std::string input;
    bool transcript;
    std::optional<ProtocolError> expected;
  };
  // Blank text counts as empty, and form is checked before length: 600 letters and a trailing
  // blank give not_canonical, not too_long. The C1 control is U+0085, bytes C2 85; its literal is
  // split because a following "b" would be read as one more hex digit.
  const Case cases[] = {
      {"line", "Задача добавлена", false, std::nullopt},
      {"line 500", repeat("я", 500), false, std::nullopt},
      {"line 501", repeat("я", 501), false, ProtocolError::speech_too_long(500, 501)},
      {"line leading blank", " Привет", false, ProtocolError::speech_not_canonical()},
      {"line with line feed", "При\nвет", false, ProtocolError::speech_not_canonical()},
      {"line empty", "", false, ProtocolError::speech_empty()},
      {"line blank", "   ", false, ProtocolError::speech_empty()},
      {"line untrimmed and too long", repeat("я", 600) + " ", false,
       ProtocolError::speech_not_canonical()},
      {"transcript 1000", repeat("a", 1000), true, std::nullopt},
      {"transcript 1001", repeat("a", 1001), true, ProtocolError::transcript_too_long(1000, 1001)},
      {"transcript 1000 of two bytes", repeat("я", 1000), true, std::nullopt},
      {"transcript 1001 of two bytes", repeat("я", 1001), true,
       ProtocolError::transcript_too_long(1000, 1001)},
      {"transcript C1 control",
       "a\xC2\x85"
       "b",
       true, ProtocolError::transcript_not_canonical()},
      {"transcript empty", "", true, ProtocolError::transcript_empty()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto checked = c.transcript ? validate_transcript(c.input) : validate_speech(c.input);
    const bool canonical =
        c.transcript ? is_canonical_transcript(c.input) : is_canonical_speech(c.input);
    // The yes-or-no check must agree with the validator on each row, so a rule changed in one has
    // to change in the other.
    EXPECT_EQ(canonical, !c.expected);
    if (c.expected) {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), *c.expected);
    } else {
      ASSERT_TRUE(checked);
      EXPECT_EQ(*checked, c.input);
    }
  }
}

TEST(VoiceTest, InstructionText) {
  // Members are given by position: sex, age, pitch, whisper, accent. The instruction text follows
  // the same order.
  const VoiceDesign full{VoiceSex::Female, VoiceAge::YoungAdult, VoicePitch::Low, true,
                         VoiceAccent::British};
  const VoiceDesign whisper_only{std::nullopt, std::nullopt, std::nullopt, true, std::nullopt};
  EXPECT_EQ(full.to_instruct(), "female, young adult, low pitch, whisper, british accent");
  EXPECT_EQ(whisper_only.to_instruct(), "whisper");
  // An empty design writes an empty text, which the parser below refuses, so this one value does
  // not survive the way back.
  EXPECT_EQ(VoiceDesign{}.to_instruct(), "");

  const auto unknown = ProtocolError::voice_design_unknown_trait();
  const auto repeated = ProtocolError::voice_design_repeated_category();
  // Exactly one of design and error is set in a row; the loop dereferences design whenever error
  // is empty.
  struct Case {
    std::string_view input;
    std::optional<VoiceDesign> design;
    std::optional<ProtocolError> error;
  };
  // Pieces may come in any order and are trimmed at both ends, but blanks inside a piece must
  // match: "very  low pitch" with two blanks is unknown. "male," leaves an empty second piece,
  // also unknown. A repeat is counted by category, so "male, female" is refused like "male, male".
  const Case cases[] = {
      {"female, young adult, low pitch, whisper, british accent", full, std::nullopt},
      {"british accent,whisper ,  low pitch,young adult, female", full, std::nullopt},
      {"whisper", whisper_only, std::nullopt},
      {"\u00a0russian accent\t",
       VoiceDesign{std::nullopt, std::nullopt, std::nullopt, false, VoiceAccent::Russian},
       std::nullopt},
      {"", std::nullopt, unknown},
      {"male,", std::nullopt, unknown},
      {"male,,elderly", std::nullopt, unknown},
      {"Male", std::nullopt, unknown},
      {"very  low pitch", std::nullopt, unknown},
      {"male, male", std::nullopt, repeated},
      {"male, female", std::nullopt, repeated},
      {"whisper, whisper", std::nullopt, repeated},
      {"child, elderly", std::nullopt, repeated},
      // The repeat is met before the later unknown piece.
      {"low pitch, high pitch, Shout", std::nullopt, repeated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto parsed = VoiceDesign::parse_instruct(c.input);
    if (c.error) {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error(), *c.error);
    } else {
      ASSERT_TRUE(parsed);
      EXPECT_EQ(*parsed, *c.design);
      // Writing gives the fixed order, so a design read from shuffled pieces must still equal the
      // one read from its own text.
      EXPECT_EQ(VoiceDesign::parse_instruct(parsed->to_instruct()), parsed);
    }
  }
}

}  // namespace
}  // namespace kova::contracts::voice
