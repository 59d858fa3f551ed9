// The views' plain rules: the speech line by presence, the geometry of the
// window sizes, the order of offered actions, the voice wave and emphasis.
#include <gtest/gtest.h>

#include <QLocale>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "kova/views/character_rules.h"
#include "kova/views/display_text.h"
#include "kova/views/geometry.h"
#include "kova/views/icons.h"
#include "kova/views/speech.h"

namespace kova::views {
namespace views_logic_test {

using surface_session::Presence;
using wire::Mark;

// The id fills the second field as well as the first. It must be text that ActionId::try_from
// accepts, because the result is dereferenced here without a check.
wire::Action action(const char* id, wire::Role role) {
  return wire::Action{*types::ActionId::try_from(id), id, role};
}

TEST(Speech, SaysThePresenceOrTheFirstLiveNoticeThatHolds) {
  // The line and the offered action are handed to every call below, so a row that expects another
  // text or no actions shows that the presence or a notice overrode them.
  const wire::Line line{"Записал.", Mark::Done};
  const std::vector<wire::Action> offered{action("undo", wire::Role::Quiet)};
  struct Case {
    const char* name;
    Presence presence;
    // Three independent flags that may all hold at once. The rows settle which one wins: listening
    // over busy, busy over unconfirmed, and each of them over the line, while Reconnecting
    // outranks all three.
    bool listening, busy, unconfirmed;
    std::string text;
    Mark mark;
    bool actions;
    bool retry;
  };
  // The live rows clear the winning flag one at a time, so each shows the next notice in rank. The
  // reconnecting row sets all three flags and still expects its own text and no actions. Retry is
  // expected for a failed start and for another copy, but not for a required update, which cannot
  // be passed by trying again.
  const Case cases[] = {
      {"cannot start", Presence::CannotStart, false, false, false, "Не могу проснуться.",
       Mark::Failed, false, true},
      {"another copy", Presence::AnotherCopy, false, false, false, "Я уже открыт в другом окне.",
       Mark::Unknown, false, true},
      {"update", Presence::Update, false, false, false, "Нужно обновить приложение.", Mark::Failed,
       false, false},
      {"starting", Presence::Starting, false, false, false, "Просыпаюсь…", Mark::Loading, false,
       false},
      {"reconnecting, actions held back", Presence::Reconnecting, true, true, true,
       "Переподключаюсь…", Mark::Offline, false, false},
      {"listening first", Presence::Live, true, true, true, "Слушаю…", Mark::None, true, false},
      {"then busy", Presence::Live, false, true, true, "Ещё занят предыдущим.", Mark::None, true,
       false},
      {"then unconfirmed", Presence::Live, false, false, true,
       "Не знаю, принята ли просьба. Текст сохранён.", Mark::Unknown, true, false},
      {"else the line", Presence::Live, false, false, false, "Записал.", Mark::Done, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Speech s = speech_of(c.presence, c.listening, c.busy, c.unconfirmed, line, offered);
    EXPECT_EQ(s.line, (wire::Line{c.text, c.mark}));
    // Only the presence of actions is compared here, not which ones they are: the offered list has
    // one entry, so an empty result means it was held back.
    EXPECT_EQ(s.actions.empty(), !c.actions);
    EXPECT_EQ(s.can_retry, c.retry);
  }
  // A start that failed by a cause the daemon named says which.
  using surface_session::StartProblem;
  // The None row expects the same plain sentence as the first case above, which passes no problem
  // at all. The other rows add their cause after a colon.
  const std::pair<StartProblem, std::string_view> causes[] = {
      {StartProblem::None, "Не могу проснуться."},
      {StartProblem::ReadOnlyDataFolder,
       "Не могу проснуться: папка данных открыта только для чтения."},
      {StartProblem::DiskFull, "Не могу проснуться: на диске не осталось места."},
      {StartProblem::StoreRefused, "Не могу проснуться: хранилище не прошло проверку при запуске."},
      {StartProblem::ReadOnlyStore,
       "Не могу проснуться: файлы хранилища открыты только для чтения."},
      {StartProblem::NewerStore, "Не могу проснуться: хранилище создано более новой версией Ковы."},
  };
  for (const auto& [problem, text] : causes) {
    // The problem is the last argument and is given with CannotStart only. The mark stays Failed
    // and retry stays offered whatever the cause.
    const Speech s = speech_of(Presence::CannotStart, false, false, false, line, offered, problem);
    EXPECT_EQ(s.line, (wire::Line{std::string(text), Mark::Failed}));
    EXPECT_TRUE(s.can_retry);
  }
}

TEST(Geometry, EachSizeKeepsTheAnchorOfTheLast) {
  const double x = 500;
  const double y = 300;
  // At rest the anchor lies 210 from the left and 88 below the top, here at (710, 388). The reply
  // size holds it at 60 and 180, so its frame starts at 710 - 60 = 650 and 388 - 180 = 208, which
  // is x + 150 and y - 92.
  const Rect rest{x, y, 420, 360};
  // No screen: the frame is only made whole.
  EXPECT_EQ(frame_for(wire::Size::Reply, wire::Size::Rest, rest, {}),
            (Rect{x + 150, y - 92, 720, 360}));
  // The same anchor less the screen size's own offsets: 210 - 90 = 120 to the right and 88 - 22 =
  // 66 down.
  EXPECT_EQ(frame_for(wire::Size::Screen, wire::Size::Rest, rest, {}),
            (Rect{x + 120, y + 66, 1040, 720}));
  // And back around the screen size's anchor, 90 from the left and 22 below the top.
  const Rect screen{x + 120, y + 66, 1040, 720};
  // Going there and back must give the first frame exactly, otherwise the window would creep with
  // each change of size.
  EXPECT_EQ(frame_for(wire::Size::Rest, wire::Size::Screen, screen, {}), rest);

  // The first rectangle is the whole screen, the second its visible part: here a strip of 30 at
  // the top is taken, so no fitted frame may start above y = 30.
  const ScreenArea display{{0, 0, 1280, 800}, {0, 30, 1280, 770}};
  // This screen adjoins the first and ends at x = 2080. A frame 420 wide can start at 1660 at the
  // latest, which is why the one at 1700 below is moved 40 to the left.
  const ScreenArea side{{1280, 0, 800, 600}, {1280, 0, 800, 600}};
  const ScreenArea screens[] = {display, side};
  // Fitted into the visible area of the screen holding the anchor point.
  // (100, 40) at rest: anchor point (310, 128); the screen frame (220, 106)
  // would end at 826, below the area, so it moves up to 80.
  EXPECT_EQ(frame_for(wire::Size::Screen, wire::Size::Rest, Rect{100, 40, 420, 360}, screens),
            (Rect{220, 80, 1040, 720}));
  // The anchor point (1910, 98) lies on the side screen: fitted into it.
  EXPECT_EQ(frame_for(wire::Size::Rest, wire::Size::Rest, Rect{1700, 10, 420, 360}, screens),
            (Rect{1660, 10, 420, 360}));
  // An anchor off every screen: the main screen's area.
  EXPECT_EQ(frame_for(wire::Size::Rest, wire::Size::Rest, Rect{-900, -900, 420, 360}, screens),
            (Rect{0, 30, 420, 360}));
}

TEST(Geometry, ScreenFitMovesAndShrinksIntoTheAreaInWholePoints) {
  // The area ends at x = 1000 and y = 725, and its top is not zero, so a fit that mistook the
  // height for the bottom edge would show in the rows.
  const Rect area{0, 25, 1000, 700};
  struct Case {
    const char* name;
    Rect frame;
    Rect expected;
  };
  // A side that is too long is cut to the area's, and then the frame is moved: 1200 wide becomes
  // 1000 and starts at 0. A frame that only sticks out keeps its size, as 1000 - 420 = 580 shows.
  // Fractions are rounded outward so that nothing is cut off: 10.5 to 430.5 becomes 10 to 431, a
  // width of 421.
  const Case cases[] = {
      {"inside", {10, 40, 420, 360}, {10, 40, 420, 360}},
      {"past the right edge", {800, 40, 420, 360}, {580, 40, 420, 360}},
      {"wider than the area", {-50, 40, 1200, 360}, {0, 40, 1000, 360}},
      {"taller than the area", {10, 0, 420, 900}, {10, 25, 420, 700}},
      {"above the area", {10, -100, 420, 360}, {10, 25, 420, 360}},
      {"fractional", {10.5, 40.25, 420, 360}, {10, 40, 421, 361}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(screen_fit(c.frame, area), c.expected);
  }
}

// The window manager's title bar and borders stand outside the frame: the
// frame is fitted so that they too lie in the work area (the screen less
// its panels).
TEST(Geometry, ScreenFitKeepsTheDecorationsInTheWorkArea) {
  // A title bar of 24 at the top and borders of 1 on the other three sides. The unequal top makes
  // a mix-up of the sides visible.
  const Margins openbox{1, 24, 1, 1};
  struct Case {
    const char* name;
    // Both the given and the expected frame leave the decorations out. They count only as a margin
    // taken off the area before the fit.
    Rect frame;
    Rect area;
    Margins decor;
    Rect expected;
  };
  // The area is first narrowed by the margins. With 1040 by 720 that leaves 1040 - 1 - 1 = 1038 by
  // 720 - 24 - 1 = 695, starting at (1, 24). Over a bottom panel the usable bottom is 760 - 1 =
  // 759, so a frame 720 high moves up to 39. When the margins exceed the area, the size stops at
  // zero instead of going negative.
  const Case cases[] = {
      {"inside, decorations and all",
       {100, 100, 420, 360},
       {0, 0, 1280, 800},
       openbox,
       {100, 100, 420, 360}},
      {"title bar above the screen",
       {100, 0, 420, 360},
       {0, 0, 1280, 800},
       openbox,
       {100, 24, 420, 360}},
      {"title bar under a top panel",
       {100, 30, 420, 360},
       {0, 28, 1280, 772},
       openbox,
       {100, 52, 420, 360}},
      {"bottom border over a bottom panel",
       {100, 500, 1040, 720},
       {0, 0, 1280, 760},
       openbox,
       {100, 39, 1040, 720}},
      {"left border past the edge",
       {0, 100, 420, 360},
       {0, 0, 1280, 800},
       openbox,
       {1, 100, 420, 360}},
      {"right border past the edge",
       {860, 100, 420, 360},
       {0, 0, 1280, 800},
       openbox,
       {859, 100, 420, 360}},
      {"the screen size on 1040 × 720",
       {0, 0, 1040, 720},
       {0, 0, 1040, 720},
       openbox,
       {1, 24, 1038, 695}},
      {"the screen size on 1024 × 600",
       {-8, -60, 1040, 720},
       {0, 0, 1024, 600},
       openbox,
       {1, 24, 1022, 575}},
      {"a panel on the left of 1024 × 600",
       {200, 100, 1040, 720},
       {48, 0, 976, 600},
       openbox,
       {49, 24, 974, 575}},
      {"the work area of a second screen",
       {1200, -10, 720, 360},
       {1280, 0, 800, 600},
       openbox,
       {1281, 24, 720, 360}},
      {"no decorations", {100, -10, 420, 360}, {0, 0, 1280, 800}, {}, {100, 0, 420, 360}},
      {"an area smaller than the decorations",
       {100, 100, 420, 360},
       {0, 0, 1, 20},
       openbox,
       {1, 24, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(screen_fit(c.frame, c.area, c.decor), c.expected);
  }
  // A move to another size fits the new frame the same way.
  const ScreenArea small{{0, 0, 1024, 600}, {0, 0, 1024, 600}};
  // The anchor rule alone would give (420, 186) at 1040 by 720. That is larger than what the
  // decorations leave, so the frame fills the remaining 1022 by 575.
  EXPECT_EQ(frame_for(wire::Size::Screen, wire::Size::Rest, Rect{300, 120, 420, 360}, {&small, 1},
                      openbox),
            (Rect{1, 24, 1022, 575}));
  // Here the size fits and only the place changes: the anchor gives (450, -82), the right limit is
  // 1024 - 1 - 720 = 303, and the title bar needs 24 above.
  EXPECT_EQ(
      frame_for(wire::Size::Reply, wire::Size::Rest, Rect{300, 10, 420, 360}, {&small, 1}, openbox),
      (Rect{303, 24, 720, 360}));
}

TEST(Wave, BarsFollowTheLevelBetweenFourAndEighteenPoints) {
  struct Case {
    // The level is a byte, so values over 100 can arrive and must still give bars within the
    // range.
    std::uint8_t level;
    std::array<double, 5> heights;
  };
  // The rows agree with 4 + 14 × min(1, level / 100 × weight), the weights being 0.88, 1.28, 1.6,
  // 1.28 and 0.88. At 100 the outer bars are still short of the top while the inner three are
  // capped. At 255 the outer ones reach 18 too, so it is the height that is capped and not the
  // level.
  const Case cases[] = {
      {0, {4, 4, 4, 4, 4}},
      {50, {4 + 14 * 0.44, 4 + 14 * 0.64, 4 + 14 * 0.8, 4 + 14 * 0.64, 4 + 14 * 0.44}},
      {100, {4 + 14 * 0.88, 18, 18, 18, 4 + 14 * 0.88}},
      {255, {18, 18, 18, 18, 18}},
  };
  for (const Case& c : cases) {
    // Without the cast the byte would be printed as a character and not as a number.
    SCOPED_TRACE(static_cast<int>(c.level));
    const auto got = wave_heights(c.level);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(got[i], c.heights[i], 1e-9);
  }
}

TEST(Emphasis, MarksInlineSpansAndKeepsTheRestLiterally) {
  struct Case {
    const char* text;
    const char* html;
  };
  // Markers that find no partner stay in the text as typed. Block markers such as # and - are kept
  // too, a line feed becomes a break tag, and the characters special to HTML are escaped, so typed
  // text cannot turn into a tag.
  const Case cases[] = {
      {"Записал.", "Записал."},
      {"**купить** хлеб", "<b>купить</b> хлеб"},
      {"*завтра* и _утром_", "<i>завтра</i> и <i>утром</i>"},
      {"`code` ~~нет~~", "<code>code</code> <s>нет</s>"},
      {"# не заголовок\n- не список", "# не заголовок<br/>- не список"},
      {"a < b & c", "a &lt; b &amp; c"},
      {"**не закрыто", "**не закрыто"},
      // A run followed by white space opens nothing.
      {"** **", "** **"},
      {"****", "****"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(emphasis(c.text), c.html);
  }
}

// Every text of up to four characters of markup is read, and its rich
// text opens and closes each tag it uses as often.
TEST(Emphasis, EveryShortTextGivesBalancedMarkup) {
  // Fifteen characters: every marker, the brackets, the escape and reference signs, and a letter,
  // a space and a line feed, because white space and letters beside a run decide whether it opens
  // or closes.
  const std::string alphabet = "*_~`[]()<>\\&a \n";
  // Counts the places where the part occurs. The search resumes one character further on, which is
  // enough because a tag cannot overlap itself.
  const auto count = [](const std::string& text, std::string_view part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
      ++n;
    }
    return n;
  };
  // Holds the texts of one length at a time. Each round appends every character to every text,
  // giving 15, 225, 3375 and then 50625 texts. The empty text is only the seed.
  std::vector<std::string> texts{""};
  for (int length = 1; length <= 4; ++length) {
    std::vector<std::string> longer;
    for (const std::string& text : texts) {
      for (const char c : alphabet) longer.push_back(text + c);
    }
    texts = std::move(longer);
    for (const std::string& text : texts) {
      const std::string html = emphasis(text);
      for (const char* tag : {"i", "b", "s", "code", "a"}) {
        // A link's opening tag carries an address, so it is followed by a space. The others are
        // matched with their closing bracket, which also keeps the break tag from being counted as
        // bold.
        const std::string open =
            std::string("<") + tag + (std::string_view(tag) == "a" ? " " : ">");
        // Stops at the first unbalanced text, which is printed, rather than reporting thousands.
        // Equal counts do not prove proper nesting; the tables of exact results cover that.
        ASSERT_EQ(count(html, open), count(html, std::string("</") + tag + ">")) << text;
      }
    }
  }
}

// CommonMark's inline rules with two-tilde strikethrough: delimiter runs
// open and close by their flanking, code spans by runs of equal length,
// links inline or in angle brackets, escapes and references; block syntax,
// raw HTML, line breaks and runs of spaces stay as sent.
TEST(Emphasis, ReadsTheInlineSyntaxOfCommonMark) {
  struct Case {
    const char* name;
    const char* text;
    const char* html;
  };
  // Some rows turn on fine points. In "rule of three" the middle run of two could both open and
  // close, and 1 + 2 is a multiple of three, so it pairs with neither single asterisk and stays as
  // text. An underscore run between letters cannot close, while an asterisk run can. In a link
  // within brackets the inner one wins. Both numeric references name the same letter, as
  // hexadecimal 416 is 1046. In a run of spaces the first stays plain and the rest become
  // non-breaking, so that HTML does not collapse them.
  const Case cases[] = {
      {"spaced asterisks", "2 * 3 * 4", "2 * 3 * 4"},
      {"intraword underscores", "snake_case_name", "snake_case_name"},
      {"intraword asterisks", "foo*bar*baz", "foo<i>bar</i>baz"},
      {"underscore emphasis", "_утром_ и снова", "<i>утром</i> и снова"},
      {"unmatched asterisk", "5 *звёзд", "5 *звёзд"},
      {"strong in emphasis", "***оба***", "<i><b>оба</b></i>"},
      {"nested emphasis", "*a **b** c*", "<i>a <b>b</b> c</i>"},
      {"rule of three", "*a**b*", "<i>a**b</i>"},
      {"strong after punctuation", "«**да**»", "«<b>да</b>»"},
      {"closer before a letter", "**a**b", "<b>a</b>b"},
      {"underscore closer before a letter", "__a__b", "__a__b"},
      {"one tilde", "~нет~", "~нет~"},
      {"three tildes", "~~~нет~~~", "~~~нет~~~"},
      {"code span keeps markers", "`*a*` и `b_c`", "<code>*a*</code> и <code>b_c</code>"},
      {"double backtick span", "``a ` b``", "<code>a ` b</code>"},
      {"span trims one space", "`` `x` ``", "<code>`x`</code>"},
      {"unclosed backticks", "``a`", "``a`"},
      {"escaped asterisks", "\\*не курсив\\*", "*не курсив*"},
      {"escaped backslash", "a\\\\b", "a\\b"},
      {"backslash before a letter", "C:\\дом", "C:\\дом"},
      {"inline link", "[сайт](https://example.org)", "<a href=\"https://example.org\">сайт</a>"},
      {"link with a title", "[a](/b \"заголовок\")", "<a href=\"/b\">a</a>"},
      {"link with emphasis", "[**a**](x)", "<a href=\"x\"><b>a</b></a>"},
      {"link in angle brackets", "[a](<b c>)", "<a href=\"b c\">a</a>"},
      {"link with parentheses", "[a](f(x))", "<a href=\"f(x)\">a</a>"},
      {"no link inside a link", "[a [b](c) d](e)", "[a <a href=\"c\">b</a> d](e)"},
      {"reference without a definition", "[a]", "[a]"},
      {"brackets alone", "[a] (b)", "[a] (b)"},
      {"autolink", "<https://example.org/a?b=1>",
       "<a href=\"https://example.org/a?b=1\">https://example.org/a?b=1</a>"},
      {"email autolink", "<anna@example.org>",
       "<a href=\"mailto:anna@example.org\">anna@example.org</a>"},
      {"raw html stays text", "<b>x</b>", "&lt;b&gt;x&lt;/b&gt;"},
      {"entity references", "&amp; &#1046; &#x416; &bogus;", "&amp; Ж Ж &amp;bogus;"},
      {"heading stays text", "# Заголовок", "# Заголовок"},
      {"quote and list stay text", "> цитата\n1. пункт", "&gt; цитата<br/>1. пункт"},
      {"line break and leading spaces", "a\n  b", "a<br/>&nbsp;&nbsp;b"},
      {"run of spaces", "a   b", "a &nbsp;&nbsp;b"},
      {"strike and strong", "~~**a**~~", "<s><b>a</b></s>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(emphasis(c.text), c.html) << c.name;
  }
}

}  // namespace views_logic_test
}  // namespace kova::views

namespace kova::views {
namespace views_icons_test {

TEST(Icons, ThirtyTwoNamedCasesAndTheWordTable) {
  // The first and last names pin both ends of the enumeration, whose values the loop below takes
  // to run from 0 without gaps.
  EXPECT_EQ(icon_name(static_cast<Icon>(0)), "arrowRight");
  EXPECT_EQ(icon_name(static_cast<Icon>(kIconCount - 1)), "unknown");
  // Going from icon to name and back also proves the names distinct: if two icons shared one, at
  // least one of them would come back as the other.
  for (std::size_t i = 0; i < kIconCount; ++i) {
    const auto icon = static_cast<Icon>(i);
    EXPECT_EQ(icon_named(icon_name(icon)), icon);
    EXPECT_FALSE(icon_path(icon, Rect{0, 0, 24, 24}).empty()) << icon_name(icon);
  }
  // Names are matched by exact case, and an unknown or empty one gives no value rather than the
  // icon called "unknown".
  EXPECT_EQ(icon_named("ArrowRight"), std::nullopt);
  EXPECT_EQ(icon_named(""), std::nullopt);
  struct Case {
    types::IconName word;
    Icon icon;
  };
  // Several words may share an icon, as User and Person do, so this table cannot be read
  // backwards.
  const Case cases[] = {
      {types::IconName::Microphone, Icon::Mic}, {types::IconName::Memory, Icon::Bookmark},
      {types::IconName::User, Icon::Person},    {types::IconName::Person, Icon::Person},
      {types::IconName::File, Icon::Folder},    {types::IconName::Shield, Icon::Lock},
      {types::IconName::Event, Icon::Calendar}, {types::IconName::History, Icon::Clock}};
  for (const Case& c : cases) EXPECT_EQ(icon_for_word(c.word), c.icon);
  EXPECT_TRUE(filled(Icon::Dot));
  EXPECT_FALSE(filled(Icon::Stop));
}

TEST(Icons, ADrawingIsScaledIntoItsRectangle) {
  using K = PathCommand::Kind;
  // Icons are drawn on a grid of 24 by 24. In a rectangle of 48 at (10, 20) the scale is 2, so the
  // grid point (7, 7) lands on 10 + 14 = 24 and 20 + 14 = 34.
  const std::vector<PathCommand> cross{
      {K::Move, {24, 34}}, {K::Line, {44, 54}}, {K::Move, {44, 34}}, {K::Line, {24, 54}}};
  EXPECT_EQ(icon_path(Icon::Cross, Rect{10, 20, 48, 48}), cross);
  // Only the width is doubled here, so x is scaled by 2 and y stays: the grid point (15, 6)
  // becomes (30, 6).
  EXPECT_EQ(svg_path(Icon::Back, Rect{0, 0, 48, 24}), "M30 6 L18 12 L30 18");
  // The circle is written as two half arcs, since SVG draws nothing for an arc that ends where it
  // starts.
  EXPECT_EQ(svg_path(Icon::Dot, Rect{0, 0, 24, 24}), "M9 12 A3 3 0 1 0 15 12 A3 3 0 1 0 9 12 Z");
  // A rounded rectangle's corners stretch with the drawing: the stop's
  // radius of 2 is 4 across and 2 down in a rectangle twice as wide.
  struct Case {
    const char* name;
    Rect rect;
    PathCommand stop;
  };
  // The six numbers are the left, top, width, height and the two corner radii. On the grid they
  // are 7, 7, 10, 10, 2 and 2. In the last row x is only shifted, 5 + 7 = 12, while y is doubled
  // as well, 5 + 14 = 19.
  const Case cases[] = {
      {"square", Rect{0, 0, 48, 48}, {K::RoundedRect, {14, 14, 20, 20, 4, 4}}},
      {"twice as wide", Rect{0, 0, 48, 24}, {K::RoundedRect, {14, 7, 20, 10, 4, 2}}},
      {"twice as high", Rect{5, 5, 24, 48}, {K::RoundedRect, {12, 19, 10, 20, 2, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(icon_path(Icon::Stop, c.rect), std::vector<PathCommand>{c.stop});
  }
  // Its corners are continuous: each eases in from about 1.5 times its
  // radius along the edge (6 across, 3 down) in three cubics, and the
  // outline stays in the rectangle 14..34 by 7..17.
  const std::string stop = svg_path(Icon::Stop, Rect{0, 0, 48, 24});
  // The top edge is what the two corners leave: it runs from about 14 + 6 to about 34 - 6.
  EXPECT_EQ(stop.rfind("M20.0009 7 L27.9991 7 C", 0), 0u) << stop;
  EXPECT_NE(stop.find(" L34 13.9996 "), std::string::npos) << stop;
  // Three cubics for each of the four corners, and below one straight line for each edge. With no
  // arc command present, the corners cannot be plain elliptical ones.
  EXPECT_EQ(std::count(stop.begin(), stop.end(), 'C'), 12) << stop;
  EXPECT_EQ(std::count(stop.begin(), stop.end(), 'L'), 4) << stop;
  EXPECT_EQ(stop.find('A'), std::string::npos) << stop;
  EXPECT_EQ(stop.substr(stop.size() - 2), " Z") << stop;
  std::istringstream numbers(stop);
  std::vector<double> values;
  // Words are split at spaces, with a command letter joined to the number after it, so the letter
  // is cut off before reading. The closing Z has no number and is skipped.
  for (std::string word; numbers >> word;) {
    if (word == "Z") continue;
    if (!std::isdigit(static_cast<unsigned char>(word[0]))) word.erase(0, 1);
    double value = 0;
    std::from_chars(word.data(), word.data() + word.size(), value);
    values.push_back(value);
  }
  // Moves, lines and cubics all take pairs, so even positions are x and odd ones y. An odd count
  // would shift every later pair.
  ASSERT_EQ(values.size() % 2, 0u);
  // The control points are checked along with the end points. A cubic never leaves the hull of its
  // control points, so the curves lie within the rectangle as well.
  for (std::size_t i = 0; i < values.size(); i += 2) {
    EXPECT_TRUE(values[i] >= 14 && values[i] <= 34 && values[i + 1] >= 7 && values[i + 1] <= 17)
        << values[i] << "," << values[i + 1];
  }
}

// The process's locale, as the app's start sets the user's: the C
// library's, the C++ global one and Qt's default, for as long as it lives.
class ProcessLocale {
 public:
  // The old C locale is copied into a string at once, because a later setlocale call may overwrite
  // the text its pointer refers to.
  ProcessLocale(const char* name, const QLocale& qt)
      : c_before_(std::setlocale(LC_ALL, nullptr)), qt_before_(QLocale()) {
    ok_ = std::setlocale(LC_ALL, name) != nullptr;
    // Constructing std::locale from a name the system lacks throws, so it is tried only after
    // setlocale has accepted that name. A caller learns of a refusal through ok().
    if (ok_) std::locale::global(std::locale(name));
    QLocale::setDefault(qt);
  }
  ~ProcessLocale() {
    std::setlocale(LC_ALL, c_before_.c_str());
    std::locale::global(cpp_before_);
    QLocale::setDefault(qt_before_);
  }
  // A copy would restore the old locales a second time, at the end of its own life.
  ProcessLocale(const ProcessLocale&) = delete;
  ProcessLocale& operator=(const ProcessLocale&) = delete;
  [[nodiscard]] bool ok() const { return ok_; }

 private:
  std::string c_before_;
  // Default construction copies the global C++ locale. Members are initialised before the
  // constructor's body runs, so this is the one in force before the change.
  std::locale cpp_before_;
  QLocale qt_before_;
  bool ok_ = false;
};

TEST(Icons, PathsAndTracesAreWrittenAlikeInARussianLocale) {
  // Sides that are no multiple of the grid give fractions in every path.
  const Rect rects[] = {{0, 0, 24, 24}, {0, 0, 17, 17}, {2.5, 3.25, 18, 13}};
  std::vector<std::string> in_c;
  {
    // The inner block ends this locale before the Russian one is set, so the two never overlap.
    const ProcessLocale c("C", QLocale::c());
    for (std::size_t i = 0; i < kIconCount; ++i) {
      for (const Rect& rect : rects) in_c.push_back(svg_path(static_cast<Icon>(i), rect));
    }
    in_c.push_back(attach_trace(true, 420, 360, 1.25f));
    EXPECT_EQ(seconds(2.345), QStringLiteral("2.3 с"));
  }
  // Index 1 is the first icon in the rectangle of 17. It must contain a fraction, or the
  // comparison below would pass without testing the decimal sign.
  EXPECT_NE(in_c[1].find('.'), std::string::npos) << in_c[1];

  // Stays in force to the end of the test, so everything below runs with the comma as decimal
  // sign.
  const ProcessLocale russian("ru_RU.UTF-8", QLocale(QLocale::Russian, QLocale::Russia));
  ASSERT_TRUE(russian.ok()) << "the system has no ru_RU.UTF-8 locale (scripts/setup makes it)";
  char probe[16];
  // Shows that the C library really writes a comma now. Without it, equal paths would prove
  // nothing about the locale.
  std::snprintf(probe, sizeof probe, "%g", 0.5);
  ASSERT_STREQ(probe, "0,5") << "the locale writes numbers with a comma";
  // Walks the stored texts in the order they were written: icons outside, rectangles inside. After
  // the loops it points at the trace, which was stored last.
  std::size_t at = 0;
  for (std::size_t i = 0; i < kIconCount; ++i) {
    for (const Rect& rect : rects) {
      EXPECT_EQ(svg_path(static_cast<Icon>(i), rect), in_c[at++])
          << icon_name(static_cast<Icon>(i));
    }
  }
  EXPECT_EQ(attach_trace(true, 420, 360, 1.25f), in_c[at]);
  // What is written for the person follows the person's locale.
  EXPECT_EQ(seconds(2.345), QStringLiteral("2,3 с"));
}

}  // namespace views_icons_test
}  // namespace kova::views
