/*
 * Fixes the rules for text that is to be spoken and the wording built on them. A line must pass
 * the canonical check, which either keeps it unchanged or names one fault, and the fixed line
 * tables are then run through that same check. Other tests cover the choice of Russian plural
 * forms and the sentence, if there is one, spoken for a planned command.
 */
#include "kova/core/speech.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kova/core/command.h"

namespace kova::core {
namespace speech_test {

using contracts::ProtocolError;
using Kind = ProtocolError::Kind;

// Counts pieces, not bytes: 500 times "я" is 500 characters but 1000 bytes in UTF-8, which shows
// that the speech limit is in characters.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(CanonicalSpeechTest, AcceptsOrNamesTheFault) {
  struct Case {
    std::string name;
    std::string text;
    std::optional<ProtocolError> error;  // none: accepted unchanged
  };
  // When several faults apply, the expected error shows which wins. Text of nothing but blanks or
  // line feeds is empty, not badly formed, and length comes before a leading blank: 1 + 599 = 600
  // characters gives the length error. The reported count is 501 for 600 and 5000 characters too,
  // one past the limit rather than the real length. Double blanks inside a line are allowed.
  const Case cases[] = {
      {"plain", "Создал.", std::nullopt},
      {"500 letters", repeat("я", 500), std::nullopt},
      {"inner blanks", "Через 2 минуты — Созвон  с командой.", std::nullopt},
      {"empty", "", ProtocolError::speech_empty()},
      {"blanks", "   ", ProtocolError::speech_empty()},
      {"line feeds", "\n\n\n", ProtocolError::speech_empty()},
      {"no-break blank", "\u00A0\u2028", ProtocolError::speech_empty()},
      {"leading blank", " Создал.", ProtocolError::speech_not_canonical()},
      {"trailing line feed", "Создал.\n", ProtocolError::speech_not_canonical()},
      {"inner tab", "Соз\tдал.", ProtocolError::speech_not_canonical()},
      {"C1 control", "Соз\u0085дал.", ProtocolError::speech_not_canonical()},
      {"501 letters", repeat("я", 501), ProtocolError::speech_too_long(500, 501)},
      {"5000 letters", repeat("я", 5000), ProtocolError::speech_too_long(500, 501)},
      {"600 with a leading blank", " " + repeat("a", 599),
       ProtocolError::speech_too_long(500, 501)},
  };
  for (const Case& c : cases) {
    const auto line = canonical_speech(c.text);
    if (c.error) {
      // Fatal, because reading the error of an accepted line, or the text of a refused one, is not
      // valid.
      ASSERT_FALSE(line.has_value()) << c.name;
      EXPECT_EQ(line.error(), *c.error) << c.name;
    } else {
      ASSERT_TRUE(line.has_value()) << c.name;
      EXPECT_EQ(line->str(), c.text) << c.name;
    }
  }
}

TEST(PluralFormTest, ChoosesTheRussianForm) {
  // The forms stand in the order for one, for two to four, and for many.
  const PluralForms minutes{"минуту", "минуты", "минут"};
  struct Case {
    std::uint64_t n;
    std::string_view form;
  };
  // The last two digits decide first: 11 to 14 take the many form, so 112 gives "минут". Otherwise
  // the last digit decides: 1 as in 21, 2 to 4 as in 22 and 104, and the rest, with 0, take many.
  // 4294967297 cut to 32 bits would be 1 and wrongly give "минуту".
  const Case cases[] = {
      {1, "минуту"},
      {21, "минуту"},
      {101, "минуту"},
      {1001, "минуту"},
      {2, "минуты"},
      {3, "минуты"},
      {4, "минуты"},
      {22, "минуты"},
      {104, "минуты"},
      {0, "минут"},
      {5, "минут"},
      {11, "минут"},
      {12, "минут"},
      {13, "минут"},
      {14, "минут"},
      {15, "минут"},
      {20, "минут"},
      {111, "минут"},
      {112, "минут"},
      {114, "минут"},
      // Past 32 bits the form is chosen as for 4294967295 (many).
      {4294967296ULL + 1, "минут"},
      {4294967295ULL, "минут"},
  };
  for (const Case& c : cases) EXPECT_EQ(plural_form(c.n, minutes), c.form) << c.n;
  // The number itself is printed in full, though the form is chosen from a capped value.
  EXPECT_EQ(count_phrase(4294967297ULL, minutes), "4294967297 минут");
  EXPECT_EQ(count_phrase(22, minutes), "22 минуты");
}

TEST(FixedLinesTest, EqualTextsStayDistinctValues) {
  // Two values may share one text, so code that must tell the outcomes apart has to compare the
  // values, not the lines.
  EXPECT_NE(CompletionLine::Remembered, CompletionLine::RememberedEpisode);
  EXPECT_EQ(completion_line(CompletionLine::Remembered),
            completion_line(CompletionLine::RememberedEpisode));
  EXPECT_EQ(completion_line(CompletionLine::Closed), "Закрыл.");
  EXPECT_EQ(completion_line(CompletionLine::ClosedRecord), "Закрыл.");
  EXPECT_EQ(completion_line(CompletionLine::ConfirmationExpired), "Время подтверждения вышло.");
  EXPECT_FALSE(is_closed(CompletionLine::Called));
  EXPECT_FALSE(is_closed(CompletionLine::ImageReady));
  EXPECT_EQ(social_feedback_line(SocialFeedbackLine::OutcomeUnknown),
            "Исход неизвестен. Перед повтором нужна проверка на площадке.");
  EXPECT_FALSE(is_closed(SocialFeedbackLine::ReplySent));
  // Walks the enumeration by number, which relies on its values running from 0 without gaps up to
  // the count. A new line that is empty, too long or ends in a blank fails here, with its number
  // in the message.
  for (std::size_t i = 0; i < kCompletionLineCount; ++i) {
    EXPECT_TRUE(canonical_speech(completion_line(static_cast<CompletionLine>(i)))) << i;
  }
  for (std::size_t i = 0; i < kSocialFeedbackLineCount; ++i) {
    EXPECT_TRUE(canonical_speech(social_feedback_line(static_cast<SocialFeedbackLine>(i)))) << i;
  }
}

TEST(SpokenFeedbackTest, SpeaksScreensRepliesAndUnsupportedFeatures) {
  using C = PlannedCommand;
  struct Case {
    // Has the type of the command's variant member, so a row can hold whichever alternative it
    // needs and is wrapped into a PlannedCommand at the call.
    decltype(C::v) command;
    std::optional<std::string_view> line;
  };
  // No value means that nothing is spoken, which differs from an empty line. Switching the VPN on,
  // switching it off and opening its section share one sentence, since the line speaks of opening
  // the settings and not of a changed state.
  const Case cases[] = {
      {C::SetVpn{true}, "Открываю настройки VPN."},
      {C::SetVpn{false}, "Открываю настройки VPN."},
      {C::Navigate{Section::Vpn}, "Открываю настройки VPN."},
      {C::Navigate{Section::Social}, "Открываю публикацию."},
      {C::Navigate{Section::History}, "Открываю историю."},
      {C::Navigate{Section::Mail}, "Открываю почта."},
      {C::Reply{ReplyKind::Silent}, std::nullopt},
      {C::Reply{ReplyKind::Greeting}, "Привет! Я слушаю."},
      {C::Reply{ReplyKind::InvalidRecordTitle}, "Такое название не подходит."},
      {C::Reply{ReplyKind::MissingImagePrompt}, "Не расслышал, что нарисовать."},
      {C::Unsupported{UnsupportedFeature::TelegramSend}, "Пока не умею: отправка сообщений."},
      {C::MoveOpenTasks{}, std::nullopt},
      {C::DaySummary{}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto line = spoken_feedback(PlannedCommand{c.command});
    // Stops the test on a mismatch, so the expected line can be dereferenced once a spoken one is
    // present. The message gives the alternative's index in the variant.
    ASSERT_EQ(line.has_value(), c.line.has_value()) << c.command.index();
    if (line) {
      EXPECT_EQ(line->str(), *c.line);
    }
  }
}

}  // namespace speech_test
}  // namespace kova::core
