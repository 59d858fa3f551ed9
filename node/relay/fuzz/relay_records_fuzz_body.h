// The properties the relay records fuzz target checks on every input (what
// the relay and paired devices send us), shared with the test that replays
// the seed corpus, so that a crash found by the fuzzer becomes a corpus file
// and an ordinary test failure.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kova/base/base64.h"
#include "kova/relay/client.h"
#include "kova/relay/wire.h"

namespace kova::relay::fuzz {

// A record that reads writes back to a text that reads as the same record
// and writes the same text again.
template <class T>
std::optional<std::string> check_round_trip(std::string_view text, std::string_view name) {
  const auto read = json::from_text<T>(text);
  if (!read) return std::nullopt;
  const std::string written = json::to_json(*read);
  const auto reread = json::from_text<T>(written);
  if (!reread) return std::string(name) + ": the written text is refused: " + written;
  if (!(*reread == *read)) return std::string(name) + ": the written text reads differently";
  if (json::to_json(*reread) != written) return std::string(name) + ": writing again differs";
  return std::nullopt;
}

// A description of the first property `text` breaks, or none:
// - Base64 that decodes encodes back to the very same text;
// - every relay record that reads round-trips through its writer;
// - a signed request that reads is judged without failing (its signature
//   never verifies under an unrelated key).
inline std::optional<std::string> check_text(std::string_view text) {
  if (const auto bytes = base::base64_decode(text)) {
    if (base::base64_encode(*bytes) != text) return "Base64 decoded from a non-canonical text";
  }
  for (auto failure :
       {check_round_trip<Command>(text, "Command"), check_round_trip<Put>(text, "Put"),
        check_round_trip<PairCode>(text, "PairCode"), check_round_trip<PeerPin>(text, "PeerPin"),
        check_round_trip<Directory>(text, "Directory"), check_round_trip<Action>(text, "Action")}) {
    if (failure) return failure;
  }
  if (const auto pins = read_pins(text)) {
    if (read_pins(write_pins(*pins)) != pins) return "pins: the written list reads differently";
  }
  if (const auto request = json::from_text<SignedRequest>(text)) {
    std::array<std::uint8_t, 32> unrelated{};
    unrelated[0] = 0x42;
    if (SignedRequest::decode_verified(*request, unrelated)) {
      return "a request verified under an unrelated key";
    }
  }
  return std::nullopt;
}

}  // namespace kova::relay::fuzz
