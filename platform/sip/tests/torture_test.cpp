// The parser against the torture messages of RFC 4475 (3.1.1 valid, 3.1.2
// invalid), typed in from the RFC's text with its line breaks as CR LF.
// A valid message is read, and what the writer makes of it reads back to
// the same message and is written the same again (the writer's canonical
// form: its header order and spelling, not the sender's bytes). An invalid
// one is either refused or, where the tolerant reading takes it, read into
// a message that survives the same round trip.
#include <gtest/gtest.h>

#include <string>

#include "kova/sip/log.h"
#include "kova/sip/parser.h"

namespace kova::sip {
namespace {

std::string torture_crlf(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

const char* const kTortureSdp =
    "v=0\n"
    "o=mhandley 29739 7272939 IN IP4 192.0.2.1\n"
    "s=-\n"
    "c=IN IP4 192.0.2.1\n"
    "t=0 0\n"
    "m=audio 49217 RTP/AVP 0 12\n"
    "m=video 3227 RTP/AVP 31\n"
    "a=rtpmap:31 LPC\n";

struct TortureCase {
  const char* name;
  std::string text;
  // Whether the message is read: every valid one but those of an extension
  // method (the method set is closed, so such a request is refused); for
  // the invalid ones, whether the tolerant reading takes it.
  bool read;
};

std::vector<TortureCase> valid_messages() {
  return {
      {"3.1.1.1 wsinv",
       torture_crlf(R"(INVITE sip:vivekg@chair-dnrc.example.com;unknownparam SIP/2.0
TO :
 sip:vivekg@chair-dnrc.example.com ;   tag    = 1918181833n
from   : "J Rosenberg \\\""       <sip:jdrosen@example.com>
  ;
  tag = 98asjd8
MaX-fOrWaRdS: 0068
Call-ID: wsinv.ndaksdj@192.0.2.1
Content-Length   : 150
cseq: 0009
  INVITE
Via  : SIP  /   2.0
 /UDP
    192.0.2.2;branch=390skdjuw
s :
NewFangledHeader:   newfangled value
 continued newfangled value
UnknownHeaderWithUnusualValue: ;;,,;;,;
Content-Type: application/sdp
Route:
 <sip:services.example.com;lr;unknownwith=value;unknown-no-value>
v:  SIP  / 2.0  / TCP     spindle.example.com   ;
  branch  =   z9hG4bK9ikj8  ,
 SIP  /    2.0   / UDP  192.168.255.111   ; branch=
 z9hG4bK30239
m:"Quoted string \"\"" <sip:jdrosen@example.com> ; newparam =
      newvalue ;
  secondparam ; q = 0.33

v=0
o=mhandley 29739 7272939 IN IP4 192.0.2.3
s=-
c=IN IP4 192.0.2.4
t=0 0
m=audio 49217 RTP/AVP 0 12
m=video 3227 RTP/AVP 31
a=rtpmap:31 LPC
)"),
       true},
      {"3.1.1.2 intmeth",
       torture_crlf(
           "!interesting-Method0123456789_*+`.%indeed'~ "
           "sip:1_unusual.URI~(to-be!sure)&isn't+it$/crazy?,/;;*:&it+has=1,weird!*pas$wo~d_too."
           "(doesn't-it)@example.com SIP/2.0\n"
           "Via: SIP/2.0/TCP host1.example.com;branch=z9hG4bK-.!%66*_+`'~\n"
           "To: \"BEL:\\\x07 NUL:\\" +
           std::string(1, '\0') +
           " DEL:\\\x7F\" "
           "<sip:1_unusual.URI~(to-be!sure)&isn't+it$/crazy?,/;;*@example.com>\n"
           "From: token1~` token2'+_ token3*%!.- <sip:mundane@example.com>;fromParam''~+*_!.-%="
           "\"\xD1\x80\xD0\xB0\xD0\xB1\xD0\xBE\xD1\x82\xD0\xB0\xD1\x8E\xD1\x89\xD0\xB8\xD0\xB9\";"
           "tag=_token~1'+`*%!-.\n"
           "Call-ID: intmeth.word%ZK-!.*_+'@word`~)(><:\\/\"][?}{\n"
           "CSeq: 139122385 !interesting-Method0123456789_*+`.%indeed'~\n"
           "Max-Forwards: 255\n"
           "extensionHeader-!.%*+_`'~:\xEF\xBB\xBF\xE5\xA4\xA7\xE5\x81\x9C\xE9\x9B\xBB\n"
           "Content-Length: 0\n\n"),
       false},
      {"3.1.1.3 esc01",
       torture_crlf(std::string(R"(INVITE sip:sips%3Auser%40example.com@example.net SIP/2.0
To: sip:%75se%72@example.com
From: <sip:I%20have%20spaces@example.net>;tag=938
Max-Forwards: 87
i: esc01.239409asdfakjkn23onasd0-3234
CSeq: 234234 INVITE
Via: SIP/2.0/UDP host5.example.net;branch=z9hG4bKkdjuw
C: application/sdp
Contact:
  <sip:cal%6Cer@host5.example.net;%6C%72;n%61me=v%61lue%25%34%31>
Content-Length: 150

)") + kTortureSdp),
       true},
      {"3.1.1.4 escnull", torture_crlf(R"(REGISTER sip:example.com SIP/2.0
To: sip:null-%00-null@example.com
From: sip:null-%00-null@example.com;tag=839923423
Max-Forwards: 70
Call-ID: escnull.39203ndfvkjdasfkq3w4otrq0adsfdfnavd
CSeq: 14398234 REGISTER
Via: SIP/2.0/UDP host5.example.com;branch=z9hG4bKkdjuw
Contact: <sip:%00@host5.example.com>
Contact: <sip:%00%00@host5.example.com>
L:0

)"),
       true},
      {"3.1.1.5 esc02", torture_crlf(R"(RE%47IST%45R sip:registrar.example.com SIP/2.0
To: "%Z%45" <sip:resource@example.com>
From: "%Z%45" <sip:resource@example.com>;tag=f232jadfj23
Call-ID: esc02.asdfnqwo34rq23i34jrjasdcnl23nrlknsdf
Via: SIP/2.0/TCP host.example.com;branch=z9hG4bK209%fzsnel234
CSeq: 29344 RE%47IST%45R
Max-Forwards: 70
Contact: <sip:alias1@host1.example.com>
C%6Fntact: <sip:alias2@host2.example.com>
Contact: <sip:alias3@host3.example.com>
l: 0

)"),
       false},
      {"3.1.1.6 lwsdisp", torture_crlf(R"(OPTIONS sip:user@example.com SIP/2.0
To: sip:user@example.com
From: caller<sip:caller@example.com>;tag=323
Max-Forwards: 70
Call-ID: lwsdisp.1234abcd@funky.example.com
CSeq: 60 OPTIONS
Via: SIP/2.0/UDP funky.example.com;branch=z9hG4bKkdjuw
l: 0

)"),
       true},
      {"3.1.1.8 dblreq", torture_crlf(std::string(R"(REGISTER sip:example.com SIP/2.0
To: sip:j.user@example.com
From: sip:j.user@example.com;tag=43251j3j324
Max-Forwards: 8
I: dblreq.0ha0isndaksdj99sdfafnl3lk233412
Contact: sip:j.user@host.example.com
l: 0
Via: SIP/2.0/UDP 192.0.2.125;branch=z9hG4bKkdjuw23492
CSeq: 8 REGISTER

INVITE sip:joe@example.com SIP/2.0
t: sip:joe@example.com
From: sip:caller@example.net;tag=141334
Max-Forwards: 8
Call-ID: dblreq.0ha0isnda977644900765@192.0.2.15
CSeq: 8 INVITE
Via: SIP/2.0/UDP 192.0.2.15;branch=z9hG4bKkdjuw380234
Content-Type: application/sdp
Content-Length: 150

)") + kTortureSdp),
       true},
      {"3.1.1.9 semiuri", torture_crlf(R"(OPTIONS sip:user;par=u%40example.net@example.com SIP/2.0
To: sip:j_user@example.com
From: sip:caller@example.org;tag=33242
Max-Forwards: 3
Call-ID: semiuri.0ha0isndaksdj
CSeq: 8 OPTIONS
Accept: application/sdp, application/pkcs7-mime,
        multipart/mixed, multipart/signed,
        message/sip, message/sipfrag
Via: SIP/2.0/UDP 192.0.2.1;branch=z9hG4bKkdjuw
l: 0

)"),
       true},
      {"3.1.1.10 transports", torture_crlf(R"(OPTIONS sip:user@example.com SIP/2.0
To: sip:user@example.com
From: <sip:caller@example.com>;tag=323
Max-Forwards: 70
Call-ID:  transports.kijh4akdnaqjkwendsasfdj
Accept: application/sdp
CSeq: 60 OPTIONS
Via: SIP/2.0/UDP t1.example.com;branch=z9hG4bKkdjuw
Via: SIP/2.0/SCTP t2.example.com;branch=z9hG4bKklasjdhf
Via: SIP/2.0/TLS t3.example.com;branch=z9hG4bK2980unddj
Via: SIP/2.0/UNKNOWN t4.example.com;branch=z9hG4bKasd0f3en
Via: SIP/2.0/TCP t5.example.com;branch=z9hG4bK0a9idfnee
l: 0

)"),
       true},
      {"3.1.1.12 unreason",
       torture_crlf("SIP/2.0 200 = 2**3 * 5**2 \xD0\xBD\xD0\xBE \xD1\x81\xD1\x82\xD0\xBE "
                    "\xD0\xB4\xD0\xB5\xD0\xB2\xD1\x8F\xD0\xBD\xD0\xBE\xD1\x81\xD1\x82\xD0\xBE "
                    "\xD0\xB4\xD0\xB5\xD0\xB2\xD1\x8F\xD1\x82\xD1\x8C - "
                    "\xD0\xBF\xD1\x80\xD0\xBE\xD1\x81\xD1\x82\xD0\xBE\xD0\xB5\n"
                    "Via: SIP/2.0/UDP 192.0.2.198;branch=z9hG4bK1324923\n"
                    "Call-ID: unreason.1234ksdfak3j2erwedfsASdf\n"
                    "CSeq: 35 INVITE\n"
                    "From: sip:user@example.com;tag=11141343\n"
                    "To: sip:user@example.edu;tag=2229\n"
                    "Content-Length: 154\n"
                    "Content-Type: application/sdp\n"
                    "Contact: <sip:user@host198.example.com>\n"
                    "\n"
                    "v=0\n"
                    "o=mhandley 29739 7272939 IN IP4 192.0.2.198\n"
                    "s=-\n"
                    "c=IN IP4 192.0.2.198\n"
                    "t=0 0\n"
                    "m=audio 49217 RTP/AVP 0 12\n"
                    "m=video 3227 RTP/AVP 31\n"
                    "a=rtpmap:31 LPC\n"),
       true},
      {"3.1.1.13 noreason",
       torture_crlf("SIP/2.0 100 \n"
                    "Via: SIP/2.0/UDP 192.0.2.105;branch=z9hG4bK2398ndaoe\n"
                    "Call-ID: noreason.asndj203insdf99223ndf\n"
                    "CSeq: 35 INVITE\n"
                    "From: <sip:user@example.com>;tag=39ansfi3\n"
                    "To: <sip:user@example.edu>;tag=902jndnke3\n"
                    "Content-Length: 0\n"
                    "Contact: <sip:user@host105.example.com>\n"
                    "\n"),
       true},
  };
}

// `read` records what the tolerant reading does with each of them.
std::vector<TortureCase> invalid_messages() {
  const std::string sdp = kTortureSdp;
  return {
      {"3.1.2.1 badinv01", torture_crlf(R"(INVITE sip:user@example.com SIP/2.0
To: sip:j.user@example.com
From: sip:caller@example.net;tag=134161461246
Max-Forwards: 7
Call-ID: badinv01.0ha0isndaksdjasdf3234nas
CSeq: 8 INVITE
Via: SIP/2.0/UDP 192.0.2.15;;,;,,
Contact: "Joe" <sip:joe@example.org>;;;;
Content-Length: 150
Content-Type: application/sdp

)" + sdp),
       true},
      {"3.1.2.2 clerr", torture_crlf(R"(INVITE sip:user@example.com SIP/2.0
Max-Forwards: 80
To: sip:j.user@example.com
From: sip:caller@example.net;tag=93942939o2
Contact: <sip:caller@hungry.example.net>
Call-ID: clerr.0ha0isndaksdjweiafasdk3
CSeq: 8 INVITE
Via: SIP/2.0/UDP host5.example.com;branch=z9hG4bK-39234-23523
Content-Type: application/sdp
Content-Length: 9999

)" + sdp),
       false},
      {"3.1.2.3 ncl", torture_crlf(R"(INVITE sip:user@example.com SIP/2.0
Max-Forwards: 254
To: sip:j.user@example.com
From: sip:caller@example.net;tag=32394234
Call-ID: ncl.0ha0isndaksdj2193423r542w35
CSeq: 0 INVITE
Via: SIP/2.0/UDP 192.0.2.53;branch=z9hG4bKkdjuw
Contact: <sip:caller@example53.example.net>
Content-Type: application/sdp
Content-Length: -999

)" + sdp),
       false},
      {"3.1.2.4 scalar02", torture_crlf(R"(REGISTER sip:example.com SIP/2.0
Via: SIP/2.0/TCP host129.example.com;branch=z9hG4bK342sdfoi3
To: <sip:user@example.com>
From: <sip:user@example.com>;tag=239232jh3
CSeq: 36 REGISTER
Call-ID: scalar02.23o0pd9vanlq3wnrlnewofjas9ui32
Max-Forwards: 300
Expires: 1)" + std::string(100, '0') + R"(
Contact: <sip:user@host129.example.com>
  ;expires=280297
Content-Length: 0

)"),
       true},
      {"3.1.2.5 scalarlg", torture_crlf(R"(SIP/2.0 503 Service Unavailable
Via: SIP/2.0/TCP host129.example.com;branch=z9hG4bKzzxdiwo34sw;received=192.0.2.129
To: <sip:user@example.com>
From: <sip:other@example.net>;tag=2easdjfejw
CSeq: 9292394834772304023312 OPTIONS
Call-ID: scalarlg.noase0of0234hn2qofoaf0232aewf2394r
Retry-After: 949302838503028349304023988
Warning: 1812 overture "In Progress"
Content-Length: 0

)"),
       true},
      {"3.1.2.6 quotbal", torture_crlf(R"(INVITE sip:user@example.com SIP/2.0
To: "Mr. J. User <sip:j.user@example.com>
From: sip:caller@example.net;tag=93334
Max-Forwards: 10
Call-ID: quotbal.aksdj
Contact: <sip:caller@host59.example.net>
CSeq: 8 INVITE
Via: SIP/2.0/UDP 192.0.2.59:5050;branch=z9hG4bKkdjuw39234
Content-Type: application/sdp
Content-Length: 150

)" + sdp),
       true},
      {"3.1.2.7 ltgtruri", torture_crlf(R"(INVITE <sip:user@example.com> SIP/2.0
To: sip:user@example.com
From: sip:caller@example.net;tag=39291
Max-Forwards: 23
Call-ID: ltgtruri.1@192.0.2.5
CSeq: 1 INVITE
Via: SIP/2.0/UDP 192.0.2.5
Contact: <sip:caller@host5.example.net>
Content-Type: application/sdp
Content-Length: 150

)" + sdp),
       true},
      {"3.1.2.8 lwsruri", torture_crlf(R"(INVITE sip:user@example.com; lr SIP/2.0
To: sip:user@example.com;tag=3xfe-9921883-z9f
From: sip:caller@example.net;tag=231413434
Max-Forwards: 5
Call-ID: lwsruri.asdfasdoeoi2323-asdfwrs
CSeq: 2923239 INVITE
Via: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bKkdjuw2395
Contact: <sip:caller@host1.example.net>
Content-Type: application/sdp
Content-Length: 150

)" + sdp),
       true},
      {"3.1.2.9 lwsstart", torture_crlf(R"(INVITE  sip:user@example.com  SIP/2.0
Max-Forwards: 8
To: sip:user@example.com
From: sip:caller@example.net;tag=8814
Call-ID: lwsstart.dfknq234oi243099adsdfnawe3@example.com
CSeq: 1893884 INVITE
Via: SIP/2.0/UDP host1.example.com;branch=z9hG4bKkdjuw3923
Contact: <sip:caller@host1.example.net>
Content-Type: application/sdp
Content-Length: 150

)" + sdp),
       true},
      {"3.1.2.10 trws",
       torture_crlf("OPTIONS sip:remote-target@example.com SIP/2.0  \n"
                    "Via: SIP/2.0/TCP host1.example.com;branch=z9hG4bK299342093\n"
                    "To: <sip:remote-target@example.com>\n"
                    "From: <sip:local-resource@example.com>;tag=329429089\n"
                    "Call-ID: trws.oicu34958239neffasdhr2345r\n"
                    "Accept: application/sdp\n"
                    "CSeq: 238923 OPTIONS\n"
                    "Max-Forwards: 70\n"
                    "Content-Length: 0\n"
                    "\n"),
       true},
      {"3.1.2.11 escruri",
       torture_crlf(R"(INVITE sip:user@example.com?Route=%3Csip:example.com%3E SIP/2.0
To: sip:user@example.com
From: sip:caller@example.net;tag=341518
Max-Forwards: 7
Contact: <sip:caller@host39923.example.net>
Call-ID: escruri.23940-asdfhj-aje3br-234q098w-fawerh2q-h4n5
CSeq: 149209342 INVITE
Via: SIP/2.0/UDP host-of-the-hour.example.com;branch=z9hG4bKkdjuw
Content-Type: application/sdp
Content-Length: 150

)" + sdp),
       false},
      {"3.1.2.12 baddate", torture_crlf(R"(INVITE sip:user@example.com SIP/2.0
To: sip:user@example.com
From: sip:caller@example.net;tag=2234923
Max-Forwards: 70
Call-ID: baddate.239423mnsadf3j23lj42--sedfnm234
CSeq: 1392934 INVITE
Via: SIP/2.0/UDP host.example.com;branch=z9hG4bKkdjuw
Date: Fri, 01 Jan 2010 16:00:00 EST
Contact: <sip:caller@host5.example.net>
Content-Type: application/sdp
Content-Length: 150

)" + sdp),
       true},
      {"3.1.2.13 regbadct", torture_crlf(R"(REGISTER sip:example.com SIP/2.0
To: sip:user@example.com
From: sip:user@example.com;tag=998332
Max-Forwards: 70
Call-ID: regbadct.k345asrl3fdbv@10.0.0.1
CSeq: 1 REGISTER
Via: SIP/2.0/UDP 135.180.130.133:5060;branch=z9hG4bKkdjuw
Contact: sip:user@example.com?Route=%3Csip:sip.example.com%3E
l: 0

)"),
       true},
      {"3.1.2.14 badaspec", torture_crlf(R"(OPTIONS sip:user@example.org SIP/2.0
Via: SIP/2.0/UDP host4.example.com:5060;branch=z9hG4bKkdju43234
Max-Forwards: 70
From: "Bell, Alexander" <sip:a.g.bell@example.com>;tag=433423
To: "Watson, Thomas" < sip:t.watson@example.org >
Call-ID: badaspec.sdf0234n2nds0a099u23h3hnnw009cdkne3
Accept: application/sdp
CSeq: 3923239 OPTIONS
l: 0

)"),
       true},
      {"3.1.2.15 baddn", torture_crlf(R"(OPTIONS sip:t.watson@example.org SIP/2.0
Via:     SIP/2.0/UDP c.example.com:5060;branch=z9hG4bKkdjuw
Max-Forwards:      70
From:    Bell, Alexander <sip:a.g.bell@example.com>;tag=43
To:      Watson, Thomas <sip:t.watson@example.org>
Call-ID: baddn.31415@c.example.com
Accept: application/sdp
CSeq:    3923239 OPTIONS
l: 0

)"),
       true},
      {"3.1.2.16 badvers", torture_crlf(R"(OPTIONS sip:t.watson@example.org SIP/7.0
Via:     SIP/7.0/UDP c.example.com;branch=z9hG4bKkdjuw
Max-Forwards:     70
From:    A. Bell <sip:a.g.bell@example.com>;tag=qweoiqpe
To:      T. Watson <sip:t.watson@example.org>
Call-ID: badvers.31417@c.example.com
CSeq:    1 OPTIONS
l: 0

)"),
       true},
      {"3.1.2.17 mismatch01", torture_crlf(R"(OPTIONS sip:user@example.com SIP/2.0
To: sip:j.user@example.com
From: sip:caller@example.net;tag=34525
Max-Forwards: 6
Call-ID: mismatch01.dj0234sxdfl3
CSeq: 8 INVITE
Via: SIP/2.0/UDP host.example.com;branch=z9hG4bKkdjuw
l: 0

)"),
       true},
      {"3.1.2.18 mismatch02", torture_crlf(R"(NEWMETHOD sip:user@example.com SIP/2.0
To: sip:j.user@example.com
From: sip:caller@example.net;tag=34525
Max-Forwards: 6
Call-ID: mismatch02.dj0234sxdfl3
CSeq: 8 INVITE
Contact: <sip:caller@host.example.net>
Via: SIP/2.0/UDP host.example.net;branch=z9hG4bKkdjuw
Content-Type: application/sdp
l: 138

v=0
o=mhandley 29739 7272939 IN IP4 192.0.2.1
c=IN IP4 192.0.2.1
m=audio 49217 RTP/AVP 0 12
m=video 3227 RTP/AVP 31
a=rtpmap:31 LPC
)"),
       false},
      {"3.1.2.19 bigcode", torture_crlf(R"(SIP/2.0 4294967301 better not break the receiver
Via: SIP/2.0/UDP 192.0.2.105;branch=z9hG4bK2398ndaoe
Call-ID: bigcode.asdof3uj203asdnf3429uasdhfas3ehjasdfas9i
CSeq: 353494 INVITE
From: <sip:user@example.com>;tag=39ansfi3
To: <sip:user@example.edu>;tag=902jndnke3
Content-Length: 0
Contact: <sip:user@host105.example.com>

)"),
       false},
  };
}

// What the writer makes of `message` reads back to it and writes the same.
void expect_torture_round_trip(const SipMessage& message, const char* name) {
  RecordingLog log;
  const std::string written = to_bytes(message);
  auto again = parse_message(written, &log);
  ASSERT_TRUE(again.has_value()) << name << "\n" << written;
  EXPECT_EQ(*again, message) << name << "\n" << written;
  EXPECT_EQ(to_bytes(*again), written) << name;
}

TEST(SipTorture, TheValidMessagesAreReadAndWrittenBack) {
  for (const TortureCase& c : valid_messages()) {
    RecordingLog log;
    auto parsed = parse_message(c.text, &log);
    EXPECT_EQ(parsed.has_value(), c.read)
        << c.name << (parsed ? "" : ": " + parsed.error().display());
    if (!c.read && !parsed) {
      EXPECT_EQ(parsed.error().kind, ParseError::Kind::InvalidMethod) << c.name;
    }
    if (parsed) expect_torture_round_trip(*parsed, c.name);
  }
}

TEST(SipTorture, TheValidMessagesKeepWhatTheySay) {
  RecordingLog log;
  const auto valid = valid_messages();
  const auto wsinv = parse_message(valid[0].text, &log);
  ASSERT_TRUE(wsinv.has_value());
  const Request& r = std::get<Request>(*wsinv);
  EXPECT_EQ(r.headers.to->tag(), "1918181833n");
  EXPECT_EQ(r.headers.from->display_name, "J Rosenberg \\\"");
  EXPECT_EQ(r.headers.from->tag(), "98asjd8");
  EXPECT_EQ(r.headers.max_forwards, 68u);
  EXPECT_EQ(r.headers.cseq, (CSeq{9, Method::Invite}));
  EXPECT_EQ(r.headers.via.size(), 3u);
  EXPECT_EQ(r.body.size(), 150u);

  const auto unreason = parse_message(valid[9].text, &log);
  ASSERT_TRUE(unreason.has_value());
  EXPECT_EQ(std::get<Response>(*unreason).status, 200);
  EXPECT_EQ(std::get<Response>(*unreason).body.size(), 154u);

  const auto dblreq = parse_message(valid[6].text, &log);
  ASSERT_TRUE(dblreq.has_value());
  EXPECT_EQ(std::get<Request>(*dblreq).method, Method::Register);
  EXPECT_TRUE(std::get<Request>(*dblreq).body.empty());
}

TEST(SipTorture, TheInvalidMessagesAreRefusedOrReadSafely) {
  for (const TortureCase& c : invalid_messages()) {
    RecordingLog log;
    auto parsed = parse_message(c.text, &log);
    EXPECT_EQ(parsed.has_value(), c.read)
        << c.name << (parsed ? "" : ": " + parsed.error().display());
    if (parsed) expect_torture_round_trip(*parsed, c.name);
  }
}

}  // namespace
}  // namespace kova::sip
