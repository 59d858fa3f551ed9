#include "kova/node_voice_backends/listening_start.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "kova/node_voice/audio_lease.h"
#include "kova/testkit/temp_dir.h"
#include "voice_test_support.h"

namespace listening_start_test {

using kova::node_host::ListeningPorts;
using kova::node_host::ListenOutcome;
using kova::node_host::make_flag;
using kova::node_host::scene::voice::AudioLease;
using kova::node_host::testing::event;
using kova::node_host::testing::eventually;
using kova::node_host::testing::ScriptedMicrophone;
using kova::node_host::testing::ScriptedRuntimes;
using kova::os::PermissionState;
namespace nh = kova::node_host;

constexpr auto G = PermissionState::Granted;
constexpr auto D = PermissionState::Denied;
constexpr auto ND = PermissionState::NotDetermined;

// A listening loop on its own thread over scripted runtimes and a granted
// microphone, started only once it holds the audio lease.
struct ListeningLoopRun {
  explicit ListeningLoopRun(std::filesystem::path diag_dir = {}) {
    if (!lease) return;
    loop = std::async(std::launch::async, [this, diag_dir = std::move(diag_dir)] {
      return nh::run_listening_loop(
          ListeningPorts{nh::testing::granted_microphone(), runtimes, diag_dir}, flags);
    });
  }

  std::shared_ptr<ScriptedRuntimes> runtimes = std::make_shared<ScriptedRuntimes>();
  const nh::ListenFlags flags;
  std::expected<AudioLease, std::error_code> lease = AudioLease::acquire();
  std::future<ListenOutcome> loop;
};

TEST(StartListening, EachStepFailsWithItsLine) {
  struct Case {
    const char* name;
    std::deque<PermissionState> microphone;
    bool models = true;
    bool starts = true;
    bool cancelled = false;
    std::optional<std::string_view> line;  // none: started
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

TEST(ListeningLoop, TheRuntimesEventsEndTheSession) {
  struct Case {
    const char* name;
    std::vector<kova::voice::ListeningEvent> events;
    bool close = false;
    std::size_t outcome;  // the ListenOutcome alternative
    std::string text;     // the transcript or the line
  };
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
    ListeningLoopRun run;
    ASSERT_TRUE(run.lease);
    for (const auto& e : c.events) run.runtimes->send(e);
    if (c.close) run.runtimes->close();
    ASSERT_EQ(run.loop.wait_for(std::chrono::seconds(5)), std::future_status::ready) << c.name;
    const ListenOutcome outcome = run.loop.get();
    ASSERT_EQ(outcome.v.index(), c.outcome) << c.name;
    if (const auto* t = std::get_if<ListenOutcome::Transcript>(&outcome.v)) {
      EXPECT_EQ(t->text, c.text) << c.name;
      EXPECT_EQ(AudioLease::heard_text(), "создай") << c.name;
    }
    if (const auto* f = std::get_if<ListenOutcome::Failed>(&outcome.v)) {
      EXPECT_EQ(f->line, c.text) << c.name;
    }
    EXPECT_EQ(run.flags.listening->load(), c.events.front().code == 5) << c.name;
    EXPECT_TRUE(run.runtimes->latest()->stopped->load()) << c.name << ": the runtime was stopped";
  }
}

TEST(ListeningLoop, PublishesWhatItHearsAndEndsOnCancel) {
  ListeningLoopRun run;
  ASSERT_TRUE(run.lease);
  run.runtimes->send(event(12));
  EXPECT_TRUE(eventually([&] { return run.flags.unclear->load(); }));
  run.runtimes->send(event(8, 2));  // bit 0 clear: still unclear
  run.runtimes->send(event(9, 77));
  run.runtimes->send(event(10, 1));
  EXPECT_TRUE(eventually([&] { return AudioLease::pausing(); }));
  EXPECT_TRUE(AudioLease::hearing());
  EXPECT_EQ(AudioLease::level(), 77);
  EXPECT_TRUE(run.flags.unclear->load());
  run.runtimes->send(event(8, 1));
  EXPECT_TRUE(eventually([&] { return !run.flags.unclear->load(); }));

  run.flags.cancel->store(true);
  ASSERT_EQ(run.loop.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(run.loop.get().v.index(), 1U);
}

// A statistics event of the runtime with its counters.
kova::voice::ListeningEvent listening_statistics(std::uint64_t processed, std::uint16_t peak) {
  auto snapshot = std::make_shared<kova::voice::ListeningSnapshot>();
  snapshot->counters.processed = processed;
  snapshot->counters.input_peak = peak;
  snapshot->capture.overflows = 2;
  kova::voice::ListeningEvent e = event(1);
  e.snapshot = std::move(snapshot);
  return e;
}

std::vector<std::string> voice_intake_lines(const std::filesystem::path& dir) {
  std::vector<std::string> lines;
  std::ifstream in(dir / "diag" / "events.jsonl");
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find("\"event\":\"voice.intake\"");
    if (at != std::string::npos) lines.push_back("{" + line.substr(at));
  }
  return lines;
}

TEST(ListeningLoop, ChangedStatisticsAreWrittenAtMostEveryTwoSeconds) {
  kova::testkit::TempDir dir;
  ListeningLoopRun run(dir.path());
  ASSERT_TRUE(run.lease);
  run.runtimes->send(event(12));
  run.runtimes->send(event(6, 0, "раз"));
  run.runtimes->send(listening_statistics(10, 300));
  run.runtimes->send(listening_statistics(10, 300));  // unchanged
  run.runtimes->send(listening_statistics(20, 300));  // too soon
  ASSERT_TRUE(eventually([&] { return voice_intake_lines(dir.path()).size() == 1; }));
  std::this_thread::sleep_for(nh::kVoiceIntakeSpacing + std::chrono::milliseconds(100));
  run.runtimes->send(listening_statistics(30, 310));
  ASSERT_TRUE(eventually([&] { return voice_intake_lines(dir.path()).size() == 2; }));
  run.flags.cancel->store(true);
  ASSERT_EQ(run.loop.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(run.loop.get().v.index(), 1U) << "a stop gives nothing";
  EXPECT_EQ(voice_intake_lines(dir.path()),
            (std::vector<std::string>{
                R"({"event":"voice.intake","capture_dropped_chunks":2,"peak_level":0,)"
                R"("capture_peak_level":300,"asr_discarded":0,"frames_aec":10,"kws_dispatched":0,)"
                R"("wakes":0,"endpoints":1,"transcripts":1,"failed":0,"ignored":0})",
                R"({"event":"voice.intake","capture_dropped_chunks":2,"peak_level":0,)"
                R"("capture_peak_level":310,"asr_discarded":0,"frames_aec":30,"kws_dispatched":0,)"
                R"("wakes":0,"endpoints":1,"transcripts":1,"failed":0,"ignored":0})"}));
}

TEST(ListeningSession, TheLeaseKeepsASecondListenerOutUntilTheFirstEnds) {
  auto holder = AudioLease::acquire();
  ASSERT_TRUE(holder);
  auto runtimes = std::make_shared<ScriptedRuntimes>();
  const ListeningPorts ports{nh::testing::granted_microphone(), runtimes};
  const auto refused = nh::open_listening_session(ports);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), std::make_error_code(std::errc::operation_would_block));
  EXPECT_TRUE(AudioLease::held()) << "still the first holder's";
  holder->release();

  auto session = nh::open_listening_session(ports);
  ASSERT_TRUE(session);
  EXPECT_TRUE(AudioLease::held());
  runtimes->send(event(5));
  ASSERT_TRUE(eventually([&] { return session->flags.listening->load(); }));
  // Cancelled after a transcript was on its way: the session yields nothing.
  runtimes->send(event(6, 0, "стоп"));
  session->flags.cancel->store(true);
  ASSERT_TRUE(eventually([&] { return session->finished->load(); }));
  session->thread.join();
  EXPECT_FALSE(session->flags.listening->load());
  EXPECT_FALSE(AudioLease::held()) << "the thread gave the lease back";
  const auto outcome = session->outcome.try_recv();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->v.index(), 1U);
}

TEST(ProcessAudioLeaseGate, SharesTheOneLeaseWithListeningAndTheCheck) {
  auto runtimes = std::make_shared<ScriptedRuntimes>();
  const ListeningPorts ports{nh::testing::granted_microphone(), runtimes};
  nh::ProcessAudioLeaseGate gate;

  // A listening session holds the lease: the gate is refused until the
  // session's thread has ended.
  auto session = nh::open_listening_session(ports);
  ASSERT_TRUE(session);
  EXPECT_FALSE(gate.try_acquire());
  session->flags.cancel->store(true);
  ASSERT_TRUE(eventually([&] { return session->finished->load(); }));
  session->thread.join();

  // The gate holds it: neither a listener nor the check starts, and a second
  // take through the gate itself is refused too.
  ASSERT_TRUE(gate.try_acquire());
  EXPECT_FALSE(gate.try_acquire());
  const auto listening = nh::open_listening_session(ports);
  ASSERT_FALSE(listening);
  EXPECT_EQ(listening.error(), std::make_error_code(std::errc::operation_would_block));
  EXPECT_FALSE(nh::start_microphone_check(ports));
  gate.release();
  EXPECT_FALSE(AudioLease::held());

  // A gate dropped while holding gives the lease back.
  {
    nh::ProcessAudioLeaseGate dropped;
    ASSERT_TRUE(dropped.try_acquire());
    EXPECT_TRUE(AudioLease::held());
  }
  EXPECT_FALSE(AudioLease::held());
}

TEST(MicrophoneCheck, RunsUnderTheLeaseOverThePlainListeningStart) {
  auto runtimes = std::make_shared<ScriptedRuntimes>();
  auto check =
      nh::start_microphone_check(ListeningPorts{nh::testing::granted_microphone(), runtimes});
  ASSERT_TRUE(check);
  EXPECT_TRUE(AudioLease::held());
  const auto refused =
      nh::start_microphone_check(ListeningPorts{nh::testing::granted_microphone(), runtimes});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), std::make_error_code(std::errc::operation_would_block));

  ASSERT_TRUE(runtimes->wait_started(1));
  EXPECT_FALSE(runtimes->latest()->command_mode);
  runtimes->send(event(5));
  ASSERT_TRUE(eventually([&] { return check->shared->state.load() == 1; }));
  runtimes->send(event(8, 1));
  EXPECT_TRUE(eventually([] { return AudioLease::hearing(); })) << "the lease shows the voice";
  runtimes->send(event(6, 0, "Ков, всё слышно"));
  ASSERT_TRUE(eventually([&] { return check->finished->load(); }));
  check->thread.join();
  EXPECT_EQ(check->shared->state.load(), 2);
  EXPECT_TRUE(runtimes->latest()->stopped->load()) << "the runtime was stopped";
  EXPECT_FALSE(AudioLease::held()) << "the thread gave the lease back";
}

TEST(MicrophoneCheck, APreparationFailureEndsItAtFour) {
  struct Case {
    const char* name;
    PermissionState microphone;
    bool models;
  };
  for (const Case& c : {Case{"no models", G, false}, Case{"no permission", D, true}}) {
    auto runtimes = std::make_shared<ScriptedRuntimes>();
    runtimes->has_models = c.models;
    auto check = nh::start_microphone_check(
        ListeningPorts{std::make_shared<ScriptedMicrophone>(std::deque{c.microphone}), runtimes});
    ASSERT_TRUE(check) << c.name;
    ASSERT_TRUE(eventually([&] { return check->finished->load(); })) << c.name;
    check->thread.join();
    EXPECT_EQ(check->shared->state.load(), 4) << c.name;
    EXPECT_FALSE(AudioLease::held()) << c.name;
  }
}

}  // namespace listening_start_test
