// The JSON form of "voice.json": its one member "design" in the contracts'
// form of a voice design.
#include "kova/contracts/json/voice.h"
#include "kova/json/declare.h"
#include "kova/voice/host/voice_settings.h"

namespace kova::json {

template <>
struct Describe<voice::host::VoiceSettings> {
  using T = voice::host::VoiceSettings;
  static constexpr std::string_view name = "VoiceSettings";
  static constexpr auto fields = json::fields(req<&T::design>("design"));
};

}  // namespace kova::json

namespace kova::voice::host {

std::expected<VoiceSettings, json::Error> read_voice_settings(std::string_view text) {
  return json::from_text<VoiceSettings>(text);
}

std::string write_voice_settings(const VoiceSettings& settings) {
  return json::indented(json::to_json(settings));
}

}  // namespace kova::voice::host

KOVA_JSON_DECLARE(kova::voice::host::VoiceSettings);
