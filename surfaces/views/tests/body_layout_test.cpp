// The body views' plain rules: the week grid's hours and blocks, the month
// cell's count of further entries, group headings, paragraphs, durations in
// the user's locale and the names of the art pictures.
#include "kova/views/body_layout.h"

#include <gtest/gtest.h>

#include <QImage>
#include <string>
#include <utility>
#include <vector>

#include "kova/views/display_text.h"
#include "kova/views/words.h"
#include "kova/wire/view.h"

namespace kova::views {
namespace body_layout_test {

// Times are minutes from midnight, so 630 is 10:30 and 1500 is 25:00, an hour past the day's end.
// The title and the missing open target are filler.
types::GridEvent timed(std::uint16_t start, std::uint16_t end) {
  return types::GridEvent{"e", start, end, std::nullopt};
}

// Takes the lists by value so that each can be moved into its day. The label and the today flag
// are filler.
types::Week week_of(std::vector<std::vector<types::GridEvent>> days) {
  types::Week week;
  for (auto& events : days) week.days.push_back({"d", false, std::move(events)});
  return week;
}

TEST(WeekGrid, HoursCoverTheWorkingDayAndWidenForEveryEvent) {
  struct Case {
    const char* name;
    types::Week week;
    HourRange hours;
  };
  // The hours 9 to 18 are the least shown. A start can only lower the first hour, rounded down:
  // 450 is 7:30 and gives 7. An end can only raise the last, rounded up: 1210 is 20:10 and gives
  // 21, while 1200 stays at 20. The backwards event therefore changes nothing: its late start
  // doesn't raise the last hour, nor its early end lower the first. An end past midnight is not
  // wrapped, so 1500 gives 25.
  const Case cases[] = {
      {"no days", types::Week{}, {9, 18}},
      {"days without events", week_of({{}, {}}), {9, 18}},
      {"inside the day", week_of({{timed(630, 675)}}), {9, 18}},
      {"early start", week_of({{timed(450, 480)}}), {7, 18}},
      {"late end rounds up", week_of({{timed(1020, 1210)}}), {9, 21}},
      {"end on the hour", week_of({{timed(1020, 1200)}}), {9, 20}},
      {"events of other days count", week_of({{timed(600, 660)}, {}, {timed(60, 90)}}), {1, 18}},
      {"past midnight", week_of({{timed(1440, 1500)}}), {9, 25}},
      {"backwards event", week_of({{timed(1200, 300)}}), {9, 18}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(week_hours(c.week), c.hours);
  }
  // Both end hours count as bands: 9 to 18 makes 10, at 40 each 400; 7 to 18 makes 12 and 9 to 21
  // makes 13.
  EXPECT_EQ(week_hours(types::Week{}).bands() * kGridHour, 400);
  EXPECT_EQ(week_hours(week_of({{timed(450, 480)}})).bands(), 12);
  EXPECT_EQ(week_hours(week_of({{timed(1020, 1210)}})).bands(), 13);
}

TEST(WeekGrid, BlocksStandByTheirStartAndAreAtLeastHalfABandHigh) {
  struct Case {
    const char* name;
    types::GridEvent event;
    HourRange range;
    EventBlock block;
  };
  // An hour is 40 high and the top is counted from the range's first hour. With a range from 9,
  // 630 lies 90 minutes down, so its top is 60, and its 45 minutes are 30 high. Ten minutes would
  // be under 7 and are raised to 20, as are events that end at or before their start.
  const Case cases[] = {
      {"quarter past", timed(630, 675), {9, 18}, {60, 30}},
      {"ten minutes", timed(720, 730), {9, 18}, {120, 20}},
      {"early half hour", timed(450, 480), {7, 18}, {20, 20}},
      {"end at the start", timed(600, 600), {9, 18}, {40, 20}},
      {"end before the start", timed(660, 600), {9, 18}, {80, 20}},
      {"two hours", timed(540, 660), {9, 18}, {0, 80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EventBlock block = event_block(c.event, c.range);
    // Only top and height are compared, as the cases state nothing about lanes or texts.
    EXPECT_EQ(block.top, c.block.top);
    EXPECT_EQ(block.height, c.block.height);
  }
}

// What a block shows fits inside it: a block too low for the title above the
// start time puts both on one line, and a title gets the lines left above
// the start time.
TEST(WeekGrid, ABlocksTextsStayInsideIt) {
  struct Case {
    const char* name;
    types::GridEvent event;
    bool one_line;
    int title_lines;
  };
  // An hour is 40 high and just holds one title line above the start time: 4 + 16 * 2 + 4 = 40.
  // Three quarters of an hour are 30 high, too low for that, so both share a line. Two hours are
  // 80 high and hold three title lines, which need 72; a fourth would need 88.
  const Case cases[] = {
      {"two minutes", timed(600, 602), true, 1},    {"half an hour", timed(600, 630), true, 1},
      {"three quarters", timed(600, 645), true, 1}, {"an hour", timed(600, 660), false, 1},
      {"two hours", timed(600, 720), false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EventBlock block = event_block(c.event, {9, 18});
    EXPECT_EQ(block.one_line, c.one_line);
    EXPECT_EQ(block.title_lines, c.title_lines);
    if (!block.one_line) {
      EXPECT_LE(4 + 16 * (block.title_lines + 1) + 4, block.height);
    }
  }
}

// Blocks that would cover one another stand side by side; blocks that only
// touch, and the rest of the day, keep the whole column.
TEST(WeekGrid, BlocksThatWouldCoverOneAnotherShareTheColumn) {
  using Lane = std::pair<int, int>;  // the lane and the lanes of its run
  struct Case {
    const char* name;
    std::vector<types::GridEvent> events;
    std::vector<Lane> lanes;  // in list order
  };
  // Covering is judged by the drawn height, not the times: 600 to 602 is drawn as high as half an
  // hour and so covers the event at 602. Lanes are handed out by start time but reported in list
  // order. Events linked by overlaps form one run with a common lane count: in the chain the third
  // event, at 680, reuses the lane freed at 660 and still counts two lanes because it overlaps the
  // second. The meeting at 720 touches no one and starts a new run of one lane.
  const Case cases[] = {
      {"two minutes apart", {timed(600, 602), timed(602, 630)}, {{0, 2}, {1, 2}}},
      {"at the same time", {timed(600, 660), timed(600, 660)}, {{0, 2}, {1, 2}}},
      {"half hours one after the other", {timed(600, 630), timed(630, 660)}, {{0, 1}, {0, 1}}},
      {"a long one beside two in a row",
       {timed(600, 720), timed(600, 630), timed(630, 660)},
       {{0, 2}, {1, 2}, {1, 2}}},
      {"a chain takes the lane freed before it",
       {timed(600, 660), timed(640, 700), timed(680, 740)},
       {{0, 2}, {1, 2}, {0, 2}}},
      {"three at once",
       {timed(600, 660), timed(610, 660), timed(620, 660)},
       {{0, 3}, {1, 3}, {2, 3}}},
      {"later in the list, earlier in the day",
       {timed(660, 690), timed(600, 700)},
       {{1, 2}, {0, 2}}},
      {"a meeting after the overlap keeps the column",
       {timed(600, 630), timed(615, 645), timed(720, 780)},
       {{0, 2}, {1, 2}, {0, 1}}},
      {"no events", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<EventBlock> blocks = day_blocks(c.events, {9, 18});
    // Stops the test on a mismatch, since the loop below reads both lists by the same index.
    ASSERT_EQ(blocks.size(), c.events.size());
    std::vector<Lane> lanes;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      lanes.push_back({blocks[i].lane, blocks[i].lanes});
      // Each block stays where its own time puts it.
      EXPECT_EQ(blocks[i].top, event_block(c.events[i], {9, 18}).top);
    }
    EXPECT_EQ(lanes, c.lanes);
    // No two blocks of one lane cover one another.
    for (std::size_t a = 0; a < blocks.size(); ++a) {
      for (std::size_t b = a + 1; b < blocks.size(); ++b) {
        // Blocks in different lanes may share the same height range, as they stand side by side.
        if (blocks[a].lane != blocks[b].lane) continue;
        // Equality is allowed because touching is not covering: 600 to 630 runs from 40 to 60, and
        // the block at 630 starts at 60.
        EXPECT_TRUE(blocks[a].top + blocks[a].height <= blocks[b].top ||
                    blocks[b].top + blocks[b].height <= blocks[a].top)
            << a << " " << b;
      }
    }
  }
}

// Hours are not wrapped at 24: 1500 reads 25:00, in line with a week grid that reaches hour 25.
TEST(WeekGrid, ClockTextsHaveTwoDigitsEach) {
  EXPECT_EQ(hour_label(7), "07:00");
  EXPECT_EQ(hour_label(21), "21:00");
  EXPECT_EQ(clock_text(630), "10:30");
  EXPECT_EQ(clock_text(5), "00:05");
  EXPECT_EQ(clock_text(1500), "25:00");
}

// No further entries give no text at all rather than "+0". Large counts are written out in full,
// without separators or shortening.
TEST(MonthGrid, CountsFurtherEntriesOnlyWhenThereAreAny) {
  EXPECT_EQ(more_text(0), std::nullopt);
  EXPECT_EQ(more_text(12), "+12");
  EXPECT_EQ(more_text(65535), "+65535");
}

TEST(MonthGrid, DayNumbersAreSubduedOutsideTheMonthAndMarkToday) {
  struct Case {
    const char* name;
    bool outside, today;
    DayLook look;
  };
  // The weight follows today alone, while for the tint outside wins over today: a day that is both
  // is semibold but quiet.
  const Case cases[] = {
      {"ordinary", false, false, {false, Tint::Text}},
      {"today", false, true, {true, Tint::Kova}},
      {"outside", true, false, {false, Tint::Quiet}},
      {"outside and today", true, true, {true, Tint::Quiet}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(month_day_look(types::MonthDay{1, c.outside, c.today, {}, 0, std::nullopt}), c.look);
  }
  // A week's heading marks today by weight and the plain text tint, not by the Kova tint a month
  // cell uses; the other days are secondary.
  EXPECT_EQ(week_day_look(types::WeekDay{"Пн", true, {}}), (DayLook{true, Tint::Text}));
  EXPECT_EQ(week_day_look(types::WeekDay{"Вт", false, {}}), (DayLook{false, Tint::Secondary}));
}

// The first tint is the mark's, the second the text's. Done and Next share a quiet mark, so the
// shape and the text's tint tell them apart.
TEST(Steps, OnlyStepsStillToComeAreSecondary) {
  using M = StepLook::Mark;
  EXPECT_EQ(step_look(types::StepState::Done), (StepLook{M::Check, Tint::Quiet, Tint::Text}));
  EXPECT_EQ(step_look(types::StepState::Now), (StepLook{M::Dot, Tint::Kova, Tint::Text}));
  EXPECT_EQ(step_look(types::StepState::Next), (StepLook{M::Circle, Tint::Quiet, Tint::Secondary}));
  EXPECT_EQ(step_look(types::StepState::Failed), (StepLook{M::Cross, Tint::Error, Tint::Text}));
}

// A rule is drawn for a group that has a title or is not the first. Only the untitled group at
// index 0 goes without.
TEST(Groups, ATitleOrALaterPlaceSetsAGroupApart) {
  const types::RowGroup untitled{};
  const types::RowGroup titled{"Завтра", {}};
  EXPECT_EQ(group_head(untitled, 0), (GroupHead{std::nullopt, false}));
  EXPECT_EQ(group_head(untitled, 1), (GroupHead{std::nullopt, true}));
  EXPECT_EQ(group_head(titled, 2), (GroupHead{"Завтра", true}));
  EXPECT_EQ(group_head(titled, 0), (GroupHead{"Завтра", true}));
}

TEST(Reading, SplitsParagraphsAtBlankLinesOnly) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> paragraphs;
  };
  // Two line feeds in direct succession split the text. Line breaks left at the ends of a piece
  // are then trimmed, and a piece with nothing left is dropped: with three line feeds the third
  // goes from the front of the second piece. Spaces are not trimmed, so a piece of two spaces
  // stays. In "\r\n\r\n" the line feeds are not adjacent, so there is no split and the inner
  // breaks stay.
  const Case cases[] = {
      {"four line feeds", "один\n\n\n\nдва", {"один", "два"}},
      {"blank lines around one word", "\n\nслово\n\n", {"слово"}},
      {"one line feed stays", "а\nб", {"а\nб"}},
      {"spaces only stay", "а\n\n  \n\nб", {"а", "  ", "б"}},
      {"line feeds only", "\n\n\n", {}},
      {"empty", "", {}},
      {"carriage returns do not split", "а\r\n\r\nб", {"а\r\n\r\nб"}},
      {"three line feeds", "а\n\n\nб", {"а", "б"}},
      {"other line breaks trimmed", "\u2028а\r\n\n\u0085б\u2029", {"а", "б"}},
      {"spaces at the ends stay", " а \n\n б ", {" а ", " б "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(paragraphs(c.text), c.paragraphs);
  }
}

TEST(DisplayText, SecondsHaveOneDigitInTheLocale) {
  // The locale is passed explicitly so that the result does not depend on the machine running the
  // test.
  const QLocale russian(QLocale::Russian, QLocale::Russia);
  // The interface's own word for the unit.
  const QString unit = QString::fromUtf8(words::seconds_short.data(),
                                         static_cast<qsizetype>(words::seconds_short.size()));
  struct Case {
    double value;
    QString text;
  };
  // Values are rounded to one digit, so 7.96 becomes 8,0 and 0.04 becomes 0,0. The digit is kept
  // for whole numbers, and thousands are grouped with a no-break space. The last case takes its
  // unit from the interface's words, which ties the letter typed in the others to it.
  const Case cases[] = {
      {2.345, QStringLiteral("2,3 с")},   {125, QStringLiteral("125,0 с")},
      {0.04, QStringLiteral("0,0 с")},    {7.96, QStringLiteral("8,0 с")},
      {0, QStringLiteral("0,0 с")},       {1234.5, QStringLiteral("1\u00a0234,5 с")},
      {3, QStringLiteral("3,0 ") + unit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(seconds(c.value, russian), c.text);
  }
  // The locale changes the number's separator only; the unit stays the interface's own.
  EXPECT_EQ(seconds(2.345, QLocale(QLocale::English, QLocale::UnitedStates)),
            QStringLiteral("2.3 с"));
  // The unit is the Cyrillic letter, not the Latin c.
  EXPECT_EQ(unit, QString(QChar(0x0441)));
}

TEST(DisplayText, ArtNamesMarkEachCapitalWithAHyphen) {
  struct Case {
    QString word;
    QString name;
  };
  // Each capital becomes a hyphen and its lower-case form. As the prefix already ends in a hyphen,
  // a leading capital gives two in a row. Digits pass unchanged, and an empty word leaves the bare
  // prefix.
  const Case cases[] = {
      {QStringLiteral("taskDone"), QStringLiteral("kova-task-done")},
      {QStringLiteral("taskdone"), QStringLiteral("kova-taskdone")},
      {QStringLiteral("Day"), QStringLiteral("kova--day")},
      {QString(), QStringLiteral("kova-")},
      {QStringLiteral("caughtUp2"), QStringLiteral("kova-caught-up2")},
      {QStringLiteral("ЁлкаМ"), QStringLiteral("kova--ёлка-м")},
      // Upper-case by the Uppercase property though not letters of Lu.
      {QStringLiteral("\u2160x"), QStringLiteral("kova--\u2170x")},
      {QStringLiteral("a\u24B6"), QStringLiteral("kova-a-\u24D0")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word.toStdString());
    EXPECT_EQ(art_name(c.word), c.name);
  }
  EXPECT_EQ(art_resource(QStringLiteral("taskDone")), QStringLiteral(":/art/kova-task-done.png"));
}

TEST(ArtView, EveryArtWordTheNodeNamesHasAPictureAmongTheAppsResources) {
  // Working is the last of the words.
  const int words = static_cast<int>(wire::Art::Working) + 1;
  // The count assumes values running from 0 without gaps up to Working. The fixed number makes a
  // word added before it fail here until the count is updated.
  EXPECT_EQ(words, 27);
  for (int k = 0; k < words; ++k) {
    const std::string_view text = wire::to_text(static_cast<wire::Art>(k));
    const QString word = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    SCOPED_TRACE(word.toStdString());
    const QImage picture(art_resource(word));
    // Ends the test at the first word without a picture; the trace above names the word.
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(240, 240));
  }
  // A word without a picture finds none (the view then draws nothing).
  EXPECT_TRUE(QImage(art_resource(QStringLiteral("noSuchPicture"))).isNull());
}

}  // namespace body_layout_test
}  // namespace kova::views
