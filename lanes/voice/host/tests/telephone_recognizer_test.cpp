// What the call's recogniser gives back: nothing for no samples or more
// than 20 s of them, nor for a blank or over-long text; the listener's text
// untrimmed otherwise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/voice/host/telephone.h"

namespace telephone_recognizer_test {

namespace tel = kova::voice::host::telephone;

// Gives the same text whatever samples it gets, so a missing result in the table comes from the
// recogniser's own limits or from the scripted lack of a text.
struct ScriptedListener final : tel::CallListener {
  std::optional<std::string> text;
  kova::media::near_end::SpeechDecision observe(std::span<const std::int16_t>) override {
    return {};
  }
  void reset_detector() override {}
  std::optional<std::string> transcribe(std::span<const std::int16_t>) override { return text; }
};

// The letter takes two bytes in UTF-8, so 1,200 letters are 2,400 bytes. A text of that length is
// still accepted, which shows that the limit counts characters and not bytes.
std::string letters(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "ж";
  return text;
}

TEST(TelephoneRecognizerText, LimitsOfTheSamplesAndTheText) {
  struct Case {
    std::size_t samples;
    std::optional<std::string> heard;
    std::optional<std::string> given;
  };
  // The limits are tried on both sides: exactly kUtteranceSamples passes and one more does not,
  // 1,200 letters pass and 1,201 do not. Blanks around a real text are kept, while a text of
  // blanks alone counts as nothing heard.
  const std::vector<Case> cases{
      {0, "да", std::nullopt},
      {tel::kUtteranceSamples, " да ", " да "},
      {tel::kUtteranceSamples + 1, "да", std::nullopt},
      {16'000, "   ", std::nullopt},
      {16'000, std::nullopt, std::nullopt},
      {16'000, letters(1'200), letters(1'200)},
      {16'000, letters(1'201), std::nullopt},
  };
  for (const Case& c : cases) {
    auto listener = std::make_unique<ScriptedListener>();
    // The text must be set before the listener is moved into the recogniser, which owns it from
    // then on.
    listener->text = c.heard;
    tel::TelephoneRecognizer recognizer(std::move(listener));
    const std::vector<std::int16_t> samples(c.samples, 7);
    EXPECT_EQ(recognizer.transcribe(samples), c.given)
        << c.samples << " samples, " << (c.heard ? c.heard->size() : 0) << " bytes";
  }
}

}  // namespace telephone_recognizer_test
