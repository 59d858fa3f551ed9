/*
 * Checks the parts a web search is built from, mostly as tables of named cases run through one
 * loop. The first tests follow a page inwards: result links become numbered sources, body bytes
 * become UTF-8, and markup becomes readable text cut to a byte limit. Redirect decisions are then
 * checked directly and again inside a real client talking to a loopback server. The last tests
 * cover the bundle of sources: its exact JSON, the strict reader for it, and the way it shrinks to
 * a byte budget. The shrinking relies on bundle_json_len agreeing with the JSON actually written.
 */
#include "kova/integrations/web.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/base/utf8.h"
#include "kova/http/testing/loopback_server.h"
#include "kova/http/testing/test_ca.h"

namespace web_test {

namespace web = kova::integrations::web;
using Reason = web::ContextRefusalReason;

// Both hosts matter: a redirect link on either one is unwrapped, while the redirect guard pins
// requests that began on html_host.
const web::EngineHosts kHosts{.host = "engine.example.net", .html_host = "html.engine.example.net"};

// Title and snippet go in as raw markup, so callers can pass tags and character references.
// Without a snippet the element is left out altogether, which is read back as an empty string.
std::string result(std::string_view href, std::string_view title = "T",
                   std::optional<std::string_view> snippet = std::nullopt) {
  std::string out = "<div class=\"result results_links\"><h2><a class=\"result__a\" href=\"";
  out += href;
  out += "\">";
  out += title;
  out += "</a></h2>";
  if (snippet) {
    out += "<a class=\"result__snippet\" href=\"x\">";
    out += *snippet;
    out += "</a>";
  }
  out += "</div>";
  return out;
}

std::string page(const std::string& body) {
  return "<!DOCTYPE html><html><head><title>q</title></head><body>" + body + "</body></html>";
}

// Reduces sources to their addresses, so that a test can compare which ones were kept and in what
// order.
std::vector<std::string> urls(const std::vector<web::Source>& sources) {
  std::vector<std::string> out;
  for (const auto& source : sources) out.push_back(source.url);
  return out;
}

TEST(WebResults, RefusalsAndMarkers) {
  // Placed beside the challenge markers to show that they win: a page with a usable result is
  // still Denied.
  const std::string usable = result("https://example.org/a");
  struct Case {
    std::string name;
    std::string page;
    std::expected<std::size_t, Reason> expected;  // the number of sources
  };
  // Links 1 to 30 are http and unusable, 31 to 40 are https and usable. The expected Unavailable
  // shows that only the first thirty results are looked at.
  std::string forty;
  for (int i = 1; i <= 40; ++i) {
    forty += i <= 30 ? result("http://example.org/" + std::to_string(i))
                     : result("https://example.org/" + std::to_string(i));
  }
  // Twelve good results give ten sources, the most a page yields.
  std::string twelve;
  for (int i = 1; i <= 12; ++i) twelve += result("https://example.org/" + std::to_string(i));
  // Thirty copies of one unusable link, then a good one. Repeats still count towards the thirty
  // results looked at, so the good link comes too late.
  std::string thirty_alike;
  for (int i = 1; i <= 30; ++i) thirty_alike += result("http://example.org/");
  thirty_alike += result("https://example.org/");
  const std::vector<Case> cases = {
      {"challenge beside results", page(usable + "<form id=\"challenge-form\"></form>"),
       std::unexpected(Reason::Denied)},
      {"anomaly script", page(usable + "<script src=\"/anomaly.js\"></script>"),
       std::unexpected(Reason::Denied)},
      {"empty-result marker", page("<div class=\"result--no-result\">No results</div>"), 0},
      {"neither results nor marker", page("<div class=\"results\"></div>"),
       std::unexpected(Reason::Unavailable)},
      {"only unusable results", page(result("http://example.org/")),
       std::unexpected(Reason::Unavailable)},
      {"usable only from the 31st", page(forty), std::unexpected(Reason::Unavailable)},
      {"usable only after one unusable link thirty times", page(thirty_alike),
       std::unexpected(Reason::Unavailable)},
      {"twelve usable", page(twelve), 10},
  };
  for (const auto& c : cases) {
    auto got = web::parse_results(c.page, kHosts);
    // Has to be an assertion that stops the test: the lines after it read either the value or the
    // error of both sides, which is only valid when both hold the same kind.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (!got) {
      EXPECT_EQ(got.error(), c.expected.error()) << c.name;
      continue;
    }
    ASSERT_EQ(got->size(), *c.expected) << c.name;
    // Ids start at 1 and follow the kept sources without gaps.
    for (std::size_t i = 0; i < got->size(); ++i) EXPECT_EQ((*got)[i].id, i + 1) << c.name;
  }
}

TEST(WebResults, AddressesAreDecodedCheckedAndDeduplicated) {
  struct Case {
    std::string name;
    std::string href;
    std::optional<std::string> url;  // none: the result is skipped
  };
  const std::vector<Case> cases = {
      {"engine redirect with uddg",
       "//engine.example.net/l/?uddg=https%3A%2F%2Fexample.org%2Fa%3Fb%3D1%26c&rut=9",
       "https://example.org/a?b=1&c"},
      {"results host redirect",
       "https://html.engine.example.net/l/?x=1&uddg=https%3A%2F%2Fb.example.org",
       "https://b.example.org/"},
      {"only the first uddg",
       "//engine.example.net/l/?uddg=notaurl&uddg=https%3A%2F%2Fc.example.org", std::nullopt},
      {"engine link without uddg", "//engine.example.net/l/?rut=1", std::nullopt},
      {"relative engine link", "/l/?uddg=https%3A%2F%2Fexample.org%2Fa", std::nullopt},
      {"uddg to a private address", "//engine.example.net/l/?uddg=https%3A%2F%2F10.1.2.3%2F",
       std::nullopt},
      {"direct link normalised", "HTTPS://Example.COM:443/x/../y#frag", "https://example.com/y"},
      {"http scheme", "http://example.org/", std::nullopt},
      {"private address", "https://192.168.1.1/", std::nullopt},
      {"single-label host", "https://intranet/", std::nullopt},
  };
  for (const auto& c : cases) {
    // A good link follows the one under test. Without it a skipped link would leave no sources and
    // the whole page would be refused, which would hide the reason.
    auto got = web::parse_results(page(result(c.href) + result("https://z.example.org/")), kHosts);
    ASSERT_TRUE(got.has_value()) << c.name;
    std::vector<std::string> expected;
    if (c.url) expected.push_back(*c.url);
    expected.push_back("https://z.example.org/");
    EXPECT_EQ(urls(*got), expected) << c.name;
  }

  // Duplicates are found after normalising, where the fragment is dropped, so /a#other equals /a.
  // The first title is kept, and the id counts kept sources, so the third link gets id 2.
  auto duplicates = web::parse_results(page(result("https://example.org/a", "first") +
                                            result("https://example.org/a#other", "second") +
                                            result("https://example.org/b", "third")),
                                       kHosts);
  ASSERT_TRUE(duplicates.has_value());
  ASSERT_EQ(duplicates->size(), 2u);
  EXPECT_EQ((*duplicates)[0].title, "first");
  EXPECT_EQ((*duplicates)[1].id, 2);
  EXPECT_EQ((*duplicates)[1].title, "third");

  // A link met again is skipped as its first result was kept or skipped.
  const std::string a = "//engine.example.net/l/?uddg=https%3A%2F%2Fexample.org%2Fa";
  // Mixes both kinds of repeat: the same href again, and a direct link to the address that the
  // redirect link was unwrapped to. Only the first mention of /a and the one of /b remain.
  auto repeated = web::parse_results(
      page(result(a, "first") + result("http://example.org/", "refused") + result(a, "again") +
           result("http://example.org/", "refused again") + result("https://example.org/a", "a") +
           result("https://example.org/b", "b") + result(a, "third time")),
      kHosts);
  ASSERT_TRUE(repeated.has_value());
  EXPECT_EQ(urls(*repeated),
            (std::vector<std::string>{"https://example.org/a", "https://example.org/b"}));
  EXPECT_EQ((*repeated)[0].title, "first");
}

TEST(WebResults, TitleAndSnippetText) {
  std::string cyrillic;  // 400 bytes of two-byte letters
  for (int i = 0; i < 200; ++i) cyrillic += "ж";
  auto got = web::parse_results(
      page(result("https://a.example.org/", cyrillic, "  a <b>bold</b>\n snip  ") +
           result("https://b.example.org/", "x" + cyrillic) +
           result("https://c.example.org/", " <b>Bold</b> &amp; plain ")),
      kHosts);
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), 3u);
  // Titles are cut at 300 bytes, which here is exactly 150 letters.
  EXPECT_EQ((*got)[0].title, cyrillic.substr(0, 300));
  // Tags go but white space stays as written, unlike in page_text, which joins words with single
  // spaces.
  EXPECT_EQ((*got)[0].snippet, "  a bold\n snip  ");
  // The leading "x" shifts the letters to odd offsets, so the 300th byte would be the first half
  // of a letter and the cut falls back to 1 + 298 bytes.
  EXPECT_EQ((*got)[1].title, "x" + cyrillic.substr(0, 298));  // 299 bytes: no split letter
  EXPECT_EQ((*got)[1].snippet, "");
  EXPECT_EQ((*got)[2].title, " Bold & plain ");
  // Compares the whole source, so fields not named here, such as text, error and truncated, must
  // still have their defaults after parsing.
  const web::Source expected{.id = 3, .title = " Bold & plain ", .url = "https://c.example.org/"};
  EXPECT_EQ((*got)[2], expected);
}

TEST(WebDecodeBody, Charsets) {
  const std::string cp1251 = "\xCF\xF0\xE8\x98\x88!";  // П р и, 0x98, €, !
  // Byte 0x98 has no letter in windows-1251 and becomes the control character U+0098, written here
  // as its two UTF-8 bytes.
  const std::string as_cp1251 = "При\xC2\x98€!";
  const std::string as_utf8 = "\uFFFD\uFFFD\u8608!";  // C F0 alone, then E8 98 88 is one letter
  struct Case {
    std::string content_type;
    std::string expected;
  };
  // The parameter name and label ignore case and the label may be quoted, but it has to match in
  // full: cp12511 or a space after the equals sign does not count. Anything not recognised is read
  // as UTF-8, with U+FFFD for broken bytes. Of two charset parameters the first decides.
  const std::vector<Case> cases = {
      {"text/html; charset=windows-1251", as_cp1251},
      {"text/html;CHARSET=Windows-1251", as_cp1251},
      {"text/html; charset='cp1251'", as_cp1251},
      {"text/html; charset=\"CP1251\"", as_cp1251},
      {"TEXT/HTML; Charset=cP1251", as_cp1251},
      {"text/html; charset=cp12511", as_utf8},
      {"text/html; charsets=cp1251", as_utf8},
      {"text/html; charset=koi8-r", as_utf8},
      {"text/html; charset=", as_utf8},
      {"text/html; charset= windows-1251", as_utf8},
      {"text/html", as_utf8},
      {"text/html; charset=utf-8; charset=windows-1251", as_utf8},
      {"text/html; charset=windows-1251; charset=utf-8", as_cp1251},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(web::decode_body(cp1251, c.content_type), c.expected) << c.content_type;
  }
  EXPECT_EQ(web::decode_body("Привет", "text/plain"), "Привет");
}

TEST(WebDecodeBody, EveryWindows1251Byte) {
  struct Case {
    char byte;
    std::string_view text;
  };
  // Fixed values for single bytes. The longer comparisons below take their expected text from
  // decode_body itself, so this table is what ties them to real characters.
  const Case cases[] = {
      {'\x00', std::string_view("\0", 1)},
      {'\x7F', "\x7F"},
      {'\x80', "Ђ"},
      {'\x88', "€"},
      {'\x98', "\u0098"},
      {'\xA0', "\u00A0"},
      {'\xA8', "Ё"},
      {'\xB9', "№"},
      {'\xC0', "А"},
      {'\xFF', "я"},
  };
  // Holds all 256 bytes in order, with the text each one gives when decoded alone.
  std::string all;
  std::string all_decoded;
  for (int byte = 0; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    all += one;
    all_decoded += web::decode_body(one, "text/html; charset=windows-1251");
  }
  for (const Case& c : cases) {
    EXPECT_EQ(web::decode_body(std::string(1, c.byte), "text/html; charset=windows-1251"), c.text)
        << static_cast<int>(static_cast<unsigned char>(c.byte));
  }
  // Bytes decode alone and alike at any place, also far into a long body.
  std::string long_body;
  std::string long_decoded;
  // Forty copies make 10,240 bytes, so each byte value is met at many distances from the start and
  // decoding cannot depend on where a byte stands.
  for (int i = 0; i < 40; ++i) {
    long_body += all;
    long_decoded += all_decoded;
  }
  EXPECT_EQ(web::decode_body(long_body, "text/html; charset=windows-1251"), long_decoded);
  EXPECT_TRUE(kova::base::utf8::is_valid(long_decoded));
  // Bodies of bytes past ASCII only, of every length around two words, at
  // once and a byte at a time.
  for (std::size_t size = 0; size <= 17; ++size) {
    std::string body;
    std::string decoded;
    for (std::size_t i = 0; i < size; ++i) {
      const char byte = static_cast<char>(0xC0 + i * 5);
      body += byte;
      decoded += web::decode_body(std::string(1, byte), "text/html; charset=windows-1251");
    }
    EXPECT_EQ(web::decode_body(body, "text/html; charset=windows-1251"), decoded) << size;
  }
  // ASCII runs of every length up to a few words, each ended by another byte.
  std::string runs;
  std::string runs_decoded;
  // The body grows with each round, so each new run starts at a different offset. The byte that
  // ends a run goes from 0x80 to 0xF8 in steps of 3, which keeps it outside ASCII.
  for (int run = 0; run <= 40; ++run) {
    const std::string ascii(static_cast<std::size_t>(run), static_cast<char>('a' + run % 26));
    const std::string high(1, static_cast<char>(0x80 + run * 3));
    runs += ascii + high;
    runs_decoded += ascii + web::decode_body(high, "text/html; charset=windows-1251");
    EXPECT_EQ(web::decode_body(runs, "text/html; charset=windows-1251"), runs_decoded) << run;
    // The run on its own, without a byte past ASCII to end it; length 0 covers the empty body.
    EXPECT_EQ(web::decode_body(ascii, "text/html; charset=windows-1251"), ascii) << run;
  }
}

TEST(WebPageText, ReadableText) {
  struct Case {
    std::string name;
    std::string page;
    // Counted in bytes, not letters: "жжж" with a limit of 5 keeps two letters, 4 bytes.
    std::size_t limit;
    // The flag says whether text was left out. With a limit of 11, "hello world" ends on a whole
    // word and is still marked, because "again" did not fit.
    web::DocumentText expected;
  };
  const std::string words = "<p>hello world again</p>";
  // Far larger than the other samples and a single word, so neither a word break nor a short
  // buffer can be relied on to split it.
  const std::string long_word(70'000, 'w');
  // A main region, by tag or by role, replaces the rest of the body, and menus inside it are still
  // dropped. If the main region itself lies in a dropped part, the result is empty rather than the
  // text around it. White space of any kind shrinks to one space, but U+200B is not white space
  // and stays inside its word.
  const std::vector<Case> cases = {
      {"main region only",
       "<html><head><title>t</title></head><body><nav>menu</nav><main><h1>Head</h1>"
       "<nav>inner</nav><p>body\u00a0text</p></main><footer>f</footer></body></html>",
       100,
       {"Head body text", false}},
      {"words of neighbouring nodes", "<p>a<b>b</b>c</p>", 100, {"a b c", false}},
      {"left-out tags",
       "<body><script>x()</script><style>p{}</style><form><label>f</label></form>"
       "<noscript>n</noscript><svg><text>s</text></svg>kept</body>",
       100,
       {"kept", false}},
      {"role main", "<div>out</div><div role=\"main\"> in  side </div>", 100, {"in side", false}},
      {"white space of every width between and around words",
       "<p>\u00a0\u2028\u0445\u0445\u2003\u0451\u3000a\u205fb\tc\fd\re\u200bf\u2029</p>",
       100,
       {"\u0445\u0445 \u0451 a b c d e\u200bf", false}},
      {"long runs of words and spaces",
       "<p>  abcdefghij klmnopqrstuvwxyz\n\n 0123456789abcdefg\u00e9h</p>",
       100,
       {"abcdefghij klmnopqrstuvwxyz 0123456789abcdefg\u00e9h", false}},
      {"cut inside a word", words, 10, {"hello worl", true}},
      {"cut after a word", words, 11, {"hello world", true}},
      {"whole", words, 100, {"hello world again", false}},
      {"cut on a character boundary", "<p>жжж</p>", 5, {"жж", true}},
      {"no text", "", 10, {"", false}},
      {"a character reference past every code point",
       "<p>a&#2222222222;b</p>",
       100,
       {"a\uFFFDb", false}},
      {"main inside a part left out", "<nav><main>menu</main></nav><p>x</p>", 100, {"", false}},
      {"tags written with a vertical tab go by the name before it",
       "<p>out</p><main\v><p>kept</p><nav\vx>menu</nav\vx></main\v>",
       100,
       {"kept", false}},
      {"a text longer than a block of the page's memory",
       "<p>" + long_word + "</p>",
       100'000,
       {long_word, false}},
      {"a long text cut", "<p>" + long_word + " w</p>", 16, {long_word.substr(0, 16), true}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(web::page_text(c.page, c.limit), c.expected) << c.name;
  }
}

// Markup nested past the parser's limit is refused before it is parsed;
// long runs of elements the parser closes by their next sibling are read.
TEST(WebPageText, DeepMarkupIsRefused) {
  // Repeats a piece of markup without closing it, so tags that do not close by themselves nest as
  // deep as the count.
  const auto times = [](std::string_view piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
  };
  // Tries a block element and an inline one, since an HTML parser handles unclosed tags of the two
  // kinds differently.
  for (const std::string_view tag : {"<div>", "<b>"}) {
    const std::string deep = page(times(tag, 100'000) + "deep");
    EXPECT_EQ(web::page_text(deep, 100), std::unexpected(Reason::Unavailable)) << tag;
    // The result lies beneath the nesting; the page is refused as a whole, not reported as one
    // without results.
    EXPECT_EQ(
        web::parse_results(page(times(tag, 100'000) + result("https://example.org/a")), kHosts),
        std::unexpected(Reason::Unavailable))
        << tag;
  }
  // Twenty thousand opening tags, yet each new p or li closes the one before, so the tree stays
  // shallow. A limit that merely counted unclosed tags would wrongly refuse this page.
  const auto sloppy = web::page_text(
      page(times("<p>para", 10'000) + "<ul>" + times("<li>item", 10'000) + "</ul>"), 20);
  ASSERT_TRUE(sloppy.has_value());
  // Four times "para" with its space is exactly 20 bytes, so the cut leaves the last space in
  // place.
  EXPECT_EQ(sloppy->text, "para para para para ");
}

// A page parsed once reads as parse_results and page_text read it, refusals
// included: a challenge too deep to parse is still Denied.
TEST(WebParsedPage, ReadsAsTheSeparateReadings) {
  // Left unclosed, 5000 levels are enough to pass the parser's limit, as the Unavailable check at
  // the end confirms.
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "<div>";
  struct Case {
    std::string name;
    std::string page;
  };
  const std::vector<Case> cases = {
      {"results and text",
       page("<nav>menu</nav>" + result("https://a.example.org/", "A", "first <b>one</b>") +
            result("https://b.example.org/", "B") + "<main><p>main text, word after word</p>")},
      {"challenge", page(result("https://a.example.org/") + "<form id=\"challenge-form\">")},
      {"challenge nested too deep", page(deep + "<script src=\"/anomaly.js\"></script>")},
      {"nested too deep", page(deep + result("https://a.example.org/"))},
      {"no-result marker", page("<div class=\"result--no-result\">none</div>")},
      {"neither", page("<article>just an article</article>")},
      {"main in a part left out", page("<nav><main>menu</main></nav><p>x</p>")},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    // One parsed page serves all the readings below, so reading results or text must not use it up
    // or change it.
    const web::ParsedPage parsed(c.page);
    EXPECT_EQ(parsed.results(kHosts), web::parse_results(c.page, kHosts)) << c.name;
    // Zero asks for no text at all, 7 cuts most of the samples, and 5000 is more than any of them
    // holds.
    for (const std::size_t limit : {std::size_t{0}, std::size_t{7}, std::size_t{5000}}) {
      EXPECT_EQ(parsed.text(limit), web::page_text(c.page, limit)) << c.name << ", " << limit;
    }
  }
  // The comparisons above would also pass if both ways of reading were wrong alike, so a few
  // outcomes are pinned here. The indices follow the order of the table: 0 is results and text, 2
  // the deep challenge, 3 the deep page without one.
  const web::ParsedPage usable(cases[0].page);
  ASSERT_TRUE(usable.results(kHosts).has_value());
  EXPECT_EQ(usable.results(kHosts)->size(), 2u);
  EXPECT_EQ(usable.text(100), (web::DocumentText{"main text, word after word", false}));
  EXPECT_EQ(web::ParsedPage(cases[2].page).results(kHosts), std::unexpected(Reason::Denied));
  EXPECT_EQ(web::ParsedPage(cases[3].page).text(100), std::unexpected(Reason::Unavailable));
}

TEST(WebRedirectGuard, Decisions) {
  // Dereferences the parsed address without a check, so it may only be given text that is a valid
  // address.
  auto u = [](std::string_view text) { return *kova::url::Url::parse(text); };
  using Action = kova::http::RedirectDecision::Action;
  struct Case {
    std::string name;
    std::string next;
    // The addresses already requested, the starting one included. One entry therefore means the
    // first redirect, and the guard stops following when four are present.
    std::vector<kova::url::Url> visited;
    Action expected;
  };
  const auto first = u("https://news.example.org/a");
  // A chain that began on the results host may go on only within that host; even a public https
  // address elsewhere is refused.
  const auto results = u("https://html.engine.example.net/html/?q=x");
  const std::vector<Case> cases = {
      {"nothing visited, public", "https://example.org/", {}, Action::Follow},
      {"nothing visited, private", "https://127.0.0.1/", {}, Action::Fail},
      {"first redirect", "https://other.example.org/", {first}, Action::Follow},
      {"third redirect", "https://other.example.org/", {first, first, first}, Action::Follow},
      {"fourth redirect", "https://other.example.org/", {first, first, first, first}, Action::Fail},
      {"to http", "http://other.example.org/", {first}, Action::Fail},
      {"to a private address", "https://10.0.0.1/", {first}, Action::Fail},
      {"results host to another host", "https://example.org/", {results}, Action::Fail},
      {"results host to itself",
       "https://html.engine.example.net/html/2",
       {results},
       Action::Follow},
  };
  for (const auto& c : cases) {
    auto decision = web::redirect_guard(u(c.next), c.visited, kHosts);
    EXPECT_EQ(decision.action, c.expected) << c.name;
    if (decision.action == Action::Fail) {
      // The reason text is the same for each refusal, so callers cannot tell a private address
      // from a chain that is too long.
      EXPECT_EQ(decision.reason, "web.redirect.denied") << c.name;
    }
  }
  EXPECT_EQ(web::network_error({kova::http::HttpErrorKind::Timeout}), Reason::TimedOut);
  // A refused redirect is reported as Unavailable, even though its reason text says denied.
  EXPECT_EQ(web::network_error({kova::http::HttpErrorKind::RedirectRefused, "web.redirect.denied"}),
            Reason::Unavailable);
}

// The guard installed in the bounded client, against a loopback server that
// answers for the engine's results host and a public host.
TEST(WebRedirectGuard, InstalledInTheClient) {
  using kova::http::testing::LoopbackServer;
  // The certificate covers both hosts, so a redirect between them would succeed if the guard let
  // it through.
  LoopbackServer server(LoopbackServer::Tls{{"html.engine.example.net", "a.example.org"}});
  kova::http::ClientTestSeams seams;
  seams.extra_trust_anchor_pem = kova::http::testing::TestCa::shared().certificate_pem();
  seams.loopback_ports = {{"html.engine.example.net", server.port()},
                          {"a.example.org", server.port()}};
  // The guard is passed in as the client's redirect policy; https_only and the timeouts are set
  // beside it.
  const auto client =
      kova::http::bounded_gateway_client({.redirect = web::redirect_policy(kHosts),
                                          .timeout = std::chrono::seconds(5),
                                          .connect_timeout = std::chrono::seconds(2),
                                          .user_agent = "Kova/0.1 (public-source-reader)",
                                          .system_resolver = true,
                                          .https_only = true},
                                         seams);
  ASSERT_TRUE(client.has_value());
  // Runs one request to its end and returns the response or the error. The callback moves the
  // address out, so it can serve only a single call.
  auto get = [&](std::string url) {
    return kova::http::run_blocking(
        [&](kova::http::Runtime& runtime) {
          return client->send(runtime, kova::http::Request{.url = std::move(url)});
        },
        kova::http::HttpError{});
  };
  // Queues a redirect for the next request, whichever host that request names. Redirects must be
  // queued before the get that is to meet them.
  auto redirect = [&](std::string to) {
    server.answer({.status = 302, .headers = {{"Location", std::move(to)}}});
  };

  // The target is on the certificate and reachable, so the guard alone stops the request, after
  // one request to the results host.
  redirect("https://a.example.org/elsewhere");
  auto left_results = get("https://html.engine.example.net/html/?q=x");
  ASSERT_FALSE(left_results.has_value());
  EXPECT_EQ(left_results.error(), (kova::http::HttpError{kova::http::HttpErrorKind::RedirectRefused,
                                                         "web.redirect.denied"}));
  EXPECT_EQ(web::network_error(left_results.error()), Reason::Unavailable);

  // From /1 through /2 and /3 to /4 is three redirects, the most allowed, and the fourth request
  // gets the page. The relative locations are resolved against the current address.
  for (const char* to : {"/2", "/3", "/4"}) redirect(to);
  server.answer({.status = 200, .body = "page"});
  auto third = get("https://a.example.org/1");
  ASSERT_TRUE(third.has_value()) << third.error().message();
  EXPECT_EQ(third->url, "https://a.example.org/4");

  // One redirect more: /1 to /4 are requested, and the answer for /4 points to /5, which is
  // refused without being asked for.
  for (const char* to : {"/2", "/3", "/4", "/5"}) redirect(to);
  auto fourth = get("https://a.example.org/1");
  ASSERT_FALSE(fourth.has_value());
  EXPECT_EQ(fourth.error().reason, "web.redirect.denied");
  // One request for the refused results redirect, four for the chain that succeeds and four for
  // the one cut off. A request to /5 or /elsewhere would raise the sum.
  EXPECT_EQ(server.requests().size(), 1u + 4u + 4u);
}

// A source with text also gets a retrieval time, one without text has neither. That difference
// shows in the JSON length and matters for the budget tests.
web::Source source(std::uint8_t id, std::optional<std::string> text = std::nullopt) {
  return {.id = id,
          .title = "t" + std::to_string(id),
          .url = "https://example.org/" + std::to_string(id),
          .snippet = "",
          .text = text,
          .retrieved_at =
              text ? std::optional<std::string>("2026-01-31T09:05:07.25+00:00") : std::nullopt};
}

TEST(WebBundle, JsonForm) {
  // The title gathers the characters JSON has to escape, and the second source leaves its optional
  // fields unset.
  web::SearchBundle bundle{{web::Source{.id = 1,
                                        .title = "a\"b\\c\b\t\n\f\r\x01/ж",
                                        .url = "https://example.org/",
                                        .snippet = "s",
                                        .text = "x",
                                        .retrieved_at = "2026-01-31T09:05:07+00:00",
                                        .error = Reason::TooLarge,
                                        .truncated = true},
                            web::Source{.id = 2, .title = "", .url = "u", .snippet = ""}},
                           "2026-01-31T09:05:08.5+00:00"};
  const std::string expected =
      R"({"sources":[{"id":1,"title":"a\"b\\c\b\t\n\f\r\u0001/ж","url":"https://example.org/",)"
      R"("snippet":"s","text":"x","retrievedAt":"2026-01-31T09:05:07+00:00","error":"too_large",)"
      R"("truncated":true},{"id":2,"title":"","url":"u","snippet":"","text":null,)"
      R"("retrievedAt":null,"error":null,"truncated":false}],"searchedAt":"2026-01-31T09:05:08.5+00:00"})";
  EXPECT_EQ(web::bundle_json(bundle), expected);
  // The length must match in bytes, not letters, because the budget is measured with it.
  EXPECT_EQ(web::bundle_json_len(bundle), expected.size());
}

TEST(WebBundle, ReadBackAsWritten) {
  // Covers no sources, sources with and without text, and the largest id that fits its 8-bit field
  // together with an error and the truncated mark.
  const web::SearchBundle bundles[] = {
      {{}, "x"},
      {{source(1, "текст"), source(2),
        web::Source{.id = 255, .title = "\"\\", .url = "u", .snippet = "s",
                    .error = Reason::BudgetExhausted, .truncated = true}},
       "2026-01-31T09:05:08.5+00:00"},
  };
  for (const web::SearchBundle& bundle : bundles) {
    const auto read = web::read_bundle(web::bundle_json(bundle));
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, bundle);
  }
  // Written by hand with the keys swapped and white space around the values: the reader needs
  // neither the writer's key order nor its spacing.
  const auto spaced = web::read_bundle(" {\"searchedAt\": \"x\",\n \"sources\": [] } \n");
  ASSERT_TRUE(spaced.has_value()) << spaced.error();
  EXPECT_EQ(*spaced, (web::SearchBundle{{}, "x"}));
}

TEST(WebBundle, ReaderRefusals) {
  // Wraps raw source text in an otherwise valid bundle, so that a refusal comes from the source.
  const auto with_source = [](std::string_view source) {
    return std::string(R"({"sources":[)") + std::string(source) + R"(],"searchedAt":"x"})";
  };
  // truncated has to stay last: the case that gives it as text cuts off the final five characters,
  // the word false, and puts a string in their place.
  constexpr std::string_view kFull =
      R"("id":7,"title":"t","url":"u","snippet":"s","text":null,"retrievedAt":null,"error":null,"truncated":false)";
  // Has only the required fields; text, retrievedAt and error are absent. The extra text goes
  // before the closing brace and so brings its own leading comma, and the id is raw text so that
  // 1.0 or -1 can be tried.
  const auto source_of = [&](std::string_view extra, std::string_view id = "7") {
    return with_source(R"({"id":)" + std::string(id) +
                       R"(,"title":"t","url":"u","snippet":"s","truncated":false)" +
                       std::string(extra) + "}");
  };

  // What reads, and the value it reads as.
  const auto minimal = web::read_bundle(source_of(""));
  ASSERT_TRUE(minimal.has_value()) << minimal.error();
  // The three absent fields read as empty, while a missing truncated is refused further down.
  EXPECT_EQ(minimal->sources.at(0),
            (web::Source{.id = 7, .title = "t", .url = "u", .snippet = "s"}));
  // Other accepted forms: the largest id, an error as a plain name or as an object with that name
  // and null, and a source or bundle given as an array of its fields in order.
  for (const std::string& text :
       {source_of("", "255"), source_of(R"(,"error":"too_large")"),
        source_of(R"(,"error":{"too_large":null})"),
        with_source(R"([7,"t","u","s",null,null,null,false])"),
        std::string(R"([[],"x"])")}) {
    EXPECT_TRUE(web::read_bundle(text).has_value()) << text;
  }
  EXPECT_EQ(web::read_bundle(source_of(R"(,"error":{"denied":null})"))->sources.at(0).error,
            Reason::Denied);

  struct Refused {
    std::string name;
    std::string text;
    // A part of the message that the refusal must contain.
    std::string_view says;
  };
  // Unknown and repeated keys are refused, not ignored. For the id, 256 and -1 are integers out of
  // range and give an invalid value, while 1.0 and 1e0 are not integers in this form and give an
  // invalid type, although their value would fit.
  const Refused cases[] = {
      {"trailing text", R"({"sources":[],"searchedAt":"x"} x)", "trailing"},
      {"a second value", R"({"sources":[],"searchedAt":"x"}{})", "trailing"},
      {"missing searchedAt", R"({"sources":[]})", "missing field `searchedAt`"},
      {"missing sources", R"({"searchedAt":"x"})", "missing field `sources`"},
      {"repeated key", R"({"sources":[],"searchedAt":"x","searchedAt":"y"})", "duplicate"},
      {"extra bundle key", R"({"sources":[],"searchedAt":"x","query":"q"})", "unknown field"},
      {"extra source key", source_of(R"(,"rank":1)"), "unknown field"},
      {"repeated source key", source_of(R"(,"text":null,"text":"a")"), "duplicate"},
      {"no truncated",
       with_source(R"({"id":7,"title":"t","url":"u","snippet":"s","text":null})"),
       "missing field `truncated`"},
      {"id 256", source_of("", "256"), "invalid value"},
      {"id -1", source_of("", "-1"), "invalid value"},
      {"id 1.0", source_of("", "1.0"), "invalid type"},
      {"id 1e0", source_of("", "1e0"), "invalid type"},
      {"camel case reason", source_of(R"(,"error":"tooLarge")"), "unknown variant"},
      {"unknown reason", source_of(R"(,"error":"blocked")"), "unknown variant"},
      {"truncated as text", with_source(std::string("{") + std::string(kFull).substr(
                                                                0, std::string(kFull).size() - 5) +
                                        "\"no\"}"),
       "invalid type"},
      {"short array", with_source(R"([7,"t","u","s",null,null,null])"), "7"},
      {"long array", with_source(R"([7,"t","u","s",null,null,null,false,1])"), "trailing"},
      {"a string", R"("bundle")", "invalid type"},
      {"bad syntax", R"({"sources":[,"searchedAt":"x"})", ""},
      {"nested where a number goes", std::string(129, '[') + std::string(129, ']'),
       "invalid type"},
  };
  for (const Refused& c : cases) {
    const auto read = web::read_bundle(c.text);
    ASSERT_FALSE(read.has_value()) << c.name;
    EXPECT_NE(read.error().find(c.says), std::string::npos) << c.name << ": " << read.error();
    // Each message also ends up naming a position in the text, whatever the kind of refusal.
    EXPECT_NE(read.error().find(" at line "), std::string::npos) << c.name << ": " << read.error();
  }
}

TEST(WebBundle, WithinBudget) {
  const std::string at = "2026-01-31T09:05:08+00:00";
  const std::vector<web::Source> full = {source(1, std::string(400, 'a')),
                                         source(2, std::string(400, 'b')), source(3)};
  // The exact length, used below to place budgets right at the edge.
  const std::size_t full_len = web::bundle_json_len({full, at});

  // Fits: unchanged, nothing marked.
  auto same = web::bundle_within_budget(full, at, full_len);
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(same->sources, full);

  // Just below: only the second text is halved, every source stays.
  auto halved = web::bundle_within_budget(full, at, full_len - 1);
  // One byte too many is enough to halve a text. Shrinking starts from the last source that has
  // one, so the second goes from 400 to 200 bytes and the first stays whole.
  ASSERT_TRUE(halved.has_value());
  ASSERT_EQ(halved->sources.size(), 3u);
  EXPECT_EQ(halved->sources[0], full[0]);
  EXPECT_EQ(halved->sources[1].text, std::string(200, 'b'));
  EXPECT_TRUE(halved->sources[1].truncated);
  EXPECT_LE(web::bundle_json_len(*halved), full_len - 1);

  // Halving backs off to a character boundary: 3 letters (6 bytes) -> 3 -> 2 bytes.
  const std::vector<web::Source> letters = {source(1, "жжж")};
  const std::size_t letters_len = web::bundle_json_len({letters, at});
  // Dropping two letters frees 4 bytes, and true is one byte shorter than false, so the bundle
  // fits. Keeping two letters would free only 3 bytes in all.
  auto backed = web::bundle_within_budget(letters, at, letters_len - 4);
  ASSERT_TRUE(backed.has_value());
  EXPECT_EQ(backed->sources[0].text, "ж");

  // A one-byte text that does not fit is removed, not halved, and a text
  // halved to nothing ends absent; both are marked.
  for (const std::string text : {"z", "ж"}) {
    const std::vector<web::Source> small = {source(1, text), source(2)};
    auto removed = web::bundle_within_budget(small, at, web::bundle_json_len({small, at}) - 1);
    ASSERT_TRUE(removed.has_value()) << text;
    ASSERT_FALSE(removed->sources.empty()) << text;
    EXPECT_EQ(removed->sources[0].text, std::nullopt) << text;
    EXPECT_TRUE(removed->sources[0].truncated) << text;
  }

  // No text left: sources go from the end, never the first.
  const std::vector<web::Source> bare = {source(1), source(2), source(3)};
  const std::size_t first_alone = web::bundle_json_len({{source(1)}, at});
  // What remains of the first source once its text is taken away. It differs from source(1), which
  // has no retrieval time and no truncated mark.
  web::Source first_bare = full[0];  // its time stays
  first_bare.text.reset();
  first_bare.truncated = true;
  // The budget fits exactly this one source, so both texts have to be used up and the third and
  // second sources dropped before the bundle fits.
  auto cut = web::bundle_within_budget(full, at, web::bundle_json_len({{first_bare}, at}));
  ASSERT_TRUE(cut.has_value());
  ASSERT_EQ(cut->sources.size(), 1u);
  EXPECT_EQ(cut->sources[0], first_bare);
  // One byte less than the first source needs gives no bundle at all, rather than one with an
  // empty list.
  EXPECT_EQ(web::bundle_within_budget(bare, at, first_alone - 1), std::nullopt);
}

// With no text to shrink, a bundle keeps the longest run of its first
// sources whose JSON fits, at every budget, or none when the first alone
// does not.
TEST(WebBundle, KeepsTheLongestFirstSourcesThatFit) {
  const std::string at = "2026-01-31T09:05:08+00:00";
  std::vector<web::Source> sources;
  for (std::uint8_t id = 1; id <= 10; ++id) {
    web::Source s = source(id);
    // Lengths rise and fall from source to source, 7, 14, 21, then 5, and the quote and line
    // breaks take more bytes in JSON than in memory. An estimate from the raw string sizes would
    // pick the wrong count at some budgets.
    s.title = std::string(id * 7U % 23U, 't') + "\"ж";
    s.snippet = std::string(id * 11U % 17U, '\n');
    s.error = id % 3 == 0 ? std::optional(Reason::TooLarge) : std::nullopt;
    sources.push_back(std::move(s));
  }
  const std::size_t full_len = web::bundle_json_len({sources, at});
  // Goes one past the full length, so both an exact fit and a spare byte are covered.
  for (std::size_t budget = 0; budget <= full_len + 1; ++budget) {
    std::optional<web::SearchBundle> expected;
    // Finds the answer the slow way, trying all ten sources first and dropping one at a time until
    // the JSON fits. It stays empty if even one source is too long, and counting down to 1 keeps
    // the unsigned n from wrapping.
    for (std::size_t n = sources.size(); n >= 1 && !expected; --n) {
      web::SearchBundle first{{sources.begin(), sources.begin() + static_cast<std::ptrdiff_t>(n)},
                              at};
      if (web::bundle_json_len(first) <= budget) expected = std::move(first);
    }
    // The comparison includes the truncated marks: dropping sources from the end leaves the
    // remaining ones unmarked, as no text was cut.
    EXPECT_EQ(web::bundle_within_budget(sources, at, budget), expected) << budget;
  }
}

}  // namespace web_test
