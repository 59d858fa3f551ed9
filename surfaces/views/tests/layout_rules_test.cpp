// The size layouts' plain rules: the screen layout's arrangement, the rest
// layout's group under the orb, the reply layout's typed keys, what an object
// view shows at each size, and how row lists are cut and rows drawn.
#include "kova/views/layout_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/views/display_text.h"

namespace kova::views {
namespace layout_rules_test {

using Kind = wire::NodeView::Kind;
using wire::Size;

// The row is value-initialised, so everything but the title is empty and a case sees just what it
// sets itself.
types::Row row(std::string title) {
  types::Row r{};
  r.title = std::move(title);
  return r;
}

wire::NodeView screen(Kind kind, bool column, std::optional<types::Body> body = std::nullopt) {
  wire::NodeView view;
  view.kind = kind;
  // The column has one row, so it is never empty here; columns without rows are covered by the
  // object view's test.
  if (column) view.column = wire::Column{"Ещё", {row("a")}};
  view.body = std::move(body);
  return view;
}

// The week and the month hold no days or events, so a result that differs between bodies can rest
// only on which kind the body is.
const types::Body kWeek{types::Week{}};
const types::Body kMonth{types::Month{}};
const types::Body kText{std::string("t")};

TEST(ScreenLayout, SplitsForAColumnBesideAnObjectOrForAGrid) {
  struct Case {
    const char* name;
    std::optional<wire::NodeView> screen;
    // Expected values are given by position, and several neighbours are bools. Reordering the
    // struct's fields would still compile but change what each case claims. The same goes for the
    // other tables below.
    ScreenArrangement expected;
  };
  // A week or a month splits the screen with or without a column, while a plain body splits it
  // only for an object with a column, which also gets the 600. The third value tells whether the
  // column shows: an answer with a week drops its column and gets the same result as one with a
  // month and no column, while a list with a week keeps it.
  const Case cases[] = {
      {"no screen", std::nullopt, {}},
      {"list with a column", screen(Kind::List, true, kText), {}},
      {"answer with a column", screen(Kind::Answer, true), {}},
      {"object without a column", screen(Kind::Object, false, kText), {}},
      {"object with a column", screen(Kind::Object, true), {false, true, true, 600, false, 56}},
      {"answer with a month",
       screen(Kind::Answer, false, kMonth),
       {true, true, false, std::nullopt, true, 0}},
      {"answer with a column and a week",
       screen(Kind::Answer, true, kWeek),
       {true, true, false, std::nullopt, true, 0}},
      {"list with a column and a week",
       screen(Kind::List, true, kWeek),
       {true, true, true, std::nullopt, false, 56}},
      {"list with a month, no column",
       screen(Kind::List, false, kMonth),
       {true, true, false, std::nullopt, false, 56}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(screen_arrangement(c.screen), c.expected);
  }
}

// The fallback is for a missing name, not an empty one: a screen whose name is set to an empty
// string gets an empty title.
TEST(ScreenLayout, BarTitleIsTheNameOrTheConversation) {
  wire::NodeView named;
  named.name = "Задачи";
  wire::NodeView empty_name;
  empty_name.name = "";
  EXPECT_EQ(bar_title(std::nullopt), "Разговор");
  EXPECT_EQ(bar_title(wire::NodeView{}), "Разговор");
  EXPECT_EQ(bar_title(named), "Задачи");
  EXPECT_EQ(bar_title(empty_name), "");
}

surface_session::FeedTurn turn(std::uint64_t id, bool working, bool receipt) {
  surface_session::FeedTurn t;
  t.id = id;
  t.working = working;
  if (receipt) t.receipt = wire::Receipt{wire::Tone::Created, "Задача создана", "Купить хлеб"};
  return t;
}

// The first expected flag is the stage and the second the receipt; no case sets both, because a
// working turn other than the current one takes the place of the receipt.
TEST(RestLayout, ShowsTheStageOfAnotherWorkingTurnElseTheSpeechAndItsReceipt) {
  struct Case {
    const char* name;
    std::vector<surface_session::FeedTurn> feed;
    // The key can be made from a bare number or from a number and a run. A bare 2 matches turn 2
    // of the feed, while 2 in "run-2" does not, so numbers repeated across runs aren't mixed up.
    surface_session::TurnKey current;
    RestGroup expected;
  };
  // Differs from the done turn with a receipt in the closed flag alone, so the empty group
  // expected for it comes from that flag even though its number is the current one.
  surface_session::FeedTurn gone_back = turn(2, false, true);
  gone_back.closed = true;
  // In the second case turn 1 is current and has a receipt, yet the result is {true, false}: the
  // newer turn 2 is still working, so its stage shows and the receipt of turn 1 does not.
  const Case cases[] = {
      {"empty feed", {}, 0, {}},
      {"working, another turn", {turn(1, false, true), turn(2, true, false)}, 1, {true, false}},
      {"working, the current turn, with a receipt", {turn(2, true, true)}, 2, {false, true}},
      {"done, the current turn, with a receipt", {turn(2, false, true)}, 2, {false, true}},
      {"done, the current turn, no receipt", {turn(2, false, false)}, 2, {}},
      {"done, another turn, with a receipt", {turn(2, false, true)}, 3, {}},
      {"done, the current turn gone back from, with a receipt", {gone_back}, 2, {}},
      {"done, the current number in another run", {turn(2, false, true)}, {2, "run-2"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rest_group(c.feed, c.current), c.expected);
  }
}

TEST(ReplyLayout, TakesPrintableKeysWithoutControlOrCommand) {
  struct Case {
    const char* name;
    QString text;
    Qt::KeyboardModifiers modifiers;
    bool taken;
  };
  // The whole text has to pass: a single format character between two letters refuses all of it,
  // while a combining accent is accepted. The emoji takes two QChars, so the check must go by code
  // points, as neither half is printable alone. Shift and Alt are let through because they type
  // characters. Qt swaps Control and Command on macOS by default, so both modifiers are refused.
  const Case cases[] = {
      {"letter", QStringLiteral("п"), Qt::NoModifier, true},
      {"shifted letter", QStringLiteral("П"), Qt::ShiftModifier, true},
      {"alt letter", QStringLiteral("å"), Qt::AltModifier, true},
      {"several scalars", QStringLiteral("e\u0301"), Qt::NoModifier, true},
      {"emoji beyond the first plane", QStringLiteral("\U0001F600"), Qt::NoModifier, true},
      {"control held", QStringLiteral("c"), Qt::ControlModifier, false},
      {"command held", QStringLiteral("c"), Qt::MetaModifier, false},
      {"empty", QString(), Qt::NoModifier, false},
      {"return", QStringLiteral("\r"), Qt::NoModifier, false},
      {"tab", QStringLiteral("\t"), Qt::NoModifier, false},
      {"escape", QStringLiteral("\x1b"), Qt::NoModifier, false},
      {"delete", QStringLiteral("\x7f"), Qt::NoModifier, false},
      {"format character inside", QStringLiteral("a\u200Db"), Qt::NoModifier, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reply_takes_key(c.text, c.modifiers), c.taken);
  }
}

TEST(Feed, ComposesATurnByItsPlaceAndState) {
  wire::NodeView tasks;
  tasks.name = "Задачи";
  wire::NodeView caption_only;
  caption_only.caption = "c";
  // Every turn starts with id 4 and something said, and the callback changes the rest. In the
  // table below, current 4 therefore means this turn and 9 means some other.
  const auto make = [](auto change) {
    surface_session::FeedTurn t;
    t.id = 4;
    t.said = "покажи задачи";
    change(t);
    return t;
  };
  const surface_session::FeedTurn plain = make([](surface_session::FeedTurn&) {});
  const surface_session::FeedTurn working =
      make([](surface_session::FeedTurn& t) { t.working = true; });
  const surface_session::FeedTurn done = make([](surface_session::FeedTurn& t) {
    t.took = 2.5;
    t.line = wire::Line{"Готово.", wire::Mark::Done};
  });
  // Has a time and a done line like the turn above, but is closed. With the same key, that turn
  // gets the live reply and this one keeps its own line.
  const surface_session::FeedTurn gone_back = make([](surface_session::FeedTurn& t) {
    t.took = 2.5;
    t.line = wire::Line{"Запомнил", wire::Mark::Done};
    t.closed = true;
  });
  // A time without a line: the footer still shows, but there is nothing to listen to again.
  const surface_session::FeedTurn done_silent =
      make([](surface_session::FeedTurn& t) { t.took = 2.5; });
  // Even a hundredth of a second counts as a time, so the footer must depend on the time being
  // present and not on its length.
  const surface_session::FeedTurn done_at_once = make([](surface_session::FeedTurn& t) {
    t.took = 0.01;
    t.line = wire::Line{"Готово", wire::Mark::Done};
    t.closed = true;
  });
  const surface_session::FeedTurn shown =
      make([&](surface_session::FeedTurn& t) { t.screen = tasks; });
  // This screen has a caption and no name, and it must not count as an object, so no part beyond
  // the bubble is expected.
  const surface_session::FeedTurn no_object =
      make([&](surface_session::FeedTurn& t) { t.screen = caption_only; });
  const surface_session::FeedTurn with_receipt = make([](surface_session::FeedTurn& t) {
    t.receipt = wire::Receipt{wire::Tone::Created, "Задача создана", "Купить хлеб"};
  });

  using R = TurnParts::Reply;
  // Starts from the bubble, which every turn in the table has because each one has said something.
  // A case then lists just what differs from the defaults.
  const auto parts = [](auto change) {
    TurnParts p;
    p.bubble = true;
    change(p);
    return p;
  };
  struct Case {
    const char* name;
    // A reference, so the turns above must stay alive as named variables while the table is used;
    // a temporary in a case would dangle after the table is built.
    const surface_session::FeedTurn& turn;
    bool last;
    Size size;
    surface_session::TurnKey current;
    std::optional<wire::NodeView> screen;
    TurnParts expected;
  };
  // The stage needs a turn that is both working and newest. The reply is live when the turn is
  // newest, current and not closed, and otherwise falls back to the turn's line. The footer
  // follows the time, and listen again also needs a line and the newest place.
  const Case cases[] = {
      {"older plain turn", plain, false, Size::Screen, 9, {}, parts([](TurnParts&) {})},
      {"working and newest: stage", working, true, Size::Screen, 9, {}, parts([](TurnParts& p) {
         p.stage = true;
       })},
      {"working, not newest: no stage", working, false, Size::Screen, 9, {}, parts([](TurnParts&) {
       })},
      {"newest and current: live reply over the line",
       done,
       true,
       Size::Reply,
       4,
       {},
       parts([](TurnParts& p) {
         p.reply = R::Live;
         p.footer = p.listen_again = true;
       })},
      {"newest and current, gone back from: its own line stays",
       gone_back,
       true,
       Size::Reply,
       4,
       {},
       parts([](TurnParts& p) {
         p.reply = R::Line;
         p.footer = p.listen_again = true;
       })},
      {"newest, the current number of another run: the line",
       done,
       true,
       Size::Reply,
       {4, "run-2"},
       {},
       parts([](TurnParts& p) {
         // The number matches but the run doesn't, so the turn isn't current and shows its stored
         // line.
         p.reply = R::Line;
         p.footer = p.listen_again = true;
       })},
      {"newest, not current: the line and listen again",
       done,
       true,
       Size::Reply,
       9,
       {},
       parts([](TurnParts& p) {
         p.reply = R::Line;
         p.footer = p.listen_again = true;
       })},
      {"older: the line, footer without listen again",
       done,
       false,
       Size::Reply,
       9,
       {},
       parts([](TurnParts& p) {
         p.reply = R::Line;
         // An older turn keeps its time but loses listen again, which belongs to the newest turn.
         p.footer = true;
       })},
      {"done at once: its time and listen again",
       done_at_once,
       true,
       Size::Reply,
       9,
       {},
       parts([](TurnParts& p) {
         p.reply = R::Line;
         p.footer = p.listen_again = true;
       })},
      {"older, done at once: its time",
       done_at_once,
       false,
       Size::Reply,
       9,
       {},
       parts([](TurnParts& p) {
         p.reply = R::Line;
         p.footer = true;
       })},
      {"empty line: no listen again",
       done_silent,
       true,
       Size::Reply,
       9,
       {},
       parts([](TurnParts& p) { p.footer = true; })},
      {"newest object named like the current screen", shown, true, Size::Screen, 9, tasks,
       parts([](TurnParts& p) {
         p.object = p.object_live = true;
         p.object_size = Size::Screen;
         // The name is dropped when the newest object is at screen size and the current screen has
         // the same name. At rest, or on an older turn, the same object keeps its name.
         p.object_named = false;
       })},
      {"newest object at rest keeps its name", shown, true, Size::Rest, 9, tasks,
       parts([](TurnParts& p) {
         p.object = p.object_live = true;
         p.object_size = Size::Rest;
       })},
      {"newest object, no current screen", shown, true, Size::Reply, 9, {}, parts([](TurnParts& p) {
         p.object = p.object_live = true;
         // The newest object takes the size of the surface. An older one stays at reply size even
         // on the full screen, as the case after this one expects.
         p.object_size = Size::Reply;
       })},
      {"older object at reply size, named", shown, false, Size::Screen, 9, tasks,
       parts([](TurnParts& p) { p.object = true; })},
      {"a screen without an object", no_object, true, Size::Screen, 9, {}, parts([](TurnParts&) {
       })},
      {"receipt, live on the newest",
       with_receipt,
       true,
       Size::Reply,
       9,
       {},
       parts([](TurnParts& p) { p.receipt = p.receipt_live = true; })},
      {"receipt, still on an older turn",
       with_receipt,
       false,
       Size::Reply,
       9,
       {},
       parts([](TurnParts& p) { p.receipt = true; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(turn_parts(c.turn, c.last, c.size, c.current, c.screen), c.expected);
  }
  // Checked outside the table because the expected parts there always start with a bubble. Without
  // anything said, there is none.
  surface_session::FeedTurn silent = plain;
  silent.said.reset();
  EXPECT_FALSE(turn_parts(silent, false, Size::Reply, 9, {}).bubble);
}

TEST(Feed, ReceiptRowsOpenAndUndoOnlyWhileLive) {
  // The result is dereferenced at once, so the id must be one that try_from accepts.
  const auto open = *types::ActionId::try_from("task.open");
  const auto undo = *types::ActionId::try_from("task.undo");
  const wire::Receipt full{
      wire::Tone::Created, "Задача создана", "Купить хлеб", "сегодня", open, undo};
  // Stops before the meta and both actions, so its detail has no separator and it offers nothing
  // to open or undo even while live.
  const wire::Receipt bare{wire::Tone::Removed, "Задача удалена", "Купить хлеб"};
  struct Case {
    const char* name;
    wire::Receipt receipt;
    bool live;
    ReceiptLook expected;
  };
  // The first value marks a removal, the next two are open and undo, and the last is the joined
  // text. An older turn loses both actions but keeps its text.
  const Case cases[] = {
      {"live, everything", full, true, {false, true, true, "Купить хлеб · сегодня"}},
      {"older turn", full, false, {false, false, false, "Купить хлеб · сегодня"}},
      {"removed, no meta", bare, true, {true, false, false, "Купить хлеб"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(receipt_look(c.receipt, c.live), c.expected);
  }
}

TEST(ObjectView, ShortensAtReplySizeAndShowsThePairingCodeOnTheDevicesScreen) {
  wire::NodeView full;
  full.kind = Kind::Object;
  full.art = "taskList";
  full.caption = "c";
  full.name = "n";
  // Five facts, so the cut to three at reply size can be seen.
  full.facts = {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}};
  full.rows = {row("r")};
  full.column = wire::Column{"Ещё", {row("x")}};
  full.body = kText;
  // The views below are copies that each change one or two things. The devices views grow out of
  // this one, so they have no rows unless a case puts them back.
  wire::NodeView no_rows = full;
  no_rows.rows.clear();
  wire::NodeView week_rows = full;
  week_rows.body = kWeek;
  wire::NodeView empty_column = full;
  empty_column.column->rows.clear();
  wire::NodeView devices = no_rows;
  devices.kind = Kind::List;
  // The pairing code depends on both this name and the list kind; the object copy below keeps the
  // name and must not show the code.
  devices.name = "Устройства";
  wire::NodeView devices_object = devices;
  devices_object.kind = Kind::Object;
  wire::NodeView devices_rows = devices;
  devices_rows.rows = {row("r")};
  // The two states differ in the code alone. Without it, the devices screen keeps its ordinary
  // body.
  const wire::DeviceState with_code{wire::DeviceState::Status::Waiting, "l", "123", {}, {}};
  const wire::DeviceState without_code{wire::DeviceState::Status::Waiting, "l", {}, {}, {}};

  using P = ObjectParts;
  struct Case {
    const char* name;
    const wire::NodeView& view;
    Size size;
    bool with_column, named;
    std::optional<wire::DeviceState> devices;
    ObjectParts expected;
  };
  // At reply size the facts go from 5 to 3 and the row limit becomes 3, even for a view without
  // rows. Art and body give way there only when rows are shown. The pairing code, the last value,
  // takes the place of the body. It also needs the screen without rows: the devices list with rows
  // at reply size gets neither code nor body.
  const Case cases[] = {
      {"screen shows all",
       full,
       Size::Screen,
       true,
       true,
       {},
       P{true, true, true, true, 5, true, std::nullopt, true, true, false}},
      {"rest shows all with the smaller name",
       full,
       Size::Rest,
       true,
       true,
       {},
       P{true, true, true, false, 5, true, std::nullopt, true, true, false}},
      {"reply with rows shortens",
       full,
       Size::Reply,
       true,
       true,
       {},
       P{false, true, true, false, 3, true, 3, true, false, false}},
      {"reply without rows keeps art and body",
       no_rows,
       Size::Reply,
       false,
       false,
       {},
       P{true, true, false, false, 3, false, 3, false, true, false}},
      {"a week hides the rows, not the column",
       week_rows,
       Size::Screen,
       true,
       true,
       {},
       P{true, true, true, true, 5, false, std::nullopt, true, true, false}},
      {"a column without rows",
       empty_column,
       Size::Screen,
       true,
       true,
       {},
       P{true, true, true, true, 5, true, std::nullopt, false, true, false}},
      {"devices with a code", devices, Size::Screen, false, true, with_code,
       P{true, true, true, true, 5, false, std::nullopt, false, false, true}},
      {"devices without a code", devices, Size::Screen, false, true, without_code,
       P{true, true, true, true, 5, false, std::nullopt, false, true, false}},
      {"devices without a state",
       devices,
       Size::Screen,
       false,
       true,
       {},
       P{true, true, true, true, 5, false, std::nullopt, false, true, false}},
      {"devices name on an object", devices_object, Size::Screen, false, true, with_code,
       P{true, true, true, true, 5, false, std::nullopt, false, true, false}},
      {"devices with rows at reply", devices_rows, Size::Reply, false, true, with_code,
       P{false, true, true, false, 3, true, 3, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(object_parts(c.view, c.size, c.with_column, c.named, c.devices), c.expected);
  }
}

TEST(Rows, CutToTheLimitAndOfferTheRestOnlyWithAMoreAction) {
  struct Case {
    const char* name;
    std::size_t count;
    std::optional<std::size_t> limit;
    bool more;
    RowsShown expected;
  };
  // The first number is the smaller of count and limit, and the rest is offered when something was
  // cut and there is an action for it. Five rows with limit 3 give {3, true}, with limit 5 {5,
  // false}. Limit 0 still offers the rest of two rows, but offers nothing when there are none.
  const Case cases[] = {
      {"five, limit 3, more", 5, 3, true, {3, true}},
      {"five, limit 3, no more", 5, 3, false, {3, false}},
      {"five, limit 5, more", 5, 5, true, {5, false}},
      {"five, no limit, more", 5, std::nullopt, true, {5, false}},
      {"limit 0 with rows, more", 2, 0, true, {0, true}},
      {"none, limit 0, more", 0, 0, true, {0, false}},
      {"two, limit 3, more", 2, 3, true, {2, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rows_shown(c.count, c.limit, c.more), c.expected);
  }
}

TEST(Rows, DrawTheirLeadingAndTrailingPartsAndClickByTheirActions) {
  const auto open = *types::ActionId::try_from("task.open");
  // A check carries the action that reverses its state: a done one leads to undone and an open one
  // to done.
  const types::Check done{true, *types::ActionId::try_from("task.undone")};
  const types::Check not_done{false, *types::ActionId::try_from("task.done")};
  const types::RowStatus status{types::StatusKind::Granted, "есть"};
  const auto with = [](auto change) {
    types::Row r = row("r");
    change(r);
    return r;
  };
  using L = RowLook::Leading;
  using T = RowLook::Trailing;
  struct Case {
    const char* name;
    types::Row row;
    RowLook expected;
  };
  // After the two enums come four flags. The first is set for a row that opens and has no check,
  // the second for a done check, the third for any row that opens, the last for the selected mark.
  // A check therefore turns off the first flag but leaves the third on.
  const Case cases[] = {
      {"plain", row("r"), {}},
      {"opens",
       with([&](types::Row& r) { r.open = open; }),
       {L::None, T::None, true, false, true, false}},
      {"opens with a check",
       with([&](types::Row& r) {
         r.open = open;
         r.check = not_done;
       }),
       {L::Check, T::None, false, false, true, false}},
      {"check without open, done",
       with([&](types::Row& r) { r.check = done; }),
       {L::Check, T::None, false, true, false, false}},
      {"check wins over the new mark",
       with([&](types::Row& r) {
         // All three candidates for the leading place are set at once, so the case proves the
         // order: the check comes before the new mark, and the next case puts the new mark before
         // the icon.
         r.check = not_done;
         r.mark = types::RowMark::New;
         r.icon = types::IconName::Bell;
       }),
       {L::Check, T::None, false, false, false, false}},
      {"new mark wins over the icon",
       with([&](types::Row& r) {
         r.mark = types::RowMark::New;
         r.icon = types::IconName::Bell;
       }),
       {L::NewDot, T::None, false, false, false, false}},
      {"icon",
       with([&](types::Row& r) { r.icon = types::IconName::Bell; }),
       {L::Icon, T::None, false, false, false, false}},
      {"an icon word without a picture",
       with([&](types::Row& r) { r.icon = types::IconWord::other("rocket"); }),
       {L::None, T::None, false, false, false, false}},
      {"selected",
       with([&](types::Row& r) { r.mark = types::RowMark::Selected; }),
       {L::None, T::None, false, false, false, true}},
      {"status wins over meta",
       with([&](types::Row& r) {
         // Both are set on purpose: the trailing place holds one thing, and the meta shows only
         // when there is no status.
         r.status = status;
         r.meta = "10:00";
       }),
       {L::None, T::Status, false, false, false, false}},
      {"meta",
       with([&](types::Row& r) { r.meta = "10:00"; }),
       {L::None, T::Meta, false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(row_look(c.row), c.expected);
  }
}

}  // namespace layout_rules_test
}  // namespace kova::views
