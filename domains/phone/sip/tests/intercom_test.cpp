// Intercom calls answered by the router, against a raw UDP peer on virtual
// time: the 200's Allow list and SDP answer, a missing ACK, PCMA-only
// offers, and the media loop's packets and SSRC rule.
#include <gtest/gtest.h>

#include <algorithm>

#include "kova/phone_sip/rtp.h"
#include "kova/sip/parser.h"
#include "phone_side.h"

namespace kova::phone_sip {
namespace {

using namespace std::chrono_literals;
using testing::Side;
using testing::VirtualLoop;

struct IntercomFixture : ::testing::Test {
  VirtualLoop loop;
  Side router{loop, true};
  asio::ip::udp::socket peer{loop.io};
  asio::ip::udp::socket media{loop.io};

  IntercomFixture() {
    peer.open(asio::ip::udp::v4());
    peer.bind(Endpoint(asio::ip::make_address("127.0.0.1"), 0));
    peer.non_blocking(true);
    media.open(asio::ip::udp::v4());
    media.bind(Endpoint(asio::ip::make_address("127.0.0.1"), 0));
    media.non_blocking(true);
  }
  sip::Request invite(std::string_view sdp) {
    sip::Request r = sip::Request::new_(sip::Method::Invite, router.agent->local_uri());
    sip::Via via = sip::Via::new_("UDP", "127.0.0.1");
    via.port = peer.local_endpoint().port();
    via.params.set("branch", sip::generate_branch());
    r.headers.via = {via};
    r.headers.from =
        sip::Address::with_tag({sip::Uri::sip("phone"), std::nullopt, {}}, "phone-tag");
    r.headers.to = sip::Address{router.agent->local_uri(), std::nullopt, {}};
    r.headers.call_id = sip::generate_call_id("phone");
    r.headers.cseq = sip::CSeq{1, sip::Method::Invite};
    r.headers.contact = {sip::Address{sip::Uri::sip("127.0.0.1"), std::nullopt, {}}};
    r.headers.contact[0].uri.port = peer.local_endpoint().port();
    r.headers.content_type = sip::ContentType::sdp();
    r.body = std::string(sdp);
    return r;
  }
  std::string offer(std::string_view payloads) {
    return "v=0\r\nc=IN IP4 127.0.0.1\r\nm=audio " + std::to_string(media.local_endpoint().port()) +
           " RTP/AVP " + std::string(payloads) + "\r\n";
  }
  void send(const sip::SipMessage& m) {
    peer.send_to(asio::buffer(sip::to_bytes(m)), router.address());
    loop.settle();
  }
  std::vector<sip::Response> responses() {
    std::vector<sip::Response> out;
    std::array<char, 65536> buffer;
    while (true) {
      std::error_code error;
      Endpoint from;
      const std::size_t n = peer.receive_from(asio::buffer(buffer), from, 0, error);
      if (error) break;
      auto m = sip::parse_message(std::string_view(buffer.data(), n));
      if (m && std::holds_alternative<sip::Response>(*m))
        out.push_back(std::get<sip::Response>(*m));
    }
    return out;
  }
  std::vector<std::vector<std::uint8_t>> rtp() {
    std::vector<std::vector<std::uint8_t>> out;
    std::array<std::uint8_t, 2048> buffer;
    while (true) {
      std::error_code error;
      Endpoint from;
      const std::size_t n = media.receive_from(asio::buffer(buffer), from, 0, error);
      if (error) break;
      out.emplace_back(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return out;
  }
  std::optional<sip::Response> final_of(const std::vector<sip::Response>& rs) {
    for (const sip::Response& r : rs) {
      if (r.status >= 200) return r;
    }
    return std::nullopt;
  }
  sip::Request ack_for(const sip::Request& inv, const sip::Response& ok) {
    sip::Request ack = inv;
    ack.method = sip::Method::Ack;
    ack.headers.via[0].params.set("branch", sip::generate_branch());
    ack.headers.to = ok.headers.to;
    ack.headers.cseq = sip::CSeq{1, sip::Method::Ack};
    ack.body.clear();
    ack.headers.content_type.reset();
    return ack;
  }
};

TEST_F(IntercomFixture, AnswersWithItsSdpAndEndsWhenNoAckComes) {
  const sip::Request inv = invite(offer("8 0"));
  send(inv);
  const std::vector<sip::Response> answers = responses();
  ASSERT_FALSE(answers.empty());
  EXPECT_EQ(answers.front().status, 100);
  EXPECT_EQ(std::ranges::count_if(answers, [](const sip::Response& r) { return r.status == 100; }),
            1);
  std::optional<sip::Response> ok = final_of(answers);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  // Where the phone sends its ACK and BYE.
  ASSERT_EQ(ok->headers.contact.size(), 1u);
  EXPECT_EQ(ok->headers.contact[0].uri.host, router.address().address().to_string());
  EXPECT_EQ(ok->headers.contact[0].uri.port, router.address().port());
  EXPECT_EQ(ok->headers.allow, (std::vector<sip::Method>{sip::Method::Invite, sip::Method::Ack,
                                                         sip::Method::Bye, sip::Method::Cancel}));
  std::optional<MediaOffer> answer = parse_media_offer(ok->body);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->codec, G711Codec::Pcmu);
  EXPECT_EQ(answer->address, "127.0.0.1");
  EXPECT_EQ(answer->port % 2, 0);  // one of the even ports, unless all were taken
  // The INVITE transaction gives up on its ACK after 32 s, before the
  // call's own 35 s.
  loop.pump(31s, 100ms);
  EXPECT_TRUE(router.take_events().empty());
  loop.pump(4s, 100ms);
  EXPECT_EQ(router.take_events(), (std::vector<PhoneLinkEvent>{{PhoneLinkEvent::CallEnded{
                                      *inv.headers.call_id, kEndNotAcknowledged}}}));
  EXPECT_TRUE(router.ctx->calls->empty());
}

TEST_F(IntercomFixture, APcmaOnlyOfferIsAnsweredPcmaUnlessTheAssistantSpeaks) {
  send(invite(offer("8")));
  std::optional<sip::Response> ok = final_of(responses());
  ASSERT_TRUE(ok);
  EXPECT_EQ(parse_media_offer(ok->body)->codec, G711Codec::Pcma);
  EXPECT_NE(ok->body.find("a=rtpmap:8 PCMA/8000\r\n"), std::string::npos);

  auto answer_audio =
      std::make_shared<sip::BoundedQueue<CallAudioFrame>>(loop.io.get_executor(), 8);
  router.ctx->answer_source = [answer_audio] { return answer_audio; };
  const sip::Request refused = invite(offer("8"));
  send(refused);
  EXPECT_EQ(final_of(responses())->status, 488);
  const std::vector<PhoneLinkEvent> events = router.take_events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(),
            (PhoneLinkEvent{PhoneLinkEvent::CallEnded{*refused.headers.call_id, kEndRefused}}));
}

TEST_F(IntercomFixture, TheMediaLoopSendsPacedSilenceAndKeepsTheFirstSsrc) {
  auto [sink, heard] = sip::make_channel<CallAudioFrame>(loop.io.get_executor(), 64);
  router.ctx->audio_sink = std::move(sink);
  const sip::Request inv = invite(offer("0"));
  send(inv);
  std::optional<sip::Response> ok = final_of(responses());
  ASSERT_TRUE(ok);
  send(ack_for(inv, *ok));
  loop.settle();
  ASSERT_EQ(router.take_events().size(), 1u);  // IncomingCall
  loop.pump(200ms, 5ms);
  const std::vector<std::vector<std::uint8_t>> packets = rtp();
  ASSERT_GE(packets.size(), 10u);
  ASSERT_LE(packets.size(), 12u);
  const auto u32 = [](const std::vector<std::uint8_t>& p, std::size_t at) {
    return (std::uint32_t{p[at]} << 24) | (std::uint32_t{p[at + 1]} << 16) |
           (std::uint32_t{p[at + 2]} << 8) | p[at + 3];
  };
  const std::uint32_t ssrc = u32(packets[0], 8);
  EXPECT_EQ((packets[0][2] << 8 | packets[0][3]), ((ssrc >> 16) + 1) & 0xFFFF);
  EXPECT_EQ(u32(packets[0], 4), 160u);
  for (const auto& p : packets) {
    ASSERT_EQ(p.size(), 172u);
    EXPECT_EQ(std::vector<std::uint8_t>(p.begin() + 12, p.end()),
              std::vector<std::uint8_t>(160, 0xFF));
  }
  // The phone's packets reach the sink; a second SSRC is dropped.
  const Endpoint to(asio::ip::make_address("127.0.0.1"), parse_media_offer(ok->body)->port);
  std::array<std::int16_t, kSamplesPerPacket> tone{};
  tone.fill(1000);
  media.send_to(asio::buffer(pcm_packet(G711Codec::Pcmu, 1, 160, 7, tone)), to);
  media.send_to(asio::buffer(pcm_packet(G711Codec::Pcmu, 2, 320, 8, tone)), to);
  loop.pump(20ms, 5ms);
  ASSERT_EQ(heard->size(), 1u);
  EXPECT_EQ(heard->try_pop()->samples,
            std::vector<std::int16_t>(160, decode_ulaw(encode_ulaw(1000))));
}

}  // namespace
}  // namespace kova::phone_sip
