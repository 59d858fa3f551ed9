// Calendar contracts: the calendar event value and the intents, plans,
// effects, evidence, projection and observed entity of the two calendar
// capabilities, with the rules that match them.
//
// Events live in the operating system's calendar store; the node's calendar
// adapter carries the effects out and reports whether the store accepted
// them. A save of an event whose uid is empty creates it, and the store
// chooses the uid:
//
//   calendar::Effect save{calendar::SaveEventEffect{event, calendar::EventSpan::ThisEvent}};
//   if (save.matches_evidence(evidence)) ...   // acceptedByStore, and the uid if known
//
// The matching rules are pure: they answer true or false and never fail.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kova/base/compiled_variant.h"
#include "kova/contracts/capability.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/record_shapes.h"
#include "kova/contracts/request_binding.h"
#include "kova/contracts/timestamp.h"
#include "kova/contracts/validated_text.h"

namespace kova::contracts::calendar {

// ---------------------------------------------------------------- values

enum class EventUidError : std::uint8_t {
  NotCanonical,  // "calendar.event_uid.not_canonical"
};

[[nodiscard]] std::string_view validation_code(EventUidError error) noexcept;

inline constexpr std::uint32_t kEventUidMaxChars = 512;

// The calendar store's identifier of a saved event: 1 to 512 characters and
// no control character; white space is allowed anywhere.
KOVA_VALIDATED_TEXT(EventUid, EventUidError);

// Which occurrences of a recurring event a save or removal covers.
enum class EventSpan : std::uint8_t {
  ThisEvent,     // "thisEvent": only the occurrence named
  FutureEvents,  // "futureEvents": it and all later ones
};
enum class RecurrenceFrequency : std::uint8_t { Daily, Weekly, Monthly, Yearly };
enum class EventAvailability : std::uint8_t { Busy, Free };

// "ThisEvent" or "FutureEvents": the span as the bindings write it,
// capitalised unlike its JSON form.
[[nodiscard]] std::string_view binding_text(EventSpan span) noexcept;

struct Recurrence {
  RecurrenceFrequency frequency = RecurrenceFrequency::Daily;
  std::uint16_t interval = 1;      // every how many periods
  std::optional<Timestamp> until;  // left out when absent
  bool custom = false;             // left out when false
  friend bool operator==(const Recurrence&, const Recurrence&) = default;
};

// An event as the calendar store holds it. Written with the six first keys
// always; "calendar", "availability", "recurrence" and "occurrence" only when
// present, "notes" and "alarms" only when not empty, "readOnly" only when
// true. The save binding binds exactly this written form.
struct CalendarEvent {
  std::string uid;  // plain text; empty for an event not yet saved
  std::string title;
  Timestamp start;
  Timestamp end;
  bool all_day = false;
  std::string location;
  std::optional<std::string> calendar;  // the calendar that holds the event
  std::string notes;
  std::vector<std::uint32_t> alarms;  // minutes before the start, in order
  std::optional<EventAvailability> availability;
  std::optional<Recurrence> recurrence;
  std::optional<Timestamp> occurrence;  // the occurrence this value describes
  bool read_only = false;
  friend bool operator==(const CalendarEvent&, const CalendarEvent&) = default;
};

// ---------------------------------------------------------------- intents, plans, effects

struct SaveEventIntent {
  Uuid intent_id;
  CalendarEvent event;
  EventSpan span = EventSpan::ThisEvent;
  friend bool operator==(const SaveEventIntent&, const SaveEventIntent&) = default;
};
struct RemoveEventIntent {
  Uuid intent_id;
  EventUid uid;
  std::optional<Timestamp> occurrence;  // written null
  EventSpan span = EventSpan::ThisEvent;
  friend bool operator==(const RemoveEventIntent&, const RemoveEventIntent&) = default;
};

// Saving is declared first in every calendar enum, removal second.
struct Intent {
  KOVA_COMPILED_VARIANT(Kind, SaveEventIntent, RemoveEventIntent);
  Kind v;

  [[nodiscard]] const Uuid& intent_id() const noexcept;
  friend bool operator==(const Intent&, const Intent&) = default;
};

KOVA_CONTRACT_PLAN_OF(SaveEventPlan, Capability::CalendarEventSave, RiskClass::ExternalReversible,
                      ConfirmationRequirement::Required, CalendarEvent event;
                      EventSpan span = EventSpan::ThisEvent;);
KOVA_CONTRACT_PLAN_OF(RemoveEventPlan, Capability::CalendarEventRemove,
                      RiskClass::ExternalIrreversible, ConfirmationRequirement::Required,
                      EventUid uid;
                      std::optional<Timestamp> occurrence; EventSpan span = EventSpan::ThisEvent;);

struct Plan {
  KOVA_COMPILED_VARIANT(Kind, SaveEventPlan, RemoveEventPlan);
  Kind v;

  [[nodiscard]] const Uuid& operation_id() const noexcept;
  [[nodiscard]] const Uuid& plan_id() const noexcept;
  [[nodiscard]] const Uuid& intent_id() const noexcept;
  [[nodiscard]] Capability capability() const noexcept;
  [[nodiscard]] RiskClass risk() const noexcept;
  [[nodiscard]] ConfirmationRequirement confirmation() const noexcept;
  [[nodiscard]] Timestamp planned_at() const noexcept;

  // The request binding: a save binds the intent, the event's
  // own compact JSON text, the span ("ThisEvent" or "FutureEvents") and the
  // planned time; a removal the intent, the uid, the occurrence (the empty
  // text when absent), the span and the planned time. Times in the
  // millisecond form.
  [[nodiscard]] RequestBinding request_binding() const;
  friend bool operator==(const Plan&, const Plan&) = default;
};

struct SaveEventEffect {
  CalendarEvent event;
  EventSpan span = EventSpan::ThisEvent;
  friend bool operator==(const SaveEventEffect&, const SaveEventEffect&) = default;
};
struct RemoveEventEffect {
  EventUid uid;
  std::optional<Timestamp> occurrence;  // written null
  EventSpan span = EventSpan::ThisEvent;
  friend bool operator==(const RemoveEventEffect&, const RemoveEventEffect&) = default;
};

struct Evidence;

struct Effect {
  KOVA_COMPILED_VARIANT(Kind, SaveEventEffect, RemoveEventEffect);
  Kind v;

  // The capability whose kind the effect bears.
  [[nodiscard]] Capability capability() const noexcept;
  // A save: saved evidence accepted by the store, with the event's uid
  // unless the event is new (empty uid). A removal: removed evidence
  // accepted by the store with the same uid, occurrence and span.
  [[nodiscard]] bool matches_evidence(const Evidence& evidence) const;
  friend bool operator==(const Effect&, const Effect&) = default;
};

// ---------------------------------------------------------------- evidence, projection, entity

KOVA_CONTRACT_EVIDENCE(EventSavedEvidence,
                       EventUid uid;  // the uid of the saved event
                       bool accepted_by_store = false;);
KOVA_CONTRACT_EVIDENCE(EventRemovedEvidence,
                       EventUid uid;
                       std::optional<Timestamp> occurrence;  // written null
                       EventSpan span = EventSpan::ThisEvent; bool accepted_by_store = false;);

// Whether the event with that uid is present in the store after the
// operation. Kind "calendarEvent".
struct CalendarEventProjection {
  EventUid uid;
  bool present = false;
  friend bool operator==(const CalendarEventProjection&, const CalendarEventProjection&) = default;
};

// {"kind": "calendarEvent", "id": <uid>}.
struct ObservedEntity {
  KOVA_COMPILED_VARIANT(Kind, EventUid);
  Kind v;

  [[nodiscard]] const EventUid& uid() const noexcept { return std::get<0>(v); }
  friend bool operator==(const ObservedEntity&, const ObservedEntity&) = default;
};

struct Projection {
  KOVA_COMPILED_VARIANT(Kind, CalendarEventProjection);
  Kind v;

  // True when the projection's uid is the entity's, exactly.
  [[nodiscard]] bool contains_observed_entity(ObservedEntity entity) const;
  friend bool operator==(const Projection&, const Projection&) = default;
};

struct Evidence {
  KOVA_COMPILED_VARIANT(Kind, EventSavedEvidence, EventRemovedEvidence);
  Kind v;

  [[nodiscard]] const Uuid& evidence_id() const noexcept;
  [[nodiscard]] const Uuid& operation_id() const noexcept;
  [[nodiscard]] const Uuid& effect_id() const noexcept;
  [[nodiscard]] Timestamp observed_at() const noexcept;
  [[nodiscard]] const EventUid& uid() const noexcept;

  // The projection's uid is the evidence's, present after a save and absent
  // after a removal.
  [[nodiscard]] bool matches_projection(const Projection& projection) const;
  // The event reported on: kind "calendarEvent" with the evidence's uid.
  [[nodiscard]] ObservedEntity observed_entity() const;
  friend bool operator==(const Evidence&, const Evidence&) = default;
};

}  // namespace kova::contracts::calendar
