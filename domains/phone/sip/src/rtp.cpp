// G.711 coding and the RTP packets of one audio stream.
#include "kova/phone_sip/rtp.h"

namespace kova::phone_sip {

std::uint8_t encode_alaw(std::int16_t sample) noexcept {
  const int g = sample >> 3;  // floor(s / 8)
  const int m = g < 0 ? -g : g;
  int c = 0;
  if (m < 32) {
    c = (m >> 1) & 0x0F;
  } else if (m < 64) {
    c = 0x10 | ((m >> 1) & 0x0F);
  } else if (m < 128) {
    c = 0x20 | ((m >> 2) & 0x0F);
  } else if (m < 256) {
    c = 0x30 | ((m >> 3) & 0x0F);
  } else if (m < 512) {
    c = 0x40 | ((m >> 4) & 0x0F);
  } else if (m < 1024) {
    c = 0x50 | ((m >> 5) & 0x0F);
  } else if (m < 2048) {
    c = 0x60 | ((m >> 6) & 0x0F);
  } else if (m < 4096) {
    c = 0x70 | ((m >> 7) & 0x0F);
  } else {
    c = 0x7F;
  }
  return static_cast<std::uint8_t>(g >= 0 ? c ^ 0xD5 : c ^ 0x55);
}

std::uint8_t encode_ulaw(std::int16_t sample) noexcept {
  const int s = sample;
  const int m = s >= 0 ? s + 132 : 131 - s;
  if (m > 32767) return s >= 0 ? 0x80 : 0x00;
  int e = 0;
  if (m >= 256) {
    int top = 0;
    for (int v = m; v > 1; v >>= 1) ++top;
    e = top - 7;
  }
  const int q = (m >> (e + 3)) & 0x0F;
  const int code = (e << 4) | q;
  return static_cast<std::uint8_t>(s >= 0 ? code ^ 0xFF : code ^ 0x7F);
}

std::int16_t decode_alaw(std::uint8_t byte) noexcept {
  const int a = byte ^ 0x55;
  int t = (a & 0x0F) << 4;
  const int e = (a >> 4) & 7;
  if (e == 0) {
    t += 8;
  } else if (e == 1) {
    t += 0x108;
  } else {
    t = (t + 0x108) << (e - 1);
  }
  return static_cast<std::int16_t>((a & 0x80) != 0 ? t : -t);
}

std::int16_t decode_ulaw(std::uint8_t byte) noexcept {
  const int u = static_cast<std::uint8_t>(~byte);
  const int t = (((u & 0x0F) << 3) + 0x84) << ((u >> 4) & 7);
  return static_cast<std::int16_t>((u & 0x80) != 0 ? 0x84 - t : t - 0x84);
}

namespace {

void write_header(std::vector<std::uint8_t>& out, G711Codec codec, std::uint16_t sequence,
                  std::uint32_t timestamp, std::uint32_t ssrc) {
  out[0] = 0x80;
  out[1] = payload_type(codec);
  out[2] = static_cast<std::uint8_t>(sequence >> 8);
  out[3] = static_cast<std::uint8_t>(sequence);
  for (int i = 0; i < 4; ++i) {
    out[4 + i] = static_cast<std::uint8_t>(timestamp >> (24 - 8 * i));
    out[8 + i] = static_cast<std::uint8_t>(ssrc >> (24 - 8 * i));
  }
}

}  // namespace

std::vector<std::uint8_t> pcm_packet(G711Codec codec, std::uint16_t sequence,
                                     std::uint32_t timestamp, std::uint32_t ssrc,
                                     std::span<const std::int16_t, kSamplesPerPacket> samples) {
  std::vector<std::uint8_t> out(kPacketBytes);
  write_header(out, codec, sequence, timestamp, ssrc);
  std::uint8_t* payload = out.data() + kRtpHeaderBytes;
  if (codec == G711Codec::Pcmu) {
    for (std::size_t i = 0; i < kSamplesPerPacket; ++i) payload[i] = encode_ulaw(samples[i]);
  } else {
    for (std::size_t i = 0; i < kSamplesPerPacket; ++i) payload[i] = encode_alaw(samples[i]);
  }
  return out;
}

std::vector<std::uint8_t> silence_packet(G711Codec codec, std::uint16_t sequence,
                                         std::uint32_t timestamp, std::uint32_t ssrc) {
  std::vector<std::uint8_t> out(kPacketBytes, codec == G711Codec::Pcmu ? 0xFF : 0xD5);
  write_header(out, codec, sequence, timestamp, ssrc);
  return out;
}

std::optional<std::vector<std::int16_t>> decode_payload(G711Codec codec,
                                                        std::span<const std::uint8_t> d) {
  const std::size_t n = d.size();
  if (n <= kRtpHeaderBytes) return std::nullopt;
  if ((d[0] & 0xC0) != 0x80) return std::nullopt;
  if ((d[1] & 0x7F) != payload_type(codec)) return std::nullopt;
  std::size_t h = kRtpHeaderBytes + 4 * static_cast<std::size_t>(d[0] & 0x0F);
  if ((d[0] & 0x10) != 0) {
    if (h + 4 > n) return std::nullopt;
    const std::size_t words = (static_cast<std::size_t>(d[h + 2]) << 8) | d[h + 3];
    h += 4 + 4 * words;
  }
  std::size_t end = n;
  if ((d[0] & 0x20) != 0) {
    const std::size_t p = d[n - 1];
    if (p == 0 || p > n) return std::nullopt;
    end = n - p;
  }
  if (h >= end) return std::nullopt;
  std::vector<std::int16_t> out;
  out.reserve(end - h);
  for (std::size_t i = h; i < end; ++i) {
    out.push_back(codec == G711Codec::Pcmu ? decode_ulaw(d[i]) : decode_alaw(d[i]));
  }
  return out;
}

}  // namespace kova::phone_sip
