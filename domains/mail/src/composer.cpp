/*
 * Turns typed field values into an intent to save a letter as a draft. The steps are ordered:
 * fill() stores text, recipient_intent() settles which person the recipient is, and only then can
 * intent() give a result. The link between them is recipient_person_, which a later fill() clears.
 * Ids are taken or derived from the draft's own id, so repeating a step asks for the same records.
 */
#include "kova/mail/composer.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "kova/base/unicode.h"
#include "kova/core/text.h"

namespace kova::mail::composer {
namespace {

namespace c = kova::contracts;

// The order is tied to the slots array in fill(), which pairs name and member by index.
constexpr std::string_view kFields[] = {"recipient", "subject", "body"};

}  // namespace

std::string field_id(const c::Uuid& id, std::string_view field) {
  std::string out = "draft.";
  out += id.to_string();
  out += '.';
  out += field;
  return out;
}

bool Draft::fill(std::string_view field, std::string_view value) {
  std::string* slots[] = {&recipient_, &subject_, &body_};
  for (std::size_t i = 0; i < std::size(kFields); ++i) {
    if (field == field_id(id_, kFields[i])) {
      *slots[i] = std::string(base::unicode::trim(value));
      // Editing the subject or body clears this too, so recipient_intent() has to run again before
      // intent() gives anything.
      recipient_person_.reset();
      return true;
    }
  }
  return false;
}

bool Draft::valid() const {
  return cm::DisplayName::try_new(recipient_).has_value() &&
         cm::DraftSubject::try_new(subject_).has_value() &&
         cm::DraftBody::try_new(body_).has_value();
}

std::expected<std::optional<cm::CreatePersonRecordIntent>, types::CoreError>
Draft::recipient_intent(std::span<const cm::PersonRecordProjection> named) {
  const std::string_view wanted = base::unicode::trim(recipient_);
  std::vector<const cm::PersonRecordProjection*> matches;
  for (const cm::PersonRecordProjection& person : named) {
    if (person.display_name.str() == wanted) matches.push_back(&person);
  }
  if (matches.size() == 1) {
    recipient_person_ = matches.front()->person_id;
    return std::optional<cm::CreatePersonRecordIntent>();
  }
  if (matches.size() > 1) return std::unexpected(types::CoreError::plan_invariant());
  // Version 5 ids are computed from a parent id and a name. The draft id gives the intent id, and
  // that gives the person id below, so a retry names the same person instead of a second one.
  const c::Uuid intent_id = c::Uuid::new_v5(id_, "recipient");
  auto name = cm::DisplayName::try_new(std::string(wanted));
  if (!name) return std::unexpected(types::CoreError::plan_invariant());
  recipient_person_ = c::PersonId(c::Uuid::new_v5(intent_id, "person"));
  return std::optional(
      cm::CreatePersonRecordIntent{.intent_id = intent_id, .display_name = std::move(*name)});
}

std::optional<cm::CreateCommunicationDraftIntent> Draft::intent() const {
  // A nil id counts as unresolved.
  if (!recipient_person_ || recipient_person_->uuid().is_nil()) return std::nullopt;
  auto subject = cm::DraftSubject::try_new(subject_);
  auto body = cm::DraftBody::try_new(body_);
  auto recipients = cm::PersonIdList::try_new({*recipient_person_});
  if (!subject || !body || !recipients) return std::nullopt;
  return cm::CreateCommunicationDraftIntent{.intent_id = id_,
                                            .channel = cm::CommunicationChannel::Email,
                                            .recipient_person_ids = std::move(*recipients),
                                            .subject = std::move(*subject),
                                            .body = std::move(*body)};
}

wire::NodeView Draft::object(std::string line, wire::Mark mark) const {
  wire::NodeView view;
  view.kind = wire::NodeView::Kind::Object;
  view.caption = recipient_;
  view.name = subject_.empty() ? std::string(kUntitled) : subject_;
  view.body = types::Body{body_};
  view.line = wire::Line{.text = std::move(line), .mark = mark};
  return view;
}

bool requested(std::string_view text) {
  // Spaces go before punctuation, and only once: " напиши письмо! " matches, while "напиши письмо
  // !" keeps an inner trailing space and does not.
  const std::string_view asked = core::trim_end_chars(base::unicode::trim(text), ".!");
  const std::string lower = core::to_lower(asked);
  return lower == "черновик письма" || lower == "написать письмо" || lower == "напиши письмо";
}

}  // namespace kova::mail::composer
