// The source permission screens: the list's lines at its limit and its
// labels, then a window grant and a search grant listed through a real node,
// one revoked through the source-revoke worker.
#include "kova/place_sources/permission_screens.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "kova/contracts/wall_clock.h"
#include "kova/contracts/web_context.h"
#include "kova/place_sources/place.h"
#include "node_screens_test_support.h"

namespace kova::place_sources {
namespace permission_screens_test {

namespace c = kova::contracts;
namespace cx = kova::contracts::context;

// Seconds are counted from a fixed moment, so the dates in the expected texts never change:
// permission_at(600) is written as 09:10.
c::Timestamp permission_at(std::int64_t seconds) {
  return *c::Timestamp::from_parts(1'772'355'600 + seconds, 0);  // 2026-03-01T09:00:00Z
}

cx::ObservationSource telegram_window() {
  return cx::ObservationSource{*c::machine::WindowRef::try_new(
      *c::machine::ApplicationName::try_new("Telegram"), 4242, 7, "win-7")};
}

// Issued at 09:00 and running out at 09:10 of the fixed day. It is only built, not stored, which
// is enough for the view functions that take grants directly.
cx::ContextGrant permission_grant(cx::ObservationSource source,
                                  cx::ContextPurpose purpose = cx::ContextPurpose::ReadSummary,
                                  std::uint32_t limit = 4096) {
  return *cx::ContextGrant::try_new(c::Uuid::new_v4(), cx::ContextConsumer{cx::Interactive{c::Uuid::new_v4()}},
                                    std::move(source), cx::DataKind::VisibleText, purpose,
                                    cx::ContextDestination::LocalOnly, limit, permission_at(0),
                                    permission_at(600));
}

TEST(PermissionScreens, TheListSaysHowManyItShows) {
  struct Case {
    std::size_t count;
    std::string line;
  };
  // The limit is 64: at 63 the list is known to be whole, while at exactly 64 there may be more,
  // so the line speaks of the first 64.
  for (const Case& count : {Case{0, "Действующих разрешений нет."},
                            Case{63, "Вот действующие разрешения источников."},
                            Case{64, "Показаны первые 64 разрешения."}}) {
    // Copies of one grant will do, since the view gives each entry a row and does not merge equal
    // ones.
    std::vector<cx::ContextGrant> grants(count.count, permission_grant(telegram_window()));
    session::Offers offers;
    const wire::NodeView view = permissions_view(grants, std::nullopt, offers);
    EXPECT_EQ(view.line.text, count.line) << count.count;
    EXPECT_EQ(view.rows.size(), count.count);
    EXPECT_EQ(view.name, "Разрешения источников");
    // Refreshing is offered for an empty list too, so the count of actions does not depend on the
    // grants.
    ASSERT_EQ(view.actions.size(), 1u);
    EXPECT_EQ(view.actions[0].verb, "Обновить");
  }
}

// At most 64 revocations are in flight: a 65th is not sent until a reply
// lowers the count, and a reply beyond those counted leaves none.
TEST(RevokesInFlight, AtMostSixtyFourAndNeverFewerThanNone) {
  struct Case {
    const char* name;
    int raised;  // raised first
    int lowered;
    bool next;  // whether one more is raised
    std::uint8_t count;
  };
  const Case cases[] = {
      {"none", 0, 0, true, 1},
      {"63 in flight", 63, 0, true, 64},
      {"64 in flight", 64, 0, false, 64},
      {"64, one answered", 64, 1, true, 64},
      {"a reply to none", 0, 1, true, 1},
      {"two replies to one", 1, 2, true, 1},
  };
  // In "two replies to one" the second lower must stop at zero: an unsigned count that wrapped
  // round to 255 would refuse the next raise, while the case expects it to succeed and give 1.
  for (const Case& c : cases) {
    RevokesInFlight revokes;
    for (int i = 0; i < c.raised; ++i) ASSERT_TRUE(revokes.raise()) << c.name << " " << i;
    for (int i = 0; i < c.lowered; ++i) revokes.lower();
    // This raise comes before the count is read, so each expected count includes it. With 64 in
    // flight the raise is refused and the count stays at 64.
    EXPECT_EQ(revokes.raise(), c.next) << c.name;
    EXPECT_EQ(revokes.count(), c.count) << c.name;
  }
}

TEST(PermissionScreens, LabelsDetailAndTheRevokeDecision) {
  // The two spaces are intended: the label has to show the query as it was written, without
  // joining them.
  const cx::ObservationSource web{cx::WebSearch{*c::web_context::WebQuery::new_("Погода  завтра")}};
  const cx::ObservationSource vk{cx::SocialSource{
      .social_account = {.platform = c::social::Platform::Vk, .id = "-42"},
      .resource = "wall",
      .connection_revision = c::Uuid::new_v4()}};
  EXPECT_EQ(source_label(web), "DuckDuckGo: Погода  завтра");
  EXPECT_EQ(source_label(vk), "VK: wall");
  EXPECT_EQ(source_label(telegram_window()), "Telegram");

  session::Offers offers;
  const cx::ContextGrant draft = permission_grant(telegram_window(), cx::ContextPurpose::DraftReply);
  const wire::NodeView list = permissions_view({draft}, std::nullopt, offers);
  // The date is the grant's end, 09:00 plus 600 seconds. The decision further down shows the time
  // of issue instead.
  EXPECT_EQ(list.rows.at(0).detail, "Черновик ответа · 2026-03-01T09:10:00+00:00");
  // The same grant twice shows that a row's step comes from its position: the second row opens
  // index 1 although both grants have the same id.
  const std::vector<types::Row> rows = source_grant_rows({draft, draft}, offers);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].title, "Telegram");
  EXPECT_EQ(rows[1].icon, std::nullopt);
  ASSERT_TRUE(rows[1].open);
  // take turns the offered id back into the action behind it, so this checks what a click would do
  // and not just that a button exists.
  EXPECT_EQ(offers.take(rows[1].open->value()),
            std::optional(permission_step(PermissionStep::Arg::Open, 1)));

  const wire::NodeView detail = permission_detail_view(draft, 0, offers);
  EXPECT_EQ(detail.facts,
            (std::vector<wire::Fact>{{"Цель", "Черновик ответа"},
                                     {"Данные", "Видимый текст"},
                                     {"Действует до", "2026-03-01T09:10:00+00:00"},
                                     {"Предел чтения", "4096 байт"},
                                     {"Куда", "Только здесь"}}));
  ASSERT_EQ(detail.actions.size(), 1u);
  EXPECT_EQ(detail.actions[0].role, wire::Role::Danger);

  const wire::NodeView decision = permission_revoke_view(draft, 0, offers);
  EXPECT_EQ(decision.line.text, "Отозвать разрешение этому источнику?");
  // The note joins source, purpose and time of issue, which helps to tell apart two grants for the
  // same application.
  EXPECT_EQ(decision.body,
            (types::Body{types::Change{"Доступ разрешён", "Доступ отозван",
                                       "Telegram · Черновик ответа · 2026-03-01T09:00:00+00:00"}}));
  ASSERT_EQ(decision.actions.size(), 2u);
  EXPECT_EQ(decision.actions[0].verb, "Отозвать");
  EXPECT_EQ(decision.actions[1].verb, "Оставить");
  // Revoking names the grant by its id, while keeping it only returns to the detail of row 0. A
  // wrong row there would merely show another grant; for a revocation it would take away the wrong
  // one.
  EXPECT_EQ(offers.take(decision.actions[0].id.value()),
            std::optional(revoke_grant_step(draft.grant_id())));
  EXPECT_EQ(offers.take(decision.actions[1].id.value()),
            std::optional(permission_step(PermissionStep::Arg::Open, 0)));
}

}  // namespace permission_screens_test
}  // namespace kova::place_sources

namespace kova::node_host::testing {
namespace permission_place_test {

namespace c = kova::contracts;
namespace cx = kova::contracts::context;
namespace ps = kova::place_sources;

// Adds nothing to the shared node fixture; the subclass only gives these tests a suite name of
// their own.
class PermissionPlaceTest : public NodeScreensTest {};

TEST_F(PermissionPlaceTest, AWindowGrantIsListedAndRevoked) {
  const c::Timestamp now = c::wall_clock_now();
  const auto window = cx::ObservationSource{*c::machine::WindowRef::try_new(
      *c::machine::ApplicationName::try_new("Telegram"), 4242, 7, "win-7")};
  const cx::ContextGrant grant = *cx::ContextGrant::try_new(
      c::Uuid::new_v4(), cx::ContextConsumer{cx::Interactive{c::Uuid::new_v4()}}, window,
      cx::DataKind::VisibleText, cx::ContextPurpose::ReadSummary, cx::ContextDestination::LocalOnly,
      4096, now, *c::Timestamp::from_parts(now.seconds() + 600, 0));
  ASSERT_TRUE(node_->host().store()->insert_context_grant(grant));
  ASSERT_TRUE(ps::web_search::issue_search(*node_->host().store(), "погода", true, now));

  ASSERT_TRUE(node_->open_palette_entry({.kind = session::PaletteKind::SourcePermissions}));
  const Show list = settled();
  EXPECT_EQ(list.view.line.text, "Вот действующие разрешения источников.");
  ASSERT_EQ(list.view.rows.size(), 2u);
  std::vector<std::string> titles = {list.view.rows[0].title, list.view.rows[1].title};
  // Both grants are issued at the same `now`, so the test sorts the titles and does not rely on
  // which row comes first.
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"DuckDuckGo: погода", "Telegram"}));

  const Show detail = act(list, "Telegram");
  EXPECT_EQ(detail.view.name, "Telegram");
  const Show decision = act(detail, "Отозвать");
  EXPECT_EQ(decision.view.kind, wire::NodeView::Kind::Decision);
  Show revoking = act(decision, "Отозвать");
  // The list comes back once the worker answered.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The worker answers in its own time, so the test keeps asking for newer views. The deadline
  // turns a missing answer into a failed check below instead of an endless loop.
  while (revoking.view.line.text != "Разрешение отозвано." &&
         std::chrono::steady_clock::now() < deadline) {
    // settle may have nothing new; the last view is then kept for the checks.
    if (auto next = settle()) revoking = *next;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(revoking.view.line.text, "Разрешение отозвано.");
  ASSERT_EQ(revoking.view.rows.size(), 1u);
  EXPECT_EQ(revoking.view.rows[0].title, "DuckDuckGo: погода");
  // The first star opens the store's result, and the optional inside tells whether the grant was
  // found. A revoked grant stays in the store with its time of revocation, so it must still be
  // found.
  const auto stored = *node_->host().store()->context_grant(grant.grant_id());
  ASSERT_TRUE(stored.has_value());
  EXPECT_TRUE(stored->revoked_at().has_value());
  // One row is left, at index 0, so a step that opens row 1 belongs to the earlier list and is
  // refused as stale.
  EXPECT_EQ(node_->dispatch_session_action(ps::permission_step(ps::PermissionStep::Arg::Open, 1)),
            Answer(std::unexpected(wire::Refusal::Stale)));
}

// The line after a revocation says whether the grant was still in force:
// one revoked elsewhere in the meantime had nothing left to revoke, and a
// revocation the store could not take is not known to have happened. Each
// line stands over the list read again.
TEST_F(PermissionPlaceTest, TheRevocationLineSaysWhetherTheGrantWasStillInForce) {
  // What happens to the grant or the store after the decision is on screen and before it is
  // confirmed.
  enum class Before { Nothing, Revoked, WriterHolds };
  struct Case {
    const char* name;
    Before before;
    const char* line;
    std::size_t rows;
  };
  // The cases share one node and store. Each ends with its grant revoked, so the next starts from
  // an empty list and "Telegram" names just one row. The busy store comes out with one row because
  // its grant is still in force.
  const Case cases[] = {
      {"in force", Before::Nothing, "Разрешение отозвано.", 0},
      {"revoked before", Before::Revoked, "Разрешение уже не действует.", 0},
      {"store busy", Before::WriterHolds, "Не знаю, отозвано ли разрешение. Проверьте список.", 1},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const c::Timestamp now = c::wall_clock_now();
    const auto window = cx::ObservationSource{*c::machine::WindowRef::try_new(
        *c::machine::ApplicationName::try_new("Telegram"), 4242, 7, "win-7")};
    const cx::ContextGrant grant = *cx::ContextGrant::try_new(
        c::Uuid::new_v4(), cx::ContextConsumer{cx::Interactive{c::Uuid::new_v4()}}, window,
        cx::DataKind::VisibleText, cx::ContextPurpose::ReadSummary,
        cx::ContextDestination::LocalOnly, 4096, now,
        *c::Timestamp::from_parts(now.seconds() + 600, 0));
    ASSERT_TRUE(node_->host().store()->insert_context_grant(grant));

    ASSERT_TRUE(node_->open_palette_entry({.kind = session::PaletteKind::SourcePermissions}));
    const Show list = settled();
    const Show detail = act(list, "Telegram");
    const Show decision = act(detail, "Отозвать");
    // Done straight in the store, behind the screen's back: the decision already shown still
    // offers to revoke.
    if (test.before == Before::Revoked) {
      ASSERT_TRUE(
          node_->host().store()->revoke_context_grant(grant.grant_id(), c::wall_clock_now()));
    }
    // Another connection holding the write lock past the store's busy
    // timeout makes the revocation fail; reading goes on.
    sqlite3* writer = nullptr;
    if (test.before == Before::WriterHolds) {
      ASSERT_EQ(sqlite3_open(dir_.file("kova.sqlite3").c_str(), &writer), SQLITE_OK);
      // BEGIN IMMEDIATE takes the write lock at once, whereas a plain BEGIN would wait for the
      // first write and leave the store free.
      ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    Show revoking = act(decision, "Отозвать");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The final line differs from case to case, so the loop waits for the progress line to go. The
    // deadline must exceed the store's busy timeout, because the busy case answers only after that
    // has passed.
    while (revoking.view.line.text == "Отзываю разрешение." &&
           std::chrono::steady_clock::now() < deadline) {
      if (auto next = settle()) revoking = *next;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The lock has to be given up before the revocation at the end of the case, which writes to
    // the same file. In the other cases no second connection was opened.
    if (writer != nullptr) {
      sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(writer);
    }
    EXPECT_EQ(revoking.view.line.text, test.line);
    EXPECT_EQ(revoking.view.kind, wire::NodeView::Kind::List);
    EXPECT_EQ(revoking.view.rows.size(), test.rows);
    // The failed revocation left the grant in force. With the lock gone the store takes it, so the
    // case leaves no live grant behind.
    if (test.before == Before::WriterHolds) {
      ASSERT_TRUE(
          node_->host().store()->revoke_context_grant(grant.grant_id(), c::wall_clock_now()));
    }
  }
}

// A revocation names its grant, not a row: once the list read again holds
// the grant at another row it is still that grant that goes; while one
// revocation is awaited a second is stale, and so is one of a grant the
// list no longer holds.
TEST_F(PermissionPlaceTest, ARevocationRevokesTheGrantItNamesOneAtATime) {
  const c::Timestamp now = c::wall_clock_now();
  // Each grant lasts 600 seconds from its own time of issue: one issued 10 seconds ago has 590
  // left. The different ages fix the order of the rows, oldest first.
  const auto window_grant = [&](std::string_view application, std::int64_t issued_ago) {
    const auto window = cx::ObservationSource{*c::machine::WindowRef::try_new(
        *c::machine::ApplicationName::try_new(std::string(application)), 4242, 7, "win-7")};
    return *cx::ContextGrant::try_new(
        c::Uuid::new_v4(), cx::ContextConsumer{cx::Interactive{c::Uuid::new_v4()}}, window,
        cx::DataKind::VisibleText, cx::ContextPurpose::ReadSummary,
        cx::ContextDestination::LocalOnly, 4096,
        *c::Timestamp::from_parts(now.seconds() - issued_ago, 0),
        *c::Timestamp::from_parts(now.seconds() - issued_ago + 600, 0));
  };
  const cx::ContextGrant telegram = window_grant("Telegram", 20);
  const cx::ContextGrant slack = window_grant("Slack", 10);
  ASSERT_TRUE(node_->host().store()->insert_context_grant(telegram));
  ASSERT_TRUE(node_->host().store()->insert_context_grant(slack));
  ASSERT_TRUE(node_->open_palette_entry({.kind = session::PaletteKind::SourcePermissions}));
  // Opens the decision for Slack while it is the second of two rows; the list is then read again
  // underneath it.
  const Show decision = act(act(settled(), "Slack"), "Отозвать");
  EXPECT_EQ(decision.view.kind, wire::NodeView::Kind::Decision);

  // A grant issued before both comes first in the list read again.
  const cx::ContextGrant firefox = window_grant("Firefox", 30);
  ASSERT_TRUE(node_->host().store()->insert_context_grant(firefox));
  ASSERT_TRUE(
      node_->dispatch_session_action(ps::permission_step(ps::PermissionStep::Arg::Refresh)));
  const Show relisted = settled();
  // By age the rows are now Firefox at 30 seconds, Telegram at 20 and Slack at 10, so Slack has
  // moved from index 1 to 2. A revocation by the old row would have hit Telegram.
  ASSERT_EQ(relisted.view.rows.size(), 3u);
  EXPECT_EQ(relisted.view.rows[2].title, "Slack");

  const Answer stale = std::unexpected(wire::Refusal::Stale);
  // An id the list doesn't hold is refused without counting as the awaited revocation, or the next
  // step would be refused as well.
  EXPECT_EQ(node_->dispatch_session_action(ps::revoke_grant_step(c::Uuid::new_v4())), stale);
  // The order of these three matters: the first starts the revocation, and the two after it are
  // sent before any answer has been settled, so both another grant and the same one again are
  // stale.
  ASSERT_TRUE(node_->dispatch_session_action(ps::revoke_grant_step(slack.grant_id())));
  EXPECT_EQ(node_->dispatch_session_action(ps::revoke_grant_step(telegram.grant_id())), stale);
  EXPECT_EQ(node_->dispatch_session_action(ps::revoke_grant_step(slack.grant_id())), stale);

  Show revoked = settled();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (revoked.view.line.text != "Разрешение отозвано." &&
         std::chrono::steady_clock::now() < deadline) {
    if (auto next = settle()) revoked = *next;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(revoked.view.line.text, "Разрешение отозвано.");
  std::vector<std::string> left;
  for (const types::Row& row : revoked.view.rows) left.push_back(row.title);
  EXPECT_EQ(left, (std::vector<std::string>{"Firefox", "Telegram"}));
  // Looks in the store and not only at the rows, since a grant missing from the list could also
  // have been left out by mistake. Only Slack may have a time of revocation.
  for (const auto& [grant, revoked_now] :
       {std::pair{firefox, false}, std::pair{telegram, false}, std::pair{slack, true}}) {
    const auto stored = *node_->host().store()->context_grant(grant.grant_id());
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->revoked_at().has_value(), revoked_now) << ps::source_label(grant.source());
  }
  // Gone from the list, the grant is not revoked from here again.
  EXPECT_EQ(node_->dispatch_session_action(ps::revoke_grant_step(slack.grant_id())), stale);
}

TEST_F(PermissionPlaceTest, AnUnreadableGrantSaysThePermissionsCouldNotBeRead) {
  const c::Timestamp now = c::wall_clock_now();
  ASSERT_TRUE(ps::web_search::issue_search(*node_->host().store(), "погода", true, now));
  // Overwrites the consumer of the stored search grant with an empty JSON object, which can't be
  // read back as a consumer, while the row itself stays in the table.
  ASSERT_TRUE(node_->host().store()->with_connection([](sql::Connection& db) {
    auto update = db.prepare("UPDATE context_grants SET consumer_json = '{}'");
    return update && update->step();
  }));
  ASSERT_TRUE(node_->open_palette_entry({.kind = session::PaletteKind::SourcePermissions}));
  const Show failed = settled();
  // One unreadable grant makes the whole read fail with an Offline mark. A list without that
  // grant, or the line for no grants, would hide a permission that may still be in force.
  EXPECT_EQ(failed.view.line,
            (wire::Line{"Не удалось прочитать разрешения.", wire::Mark::Offline}));
}

}  // namespace permission_place_test
}  // namespace kova::node_host::testing
