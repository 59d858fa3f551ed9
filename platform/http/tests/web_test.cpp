/*
 * Tests which addresses, URLs and host names may be reached over the network. The layers build on
 * each other: public_ip judges a parsed address, public_url judges a whole URL and returns it in
 * serialised form without its fragment, and PublicDns judges what a resolver returned for a name.
 * The first tests are tables of edge cases. The DNS tests replace the resolver with a fixed table
 * or with one that stays silent until released, so that waits can be ended by a stop, a time limit
 * or a cap on running look-ups.
 */
#include "kova/http/web.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "kova/http/testing/silent_resolver.h"
#include "kova/http/testing/table_resolver.h"
#include "kova/testkit/text.h"

namespace kova::http {
namespace web_test {

using testing::TableResolver;

TEST(PublicIp, Ipv4BlocksAtBothEdges) {
  struct Case {
    const char* address;
    bool is_public;
  };
  const Case cases[] = {
      {"0.0.0.0", false},         {"0.255.255.255", false},   {"1.0.0.0", true},
      {"9.255.255.255", true},    {"10.0.0.0", false},        {"10.255.255.255", false},
      {"11.0.0.0", true},         {"100.63.255.255", true},   {"100.64.0.0", false},
      {"100.127.255.255", false}, {"100.128.0.0", true},      {"126.255.255.255", true},
      {"127.0.0.0", false},       {"127.255.255.255", false}, {"128.0.0.0", true},
      {"169.253.255.255", true},  {"169.254.0.0", false},     {"169.254.255.255", false},
      {"169.255.0.0", true},      {"172.15.255.255", true},   {"172.16.0.0", false},
      {"172.31.255.255", false},  {"172.32.0.0", true},       {"191.255.255.255", true},
      {"192.0.0.0", false},       {"192.0.2.1", false},       {"192.0.100.1", false},
      {"192.0.255.255", false},   {"192.1.0.1", true},        {"192.88.98.255", true},
      {"192.88.99.0", false},     {"192.88.99.255", false},   {"192.88.100.0", true},
      {"192.167.255.255", true},  {"192.168.0.0", false},     {"192.168.255.255", false},
      {"192.169.0.0", true},      {"198.17.255.255", true},   {"198.18.0.0", false},
      {"198.19.0.1", false},      {"198.19.255.255", false},  {"198.20.0.1", true},
      {"198.51.99.255", true},    {"198.51.100.0", false},    {"198.51.100.255", false},
      {"198.51.101.0", true},     {"203.0.112.255", true},    {"203.0.113.0", false},
      {"203.0.113.255", false},   {"203.0.114.0", true},      {"223.255.255.255", true},
      {"224.0.0.0", false},       {"239.255.255.255", false}, {"240.0.0.0", false},
      {"255.255.255.255", false}, {"8.8.8.8", true},
  };
  for (const Case& c : cases) {
    const auto ip = parse_ip_address(c.address);
    // Must come before the dereference below. A row that does not parse ends the whole test, so
    // the rows after it are not judged.
    ASSERT_TRUE(ip.has_value()) << c.address;
    EXPECT_EQ(public_ip(*ip), c.is_public) << c.address;
  }
}

// Public addresses run from 2000:: to 3fff:ffff:..., with holes inside that range. 2001:: up to
// 2001:2ff:ffff:: is refused while 2001:300::1 passes, 2001:db8 is refused between its neighbours
// db7 and db9, and 2002 is refused while 2003:: passes.
TEST(PublicIp, Ipv6PublicOnlyInsideGlobalUnicast) {
  struct Case {
    const char* address;
    bool is_public;
  };
  const Case cases[] = {
      {"::", false},
      {"::1", false},
      {"::ffff:8.8.8.8", false},  // IPv4-mapped: the IPv4 part is not looked at
      {"::8.8.8.8", false},       // IPv4-compatible
      {"64:ff9b::808:808", false},
      {"1fff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", false},
      {"2000::", true},
      {"3fff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", true},
      {"4000::", false},
      {"fc00::1", false},
      {"fd12:3456::1", false},
      {"fe80::1", false},
      {"ff02::1", false},
      {"2001::", false},
      {"2001:1ff:ffff::", false},
      {"2001:200::", false},
      {"2001:2ff:ffff::", false},
      {"2001:300::1", true},
      {"2001:db7:ffff::", true},
      {"2001:db8::1", false},
      {"2001:db8:ffff:ffff::", false},
      {"2001:db9::", true},
      {"2001:4860:4860::8888", true},
      {"2002::1", false},
      {"2002:ffff::", false},
      {"2003::", true},
      {"2a00:1450:4001::1", true},
  };
  for (const Case& c : cases) {
    const auto ip = parse_ip_address(c.address);
    ASSERT_TRUE(ip.has_value()) << c.address;
    EXPECT_EQ(public_ip(*ip), c.is_public) << c.address;
  }
}

TEST(PublicUrl, EdgeCases) {
  struct Case {
    std::string text;
    const char* accepted;  // the returned URL, or nullptr when refused
  };
  const std::string head = "https://example.com/";
  // head is 20 bytes, so 2028 letters bring the text to exactly 2048 bytes, the longest accepted.
  // The second row adds one byte and must be refused.
  const std::string at_limit = head + testkit::repeat("a", 2048 - head.size());
  const Case cases[] = {
      {at_limit, nullptr},  // filled in below: accepted as itself
      {at_limit + "a", nullptr},
      {"https://example.com/a b", nullptr},
      {"https://example.com/a\tb", nullptr},
      {"https://example.com/a\nb", nullptr},
      {"https://example.com/#a\xC2\xA0"
       "b",
       nullptr},
      {"https://example.com/?q=\xE3\x80\x80", nullptr},
      {"https://example.com/\xC2\x85", nullptr},
      {"https://example.com/\xE2\x80\xAF", nullptr},
      {" https://example.com/", nullptr},
      {"http://example.com/", nullptr},
      {"HTTPS://EXAMPLE.com/Path", "https://example.com/Path"},
      {"ftp://example.com/", nullptr},
      {"example.com", nullptr},
      {"https://user@example.com/", nullptr},
      {"https://:pw@example.com/", nullptr},
      {"https://user:pw@example.com/", nullptr},
      {"https://example.com:443/x", "https://example.com/x"},
      {"https://example.com:8443/x", nullptr},
      {"https://example.com:80/x", nullptr},
      {"https://example.com/p?q=1#frag", "https://example.com/p?q=1"},
      {"https://localhost/", nullptr},
      {"https://intranet/", nullptr},
      {"https://example.com./", nullptr},
      {"https://printer.local/", nullptr},
      {"https://app.localhost/", nullptr},
      {"https://db.internal/", nullptr},
      {"https://shop.locals/", "https://shop.locals/"},
      {"https://corp.internals/", "https://corp.internals/"},
      {"https://mylocal/", nullptr},
      {"https://a.mylocal/", "https://a.mylocal/"},
      {"https://0x7f.0.0.1/", nullptr},
      {"https://2130706433/", nullptr},
      {"https://\xE2\x91\xA0\xE2\x91\xA1\xE2\x91\xA6.0.0.1/", nullptr},  // circled digits
      {"https://127.0.0.1%2e/", nullptr},
      {"https://0x8080808/", "https://8.8.8.8/"},
      {"https://8.8.8.8/", "https://8.8.8.8/"},
      {"https://10.1.2.3/", nullptr},
      {"https://192.0.2.1/", nullptr},
      {"https://192.1.0.1/", "https://192.1.0.1/"},
      {"https://[::ffff:8.8.8.8]/", nullptr},
      {"https://[::1]/", nullptr},
      {"https://[fe80::1]/", nullptr},
      {"https://[2001:200::1]/", nullptr},
      {"https://[2001:db8::1]/", nullptr},
      {"https://[2001:300::1]/", "https://[2001:300::1]/"},
      {"https://[2a00:1450:4001:0:0:0:0:1]/", "https://[2a00:1450:4001::1]/"},
      {"https://домен.рф/путь", "https://xn--d1acufc.xn--p1ai/%D0%BF%D1%83%D1%82%D1%8C"},
      {"https://[::1/", nullptr},
      {"https:///", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    // Keeps the rows of about 2048 bytes from flooding a failure message: 40 bytes and the total
    // size still identify them.
    SCOPED_TRACE(c.text.size() > 80
                     ? c.text.substr(0, 40) + "... (" + std::to_string(c.text.size()) + " bytes)"
                     : c.text);
    const std::optional<url::Url> url = public_url(c.text);
    // The first row is recognised by its address, which works because c is a reference into cases.
    // Looping by value, or putting another row first, would make at_limit be expected as refused.
    const char* expected = &c == &cases[0] ? at_limit.c_str() : c.accepted;
    if (expected == nullptr) {
      // The streamed href() is evaluated only if the expectation fails, which is when url holds a
      // value, so a refused row never dereferences an empty optional.
      EXPECT_FALSE(url.has_value()) << url->href();
    } else {
      ASSERT_TRUE(url.has_value());
      EXPECT_EQ(url->href(), expected);
      EXPECT_EQ(url->fragment(), std::nullopt);
    }
    // A parsed URL is judged as its serialisation is.
    if (const auto parsed = url::Url::parse(c.text)) {
      // Both sides are optionals, so two refusals count as equal. This ties the overload taking a
      // parsed Url to the one taking text.
      const std::optional<url::Url> by_text = public_url(parsed->href());
      EXPECT_TRUE(public_url(*parsed) == by_text) << parsed->href();
    }
  }
}

// A control character or white space is refused wherever it lies in the
// address, next to other characters or not.
TEST(PublicUrl, RefusesControlsAndSpacesAnywhere) {
  struct Case {
    std::string character;
    bool accepted;
  };
  // Neighbours pin the edges: C2 A0 is refused but C2 A1 is accepted. A lone FF byte, which is not
  // well-formed UTF-8, is accepted too.
  const Case cases[] = {
      {" ", false},        {"\x01", false},     {"\x1F", false},     {"\x7F", false},
      {"\xC2\x85", false}, {"\xC2\x9F", false}, {"\xC2\xA0", false}, {"\xE2\x80\xA8", false},
      {"!", true},         {"~", true},         {"\xC2\xA1", true},  {"\xFF", true},
  };
  const std::string path = "abcdefghijklmnopqrstuvwx";
  for (const Case& c : cases) {
    // The bound is inclusive, giving 25 positions for 24 letters: 0 is right after the slash, 24
    // is the very end of the text.
    for (std::size_t at = 0; at <= path.size(); ++at) {
      const std::string text =
          "https://example.com/" + path.substr(0, at) + c.character + path.substr(at);
      EXPECT_EQ(public_url(text).has_value(), c.accepted) << ::testing::PrintToString(text);
    }
  }
}

TEST(PublicDns, RefusesTheWholeNameForAnyNonPublicAddress) {
  // The test keeps its own pointer to the resolver so that it can read the call counter later.
  // missing.example is left out of the table on purpose for the failed look-up.
  const auto resolver =
      std::make_shared<TableResolver>(std::map<std::string, std::vector<std::string>>{
          {"mixed.example", {"8.8.8.8", "192.168.1.1"}},
          {"empty.example", {}},
          {"good.example", {"8.8.4.4", "2001:4860:4860::8888"}},
      });
  const PublicDns dns(resolver);

  const auto mixed = dns.resolve("mixed.example");
  ASSERT_FALSE(mixed.has_value());
  EXPECT_EQ(mixed.error().kind, DnsError::Kind::Denied);
  EXPECT_EQ(mixed.error().message(), "web.dns.denied");

  const auto empty = dns.resolve("empty.example");
  ASSERT_FALSE(empty.has_value());
  // A look-up that succeeds with no addresses is a denial, not an empty success.
  EXPECT_EQ(empty.error().message(), "web.dns.denied");

  const auto good = dns.resolve("good.example", 443);
  ASSERT_TRUE(good.has_value());
  ASSERT_EQ(good->size(), 2u);
  EXPECT_EQ(to_string((*good)[0].ip), "8.8.4.4");
  EXPECT_EQ(to_string((*good)[1].ip), "2001:4860:4860::8888");
  EXPECT_EQ((*good)[1].port, 443);

  // A failed look-up passes through unchanged.
  const auto missing = dns.resolve("missing.example");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), (DnsError{DnsError::Kind::Lookup, -2}));

  // Address literals need no look-up and are judged themselves.
  const int calls_before = resolver->calls;
  EXPECT_TRUE(dns.resolve("[2001:4860:4860::8888]").has_value());
  EXPECT_EQ(dns.resolve("127.0.0.1").error().kind, DnsError::Kind::Denied);
  EXPECT_EQ(resolver->calls, calls_before);
}

// getaddrinfo cannot be cut short: the look-up of a name server that never
// answers is left to its detached thread, and the caller stops waiting as
// soon as its stop is raised (by default the thread's NetworkStop), at its
// limit, or at once while as many look-ups as it allows still run.
TEST(PublicDns, AStopEndsTheWaitForANameServerThatNeverAnswers) {
  auto resolver = std::make_shared<testing::SilentResolver>();
  const PublicDns dns(resolver);
  std::atomic<bool> stop{false};
  // The outer optional tells "resolve never returned" apart from an error. The caller thread
  // writes it, and it is read here only after join, so it needs no lock.
  std::optional<std::expected<std::vector<SocketAddress>, DnsError>> result;
  std::thread caller([&] {
    // Installed inside the lambda because the stop belongs to the thread that calls resolve; a
    // scope opened in the test's own thread would not reach it.
    const NetworkStop scope(&stop);
    result = dns.resolve("models.example.net", 443, std::chrono::hours(1));
  });
  // Waits until the resolver has been asked, so the stop interrupts a look-up already under way
  // and not one yet to begin.
  ASSERT_TRUE(resolver->wait_asked(std::chrono::seconds(10)));
  stop = true;
  // Without the stop heard this would wait for the hour of the limit.
  caller.join();
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(result->error().kind, DnsError::Kind::Cancelled);
  EXPECT_EQ(result->error().message(), "web.dns.cancelled");
  EXPECT_EQ(resolver->answered(), 0);
  {
    // A stop already raised ends a look-up before it begins.
    const NetworkStop scope(&stop);
    EXPECT_EQ(dns.resolve("other.example.net").error().kind, DnsError::Kind::Cancelled);
  }
  EXPECT_EQ(NetworkStop::current(), nullptr);
  // With no stop in force any more, the 20 ms limit is what ends this wait.
  EXPECT_EQ(dns.resolve("other.example.net", 443, std::chrono::milliseconds(20)).error().kind,
            DnsError::Kind::TimedOut);

  // One look-up allowed: while it runs on, the next is refused at once. The
  // count is static, as the bound requires: the look-up's thread touches it
  // last, even after a wait for it below that ran out.
  static std::atomic<int> running{0};
  // A function and not a stored time, so each call gets a fresh deadline 20 ms ahead.
  const auto soon = [] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(20); };
  // The caller gives up at its deadline, but the detached thread is still held by the silent
  // resolver, so running stays at 1.
  EXPECT_EQ(detached_lookup(resolver, "a.example.net", 443, soon(), nullptr, "kova-test-dns",
                            {.running = &running, .most = 1})
                .error()
                .kind,
            DnsError::Kind::TimedOut);
  // Now running equals most, so the answer is Busy, not TimedOut.
  EXPECT_EQ(detached_lookup(resolver, "b.example.net", 443, soon(), nullptr, "kova-test-dns",
                            {.running = &running, .most = 1})
                .error(),
            (DnsError{DnsError::Kind::Busy, 0}));
  EXPECT_EQ(resolver->answered(), 0);
  // Lets the held look-ups finish; without it the count could not fall back to 0.
  resolver->release();
  // The look-up counts until its thread ends, which touches the count last.
  for (int i = 0; i < 1000 && running.load() != 0; ++i) {
    // Polls for at most 1000 times 5 ms, about five seconds of sleep, before the check below
    // fails.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(running.load(), 0);
}

// The message must be the denial, not a look-up failure. The test does not distinguish a refusal
// of the name from a refusal of the addresses it resolves to.
TEST(PublicDns, SystemResolverRefusesLocalhost) {
  const PublicDns dns;
  const auto localhost = dns.resolve("localhost");
  ASSERT_FALSE(localhost.has_value());
  EXPECT_EQ(localhost.error().message(), "web.dns.denied");
}

}  // namespace web_test
}  // namespace kova::http
