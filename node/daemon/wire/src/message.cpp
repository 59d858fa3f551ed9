#include "kova/wire/message.h"

#include <variant>

#include "kova/json/text_reader.h"
#include "support.h"

namespace kova::wire {

using namespace internal;
using types::ActionId;

std::string_view to_text(Refusal value) noexcept {
  return name_of(value);
}
std::string_view to_text(Size value) noexcept {
  return name_of(value);
}
std::string_view to_text(SystemAsk value) noexcept {
  return name_of(value);
}
std::string_view to_text(DeviceState::Status value) noexcept {
  return name_of(value);
}

std::string_view kind_text(const Event& event) noexcept {
  return kEventKinds[event.v.index()];
}
std::string_view kind_text(const NodeMessage& message) noexcept {
  return kMessageKinds[message.v.index()];
}

namespace {

// ---- Writers ----

void write_turn(JsonWriter& w, const Turn& turn) {
  w.begin_object();
  w.key("id");
  w.u64(turn.id);
  write_omittable(w, "said", turn.said, write_text);
  w.end_object();
}

void write_peer(JsonWriter& w, const DeviceState::Peer& peer) {
  w.begin_object();
  w.key("device");
  w.string(peer.device);
  w.key("scopes");
  write_list(w, peer.scopes, write_entity_kind);
  w.end_object();
}

void write_payload(JsonWriter& w, const Event::Show& show) {
  w.key("view");
  write_node_view(w, show.view);
  w.key("version");
  w.u64(show.version);
  w.key("size");
  write_name(w, show.size);
  w.key("turn");
  write_turn(w, show.turn);
}
void write_payload(JsonWriter& w, const Event::Stream& stream) {
  w.key("text");
  w.string(stream.text);
}
void write_payload(JsonWriter& w, const Event::Working& working) {
  w.key("active");
  w.boolean(working.active);
  w.key("turn");
  w.u64(working.turn);
  write_omittable(w, "said", working.said, write_text);
  write_omittable(w, "stage", working.stage, write_text);
}
void write_payload(JsonWriter& w, const Event::VoiceChoice& choice) {
  w.key("choice");
  write_voice_choice(w, choice.choice);
}
void write_payload(JsonWriter& w, const Event::Devices& devices) {
  w.key("state");
  write_device_state(w, devices.state);
}
void write_payload(JsonWriter& w, const Event::Palette& palette) {
  w.key("version");
  w.u64(palette.version);
  w.key("now");
  write_list(w, palette.now, write_palette_item);
  w.key("can");
  write_list(w, palette.can, write_palette_item);
}
void write_payload(JsonWriter& w, const Event::AskSystem& ask) {
  w.key("permission");
  write_name(w, ask.permission);
}

void write_payload(JsonWriter& w, const NodeMessage::Welcome& welcome) {
  w.key("protocol");
  w.u64(welcome.protocol);
  w.key("node");
  w.string(welcome.node);
  w.key("last");
  w.u64(welcome.last);
}
void write_payload(JsonWriter& w, const NodeMessage::Accepted& accepted) {
  w.key("request");
  w.u64(accepted.request);
}
void write_payload(JsonWriter& w, const NodeMessage::Refused& refused) {
  w.key("request");
  w.u64(refused.request);
  w.key("reason");
  write_name(w, refused.reason);
}
void write_payload(JsonWriter& w, const NodeMessage::Event& event) {
  w.key("seq");
  w.u64(event.seq);
  w.key("event");
  write_event(w, event.event);
}
void write_payload(JsonWriter& w, const NodeMessage::Voice& voice) {
  w.key("voice");
  write_voice(w, voice.voice);
}

// ---- Readers ----

std::expected<Turn, Error> read_turn(const JsonValue& v) {
  const Record r = TRY(Record::open(v, "struct Turn", {"id", "said"}));
  return Turn{.id = TRY(r.field("id", read_unsigned<std::uint64_t>)),
              .said = TRY(r.omittable("said", read_text))};
}

std::expected<VoiceChoice, Error> read_voice_choice(const JsonValue& v) {
  const Record r = TRY(Record::open(v, "struct VoiceChoice", {"cloud", "persona"}));
  return VoiceChoice{.cloud = TRY(r.field("cloud", read_bool)),
                     .persona = TRY(r.field("persona", read_name<Persona>))};
}

std::expected<Voice, Error> read_voice(const JsonValue& v) {
  const Record r =
      TRY(Record::open(v, "struct Voice",
                       {"listening", "hearing", "viseme", "level", "pausing", "unclear", "heard"}));
  return Voice{.listening = TRY(r.field("listening", read_bool)),
               .hearing = TRY(r.field("hearing", read_bool)),
               .viseme = TRY(r.nullable("viseme", read_unsigned<std::uint8_t>)),
               .level = TRY(r.field("level", read_unsigned<std::uint8_t>)),
               .pausing = TRY(r.field("pausing", read_bool)),
               .unclear = TRY(r.field("unclear", read_bool)),
               .heard = TRY(r.omittable("heard", read_text)).value_or(std::string())};
}

std::expected<PaletteItem, Error> read_palette_item(const JsonValue& v) {
  const Record r = TRY(Record::open(v, "struct PaletteItem",
                                    {"id", "title", "detail", "group", "shortcut", "icon"}));
  return PaletteItem{.id = TRY(r.field("id", read_id<ActionId>)),
                     .title = TRY(r.field("title", read_text)),
                     .detail = TRY(r.omittable("detail", read_text)),
                     .group = TRY(r.omittable("group", read_text)),
                     .shortcut = TRY(r.omittable("shortcut", read_text)),
                     .icon = TRY(r.omittable("icon", read_name<types::IconName>))};
}

std::expected<DeviceState::Peer, Error> read_peer(const JsonValue& v) {
  const Record r = TRY(Record::open(v, "struct Peer", {"device", "scopes"}));
  return DeviceState::Peer{.device = TRY(r.field("device", read_text)),
                           .scopes = TRY(r.field("scopes", list_of(read_name<EntityKind>)))};
}

std::expected<DeviceState, Error> read_device_state(const JsonValue& v) {
  const Record r = TRY(
      Record::open(v, "struct DeviceState", {"status", "line", "code", "recoverySeed", "devices"}));
  return DeviceState{.status = TRY(r.field("status", read_name<DeviceState::Status>)),
                     .line = TRY(r.field("line", read_text)),
                     .code = TRY(r.nullable("code", read_text)),
                     .recovery_seed = TRY(r.nullable("recoverySeed", read_text)),
                     .devices = TRY(r.field("devices", list_of(read_peer)))};
}

std::expected<Event, Error> read_event_kind(std::size_t kind, const JsonValue& v) {
  switch (kind) {
    case 0: {
      const Record r =
          TRY(Record::open(v, "struct Event::Show", {"kind", "view", "version", "size", "turn"}));
      return Event{Event::Show{.view = TRY(r.field("view", read_node_view)),
                               .version = TRY(r.field("version", read_unsigned<std::uint64_t>)),
                               .size = TRY(r.field("size", read_name<Size>)),
                               .turn = TRY(r.field("turn", read_turn))}};
    }
    case 1: {
      const Record r = TRY(Record::open(v, "struct Event::Stream", {"kind", "text"}));
      return Event{Event::Stream{.text = TRY(r.field("text", read_text))}};
    }
    case 2: {
      const Record r = TRY(
          Record::open(v, "struct Event::Working", {"kind", "active", "turn", "said", "stage"}));
      return Event{Event::Working{.active = TRY(r.field("active", read_bool)),
                                  .turn = TRY(r.field("turn", read_unsigned<std::uint64_t>)),
                                  .said = TRY(r.omittable("said", read_text)),
                                  .stage = TRY(r.omittable("stage", read_text))}};
    }
    case 3: {
      const Record r = TRY(Record::open(v, "struct Event::VoiceChoice", {"kind", "choice"}));
      return Event{Event::VoiceChoice{.choice = TRY(r.field("choice", read_voice_choice))}};
    }
    case 4: {
      const Record r = TRY(Record::open(v, "struct Event::Devices", {"kind", "state"}));
      return Event{Event::Devices{.state = TRY(r.field("state", read_device_state))}};
    }
    case 5: {
      const Record r =
          TRY(Record::open(v, "struct Event::Palette", {"kind", "version", "now", "can"}));
      return Event{Event::Palette{.version = TRY(r.field("version", read_unsigned<std::uint64_t>)),
                                  .now = TRY(r.field("now", list_of(read_palette_item))),
                                  .can = TRY(r.field("can", list_of(read_palette_item)))}};
    }
    default: {
      const Record r = TRY(Record::open(v, "struct Event::AskSystem", {"kind", "permission"}));
      return Event{
          Event::AskSystem{.permission = TRY(r.field("permission", read_name<SystemAsk>))}};
    }
  }
}

}  // namespace

void write_voice(JsonWriter& w, const Voice& voice) {
  w.begin_object();
  w.key("listening");
  w.boolean(voice.listening);
  w.key("hearing");
  w.boolean(voice.hearing);
  write_nullable(w, "viseme", voice.viseme, [](JsonWriter& o, std::uint8_t v) { o.u64(v); });
  w.key("level");
  w.u64(voice.level);
  w.key("pausing");
  w.boolean(voice.pausing);
  w.key("unclear");
  w.boolean(voice.unclear);
  if (!voice.heard.empty()) {
    w.key("heard");
    w.string(voice.heard);
  }
  w.end_object();
}

void write_palette_item(JsonWriter& w, const PaletteItem& item) {
  w.begin_object();
  w.key("id");
  write_text(w, item.id);
  w.key("title");
  w.string(item.title);
  write_omittable(w, "detail", item.detail, write_text);
  write_omittable(w, "group", item.group, write_text);
  write_omittable(w, "shortcut", item.shortcut, write_text);
  write_omittable(w, "icon", item.icon, write_name<types::IconName>);
  w.end_object();
}

void write_device_state(JsonWriter& w, const DeviceState& state) {
  w.begin_object();
  w.key("status");
  write_name(w, state.status);
  w.key("line");
  w.string(state.line);
  write_nullable(w, "code", state.code, write_text);
  write_nullable(w, "recoverySeed", state.recovery_seed, write_text);
  w.key("devices");
  write_list(w, state.devices, write_peer);
  w.end_object();
}

void write_event(JsonWriter& w, const Event& event) {
  w.begin_object();
  w.key("kind");
  w.string(kind_text(event));
  std::visit([&](const auto& payload) { write_payload(w, payload); }, event.v);
  w.end_object();
}

void write_node_message(JsonWriter& w, const NodeMessage& message) {
  w.begin_object();
  w.key("kind");
  w.string(kind_text(message));
  std::visit([&](const auto& payload) { write_payload(w, payload); }, message.v);
  w.end_object();
}

std::expected<Event, Error> read_event(const JsonValue& v) {
  return read_event_kind(TRY(read_kind(v, "internally tagged enum Event", kEventKinds)), v);
}

std::expected<NodeMessage, Error> read_node_message(const JsonValue& v) {
  using M = NodeMessage;
  switch (TRY(read_kind(v, "internally tagged enum NodeMessage", kMessageKinds))) {
    case 0: {
      const Record r =
          TRY(Record::open(v, "struct NodeMessage::Welcome", {"kind", "protocol", "node", "last"}));
      return M{M::Welcome{.protocol = TRY(r.field("protocol", read_unsigned<std::uint32_t>)),
                          .node = TRY(r.field("node", read_text)),
                          .last = TRY(r.field("last", read_unsigned<std::uint64_t>))}};
    }
    case 1: {
      const Record r = TRY(Record::open(v, "struct NodeMessage::Accepted", {"kind", "request"}));
      return M{M::Accepted{.request = TRY(r.field("request", read_unsigned<std::uint64_t>))}};
    }
    case 2: {
      const Record r =
          TRY(Record::open(v, "struct NodeMessage::Refused", {"kind", "request", "reason"}));
      return M{M::Refused{.request = TRY(r.field("request", read_unsigned<std::uint64_t>)),
                          .reason = TRY(r.field("reason", read_name<Refusal>))}};
    }
    case 3: {
      const Record r = TRY(Record::open(v, "struct NodeMessage::Event", {"kind", "seq", "event"}));
      return M{M::Event{.seq = TRY(r.field("seq", read_unsigned<std::uint64_t>)),
                        .event = TRY(r.field("event", read_event))}};
    }
    default: {
      const Record r = TRY(Record::open(v, "struct NodeMessage::Voice", {"kind", "voice"}));
      return M{M::Voice{.voice = TRY(r.field("voice", read_voice))}};
    }
  }
}

std::expected<NodeMessage, Error> parse_node_message(std::string_view text) {
  const json::StrictJsonValue value = TRY(json::StrictJsonValue::parse(text));
  return read_node_message(value.value());
}

}  // namespace kova::wire
