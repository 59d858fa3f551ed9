// The JSON form of "voice.json". The design's traits are the contracts'
// name lists; in this file a missing "whisper" reads as false.
#include "kova/contracts/json/voice.h"
#include "kova/json/declare.h"
#include "kova/voice/host/voice_settings.h"

namespace vo = kova::contracts::voice;

namespace kova::voice::host {
namespace {

// The design's members as the file holds them.
struct DesignForm {
  std::optional<vo::VoiceSex> sex;
  std::optional<vo::VoiceAge> age;
  std::optional<vo::VoicePitch> pitch;
  bool whisper = false;
  std::optional<vo::VoiceAccent> accent;
};

struct DesignCodec {
  static vo::VoiceDesign read(json::Source& source);
  static void write(json::JsonWriter& writer, const vo::VoiceDesign& design);
};

}  // namespace
}  // namespace kova::voice::host

namespace kova::json {

template <>
struct Describe<voice::host::DesignForm> {
  using T = voice::host::DesignForm;
  static constexpr std::string_view name = "VoiceDesign";
  static constexpr auto fields =
      json::fields(dflt<&T::sex>("sex", skip_if_none), dflt<&T::age>("age", skip_if_none),
                   dflt<&T::pitch>("pitch", skip_if_none), dflt<&T::whisper>("whisper"),
                   dflt<&T::accent>("accent", skip_if_none));
};

template <>
struct Describe<voice::host::VoiceSettings> {
  using T = voice::host::VoiceSettings;
  static constexpr std::string_view name = "VoiceSettings";
  static constexpr auto fields = json::fields(req<&T::design, voice::host::DesignCodec>("design"));
};

}  // namespace kova::json

namespace kova::voice::host {
namespace {

vo::VoiceDesign DesignCodec::read(json::Source& source) {
  DesignForm form = json::decode<DesignForm>(source);
  return vo::VoiceDesign{form.sex, form.age, form.pitch, form.whisper, form.accent};
}

void DesignCodec::write(json::JsonWriter& writer, const vo::VoiceDesign& design) {
  json::encode(writer,
               DesignForm{design.sex, design.age, design.pitch, design.whisper, design.accent});
}

}  // namespace

std::expected<VoiceSettings, json::Error> read_voice_settings(std::string_view text) {
  return json::from_text<VoiceSettings>(text);
}

std::string write_voice_settings(const VoiceSettings& settings) {
  return json::indented(json::to_json(settings));
}

}  // namespace kova::voice::host

KOVA_JSON_DECLARE(kova::voice::host::VoiceSettings);
