#include "kova/integrations/pairing.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "kova/http/testing/loopback_server.h"
#include "kova/json/value.h"
#include "kova/testkit/text.h"

namespace kova::integrations::pairing {
namespace {

using http::testing::LoopbackServer;
using http::testing::ScriptedAnswer;

const PairingError kInvalidInput = error::InvalidInput{};
const PairingError kInvalidAnswer = error::InvalidAnswer{};
const PairingError kTransport = error::Transport{};

json::JsonValue parse(std::string_view text) {
  return *json::parse_json(text);
}

TEST(PairingBaseUrl, ChecksAndReaders) {
  struct Case {
    std::string text;
    bool allow_insecure_http;
    const char* request;  // the list request URL, or nullptr when refused
    const char* scheme;   // base_url_scheme, or nullptr for none
    const char* host;     // base_url_host, or nullptr for none
  };
  const std::string head = "https://pbx.example/";
  const std::string at_limit = head + testkit::repeat("p", 2048 - head.size());
  const Case cases[] = {
      {" \t https://PBX.example/prefix/// \n", false,
       "https://pbx.example/prefix/v1/pairing/clients", "https", "pbx.example"},
      {"https://pbx.example", false, "https://pbx.example/v1/pairing/clients", "https",
       "pbx.example"},
      {"https://pbx.example/", false, "https://pbx.example/v1/pairing/clients", "https",
       "pbx.example"},
      {"https://pbx.example/a//?k=v", false, "https://pbx.example/a/v1/pairing/clients?k=v",
       "https", "pbx.example"},
      {"https://pbx.example/a#frag", false, "https://pbx.example/a/v1/pairing/clients", "https",
       "pbx.example"},
      {"https://[::1]:8443/", false, "https://[::1]:8443/v1/pairing/clients", "https", "[::1]"},
      {"https://0x7f.1/", false, "https://127.0.0.1/v1/pairing/clients", "https", "127.0.0.1"},
      {at_limit + "///", false, nullptr, "https", "pbx.example"},  // accepted, checked below
      {at_limit + "p", false, nullptr, nullptr, nullptr},
      {"", false, nullptr, nullptr, nullptr},
      {" /// ", false, nullptr, nullptr, nullptr},
      {"https://pbx.example/a\tb", false, nullptr, nullptr, nullptr},
      {"https://pbx.example/a\xC2\xA0"
       "b",
       false, nullptr, nullptr, nullptr},
      {"https://pbx.example/a\nb", false, nullptr, nullptr, nullptr},
      {"https://pbx.example/a\x01", false, nullptr, nullptr, nullptr},
      {"pbx.example", false, nullptr, nullptr, nullptr},
      {"http://localhost:8080", true, "http://localhost:8080/v1/pairing/clients", "http",
       "localhost"},
      {"http://phone.localhost", true, "http://phone.localhost/v1/pairing/clients", "http",
       "phone.localhost"},
      {"http://127.0.0.1:1", true, "http://127.0.0.1:1/v1/pairing/clients", "http", "127.0.0.1"},
      {"http://127.9.9.9", true, "http://127.9.9.9/v1/pairing/clients", "http", "127.9.9.9"},
      {"http://[::1]", true, "http://[::1]/v1/pairing/clients", "http", "[::1]"},
      {"http://localhost", false, nullptr, "http", "localhost"},
      {"http://pbx.example", true, nullptr, "http", "pbx.example"},
      {"http://10.0.0.1", true, nullptr, "http", "10.0.0.1"},
      {"http://[::2]", true, nullptr, "http", "[::2]"},
      {"http://localhost.example", true, nullptr, "http", "localhost.example"},
      {"https://user@pbx.example", false, nullptr, nullptr, nullptr},
      {"https://:pw@pbx.example", false, nullptr, nullptr, nullptr},
      {"ftp://pbx.example", false, nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size() > 80 ? std::to_string(c.text.size()) + " bytes" : c.text);
    const auto base = valid_base_url(c.text, c.allow_insecure_http);
    if (&c == &cases[7]) {
      ASSERT_TRUE(base.has_value());
      EXPECT_EQ(base->href(), at_limit);
    } else if (c.request == nullptr) {
      EXPECT_FALSE(base.has_value()) << base->href();
    } else {
      ASSERT_TRUE(base.has_value());
      EXPECT_EQ(request_url(*base, {"v1", "pairing", "clients"}), c.request);
    }
    EXPECT_EQ(base_url_scheme(c.text),
              c.scheme ? std::optional<std::string>(c.scheme) : std::nullopt);
    EXPECT_EQ(base_url_host(c.text), c.host ? std::optional<std::string>(c.host) : std::nullopt);
  }
}

TEST(PairingClientId, AllowedCharacters) {
  struct Case {
    const char* id;
    bool valid;
  };
  const Case cases[] = {
      {"phone-1", true}, {"A.b_c-9", true}, {"...", true},  {"", false},
      {".", false},      {"..", false},     {"a b", false}, {"a/b", false},
      {"тел", false},    {"a%2F", false},   {"a\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(valid_client_id(c.id), c.valid) << c.id;
}

TEST(PairingNotifyBody, CompactWithSortedKeys) {
  const json::JsonValue dial =
      parse(R"({"number":"+7 900","name":"Мама","mode":"dial","kind":"dial"})");
  EXPECT_EQ(notify_body(NotifyChannel::Alert, dial, "dial"),
            R"({"channel":"alert","collapse_key":"dial","payload":{"kind":"dial","mode":"dial",)"
            R"("name":"Мама","number":"+7 900"}})");
  EXPECT_EQ(notify_body(NotifyChannel::Data, parse("[1,null]"), std::nullopt),
            R"({"channel":"data","collapse_key":null,"payload":[1,null]})");
  EXPECT_EQ(notify_body(NotifyChannel::LiveActivity, parse(R"({"b":{"z":1,"a":2}})"), ""),
            R"({"channel":"liveactivity","collapse_key":"","payload":{"b":{"a":2,"z":1}}})");
  EXPECT_EQ(notify_body(NotifyChannel::Data, parse(R"("q\"\\\n\t\u001f\u007f/é")"), "k\x01"),
            "{\"channel\":\"data\",\"collapse_key\":\"k\\u0001\",\"payload\":\"q\\\"\\\\\\n\\t"
            "\\u001f\x7f/é\"}");
}

TEST(PairingAnswers, AliveClients) {
  struct Case {
    std::string body;
    std::optional<std::vector<std::string>> alive;  // none: InvalidAnswer
  };
  using Names = std::vector<std::string>;
  const Case cases[] = {
      {"[]", Names{}},
      {" [ ] \n", Names{}},
      {"{}", std::nullopt},
      {"", std::nullopt},
      {"[] x", std::nullopt},
      {R"([{"sip_username":"a","revoked":null,"last_register_at":0}])", Names{"a"}},
      {R"([{"sip_username":"a","revoked":false,"last_register_at":{"at":"2026"}}])", Names{"a"}},
      {R"([{"sip_username":"a","last_register_at":null}])", Names{}},
      {R"([{"sip_username":"a"}])", Names{}},
      {R"([{"sip_username":"a","revoked":true,"last_register_at":1}])", Names{}},
      {R"([{"sip_username":"","last_register_at":1}])", Names{}},
      {R"([["a",false,"2026-01-01T00:00:00Z"],["b",null,null],["c",true,1]])", Names{"a"}},
      {R"([["a",false]])", std::nullopt},
      {R"([["a",false,1,2]])", std::nullopt},
      {R"([{"sip_username":"a","x":[{"y":1}],"last_register_at":1},)"
       R"({"sip_username":"a","last_register_at":2}])",
       Names{"a", "a"}},
      {R"([{"sip_username":"a","sip_username":"b","last_register_at":1}])", std::nullopt},
      {R"([{"revoked":false,"last_register_at":1}])", std::nullopt},
      {R"([{"sip_username":1,"last_register_at":1}])", std::nullopt},
      {R"([{"sip_username":"a","revoked":"no","last_register_at":1}])", std::nullopt},
      {R"([1])", std::nullopt},
      // 127 levels of nesting in all are read; 128 are refused.
      {"[{\"sip_username\":\"a\",\"last_register_at\":" + testkit::repeat("[", 125) +
           testkit::repeat("]", 125) + "}]",
       Names{"a"}},
      {"[{\"sip_username\":\"a\",\"last_register_at\":" + testkit::repeat("[", 126) +
           testkit::repeat("]", 126) + "}]",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.size() > 100 ? c.body.substr(0, 60) : c.body);
    const auto alive = alive_clients(c.body);
    if (c.alive) {
      ASSERT_TRUE(alive.has_value());
      EXPECT_EQ(*alive, *c.alive);
    } else {
      EXPECT_EQ(alive, std::unexpected(kInvalidAnswer));
    }
  }
}

TEST(PairingAnswers, RotatedSecret) {
  struct Case {
    const char* body;
    std::optional<RotatedPeerSecret> secret;
  };
  const Case cases[] = {
      {R"({"sip_username":"peer","secret":"s"})", RotatedPeerSecret{"peer", "s"}},
      {R"({"secret":"s","extra":{"a":[1]},"sip_username":"peer"})", RotatedPeerSecret{"peer", "s"}},
      {R"(["peer","s p a c e"])", RotatedPeerSecret{"peer", "s p a c e"}},
      {R"({"sip_username":"peer","secret":""})", std::nullopt},
      {R"({"sip_username":"","secret":"s"})", std::nullopt},
      {R"({"secret":"s"})", std::nullopt},
      {R"({"sip_username":"peer","secret":null})", std::nullopt},
      {R"({"sip_username":"peer","secret":"s","secret":"t"})", std::nullopt},
      {R"(["peer"])", std::nullopt},
      {R"(["peer","s","x"])", std::nullopt},
      {R"(["peer",1])", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const auto secret = parse_rotated_secret(c.body);
    if (c.secret) {
      EXPECT_EQ(secret, *c.secret);
    } else {
      EXPECT_EQ(secret, std::unexpected(kInvalidAnswer));
    }
  }
}

class PairingService : public ::testing::Test {
 protected:
  std::string base(std::string_view prefix = "/base//") const { return server.url(prefix); }
  LoopbackServer server{LoopbackServer::Plain{}};
};

TEST_F(PairingService, ThreeRequestsOnTheWire) {
  server.answer({.status = 200,
                 .body = R"([{"sip_username":"phone-1","last_register_at":5},)"
                         R"({"sip_username":"old","revoked":true,"last_register_at":1}])"});
  server.answer({.status = 204});
  server.answer({.status = 201, .body = R"({"sip_username":"kova-peer","secret":"n3w"})"});

  EXPECT_EQ(list_registered_clients("  " + base() + "  ", "tok-1", true),
            (std::vector<std::string>{"phone-1"}));
  const json::JsonValue payload = parse(R"({"kind":"dial","number":"1"})");
  EXPECT_TRUE(notify_client(base(), "tok-1", "phone-1", NotifyChannel::Alert, payload, "dial", true)
                  .has_value());
  EXPECT_EQ(rotate_peer_secret(base(), "tok-1", "kova-peer", true),
            (RotatedPeerSecret{"kova-peer", "n3w"}));

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  struct Expected {
    const char* method;
    const char* target;
    std::optional<std::string> content_type;
    const char* body;
  };
  const Expected expected[] = {
      {"GET", "/base/v1/pairing/clients", std::nullopt, ""},
      {"POST", "/base/v1/pairing/clients/phone-1/notify", "application/json",
       R"({"channel":"alert","collapse_key":"dial","payload":{"kind":"dial","number":"1"}})"},
      {"POST", "/base/v1/pairing/clients/kova-peer/rotate-secret", std::nullopt, ""},
  };
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].method, expected[i].method);
    EXPECT_EQ(seen[i].target, expected[i].target);
    EXPECT_EQ(seen[i].header("Content-Type"), expected[i].content_type);
    EXPECT_EQ(seen[i].body, expected[i].body);
    EXPECT_EQ(seen[i].header("User-Agent"), "Kova/0.1 (phone-pairing)");
    EXPECT_EQ(seen[i].header("Authorization"), "Bearer tok-1");
  }
}

TEST_F(PairingService, AnswersAndStatuses) {
  const std::string exact = "[" + std::string(kAnswerLimit - 2, ' ') + "]";
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    bool list;  // else notify
    std::optional<PairingError> error;
  };
  const Case cases[] = {
      {"notify 204", {.status = 204}, false, std::nullopt},
      {"notify ignores its body", {.status = 200, .body = "not json"}, false, std::nullopt},
      {"list 204", {.status = 204}, true, kInvalidAnswer},
      {"list of 65536 bytes", {.status = 200, .body = exact}, true, std::nullopt},
      {"list of 65536 bytes chunked",
       {.status = 200, .body = exact, .chunked = true},
       true,
       std::nullopt},
      {"list of 65537 bytes", {.status = 200, .body = exact + " "}, true, kInvalidAnswer},
      {"refusal of 65536 bytes", {.status = 500, .body = exact}, true, error::Status{500}},
      {"refusal of 65537 bytes", {.status = 503, .body = exact + " "}, true, kInvalidAnswer},
      {"notify of 65537 bytes", {.status = 200, .body = exact + " "}, false, kInvalidAnswer},
      {"redirect",
       {.status = 302, .headers = {{"Location", "/elsewhere"}}},
       true,
       error::Status{302}},
      {"unauthorised", {.status = 401, .body = R"({"error":"token"})"}, false, error::Status{401}},
      {"broken answer",
       {.status = 200, .body = exact, .fault = ScriptedAnswer::Fault::CloseEarly},
       true,
       kTransport},
      {"object for a list", {.status = 200, .body = "{}"}, true, kInvalidAnswer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.answer(c.answer);
    std::expected<void, PairingError> result;
    if (c.list) {
      const auto alive = list_registered_clients(base(), "t", true);
      if (!alive) result = std::unexpected(alive.error());
    } else {
      result = notify_client(base(), "t", "p", NotifyChannel::Data, json::JsonValue(), std::nullopt,
                             true);
    }
    if (c.error) {
      EXPECT_EQ(result, std::unexpected(*c.error));
    } else {
      EXPECT_TRUE(result.has_value());
    }
  }
  EXPECT_EQ(server.requests().size(), std::size(cases));  // each sent once, no redirect followed
}

TEST_F(PairingService, RefusedInputSendsNothing) {
  const json::JsonValue payload;
  const std::string ok = base();
  for (const char* id : {"", ".", "..", "a b", "тел", "a/b"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(notify_client(ok, "t", id, NotifyChannel::Data, payload, std::nullopt, true),
              std::unexpected(kInvalidInput));
    EXPECT_EQ(rotate_peer_secret(ok, "t", id, true), std::unexpected(kInvalidInput));
  }
  const std::string insecure_remote = "http://pbx.example:" + std::to_string(server.port());
  for (const std::string& bad : {std::string(ok), std::string("http://user@127.0.0.1"),
                                 insecure_remote, std::string("ftp://127.0.0.1")}) {
    SCOPED_TRACE(bad);
    const bool allow = bad != ok;  // the loopback base itself is refused without the flag
    EXPECT_EQ(list_registered_clients(bad, "t", allow), std::unexpected(kInvalidInput));
    EXPECT_EQ(rotate_peer_secret(bad, "t", "p", allow), std::unexpected(kInvalidInput));
  }
  EXPECT_EQ(server.connections(), 0);
}

TEST_F(PairingService, TransportFailures) {
  // A token that is not a valid header value is never sent.
  EXPECT_EQ(list_registered_clients(base(), "tok\r\nX-Evil: 1", true), std::unexpected(kTransport));
  EXPECT_EQ(server.connections(), 0);

  // TLS is checked against the system store, where the test authority is not.
  LoopbackServer tls(LoopbackServer::Tls{});
  tls.answer({.status = 200, .body = R"({"sip_username":"p","secret":"s"})"});
  EXPECT_EQ(rotate_peer_secret(tls.url("/"), "t", "p", false), std::unexpected(kTransport));
  EXPECT_TRUE(tls.requests().empty());

  // A closed port refuses the connection.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  const std::string closed = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  EXPECT_EQ(list_registered_clients(closed, "t", true), std::unexpected(kTransport));
}

}  // namespace
}  // namespace kova::integrations::pairing
