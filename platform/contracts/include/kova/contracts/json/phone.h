// JSON forms of the phone contracts: {"kind", fields...} in every role; the
// call target, target kind, store kind and record to write are tagged by
// "kind" the same way. Absent optional members are left out ("durationMin",
// "location", "notes", "due", "mission"). Store writes are also read in their
// older shape, "store" and "contact" in place of "what", for contacts only
// ("phone.store.legacy_shape_is_contact_only" otherwise).
//
//   auto plan = kova::json::from_text<kova::contracts::phone::Plan>(text);
#pragma once

#include <cstdint>
#include <string>

#include "kova/contracts/phone.h"
#include "kova/json/api.h"
#include "kova/json/codecs.h"

namespace kova::json {

// The phone's texts and duration read as their base form, then their rule;
// a refusal is the rule's code ("phone.store.title_empty").
template <>
struct Codec<contracts::phone::PhoneStoreTitle>
    : Validated<contracts::phone::PhoneStoreTitle, std::string,
                &contracts::phone::PhoneStoreTitle::str> {};
template <>
struct Codec<contracts::phone::PhoneStoreDateTime>
    : Validated<contracts::phone::PhoneStoreDateTime, std::string,
                &contracts::phone::PhoneStoreDateTime::str> {};
template <>
struct Codec<contracts::phone::PhoneStoreDetail>
    : Validated<contracts::phone::PhoneStoreDetail, std::string,
                &contracts::phone::PhoneStoreDetail::str> {};
template <>
struct Codec<contracts::phone::PhoneContactName>
    : Validated<contracts::phone::PhoneContactName, std::string,
                &contracts::phone::PhoneContactName::str> {};
template <>
struct Codec<contracts::phone::PhoneNumber>
    : Validated<contracts::phone::PhoneNumber, std::string, &contracts::phone::PhoneNumber::str> {};
template <>
struct Codec<contracts::phone::PhoneStoreDuration>
    : Validated<contracts::phone::PhoneStoreDuration, std::uint16_t,
                &contracts::phone::PhoneStoreDuration::minutes> {};

}  // namespace kova::json

KOVA_JSON_EXTERN(kova::contracts::phone::PhoneCallTarget);
KOVA_JSON_EXTERN(kova::contracts::phone::PhoneCallTargetKind);
KOVA_JSON_EXTERN(kova::contracts::phone::PhoneContact);
KOVA_JSON_EXTERN(kova::contracts::phone::CalendarEventPayload);
KOVA_JSON_EXTERN(kova::contracts::phone::ReminderPayload);
KOVA_JSON_EXTERN(kova::contracts::phone::PhoneStoreWhat);
KOVA_JSON_EXTERN(kova::contracts::phone::PhoneStore);
KOVA_JSON_EXTERN(kova::contracts::phone::PhoneStoreWriteIntent);
KOVA_JSON_EXTERN(kova::contracts::phone::PhoneStoreWritePlan);
KOVA_JSON_EXTERN(kova::contracts::phone::PhoneStoreWriteEffect);
KOVA_JSON_EXTERN(kova::contracts::phone::PhoneStoreWrittenEvidence);
KOVA_JSON_EXTERN(kova::contracts::phone::Intent);
KOVA_JSON_EXTERN(kova::contracts::phone::Plan);
KOVA_JSON_EXTERN(kova::contracts::phone::Effect);
KOVA_JSON_EXTERN(kova::contracts::phone::Evidence);
KOVA_JSON_EXTERN(kova::contracts::phone::Projection);
KOVA_JSON_EXTERN(kova::contracts::phone::ObservedEntity);
