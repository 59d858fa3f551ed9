// The proxy core's configuration, compared byte for byte with documents
// written out by hand.
#include "kova/vpn_native/config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace config_test {

using kova::vpn_native::VlessServer;
namespace config = kova::vpn_native::config;

VlessServer reality_server() {
  VlessServer s;
  s.uuid = "0f6c1e2a-uuid";
  s.host = "vpn.example";
  s.label = "Ignored label";
  s.server_name = "sni.example";
  s.public_key = "PUBKEY";
  s.port = 443;
  return s;
}

// The whole document for reality_server() with no optional field but the
// key, on port 2080.
constexpr std::string_view kBareDocument = R"({
  "inbounds": [
    {
      "listen": "127.0.0.1",
      "listen_port": 2080,
      "tag": "mixed-in",
      "type": "mixed"
    }
  ],
  "log": {
    "level": "warn"
  },
  "outbounds": [
    {
      "server": "vpn.example",
      "server_port": 443,
      "tag": "vpn-out",
      "tls": {
        "enabled": true,
        "reality": {
          "enabled": true,
          "public_key": "PUBKEY",
          "short_id": ""
        },
        "server_name": "sni.example",
        "utls": {
          "enabled": true,
          "fingerprint": "chrome"
        }
      },
      "type": "vless",
      "uuid": "0f6c1e2a-uuid"
    }
  ],
  "route": {
    "final": "vpn-out"
  }
})";

// Every optional field present, a gRPC transport, escapes and Cyrillic text,
// on port 0.
constexpr std::string_view kFullDocument = R"({
  "inbounds": [
    {
      "listen": "127.0.0.1",
      "listen_port": 0,
      "tag": "mixed-in",
      "type": "mixed"
    }
  ],
  "log": {
    "level": "warn"
  },
  "outbounds": [
    {
      "flow": "xtls-rprx-vision",
      "server": "хост\"\\{,}",
      "server_port": 65535,
      "tag": "vpn-out",
      "tls": {
        "enabled": true,
        "reality": {
          "enabled": true,
          "public_key": "",
          "short_id": "ab12"
        },
        "server_name": "имя/сервера",
        "utls": {
          "enabled": true,
          "fingerprint": ""
        }
      },
      "transport": {
        "service_name": "",
        "type": "grpc"
      },
      "type": "vless",
      "uuid": "a\b\t\n\f\r\u0001\u001f"
    }
  ],
  "route": {
    "final": "vpn-out"
  }
})";

TEST(ProxyConfig, DocumentsMatchByteForByte) {
  EXPECT_EQ(config::build_config(reality_server(), 2080), std::string(kBareDocument));

  VlessServer full = reality_server();
  full.uuid = "a\b\t\n\f\r\x01\x1f";
  full.host = "хост\"\\{,}";
  full.server_name = "имя/сервера";
  full.flow = "xtls-rprx-vision";
  full.public_key = "";
  full.short_id = "ab12";
  full.fingerprint = "";
  full.transport = "grpc";
  full.service_name = "";
  full.port = 65535;
  EXPECT_EQ(config::build_config(full, 0), std::string(kFullDocument));
}

// The members that depend on one field, as a fragment the document holds or
// lacks.
TEST(ProxyConfig, OptionalFieldsTakeTheirDefaultsOnlyWhenAbsent) {
  struct Case {
    std::string name;
    void (*edit)(VlessServer&);
    std::vector<std::string> holds;
    std::vector<std::string> lacks;
  };
  const std::vector<Case> cases = {
      {"empty flow", [](VlessServer& s) { s.flow = ""; }, {}, {"\"flow\""}},
      {"grpc without a service name",
       [](VlessServer& s) { s.transport = "grpc"; },
       {"\"transport\": {\n        \"service_name\": \"grpc\",\n        \"type\": \"grpc\"\n      "
        "},"},
       {}},
      {"tcp transport", [](VlessServer& s) { s.transport = "tcp"; }, {}, {"\"transport\""}},
      {"grpc in capitals", [](VlessServer& s) { s.transport = "GRPC"; }, {}, {"\"transport\""}},
      {"empty transport", [](VlessServer& s) { s.transport = ""; }, {}, {"\"transport\""}},
      {"service name without grpc", [](VlessServer& s) { s.service_name = "svc"; }, {}, {"svc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VlessServer server = reality_server();
    c.edit(server);
    const auto document = config::build_config(server, 2080);
    ASSERT_TRUE(document.has_value());
    for (const std::string& text : c.holds)
      EXPECT_NE(document->find(text), std::string::npos) << text;
    for (const std::string& text : c.lacks)
      EXPECT_EQ(document->find(text), std::string::npos) << text;
  }
}

TEST(ProxyConfig, AServerWithoutAPublicKeyIsRefusedFirst) {
  VlessServer server = reality_server();
  server.public_key.reset();
  server.transport = "grpc";
  EXPECT_EQ(config::build_config(server, 2080).error(), "vpn.reality_missing");
}

TEST(ProxyConfig, AServerTextThatIsNotUtf8IsRefused) {
  struct Case {
    const char* name;
    void (*spoil)(VlessServer&);
  };
  const Case cases[] = {
      {"uuid", [](VlessServer& s) { s.uuid = "id\xFF"; }},
      {"host", [](VlessServer& s) { s.host = "vpn.\xC3"; }},
      {"server name", [](VlessServer& s) { s.server_name = "\xED\xA0\x80"; }},
      {"public key", [](VlessServer& s) { s.public_key = "K\x80"; }},
      {"flow", [](VlessServer& s) { s.flow = "\xFE"; }},
      {"short id", [](VlessServer& s) { s.short_id = "\xC0\xAF"; }},
      {"fingerprint", [](VlessServer& s) { s.fingerprint = "\xF8"; }},
      {"service name",
       [](VlessServer& s) {
         s.transport = "grpc";
         s.service_name = "svc\xFF";
       }},
  };
  for (const Case& c : cases) {
    VlessServer server = reality_server();
    c.spoil(server);
    const auto document = config::build_config(server, 2080);
    ASSERT_FALSE(document.has_value()) << c.name;
    EXPECT_EQ(document.error(), "vpn.config_encoding") << c.name;
  }
  // Cyrillic is UTF-8 and stays as written.
  VlessServer server = reality_server();
  server.host = "впн.пример";
  const auto document = config::build_config(server, 2080);
  ASSERT_TRUE(document.has_value());
  EXPECT_NE(document->find("\"server\": \"впн.пример\""), std::string::npos);
}

}  // namespace config_test
