// The JSON form of the voice profile: a closed object whose seven keys are
// all required, and no array form.
#include "kova/json/declare.h"
#include "kova/voice/voice_profile.h"

template <>
struct kova::json::Describe<kova::voice::VoiceProfile> {
  using T = kova::voice::VoiceProfile;
  static constexpr std::string_view name = "VoiceProfile";
  static constexpr bool array_form = false;
  static constexpr auto fields = json::fields(
      json::req<&T::schema_version>("schemaVersion"), json::req<&T::voice_id>("voiceId"),
      json::req<&T::display_name>("displayName"), json::req<&T::language_hint>("languageHint"),
      json::req<&T::instruct>("instruct"), json::req<&T::seed>("seed"),
      json::req<&T::ref_text>("refText"));
};

KOVA_JSON_DECLARE(kova::voice::VoiceProfile);
