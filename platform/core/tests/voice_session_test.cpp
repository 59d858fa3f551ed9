/*
 * Drives a VoiceSession through observations and ticks at made-up instants and checks the command,
 * counters and state that each call returns. The session takes its time from the caller, so
 * time-outs are probed one millisecond before and exactly at their limit without any waiting. Most
 * tests put the session in a state at instant zero, feed it text or speech events, then tick until
 * a held command is due. Text that is a complete command goes out at once, while a bare opening is
 * held as pending text until a continuation, a delay, a flush or a time-out releases it. The
 * limits are those of a default-constructed session, so a change to those defaults moves the
 * expected instants here.
 */
#include "kova/core/voice_session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/voice.h"
#include "kova/core/text.h"
#include "kova/core/voice_settings.h"

namespace kova::core {

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of VoiceStep; inside the unnamed namespace below it would not be found, and failures would print
// the step in a generic form. The counters come out as bare numbers, so their order here is the
// key to reading a failure message.
void PrintTo(const VoiceStep& step, std::ostream* out) {
  const VoiceCounters& c = step.counters;
  *out << "{command " << (step.command ? "\"" + *step.command + "\"" : "none") << ", state "
       << static_cast<int>(step.state) << ", counters " << c.wakes << ' ' << c.interrupts << ' '
       << c.speech_starts << ' ' << c.speech_ends << ' ' << c.hearing_timeouts << ' '
       << c.transcripts << ' ' << c.flushes << ' ' << c.commands << ' ' << c.listening_timeouts
       << ' ' << c.pausing_timeouts << ' ' << c.ignored << '}';
}

namespace {

using contracts::Timestamp;
using Counter = std::uint64_t VoiceCounters::*;

// In whole seconds, and large enough that instants before the start, such as at(-60'000), still
// have a positive seconds part.
constexpr std::int64_t kStart = 1'800'000'000;

// The instant `millis` milliseconds after a fixed start.
Timestamp at(std::int64_t millis) {
  // Splits into seconds and nanoseconds: at(30'100) is kStart + 30 seconds and 100 * 1'000'000
  // nanoseconds. A negative argument has to be a whole number of seconds, because the remainder of
  // any other is negative and would wrap in the unsigned cast. The result is dereferenced
  // unchecked, so the instant must be one that from_parts accepts.
  return *Timestamp::from_parts(kStart + millis / 1000,
                                static_cast<std::uint32_t>(millis % 1000) * 1'000'000);
}

// Builds expected counters from pointers to members, so a test names just the counters that should
// move and all the others are compared as untouched. A counter listed twice is raised to 2.
VoiceCounters with(std::vector<Counter> bumped) {
  VoiceCounters counters;
  for (const Counter counter : bumped) ++(counters.*counter);
  return counters;
}

// The fixture keeps no session of its own; each test holds its sessions by value, so nothing
// carries over between tests or between rows of a table.
class VoiceSessionTest : public ::testing::Test {
 protected:
  // A session in `state` since the start.
  VoiceSession session_in(VoiceState state, VoiceMode mode = VoiceMode::WakeWord) {
    // The state is set last, so that it holds whatever the mode switch did, and its start is
    // at(0), the instant from which the time-out tests count.
    VoiceSession session;
    session.set_mode(mode);
    session.set_state(state, at(0));
    return session;
  }
};

// Each row is one observation made 100 ms after the session entered its state, too early for any
// time-out, so the counters show the effect of the observation alone. A wake-word session that
// hears a whole command returns to Sleeping, an open or direct one to Listening. The direct rows
// also show text passed on as spoken, with its wake word and outer spaces, and at 1500 characters,
// which is over the limit the other modes keep.
TEST_F(VoiceSessionTest, ObservationsFollowTheTransitionTable) {
  using S = VoiceState;
  using M = VoiceMode;
  using O = VoiceObservation;
  const VoiceCounters none;
  struct Case {
    M mode;
    S from;
    O observation;
    S to;
    std::vector<Counter> bumped;
    std::optional<std::string> command;
  };
  const std::string long_text(1500, 'a');
  const Case cases[] = {
      {M::WakeWord, S::Sleeping, O::wake(), S::Listening, {&VoiceCounters::wakes}, {}},
      {M::WakeWord, S::Listening, O::wake(), S::Listening, {&VoiceCounters::wakes}, {}},
      {M::WakeWord, S::Hearing, O::wake(), S::Hearing, {&VoiceCounters::ignored}, {}},
      {M::WakeWord, S::Pausing, O::wake(), S::Pausing, {&VoiceCounters::ignored}, {}},
      {M::WakeWord, S::Sleeping, O::interrupt(), S::Sleeping, {&VoiceCounters::ignored}, {}},
      {M::WakeWord, S::Listening, O::interrupt(), S::Sleeping, {&VoiceCounters::interrupts}, {}},
      {M::Open, S::Hearing, O::interrupt(), S::Sleeping, {&VoiceCounters::interrupts}, {}},
      {M::WakeWord, S::Pausing, O::interrupt(), S::Sleeping, {&VoiceCounters::interrupts}, {}},
      {M::WakeWord, S::Sleeping, O::speech_started(), S::Sleeping, {&VoiceCounters::ignored}, {}},
      {M::WakeWord,
       S::Listening,
       O::speech_started(),
       S::Hearing,
       {&VoiceCounters::speech_starts},
       {}},
      {M::WakeWord, S::Hearing, O::speech_started(), S::Hearing, {&VoiceCounters::ignored}, {}},
      {M::WakeWord,
       S::Pausing,
       O::speech_started(),
       S::Hearing,
       {&VoiceCounters::speech_starts},
       {}},
      {M::WakeWord, S::Sleeping, O::speech_ended(), S::Sleeping, {&VoiceCounters::ignored}, {}},
      {M::WakeWord, S::Listening, O::speech_ended(), S::Pausing, {&VoiceCounters::speech_ends}, {}},
      {M::WakeWord, S::Hearing, O::speech_ended(), S::Pausing, {&VoiceCounters::speech_ends}, {}},
      {M::WakeWord, S::Pausing, O::speech_ended(), S::Pausing, {&VoiceCounters::ignored}, {}},
      {M::WakeWord, S::Sleeping, O::flush(), S::Sleeping, {&VoiceCounters::ignored}, {}},
      {M::WakeWord, S::Listening, O::flush(), S::Listening, {&VoiceCounters::ignored}, {}},
      {M::WakeWord, S::Hearing, O::flush(), S::Listening, {&VoiceCounters::flushes}, {}},
      {M::WakeWord, S::Pausing, O::flush(), S::Listening, {&VoiceCounters::flushes}, {}},
      {M::WakeWord,
       S::Sleeping,
       O::final_text("как дела"),
       S::Sleeping,
       {&VoiceCounters::ignored},
       {}},
      {M::WakeWord,
       S::Sleeping,
       O::final_text("Кава, открой почту"),
       S::Sleeping,
       {&VoiceCounters::wakes, &VoiceCounters::transcripts, &VoiceCounters::commands},
       "открой почту"},
      {M::Open,
       S::Listening,
       O::final_text("открой почту"),
       S::Listening,
       {&VoiceCounters::transcripts, &VoiceCounters::commands},
       "открой почту"},
      {M::WakeWord,
       S::Hearing,
       O::final_text("кова"),
       S::Listening,
       {&VoiceCounters::transcripts},
       {}},
      {M::WakeWord,
       S::Listening,
       O::final_text("открой почту\t"),
       S::Listening,
       {&VoiceCounters::transcripts},
       {}},  // the tab is not trimmed: not a canonical transcript
      {M::WakeWord,
       S::Listening,
       O::final_text("открой\nпочту"),
       S::Listening,
       {&VoiceCounters::transcripts},
       {}},  // not a canonical transcript
      {M::Direct, S::Listening, O::wake(), S::Listening, {}, {}},
      {M::Direct, S::Hearing, O::interrupt(), S::Hearing, {}, {}},
      {M::Direct, S::Hearing, O::speech_ended(), S::Pausing, {&VoiceCounters::speech_ends}, {}},
      {M::Direct,
       S::Hearing,
       O::final_text(" кова, стоп "),
       S::Listening,
       {&VoiceCounters::transcripts, &VoiceCounters::commands},
       " кова, стоп "},
      {M::Direct,
       S::Listening,
       O::final_text(long_text),
       S::Listening,
       {&VoiceCounters::transcripts, &VoiceCounters::commands},
       long_text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "mode " << int(c.mode) << ", state " << int(c.from) << ", observation "
                 << int(c.observation.kind) << " " << c.observation.text);
    // A fresh session for each row, since counters add up over a session's life and the expected
    // ones start from zero.
    VoiceSession session = session_in(c.from, c.mode);
    const VoiceStep step = session.observe(c.observation, at(100));
    EXPECT_EQ(step, (VoiceStep{c.command, with(c.bumped), c.to}));
    // The state's start moves even when the state stays the same, provided the observation counted
    // as something other than ignored: a wake in Listening restarts the listening time at at(100).
    // An ignored observation, or one that direct mode drops without counting, leaves it at at(0).
    const bool changed = c.to != c.from || (step.counters != none &&
                                            step.counters != with({&VoiceCounters::ignored}));
    EXPECT_EQ(session.state_since(), changed ? std::optional(at(100)) : std::optional(at(0)));
  }
}

// Uses a bare session instead of session_in, because a state that nobody has set has no start yet,
// and a tick does not give it one.
TEST_F(VoiceSessionTest, ANewSessionSleepsAndWakesOnASpokenWakeWord) {
  VoiceSession session;
  EXPECT_EQ(session.tick(at(0)), (VoiceStep{std::nullopt, {}, VoiceState::Sleeping}));
  EXPECT_EQ(session.state_since(), std::nullopt);

  // A bare timer opening waits for its duration, then goes out as it is.
  VoiceStep step = session.observe(VoiceObservation::final_text("кова, поставь таймер"), at(0));
  EXPECT_EQ(step,
            (VoiceStep{std::nullopt, with({&VoiceCounters::wakes, &VoiceCounters::transcripts}),
                       VoiceState::Pausing}));
  EXPECT_EQ(session.pending(), "поставь таймер");
  // The pending text was stored at at(0) and is due after 800 ms, with the limit itself included:
  // nothing at 799, sent at 800.
  EXPECT_EQ(session.tick(at(799)).command, std::nullopt);
  step = session.tick(at(800));
  EXPECT_EQ(step.command, "поставь таймер");
  EXPECT_EQ(step.state, VoiceState::Sleeping);
  EXPECT_EQ(step.counters.commands, 1u);
  EXPECT_EQ(session.pending(), std::nullopt);
  EXPECT_EQ(session.pending_since(), std::nullopt);
}

// The second text comes 500 ms after the first, inside the 800 ms delay, and needs no wake word
// although the session began asleep. The two are joined by one space, the closing full stop is
// dropped, and the result counts as a single command.
TEST_F(VoiceSessionTest, JoinsAContinuationSpokenAfterAPause) {
  VoiceSession session = session_in(VoiceState::Sleeping);
  session.observe(VoiceObservation::final_text("Кова, запомни что"), at(0));
  EXPECT_EQ(session.state(), VoiceState::Pausing);
  const VoiceStep step = session.observe(VoiceObservation::final_text("Я люблю чай."), at(500));
  EXPECT_EQ(step.command, "запомни что Я люблю чай");
  EXPECT_EQ(step.state, VoiceState::Sleeping);
  EXPECT_EQ(step.counters.commands, 1u);
}

// Both the start and the end of speech move the start of the wait. The delay therefore runs from
// 1000, when speech ended, and the text is due at 1000 + 800 = 1800, not at 800 or 1500.
TEST_F(VoiceSessionTest, SpeechResumingInAPauseRestartsTheFlushDelay) {
  VoiceSession session = session_in(VoiceState::Listening);
  session.observe(VoiceObservation::final_text("создай событие"), at(0));
  session.observe(VoiceObservation::speech_started(), at(700));
  EXPECT_EQ(session.pending_since(), at(700));
  session.observe(VoiceObservation::speech_ended(), at(1000));
  EXPECT_EQ(session.tick(at(1799)).command, std::nullopt);
  EXPECT_EQ(session.tick(at(1800)).command, "создай событие");
}

// The opening has 11 characters, so the join would have 11 + 1 + 995 = 1007, over the limit of
// 1000, though the new text alone would fit. The new text is lost and the old one is kept, but its
// wait restarts at 100, which makes it due at 900.
TEST_F(VoiceSessionTest, KeepsThePendingTextWhenTheJoinIsTooLong) {
  VoiceSession session = session_in(VoiceState::Listening);
  session.observe(VoiceObservation::final_text("запомни что"), at(0));
  const VoiceStep step =
      session.observe(VoiceObservation::final_text(std::string(995, 'a')), at(100));
  EXPECT_EQ(step.command, std::nullopt);
  EXPECT_EQ(session.pending(), "запомни что");
  EXPECT_EQ(session.pending_since(), at(100));
  EXPECT_EQ(session.tick(at(900)).command, "запомни что");
}

// A wake word alone leaves no command to join, yet it shows that the speaker is still there, so
// the wait restarts at 600 and ends at 1400.
TEST_F(VoiceSessionTest, AnEmptyCommandKeepsThePendingTextWaiting) {
  VoiceSession session = session_in(VoiceState::Listening);
  session.observe(VoiceObservation::final_text("запиши заметку"), at(0));
  const VoiceStep step = session.observe(VoiceObservation::final_text("кова!"), at(600));
  EXPECT_EQ(step.state, VoiceState::Pausing);
  EXPECT_EQ(session.pending_since(), at(600));
  EXPECT_EQ(session.tick(at(1399)).command, std::nullopt);
  EXPECT_EQ(session.tick(at(1400)).command, "запиши заметку");
}

TEST_F(VoiceSessionTest, SendsACommandOnlyWhenItIsATranscript) {
  // The command take_command_after_wake cuts is sent when
  // validate_transcript accepts it; otherwise the session listens on.
  struct Case {
    std::string text;
    bool sent;
  };
  const Case cases[] = {
      {"открой почту", true},
      {"\tоткрой почту", false},       // white space the cut keeps at its start
      {"открой почту\u00A0", false},   // and at its end
      {"открой\x01почту", false},      // a C0 control character
      {"открой\xC2\x85почту", false},  // a C1 one
      {std::string(1000, 'a'), true},
      {std::string(1001, 'a'), false},
      {"кова,\u3000", false},  // nothing left after the wake word
  };
  for (const Case& c : cases) {
    // PrintToString escapes control characters and stray bytes, so that the rows stay
    // distinguishable in a failure message.
    SCOPED_TRACE(::testing::PrintToString(c.text));
    const std::optional<std::string> command = take_command_after_wake(c.text);
    // Works out the expected result from the two functions themselves, which ties the session to
    // them: if the cut or the validation changes, this line fails along with the session checks
    // and points at the cause. A cut that yields no command counts as not sent.
    EXPECT_EQ(command && contracts::voice::validate_transcript(*command).has_value(), c.sent);
    VoiceSession session = session_in(VoiceState::Listening);
    const VoiceStep step = session.observe(VoiceObservation::final_text(c.text), at(0));
    EXPECT_EQ(step.command, c.sent ? command : std::nullopt);
    EXPECT_EQ(step.state, c.sent ? VoiceState::Sleeping : VoiceState::Listening);
  }
}

TEST_F(VoiceSessionTest, WaitsForMoreExactlyWhenTheCommandIsABareOpening) {
  // The command is read again as is_unfinished_command reads it: after a
  // near first word, joined across wake words, with a wake word its own
  // cut leaves, and with characters that do not lower one by one.
  struct Case {
    std::string_view text;
    std::string_view command;
    bool waits;
  };
  const Case cases[] = {
      {"кава, запомни что", "запомни что", true},
      {"кова, ну поставь таймер, кова", "ну поставь таймер", true},
      {"поставь кова таймер", "поставь таймер", true},
      {"ковакова запомни что", "кова запомни что", true},
      {"кот пожалуйста Запиши заметку!", "пожалуйста Запиши заметку", true},
      {"кава \xC4\xB0 запомни что", "\xC4\xB0 запомни что", false},
      {"ΣΑΣ кова запомни что", "ΣΑΣ запомни что", false},
      {"запомни что \xFF", "запомни что \xFF", false},
      {"открой проект дача кова запомни", "открой проект дача", false},
      {"поставь таймер на 5 минут кова запомни", "поставь таймер на 5 минут", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    // Asserts instead of expecting, because the checks below take the command column as the true
    // cut and would only mislead if it were wrong. The cut keeps the letter case, as in "Запиши",
    // and drops the closing mark.
    ASSERT_EQ(take_command_after_wake(c.text), c.command);
    EXPECT_EQ(is_unfinished_command(c.command), c.waits);
    VoiceSession session = session_in(VoiceState::Listening);
    const VoiceStep step =
        session.observe(VoiceObservation::final_text(std::string(c.text)), at(0));
    // A command is either sent or held, never both: a waiting one shows up in pending() with the
    // session in Pausing, and any other leaves nothing pending.
    EXPECT_EQ(step.command, c.waits ? std::nullopt : std::optional<std::string>(c.command));
    EXPECT_EQ(session.pending(), c.waits ? std::optional<std::string>(c.command) : std::nullopt);
    EXPECT_EQ(step.state, c.waits ? VoiceState::Pausing : VoiceState::Sleeping);
  }
}

// The listening limit is 5000 ms, reached at the limit itself. In open mode Listening is the state
// the session rests in, so even an hour without speech changes neither state nor counters.
TEST_F(VoiceSessionTest, ListeningTimesOutOnlyInWakeWordMode) {
  VoiceSession wake_word = session_in(VoiceState::Listening);
  EXPECT_EQ(wake_word.tick(at(4999)).state, VoiceState::Listening);
  const VoiceStep step = wake_word.tick(at(5000));
  EXPECT_EQ(step, (VoiceStep{std::nullopt, with({&VoiceCounters::listening_timeouts}),
                             VoiceState::Sleeping}));

  VoiceSession open = session_in(VoiceState::Listening, VoiceMode::Open);
  EXPECT_EQ(open.tick(at(3'600'000)), (VoiceStep{std::nullopt, {}, VoiceState::Listening}));
}

// Hearing lasts at most 30 seconds from the start of speech, here 100 + 30'000. Pending text is
// not sent while speech goes on, and the time-out does not send it either: it restarts the wait,
// so the text gets a full delay from 30'100.
TEST_F(VoiceSessionTest, HearingTimesOutIntoAPause) {
  VoiceSession session = session_in(VoiceState::Listening);
  session.observe(VoiceObservation::final_text("поставь таймер"), at(0));
  session.observe(VoiceObservation::speech_started(), at(100));
  EXPECT_EQ(session.tick(at(30'099)).state, VoiceState::Hearing);
  const VoiceStep step = session.tick(at(30'100));
  EXPECT_EQ(step.state, VoiceState::Pausing);
  EXPECT_EQ(step.counters.hearing_timeouts, 1u);
  EXPECT_EQ(session.pending_since(), at(30'100));
  EXPECT_EQ(session.state_since(), at(30'100));
}

TEST_F(VoiceSessionTest, PausingTimesOutIntoTheRestStateOrSendsThePendingText) {
  VoiceSession empty = session_in(VoiceState::Pausing, VoiceMode::Open);
  // With nothing pending, the 800 ms delay has nothing to send and does not end the pause; only
  // the 10-second limit does.
  EXPECT_EQ(empty.tick(at(9999)).state, VoiceState::Pausing);
  EXPECT_EQ(
      empty.tick(at(10'000)),
      (VoiceStep{std::nullopt, with({&VoiceCounters::pausing_timeouts}), VoiceState::Listening}));

  // A sparse tick: the time-out comes first and sends the pending text.
  VoiceSession pending = session_in(VoiceState::Listening);
  pending.observe(VoiceObservation::final_text("создай мне задачу"), at(0));
  // Both the 800 ms delay and the 10-second limit have passed by this one tick. The raised
  // pausing_timeouts counter is what tells which of them released the text.
  const VoiceStep step = pending.tick(at(10'000));
  EXPECT_EQ(step.command, "создай мне задачу");
  EXPECT_EQ(step.counters.pausing_timeouts, 1u);
  EXPECT_EQ(step.state, VoiceState::Sleeping);
}

// An observation first applies the time-out that is already due, then handles its own text. At
// 20'000 the pause has expired, so the old opening goes out alone and the new text becomes a
// command of its own instead of a continuation. A step carries one command, so the second waits
// for the next call, although the counter already includes both.
TEST_F(VoiceSessionTest, ACommandFromATimeOutDoesNotHideTheNextOne) {
  VoiceSession session = session_in(VoiceState::Listening, VoiceMode::Open);
  session.observe(VoiceObservation::final_text("запомни что"), at(0));
  VoiceStep step = session.observe(VoiceObservation::final_text("открой почту"), at(20'000));
  EXPECT_EQ(step.command, "запомни что");
  EXPECT_EQ(step.counters.commands, 2u);
  step = session.tick(at(20'001));
  EXPECT_EQ(step.command, "открой почту");
  EXPECT_EQ(session.tick(at(20'002)).command, std::nullopt);
}

TEST_F(VoiceSessionTest, CommandsWaitingOverManyCallsComeOutInTheirOrder) {
  // Each round leaves one command waiting for the next call, more rounds
  // than commands may wait at once, so that every place they wait in is
  // used again.
  VoiceSession session = session_in(VoiceState::Listening, VoiceMode::Open);
  // The command left over from the previous round; empty at first, so round 0 expects none from
  // its opening call.
  std::optional<std::string> waiting;
  for (int round = 0; round < 20; ++round) {
    const std::int64_t start = round * 20'000;
    VoiceStep step = session.observe(VoiceObservation::final_text("запомни что"), at(start));
    EXPECT_EQ(step.command, waiting) << round;
    const std::string next = "открой проект " + std::to_string(round);
    // Ten seconds after the opening its pause expires, so this call returns the opening and leaves
    // the new command waiting. The next round's first call, at start + 20'000, has to hand that
    // one out.
    step = session.observe(VoiceObservation::final_text(next), at(start + 10'000));
    EXPECT_EQ(step.command, "запомни что") << round;
    waiting = next;
  }
  EXPECT_EQ(session.tick(at(400'000)).command, waiting);
  EXPECT_EQ(session.tick(at(400'001)).command, std::nullopt);
  // Two commands in each of 20 rounds; each is counted once, when it is made and not again when it
  // is handed out.
  EXPECT_EQ(session.counters().commands, 40u);
}

TEST_F(VoiceSessionTest, InterruptDropsThePendingText) {
  VoiceSession session = session_in(VoiceState::Listening);
  session.observe(VoiceObservation::final_text("запомни что"), at(0));
  EXPECT_EQ(session.observe(VoiceObservation::interrupt(), at(100)).state, VoiceState::Sleeping);
  EXPECT_EQ(session.pending(), std::nullopt);
  EXPECT_EQ(session.pending_since(), std::nullopt);
  // Well past the time at which the text would have been due, which shows that it was dropped and
  // not merely hidden from pending().
  EXPECT_EQ(session.tick(at(2000)).command, std::nullopt);
}

// A flush does not wait for the delay: the text goes out after 10 ms. Sending it also takes the
// wake-word session to Sleeping, whereas a flush with nothing pending leads to Listening, as the
// table above has it.
TEST_F(VoiceSessionTest, FlushSendsThePendingText) {
  VoiceSession session = session_in(VoiceState::Listening);
  session.observe(VoiceObservation::final_text("запомни что"), at(0));
  const VoiceStep step = session.observe(VoiceObservation::flush(), at(10));
  EXPECT_EQ(step.command, "запомни что");
  EXPECT_EQ(step.state, VoiceState::Sleeping);
  EXPECT_EQ(step.counters.flushes, 1u);
}

TEST_F(VoiceSessionTest, TheOwnerSwitchingModeOrStateDropsThePendingText) {
  VoiceSession session = session_in(VoiceState::Listening);
  session.observe(VoiceObservation::final_text("запомни что"), at(0));
  session.set_mode(VoiceMode::Open);
  EXPECT_EQ(session.pending(), std::nullopt);
  session.observe(VoiceObservation::final_text("запомни что"), at(10));
  // Setting the state drops the text even when the caller asks for a state in which a session may
  // simply go on listening. The tick at 5000 then confirms that no delay is left running.
  session.set_state(VoiceState::Listening, at(20));
  EXPECT_EQ(session.pending(), std::nullopt);
  EXPECT_EQ(session.pending_since(), std::nullopt);
  EXPECT_EQ(session.tick(at(5000)).command, std::nullopt);
}

// An instant a minute before the state began counts as no time elapsed, so the listening time-out
// does not fire and no counter moves.
TEST_F(VoiceSessionTest, AClockThatGoesBackPassesNoTime) {
  VoiceSession session = session_in(VoiceState::Listening);
  EXPECT_EQ(session.tick(at(-60'000)).state, VoiceState::Listening);
  EXPECT_EQ(session.counters(), VoiceCounters{});
}

TEST_F(VoiceSessionTest, CountersSaturate) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  VoiceSession session = session_in(VoiceState::Sleeping);
  VoiceCounters full;
  // These are exactly the counters that the two observations below raise: the interrupt in
  // Sleeping is ignored, and the spoken command counts a wake, a transcript and a command.
  // Comparing with the same value afterwards shows that none wrapped to zero and that no other
  // counter moved.
  full.wakes = full.transcripts = full.commands = full.ignored = kMax;
  session.set_counters(full);
  session.observe(VoiceObservation::interrupt(), at(1));
  const VoiceStep step = session.observe(VoiceObservation::final_text("кова, открой почту"), at(2));
  EXPECT_EQ(step.command, "открой почту");
  EXPECT_EQ(step.counters, full);
}

}  // namespace
}  // namespace kova::core
