/*
 * Checks the text that export_ics writes: its exact lines, the folding of long ones, the lists it
 * refuses, and what survives a trip back through import_ics. The tests share one fixed stamp,
 * which makes DTSTAMP predictable, and most of them go through a helper that turns a failed export
 * into an empty string. The exact comparisons pin the order of the properties. The random round
 * trip then checks line lengths and compares the imported events with a reduced copy of the
 * originals.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "calendar_values.h"
#include "kova/base/unicode.h"
#include "kova/calendar/ics.h"

namespace ics_export_test {

using kova::calendar::CalendarError;
using kova::calendar::ics_export::export_ics;
using kova::calendar::ics_import::import_ics;
using namespace kova::calendar::test_values;

// The one-digit month, day, hour, minute and second show the zero padding: this instant is written
// as 20250301T080509Z.
const kova::contracts::Timestamp kStamp = at(2025, 3, 1, 8, 5, 9);
constexpr std::string_view kHead =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Kova//Local Calendar//RU\r\n";

// A failed export is recorded here and gives an empty string, so the caller's comparison fails too
// instead of reading a missing value.
std::string exported(const std::vector<cal::CalendarEvent>& events) {
  auto text = export_ics(events, kStamp);
  EXPECT_TRUE(text.has_value());
  return text.value_or("");
}

TEST(IcsExport, WritesTheLinesInTheirOrder) {
  // An empty list is no error: it gives the calendar's head and its END line with no event between
  // them.
  EXPECT_EQ(exported({}), std::string(kHead) + "END:VCALENDAR\r\n");

  // Empty location and notes and an unset availability write no line at all, rather than a
  // property with an empty value.
  EXPECT_EQ(exported({timed("a1")}), std::string(kHead) +
                                         "BEGIN:VEVENT\r\n"
                                         "UID:a1\r\n"
                                         "DTSTAMP:20250301T080509Z\r\n"
                                         "SUMMARY:Встреча\r\n"
                                         "DTSTART:20250310T090000Z\r\n"
                                         "DTEND:20250310T100000Z\r\n"
                                         "END:VEVENT\r\n"
                                         "END:VCALENDAR\r\n");

  // The end date is exclusive, so the single day 10 March ends at 20250311. The alarm and the
  // calendar name are set here, yet the expected text has no line for either.
  auto full = all_day("d1");
  full.title = "a\\b,c;d";
  full.location = "Room 4";
  full.notes = "one\ntwo";
  full.availability = cal::EventAvailability::Free;
  full.alarms = {15};
  full.calendar = "Work";
  // The times given to timed() are replaced by an evening on the last day of year 9999, the
  // largest year that fits the four-digit form.
  auto busy = timed("t2", 23, 0, 90);
  busy.availability = cal::EventAvailability::Busy;
  busy.start = at(9999, 12, 31, 22);
  busy.end = at(9999, 12, 31, 23, 30);
  EXPECT_EQ(exported({full, busy}), std::string(kHead) +
                                        "BEGIN:VEVENT\r\n"
                                        "UID:d1\r\n"
                                        "DTSTAMP:20250301T080509Z\r\n"
                                        "SUMMARY:a\\\\b\\,c\\;d\r\n"
                                        "DTSTART;VALUE=DATE:20250310\r\n"
                                        "DTEND;VALUE=DATE:20250311\r\n"
                                        "LOCATION:Room 4\r\n"
                                        "DESCRIPTION:one\\ntwo\r\n"
                                        "TRANSP:TRANSPARENT\r\n"
                                        "END:VEVENT\r\n"
                                        "BEGIN:VEVENT\r\n"
                                        "UID:t2\r\n"
                                        "DTSTAMP:20250301T080509Z\r\n"
                                        "SUMMARY:Встреча\r\n"
                                        "DTSTART:99991231T220000Z\r\n"
                                        "DTEND:99991231T233000Z\r\n"
                                        "TRANSP:OPAQUE\r\n"
                                        "END:VEVENT\r\n"
                                        "END:VCALENDAR\r\n");
}

// The SUMMARY line of the only event of `text`, as written (folded).
std::string summary_line(const std::string& text) {
  // The search stops at the line end directly before DTSTART, and the added 2 keeps that CR LF in
  // the result. A fold cannot end it early, because a fold's CR LF is followed by a space. This
  // relies on DTSTART being written right after SUMMARY.
  const auto begin = text.find("SUMMARY:");
  return text.substr(begin, text.find("\r\nDTSTART") + 2 - begin);
}

TEST(IcsExport, FoldsAt75OctetsWithoutSplittingACharacter) {
  struct Case {
    std::string title;
    std::string written;
  };
  const std::string a67(67, 'a');  // "SUMMARY:" is 8 octets: 75 in all
  std::string cyr;                 // 35 two-octet letters: "SUMMARY:" and 33 of them make 74 octets
  for (int i = 0; i < 35; ++i) cyr += "ж";
  // The limit counts octets without the line end, and a continuation's leading space counts too:
  // after that space 74 letters fit, and the "d" moves to a third line. With 66 letters the line
  // holds 8 + 66 = 74 octets; the three of "€" would make 77, so the whole character moves down.
  // In the Cyrillic case a 34th letter would make 76, so one octet stays unused.
  const std::vector<Case> cases = {
      {a67, "SUMMARY:" + a67 + "\r\n"},
      {a67 + "b", "SUMMARY:" + a67 + "\r\n b\r\n"},
      {cyr, "SUMMARY:" + cyr.substr(0, 66) + "\r\n жж\r\n"},
      {a67 + std::string(74, 'c') + "d",
       "SUMMARY:" + a67 + "\r\n " + std::string(74, 'c') + "\r\n d\r\n"},
      {std::string(66, 'a') + "€x", "SUMMARY:" + std::string(66, 'a') + "\r\n €x\r\n"},
  };
  for (const auto& c : cases) {
    auto event = timed("u");
    event.title = c.title;
    EXPECT_EQ(summary_line(exported({event})), c.written) << c.title;
  }
}

TEST(IcsExport, RefusesWhatValidationRefuses) {
  // Two events with the same uid are refused as Invalid.
  EXPECT_EQ(export_ics({timed("a"), timed("a")}, kStamp).error(), CalendarError::Invalid);
  std::vector<cal::CalendarEvent> many;
  // The uids all differ, so the number of events, 65, is what gets refused.
  for (int i = 0; i < 65; ++i) many.push_back(timed("e" + std::to_string(i)));
  EXPECT_EQ(export_ics(many, kStamp).error(), CalendarError::TooLarge);
}

// What the round trip keeps of an event.
cal::CalendarEvent as_imported(cal::CalendarEvent event) {
  auto trimmed = [](const std::string& text) {
    return std::string(kova::base::unicode::trim(text));
  };
  event.uid = trimmed(event.uid);
  event.title = trimmed(event.title);
  event.location = trimmed(event.location);
  event.notes = trimmed(event.notes);
  // The fields reset from here on do not come back from the text, so the expected event holds
  // their defaults.
  event.alarms.clear();
  event.calendar.reset();
  event.recurrence.reset();
  event.occurrence.reset();
  event.read_only = false;
  return event;
}

TEST(IcsExport, RandomListsComeBackThroughTheImport) {
  // The fixed seed makes the rounds repeat from run to run, so the round number printed on a
  // failure is enough to find the list again. A list has 0 to 8 events, so empty ones can occur.
  std::mt19937 rng(20250310);
  for (int round = 0; round < 200; ++round) {
    std::vector<cal::CalendarEvent> events;
    const int count = static_cast<int>(rng() % 9);
    for (int i = 0; i < count; ++i) events.push_back(random_event(rng, i));
    // Checked before the export, so that an unfit generated list is reported as such and not as a
    // fault of the writer.
    ASSERT_TRUE(kova::calendar::validation::validate(events).has_value()) << round;
    const std::string text = exported(events);
    // Visits the CR LF pairs in turn. The line begins after the previous LF, or at 0 for the first
    // line, and its length up to the CR must stay within 75 octets.
    for (std::size_t pos = 0; (pos = text.find("\r\n", pos)) != std::string::npos; pos += 2) {
      const std::size_t line_start = text.rfind('\n', pos - 1);
      const std::size_t begin = line_start == std::string::npos ? 0 : line_start + 1;
      ASSERT_LE(pos - begin, 75u) << round;
    }
    auto back = import_ics(text);
    ASSERT_TRUE(back.has_value()) << round << "\n" << text;
    // The sizes must agree before the loop below uses one index for both lists.
    ASSERT_EQ(back->size(), events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ((*back)[i], as_imported(events[i])) << round << " event " << i;
    }
  }
}

}  // namespace ics_export_test
