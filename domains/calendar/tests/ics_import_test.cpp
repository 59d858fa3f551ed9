/*
 * Feeds hand-written calendar texts to import_ics and checks the event it reads or the kind of
 * error it gives. Small helpers build the texts from lists of lines, so a case spells out just the
 * lines that matter and the rest stays well formed. One table covers the refusals; the other tests
 * cover line ends, size limits, dates, folding, escapes and the content that is passed over.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "calendar_values.h"
#include "kova/calendar/ics.h"

namespace ics_import_test {

using kova::calendar::CalendarError;
using kova::calendar::ics_import::import_ics;
using namespace kova::calendar::test_values;
using Lines = std::vector<std::string>;

// These three lines make the smallest timed event the import accepts: leaving out any one of them
// is an Invalid case in the table below.
const std::string kUid = "UID:a1";
const std::string kStart = "DTSTART:20250310T090000Z";
const std::string kEnd = "DTEND:20250310T100000Z";

// The line end also follows the last line, so a joined text ends with one. Cases about the end of
// the text add or remove characters from there.
std::string joined(const Lines& lines, std::string_view end = "\n") {
  std::string text;
  for (const auto& line : lines) text += line + std::string(end);
  return text;
}

// A version 2.0 calendar holding one event made of `event` lines.
Lines calendar(const Lines& event) {
  Lines lines = {"BEGIN:VCALENDAR", "VERSION:2.0", "BEGIN:VEVENT"};
  lines.insert(lines.end(), event.begin(), event.end());
  lines.insert(lines.end(), {"END:VEVENT", "END:VCALENDAR"});
  return lines;
}

// The minimal timed event with `extra` lines after its times.
Lines timed_with(const Lines& extra) {
  Lines event = {kUid, kStart, kEnd};
  event.insert(event.end(), extra.begin(), extra.end());
  return calendar(event);
}

// Reads a text that must hold exactly one event. After a failure it returns a default event, so
// the caller's checks still run and no missing value is read.
cal::CalendarEvent only_event(std::string_view text) {
  auto events = import_ics(text);
  EXPECT_TRUE(events.has_value()) << text;
  if (!events || events->size() != 1) {
    ADD_FAILURE() << "expected one event";
    return {};
  }
  return events->front();
}

// Without a SUMMARY line the title becomes a fixed placeholder. Availability stays unset rather
// than taking a default when TRANSP is absent.
TEST(IcsImport, MinimalEventReadsTheSameWithEitherLineEnd) {
  const Lines lines = timed_with({});
  for (std::string_view end : {"\n", "\r\n"}) {
    const auto event = only_event(joined(lines, end));
    EXPECT_EQ(event.uid, "a1");
    EXPECT_EQ(event.title, "(без названия)");
    EXPECT_EQ(event.start, at(2025, 3, 10, 9));
    EXPECT_EQ(event.end, at(2025, 3, 10, 10));
    EXPECT_FALSE(event.all_day);
    EXPECT_FALSE(event.availability.has_value());
    EXPECT_TRUE(event.location.empty() && event.notes.empty() && event.alarms.empty());
    EXPECT_FALSE(event.calendar || event.recurrence || event.occurrence || event.read_only);
  }
  // The last line may end the text without a line end.
  std::string bare = joined(lines);
  // The lines were joined with a bare LF, so dropping one character removes the whole line end.
  bare.pop_back();
  EXPECT_TRUE(import_ics(bare).has_value());
}

// `name` is printed when a case fails, as the texts are long and differ in small details.
struct ErrorCase {
  const char* name;
  std::string text;
  CalendarError error;
};

// A row expects one error kind, so a fault has to be told apart from its neighbours: a broken
// structure or value is Invalid, while well-formed content the calendar does not take has a kind
// of its own.
TEST(IcsImport, RefusesWithTheKindOfTheFirstFault) {
  using enum CalendarError;
  const std::string good = joined(timed_with({}));
  std::string lone_cr = good;
  // The CR lands at the start of the UID line, where no LF follows it, so it is not part of a line
  // end.
  lone_cr.insert(lone_cr.find("UID"), "\r");
  // Some rows depend on small differences. With "\r\r\n" one CR belongs to the line end and the
  // other stays in the line. A TZID parameter is refused even on DTSTAMP, which is otherwise
  // skipped. A floating time or a dashed date counts as TimeZoneUnsupported, but month 13 or hour
  // 24 in the expected form is Invalid. Property names ignore case, so "summary:b" repeats
  // SUMMARY. A VERSION line is accepted in the calendar but not inside an event.
  const std::vector<ErrorCase> cases = {
      {"lone CR", lone_cr, Invalid},
      {"CR before the last LF only", joined(timed_with({}), "\r\r\n"), Invalid},
      {"two LFs at the end", good + "\n", Invalid},
      {"blank line inside", joined(timed_with({""})), Invalid},
      {"blank line between events", joined({"BEGIN:VCALENDAR", "VERSION:2.0", "", "END:VCALENDAR"}),
       Invalid},
      {"no version",
       joined(
           {"BEGIN:VCALENDAR", "BEGIN:VEVENT", kUid, kStart, kEnd, "END:VEVENT", "END:VCALENDAR"}),
       Invalid},
      {"version 1.0 only",
       joined({"BEGIN:VCALENDAR", "VERSION:1.0", "BEGIN:VEVENT", kUid, kStart, kEnd, "END:VEVENT",
               "END:VCALENDAR"}),
       Invalid},
      {"only the two calendar lines", joined({"BEGIN:VCALENDAR", "END:VCALENDAR"}), Invalid},
      {"empty text", "", Invalid},
      {"first line lower case", joined({"begin:vcalendar", "VERSION:2.0", "END:VCALENDAR"}),
       Invalid},
      {"trailing blank after END", good.substr(0, good.size() - 1) + " \n", Invalid},
      {"continuation first", " " + good, Invalid},
      {"line without colon", joined(timed_with({"SUMMARY"})), Invalid},
      {"event left open",
       joined(
           {"BEGIN:VCALENDAR", "VERSION:2.0", "BEGIN:VEVENT", kUid, kStart, kEnd, "END:VCALENDAR"}),
       Invalid},
      {"END:VEVENT with none open",
       joined({"BEGIN:VCALENDAR", "VERSION:2.0", "END:VEVENT", "END:VCALENDAR"}), Invalid},
      {"date start with UTC end",
       joined(calendar({kUid, "DTSTART;VALUE=DATE:20250310", "DTEND:20250311T000000Z"})), Invalid},
      {"timed start with date end", joined(calendar({kUid, kStart, "DTEND;VALUE=DATE:20250311"})),
       Invalid},
      {"timed without end", joined(calendar({kUid, kStart})), Invalid},
      {"without start", joined(calendar({kUid, kEnd})), Invalid},
      {"without uid", joined(calendar({kStart, kEnd})), Invalid},
      {"TZID start", joined(calendar({kUid, "DTSTART;TZID=Europe/Moscow:20250310T090000", kEnd})),
       TimeZoneUnsupported},
      {"TZID on an ignored property",
       joined(timed_with({"DTSTAMP;TZID=Europe/Moscow:20250310T090000"})), TimeZoneUnsupported},
      {"floating start", joined(calendar({kUid, "DTSTART:20250310T090000", kEnd})),
       TimeZoneUnsupported},
      {"dashed date", joined(calendar({kUid, "DTSTART;VALUE=DATE:2025-03-10"})),
       TimeZoneUnsupported},
      {"month 13", joined(calendar({kUid, "DTSTART:20251310T090000Z", kEnd})), Invalid},
      {"30 February", joined(calendar({kUid, "DTSTART;VALUE=DATE:20250230"})), Invalid},
      {"hour 24", joined(calendar({kUid, "DTSTART:20250310T240000Z", kEnd})), Invalid},
      {"letter in the time", joined(calendar({kUid, "DTSTART:20250310T09a000Z", kEnd})), Invalid},
      {"end before start", joined(calendar({kUid, kEnd, "DTSTART:20250310T110000Z"})), Invalid},
      {"RRULE", joined(timed_with({"RRULE:FREQ=DAILY"})), RecurrenceUnsupported},
      {"RECURRENCE-ID", joined(timed_with({"RECURRENCE-ID:20250310T090000Z"})),
       RecurrenceUnsupported},
      {"VALARM", joined(timed_with({"BEGIN:VALARM", "TRIGGER:-PT15M", "END:VALARM"})),
       AlarmsUnsupported},
      {"VERSION inside the event", joined(timed_with({"VERSION:2.0"})), PropertyUnsupported},
      {"VJOURNAL inside the event", joined(timed_with({"BEGIN:VJOURNAL"})), PropertyUnsupported},
      {"second VEVENT inside the event", joined(timed_with({"BEGIN:VEVENT"})), PropertyUnsupported},
      {"other component ends inside", joined(timed_with({"END:VTODO"})), Invalid},
      {"two SUMMARY lines", joined(timed_with({"SUMMARY:a", "summary:b"})), Invalid},
      {"DTSTART twice in two forms",
       joined(calendar({kUid, kStart, "DTSTART;VALUE=DATE:20250310", kEnd})), Invalid},
      {"escape of t", joined(timed_with({"SUMMARY:a\\tb"})), Invalid},
      {"backslash at the end", joined(timed_with({"LOCATION:a\\"})), Invalid},
      {"escape error in the description", joined(timed_with({"DESCRIPTION:\\x"})), Invalid},
      {"title of a control character", joined(timed_with({"SUMMARY:a\x01"})), Invalid},
      {"ill-formed UTF-8", joined(timed_with({"SUMMARY:\xff"})), Invalid},
      {"same uid twice",
       joined({"BEGIN:VCALENDAR", "VERSION:2.0", "BEGIN:VEVENT", kUid, kStart, kEnd, "END:VEVENT",
               "BEGIN:VEVENT", kUid, kStart, kEnd, "END:VEVENT", "END:VCALENDAR"}),
       Invalid},
  };
  for (const auto& c : cases) {
    auto result = import_ics(c.text);
    // Stops at the first text that is wrongly accepted, since there is no error to compare then.
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
}

// Numbered uids keep the events distinct; a repeated uid would be refused as Invalid and hide the
// limit on their number.
std::string events_text(int count) {
  Lines lines = {"BEGIN:VCALENDAR", "VERSION:2.0"};
  for (int i = 0; i < count; ++i) {
    lines.insert(lines.end(),
                 {"BEGIN:VEVENT", "UID:e" + std::to_string(i), kStart, kEnd, "END:VEVENT"});
  }
  lines.push_back("END:VCALENDAR");
  return joined(lines);
}

TEST(IcsImport, SizeLimits) {
  // 64 events are the most that one text may hold.
  EXPECT_EQ(import_ics(events_text(64))->size(), 64u);
  EXPECT_EQ(import_ics(events_text(65)).error(), CalendarError::TooLarge);
  // Padding with a private property up to the byte limit still reads.
  const std::string base = joined(timed_with({"X-PAD:"}));
  std::string at_limit = joined(timed_with({"X-PAD:" + std::string(262'144 - base.size(), 'p')}));
  ASSERT_EQ(at_limit.size(), 262'144u);
  EXPECT_TRUE(import_ics(at_limit).has_value());
  // One byte more is too many. A second LF at the end is Invalid in a short text, so TooLarge here
  // shows that the size is judged first.
  EXPECT_EQ(import_ics(at_limit + "\n").error(), CalendarError::TooLarge);
}

TEST(IcsImport, ReadsDatesTextsAndTransparency) {
  // An all-day event may leave out DTEND and then lasts one day, whereas a timed event without an
  // end is refused.
  const auto one_day = only_event(joined(calendar({kUid, "DTSTART;VALUE=DATE:20250310"})));
  EXPECT_TRUE(one_day.all_day);
  EXPECT_EQ(one_day.start, at(2025, 3, 10));
  EXPECT_EQ(one_day.end, at(2025, 3, 11));
  // Property names, parameter names and the value "date" are read in any case. The end is
  // exclusive: 12 March at midnight closes an event on the 10th and 11th.
  const auto two_days = only_event(
      joined(calendar({kUid, "dtstart;value=date:20250310", "DTEND;VALUE=DATE:20250312"})));
  EXPECT_EQ(two_days.end, at(2025, 3, 12));

  // Unfolding removes the line break and the one blank after it, so the two words run together. A
  // space meant to stay must be written in addition to the fold's own.
  const auto folded = only_event(joined(timed_with({"SUMMARY:Встреча с", " командой"})));
  EXPECT_EQ(folded.title, "Встреча скомандой");
  // A tab marks a continuation as well as a space does. It alone is removed, and the space after
  // it stays in the title.
  const auto tab_folded = only_event(joined(timed_with({"SUMMARY:a", "\t b"})));
  EXPECT_EQ(tab_folded.title, "a b");
  // A writer that folds by octets splits "ч" (D1 87) between the lines: the
  // letter is whole again once the lines are joined.
  const auto split_letter =
      only_event(joined(timed_with({"SUMMARY:Встре\xd1", " \x87а"})));
  EXPECT_EQ(split_letter.title, "Встреча");

  // The doubled backslashes are C++ escapes, so the text holds \, and \n as a calendar file would.
  // A line break becomes a space in the location but is kept in the notes, where \N works like \n.
  // The notes are trimmed after unescaping, which drops the final break.
  const auto escapes = only_event(joined(
      timed_with({"SUMMARY:a\\,b\\;c\\\\d", "LOCATION:one\\ntwo", "DESCRIPTION:  one\\Ntwo\\n "})));
  EXPECT_EQ(escapes.title, "a,b;c\\d");
  EXPECT_EQ(escapes.location, "one two");
  EXPECT_EQ(escapes.notes, "one\ntwo");
  EXPECT_EQ(only_event(joined(timed_with({"SUMMARY:one\\ntwo"}))).title, "one two");
  // A title of blanks alone is empty after trimming and gets the same placeholder as a missing
  // one.
  EXPECT_EQ(only_event(joined(timed_with({"SUMMARY:   "}))).title, "(без названия)");
  // The no-break space is trimmed like an ordinary one, and the escaped comma is restored in the
  // uid too.
  EXPECT_EQ(only_event(joined(calendar({"UID:\u00a0 b\\,2 ", kStart, kEnd}))).uid, "b,2");
}

TEST(IcsImport, SkipsWhatItMayPassOver) {
  // The lower-case "begin:vevent" opens no event, so "UID:skipped" stays outside and is passed
  // over. TZID is accepted here because it is a property of the time zone block, not a parameter.
  // Inside the event, unknown properties and an unknown parameter on TRANSP do no harm, and
  // "summary" is read despite its case.
  const auto event = only_event(joined(
      {"BEGIN:VCALENDAR", "PRODID:-//Other//EN", "VERSION:2.0", "begin:vevent", "UID:skipped",
       "BEGIN:VTIMEZONE", "TZID:Europe/Moscow", "END:VTIMEZONE", "BEGIN:VEVENT", kUid, kStart, kEnd,
       "X-WR-ALARM:1", "COMMENT;LANGUAGE=ru:привет", "DTSTAMP:20250101T000000Z", "summary:Обед",
       "TRANSP;X=1:OPAQUE", "END:VEVENT", "END:VCALENDAR"}));
  EXPECT_EQ(event.uid, "a1");
  EXPECT_EQ(event.title, "Обед");
  EXPECT_EQ(event.availability, cal::EventAvailability::Busy);

  EXPECT_EQ(only_event(joined(timed_with({"TRANSP:TRANSPARENT"}))).availability,
            cal::EventAvailability::Free);
  // The value of TRANSP, unlike its name, must be in capitals. Another spelling is no error; it
  // leaves the availability unset.
  EXPECT_FALSE(only_event(joined(timed_with({"TRANSP:transparent"}))).availability.has_value());
}

}  // namespace ics_import_test
