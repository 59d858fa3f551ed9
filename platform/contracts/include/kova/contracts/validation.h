// Validation codes: how a domain's validation error displays.
//
// Every refusal of a contract value carries a stable dotted lower-case code
// made of the domain, the field and the problem ("web.link.scheme_not_allowed")
// or of the domain and the problem ("social.stale"). A domain makes its error
// type a ValidationError by declaring, in the error's own namespace (so that
// argument-dependent lookup finds it):
//
//   namespace kova::contracts::phone {
//   enum class PhoneStorePayloadError : std::uint8_t { TitleEmpty, ... };
//   std::string_view validation_code(PhoneStorePayloadError error) noexcept;
//   }
//
// display(error) is then the error's text, exactly its code. A domain maps the
// generic TextError (kova/contracts/text.h) onto its own three codes:
//
//   constexpr TextCodes kNameCodes{"project.name.empty", "project.name.not_canonical",
//                                  "project.name.too_long"};
//   validation_code(text_error, kNameCodes);
//
// ProtocolError (kova/contracts/error.h) is a ValidationError: its code.
#pragma once

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>

#include "kova/contracts/error.h"
#include "kova/contracts/text.h"

namespace kova::contracts {

// A type whose values have a dotted validation code, found by
// argument-dependent lookup of `validation_code(const E&)`.
template <class E>
concept ValidationError = requires(const E& error) {
  { validation_code(error) } -> std::convertible_to<std::string_view>;
};

// The display text of a validation error: exactly its code.
template <ValidationError E>
[[nodiscard]] std::string display(const E& error) {
  return std::string(std::string_view(validation_code(error)));
}

// A domain's three codes for the generic text errors.
struct TextCodes {
  std::string_view empty;
  std::string_view not_canonical;
  std::string_view too_long;
};

// The domain code of a generic text error. The limit and count of a TooLong
// error stay in the TextError; the code never carries numbers.
[[nodiscard]] constexpr std::string_view validation_code(const TextError& error,
                                                         const TextCodes& codes) noexcept {
  switch (error.kind) {
    case TextError::Kind::Empty:
      return codes.empty;
    case TextError::Kind::NotCanonical:
      return codes.not_canonical;
    case TextError::Kind::TooLong:
      return codes.too_long;
  }
  return codes.not_canonical;  // unreachable: every kind is handled above
}

// True when `text` has the shape of a validation code: at least two non-empty
// segments joined by ".", each of lower-case ASCII letters, digits and "_".
[[nodiscard]] constexpr bool is_dotted_code(std::string_view text) noexcept {
  std::size_t segments = 0;
  std::size_t segment_length = 0;
  for (const char c : text) {
    if (c == '.') {
      if (segment_length == 0) return false;
      ++segments;
      segment_length = 0;
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
      ++segment_length;
    } else {
      return false;
    }
  }
  if (segment_length == 0) return false;
  return segments + 1 >= 2;
}

// The readers' plain messages that are not dotted codes.
inline constexpr std::string_view kInvalidCanonicalUuid = "invalid canonical UUID";
inline constexpr std::string_view kNilIdentity = "nil identity";
// Followed by the envelope's kind text.
inline constexpr std::string_view kUnknownEnvelopeKindPrefix = "unknown domain envelope kind: ";

// "unknown domain envelope kind: " followed by `kind`.
[[nodiscard]] inline std::string unknown_envelope_kind_message(std::string_view kind) {
  std::string message(kUnknownEnvelopeKindPrefix);
  message += kind;
  return message;
}

}  // namespace kova::contracts
