// The subscription reader, the link reader and the server choice over
// tables of texts.
#include "kova/vpn_native/subscription.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/testkit/files.h"
#include "kova_test_paths.h"
#include "subscription_fuzz_body.h"

namespace subscription_test {

using kova::vpn_native::VlessServer;
namespace subscription = kova::vpn_native::subscription;
namespace vless = kova::vpn_native::vless;

// RFC 4648 Base64 of `bytes`, standard alphabet with padding.
std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kAlphabet[(v >> shift) & 63]);
  }
  if (bytes.size() - i == 1) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += {kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63], '=', '='};
  } else if (bytes.size() - i == 2) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += {kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
  }
  return out;
}

// The URL-safe, unpadded form wrapped at `width` columns with CR LF.
std::string url_safe_wrapped(std::string_view bytes, std::size_t width) {
  std::string standard = base64(bytes);
  while (standard.ends_with('=')) standard.pop_back();
  std::string out;
  for (std::size_t i = 0; i < standard.size(); ++i) {
    if (i > 0 && i % width == 0) out += "\r\n";
    const char c = standard[i];
    out.push_back(c == '+' ? '-' : c == '/' ? '_' : c);
  }
  return out;
}

constexpr std::string_view kGood = "vless://id@h.example:443?security=reality&pbk=K";

TEST(Subscription, TextsGiveTheirServersOrCodes) {
  const std::string two_links = std::string(kGood) + "#one\n" + std::string(kGood) + "#two";
  // Bytes whose URL-safe form needs both "-" and "_", and a tail of one byte.
  const std::string mixed =
      std::string(kGood) + "&sid=~~~>>>?#one\r\nss://x\r\n\r\n" + std::string(kGood) + "#two!";
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> labels;  // empty: the error below
    std::string error;
  };
  const std::vector<Case> cases = {
      {"plain list", two_links, {"one", "two"}, ""},
      {"byte-order marks before the list",
       "\xEF\xBB\xBF\xEF\xBB\xBF" + two_links,
       {"one", "two"},
       ""},
      {"white space then a mark", " \t\n\xEF\xBB\xBF" + two_links, {"one", "two"}, ""},
      {"a mark then a line break", "\xEF\xBB\xBF\n" + two_links, {}, "vpn.subscription_encoding"},
      {"a comment first", "# list\n" + two_links, {}, "vpn.subscription_encoding"},
      {"standard Base64", base64(two_links), {"one", "two"}, ""},
      {"wrapped URL-safe unpadded", url_safe_wrapped(mixed, 76), {"one", "two!"}, ""},
      {"wrapped at 4 with a tail", url_safe_wrapped(mixed, 4), {"one", "two!"}, ""},
      {"one character left over", base64("vless://a") + "Q", {}, "vpn.subscription_empty"},
      {"Base64 of bytes that are not UTF-8",
       base64("\xFF\xFE vless"),
       {},
       "vpn.subscription_encoding"},
      {"a plain list that is not UTF-8",
       "vless://id@h\xAE.example:443?security=reality&pbk=K#one",
       {},
       "vpn.subscription_encoding"},
      {"an inner padding character", "QUJD=QUJD", {}, "vpn.subscription_encoding"},
      {"a non-ASCII character in Base64", "QUJDё", {}, "vpn.subscription_encoding"},
      {"empty", "", {}, "vpn.subscription_empty"},
      {"white space and marks only", " \xEF\xBB\xBF\xEF\xBB\xBF", {}, "vpn.subscription_empty"},
      {"Base64 of nothing usable", base64("ss://a\nhello"), {}, "vpn.subscription_empty"},
      {"mixed lines, indented links read",
       std::string(kGood) + "#a\n\n  vmess://x\n\t" + std::string(kGood) +
           "#b  \r\nVLESS://id@h:1?security=reality\n   " + std::string(kGood) + "#c",
       {"a", "b", "c"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto servers = subscription::parse_subscription(c.text);
    if (c.labels.empty()) {
      ASSERT_FALSE(servers.has_value());
      EXPECT_EQ(servers.error(), c.error);
      continue;
    }
    ASSERT_TRUE(servers.has_value()) << servers.error();
    std::vector<std::string> labels;
    for (const VlessServer& server : *servers) labels.push_back(server.label);
    EXPECT_EQ(labels, c.labels);
  }
}

TEST(Subscription, Base64ReadsBothAlphabetsAndDropsAShortTail) {
  EXPECT_EQ(subscription::decode_base64("PD8-"), "<?>");
  EXPECT_EQ(subscription::decode_base64("PD8_"), "<??");
  EXPECT_EQ(subscription::decode_base64("PD8-PD8/"), "<?><??");
  EXPECT_EQ(subscription::decode_base64("QUJD\nRA"), "ABCD");
  EXPECT_EQ(subscription::decode_base64("QUJDRA=="), "ABCD");
  EXPECT_EQ(subscription::decode_base64("QUJDRA===="), "ABCD");
  EXPECT_EQ(subscription::decode_base64("QUJDREU"), "ABCDE");
  EXPECT_EQ(subscription::decode_base64("QUJDR"), "ABC");  // a single character is dropped
  EXPECT_EQ(subscription::decode_base64("QR"), "A");       // left-over bits need not be zero
  EXPECT_EQ(subscription::decode_base64(""), "");
  EXPECT_EQ(subscription::decode_base64("QU\xE2\x80\xA8JD"), "ABC");  // U+2028 is white space
  EXPECT_EQ(subscription::decode_base64("QU\xEF\xBB\xBFJD").error(), "vpn.subscription_encoding");
}

TEST(VlessLink, LinksAreReadOrRefused) {
  struct Case {
    std::string name;
    std::string link;
    bool read;
    std::string host = "";
    std::uint16_t port = 0;
    std::string label = "";
    std::string server_name = "";
  };
  const std::vector<Case> cases = {
      {"plain", "vless://u@h.example:443?security=reality#Main", true, "h.example", 443, "Main",
       "h.example"},
      {"no security", "vless://u@h:443?pbk=K#x", false},
      {"security in capitals", "vless://u@h:443?security=REALITY", false},
      {"security with an escaped space", "vless://u@h:443?security=reality%20", false},
      {"security tls", "vless://u@h:443?security=tls", false},
      {"no question mark", "vless://u@h:443#security=reality", false},
      {"no at sign", "vless://h:443?security=reality", false},
      {"no colon in the address", "vless://u@h?security=reality", false},
      {"empty port", "vless://u@h:?security=reality", false},
      {"port 65536", "vless://u@h:65536?security=reality", false},
      {"port 65535", "vless://u@h:65535?security=reality", true, "h", 65535, "VPN", "h"},
      {"port +443", "vless://u@h:+443?security=reality", true, "h", 443, "VPN", "h"},
      {"port ++443", "vless://u@h:++443?security=reality", false},
      {"port -1", "vless://u@h:-1?security=reality", false},
      {"port with a space", "vless://u@h: 443?security=reality", false},
      {"port 0", "vless://u@h:0?security=reality", true, "h", 0, "VPN", "h"},
      {"bracketed IPv6", "vless://u@[2001:db8::1]:8443?security=reality", true, "2001:db8::1", 8443,
       "VPN", "2001:db8::1"},
      {"an opening bracket alone", "vless://u@[2001:db8::1:8443?security=reality", true,
       "[2001:db8::1", 8443, "VPN", "[2001:db8::1"},
      {"a path before the query", "vless://u@h:80/p/q?security=reality", true, "h", 80, "VPN", "h"},
      {"repeated sni, later wins", "vless://u@h:1?sni=a&security=reality&sni=b%2Ec", true, "h", 1,
       "VPN", "b.c"},
      {"empty sni gives the host", "vless://u@h:1?security=reality&sni=", true, "h", 1, "VPN", "h"},
      {"a question mark in the fragment", "vless://u@h:7#lab?security=reality#rest", true, "h", 7,
       "lab?security=reality", "h"},
      {"empty label", "vless://u@h:1?security=reality#", true, "h", 1, "", "h"},
      {"escaped UTF-8 label", "vless://u@h:1?security=reality#%D0%9A%D0%BE%D0%B2%D0%B0", true, "h",
       1, "Кова", "h"},
      {"a bad escape stays", "vless://u@h:1?security=reality#100%zz%4", true, "h", 1, "100%zz%4",
       "h"},
      {"invalid escaped bytes", "vless://u@h:1?security=reality#a%FFb", true, "h", 1,
       "a\xEF\xBF\xBD"
       "b",
       "h"},
      {"plus stays", "vless://u@h:1?security=reality#a+b", true, "h", 1, "a+b", "h"},
      {"a piece without =", "vless://u@h:1?flag&security=reality", true, "h", 1, "VPN", "h"},
      {"keys are not decoded", "vless://u@h:1?securit%79=reality", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<VlessServer> server = vless::parse_link(c.link);
    ASSERT_EQ(server.has_value(), c.read);
    if (!server) continue;
    EXPECT_EQ(server->host, c.host);
    EXPECT_EQ(server->port, c.port);
    EXPECT_EQ(server->label, c.label);
    EXPECT_EQ(server->server_name, c.server_name);
  }
}

TEST(VlessLink, OptionalFieldsAreAbsentPresentOrEmpty) {
  const auto full = vless::parse_link(
      "vless://%41u@h:1?security=reality&flow=xtls-rprx-vision&pbk=a%2Bb&sid=0%41&fp=&type=&"
      "serviceName=s%20n");
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->uuid, "%41u");
  EXPECT_EQ(full->flow, "xtls-rprx-vision");
  EXPECT_EQ(full->public_key, "a+b");
  EXPECT_EQ(full->short_id, "0%41");
  EXPECT_EQ(full->fingerprint, "");
  EXPECT_EQ(full->transport, "");
  EXPECT_EQ(full->service_name, "s%20n");

  const auto bare = vless::parse_link("vless://@:1?security=reality&pbk=");
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->uuid, "");
  EXPECT_EQ(bare->host, "");
  EXPECT_EQ(bare->public_key, "");
  EXPECT_EQ(bare->flow, std::nullopt);
  EXPECT_EQ(bare->short_id, std::nullopt);
  EXPECT_EQ(bare->fingerprint, std::nullopt);
  EXPECT_EQ(bare->transport, std::nullopt);
  EXPECT_EQ(bare->service_name, std::nullopt);
}

TEST(Subscription, PickServerPrefersTheHostThenAVisionTcpServer) {
  auto server = [](std::string host, std::optional<std::string> transport,
                   std::optional<std::string> flow) {
    VlessServer s;
    s.host = std::move(host);
    s.transport = std::move(transport);
    s.flow = std::move(flow);
    return s;
  };
  const std::string vision = "xtls-rprx-vision";
  const std::vector<VlessServer> servers = {
      server("grpc.example", "grpc", vision),
      server("plain.example", std::nullopt, std::nullopt),
      server("tcp.example", "tcp", vision),
      server("none.example", std::nullopt, vision),
  };
  struct Case {
    std::string name;
    std::vector<VlessServer> list;
    std::optional<std::string> preferred;
    std::optional<std::size_t> index;
  };
  const std::vector<Case> cases = {
      {"the preferred host", servers, "plain.example", 1},
      {"the preferred host over a vision server", {servers[2], servers[1]}, "plain.example", 1},
      {"an unknown host: the first vision TCP server", servers, "gone.example", 2},
      {"no preference: absent transport counts as TCP",
       {servers[0], servers[3], servers[2]},
       std::nullopt,
       1},
      {"grpc with vision is never the second rule", {servers[1], servers[0]}, std::nullopt, 0},
      {"the preference compares bytes", servers, "PLAIN.example", 2},
      {"empty list", {}, "plain.example", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VlessServer* chosen = subscription::pick_server(c.list, c.preferred);
    if (!c.index) {
      EXPECT_EQ(chosen, nullptr);
      continue;
    }
    EXPECT_EQ(chosen, c.list.data() + *c.index);
  }
}

TEST(SubscriptionFuzzCorpusReplay, EverySeedKeepsTheReaderProperties) {
  const std::vector<kova::testkit::Seed> seeds =
      kova::testkit::read_corpus(KOVA_VPN_SUBSCRIPTION_FUZZ_CORPUS);
  ASSERT_FALSE(seeds.empty());
  for (const kova::testkit::Seed& seed : seeds) {
    SCOPED_TRACE(seed.name);
    EXPECT_EQ(kova::vpn_native::fuzz::check_text(seed.bytes), std::nullopt);
    EXPECT_EQ(subscription::parse_subscription(seed.bytes).has_value(),
              !seed.name.starts_with("invalid_"));
  }
}

}  // namespace subscription_test
