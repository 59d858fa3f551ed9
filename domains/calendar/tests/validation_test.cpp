#include "kova/calendar/validation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "calendar_values.h"
#include "kova/base/utf8.h"
#include "kova/contracts/json/calendar.h"

namespace validation_test {

using kova::calendar::CalendarError;
using kova::calendar::validation::conflicts;
using kova::calendar::validation::validate;
using kova::calendar::validation::validate_event;
using kova::contracts::Timestamp;
using namespace kova::calendar::test_values;

Timestamp plus_seconds(Timestamp t, std::int64_t seconds) {
  return *Timestamp::from_parts(t.seconds() + seconds, t.nanos());
}

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

cal::Recurrence interval(std::uint16_t n) {
  cal::Recurrence rule;
  rule.interval = n;
  return rule;
}

cal::Recurrence until(Timestamp t) {
  cal::Recurrence rule;
  rule.until = t;
  return rule;
}

struct EventCase {
  const char* name;
  std::function<void(cal::CalendarEvent&)> change;
  bool valid;
};

TEST(CalendarValidation, EventRulesTakeTheirLimitsExactly) {
  const std::vector<EventCase> cases = {
      {"plain", [](auto&) {}, true},
      {"empty uid", [](auto& e) { e.uid.clear(); }, true},
      {"uid 256 bytes", [](auto& e) { e.uid = repeat("я", 128); }, true},
      {"uid 257 bytes", [](auto& e) { e.uid = repeat("я", 128) + "x"; }, false},
      {"uid with tab", [](auto& e) { e.uid = "a\tb"; }, false},
      {"uid with C1 control", [](auto& e) { e.uid = "a\u0085b"; }, false},
      {"title of spaces", [](auto& e) { e.title = " \u00a0 "; }, false},
      {"title 600 chars", [](auto& e) { e.title = repeat("ы", 600); }, true},
      {"title 601 chars", [](auto& e) { e.title = repeat("ы", 601); }, false},
      {"title with line feed", [](auto& e) { e.title = "a\nb"; }, false},
      {"location 600 chars", [](auto& e) { e.location = repeat("ы", 600); }, true},
      {"location 601 chars", [](auto& e) { e.location = repeat("ы", 601); }, false},
      {"location with DEL", [](auto& e) { e.location = "a\x7f"; }, false},
      {"notes with line feeds", [](auto& e) { e.notes = "one\ntwo\n"; }, true},
      {"notes with tab", [](auto& e) { e.notes = "one\ttwo"; }, false},
      {"notes with CR", [](auto& e) { e.notes = "one\r\ntwo"; }, false},
      {"notes 4000 chars", [](auto& e) { e.notes = repeat("ж", 4000); }, true},
      {"notes 4001 chars", [](auto& e) { e.notes = repeat("ж", 4001); }, false},
      {"calendar absent", [](auto& e) { e.calendar.reset(); }, true},
      {"calendar empty", [](auto& e) { e.calendar = ""; }, false},
      {"calendar with control", [](auto& e) { e.calendar = "W\x01"; }, false},
      {"end equal to start", [](auto& e) { e.end = e.start; }, false},
      {"end before start", [](auto& e) { e.end = plus_seconds(e.start, -60); }, false},
      {"366 days 23:59:59", [](auto& e) { e.end = plus_seconds(e.start, 31'708'799); }, true},
      {"367 days", [](auto& e) { e.end = plus_seconds(e.start, 31'708'800); }, false},
      {"start in year 0",
       [](auto& e) {
         e.start = at(0, 12, 31, 23);
         e.end = at(1, 1, 1, 1);
       },
       false},
      {"start in year 1",
       [](auto& e) {
         e.start = at(1, 1, 1);
         e.end = at(1, 1, 1, 1);
       },
       true},
      {"end in year 10000",
       [](auto& e) {
         e.start = at(9999, 12, 31, 23);
         e.end = at(10000, 1, 1, 0, 30);
       },
       false},
      {"fractional start", [](auto& e) { e.start = at(2025, 3, 10, 9, 0, 0, 1); }, false},
      {"fractional end", [](auto& e) { e.end = at(2025, 3, 10, 10, 0, 0, 500'000'000); }, false},
      {"all-day between midnights",
       [](auto& e) {
         e.all_day = true;
         e.start = at(2025, 3, 10);
         e.end = at(2025, 3, 11);
       },
       true},
      {"all-day starting 00:00:01",
       [](auto& e) {
         e.all_day = true;
         e.start = at(2025, 3, 10, 0, 0, 1);
         e.end = at(2025, 3, 11);
       },
       false},
      {"all-day 366 days",
       [](auto& e) {
         e.all_day = true;
         e.start = at(2025, 3, 10);
         e.end = plus_seconds(e.start, 366 * 86'400);
       },
       true},
      {"all-day 367 days",
       [](auto& e) {
         e.all_day = true;
         e.start = at(2025, 3, 10);
         e.end = plus_seconds(e.start, 367 * 86'400);
       },
       false},
      {"alarms 5 15 60",
       [](auto& e) {
         e.alarms = {5, 15, 60};
       },
       true},
      {"alarms out of order",
       [](auto& e) {
         e.alarms = {15, 5};
       },
       false},
      {"alarms repeated",
       [](auto& e) {
         e.alarms = {10, 10};
       },
       false},
      {"four alarms",
       [](auto& e) {
         e.alarms = {1, 2, 3, 40'320};
       },
       true},
      {"five alarms",
       [](auto& e) {
         e.alarms = {1, 2, 3, 4, 5};
       },
       false},
      {"alarm 40321", [](auto& e) { e.alarms = {40'321}; }, false},
      {"recurrence interval 1", [](auto& e) { e.recurrence = interval(1); }, true},
      {"recurrence interval 99", [](auto& e) { e.recurrence = interval(99); }, true},
      {"recurrence interval 0", [](auto& e) { e.recurrence = interval(0); }, false},
      {"recurrence interval 100", [](auto& e) { e.recurrence = interval(100); }, false},
      {"until equal to start", [](auto& e) { e.recurrence = until(e.start); }, true},
      {"until a second before start",
       [](auto& e) { e.recurrence = until(plus_seconds(e.start, -1)); }, false},
      {"until in the same second as start",
       [](auto& e) {
         e.start = at(2025, 3, 10, 9);
         e.recurrence = until(at(2025, 3, 10, 8, 59, 59, 999'000'000));
       },
       false},
  };
  for (const auto& c : cases) {
    auto event = timed("u1");
    c.change(event);
    auto result = validate_event(event);
    EXPECT_EQ(result.has_value(), c.valid) << c.name;
    if (!result) {
      EXPECT_EQ(result.error(), CalendarError::Invalid) << c.name;
    }
  }
}

std::vector<cal::CalendarEvent> numbered(int count) {
  std::vector<cal::CalendarEvent> events;
  for (int i = 0; i < count; ++i) events.push_back(timed("e" + std::to_string(i)));
  return events;
}

TEST(CalendarValidation, ListRulesCheckCountFirstThenUidsInOrder) {
  EXPECT_TRUE(validate({}).has_value());
  EXPECT_TRUE(validate(numbered(64)).has_value());

  auto too_many = numbered(65);
  too_many[0].title = "";  // the count decides before any event is looked at
  EXPECT_EQ(validate(too_many).error(), CalendarError::TooLarge);

  auto repeated = numbered(3);
  repeated[2].uid = "e0";
  EXPECT_EQ(validate(repeated).error(), CalendarError::Invalid);

  auto unsaved = numbered(2);
  unsaved[1].uid.clear();
  EXPECT_EQ(validate(unsaved).error(), CalendarError::Invalid);
  EXPECT_TRUE(validate_event(unsaved[1]).has_value());

  auto broken = numbered(2);
  broken[1].alarms = {2, 1};
  EXPECT_EQ(validate(broken).error(), CalendarError::Invalid);
}

// The characters of the list's compact JSON array.
std::size_t json_chars(const std::vector<cal::CalendarEvent>& events) {
  std::string text = "[";
  for (const auto& e : events) text += (text.size() > 1 ? "," : "") + kova::json::to_json(e);
  return kova::base::utf8::count(text + "]");
}

// A valid list whose compact JSON text is exactly `chars` characters: the
// notes, of two-byte letters so that bytes and characters differ, take the rest.
std::vector<cal::CalendarEvent> list_of_json_chars(std::size_t chars) {
  auto events = numbered(16);
  for (auto& e : events) e.notes = "ж";
  std::size_t missing = chars - json_chars(events);
  for (auto& e : events) {
    const std::size_t add = std::min<std::size_t>(missing, 3999);
    e.notes += repeat("ж", static_cast<int>(add));
    missing -= add;
  }
  return events;
}

TEST(CalendarValidation, ListJsonTextIsCountedInCharacters) {
  const auto at_limit = list_of_json_chars(60'000);
  ASSERT_EQ(json_chars(at_limit), 60'000u);
  EXPECT_TRUE(validate(at_limit).has_value());
  const auto over = list_of_json_chars(60'001);
  ASSERT_EQ(json_chars(over), 60'001u);
  EXPECT_EQ(validate(over).error(), CalendarError::TooLarge);
}

struct ConflictCase {
  const char* name;
  std::vector<cal::CalendarEvent> events;
  std::vector<std::pair<std::string, std::string>> pairs;
};

cal::CalendarEvent with(cal::CalendarEvent e, std::optional<cal::EventAvailability> a) {
  e.availability = a;
  return e;
}

// The event ending `nanos` after 10:00, or starting then.
cal::CalendarEvent ending(cal::CalendarEvent e, std::uint32_t nanos) {
  e.end = at(2025, 3, 10, 10, 0, 0, nanos);
  return e;
}
cal::CalendarEvent starting(cal::CalendarEvent e, std::uint32_t nanos) {
  e.start = at(2025, 3, 10, 10, 0, 0, nanos);
  return e;
}

TEST(CalendarConflicts, OnlyBlockingEventsOverHalfOpenIntervalsConflict) {
  using enum cal::EventAvailability;
  const std::vector<ConflictCase> cases = {
      {"busy and free",
       {with(timed("a", 10, 0, 60), Busy), with(timed("b", 10, 30, 60), Free)},
       {}},
      {"unset timed overlap", {timed("a", 10, 0, 60), timed("b", 10, 59, 61)}, {{"a", "b"}}},
      {"touching ends", {timed("a", 10, 0, 60), timed("b", 11, 0, 60)}, {}},
      {"unset all-day and timed", {all_day("a"), timed("b", 10)}, {}},
      {"busy all-day and timed inside",
       {with(all_day("a", 2), Busy), timed("b", 10), timed("c", 23, 30, 60)},
       {{"a", "b"}, {"a", "c"}}},
      {"equal uids", {timed("a", 10), timed("a", 10)}, {}},
      {"empty uids conflict", {timed("", 10), timed("x", 10, 30)}, {{"", "x"}}},
      {"nested, order kept",
       {timed("a", 9, 0, 180), timed("b", 10), timed("c", 10, 30)},
       {{"a", "b"}, {"a", "c"}, {"b", "c"}}},
      {"sub-second overlap",
       {ending(timed("a", 9), 500'000'000), starting(timed("b", 11), 200'000'000)},
       {{"a", "b"}}},
      {"sub-second touch",
       {ending(timed("a", 9), 500'000'000), starting(timed("b", 11), 500'000'000)},
       {}},
      {"later first in list", {timed("b", 11), timed("a", 10, 30)}, {{"b", "a"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(conflicts(c.events), c.pairs) << c.name;
}

}  // namespace validation_test
