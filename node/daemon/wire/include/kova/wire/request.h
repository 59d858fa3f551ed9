// Request: what a client asks of the daemon, one of 21 kinds, and the small
// enumerations its fields use.
//
// JSON form: an object tagged by "kind" with the kind's fields as further
// keys, e.g. {"kind":"say","text":"Привет","origin":"typed"}, or an array
// with the kind's name first and the field values in declared order, e.g.
// ["say","Привет","typed"]. The daemon reads requests strictly:
//
//   auto request = parse_request(R"({"kind":"act","action":"task.open","version":3})");
//   if (request) std::get<Request::Act>(request->v).version;  // 3
//
// Kinds without fields ignore any further keys; kinds with fields need each
// field exactly once and nothing else. Enumeration values are their text, or
// an object whose single key is that text and whose value is null or {}.
// The failure's text is for diagnostics only: the daemon answers every
// unreadable request the same way.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/base/compiled_variant.h"
#include "kova/json/error.h"
#include "kova/types/action.h"

namespace kova::json {
class JsonWriter;
struct BufferedValue;
}  // namespace kova::json

namespace kova::wire {

// The client program that says "hello".
enum class ClientKind : std::uint8_t { Mac, Windows, Phone, Test };
// Whether the text of a "say" was typed or spoken.
enum class Origin : std::uint8_t { Typed, Spoken };
// The screen an "open" asks for.
enum class Place : std::uint8_t { Talk, Day, Mail };
// The voice persona.
enum class Persona : std::uint8_t { Kova, Roderi, Ridizodo, Default };
// The kinds of record a paired device may share.
enum class EntityKind : std::uint8_t { Task, Note, Memory, Person, MailDraft };

// The voice choice that "setVoice" sets and the voiceChoice event reports.
// JSON: {"cloud":true,"persona":"kova"}.
struct VoiceChoice {
  bool cloud = false;
  Persona persona = Persona::Kova;
  friend bool operator==(const VoiceChoice&, const VoiceChoice&) = default;
};

// The kinds of a request; use them by their names in Request (Request::Say).
namespace request_kinds {

struct Hello {
  std::uint32_t protocol = 0;
  ClientKind client = ClientKind::Mac;
  std::string token{};
  friend bool operator==(const Hello&, const Hello&) = default;
};
struct Resume {
  std::uint64_t after = 0;  // the sequence number of the last event applied
  friend bool operator==(const Resume&, const Resume&) = default;
};
struct Say {
  std::string text{};
  Origin origin = Origin::Typed;
  friend bool operator==(const Say&, const Say&) = default;
};
struct Act {
  types::ActionId action;
  std::uint64_t version = 0;  // the version of the screen that offered the action
  friend bool operator==(const Act&, const Act&) = default;
};
struct Fill {
  types::FieldId field;
  std::string value{};
  friend bool operator==(const Fill&, const Fill&) = default;
};
struct Open {
  Place place = Place::Talk;
  friend bool operator==(const Open&, const Open&) = default;
};
struct FileMove {
  friend bool operator==(const FileMove&, const FileMove&) = default;
};
struct CheckExternal {
  friend bool operator==(const CheckExternal&, const CheckExternal&) = default;
};
struct VoiceSettings {
  friend bool operator==(const VoiceSettings&, const VoiceSettings&) = default;
};
struct SetVoice {
  bool cloud = false;
  Persona persona = Persona::Kova;
  friend bool operator==(const SetVoice&, const SetVoice&) = default;
};
struct Devices {
  friend bool operator==(const Devices&, const Devices&) = default;
};
struct PairingCode {
  friend bool operator==(const PairingCode&, const PairingCode&) = default;
};
struct SaveRecovery {
  friend bool operator==(const SaveRecovery&, const SaveRecovery&) = default;
};
struct PairDevice {
  std::string code{};
  std::vector<EntityKind> scopes{};  // in the order received, repeats kept
  friend bool operator==(const PairDevice&, const PairDevice&) = default;
};
struct RevokeDevice {
  std::string device{};
  friend bool operator==(const RevokeDevice&, const RevokeDevice&) = default;
};
struct Choose {
  types::ActionId item;
  std::uint64_t version = 0;  // the version of the palette that listed the item
  friend bool operator==(const Choose&, const Choose&) = default;
};
struct Back {
  friend bool operator==(const Back&, const Back&) = default;
};
struct Listen {
  friend bool operator==(const Listen&, const Listen&) = default;
};
struct Stop {
  friend bool operator==(const Stop&, const Stop&) = default;
};
struct Repeat {
  friend bool operator==(const Repeat&, const Repeat&) = default;
};
struct Quit {
  friend bool operator==(const Quit&, const Quit&) = default;
};

}  // namespace request_kinds

// One request. `v` holds one of the 21 kinds in this order, so v.index() is
// the kind's number.
struct Request {
  using Hello = request_kinds::Hello;
  using Resume = request_kinds::Resume;
  using Say = request_kinds::Say;
  using Act = request_kinds::Act;
  using Fill = request_kinds::Fill;
  using Open = request_kinds::Open;
  using FileMove = request_kinds::FileMove;
  using CheckExternal = request_kinds::CheckExternal;
  using VoiceSettings = request_kinds::VoiceSettings;
  using SetVoice = request_kinds::SetVoice;
  using Devices = request_kinds::Devices;
  using PairingCode = request_kinds::PairingCode;
  using SaveRecovery = request_kinds::SaveRecovery;
  using PairDevice = request_kinds::PairDevice;
  using RevokeDevice = request_kinds::RevokeDevice;
  using Choose = request_kinds::Choose;
  using Back = request_kinds::Back;
  using Listen = request_kinds::Listen;
  using Stop = request_kinds::Stop;
  using Repeat = request_kinds::Repeat;
  using Quit = request_kinds::Quit;

  // Its copies, moves, comparison and construction from a kind are compiled
  // once, in request.cpp.
  KOVA_COMPILED_VARIANT(Kind, Hello, Resume, Say, Act, Fill, Open, FileMove, CheckExternal,
                        VoiceSettings, SetVoice, Devices, PairingCode, SaveRecovery, PairDevice,
                        RevokeDevice, Choose, Back, Listen, Stop, Repeat, Quit);
  Kind v{};

  friend bool operator==(const Request&, const Request&) = default;
};

// A numbered request. Clients number their messages from 1 on each
// connection; the daemon echoes `id` in its reply and uses 0 only for
// replies that answer no message.
struct ClientMessage {
  std::uint64_t id = 0;
  Request request{};
  friend bool operator==(const ClientMessage&, const ClientMessage&) = default;
};

// The JSON text of each value ("mac", "typed", "talk", "kova", "mailDraft", ...).
[[nodiscard]] std::string_view to_text(ClientKind value) noexcept;
[[nodiscard]] std::string_view to_text(Origin value) noexcept;
[[nodiscard]] std::string_view to_text(Place value) noexcept;
[[nodiscard]] std::string_view to_text(Persona value) noexcept;
[[nodiscard]] std::string_view to_text(EntityKind value) noexcept;
// The "kind" text of the request ("hello", "setVoice", ...).
[[nodiscard]] std::string_view kind_text(const Request& request) noexcept;

// Reads a request from the value found under the "request" key of a client
// message. The first rule broken ends reading; nothing of the request is kept.
[[nodiscard]] std::expected<Request, json::Error> read_request(const json::BufferedValue& value);
// Reads a whole text holding one request, with only white space around it.
[[nodiscard]] std::expected<Request, json::Error> parse_request(std::string_view text);

// Writers, compact: "kind" first, then the fields in declared order; a kind
// without fields is {"kind":"back"}. Used by clients and tests.
void write_request(json::JsonWriter& out, const Request& request);
// {"id":7,"request":{...}}
void write_client_message(json::JsonWriter& out, const ClientMessage& message);
// {"cloud":false,"persona":"roderi"}
void write_voice_choice(json::JsonWriter& out, const VoiceChoice& choice);
void write_persona(json::JsonWriter& out, Persona persona);
void write_entity_kind(json::JsonWriter& out, EntityKind kind);

}  // namespace kova::wire
