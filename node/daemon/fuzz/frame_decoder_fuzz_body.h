// The properties the frame decoder fuzz target checks on every input, shared
// with the test that replays the seed corpus, so that a crash found by the
// fuzzer becomes a corpus file and an ordinary test failure.
//
// The input is the byte stream of one connection. It is cut into receives
// of 1 to kReadBufferLen bytes (sizes drawn from the input itself) and fed
// through the accumulate-and-decode loop exactly as a connection does:
// decode until more is needed, then the next receive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kova/daemon/frame.h"

namespace kova::daemon::fuzz {

// The little-endian length in the first four bytes of `bytes`.
inline std::uint32_t length_field(std::string_view bytes) {
  std::uint32_t length = 0;
  for (std::size_t i = 0; i < kFrameHeaderLen; ++i) {
    length |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i])) << (8 * i);
  }
  return length;
}

// A description of the first property broken, or none:
// - the buffer never holds more than one incomplete frame plus one receive;
// - every payload taken is at most kMaxFrameLen bytes;
// - the payloads taken, framed again with a 4-byte little-endian length,
//   reproduce the consumed prefix of the input byte for byte;
// - "frame too long" comes exactly when the next length field is complete
//   and above the limit, and only then;
// - at the end of the stream, an incomplete frame is an unexpected end.
inline std::optional<std::string> check_stream(std::string_view input) {
  constexpr std::size_t kBound = kFrameHeaderLen + kMaxFrameLen - 1 + kReadBufferLen;
  FrameBuffer buffer;
  std::string reframed;
  std::size_t fed = 0;
  std::size_t cut = 0;
  for (;;) {
    // Decode everything whole before the next receive.
    for (;;) {
      const std::string_view held = input.substr(reframed.size(), fed - reframed.size());
      const bool too_long = held.size() >= kFrameHeaderLen && length_field(held) > kMaxFrameLen;
      auto next = buffer.decode_frame();
      if (!next) {
        if (!too_long) return "refused as too long without a complete length above the limit";
        return std::nullopt;  // the connection closes here
      }
      if (too_long) return "a complete length above the limit was not refused";
      if (!*next) break;
      const std::string& payload = **next;
      if (payload.size() > kMaxFrameLen) return "a payload above the limit was taken";
      const auto header = frame_header(static_cast<std::uint32_t>(payload.size()));
      for (const std::uint8_t b : header) reframed.push_back(static_cast<char>(b));
      reframed += payload;
      if (reframed.size() > fed || input.substr(0, reframed.size()) != reframed) {
        return "the payloads taken do not reframe to the input";
      }
    }
    if (fed - reframed.size() != buffer.pending()) return "pending bytes lost or invented";
    if (fed == input.size()) break;
    // The next receive: 1 to kReadBufferLen bytes, sized by the input.
    const auto seed = static_cast<std::uint8_t>(input[cut % input.size()]);
    const std::size_t size =
        1 + (static_cast<std::size_t>(seed) * 131 + cut * 7) % (seed % 2 == 0 ? 7 : kReadBufferLen);
    ++cut;
    const std::string_view received = input.substr(fed, size);
    buffer.append(received);
    fed += received.size();
    if (buffer.held() > kBound) return "the buffer grew beyond one frame and one receive";
  }
  const bool ends_clean = buffer.at_end_of_stream().has_value();
  if (ends_clean != (buffer.pending() == 0)) return "the end of stream was misjudged";
  return std::nullopt;
}

}  // namespace kova::daemon::fuzz
