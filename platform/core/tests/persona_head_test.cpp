/*
 * Loads encoder heads from JSON text through from_json and checks either the kind of error or the
 * values that come out, then feeds loaded heads to score and pick. manifest() builds a valid
 * object-form text, and most cases change just one part of it, so a failure points at one rule.
 * The two table tests share one pattern: a row holds its text and its expected outcome, and the
 * row's name is printed on failure. The scoring test works on small inputs whose logits can be
 * followed by hand.
 */
#include "kova/core/persona_head.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace kova::core {
namespace persona_head_test {

using Kind = EncoderHeadError::Kind;

// Two labels over three inputs unless a case says otherwise.
std::string manifest(std::string_view extra = "", std::string_view coef = "[1,0,0,1,0.5,0.5]",
                     std::string_view labels = R"(["farewell","smalltalk"])",
                     std::string_view bias = "[0,0]") {
  // "dim" is fixed at 3, so with two labels the weights must number 2 * 3 = 6. `extra` is pasted
  // in raw before the closing brace and therefore has to bring its own leading comma.
  std::string out = R"({"canon_version":"v1","labels":)";
  out += labels;
  out += R"(,"dim":3,"coef":)";
  out += coef;
  out += R"(,"bias":)";
  out += bias;
  out += extra;
  out += "}";
  return out;
}

TEST(EncoderHeadTest, LoadsOrSaysWhichRuleFailed) {
  struct Case {
    std::string name;
    std::string text;
    // Empty means the text must load; only then is `threshold` compared.
    std::optional<Kind> error;
    float threshold = 0.9F;
  };
  // Five and seven weights both miss the required six. 1e39 is a valid JSON number but lies above
  // the largest float, about 3.4e38, so it fails after reading: as BadTemperature for a
  // temperature, as NotFinite for a weight or bias. Null is accepted for the temperature but not
  // for the threshold in the object form. The array form needs its temperature slot, even as null,
  // while the threshold after it may be left off.
  const Case cases[] = {
      {"default threshold", manifest(), std::nullopt, 0.9F},
      {"threshold 1", manifest(R"(,"threshold":1)"), std::nullopt, 1.0F},
      {"threshold 1.0", manifest(R"(,"threshold":1.0)"), std::nullopt, 1.0F},
      {"threshold 0", manifest(R"(,"threshold":0)"), Kind::BadThreshold},
      {"threshold 1.5", manifest(R"(,"threshold":1.5)"), Kind::BadThreshold},
      {"threshold null", manifest(R"(,"threshold":null)"), Kind::Unreadable},
      {"temperature null", manifest(R"(,"temperature":null)"), std::nullopt},
      {"temperature 0", manifest(R"(,"temperature":0)"), Kind::BadTemperature},
      {"temperature -1", manifest(R"(,"temperature":-1)"), Kind::BadTemperature},
      {"temperature beyond float", manifest(R"(,"temperature":1e39)"), Kind::BadTemperature},
      {"extra key", manifest(R"(,"note":"x")"), Kind::Unreadable},
      {"repeated key", manifest(R"(,"dim":3)"), Kind::Unreadable},
      {"text after", manifest() + "x", Kind::Unreadable},
      {"dim as float", R"({"canon_version":"v","labels":["a"],"dim":1.0,"coef":[1],"bias":[0]})",
       Kind::Unreadable},
      {"five weights", manifest("", "[1,0,0,1,0]"), Kind::BadShape},
      {"seven weights", manifest("", "[1,0,0,1,0,0,0]"), Kind::BadShape},
      {"three biases", manifest("", "[1,0,0,1,0.5,0.5]", R"(["a","b"])", "[0,0,0]"),
       Kind::BadShape},
      {"blank label", manifest("", "[1,0,0,1,0.5,0.5]", R"(["a","  "])"), Kind::Empty},
      {"no labels", manifest("", "[]", "[]", "[]"), Kind::Empty},
      {"weight beyond float", manifest("", "[1,0,0,1,0.5,1e39]"), Kind::NotFinite},
      {"bias beyond float", manifest("", "[1,0,0,1,0.5,0.5]", R"(["a","b"])", "[0,-1e39]"),
       Kind::NotFinite},
      {"array form, threshold left off", R"(["v1",["a","b"],1,[1,2],[0,0],null])", std::nullopt,
       0.9F},
      {"array form with threshold", R"(["v1",["a","b"],1,[1,2],[0,0],2,0.5])", std::nullopt, 0.5F},
      {"array form without temperature", R"(["v1",["a","b"],1,[1,2],[0,0]])", Kind::Unreadable},
  };
  for (const Case& c : cases) {
    const auto head = EncoderHead::from_json(c.text);
    if (c.error) {
      // The assertion ends the test on an unexpected success, so error() is read only when there
      // is one.
      ASSERT_FALSE(head.has_value()) << c.name;
      EXPECT_EQ(head.error().kind, *c.error) << c.name;
    } else {
      ASSERT_TRUE(head.has_value()) << c.name;
      EXPECT_EQ(head->threshold(), c.threshold) << c.name;
    }
  }
  // Blank canon version comes first, before the shape.
  EXPECT_EQ(EncoderHead::try_new(" ", {"a"}, 0, {}, {}, std::nullopt).error().kind, Kind::Empty);
  // The largest 64-bit dimension times two labels does not fit in 64 bits; the answer must still
  // be BadShape.
  EXPECT_EQ(EncoderHead::try_new("v", {"a", "b"}, ~std::uint64_t{0}, {}, {0, 0}, std::nullopt)
                .error()
                .kind,
            Kind::BadShape);
}

TEST(EncoderHeadTest, ReadsEachNumberAsItsNearestFloat) {
  // Each literal lies just off the midpoint of two floats, so close to it
  // that the nearest double is the midpoint itself.
  constexpr std::string_view kAboveOne = "1.000000059604644775390625000000001";
  // The float right after 1. The midpoint between them is 1 + 2^-24, and a tie rounds to the even
  // neighbour, 1. Reading kAboveOne through a double would land on that tie and give 1 instead of
  // kOneUp.
  constexpr float kOneUp = 1.0F + 0x1p-23F;
  struct Case {
    std::string name;
    std::string text;
    // A plain function pointer is enough because the lambdas capture nothing; each row reads back
    // just the number it tests.
    float (*value)(const EncoderHead&);
    float expected;
  };
  const auto first_weight = [](const EncoderHead& head) { return head.coef()[0]; };
  // The integer row is 2^60 + 2^36 + 1. Floats there are 2^37 apart, so it is one above a midpoint
  // and must round up, but a double would drop the 1. The array row adds two numbers: with both
  // read correctly the sum rounds to 1.5 + 2^-22, with only the weight correct it is 1.5 + 2^-23,
  // and with only the threshold correct it is 1.5, so either mistake shows.
  const Case cases[] = {
      {"weight just above a midpoint", manifest("", "[" + std::string(kAboveOne) + ",0,0,1,0,0]"),
       first_weight, kOneUp},
      {"weight just below a midpoint",
       manifest("", "[1.000000059604644775390624999999999,0,0,1,0,0]"), first_weight, 1.0F},
      {"negative weight", manifest("", "[-" + std::string(kAboveOne) + ",0,0,1,0,0]"), first_weight,
       -kOneUp},
      {"integer weight", manifest("", "[1152921573326323713,0,0,1,0,0]"), first_weight,
       0x1p60F + 0x1p37F},
      {"bias", manifest("", "[1,0,0,1,0,0]", R"(["a","b"])", "[0," + std::string(kAboveOne) + "]"),
       [](const EncoderHead& head) { return head.bias()[1]; }, kOneUp},
      {"temperature", manifest(R"(,"temperature":2.00000011920928955078125000000001)"),
       [](const EncoderHead& head) { return head.temperature().value_or(0.0F); }, 2.0F + 0x1p-22F},
      {"threshold", manifest(R"(,"threshold":0.500000029802322387695312500000001)"),
       [](const EncoderHead& head) { return head.threshold(); }, 0.5F + 0x1p-24F},
      {"array form",
       "[\"v1\",[\"a\"],1,[" + std::string(kAboveOne) + "],[0],null," +
           "0.500000029802322387695312500000001]",
       [](const EncoderHead& head) { return head.coef()[0] + head.threshold(); },
       kOneUp + (0.5F + 0x1p-24F)},
  };
  for (const Case& c : cases) {
    const auto head = EncoderHead::from_json(c.text);
    ASSERT_TRUE(head.has_value()) << c.name;
    EXPECT_EQ(c.value(*head), c.expected) << c.name;
  }
}

TEST(EncoderHeadTest, ScoresAndPicks) {
  // The weights are grouped by input, not by label: [1,0] belongs to x0, [0,1] to x1 and [0.5,0.5]
  // to x2.
  const auto head = EncoderHead::from_json(manifest());
  ASSERT_TRUE(head.has_value());
  // Logits: farewell = x0 + 0.5 x2, smalltalk = x1 + 0.5 x2.
  const std::vector<float> x{2, 0, 0};
  const auto scored = score(x, *head);
  ASSERT_TRUE(scored.has_value());
  ASSERT_EQ(scored->size(), 2U);
  EXPECT_EQ((*scored)[0].label, "farewell");
  // The logits are 2 and 0, so the first share is e^2 / (e^2 + 1) = 1 / (1 + e^-2), about 0.881.
  const float expected = 1.0F / (1.0F + std::exp(-2.0F));
  EXPECT_NEAR((*scored)[0].probability, expected, 1e-6);
  EXPECT_NEAR((*scored)[1].probability, 1.0F - expected, 1e-6);

  // 0.88 is below 0.9: nothing picked; at exactly its probability it is.
  EXPECT_EQ(pick(x, *head, head->threshold()).value(), std::nullopt);
  const auto at_own = pick(x, *head, (*scored)[0].probability);
  // Two layers: the outer one says whether scoring worked, the inner one whether a label reached
  // the threshold.
  ASSERT_TRUE(at_own.has_value() && at_own->has_value());
  EXPECT_EQ((*at_own)->label, "farewell");

  // A tie: the first label wins.
  const std::vector<float> tie{0, 0, 1};
  // Both logits are 0.5, so each label gets exactly 0.5 and meets the threshold.
  EXPECT_EQ(pick(tie, *head, 0.5F).value()->label, "farewell");

  // The bias is added to the sum of the weighted inputs: added to the bias
  // one by one, each 4 would be lost against 1e8 in 32 bits.
  const auto large = EncoderHead::from_json(
      manifest("", "[4,0,4,0,0,0]", R"(["farewell","smalltalk"])", "[100000000,100000008]"));
  ASSERT_TRUE(large.has_value());
  // Floats near 1e8 are 8 apart, so 1e8 + 4 falls back to 1e8. Summed first, 4 + 4 = 8 gives
  // 100000008, equal to the other logit, hence exactly 0.5. With the 8 lost the result would be
  // about 0.0003.
  EXPECT_EQ(score(std::vector<float>{1, 1, 0}, *large).value()[0].probability, 0.5F);

  // A temperature divides every logit.
  const auto warm = EncoderHead::from_json(manifest(R"(,"temperature":2)"));
  ASSERT_TRUE(warm.has_value());
  // Logits 2 and 0 become 1 and 0, about 0.731 for the first label.
  EXPECT_NEAR(score(x, *warm).value()[0].probability, 1.0F / (1.0F + std::exp(-1.0F)), 1e-6);

  // The error carries the head's dimension first, then the length of the input it was given.
  EXPECT_EQ(score(std::vector<float>{1, 2}, *head).error(),
            (EncoderHeadError{Kind::DimensionMismatch, 3, 2}));
  EXPECT_EQ(score(std::vector<float>{1, NAN, 0}, *head).error().kind, Kind::NotFinite);
  EXPECT_EQ(pick(std::vector<float>{1, 2, 3, 4}, *head, 0.5F).error().kind,
            Kind::DimensionMismatch);
}

}  // namespace persona_head_test
}  // namespace kova::core
