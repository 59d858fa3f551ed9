#include "kova/url/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kova::url {
namespace {

struct Case {
  const char* input;
  const char* base;      // nullptr: parsed alone
  const char* expected;  // the serialisation; nullptr: refused
};

// The normal forms other modules rely on: scheme and domain lower-cased, the
// domain in ASCII, IPv4 in any notation as four decimal numbers, IPv6
// compressed in brackets, the default port dropped, user info and fragment
// kept apart, dot segments resolved.
constexpr Case kCases[] = {
    {"HTTPS://Example.COM:443/a?b#c", nullptr, "https://example.com/a?b#c"},
    {" \t https://exa\nmple.com/\r\n ", nullptr, "https://example.com/"},
    {"https:example.com/p", nullptr, "https://example.com/p"},
    {"https://example.com\\a\\b", nullptr, "https://example.com/a/b"},
    {"http://h:80/", nullptr, "http://h/"},
    {"ws://h:80/", nullptr, "ws://h/"},
    {"https://h:8443/", nullptr, "https://h:8443/"},
    {"https://h:0443/", nullptr, "https://h/"},
    {"https://h:/", nullptr, "https://h/"},
    {"https://h:65536/", nullptr, nullptr},
    {"https://h:44a/", nullptr, nullptr},
    // IPv4 in every notation.
    {"http://0x7f.1/", nullptr, "http://127.0.0.1/"},
    {"http://0X7F000001/", nullptr, "http://127.0.0.1/"},
    {"http://2130706433/", nullptr, "http://127.0.0.1/"},
    {"http://0177.0.0.1/", nullptr, "http://127.0.0.1/"},
    {"http://192.168.257/", nullptr, "http://192.168.1.1/"},
    {"http://0x.0x.0/", nullptr, "http://0.0.0.0/"},
    {"http://4294967295/", nullptr, "http://255.255.255.255/"},
    {"http://1.2.3.4./", nullptr, "http://1.2.3.4/"},
    {"http://4294967296/", nullptr, nullptr},
    {"http://256.0.0.1/", nullptr, nullptr},
    {"http://0x100.0/", nullptr, nullptr},
    {"http://1.2.3.4.5/", nullptr, nullptr},
    {"http://1.2.3.09/", nullptr, nullptr},
    {"http://foo.09/", nullptr, nullptr},
    {"http://1.2.3.four/", nullptr, "http://1.2.3.four/"},
    {"https://\xE2\x91\xA0\xE2\x91\xA1\xE2\x91\xA6.0.0.1/", nullptr, "https://127.0.0.1/"},
    {"https://127.0.0.1%2e/", nullptr, "https://127.0.0.1/"},
    {"https://%30x7f.1/", nullptr, "https://127.0.0.1/"},
    // IPv6 with compression.
    {"http://[2001:DB8:0:0:1:0:0:1]/", nullptr, "http://[2001:db8::1:0:0:1]/"},
    {"http://[0:0:0:0:0:0:0:1]:8080/", nullptr, "http://[::1]:8080/"},
    {"http://[1:0::]/", nullptr, "http://[1::]/"},
    {"http://[1:0:0:2:0:0:0:3]/", nullptr, "http://[1:0:0:2::3]/"},
    {"http://[::ffff:192.168.0.1]/", nullptr, "http://[::ffff:c0a8:1]/"},
    {"http://[::1.2.3.]/", nullptr, nullptr},
    {"http://[1::2::3]/", nullptr, nullptr},
    {"http://[1:2:3:4:5:6:7:8:9]/", nullptr, nullptr},
    {"http://[::1/", nullptr, nullptr},
    {"http://[::01.2.3.4]/", nullptr, nullptr},
    // Domains to ASCII.
    {"https://домен.рф/", nullptr, "https://xn--d1acufc.xn--p1ai/"},
    {"https://XN--D1ACUFC.xn--p1ai/", nullptr, "https://xn--d1acufc.xn--p1ai/"},
    {"https://faß.de/", nullptr, "https://xn--fa-hia.de/"},
    {"https://ＥＸＡＭＰＬＥ．com/", nullptr, "https://example.com/"},
    {"https://ex%41mple.com/", nullptr, "https://example.com/"},
    {"https://EXAMPLE.com./", nullptr, "https://example.com./"},
    {"https://-a-.b--c.com/", nullptr, "https://-a-.b--c.com/"},
    {"https://a\xE2\x80\x8D"
     "b.com/",
     nullptr, nullptr},
    {"https://a b.com/", nullptr, nullptr},
    {"https://a%00b.com/", nullptr, nullptr},
    {"https://xn--/", nullptr, nullptr},
    {"https://", nullptr, nullptr},
    {"https:///", nullptr, nullptr},
    // User info.
    {"https://user:pass@h/", nullptr, "https://user:pass@h/"},
    {"https://:pass@h/", nullptr, "https://:pass@h/"},
    {"https://user:@h/", nullptr, "https://user@h/"},
    {"https://@h/", nullptr, "https://h/"},
    {"https://a@b@h/", nullptr, "https://a%40b@h/"},
    {"https://us er:p;w@h/", nullptr, "https://us%20er:p%3Bw@h/"},
    {"https://user@/", nullptr, nullptr},
    // Paths, queries and fragments.
    {"https://h/a/./b/../c/%2e%2E/d", nullptr, "https://h/a/d"},
    {"https://h/a/b/..", nullptr, "https://h/a/"},
    {"https://h/ a<b>{}", nullptr, "https://h/%20a%3Cb%3E%7B%7D"},
    {"https://h/путь", nullptr, "https://h/%D0%BF%D1%83%D1%82%D1%8C"},
    {"https://h/?a b'c\"", nullptr, "https://h/?a%20b%27c%22"},
    {"foo://h/?a'b", nullptr, "foo://h/?a'b"},
    {"https://h/#a b`#", nullptr, "https://h/#a%20b%60#"},
    {"https://h/\xFF", nullptr, "https://h/%EF%BF%BD"},
    // Where a path segment, the query and the fragment end.
    {"https://h/a\\b?c#d?e#f", nullptr, "https://h/a/b?c#d?e#f"},
    {"foo://h/a\\b?c\\d#e\\f", nullptr, "foo://h/a\\b?c\\d#e\\f"},
    {"https://h/a%2e/b?q=1/2?3#x/y?z#w", nullptr, "https://h/a%2e/b?q=1/2?3#x/y?z#w"},
    {"https://h/x y/..?a b#c d", nullptr, "https://h/?a%20b#c%20d"},
    {"https://h/a/.", nullptr, "https://h/a/"},
    {"https://h/a?", nullptr, "https://h/a?"},
    {"https://h/a#", nullptr, "https://h/a#"},
    {"foo:/a/b?c'd#e f", nullptr, "foo:/a/b?c'd#e%20f"},
    // Where the user info and the host end, and which bytes each component encodes.
    {"https://us`er:p^w|d@h/a{b}c?d'e#f`g", nullptr,
     "https://us%60er:p%5Ew%7Cd@h/a%7Bb%7Dc?d%27e#f%60g"},
    {"foo://us`er:p^w|d@h/a{b}c?d'e#f`g", nullptr, "foo://us%60er:p%5Ew%7Cd@h/a%7Bb%7Dc?d'e#f%60g"},
    {"https://user\\pass@h/x", nullptr, "https://user/pass@h/x"},
    {"foo://user\\pass@h/x", nullptr, "foo://user%5Cpass@h/x"},
    {"https://a@b:c@h:1/p\\q/r?s\\t#u\\v", nullptr, "https://a%40b:c@h:1/p/q/r?s\\t#u\\v"},
    {"foo://a@b:c@h:1/p\\q/r?s\\t#u\\v", nullptr, "foo://a%40b:c@h:1/p\\q/r?s\\t#u\\v"},
    {"https://ex[am]ple.com/", nullptr, nullptr},
    {"https://h/aaaaaaaaaaaaaaaa%bbbbbbbbbbbbbbbbbbbb<cccccccccccccc>?dddddddddd\"eeeeee#ffff<gggg",
     nullptr,
     "https://h/aaaaaaaaaaaaaaaa%bbbbbbbbbbbbbbbbbbbb%3Ccccccccccccccc%3E?dddddddddd%22eeeeee"
     "#ffff%3Cgggg"},
    // Components longer than a word, with bytes to keep and to encode
    // on both sides of each eight-byte boundary.
    {"https://h/abcdefgh<ijklmnop\"qrstuvw{x}yz^`|~", nullptr,
     "https://h/abcdefgh%3Cijklmnop%22qrstuvw%7Bx%7Dyz%5E%60|~"},
    {"foo://h/p?abcdefgh'ijklmnop\"qrstuvwxyz<>{}", nullptr,
     "foo://h/p?abcdefgh'ijklmnop%22qrstuvwxyz%3C%3E{}"},
    {"https://h/p?abcdefgh'ijklmnop\"qrstuvwxyz<>{}", nullptr,
     "https://h/p?abcdefgh%27ijklmnop%22qrstuvwxyz%3C%3E{}"},
    {"https://h/#abcdefgh`ijklmnop\"qrstuvwxyz<>{}#", nullptr,
     "https://h/#abcdefgh%60ijklmnop%22qrstuvwxyz%3C%3E{}#"},
    {"https://a:b:c@d:e@h/", nullptr, "https://a:b%3Ac%40d%3Ae@h/"},
    {"https://::@h/", nullptr, "https://:%3A@h/"},
    {"https://user name:pass word\x01@h/", nullptr, "https://user%20name:pass%20word%01@h/"},
    {"foo://ab\x01"
     "cdefghij\x7Fk/",
     nullptr, "foo://ab%01cdefghij%7Fk/"},
    {"ht\ttps://h/\xFF"
     "ab\ncd\r\xD0\xBF",
     nullptr, "https://h/%EF%BF%BDabcd%D0%BF"},
    // Other schemes.
    {"mailto:Someone@Example.com", nullptr, "mailto:Someone@Example.com"},
    {"mailto:ab\x01"
     "cd efgh ijkl\x7Fmn ?q",
     nullptr, "mailto:ab%01cd efgh ijkl%7Fmn%20?q"},
    {"foo:a b#c", nullptr, "foo:a b#c"},
    {"foo:abcdefgh ijklmnop qrst#u v", nullptr, "foo:abcdefgh ijklmnop qrst#u%20v"},
    {"mailto:a b ?c", nullptr, "mailto:a b%20?c"},
    {"foo://H:1/p", nullptr, "foo://H:1/p"},
    {"foo://h:80/p", nullptr, "foo://h:80/p"},
    {"foo:/.//p", nullptr, "foo:/.//p"},
    {"file:///C|/x/../y", nullptr, "file:///C:/y"},
    {"file://localhost/x", nullptr, "file:///x"},
    {"file:/x", nullptr, "file:///x"},
    {"no scheme", nullptr, nullptr},
    {"/path", nullptr, nullptr},
    // Relative references.
    {"../x", "https://a.example/b/c/d?q#f", "https://a.example/b/x"},
    {"./", "https://a.example/b/c/d?q#f", "https://a.example/b/c/"},
    {"?z", "https://a.example/b/c/d?q#f", "https://a.example/b/c/d?z"},
    {"#g", "https://a.example/b/c/d?q#f", "https://a.example/b/c/d?q#g"},
    {"", "https://a.example/b/c/d?q#f", "https://a.example/b/c/d?q"},
    {"/abs", "https://a.example/b/c/d?q#f", "https://a.example/abs"},
    {"//other.example", "https://a.example/b/c/d?q#f", "https://other.example/"},
    {"\\\\other.example\\x", "https://a.example/b", "https://other.example/x"},
    {"https:x", "https://a.example/b/c/d", "https://a.example/b/c/x"},
    {"http:x", "https://a.example/b/c/d", "http://x/"},
    {"../../../../x", "https://a.example/b", "https://a.example/x"},
    {"x", "mailto:a@b", nullptr},
    {"#x", "mailto:a@b", "mailto:a@b#x"},
    {"d.txt", "file:///C:/a/b", "file:///C:/a/d.txt"},
};

TEST(UrlParse, NormalFormsTable) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("input: ") + c.input +
                 (c.base ? std::string(" base: ") + c.base : ""));
    std::optional<Url> base;
    if (c.base != nullptr) {
      auto parsed_base = Url::parse(c.base);
      ASSERT_TRUE(parsed_base.has_value());
      base = *parsed_base;
    }
    const auto url = Url::parse(c.input, base ? &*base : nullptr);
    if (c.expected == nullptr) {
      EXPECT_FALSE(url.has_value()) << url->href();
      continue;
    }
    ASSERT_TRUE(url.has_value()) << message(url.error());
    EXPECT_EQ(url->href(), c.expected);
    // The serialisation is a fixed point.
    const auto again = Url::parse(url->href());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->href(), c.expected);
    EXPECT_EQ(*again, *url);
  }
}

TEST(UrlParse, ComponentsAreKeptApart) {
  const auto url = Url::parse("HTTPS://us%41:p@ss@[::1]:8443/a/b/?q=1#top");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_TRUE(url->is_special());
  EXPECT_EQ(url->username(), "us%41");
  EXPECT_EQ(url->password(), "p%40ss");
  EXPECT_EQ(url->host_kind(), HostKind::Ipv6);
  EXPECT_EQ(url->host(), "[::1]");
  EXPECT_EQ(url->ipv6(), (std::array<std::uint16_t, 8>{0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(url->port(), 8443);
  EXPECT_EQ(url->path(), "/a/b/");
  EXPECT_EQ(url->path_segments(), (std::vector<std::string>{"a", "b", ""}));
  EXPECT_EQ(url->query(), "q=1");
  EXPECT_EQ(url->fragment(), "top");
  EXPECT_EQ(url->href(true), "https://us%41:p%40ss@[::1]:8443/a/b/?q=1");

  const auto v4 = Url::parse("https://0x7f.0.0.1:443");
  ASSERT_TRUE(v4.has_value());
  EXPECT_EQ(v4->host_kind(), HostKind::Ipv4);
  EXPECT_EQ(v4->ipv4(), 0x7F000001u);
  EXPECT_EQ(v4->port(), std::nullopt);
  EXPECT_EQ(v4->port_or_default(), 443);
  EXPECT_EQ(v4->query(), std::nullopt);
  EXPECT_EQ(v4->fragment(), std::nullopt);

  const auto mail = Url::parse("mailto:x@y");
  ASSERT_TRUE(mail.has_value());
  EXPECT_TRUE(mail->has_opaque_path());
  EXPECT_FALSE(mail->has_host());
  EXPECT_EQ(mail->port_or_default(), std::nullopt);
}

TEST(UrlParse, PathSegmentsCanBeReplaced) {
  auto url = Url::parse("https://h/base/?k=v#f");
  ASSERT_TRUE(url.has_value());
  url->set_path_segments({"base", "v1", "x"});
  url->clear_fragment();
  EXPECT_EQ(url->href(), "https://h/base/v1/x?k=v");
}

TEST(UrlParse, Ipv6SerialisationCompressesTheFirstLongestRun) {
  struct V6 {
    std::array<std::uint16_t, 8> pieces;
    const char* text;
  };
  const V6 cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0}, "::"},
      {{1, 0, 0, 2, 0, 0, 3, 4}, "1::2:0:0:3:4"},
      {{1, 0, 2, 0, 3, 0, 4, 0}, "1:0:2:0:3:0:4:0"},
      {{0x2001, 0xdb8, 0, 0, 0, 0, 0, 0}, "2001:db8::"},
      {{0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff},
       "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
  };
  for (const V6& c : cases) EXPECT_EQ(serialize_ipv6(c.pieces), c.text);
}

}  // namespace
}  // namespace kova::url
