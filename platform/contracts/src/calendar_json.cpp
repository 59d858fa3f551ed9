// The JSON declarations of the calendar contracts.
#include "kova/contracts/json/calendar.h"
#include "record_headers_json.h"

namespace calendar = kova::contracts::calendar;
namespace cc = kova::contracts::codec;
using kova::contracts::record_headers::evidence_fields;
using kova::contracts::record_headers::plan_fields;

namespace kova::json {

template <>
struct Describe<calendar::EventSpan> {
  static constexpr std::string_view name = "EventSpan";
  // The texts stand in the order of the enum's values, as the position selects the name. Inserting
  // a value in the middle of the enum needs a text at the same place here.
  static constexpr auto names = std::to_array<std::string_view>({"thisEvent", "futureEvents"});
};

template <>
struct Describe<calendar::RecurrenceFrequency> {
  static constexpr std::string_view name = "RecurrenceFrequency";
  // Position matters here too: the texts must keep the order of the RecurrenceFrequency values.
  static constexpr auto names =
      std::to_array<std::string_view>({"daily", "weekly", "monthly", "yearly"});
};

template <>
struct Describe<calendar::EventAvailability> {
  static constexpr std::string_view name = "EventAvailability";
  // Only the two known states have a text; an event with no stated availability leaves the whole
  // key out, as CalendarEvent declares.
  static constexpr auto names = std::to_array<std::string_view>({"busy", "free"});
};

template <>
struct Describe<calendar::Recurrence> {
  using T = calendar::Recurrence;
  static constexpr std::string_view name = "Recurrence";
  // A plain rule is written with "frequency" and "interval" alone. "until" appears only when an
  // end is set and "custom" only when it is true, and both may be missing when read.
  static constexpr auto fields = json::fields(
      req<&T::frequency>("frequency"), req<&T::interval>("interval"),
      dflt<&T::until>("until", skip_if_none), dflt<&T::custom>("custom", skip_if_false));
};

// The event writer: six keys always, the rest only when they hold
// something. "notes", "alarms" and "readOnly" refuse null when read.
template <>
struct Describe<calendar::CalendarEvent> {
  using T = calendar::CalendarEvent;
  static constexpr std::string_view name = "CalendarEvent";
  // The request binding of a save digests this very text. Adding a key that is always written,
  // renaming one or moving one therefore changes the binding of every save plan, while a new key
  // skipped when unset leaves events without it as they were.
  static constexpr auto fields = json::fields(
      req<&T::uid>("uid"), req<&T::title>("title"), req<&T::start>("start"), req<&T::end>("end"),
      req<&T::all_day>("allDay"), req<&T::location>("location"),
      dflt<&T::calendar>("calendar", skip_if_none), dflt<&T::notes>("notes", skip_if_empty),
      dflt<&T::alarms>("alarms", skip_if_empty),
      dflt<&T::availability>("availability", skip_if_none),
      dflt<&T::recurrence>("recurrence", skip_if_none),
      dflt<&T::occurrence>("occurrence", skip_if_none),
      dflt<&T::read_only>("readOnly", skip_if_false));
};

// ---------------------------------------------------------------- intents

template <>
struct Describe<calendar::SaveEventIntent> {
  using T = calendar::SaveEventIntent;
  static constexpr std::string_view name = "SaveEventIntent";
  // The intent id is read through its own deserializer instead of the default one for its type, so
  // the form of the id is checked while reading. The same function serves the removal intent.
  static constexpr auto fields =
      json::fields(req<&T::intent_id, cc::deserialize_canonical_identity>("intentId"),
                   req<&T::event>("event"), req<&T::span>("span"));
};

template <>
struct Describe<calendar::RemoveEventIntent> {
  using T = calendar::RemoveEventIntent;
  static constexpr std::string_view name = "RemoveEventIntent";
  // A removal names the event by uid alone and carries no event body. The occurrence is optional,
  // and the span is required even when no occurrence is given.
  static constexpr auto fields =
      json::fields(req<&T::intent_id, cc::deserialize_canonical_identity>("intentId"),
                   req<&T::uid>("uid"), opt<&T::occurrence>("occurrence"), req<&T::span>("span"));
};

template <>
struct Describe<calendar::Intent> {
  static constexpr std::string_view name = "Intent";
  static constexpr Tagging tagging = internally_tagged("kind");
  // The position of each alternative in Intent::v decides its tag, with the save at 0 and the
  // removal at 1. Plan and Effect use the same order and the same tags, so one "kind" text follows
  // a change through all three.
  static constexpr auto variants = json::variants<&calendar::Intent::v>(
      newtype<0>("calendarEventSave", "CalendarEventSave"),
      newtype<1>("calendarEventRemove", "CalendarEventRemove"));
};

// ---------------------------------------------------------------- plans

template <>
struct Describe<calendar::SaveEventPlan> {
  using T = calendar::SaveEventPlan;
  static constexpr std::string_view name = "SaveEventPlan";
  // plan_fields supplies the members that plans share, and only the save's own two are listed
  // here. The binding code reads intent_id and planned_at from the same plan.
  static constexpr auto fields = plan_fields<T>(req<&T::event>("event"), req<&T::span>("span"));
};

template <>
struct Describe<calendar::RemoveEventPlan> {
  using T = calendar::RemoveEventPlan;
  static constexpr std::string_view name = "RemoveEventPlan";
  // The three keys are those of the removal intent, so the plan repeats the target in full and can
  // be read without the intent.
  static constexpr auto fields =
      plan_fields<T>(req<&T::uid>("uid"), opt<&T::occurrence>("occurrence"), req<&T::span>("span"));
};

template <>
struct Describe<calendar::Plan> {
  static constexpr std::string_view name = "Plan";
  static constexpr Tagging tagging = internally_tagged("kind");
  // Plan::request_binding visits this variant, so an alternative added here also needs a binding
  // overload for its type.
  static constexpr auto variants =
      json::variants<&calendar::Plan::v>(newtype<0>("calendarEventSave", "CalendarEventSave"),
                                         newtype<1>("calendarEventRemove", "CalendarEventRemove"));
};

// ---------------------------------------------------------------- effects

template <>
struct Describe<calendar::SaveEventEffect> {
  using T = calendar::SaveEventEffect;
  static constexpr std::string_view name = "SaveEventEffect";
  // An effect lists its target only, with none of the shared plan fields. The uid inside the event
  // may be empty for a new event, which the evidence check allows for.
  static constexpr auto fields = json::fields(req<&T::event>("event"), req<&T::span>("span"));
};

template <>
struct Describe<calendar::RemoveEventEffect> {
  using T = calendar::RemoveEventEffect;
  static constexpr std::string_view name = "RemoveEventEffect";
  // All three keys take part when the effect is compared with its evidence, so none is mere
  // description.
  static constexpr auto fields =
      json::fields(req<&T::uid>("uid"), opt<&T::occurrence>("occurrence"), req<&T::span>("span"));
};

template <>
struct Describe<calendar::Effect> {
  static constexpr std::string_view name = "Effect";
  static constexpr Tagging tagging = internally_tagged("kind");
  // Effect::capability decides by position, treating 0 as the save and anything else as the
  // removal. A swap or a third alternative must be carried over there.
  static constexpr auto variants = json::variants<&calendar::Effect::v>(
      newtype<0>("calendarEventSave", "CalendarEventSave"),
      newtype<1>("calendarEventRemove", "CalendarEventRemove"));
};

// ---------------------------------------------------------------- evidence

template <>
struct Describe<calendar::EventSavedEvidence> {
  using T = calendar::EventSavedEvidence;
  static constexpr std::string_view name = "EventSavedEvidence";
  // evidence_fields supplies the members that evidence records share. The uid is required here
  // although the effect's may be empty, because a saved event has its uid by then.
  static constexpr auto fields =
      evidence_fields<T>(req<&T::uid>("uid"), req<&T::accepted_by_store>("acceptedByStore"));
};

template <>
struct Describe<calendar::EventRemovedEvidence> {
  using T = calendar::EventRemovedEvidence;
  static constexpr std::string_view name = "EventRemovedEvidence";
  // The occurrence and span are repeated from the request so that the evidence can be matched
  // against the exact removal asked for. "acceptedByStore" must be true for that match to succeed.
  static constexpr auto fields =
      evidence_fields<T>(req<&T::uid>("uid"), opt<&T::occurrence>("occurrence"),
                         req<&T::span>("span"), req<&T::accepted_by_store>("acceptedByStore"));
};

template <>
struct Describe<calendar::Evidence> {
  static constexpr std::string_view name = "Evidence";
  static constexpr Tagging tagging = internally_tagged("kind");
  // The tags are in the past tense, unlike those of the effects, so "calendarEventSave" and
  // "calendarEventSaved" tell a request from its result. The order still mirrors Effect::v.
  static constexpr auto variants = json::variants<&calendar::Evidence::v>(
      newtype<0>("calendarEventSaved", "CalendarEventSaved"),
      newtype<1>("calendarEventRemoved", "CalendarEventRemoved"));
};

// ---------------------------------------------------------------- projection and entity

template <>
struct Describe<calendar::CalendarEventProjection> {
  using T = calendar::CalendarEventProjection;
  static constexpr std::string_view name = "CalendarEventProjection";
  // "present" is written even when false, since false is how a removed event is recorded.
  static constexpr auto fields = json::fields(req<&T::uid>("uid"), req<&T::present>("present"));
};

template <>
struct Describe<calendar::Projection> {
  static constexpr std::string_view name = "Projection";
  static constexpr Tagging tagging = internally_tagged("kind");
  // With one alternative the tag is still written. The calendar rules take this alternative out
  // with std::get without a check, so a second one would make them throw for it.
  static constexpr auto variants =
      json::variants<&calendar::Projection::v>(newtype<0>("calendarEvent", "CalendarEvent"));
};

template <>
struct Describe<calendar::ObservedEntity> {
  static constexpr std::string_view name = "ObservedEntity";
  // Here the tag and the value sit side by side under two keys, "kind" and "id", rather than the
  // tag being merged into the value. An entity is a bare uid and has no keys of its own to merge
  // with.
  static constexpr Tagging tagging = adjacently_tagged("kind", "id");
  static constexpr auto variants =
      json::variants<&calendar::ObservedEntity::v>(newtype<0>("calendarEvent", "CalendarEvent"));
};

}  // namespace kova::json

// The declarations come after all the Describe specialisations, because a specialisation must be
// declared before the first use that would instantiate it.
KOVA_JSON_DECLARE(kova::contracts::calendar::EventSpan);
KOVA_JSON_DECLARE(kova::contracts::calendar::RecurrenceFrequency);
KOVA_JSON_DECLARE(kova::contracts::calendar::EventAvailability);
KOVA_JSON_DECLARE(kova::contracts::calendar::Recurrence);
KOVA_JSON_DECLARE(kova::contracts::calendar::CalendarEvent);
KOVA_JSON_DECLARE(kova::contracts::calendar::SaveEventIntent);
KOVA_JSON_DECLARE(kova::contracts::calendar::RemoveEventIntent);
KOVA_JSON_DECLARE(kova::contracts::calendar::Intent);
KOVA_JSON_DECLARE(kova::contracts::calendar::SaveEventPlan);
KOVA_JSON_DECLARE(kova::contracts::calendar::RemoveEventPlan);
KOVA_JSON_DECLARE(kova::contracts::calendar::Plan);
KOVA_JSON_DECLARE(kova::contracts::calendar::SaveEventEffect);
KOVA_JSON_DECLARE(kova::contracts::calendar::RemoveEventEffect);
KOVA_JSON_DECLARE(kova::contracts::calendar::Effect);
KOVA_JSON_DECLARE(kova::contracts::calendar::EventSavedEvidence);
KOVA_JSON_DECLARE(kova::contracts::calendar::EventRemovedEvidence);
KOVA_JSON_DECLARE(kova::contracts::calendar::Evidence);
KOVA_JSON_DECLARE(kova::contracts::calendar::CalendarEventProjection);
KOVA_JSON_DECLARE(kova::contracts::calendar::Projection);
KOVA_JSON_DECLARE(kova::contracts::calendar::ObservedEntity);

// The copies, moves, comparisons and construction from an alternative of
// these contracts' variants, compiled once here rather than in every file
// that copies one.
namespace kova::contracts::calendar {

// The six types named here are the ones described above with a variant member; the plain records
// are not listed.
KOVA_COMPILED_VARIANT_MEMBERS_IN(Intent, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Plan, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Effect, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(ObservedEntity, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Projection, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Evidence, Kind)

}  // namespace kova::contracts::calendar
