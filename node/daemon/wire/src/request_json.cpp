// The JSON declarations of the client's side: requests, client messages and
// their envelopes.
#include "forms.h"

namespace w = kova::wire;

using kova::wire::internal::ClientU32;
using kova::wire::internal::ClientU64;
using kova::wire::internal::kRequestKinds;
using R = kova::wire::Request;

namespace kova::json {

template <>
struct Describe<w::VoiceChoice> {
  using T = w::VoiceChoice;
  static constexpr std::string_view name = "VoiceChoice";
  static constexpr bool array_form = false;
  static constexpr auto fields =
      json::fields(req<&T::cloud>("cloud"), req<&T::persona, EnumText<w::Persona>>("persona"));
};

// Tagged by its "kind" name only; a kind without fields ignores further keys
// and takes no further array element, a kind with fields has its keys (or
// its array's length) checked before its values are read. Enumerations take
// their text or a one-key object holding null or {}.
template <>
struct Describe<w::Request> {
  static constexpr std::string_view name = "Request";
  static constexpr Tagging tagging = internally_tagged_by_name();
  static constexpr auto variants = json::variants<&R::v>(
      struct_variant<0>(kRequestKinds[0], "Hello", req<&R::Hello::protocol>("protocol"),
                        req<&R::Hello::client>("client"), req<&R::Hello::token>("token"))
          .keys_first(),
      struct_variant<1>(kRequestKinds[1], "Resume", req<&R::Resume::after>("after")).keys_first(),
      struct_variant<2>(kRequestKinds[2], "Say", req<&R::Say::text>("text"),
                        req<&R::Say::origin>("origin"))
          .keys_first(),
      struct_variant<3>(kRequestKinds[3], "Act", req<&R::Act::action>("action"),
                        req<&R::Act::version>("version"))
          .keys_first(),
      struct_variant<4>(kRequestKinds[4], "Fill", req<&R::Fill::field>("field"),
                        req<&R::Fill::value>("value"))
          .keys_first(),
      struct_variant<5>(kRequestKinds[5], "Open", req<&R::Open::place>("place")).keys_first(),
      unit<6>(kRequestKinds[6], "FileMove"), unit<7>(kRequestKinds[7], "CheckExternal"),
      unit<8>(kRequestKinds[8], "VoiceSettings"),
      struct_variant<9>(kRequestKinds[9], "SetVoice", req<&R::SetVoice::cloud>("cloud"),
                        req<&R::SetVoice::persona>("persona"))
          .keys_first(),
      unit<10>(kRequestKinds[10], "Devices"), unit<11>(kRequestKinds[11], "PairingCode"),
      unit<12>(kRequestKinds[12], "SaveRecovery"),
      struct_variant<13>(kRequestKinds[13], "PairDevice", req<&R::PairDevice::code>("code"),
                         req<&R::PairDevice::scopes>("scopes"))
          .keys_first(),
      struct_variant<14>(kRequestKinds[14], "RevokeDevice", req<&R::RevokeDevice::device>("device"))
          .keys_first(),
      struct_variant<15>(kRequestKinds[15], "Choose", req<&R::Choose::item>("item"),
                         req<&R::Choose::version>("version"))
          .keys_first(),
      unit<16>(kRequestKinds[16], "Back"), unit<17>(kRequestKinds[17], "Listen"),
      unit<18>(kRequestKinds[18], "Stop"), unit<19>(kRequestKinds[19], "Repeat"),
      unit<20>(kRequestKinds[20], "Quit"));
};

// {"id":...,"request":...} with no other key, or [id, request].
template <>
struct Describe<w::ClientMessage> {
  using T = w::ClientMessage;
  static constexpr std::string_view name = "ClientMessage";
  static constexpr auto fields =
      json::fields(req<&T::id, ClientU64>("id"), req<&T::request>("request"));
};

// {"version":...,"body":...} with any other key skipped, or [version, body].
template <>
struct Describe<w::Envelope<w::ClientMessage>> {
  using T = w::Envelope<w::ClientMessage>;
  static constexpr std::string_view name = "Envelope";
  static constexpr bool open = true;
  static constexpr auto fields =
      json::fields(req<&T::version, ClientU32>("version"), req<&T::body>("body"));
};

}  // namespace kova::json

KOVA_JSON_DECLARE(w::ClientKind);
KOVA_JSON_DECLARE(w::Origin);
KOVA_JSON_DECLARE(w::Place);
KOVA_JSON_DECLARE(w::Persona);
KOVA_JSON_DECLARE(w::EntityKind);
KOVA_JSON_DECLARE(w::VoiceChoice);
KOVA_JSON_DECLARE(w::Request);
KOVA_JSON_DECLARE(w::ClientMessage);
KOVA_JSON_DECLARE(w::Envelope<w::ClientMessage>);
