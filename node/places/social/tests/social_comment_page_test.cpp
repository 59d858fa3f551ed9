// The comment page as the social reader keeps it in an observation and the
// comment reading takes it back: the exact text round trip and the strict
// refusals of its value and shape rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/contracts/json/social.h"
#include "kova/json/api.h"

namespace kova::place_social {
namespace social_comment_page_test {

namespace cs = contracts::social;

// The body, author and time are pasted in as raw JSON, so a caller brings the quotes itself and
// can also send malformed values. Text in extra has to begin with a comma, as in ,"likes":3. The
// id is fixed at c1, so two items built here always share an id, which the last test relies on.
std::string comment_page_item(const std::string& body, const std::string& author = R"("Аня")",
                              const std::string& published = R"("2026-03-01T08:00:00Z")",
                              const std::string& extra = "") {
  return R"({"id":"c1","body":)" + body + R"(,"author":)" + author + R"(,"publishedAt":)" +
         published + extra + "}";
}

// The keys stand in the order to_json writes them and without spaces, so a page built here can be
// compared with the written text byte for byte. The tail follows the closing bracket of items and
// needs its own leading comma; an empty tail leaves hasMore out altogether.
std::string comment_page(const std::string& items, const std::string& tail = R"(,"hasMore":false)") {
  return R"({"account":{"platform":"vk","id":"-123"},"resource":"42","capturedAt":"2026-03-01T09:00:00Z","items":[)" +
         items + "]" + tail + "}";
}

std::string quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// The count is of pieces, not bytes: 4000 times "ж" gives 8000 bytes of UTF-8.
std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(SocialCommentPage, APageRoundTripsExactlyAndConvertsOffsetsToUtc) {
  // One page is empty; the other carries Cyrillic text and the JSON escapes for newline and tab.
  // The exact comparison therefore also pins that the writer leaves Cyrillic unescaped and uses
  // the short escapes.
  for (const std::string& text :
       {comment_page(""), comment_page(comment_page_item(R"("Спасибо!\nИ ещё\tстрока")"),
                                       R"(,"hasMore":true)")}) {
    const auto page = json::from_text<cs::Comments>(text);
    // ASSERT rather than EXPECT, because the lines below dereference the page. The streamed error
    // is only evaluated when the assertion fails.
    ASSERT_TRUE(page.has_value()) << text << ": " << page.error().text();
    EXPECT_EQ(json::to_json(*page), text);
    EXPECT_TRUE(page->validate().has_value());
  }
  // Keys in any order, a space for the "T" and an offset three hours east.
  const auto moved = json::from_text<cs::Comments>(
      R"({"hasMore":false,"items":[{"publishedAt":"2026-03-01 11:00:00+03:00","author":"a","body":"b","id":"c"}],)"
      R"("capturedAt":"2026-03-01T09:00:00Z","resource":"42","account":{"id":"-123","platform":"vk"}})");
  ASSERT_TRUE(moved.has_value()) << moved.error().text();
  // 11:00 at +03:00 is 08:00 UTC, the helper's default time, so both pages must give the same
  // number of seconds.
  EXPECT_EQ(moved->items.at(0).published_at.seconds(),
            json::from_text<cs::Comments>(comment_page(comment_page_item(R"("b")")))
                ->items.at(0)
                .published_at.seconds());
  // The array form gives the values by position.
  const auto listed = json::from_text<cs::Comments>(
      R"([{"platform":"vk","id":"-123"},"42","2026-03-01T09:00:00Z",[],false])");
  ASSERT_TRUE(listed.has_value()) << listed.error().text();
  // The positions are account, resource, capturedAt, items and hasMore. Whichever form was read,
  // the page is written back as an object.
  EXPECT_EQ(json::to_json(*listed), comment_page(""));
}

TEST(SocialCommentPage, EveryBrokenValueOrShapeRefusesTheWholePage) {
  struct Case {
    const char* what;
    std::string text;
    bool accepted;
  };
  // Length limits are tested on both sides: 4000 letters of body pass and 4001 fail, 128
  // characters of author pass and 129 fail. The Cyrillic body shows that letters are counted,
  // since the accepted one already takes 8000 bytes. A new limit needs both rows, or a rule that
  // is too strict or too loose goes unnoticed.
  const std::vector<Case> cases{
      {"4000 Cyrillic letters", comment_page(comment_page_item(quoted(repeated("ж", 4000)))), true},
      {"4001 letters", comment_page(comment_page_item(quoted(repeated("ж", 4001)))), false},
      {"an author of 128", comment_page(comment_page_item(R"("b")", quoted(std::string(128, 'a')))),
       true},
      {"an author of 129", comment_page(comment_page_item(R"("b")", quoted(std::string(129, 'a')))),
       false},
      {"an author of three spaces", comment_page(comment_page_item(R"("b")", R"("   ")")), false},
      {"a body with a carriage return", comment_page(comment_page_item(R"("a\rb")")), false},
      {"a body with a next-line control", comment_page(comment_page_item(R"("a\u0085b")")), false},
      {"an empty resource",
       R"({"account":{"platform":"vk","id":"-123"},"resource":"","capturedAt":"2026-03-01T09:00:00Z","items":[],"hasMore":false})",
       false},
      {"a comment with likes", comment_page(comment_page_item(R"("b")", R"("a")",
                                                              R"("2026-03-01T08:00:00Z")",
                                                              R"(,"likes":3)")),
       false},
      {"a page without hasMore", comment_page("", ""), false},
      {"hasMore as a number", comment_page("", R"(,"hasMore":0)"), false},
      {"items as an object", comment_page("", R"(,"hasMore":false,"items":{})"), false},
      {"a key twice", comment_page("", R"(,"hasMore":false,"hasMore":true)"), false},
      {"a time without offset", comment_page(comment_page_item(R"("b")", R"("a")",
                                                               R"("2026-03-01T08:00:00")")),
       false},
      {"text after the page", comment_page("") + " x", false},
      {"a short array", R"([{"platform":"vk","id":"-123"},"42","2026-03-01T09:00:00Z",[]])", false},
      {"a long array", R"([{"platform":"vk","id":"-123"},"42","2026-03-01T09:00:00Z",[],false,1])",
       false},
      {"a string page", R"("page")", false},
  };
  // EXPECT lets the remaining rows run after a failure, and the row's name in the message tells
  // which one broke.
  for (const Case& c : cases) {
    const auto page = json::from_text<cs::Comments>(c.text);
    EXPECT_EQ(page.has_value(), c.accepted) << c.what;
  }
  // The table only proves that a page is refused. This repeats the 4001-letter row to check the
  // reason, so a refusal for some unrelated cause would not pass.
  const auto long_body =
      json::from_text<cs::Comments>(comment_page(comment_page_item(quoted(repeated("ж", 4001)))));
  ASSERT_FALSE(long_body.has_value());
  EXPECT_NE(long_body.error().text().find("social.invalid_text"), std::string::npos)
      << long_body.error().text();
}

TEST(SocialCommentPage, PageRulesAreTheValidatorsNotTheReaders) {
  std::string many;
  // The ids run from c0 to c25 and are all different, so a repeated id cannot be why the validator
  // refuses these 26 comments.
  for (int i = 0; i < 26; ++i) {
    if (i > 0) many += ",";
    many += R"({"id":"c)" + std::to_string(i) +
            R"(","body":"b","author":"a","publishedAt":"2026-03-01T08:00:00Z"})";
  }
  const auto crowded = json::from_text<cs::Comments>(comment_page(many));
  // Reading succeeds and only validate() refuses, so code that takes a page from JSON has to call
  // validate() as well to have these rules applied.
  ASSERT_TRUE(crowded.has_value());
  EXPECT_FALSE(crowded->validate().has_value());
  // Both items carry the id c1 and differ only in body, which makes the repeated id the one thing
  // for the validator to refuse.
  const auto twice = json::from_text<cs::Comments>(
      comment_page(comment_page_item(R"("b")") + "," + comment_page_item(R"("c")")));
  ASSERT_TRUE(twice.has_value());
  EXPECT_FALSE(twice->validate().has_value());
}

}  // namespace social_comment_page_test
}  // namespace kova::place_social
