// The social place's screens as pure builders: which accounts each platform
// accepts, the token never shown, the failure line of each pending reply,
// the disconnect question, the metric rows with their signed changes, the
// metrics target and the report's file.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kova/place_social/social_screens.h"

namespace kova::place_social {
namespace social_screens_test {

namespace steps = social_steps;
using social::analytics::MetricChange;

// The social step behind the action `id` of `offers`.
std::optional<SocialAction> offered_step(session::Offers& offers, const types::ActionText& id) {
  // An id that leads nowhere, or to something other than a social step, gives nullopt at one of
  // the checks below, so a wrong button shows up in a test as a plain mismatch with the expected
  // SocialAction.
  auto taken = offers.take(id.value());
  if (!taken) return std::nullopt;
  const auto* step = std::get_if<session::action::PlaceStep>(&*taken);
  // The null test has to stand first: get_if gives nullptr when the offer holds another kind of
  // action, and place() is then not called. The name test keeps out steps that belong to a
  // different place.
  if (step == nullptr || step->place() != kPlaceName) return std::nullopt;
  const auto* action = step->get<SocialAction>();
  if (action == nullptr) return std::nullopt;
  // step points into the local taken, which dies on return, so the action leaves as a copy and not
  // as a pointer.
  return *action;
}

// Both views put their actions into the same Offers, and the ids from the second view are resolved
// there at the end of the test.
TEST(SocialHomeScreen, ListsDraftsThenUnfinishedPublicationsAndSaysWhenThereAreNone) {
  session::Offers offers;
  const wire::NodeView empty = social_home_view(offers, {}, {});
  EXPECT_EQ(empty.name, "Публикации");
  EXPECT_EQ(empty.line, (wire::Line{"Черновиков и незавершённых публикаций нет.", wire::Mark::None}));
  EXPECT_TRUE(empty.rows.empty());
  // ASSERT and not EXPECT, since the next line indexes into actions and must not run on an empty
  // list.
  ASSERT_EQ(empty.actions.size(), 2U);
  EXPECT_EQ(empty.actions[0].verb, "Новый черновик");

  using State = contracts::workflow::WorkflowRunState;
  // Kept in a variable because the expected step at the end needs the same id; the first draft's
  // id is not looked at again.
  const contracts::Uuid untitled_note = contracts::Uuid::new_v4();
  std::vector<SavedDraft> drafts(2);
  drafts[0].draft.form_number = 4;
  drafts[0].draft.platform = cs::Platform::Vk;
  // The spaces around this title must be gone in the row, which is expected to start with "Анонс".
  // The second title is nothing but spaces and must count as no title, giving "Без названия".
  drafts[0].draft.title = " Анонс ";
  drafts[0].note_id = contracts::Uuid::new_v4();
  drafts[1].draft.form_number = 5;
  drafts[1].draft.platform = cs::Platform::Telegram;
  drafts[1].draft.title = "  ";
  drafts[1].note_id = untitled_note;
  const contracts::Uuid waiting = contracts::Uuid::new_v4();
  // The completed run must not be listed. Two drafts and three runs, less the completed one, make
  // the four rows checked below.
  const std::vector<UnfinishedPublication> unfinished{
      {.run_id = waiting, .platform = cs::Platform::YouTube, .title = "Ролик",
       .state = State::WaitingTime},
      {.run_id = contracts::Uuid::new_v4(), .platform = cs::Platform::Vk, .title = "Ушло",
       .state = State::Completed},
      {.run_id = contracts::Uuid::new_v4(), .platform = cs::Platform::Vk, .title = "Неясно",
       .state = State::BlockedUnknown}};
  const wire::NodeView view = social_home_view(offers, drafts, unfinished);
  // The sentence about having nothing to show goes away as soon as there are rows.
  EXPECT_EQ(view.line.text, "");
  ASSERT_EQ(view.rows.size(), 4U);
  // Joins the three texts so that one comparison covers a whole row. A missing detail or meta
  // becomes an empty part between the bars, so it fails the comparison instead of being
  // dereferenced.
  const auto row_of = [](const types::Row& row) {
    return row.title + "|" + row.detail.value_or("") + "|" + row.meta.value_or("");
  };
  EXPECT_EQ(row_of(view.rows[0]), "Анонс|VK|Черновик");
  EXPECT_EQ(row_of(view.rows[1]), "Без названия|Telegram|Черновик");
  // Runs come after the drafts and keep the order they were given in; the state is shown as words
  // in the meta column.
  EXPECT_EQ(row_of(view.rows[2]), "Ролик|YouTube|Запланировано");
  // This is the third run given, moved up to row 3 because the completed one before it was left
  // out.
  EXPECT_EQ(row_of(view.rows[3]), "Неясно|VK|Исход неизвестен");
  // Both rows are dereferenced through open below, so the test stops here if either cannot be
  // opened.
  ASSERT_TRUE(view.rows[1].open && view.rows[2].open);
  // A draft is opened by its note id, which works for the untitled one too; a run is opened by its
  // run id.
  EXPECT_EQ(offered_step(offers, view.rows[1].open->checked().value()),
            SocialAction{steps::OpenSavedDraft{.note_id = untitled_note}});
  EXPECT_EQ(offered_step(offers, view.rows[2].open->checked().value()),
            SocialAction{steps::OpenRun{.run_id = waiting}});
}

TEST(SocialConnectionScreens, ThePlatformChoiceListsTelegramFirstAndOpensEachForm) {
  session::Offers offers;
  // With nullopt as the notice the screen asks its own question; the last check of this test
  // passes a notice and expects it in the question's place.
  const wire::NodeView view = platform_choice_view(offers, std::nullopt);
  EXPECT_EQ(view.kind, wire::NodeView::Kind::List);
  EXPECT_EQ(view.name, "Площадка");
  EXPECT_EQ(view.line, (wire::Line{"Какую площадку подключить?", wire::Mark::None}));
  std::vector<std::string> titles;
  for (const types::Row& row : view.rows) titles.push_back(row.title);
  // Comparing the whole list fixes the order as well as the names, and row 2 below relies on
  // YouTube being third.
  EXPECT_EQ(titles, (std::vector<std::string>{"Telegram", "VK", "YouTube", "Instagram", "TikTok"}));
  ASSERT_TRUE(view.rows[2].open);
  EXPECT_EQ(offered_step(offers, view.rows[2].open->checked().value()),
            SocialAction{steps::ChoosePlatform{.platform = cs::Platform::YouTube}});
  EXPECT_EQ(platform_choice_view(offers, "Отключил.").line.text, "Отключил.");
}

TEST(SocialConnectionScreens, EachPlatformAcceptsItsOwnAccountsAndNeverShowsTheToken) {
  // One typed account, the platform it is typed for, and whether the form should go on to ask for
  // the token.
  struct Case {
    cs::Platform platform;
    std::string account;
    bool accepted;
  };
  // The cases sit on the edges. 9223372036854775808 is one more than the largest signed 64-bit
  // number, so it is refused although it is all digits. VK refuses zero and a leading plus. A
  // length of 128 passes and 129 does not. The last literal is split in two because "\x01c" would
  // be read as the single character 0x1c.
  const std::vector<Case> cases{
      {cs::Platform::Telegram, "@channel", false},
      {cs::Platform::Telegram, "-1001234567890", true},
      {cs::Platform::Telegram, "9223372036854775808", false},
      {cs::Platform::Vk, "0", false},
      {cs::Platform::Vk, "+42", false},
      {cs::Platform::Vk, "42", true},
      {cs::Platform::YouTube, "my-Channel_2", true},
      {cs::Platform::YouTube, "my.channel", false},
      {cs::Platform::Instagram, std::string(128, 'a'), true},
      {cs::Platform::Instagram, std::string(129, 'a'), false},
      {cs::Platform::TikTok, "ab\x01" "c", false},
  };
  // Offers is made anew for each case, so an id found here can come from no other case's screen.
  for (const Case& c : cases) {
    // Adds the typed account to the failure messages of this pass, which would otherwise not tell
    // which case broke.
    SCOPED_TRACE(c.account);
    session::Offers offers;
    // The 7 is the form number, and it has to come back inside the field ids: "social.7.account"
    // and "social.token.7".
    const wire::NodeView view = connection_view(offers, c.platform, c.account, 7);
    EXPECT_EQ(view.kind, wire::NodeView::Kind::Setup);
    EXPECT_EQ(view.caption, std::string(social::display_name(c.platform)));
    EXPECT_FALSE(view.name);
    ASSERT_TRUE(view.body);
    // std::get throws if the body is not a list of fields. The reference points into view, which
    // lives until the end of the pass.
    const auto& fields = std::get<std::vector<types::Field>>(view.body->v);
    ASSERT_FALSE(fields.empty());
    EXPECT_EQ(fields[0].id.value(), "social.7.account");
    // The typed text is put back unchanged even when it is refused, so it can be corrected instead
    // of typed again.
    EXPECT_EQ(fields[0].value, c.account);
    if (c.accepted) {
      EXPECT_EQ(view.line, (wire::Line{"Ключ сохраню в связке системы на 30 дней.",
                                       wire::Mark::None}));
      ASSERT_EQ(fields.size(), 2U);
      // The token's id has its parts in another order than the account's: "social.token.7", not
      // "social.7.token".
      EXPECT_EQ(fields[1].id.value(), "social.token.7");
      EXPECT_EQ(fields[1].label, "Токен доступа");
      EXPECT_TRUE(fields[1].secret);
      // Together with the secret flag this keeps the token off the screen: the field starts empty.
      EXPECT_EQ(fields[1].value, "");
      ASSERT_EQ(view.actions.size(), 2U);
      EXPECT_EQ(view.actions[0].verb, "Подключить");
      // The expected step carries the platform and the account id and no token.
      const SocialAction connect{
          steps::ConnectAccount{.account = {.platform = c.platform, .id = c.account}}};
      EXPECT_EQ(offered_step(offers, view.actions[0].id), connect);
      EXPECT_EQ(view.actions[1].verb, "Назад");
    } else {
      // A refused account leaves the account field alone on the form, with no place for a token
      // and nothing to press but the way back.
      EXPECT_EQ(view.line, (wire::Line{"Аккаунт не подошёл.", wire::Mark::Failed}));
      EXPECT_EQ(fields.size(), 1U);
      ASSERT_EQ(view.actions.size(), 1U);
      EXPECT_EQ(view.actions[0].verb, "Назад");
      EXPECT_EQ(view.actions[0].role, wire::Role::Quiet);
    }
  }
  // A blank account is an invitation, not a refusal.
  session::Offers offers;
  // Two spaces count as blank. A refusal would carry Mark::Failed, so the mark by itself tells the
  // two apart.
  EXPECT_EQ(connection_view(offers, cs::Platform::Vk, "  ", 1).line.mark, wire::Mark::None);
}

TEST(SocialSessionScreens, EachPendingReplyFailsWithItsLineAndMark) {
  const std::string failed = "Не выполнил.";
  const std::string unknown = "Исход неизвестен. Сам не повторяю.";
  // These kinds, those of the next loop, and 1 and 2 after it cover the values 0 to 14 without a
  // gap.
  for (const std::uint8_t kind : {0, 4, 5, 8, 11, 12}) {
    // int{kind} is there for the message: a std::uint8_t would be streamed as a character and not
    // as a number.
    EXPECT_EQ(social_failure_line(kind), (wire::Line{failed, wire::Mark::Failed})) << int{kind};
  }
  // For these kinds the result is not known, so the mark must be Unknown and not Failed; the text
  // says that nothing is repeated by itself.
  for (const std::uint8_t kind : {3, 6, 7, 9, 10, 13, 14}) {
    EXPECT_EQ(social_failure_line(kind), (wire::Line{unknown, wire::Mark::Unknown})) << int{kind};
  }
  EXPECT_EQ(social_failure_line(1), (wire::Line{"Ключ не подошёл.", wire::Mark::Failed}));
  EXPECT_EQ(social_failure_line(2), (wire::Line{"Сохранённого ключа нет.", wire::Mark::Failed}));
  const wire::NodeView view = social_failure_view(3);
  // Compares the whole view, so a name, a fact or a button added to the failure screen would fail
  // here.
  EXPECT_EQ(view, (wire::NodeView{.kind = wire::NodeView::Kind::Ack,
                                  .line = {unknown, wire::Mark::Unknown}}));
}

TEST(SocialSessionScreens, TheDisconnectQuestionKeepsDraftsAndGoesBackToTheChoice) {
  session::Offers offers;
  const cs::Account account{.platform = cs::Platform::Vk, .id = "42"};
  const wire::NodeView view = disconnect_confirmation_view(offers, account);
  EXPECT_EQ(view.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(view.name, "VK");
  EXPECT_FALSE(view.caption);
  EXPECT_FALSE(view.art);
  EXPECT_EQ(view.line, (wire::Line{"Уберу ключ из связки. Черновики и сохранённые цифры останутся.",
                                   wire::Mark::None}));
  ASSERT_TRUE(view.body);
  // The change reads from the present state to the one after the disconnect, and the account id
  // goes into the note, so the question says which account is meant.
  EXPECT_EQ(std::get<types::Change>(view.body->v),
            (types::Change{.before = "Доступ сохранён.", .after = "Отключил.", .note = "42"}));
  ASSERT_EQ(view.actions.size(), 2U);
  EXPECT_EQ(view.actions[0].verb, "Отключить");
  EXPECT_EQ(view.actions[0].role, wire::Role::Primary);
  // The step must hold the very account that the question was asked about, platform and id.
  EXPECT_EQ(offered_step(offers, view.actions[0].id),
            SocialAction{steps::Disconnect{.account = account}});
  EXPECT_EQ(view.actions[1].verb, "Назад");
  EXPECT_EQ(view.actions[1].role, wire::Role::Quiet);
  // Going back leads to the list of platforms and leaves the account as it is.
  EXPECT_EQ(offered_step(offers, view.actions[1].id), SocialAction{steps::Platforms{}});

  const wire::NodeView saved = access_saved_view(offers, account);
  EXPECT_EQ(saved.line, (wire::Line{"Доступ сохранён.", wire::Mark::Done}));
  EXPECT_EQ(saved.facts, (std::vector<wire::Fact>{{"Аккаунт или канал", "42"}}));
  ASSERT_EQ(saved.actions.size(), 1U);
  EXPECT_EQ(saved.actions[0].role, wire::Role::Danger);
  // The button on the saved screen leads to the question and not straight to Disconnect, so
  // removing the key takes two presses.
  EXPECT_EQ(offered_step(offers, saved.actions[0].id),
            SocialAction{steps::ConfirmDisconnect{.account = account}});
}

// What a metric row shows.
struct SocialScreensShownRow {
  std::string title;
  // Empty when there is no change to show, which is not the same as a change of zero: that one
  // reads "Изменение +0".
  std::optional<std::string> detail;
  std::optional<std::string> meta;
  // Member by member equality, needed to compare a whole vector of rows in one EXPECT_EQ.
  friend bool operator==(const SocialScreensShownRow&, const SocialScreensShownRow&) = default;
};

// The result of from_parts is dereferenced without a check, so callers must pass seconds it
// accepts.
contracts::Timestamp social_screens_at(std::int64_t seconds) {
  return *contracts::Timestamp::from_parts(seconds, 0);
}

// Account and resource are fixed, so two readings made here differ just in time and values. The
// period is a single moment: from, until and captured_at are equal.
cs::Snapshot social_screens_reading(std::int64_t captured, std::vector<cs::MetricValue> values) {
  return cs::Snapshot{.account = {cs::Platform::Telegram, "-100"},
                      .resource = *cs::SocialText::try_new("post-7"),
                      .from = social_screens_at(captured),
                      .until = social_screens_at(captured),
                      .captured_at = social_screens_at(captured),
                      .reading = cs::ReadingMethod::Api,
                      .scope = cs::MetricScope::Cumulative,
                      .values = std::move(values)};
}

TEST(SocialMetricsScreen, RowsCarryTheirSignedChangeAndNoDataWhereThePlatformGaveNone) {
  using M = cs::Metric;
  // The two readings are 86,400 seconds apart, one day. Likes is present here but has no number in
  // the later one; Subscribers, Shares, Impressions and WatchTimeSeconds are missing here.
  const cs::Snapshot earlier = social_screens_reading(
      1'800'000'000, {{M::Views, 100}, {M::Likes, 4}, {M::Comments, 9},
                      {M::ClickThroughRateBasisPoints, 125}});
  const cs::Snapshot later =
      social_screens_reading(1'800'086'400, {{M::Views, 130},
                                             {M::Likes, std::nullopt},
                                             {M::Comments, 9},
                                             {M::ClickThroughRateBasisPoints, 120},
                                             {M::Subscribers, 3},
                                             {M::Shares, 2},
                                             {M::Impressions, 800},
                                             {M::WatchTimeSeconds, 61}});
  // The order matters: the last reading is the one being explained, and those before it supply the
  // old numbers.
  const std::vector<cs::Snapshot> readings{earlier, later};
  const std::vector<MetricChange> changes = reading_changes(readings);
  // 130 - 100 is 30, 9 - 9 is 0 and 120 - 125 is -5. An unchanged metric stays in the list with 0.
  // Likes drops out for want of a new number, and the four new metrics for want of an old one.
  EXPECT_EQ(changes, (std::vector<MetricChange>{{M::Views, 100, 130, 30},
                                                {M::Comments, 9, 9, 0},
                                                {M::ClickThroughRateBasisPoints, 125, 120, -5}}));

  session::Offers offers;
  const MetricsTarget target{.account = later.account, .resource = "post-7"};
  const wire::NodeView view = social_metrics_view(offers, later, changes, target);
  EXPECT_EQ(view.kind, wire::NodeView::Kind::Object);
  EXPECT_EQ(view.name, "Метрики");
  EXPECT_EQ(view.line, wire::Line{});
  ASSERT_EQ(view.facts.size(), 4U);
  EXPECT_EQ(view.facts[0], (wire::Fact{"Площадка", "Telegram"}));
  EXPECT_EQ(view.facts[1], (wire::Fact{"Аккаунт или канал", "-100"}));
  EXPECT_EQ(view.facts[2], (wire::Fact{"Идентификатор публикации", "post-7"}));
  EXPECT_EQ(view.facts[3].label, "Прочитано");
  // Formatted with the same function the screen should use, so the test does not depend on how a
  // moment is written.
  EXPECT_EQ(view.facts[3].value, social::presentation::moment(later.captured_at));
  std::vector<SocialScreensShownRow> rows;
  for (const types::Row& row : view.rows) {
    EXPECT_FALSE(row.open);
    rows.push_back({row.title, row.detail, row.meta});
  }
  // Rows follow the order of the later reading's values. Likes keeps its row though it has no
  // number, and a metric with no old number shows its value without a change.
  EXPECT_EQ(rows, (std::vector<SocialScreensShownRow>{
                      {"Просмотры", "Изменение +30", "130"},
                      {"Отметки нравится", std::nullopt, "Нет данных"},
                      {"Комментарии", "Изменение +0", "9"},
                      {"Доля переходов (0,01%)", "Изменение -5", "120"},
                      {"Подписчики", std::nullopt, "3"},
                      {"Репосты", std::nullopt, "2"},
                      {"Показы", std::nullopt, "800"},
                      {"Время просмотра (секунды)", std::nullopt, "61"}}));
  ASSERT_EQ(view.actions.size(), 1U);
  EXPECT_EQ(view.actions[0].verb, "Прочитать метрики");
  const SocialAction read_again{
      steps::ReadMetrics{.account = later.account, .resource = "post-7"}};
  EXPECT_EQ(offered_step(offers, view.actions[0].id), read_again);

  // Without a target there is nothing to read again, so the button is gone while the same reading
  // is still shown.
  EXPECT_TRUE(social_metrics_view(offers, later, changes, std::nullopt).actions.empty());
  // A reading with no values gives the bare sentence: no name, facts or button, even though a
  // target is passed.
  EXPECT_EQ(social_metrics_view(offers, social_screens_reading(1, {}), {}, target),
            (wire::NodeView{.kind = wire::NodeView::Kind::Object,
                            .line = {"Нет данных", wire::Mark::None}}));
  EXPECT_EQ(signed_change(0), "+0");
  // ~std::uint64_t{0} is 18446744073709551615, the largest unsigned 64-bit value. A fall from it
  // to zero is the greatest possible drop and lies far outside a signed 64-bit number, so Delta
  // has to be wider than that.
  EXPECT_EQ(signed_change(-social::analytics::Delta{~std::uint64_t{0}}), "-18446744073709551615");
}

TEST(SocialMetricsScreen, EachChangeIsAgainstTheLatestEarlierReadingThatGaveTheMetric) {
  using M = cs::Metric;
  using Values = std::vector<cs::MetricValue>;
  struct Case {
    std::string_view name;
    std::vector<Values> earlier;  // oldest first, a day apart
    Values latest;
    std::vector<MetricChange> changes;
  };
  // In the second case Likes is missing a day earlier, so the search goes back to 1 and gives 6 -
  // 1 = 5, while Views still uses 20 and gives 25 - 20 = 5. In the third, two readings without a
  // number are passed over and 2 - 3 gives -1.
  const Case cases[] = {
      {"the reading just before gives it",
       {{{M::Likes, 1}}, {{M::Likes, 4}}},
       {{M::Likes, 6}},
       {{M::Likes, 4, 6, 2}}},
      {"the reading just before lacks it",
       {{{M::Likes, 1}, {M::Views, 10}}, {{M::Views, 20}}},
       {{M::Views, 25}, {M::Likes, 6}},
       {{M::Views, 20, 25, 5}, {M::Likes, 1, 6, 5}}},
      {"the reading just before gave no number",
       {{{M::Likes, 3}}, {{M::Likes, std::nullopt}}, {{M::Likes, std::nullopt}}},
       {{M::Likes, 2}},
       {{M::Likes, 3, 2, -1}}},
      {"no earlier reading gives it", {{{M::Views, 1}}, {{M::Views, 2}}}, {{M::Likes, 6}}, {}},
      {"no earlier reading", {}, {{M::Likes, 6}}, {}},
  };
  for (const Case& c : cases) {
    std::vector<cs::Snapshot> readings;
    std::int64_t at = 1'800'000'000;
    for (const Values& values : c.earlier) {
      readings.push_back(social_screens_reading(at, values));
      at += 86'400;
    }
    // at has moved on a day past the last earlier reading, so this one is the newest; with no
    // earlier ones it stands at the starting time.
    readings.push_back(social_screens_reading(at, c.latest));
    EXPECT_EQ(reading_changes(readings), c.changes) << c.name;
  }
}

TEST(SocialMetricsScreen, TheTargetIsTheStoredPublicationOfTheDraftsOwnAccount) {
  const std::string at_limit(128, 'c');
  const std::string over_limit(129, 'c');
  // Sets just the account, the platform and a form number, so the answer depends on how these
  // match the stored publication.
  const auto target_of = [](cs::Platform platform, const std::string& account,
                            const std::optional<StoredPublication>& stored) {
    social::Draft draft{.account = account, .form_number = 1, .platform = platform};
    return social_metrics_target(draft, stored);
  };
  const StoredPublication stored{.account = {cs::Platform::YouTube, at_limit}, .resource = "v1"};
  EXPECT_EQ(target_of(cs::Platform::YouTube, at_limit, stored),
            (MetricsTarget{.account = stored.account, .resource = "v1"}));
  // Draft and stored publication agree here, so the length of 129 is the one reason left for
  // having no target.
  const StoredPublication longer{.account = {cs::Platform::YouTube, over_limit}, .resource = "v1"};
  EXPECT_EQ(target_of(cs::Platform::YouTube, over_limit, longer), std::nullopt);
  // The account text is the same but the platform differs, and that is enough to refuse; the next
  // line does the reverse.
  EXPECT_EQ(target_of(cs::Platform::Instagram, at_limit, stored), std::nullopt);
  EXPECT_EQ(target_of(cs::Platform::YouTube, "other", stored), std::nullopt);
  EXPECT_EQ(target_of(cs::Platform::YouTube, at_limit, std::nullopt), std::nullopt);
}

TEST(SocialReport, OnlyAFileEndingInReportPdfHoldsTheReport) {
  // Taking a vector by value lets the checks below pass plain braced lists.
  const auto has = [](std::vector<std::string> files) { return has_report_pdf(files); };
  EXPECT_TRUE(has({"/tmp/package/report.pdf"}));
  // The file need not come first, and its name may have something in front of the ending.
  EXPECT_TRUE(has({"cover.png", "author-report.pdf"}));
  EXPECT_TRUE(has({"report.pdf"}));
  EXPECT_FALSE(has({"/tmp/package/report.pdf.txt"}));
  // Nine characters against the ten of "report.pdf": a name shorter than the ending must give
  // false without reading before its start.
  EXPECT_FALSE(has({"eport.pdf"}));
  EXPECT_FALSE(has({}));
}

}  // namespace social_screens_test
}  // namespace kova::place_social
