// An independent reading of what the writer produces: libical parses every
// exported text to the same uid, title, times, location, notes and
// transparency.
#include <gtest/gtest.h>
#include <libical/ical.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "calendar_values.h"
#include "kova/base/unicode.h"
#include "kova/calendar/ics.h"

namespace ics_libical_test {

using namespace kova::calendar::test_values;

// Texts are compared without white space at their ends, which libical drops
// from some values and the import trims as well.
std::string trimmed(const char* text) {
  // libical returns null for a property that is absent. Reading that as empty text matches an
  // event whose location or notes are empty, for which no line is written.
  return std::string(kova::base::unicode::trim(text != nullptr ? text : ""));
}
std::string trimmed(const std::string& text) {
  return std::string(kova::base::unicode::trim(text));
}

// The instant of a libical time read as UTC (dates at midnight).
kova::contracts::Timestamp instant(const icaltimetype& time) {
  // A date has no time of day, so its hour, minute and second are taken as 0 whatever the fields
  // hold.
  return at(time.year, time.month, time.day, time.is_date ? 0 : time.hour,
            time.is_date ? 0 : time.minute, time.is_date ? 0 : time.second);
}

// Compares one parsed event with its source. `round` goes into the messages so that a failure can
// be traced to its generated list.
void expect_same(icalcomponent* parsed, const cal::CalendarEvent& event, int round) {
  EXPECT_EQ(trimmed(icalcomponent_get_uid(parsed)), trimmed(event.uid)) << round;
  EXPECT_EQ(trimmed(icalcomponent_get_summary(parsed)), trimmed(event.title)) << round;
  EXPECT_EQ(trimmed(icalcomponent_get_location(parsed)), trimmed(event.location)) << round;
  EXPECT_EQ(trimmed(icalcomponent_get_description(parsed)), trimmed(event.notes)) << round;
  const icaltimetype start = icalcomponent_get_dtstart(parsed);
  const icaltimetype end = icalcomponent_get_dtend(parsed);
  EXPECT_EQ(start.is_date == 1, event.all_day) << round;
  EXPECT_EQ(end.is_date == 1, event.all_day) << round;
  // Just the timed events are checked for UTC, since a plain date belongs to no zone.
  if (!event.all_day) {
    EXPECT_TRUE(icaltime_is_utc(start)) << round;
    EXPECT_TRUE(icaltime_is_utc(end)) << round;
  }
  EXPECT_EQ(instant(start), event.start) << round;
  EXPECT_EQ(instant(end), event.end) << round;
  // The property is looked up directly, because an unset availability must leave the line out and
  // not write a default.
  icalproperty* transp = icalcomponent_get_first_property(parsed, ICAL_TRANSP_PROPERTY);
  if (!event.availability) {
    EXPECT_EQ(transp, nullptr) << round;
  } else {
    // A failed ASSERT leaves this function only; the caller's loop goes on with the next event.
    ASSERT_NE(transp, nullptr) << round;
    EXPECT_EQ(icalproperty_get_transp(transp), *event.availability == cal::EventAvailability::Busy
                                                   ? ICAL_TRANSP_OPAQUE
                                                   : ICAL_TRANSP_TRANSPARENT)
        << round;
  }
}

TEST(IcsLibical, ReadsEveryExportedTextToTheSameFields) {
  // A fixed seed gives the same lists in every run, here with 1 to 6 events, so there is always
  // something to compare.
  std::mt19937 rng(5545);
  const auto stamp = at(2025, 3, 1, 8, 5, 9);
  for (int round = 0; round < 150; ++round) {
    std::vector<cal::CalendarEvent> events;
    const int count = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < count; ++i) events.push_back(random_event(rng, i));
    const auto text = kova::calendar::ics_export::export_ics(events, stamp);
    ASSERT_TRUE(text.has_value()) << round;
    // The pointer owns the whole parsed tree and frees it even when an ASSERT leaves the test
    // early. The components visited below belong to that tree and must not be freed on their own.
    const std::unique_ptr<icalcomponent, decltype(&icalcomponent_free)> calendar(
        icalparser_parse_string(text->c_str()), &icalcomponent_free);
    ASSERT_NE(calendar, nullptr) << round;
    std::size_t seen = 0;
    // libical keeps the position of this walk inside the calendar component. The events come in
    // the order of the text, so `seen` also indexes the source list.
    for (icalcomponent* event =
             icalcomponent_get_first_component(calendar.get(), ICAL_VEVENT_COMPONENT);
         event != nullptr;
         event = icalcomponent_get_next_component(calendar.get(), ICAL_VEVENT_COMPONENT)) {
      // Guards the index below against surplus events; the check after the loop finds missing
      // ones.
      ASSERT_LT(seen, events.size()) << round;
      expect_same(event, events[seen], round);
      ++seen;
    }
    EXPECT_EQ(seen, events.size()) << round;
  }
}

}  // namespace ics_libical_test
