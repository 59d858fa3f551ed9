// The shared closed name lists and the presence settings form.
#include <gtest/gtest.h>

#include <string>

#include "kova/contracts/json/calendar.h"
#include "kova/contracts/json/settings.h"
#include "kova/contracts/json/social.h"
#include "kova/contracts/json/voice.h"
#include "kova/json/writer.h"

namespace settings_json_test {

using namespace kova;
using namespace kova::contracts;

// "=<position>" for a name that reads, else the reader's message.
template <class E>
std::string read_name(const std::string& text) {
  // Both outcomes fold into one string, so a single comparison covers them: a name that reads
  // gives its enumerator's number behind "=", as "female" gives "=1", and a refusal gives the bare
  // message. The tests below tell the two apart by that first character.
  const auto read = json::from_text<E>(text);
  if (!read) return read.error().message();
  return "=" + std::to_string(static_cast<int>(*read));
}

TEST(SettingNamesJson, EveryListReadsByOneRule) {
  struct Case {
    // The read_name instances share this one signature whatever their enum, so one table can hold
    // rows for many lists.
    std::string (*read)(const std::string&);
    std::string input;
    std::string expected;
  };
  // The wording after "expected" follows the length of the list: `udp` stands alone, two names are
  // joined by "or", and longer lists are introduced by "one of". Matching is exact in case and
  // blanks, so "Male" and " denied" are refused, while blanks outside the quotes, as around
  // "custom", are skipped.
  const Case cases[] = {
      {&read_name<voice::VoiceSex>, R"("female")", "=1"},
      {&read_name<voice::VoiceSex>, R"("Male")",
       "unknown variant `Male`, expected `male` or `female`"},
      {&read_name<voice::VoiceAge>, R"("Young adult")",
       "unknown variant `Young adult`, expected one of `child`, `teenager`, `young adult`, "
       "`middle-aged`, `elderly`"},
      {&read_name<voice::VoiceAccent>, R"("russian")",
       "unknown variant `russian`, expected one of `american accent`, `australian accent`, "
       "`british accent`, `canadian accent`, `chinese accent`, `indian accent`, "
       "`japanese accent`, `korean accent`, `portuguese accent`, `russian accent`"},
      {&read_name<settings::CloudVoicePersona>, R"("default")", "=3"},
      {&read_name<settings::PresenceDisplayMode>, R"({"calm": null})", "=1"},
      {&read_name<settings::PresenceDisplayMode>, R"( "custom" )", "=3"},
      {&read_name<settings::PresenceAnchor>, R"("top-center-right")", "=3"},
      {&read_name<settings::PresenceAnchor>, R"("top-centre")",
       "unknown variant `top-centre`, expected one of `top-left`, `top-center-left`, "
       "`top-center`, `top-center-right`, `top-right`"},
      {&read_name<settings::SipTransport>, R"("udp")", "=0"},
      {&read_name<settings::SipTransport>, R"("tcp")", "unknown variant `tcp`, expected `udp`"},
      {&read_name<settings::TakeoverState>, R"("stuck")", "=1"},
      {&read_name<settings::ContextRefusalReason>, R"("budget_exhausted")", "=9"},
      {&read_name<settings::ContextRefusalReason>, R"(" denied")",
       "unknown variant ` denied`, expected one of `denied`, `secure_surface`, "
       "`language_unavailable`, `vision_unavailable`, `revoked`, `stale_target`, `unavailable`, "
       "`too_large`, `timed_out`, `budget_exhausted`"},
      {&read_name<calendar::RecurrenceFrequency>, R"("yearly")", "=3"},
      {&read_name<calendar::EventAvailability>, R"("free")", "=1"},
      {&read_name<social::Platform>, R"("tikTok")", "=4"},
      {&read_name<social::Platform>, R"("youtube")",
       "unknown variant `youtube`, expected one of `youTube`, `telegram`, `vk`, `instagram`, "
       "`tikTok`"},
  };
  for (const auto& c : cases) {
    // One EXPECT_EQ serves the whole table, so the trace is what tells which input failed.
    SCOPED_TRACE(c.input);
    EXPECT_EQ(c.read(c.input), c.expected);
  }
}

// The refusals are checked by their first character alone, so their wording may change without
// breaking this test.
TEST(SettingNamesJson, OtherShapesAreRefused) {
  // A null where the member is not optional, a number, a second key, a
  // value other than null under the name.
  EXPECT_NE(read_name<settings::CloudVoicePersona>("null").substr(0, 1), "=");
  EXPECT_NE(read_name<calendar::RecurrenceFrequency>("1").substr(0, 1), "=");
  // `{"calm": null}` reads as a name in the test above, so this refusal comes from the second key.
  EXPECT_NE(read_name<settings::PresenceDisplayMode>(R"({"calm":null,"smart":null})").substr(0, 1),
            "=");
  EXPECT_NE(read_name<settings::PresenceDisplayMode>(R"({"calm":1})").substr(0, 1), "=");
  // Writing uses the bare string, though reading also takes the one-key object.
  EXPECT_EQ(json::to_json(settings::PresenceAnchor::TopCenterLeft), R"("top-center-left")");
}

}  // namespace settings_json_test
