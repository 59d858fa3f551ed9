// The datagram reader: framing, start lines, header lines and their values,
// and the failures that refuse a whole message.
#include "kova/sip/parser.h"

#include <gtest/gtest.h>

#include <string>

#include "kova/sip/log.h"

namespace kova::sip {
namespace {

std::string with_size(std::size_t size) {
  std::string text = "MESSAGE sip:h SIP/2.0\r\nX-Pad: ";
  const std::string tail = "\r\n\r\n";
  text.append(size - text.size() - tail.size(), 'a');
  return text + tail;
}

Request request_of(std::string_view datagram) {
  RecordingLog log;
  auto parsed = parse_message(datagram, &log);
  EXPECT_TRUE(parsed.has_value()) << datagram;
  if (!parsed || !std::holds_alternative<Request>(*parsed)) return {};
  return std::get<Request>(*parsed);
}

Headers headers_of(std::string_view lines) {
  return request_of("OPTIONS sip:h SIP/2.0\r\n" + std::string(lines) + "\r\n\r\n").headers;
}

TEST(SipParser, RefusesWholeMessages) {
  struct Case {
    std::string_view name;
    std::string datagram;
    std::string error;
  };
  const Case cases[] = {
      {"65537 bytes", with_size(65537), "SIP message too large: 65537 bytes (max 65536)"},
      {"empty", "", "Incomplete message"},
      {"two-part status line", "SIP/2.0 200\r\n\r\n", "Invalid status line"},
      {"bad status code", "SIP/2.0 abc OK\r\n\r\n", "Invalid status code"},
      {"status over 16 bits", "SIP/2.0 65536 OK\r\n\r\n", "Invalid status code"},
      {"unknown method", "FOO sip:h SIP/2.0\r\n\r\n", "Invalid method: Unknown SIP method: FOO"},
      {"two-token request line", "INVITE sip:h\r\n\r\n", "Invalid request line"},
      {"URI without colon", "INVITE host SIP/2.0\r\n\r\n", "Invalid URI"},
      {"URI port 0", "INVITE sip:h:0 SIP/2.0\r\n\r\n", "Invalid URI"},
      {"short body", "MESSAGE sip:h SIP/2.0\r\nContent-Length: 20\r\n\r\n12345678",
       "Incomplete message"},
      {"length not a number", "MESSAGE sip:h SIP/2.0\r\nContent-Length: abc\r\n\r\n",
       "Invalid header"},
      {"two lengths", "MESSAGE sip:h SIP/2.0\r\nl: 10\r\nContent-Length: 11\r\n\r\n0123456789a",
       "Invalid header"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_message(c.datagram);
    ASSERT_FALSE(parsed.has_value()) << c.name;
    EXPECT_EQ(parsed.error().display(), c.error) << c.name;
  }
}

TEST(SipParser, ReadsStartLines) {
  struct Case {
    std::string_view datagram;
    std::uint16_t status;
    std::string_view reason;
  };
  const Case cases[] = {
      {"SIP/2.0 180 Ringing now\r\n\r\n", 180, "Ringing now"},
      {"SIP/2.0 200 \r\n\r\n", 200, ""},
      {"SIP/1.0 +486 Busy Here\r\n\r\n", 486, "Busy Here"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_message(c.datagram);
    ASSERT_TRUE(parsed && std::holds_alternative<Response>(*parsed)) << c.datagram;
    const Response& r = std::get<Response>(*parsed);
    EXPECT_EQ(r.status, c.status) << c.datagram;
    EXPECT_EQ(r.reason, c.reason) << c.datagram;
    EXPECT_EQ(r.version, "SIP/2.0") << c.datagram;
  }
  const Request r = request_of("invite  sip:192.0.2.7\tSIP/3.0 extra\r\n\r\n");
  EXPECT_EQ(r.method, Method::Invite);
  EXPECT_EQ(r.uri.host, "192.0.2.7");
  EXPECT_EQ(r.version, "SIP/2.0");
}

TEST(SipParser, SizeLimitIsInclusive) {
  const std::string datagram = with_size(65536);
  ASSERT_EQ(datagram.size(), 65536u);
  EXPECT_TRUE(parse_message(datagram).has_value());
}

TEST(SipParser, FramesHeadersAndBody) {
  struct Case {
    std::string_view name;
    std::string_view datagram;
    std::string_view body;
  };
  const Case cases[] = {
      {"LF only", "MESSAGE sip:h SIP/2.0\nCall-ID: a\n\nhello", "hello"},
      {"CRLF CRLF wins over LF LF", "MESSAGE sip:h SIP/2.0\nCall-ID: a\n\nx\r\n\r\ny", "y"},
      {"length cuts the body", "MESSAGE sip:h SIP/2.0\r\nContent-Length: 5\r\n\r\n12345678",
       "12345"},
      {"equal lengths", "MESSAGE sip:h SIP/2.0\r\nl: 3\r\nContent-Length: +3\r\n\r\nabc", "abc"},
      {"no length, whole rest", "MESSAGE sip:h SIP/2.0\r\n\r\nab\r\ncd", "ab\r\ncd"},
      {"no empty line", "MESSAGE sip:h SIP/2.0\r\nCall-ID: a", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(request_of(c.datagram).body, c.body) << c.name;
  EXPECT_EQ(request_of("MESSAGE sip:h SIP/2.0\nCall-ID: a\n\nx\r\n\r\ny").headers.call_id, "a");
}

TEST(SipParser, ReplacesBadUtf8InHeadersWithAWarning) {
  RecordingLog log;
  const auto parsed = parse_message("MESSAGE sip:h SIP/2.0\r\nCall-ID: a\xff\r\n\r\n\xfe", &log);
  ASSERT_TRUE(parsed.has_value());
  const Request& r = std::get<Request>(*parsed);
  EXPECT_EQ(r.headers.call_id, "a\xef\xbf\xbd");
  EXPECT_EQ(r.body, "\xfe");
  ASSERT_EQ(log.events().size(), 1u);
  EXPECT_EQ(log.events()[0].message,
            "SIP headers contain invalid UTF-8 — replacing bad bytes, message kept");
  EXPECT_EQ(log.events()[0].level, LogLevel::Warning);
}

TEST(SipParser, MatchesNamesWithoutCaseAndCompactForms) {
  const Headers h = headers_of(
      "v: SIP/2.0/UDP a\r\nVIA: SIP/2.0/UDP b\r\nVia: SIP/2.0/UDP c\r\n"
      "f: <sip:f>\r\nt: <sip:t>\r\ni: id\r\nm: <sip:m>\r\nk: timer\r\n"
      "c: text/plain\r\ns: subject\r\nX-Custom:  spaced  ");
  ASSERT_EQ(h.via.size(), 3u);
  EXPECT_EQ(h.via[2].host, "c");
  EXPECT_EQ(h.from->uri.host, "f");
  EXPECT_EQ(h.to->uri.host, "t");
  EXPECT_EQ(h.call_id, "id");
  EXPECT_EQ(h.contact.size(), 1u);
  EXPECT_EQ(h.supported, std::vector<std::string>{"timer"});
  EXPECT_EQ(h.content_type->subtype, "plain");
  ASSERT_NE(h.other.find("s"), nullptr);
  EXPECT_EQ(*h.other.find("s"), std::vector<std::string>{"subject"});
  EXPECT_EQ(*h.other.find("x-custom"), std::vector<std::string>{"spaced"});
}

TEST(SipParser, UnfoldsContinuationLines) {
  const Headers h = headers_of("Subject: first\r\n\tsecond\r\n   third  \r\nCall-ID: x");
  EXPECT_EQ(*h.other.find("subject"), std::vector<std::string>{"first second third"});
  EXPECT_EQ(h.call_id, "x");
}

TEST(SipParser, ReadsViaForms) {
  struct Case {
    std::string_view value;
    bool read;
    std::string_view protocol, transport, host;
    std::optional<std::uint16_t> port;
    std::optional<std::string_view> branch;
  };
  const Case cases[] = {
      {"SIP/2.0/UDP [2001:db8::1]:5060;branch=z9hG4bKabc;rport", true, "SIP/2.0", "UDP",
       "2001:db8::1", 5060, "z9hG4bKabc"},
      {"SIP/2.0 host", true, "SIP/2.0", "UDP", "host", std::nullopt, std::nullopt},
      {"SIP/2.0/TCP 2001:db8::1", true, "SIP/2.0", "TCP", "2001:db8::1", std::nullopt,
       std::nullopt},
      {"SIP/2.0/UDP a:5060; branch = x ;", true, "SIP/2.0", "UDP", "a", 5060, "x"},
      {"SIP  /   2.0 /UDP   192.0.2.2;branch=y", true, "SIP/2.0", "UDP", "192.0.2.2", std::nullopt,
       "y"},
      {"SIP / 2.0 \v/ TCP h;branch=z", true, "SIP/2.0", "TCP", "h", std::nullopt, "z"},
      {"SIP/2.0/UDP a;branch=1, SIP/2.0/UDP b;branch=2", true, "SIP/2.0", "UDP", "a", std::nullopt,
       "2"},
      {"SIP/2.0/UDP a:0", false, "", "", "", std::nullopt, std::nullopt},
      {"SIP/2.0/UDP a:70000", false, "", "", "", std::nullopt, std::nullopt},
      {"SIP/2.0/UDP  a : 5060 ;branch=x", true, "SIP/2.0", "UDP", "a", 5060, "x"},
      {"SIP/2.0/UDP a:", false, "", "", "", std::nullopt, std::nullopt},
      {"SIP/2.0/UDP [::1", false, "", "", "", std::nullopt, std::nullopt},
      {"SIP/2.0/UDP [::1]x", false, "", "", "", std::nullopt, std::nullopt},
      {"SIP/2.0/UDP", false, "", "", "", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<Via> via = parse_via(c.value);
    ASSERT_EQ(via.has_value(), c.read) << c.value;
    if (!via) continue;
    EXPECT_EQ(via->protocol, c.protocol) << c.value;
    EXPECT_EQ(via->transport, c.transport) << c.value;
    EXPECT_EQ(via->host, c.host) << c.value;
    EXPECT_EQ(via->port, c.port) << c.value;
    EXPECT_EQ(via->branch(), c.branch) << c.value;
  }
  EXPECT_TRUE(parse_via("SIP/2.0/UDP a;rport").value().params.find("rport")->has_value() == false);
  EXPECT_TRUE(headers_of("Via: SIP/2.0/UDP a:0").via.empty());
  EXPECT_EQ(headers_of("v: SIP/2.0/TCP a;branch=1 , SIP/2.0/UDP b;branch=2").via.size(), 2u);
}

TEST(SipParser, ReadsUriForms) {
  struct Case {
    std::string_view text;
    bool read;
    std::string_view scheme;
    std::optional<std::string_view> user;
    std::string_view host;
    std::optional<std::uint16_t> port;
  };
  const Case cases[] = {
      {"sip:alice:secret@h:5060;transport=udp", true, "sip", "alice:secret", "h", 5060},
      {"<sip:[::1]:5061>", true, "sip", std::nullopt, "::1", 5061},
      {"sips:a@b@c", true, "sips", "a", "b@c", std::nullopt},
      {"tel:+1-555:x:y", true, "tel", std::nullopt, "+1-555:x:y", std::nullopt},
      {"sip:", true, "sip", std::nullopt, "", std::nullopt},
      {"sip:h?subject=x", true, "sip", std::nullopt, "h?subject=x", std::nullopt},
      {"nocolon", false, "", std::nullopt, "", std::nullopt},
      {"sip:h:abc", false, "", std::nullopt, "", std::nullopt},
      {"sip:h:65536", false, "", std::nullopt, "", std::nullopt},
      {"sip:[::1]5060", false, "", std::nullopt, "", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto uri = parse_uri(c.text);
    ASSERT_EQ(uri.has_value(), c.read) << c.text;
    if (!uri) {
      EXPECT_EQ(uri.error().display(), "Invalid URI");
      continue;
    }
    EXPECT_EQ(uri->scheme, c.scheme) << c.text;
    EXPECT_EQ(uri->user, c.user) << c.text;
    EXPECT_EQ(uri->password, std::nullopt) << c.text;
    EXPECT_EQ(uri->host, c.host) << c.text;
    EXPECT_EQ(uri->port, c.port) << c.text;
  }
  const Uri params = parse_uri("sip:h; a=1;;lr;a=2").value();
  ASSERT_EQ(params.params.size(), 3u);
  EXPECT_EQ(params.params.entries()[0].first, " a");
  EXPECT_EQ(*params.params.entries()[0].second, "1");
  EXPECT_EQ(*params.params.find("a"), "2");
  EXPECT_FALSE(params.params.find("lr")->has_value());
}

TEST(SipParser, ReadsAddressForms) {
  struct Case {
    std::string_view value;
    bool read;
    std::optional<std::string_view> display;
    std::string_view host;
    std::optional<std::string_view> tag;
    std::size_t uri_params;
  };
  const Case cases[] = {
      {"<sip:192.0.2.7>;TAG=x", true, std::nullopt, "192.0.2.7", "x", 0},
      {"\"Alice \" <sip:a@h;lr>;tag=1", true, "Alice ", "h", "1", 1},
      {"Bob Smith <sip:b@h>", true, "Bob Smith", "h", std::nullopt, 0},
      {"sip:h;tag=7;lr", true, std::nullopt, "h", "7", 0},
      {"\"J \\\"R\\\\\" <sip:a@h>;tag=2", true, "J \"R\\", "h", "2", 0},
      {"\"Alice\\\" <sip:a@h>", false, std::nullopt, "", std::nullopt, 0},
      {"\"Alice <sip:a@h>", false, std::nullopt, "", std::nullopt, 0},
      {"\"Alice\" sip:a@h", false, std::nullopt, "", std::nullopt, 0},
      {"a > <sip:h>", false, std::nullopt, "", std::nullopt, 0},
      {"<sip:h", false, std::nullopt, "", std::nullopt, 0},
      {"*", false, std::nullopt, "", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const auto a = parse_address(c.value);
    ASSERT_EQ(a.has_value(), c.read) << c.value;
    if (!a) continue;
    EXPECT_EQ(a->display_name, c.display) << c.value;
    EXPECT_EQ(a->uri.host, c.host) << c.value;
    EXPECT_EQ(a->tag(), c.tag) << c.value;
    EXPECT_EQ(a->uri.params.size(), c.uri_params) << c.value;
  }
  const Headers h = headers_of("From: \"Alice <sip:a@h>\r\nTo: <sip:192.0.2.7>;TAG=x");
  EXPECT_EQ(h.from, std::nullopt);
  EXPECT_EQ(h.to->tag(), "x");
}

TEST(SipParser, ReadsOtherHeaderValues) {
  const Headers h = headers_of(
      "CSeq: +7   invite extra\r\nCSeq: x BYE\r\nAllow: INVITE, FOO, bye\r\n"
      "Allow: ACK\r\nSupported: timer, ,replaces\r\nExpires: 60\r\nExpires: -1\r\n"
      "Max-Forwards: 70\r\nRoute: <sip:a>, <sip:b>\r\nRecord-Route: <sip:c>\r\n"
      "Contact: <sip:a>, <sip:b>\r\nContact: bad\r\n"
      "Authorization: Digest x\r\nUser-Agent: ua\r\nWWW-Authenticate: Digest w");
  EXPECT_EQ(h.cseq, (CSeq{7, Method::Invite}));
  EXPECT_EQ(h.allow, (std::vector<Method>{Method::Invite, Method::Bye, Method::Ack}));
  EXPECT_EQ(h.supported, (std::vector<std::string>{"timer", "", "replaces"}));
  EXPECT_EQ(h.expires, std::nullopt);
  EXPECT_EQ(h.max_forwards, 70u);
  EXPECT_EQ(h.route, std::vector<std::string>{"<sip:a>, <sip:b>"});
  EXPECT_EQ(h.record_route, std::vector<std::string>{"<sip:c>"});
  ASSERT_EQ(h.contact.size(), 1u);
  EXPECT_EQ(h.authorization, "Digest x");
  EXPECT_EQ(h.user_agent, "ua");
  EXPECT_EQ(h.www_authenticate, "Digest w");
}

TEST(SipParser, ReadsContentTypes) {
  struct Case {
    std::string_view lines;
    std::optional<std::string_view> written;
  };
  const Case cases[] = {
      {"Content-Type: application/sdp", "application/sdp"},
      {"c:  text / plain ; charset = utf-8 ; bare ; q=1/ignored", "text/plain;charset=utf-8;q=1"},
      {"Content-Type: application/sdp\r\nContent-Type: nosubtype", std::nullopt},
  };
  for (const Case& c : cases) {
    const Headers h = headers_of(c.lines);
    ASSERT_EQ(h.content_type.has_value(), c.written.has_value()) << c.lines;
    if (c.written) {
      EXPECT_EQ(to_string(*h.content_type), *c.written) << c.lines;
    }
  }
}

// Values the writer could not give back as they were read are refused, so
// that a message read and written once reads back the same.
TEST(SipParser, RefusesValuesThatCannotBeWrittenBack) {
  EXPECT_FALSE(parse_uri("sip:a]:b:c").has_value());
  EXPECT_FALSE(parse_uri("sip:h>;").has_value());
  EXPECT_FALSE(parse_uri("sip:h;lr>;").has_value());
  EXPECT_EQ(parse_uri("< <sip:h> >").value().host, "h");
  EXPECT_FALSE(parse_address("sip:j>_user@example.com").has_value());
  EXPECT_FALSE(parse_via("SIP/2.0/UDP ;branch=z9hG4bK1").has_value());
  for (const std::string_view protocol : {"///0", "SIP//UDP", "/2.0/UDP", "SIP/2.0/UDP/X"}) {
    EXPECT_FALSE(parse_via(std::string(protocol) + " h").has_value()) << protocol;
  }
  EXPECT_EQ(parse_via("SIP/2.0/UDP [ ::1 ]").value().host, "::1");
  const Headers h = headers_of("Via: SIP/2.0/UDP h;bra\rnch=z9hG4bK1\rX: 1\r\nMax-Fo\rrwards: 70");
  ASSERT_EQ(h.via.size(), 1u);
  EXPECT_EQ(h.via[0].branch(), "z9hG4bK1X: 1");
  EXPECT_EQ(h.max_forwards, 70u);
}

TEST(SipParser, WrittenMessagesReadBack) {
  Request r = Request::new_(Method::Invite, Uri::sip("192.0.2.7"));
  Via via = Via::new_("UDP", "192.0.2.1");
  via.port = 5060;
  via.params.set("branch", generate_branch());
  r.headers.via = {via};
  r.headers.from = Address::with_tag(Address{Uri::sip("a"), "Al", {}}, generate_tag());
  r.headers.to = Address{Uri::sip("b"), std::nullopt, {}};
  r.headers.call_id = generate_call_id("192.0.2.1");
  r.headers.cseq = CSeq{1, Method::Invite};
  r.headers.max_forwards = 70;
  r.headers.content_type = ContentType::sdp();
  r.body = "v=0\r\n";
  Request back = request_of(r.to_bytes());
  EXPECT_EQ(back.headers.content_length, 5u);
  back.headers.content_length.reset();
  EXPECT_EQ(back, r);
}

}  // namespace
}  // namespace kova::sip
