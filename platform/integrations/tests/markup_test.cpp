// The nesting scan that runs before the HTML parser, on small limits where
// every count can be checked by hand.
#include "markup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/base/utf8.h"

namespace markup_test {

namespace markup = kova::integrations::markup;

std::string times(std::string_view piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

TEST(MarkupNesting, OpenElementsAreCountedAsTheParserKeepsThem) {
  constexpr std::size_t kLimit = 8;
  const std::string at_limit = times("<div>", 8);
  struct Case {
    std::string name;
    std::string html;
    bool within;
  };
  std::string distinct_bold;
  for (int i = 0; i < 9; ++i) distinct_bold += "<p><b id=" + std::to_string(i) + ">x</p>";
  const std::vector<Case> cases = {
      {"div at the limit", at_limit, true},
      {"div past the limit", at_limit + "<div>", false},
      {"closed divs", times("<div>x</div>", 1000), true},
      {"bold past the limit", times("<b>", 9), false},
      {"upper-case tags", times("<DIV>", 9), false},
      {"unclosed paragraphs", times("<p>x", 10000), true},
      {"list items without end tags", "<ul>" + times("<li>x", 10000), true},
      {"list items holding an open div", "<ul>" + times("<li><div>x", 1000), true},
      {"nested lists stay nested", times("<ul><li>", 5), false},
      {"table rows and cells without end tags", "<table>" + times("<tr><td>x<td>y", 1000), true},
      {"options without end tags", "<select>" + times("<option>x", 1000), true},
      {"void elements", times("<div>", 7) + times("<br><img src=a><input><hr><meta>", 1000), true},
      {"self-closed divs stay open", times("<div/>", 9), false},
      {"self-closed SVG elements close", "<svg>" + times("<path d=\"M0\"/>", 1000) + "</svg>",
       true},
      {"comments holding divs", at_limit + "<!--" + times("<div>", 100) + "-->", true},
      {"a comment left open", at_limit + "<!--" + times("<div>", 100), true},
      {"a div after a comment", at_limit + "<!-- x -->" + "<div>", false},
      {"scripts holding divs", at_limit + "<script>s='" + times("<div>", 100) + "'</script>", true},
      {"styles, text areas and titles holding divs",
       at_limit + "<style>" + times("<div>", 9) + "</style><textarea>" + times("<div>", 9) +
           "</textarea><title>" + times("<div>", 9) + "</title>",
       true},
      {"a div after a script", at_limit + "<script>x</script><div>", false},
      {"end tags inside an escaped script are text",
       at_limit + "<script><!--<script></script></div></div>--></script><div>", false},
      {"a title inside SVG holds markup", "<svg><title>" + times("<div>", 9), false},
      {"a quoted '>' does not end the tag", times("<div title='x><!--'>", 9), false},
      {"unknown end tags close nothing", times("<div></x>", 9), false},
      {"a div stops an inline end tag", times("<span><div></span>", 5), false},
      {"a block quote stops an inline end tag", times("<span><blockquote></span>", 5), false},
      {"block quotes nest past the paragraphs they close", times("<p>x<blockquote>", 9), false},
      {"closed block quotes", times("<p>x<blockquote>y</blockquote>", 1000), true},
      {"a div end tag closes an open span", times("<div><span></div>", 1000), true},
      {"a form end tag leaves what is above it open", times("<form><div></form>", 5), false},
      {"closed forms", times("<form><div></div></form>", 1000), true},
      {"a list box drops other elements", "<select>" + times("<div>", 100) + "</select>", true},
      {"a field ends the list box", "<select><input>" + times("<div>", 9), false},
      {"a list box drops other end tags",
       times("<div>", 6) + "<select></div></div></div></select><div><div><div>", false},
      {"SVG in a list box is dropped",
       times("<div>", 6) + "<select><svg><script></div></div></div></script></select>" +
           "<div><div><div>",
       false},
      {"bold closed past is reopened", distinct_bold, false},
      {"alike bold is reopened at most three times", times("<p><b>x</p>", 1000), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(markup::nesting_within(c.html, kLimit), c.within) << c.name;
  }
}

TEST(MarkupNesting, DeepMarkupIsNotParsed) {
  // Parsing either would take the parser hours; the scan refuses both in
  // one pass.
  for (const std::string_view tag : {"<div>", "<b>"}) {
    const std::string deep = times(tag, 1'000'000);
    EXPECT_FALSE(markup::Document::parse(deep).has_value()) << tag;
    EXPECT_FALSE(markup::Document::parse_fragment(deep).has_value()) << tag;
  }
  const std::string ordinary = times("<div>", static_cast<int>(markup::kNestingLimit) - 2);
  EXPECT_TRUE(markup::Document::parse(ordinary).has_value());
  EXPECT_FALSE(markup::Document::parse(ordinary + "<div><div><div>").has_value());
}

// The parser turns a numeric character reference that overflows its int
// into stray bytes; the document holds well-formed text all the same.
TEST(MarkupText, OverflowingCharacterReferencesLeaveWellFormedText) {
  for (const std::string_view reference :
       {"&#2222222222;", "&#22222222222;", "&#4294967295;", "&#x80000000;", "&#xFFFFFFFF;"}) {
    const std::string html = "<p>a" + std::string(reference) + "b</p><p>ok</p>";
    for (const bool fragment : {false, true}) {
      const auto document =
          fragment ? markup::Document::parse_fragment(html) : markup::Document::parse(html);
      ASSERT_TRUE(document.has_value()) << reference;
      std::string all;
      markup::walk(document->root(), [&](const markup::Node* node) {
        if (markup::is_text(node)) all += markup::text(node);
        return true;
      });
      EXPECT_TRUE(kova::base::utf8::is_valid(all)) << reference << (fragment ? " fragment" : "");
      EXPECT_TRUE(all.starts_with("a") && all.ends_with("ok")) << reference;
    }
  }
}

}  // namespace markup_test
