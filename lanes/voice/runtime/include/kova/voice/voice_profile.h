// The two files that describe a local voice beside the synthesis library:
// the voice profile "kova-core.voice.json" and the reference recording
// "kova-core.ref.wav" (24 kHz mono 16-bit PCM of the reference transcript).
//
//   auto profile = read_voice_profile(bundle / "kova-core.voice.json");
//   auto reference = read_reference_audio(bundle / "kova-core.ref.wav", profile->ref_text);
//
// Every failure is InvalidVoice, without a finer reason; nothing on disk is
// changed and nothing is defaulted. Sizes are checked before a file is read.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kova/voice/speech_synthesis.h"

namespace kova::voice {

// The transcript of the reference recording: four sentences, 28 words, 163
// characters, 292 bytes. A profile's "refText" must equal it byte for byte.
inline constexpr std::string_view kReferenceTranscript =
    "Привет, меня зовут Кова. Я помогаю вам планировать день и не забывать о важных делах. "
    "Скажи, что нужно сделать, и я сразу запишу задачу. Сегодня очень тихий вечер!";

struct VoiceProfile {
  std::uint16_t schema_version = 0;  // always 2
  std::string voice_id;              // always "kova-core"
  std::string display_name;
  std::string language_hint;
  std::string instruct;  // a voice design text, as written
  std::uint64_t seed = 0;
  std::string ref_text;
  friend bool operator==(const VoiceProfile&, const VoiceProfile&) = default;
};

// The profile file: one closed JSON object of the seven keys, at most
// 65,536 bytes, every rule of its keys met.
[[nodiscard]] std::expected<VoiceProfile, SpeechError> read_voice_profile(
    const std::filesystem::path& path);

// The profile's checks on already parsed values (schema, voice, name,
// language, design, transcript, in this order).
[[nodiscard]] bool voice_profile_is_valid(const VoiceProfile& profile);

struct ReferenceAudio {
  std::vector<float> samples;  // each sample / 32768
  std::string text;            // the transcript with a NUL byte at its end
};

// The reference recording: a RIFF WAVE file of at most 580,096 bytes, PCM,
// mono, 24,000 Hz, 16 bits, 1 to 12 seconds.
[[nodiscard]] std::expected<ReferenceAudio, SpeechError> read_reference_audio(
    const std::filesystem::path& path, std::string_view ref_text);

}  // namespace kova::voice
