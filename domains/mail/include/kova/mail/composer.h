// The mail draft composer: the one letter the user writes on the draft
// screen (recipient, subject, text), its checks, the recipient's person
// record, the intent that saves it as a communication draft and its object
// view. Nothing is sent.
//
//   composer::Draft draft(fresh_id);
//   draft.fill(field_id, value);                       // false: not this draft's field
//   auto person = draft.recipient_intent(named);        // resolved, a person to create, or refused
//   if (auto save = draft.intent()) run(*save);
//
// Pure logic: the caller reads the person records and runs the intents.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kova/contracts/communications_meetings.h"
#include "kova/types/core_error.h"
#include "kova/wire/view.h"

namespace kova::mail::composer {

namespace cm = contracts::communications_meetings;

// The name of a draft without a subject.
inline constexpr std::string_view kUntitled = "Черновик письма";

class Draft {
 public:
  explicit Draft(const contracts::Uuid& id) : id_(id) {}

  // Stores the value, trimmed, when `field_id` is "draft.<id>.recipient",
  // ".subject" or ".body" of this draft, and forgets the resolved
  // recipient; false, and nothing changed, for any other id.
  bool fill(std::string_view field_id, std::string_view value);

  // The recipient (1 to 200 characters), subject (at most 300) and body (1
  // to 20000) pass their limits.
  [[nodiscard]] bool valid() const;

  // Resolves the recipient among `named`, the person records looked up by
  // its name: exactly one record with that exact name resolves it (none to
  // create); two refuse; none gives the creation of the person under ids
  // derived from the draft's, the same on every call.
  [[nodiscard]] std::expected<std::optional<cm::CreatePersonRecordIntent>, types::CoreError>
  recipient_intent(std::span<const cm::PersonRecordProjection> named);

  // The intent that saves the draft under the draft's id, on the channel
  // "email" to the resolved recipient; none before the recipient is
  // resolved or while the subject or body fails its limits.
  [[nodiscard]] std::optional<cm::CreateCommunicationDraftIntent> intent() const;

  // The draft as an object screen with the given line.
  [[nodiscard]] wire::NodeView object(std::string line, wire::Mark mark) const;

  [[nodiscard]] const contracts::Uuid& id() const noexcept { return id_; }
  [[nodiscard]] const std::string& recipient() const noexcept { return recipient_; }
  [[nodiscard]] const std::string& subject() const noexcept { return subject_; }
  [[nodiscard]] const std::string& body() const noexcept { return body_; }
  [[nodiscard]] const std::optional<contracts::PersonId>& recipient_person() const noexcept {
    return recipient_person_;
  }

  friend bool operator==(const Draft&, const Draft&) = default;

 private:
  contracts::Uuid id_;
  std::string recipient_;
  std::string subject_;
  std::string body_;
  std::optional<contracts::PersonId> recipient_person_;
};

// The field id "draft.<id>.<field>".
[[nodiscard]] std::string field_id(const contracts::Uuid& id, std::string_view field);

// Whether the text asks for a mail draft: trimmed, stripped of trailing "."
// and "!", lower-cased, it is "черновик письма", "написать письмо" or
// "напиши письмо".
[[nodiscard]] bool requested(std::string_view text);

}  // namespace kova::mail::composer
