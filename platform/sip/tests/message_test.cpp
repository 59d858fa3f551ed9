// The message model's makers and text forms, and the datagrams the writer
// makes of requests and responses.
#include "kova/sip/message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kova::sip {
namespace {

TEST(SipMethod, ReadsNamesWithoutRegardToCase) {
  struct Case {
    std::string_view text;
    std::optional<Method> method;
  };
  const Case cases[] = {
      {"invite", Method::Invite},   {"InViTe", Method::Invite}, {"UPDATE", Method::Update},
      {"message", Method::Message}, {"FOO", std::nullopt},      {"INVITE ", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto m = method_from_str(c.text);
    if (c.method) {
      EXPECT_EQ(m, *c.method) << c.text;
    } else {
      EXPECT_EQ(m.error(), "Unknown SIP method: " + std::string(c.text)) << c.text;
    }
  }
  EXPECT_EQ(method_name(Method::Subscribe), "SUBSCRIBE");
}

TEST(SipTextForms, WriteEachValue) {
  Uri v6 = Uri::sip("2001:db8::1");
  v6.port = 5060;
  Uri empty_user = Uri::sip("192.0.2.7");
  empty_user.user = "";
  Uri full = Uri::sip("192.0.2.7");
  full.user = "al\r\nice";
  full.password = "pw";
  full.port = 5060;
  full.params.set("transport", "udp");
  full.params.set("lr", std::nullopt);
  full.params.set("transport", "tcp");  // replaces in place

  Via via = Via::new_("udp", "192.0.2.7");
  via.port = 5060;
  via.params.set("branch", "z9hG4bK00f1e2d3c4b5a697");
  via.params.set("rport", std::nullopt);

  Address named{Uri::sip("h"), "A \"B\"\r\n C", {}};
  named.params.set("tag", "1");
  ContentType type = ContentType::sdp();
  type.params.set("charset", "utf-8");

  struct Case {
    std::string_view name;
    std::string written;
    std::string_view expected;
  };
  const Case cases[] = {
      {"IPv6 host", to_string(v6), "sip:[2001:db8::1]:5060"},
      {"empty user", to_string(empty_user), "sip:@192.0.2.7"},
      {"full URI", to_string(full), "sip:alice:pw@192.0.2.7:5060;transport=tcp;lr"},
      {"Via", to_string(via), "SIP/2.0/UDP 192.0.2.7:5060;branch=z9hG4bK00f1e2d3c4b5a697;rport"},
      {"display name", to_string(named), "\"A \\\"B\\\" C\" <sip:h>;tag=1"},
      {"bare address", to_string(Address{Uri::sip("h"), std::nullopt, {}}), "<sip:h>"},
      {"content type", to_string(type), "application/sdp;charset=utf-8"},
      {"CSeq", to_string(CSeq{1, Method::Invite}), "1 INVITE"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.written, c.expected) << c.name;
}

TEST(SipTextForms, DropLineBreaksFromEveryText) {
  Via via = Via::new_("UDP", "h\r\nX-Injected: 1");
  via.params.set("branch\r\n", "z9\r\nhG4bK");
  Uri uri = Uri::sip("h");
  uri.params.set("a\n", "b\r");
  Address address{uri, std::nullopt, {}};
  address.params.set("tag", "x\r\nVia: evil");
  ContentType type{"text\r", "plain\n", {}};
  type.params.set("q\r", "1\n");
  for (const std::string& text :
       {to_string(via), to_string(uri), to_string(address), to_string(type)}) {
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  }
  EXPECT_EQ(to_string(address), "<sip:h;a=b>;tag=xVia: evil");
}

TEST(SipIdentifiers, HaveTheirFixedShapes) {
  const std::string tag = generate_tag();
  const std::string branch = generate_branch();
  const std::string call_id = generate_call_id("192.0.2.7");
  EXPECT_EQ(tag.size(), 16u);
  EXPECT_EQ(tag.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(branch.size(), 23u);
  EXPECT_TRUE(branch.starts_with("z9hG4bK"));
  EXPECT_EQ(call_id.size(), 16u + 1 + 9);
  EXPECT_TRUE(call_id.ends_with("@192.0.2.7"));
  EXPECT_NE(generate_tag(), tag);
  EXPECT_EQ(hex16(0x0123456789abcull), "0000123456789abc");
}

TEST(SipAccessors, FindBranchAndTagByExactName) {
  Via via = Via::new_("UDP", "h");
  via.params.set("branch", std::nullopt);
  EXPECT_EQ(via.branch(), std::nullopt);
  via.params.set("Branch", "z9hG4bKx");
  EXPECT_EQ(via.branch(), std::nullopt);
  via.params.set("branch", "z9hG4bKy");
  EXPECT_EQ(via.branch(), "z9hG4bKy");

  Address a{Uri::sip("h"), std::nullopt, {}};
  EXPECT_EQ(a.tag(), std::nullopt);
  a = Address::with_tag(Address::with_tag(a, "1"), "2");
  EXPECT_EQ(a.tag(), "2");
  EXPECT_EQ(a.params.size(), 1u);
}

TEST(SipRequest, SetHeaderStoresByName) {
  struct Case {
    std::string_view name;
    std::string_view value;
    std::optional<std::uint32_t> expires;
  };
  const Case cases[] = {
      {"Expires", "-1", std::nullopt},
      {"Expires", "", std::nullopt},
      {"Expires", "+3600", 3600},
      {"EXPIRES", "4294967295", 4294967295u},
      {"expires", "4294967296", std::nullopt},
  };
  for (const Case& c : cases) {
    Request r = Request::new_(Method::Register, Uri::sip("h"));
    r.headers.expires = 7;
    r.set_header(c.name, c.value);
    EXPECT_EQ(r.headers.expires, c.expires) << c.value;
  }
  Request r = Request::new_(Method::Invite, Uri::sip("h"));
  r.set_header("Call-ID", "abc@h");
  r.set_header("Max-Forwards", "70");
  r.set_header("Content-Length", "18446744073709551615");
  r.set_header("Session-Expires", "1800");
  r.set_header("session-expires", "90");
  EXPECT_EQ(r.headers.call_id, "abc@h");
  EXPECT_EQ(r.headers.max_forwards, 70u);
  EXPECT_EQ(r.headers.content_length, 18446744073709551615ull);
  ASSERT_NE(r.headers.other.find("session-expires"), nullptr);
  EXPECT_EQ(*r.headers.other.find("session-expires"), (std::vector<std::string>{"1800", "90"}));
}

TEST(SipResponse, ForRequestCopiesTheDialogHeadersOnly) {
  Request r = Request::new_(Method::Invite, Uri::sip("h"));
  r.headers.via.push_back(Via::new_("UDP", "a"));
  r.headers.to = Address{Uri::sip("b"), std::nullopt, {}};
  r.headers.call_id = "c";
  r.headers.cseq = CSeq{4, Method::Invite};
  r.headers.record_route = {"<sip:p;lr>"};
  r.headers.user_agent = "x";
  const Response resp = Response::for_request(r, 180, "Ringing");
  EXPECT_EQ(resp.headers.via, r.headers.via);
  EXPECT_EQ(resp.headers.from, std::nullopt);
  EXPECT_EQ(resp.headers.to, r.headers.to);
  EXPECT_EQ(resp.headers.to->tag(), std::nullopt);
  EXPECT_EQ(resp.headers.call_id, "c");
  EXPECT_EQ(resp.headers.cseq, r.headers.cseq);
  EXPECT_TRUE(resp.headers.record_route.empty());
  EXPECT_EQ(resp.headers.user_agent, std::nullopt);
  EXPECT_EQ(resp.version, "SIP/2.0");
}

// Every header field set, so that the order of each message kind shows.
Headers full_headers() {
  Headers h;
  Via v1 = Via::new_("UDP", "a");
  v1.params.set("branch", "z9hG4bK1");
  h.via = {v1, Via::new_("UDP", "b")};
  h.from = Address{Uri::sip("f"), std::nullopt, {}};
  h.to = Address{Uri::sip("t"), std::nullopt, {}};
  h.call_id = "id\r\n";
  h.cseq = CSeq{2, Method::Invite};
  h.contact = {Address{Uri::sip("c"), std::nullopt, {}}};
  h.route = {"<sip:r1>"};
  h.record_route = {"<sip:rr\r>"};
  h.max_forwards = 70;
  h.expires = 60;
  h.content_type = ContentType::sdp();
  h.content_length = 99;
  h.authorization = "Digest a\r\nX: y";
  h.proxy_authorization = "Digest p";
  h.www_authenticate = "Digest w";
  h.proxy_authenticate = "Digest q";
  h.user_agent = "kova";
  h.supported = {"timer", "replaces"};
  h.allow = {Method::Invite, Method::Bye};
  h.add_other("session-expires", "1800");
  return h;
}

TEST(SipWriter, WritesRequestHeadersInTheirOrder) {
  Request r = Request::new_(Method::Invite, Uri::sip("192.0.2.7"));
  r.headers = full_headers();
  r.body = "0123456789";
  EXPECT_EQ(r.to_bytes(),
            "INVITE sip:192.0.2.7 SIP/2.0\r\n"
            "Via: SIP/2.0/UDP a;branch=z9hG4bK1\r\n"
            "Via: SIP/2.0/UDP b\r\n"
            "From: <sip:f>\r\n"
            "To: <sip:t>\r\n"
            "Call-ID: id\r\n"
            "CSeq: 2 INVITE\r\n"
            "Expires: 60\r\n"
            "Max-Forwards: 70\r\n"
            "Route: <sip:r1>\r\n"
            "Contact: <sip:c>\r\n"
            "Authorization: Digest aX: y\r\n"
            "Proxy-Authorization: Digest p\r\n"
            "User-Agent: kova\r\n"
            "Supported: timer, replaces\r\n"
            "Allow: INVITE, BYE\r\n"
            "Content-Type: application/sdp\r\n"
            "Content-Length: 10\r\n"
            "session-expires: 1800\r\n"
            "\r\n"
            "0123456789");
}

TEST(SipWriter, WritesResponseHeadersInTheirOrder) {
  Response r = Response::new_(200, "O\r\nK");
  r.headers = full_headers();
  EXPECT_EQ(r.to_bytes(),
            "SIP/2.0 200 OK\r\n"
            "Via: SIP/2.0/UDP a;branch=z9hG4bK1\r\n"
            "Via: SIP/2.0/UDP b\r\n"
            "From: <sip:f>\r\n"
            "To: <sip:t>\r\n"
            "Call-ID: id\r\n"
            "CSeq: 2 INVITE\r\n"
            "Expires: 60\r\n"
            "WWW-Authenticate: Digest w\r\n"
            "Proxy-Authenticate: Digest q\r\n"
            "Allow: INVITE, BYE\r\n"
            "Supported: timer, replaces\r\n"
            "Contact: <sip:c>\r\n"
            "Content-Type: application/sdp\r\n"
            "Content-Length: 0\r\n"
            "Record-Route: <sip:rr>\r\n"
            "session-expires: 1800\r\n"
            "\r\n");
}

TEST(SipWriter, LeavesOutAbsentAndEmptyFields) {
  Request r = Request::new_(Method::Options, Uri::sip("h"));
  r.headers.supported = {};
  r.headers.add_other("x-empty", "a");
  r.headers.other.find_mut("x-empty")->clear();
  r.headers.add_other("x\r\nname", "v\n");
  EXPECT_EQ(r.to_bytes(), "OPTIONS sip:h SIP/2.0\r\nContent-Length: 0\r\nxname: v\r\n\r\n");
}

}  // namespace
}  // namespace kova::sip
