// Phone contracts: placing a call through the user's phone (to its intercom
// or to a number) and writing a record into the phone's own stores (a
// contact, a calendar event or a reminder).
//
// Every text the phone receives is held exactly as written: the rules only
// accept or refuse, they never trim or reformat. Store-write values written
// before "what" existed carry "store" and "contact" in its place; readers
// accept that older shape for contacts (legacy_what), writers write only the
// current one.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kova/base/compiled_variant.h"
#include "kova/contracts/capability.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/record_shapes.h"
#include "kova/contracts/request_binding.h"
#include "kova/contracts/timestamp.h"
#include "kova/contracts/validated_text.h"

namespace kova::contracts::phone {

// In this order.
enum class PhoneStorePayloadError : std::uint8_t {
  TitleEmpty,          // "phone.store.title_empty"
  TitleTooLong,        // "phone.store.title_too_long"
  TitleNotCanonical,   // "phone.store.title_not_canonical"
  DateTimeEmpty,       // "phone.store.datetime_empty"
  DateTimeTooLong,     // "phone.store.datetime_too_long"
  DateTimeInvalid,     // "phone.store.datetime_invalid"
  DurationOutOfRange,  // "phone.store.duration_out_of_range"
  DetailEmpty,         // "phone.store.detail_empty"
  DetailTooLong,       // "phone.store.detail_too_long"
  DetailNotCanonical,  // "phone.store.detail_not_canonical"
};

// In this order.
enum class PhoneContactError : std::uint8_t {
  NameEmpty,         // "phone.contact.name_empty"
  NameTooLong,       // "phone.contact.name_too_long"
  NameNotCanonical,  // "phone.contact.name_not_canonical"
  PhoneInvalid,      // "phone.contact.phone_invalid"
};

enum class LegacyShapeError : std::uint8_t {
  ContactOnly,  // "phone.store.legacy_shape_is_contact_only"
};

[[nodiscard]] std::string_view validation_code(PhoneStorePayloadError error) noexcept;
[[nodiscard]] std::string_view validation_code(PhoneContactError error) noexcept;
[[nodiscard]] std::string_view validation_code(LegacyShapeError error) noexcept;

inline constexpr std::uint32_t kStoreTitleMaxChars = 300;
inline constexpr std::uint32_t kStoreDateTimeMaxChars = 32;
inline constexpr std::uint32_t kStoreDetailMaxChars = 200;
inline constexpr std::uint32_t kContactNameMaxChars = 100;
inline constexpr std::uint32_t kPhoneNumberMaxChars = 32;
inline constexpr std::uint16_t kMaxDurationMinutes = 1440;

// Declares a text held exactly as accepted: made only by try_new.

// 1 to 300 characters, neither the first nor the last white space (the task
// title rule): the title of an event or reminder, and a call's mission.
KOVA_VALIDATED_TEXT(PhoneStoreTitle, PhoneStorePayloadError);
// 1 to 32 characters of strict RFC 3339 date and time with any offset.
KOVA_VALIDATED_TEXT(PhoneStoreDateTime, PhoneStorePayloadError);
// 1 to 200 characters, trimmed, no control character (tab included).
KOVA_VALIDATED_TEXT(PhoneStoreDetail, PhoneStorePayloadError);
// At most 100 characters and the task title rule.
KOVA_VALIDATED_TEXT(PhoneContactName, PhoneContactError);
// 1 to 32 of the digits, " ", "(", ")", "+" and "-", at most one "+", and no
// blank at either end.
KOVA_VALIDATED_TEXT(PhoneNumber, PhoneContactError);

// Minutes, 1 to 1440.
class PhoneStoreDuration {
 public:
  [[nodiscard]] static std::expected<PhoneStoreDuration, PhoneStorePayloadError> try_new(
      std::uint16_t minutes);
  [[nodiscard]] std::uint16_t minutes() const noexcept { return minutes_; }
  friend bool operator==(const PhoneStoreDuration&, const PhoneStoreDuration&) = default;

 private:
  explicit PhoneStoreDuration(std::uint16_t minutes) noexcept : minutes_(minutes) {}
  std::uint16_t minutes_;
};

struct Intercom {
  friend bool operator==(const Intercom&, const Intercom&) = default;
};
struct NumberTarget {
  PhoneNumber number;
  friend bool operator==(const NumberTarget&, const NumberTarget&) = default;
};

// {"kind": "intercom"} or {"kind": "number", "number"}.
struct PhoneCallTarget {
  KOVA_COMPILED_VARIANT(Kind, Intercom, NumberTarget);
  Kind v;
  friend bool operator==(const PhoneCallTarget&, const PhoneCallTarget&) = default;
};

struct NumberKind {
  friend bool operator==(const NumberKind&, const NumberKind&) = default;
};

// {"kind": "intercom"} or {"kind": "number"}.
struct PhoneCallTargetKind {
  KOVA_COMPILED_VARIANT(Kind, Intercom, NumberKind);
  Kind v;
  friend bool operator==(const PhoneCallTargetKind&, const PhoneCallTargetKind&) = default;
};

struct PhoneContact {
  PhoneContactName name;
  PhoneNumber phone;
  friend bool operator==(const PhoneContact&, const PhoneContact&) = default;
};

struct CalendarEventPayload {
  PhoneStoreTitle title;
  PhoneStoreDateTime start;
  std::optional<PhoneStoreDuration> duration_min;
  bool all_day;
  std::optional<PhoneStoreDetail> location;
  std::optional<PhoneStoreDetail> notes;
  friend bool operator==(const CalendarEventPayload&, const CalendarEventPayload&) = default;
};

struct ReminderPayload {
  PhoneStoreTitle title;
  std::optional<PhoneStoreDateTime> due;
  friend bool operator==(const ReminderPayload&, const ReminderPayload&) = default;
};

struct StoreContact {
  PhoneContact contact;
  friend bool operator==(const StoreContact&, const StoreContact&) = default;
};
struct StoreCalendarEvent {
  CalendarEventPayload event;
  friend bool operator==(const StoreCalendarEvent&, const StoreCalendarEvent&) = default;
};
struct StoreReminder {
  ReminderPayload reminder;
  friend bool operator==(const StoreReminder&, const StoreReminder&) = default;
};

// The record to write: contact, calendar event, reminder.
struct PhoneStoreWhat {
  KOVA_COMPILED_VARIANT(Kind, StoreContact, StoreCalendarEvent, StoreReminder);
  Kind v;
  friend bool operator==(const PhoneStoreWhat&, const PhoneStoreWhat&) = default;
};

struct ContactStore {
  friend bool operator==(const ContactStore&, const ContactStore&) = default;
};
struct CalendarStore {
  friend bool operator==(const CalendarStore&, const CalendarStore&) = default;
};
struct ReminderStore {
  friend bool operator==(const ReminderStore&, const ReminderStore&) = default;
};

// The kind of store written: contact, calendar, reminder.
struct PhoneStore {
  KOVA_COMPILED_VARIANT(Kind, ContactStore, CalendarStore, ReminderStore);
  Kind v;
  friend bool operator==(const PhoneStore&, const PhoneStore&) = default;
};

// The store a record is written to.
[[nodiscard]] PhoneStore store_of(const PhoneStoreWhat& what) noexcept;

// The older shape's store kind and contact as a "what": only contacts.
[[nodiscard]] std::expected<PhoneStoreWhat, LegacyShapeError> legacy_what(PhoneStore store,
                                                                          PhoneContact contact);

struct PhoneStoreWriteIntent {
  Uuid intent_id;
  Uuid event_id;
  PhoneStoreWhat what;
  friend bool operator==(const PhoneStoreWriteIntent&, const PhoneStoreWriteIntent&) = default;
};

struct PhoneCallPlaceIntent {
  Uuid intent_id;
  PhoneCallTarget target;
  std::optional<PhoneStoreTitle> mission;
  friend bool operator==(const PhoneCallPlaceIntent&, const PhoneCallPlaceIntent&) = default;
};

KOVA_CONTRACT_PLAN(PhoneStoreWritePlan, Uuid event_id; PhoneStoreWhat what;);

// The mission follows plannedAt in the plan's form.
KOVA_CONTRACT_PLAN_THEN(PhoneCallPlacePlan, (PhoneCallTarget target;),
                        std::optional<PhoneStoreTitle> mission;);

struct PhoneStoreWriteEffect {
  Uuid event_id;
  PhoneStoreWhat what;
  friend bool operator==(const PhoneStoreWriteEffect&, const PhoneStoreWriteEffect&) = default;
};

struct PhoneCallPlaceEffect {
  PhoneCallTarget target;
  std::optional<PhoneStoreTitle> mission;
  friend bool operator==(const PhoneCallPlaceEffect&, const PhoneCallPlaceEffect&) = default;
};

KOVA_CONTRACT_EVIDENCE(PhoneStoreWrittenEvidence,
                       Uuid event_id;
                       PhoneStoreWhat what; bool ok;  // the phone reported the record written
);

KOVA_CONTRACT_EVIDENCE(PhoneCallPlacedEvidence, PhoneCallTarget target; bool answered;);

struct PhoneStoreProjection {
  PhoneStore store;
  Uuid event_id;
  bool ok;
  friend bool operator==(const PhoneStoreProjection&, const PhoneStoreProjection&) = default;
};

struct PhoneCallProjection {
  bool answered;
  PhoneCallTargetKind target_kind;
  friend bool operator==(const PhoneCallProjection&, const PhoneCallProjection&) = default;
};

struct StoreEntity {
  Uuid event_id;
  friend bool operator==(const StoreEntity&, const StoreEntity&) = default;
};
struct CallEntity {
  friend bool operator==(const CallEntity&, const CallEntity&) = default;
};

// Store first, call second, in every role.
struct Intent {
  KOVA_COMPILED_VARIANT(Kind, PhoneStoreWriteIntent, PhoneCallPlaceIntent);
  Kind v;
  friend bool operator==(const Intent&, const Intent&) = default;
};
struct Plan {
  KOVA_COMPILED_VARIANT(Kind, PhoneStoreWritePlan, PhoneCallPlacePlan);
  Kind v;
  // Store write: "kova.phone.store.write.request-binding.v1", intentId,
  // eventId, "what" as JSON text, plannedAt. Call: "kova.phone.call.place.
  // request-binding.v1", intentId, "target" as JSON text, plannedAt, and with a
  // mission "assistant-mission.v1" and its text.
  [[nodiscard]] RequestBinding request_binding() const;
  friend bool operator==(const Plan&, const Plan&) = default;
};
struct Evidence;
struct Effect {
  KOVA_COMPILED_VARIANT(Kind, PhoneStoreWriteEffect, PhoneCallPlaceEffect);
  Kind v;
  // Same variant; a call by its target, a store write by event and record.
  // "mission", "answered" and "ok" take no part.
  [[nodiscard]] bool matches_evidence(const Evidence& evidence) const noexcept;
  friend bool operator==(const Effect&, const Effect&) = default;
};
struct Projection;
struct ObservedEntity;
struct Evidence {
  KOVA_COMPILED_VARIANT(Kind, PhoneStoreWrittenEvidence, PhoneCallPlacedEvidence);
  Kind v;
  [[nodiscard]] ObservedEntity observed_entity() const;
  [[nodiscard]] bool matches_projection(const Projection& projection) const noexcept;
  friend bool operator==(const Evidence&, const Evidence&) = default;
};
struct Projection {
  KOVA_COMPILED_VARIANT(Kind, PhoneStoreProjection, PhoneCallProjection);
  Kind v;
  [[nodiscard]] bool contains_observed_entity(const ObservedEntity& entity) const noexcept;
  friend bool operator==(const Projection&, const Projection&) = default;
};
// {"kind": "phoneStore", "event_id"} or {"kind": "phoneCall"}.
struct ObservedEntity {
  KOVA_COMPILED_VARIANT(Kind, StoreEntity, CallEntity);
  Kind v;
  friend bool operator==(const ObservedEntity&, const ObservedEntity&) = default;
};

[[nodiscard]] Projection projection(const Evidence& evidence);

}  // namespace kova::contracts::phone
