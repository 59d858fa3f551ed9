// KOVA_VALIDATED_TEXT(Name, Error) declares a text type with an invariant:
// made only by `Name::try_new(std::string)`, which each domain defines with
// its own rule and returns the text or the domain's error; `str()` gives the
// text back; values compare by text.
//
//   KOVA_VALIDATED_TEXT(ApplicationName, ApplicationNameError);
//   std::expected<ApplicationName, ApplicationNameError> ApplicationName::try_new(std::string);
#pragma once

#include <expected>
#include <string>
#include <utility>

#define KOVA_VALIDATED_TEXT(Name, Error)                                       \
  class Name {                                                                 \
   public:                                                                     \
    [[nodiscard]] static std::expected<Name, Error> try_new(std::string text); \
    [[nodiscard]] const std::string& str() const noexcept { return text_; }    \
    friend bool operator==(const Name&, const Name&) = default;                \
                                                                               \
   private:                                                                    \
    explicit Name(std::string text) noexcept : text_(std::move(text)) {}       \
    std::string text_;                                                         \
  }
