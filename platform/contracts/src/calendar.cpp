/*
 * Holds the rules that tie a calendar change together from plan to observed result. A plan is
 * reduced to a request binding, an effect is compared with the evidence reported for it, and
 * evidence is compared with the stored projection. Each step dispatches on the variant held, where
 * position 0 is the save and position 1 the removal.
 */
#include "kova/contracts/calendar.h"

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/contracts/json/calendar.h"
#include "record_access.h"

namespace kova::contracts::calendar {
namespace {

bool matches(const SaveEventEffect& f, const Evidence& evidence) {
  // Evidence of a removal yields null here and so can never confirm a save.
  const auto* e = std::get_if<EventSavedEvidence>(&evidence.v);
  if (e == nullptr || !e->accepted_by_store) return false;
  // A new event: the store chose the uid.
  return f.event.uid.empty() || e->uid.str() == f.event.uid;
}

// The occurrence and span must agree as well as the uid, so removing one occurrence does not
// confirm the removal of another or of all future ones.
bool matches(const RemoveEventEffect& f, const Evidence& evidence) {
  const auto* e = std::get_if<EventRemovedEvidence>(&evidence.v);
  return e != nullptr && e->accepted_by_store && e->uid == f.uid && e->occurrence == f.occurrence &&
         e->span == f.span;
}

RequestBinding binding(const SaveEventPlan& p) {
  // The label and the order of the fields below both feed the digest, so changing either gives a
  // different binding for the same plan.
  FieldDigest d("kova.calendar.event.save.request-binding.v1");
  d.add_uuid(p.intent_id);
  // The event enters as its JSON text, so a change to the keys CalendarEvent writes also changes
  // this binding.
  d.add_text(json::to_json(p.event));
  d.add_text(binding_text(p.span));
  d.add_time(p.planned_at, TimestampForm::Millis);
  return std::move(d).finish();
}

RequestBinding binding(const RemoveEventPlan& p) {
  FieldDigest d("kova.calendar.event.remove.request-binding.v1");
  d.add_uuid(p.intent_id);
  d.add_text(p.uid.str());
  if (p.occurrence) {
    d.add_time(*p.occurrence, TimestampForm::Millis);
  } else {
    // An absent occurrence still fills its place with an empty text.
    d.add_text("");
  }
  d.add_text(binding_text(p.span));
  d.add_time(p.planned_at, TimestampForm::Millis);
  return std::move(d).finish();
}

}  // namespace

std::string_view validation_code(EventUidError) noexcept {
  return "calendar.event_uid.not_canonical";
}

std::expected<EventUid, EventUidError> EventUid::try_new(std::string text) {
  if (text.empty() || base::utf8::count_up_to(text, kEventUidMaxChars) > kEventUidMaxChars ||
      base::unicode::contains_control(text)) {
    return std::unexpected(EventUidError::NotCanonical);
  }
  return EventUid(std::move(text));
}

std::string_view binding_text(EventSpan span) noexcept {
  // These spellings go into the removal digest and are separate from the JSON names, which begin
  // in lower case.
  return span == EventSpan::FutureEvents ? "FutureEvents" : "ThisEvent";
}

KOVA_INTENT_ACCESSORS(Intent, record_access::on_record);

KOVA_PLAN_ACCESSORS(Plan, record_access::on_record);

RequestBinding Plan::request_binding() const {
  return std::visit([](const auto& plan) { return binding(plan); }, v);
}

Capability Effect::capability() const noexcept {
  return v.index() == 0 ? Capability::CalendarEventSave : Capability::CalendarEventRemove;
}

bool Effect::matches_evidence(const Evidence& evidence) const {
  return std::visit([&](const auto& effect) { return matches(effect, evidence); }, v);
}

bool Projection::contains_observed_entity(ObservedEntity entity) const {
  return std::get<CalendarEventProjection>(v).uid == entity.uid();
}

KOVA_EVIDENCE_ACCESSORS(Evidence, record_access::on_record);
const EventUid& Evidence::uid() const noexcept {
  return std::visit([](const auto& e) -> const EventUid& { return e.uid; }, v);
}

bool Evidence::matches_projection(const Projection& projection) const {
  const CalendarEventProjection& p = std::get<CalendarEventProjection>(projection.v);
  // A save expects the event to be present and a removal expects it gone; the uid must agree in
  // both cases.
  const bool saved = v.index() == 0;
  return p.uid == uid() && p.present == saved;
}

ObservedEntity Evidence::observed_entity() const {
  return ObservedEntity{uid()};
}

}  // namespace kova::contracts::calendar
