/*
 * Describes the JSON form of the phone records, from intent through plan, effect and evidence to
 * the projection and the observed entity. Each variant is told apart by a "kind" tag and ties
 * every tag to a position in the C++ variant. Store writes inside those variants go through
 * StoreWriteShapes, which reads the current shape or an older one and converts the latter with
 * from_legacy, but writes only the current shape. The descriptions come first, then the
 * declarations that rely on them, and finally the compiled members of the variants.
 */
#include "kova/contracts/json/capability.h"
#include "kova/contracts/json/phone.h"
#include "kova/contracts/json/scalar_codecs.h"
#include "kova/json/declare.h"
#include "record_headers_json.h"

namespace kova::contracts::phone {
namespace {

// The older store-write shapes: "store" and "contact" where "what" stands now.
struct LegacyWriteIntent {
  Uuid intent_id;
  Uuid event_id;
  PhoneStore store;
  PhoneContact contact;
};
// The header members carry the same names as in the current plan, because plan_fields is applied
// to both types and finds them by name.
struct LegacyWritePlan {
  Uuid operation_id;
  Uuid plan_id;
  Uuid intent_id;
  Capability capability;
  Uuid event_id;
  PhoneStore store;
  PhoneContact contact;
  RiskClass risk;
  ConfirmationRequirement confirmation;
  Timestamp planned_at;
};
// An effect has no identifiers of operation or plan, so only the event and the stored item are
// converted.
struct LegacyWriteEffect {
  Uuid event_id;
  PhoneStore store;
  PhoneContact contact;
};
// As with the plan, the header names have to fit evidence_fields, which serves this record and the
// current one alike.
struct LegacyWrittenEvidence {
  Uuid evidence_id;
  Uuid operation_id;
  Uuid effect_id;
  Timestamp observed_at;
  Uuid event_id;
  PhoneStore store;
  PhoneContact contact;
  bool ok;
};

// One overload for each store write record; StoreWriteShapes picks it by the type it decoded. Each
// takes its record by value so that the contact can be moved out, and fails when the older record
// names a store other than the contact store.
std::expected<PhoneStoreWriteIntent, LegacyShapeError> from_legacy(LegacyWriteIntent v) {
  auto what = legacy_what(v.store, std::move(v.contact));
  if (!what) return std::unexpected(what.error());
  return PhoneStoreWriteIntent{v.intent_id, v.event_id, std::move(*what)};
}
std::expected<PhoneStoreWritePlan, LegacyShapeError> from_legacy(LegacyWritePlan v) {
  auto what = legacy_what(v.store, std::move(v.contact));
  if (!what) return std::unexpected(what.error());
  // The members are filled by position, in the order PhoneStoreWritePlan declares them. The first
  // three sources are all Uuid, so swapping two of them would compile and mix up the identifiers.
  return PhoneStoreWritePlan{v.operation_id,   v.plan_id, v.intent_id,    v.capability, v.event_id,
                             std::move(*what), v.risk,    v.confirmation, v.planned_at};
}
std::expected<PhoneStoreWriteEffect, LegacyShapeError> from_legacy(LegacyWriteEffect v) {
  auto what = legacy_what(v.store, std::move(v.contact));
  if (!what) return std::unexpected(what.error());
  return PhoneStoreWriteEffect{v.event_id, std::move(*what)};
}
std::expected<PhoneStoreWrittenEvidence, LegacyShapeError> from_legacy(LegacyWrittenEvidence v) {
  auto what = legacy_what(v.store, std::move(v.contact));
  if (!what) return std::unexpected(what.error());
  // Filled by position as well, again with three Uuid sources in a row: evidence, operation,
  // effect.
  return PhoneStoreWrittenEvidence{v.evidence_id, v.operation_id,   v.effect_id, v.observed_at,
                                   v.event_id,    std::move(*what), v.ok};
}

}  // namespace
}  // namespace kova::contracts::phone

namespace kova::json {

namespace phone = contracts::phone;
namespace codec = contracts::codec;

namespace {

// A store write in either shape: the current shape first; when it is refused
// the older shape is read, and its refusal is the one reported (so a broken
// current write reads as an older one without "store"). An older write is
// turned into the current shape.
template <class Current, class Legacy>
struct StoreWriteShapes {
  static Current read(Source& source) {
    // The value is taken whole before either attempt, because the source is consumed by reading
    // and the second attempt needs the same input from its start.
    const JsonValue value = source.take_json_value();
    try {
      ValueSource current_source(value);
      // Any ReadFailure in here leads to the second attempt, whether the shape is different or a
      // single member is bad. Other exceptions pass through to the caller.
      return decode<Current>(current_source);
    } catch (const ReadFailure&) {
      // The older shape decides.
    }
    // Begins again with a fresh reader over the same value, since the first one may have stopped
    // halfway. A failure of this decode is not caught, so it reaches the caller.
    ValueSource inner(value);
    auto current = phone::from_legacy(decode<Legacy>(inner));
    // A record can be well formed in the older shape and still be refused here, for instance when
    // its store is {"kind":"calendar"}. The dereference below depends on raise not returning.
    if (!current) raise(Error::custom(validation_message(current.error())));
    return std::move(*current);
  }
  // An older record that is read and written back therefore comes out with "what" in place of
  // "store" and "contact".
  static void write(JsonWriter& writer, const Current& value) { encode<Current>(writer, value); }
};

}  // namespace

// The target and the stored item read their one member and skip any other
// key beside the tag; the records they hold refuse unknown keys.
template <>
struct Describe<phone::PhoneCallTarget> {
  static constexpr std::string_view name = "PhoneCallTarget";
  static constexpr auto tagging = internally_tagged("kind");
  // An intercom target is just {"kind":"intercom"}; a number target adds its "number" key beside
  // the tag. The positions 0 and 1 have to follow the order of the variant.
  static constexpr auto variants = json::variants<&phone::PhoneCallTarget::v>(
      unit<0>("intercom", "Intercom"),
      struct_variant<1>("number", "Number", req<&phone::NumberTarget::number>("number")).open());
};

template <>
struct Describe<phone::PhoneCallTargetKind> {
  static constexpr std::string_view name = "PhoneCallTargetKind";
  static constexpr auto tagging = internally_tagged("kind");
  // Uses the same two tags as PhoneCallTarget, but the number variant holds nothing. This is the
  // form a call projection shows, without the number called.
  static constexpr auto variants = json::variants<&phone::PhoneCallTargetKind::v>(
      unit<0>("intercom", "Intercom"), unit<1>("number", "Number"));
};

template <>
struct Describe<phone::PhoneContact> {
  static constexpr std::string_view name = "PhoneContact";
  static constexpr auto fields = json::fields(req<&phone::PhoneContact::name>("name"),
                                              req<&phone::PhoneContact::phone>("phone"));
};

template <>
struct Describe<phone::CalendarEventPayload> {
  using E = phone::CalendarEventPayload;
  static constexpr std::string_view name = "CalendarEventPayload";
  // The title, start and all-day flag must be present. The other three are left out when unset,
  // not written as null, and that affects more than size: Plan::request_binding digests this text,
  // so writing nulls would change the binding of existing plans.
  static constexpr auto fields = json::fields(
      req<&E::title>("title"), req<&E::start>("start"),
      opt<&E::duration_min>("durationMin", skip_if_none), req<&E::all_day>("allDay"),
      opt<&E::location>("location", skip_if_none), opt<&E::notes>("notes", skip_if_none));
};

template <>
struct Describe<phone::ReminderPayload> {
  static constexpr std::string_view name = "ReminderPayload";
  // Read from a parsed value as from a buffered one: a surplus element is
  // refused by the field count.
  static constexpr bool surplus_counted = true;
  // A reminder without a due time is written with its title alone.
  static constexpr auto fields =
      json::fields(req<&phone::ReminderPayload::title>("title"),
                   opt<&phone::ReminderPayload::due>("due", skip_if_none));
};

template <>
struct Describe<phone::PhoneStoreWhat> {
  static constexpr std::string_view name = "PhoneStoreWhat";
  // The stored item's kind is its name alone, whatever it is read from.
  static constexpr auto tagging = internally_tagged_by_name("kind");
  // The calendar item is tagged "calendarEvent" here, while the store it belongs to is tagged
  // "calendar" in PhoneStore. The order of the three variants is also what store_of switches on,
  // so the positions here, the variant and that switch must change together.
  static constexpr auto variants = json::variants<&phone::PhoneStoreWhat::v>(
      struct_variant<0>("contact", "Contact", req<&phone::StoreContact::contact>("contact")).open(),
      struct_variant<1>("calendarEvent", "CalendarEvent",
                        req<&phone::StoreCalendarEvent::event>("event"))
          .open(),
      struct_variant<2>("reminder", "Reminder", req<&phone::StoreReminder::reminder>("reminder"))
          .open());
};

template <>
struct Describe<phone::PhoneStore> {
  static constexpr std::string_view name = "PhoneStore";
  static constexpr auto tagging = internally_tagged("kind");
  // Written as an object holding only its tag, such as {"kind":"contact"}. It appears in
  // projections and in the "store" member of the older write shapes.
  static constexpr auto variants = json::variants<&phone::PhoneStore::v>(
      unit<0>("contact", "Contact"), unit<1>("calendar", "Calendar"),
      unit<2>("reminder", "Reminder"));
};

// Each store write record has two shapes, the current one named "Canonical"
// and the older one "Legacy" in the texts of their errors.
template <>
struct Describe<phone::PhoneStoreWriteIntent> {
  using I = phone::PhoneStoreWriteIntent;
  // The name is the one shown in error texts, so it differs from the C++ type on purpose; all four
  // current store write records share it.
  static constexpr std::string_view name = "Canonical";
  // The intent identifier goes through the identity reader, which refuses the nil UUID; the event
  // identifier uses the plain one.
  static constexpr auto fields =
      json::fields(req<&I::intent_id, codec::deserialize_canonical_identity>("intentId"),
                   req<&I::event_id>("eventId"), req<&I::what>("what"));
};

template <>
struct Describe<phone::LegacyWriteIntent> {
  using I = phone::LegacyWriteIntent;
  static constexpr std::string_view name = "Legacy";
  // Differs from the current shape only in having "store" and "contact" where that has "what".
  // Both are required, so a current record with a broken "what" fails here for want of them.
  static constexpr auto fields = json::fields(
      req<&I::intent_id, codec::deserialize_canonical_identity>("intentId"),
      req<&I::event_id>("eventId"), req<&I::store>("store"), req<&I::contact>("contact"));
};

template <>
struct Describe<phone::PhoneStoreWritePlan> {
  using P = phone::PhoneStoreWritePlan;
  static constexpr std::string_view name = "Canonical";
  // The members common to all plans come from record_headers and only the particular ones are
  // given here, so a change to the shared header reaches the current shape, the older one and the
  // call plan together.
  static constexpr auto fields = contracts::record_headers::plan_fields<P>(
      req<&P::event_id>("eventId"), req<&P::what>("what"));
};

template <>
struct Describe<phone::LegacyWritePlan> {
  using P = phone::LegacyWritePlan;
  static constexpr std::string_view name = "Legacy";
  static constexpr auto fields = contracts::record_headers::plan_fields<P>(
      req<&P::event_id>("eventId"), req<&P::store>("store"), req<&P::contact>("contact"));
};

template <>
struct Describe<phone::PhoneStoreWriteEffect> {
  using E = phone::PhoneStoreWriteEffect;
  static constexpr std::string_view name = "Canonical";
  // No identity reader is used here, as the event identifier is the only identifier an effect of
  // this kind has.
  static constexpr auto fields = json::fields(req<&E::event_id>("eventId"), req<&E::what>("what"));
};

template <>
struct Describe<phone::LegacyWriteEffect> {
  using E = phone::LegacyWriteEffect;
  static constexpr std::string_view name = "Legacy";
  static constexpr auto fields = json::fields(req<&E::event_id>("eventId"), req<&E::store>("store"),
                                              req<&E::contact>("contact"));
};

template <>
struct Describe<phone::PhoneStoreWrittenEvidence> {
  using V = phone::PhoneStoreWrittenEvidence;
  static constexpr std::string_view name = "Canonical";
  // The common evidence members come from record_headers, as the plan's do. The ok flag is
  // required in both shapes, so it is never assumed for an older record.
  static constexpr auto fields = contracts::record_headers::evidence_fields<V>(
      req<&V::event_id>("eventId"), req<&V::what>("what"), req<&V::ok>("ok"));
};

template <>
struct Describe<phone::LegacyWrittenEvidence> {
  using V = phone::LegacyWrittenEvidence;
  static constexpr std::string_view name = "Legacy";
  static constexpr auto fields = contracts::record_headers::evidence_fields<V>(
      req<&V::event_id>("eventId"), req<&V::store>("store"), req<&V::contact>("contact"),
      req<&V::ok>("ok"));
};

template <>
struct Describe<phone::PhoneCallPlaceIntent> {
  using T = phone::PhoneCallPlaceIntent;
  static constexpr std::string_view name = "PhoneCallPlaceIntent";
  // The mission is declared with dflt where other optional members use opt, and is left out of the
  // output when unset. The intent, the plan and the effect of a call declare it the same way, so a
  // change to one calls for the others.
  static constexpr auto fields =
      json::fields(req<&T::intent_id, codec::deserialize_canonical_identity>("intentId"),
                   req<&T::target>("target"), dflt<&T::mission>("mission", skip_if_none));
};

template <>
struct Describe<phone::Intent> {
  static constexpr std::string_view name = "Intent";
  static constexpr auto tagging = internally_tagged("kind");
  // StoreWriteShapes replaces the usual reader and writer for the first alternative. Both shapes
  // are thus accepted only when the record is read through its variant; PhoneStoreWriteIntent read
  // on its own follows its own description, which knows the current shape alone.
  static constexpr auto variants = json::variants<&phone::Intent::v>(
      newtype<0, StoreWriteShapes<phone::PhoneStoreWriteIntent, phone::LegacyWriteIntent>>(
          "phoneStoreWrite", "StoreWrite"),
      newtype<1>("phoneCallPlace", "CallPlace"));
};

template <>
struct Describe<phone::PhoneCallPlacePlan> {
  using T = phone::PhoneCallPlacePlan;
  static constexpr std::string_view name = "PhoneCallPlacePlan";
  // The target is handed over in a tuple and the mission after it, because plan_fields_then takes
  // the two groups separately.
  static constexpr auto fields = contracts::record_headers::plan_fields_then<T>(
      std::tuple(req<&T::target>("target")), dflt<&T::mission>("mission", skip_if_none));
};

template <>
struct Describe<phone::Plan> {
  static constexpr std::string_view name = "Plan";
  static constexpr auto tagging = internally_tagged("kind");
  // Intent, Plan and Effect use the same two tags, so the tag does not tell which of the three a
  // text holds. The reader has to know that from the context.
  static constexpr auto variants = json::variants<&phone::Plan::v>(
      newtype<0, StoreWriteShapes<phone::PhoneStoreWritePlan, phone::LegacyWritePlan>>(
          "phoneStoreWrite", "StoreWrite"),
      newtype<1>("phoneCallPlace", "CallPlace"));
};

template <>
struct Describe<phone::PhoneCallPlaceEffect> {
  using T = phone::PhoneCallPlaceEffect;
  static constexpr std::string_view name = "PhoneCallPlaceEffect";
  static constexpr auto fields =
      json::fields(req<&T::target>("target"), dflt<&T::mission>("mission", skip_if_none));
};

template <>
struct Describe<phone::Effect> {
  static constexpr std::string_view name = "Effect";
  static constexpr auto tagging = internally_tagged("kind");
  // The store write comes first and the call second, as in Evidence below.
  // Effect::matches_evidence compares the two positions, so the lists and their variants must keep
  // the same order.
  static constexpr auto variants = json::variants<&phone::Effect::v>(
      newtype<0, StoreWriteShapes<phone::PhoneStoreWriteEffect, phone::LegacyWriteEffect>>(
          "phoneStoreWrite", "StoreWrite"),
      newtype<1>("phoneCallPlace", "CallPlace"));
};

template <>
struct Describe<phone::PhoneCallPlacedEvidence> {
  using T = phone::PhoneCallPlacedEvidence;
  static constexpr std::string_view name = "PhoneCallPlacedEvidence";
  // The mission is not part of the evidence; it carries the target, which is compared with the
  // effect, and whether the call was answered, which passes on to the projection.
  static constexpr auto fields = contracts::record_headers::evidence_fields<T>(
      req<&T::target>("target"), req<&T::answered>("answered"));
};

template <>
struct Describe<phone::Evidence> {
  static constexpr std::string_view name = "Evidence";
  static constexpr auto tagging = internally_tagged("kind");
  // The tags are in the past tense, "phoneStoreWritten" and "phoneCallPlaced", so evidence is not
  // taken for an effect.
  static constexpr auto variants = json::variants<&phone::Evidence::v>(
      newtype<0, StoreWriteShapes<phone::PhoneStoreWrittenEvidence, phone::LegacyWrittenEvidence>>(
          "phoneStoreWritten", "StoreWritten"),
      newtype<1>("phoneCallPlaced", "CallPlaced"));
};

template <>
struct Describe<phone::PhoneStoreProjection> {
  using P = phone::PhoneStoreProjection;
  static constexpr std::string_view name = "PhoneStoreProjection";
  // The store is only the kind of store, without the item written to it. The event identifier is
  // what links this view to a StoreEntity.
  static constexpr auto fields =
      json::fields(req<&P::store>("store"), req<&P::event_id>("eventId"), req<&P::ok>("ok"));
};

template <>
struct Describe<phone::PhoneCallProjection> {
  using P = phone::PhoneCallProjection;
  static constexpr std::string_view name = "PhoneCallProjection";
  static constexpr auto fields =
      json::fields(req<&P::answered>("answered"), req<&P::target_kind>("targetKind"));
};

template <>
struct Describe<phone::Projection> {
  static constexpr std::string_view name = "Projection";
  static constexpr auto tagging = internally_tagged("kind");
  // These tags are the same as those of ObservedEntity below, so again the context decides which
  // of the two is being read.
  static constexpr auto variants = json::variants<&phone::Projection::v>(
      newtype<0>("phoneStore", "Store"), newtype<1>("phoneCall", "Call"));
};

template <>
struct Describe<phone::ObservedEntity> {
  static constexpr std::string_view name = "ObservedEntity";
  static constexpr auto tagging = internally_tagged("kind");
  // The key is "event_id" here, although the other records write "eventId". As the variant is
  // open, a text using "eventId" would have that key skipped and then be refused for the missing
  // member.
  static constexpr auto variants = json::variants<&phone::ObservedEntity::v>(
      struct_variant<0>("phoneStore", "Store", req<&phone::StoreEntity::event_id>("event_id"))
          .open(),
      unit<1>("phoneCall", "Call"));
};

}  // namespace kova::json

// The older write shapes have no line here: they live in an unnamed namespace, so other source
// files cannot name them and reach them only through the variants that hold store writes.
KOVA_JSON_DECLARE(kova::contracts::phone::PhoneCallTarget);
KOVA_JSON_DECLARE(kova::contracts::phone::PhoneCallTargetKind);
KOVA_JSON_DECLARE(kova::contracts::phone::PhoneContact);
KOVA_JSON_DECLARE(kova::contracts::phone::CalendarEventPayload);
KOVA_JSON_DECLARE(kova::contracts::phone::ReminderPayload);
KOVA_JSON_DECLARE(kova::contracts::phone::PhoneStoreWhat);
KOVA_JSON_DECLARE(kova::contracts::phone::PhoneStore);
KOVA_JSON_DECLARE(kova::contracts::phone::PhoneStoreWriteIntent);
KOVA_JSON_DECLARE(kova::contracts::phone::PhoneStoreWritePlan);
KOVA_JSON_DECLARE(kova::contracts::phone::PhoneStoreWriteEffect);
KOVA_JSON_DECLARE(kova::contracts::phone::PhoneStoreWrittenEvidence);
KOVA_JSON_DECLARE(kova::contracts::phone::Intent);
KOVA_JSON_DECLARE(kova::contracts::phone::Plan);
KOVA_JSON_DECLARE(kova::contracts::phone::Effect);
KOVA_JSON_DECLARE(kova::contracts::phone::Evidence);
KOVA_JSON_DECLARE(kova::contracts::phone::Projection);
KOVA_JSON_DECLARE(kova::contracts::phone::ObservedEntity);

// The copies, moves, comparisons and construction from an alternative of
// these contracts' variants, compiled once here rather than in every file
// that copies one.
namespace kova::contracts::phone {

// Covers the ten variant types that are tagged by "kind" above; a further variant of that sort
// would need its own line.
KOVA_COMPILED_VARIANT_MEMBERS_IN(PhoneCallTarget, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(PhoneCallTargetKind, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(PhoneStoreWhat, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(PhoneStore, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Intent, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Plan, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Effect, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Evidence, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Projection, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(ObservedEntity, Kind)

}  // namespace kova::contracts::phone
