/*
 * Makes the checked values of the phone contracts and relates the records of one phone action to
 * each other. Each try_new either returns a value that has passed its rules or an error, which
 * validation_code turns into a dotted text. A plan is reduced to a request binding, a digest over
 * what was asked for. Once the action has run, its effect is matched against the evidence, and the
 * evidence yields the projection and the observed entity, both of which can be checked against
 * each other afterwards.
 */
#include "kova/contracts/phone.h"

#include <algorithm>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/contracts/json/phone.h"
#include "kova/contracts/text.h"

namespace kova::contracts::phone {

namespace unicode = base::unicode;
namespace utf8 = base::utf8;

// The last enumerator breaks out to the final return instead of returning in place, so every path
// yields a text. Without a default label, compilers can still warn when a new enumerator is not
// handled.
std::string_view validation_code(PhoneStorePayloadError error) noexcept {
  switch (error) {
    case PhoneStorePayloadError::TitleEmpty:
      return "phone.store.title_empty";
    case PhoneStorePayloadError::TitleTooLong:
      return "phone.store.title_too_long";
    case PhoneStorePayloadError::TitleNotCanonical:
      return "phone.store.title_not_canonical";
    case PhoneStorePayloadError::DateTimeEmpty:
      return "phone.store.datetime_empty";
    case PhoneStorePayloadError::DateTimeTooLong:
      return "phone.store.datetime_too_long";
    case PhoneStorePayloadError::DateTimeInvalid:
      return "phone.store.datetime_invalid";
    case PhoneStorePayloadError::DurationOutOfRange:
      return "phone.store.duration_out_of_range";
    case PhoneStorePayloadError::DetailEmpty:
      return "phone.store.detail_empty";
    case PhoneStorePayloadError::DetailTooLong:
      return "phone.store.detail_too_long";
    case PhoneStorePayloadError::DetailNotCanonical:
      break;
  }
  return "phone.store.detail_not_canonical";
}

std::string_view validation_code(PhoneContactError error) noexcept {
  switch (error) {
    case PhoneContactError::NameEmpty:
      return "phone.contact.name_empty";
    case PhoneContactError::NameTooLong:
      return "phone.contact.name_too_long";
    case PhoneContactError::NameNotCanonical:
      return "phone.contact.name_not_canonical";
    case PhoneContactError::PhoneInvalid:
      break;
  }
  return "phone.contact.phone_invalid";
}

// The argument serves only to choose the overload, as this error type has a single text.
std::string_view validation_code(LegacyShapeError /*error*/) noexcept {
  return "phone.store.legacy_shape_is_contact_only";
}

// The title kept is the string canonical_task_title hands back, not the argument itself. Its three
// kinds of failure map one to one to the title errors.
std::expected<PhoneStoreTitle, PhoneStorePayloadError> PhoneStoreTitle::try_new(std::string text) {
  auto title = canonical_task_title(std::move(text));
  if (title) return PhoneStoreTitle(std::move(*title));
  switch (title.error().kind) {
    case TextError::Kind::Empty:
      return std::unexpected(PhoneStorePayloadError::TitleEmpty);
    case TextError::Kind::TooLong:
      return std::unexpected(PhoneStorePayloadError::TitleTooLong);
    case TextError::Kind::NotCanonical:
      break;
  }
  return std::unexpected(PhoneStorePayloadError::TitleNotCanonical);
}

std::expected<PhoneStoreDateTime, PhoneStorePayloadError> PhoneStoreDateTime::try_new(
    std::string text) {
  // Counted first: a blank text of 40 characters is too long, not empty.
  if (utf8::count_up_to(text, kStoreDateTimeMaxChars) > kStoreDateTimeMaxChars) {
    return std::unexpected(PhoneStorePayloadError::DateTimeTooLong);
  }
  auto held = canonical_store_datetime(std::move(text));
  if (held) return PhoneStoreDateTime(std::move(*held));
  // TooLong is mapped here as well, although the count above has already caught long input, so
  // that each error of canonical_store_datetime keeps its own meaning.
  switch (held.error()) {
    case StoreDateTimeError::Empty:
      return std::unexpected(PhoneStorePayloadError::DateTimeEmpty);
    case StoreDateTimeError::TooLong:
      return std::unexpected(PhoneStorePayloadError::DateTimeTooLong);
    case StoreDateTimeError::Invalid:
      break;
  }
  return std::unexpected(PhoneStorePayloadError::DateTimeInvalid);
}

std::expected<PhoneStoreDetail, PhoneStorePayloadError> PhoneStoreDetail::try_new(
    std::string text) {
  // Length is tested first, so a detail that is both too long and untrimmed reports DetailTooLong.
  // The limit counts characters, not bytes.
  if (utf8::count_up_to(text, kStoreDetailMaxChars) > kStoreDetailMaxChars) {
    return std::unexpected(PhoneStorePayloadError::DetailTooLong);
  }
  if (text.empty()) return std::unexpected(PhoneStorePayloadError::DetailEmpty);
  // A detail is refused, not trimmed: the text is stored exactly as given. A single space is
  // therefore not canonical, as opposed to empty.
  if (!unicode::is_trimmed(text) || unicode::contains_control(text)) {
    return std::unexpected(PhoneStorePayloadError::DetailNotCanonical);
  }
  return PhoneStoreDetail(std::move(text));
}

std::expected<PhoneContactName, PhoneContactError> PhoneContactName::try_new(std::string text) {
  if (utf8::count_up_to(text, kContactNameMaxChars) > kContactNameMaxChars) {
    return std::unexpected(PhoneContactError::NameTooLong);
  }
  if (text.empty()) return std::unexpected(PhoneContactError::NameEmpty);
  // Names share the canonical rule of task titles, but through the yes-or-no test, so an accepted
  // name is kept unchanged.
  if (!is_canonical_task_title(text)) return std::unexpected(PhoneContactError::NameNotCanonical);
  return PhoneContactName(std::move(text));
}

std::expected<PhoneNumber, PhoneContactError> PhoneNumber::try_new(std::string text) {
  // Any byte of a multi-byte character fails this test, so accepted text is plain ASCII. The test
  // is true for an empty text, which is why emptiness is checked separately below. A second plus
  // sign is refused too, as in "+1+2", and each of these failures gives the same error.
  const bool allowed = std::ranges::all_of(text, [](char c) {
    return (c >= '0' && c <= '9') || c == ' ' || c == '(' || c == ')' || c == '+' || c == '-';
  });
  // Every allowed character is one byte, so bytes count characters here.
  if (!allowed || text.empty() || text.size() > kPhoneNumberMaxChars ||
      std::ranges::count(text, '+') > 1 || !is_canonical_task_title(text)) {
    return std::unexpected(PhoneContactError::PhoneInvalid);
  }
  return PhoneNumber(std::move(text));
}

std::expected<PhoneStoreDuration, PhoneStorePayloadError> PhoneStoreDuration::try_new(
    std::uint16_t minutes) {
  // Zero is refused although the type allows it; 1 and kMaxDurationMinutes are both accepted.
  if (minutes < 1 || minutes > kMaxDurationMinutes) {
    return std::unexpected(PhoneStorePayloadError::DurationOutOfRange);
  }
  return PhoneStoreDuration(minutes);
}

PhoneStore store_of(const PhoneStoreWhat& what) noexcept {
  // Relies on the order of the alternatives in PhoneStoreWhat: contact 0, calendar event 1,
  // reminder 2. Inserting or moving one there would give the wrong store here without a compile
  // error.
  switch (what.v.index()) {
    case 0:
      return PhoneStore{ContactStore{}};
    case 1:
      return PhoneStore{CalendarStore{}};
    default:
      return PhoneStore{ReminderStore{}};
  }
}

std::expected<PhoneStoreWhat, LegacyShapeError> legacy_what(PhoneStore store,
                                                            PhoneContact contact) {
  // The older shape has room for a contact only, so a calendar or reminder store has nothing to be
  // turned into.
  if (!std::holds_alternative<ContactStore>(store.v)) {
    return std::unexpected(LegacyShapeError::ContactOnly);
  }
  return PhoneStoreWhat{StoreContact{std::move(contact)}};
}

bool Effect::matches_evidence(const Evidence& evidence) const noexcept {
  // Comparing positions works because Effect and Evidence list the store write first and the call
  // second. If one were reordered alone, a std::get below could meet the wrong alternative and
  // throw, which ends the program in a noexcept function.
  if (v.index() != evidence.v.index()) return false;
  if (const auto* call = std::get_if<PhoneCallPlaceEffect>(&v)) {
    // Only the target decides. A call that was not answered still matches, because the evidence
    // speaks of the call being placed.
    return call->target == std::get<PhoneCallPlacedEvidence>(evidence.v).target;
  }
  const auto& write = std::get<PhoneStoreWriteEffect>(v);
  // The ok flag of the evidence takes no part in the match, so a write reported as not ok still
  // belongs to its effect.
  const auto& written = std::get<PhoneStoreWrittenEvidence>(evidence.v);
  // Every member of a record takes part, so the records compare whole.
  return write.event_id == written.event_id && write.what == written.what;
}

Projection projection(const Evidence& evidence) {
  if (const auto* call = std::get_if<PhoneCallPlacedEvidence>(&evidence.v)) {
    // Starts as an intercom and is replaced for a number target. The number itself is dropped
    // here, so the projection tells the kind of target but not whom it reached.
    PhoneCallTargetKind kind{Intercom{}};
    if (std::holds_alternative<NumberTarget>(call->target.v)) kind.v = NumberKind{};
    return Projection{PhoneCallProjection{call->answered, kind}};
  }
  const auto& written = std::get<PhoneStoreWrittenEvidence>(evidence.v);
  // store_of reduces the stored item to the kind of its store, which leaves the contact, event or
  // reminder details out of the projection.
  return Projection{PhoneStoreProjection{store_of(written.what), written.event_id, written.ok}};
}

ObservedEntity Evidence::observed_entity() const {
  if (const auto* written = std::get_if<PhoneStoreWrittenEvidence>(&v)) {
    return ObservedEntity{StoreEntity{written->event_id}};
  }
  return ObservedEntity{CallEntity{}};
}

bool Evidence::matches_projection(const Projection& projection) const noexcept {
  if (const auto* call = std::get_if<PhoneCallPlacedEvidence>(&v)) {
    const auto* view = std::get_if<PhoneCallProjection>(&projection.v);
    if (view == nullptr || view->answered != call->answered) return false;
    // Equal answers mean both are numbers or neither is; with two alternatives on each side,
    // neither means both are intercoms.
    return std::holds_alternative<NumberKind>(view->target_kind.v) ==
           std::holds_alternative<NumberTarget>(call->target.v);
  }
  const auto& written = std::get<PhoneStoreWrittenEvidence>(v);
  const auto* view = std::get_if<PhoneStoreProjection>(&projection.v);
  // A projection of a call gives a null view here and so never matches a store write.
  return view != nullptr && view->event_id == written.event_id && view->ok == written.ok;
}

bool Projection::contains_observed_entity(const ObservedEntity& entity) const noexcept {
  if (std::holds_alternative<PhoneCallProjection>(v)) {
    // A call entity carries no identifier, so any call entity fits any call projection. A store
    // entity must have the same event identifier.
    return std::holds_alternative<CallEntity>(entity.v);
  }
  const auto* store = std::get_if<StoreEntity>(&entity.v);
  return store != nullptr && store->event_id == std::get<PhoneStoreProjection>(v).event_id;
}

// The leading text, the fields, their order and the timestamp form all feed the digest, so
// changing any of them changes the binding of an unchanged plan. The operation and plan
// identifiers are left out: two plans that differ only in those get the same binding. The
// differing leading texts keep store writes and calls apart.
RequestBinding Plan::request_binding() const {
  if (const auto* write = std::get_if<PhoneStoreWritePlan>(&v)) {
    FieldDigest digest("kova.phone.store.write.request-binding.v1");
    digest.add_uuid(write->intent_id);
    digest.add_uuid(write->event_id);
    // The digest covers the JSON text of the item, which makes the keys, their order and the
    // omission of absent members in its JSON description part of the binding.
    digest.add_text(json::to_json(write->what));
    digest.add_time(write->planned_at, TimestampForm::Millis);
    return std::move(digest).finish();
  }
  const auto& call = std::get<PhoneCallPlacePlan>(v);
  FieldDigest digest("kova.phone.call.place.request-binding.v1");
  digest.add_uuid(call.intent_id);
  digest.add_text(json::to_json(call.target));
  digest.add_time(call.planned_at, TimestampForm::Millis);
  // A call without a mission adds nothing at all, not even an empty mark. With one, the marker
  // text goes in ahead of the mission.
  if (call.mission) {
    digest.add_text("assistant-mission.v1");
    digest.add_text(call.mission->str());
  }
  return std::move(digest).finish();
}

}  // namespace kova::contracts::phone
