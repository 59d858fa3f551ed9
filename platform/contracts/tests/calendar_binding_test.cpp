// Request bindings of the two calendar capabilities.
//
// Every digest below was computed by tools/c1a_bindings.py with Python's
// hashlib over the framed field lists, independently of this code; the
// script writes the event's JSON text by hand.
#include <gtest/gtest.h>

#include <string>

#include "calendar_samples.h"
#include "contract_test_values.h"
#include "kova/contracts/calendar.h"

namespace kova::contracts::calendar {
namespace {

using samples::full_event;
using samples::plain_event;
using test_values::at;
using test_values::uuid;

EventUid uid(std::string text) {
  return *EventUid::try_new(std::move(text));
}

const Uuid kIntent = uuid("01234567-89ab-cdef-0123-456789abcdef");
const Timestamp kPlanned = at("2025-03-01T09:30:00.120Z");

std::string save(const CalendarEvent& event, EventSpan span) {
  return Plan{SaveEventPlan{Uuid::new_v4(), Uuid::new_v4(), kIntent, Capability::CalendarEventSave,
                            event, span, RiskClass::ExternalReversible,
                            ConfirmationRequirement::Required, kPlanned}}
      .request_binding()
      .to_hex();
}

std::string remove(std::optional<Timestamp> occurrence, EventSpan span) {
  return Plan{RemoveEventPlan{Uuid::new_v4(), Uuid::new_v4(), kIntent,
                              Capability::CalendarEventRemove, uid("EVT-1"), occurrence, span,
                              RiskClass::ExternalIrreversible, ConfirmationRequirement::Required,
                              kPlanned}}
      .request_binding()
      .to_hex();
}

TEST(CalendarBinding, GoldenDigests) {
  struct Case {
    const char* name;
    std::string binding;
    std::string golden;
  };
  const Case cases[] = {
      // The plain event is bound with its six keys and nothing else.
      {"save a plain event, ThisEvent", save(plain_event(), EventSpan::ThisEvent),
       "f08dcabf00124f7056ee7d3482ebbb5dd6e663e781dc508e6201f87ffe34fccf"},
      {"save a plain event, FutureEvents", save(plain_event(), EventSpan::FutureEvents),
       "e64747dcf78096d6fba87bcdb48a2cebe4c885619097a7609719ab825d45745c"},
      {"save a full event, FutureEvents", save(full_event(), EventSpan::FutureEvents),
       "e6f083d8f6f62d41703f1f07d6eb98ddb719caa7ce5e084f8be074a02644e408"},
      {"remove an occurrence, ThisEvent", remove(at("2025-03-10T09:00:00Z"), EventSpan::ThisEvent),
       "b92022eefe8f42c011c51d397efa02193515aabdd01d03efcd2e1e0020d1b24a"},
      // Absent value as the empty text.
      {"remove without occurrence, FutureEvents", remove(std::nullopt, EventSpan::FutureEvents),
       "9efaf48924c050c36893971ba8c0274d68ad4f772060918ee3dca93de5b2f9be"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.binding, c.golden) << c.name;
}

// The span is bound capitalised: the JSON spelling gives another digest.
TEST(CalendarBinding, SpanNamesAreCapitalised) {
  FieldDigest json_spelling("kova.calendar.event.save.request-binding.v1");
  json_spelling.add_uuid(kIntent);
  json_spelling.add_text(R"({"uid":"","title":"Standup","start":"2025-03-03T09:00:00Z",)"
                         R"("end":"2025-03-03T09:15:00Z","allDay":false,"location":""})");
  json_spelling.add_text("thisEvent");
  json_spelling.add_time(kPlanned, TimestampForm::Millis);
  const std::string wrong = std::move(json_spelling).finish().to_hex();
  EXPECT_EQ(wrong, "9c056cb4f94f40c4f94fb631ddf794fb4c08c7ecb297bca011daee9d6c8213c5");
  EXPECT_NE(save(plain_event(), EventSpan::ThisEvent), wrong);
}

// Empty notes and no alarms leave their keys out of the bound text, so an
// event that sets them to their empty values binds like the plain one.
TEST(CalendarBinding, EmptyMembersAreNotBound) {
  CalendarEvent e = plain_event();
  e.notes = "";
  e.alarms.clear();
  e.read_only = false;
  EXPECT_EQ(save(e, EventSpan::ThisEvent), save(plain_event(), EventSpan::ThisEvent));
  e.notes = " ";
  EXPECT_NE(save(e, EventSpan::ThisEvent), save(plain_event(), EventSpan::ThisEvent));
}

}  // namespace
}  // namespace kova::contracts::calendar
