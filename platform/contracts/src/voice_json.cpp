// The JSON declarations of the voice values.
#include "kova/contracts/json/voice.h"
#include "kova/json/declare.h"

namespace vo = kova::contracts::voice;

namespace kova::json {

template <>
struct Describe<vo::VoiceSex> {
  static constexpr std::string_view name = "VoiceSex";
  static constexpr auto names = vo::kVoiceSexTexts;
};

template <>
struct Describe<vo::VoiceAge> {
  static constexpr std::string_view name = "VoiceAge";
  static constexpr auto names = vo::kVoiceAgeTexts;
};

template <>
struct Describe<vo::VoicePitch> {
  static constexpr std::string_view name = "VoicePitch";
  static constexpr auto names = vo::kVoicePitchTexts;
};

template <>
struct Describe<vo::VoiceAccent> {
  static constexpr std::string_view name = "VoiceAccent";
  static constexpr auto names = vo::kVoiceAccentTexts;
};

template <>
struct Describe<vo::VoiceDesign> {
  using T = vo::VoiceDesign;
  static constexpr std::string_view name = "VoiceDesign";
  static constexpr auto fields =
      json::fields(dflt<&T::sex>("sex", skip_if_none), dflt<&T::age>("age", skip_if_none),
                   dflt<&T::pitch>("pitch", skip_if_none), dflt<&T::whisper>("whisper"),
                   dflt<&T::accent>("accent", skip_if_none));
};

}  // namespace kova::json

KOVA_JSON_DECLARE(vo::VoiceSex);
KOVA_JSON_DECLARE(vo::VoiceAge);
KOVA_JSON_DECLARE(vo::VoicePitch);
KOVA_JSON_DECLARE(vo::VoiceAccent);
KOVA_JSON_DECLARE(vo::VoiceDesign);
