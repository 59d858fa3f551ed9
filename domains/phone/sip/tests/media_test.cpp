// The SDP offer and answer, G.711 coding and RTP packets, and the helpers
// of the phone SIP glue.
#include <gtest/gtest.h>

#include "kova/phone_sip/config.h"
#include "kova/phone_sip/error.h"
#include "kova/phone_sip/rtp.h"
#include "kova/phone_sip/ua.h"

namespace kova::phone_sip {
namespace {

// Checks exact results of the phone SIP free functions, mostly with local Case tables whose loop
// prints the failing input or its name. The tests share no state, so each one reads alone and runs
// in any order. Where an io_context appears it is never run: sockets are only opened and bound,
// and queues are used through calls that do not wait. The helper here closes every part with the
// terminator, the last one too, so its output ends with a line break.
std::string lines(std::initializer_list<std::string_view> parts, std::string_view end = "\r\n") {
  std::string out;
  for (std::string_view p : parts) {
    out += p;
    out += end;
  }
  return out;
}

TEST(PhoneSdp, ReadsTheFirstAudioStream) {
  // The session-level c= line supplies the address in each case whose audio section has none of
  // its own.
  const std::string head =
      "v=0\r\no=- 1 1 IN IP4 10.0.0.5\r\ns=-\r\nc=IN IP4 10.0.0.5\r\nt=0 0\r\n";
  struct Case {
    std::string sdp;
    std::optional<MediaOffer> expected;
  };
  const Case cases[] = {
      {head + "m=audio 4000 RTP/AVP 0 8\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\n",
       MediaOffer{"10.0.0.5", 4000, G711Codec::Pcmu}},
      {head + "m=audio 4000 RTP/AVP 8 0\r\n", MediaOffer{"10.0.0.5", 4000, G711Codec::Pcmu}},
      {head + "m=audio 4000 RTP/AVP 8\r\n", MediaOffer{"10.0.0.5", 4000, G711Codec::Pcma}},
      {head + "m=audio 4000 RTP/AVP 9 18\r\n", std::nullopt},
      {head + "m=audio 4000 RTP/AVP 96\r\na=rtpmap:96 pcma/8000\r\n",
       MediaOffer{"10.0.0.5", 4000, G711Codec::Pcma}},
      {"v=0\r\nm=video 5000 RTP/AVP 96\r\nc=IN IP4 10.0.0.9\r\nm=audio 4000 RTP/AVP 0\r\n",
       MediaOffer{"10.0.0.9", 4000, G711Codec::Pcmu}},
      {"v=0\r\nm=video 5000 RTP/AVP 96\r\nc=IN IP4 10.0.0.9\r\nm=audio 4000 RTP/AVP 0\r\n"
       "c=IN IP4 10.0.0.7\r\nm=video 6000 RTP/AVP 96\r\nc=IN IP4 10.0.0.8\r\n",
       MediaOffer{"10.0.0.7", 4000, G711Codec::Pcmu}},
      {head + "m=audio 4000 RTP/AVP 0\r\nm=audio 5000 RTP/AVP 8\r\nc=IN IP4 10.0.0.6\r\n",
       MediaOffer{"10.0.0.5", 4000, G711Codec::Pcmu}},
      {head + "m=audio 0 RTP/AVP 0\r\n", std::nullopt},
      {head + "m=audio 70000 RTP/AVP 0\r\n", std::nullopt},
      {head + "m=audio\r\n", std::nullopt},
      {head + "m=audio +4000 RTP/AVP 0\r\n", MediaOffer{"10.0.0.5", 4000, G711Codec::Pcmu}},
      {"c=IN IP4 0.0.0.0\r\nm=audio 4000 RTP/AVP 0\r\n", std::nullopt},
      {"c=IN IP6 ::1\r\nm=audio 4000 RTP/AVP 0", MediaOffer{"::1", 4000, G711Codec::Pcmu}},
      {lines({"  c=IN IP4 10.0.0.5", " m=audio 4000 RTP/AVP 0 "}, "\n"),
       MediaOffer{"10.0.0.5", 4000, G711Codec::Pcmu}},
      {"m=audio 4000 RTP/AVP 0\r\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_media_offer(c.sdp), c.expected) << c.sdp;
}

TEST(PhoneSdp, TheAnswerNamesOneCodec) {
  // The last argument fills both the session id and the version of the o= line, and the codec
  // alone decides the payload type and the rtpmap: Pcma gives 8 in both places.
  EXPECT_EQ(build_media_answer("192.168.1.10", 40000, G711Codec::Pcma, 1700000000),
            lines({"v=0", "o=kova 1700000000 1700000000 IN IP4 192.168.1.10", "s=Kova intercom",
                   "c=IN IP4 192.168.1.10", "t=0 0", "m=audio 40000 RTP/AVP 8",
                   "a=rtpmap:8 PCMA/8000", "a=ptime:20", "a=sendrecv"}));
  // Reading the answer back as an offer shows that writer and reader agree on address, port and
  // codec.
  const std::string answer = build_media_answer("10.0.0.1", 30000, G711Codec::Pcmu, 1);
  EXPECT_EQ(parse_media_offer(answer), (MediaOffer{"10.0.0.1", 30000, G711Codec::Pcmu}));
}

TEST(PhoneRtp, G711CodingValues) {
  struct Case {
    std::int16_t sample;
    std::uint8_t ulaw;
    std::uint8_t alaw;
  };
  // The top bit carries the sign and is set for non-negative samples: 0 and -1 give 0xFF and 0x7F
  // in u-law, 0xD5 and 0x55 in A-law. Samples 0 and 1 share a code, while -8 and -9 share one in
  // u-law only.
  const Case cases[] = {
      {0, 0xFF, 0xD5}, {32767, 0x80, 0xAA}, {-32768, 0x00, 0x2A}, {-1, 0x7F, 0x55},
      {1, 0xFF, 0xD5}, {-8, 0x7E, 0x55},    {-9, 0x7E, 0x54},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode_ulaw(c.sample), c.ulaw) << c.sample;
    EXPECT_EQ(encode_alaw(c.sample), c.alaw) << c.sample;
  }
  // A-law has no code for zero, so the codes of 0 and -1 decode to 8 and -8. Both u-law zero codes
  // decode to 0.
  EXPECT_EQ(decode_alaw(0xD5), 8);
  EXPECT_EQ(decode_alaw(0x55), -8);
  EXPECT_EQ(decode_ulaw(0xFF), 0);
  EXPECT_EQ(decode_ulaw(0x7F), 0);
  // Every sample comes back within its quantisation step.
  for (int s = -32768; s <= 32767; s += 7) {
    // The counter is an int because an int16_t could not step past 32767 to end the loop.
    const auto sample = static_cast<std::int16_t>(s);
    // The steps widen with loudness, so the tolerance does too: 16 for a sample of 100, 1000 for
    // 8000, 4096 for -32768.
    const int step = std::max(16, std::abs(s) / 8);
    EXPECT_LE(std::abs(decode_ulaw(encode_ulaw(sample)) - s), step) << s;
    EXPECT_LE(std::abs(decode_alaw(encode_alaw(sample)) - s), step) << s;
  }
}

TEST(PhoneRtp, PacketsAndTheirRefusals) {
  std::array<std::int16_t, kSamplesPerPacket> zeros{};
  const std::vector<std::uint8_t> packet =
      pcm_packet(G711Codec::Pcmu, 0x1234, 160, 16909060, zeros);
  // 12 header bytes plus 160 samples of one byte each.
  ASSERT_EQ(packet.size(), 172u);
  // Multi-byte fields are big-endian: the timestamp 160 ends in 0xA0, and 16909060 is 0x01020304,
  // which makes the order of the source id's bytes visible. The leading 0x80 is version 2 with no
  // padding, extension or CSRC entries.
  EXPECT_EQ(std::vector<std::uint8_t>(packet.begin(), packet.begin() + 12),
            (std::vector<std::uint8_t>{0x80, 0x00, 0x12, 0x34, 0, 0, 0, 0xA0, 1, 2, 3, 4}));
  EXPECT_EQ(packet[12], 0xFF);
  EXPECT_EQ(pcm_packet(G711Codec::Pcma, 1, 1, 1, zeros)[1], 0x08);
  EXPECT_EQ(silence_packet(G711Codec::Pcma, 1, 1, 1).back(), 0xD5);
  // Silence must equal encoded zero samples, which is 0xFF in u-law and 0xD5 in A-law, not zero
  // bytes.
  EXPECT_EQ(silence_packet(G711Codec::Pcmu, 1, 1, 1), pcm_packet(G711Codec::Pcmu, 1, 1, 1, zeros));

  using Bytes = std::vector<std::uint8_t>;
  const Bytes header{0x80, 0x00, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  // Overwrites the two flag bytes of the plain header and appends the rest. It reads exactly two
  // values, so the list must never be shorter.
  const auto with = [&](std::initializer_list<std::uint8_t> first_two, Bytes rest) {
    Bytes d = header;
    d[0] = *first_two.begin();
    d[1] = *(first_two.begin() + 1);
    d.insert(d.end(), rest.begin(), rest.end());
    return d;
  };
  struct Case {
    const char* name;
    Bytes datagram;
    std::optional<std::size_t> samples;
  };
  // The low four bits of the first byte count CSRC entries of four bytes: with 0x82, 11 bytes
  // after the header leave 3 samples. 0x90 adds an extension whose own four-byte header gives its
  // length in words, so 4 + 4 bytes are skipped and one sample is left. With 0xA0 the last byte
  // counts the padding including itself: 2 of 4 bytes go. An empty payload is refused, as is a
  // padding count of 0. The marker shares its byte with the payload type and must be masked off
  // before the comparison.
  const Case cases[] = {
      {"12 bytes", header, std::nullopt},
      {"13 bytes", with({0x80, 0x00}, {0xFF}), 1},
      {"version 1", with({0x40, 0x00}, {0xFF}), std::nullopt},
      {"marker set", with({0x80, 0x80}, {0xFF, 0xFF}), 2},
      {"payload type 8", with({0x80, 0x08}, {0xFF}), std::nullopt},
      {"two CSRC", with({0x82, 0x00}, Bytes(8 + 3, 0xFF)), 3},
      {"two CSRC, nothing after", with({0x82, 0x00}, Bytes(8, 0xFF)), std::nullopt},
      {"extension of one word", with({0x90, 0x00}, {0, 0, 0, 1, 9, 9, 9, 9, 0xFF}), 1},
      {"extension past the end", with({0x90, 0x00}, {0, 0}), std::nullopt},
      {"padding 0", with({0xA0, 0x00}, {0xFF, 0x00}), std::nullopt},
      {"padding 2", with({0xA0, 0x00}, {0xFF, 0xFF, 9, 2}), 2},
      {"padding eats the payload", with({0xA0, 0x00}, {0xFF, 2}), std::nullopt},
      {"padding past the datagram", with({0xA0, 0x00}, {0xFF, 200}), std::nullopt},
  };
  for (const Case& c : cases) {
    auto decoded = decode_payload(G711Codec::Pcmu, c.datagram);
    EXPECT_EQ(decoded ? std::optional<std::size_t>(decoded->size()) : std::nullopt, c.samples)
        << c.name;
  }
  // CSRC list skipped: the payload starts at byte 20.
  Bytes csrc = with({0x82, 0x00}, Bytes(8, 0x00));
  // The CSRC bytes are 0x00, which decodes near the negative limit, while 0x7F decodes to 0. A
  // single 0 therefore proves that the right bytes were skipped, which a sample count cannot.
  csrc.push_back(0x7F);
  EXPECT_EQ(decode_payload(G711Codec::Pcmu, csrc), (std::vector<std::int16_t>{0}));
}

TEST(PhoneSipHelpers, RemoteTargetAddresses) {
  using HostPort = std::optional<std::pair<std::string, std::uint16_t>>;
  struct Case {
    const char* uri;
    HostPort expected;
  };
  // The port defaults to 5060, for sips too. The host starts after the last @, and parameters and
  // the ? part are cut before the port is read. A bad port refuses a plain host but falls back to
  // 5060 after a closed bracket. A bare "sip:" gives an empty host, not a refusal, so callers must
  // expect one.
  const Case cases[] = {
      {"sip:100@10.0.0.7:5070;transport=udp", std::pair{"10.0.0.7", 5070}},
      {"sips:10.0.0.9", std::pair{"10.0.0.9", 5060}},
      {"sip:[2001:db8::1]:5080", std::pair{"2001:db8::1", 5080}},
      {"sip:[2001:db8::1]:x", std::pair{"2001:db8::1", 5060}},
      {"sip:[2001:db8::1]", std::pair{"2001:db8::1", 5060}},
      {"sip:[2001:db8::1", std::nullopt},
      {"sip:host:", std::nullopt},
      {"sip:host:99999", std::nullopt},
      {"sip:host:+5061?x=y", std::pair{"host", 5061}},
      {"SIP:host", std::nullopt},
      {"tel:123", std::nullopt},
      {"sip:a@b@host.example", std::pair{"host.example", 5060}},
      {"sip:", std::pair{"", 5060}},
  };
  for (const Case& c : cases) EXPECT_EQ(remote_target_addr(c.uri), c.expected) << c.uri;
}

TEST(PhoneSipHelpers, DialUserParts) {
  struct Case {
    std::string number;
    std::optional<std::string> expected;
  };
  // Only digits and a leading + survive, so the + in "7+900" is dropped. The limit of 32
  // characters includes the +: 32 digits pass, but + with 32 digits is refused.
  const Case cases[] = {
      {"  +7 (900) 123-45-67", "+79001234567"},
      {"8 900 123", "8900123"},
      {"нет цифр", std::nullopt},
      {std::string(33, '1'), std::nullopt},
      {"+" + std::string(32, '1'), std::nullopt},
      {std::string(32, '1'), std::string(32, '1')},
      {"7+900", "7900"},
  };
  for (const Case& c : cases) EXPECT_EQ(dial_user_part(c.number), c.expected) << c.number;
}

TEST(PhoneSipHelpers, DigestAnswersAndErrorTexts) {
  // A scheme other than Digest gives no answer at all.
  EXPECT_EQ(digest_authorization("Basic realm=\"x\"", "u", "p", "REGISTER", "sip:h"), std::nullopt);
  std::optional<std::string> answer = digest_authorization(
      R"(Digest realm="kova", nonce="abc", qop="auth")", "u", "p", "REGISTER", "sip:h");
  ASSERT_TRUE(answer);
  // With qop offered, the answer carries a nonce count, which starts at 1 for a fresh nonce.
  EXPECT_NE(answer->find("nc=00000001"), std::string::npos);
  EXPECT_NE(answer->find("uri=\"sip:h\""), std::string::npos);

  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ((KovaSipError{KovaSipError::Rejected{403, "Forbidden"}}.display()),
            "SIP request rejected: 403 Forbidden");
  EXPECT_EQ(KovaSipError{KovaSipError::OutgoingCancelled{}}.display(), "outgoing call cancelled");
  EXPECT_EQ(KovaSipError::from({sip::TransportError::Kind::ChannelClosed, {}}).display(),
            "SIP transport error: Channel closed");
  EXPECT_EQ(
      announced_media_port(std::unexpected(std::make_error_code(std::errc::bad_file_descriptor)))
          .error()
          .display(),
      "call rejected: cannot read the media socket's local address");
  EXPECT_EQ(media_base_port(""), 31260);
}

TEST(PhoneSipHelpers, MediaSocketsTakeEvenPortsThenAnyPort) {
  for (int i = 0; i < 200; ++i) {
    // A random tag for each round samples the range: every base must be even and leave the upper
    // neighbours within 16 bits.
    const std::uint16_t base = media_base_port(sip::generate_tag());
    EXPECT_EQ(base % 2, 0);
    EXPECT_GE(base, 30000);
    EXPECT_LE(base, 44998);
  }
  asio::io_context io;
  const auto loopback = asio::ip::make_address("127.0.0.1");
  std::optional<std::uint16_t> base;
  // Looks for 20 consecutive even ports that are all free. The last candidate, 44960, probes up to
  // 44998.
  for (std::uint16_t candidate = 30000; candidate <= 44960 && !base; candidate += 2) {
    // Declared inside the loop so that the probes stay open together for one candidate and are
    // closed before the ports are bound for real.
    std::vector<asio::ip::udp::socket> probe;
    bool all = true;
    for (std::uint16_t k = 0; k < 20 && all; ++k) {
      asio::ip::udp::socket s(io);
      std::error_code error;
      s.open(asio::ip::udp::v4(), error);
      s.bind(Endpoint(loopback, static_cast<std::uint16_t>(candidate + 2 * k)), error);
      // Checking once is enough, since a socket that failed to open also fails to bind.
      all = !error;
      probe.push_back(std::move(s));
    }
    if (all) base = candidate;
  }
  ASSERT_TRUE(base) << "no free run of 20 even ports";
  // The first free port from the base; with all 20 taken, one the system gives.
  auto first = bind_media_socket_from(io.get_executor(), loopback, *base);
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)->local_endpoint().port(), *base);
  std::vector<asio::ip::udp::socket> taken;
  // Starts at 1 because first is still alive and holds the base port itself.
  for (std::uint16_t k = 1; k < 20; ++k) {
    taken.emplace_back(io, Endpoint(loopback, static_cast<std::uint16_t>(*base + 2 * k)));
  }
  auto fallback = bind_media_socket_from(io.get_executor(), loopback, *base);
  ASSERT_TRUE(fallback);
  const std::uint16_t port = (*fallback)->local_endpoint().port();
  // With a base of 30000, the even ports 30000 to 30038 are taken, so the fallback must lie below,
  // above or on an odd port.
  EXPECT_TRUE(port < *base || port > *base + 38 || port % 2 == 1) << port;
}

TEST(PhoneSipHelpers, ANewAudioSinkReleasesTheOldOne) {
  asio::io_context io;
  auto [first, first_queue] = sip::make_channel<CallAudioFrame>(io.get_executor(), 4);
  auto [second, second_queue] = sip::make_channel<CallAudioFrame>(io.get_executor(), 4);
  // The sender is moved in, so the config now owns it and decides how long the queue stays open.
  KovaSipConfig config = KovaSipConfig{}.with_audio_sink(std::move(first));
  EXPECT_FALSE(first_queue->closed());
  config = std::move(config).with_audio_sink(std::move(second));
  // Replacing the sink must drop the old sender, or its reader would never learn that no more
  // frames come.
  EXPECT_TRUE(first_queue->closed());
  EXPECT_FALSE(second_queue->closed());
  EXPECT_TRUE(config.audio_sink.try_push(CallAudioFrame{"k", {1}}));
}

TEST(PhoneSipHelpers, CancelCopiesTheInvite) {
  sip::Request invite = sip::Request::new_(sip::Method::Invite, sip::Uri::sip("10.0.0.7"));
  sip::Via via = sip::Via::new_("UDP", "10.0.0.1");
  via.params.set("branch", "z9hG4bKabc");
  invite.headers.via = {via};
  // From has a tag and To has none, as in an INVITE before any response. The CANCEL must keep both
  // as they are.
  invite.headers.from = sip::Address::with_tag({sip::Uri::sip("a"), std::nullopt, {}}, "ft");
  invite.headers.to = sip::Address{sip::Uri::sip("b"), std::nullopt, {}};
  invite.headers.call_id = "c1";
  invite.headers.cseq = sip::CSeq{1, sip::Method::Invite};
  invite.headers.max_forwards = 70;
  invite.body = "v=0";
  const sip::Request cancel = cancel_request(invite);
  EXPECT_EQ(cancel.method, sip::Method::Cancel);
  EXPECT_EQ(cancel.uri, invite.uri);
  // The branch has to match too, since the callee uses it to find the INVITE being cancelled.
  EXPECT_EQ(cancel.headers.via, invite.headers.via);
  EXPECT_EQ(cancel.headers.from, invite.headers.from);
  EXPECT_EQ(cancel.headers.to, invite.headers.to);
  EXPECT_EQ(cancel.headers.call_id, "c1");
  // The number stays that of the INVITE and only the method changes. A new number would not match
  // the pending transaction.
  EXPECT_EQ(cancel.headers.cseq, (sip::CSeq{1, sip::Method::Cancel}));
  EXPECT_FALSE(cancel.headers.max_forwards);
  EXPECT_TRUE(cancel.body.empty());
}

}  // namespace
}  // namespace kova::phone_sip
