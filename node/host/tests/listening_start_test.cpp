/*
 * Scripted microphones and runtimes drive the start of listening, the listening loop, a whole
 * session, the microphone check and speech that a spoken word can cut short. Apart from the start
 * and phrase tables, the code under test runs on a second thread while the test sends it numbered
 * events, then waits with a limit for a flag, a state or a future. The audio lease is shared by
 * the whole process, so a test that left it held would make the next acquire fail. Table rows get
 * fresh runtimes, which keeps one row's events out of the next.
 */
#include "kova/node_host/listening_start.h"

#include <gtest/gtest.h>

#include <future>

#include "kova/node_host/audio_lease.h"
#include "voice_test_support.h"

namespace listening_start_test {

using kova::node_host::AudioLease;
using kova::node_host::ListeningPorts;
using kova::node_host::ListenOutcome;
using kova::node_host::make_flag;
using kova::node_host::testing::event;
using kova::node_host::testing::eventually;
using kova::node_host::testing::ScriptedMicrophone;
using kova::node_host::testing::ScriptedRuntimes;
using kova::os::PermissionState;
namespace nh = kova::node_host;

constexpr auto G = PermissionState::Granted;
constexpr auto D = PermissionState::Denied;
constexpr auto ND = PermissionState::NotDetermined;

// A failing row breaks one step and leaves the others able to succeed, so the error line tells
// which step refused. The cancelled row has permission, models and a working runtime, and is still
// refused.
TEST(StartListening, EachStepFailsWithItsLine) {
  struct Case {
    const char* name;
    // The states the microphone reports in turn. {G, D} is granted at first and denied at a later
    // look, so permission has to be read again after it was found granted.
    std::deque<PermissionState> microphone;
    bool models = true;
    bool starts = true;
    bool cancelled = false;
    std::optional<std::string_view> line;  // none: started
    // Requests for permission, not readings of it: {ND, ND, G} is undetermined twice and still
    // expects one request.
    int requests = 0;
  };
  const Case cases[] = {
      {"cancelled", {G}, true, true, true, nh::kListenCancelledLine},
      {"denied", {D}, true, true, false, nh::kNoMicrophonePermissionLine},
      {"asked, then granted", {ND, ND, G}, true, true, false, std::nullopt, 1},
      {"asked, still undetermined", {ND}, true, true, false, nh::kNoMicrophonePermissionLine, 1},
      {"no models", {G}, false, true, false, nh::kNoListenModelsLine},
      {"withdrawn while preparing", {G, D}, true, true, false, nh::kPermissionChangedLine},
      {"the runtime does not start", {G}, true, false, false, nh::kRecognitionStartLine},
  };
  for (const Case& c : cases) {
    auto microphone = std::make_shared<ScriptedMicrophone>(c.microphone);
    auto runtimes = std::make_shared<ScriptedRuntimes>();
    runtimes->has_models = c.models;
    runtimes->starts = c.starts;
    const auto cancel = make_flag();
    cancel->store(c.cancelled);
    auto started = nh::start_listening(ListeningPorts{microphone, runtimes}, cancel, false);
    if (c.line) {
      ASSERT_FALSE(started) << c.name;
      EXPECT_EQ(started.error(), *c.line) << c.name;
    } else {
      EXPECT_TRUE(started) << c.name;
    }
    EXPECT_EQ(microphone->requests.load(), c.requests) << c.name;
  }
}

// The loop is run without a session around it, so the events alone decide how it ends. A final
// text (code 6) followed by a plan (code 7) gives a transcript; the same plan with no text before
// it is a failure.
TEST(ListeningLoop, TheRuntimesEventsEndTheSession) {
  struct Case {
    const char* name;
    std::vector<kova::voice::ListeningEvent> events;
    bool close = false;
    // 0 goes with a transcript, 1 with a stop command and 2 with a failure that carries a line.
    std::size_t outcome;  // the ListenOutcome alternative
    std::string text;     // the transcript or the line
  };
  // The content of the plan does not decide the outcome: even an Unsupported one ends the first
  // row with its transcript.
  kova::voice::ListeningEvent plan = event(7);
  plan.plan = kova::core::PlannedCommand{kova::core::PlannedCommand::Unsupported{}};
  const Case cases[] = {
      {"a final text and its plan",
       {event(5), event(11, 0, "создай"), event(6, 0, "создай задачу"), plan},
       false,
       0,
       "создай задачу"},
      {"a plan without text", {event(5), plan}, false, 2, std::string(nh::kPlanWithoutTextLine)},
      {"a stop command", {event(5), event(4)}, false, 1, ""},
      {"speech cut off", {event(16, 10)}, false, 2, std::string(nh::kUtteranceTooLongLine)},
      {"a failed tick", {event(16, 7)}, false, 2, std::string(nh::kMicrophoneUnavailableLine)},
      {"the runtime ended", {event(5)}, true, 2, std::string(nh::kMicrophoneUnavailableLine)},
  };
  for (const Case& c : cases) {
    auto runtimes = std::make_shared<ScriptedRuntimes>();
    const nh::ListenFlags flags;
    // run_listening_loop is called here without open_listening_session, so the test holds the
    // lease that the loop publishes its heard text through. It goes at the end of the row, which
    // the next row's acquire depends on.
    auto lease = AudioLease::acquire();
    ASSERT_TRUE(lease);
    // The task uses runtimes and flags by reference. Its future is declared after them and so
    // destroyed first, and the destructor of a std::async future waits for the task.
    auto loop = std::async(std::launch::async, [&] {
      return nh::run_listening_loop(ListeningPorts{nh::testing::granted_microphone(), runtimes},
                                    flags);
    });
    for (const auto& e : c.events) runtimes->send(e);
    if (c.close) runtimes->close();
    ASSERT_EQ(loop.wait_for(std::chrono::seconds(5)), std::future_status::ready) << c.name;
    const ListenOutcome outcome = loop.get();
    ASSERT_EQ(outcome.v.index(), c.outcome) << c.name;
    if (const auto* t = std::get_if<ListenOutcome::Transcript>(&outcome.v)) {
      EXPECT_EQ(t->text, c.text) << c.name;
      // The heard text is the partial one from code 11, not the final «создай задачу»: the two
      // travel separately.
      EXPECT_EQ(AudioLease::heard_text(), "создай") << c.name;
    }
    if (const auto* f = std::get_if<ListenOutcome::Failed>(&outcome.v)) {
      EXPECT_EQ(f->line, c.text) << c.name;
    }
    // Code 5 raises the flag and the loop leaves it raised when it ends. A row that opens with
    // code 16 never got that far, so its flag is still down.
    EXPECT_EQ(flags.listening->load(), c.events.front().code == 5) << c.name;
    EXPECT_TRUE(runtimes->latest()->stopped->load()) << c.name << ": the runtime was stopped";
  }
}

TEST(ListeningLoop, PublishesWhatItHearsAndEndsOnCancel) {
  auto runtimes = std::make_shared<ScriptedRuntimes>();
  const nh::ListenFlags flags;
  auto lease = AudioLease::acquire();
  ASSERT_TRUE(lease);
  auto loop = std::async(std::launch::async, [&] {
    return nh::run_listening_loop(ListeningPorts{nh::testing::granted_microphone(), runtimes},
                                  flags);
  });
  runtimes->send(event(12));
  EXPECT_TRUE(eventually([&] { return flags.unclear->load(); }));
  runtimes->send(event(8, 2));  // bit 0 clear: still unclear
  runtimes->send(event(9, 77));
  runtimes->send(event(10, 1));
  // The wait is on the last event sent. Events are taken in order, so once pausing shows, the
  // earlier ones have been handled and the checks below can read without waiting.
  EXPECT_TRUE(eventually([&] { return AudioLease::pausing(); }));
  EXPECT_TRUE(AudioLease::hearing());
  EXPECT_EQ(AudioLease::level(), 77);
  EXPECT_TRUE(flags.unclear->load());
  // The value 1 has bit 0 set and clears the flag, where the 2 sent before (binary 10) left it up.
  runtimes->send(event(8, 1));
  EXPECT_TRUE(eventually([&] { return !flags.unclear->load(); }));

  // No event follows, so the loop has to notice the flag while the runtime is silent. It ends with
  // the same alternative as a stop command.
  flags.cancel->store(true);
  ASSERT_EQ(loop.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(loop.get().v.index(), 1U);
}

TEST(ListeningSession, TheLeaseKeepsASecondListenerOutUntilTheFirstEnds) {
  auto holder = AudioLease::acquire();
  ASSERT_TRUE(holder);
  auto runtimes = std::make_shared<ScriptedRuntimes>();
  const ListeningPorts ports{nh::testing::granted_microphone(), runtimes};
  // A held lease is refused at once with an error; the second listener does not wait for it.
  const auto refused = nh::open_listening_session(ports);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), std::make_error_code(std::errc::operation_would_block));
  EXPECT_TRUE(AudioLease::held()) << "still the first holder's";
  holder->release();

  auto session = nh::open_listening_session(ports);
  ASSERT_TRUE(session);
  EXPECT_TRUE(AudioLease::held());
  runtimes->send(event(5));
  // Seeing the flag up first gives the later check that it is down a meaning: it was cleared, not
  // just never set.
  ASSERT_TRUE(eventually([&] { return session->flags.listening->load(); }));
  // Cancelled after a transcript was on its way: the session yields nothing.
  runtimes->send(event(6, 0, "стоп"));
  session->flags.cancel->store(true);
  ASSERT_TRUE(eventually([&] { return session->finished->load(); }));
  // finished is raised from inside the thread, so the flag and the lease are checked after the
  // join, when nothing of the session still runs.
  session->thread.join();
  EXPECT_FALSE(session->flags.listening->load());
  EXPECT_FALSE(AudioLease::held()) << "the thread gave the lease back";
  // The outcome was sent before the thread ended, so a receive that does not wait finds it.
  const auto outcome = session->outcome.try_recv();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->v.index(), 1U);
}

TEST(MicrophoneCheck, PhrasesAreMatchedWordForWord) {
  struct Case {
    const char* text;
    bool passes;
  };
  // Letter case, punctuation, ё or е, a trailing digit and a leading «Ков» or «Ков, да» make no
  // difference. A word inside the phrase or after it does, and «кова» does not pass for «Ков».
  const Case cases[] = {
      {"Ков, да — всё слышно!", true},
      {"всё слышно 2", true},
      {"ВСЕ СЛЫШНО", true},
      {"Ков все слышно", true},
      {"всё хорошо слышно", false},
      {"всё слышно, да", false},
      {"", false},
      {"кова всё слышно", false},
  };
  for (const Case& c : cases) EXPECT_EQ(nh::is_check_phrase(c.text), c.passes) << c.text;
}

// A check on a manual clock: the test moves `now`.
struct CheckRun {
  std::shared_ptr<ScriptedRuntimes> runtimes = std::make_shared<ScriptedRuntimes>();
  // Atomic because the test moves the clock while the check reads it.
  std::shared_ptr<std::atomic<std::int64_t>> seconds =
      std::make_shared<std::atomic<std::int64_t>>(0);
  std::optional<nh::MicrophoneCheck> check;

  void start() {
    nh::MicrophoneCheckTiming timing;
    // The capture copies the shared pointer instead of taking this, so the clock does not depend
    // on where the CheckRun lives.
    timing.now = [seconds = seconds] {
      return std::chrono::steady_clock::time_point(std::chrono::seconds(seconds->load()));
    };
    auto started = nh::start_microphone_check(
        ListeningPorts{nh::testing::granted_microphone(), runtimes}, std::move(timing));
    ASSERT_TRUE(started);
    check = std::move(*started);
  }
  // Waits for the check to end, then joins, so the state returned can no longer change. A check
  // that is late is cancelled first, or the join could wait for ever.
  std::uint8_t final_state() {
    const bool finished = eventually([&] { return check->finished->load(); });
    // The braces turn the byte into an int; streamed as it is, it would print as a character.
    EXPECT_TRUE(finished) << "state " << int{check->state->load()};
    if (!finished) check->cancel->store(true);
    check->thread.join();
    return check->state->load();
  }
};

TEST(MicrophoneCheck, TheStateFollowsTheRuntimeAndTheWindow) {
  enum Step { Ready, Phrase, Other, Late, Never, Failed, Cancel, NoModels };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    // 0 is waiting for the runtime and 1 is listening. The ends are 2 for the phrase, 3 for
    // silence or a cancel, 4 for a runtime that failed or was not ready, and 5 for other speech.
    std::uint8_t state;
  };
  const Case cases[] = {
      {"the phrase", {Ready, Phrase}, 2},
      {"other speech", {Ready, Other}, 5},
      {"nothing within 12 s", {Ready, Late}, 3},
      {"never ready within 60 s", {Never}, 4},
      {"a failed tick", {Ready, Failed}, 4},
      {"cancelled", {Ready, Cancel}, 3},
      {"no models", {NoModels}, 4},
  };
  for (const Case& c : cases) {
    CheckRun run;
    run.runtimes->has_models = c.steps.front() != NoModels;
    run.start();
    for (const Step step : c.steps) {
      switch (step) {
        case Ready:
          run.runtimes->send(event(5));
          // The clock stays at 0 until state 1 shows. Moved earlier, readiness could be timed at
          // 11, and second 12 would then be one second into the window instead of its end.
          ASSERT_TRUE(eventually([&] { return run.check->state->load() == 1; })) << c.name;
          run.seconds->store(11);  // within the window
          break;
        case Phrase:
          run.runtimes->send(event(6, 0, "Ков, всё слышно"));
          break;
        case Other:
          run.runtimes->send(event(6, 0, "раз два три"));
          break;
        case Late:
          // 12 - 0 reaches the limit exactly, and that already ends the window.
          run.seconds->store(12);
          break;
        case Never:
          ASSERT_TRUE(run.runtimes->wait_started(1));
          run.seconds->store(59);
          // A real pause, long enough for the check to look at second 59 and end too early if its
          // limit were lower. At 60 it ends with state 4.
          std::this_thread::sleep_for(std::chrono::milliseconds(120));
          EXPECT_EQ(run.check->state->load(), 0) << c.name;
          run.seconds->store(60);
          break;
        case Failed:
          run.runtimes->send(event(16, 7));
          break;
        case Cancel:
          run.check->cancel->store(true);
          break;
        case NoModels:
          break;
      }
    }
    EXPECT_EQ(run.final_state(), c.state) << c.name;
    EXPECT_FALSE(AudioLease::held()) << c.name;
  }
}

TEST(VoiceStop, ASpokenStopCutsTheSpeechAndALostMicrophoneIsReported) {
  enum Before { Ready, FailedTick, NoModels };
  enum During { Nothing, StopWord, Lost };
  struct Case {
    const char* name;
    Before before;
    During during;
    // Armed means the listener was ready before the speech; Plain means the text was spoken
    // without one. A microphone lost during the speech is an error, not a mode.
    std::optional<nh::VoiceStopMode> mode;  // none: the line
    bool voice_stopped = false;
  };
  const Case cases[] = {
      {"spoken to the end", Ready, Nothing, nh::VoiceStopMode::Armed},
      {"a stop command", Ready, StopWord, nh::VoiceStopMode::Armed, true},
      {"the microphone lost", Ready, Lost, std::nullopt},
      {"the runtime failed before it was ready", FailedTick, Nothing, nh::VoiceStopMode::Plain},
      {"no models", NoModels, Nothing, nh::VoiceStopMode::Plain},
  };
  for (const Case& c : cases) {
    auto runtimes = std::make_shared<ScriptedRuntimes>();
    runtimes->has_models = c.before != NoModels;
    nh::ReadAloudControl control;
    std::atomic<int> spoken{0};
    // Sending from inside the speech places the event in the middle of it. The wait then holds the
    // speech open until the listener has asked for the stop; a speech that returned at once could
    // end first.
    const auto speak = [&] {
      ++spoken;
      if (c.during == StopWord) runtimes->send(event(4));
      if (c.during == Lost) runtimes->close();
      if (c.during != Nothing) {
        EXPECT_TRUE(eventually([&] { return control.stop_requested.load(); })) << c.name;
      }
    };
    auto speaking = std::async(std::launch::async, [&] {
      return nh::speak_with_voice_stop(ListeningPorts{nh::testing::granted_microphone(), runtimes},
                                       control, speak, [] { return true; });
    });
    if (c.before == Ready) runtimes->send(event(5));
    if (c.before == FailedTick) runtimes->send(event(16, 7));
    ASSERT_EQ(speaking.wait_for(std::chrono::seconds(5)), std::future_status::ready) << c.name;
    const auto result = speaking.get();
    // The text is spoken once in every row, even when no listener could be had.
    EXPECT_EQ(spoken.load(), 1) << c.name;
    if (c.mode) {
      ASSERT_TRUE(result) << c.name;
      EXPECT_EQ(*result, *c.mode) << c.name;
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), nh::kVoiceStopLostLine) << c.name;
      EXPECT_TRUE(control.voice_stop_lost.load()) << c.name;
    }
    // Both a stop word and a lost microphone raise stop_requested; voice_stopped is raised by the
    // word alone and tells them apart.
    EXPECT_EQ(control.voice_stopped.load(), c.voice_stopped) << c.name;
    EXPECT_EQ(control.voice_stop_armed.load(), c.before == Ready) << c.name;
    EXPECT_EQ(control.stop_requested.load(), c.during != Nothing) << c.name;
    // Without models there is no started runtime for latest() to return.
    if (c.before != NoModels) {
      EXPECT_TRUE(runtimes->latest()->stopped->load()) << c.name << ": the listener was stopped";
    }
  }
}

}  // namespace listening_start_test
