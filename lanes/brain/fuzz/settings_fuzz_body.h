// The properties the fuzz target of the settings readers checks on every
// input, shared with the test that replays its seed corpus.
//
// The whole input is read as each settings file: "voice.json",
// "brain.json", "user-profile.json", "vision.json", "persona-weights.json"
// and "presence.json". Whatever it holds, nothing crashes, and a file that
// is accepted writes back to a text that reads as the same value and writes
// the same text again.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kova/brain/brain_settings.h"
#include "kova/brain/persona_weights.h"
#include "kova/brain/user_profile.h"
#include "kova/brain/vision_settings.h"
#include "kova/presence/runtime.h"
#include "kova/voice/host/voice_settings.h"

namespace kova::brain::fuzz {

// Reads `input` with `read`; when accepted, writes it with `write` and
// checks the round trip. A failure names the file.
template <class Read, class Write>
std::optional<std::string> check_round_trip(std::string_view file, std::string_view input,
                                            Read read, Write write) {
  const auto first = read(input);
  if (!first) return std::nullopt;
  const std::string text = write(*first);
  const auto second = read(text);
  if (!second) return std::string(file) + ": the written text does not read: " + text;
  if (!(*second == *first)) return std::string(file) + ": the written text reads differently";
  if (write(*second) != text) return std::string(file) + ": a second write differs";
  return std::nullopt;
}

inline std::optional<std::string> check_settings_input(std::string_view input) {
  if (auto failure = check_round_trip("voice.json", input, voice::host::read_voice_settings,
                                      voice::host::write_voice_settings)) {
    return failure;
  }
  if (auto failure =
          check_round_trip("brain.json", input, read_brain_settings, write_brain_settings)) {
    return failure;
  }
  if (auto failure =
          check_round_trip("user-profile.json", input, user_profile::read, user_profile::write)) {
    return failure;
  }
  if (auto failure =
          check_round_trip("vision.json", input, vision_settings::read, vision_settings::write)) {
    return failure;
  }
  if (auto failure = check_round_trip("persona-weights.json", input, persona_weights::read,
                                      persona_weights::write)) {
    return failure;
  }
  return check_round_trip("presence.json", input, presence::parse_settings,
                          presence::settings_text);
}

}  // namespace kova::brain::fuzz
