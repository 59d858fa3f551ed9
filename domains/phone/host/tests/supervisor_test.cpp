// The link supervisor's cycle on virtual time: back-off after failed
// attempts and lost links, commands that cut a wait short, what happens
// while the link is not configured, and the events of a linked phase.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "kova/phone_host/byo.h"
#include "kova/testkit/threads.h"
#include "supervisor_bench.h"

namespace kova::phone_host {
namespace {

using namespace std::chrono_literals;
using phone_sip::PhoneLinkEvent;
using testing::SupervisorBench;
using Seconds = std::vector<std::chrono::seconds>;
using Texts = std::vector<std::string>;

TEST(PhoneLinkBackoff, DoublesFromFiveUpToSixty) {
  Seconds got;
  for (std::uint32_t n = 1; n <= 8; ++n) got.push_back(link_backoff(n));
  EXPECT_EQ(got, (Seconds{5s, 10s, 20s, 40s, 60s, 60s, 60s, 60s}));
}

TEST(PhoneLinkSupervisor, FailedAttemptsBackOffAndAskForAFreshSecretEachTime) {
  SupervisorBench bench;
  bench.start();
  bench.pump(250s);
  EXPECT_EQ(bench.times_of("attempt"), (Seconds{0s, 5s, 15s, 35s, 75s, 135s, 195s}));
  const Texts waits = bench.marks_of("wait");
  ASSERT_GE(waits.size(), 7U);
  EXPECT_EQ(Texts(waits.begin(), waits.begin() + 7),
            (Texts{"wait 5", "wait 10", "wait 20", "wait 40", "wait 60", "wait 60", "wait 60"}));
  EXPECT_EQ(bench.rotations, 7);
  EXPECT_EQ(bench.state->snapshot().link, PhoneLinkState::Connecting);
  EXPECT_TRUE(bench.configs.empty());
}

TEST(PhoneLinkSupervisor, HangUpCutsAWaitShortAndTheCountGoesOn) {
  SupervisorBench bench;
  bench.start();
  bench.pump(15s);  // attempts at 0, 5 and 15: now in the 20 s wait
  bench.pump(3s);
  EXPECT_TRUE(bench.offer({PhoneCommand::HangUp{}}));
  EXPECT_EQ(bench.times_of("attempt"), (Seconds{0s, 5s, 15s, 18s}));
  EXPECT_EQ(bench.marks_of("wait").back(), "wait 40");
  // A call to the phone while no link is up is answered at once.
  auto [reply, answer] = make_call_reply();
  EXPECT_TRUE(bench.offer({PhoneCommand::Call{CallRequest{std::move(reply), {}, {}}, 0}}));
  EXPECT_EQ(answer.try_get(), CallReply::Failed);
  EXPECT_EQ(bench.times_of("attempt").back(), 18s);
  // A morning call is refused and marked as failed.
  EXPECT_TRUE(bench.offer({PhoneCommand::MorningCall{}}));
  EXPECT_EQ(bench.state->snapshot().last_call, PhoneCallOutcome::Failed);
}

TEST(PhoneLinkSupervisor, ReconnectsStartAtTheFailedAttemptsUntilRegistered) {
  SupervisorBench bench;
  bench.start();
  bench.pump(14s);  // two failures: attempts at 0 and 5, a third at 15
  bench.rotation_works = true;
  bench.pump(2s);
  ASSERT_EQ(bench.configs.size(), 1U);
  EXPECT_EQ(bench.configs[0].server_host, "pbx.example");
  EXPECT_EQ(bench.configs[0].username, "desk");
  EXPECT_EQ(bench.configs[0].password, "fresh-3");
  EXPECT_EQ(bench.configs[0].registration_expiry, 300U);
  EXPECT_EQ(bench.state->snapshot().link, PhoneLinkState::Connecting);

  bench.lose_agent();  // lost before any registration: the third loss in a row
  EXPECT_EQ(bench.marks_of("wait").back(), "wait 20");
  bench.pump(21s);  // the new cycle reloads and links at once
  ASSERT_EQ(bench.configs.size(), 2U);
  bench.send_event({PhoneLinkEvent::Registered{300}});
  EXPECT_EQ(bench.state->snapshot().link, PhoneLinkState::Linked);
  EXPECT_EQ(bench.state->snapshot().clients_registered, true);
  bench.lose_agent();
  EXPECT_EQ(bench.marks_of("wait").back(), "wait 5");
  EXPECT_EQ(bench.state->snapshot().link, PhoneLinkState::Connecting);
}

TEST(PhoneLinkSupervisor, RegistrationFailureForgetsTheClientsAndTicksRefreshOnlyWhileLinked) {
  SupervisorBench bench;
  bench.rotation_works = true;
  bench.start();
  bench.send_event({PhoneLinkEvent::Registered{300}});
  EXPECT_EQ(bench.state->snapshot().clients_registered, true);
  bench.clients = std::vector<std::string>{};
  bench.pump(31s);  // the 30 s tick lists again
  EXPECT_EQ(bench.state->snapshot().clients_registered, false);
  bench.send_event({PhoneLinkEvent::RegistrationFailed{"SIP transport error: Timeout"}});
  EXPECT_EQ(bench.state->snapshot().link, PhoneLinkState::Connecting);
  EXPECT_EQ(bench.state->snapshot().clients_registered, std::nullopt);
  bench.clients = std::vector<std::string>{"phone-1"};
  bench.pump(60s);  // not linked: the ticks list nothing
  EXPECT_EQ(bench.state->snapshot().clients_registered, std::nullopt);
}

TEST(PhoneLinkSupervisor, EndOfTheCommandsStopsTheAgentAndEnds) {
  SupervisorBench bench;
  bench.rotation_works = true;
  bench.start();
  ASSERT_TRUE(bench.agent);
  auto stop = bench.agent->stop;
  bench.sender.reset();
  bench.settle();
  EXPECT_EQ(stop->size(), 1U);  // the stop was offered
  EXPECT_FALSE(bench.ended);    // and the router's end is awaited
  bench.agent->link_finished.set(true);
  bench.settle();
  EXPECT_TRUE(bench.ended);
}

TEST(PhoneLinkSupervisor, WithoutSettingsItWaitsAndRestartReloads) {
  SupervisorBench bench("");
  bench.start();
  bench.pump(120s);
  EXPECT_EQ(bench.rotations, 0);
  EXPECT_EQ(bench.state->snapshot().link, PhoneLinkState::Off);
  auto [reply, answer] = make_call_reply();
  EXPECT_TRUE(bench.offer({PhoneCommand::Call{CallRequest{std::move(reply), {}, {}}, 0}}));
  EXPECT_EQ(answer.try_get(), CallReply::Failed);
  auto [number_reply, number_answer] = make_call_reply();
  EXPECT_TRUE(bench.offer(
      {PhoneCommand::Call{CallRequest{std::move(number_reply), "79001234567", {}}, 0}}));
  // No own account is configured: answered failed at the next look at the settings.
  bench.pump(10s);
  EXPECT_EQ(number_answer.try_get(), CallReply::Failed);
  EXPECT_TRUE(bench.offer({PhoneCommand::HangUp{}}));
  EXPECT_EQ(bench.rotations, 0);

  ASSERT_TRUE(testkit::write_file(bench.dir.path() / "phone.json", testing::kLinkedPhoneJson));
  EXPECT_TRUE(bench.offer({PhoneCommand::Restart{}}));
  EXPECT_EQ(bench.rotations, 1);
}

// Unconfigured, the link does not look at the settings again on its own:
// one "unconfigured" however long it waits and whatever is written, until
// a Restart reloads them and the link connects.
TEST(PhoneLinkSupervisor, WithoutSettingsItReadsThemAgainOnlyOnRestart) {
  SupervisorBench bench("");
  bench.start();
  bench.pump(120s);
  const auto unconfigured = [&] {
    return std::count_if(bench.marks.begin(), bench.marks.end(),
                         [](const SupervisorBench::Mark& m) { return m.what == "unconfigured"; });
  };
  EXPECT_EQ(unconfigured(), 1);
  ASSERT_TRUE(testkit::write_file(bench.dir.path() / "phone.json", testing::kLinkedPhoneJson));
  bench.pump(120s);
  EXPECT_EQ(unconfigured(), 1);
  EXPECT_EQ(bench.rotations, 0);
  EXPECT_TRUE(bench.offer({PhoneCommand::Restart{}}));
  EXPECT_EQ(unconfigured(), 1);
  EXPECT_EQ(bench.rotations, 1);
}

TEST(PhoneLinkSupervisor, TheCommandChannelHoldsEight) {
  SupervisorBench bench("");
  // Not started: nothing takes the commands.
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(bench.sender->offer({PhoneCommand::HangUp{}}));
  CallPort port = make_call_port(*bench.sender, std::make_shared<std::atomic<std::uint64_t>>(0));
  auto [reply, answer] = make_call_reply();
  EXPECT_FALSE(port(CallRequest{std::move(reply), {}, {}}));
  bench.commands->close();
  EXPECT_FALSE(bench.sender->offer({PhoneCommand::HangUp{}}));
}

}  // namespace
}  // namespace kova::phone_host

namespace kova::phone_host {
namespace {

// The phone runtime on a data folder without "phone.json".
std::unique_ptr<PhoneRuntime> start_unconfigured_runtime(const std::filesystem::path& data_dir) {
  return PhoneRuntime::start({.data_dir = data_dir,
                              .hooks = {},
                              .contacts = nullptr,
                              .pending_writes = nullptr,
                              .registrar_port = 5060,
                              .local_sip_port = 5060,
                              .telephone = nullptr});
}

// Unconfigured, the link thread sleeps in its event loop; told to stop, it
// ends at once (a stop that did not reach the loop would leave it waiting).
TEST(PhoneRuntimeThread, UnconfiguredItSleepsInItsLoopAndStops) {
  testkit::TempDir dir;
  std::unique_ptr<PhoneRuntime> phone = start_unconfigured_runtime(dir.path());
  ASSERT_TRUE(phone);
  EXPECT_TRUE(testkit::thread_sleeps_in("kova-phone-link", "epoll_wait"));
  phone->stop();
  phone.reset();
}

TEST(PhoneRuntimeThread, RunsUnconfiguredAnswersCallsAndStops) {
  testkit::TempDir dir;
  std::unique_ptr<PhoneRuntime> phone = start_unconfigured_runtime(dir.path());
  EXPECT_EQ(phone->state(), PhoneState{});
  CallPort port = phone->call_port();
  auto [reply, answer] = make_call_reply();
  ASSERT_TRUE(port(CallRequest{std::move(reply), {}, {}}));
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(5000)), CallReply::Failed);
  phone->stop();
  phone.reset();
  // A port that outlives the runtime finds the channel closed.
  auto [late, late_answer] = make_call_reply();
  EXPECT_FALSE(port(CallRequest{std::move(late), {}, {}}));
}

}  // namespace
}  // namespace kova::phone_host

namespace kova::phone_host {
namespace {

using namespace std::chrono_literals;
using phone_sip::PhoneLinkEvent;
using testing::SupervisorBench;

std::string supervisor_log(const SupervisorBench& bench) {
  return testkit::read_file(bench.dir.path() / "diag" / "events.jsonl");
}

TEST(PhoneLinkEvents, ActionsTelemetryAndTheirDiagnostics) {
  SupervisorBench bench;
  bench.rotation_works = true;
  std::vector<ActionEvent> sunk;
  SupervisorSetup setup = bench.setup();
  setup.hooks.action_sink = [&](ActionEvent e) { sunk.push_back(std::move(e)); };
  bench.start(std::move(setup));
  using A = phone_sip::IntercomAction;
  using K = phone_sip::IntercomActionKind;
  bench.send_event({PhoneLinkEvent::Action{A{K::Ping, {}, {}, {}}}});
  bench.send_event({PhoneLinkEvent::Action{A{K::Geofence, {}, "exited", "Дом"}}});
  bench.send_event({PhoneLinkEvent::Action{A{K::Done, {}, "09:30", "Купить хлеб"}}});
  bench.send_event({PhoneLinkEvent::Action{A{K::Deny, {}, {}, "op-7"}}});
  ASSERT_EQ(sunk.size(), 2U);  // ping and geofence never reach the sink
  const auto& task = std::get<ActionEvent::Task>(sunk[0].value);
  EXPECT_EQ(task.title, "Купить хлеб");
  EXPECT_EQ(task.time, "09:30");
  EXPECT_TRUE(task.done);
  EXPECT_FALSE(std::get<ActionEvent::Decision>(sunk[1].value).approved);
  const std::string log = supervisor_log(bench);
  EXPECT_NE(log.find(R"("action":"ping","outcome":"failed")"), std::string::npos);
  EXPECT_NE(log.find(R"("action":{"geofence":"exited"},"outcome":"applied")"), std::string::npos);

  const phone_sip::TelemetryBody t{80, false, phone_sip::NetworkState::Wifi};
  bench.send_event({PhoneLinkEvent::Telemetry{t}});
  bench.send_event({PhoneLinkEvent::Telemetry{t}});
  phone_sip::TelemetryBody charging = t;
  charging.charging = true;
  bench.send_event({PhoneLinkEvent::Telemetry{charging}});
  const std::string after = supervisor_log(bench);
  std::size_t lines = 0;
  for (auto at = after.find("phone.telemetry"); at != std::string::npos;
       at = after.find("phone.telemetry", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 2U);  // the repeat wrote nothing
  EXPECT_EQ(bench.state->snapshot().telemetry->charging, true);
}

TEST(PhoneLinkEvents, AnIntercomRecordingKeepsItsFirstMinuteAndIsTranscribed) {
  SupervisorBench bench;
  bench.rotation_works = true;
  std::vector<std::size_t> transcribed;
  std::vector<std::string> texts;
  SupervisorSetup setup = bench.setup();
  setup.hooks.transcriber = [&](std::vector<std::int16_t> recording) -> std::optional<std::string> {
    transcribed.push_back(recording.size());
    return "Перезвони мне";
  };
  setup.hooks.transcript_sink = [&](std::string text) { texts.push_back(std::move(text)); };
  bench.start(std::move(setup));
  ASSERT_EQ(bench.configs.size(), 1U);
  sip::Sender<phone_sip::CallAudioFrame> audio = bench.configs[0].audio_sink;
  ASSERT_TRUE(audio);
  bench.send_event({PhoneLinkEvent::IncomingCall{"call-1", "sip:phone@pbx"}});
  // 70 s at 8 kHz in 20 ms frames, plus frames of another call.
  for (int i = 0; i < 3500; ++i) {
    ASSERT_TRUE(audio.try_push({"call-1", std::vector<std::int16_t>(160, 100)}));
    if (i % 10 == 0) {
      ASSERT_TRUE(audio.try_push({"call-2", std::vector<std::int16_t>(160, 1)}));
    }
    bench.settle();
  }
  bench.send_event({PhoneLinkEvent::CallEnded{"call-9", 0}});  // not remembered: nothing
  EXPECT_TRUE(transcribed.empty());
  bench.send_event({PhoneLinkEvent::CallEnded{"call-1", 0}});
  EXPECT_EQ(transcribed, std::vector<std::size_t>{kRecordingSamples});
  EXPECT_EQ(texts, std::vector<std::string>{"Перезвони мне"});
}

TEST(PhoneLinkSupervisor, TheLinkConfigurationCarriesAnAnswerSourceOnlyWhenTheAssistantAnswers) {
  struct Case {
    const char* name;
    bool answering;
    bool recording;
  };
  const Case cases[] = {
      {"answering and recording", true, true},
      {"answering only", true, false},
      {"recording only", false, true},
      {"neither", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SupervisorBench bench;
    bench.rotation_works = true;
    SupervisorSetup setup = bench.setup();
    if (c.recording) {
      setup.hooks.transcriber = [](std::vector<std::int16_t>) { return std::nullopt; };
    }
    if (c.answering) {
      setup.hooks.answering =
          ByoAnswering{[] { return true; }, [](std::vector<std::int16_t>) { return std::nullopt; },
                       [](std::string) {}};
    }
    bench.start(std::move(setup));
    ASSERT_EQ(bench.configs.size(), 1U);
    EXPECT_EQ(static_cast<bool>(bench.configs[0].audio_sink), c.recording);
    ASSERT_EQ(static_cast<bool>(bench.configs[0].answer_source), c.answering);
    if (!c.answering) continue;
    // Each call opens its own channel; the one before it closes.
    auto first = bench.configs[0].answer_source();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->closed());
    auto second = bench.configs[0].answer_source();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(first->closed());
    EXPECT_FALSE(second->closed());
  }
}

TEST(PhoneLinkEvents, ResamplingToSixteenKilohertz) {
  EXPECT_EQ(resample_8k_to_16k({0, 10, -10}), (std::vector<std::int16_t>{0, 5, 10, 0, -10, -10}));
  EXPECT_TRUE(resample_8k_to_16k({}).empty());
}

}  // namespace
}  // namespace kova::phone_host

namespace kova::phone_host {
namespace {

using namespace std::chrono_literals;

// The own-account supervisor on virtual time with a stand-in agent.
struct ByoBench {
  sip::ManualTimers timers;
  asio::io_context io;
  testkit::TempDir dir;
  std::shared_ptr<PhoneStateCell> state = std::make_shared<PhoneStateCell>();
  sip::Sender<PhoneCommand::Call> requests;
  bool starts = false;
  std::vector<std::pair<std::chrono::seconds, std::string>> started;  // at, password
  std::vector<std::chrono::seconds> attempts;
  sip::Sender<phone_sip::PhoneLinkEvent> events;
  std::optional<phone_sip::WatchSender<bool>> finished;
  std::vector<std::string> marks;

  explicit ByoBench(std::string_view password = "pw") {
    if (!password.empty()) write_account(password);
  }
  ~ByoBench() {
    requests = {};
    finished.reset();
    pump(20s);
  }
  void write_account(std::string_view password) {
    EXPECT_TRUE(testkit::write_file(
        dir.path() / "phone.json",
        R"({"byoSip": {"enabled": true, "domain": "sip.example", "username": "desk", "password": ")" +
            std::string(password) + R"("}})"));
  }
  void start() {
    auto [sender, queue] = sip::make_channel<PhoneCommand::Call>(io.get_executor(), 2);
    requests = std::move(sender);
    ByoSetup s;
    s.executor = io.get_executor();
    s.timers = &timers;
    s.data_dir = dir.path();
    s.state = state;
    s.requests = queue;
    s.run_blocking = [](std::function<void()> work) { work(); };
    s.trace = [this](std::string_view what) { marks.emplace_back(what); };
    s.start_agent =
        [this](phone_sip::KovaSipConfig config) -> asio::awaitable<std::optional<AgentHandle>> {
      const auto now = std::chrono::duration_cast<std::chrono::seconds>(timers.now());
      attempts.push_back(now);
      if (!starts) co_return std::nullopt;
      started.emplace_back(now, config.password);
      auto [event_sender, event_queue] =
          sip::make_channel<phone_sip::PhoneLinkEvent>(io.get_executor(), 64);
      events = event_sender;
      auto [stop_sender, stop] = sip::make_channel<phone_sip::HangUp>(io.get_executor(), 1);
      auto [done, done_seen] = phone_sip::make_watch(false);
      finished.emplace(std::move(done));
      finished.reset();  // the stand-in ends at once when stopped
      co_return AgentHandle{std::move(stop_sender), done_seen, event_queue, nullptr};
    };
    asio::co_spawn(io.get_executor(), run_byo_supervisor(std::move(s)), asio::detached);
    settle();
  }
  void settle() {
    for (int i = 0; i < 4; ++i) {
      io.restart();
      io.poll();
    }
  }
  void pump(std::chrono::nanoseconds total) {
    const auto end = timers.now() + total;
    settle();
    while (timers.now() < end) {
      timers.advance(std::min<std::chrono::nanoseconds>(500ms, end - timers.now()));
      settle();
    }
  }
};

TEST(PhoneOwnAccount, FailedStartsBackOffFromFiveToSixty) {
  ByoBench b;
  b.start();
  b.pump(250s);
  using S = std::vector<std::chrono::seconds>;
  ASSERT_GE(b.attempts.size(), 7U);
  EXPECT_EQ(S(b.attempts.begin(), b.attempts.begin() + 7), (S{0s, 5s, 15s, 35s, 75s, 135s, 195s}));
  EXPECT_EQ(b.state->snapshot().byo_link, PhoneLinkState::Connecting);
}

// Without an account the supervisor sleeps until "phone.json" is written:
// no look at the file on a timer, a call answered failed at once, and the
// account started as soon as the file enables it.
TEST(PhoneOwnAccount, WithoutAnAccountItWaitsForTheFileNotATimer) {
  ByoBench b("");
  b.start();
  b.pump(120s);
  EXPECT_EQ(b.marks, std::vector<std::string>{"byo unconfigured"});
  auto [reply, answer] = make_call_reply();
  ASSERT_TRUE(b.requests.try_push(PhoneCommand::Call{CallRequest{std::move(reply), "123", {}}, 0}));
  b.settle();
  EXPECT_EQ(answer.try_get(), CallReply::Failed);
  EXPECT_EQ(b.marks.size(), 1U);
  EXPECT_TRUE(b.attempts.empty());
  b.write_account("pw");
  b.settle();
  EXPECT_EQ(b.attempts, std::vector<std::chrono::seconds>{120s});
}

TEST(PhoneOwnAccount, RegistersAndRestartsWhenThePasswordChanges) {
  ByoBench b;
  b.starts = true;
  b.start();
  ASSERT_EQ(b.started.size(), 1U);
  ASSERT_TRUE(b.events.try_push({phone_sip::PhoneLinkEvent::Registered{300}}));
  b.settle();
  EXPECT_EQ(b.state->snapshot().byo_link, PhoneLinkState::Linked);
  EXPECT_NE(testkit::read_file(b.dir.path() / "diag" / "events.jsonl")
                .find(R"("event":"phone.byo_link","linked":true)"),
            std::string::npos);
  b.pump(10s);
  b.write_account("new-secret");
  b.pump(60s);  // the next 30 s check, then the 5 s pause
  ASSERT_EQ(b.started.size(), 2U);
  EXPECT_EQ(b.started[1].second, "new-secret");
  EXPECT_EQ(b.started[1].first, 35s);
  EXPECT_EQ(b.state->snapshot().byo_link, PhoneLinkState::Connecting);

  // Unregistered, a call is answered failed at once.
  auto [reply, answer] = make_call_reply();
  ASSERT_TRUE(b.requests.try_push(PhoneCommand::Call{CallRequest{std::move(reply), "123", {}}, 0}));
  b.settle();
  EXPECT_EQ(answer.try_get(), CallReply::Failed);

  // The account is switched off: off within the next check.
  EXPECT_TRUE(
      testkit::write_file(b.dir.path() / "phone.json", R"({"byoSip": {"enabled": false}})"));
  b.pump(45s);
  EXPECT_EQ(b.state->snapshot().byo_link, PhoneLinkState::Off);
}

}  // namespace
}  // namespace kova::phone_host
