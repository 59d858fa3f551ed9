// NodeMessage and Event: everything the daemon sends to a client, and their
// fixed JSON forms.
//
//   NodeMessage m{NodeMessage::Refused{.request = 0, .reason = Refusal::Protocol}};
//   std::string out;
//   json::JsonWriter w(out);
//   write_node_message(w, m);   // {"kind":"refused","request":0,"reason":"protocol"}
//
// Tagged values write "kind" first; every other key in its fixed order. A key
// marked "omitted when absent" is left out, one marked "null when absent" is
// written as null. Writing cannot fail; nothing is validated on the way.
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
#include "kova/types/body.h"
#include "kova/wire/request.h"
#include "kova/wire/view.h"

namespace kova::json {
class JsonWriter;
class JsonValue;
}  // namespace kova::json

namespace kova::wire {

// The protocol version that "welcome" announces.
inline constexpr std::uint32_t kProtocolVersion = 2;

// Why a request was refused. The numbers 0 to 4 are those the node session
// answers for a refusal (it answers 5 for acceptance).
enum class Refusal : std::uint8_t { Busy, Stale, Unauthorized, Protocol, Closed };

// The surface size a screen asks for.
enum class Size : std::uint8_t { Rest, Reply, Screen };

// The system permission the node asks the client to request.
enum class SystemAsk : std::uint8_t { Calendar, Notifications };

// The conversation turn of a screen: {"id":3} or {"id":3,"said":"..."}.
struct Turn {
  std::uint64_t id = 0;
  std::optional<std::string> said{};  // omitted when absent
  friend bool operator==(const Turn&, const Turn&) = default;
};

// The live voice state. "viseme" is null when absent; "heard" is omitted
// when empty.
struct Voice {
  bool listening = false;
  bool hearing = false;
  std::optional<std::uint8_t> viseme{};
  std::uint8_t level = 0;
  bool pausing = false;
  bool unclear = false;
  std::string heard{};
  friend bool operator==(const Voice&, const Voice&) = default;
};

// One entry of the command palette; "detail", "group", "shortcut" and
// "icon" are omitted when absent.
struct PaletteItem {
  // Named by a "choose" request; kept as sent, so that an entry whose id is
  // no usable identifier is still listed, though choosing it sends nothing.
  types::ActionText id;
  std::string title{};
  std::optional<std::string> detail{};
  std::optional<std::string> group{};
  std::optional<std::string> shortcut{};
  std::optional<types::IconWord> icon{};
  friend bool operator==(const PaletteItem&, const PaletteItem&) = default;
};

// The paired-devices state. "code" and "recoverySeed" are null when absent.
struct DeviceState {
  enum class Status : std::uint8_t { Missing, Waiting, Ready, Failed };
  // A paired device and the kinds of record its pairing covers.
  struct Peer {
    std::string device{};
    std::vector<EntityKind> scopes{};
    friend bool operator==(const Peer&, const Peer&) = default;
  };

  Status status = Status::Missing;
  std::string line{};  // one line describing the state to the user
  std::optional<std::string> code{};
  // Made at run time for this device; the event log keeps its copy without it.
  std::optional<std::string> recovery_seed{};
  std::vector<Peer> devices{};
  friend bool operator==(const DeviceState&, const DeviceState&) = default;
};

// The kinds of an event; use them by their names in Event (Event::Show).
namespace event_kinds {

struct Show {
  NodeView view{};
  std::uint64_t version = 0;  // quoted by "act" requests on this screen
  Size size = Size::Rest;
  Turn turn{};
  friend bool operator==(const Show&, const Show&) = default;
};
struct Stream {
  std::string text{};
  friend bool operator==(const Stream&, const Stream&) = default;
};
struct Working {
  bool active = false;
  std::uint64_t turn = 0;
  std::optional<std::string> said{};   // omitted when absent
  std::optional<std::string> stage{};  // omitted when absent
  friend bool operator==(const Working&, const Working&) = default;
};
struct VoiceChoice {
  wire::VoiceChoice choice{};
  friend bool operator==(const VoiceChoice&, const VoiceChoice&) = default;
};
struct Devices {
  DeviceState state{};
  friend bool operator==(const Devices&, const Devices&) = default;
};
struct Palette {
  std::uint64_t version = 0;  // quoted by "choose" requests
  std::vector<PaletteItem> now{};
  std::vector<PaletteItem> can{};
  friend bool operator==(const Palette&, const Palette&) = default;
};
struct AskSystem {
  SystemAsk permission = SystemAsk::Calendar;
  friend bool operator==(const AskSystem&, const AskSystem&) = default;
};
// The state of the program's update as the status menu shows it; an empty
// line when there is nothing to tell.
struct Update {
  std::string line{};
  friend bool operator==(const Update&, const Update&) = default;
};

}  // namespace event_kinds

// An event of the node session. `v` holds one of the eight kinds in this
// order, so v.index() is the kind's number.
struct Event {
  using Show = event_kinds::Show;
  using Stream = event_kinds::Stream;
  using Working = event_kinds::Working;
  using VoiceChoice = event_kinds::VoiceChoice;
  using Devices = event_kinds::Devices;
  using Palette = event_kinds::Palette;
  using AskSystem = event_kinds::AskSystem;
  using Update = event_kinds::Update;

  // Its copies, moves, comparison and construction from a kind are compiled
  // once, in message.cpp.
  KOVA_COMPILED_VARIANT(Kind, Show, Stream, Working, VoiceChoice, Devices, Palette, AskSystem,
                        Update);
  Kind v{};

  friend bool operator==(const Event&, const Event&) = default;
};

// The kinds of a node message; use them by their names in NodeMessage
// (NodeMessage::Refused).
namespace message_kinds {

struct Welcome {
  std::uint32_t protocol = kProtocolVersion;
  std::string node{};      // the node id of this daemon run
  std::uint64_t last = 0;  // the newest numbered event, 0 before the first
  friend bool operator==(const Welcome&, const Welcome&) = default;
};
struct Accepted {
  std::uint64_t request = 0;  // the id of the client message
  friend bool operator==(const Accepted&, const Accepted&) = default;
};
struct Refused {
  std::uint64_t request = 0;  // the id of the client message, or 0 for none
  Refusal reason = Refusal::Busy;
  friend bool operator==(const Refused&, const Refused&) = default;
};
struct Event {
  std::uint64_t seq = 0;
  wire::Event event{};
  friend bool operator==(const Event&, const Event&) = default;
};
struct Voice {
  wire::Voice voice{};
  friend bool operator==(const Voice&, const Voice&) = default;
};

}  // namespace message_kinds

// One message of the daemon. `v` holds one of the five kinds in this order.
struct NodeMessage {
  using Welcome = message_kinds::Welcome;
  using Accepted = message_kinds::Accepted;
  using Refused = message_kinds::Refused;
  using Event = message_kinds::Event;
  using Voice = message_kinds::Voice;

  // Compiled once, in message.cpp, as the event's.
  KOVA_COMPILED_VARIANT(Kind, Welcome, Accepted, Refused, Event, Voice);
  Kind v{};

  friend bool operator==(const NodeMessage&, const NodeMessage&) = default;
};

// The JSON text of each value ("busy", "rest", "calendar", "waiting").
[[nodiscard]] std::string_view to_text(Refusal value) noexcept;
[[nodiscard]] std::string_view to_text(Size value) noexcept;
[[nodiscard]] std::string_view to_text(SystemAsk value) noexcept;
[[nodiscard]] std::string_view to_text(DeviceState::Status value) noexcept;
// The "kind" texts ("show", "voiceChoice", ...; "welcome", "event", ...).
[[nodiscard]] std::string_view kind_text(const Event& event) noexcept;
[[nodiscard]] std::string_view kind_text(const NodeMessage& message) noexcept;

// Writers: each appends one value, calling the writers of what it holds.
void write_node_message(json::JsonWriter& out, const NodeMessage& message);
void write_event(json::JsonWriter& out, const Event& event);
void write_voice(json::JsonWriter& out, const Voice& voice);
void write_device_state(json::JsonWriter& out, const DeviceState& state);
void write_palette_item(json::JsonWriter& out, const PaletteItem& item);

// Readers of the written form, for clients and tests: they accept exactly
// what the writers write (keys in any order) and refuse unknown or missing
// keys, null where the writer leaves a key out, and values out of range.
[[nodiscard]] std::expected<NodeMessage, json::Error> read_node_message(
    const json::JsonValue& value);
[[nodiscard]] std::expected<Event, json::Error> read_event(const json::JsonValue& value);
// Reads a whole text holding one node message (a repeated key is refused).
[[nodiscard]] std::expected<NodeMessage, json::Error> parse_node_message(std::string_view text);

}  // namespace kova::wire
