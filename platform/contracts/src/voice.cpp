#include "kova/contracts/voice.h"

#include <array>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/contracts/text.h"

namespace kova::contracts::voice {

namespace {

constexpr std::string_view kWhisper = "whisper";

struct LineCodes {
  ProtocolError empty;
  ProtocolError not_canonical;
  ProtocolError (*too_long)(std::uint16_t, std::uint32_t) noexcept;
  std::uint16_t max;
};

std::expected<std::string, ProtocolError> validate_line(std::string text, const LineCodes& codes) {
  auto checked = validate_trimmed(
      std::move(text), TrimmedRule{codes.max, ControlRule::Forbidden, CheckOrder::TrimFirst});
  if (checked) return std::move(*checked);
  switch (checked.error().kind) {
    case TextError::Kind::Empty:
      return std::unexpected(codes.empty);
    case TextError::Kind::NotCanonical:
      return std::unexpected(codes.not_canonical);
    case TextError::Kind::TooLong:
      break;
  }
  return std::unexpected(codes.too_long(codes.max, checked.error().actual));
}

const LineCodes kSpeech{ProtocolError::speech_empty(), ProtocolError::speech_not_canonical(),
                        &ProtocolError::speech_too_long, kMaxSpeechChars};
const LineCodes kTranscript{ProtocolError::transcript_empty(),
                            ProtocolError::transcript_not_canonical(),
                            &ProtocolError::transcript_too_long, max_transcript_chars};

template <std::size_t N>
std::optional<std::size_t> find_word(const std::array<std::string_view, N>& words,
                                     std::string_view piece) {
  for (std::size_t i = 0; i < N; ++i) {
    if (words[i] == piece) return i;
  }
  return std::nullopt;
}

// Sets `slot` to the word's value, or refuses a second word of its category.
template <class E, std::size_t N>
std::optional<std::optional<ProtocolError>> try_trait(const std::array<std::string_view, N>& words,
                                                      std::string_view piece,
                                                      std::optional<E>& slot) {
  const auto index = find_word(words, piece);
  if (!index) return std::nullopt;
  if (slot) return ProtocolError::voice_design_repeated_category();
  slot = static_cast<E>(*index);
  return std::optional<ProtocolError>();
}

}  // namespace

namespace {

bool is_canonical_line(std::string_view text, std::uint16_t max) noexcept {
  // A text of no more bytes than the limit has no more characters either.
  return !text.empty() && base::unicode::is_trimmed(text) &&
         (text.size() <= max || base::utf8::count_up_to(text, std::uint64_t{max} + 1) <= max) &&
         !base::unicode::contains_control(text);
}

}  // namespace

bool is_canonical_speech(std::string_view text) noexcept {
  return is_canonical_line(text, kMaxSpeechChars);
}

bool is_canonical_transcript(std::string_view text) noexcept {
  return is_canonical_line(text, max_transcript_chars);
}

std::expected<std::string, ProtocolError> validate_speech(std::string text) {
  return validate_line(std::move(text), kSpeech);
}

std::expected<std::string, ProtocolError> validate_transcript(std::string text) {
  return validate_line(std::move(text), kTranscript);
}

std::string_view text(VoiceSex value) noexcept {
  return kVoiceSexTexts[static_cast<std::size_t>(value)];
}
std::string_view text(VoiceAge value) noexcept {
  return kVoiceAgeTexts[static_cast<std::size_t>(value)];
}
std::string_view text(VoicePitch value) noexcept {
  return kVoicePitchTexts[static_cast<std::size_t>(value)];
}
std::string_view text(VoiceAccent value) noexcept {
  return kVoiceAccentTexts[static_cast<std::size_t>(value)];
}

std::string VoiceDesign::to_instruct() const {
  std::string out;
  const auto add = [&out](std::string_view word) {
    if (!out.empty()) out += ", ";
    out += word;
  };
  if (sex) add(text(*sex));
  if (age) add(text(*age));
  if (pitch) add(text(*pitch));
  if (whisper) add(kWhisper);
  if (accent) add(text(*accent));
  return out;
}

std::expected<VoiceDesign, ProtocolError> VoiceDesign::parse_instruct(std::string_view text) {
  VoiceDesign design;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string_view piece = base::unicode::trim(text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    std::optional<std::optional<ProtocolError>> outcome;
    if (piece == kWhisper) {
      if (design.whisper) return std::unexpected(ProtocolError::voice_design_repeated_category());
      design.whisper = true;
      outcome.emplace();
    }
    if (!outcome) outcome = try_trait(kVoiceSexTexts, piece, design.sex);
    if (!outcome) outcome = try_trait(kVoiceAgeTexts, piece, design.age);
    if (!outcome) outcome = try_trait(kVoicePitchTexts, piece, design.pitch);
    if (!outcome) outcome = try_trait(kVoiceAccentTexts, piece, design.accent);
    if (!outcome) return std::unexpected(ProtocolError::voice_design_unknown_trait());
    if (*outcome) return std::unexpected(**outcome);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return design;
}

}  // namespace kova::contracts::voice
