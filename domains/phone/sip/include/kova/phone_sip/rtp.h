// RTP packets of one G.711 stream: 160 samples (20 ms at 8000 Hz) a packet.
//
//   std::array<std::int16_t, 160> block = next_block();
//   std::vector<std::uint8_t> packet = pcm_packet(G711Codec::Pcmu, seq, ts, ssrc, block);
//   if (auto samples = decode_payload(G711Codec::Pcmu, datagram)) play(*samples);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kova/phone_sip/domain.h"

namespace kova::phone_sip {

inline constexpr std::size_t kSamplesPerPacket = 160;
inline constexpr std::size_t kRtpHeaderBytes = 12;
inline constexpr std::size_t kPacketBytes = kRtpHeaderBytes + kSamplesPerPacket;

[[nodiscard]] std::uint8_t encode_alaw(std::int16_t sample) noexcept;
[[nodiscard]] std::uint8_t encode_ulaw(std::int16_t sample) noexcept;
[[nodiscard]] std::int16_t decode_alaw(std::uint8_t byte) noexcept;
[[nodiscard]] std::int16_t decode_ulaw(std::uint8_t byte) noexcept;

// The 172 bytes of one packet.
[[nodiscard]] std::vector<std::uint8_t> pcm_packet(
    G711Codec codec, std::uint16_t sequence, std::uint32_t timestamp, std::uint32_t ssrc,
    std::span<const std::int16_t, kSamplesPerPacket> samples);
// A packet of silence (the code of sample 0 in every byte).
[[nodiscard]] std::vector<std::uint8_t> silence_packet(G711Codec codec, std::uint16_t sequence,
                                                       std::uint32_t timestamp, std::uint32_t ssrc);

// The samples of one received datagram, or none when it is not an RTP
// packet of `codec` with a payload.
[[nodiscard]] std::optional<std::vector<std::int16_t>> decode_payload(
    G711Codec codec, std::span<const std::uint8_t> datagram);

}  // namespace kova::phone_sip
