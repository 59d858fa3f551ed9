// A call request in a line the user said or typed: "позвони" or "набери",
// optionally "сам"/"самостоятельно" and "по номеру", a number and what the
// assistant is to achieve in the call; and a request to find the phone.
//
//   call_request::parse("набери по номеру +7 999 1234567 и скажи, что я опаздываю");
//   // {number "+7 999 1234567", mission "скажи, что я опаздываю"}
//   call_request::parse("позвони маме");   // nullopt: no number
//   call_request::asks_to_find_phone("Кова, где мой телефон?");   // true
#pragma once

#include <optional>
#include <string_view>

#include "kova/contracts/phone.h"

namespace kova::phone {

struct ParsedCallRequest {
  contracts::phone::PhoneNumber number;
  std::optional<contracts::phone::PhoneStoreTitle> mission;
  friend bool operator==(const ParsedCallRequest&, const ParsedCallRequest&) = default;
};

}  // namespace kova::phone

namespace kova::phone::call_request {

// The request in `text`, or nullopt when the text is no call request (then
// the next recogniser may try it). The letter case of the text is kept.
// "позвони сам 123" and "позвони 123 и" ask for a mission and give none, so
// they are no request either.
[[nodiscard]] std::optional<ParsedCallRequest> parse(std::string_view text);

// Whether `text` asks for the paired phone to make itself found: "найди
// телефон", "где мой телефон", "помоги найти смартфон" and close forms,
// optionally after "кова" and with "пожалуйста" and end punctuation; the
// whole line must be the request.
[[nodiscard]] bool asks_to_find_phone(std::string_view text);

}  // namespace kova::phone::call_request
