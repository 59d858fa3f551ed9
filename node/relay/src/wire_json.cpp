// The JSON forms of the relay records.
#include <string>

#include "kova/contracts/json/scalar_codecs.h"
#include "kova/json/declare.h"
#include "kova/json/first_step.h"
#include "kova/relay/wire.h"

namespace json = kova::json;
using namespace kova::relay;

// This form is nested in pair codes, stored pins and the bootstrap and add actions, so a renamed
// key changes all of them.
template <>
struct kova::json::Describe<Member> {
  static constexpr std::string_view name = "Member";
  static constexpr auto fields =
      json::fields(json::req<&Member::device>("device"), json::req<&Member::signing>("signing"),
                   json::req<&Member::encryption>("encryption"));
};
KOVA_JSON_DECLARE(Member);

template <>
struct kova::json::Describe<EntityKind> {
  static constexpr std::string_view name = "EntityKind";
  // The names carry no enumerator beside them and are matched by position, so their order must
  // follow EntityKind. Swapping two would give stored scopes another meaning; a new kind needs its
  // name at the matching place.
  static constexpr auto names =
      std::to_array<std::string_view>({"task", "note", "memory", "person", "mailDraft"});
};
KOVA_JSON_DECLARE(EntityKind);

// sync_author is plain text here, unlike in PeerPin: Pairing::decode parses it itself and refuses
// a nil value.
template <>
struct kova::json::Describe<PairCode> {
  static constexpr std::string_view name = "PairCode";
  static constexpr auto fields = json::fields(
      json::req<&PairCode::version>("version"), json::req<&PairCode::account>("account"),
      json::req<&PairCode::member>("member"), json::req<&PairCode::sync_author>("sync_author"));
};
KOVA_JSON_DECLARE(PairCode);

// The form kept in the keychain by write_pins. scopes is a required field, so a peer without any
// is written with an empty array, not with the key left out.
template <>
struct kova::json::Describe<PeerPin> {
  static constexpr std::string_view name = "PeerPin";
  static constexpr auto fields = json::fields(
      json::req<&PeerPin::member>("member"),
      json::req<&PeerPin::sync_author, kova::contracts::codec::LenientUuid>("sync_author"),
      json::req<&PeerPin::scopes>("scopes"));
};
KOVA_JSON_DECLARE(PeerPin);

// The text that DeviceIdentity::create stores and load reads back. With a renamed key, load would
// answer Invalid for identities already in the keychain.
template <>
struct kova::json::Describe<Secrets> {
  static constexpr std::string_view name = "Secrets";
  static constexpr auto fields = json::fields(json::req<&Secrets::signing>("signing"),
                                              json::req<&Secrets::encryption>("encryption"));
};
KOVA_JSON_DECLARE(Secrets);

// Used in two places: as the journal's put_json column and as the put action inside a signed
// command. A change here also affects envelopes that are already stored.
template <>
struct kova::json::Describe<Put> {
  static constexpr std::string_view name = "Put";
  static constexpr auto fields =
      json::fields(json::req<&Put::recipient>("recipient"), json::req<&Put::id>("id"),
                   json::req<&Put::expires>("expires"), json::req<&Put::enc>("enc"),
                   json::req<&Put::ciphertext>("ciphertext"));
};
KOVA_JSON_DECLARE(Put);

template <>
struct kova::json::Describe<Action> {
  static constexpr std::string_view name = "Action";
  // The tag sits among the variant's own fields: an ack is written as an object with kind "ack"
  // and ids next to it, and a poll has kind alone.
  static constexpr auto tagging = json::internally_tagged_by_name("kind");
  // The number is the alternative's index in Action::v, so reordering that variant means
  // renumbering here. put wraps a whole Put, whose fields stand beside kind; Put must therefore
  // not gain a field called kind.
  static constexpr auto variants = json::variants<&Action::v>(
      json::struct_variant<0>("bootstrap", "Bootstrap",
                              json::req<&action::Bootstrap::member>("member"),
                              json::req<&action::Bootstrap::recovery>("recovery")),
      json::unit<1>("directory", "Directory"),
      json::struct_variant<2>("add", "Add", json::req<&action::Add::revision>("revision"),
                              json::req<&action::Add::member>("member")),
      json::struct_variant<3>("revoke", "Revoke", json::req<&action::Revoke::revision>("revision"),
                              json::req<&action::Revoke::device>("device")),
      json::newtype<4>("put", "Put"), json::unit<5>("poll", "Poll"),
      json::struct_variant<6>("ack", "Ack", json::req<&action::Ack::ids>("ids")));
};
KOVA_JSON_DECLARE(Action);

// The JSON written from this is the payload that SignedRequest::new_ signs. All six fields, the
// action among them, are thus covered by the signature.
template <>
struct kova::json::Describe<Command> {
  static constexpr std::string_view name = "Command";
  static constexpr auto fields =
      json::fields(json::req<&Command::version>("version"), json::req<&Command::account>("account"),
                   json::req<&Command::device>("device"), json::req<&Command::nonce>("nonce"),
                   json::req<&Command::at>("at"), json::req<&Command::action>("action"));
};
KOVA_JSON_DECLARE(Command);

// Both values are base64 text. The command is inside payload and cannot be read from this record
// without decoding it.
template <>
struct kova::json::Describe<SignedRequest> {
  static constexpr std::string_view name = "SignedRequest";
  static constexpr auto fields = json::fields(json::req<&SignedRequest::payload>("payload"),
                                              json::req<&SignedRequest::signature>("signature"));
};
KOVA_JSON_DECLARE(SignedRequest);

namespace kova::relay {

// Writes the array that read_pins reads; an empty list becomes an empty array, which reads back as
// an empty list.
std::string write_pins(const std::vector<PeerPin>& pins) {
  std::string out;
  out.reserve(128);
  json::JsonWriter writer(out);
  json::Codec<std::vector<PeerPin>>::write(writer, pins);
  return out;
}

// The list reader takes an array, and reads each element as a record,
// which takes an object or an array. A text whose value, or whose first
// element, is of another kind is refused here with the error that reader
// gives ("invalid type: U, expected a sequence" or "... struct PeerPin"
// where describing the value left the reader, or the syntax error on the
// way), without running the reader and unwinding its refusal.
std::expected<std::vector<PeerPin>, json::Error> read_pins(std::string_view text) {
  // This reader looks at the start of the text and no further. The full read at the end begins
  // again from text, so what is consumed here is not lost.
  json::TextReader first(text);
  // Captures the reader by reference, because the refusal describes the value it is standing at.
  const auto refused = [&first](std::string_view expected) {
    return std::unexpected(json::refuse_next(first, expected));
  };
  const auto kind = first.peek();
  if (!kind) return std::unexpected(kind.error());
  // An object at the top, such as {}, is refused here as not being a sequence.
  if (*kind != json::TokenKind::Array) return refused("a sequence");
  if (auto begun = first.begin_array(); !begun) return std::unexpected(std::move(begun.error()));
  const auto element = first.next_element();
  if (!element) return std::unexpected(element.error());
  // False for an empty array, which goes straight to the full read. Later elements are not looked
  // at here: [5] is refused below, while in [{}, 5] the first element passes and the rest is left
  // to the full reader.
  if (*element) {
    const auto inner = first.peek();
    if (!inner) return std::unexpected(inner.error());
    if (*inner != json::TokenKind::Object && *inner != json::TokenKind::Array) {
      return refused("struct " + std::string(json::Describe<PeerPin>::name));
    }
  }
  return json::from_text<std::vector<PeerPin>>(text);
}

// Works on a value that is already parsed and checks its shape, not the signatures; each request
// still has to go through decode_verified.
std::expected<std::vector<SignedRequest>, json::Error> read_signed_requests(
    const json::JsonValue& value) {
  return json::from_value<std::vector<SignedRequest>>(value);
}

}  // namespace kova::relay
