// Voice values: the canonical form of a line to be spoken and of a
// recognised transcript, and VoiceDesign, the description of a synthetic
// voice with its instruction text (the "instruct" field of a voice bundle's
// manifest).
//
//   auto design = voice::VoiceDesign::parse_instruct("female, low pitch, whisper");
//   if (!design) return code(design.error());   // "voice.design.unknown_trait", ...
//   design->to_instruct();                      // "female, low pitch, whisper"
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kova/contracts/error.h"

namespace kova::contracts::voice {

inline constexpr std::uint16_t kMaxSpeechChars = 500;
inline constexpr std::uint16_t max_transcript_chars = 1000;

// Not empty, trimmed, at most 500 characters, no control character.
[[nodiscard]] bool is_canonical_speech(std::string_view text) noexcept;
// Not empty, trimmed, at most 1000 characters, no control character.
[[nodiscard]] bool is_canonical_transcript(std::string_view text) noexcept;

// The line unchanged, or why it may not be spoken: a blank line is
// "voice.speech.empty"; white space at an end, then (after the length) a
// control character, "voice.speech.not_canonical"; over 500 characters
// "voice.speech.too_long" with the limit and the count 501.
[[nodiscard]] std::expected<std::string, ProtocolError> validate_speech(std::string text);
// The same rule for transcripts, with 1000 characters and "voice.transcript.*".
[[nodiscard]] std::expected<std::string, ProtocolError> validate_transcript(std::string text);

// Each trait's values in declaration order; the texts are both the JSON
// spellings and the words of the instruction text.
enum class VoiceSex : std::uint8_t { Male, Female };
enum class VoiceAge : std::uint8_t { Child, Teenager, YoungAdult, MiddleAged, Elderly };
enum class VoicePitch : std::uint8_t { VeryLow, Low, Moderate, High, VeryHigh };
enum class VoiceAccent : std::uint8_t {
  American,
  Australian,
  British,
  Canadian,
  Chinese,
  Indian,
  Japanese,
  Korean,
  Portuguese,
  Russian,
};

inline constexpr std::array<std::string_view, 2> kVoiceSexTexts = {"male", "female"};
inline constexpr std::array<std::string_view, 5> kVoiceAgeTexts = {
    "child", "teenager", "young adult", "middle-aged", "elderly"};
inline constexpr std::array<std::string_view, 5> kVoicePitchTexts = {
    "very low pitch", "low pitch", "moderate pitch", "high pitch", "very high pitch"};
inline constexpr std::array<std::string_view, 10> kVoiceAccentTexts = {
    "american accent",   "australian accent", "british accent",  "canadian accent",
    "chinese accent",    "indian accent",     "japanese accent", "korean accent",
    "portuguese accent", "russian accent"};

[[nodiscard]] std::string_view text(VoiceSex value) noexcept;
[[nodiscard]] std::string_view text(VoiceAge value) noexcept;
[[nodiscard]] std::string_view text(VoicePitch value) noexcept;
[[nodiscard]] std::string_view text(VoiceAccent value) noexcept;

struct VoiceDesign {
  std::optional<VoiceSex> sex;
  std::optional<VoiceAge> age;
  std::optional<VoicePitch> pitch;
  bool whisper = false;
  std::optional<VoiceAccent> accent;

  // The words of the present traits joined by ", " in the order sex, age,
  // pitch, "whisper", accent; the empty text for no trait.
  [[nodiscard]] std::string to_instruct() const;
  // Pieces between commas, trimmed, in any order; an unknown (or empty)
  // piece is "voice.design.unknown_trait", a second piece of one category
  // "voice.design.repeated_category".
  [[nodiscard]] static std::expected<VoiceDesign, ProtocolError> parse_instruct(
      std::string_view text);

  friend bool operator==(const VoiceDesign&, const VoiceDesign&) = default;
};

}  // namespace kova::contracts::voice
