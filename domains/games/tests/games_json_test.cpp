// The games values' JSON forms.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kova/games/games.h"
#include "kova/json/codecs.h"
#include "kova/json/writer.h"

namespace games_json_test {

using kova::games::CoachIntensity;
using kova::games::RejectionCode;
namespace json = kova::json;

TEST(RejectionCodeJson, EveryCodeWritesItsStringAlone) {
  // The position in this array is the numeric value of the code, because the loop casts the index.
  // Reordering the enumerators without reordering the strings makes the test fail.
  const char* const expected[] = {"method_not_allowed",
                                  "path_not_allowed",
                                  "content_type_not_allowed",
                                  "header_too_large",
                                  "body_too_large",
                                  "malformed_request",
                                  "read_timeout",
                                  "queue_overflow",
                                  "rate_limited",
                                  "malformed_json",
                                  "missing_auth",
                                  "invalid_token",
                                  "unknown_schema",
                                  "unknown_provider_version",
                                  "game_mismatch",
                                  "field_out_of_range",
                                  "duplicate_payload",
                                  "out_of_order_sequence",
                                  "listener_closed"};
  // Adding a code without its string stops the build here. It checks the number of entries only;
  // the loop checks their order.
  static_assert(std::size(expected) == kova::games::kRejectionCodeCount);
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const auto code = static_cast<RejectionCode>(i);
    const std::string quoted = std::string("\"") + expected[i] + "\"";
    EXPECT_EQ(json::to_json(code), quoted) << i;
    // Reading back the same text catches a code that is written correctly but parsed as another.
    EXPECT_EQ(json::from_text<RejectionCode>(quoted), code) << i;
  }
}

TEST(RejectionCodeJson, AbsentOptionalCodeWritesNull) {
  std::string out;
  json::JsonWriter writer(out);
  json::Codec<std::optional<RejectionCode>>::write(writer, std::nullopt);
  EXPECT_EQ(out, "null");
  // Emptied so that the second comparison sees only its own output.
  out.clear();
  json::JsonWriter again(out);
  json::Codec<std::optional<RejectionCode>>::write(again, RejectionCode::ListenerClosed);
  EXPECT_EQ(out, R"("listener_closed")");
}

// Names are matched by exact case, so "Silent" is refused although "silent" is valid. The error
// text is compared in full, including the order of the listed names, and null is refused because
// this type is not optional.
TEST(CoachIntensityJson, NamesAndRefusals) {
  EXPECT_EQ(json::from_text<CoachIntensity>(R"("verbose")"), CoachIntensity::Verbose);
  const auto upper = json::from_text<CoachIntensity>(R"("Silent")");
  ASSERT_FALSE(upper);
  EXPECT_EQ(
      upper.error().message(),
      "unknown variant `Silent`, expected one of `silent`, `critical`, `balanced`, `verbose`");
  EXPECT_FALSE(json::from_text<CoachIntensity>("null"));
}

}  // namespace games_json_test
