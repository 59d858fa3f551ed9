// The JSON forms of the brain's settings files: "brain.json",
// "user-profile.json", "vision.json" and "persona-weights.json".
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kova/brain/brain_settings.h"
#include "kova/brain/persona_weights.h"
#include "kova/brain/user_profile.h"
#include "kova/brain/vision_settings.h"
#include "kova/json/declare.h"

namespace kova::brain {
namespace {

using Provider = core::BrainSettings::Provider;
using Profile = core::UserProfile;

// "brain.json" in its key order.
struct BrainForm {
  // `write_brain_settings` fills this struct by position, so a member moved here must move there
  // as well. The two neighbouring switches are both `bool`, and a swap of them would compile
  // without a word.
  Provider provider = Provider::Ruvov;
  bool cloud_dialogue = false;
  bool cloud_ryx = true;
  core::RuvovBrainSettings ruvov;
};

// "user-profile.json" in its key order.
struct ProfileForm {
  std::string name;
  Profile::Address address = Profile::Address::Neutral;
  // The trailing underscore is there because `register` is a reserved word in C++; the JSON key is
  // still "register".
  Profile::Register register_ = Profile::Register::Polite;
  Profile::Mat mat = Profile::Mat::None;
  Profile::Humor humor = Profile::Humor::On;
  // Three bytes or nothing: the optional tells "no accent chosen" apart from an accent whose bytes
  // are all 0.
  std::optional<std::array<std::uint8_t, 3>> accent;
  bool introduced = false;
};

// Fallbacks for absent keys are passed to `dflt_to` as function addresses in template arguments,
// so each needs a named function. This one serves both "cloudRyx" and "personaEncoderEnabled".
constexpr bool switched_on() {
  return true;
}
constexpr Profile::Address neutral_address() {
  return Profile::Address::Neutral;
}
constexpr Profile::Register polite_register() {
  return Profile::Register::Polite;
}

}  // namespace
}  // namespace kova::brain

namespace kova::json {

namespace br = kova::brain;
namespace co = kova::core;

// The strings are paired with the enumerators by position alone. A reordered enum or list would
// still compile but read old files with the wrong meaning; the same goes for the other `names`
// lists below.
template <>
struct Describe<co::BrainSettings::Provider> {
  static constexpr std::string_view name = "BrainProvider";
  static constexpr auto names = std::to_array<std::string_view>({"ruvov", "local"});
};

// None of the three keys is required, so a settings file may leave out "apiKey"; `usable_settings`
// then looks for the key in the secret store.
template <>
struct Describe<co::RuvovBrainSettings> {
  using T = co::RuvovBrainSettings;
  static constexpr std::string_view name = "RuvovSettings";
  static constexpr bool array_form = false;
  static constexpr auto fields = json::fields(
      dflt<&T::api_base>("apiBase"), dflt<&T::api_key>("apiKey"), dflt<&T::model>("model"));
};

// "provider" is the one required key. A file with only {"provider":"local"} reads well and gets
// `cloud_ryx` true through `switched_on`, while an empty object is an error.
template <>
struct Describe<br::BrainForm> {
  using T = br::BrainForm;
  static constexpr std::string_view name = "BrainSettings";
  static constexpr bool array_form = false;
  static constexpr auto fields =
      json::fields(req<&T::provider>("provider"), dflt<&T::cloud_dialogue>("cloudDialogue"),
                   dflt_to<&T::cloud_ryx, &br::switched_on>("cloudRyx"), dflt<&T::ruvov>("ruvov"));
};

template <>
struct Describe<co::UserProfile::Address> {
  static constexpr std::string_view name = "Address";
  static constexpr auto names =
      std::to_array<std::string_view>({"masculine", "feminine", "neutral"});
};

template <>
struct Describe<co::UserProfile::Register> {
  static constexpr std::string_view name = "Register";
  static constexpr auto names = std::to_array<std::string_view>({"familiar", "polite"});
};

template <>
struct Describe<co::UserProfile::Mat> {
  static constexpr std::string_view name = "Mat";
  static constexpr auto names = std::to_array<std::string_view>({"none", "mirror"});
};

template <>
struct Describe<co::UserProfile::Humor> {
  static constexpr std::string_view name = "Humor";
  static constexpr auto names = std::to_array<std::string_view>({"on", "off"});
};

// "address" and "register" name their fallbacks through `dflt_to`, giving neutral and polite for a
// profile without those keys. They repeat the member initialisers of `ProfileForm`, and the two
// places have to agree.
template <>
struct Describe<br::ProfileForm> {
  using T = br::ProfileForm;
  static constexpr std::string_view name = "UserProfile";
  static constexpr bool open = true;
  static constexpr bool array_form = false;
  static constexpr auto fields = json::fields(
      dflt<&T::name>("name"), dflt_to<&T::address, &br::neutral_address>("address"),
      dflt_to<&T::register_, &br::polite_register>("register"), dflt<&T::mat>("mat"),
      dflt<&T::humor>("humor"), dflt<&T::accent>("accent"), dflt<&T::introduced>("introduced"));
};

// Describes the public settings type directly, with no form struct between, so `read` and `write`
// below need no copying of fields.
template <>
struct Describe<br::VisionSettings> {
  using T = br::VisionSettings;
  static constexpr std::string_view name = "VisionSettings";
  static constexpr bool array_form = false;
  static constexpr auto fields =
      json::fields(dflt<&T::vision_enabled>("visionEnabled"),
                   dflt_to<&T::persona_encoder_enabled, &br::switched_on>("personaEncoderEnabled"));
};

// All three keys are required: an entry without "at", for instance, is an error rather than a
// weight with a made-up time.
template <>
struct Describe<br::persona_weights::Entry> {
  using T = br::persona_weights::Entry;
  static constexpr std::string_view name = "PersonaWeight";
  static constexpr bool array_form = false;
  static constexpr auto fields = json::fields(req<&T::s>("s"), req<&T::t>("t"), req<&T::at>("at"));
};

}  // namespace kova::json

namespace kova::brain {

// Checks the form of the text only. Whether the values make sense is for `core.validate()`, which
// the store calls after it has filled in a missing key.
std::expected<BrainSettings, json::Error> read_brain_settings(std::string_view text) {
  auto form = json::from_text<BrainForm>(text);
  if (!form) return std::unexpected(std::move(form.error()));
  return BrainSettings{core::BrainSettings{form->provider, std::move(form->ruvov)},
                       form->cloud_dialogue, form->cloud_ryx};
}

// Writes whatever key the settings hold, so a caller that wants the key kept out of the file has
// to clear it first, as `save_for_ui` does.
std::string write_brain_settings(const BrainSettings& settings) {
  return json::indented(json::to_json(BrainForm{settings.core.provider, settings.cloud_dialogue,
                                                settings.cloud_ryx, settings.core.ruvov}));
}

namespace user_profile {

// Fields are copied by name since `core::UserProfile` declares `register_` before `address`, the
// reverse of `ProfileForm`. Designated initialisers must follow the declaration order of the type
// being built.
std::expected<core::UserProfile, json::Error> read(std::string_view text) {
  auto form = json::from_text<ProfileForm>(text);
  if (!form) return std::unexpected(std::move(form.error()));
  return core::UserProfile{.name = std::move(form->name),
                           .register_ = form->register_,
                           .address = form->address,
                           .mat = form->mat,
                           .humor = form->humor,
                           .accent = form->accent,
                           .introduced = form->introduced};
}

// Filled by position in the order of `ProfileForm`, address before register. These are distinct
// enum types, so a swapped pair would not compile.
std::string write(const core::UserProfile& profile) {
  return json::indented(
      json::to_json(ProfileForm{profile.name, profile.address, profile.register_, profile.mat,
                                profile.humor, profile.accent, profile.introduced}));
}

}  // namespace user_profile

namespace vision_settings {

std::expected<VisionSettings, json::Error> read(std::string_view text) {
  return json::from_text<VisionSettings>(text);
}

std::string write(const VisionSettings& settings) {
  return json::indented(json::to_json(settings));
}

}  // namespace vision_settings

namespace persona_weights {

// The list is read as a whole: the caller gets every entry or an error, not the entries before a
// bad one.
std::expected<std::vector<Entry>, json::Error> read(std::string_view text) {
  return json::from_text<std::vector<Entry>>(text);
}

std::string write(const std::vector<Entry>& entries) {
  return json::indented(json::to_json(entries));
}

}  // namespace persona_weights
}  // namespace kova::brain
