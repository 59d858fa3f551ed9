// The nesting scan that runs before the HTML parser, on small limits where
// every count can be checked by hand; the parsed tree against the parser's
// own, and the walk and selectors over it.
#include "markup.h"

#include <gtest/gtest.h>
#include <gumbo.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kova/base/utf8.h"

namespace markup_test {

namespace markup = kova::integrations::markup;

// A count of zero gives an empty string, which the limit 0 round of the offset test relies on.
std::string times(std::string_view piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

TEST(MarkupNesting, OpenElementsAreCountedAsTheParserKeepsThem) {
  constexpr std::size_t kLimit = 8;
  // Eight open divs pass on a limit of 8, so the html and body elements the parser would imply are
  // not part of the count. Cases that begin with this string are tipped over by a single further
  // element that counts.
  const std::string at_limit = times("<div>", 8);
  struct Case {
    std::string name;
    std::string html;
    bool within;
  };
  std::string unknown_closed;
  std::string unknown_nested;
  // Each round uses a new name and closes it in upper case, as n0-x by N0-X. If the names were
  // compared with case, the ninth start tag would already be past the limit.
  for (int i = 0; i < 1000; ++i) {
    unknown_closed += "<n" + std::to_string(i) + "-x></N" + std::to_string(i) + "-X>";
  }
  // The end tag n-x names none of the nine open elements. A scan that took all unknown names for
  // one would close an element each round and wrongly pass.
  for (int i = 0; i < 9; ++i) unknown_nested += "<n" + std::to_string(i) + "-x></n-x>";
  // Names, attribute names and values of every length up to three words.
  std::string every_length;
  // Length 3 gives the name xyy, the attribute abb and the value ccc. A name cut short or read too
  // far would not match its end tag and would leave the element open.
  for (std::size_t n = 1; n <= 24; ++n) {
    const std::string name = "x" + std::string(n - 1, 'y');
    every_length += "<" + name + " a" + std::string(n - 1, 'b') + "=" + std::string(n, 'c') +
                    "></" + name + ">";
  }
  // The end of a paragraph closes the bold inside it, but the parser reopens that bold in the next
  // paragraph. The ids keep the bolds distinct, so none is dropped as a repeat: the eighth
  // paragraph holds itself, seven reopened bolds and its own, nine in all. Without ids at most
  // three are reopened, which makes five open elements however many paragraphs follow.
  std::string distinct_bold;
  for (int i = 0; i < 9; ++i) distinct_bold += "<p><b id=" + std::to_string(i) + ">x</p>";
  // Rows expected to pass often repeat a piece 1000 times or more, so that one element left open
  // per round would soon exceed 8. Rows expected to fail are built so that a wrong close would let
  // them pass: six divs, three div end tags dropped inside a list box and three more divs make
  // nine, but only six if those end tags had counted. In the font rows, a font with a colour
  // closes the svg and stays open below the eight divs, nine in all, while one with only an id is
  // closed along with the svg by the first div.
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
      {"dashes and a comment's end in a script outside its escapes",
       at_limit + "<script>a--b-->c</script><div>", false},
      {"a comment's end leaves an escaped script part",
       at_limit + "<script><!--<script>--></script><div>", false},
      {"an escaped script part left open holds the rest",
       at_limit + "<script><!--<script>-</script>" + times("<div>", 9), true},
      {"a title inside SVG holds markup", "<svg><title>" + times("<div>", 9), false},
      {"a quoted '>' does not end the tag", times("<div title='x><!--'>", 9), false},
      {"unknown end tags close nothing", times("<div></x>", 9), false},
      {"names and values of every length end where they end", every_length, true},
      {"a font with a colour, face or size leaves SVG", "<svg><font color=red>" + at_limit, false},
      {"font attributes in any case", "<svg><FONT SIZE=2>" + at_limit, false},
      {"a font with other attributes stays in SVG", "<svg><font id=x>" + at_limit, true},
      {"unknown elements closed in another case", unknown_closed, true},
      {"distinct unknown elements nest", unknown_nested, false},
      {"a div stops an inline end tag", times("<span><div></span>", 5), false},
      {"a block quote stops an inline end tag", times("<span><blockquote></span>", 5), false},
      {"a block quote in mixed case stops an inline end tag", times("<span><BlockQuote></span>", 5),
       false},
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
      {"a heading closes the heading open below it", times("<h1>x<h2>y<H3>z", 1000), true},
      {"headings in divs nest", times("<div><h1>", 5), false},
      {"a repeated body opens nothing", times("<body>", 20), true},
      {"option groups close open options and groups",
       "<select>" + times("<optgroup><option>x", 1000), true},
      {"bold closed past is reopened", distinct_bold, false},
      {"alike bold is reopened at most three times", times("<p><b>x</p>", 1000), true},
  };
  // Each answer stays the same after a page that left elements open,
  // names of its own numbered and formatting elements remembered, whether
  // that page passed or was refused halfway.
  const std::string left_open = "<table><x-a><svg><x-b></svg><b><i>" + times("<p><u>x</p>", 3) +
                                times("<x-c><x-d>", 4) + "<select>";
  // The order of the calls matters: the page that leaves elements open has to run directly before
  // the second check of the same case, so that anything kept from it between calls shows up as a
  // changed answer.
  for (const auto& c : cases) {
    EXPECT_EQ(markup::nesting_within(c.html, kLimit), c.within) << c.name;
    for (const std::size_t limit : {std::size_t{5000}, kLimit}) {
      // The same page passes under 5000 and is refused under 8, which covers both a scan that ran
      // to the end and one that stopped early.
      EXPECT_EQ(markup::nesting_within(left_open, limit), limit != kLimit);
      EXPECT_EQ(markup::nesting_within(c.html, kLimit), c.within) << c.name << " after another";
    }
  }
}

// One start tag more than the limit, at every offset from a word's start
// and with stray '<' in the text, is refused; up to the limit passes.
TEST(MarkupNesting, EveryStartTagPastTheLimitCounts) {
  // Limit 0 is the edge where a single start tag is refused and plain text still passes. The
  // values 7, 8 and 9 lie around the eight bytes of a word.
  for (const std::size_t limit : {0, 1, 7, 8, 9, 16}) {
    // Offsets 0 to 7 put the first tag at each place within an eight-byte word, and 8 adds a whole
    // word of text before it.
    for (std::size_t pad = 0; pad <= 8; ++pad) {
      const std::string text(pad, 'x');
      const auto tags = static_cast<int>(limit);
      const std::string name = std::to_string(limit) + "/" + std::to_string(pad);
      EXPECT_FALSE(markup::nesting_within(text + times("<b>", tags + 1), limit)) << name;
      // Here the padding shifts only the last tag, the one that exceeds the limit, so missing that
      // one tag would turn the answer.
      EXPECT_FALSE(markup::nesting_within(times("<b>", tags) + text + "<b>", limit)) << name;
      // A '<' followed by a space is text. It must neither hide the tags after it, as checked
      // here, nor count as one itself, as the last check of this loop shows.
      EXPECT_FALSE(markup::nesting_within(text + "a < b" + times("<b>", tags + 1), limit)) << name;
      EXPECT_TRUE(markup::nesting_within(times("<b>", tags) + text, limit)) << name;
      EXPECT_TRUE(markup::nesting_within(text + times("<b>", tags) + "a < b" + text, limit))
          << name;
    }
  }
}

TEST(MarkupNesting, DeepMarkupIsNotParsed) {
  // Parsing either would take the parser hours; the scan refuses both in
  // one pass.
  for (const std::string_view tag : {"<div>", "<b>"}) {
    // A million open elements are far too many for the parser, so the refusal has to come before
    // it runs. Both entry points are tried, since each must apply the scan for itself.
    const std::string deep = times(tag, 1'000'000);
    EXPECT_FALSE(markup::Document::parse(deep).has_value()) << tag;
    EXPECT_FALSE(markup::Document::parse_fragment(deep).has_value()) << tag;
  }
  // Two below the limit is accepted. The three divs added below bring the count to kNestingLimit +
  // 1, the first count that is refused.
  const std::string ordinary = times("<div>", static_cast<int>(markup::kNestingLimit) - 2);
  EXPECT_TRUE(markup::Document::parse(ordinary).has_value());
  EXPECT_FALSE(markup::Document::parse(ordinary + "<div><div><div>").has_value());
}

// The parser turns a numeric character reference that overflows its int
// into stray bytes; the document holds well-formed text all the same.
TEST(MarkupText, OverflowingCharacterReferencesLeaveWellFormedText) {
  // The largest int is 2147483647. The first reference exceeds it, 0x80000000 is exactly one more,
  // 4294967295 and 0xFFFFFFFF are the same number written in two bases, and the eleven-digit one
  // does not fit in 32 bits at all.
  for (const std::string_view reference :
       {"&#2222222222;", "&#22222222222;", "&#4294967295;", "&#x80000000;", "&#xFFFFFFFF;"}) {
    const std::string html = "<p>a" + std::string(reference) + "b</p><p>ok</p>";
    for (const bool fragment : {false, true}) {
      const auto document =
          fragment ? markup::Document::parse_fragment(html) : markup::Document::parse(html);
      ASSERT_TRUE(document.has_value()) << reference;
      std::string all;
      // Returning true makes the walk go into every subtree, so the check covers the text of the
      // whole document joined together.
      markup::walk(document->root(), [&](const markup::Node* node) {
        if (markup::is_text(node)) all += markup::text(node);
        return true;
      });
      EXPECT_TRUE(kova::base::utf8::is_valid(all)) << reference << (fragment ? " fragment" : "");
      // What the reference itself becomes is left open. The text before it and the paragraph after
      // it must survive, which rules out passing with an empty or truncated document.
      EXPECT_TRUE(all.starts_with("a") && all.ends_with("ok")) << reference;
    }
  }
}

// Markup whose tree the parser builds by moving, cloning and reopening
// nodes, with texts and attribute lists longer than a block of the
// document's memory.
std::vector<std::string> tricky_markup() {
  // Several tests assert that these pages parse, so an entry added here has to stay within the
  // nesting limit; the last one opens 1400 elements. Among the causes of moved nodes are end tags
  // in the wrong order, such as b closed before the i inside it, and text placed in a table
  // outside its cells, which the parser puts in front of the table.
  return {
      "<!DOCTYPE html><!--before--><html><head><title>t</title></head><body>x</body></html>",
      "<p><b><i>one</p>two</i>three<p>four",
      "<a href=1><div>in</a>out</div>",
      "<b>1<p>2</b>3</p>",
      "<table><tr><td>a</td></tr>fostered<b>bold</b><tr><td>b</table>",
      "<template><tr><td>x</td></tr></template><template><p>y</template>",
      "<svg viewBox='0 0 1 1'><foreignObject><p>html</p></foreignObject><path d=M0/></svg>"
      "<math><mi>x</mi></math><svg><![CDATA[a<b]]></svg>",
      "<div a=1 b=\"&amp;&lt;\" c='&#x41;' a=2>&copy;&#169;&notin;&#2222222222;</div>",
      "<select><option>a<option>b<optgroup><option>c</select><frameset>",
      "<ul><li>a<li>b<ul><li>c</ul></ul><dl><dt>t<dd>d</dl>",
      "<w:p><w:r>word</w:r></w:p><nav\vx>vertical tab</nav\vx><main\v>m</main\v>",
      "<main><article role=main><nav><p>deep</nav></article></main>",
      "<p>" + std::string(70'000, 'w') + "</p><p>" + std::string(20'000, 'v'),
      "<div" +
          [] {
            std::string attributes;
            // The names run from a0 to a599 because the parser drops an attribute whose name the
            // element already has; equal names would leave a list of one.
            for (int i = 0; i < 600; ++i) attributes += " a" + std::to_string(i) + "=v";
            return attributes;
          }() +
          ">x</div>",
      times("<div><b>", 700) + "deep",
  };
}

// The tree below `node` as text, read from the parser's own structures.
std::string tree_text(const GumboNode* node) {
  // A node writes its own mark first and then its children in brackets, so two trees give the same
  // text only if their order and depth agree as well.
  std::string out;
  switch (node->type) {
    case GUMBO_NODE_DOCUMENT:
      out += "#document";
      break;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
      const GumboElement& element = node->v.element;
      // The parser's original_tag is null for an element it implied, such as a missing body, hence
      // the empty string. Otherwise it is a piece of the source, which must still be alive here.
      // It also tells unknown elements apart, since they share one tag number.
      out += "<" + std::to_string(element.tag) + ":" +
             std::string(element.original_tag.data == nullptr ? "" : element.original_tag.data,
                         element.original_tag.length) +
             ":" + std::to_string(element.tag_namespace);
      // Attributes are written in the order they are stored, so a reordered list or a kept
      // duplicate makes the texts differ.
      for (unsigned i = 0; i < element.attributes.length; ++i) {
        const auto* attr = static_cast<const GumboAttribute*>(element.attributes.data[i]);
        out += " " + std::string(attr->name) + "=" + attr->value;
      }
      out += ">";
      break;
    }
    default:
      // Text, white space, CDATA and comments all keep their content in v.text, and the type
      // number in front keeps them distinct.
      out += std::to_string(node->type) + "'" + node->v.text.text + "'";
  }
  // The node's content is a union, so the type decides which child list may be read. The kinds
  // that hold text have none and get null.
  const GumboVector* children =
      node->type == GUMBO_NODE_DOCUMENT ? &node->v.document.children
      : node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE
          ? &node->v.element.children
          : nullptr;
  if (children != nullptr) {
    out += "(";
    for (unsigned i = 0; i < children->length; ++i) {
      const auto* child = static_cast<const GumboNode*>(children->data[i]);
      // The links back to the parent are checked on the way because the text does not show them.
      // EXPECT is needed here: ASSERT returns without a value, which a function returning a string
      // does not allow.
      EXPECT_EQ(child->parent, node);
      EXPECT_EQ(child->index_within_parent, i);
      out += tree_text(child);
    }
    out += ")";
  }
  return out;
}

std::optional<markup::Document> parsed(const std::string& html, bool fragment) {
  return fragment ? markup::Document::parse_fragment(html) : markup::Document::parse(html);
}

// The document's nodes, as its memory of its own holds them, are the ones
// the parser builds with malloc (its texts made well-formed).
TEST(MarkupDocument, HoldsTheTreeTheParserBuildsAlone) {
  for (const std::string& html : tricky_markup()) {
    for (const bool fragment : {false, true}) {
      GumboOptions options = kGumboDefaultOptions;
      // Zero keeps the parser from recording errors, which this markup causes in plenty and the
      // comparison does not use.
      options.max_errors = 0;
      if (fragment) {
        // A fragment is parsed as the content of an HTML body, the setting parse_fragment is
        // compared against.
        options.fragment_context = GUMBO_TAG_BODY;
        options.fragment_namespace = GUMBO_NAMESPACE_HTML;
      }
      GumboOutput* alone = gumbo_parse_with_options(&options, html.data(), html.size());
      // The repair is applied to the expected text only: the plain parser may leave stray bytes
      // for an overflowing reference, while the document is required to hold valid text already.
      // The result is a copy, so the parser's output can be freed next.
      const std::string expected = kova::base::utf8::to_valid(tree_text(alone->document));
      gumbo_destroy_output(&options, alone);

      const auto document = parsed(html, fragment);
      ASSERT_TRUE(document.has_value()) << html.substr(0, 80);
      // Starting at the parent of the root takes in the document node, and with it a comment that
      // stands before the html element.
      EXPECT_EQ(tree_text(document->root()->parent), expected)
          << html.substr(0, 80) << (fragment ? " fragment" : "");
    }
  }
}

// Documents that live side by side, and ones parsed after others went (into
// memory a parse before held), each keep the tree they were parsed into.
TEST(MarkupDocument, KeepsItsTreeWhileOthersComeAndGo) {
  const std::vector<std::string> pages = tricky_markup();
  // The vector relocates its documents as it grows, so their trees also have to survive a change
  // of place.
  std::vector<std::optional<markup::Document>> documents;
  std::vector<std::string> trees;
  // When the count reaches 2 the document at index 0 goes, at 4 the one at index 2, and so on. A
  // round has 15 pages, an odd number, so the pages dropped in one round are kept in the next.
  for (int round = 0; round < 3; ++round) {
    for (const std::string& html : pages) {
      documents.push_back(markup::Document::parse(html));
      ASSERT_TRUE(documents.back().has_value()) << html.substr(0, 80);
      // The text is taken right after the parse, before another document goes or comes, and serves
      // as the reference at the end.
      trees.push_back(tree_text(documents.back()->root()->parent));
      // Every other document goes before the next parse.
      if (documents.size() % 2 == 0) documents[documents.size() - 2].reset();
    }
  }
  // Dropped documents are empty here and are passed over; those at odd indexes remain.
  for (std::size_t i = 0; i < documents.size(); ++i) {
    if (documents[i]) {
      EXPECT_EQ(tree_text(documents[i]->root()->parent), trees[i]) << i;
    }
  }
}

// The walk visits as a recursion over each node's children does, subtrees
// skipped where the visit says.
TEST(MarkupWalk, VisitsInDocumentOrderSkippingWhereTold) {
  for (const std::string& html : tricky_markup()) {
    for (const bool fragment : {false, true}) {
      const auto document = parsed(html, fragment);
      ASSERT_TRUE(document.has_value());
      const markup::Node* from = document->root()->parent;
      std::size_t visits = 0;
      // Subtrees are skipped on every fifth visit and below every b element. The answer depends on
      // the running count, so one extra, missing or misplaced visit shifts all later skips and the
      // two lists part.
      const auto descend = [&visits](const markup::Node* node) {
        ++visits;
        return visits % 5 != 0 && !(markup::is_element(node) && node->v.element.tag == GUMBO_TAG_B);
      };

      std::vector<const markup::Node*> expected;
      // Both passes must start counting from zero, or the fifth visits would fall on different
      // nodes.
      visits = 0;
      // A std::function is used because the lambda has to call itself by name.
      const std::function<void(const markup::Node*)> recurse = [&](const markup::Node* node) {
        if (!markup::is_element(node) && node->type != GUMBO_NODE_DOCUMENT) return;
        const GumboVector& children = node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children
                                                                        : node->v.element.children;
        for (unsigned i = 0; i < children.length; ++i) {
          const auto* child = static_cast<const markup::Node*>(children.data[i]);
          // The child is recorded before it is asked about, so a node whose subtree is skipped
          // still appears. The starting node itself is not in the list.
          expected.push_back(child);
          if (descend(child)) recurse(child);
        }
      };
      recurse(from);

      std::vector<const markup::Node*> walked;
      visits = 0;
      markup::walk(from, [&](const markup::Node* node) {
        walked.push_back(node);
        return descend(node);
      });
      // The lists hold pointers, so they agree only if the very same nodes come in the same order.
      EXPECT_EQ(walked, expected) << html.substr(0, 80) << (fragment ? " fragment" : "");
    }
  }
}

// A selector's type matches an element as the element's name, lower-cased,
// equals it: by the parser's number for a name it knows, else by the name
// as written ("nav\vx" is read as "nav").
TEST(MarkupSelector, TypesMatchAsTheElementNames) {
  // The list mixes names the parser has a number for with ones it has not, such as w:p and x, and
  // foreignobject, which the page writes with a capital O.
  const std::vector<std::string> names = {
      "div", "p",        "b",   "nav", "main",   "svg",      "path", "foreignobject",
      "td",  "template", "w:p", "w:r", "option", "frameset", "x"};
  for (const std::string& html : tricky_markup()) {
    for (const bool fragment : {false, true}) {
      const auto document = parsed(html, fragment);
      ASSERT_TRUE(document.has_value());
      for (const std::string& name : names) {
        const auto selector = markup::compile(name);
        ASSERT_TRUE(selector.has_value()) << name;
        std::size_t matched = 0;
        markup::walk(document->root()->parent, [&](const markup::Node* node) {
          if (!markup::is_element(node)) return true;
          // The element's name is the reference, and elements that should not match are checked as
          // well as those that should.
          const bool expected = markup::element_name(node) == name;
          matched += expected ? 1 : 0;
          EXPECT_EQ(markup::matches(*selector, node), expected)
              << name << " on " << markup::element_name(node) << " in " << html.substr(0, 60);
          return true;
        });
        // The loop above only shows that matches and element_name agree. This count rules out that
        // both miss the name: the page with the vertical tab has exactly one such element.
        if (name == "nav" && html.find("nav\v") != std::string::npos) {
          EXPECT_EQ(matched, 1u);
        }
      }
    }
  }
}

// A list of compounds takes an element when one of them does: its type as
// the element's name, each class among the tokens of its class attribute,
// each attribute test as the value. Compounds with a type and without, of
// names the parser knows and not, on elements with attributes and without.
TEST(MarkupSelector, ListsTakeWhatOneOfTheirCompoundsTakes) {
  const std::vector<std::string> selectors = {"main,article,[role=main]",
                                              ".result",
                                              "nav,svg,form,head,style,script,footer,noscript",
                                              "div.c,[a=1]",
                                              "p,x,w:r",
                                              "td.result__a,.result__snippet,[role=x]",
                                              "[class=a]"};
  std::vector<std::string> pages = tricky_markup();
  // This page supplies what the others lack: class lists with several tokens, names that begin
  // alike such as result and result__a, and the same role on HTML, SVG and unknown elements.
  pages.push_back(
      "<div class='result x'><a class=result__a href=1>t</a><td class=result__a>c</td></div>"
      "<p class=result__snippet>s</p><x role=main a=1><span role=x>r</span></x><div class=c>"
      "<w:r class=a>w</w:r><main class=result>m</main><svg role=main><path class=c/></svg>");
  // A second, simple reading of the selector, written without the compiled form so that it can
  // serve as a reference. It knows only types, classes and attribute tests with an unquoted value,
  // and takes every comma as a separator. An empty compound would match every element, so the list
  // above must not contain one.
  const auto takes = [](std::string_view selector, const markup::Node* node) {
    // The last compound ends at the selector's size, which moves `start` one past it and ends the
    // loop.
    for (std::size_t start = 0; start <= selector.size();) {
      std::size_t end = selector.find(',', start);
      if (end == std::string_view::npos) end = selector.size();
      std::string_view compound = selector.substr(start, end - start);
      start = end + 1;
      // For a compound that is only a type this is npos: the type is then the whole compound, and
      // the loop over the parts does not run.
      const std::size_t first = compound.find_first_of(".[");
      const std::string_view type = compound.substr(0, first);
      bool all = type.empty() || markup::element_name(node) == type;
      for (std::size_t at = first; all && at < compound.size();) {
        const std::size_t next = compound.find_first_of(".[", at + 1);
        // In div.c the type is div and the only part is .c; with no further part `next` is npos,
        // and substr stops at the end of the compound.
        const std::string_view part = compound.substr(at, next - at);
        if (part.front() == '.') {
          const auto classes = markup::attribute(node, "class");
          // Spaces on both sides make the search find whole tokens only: result is found in "
          // result x " but not in " result__a ".
          const std::string padded = " " + std::string(classes.value_or("")) + " ";
          all =
              classes && padded.find(" " + std::string(part.substr(1)) + " ") != std::string::npos;
        } else {
          const std::size_t equals = part.find('=');
          // For [role=main], 11 characters with the equals sign at 5, the name is the 4 characters
          // from 1 and the value the 11 - 5 - 2 = 4 characters from 6. An attribute that is absent
          // compares unequal to any value.
          all = markup::attribute(node, part.substr(1, equals - 1)) ==
                part.substr(equals + 1, part.size() - equals - 2);
        }
        at = next;
      }
      if (all) return true;
    }
    return false;
  };
  for (const std::string& html : pages) {
    for (const bool fragment : {false, true}) {
      const auto document = parsed(html, fragment);
      ASSERT_TRUE(document.has_value());
      for (const std::string& text : selectors) {
        const auto selector = markup::compile(text);
        ASSERT_TRUE(selector.has_value()) << text;
        markup::walk(document->root()->parent, [&](const markup::Node* node) {
          if (!markup::is_element(node)) return true;
          // Elements no compound takes are compared too, so a selector that matches too much fails
          // just as one that matches too little.
          EXPECT_EQ(markup::matches(*selector, node), takes(text, node))
              << text << " on " << markup::element_name(node) << " in " << html.substr(0, 60);
          return true;
        });
      }
    }
  }
}

}  // namespace markup_test
