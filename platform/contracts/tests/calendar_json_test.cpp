// JSON forms of the calendar contracts: the event writer,
// every type written to its exact text and read back on the three input
// paths, then the refusals the readers give.
#include <gtest/gtest.h>

#include <string>

#include "calendar_samples.h"
#include "contract_test_values.h"
#include "kova/contracts/json/calendar.h"
#include "record_json_checks.h"

namespace kova::contracts::calendar {
namespace calendar_json_test {

using samples::full_event;
using samples::kFullEventText;
using samples::kPlainEventText;
using samples::plain_event;
using test_values::at;
using test_values::uuid;

using json_test::expect_refusals;
using json_test::expect_round_trip;
using json_test::expect_tagged_round_trip;
using json_test::Path;
using json_test::read;

// Pins the calendar contracts' JSON by writing values to exact text, reading them back, and
// feeding the readers edge-case input. Templates are completed by fill(), and small lambdas build
// record texts around the one part a row varies. In the refusal tables the last text is the
// outcome: a leading "= " means the input is accepted and written back as what follows, and
// anything else is the expected error message. A list of Path values after a table limits it to
// those input paths, for cases where the paths answer differently.
EventUid uid(std::string text) {
  return *EventUid::try_new(std::move(text));
}

// These identifiers are kept as text because they are used twice: uuid() parses them for the C++
// value, and fill() puts the same characters into the expected JSON.
constexpr std::string_view kIntent = "01234567-89ab-cdef-0123-456789abcdef";
constexpr std::string_view kOperation = "0b000000-0000-4000-8000-000000000001";
constexpr std::string_view kPlan = "9a000000-0000-4000-8000-000000000001";
constexpr std::string_view kEvidenceId = "e0000000-0000-4000-8000-000000000001";
constexpr std::string_view kEffectId = "ef000000-0000-4000-8000-000000000001";
// The expected texts spell this time with ".120", so the fraction keeps its trailing zero, while
// times on a whole second are written without a fraction.
const Timestamp kAt = at("2025-03-01T09:30:00.120Z");

// Replaces {I} {OP} {PL} {EV} {EF} {PLAIN} {FULL}.
std::string fill(std::string pattern) {
  // The event texts replace their token as whole JSON objects, so patterns write {PLAIN} without
  // quotes. The identifiers are bare characters, and the pattern has to supply the quotes around
  // them.
  return json_test::fill(std::move(pattern), {{"{PLAIN}", std::string(kPlainEventText)},
                                              {"{FULL}", std::string(kFullEventText)},
                                              {"{I}", std::string(kIntent)},
                                              {"{OP}", std::string(kOperation)},
                                              {"{PL}", std::string(kPlan)},
                                              {"{EV}", std::string(kEvidenceId)},
                                              {"{EF}", std::string(kEffectId)}});
}

// ---------------------------------------------------------------- the event writer

TEST(CalendarJson, EventWriterLeavesOutWhatIsEmpty) {
  // Exactly the six keys when nothing else is set.
  EXPECT_EQ(json::to_json(plain_event()), kPlainEventText);
  expect_round_trip(plain_event(), kPlainEventText, "plain event");
  expect_round_trip(full_event(), kFullEventText, "full event");

  // The shape is a plain function pointer, so the lambdas in the table cannot capture anything;
  // each one changes only the event it is handed.
  struct Case {
    const char* name;
    void (*shape)(CalendarEvent&);
    std::string tail;  // what follows "location":"" in the written text
  };
  // Presence decides for the calendar name, so an empty string is still written, whereas notes and
  // alarms are left out when empty. An alarm of 0 is a real entry and makes the list non-empty.
  // The tails also fix the key order and show that a recurrence leaves out a missing end and a
  // false custom flag.
  const Case cases[] = {
      {"calendar only", [](CalendarEvent& e) { e.calendar = "Home"; }, R"(,"calendar":"Home"})"},
      {"an empty calendar name is present", [](CalendarEvent& e) { e.calendar = ""; },
       R"(,"calendar":""})"},
      {"notes only", [](CalendarEvent& e) { e.notes = "x"; }, R"(,"notes":"x"})"},
      {"alarms only", [](CalendarEvent& e) { e.alarms = {0}; }, R"(,"alarms":[0]})"},
      {"availability free", [](CalendarEvent& e) { e.availability = EventAvailability::Free; },
       R"(,"availability":"free"})"},
      {"weekly every 2, no end, not custom",
       [](CalendarEvent& e) {
         // The empty braces leave the end date absent and the last member is false, so neither
         // "until" nor "custom" appears in the expected tail.
         e.recurrence = Recurrence{RecurrenceFrequency::Weekly, 2, {}, false};
       },
       R"(,"recurrence":{"frequency":"weekly","interval":2}})"},
      {"occurrence only", [](CalendarEvent& e) { e.occurrence = at("2025-03-10T09:00:00Z"); },
       R"(,"occurrence":"2025-03-10T09:00:00Z"})"},
      {"read-only is the last key",
       [](CalendarEvent& e) {
         // Set before the notes on purpose: the written order comes from the writer, not from the
         // order of assignment, and "readOnly" still follows "notes".
         e.read_only = true;
         e.notes = "n";
       },
       R"(,"notes":"n","readOnly":true})"},
  };
  // Drops the closing brace so that a tail can continue the object. Each tail therefore starts
  // with a comma and brings its own closing brace.
  const std::string head(kPlainEventText.substr(0, kPlainEventText.size() - 1));
  for (const Case& c : cases) {
    // A fresh event for each row keeps one row's change from leaking into the next.
    CalendarEvent e = plain_event();
    c.shape(e);
    expect_round_trip(e, head + c.tail, c.name);
  }
}

// ---------------------------------------------------------------- round trips

TEST(CalendarJson, EnumsAndRecurrenceRoundTrip) {
  expect_round_trip(EventSpan::ThisEvent, R"("thisEvent")", "thisEvent");
  expect_round_trip(EventSpan::FutureEvents, R"("futureEvents")", "futureEvents");
  expect_round_trip(EventAvailability::Busy, R"("busy")", "busy");
  expect_round_trip(EventAvailability::Free, R"("free")", "free");
  // The order must follow the enumerators, because the loop casts the index to
  // RecurrenceFrequency: 0 has to be daily and 3 yearly. Inserting a frequency in the middle of
  // the enum shifts the later names.
  const char* frequencies[] = {"daily", "weekly", "monthly", "yearly"};
  for (std::size_t i = 0; i < 4; ++i) {
    expect_round_trip(static_cast<RecurrenceFrequency>(i),
                      "\"" + std::string(frequencies[i]) + "\"", frequencies[i]);
  }
  // An interval of 0 is carried through unchanged. The JSON layer limits the interval only by its
  // 16-bit type, so code that steps by the interval cannot rely on it being positive.
  expect_round_trip(Recurrence{RecurrenceFrequency::Yearly, 0, {}, false},
                    R"({"frequency":"yearly","interval":0})", "interval 0");
  // 65535 is the largest 16-bit interval; 65536 and 70000 are refused in the tables further down.
  // With an end date and a true custom flag, all four keys are written.
  expect_round_trip(
      Recurrence{RecurrenceFrequency::Monthly, 65535, at("2026-01-01T00:00:00Z"), true},
      R"({"frequency":"monthly","interval":65535,"until":"2026-01-01T00:00:00Z",)"
      R"("custom":true})",
      "all set");
}

// The kind sits in the same object as the record's own keys rather than wrapping them, and it is
// written first.
TEST(CalendarJson, IntentsPlansAndEffectsRoundTrip) {
  const Uuid intent = uuid(kIntent);
  expect_tagged_round_trip(Intent{SaveEventIntent{intent, plain_event(), EventSpan::ThisEvent}},
                           fill(R"({"kind":"calendarEventSave","intentId":"{I}","event":{PLAIN},)"
                                R"("span":"thisEvent"})"),
                           "save intent");
  // A removal writes a missing occurrence as an explicit null. This differs from an event, where
  // the key is left out altogether, so the two must not share one writing rule.
  expect_round_trip(
      Intent{RemoveEventIntent{intent, uid("EVT-1"), std::nullopt, EventSpan::ThisEvent}},
      fill(R"({"kind":"calendarEventRemove","intentId":"{I}","uid":"EVT-1",)"
           R"("occurrence":null,"span":"thisEvent"})"),
      "remove intent");
  // Still holds unfilled tokens, so it has to be joined to the pattern before fill() runs.
  const std::string plan_head = R"("operationId":"{OP}","planId":"{PL}","intentId":"{I}",)";
  // Uses the full event, so the optional members are also checked when nested inside a plan, next
  // to the plan's own keys.
  expect_round_trip(
      Plan{SaveEventPlan{uuid(kOperation), uuid(kPlan), intent, Capability::CalendarEventSave,
                         full_event(), EventSpan::FutureEvents, RiskClass::ExternalReversible,
                         ConfirmationRequirement::Required, kAt}},
      fill(R"({"kind":"calendarEventSave",)" + plan_head +
           R"("capability":"calendar.event.save","event":{FULL},"span":"futureEvents",)"
           R"("risk":"externalReversible","confirmation":"required",)"
           R"("plannedAt":"2025-03-01T09:30:00.120Z"})"),
      "save plan");
  // Here the occurrence is set and appears as a time string in the place where the removal intent
  // above has null.
  expect_tagged_round_trip(
      Plan{RemoveEventPlan{uuid(kOperation), uuid(kPlan), intent, Capability::CalendarEventRemove,
                           uid("EVT-1"), at("2025-03-10T09:00:00Z"), EventSpan::ThisEvent,
                           RiskClass::ExternalIrreversible, ConfirmationRequirement::Required,
                           kAt}},
      fill(R"({"kind":"calendarEventRemove",)" + plan_head +
           R"("capability":"calendar.event.remove","uid":"EVT-1",)"
           R"("occurrence":"2025-03-10T09:00:00Z","span":"thisEvent",)"
           R"("risk":"externalIrreversible","confirmation":"required",)"
           R"("plannedAt":"2025-03-01T09:30:00.120Z"})"),
      "remove plan");
  // An effect carries only what is to be done; unlike the intent and the plan it has no
  // identifiers or planning time.
  expect_tagged_round_trip(
      Effect{SaveEventEffect{full_event(), EventSpan::ThisEvent}},
      fill(R"({"kind":"calendarEventSave","event":{FULL},"span":"thisEvent"})"), "save effect");
  expect_tagged_round_trip(
      Effect{RemoveEventEffect{uid("EVT-1"), std::nullopt, EventSpan::FutureEvents}},
      R"({"kind":"calendarEventRemove","uid":"EVT-1","occurrence":null,)"
      R"("span":"futureEvents"})",
      "remove effect");
}

TEST(CalendarJson, EvidenceProjectionAndEntityRoundTrip) {
  // Both kinds of evidence begin with these four keys. The text keeps its tokens and its trailing
  // comma, so it must be followed by at least one more key before fill() is applied.
  const std::string head = R"("evidenceId":"{EV}","operationId":"{OP}","effectId":"{EF}",)"
                           R"("observedAt":"2025-03-01T09:30:00.120Z",)";
  expect_round_trip(
      Evidence{EventSavedEvidence{uuid(kEvidenceId), uuid(kOperation), uuid(kEffectId), kAt,
                                  uid("EVT-1"), true}},
      fill(R"({"kind":"calendarEventSaved",)" + head + R"("uid":"EVT-1","acceptedByStore":true})"),
      "saved");
  // Takes the false side of acceptedByStore, where the saved evidence above takes the true side: a
  // refusal by the store is recorded as a value and does not make the evidence invalid.
  expect_round_trip(
      Evidence{EventRemovedEvidence{uuid(kEvidenceId), uuid(kOperation), uuid(kEffectId), kAt,
                                    uid("EVT-1"), std::nullopt, EventSpan::ThisEvent, false}},
      fill(R"({"kind":"calendarEventRemoved",)" + head +
           R"("uid":"EVT-1","occurrence":null,"span":"thisEvent","acceptedByStore":false})"),
      "removed");
  // The space inside "EVT 1" is kept, so a uid is not restricted to identifier-like characters.
  expect_tagged_round_trip(Projection{CalendarEventProjection{uid("EVT 1"), true}},
                           R"({"kind":"calendarEvent","uid":"EVT 1","present":true})",
                           "projection");
  // The entity shares the kind "calendarEvent" with the projection but names its value "id"
  // instead of "uid", so the two texts are not interchangeable.
  expect_round_trip(ObservedEntity{uid("EVT-1")}, R"({"kind":"calendarEvent","id":"EVT-1"})",
                    "entity");
}

// ---------------------------------------------------------------- refusals

TEST(CalendarJson, EventRefusals) {
  // The outcome for inputs that differ in form but reduce to the plain event, such as an explicit
  // null or a start given as 12:00 at +03:00, which becomes 09:00Z.
  const std::string written = "= " + std::string(kPlainEventText);
  const std::string head(kPlainEventText.substr(0, kPlainEventText.size() - 1));
  // Null means absent for calendar, availability, recurrence and occurrence. Notes, alarms and
  // readOnly may be missing but refuse null, because their defaults are an empty string, an empty
  // list and false. Alarms keep their order and must fit 32 unsigned bits, so 4294967296 is one
  // too many. Of several missing keys the first declared is named. The array form may stop after
  // the six required values, but five leave location unfilled. A bad value is reported before
  // missing keys, as the lone "tentative" shows.
  expect_refusals({
      {"calendar null", &read<CalendarEvent>, head + R"(,"calendar":null})", written},
      {"availability null", &read<CalendarEvent>, head + R"(,"availability":null})", written},
      {"recurrence null", &read<CalendarEvent>, head + R"(,"recurrence":null})", written},
      {"occurrence null", &read<CalendarEvent>, head + R"(,"occurrence":null})", written},
      {"alarms empty", &read<CalendarEvent>, head + R"(,"alarms":[]})", written},
      {"readOnly false", &read<CalendarEvent>, head + R"(,"readOnly":false})", written},
      {"notes null", &read<CalendarEvent>, head + R"(,"notes":null})",
       "invalid type: null, expected a string"},
      {"alarms null", &read<CalendarEvent>, head + R"(,"alarms":null})",
       "invalid type: null, expected a sequence"},
      {"readOnly null", &read<CalendarEvent>, head + R"(,"readOnly":null})",
       "invalid type: null, expected a boolean"},
      {"alarms [60, 15] in order", &read<CalendarEvent>, head + R"(,"alarms":[60,15]})",
       "= " + head + R"(,"alarms":[60,15]})"},
      {"alarms [-5]", &read<CalendarEvent>, head + R"(,"alarms":[-5]})",
       "invalid value: integer `-5`, expected u32"},
      {"alarms [4294967296]", &read<CalendarEvent>, head + R"(,"alarms":[4294967296]})",
       "invalid value: integer `4294967296`, expected u32"},
      {"alarms 15", &read<CalendarEvent>, head + R"(,"alarms":15})",
       "invalid type: integer `15`, expected a sequence"},
      {"an unknown key", &read<CalendarEvent>, head + R"(,"color":"red"})",
       "unknown field `color`, expected one of `uid`, `title`, `start`, `end`, `allDay`, "
       "`location`, `calendar`, `notes`, `alarms`, `availability`, `recurrence`, `occurrence`, "
       "`readOnly`"},
      {"no allDay", &read<CalendarEvent>,
       R"({"uid":"","title":"x","start":"2025-03-03T09:00:00Z","end":"2025-03-03T09:15:00Z",)"
       R"("location":""})",
       "missing field `allDay`"},
      {"neither title nor end", &read<CalendarEvent>,
       R"({"uid":"","start":"2025-03-03T09:00:00Z","allDay":false,"location":""})",
       "missing field `title`"},
      {"no location", &read<CalendarEvent>,
       R"({"uid":"","title":"x","start":"2025-03-03T09:00:00Z","end":"2025-03-03T09:15:00Z",)"
       R"("allDay":false})",
       "missing field `location`"},
      {"a start at +03:00", &read<CalendarEvent>,
       R"({"uid":"","title":"Standup","start":"2025-03-03T12:00:00+03:00",)"
       R"("end":"2025-03-03T09:15:00Z","allDay":false,"location":""})",
       written},
      {"six elements", &read<CalendarEvent>,
       R"(["","Standup","2025-03-03T09:00:00Z","2025-03-03T09:15:00Z",false,""])", written},
      {"five elements", &read<CalendarEvent>,
       R"(["","Standup","2025-03-03T09:00:00Z","2025-03-03T09:15:00Z",false])",
       "invalid length 5, expected struct CalendarEvent with 13 elements"},
      {"availability tentative", &read<CalendarEvent>, R"({"availability":"tentative"})",
       "unknown variant `tentative`, expected `busy` or `free`"},
      {"availability as a one-key object", &read<CalendarEvent>,
       head + R"(,"availability":{"free":null}})", "= " + head + R"(,"availability":"free"})"},
      {"an event that is a string", &read<CalendarEvent>, R"("event")",
       R"(invalid type: string "event", expected struct CalendarEvent)"},
  });
  // Names are matched by exact case, so "Daily" is unknown. In the array form the first two values
  // are required and the last two may be left off: ["daily",3] is complete, while ["daily"] fails
  // with the full count of four in its message.
  expect_refusals({
      {"weekly every 2", &read<Recurrence>, R"({"frequency":"weekly","interval":2})",
       R"(= {"frequency":"weekly","interval":2})"},
      {"interval 70000", &read<Recurrence>, R"({"frequency":"weekly","interval":70000})",
       "invalid value: integer `70000`, expected u16"},
      {"Daily", &read<Recurrence>, R"({"frequency":"Daily","interval":1})",
       "unknown variant `Daily`, expected one of `daily`, `weekly`, `monthly`, `yearly`"},
      {"custom null", &read<Recurrence>, R"({"custom":null})",
       "invalid type: null, expected a boolean"},
      {"an unknown key", &read<Recurrence>, R"({"count":3})",
       "unknown field `count`, expected one of `frequency`, `interval`, `until`, `custom`"},
      {"no interval", &read<Recurrence>, R"({"frequency":"daily"})", "missing field `interval`"},
      {"one element", &read<Recurrence>, R"(["daily"])",
       "invalid length 1, expected struct Recurrence with 4 elements"},
      {"two elements", &read<Recurrence>, R"(["daily",3])",
       R"(= {"frequency":"daily","interval":3})"},
  });
}

TEST(CalendarJson, EventValueEdgesOnEveryPath) {
  const std::string head(kPlainEventText.substr(0, kPlainEventText.size() - 1));
  // Keys may come in any order and are written back in the fixed one. False flags and a null end
  // disappear on writing, even when the input spelled them out. The thirteen-element array fills
  // every position with an empty value except the last, so only readOnly remains in the output.
  expect_refusals({
      {"interval 0", &read<Recurrence>, R"({"frequency":"yearly","interval":0})",
       R"(= {"frequency":"yearly","interval":0})"},
      {"a custom rule", &read<Recurrence>,
       R"({"custom":true,"until":null,"interval":1,"frequency":"monthly"})",
       R"(= {"frequency":"monthly","interval":1,"custom":true})"},
      {"no frequency", &read<Recurrence>, R"({"interval":1})", "missing field `frequency`"},
      {"a recurrence as text", &read<Recurrence>, R"("weekly")",
       R"(invalid type: string "weekly", expected struct Recurrence)"},
      {"read-only false and custom false", &read<CalendarEvent>,
       head +
           R"(,"readOnly":false,"recurrence":{"frequency":"daily","interval":1,"custom":false}})",
       "= " + head + R"(,"recurrence":{"frequency":"daily","interval":1}})"},
      {"thirteen elements", &read<CalendarEvent>,
       R"(["","Standup","2025-03-03T09:00:00Z","2025-03-03T09:15:00Z",false,"",null,"",[],null,)"
       R"(null,null,true])",
       "= " + head + R"(,"readOnly":true})"},
      {"a span of no name", &read<EventSpan>, R"("allEvents")",
       "unknown variant `allEvents`, expected `thisEvent` or `futureEvents`"},
  });
  // Of two bad values, the one met first: in document order from text, under
  // the smaller key from a value ("allDay" < "title").
  const std::string two_bad =
      R"({"uid":"","title":5,"start":"2025-03-03T09:00:00Z","end":"2025-03-03T09:15:00Z",)"
      R"("allDay":"no","location":""})";
  // The buffered copy keeps the order of the document, so like the text reader it meets the number
  // under "title" first.
  expect_refusals({{"two bad values", &read<CalendarEvent>, two_bad,
                    "invalid type: integer `5`, expected a string"}},
                  {Path::Text, Path::Buffered});
  // The same input blames "allDay" here, so callers should not depend on which of several faults
  // is reported unless they also fix the input path.
  expect_refusals({{"two bad values", &read<CalendarEvent>, two_bad,
                    R"(invalid type: string "no", expected a boolean)"}},
                  {Path::Value});
  // A name read from text that is neither text nor a one-key object is a
  // fault of the text itself.
  expect_refusals({{"an availability as a number", &read<CalendarEvent>,
                    head + R"(,"availability":1})", "expected value"}},
                  {Path::Text});
  // On these two paths the number has already been parsed, so it is refused for its type and not
  // as bad syntax.
  expect_refusals(
      {{"an availability as a number", &read<CalendarEvent>, head + R"(,"availability":1})",
        "invalid type: integer `1`, expected string or map"}},
      {Path::Value, Path::Buffered});
  // A one-key object holding {} names a variant on a buffered value only.
  expect_refusals({{"free as {}", &read<EventAvailability>, R"({"free":{}})", R"(= "free")"}},
                  {Path::Buffered});
  // The value path wants null inside the one-key form, as in {"free":null}, which the event table
  // above accepts. An empty object is not taken as a substitute.
  expect_refusals({{"free as {}", &read<EventAvailability>, R"({"free":{}})",
                    "invalid type: map, expected unit"}},
                  {Path::Value});
}

TEST(CalendarJson, EffectAndEvidenceEdgesOnEveryPath) {
  // Reading goes through the outer type, so the kind is resolved first and the record's own rules
  // apply after that.
  const auto effect = &read<Effect>;
  const auto evidence = &read<Evidence>;
  // The uid is pasted between the quotes as it stands, so the caller must pass JSON-escaped text.
  // The raw string a\tb reaches the reader as an escape and becomes a tab only there.
  const auto removal = [](std::string_view uid) {
    return R"({"kind":"calendarEventRemove","uid":")" + std::string(uid) +
           R"(","occurrence":null,"span":"futureEvents"})";
  };
  std::string cyrillic;
  // The letter takes two bytes, so this uid is 512 characters but 1024 bytes long. Its acceptance,
  // beside the refusal of 513 ASCII letters, shows that the limit counts characters.
  for (int i = 0; i < 512; ++i) cyrillic += "ы";
  const std::string plain(kPlainEventText);
  // Serves both as an input and, behind "= ", as the result of the other spellings of the same
  // save: the event as an array and the span as a one-key object.
  const std::string save =
      R"({"kind":"calendarEventSave","event":)" + plain + R"(,"span":"thisEvent"})";
  // The argument is a run of keys without a trailing comma. It is joined before fill(), so it may
  // itself contain tokens such as {OP}.
  const auto saved = [](std::string_view ids) {
    return fill(R"({"kind":"calendarEventSaved",)" + std::string(ids) +
                R"(,"observedAt":"2025-03-01T09:30:00Z","uid":"E1","acceptedByStore":true})");
  };
  // Left without a closing bracket on purpose: one row closes it after six values, and the last
  // check of this test extends it to fourteen.
  const std::string six = R"(["","Standup","2025-03-03T09:00:00Z","2025-03-03T09:15:00Z",false,"")";
  // The uid rule belongs to removals and evidence, not to the event inside a save, whose uid may
  // be empty. Array lengths leave out the kind, so a removal of "E1" and null counts as 2 of 3. A
  // kind inside the event is just an unknown key, since only the outer object is tagged. A nil
  // evidenceId is accepted, while a nil operationId is refused.
  json_test::expect_refusals({
      {"a uid of 512 Cyrillic letters", effect, removal(cyrillic), "= " + removal(cyrillic)},
      {"a uid of 513", effect, removal(std::string(513, 'u')), "calendar.event_uid.not_canonical"},
      {"an empty uid", effect, removal(""), "calendar.event_uid.not_canonical"},
      {"a uid with a tab", effect, removal(R"(a\tb)"), "calendar.event_uid.not_canonical"},
      {"a uid with a next line", effect, removal(R"(a\u0085b)"),
       "calendar.event_uid.not_canonical"},
      {"a removal without occurrence", effect,
       R"({"kind":"calendarEventRemove","uid":"E1","span":"futureEvents"})", "= " + removal("E1")},
      // The second value is the occurrence, read before the length is judged.
      {"a removal of a uid and a span", effect, R"(["calendarEventRemove","E1","futureEvents"])",
       "input contains invalid characters"},
      {"a removal of two values", effect, R"(["calendarEventRemove","E1",null])",
       "invalid length 2, expected struct RemoveEventEffect with 3 elements"},
      {"a save of an event with an empty uid", effect, save, "= " + save},
      {"a save of an event of six values", effect,
       R"(["calendarEventSave",)" + six + R"(],"thisEvent"])", "= " + save},
      {"a save of an event holding a kind", effect,
       R"({"kind":"calendarEventSave","event":{"kind":"x"},"span":"thisEvent"})",
       "unknown field `kind`, expected one of `uid`, `title`, `start`, `end`, `allDay`, "
       "`location`, `calendar`, `notes`, `alarms`, `availability`, `recurrence`, "
       "`occurrence`, `readOnly`"},
      {"a save with a span as an object", effect,
       R"({"kind":"calendarEventSave","event":)" + plain + R"(,"span":{"thisEvent":null}})",
       "= " + save},
      {"a save with a span of ThisEvent", effect,
       R"({"kind":"calendarEventSave","event":)" + plain + R"(,"span":"ThisEvent"})",
       "unknown variant `ThisEvent`, expected `thisEvent` or `futureEvents`"},
      {"a save with a third key", effect,
       R"({"kind":"calendarEventSave","event":)" + plain + R"(,"span":"thisEvent","x":1})",
       "unknown field `x`, expected `event` or `span`"},
      {"a recurrence every 65536", effect,
       R"({"kind":"calendarEventSave","event":)" + plain.substr(0, plain.size() - 1) +
           R"(,"recurrence":{"frequency":"daily","interval":65536}},"span":"thisEvent"})",
       "invalid value: integer `65536`, expected u16"},
      {"a nil evidence", evidence,
       saved(
           R"("evidenceId":"00000000-0000-0000-0000-000000000000","operationId":"{OP}","effectId":"{EF}")"),
       "= " +
           saved(
               R"("evidenceId":"00000000-0000-0000-0000-000000000000","operationId":"{OP}","effectId":"{EF}")")},
      {"a nil operation", evidence,
       saved(
           R"("evidenceId":"{EV}","operationId":"00000000-0000-0000-0000-000000000000","effectId":"{EF}")"),
       "nil identity"},
      {"a removal seen", evidence,
       fill(
           R"({"kind":"calendarEventRemoved","evidenceId":"{EV}","operationId":"{OP}","effectId":"{EF}",)"
           R"("observedAt":"2025-03-01T09:30:00Z","uid":"E1","span":"futureEvents","acceptedByStore":false})"),
       fill(
           R"(= {"kind":"calendarEventRemoved","evidenceId":"{EV}","operationId":"{OP}","effectId":"{EF}",)"
           R"("observedAt":"2025-03-01T09:30:00Z","uid":"E1","occurrence":null,"span":"futureEvents","acceptedByStore":false})")},
  });
  // Fourteen values: the surplus rule of a buffered record.
  json_test::expect_refusals(
      {{"a save of an event of fourteen values", effect,
        R"(["calendarEventSave",)" + six + R"(,null,"",[],null,null,null,false,1],"thisEvent"])",
        "invalid length 14, expected 13 elements in sequence"}});
}

// Many rows read a record type directly, without its kind, so that its own rules are tested apart
// from the choice of variant.
TEST(CalendarJson, RecordRefusals) {
  // Leaves out the occurrence. Reading supplies it as absent, and the writer then shows it as
  // null, so this text does not come back unchanged.
  const std::string remove_effect =
      R"({"kind":"calendarEventRemove","uid":"EVT-1","span":"thisEvent"})";
  // Inputs like {"uid":""} are incomplete on purpose: the bad value is reported before the missing
  // keys, so a row needs only the member under test. Effects and evidence use near-identical
  // kinds, and each side refuses the other's, "calendarEventSave" against "calendarEventSaved". A
  // record read by itself is also written without a kind, as the saved event with an empty uid
  // shows.
  expect_refusals({
      {"a removal without occurrence", &read<Effect>, remove_effect,
       R"(= {"kind":"calendarEventRemove","uid":"EVT-1","occurrence":null,"span":"thisEvent"})"},
      {"an empty uid in a removal", &read<RemoveEventEffect>, R"({"uid":""})",
       "calendar.event_uid.not_canonical"},
      {"513 characters", &read<RemoveEventEffect>, R"({"uid":")" + std::string(513, 'u') + R"("})",
       "calendar.event_uid.not_canonical"},
      {"a tab in a saved uid", &read<EventSavedEvidence>, R"({"uid":"EVT\t1"})",
       "calendar.event_uid.not_canonical"},
      {"an empty uid in a projection", &read<CalendarEventProjection>, R"({"uid":""})",
       "calendar.event_uid.not_canonical"},
      {"an empty entity id", &read<ObservedEntity>, R"({"kind":"calendarEvent","id":""})",
       "calendar.event_uid.not_canonical"},
      {"an empty uid inside a saved event", &read<SaveEventEffect>,
       fill(R"({"event":{PLAIN},"span":"thisEvent"})"),
       fill(R"(= {"event":{PLAIN},"span":"thisEvent"})")},
      {"a span that is not one", &read<SaveEventEffect>, R"({"span":"allEvents"})",
       "unknown variant `allEvents`, expected `thisEvent` or `futureEvents`"},
      {"a save effect with an extra key", &read<Effect>,
       fill(R"({"kind":"calendarEventSave","event":{PLAIN},"span":"thisEvent","x":1})"),
       "unknown field `x`, expected `event` or `span`"},
      {"an unknown effect kind", &read<Effect>, R"({"kind":"calendarEventSaved"})",
       "unknown variant `calendarEventSaved`, expected `calendarEventSave` or "
       "`calendarEventRemove`"},
      {"an unknown evidence kind", &read<Evidence>, R"({"kind":"calendarEventSave"})",
       "unknown variant `calendarEventSave`, expected `calendarEventSaved` or "
       "`calendarEventRemoved`"},
      {"evidence without acceptedByStore", &read<EventSavedEvidence>,
       fill(R"({"evidenceId":"{EV}","operationId":"{OP}","effectId":"{EF}",)"
            R"("observedAt":"2025-03-01T09:30:00.120Z","uid":"EVT-1"})"),
       "missing field `acceptedByStore`"},
      {"nil operationId", &read<EventRemovedEvidence>,
       R"({"operationId":"00000000-0000-0000-0000-000000000000"})", "nil identity"},
      {"nil intentId", &read<SaveEventIntent>,
       R"({"intentId":"00000000-0000-0000-0000-000000000000"})", "nil identity"},
      {"a projection of another kind", &read<Projection>, R"({"kind":"imageArtifact"})",
       "unknown variant `imageArtifact`, expected `calendarEvent`"},
      {"an entity of another kind", &read<ObservedEntity>, R"({"kind":"imageArtifact","id":"x"})",
       "unknown variant `imageArtifact`, expected `calendarEvent`"},
      {"a remove effect as an array", &read<Effect>,
       R"(["calendarEventRemove","EVT-1",null,"futureEvents"])",
       R"(= {"kind":"calendarEventRemove","uid":"EVT-1","occurrence":null,"span":"futureEvents"})"},
  });
  // A span of the wrong shape: JSON text refuses it as syntax.
  EXPECT_EQ(read<SaveEventEffect>(Path::Value, R"({"span":1})"),
            "invalid type: integer `1`, expected string or map");
  // Buffering keeps the number as a typed value, so the message is the same as on the value path.
  EXPECT_EQ(read<SaveEventEffect>(Path::Buffered, R"({"span":1})"),
            "invalid type: integer `1`, expected string or map");
  EXPECT_EQ(read<SaveEventEffect>(Path::Text, R"({"span":1})"), "expected value");
  // The removal's occurrence needs its array element.
  EXPECT_EQ(read<RemoveEventEffect>(Path::Buffered, R"(["EVT-1"])"),
            "invalid length 1, expected struct RemoveEventEffect with 3 elements");
}

TEST(CalendarJson, IntentForms) {
  const auto intent = &read<Intent>;
  // The full form that the first row must produce, with the kind moved to the front and the
  // omitted occurrence spelled as null.
  const std::string removal = fill(R"({"kind":"calendarEventRemove","intentId":"{I}","uid":"E1",)"
                                   R"("occurrence":null,"span":"thisEvent"})");
  // The kind may stand anywhere in the object, so the keys before it have to be kept until the
  // record type is known. Without a kind the reader stops there, and no field of a record is
  // judged. The row with a note also lacks its event and span, yet the unknown key is what gets
  // reported. In the array, the two values after the kind are counted against the four that a
  // removal intent holds.
  expect_refusals({
      {"a removal with kind last", intent,
       fill(R"({"intentId":"{I}","uid":"E1","span":"thisEvent","kind":"calendarEventRemove"})"),
       "= " + removal},
      {"a removal of 512 characters", intent,
       fill(R"({"kind":"calendarEventRemove","intentId":"{I}","uid":")" + std::string(512, 'u') +
            R"(","span":"thisEvent"})"),
       fill(R"(= {"kind":"calendarEventRemove","intentId":"{I}","uid":")" + std::string(512, 'u') +
            R"(","occurrence":null,"span":"thisEvent"})")},
      {"a removal with a line feed", intent,
       fill(R"({"kind":"calendarEventRemove","intentId":"{I}","uid":"E\n1","span":"thisEvent"})"),
       "calendar.event_uid.not_canonical"},
      {"a save with a note", intent,
       fill(R"({"kind":"calendarEventSave","intentId":"{I}","note":"x"})"),
       "unknown field `note`, expected one of `intentId`, `event`, `span`"},
      {"a kind of no name", intent, R"({"kind":"calendarEventMove"})",
       "unknown variant `calendarEventMove`, expected `calendarEventSave` or "
       "`calendarEventRemove`"},
      {"no kind", intent, R"({"uid":"E1"})", "missing field `kind`"},
      {"a span of no name", intent,
       fill(R"({"kind":"calendarEventRemove","intentId":"{I}","uid":"E1","span":"all"})"),
       "unknown variant `all`, expected `thisEvent` or `futureEvents`"},
      {"a removal array without occurrence", intent, fill(R"(["calendarEventRemove","{I}","E1"])"),
       "invalid length 2, expected struct RemoveEventIntent with 4 elements"},
  });
}

// Puts the same uid texts into a removal and into a saved event to show that the two places apply
// different rules.
TEST(CalendarJson, UidsAndRecurrencesInsideRecordsOnEveryPath) {
  const auto effect = &read<Effect>;
  const auto removal = [](std::string_view uid) {
    return R"({"kind":"calendarEventRemove","uid":")" + std::string(uid) +
           R"(","occurrence":null,"span":"thisEvent"})";
  };
  // The second argument is a fragment placed after the location, so it must begin with its own
  // comma; an empty one adds nothing. Despite its name it can carry any event key, and the last
  // row uses it for the availability.
  const auto saved = [](std::string_view uid, std::string_view recurrence) {
    return R"({"kind":"calendarEventSave","event":{"uid":")" + std::string(uid) +
           R"(","title":"t","start":"2025-03-03T09:00:00Z","end":"2025-03-03T09:15:00Z",)"
           R"("allDay":false,"location":"")" +
           std::string(recurrence) + R"(},"span":"thisEvent"})";
  };
  const std::string uid_513(513, 'u');
  // A removal uid may start with a space and is not trimmed. The event's uid is free text: 513
  // characters pass there, and so does a tab, which is written back as \t. Faults deep inside the
  // record surface with the same messages as when a recurrence is read alone, and the one-key
  // spelling of a frequency is normalised to plain text.
  expect_refusals({
      {"a removal uid after a space", effect, removal(" E1"), "= " + removal(" E1")},
      {"a removal uid of 512", effect, removal(std::string(512, 'u')),
       "= " + removal(std::string(512, 'u'))},
      {"a saved event uid of 513", effect, saved(uid_513, ""), "= " + saved(uid_513, "")},
      {"a saved event uid with a tab", effect, saved(R"(a\tb)", ""), "= " + saved(R"(a\tb)", "")},
      {"a yearly recurrence", effect,
       saved("E1", R"(,"recurrence":{"frequency":"yearly","interval":1})"),
       "= " + saved("E1", R"(,"recurrence":{"frequency":"yearly","interval":1})")},
      {"a monthly recurrence as a one-key object", effect,
       saved("E1", R"(,"recurrence":{"frequency":{"monthly":null},"interval":1})"),
       "= " + saved("E1", R"(,"recurrence":{"frequency":"monthly","interval":1})")},
      {"a recurrence of Weekly", effect,
       saved("E1", R"(,"recurrence":{"frequency":"Weekly","interval":1})"),
       "unknown variant `Weekly`, expected one of `daily`, `weekly`, `monthly`, `yearly`"},
      {"a recurrence as two values", effect, saved("E1", R"(,"recurrence":["daily",1])"),
       "= " + saved("E1", R"(,"recurrence":{"frequency":"daily","interval":1})")},
      {"a recurrence of one value", effect, saved("E1", R"(,"recurrence":["daily"])"),
       "invalid length 1, expected struct Recurrence with 4 elements"},
      {"a busy-or-free of tentative", effect, saved("E1", R"(,"availability":"tentative")"),
       "unknown variant `tentative`, expected `busy` or `free`"},
  });
  // The record beside the kind is read from a buffered copy once the text
  // reader is done, so its faults carry no position.
  json_test::expect_text_error<Effect>(saved("E1", R"(,"availability":"tentative")"), "",
                                       "unknown variant `tentative`, expected `busy` or `free`");
}

// The event projection read beside "kind": its uid rule and both forms.
TEST(CalendarJson, EventProjectionForms) {
  // The second argument is raw JSON and is inserted without quotes, so "false" becomes a boolean
  // and not a string.
  const auto projection = [](const std::string& uid, std::string_view present = "true") {
    return R"({"kind":"calendarEvent","uid":")" + uid + R"(","present":)" + std::string(present) +
           "}";
  };
  std::string uid_512;
  // Two bytes per letter, so the accepted uid is 1024 bytes long. Adding one more letter crosses
  // the limit at 513 characters.
  for (int i = 0; i < 512; ++i) uid_512 += "ю";
  // The literal with U+007F is split because b is a hex digit and would otherwise be read as part
  // of the \x escape. JSON allows that character and U+0085 unescaped within a string, so it is
  // the uid rule that refuses them. Both members are required in either form, present may come
  // before uid in an object, and the array with only a uid counts as 1 of 2.
  expect_refusals({
      {"a uid of 512 two-byte characters", &read<Projection>, projection(uid_512),
       "= " + projection(uid_512)},
      {"a uid of 513", &read<Projection>, projection(uid_512 + "ю"),
       "calendar.event_uid.not_canonical"},
      {"a uid with a line feed", &read<Projection>, projection(R"(a\nb)"),
       "calendar.event_uid.not_canonical"},
      {"a uid with U+007F", &read<Projection>,
       projection("a\x7f"
                  "b"),
       "calendar.event_uid.not_canonical"},
      {"a uid with U+0085", &read<Projection>, projection("a\u0085b"),
       "calendar.event_uid.not_canonical"},
      {"a uid between spaces", &read<Projection>, projection(" E1 "), "= " + projection(" E1 ")},
      {"present only", &read<Projection>, R"({"kind":"calendarEvent","present":true})",
       "missing field `uid`"},
      {"uid only", &read<Projection>, R"({"kind":"calendarEvent","uid":"E1"})",
       "missing field `present`"},
      {"present before uid", &read<Projection>,
       R"({"kind":"calendarEvent","present":false,"uid":"E1"})", "= " + projection("E1", "false")},
      {"an array", &read<Projection>, R"(["calendarEvent","E1",false])",
       "= " + projection("E1", "false")},
      {"an array of the uid only", &read<Projection>, R"(["calendarEvent","E1"])",
       "invalid length 1, expected struct CalendarEventProjection with 2 elements"},
      {"a uid that is a number", &read<Projection>, R"({"kind":"calendarEvent","uid":1})",
       "invalid type: integer `1`, expected a string"},
  });
}

// The removal plan: its uid rule, its span names and the element its
// optional occurrence still needs in the array form.
TEST(CalendarJson, RemovePlanForms) {
  // These are the first four values of the plan's array form, already filled and without brackets,
  // so that a row can put the kind in front and further values behind.
  const std::string head = fill(R"("{OP}","{PL}","{I}","calendar.event.remove")");
  // The uid is added after fill() has run, so token replacement never touches it. It still has to
  // be JSON-escaped, because the reader decodes it.
  const auto removal = [](const std::string& uid, std::string_view span = "thisEvent") {
    return fill(R"({"kind":"calendarEventRemove","operationId":"{OP}","planId":"{PL}",)"
                R"("intentId":"{I}","capability":"calendar.event.remove","uid":")") +
           uid + R"(","occurrence":null,"span":")" + std::string(span) +
           R"(","risk":"externalIrreversible","confirmation":"required",)"
           R"("plannedAt":"2025-03-01T09:30:00Z"})";
  };
  std::string uid_512;
  for (int i = 0; i < 512; ++i) uid_512 += "ю";
  // A uid is refused when it is empty, longer than 512 characters or holds a control character.
  // Spaces alone, a leading blank and a no-break space are kept exactly as given, so uids that
  // look alike can still differ. The null occurrence in the array cannot be dropped, since the
  // span and the later values are found by position. The short array holds five values after its
  // kind, against the ten of a plan.
  expect_refusals({
      {"a uid of 512", &read<Plan>, removal(uid_512), "= " + removal(uid_512)},
      {"a uid of 513", &read<Plan>, removal(uid_512 + "ю"), "calendar.event_uid.not_canonical"},
      {"a span of neither name", &read<Plan>, removal("E1", "allEvents"),
       "unknown variant `allEvents`, expected `thisEvent` or `futureEvents`"},
      {"an array with a null occurrence", &read<Plan>,
       R"(["calendarEventRemove",)" + head +
           R"(,"E1",null,"thisEvent","externalIrreversible","required","2025-03-01T09:30:00Z"])",
       "= " + removal("E1")},
      {"an array of five", &read<Plan>, R"(["calendarEventRemove",)" + head + R"(,"E1"])",
       "invalid length 5, expected struct RemoveEventPlan with 10 elements"},
      {"a uid of spaces", &read<Plan>, removal("   "), "= " + removal("   ")},
      {"a uid after a blank", &read<Plan>, removal(" E1"), "= " + removal(" E1")},
      {"a uid with a no-break space", &read<Plan>, removal("E\u00a01"), "= " + removal("E\u00a01")},
      {"a uid with a delete", &read<Plan>, removal(R"(E\u007f1)"),
       "calendar.event_uid.not_canonical"},
      {"an empty uid", &read<Plan>, removal(""), "calendar.event_uid.not_canonical"},
  });
}

// Every calendar record refuses a key outside its list, and names its keys in
// declaration order.
TEST(CalendarJson, RecordKeyLists) {
  // The kind is missing from these lists because it belongs to the surrounding variant. The order
  // matters beyond the error text: the array form assigns values by position, so a field that is
  // added or moved changes what an existing array means, and its list here has to change with it.
  json_test::expect_key_lists({
      {"SaveEventIntent", &read<SaveEventIntent>, {"intentId", "event", "span"}},
      {"RemoveEventIntent", &read<RemoveEventIntent>, {"intentId", "uid", "occurrence", "span"}},
      {"SaveEventPlan",
       &read<SaveEventPlan>,
       {"operationId", "planId", "intentId", "capability", "event", "span", "risk", "confirmation",
        "plannedAt"}},
      {"RemoveEventPlan",
       &read<RemoveEventPlan>,
       {"operationId", "planId", "intentId", "capability", "uid", "occurrence", "span", "risk",
        "confirmation", "plannedAt"}},
      {"SaveEventEffect", &read<SaveEventEffect>, {"event", "span"}},
      {"RemoveEventEffect", &read<RemoveEventEffect>, {"uid", "occurrence", "span"}},
      {"EventSavedEvidence",
       &read<EventSavedEvidence>,
       {"evidenceId", "operationId", "effectId", "observedAt", "uid", "acceptedByStore"}},
      {"EventRemovedEvidence",
       &read<EventRemovedEvidence>,
       {"evidenceId", "operationId", "effectId", "observedAt", "uid", "occurrence", "span",
        "acceptedByStore"}},
      {"CalendarEventProjection", &read<CalendarEventProjection>, {"uid", "present"}},
  });
}

}  // namespace calendar_json_test
}  // namespace kova::contracts::calendar
