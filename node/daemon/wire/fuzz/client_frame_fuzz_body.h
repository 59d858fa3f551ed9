// The properties the wire fuzz target checks on every payload, shared with
// the test that replays the seed corpus, so that an input the fuzzer finds
// becomes a corpus file and an ordinary test failure.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kova/base/utf8.h"
#include "kova/json/writer.h"
#include "kova/wire/client.h"
#include "kova/wire/envelope.h"
#include "kova/wire/message.h"
#include "kova/wire/request.h"

namespace kova::wire::fuzz {

// A description of the first property `payload` breaks, or none:
// - decoding a client frame never crashes, refuses every payload that is not
//   UTF-8, and otherwise answers as parse_envelope does;
// - an accepted client message, written again (as version 2 and as 1),
//   decodes to an equal message;
// - a payload read as a bare request, written again, reads back equal;
// - a payload read as a daemon envelope, written again, reads back equal;
// - the client's lenient reader takes any bytes, and reads every daemon
//   envelope of version 1 or 2 that the strict reader takes as the same
//   message.
inline std::optional<Incoming> client_reading_of(const NodeMessage& message) {
  return Incoming{message};
}

inline std::optional<std::string> check_payload(std::string_view payload) {
  const auto decoded = decode_client_frame(payload);
  if (!base::utf8::is_valid(payload)) {
    if (decoded || !std::holds_alternative<EnvelopeError::Malformed>(decoded.error().v)) {
      return "a payload that is not UTF-8 was not refused as malformed";
    }
  } else if (decoded != parse_envelope(payload)) {
    return "decode_client_frame and parse_envelope disagree";
  }
  if (decoded) {
    for (const std::uint32_t version : {2u, 1u}) {
      const std::string written = write_client_envelope(*decoded, version);
      const auto again = decode_client_frame(written);
      if (!again) return "the written client envelope " + written + " is refused";
      if (*again != *decoded) return "the written client envelope " + written + " reads otherwise";
    }
  }

  if (const auto request = parse_request(payload)) {
    std::string written;
    json::JsonWriter w(written);
    write_request(w, *request);
    const auto again = parse_request(written);
    if (!again) return "the written request " + written + " is refused: " + again.error().text();
    if (*again != *request) return "the written request " + written + " reads otherwise";
  }

  if (const auto envelope = parse_node_envelope(payload)) {
    const std::string written = write_envelope(envelope->body);
    const auto again = parse_node_envelope(written);
    if (!again)
      return "the written node envelope " + written + " is refused: " + again.error().text();
    if (again->version != kEnvelopeVersion || again->body != envelope->body) {
      return "the written node envelope " + written + " reads otherwise";
    }
  }

  const Incoming incoming = read_node_frame(payload);
  if (const auto envelope = parse_node_envelope(payload);
      envelope && (envelope->version == 1 || envelope->version == 2)) {
    if (incoming != client_reading_of(envelope->body)) {
      return "the client reads a daemon envelope otherwise than the strict reader";
    }
  }
  return std::nullopt;
}

}  // namespace kova::wire::fuzz
