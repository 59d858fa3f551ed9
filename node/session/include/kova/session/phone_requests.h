// What other places ask of the phone place: a call, a ring of the linked
// phone or the phone's finding that the user asked for in words elsewhere
// (in the conversation, its routing, or among the device commands). Each is
// a step of the phone place (action::PlaceStep under its name), so that the
// place asking names no type of the phone's.
//
//   node.dispatch(phone_request_step(phone_request::FindPhone{}));
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "kova/contracts/ids.h"
#include "kova/phone/call_request.h"
#include "kova/session/session_action.h"

namespace kova::session {

namespace phone_request {

inline constexpr std::string_view kPlace = "phone";

// A call the user asked for in words: planned at once, its consent shown.
struct CallRequested {
  phone::ParsedCallRequest request;
  // The intent the words were recognised under; none: a fresh one.
  std::optional<contracts::Uuid> intent_id{};
  friend bool operator==(const CallRequested&, const CallRequested&) = default;
};
// A call to the paired phone itself.
struct CallLinkedPhone {
  friend bool operator==(const CallLinkedPhone&, const CallLinkedPhone&) = default;
};
// Ask the paired phone to make itself found.
struct FindPhone {
  friend bool operator==(const FindPhone&, const FindPhone&) = default;
};

}  // namespace phone_request

using PhoneRequest = std::variant<phone_request::CallRequested, phone_request::CallLinkedPhone,
                                  phone_request::FindPhone>;

[[nodiscard]] inline SessionAction phone_request_step(PhoneRequest request) {
  return action::PlaceStep::of(phone_request::kPlace, std::move(request));
}

}  // namespace kova::session
