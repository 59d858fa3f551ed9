// The calendar contracts: the event uid rule, and the matching rules as
// tables over their edge cases.
#include "kova/contracts/calendar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calendar_samples.h"
#include "contract_test_values.h"
#include "kova/contracts/validation.h"

namespace kova::contracts::calendar {
namespace calendar_test {

using test_values::at;
using test_values::repeat;
using test_values::uuid;

// Reads the result of try_new without checking it, so callers must pass text that the event uid
// rule accepts. An empty string or 513 characters would leave no value to read.
EventUid uid(std::string text) {
  return *EventUid::try_new(std::move(text));
}
// The three ids differ from one another, so an accessor that returned a neighbour's id would fail
// in the ReadTheSharedMembers test.
const Uuid kEv = uuid("e0000000-0000-4000-8000-000000000001");
const Uuid kOp = uuid("0b000000-0000-4000-8000-000000000001");
const Uuid kEf = uuid("ef000000-0000-4000-8000-000000000001");
const Timestamp kObserved = at("2025-03-01T09:30:00.120Z");
// One week after the start of the plain event. The "another occurrence" case sets it against
// 2025-03-17, a week later again.
const Timestamp kOccurrence = at("2025-03-10T09:00:00Z");

TEST(CalendarEventUid, RuleTable) {
  struct Case {
    const char* name;
    std::string text;
    bool canonical;
  };
  // The length limit counts characters, not bytes: 512 two-byte Cyrillic letters (1024 bytes)
  // pass, while 513 one-byte letters fail. Blanks count as content, so three spaces are a valid
  // uid and only the zero-length text is rejected as empty. Control characters are refused, U+0085
  // included, but the no-break space U+00A0 is not.
  const Case cases[] = {
      {"a store identifier", "EVT-1", true},
      {"512 characters", repeat("u", 512), true},
      {"512 Cyrillic letters (1024 bytes)", repeat("ж", 512), true},
      {"leading spaces", "  EVT-1", true},
      {"blanks only", "   ", true},
      {"U+00A0 inside", "EVT\u00a01", true},
      {"513 characters", repeat("u", 513), false},
      {"empty", "", false},
      {"a line feed inside", "EVT\n1", false},
      {"a tab", "EVT\t1", false},
      {"DEL", "EVT\x7f", false},
      {"U+0085", "EVT\u0085", false},
  };
  for (const Case& c : cases) {
    const auto made = EventUid::try_new(c.text);
    EXPECT_EQ(made.has_value(), c.canonical) << c.name;
    // Branches on the actual result, not on c.canonical: EXPECT_EQ lets the loop go on after a
    // mismatch, and str() and error() can each be read only on their own side.
    if (made) {
      // An accepted uid comes back unchanged, so "  EVT-1" keeps its two leading spaces.
      EXPECT_EQ(made->str(), c.text) << c.name;
    } else {
      EXPECT_EQ(display(made.error()), "calendar.event_uid.not_canonical") << c.name;
    }
  }
}

// The uid goes through uid(), so unlike save() this helper can't take an empty string. The
// evidence carries no span.
Evidence saved(std::string event_uid, bool accepted = true) {
  return Evidence{
      EventSavedEvidence{kEv, kOp, kEf, kObserved, uid(std::move(event_uid)), accepted}};
}
Evidence removed(std::string event_uid, std::optional<Timestamp> occurrence, EventSpan span,
                 bool accepted = true) {
  return Evidence{EventRemovedEvidence{kEv, kOp, kEf, kObserved, uid(std::move(event_uid)),
                                       occurrence, span, accepted}};
}
// The text goes straight into the event without the uid rule, which is what lets save("") stand
// for a new event.
Effect save(std::string event_uid, EventSpan span = EventSpan::ThisEvent) {
  return Effect{SaveEventEffect{samples::plain_event(std::move(event_uid)), span}};
}
// A removal has to name an existing event, so its uid must satisfy the rule. An empty occurrence
// means that none was given.
Effect remove(std::string event_uid, std::optional<Timestamp> occurrence, EventSpan span) {
  return Effect{RemoveEventEffect{uid(std::move(event_uid)), occurrence, span}};
}

TEST(CalendarMatching, Table) {
  struct Case {
    const char* name;
    Effect effect;
    Evidence evidence;
    bool expected;
  };
  // A new event matches whatever uid the evidence reports, as long as the save was accepted. With
  // a uid set, the comparison is exact: "evt-1" and "EVT-1 " both fail against "EVT-1". A removal
  // must agree on uid, occurrence and span and be accepted. Two empty occurrences are equal, but
  // an empty one never acts as a wildcard for a set one.
  const Case cases[] = {
      {"new event, any uid", save(""), saved("store-chosen"), true},
      {"new event, not accepted", save(""), saved("store-chosen", false), false},
      {"existing event, same uid", save("EVT-1"), saved("EVT-1"), true},
      {"existing event, other case", save("EVT-1"), saved("evt-1"), false},
      {"existing event, trailing space", save("EVT-1"), saved("EVT-1 "), false},
      {"existing event, not accepted", save("EVT-1"), saved("EVT-1", false), false},
      {"the span of a save is not compared", save("EVT-1", EventSpan::FutureEvents), saved("EVT-1"),
       true},
      {"save against removal evidence", save("EVT-1"),
       removed("EVT-1", std::nullopt, EventSpan::ThisEvent), false},
      {"new event against removal evidence", save(""),
       removed("EVT-1", std::nullopt, EventSpan::ThisEvent), false},
      {"removal, all equal", remove("EVT-1", kOccurrence, EventSpan::ThisEvent),
       removed("EVT-1", kOccurrence, EventSpan::ThisEvent), true},
      {"removal without occurrence", remove("EVT-1", std::nullopt, EventSpan::FutureEvents),
       removed("EVT-1", std::nullopt, EventSpan::FutureEvents), true},
      {"futureEvents against thisEvent", remove("EVT-1", kOccurrence, EventSpan::FutureEvents),
       removed("EVT-1", kOccurrence, EventSpan::ThisEvent), false},
      {"no occurrence against one", remove("EVT-1", std::nullopt, EventSpan::ThisEvent),
       removed("EVT-1", kOccurrence, EventSpan::ThisEvent), false},
      {"occurrence against none", remove("EVT-1", kOccurrence, EventSpan::ThisEvent),
       removed("EVT-1", std::nullopt, EventSpan::ThisEvent), false},
      {"another occurrence", remove("EVT-1", kOccurrence, EventSpan::ThisEvent),
       removed("EVT-1", at("2025-03-17T09:00:00Z"), EventSpan::ThisEvent), false},
      {"another uid", remove("EVT-1", std::nullopt, EventSpan::ThisEvent),
       removed("EVT-2", std::nullopt, EventSpan::ThisEvent), false},
      {"removal not accepted", remove("EVT-1", std::nullopt, EventSpan::ThisEvent),
       removed("EVT-1", std::nullopt, EventSpan::ThisEvent, false), false},
      {"removal against saved evidence", remove("EVT-1", std::nullopt, EventSpan::ThisEvent),
       saved("EVT-1"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.effect.matches_evidence(c.evidence), c.expected) << c.name;
  }
}

TEST(CalendarEvidence, ProjectionEntityAndContainment) {
  struct Case {
    const char* name;
    Evidence evidence;
    CalendarEventProjection projection;
    bool expected;
  };
  // The second projection member says whether the event is present. Saved evidence needs true and
  // removal evidence needs false; for a save, the uid must agree too.
  const Case cases[] = {
      {"saved, present", saved("EVT-1"), {uid("EVT-1"), true}, true},
      {"saved, not present", saved("EVT-1"), {uid("EVT-1"), false}, false},
      {"saved, another uid", saved("EVT-1"), {uid("EVT-2"), true}, false},
      {"removed, absent",
       removed("EVT-1", kOccurrence, EventSpan::ThisEvent),
       {uid("EVT-1"), false},
       true},
      {"removed, still present",
       removed("EVT-1", kOccurrence, EventSpan::ThisEvent),
       {uid("EVT-1"), true},
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.evidence.matches_projection(Projection{c.projection}), c.expected) << c.name;
  }
  // The observed entity is the uid alone: the removal below yields just "EVT-2", although it also
  // carries a span.
  EXPECT_EQ(saved("EVT-1").observed_entity(), ObservedEntity{uid("EVT-1")});
  EXPECT_EQ(removed("EVT-2", std::nullopt, EventSpan::FutureEvents).observed_entity(),
            ObservedEntity{uid("EVT-2")});
  // The leading space is part of the uid, so this projection contains " EVT-1" but not "EVT-1".
  const Projection projection{CalendarEventProjection{uid(" EVT-1"), true}};
  EXPECT_TRUE(projection.contains_observed_entity(ObservedEntity{uid(" EVT-1")}));
  EXPECT_FALSE(projection.contains_observed_entity(ObservedEntity{uid("EVT-1")}));
}

TEST(CalendarEnvelopeAccessors, ReadTheSharedMembers) {
  // The capability follows from the kind of effect, so a new event with an empty uid still has
  // one.
  EXPECT_EQ(save("").capability(), Capability::CalendarEventSave);
  EXPECT_EQ(remove("x", std::nullopt, EventSpan::ThisEvent).capability(),
            Capability::CalendarEventRemove);
  const Evidence e = removed("EVT-1", kOccurrence, EventSpan::ThisEvent);
  EXPECT_EQ(e.evidence_id(), kEv);
  EXPECT_EQ(e.operation_id(), kOp);
  EXPECT_EQ(e.effect_id(), kEf);
  EXPECT_EQ(e.observed_at(), kObserved);
  // The binding text spells the enumerator name, with a capital first letter.
  EXPECT_EQ(binding_text(EventSpan::ThisEvent), "ThisEvent");
  EXPECT_EQ(binding_text(EventSpan::FutureEvents), "FutureEvents");
}

}  // namespace calendar_test
}  // namespace kova::contracts::calendar
