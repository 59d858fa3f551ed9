// Test files of a local voice: a voice profile text, a RIFF WAVE recording
// and a bundle folder laid out as the resident speech reads it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "kova/voice/duzadezir_synthesizer.h"
#include "kova/voice/voice_profile.h"

namespace kova::voice::testing {

struct ProfileFields {
  std::string schema_version = "2";
  std::string voice_id = "\"kova-core\"";
  std::string display_name = "\"Кова\"";
  std::string language_hint = "\"ru\"";
  std::string instruct = "\"female, low pitch\"";
  std::string seed = "42";
  std::string ref_text = std::string("\"") + std::string(kReferenceTranscript) + "\"";
  std::string extra;  // appended inside the object as is, e.g. ",\"x\":1"
};

inline std::string profile_json(const ProfileFields& f) {
  return "{\"schemaVersion\":" + f.schema_version + ",\"voiceId\":" + f.voice_id +
         ",\"displayName\":" + f.display_name + ",\"languageHint\":" + f.language_hint +
         ",\"instruct\":" + f.instruct + ",\"seed\":" + f.seed + ",\"refText\":" + f.ref_text +
         f.extra + "}";
}

inline void wav_u16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
inline void wav_u32(std::string& out, std::uint32_t v) {
  wav_u16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  wav_u16(out, static_cast<std::uint16_t>(v >> 16));
}

struct WavFormat {
  std::uint16_t format = 1;
  std::uint16_t channels = 1;
  std::uint32_t rate = 24000;
  std::uint16_t bits = 16;
};

// "RIFF", size, "WAVE", then `before` (raw chunks), "fmt " and "data".
inline std::string wav_bytes(const std::vector<std::int16_t>& samples, WavFormat fmt = {},
                             std::string before = {}) {
  std::string out = "RIFF";
  wav_u32(out, 0);
  out += "WAVE";
  out += before;
  out += "fmt ";
  wav_u32(out, 16);
  wav_u16(out, fmt.format);
  wav_u16(out, fmt.channels);
  wav_u32(out, fmt.rate);
  wav_u32(out, fmt.rate * fmt.channels * fmt.bits / 8);
  wav_u16(out, static_cast<std::uint16_t>(fmt.channels * fmt.bits / 8));
  wav_u16(out, fmt.bits);
  out += "data";
  wav_u32(out, static_cast<std::uint32_t>(samples.size() * 2));
  for (const std::int16_t s : samples) wav_u16(out, static_cast<std::uint16_t>(s));
  return out;
}

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A voice bundle in `dir` around `library`: language model and codec
// files (the language model's text is `model_text`) and a valid profile.
inline DuzadezirConfig voice_bundle(const std::filesystem::path& dir,
                                    const std::filesystem::path& library,
                                    std::string_view model_text = {}) {
  DuzadezirConfig config{.runtime = library,
                         .language_model = dir / "language.gguf",
                         .codec = dir / "codec.gguf",
                         .voice_profile = dir / "kova-core.voice.json",
                         .reference_audio = dir / "kova-core.ref.wav",
                         .use_reference = false};
  write_bytes(config.language_model, model_text);
  write_bytes(config.codec, "codec");
  write_bytes(config.voice_profile, profile_json({}));
  return config;
}

}  // namespace kova::voice::testing
