// Envelope: the payload of every frame, {"version":2,"body":...}, holding a
// ClientMessage from a client or a NodeMessage from the daemon.
//
// The daemon's side:
//   auto message = decode_client_frame(payload);
//   if (!message) reply(NodeMessage{NodeMessage::Refused{0, Refusal::Protocol}});  // and close
//   std::string json = write_envelope(NodeMessage{NodeMessage::Accepted{message->id}});
//   // {"version":2,"body":{"kind":"accepted","request":7}}
//
// A client envelope is read as an object with "version" and "body" in either
// order (other keys skipped, whatever their value) or as a two-element array
// [version, body]; the client message likewise as {"id","request"} with no
// other key, or [id, request]. Versions 1 and 2 are accepted; the version is
// tested only after the whole envelope has read.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "kova/json/error.h"
#include "kova/wire/message.h"
#include "kova/wire/request.h"

namespace kova::wire {

// The envelope version written; clients may also send version 1.
inline constexpr std::uint32_t kEnvelopeVersion = 2;

template <class T>
struct Envelope {
  std::uint32_t version = kEnvelopeVersion;
  T body{};
  friend bool operator==(const Envelope&, const Envelope&) = default;
};

// Why a client payload did not decode. Both cases get the same answer on
// the wire; no detail of a JSON error is kept.
struct EnvelopeError {
  // Not a well-formed envelope holding a well-formed client message.
  struct Malformed {
    friend bool operator==(const Malformed&, const Malformed&) = default;
  };
  // The envelope read, but its version is neither 1 nor 2.
  struct UnsupportedVersion {
    std::uint32_t version = 0;
    friend bool operator==(const UnsupportedVersion&, const UnsupportedVersion&) = default;
  };

  std::variant<Malformed, UnsupportedVersion> v{};

  friend bool operator==(const EnvelopeError&, const EnvelopeError&) = default;
};

// Reads the text of one whole frame payload as a client envelope. Any bytes
// are safe: ill-formed UTF-8 inside a string is refused as Malformed.
[[nodiscard]] std::expected<ClientMessage, EnvelopeError> parse_envelope(std::string_view text);

// The daemon's entry point for a received payload: any bytes, any length.
// Refuses a payload that is not wholly UTF-8, then reads it as
// parse_envelope does. Every failure means the payload is undecodable and
// is answered "refused" with request 0 and reason "protocol".
[[nodiscard]] std::expected<ClientMessage, EnvelopeError> decode_client_frame(
    std::string_view payload);

// The compact JSON text of {"version":2,"body":<message>}.
[[nodiscard]] std::string write_envelope(const NodeMessage& message);
// The compact JSON text of a client envelope; clients and tests write these.
[[nodiscard]] std::string write_client_envelope(const ClientMessage& message,
                                                std::uint32_t version = kEnvelopeVersion);

// Reads a daemon envelope (clients and tests): "version" and "body" in
// either order, other envelope keys skipped; the body strictly as
// parse_node_message reads it. The version is returned, not tested.
[[nodiscard]] std::expected<Envelope<NodeMessage>, json::Error> parse_node_envelope(
    std::string_view text);

}  // namespace kova::wire
