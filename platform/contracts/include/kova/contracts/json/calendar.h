// JSON forms of the calendar contracts, the event writer included.
//
// The domain enums are written with the variant's fields beside the tag:
//   {"kind":"calendarEventRemove","intentId":...,"uid":...,"occurrence":null,"span":"thisEvent"}
// and the observed entity as {"kind":"calendarEvent","id":<uid>}. A
// CalendarEvent is written with "uid", "title", "start", "end", "allDay",
// "location" always, the other keys only when they hold something; reading,
// "notes", "alarms" and "readOnly" refuse null. A uid that must be canonical
// and is not gives "calendar.event_uid.not_canonical"; the uid inside an
// event is plain text.
//
//   std::string text = kova::json::to_json(event);   // what the save binding binds
#pragma once

#include "kova/contracts/calendar.h"
#include "kova/contracts/json/scalar_codecs.h"
#include "kova/json/api.h"

template <>
struct kova::json::Codec<kova::contracts::calendar::EventUid>
    : kova::contracts::codec::ValidatedText<kova::contracts::calendar::EventUid> {};

KOVA_JSON_EXTERN(kova::contracts::calendar::EventSpan);
KOVA_JSON_EXTERN(kova::contracts::calendar::RecurrenceFrequency);
KOVA_JSON_EXTERN(kova::contracts::calendar::EventAvailability);
KOVA_JSON_EXTERN(kova::contracts::calendar::Recurrence);
KOVA_JSON_EXTERN(kova::contracts::calendar::CalendarEvent);
KOVA_JSON_EXTERN(kova::contracts::calendar::SaveEventIntent);
KOVA_JSON_EXTERN(kova::contracts::calendar::RemoveEventIntent);
KOVA_JSON_EXTERN(kova::contracts::calendar::Intent);
KOVA_JSON_EXTERN(kova::contracts::calendar::SaveEventPlan);
KOVA_JSON_EXTERN(kova::contracts::calendar::RemoveEventPlan);
KOVA_JSON_EXTERN(kova::contracts::calendar::Plan);
KOVA_JSON_EXTERN(kova::contracts::calendar::SaveEventEffect);
KOVA_JSON_EXTERN(kova::contracts::calendar::RemoveEventEffect);
KOVA_JSON_EXTERN(kova::contracts::calendar::Effect);
KOVA_JSON_EXTERN(kova::contracts::calendar::EventSavedEvidence);
KOVA_JSON_EXTERN(kova::contracts::calendar::EventRemovedEvidence);
KOVA_JSON_EXTERN(kova::contracts::calendar::Evidence);
KOVA_JSON_EXTERN(kova::contracts::calendar::CalendarEventProjection);
KOVA_JSON_EXTERN(kova::contracts::calendar::Projection);
KOVA_JSON_EXTERN(kova::contracts::calendar::ObservedEntity);
