// The checks of the assistant's language-model settings and of the user's
// profile. The records are stored by their owners ("brain.json",
// "user-profile.json"), which validate them on load and before saving; the
// fields here are those the checks and the prompts read, and the stores
// extend these records rather than keep copies.
//
//   if (auto checked = settings.validate(); !checked) refuse(checked.error());
//   if (auto key = settings.ruvov_api_key()) use(*key);   // trimmed, never blank
//   if (!profile.validate()) ...                         // not used, not stored
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kova::core {

// The outside AI provider's section.
struct RuvovBrainSettings {
  std::optional<std::string> api_base;  // "apiBase"
  std::optional<std::string> api_key;   // "apiKey"
  std::optional<std::string> model;     // "model"
  friend bool operator==(const RuvovBrainSettings&, const RuvovBrainSettings&) = default;
};

// Why settings may not be used or stored, in the order of the checks.
enum class BrainSettingsError : std::uint8_t {
  ApiKeyTooLong = 0,   // the trimmed key has more than 256 bytes
  InvalidApiBase = 1,  // the trimmed base is not 8 to 256 bytes starting "https://"
  InvalidModel = 2,    // the trimmed model is not 1 to 64 bytes of a-z 0-9 - . _
};

struct BrainSettings {
  // "ruvov" (the outside AI provider) or "local" (the local model).
  enum class Provider : std::uint8_t { Ruvov = 0, Local = 1 };
  Provider provider = Provider::Local;
  RuvovBrainSettings ruvov;

  // Local settings always pass; ruvov settings without a key (absent or
  // blank) pass without a look at the base or the model.
  [[nodiscard]] std::expected<void, BrainSettingsError> validate() const;
  // The trimmed key, or none when absent or blank; the provider is not
  // looked at, so callers send it only to the ruvov provider.
  [[nodiscard]] std::optional<std::string> ruvov_api_key() const;

  friend bool operator==(const BrainSettings&, const BrainSettings&) = default;
};

// How the user wants to be addressed.
struct UserProfile {
  // The form of address: "ты" or "вы".
  enum class Register : std::uint8_t { Familiar = 0, Polite = 1 };
  // The grammatical gender the assistant uses for the user.
  enum class Address : std::uint8_t { Masculine = 0, Feminine = 1, Neutral = 2 };
  enum class Mat : std::uint8_t { None = 0, Mirror = 1 };
  enum class Humor : std::uint8_t { On = 0, Off = 1 };

  std::string name;  // may be empty
  Register register_ = Register::Familiar;
  Address address = Address::Neutral;
  Mat mat = Mat::None;
  Humor humor = Humor::On;
  // Three values 0 to 255, or none.
  std::optional<std::array<std::uint8_t, 3>> accent = std::nullopt;
  // Whether the assistant has already introduced itself.
  bool introduced = false;

  static constexpr std::size_t kNameMaxChars = 48;

  // True when the name is empty, or has at most 48 characters, each a letter
  // (Unicode Alphabetic), a space, "-", "'" or "’".
  [[nodiscard]] bool validate() const;

  friend bool operator==(const UserProfile&, const UserProfile&) = default;
};

}  // namespace kova::core
