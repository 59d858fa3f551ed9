// Applying the node's messages: the sequence rule, requests in flight,
// refusals, screens, sizes and the feed.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "kova/surface_session/session.h"
#include "session_fakes.h"

namespace kova::surface_session {
namespace session_messages_test {

using namespace std::chrono_literals;
using fakes::Rig;
using fakes::view;
using wire::Event;
using wire::Incoming;
using wire::NodeMessage;
using Kind = wire::NodeView::Kind;

Incoming stream(std::uint64_t seq, std::string text) {
  return Rig::event(seq, Event{Event::Stream{std::move(text)}});
}
Incoming working(std::uint64_t seq, bool active, std::uint64_t turn,
                 std::optional<std::string> stage = std::nullopt) {
  return Rig::event(seq, Event{Event::Working{active, turn, "слова", std::move(stage)}});
}
Incoming refused(std::uint64_t id, wire::Refusal reason) {
  return Incoming{NodeMessage{NodeMessage::Refused{id, reason}}};
}
Incoming accepted(std::uint64_t id) {
  return Incoming{NodeMessage{NodeMessage::Accepted{id}}};
}

struct Live : ::testing::Test {
  Rig rig;
  void SetUp() override { rig.live(); }
  void receive(const Incoming& m) { rig.session.receive(m); }
};

TEST_F(Live, EventsAreAppliedOnceAndAGapClearsTheStreamedText) {
  receive(stream(5, "a"));
  ASSERT_EQ(rig.session.last_seq(), 5u);
  receive(stream(5, "b"));  // repeated: dropped
  EXPECT_EQ(rig.session.streaming(), "a");
  receive(stream(6, "c"));
  EXPECT_EQ(rig.session.streaming(), "ac");
  receive(stream(9, "d"));  // 7 and 8 missed
  EXPECT_EQ(rig.session.streaming(), "d");
  EXPECT_EQ(rig.session.last_seq(), 9u);
  // An event of a kind this app does not read still counts.
  receive(Incoming{Incoming::UnknownEvent{12}});
  EXPECT_EQ(rig.session.last_seq(), 12u);
  EXPECT_EQ(rig.session.streaming(), "");
  receive(Incoming{Incoming::Unknown{}});
  receive(Incoming{fakes::welcome("other")});
  EXPECT_EQ(rig.session.last_seq(), 12u);
  EXPECT_EQ(rig.session.run(), "run-1");
}

TEST_F(Live, AcceptanceAndRefusalsSettleRequestsInFlight) {
  struct Case {
    const char* name;
    std::string typed_after;  // what the user typed after sending
    Incoming answer;          // for request 3, the typed one, or 9, another
    std::string input;        // afterwards
    bool pending;
    bool busy;
    bool closed;
    Presence presence;
  };
  const Case cases[] = {
      {"accepted, field unchanged", "", accepted(3), "", false, false, false, Presence::Live},
      {"accepted, more typed", " и молоко", accepted(3), "хлеб и молоко", false, false, false,
       Presence::Live},
      {"accepted, another request", "", accepted(9), "хлеб", true, false, false, Presence::Live},
      {"busy", "", refused(3, wire::Refusal::Busy), "хлеб", false, true, false, Presence::Live},
      {"busy, another request", "", refused(9, wire::Refusal::Busy), "хлеб", true, true, false,
       Presence::Live},
      {"stale", "", refused(3, wire::Refusal::Stale), "хлеб", true, false, false, Presence::Live},
      {"unauthorized", "", refused(3, wire::Refusal::Unauthorized), "хлеб", true, false, true,
       Presence::Live},
      {"closed", "", refused(3, wire::Refusal::Closed), "хлеб", true, false, true, Presence::Live},
      {"protocol, request 0", "", refused(0, wire::Refusal::Protocol), "хлеб", true, false, true,
       Presence::Update},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.live();
    r.session.set_input("хлеб");
    r.session.submit();
    ASSERT_EQ(r.session.pending_input(), (PendingInput{3, "хлеб"}));
    r.session.set_input("хлеб" + c.typed_after);
    r.session.receive(c.answer);
    EXPECT_EQ(r.session.input(), c.input);
    EXPECT_EQ(r.session.pending_input().has_value(), c.pending);
    EXPECT_EQ(r.session.busy(), c.busy);
    EXPECT_EQ(r.link().closed, c.closed);
    EXPECT_EQ(r.session.presence(), c.presence);
  }
}

TEST_F(Live, AShownViewClearsBusyAndAnAckKeepsTheScreen) {
  receive(refused(9, wire::Refusal::Busy));
  ASSERT_TRUE(rig.session.busy());
  rig.session.draft("title", "хлеб");
  receive(Rig::show(1, view(Kind::Answer, "Ответ", "Задачи"), 4, wire::Size::Reply, "что?"));
  EXPECT_FALSE(rig.session.busy());
  EXPECT_EQ(rig.session.turn(), 4u);
  ASSERT_TRUE(rig.session.screen());
  EXPECT_EQ(rig.session.screen()->name, "Задачи");
  EXPECT_TRUE(rig.session.drafts().empty());
  EXPECT_EQ(rig.session.version(), 1u);

  // An ack in the same turn: line and actions change, screen, streamed text and drafts stay.
  receive(stream(2, "кусок"));
  rig.session.draft("title", "молоко");
  wire::NodeView ack = view(Kind::Ack, "Готово");
  ack.actions = {wire::Action{*types::ActionId::try_from("undo"), "Отменить", wire::Role::Quiet}};
  receive(Rig::show(3, ack, 4, wire::Size::Screen));
  EXPECT_EQ(rig.session.line().text, "Готово");
  EXPECT_EQ(rig.session.actions(), ack.actions);
  EXPECT_EQ(rig.session.screen()->name, "Задачи");
  EXPECT_EQ(rig.session.streaming(), "кусок");
  EXPECT_EQ(rig.session.drafts().size(), 1u);
  EXPECT_EQ(rig.session.size(), wire::Size::Reply);  // an ack never resizes
  ASSERT_EQ(rig.session.feed().size(), 1u);
  EXPECT_EQ(rig.session.feed()[0].line.text, "Готово");
  EXPECT_EQ(rig.session.feed()[0].screen->name, "Задачи");

  // An ack opening a new turn leaves no screen; the feed turn takes the old name as `from`.
  receive(Rig::show(4, view(Kind::Ack, "Ок"), 5));
  EXPECT_FALSE(rig.session.screen());
  ASSERT_EQ(rig.session.feed().size(), 2u);
  EXPECT_EQ(rig.session.feed()[1].from, "Задачи");
  EXPECT_FALSE(rig.session.feed()[1].screen);
}

TEST(SessionSize, AScreenMovesTheSizeByItsNeedButNeverShrinksFromScreen) {
  struct Case {
    wire::Size current;
    Kind kind;
    wire::Size needed;
    wire::Size expected;
  };
  const Case cases[] = {
      {wire::Size::Rest, Kind::Object, wire::Size::Screen, wire::Size::Screen},
      {wire::Size::Screen, Kind::Answer, wire::Size::Rest, wire::Size::Screen},
      {wire::Size::Reply, Kind::Answer, wire::Size::Rest, wire::Size::Rest},
      {wire::Size::Reply, Kind::Ack, wire::Size::Screen, wire::Size::Reply},
      {wire::Size::Rest, Kind::Answer, wire::Size::Reply, wire::Size::Reply},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(next_size(c.current, view(c.kind), c.needed), c.expected);
  }
}

TEST(SessionSize, SettleOnlyLowersAndExpandAndBackSetTheSize) {
  Rig rig;
  rig.session.expand();
  rig.session.settle(wire::Size::Reply);
  EXPECT_EQ(rig.session.size(), wire::Size::Reply);
  rig.session.settle(wire::Size::Screen);
  EXPECT_EQ(rig.session.size(), wire::Size::Reply);
  rig.session.back();  // with no link it still shrinks
  EXPECT_EQ(rig.session.size(), wire::Size::Rest);
  rig.session.settle(wire::Size::Reply);
  EXPECT_EQ(rig.session.size(), wire::Size::Rest);
}

TEST_F(Live, WorkingTurnsAccumulateTheirTimeInTheFeed) {
  receive(working(1, true, 7, "думаю"));
  ASSERT_EQ(rig.session.feed().size(), 1u);
  EXPECT_TRUE(rig.session.working());
  EXPECT_EQ(rig.session.feed()[0].said, "слова");
  EXPECT_EQ(rig.session.feed()[0].stage, "думаю");
  rig.scheduler.advance(3s);
  receive(working(2, false, 7));
  EXPECT_EQ(rig.session.feed()[0].took, 3.0);
  EXPECT_FALSE(rig.session.feed()[0].began);
  receive(working(3, true, 7, "ищу"));
  rig.scheduler.advance(2s);
  receive(working(4, true, 7, "пишу"));  // still working: only the stage
  rig.scheduler.advance(500ms);
  receive(working(5, false, 7));
  EXPECT_EQ(rig.session.feed()[0].took, 5.5);
  EXPECT_EQ(rig.session.feed()[0].stage, "пишу");

  // Inactive for an unknown turn, or active for turn 0: only the flag.
  receive(working(6, true, 0));
  receive(working(7, false, 99));
  EXPECT_EQ(rig.session.feed().size(), 1u);
  EXPECT_FALSE(rig.session.working());
}

TEST_F(Live, GoingBackLeavesTheTurnsAnswerAndActionsInTheFeed) {
  wire::NodeView saved = view(Kind::Ack, "Запомнил");
  saved.actions = {wire::Action{*types::ActionId::try_from("memory"), "Память", wire::Role::Quiet}};
  receive(Rig::show(1, saved, 4, wire::Size::Reply, "запомни ключи у соседа"));
  rig.session.back();
  ASSERT_EQ(rig.link().requests().back(), (wire::Request{wire::Request::Back{}}));
  // The daemon accepts "back" and answers it in the same turn: the live line
  // shows it, the turn in the feed keeps what it said.
  receive(accepted(rig.link().sent.back().id));
  receive(Rig::show(2, view(Kind::Answer, "Я здесь. Готов помочь."), 4));
  EXPECT_EQ(rig.session.line().text, "Я здесь. Готов помочь.");
  EXPECT_EQ(rig.session.size(), wire::Size::Rest);
  ASSERT_EQ(rig.session.feed().size(), 1u);
  const FeedTurn& kept = rig.session.feed()[0];
  EXPECT_EQ(kept.line.text, "Запомнил");
  EXPECT_EQ(kept.actions, saved.actions);
  EXPECT_EQ(kept.said, "запомни ключи у соседа");
  EXPECT_TRUE(kept.closed);
  EXPECT_FALSE(kept.is_current(rig.session.current_turn()));
  // Nor does a later screen of that turn rewrite it; the next turn is a
  // turn of its own.
  receive(Rig::show(3, view(Kind::Answer, "ещё"), 4));
  EXPECT_EQ(rig.session.feed()[0].line.text, "Запомнил");
  receive(Rig::show(4, view(Kind::Answer, "Записал."), 5, wire::Size::Reply, "купи хлеб"));
  ASSERT_EQ(rig.session.feed().size(), 2u);
  EXPECT_EQ(rig.session.feed()[1].line.text, "Записал.");
  EXPECT_TRUE(rig.session.feed()[1].is_current(rig.session.current_turn()));
  // Back from a turn the daemon then answers in a new one: no turn is closed.
  rig.session.back();
  receive(Rig::show(5, view(Kind::Answer, "Привет"), 6));
  EXPECT_FALSE(rig.session.feed()[1].closed);
  EXPECT_EQ(rig.session.feed().size(), 3u);
}

// The daemon accepts "back" and then answers it, in whatever turn it is in
// by then; the app's own turn may lag behind it. What comes before that
// answer belongs to its turn, and the answer never takes a reply's place.
struct Typed {
  const char* words;
};
struct Back {};
struct Acted {
  const char* action;
};

struct BackRace {
  const char* name;
  // Typed requests, "back", acts and the daemon's messages, in order;
  // after "hello" (1) and "resume" (2) the app's requests are 3, 4, ...
  std::vector<std::variant<Incoming, Typed, Back, Acted>> steps;
  std::vector<std::string> lines;  // each turn's line in the feed
  std::vector<bool> closed;        // each turn's `closed`
  std::string live;                // the live line at the end
};
void PrintTo(const BackRace& race, std::ostream* out) {
  *out << race.name;
}

class BackRaces : public ::testing::TestWithParam<BackRace> {};

TEST_P(BackRaces, TheBackAnswerShowsAloneAndEveryReplyStaysInItsTurn) {
  Rig rig;
  rig.live();
  for (const auto& step : GetParam().steps) {
    if (const auto* typed = std::get_if<Typed>(&step)) {
      rig.session.set_input(typed->words);
      rig.session.submit();
    } else if (std::holds_alternative<Back>(step)) {
      rig.session.back();
    } else if (const auto* acted = std::get_if<Acted>(&step)) {
      rig.session.act(acted->action);
    } else {
      rig.session.receive(std::get<Incoming>(step));
    }
  }
  std::vector<std::string> lines;
  std::vector<bool> closed;
  for (const FeedTurn& turn : rig.session.feed()) {
    lines.push_back(turn.line.text);
    closed.push_back(turn.closed);
  }
  EXPECT_EQ(lines, GetParam().lines);
  EXPECT_EQ(closed, GetParam().closed);
  EXPECT_EQ(rig.session.line().text, GetParam().live);
}

const wire::NodeView kSaved = view(Kind::Ack, "Запомнил");
const wire::NodeView kHome = view(Kind::Answer, "Я здесь. Готов помочь.");

INSTANTIATE_TEST_SUITE_P(
    Session, BackRaces,
    ::testing::Values(
        // The same words typed again; "back" is pressed before the daemon
        // has shown anything of that new turn, and its reply comes first.
        BackRace{"NewerTurnRepliesBeforeTheAnswer",
                 {Rig::show(1, kSaved, 1, wire::Size::Rest, "запомни ключи у соседа"),
                  Typed{"запомни ключи у соседа"}, Back{}, accepted(3), working(2, true, 2),
                  Rig::show(3, kSaved, 2, wire::Size::Rest, "запомни ключи у соседа"),
                  working(4, false, 2), accepted(4), Rig::show(5, kHome, 2)},
                 {"Запомнил", "Запомнил"},
                 {false, true},
                 "Я здесь. Готов помочь."},
        // The turn's own reply lands before the daemon took "back".
        BackRace{"LateReplyBeforeBackIsAccepted",
                 {Rig::show(1, view(Kind::Ack, "Сохраняю"), 1, wire::Size::Rest, "запомни"), Back{},
                  Rig::show(2, kSaved, 1), accepted(3), Rig::show(3, kHome, 1)},
                 {"Запомнил"},
                 {true},
                 "Я здесь. Готов помочь."},
        // Back before the new turn's reply: the reply still lands in it.
        BackRace{"ReplyAfterTheAnswerToATurnStillWorking",
                 {Rig::show(1, kSaved, 1, wire::Size::Rest, "запомни ключи у соседа"),
                  Typed{"запомни ключи у соседа"}, Back{}, accepted(3), working(2, true, 2),
                  accepted(4), Rig::show(3, kHome, 2),
                  Rig::show(4, kSaved, 2, wire::Size::Rest, "запомни ключи у соседа"),
                  working(5, false, 2)},
                 {"Запомнил", "Запомнил"},
                 {false, true},
                 "Запомнил"},
        // Once the work ended, or the user acted after going back, a screen
        // of that turn is no reply of it.
        BackRace{"ScreenAfterTheWorkEndedIsNoReply",
                 {working(1, true, 1), Back{}, accepted(3), Rig::show(2, kHome, 1),
                  working(3, false, 1), Rig::show(4, view(Kind::Ack, "Напоминаю"), 1)},
                 {""},
                 {true},
                 "Напоминаю"},
        BackRace{"ScreenOfAnActAfterTheAnswerIsNoReply",
                 {working(1, true, 1), Back{}, accepted(3), Rig::show(2, kHome, 1), Acted{"open"},
                  accepted(4), Rig::show(3, view(Kind::Answer, "Задачи"), 1)},
                 {""},
                 {true},
                 "Задачи"},
        // A refused "back" is answered by nothing: the next screen is a reply.
        BackRace{"RefusedBackLeavesTheNextScreenAReply",
                 {Rig::show(1, view(Kind::Ack, "Сохраняю"), 1, wire::Size::Rest, "запомни"), Back{},
                  refused(3, wire::Refusal::Busy), Rig::show(2, kSaved, 1)},
                 {"Запомнил"},
                 {false},
                 "Запомнил"}),
    [](const ::testing::TestParamInfo<BackRace>& race) { return std::string(race.param.name); });

TEST_F(Live, TheFeedKeepsTwelveTurns) {
  for (std::uint64_t turn = 1; turn <= 12; ++turn) {
    receive(Rig::show(turn, view(Kind::Answer, "t"), turn));
  }
  ASSERT_EQ(rig.session.feed().size(), 12u);
  receive(Rig::show(13, view(Kind::Answer, "again"), 5));  // an existing turn
  EXPECT_EQ(rig.session.feed().size(), 12u);
  EXPECT_EQ(rig.session.feed().front().id, 1u);
  receive(Rig::show(14, view(Kind::Answer, "new"), 13));
  EXPECT_EQ(rig.session.feed().size(), 12u);
  EXPECT_EQ(rig.session.feed().front().id, 2u);
  EXPECT_EQ(rig.session.feed().back().id, 13u);
}

TEST_F(Live, VoiceMessagesReplaceTheVoiceAndPermissionRequestsReachTheShell) {
  std::vector<wire::SystemAsk> asked;
  rig.session.on_ask_system([&](wire::SystemAsk ask) { asked.push_back(ask); });
  receive(Incoming{NodeMessage{NodeMessage::Voice{wire::Voice{.viseme = 4, .level = 9}}}});
  EXPECT_EQ(rig.session.voice(), (wire::Voice{.viseme = 4, .level = 9}));
  receive(Rig::event(1, Event{Event::AskSystem{wire::SystemAsk::Notifications}}));
  EXPECT_EQ(asked, std::vector<wire::SystemAsk>{wire::SystemAsk::Notifications});
}

TEST_F(Live, AnUnchangedValueNotifiesNobody) {
  std::vector<Session::Property> seen;
  rig.session.observe([&](Session::Property p) { seen.push_back(p); });
  const wire::NodeView answer = view(Kind::Answer, "Привет");
  receive(Rig::show(1, answer, 0));
  const auto screens = std::count(seen.begin(), seen.end(), Session::Property::Screen);
  receive(Rig::show(2, answer, 0));
  EXPECT_EQ(std::count(seen.begin(), seen.end(), Session::Property::Screen), screens);
  EXPECT_EQ(screens, 1);
}

}  // namespace session_messages_test
}  // namespace kova::surface_session
