// The properties the phone bodies fuzz target checks on every input, shared
// with the test that replays the seed corpus.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kova/phone_sip/domain.h"

namespace kova::phone_sip::fuzz {

// Which readers took `bytes`: one letter each of "a" (action), "t"
// (telemetry), "c" (contacts), "s" (store result), "m" (media offer).
inline std::string accepted_by(std::string_view bytes) {
  std::string out;
  if (parse_action_body(bytes)) out += 'a';
  if (parse_telemetry_body(bytes)) out += 't';
  if (parse_contacts_body(bytes)) out += 'c';
  if (parse_store_result_body(bytes)) out += 's';
  if (parse_media_offer(bytes)) out += 'm';
  return out;
}

// A description of the first property `bytes` breaks, or none:
// - every reader gives a value or nothing and never fails otherwise;
// - at most one body reader takes an input, and only an envelope of its
//   kind;
// - an action's texts hold what its kind allows (time "HH:MM", trimmed
//   targets and numbers);
// - a media offer has a port and an address other than 0.0.0.0, and the
//   answer written from it reads back as the same offer.
inline std::optional<std::string> check_bytes(std::string_view bytes) {
  const std::string taken = accepted_by(bytes);
  std::size_t bodies = 0;
  for (char c : taken) bodies += c != 'm';
  if (bodies > 1) return "more than one body reader took the input: " + taken;
  if (std::optional<IntercomAction> action = parse_action_body(bytes)) {
    if (!read_body_envelope(bytes, "action")) return "an action outside an action envelope";
    const bool timed =
        action->kind == IntercomActionKind::Snooze || action->kind == IntercomActionKind::Done;
    if (timed && (action->detail.size() != 5 || action->detail[2] != ':')) {
      return "an action time that is not HH:MM: " + action->detail;
    }
    if ((action->kind == IntercomActionKind::Approve || action->kind == IntercomActionKind::Deny ||
         action->kind == IntercomActionKind::Call) &&
        (action->subject.empty() || action->subject.front() == ' ' ||
         action->subject.back() == ' ')) {
      return "an untrimmed or empty subject: " + action->subject;
    }
    (void)action_fingerprint(*action);
  }
  if (std::optional<ContactsBody> contacts = parse_contacts_body(bytes)) {
    if (contacts->contacts.size() > 40 || contacts->seq < 1 || contacts->seq > contacts->of ||
        contacts->of > 20) {
      return "a contacts slice outside its bounds";
    }
  }
  if (std::optional<TelemetryBody> telemetry = parse_telemetry_body(bytes)) {
    if (telemetry->battery && *telemetry->battery > 100) return "a battery level above 100";
  }
  if (std::optional<MediaOffer> offer = parse_media_offer(bytes)) {
    if (offer->port == 0 || offer->address == "0.0.0.0" || offer->address.empty()) {
      return "an unusable media offer was taken";
    }
    const std::string answer = build_media_answer(offer->address, offer->port, offer->codec, 1);
    if (parse_media_offer(answer) != offer)
      return "the answer written from an offer reads otherwise";
  }
  return std::nullopt;
}

}  // namespace kova::phone_sip::fuzz
