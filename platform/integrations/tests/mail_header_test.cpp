// The listing's header fields: folded lines and encoded words, by charset.
#include <gtest/gtest.h>

#include <string>

#include "kova/integrations/mail.h"

namespace mail_header_test {

using kova::integrations::mail::read_header_fields;

std::string subject_of(const std::string& value) {
  const auto fields = read_header_fields("From: a@example.org\r\nSubject: " + value + "\r\n\r\n");
  return fields ? fields->subject : "<none>";
}

// The charset and the encoding letter are taken in any case, and "_" in a Q word is a space. An
// unknown encoding such as "X" leaves the word as it was written.
TEST(MailHeader, EncodedWordsDecodeInTheirCharsets) {
  struct Case {
    const char* value;
    const char* subject;
  };
  const Case cases[] = {
      {"=?UTF-8?B?0J/RgNC40LLQtdGC?=", "Привет"},
      {"=?utf-8?q?=D0=9F=D1=80=D0=B8=D0=B2=D0=B5=D1=82_=D0=BC=D0=B8=D1=80?=", "Привет мир"},
      {"=?windows-1251?B?z/Do4uXy?=", "Привет"},
      {"=?KOI8-R?Q?=F0=D2=C9=D7=C5=D4?=", "Привет"},
      // Adjacent words join without the space between them; a plain word
      // keeps its space.
      {"=?UTF-8?B?0J/RgNC4?= =?UTF-8?B?0LLQtdGC?= всем", "Привет всем"},
      {"Re: =?UTF-8?B?0J/RgNC40LLQtdGC?=", "Re: Привет"},
      // A folded value is one line.
      {"=?UTF-8?B?0J/RgNC4?=\r\n =?UTF-8?B?0LLQtdGC?=", "Привет"},
      // Not an encoded word: kept as written.
      {"=?UTF-8?X?abc?= plain", "=?UTF-8?X?abc?= plain"},
      {"100% =?", "100% =?"},
  };
  for (const Case& c : cases) EXPECT_EQ(subject_of(c.value), c.subject) << c.value;
}

// The time is not converted to another zone: 23:30 at -0330 stays 23:30 with "-03:30". Short years
// are widened, "26" to 2026 and "099" to 1999. A day or hour out of range, such as 30 February or
// 24:00, leaves the text unchanged.
TEST(MailHeader, TheDateReadsAsRfc3339InTheLettersOffset) {
  struct Case {
    const char* value;
    const char* date;
  };
  const Case cases[] = {
      {"Fri, 01 Jan 2027 11:00:00 +0300", "2027-01-01T11:00:00+03:00"},
      {"Mon, 9 Mar 2026 23:30:00 -0330", "2026-03-09T23:30:00-03:30"},
      // The obsolete forms: comments, folding, no day name or seconds, a
      // two- or three-digit year, a named zone.
      {"Mon, 9 Mar 2026 21:30:00 +0000 (UTC)", "2026-03-09T21:30:00+00:00"},
      {"Tue,\r\n 10 Mar 2026 09:05:00 +0530", "2026-03-10T09:05:00+05:30"},
      {"10 Mar 2026 11:05 +0300", "2026-03-10T11:05:00+03:00"},
      {"tue,  10  MAR  26  06:05:00  GMT", "2026-03-10T06:05:00+00:00"},
      {"Wed, 31 Dec 099 10:00:00 +0000", "1999-12-31T10:00:00+00:00"},
      {"Tue, 10 Mar 2026 01:05:00 EST", "2026-03-10T01:05:00-05:00"},
      // Not a date GMime reads: as written.
      {"Tue, 30 Feb 2026 09:05:00 +0000", "Tue, 30 Feb 2026 09:05:00 +0000"},
      {"Tue, 10 Mar 2026 24:00:00 +0000", "Tue, 10 Mar 2026 24:00:00 +0000"},
      {"пятница, 6 марта 2026", "пятница, 6 марта 2026"},
      {"2026-03-10T09:05:00+03:00", "2026-03-10T09:05:00+03:00"},
      {"", ""},
  };
  for (const Case& c : cases) {
    const auto fields =
        read_header_fields(std::string("From: a@example.org\r\nDate: ") + c.value + "\r\n\r\n");
    // Fatal, as the next line dereferences the optional. It also shows that an unreadable date
    // does not make the whole header fail.
    ASSERT_TRUE(fields) << c.value;
    EXPECT_EQ(fields->date, c.date) << c.value;
  }
}

TEST(MailHeader, ControlCharactersAndNulsAreDropped) {
  // The NUL is appended as a character, since a plain literal would end at it. The tab is dropped,
  // not turned into a space.
  EXPECT_EQ(subject_of(std::string("a\tb") + '\0' + "c"), "abc");
}

}  // namespace mail_header_test

namespace mail_words_test {

using kova::integrations::mail::decode_header_text;
using kova::integrations::mail::folder_label;

// The first two cases are the same words with and without padding. The space inside the first word
// is kept, while the one between the words goes. "0J" holds one whole byte, D0, which begins a
// two-byte character, hence the replacement character.
TEST(MailWords, EncodedWordsDecodeWholeBeforeTheyJoin) {
  struct Case {
    const char* value;
    const char* text;
  };
  const Case cases[] = {
      {"=?UTF-8?B?0J7QsdC30L7RgCA=?= =?UTF-8?B?0LHRjtC00LbQtdGC0LA=?=", "Обзор бюджета"},
      {"=?UTF-8?B?0J7QsdC30L7RgCA?= =?UTF-8?B?0LHRjtC00LbQtdGC0LA?=", "Обзор бюджета"},
      {"=?UTF-8?B?0J/RgNA=?= =?UTF-8?B?uNCy0LXRgg==?=", "Привет"},
      {"=?utf-8?q?=D0=9F=D1?= =?UTF-8?Q?=80=D0=B8?=", "При"},
      {"=?windows-1251?B?z/Do?= =?UTF-8?B?0LLQtdGC?=", "Привет"},
      {"=?UTF-8*ru?B?0J/RgNC4?=", "При"},
      {"Re: =?UTF-8?B?0J/RgNC4?= и =?UTF-8?B?0J/RgNC4?=", "Re: При и При"},
      {"=?UTF-8?B?@@@?= x", "=?UTF-8?B?@@@?= x"},
      {"=?no-such-charset?B?0J/RgNC4?=", "=?no-such-charset?B?0J/RgNC4?="},
      // Half a character, alone: the replacement character.
      {"=?UTF-8?B?0J?= a", "\uFFFD a"},
      {"a  b", "a  b"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_header_text(c.value), c.text) << c.value;
}

// "&Jjo-" carries 18 bits: 16 make U+263A and the last two are zero. "&Jj-" has only 12, too few
// for a unit; "&2D0-" is D83D, half of a surrogate pair; "&AGE-" encodes a plain "a", which must
// stand for itself. Each of these three is shown as sent.
TEST(MailWords, FolderNamesInModifiedUtf7) {
  struct Case {
    const char* name;
    const char* label;
  };
  const Case cases[] = {
      {"&BCAEMARBBEEESwQ7BDoEOA-", "Рассылки"},
      {"~peter/mail/&U,BTFw-/&ZeVnLIqe-", "~peter/mail/台北/日本語"},
      {"&Jjo-!", "☺!"},
      {"Hi Mom -&Jjo--!", "Hi Mom -☺-!"},
      {"AT&-T", "AT&T"},
      {"INBOX", "INBOX"},
      {"&2D7eAA-", "🨀"},
      // Not well-formed: shown as sent.
      {"&Jjo!", "&Jjo!"},
      {"&AGE-", "&AGE-"},
      {"&2D0-", "&2D0-"},
      {"&Jj-", "&Jj-"},
      {"Черновики", "Черновики"},
  };
  for (const Case& c : cases) EXPECT_EQ(folder_label(c.name), c.label) << c.name;
}

}  // namespace mail_words_test
