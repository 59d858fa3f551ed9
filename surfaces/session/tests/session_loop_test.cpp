// The connection loop in virtual time: reaching, starting, greeting,
// resuming, reconnecting with growing pauses, and quitting.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "kova/surface_session/session.h"
#include "session_fakes.h"

namespace kova::surface_session {
namespace session_loop_test {

using namespace std::chrono_literals;
using fakes::LinkScript;
using fakes::Rig;
using wire::NodeMessage;
using wire::Request;

// The default token is the one these tests expect from the fake door, so comparing a whole sent
// message with hello() also checks that the session passed the door's token on unchanged.
Request hello(std::string token = "token-1") {
  return Request{Request::Hello{2, wire::ClientKind::Mac, std::move(token)}};
}
// `after` is the sequence number of the last event the session has seen: 5 once event 5 has
// arrived, 0 when it has seen none of this run.
Request resume(std::uint64_t after) {
  return Request{Request::Resume{after}};
}

// The pauses between the door reads of successive attempts, in seconds.
std::vector<double> pauses(const std::vector<std::chrono::nanoseconds>& reads) {
  // One entry fewer than there are reads: reads at 0, 1 and 3 s give {1, 2}. With no read or a
  // single one the loop does not run and the result is empty. Whole seconds of virtual time
  // convert to exact doubles, so callers can compare with ==.
  std::vector<double> out;
  for (std::size_t i = 1; i < reads.size(); ++i) {
    out.push_back(std::chrono::duration<double>(reads[i] - reads[i - 1]).count());
  }
  return out;
}

// The rig's session exists but start() has not been called, so these are the values a view reads
// before the loop first runs. A request sent now has no link to go out on: send() reports that
// with an empty result and opens no connection for it.
TEST(SessionLoop, AFreshSessionSendsNothing) {
  Rig rig;
  EXPECT_EQ(rig.session.presence(), Presence::Starting);
  EXPECT_FALSE(rig.session.screen());
  EXPECT_EQ(rig.session.line(), wire::Line{});
  EXPECT_EQ(rig.session.size(), wire::Size::Rest);
  EXPECT_EQ(rig.session.last_seq(), 0u);
  EXPECT_FALSE(rig.session.send(Request{Request::Listen{}}));
  EXPECT_TRUE(rig.ports.links.empty());
}

// Takes one session through three connections: the first, a second to the same run, and a third to
// a new run. What the session keeps or drops depends on the run named in the welcome, not on the
// link having ended.
TEST(SessionLoop, ARunningDaemonIsGreetedAndResumedAndARunChangeForgetsTheView) {
  Rig rig;
  rig.live();
  rig.session.start();  // a second start makes no second loop
  rig.scheduler.run();
  ASSERT_EQ(rig.ports.links.size(), 1u);
  // Request ids count from 1 on each link, so the greeting is 1 and the resume 2 here and again
  // after both reconnections below.
  EXPECT_EQ(rig.link().sent, (std::vector<wire::ClientMessage>{{1, hello()}, {2, resume(0)}}));
  EXPECT_EQ(rig.session.presence(), Presence::Live);
  EXPECT_TRUE(rig.starter.children.empty());

  // The arguments are the event's sequence number, 5, then the view, and the turn's id, 3. The two
  // numbers differ so that the checks below cannot take one for the other.
  rig.link().push(Rig::show(5, fakes::view(wire::NodeView::Kind::Answer, "Привет"), 3,
                            wire::Size::Reply, "привет"));
  rig.scheduler.run();
  ASSERT_EQ(rig.session.last_seq(), 5u);

  // The same run again: nothing is reset and the events resume after 5, at once.
  const auto dropped_at = rig.scheduler.now();
  rig.link().end();
  rig.scheduler.run();
  ASSERT_EQ(rig.ports.links.size(), 2u);
  // run() carries out what is due without moving the clock, so an equal time proves that the first
  // attempt after a drop is made without a pause.
  EXPECT_EQ(rig.scheduler.now(), dropped_at);
  EXPECT_EQ(rig.link().sent, (std::vector<wire::ClientMessage>{{1, hello()}, {2, resume(5)}}));
  // The list holds changes only; the initial Starting is therefore not in it.
  EXPECT_EQ(rig.presences,
            (std::vector<Presence>{Presence::Live, Presence::Reconnecting, Presence::Live}));
  EXPECT_EQ(rig.session.size(), wire::Size::Reply);

  // A new run: the view is forgotten, the feed kept, and the events resume after 0.
  rig.run = "run-2";
  // The fake daemon now names another run in its welcome, so the same drop as before must lead to
  // a different result.
  rig.link().end();
  rig.scheduler.run();
  EXPECT_EQ(rig.link().sent, (std::vector<wire::ClientMessage>{{1, hello()}, {2, resume(0)}}));
  EXPECT_EQ(rig.session.run(), "run-2");
  EXPECT_FALSE(rig.session.screen());
  EXPECT_EQ(rig.session.line(), wire::Line{});
  EXPECT_EQ(rig.session.size(), wire::Size::Rest);
  // Sequence numbers belong to a run. If 5 were kept, the new run's event 1 would count as already
  // seen, and the resume above would have asked for the wrong events.
  EXPECT_EQ(rig.session.last_seq(), 0u);
  ASSERT_EQ(rig.session.feed().size(), 1u);
  EXPECT_EQ(rig.session.feed()[0].said, "привет");
  EXPECT_EQ(rig.session.feed()[0].run, "run-1");
  // Zero stands for no turn: the feed still holds the old run's turn 3, but it is no longer the
  // current one.
  EXPECT_EQ(rig.session.turn(), 0u);

  // The new run numbers its turns afresh: its turn 3 is a turn of its own,
  // and the old run's turn 3 keeps what it showed.
  rig.link().push(Rig::show(1, fakes::view(wire::NodeView::Kind::Answer, "Погода"), 3,
                            wire::Size::Reply, "погода"));
  rig.scheduler.run();
  ASSERT_EQ(rig.session.feed().size(), 2u);
  EXPECT_EQ(rig.session.feed()[0].line.text, "Привет");
  EXPECT_EQ(rig.session.feed()[0].said, "привет");
  EXPECT_EQ(rig.session.feed()[1].said, "погода");
  EXPECT_EQ(rig.session.feed()[1].run, "run-2");
  // Both entries have turn id 3, so the id alone cannot tell which is current; the run has to be
  // compared too.
  EXPECT_FALSE(rig.session.feed()[0].is_current(rig.session.current_turn()));
  EXPECT_TRUE(rig.session.feed()[1].is_current(rig.session.current_turn()));
}

// A new run's screen without a turn takes the place of the same screen an
// earlier run left (and only that): it stands once, as the newest turn.
TEST(SessionLoop, ANewRunsOwnScreenReplacesTheSameScreenOfAnEarlierRun) {
  using Kind = wire::NodeView::Kind;
  using fakes::view;
  // `earlier` is shown by run-1 and `again` by run-2, both without a turn; `replaced` tells
  // whether the second removes the first from the feed.
  struct Case {
    const char* name;
    wire::NodeView earlier;
    wire::NodeView again;
    bool replaced;
  };
  // The first case keeps the name but changes the line, so a named screen is recognised by its
  // name. Screens without a name are recognised by their line: the same greeting replaces itself,
  // while "Сохранил." stays beside a different line.
  const Case cases[] = {
      {"the first-run screen", view(Kind::Setup, "Только то, что нужно", "Первый запуск"),
       view(Kind::Setup, "Всё готово", "Первый запуск"), true},
      {"the greeting", view(Kind::Answer, "Я здесь. Готов помочь."),
       view(Kind::Answer, "Я здесь. Готов помочь."), true},
      {"the same line alone", view(Kind::Ack, "Не удалось прочитать настройки."),
       view(Kind::Ack, "Не удалось прочитать настройки."), true},
      {"another screen", view(Kind::List, "", "Разрешения"), view(Kind::Setup, "", "Первый запуск"),
       false},
      {"another unnamed line", view(Kind::Answer, "Сохранил."),
       view(Kind::Answer, "Я здесь. Готов помочь."), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.live();
    rig.link().push(Rig::show(1, c.earlier));
    // A typed turn goes between the two screens. Without it, replacing the old entry where it
    // stands would look the same as removing it and adding the new one at the end.
    rig.link().push(Rig::show(2, view(Kind::Answer, "Записал."), 1, wire::Size::Reply, "задача"));
    rig.scheduler.run();
    rig.run = "run-2";
    rig.link().end();
    rig.scheduler.run();
    ASSERT_EQ(rig.session.run(), "run-2");
    rig.link().push(Rig::show(1, c.again));
    rig.scheduler.run();
    const auto& feed = rig.session.feed();
    // The earlier screen, the typed turn and the new screen make three entries; a replacement
    // takes the first one away and leaves two.
    ASSERT_EQ(feed.size(), c.replaced ? 2u : 3u);
    EXPECT_EQ(feed.back().run, "run-2");
    EXPECT_EQ(feed.back().line.text, c.again.line.text);
    // Whether the feed has two or three entries, the typed turn stands right before the newest
    // one: at index 0 or at index 1. It must survive the replacement.
    EXPECT_EQ(feed[feed.size() - 2].said, "задача");
    // Within a run the screen keeps its one turn.
    rig.link().push(Rig::show(2, c.again));
    rig.scheduler.run();
    EXPECT_EQ(rig.session.feed().size(), feed.size());
  }
}

TEST(SessionLoop, FailedAttemptsPauseOneToTenSecondsAndShowTheNodeAwayFromTheThird) {
  struct Case {
    const char* name;
    bool live_first;
    // Only changes are recorded, so further failures after the third must add nothing: a repeated
    // CannotStart would fail the comparison.
    std::vector<Presence> presences;  // every change
  };
  const Case cases[] = {
      {"at the first launch", false, {Presence::CannotStart}},
      {"after a live connection dropped",
       true,
       {Presence::Live, Presence::Reconnecting, Presence::CannotStart}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    // With no door and no child to wait for, an attempt fails as soon as it is made, so the time
    // between two door reads is the pause alone.
    rig.starter.can_start = false;
    if (c.live_first) {
      rig.live();
      ASSERT_EQ(rig.session.presence(), Presence::Live);
      rig.ports.door.reset();
      // The reads made while connecting are dropped; otherwise the first pause measured would
      // include the time spent live.
      rig.ports.door_reads.clear();
      rig.link().end();
    } else {
      rig.ports.door.reset();
      rig.session.start();
    }
    // Reads fall at 0, 1, 3, 6, 10, 15, 21, 28, 36, 45, 55 and 65 s, which makes eleven pauses.
    // The next would come at 75 s, past the 70 s given here.
    rig.scheduler.advance(70s);
    EXPECT_EQ(pauses(rig.ports.door_reads),
              (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10}));
    EXPECT_EQ(rig.presences, c.presences);
    // Being unable to start a daemon is not final: the loop keeps trying, unlike after a child
    // that exits with a status of its own, as tested below.
    EXPECT_TRUE(rig.session.loop_running());
  }
}

// The three failures fall at 0, 1 and 3 s of virtual time. The first two leave the presence alone,
// so a short hitch at launch is not shown to the user.
TEST(SessionLoop, PresenceMovesAtTheThirdFailure) {
  Rig rig;
  rig.starter.can_start = false;
  rig.ports.door.reset();
  rig.session.start();
  rig.scheduler.run();  // failure 1, pause 1 s
  EXPECT_EQ(rig.session.presence(), Presence::Starting);
  rig.scheduler.advance(1s);  // failure 2, pause 2 s
  EXPECT_EQ(rig.session.presence(), Presence::Starting);
  rig.scheduler.advance(2s);  // failure 3
  EXPECT_EQ(rig.session.presence(), Presence::CannotStart);
  // The daemon comes back: live again, and the count starts over.
  rig.ports.door = fakes::door_of(42);
  // The third failure came at 3 s and is followed by a pause of 3 s, so this step reaches exactly
  // the attempt at 6 s that finds the door.
  rig.scheduler.advance(3s);
  EXPECT_EQ(rig.session.presence(), Presence::Live);
}

TEST(SessionLoop, AStartedDaemonThatCannotStartEndsTheLoopAndKeepsItsCause) {
  using surface_session::StartProblem;
  // Exit statuses of the started daemon and the cause the session must report. Status 2 ends the
  // loop like the others but carries no particular cause.
  const std::pair<int, StartProblem> cases[] = {
      {2, StartProblem::None},          {5, StartProblem::ReadOnlyDataFolder},
      {6, StartProblem::DiskFull},      {7, StartProblem::StoreRefused},
      {8, StartProblem::ReadOnlyStore}, {9, StartProblem::NewerStore},
  };
  for (const auto& [status, problem] : cases) {
    SCOPED_TRACE(status);
    Rig rig;
    rig.ports.door.reset();
    // The child exits inside start() itself, so the session must also notice an exit that happened
    // before it began to wait. `status` is copied by name because the lambda captures a structured
    // binding.
    rig.starter.on_start = [status = status](fakes::FakeChild& child) { child.exit(status); };
    rig.session.start();
    rig.scheduler.advance(60s);
    EXPECT_EQ(rig.session.presence(), Presence::CannotStart);
    EXPECT_EQ(rig.session.start_problem(), problem);
    // One child after 60 s shows that the exit was taken as final; a retry would have started a
    // second one within that time.
    EXPECT_EQ(rig.starter.children.size(), 1u);
    EXPECT_FALSE(rig.session.loop_running());
  }
}

// Exit status 3 means the started daemon left the work to another copy. The session then tries
// that copy's door again, and the outcome depends on whether its socket now accepts.
TEST(SessionLoop, AHandOverToAnUnreachableCopyShowsAnotherCopyAndEndsTheLoop) {
  struct Case {
    const char* name;
    bool reachable_after;
    Presence expected;
  };
  const Case cases[] = {
      {"the other copy stays unreachable", false, Presence::AnotherCopy},
      {"the other copy answers", true, Presence::Live},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    // A door whose process lives but whose socket refuses the connection.
    rig.ports.refusing = {rig.ports.door->address};
    // The refusal is lifted only at the child's exit, so the first attempt fails in both cases and
    // a child is started; the cases part only afterwards.
    rig.starter.on_start = [&](fakes::FakeChild& child) {
      child.exit(3);
      if (c.reachable_after) rig.ports.refusing.clear();
    };
    rig.session.start();
    rig.scheduler.advance(60s);
    EXPECT_EQ(rig.session.presence(), c.expected);
    EXPECT_EQ(rig.starter.children.size(), 1u);
    // Live needs its loop to notice a later drop, while AnotherCopy is a final state that the loop
    // does not leave by itself.
    EXPECT_EQ(rig.session.loop_running(), c.expected == Presence::Live);
  }
}

// Another process's door appears while the session waits for its own child. The door must be
// matched by process id, not merely by being there.
TEST(SessionLoop, OnlyTheDoorOfTheStartedChildIsTaken) {
  Rig rig;
  rig.ports.door.reset();
  rig.starter.on_start = [&](fakes::FakeChild&) { rig.ports.door = fakes::door_of(77); };
  // Process 77 counts as alive, so the door is not passed over as a dead one; only its process id
  // differs from the child's.
  rig.ports.alive = {77};
  rig.session.start();
  rig.scheduler.advance(5s);
  EXPECT_TRUE(rig.ports.links.empty());
  ASSERT_EQ(rig.starter.children.size(), 1u);
  rig.ports.door = fakes::door_of(rig.starter.children[0]->pid());
  // The wait is still going on after 5 s, and the right door is picked up within 100 ms of
  // appearing.
  rig.scheduler.advance(100ms);
  EXPECT_EQ(rig.session.presence(), Presence::Live);
  // Greeted: the app no longer holds the daemon it started.
  EXPECT_EQ(rig.session.starting(), nullptr);
}

// A child that runs but writes no door is slow, not dead. Starting a second one would put two
// daemons on the same data folder, so later attempts go on waiting for the first.
TEST(SessionLoop, ASilentChildIsAwaitedAgainNotStartedTwice) {
  Rig rig;
  rig.ports.door.reset();
  rig.session.start();
  rig.scheduler.advance(30s);
  rig.scheduler.run();
  ASSERT_EQ(rig.starter.children.size(), 1u);
  EXPECT_EQ(rig.session.presence(), Presence::Starting);
  // The session still holds its child after the failed wait; that hold is what lets the next
  // attempt recognise it.
  EXPECT_NE(rig.session.starting(), nullptr);
  rig.scheduler.advance(20s);  // the pause, and a second wait for the same child
  EXPECT_EQ(rig.starter.children.size(), 1u);
  rig.ports.door = fakes::door_of(rig.starter.children[0]->pid());
  rig.scheduler.advance(1s);
  EXPECT_EQ(rig.session.presence(), Presence::Live);
  EXPECT_EQ(rig.starter.children.size(), 1u);
}

TEST(SessionLoop, TheGreetingFailsOnAnythingButAWelcome) {
  struct Case {
    const char* name;
    // An empty answer stands for silence, in which case the test moves the clock instead of
    // pushing a message.
    std::optional<wire::Incoming> answer;
    Presence presence;
    bool loop_goes_on;
  };
  const Case cases[] = {
      {"protocol refused",
       wire::Incoming{NodeMessage{NodeMessage::Refused{0, wire::Refusal::Protocol}}},
       Presence::Update, false},
      {"token refused",
       wire::Incoming{NodeMessage{NodeMessage::Refused{1, wire::Refusal::Unauthorized}}},
       Presence::Starting, true},
      {"an unknown message", wire::Incoming{wire::Incoming::Unknown{}}, Presence::Starting, true},
      {"no answer within 5 s", std::nullopt, Presence::Starting, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    // The rig would otherwise welcome the session by itself; here the test decides what comes back
    // and when.
    rig.answer_hello = false;
    rig.session.start();
    rig.scheduler.run();
    ASSERT_EQ(rig.ports.links.size(), 1u);
    if (c.answer) {
      rig.link().push(*c.answer);
      rig.scheduler.run();
    } else {
      // The link must still be open at 4.9 s and closed at 5 s, which pins the limit from both
      // sides.
      rig.scheduler.advance(4900ms);
      EXPECT_FALSE(rig.link().closed);
      rig.scheduler.advance(100ms);
    }
    EXPECT_TRUE(rig.ports.links[0]->closed);
    EXPECT_EQ(rig.session.presence(), c.presence);
    EXPECT_EQ(rig.session.live_link(), nullptr);
    EXPECT_EQ(rig.session.loop_running(), c.loop_goes_on);
    // One second is the pause after a first failure, so a loop that goes on has opened its second
    // link by now, and one that ended has not.
    rig.scheduler.advance(1s);
    EXPECT_EQ(rig.ports.links.size(), c.loop_goes_on ? 2u : 1u);
  }
}

// retry() replaces the loop while the old one still waits for its answer. The old greeting is left
// to finish on its own link, but nothing it learns may reach the session's state.
TEST(SessionLoop, AGreetingOfACancelledLoopRunsItsCourseAndChangesNothing) {
  struct Case {
    const char* name;
    std::optional<wire::Incoming> answer;  // at 2 s, or none
  };
  const Case cases[] = {
      {"welcomed", wire::Incoming{fakes::welcome("run-old")}},
      {"refused for its protocol",
       wire::Incoming{NodeMessage{NodeMessage::Refused{0, wire::Refusal::Protocol}}}},
      {"never answered", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.answer_hello = false;
    rig.session.start();
    rig.scheduler.run();
    ASSERT_EQ(rig.ports.links.size(), 1u);
    rig.scheduler.advance(1s);
    rig.session.retry();
    rig.scheduler.run();
    ASSERT_EQ(rig.ports.links.size(), 2u);  // the new loop greets on a link of its own
    LinkScript& stale = *rig.ports.links[0];
    LinkScript& current = *rig.ports.links[1];
    EXPECT_FALSE(stale.closed);

    // Observing starts after retry(), so any property seen here could only have been changed by
    // the old greeting.
    std::vector<Session::Property> seen;
    rig.session.observe([&](Session::Property p) { seen.push_back(p); });
    if (c.answer) {
      rig.scheduler.advance(1s);
      EXPECT_FALSE(stale.closed);
      stale.push(*c.answer);
      rig.scheduler.run();
    } else {
      // The old hello went out at 0 s and 1 s has passed before the retry: 1 + 3.9 + 0.1 makes 5
      // s. The new hello went out at 1 s, so its own limit has not been reached yet.
      rig.scheduler.advance(3900ms);
      EXPECT_FALSE(stale.closed);
      rig.scheduler.advance(100ms);  // 5 s after its hello
    }
    EXPECT_TRUE(stale.closed);
    // Even a welcome is not followed by a resume on the old link; the hello remains its only
    // message.
    EXPECT_EQ(stale.sent, (std::vector<wire::ClientMessage>{{1, hello()}}));
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(rig.session.presence(), Presence::Starting);
    EXPECT_EQ(rig.session.live_link(), nullptr);
    // A welcome naming "run-old" must not set the run, or the new loop would start from a run it
    // never greeted.
    EXPECT_FALSE(rig.session.run());
    EXPECT_TRUE(rig.session.loop_running());

    // The new loop's greeting is its own: welcomed, it goes live.
    EXPECT_FALSE(current.closed);
    current.push(fakes::welcome("run-1"));
    rig.scheduler.run();
    EXPECT_EQ(rig.session.presence(), Presence::Live);
    EXPECT_EQ(current.sent, (std::vector<wire::ClientMessage>{{1, hello()}, {2, resume(0)}}));
    EXPECT_EQ(rig.session.run(), std::optional<std::string>("run-1"));
  }
}

// A greeting in progress does not count as a live link, so quit() neither waits for it nor cuts it
// off. The late welcome only leads to the link being closed.
TEST(SessionLoop, QuitDuringAGreetingReturnsAtOnceAndTheGreetingEndsAlone) {
  Rig rig;
  rig.answer_hello = false;
  rig.session.start();
  rig.scheduler.run();
  ASSERT_EQ(rig.ports.links.size(), 1u);
  rig.scheduler.advance(1s);
  bool returned = false;
  rig.session.quit([&] { returned = true; });
  EXPECT_TRUE(returned);  // no live link: nothing to wait for
  EXPECT_FALSE(rig.link().closed);
  rig.scheduler.advance(1s);
  rig.link().push(fakes::welcome("run-1"));
  rig.scheduler.run();
  EXPECT_TRUE(rig.link().closed);
  EXPECT_EQ(rig.link().sent, (std::vector<wire::ClientMessage>{{1, hello()}}));
  EXPECT_EQ(rig.session.live_link(), nullptr);
  EXPECT_NE(rig.session.presence(), Presence::Live);
  // Long enough for several attempts, had the loop gone on; the single link shows that it did not.
  rig.scheduler.advance(60s);
  EXPECT_EQ(rig.ports.links.size(), 1u);
}

TEST(SessionLoop, QuitWaitsForAcceptanceAtMostTwoSeconds) {
  struct Case {
    const char* name;
    // The moment the daemon's acceptance arrives, counted from quit(); empty when it never comes.
    std::optional<std::chrono::milliseconds> accepted_at;
    std::chrono::milliseconds returns_at;
  };
  // An acceptance arriving at 100 ms is noticed 25 ms later. Without one, the callback still comes
  // at 2 s, so a stuck daemon cannot hold the app open.
  const Case cases[] = {
      {"accepted after 100 ms", 100ms, 125ms},
      {"never accepted", std::nullopt, 2000ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.live();
    const auto began = rig.scheduler.now();
    // The callback stores the virtual time at which it ran, so the duration compared below is
    // exact and does not depend on when the test looks.
    std::optional<std::chrono::nanoseconds> returned;
    std::vector<Session::Property> seen;
    rig.session.observe([&](Session::Property p) { seen.push_back(p); });
    rig.session.quit([&] { returned = rig.scheduler.now() - began; });
    // The views learn that the app is quitting, once.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), Session::Property::Ending), 1);
    ASSERT_EQ(rig.link().sent.back(), (wire::ClientMessage{3, Request{Request::Quit{}}}));
    // The session remembers the id of its Quit, 3 after hello and resume, and the acceptance
    // pushed below names the same id.
    EXPECT_EQ(rig.session.quitting(), 3u);
    if (c.accepted_at) {
      rig.scheduler.advance(*c.accepted_at);
      rig.link().push(NodeMessage{NodeMessage::Accepted{3}});
    }
    rig.scheduler.advance_until([&] { return returned.has_value(); }, 5s, 1ms);
    ASSERT_TRUE(returned);
    EXPECT_EQ(*returned, c.returns_at);
    EXPECT_TRUE(rig.link().closed);
    EXPECT_TRUE(rig.session.ending());
    // Ending: no reconnection, no start.
    rig.scheduler.advance(60s);
    EXPECT_EQ(rig.ports.links.size(), 1u);
    EXPECT_TRUE(rig.starter.children.empty());
  }
}

// Without a link there is no way to ask the daemon to quit, so the session terminates the child it
// started and lets go of it.
TEST(SessionLoop, QuitTerminatesADaemonItStartedThatNeverAnswered) {
  Rig rig;
  rig.ports.door.reset();
  rig.session.start();
  rig.scheduler.advance(2s);
  ASSERT_EQ(rig.starter.children.size(), 1u);
  bool returned = false;
  rig.session.quit([&] { returned = true; });
  EXPECT_TRUE(returned);  // no link: no wait
  EXPECT_TRUE(rig.starter.children[0]->terminated);
  EXPECT_EQ(rig.session.starting(), nullptr);
  rig.session.start();  // the cancelled loop stays: nothing starts
  rig.session.retry();  // a new loop ends at once
  rig.scheduler.advance(60s);
  EXPECT_EQ(rig.starter.children.size(), 1u);
}

// wake() has two effects depending on the state: with a live link it drops that link and connects
// again, and between attempts it cuts the pause short.
TEST(SessionLoop, WakeRenewsTheConnectionAndRetryStartsAnAttemptAtOnce) {
  Rig rig;
  rig.live();
  rig.link().push(NodeMessage{NodeMessage::Voice{wire::Voice{.listening = true}}});
  rig.scheduler.run();
  ASSERT_TRUE(rig.session.voice().listening);
  rig.session.wake();
  rig.scheduler.run();
  // Voice state belongs to the connection, so it is reset with the old link and does not show a
  // listening that may be over.
  EXPECT_FALSE(rig.session.voice().listening);
  EXPECT_TRUE(rig.ports.links[0]->closed);
  EXPECT_EQ(rig.ports.links.size(), 2u);
  EXPECT_EQ(rig.session.presence(), Presence::Live);

  // Away and waiting 3 s between attempts: wake retries at once.
  rig.ports.door.reset();
  rig.starter.can_start = false;
  rig.link().end();
  // Attempts at 0, 1 and 3 s after the drop make three failures, which gives CannotStart and
  // leaves the loop in a 3 s pause.
  rig.scheduler.advance(3s);
  ASSERT_EQ(rig.session.presence(), Presence::CannotStart);
  rig.ports.door = fakes::door_of(42);
  const auto reads = rig.ports.door_reads.size();
  rig.session.wake();
  // Checked before the scheduler runs again: the door is read within wake() itself, not in a task
  // left for later.
  EXPECT_EQ(rig.ports.door_reads.size(), reads + 1);
  rig.scheduler.run();
  EXPECT_EQ(rig.session.presence(), Presence::Live);
}

// Once the link is gone, the session cannot know whether the daemon received the request. It
// therefore stops waiting for it, marks it as unconfirmed and leaves the text in the input for the
// user to decide.
TEST(SessionLoop, ATypedRequestLostWithTheConnectionIsUnconfirmedAndKeepsItsText) {
  struct Case {
    const char* name;
    const char* typed;  // submitted before the drop, or nullptr
    bool unconfirmed;
    int pending_notices;  // PendingInput notifications from the drop on
  };
  const Case cases[] = {
      {"a typed request pending", "купить хлеб", true, 1},
      {"nothing pending", nullptr, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.live();
    if (c.typed) {
      rig.session.set_input(c.typed);
      rig.session.submit();
      ASSERT_TRUE(rig.session.pending_input());
    }
    int notices = 0;
    // Observing starts after submit(), so the notice that the request became pending is not
    // counted, only the one that clears it.
    rig.session.observe([&](Session::Property p) {
      if (p == Session::Property::PendingInput) ++notices;
    });
    rig.link().end();
    rig.scheduler.run();
    // The run above also reconnects, since the fake door is still there, so the mark has to
    // outlast the new greeting.
    EXPECT_EQ(rig.session.unconfirmed(), c.unconfirmed);
    EXPECT_FALSE(rig.session.pending_input());
    EXPECT_EQ(rig.session.input(), c.typed ? c.typed : "");
    EXPECT_EQ(notices, c.pending_notices);
  }
}

}  // namespace session_loop_test
}  // namespace kova::surface_session
