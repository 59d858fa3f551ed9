// The client's reader of the daemon's frames: lenient where a client must
// live with a newer daemon, strict otherwise.
//
//   Incoming in = read_node_frame(payload);
//   if (auto* m = std::get_if<NodeMessage>(&in.v)) apply(*m);
//   else if (auto* e = std::get_if<Incoming::UnknownEvent>(&in.v)) last_seq = e->seq;
//
// Beside the strict readers of message.h (which take exactly what the
// daemon's writers write), this reader
//   - reads a message or event "kind" it does not know as an explicit
//     unknown value: an unknown event still carries its "seq";
//   - gives an enumeration text that names no value its fallback (a screen's
//     kind "answer", a mark "none", a role "quiet", a size "rest", a row mark
//     "none", a status kind "unavailable", a receipt tone "changed", a
//     refusal reason "closed");
//   - keeps an icon word, an illustration's word and a palette entry's id as
//     sent, in or outside the shared enumerations and usable or not;
//   - treats null like a missing optional key, ignores keys no record
//     names, and defaults the voice state's fields and a screen's lists;
//   - drops what a screen can do without when it cannot read it: its body,
//     receipt, hint and illustration;
//   - reads a step state other than "done" and "now" as next, a slot state
//     other than "past" and "now" as next, and a field without "multiline"
//     as one line; a grid's values are taken as sent, with no check across
//     fields (an event's end before its start, a day 0 of a month).
// The voice choice and the paired devices are read strictly (an unknown
// persona, status or scope makes the whole message unreadable; other keys
// are ignored). A palette event needs "version", "now" and "can", and each
// entry its "id" and "title"; one unreadable entry makes the whole message
// unreadable, so the app keeps the palette it had.
//
// Anything else missing or of the wrong type makes the whole message
// unreadable; read_node_frame then gives Unknown, so every frame yields one
// value and nothing is dropped silently. Numbers must be whole and within
// their field's range. Action ids are kept as sent, whatever their text.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>
#include <variant>

#include "kova/json/error.h"
#include "kova/wire/message.h"

namespace kova::json {
class JsonValue;
}  // namespace kova::json

namespace kova::wire {

// One decoded frame of the daemon as a client takes it.
struct Incoming {
  // A message of a kind this client does not read, or one it could not read.
  struct Unknown {
    friend bool operator==(const Unknown&, const Unknown&) = default;
  };
  // A numbered event of a kind this client does not read; its number counts.
  struct UnknownEvent {
    std::uint64_t seq = 0;
    friend bool operator==(const UnknownEvent&, const UnknownEvent&) = default;
  };

  std::variant<NodeMessage, UnknownEvent, Unknown> v{};

  friend bool operator==(const Incoming&, const Incoming&) = default;
};

// Why a daemon envelope did not decode on the client.
struct NodeFrameError {
  // Not JSON, "version" or "body" missing or mistyped, or an unreadable body.
  struct Malformed {
    friend bool operator==(const Malformed&, const Malformed&) = default;
  };
  // The envelope and its body read, but the version is neither 1 nor 2.
  struct Version {
    std::uint32_t version = 0;
    friend bool operator==(const Version&, const Version&) = default;
  };
  std::variant<Malformed, Version> v{};
  friend bool operator==(const NodeFrameError&, const NodeFrameError&) = default;
};

// Reads a screen's body by the rules above. A kind outside the eight body
// kinds fails with the message "unknown body " and the kind as received.
[[nodiscard]] std::expected<types::Body, json::Error> read_client_body(
    const json::JsonValue& value);

// Reads one node message value by the lenient rules above.
[[nodiscard]] std::expected<Incoming, json::Error> read_incoming(const json::JsonValue& value);

// Decodes one frame payload: an object with "version" (versions 1 and 2) and
// "body", other keys ignored. The version is tested only once the whole
// envelope, body included, has read.
[[nodiscard]] std::expected<Incoming, NodeFrameError> decode_node_frame(std::string_view payload);

// decode_node_frame with its failures turned into messages: a version other
// than 1 or 2 becomes "refused" for request 0 with reason "protocol", any
// other failure Unknown. Any bytes are safe.
[[nodiscard]] Incoming read_node_frame(std::string_view payload);

}  // namespace kova::wire
