// What the screens show of a social operation, a comment and metric
// readings, and the author report's labels.
#include "kova/social/presentation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "kova/contracts/content.h"
#include "kova/social/report_copy.h"

namespace presentation_test {

using namespace kova::social;
namespace c = kova::contracts;
namespace cs = kova::contracts::social;
using analytics::MetricChange;

// All bytes but the last are zero, so different values of n give different identifiers.
c::Uuid id(std::uint8_t n) {
  c::Uuid::Bytes bytes{};
  bytes[15] = n;
  return c::Uuid(bytes);
}

c::Timestamp at(std::int64_t seconds) {
  return *c::Timestamp::from_parts(1'767'225'600 + seconds, 0);  // 2026-01-01T00:00Z + seconds
}

// Leaves the target, schedule and media empty, so a test sets only the optional part it looks at.
// The title and text set here are the ones the expected changes spell out, so altering them breaks
// those expectations.
cs::Payload payload(cs::Platform platform, std::string account) {
  return cs::Payload{.publication = {{platform, std::move(account)},
                                     *cs::Title::try_new("Пост"),
                                     *cs::Body::try_new("Текст"),
                                     cs::Visibility::Public,
                                     1},
                     .target = std::nullopt,
                     .connection_revision = id(1),
                     .schedule = std::nullopt,
                     .media = std::nullopt};
}

// The fact lines use its author and the change uses its body.
const cs::Comment kComment{.id = "7", .body = "Когда стрим?", .author = "Ира", .published_at = {}};

TEST(SocialPresentation, FactLines) {
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  // With no comment, schedule or media, their lines are left out, not shown empty.
  EXPECT_EQ(
      publication::intent_facts(
          cs::Intent{cs::PublishIntent{id(2), payload(cs::Platform::Vk, "42")}}, std::nullopt),
      (std::vector<Fact>{{"Площадка", "VK"}, {"Аккаунт или канал", "42"}}));

  cs::Payload full = payload(cs::Platform::YouTube, "chan");
  // The window runs from 10:01 to 10:06, and only its start appears in the facts. The expected
  // text holds because the zone was set to UTC above.
  full.schedule = cs::PublicationWindow{at(3600 * 10 + 60), at(3600 * 10 + 360)};
  // The size is shown as the plain number of bytes, without turning 1048576 into larger units.
  full.media = c::content::MediaFile{*c::machine::FilePath::try_new("/tmp/clip.mp4"),
                                     {.size_bytes = 1048576, .modified_ms = 0, .content_hash = ""}};
  // The author line appears because a comment is passed along with the intent; it stands after the
  // account and before the schedule and the file.
  EXPECT_EQ(publication::intent_facts(cs::Intent{cs::ReplyIntent{id(2), full}}, kComment),
            (std::vector<Fact>{{"Площадка", "YouTube"},
                               {"Аккаунт или канал", "chan"},
                               {"Автор", "Ира"},
                               {"Отправка по времени", "01.01 10:01"},
                               {"Файл", "/tmp/clip.mp4 · 1048576 Б"}}));
  const std::vector<std::pair<cs::Platform, std::string_view>> names = {
      {cs::Platform::YouTube, "YouTube"},
      {cs::Platform::Telegram, "Telegram"},
      {cs::Platform::Vk, "VK"},
      {cs::Platform::Instagram, "Instagram"},
      {cs::Platform::TikTok, "TikTok"}};
  for (const auto& [platform, name] : names) EXPECT_EQ(display_name(platform), name);
}

TEST(SocialPresentation, ChangeOfEachKind) {
  const cs::Payload p = payload(cs::Platform::Telegram, "-5");
  struct Case {
    cs::Intent intent;
    std::optional<cs::Comment> comment;
    std::string before;
    std::string after;
  };
  // Publishing and updating show the title, a blank line and the text, while a reply shows the
  // text alone. The state before a reply or a removal is the comment's body. When the comment is
  // not given, both fall back to the words used for a new publication, and the state after stays
  // the same.
  const std::vector<Case> cases = {
      {cs::Intent{cs::PublishIntent{id(2), p}}, std::nullopt, "Новой публикации ещё нет",
       "Пост\n\nТекст"},
      {cs::Intent{cs::UpdateIntent{id(2), p}}, std::nullopt, "Текст на площадке", "Пост\n\nТекст"},
      {cs::Intent{cs::ReplyIntent{id(2), p}}, kComment, "Когда стрим?", "Текст"},
      {cs::Intent{cs::ReplyIntent{id(2), p}}, std::nullopt, "Новой публикации ещё нет", "Текст"},
      {cs::Intent{cs::ModerateIntent{id(2), p}}, kComment, "Когда стрим?", "Комментарий удалён"},
      {cs::Intent{cs::ModerateIntent{id(2), p}}, std::nullopt, "Новой публикации ещё нет",
       "Комментарий удалён"},
  };
  for (const Case& c : cases) {
    // The trace is the position of the intent's alternative in its variant, so the two reply cases
    // print the same number, as do the two moderation cases.
    SCOPED_TRACE(c.intent.v.index());
    EXPECT_EQ(publication::change_of(c.intent, c.comment),
              (kova::types::Change{c.before, c.after, std::nullopt}));
  }
}

// The first line ends at the first line feed, and one carriage return directly before it is
// dropped with it. From "a\r\r\nb" that leaves "a\r". Without a line feed the text comes back
// whole, so a carriage return at its end stays.
TEST(SocialPresentation, FirstLineAndCoverPrompt) {
  EXPECT_EQ(comments::first_line("first\r\nsecond"), "first");
  EXPECT_EQ(comments::first_line("\nsecond"), "");
  EXPECT_EQ(comments::first_line("whole text"), "whole text");
  EXPECT_EQ(comments::first_line("ends with\r"), "ends with\r");
  EXPECT_EQ(comments::first_line("a\r\r\nb"), "a\r");
  EXPECT_EQ(comments::first_line(""), "");
  // Title and text are inserted as given: the spaces around the title stay, and the final line
  // feed is the text's own, not one added by the prompt.
  EXPECT_EQ(copy::material::cover_prompt(" Т ", "Х\n"),
            "Обложка для публикации. Чёткая композиция, один главный объект, крупный короткий "
            "заголовок, хорошая читаемость при уменьшении. Заголовок:  Т \nСодержание для "
            "визуального контекста:\nХ\n");
}

// Times are offsets in seconds from the base of at(). Account, resource and reading method are the
// same in each result, so two readings differ only in what the caller passes or changes
// afterwards.
cs::Snapshot reading(std::int64_t from, std::int64_t until, std::int64_t captured,
                     std::vector<cs::MetricValue> values,
                     cs::MetricScope scope = cs::MetricScope::Cumulative) {
  return cs::Snapshot{.account = {cs::Platform::Vk, "42"},
                      .resource = *cs::SocialText::try_new("post"),
                      .from = at(from),
                      .until = at(until),
                      .captured_at = at(captured),
                      .reading = cs::ReadingMethod::Api,
                      .scope = scope,
                      .values = std::move(values)};
}

TEST(SocialAnalytics, CompareTwoReadings) {
  using M = cs::Metric;
  // All 64 bits set, the largest unsigned value. Going from 0 to it or back gives a difference
  // that a signed 64-bit type cannot hold, so these inputs check that Delta is wide enough in both
  // directions.
  constexpr std::uint64_t kMax = ~std::uint64_t{0};
  // Likes is listed but has no value, which is not the same as a reading of 0: Subscribers has 0
  // here and must still give a change.
  const cs::Snapshot earlier = reading(
      0, 0, 0, {{M::Views, 120}, {M::Likes, std::nullopt}, {M::Shares, kMax}, {M::Subscribers, 0}});
  // The metrics stand in another order than in the earlier reading, so pairing by position would
  // give wrong changes.
  const cs::Snapshot later = reading(
      86400, 86400, 86400,
      {{M::Subscribers, kMax}, {M::Views, 100}, {M::Likes, 5}, {M::Shares, 0}, {M::Comments, 3}});
  const auto changes = analytics::compare(earlier, later);
  ASSERT_TRUE(changes.has_value());
  const analytics::Delta max = kMax;
  // Changes follow the order of the later reading. Likes is missing because its earlier value is
  // empty, Comments because the earlier reading does not list it. A fall gives a negative delta:
  // Views goes from 120 to 100, which is -20.
  EXPECT_EQ(*changes, (std::vector<MetricChange>{{M::Subscribers, 0, kMax, max},
                                                 {M::Views, 120, 100, -20},
                                                 {M::Shares, kMax, 0, -max}}));

  // Builds a window one hour long, so cases made with it alone differ in position and capture
  // time, not in length.
  const auto interval = [](std::int64_t from, std::int64_t captured) {
    return reading(from, from + 3600, captured, {{cs::Metric::Views, 1}},
                   cs::MetricScope::Interval);
  };
  // A copy of a reading that compares well, with one field changed, so that field alone causes the
  // refusal.
  cs::Snapshot other_resource = later;
  other_resource.resource = *cs::SocialText::try_new("post2");
  cs::Snapshot screen = later;
  screen.reading = cs::ReadingMethod::Screen;
  struct Case {
    std::string name;
    cs::Snapshot earlier;
    cs::Snapshot later;
    std::optional<cs::SocialError> error;
  };
  // Windows may touch: one ends at 3600 and the next begins there. Starting at 1800 overlaps, and
  // 7200 to 9000 is only half as long as 0 to 3600. In the case where both readings are invalid,
  // the earlier one's error is expected. The last case is captured at 1, after the earlier
  // reading, but its window ends at 5, so it is invalid by itself.
  const std::vector<Case> cases = {
      {"intervals touching", interval(0, 3600), interval(3600, 7200), std::nullopt},
      {"intervals overlapping", interval(0, 3600), interval(1800, 7200),
       cs::SocialError::InvalidInterval},
      {"windows of other lengths", interval(0, 3600),
       reading(7200, 9000, 9000, {{cs::Metric::Views, 1}}, cs::MetricScope::Interval),
       cs::SocialError::InvalidInterval},
      {"other resource", earlier, other_resource, cs::SocialError::InvalidInterval},
      {"other reading method", earlier, screen, cs::SocialError::InvalidInterval},
      {"later captured before", reading(0, 0, 10, {{cs::Metric::Views, 1}}),
       reading(5, 5, 5, {{cs::Metric::Views, 1}}), cs::SocialError::InvalidInterval},
      {"earlier invalid first", reading(0, 0, 0, {}), reading(1, 1, 0, {}),
       cs::SocialError::InvalidMetrics},
      {"later invalid", earlier, reading(5, 5, 1, {{cs::Metric::Views, 1}}),
       cs::SocialError::InvalidInterval},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto compared = analytics::compare(c.earlier, c.later);
    // An empty error marks the pairs that must compare; their changes are not looked at here.
    if (c.error) {
      EXPECT_EQ(compared.error(), *c.error);
    } else {
      EXPECT_TRUE(compared.has_value());
    }
  }
  // A metric only the earlier reading holds gives no change.
  EXPECT_TRUE(
      analytics::compare(reading(0, 0, 0, {{M::Likes, 1}}), reading(1, 1, 1, {{M::Views, 1}}))
          ->empty());
}

TEST(AuthorReportCopy, LabelsInTheOrderAsked) {
  // Copies the labels into strings so that the results can be compared with plain vectors,
  // whatever container the label functions return.
  const auto text = [](const auto& labels) {
    std::vector<std::string> out;
    for (const auto& label : labels) out.push_back(label.str());
    return out;
  };
  using M = cs::Metric;
  EXPECT_EQ(
      text(metric_labels({M::Views, M::Likes, M::Comments, M::Shares, M::Subscribers,
                          M::Impressions, M::ClickThroughRateBasisPoints, M::WatchTimeSeconds})),
      (std::vector<std::string>{"Просмотры", "Отметки нравится", "Комментарии", "Репосты",
                                "Подписчики", "Показы", "Доля переходов (0,01%)",
                                "Время просмотра (секунды)"}));
  // The same metrics as a named array, so that a label and its metric can be matched by index
  // below.
  const std::array<M, 8> every{M::Views,
                               M::Likes,
                               M::Comments,
                               M::Shares,
                               M::Subscribers,
                               M::Impressions,
                               M::ClickThroughRateBasisPoints,
                               M::WatchTimeSeconds};
  const auto labels = metric_labels(every);
  for (std::size_t i = 0; i < every.size(); ++i) {
    // The text for a single metric and the label built for it in a list must stay the same.
    EXPECT_EQ(metric_label_text(every[i]), labels[i].str());
  }
  // Repeated metrics are accepted, and the label asked for first comes first: WatchTimeSeconds
  // leads here, although it was last in the list above.
  EXPECT_EQ(text(metric_labels({M::WatchTimeSeconds, M::Views, M::Views, M::Views, M::Views,
                                M::Views, M::Views, M::Likes}))
                .front(),
            "Время просмотра (секунды)");
  // The sources are asked for in the reverse of the order the report record holds, so a function
  // that returned a fixed order would fail.
  EXPECT_EQ(text(source_labels(
                {cs::ReadingMethod::Screen, cs::ReadingMethod::Api, cs::ReadingMethod::Imported})),
            (std::vector<std::string>{"С экрана", "Данные площадки", "Импорт"}));
  EXPECT_EQ(text(scope_labels({cs::MetricScope::Interval, cs::MetricScope::Cumulative})),
            (std::vector<std::string>{"За период", "За всё время"}));
}

TEST(AuthorReportCopy, TheRecordHoldsEveryLabelOfTheReport) {
  const copy::author_report::AuthorReportCopy copy = copy::author_report::author_report_copy();
  EXPECT_EQ(copy.captured.str(), "Получено");
  EXPECT_EQ(copy.period.str(), "Период");
  EXPECT_EQ(copy.as_of.str(), "На дату");
  EXPECT_EQ(copy.missing.str(), "Нет данных");
  std::vector<std::string> sources;
  for (const auto& label : copy.readings) sources.push_back(label.str());
  // The order is part of what is checked: platform data, import, screen. Code that picks a label
  // by index depends on it.
  EXPECT_EQ(sources, (std::vector<std::string>{"Данные площадки", "Импорт", "С экрана"}));
  // The label for all time comes before the one for a period, the reverse of the order asked for
  // in the test of scope_labels.
  EXPECT_EQ(copy.scopes[0].str(), "За всё время");
  EXPECT_EQ(copy.scopes[1].str(), "За период");
  // The size is checked before the fixed indexes 0 and 7 are read, and those two pin the ends of
  // the list.
  EXPECT_EQ(copy.metrics.size(), 8U);
  EXPECT_EQ(copy.metrics[0].str(), "Просмотры");
  EXPECT_EQ(copy.metrics[7].str(), "Время просмотра (секунды)");
}

TEST(AuthorReportCopy, EachRefusalOfALabelHasItsName) {
  struct Case {
    cs::SocialError error;
    std::string_view name;
  };
  // Each name is the enumerator's own spelling, so renaming an enumerator calls for a change in
  // both columns.
  const Case cases[] = {
      {cs::SocialError::InvalidText, "InvalidText"},
      {cs::SocialError::InvalidIdentity, "InvalidIdentity"},
      {cs::SocialError::InvalidInterval, "InvalidInterval"},
      {cs::SocialError::InvalidMetrics, "InvalidMetrics"},
      {cs::SocialError::Unsupported, "Unsupported"},
      {cs::SocialError::Stale, "Stale"},
  };
  for (const Case& c : cases) {
    // The streamed name tells which row failed, as this loop sets no trace.
    EXPECT_EQ(metrics_report_error_name(c.error), c.name) << c.name;
  }
}

}  // namespace presentation_test
