// Our phone user agent against sip-tester (sipp) as the outside peer, on
// loopback and real time: a registrar that challenges and checks our digest
// answer, a callee that only rings until our CANCEL, a callee that
// retransmits its 200, and a 407 that ends the call without a retry.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kova/phone_sip/ua.h"
#include "kova/testkit/temp_dir.h"
#include "kova_test_paths.h"

extern char** environ;

namespace kova::phone_sip {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::uint16_t free_udp_port() {
  asio::io_context io;
  asio::ip::udp::socket s(io, Endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return s.local_endpoint().port();
}

// A port for baresip, which binds UDP and TCP on it and its TLS transport on
// the next one: above the system's ephemeral range (as its media ports
// below), where no other test's socket bound to port 0 lands, the first
// whose three sockets can be bound now. 0 when none can.
std::uint16_t baresip_sip_port() {
  asio::io_context io;
  const auto loopback = asio::ip::make_address("127.0.0.1");
  for (std::uint16_t port = 61000; port < 61100; port += 2) {
    asio::error_code failed;
    asio::ip::udp::socket udp(io);
    asio::ip::tcp::acceptor tcp(io), tls(io);
    udp.open(asio::ip::udp::v4(), failed);
    if (!failed) udp.bind({loopback, port}, failed);
    if (!failed) tcp.open(asio::ip::tcp::v4(), failed);
    if (!failed) tcp.bind({loopback, port}, failed);
    if (!failed) tls.open(asio::ip::tcp::v4(), failed);
    if (!failed) tls.bind({loopback, static_cast<std::uint16_t>(port + 1)}, failed);
    if (!failed) return port;
  }
  return 0;
}

std::size_t count(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++n;
  return n;
}

// A peer program run as a child process with its own folder for logs,
// removed with the run; its output goes to stdout.log there.
class Child {
 public:
  Child() : dir_(logs_.path()) {}
  ~Child() {
    if (spawned_ && !exit_code_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  [[nodiscard]] bool spawned() const { return spawned_; }
  // The exit code once the program has ended.
  std::optional<int> poll() {
    if (!spawned_ || exit_code_) return exit_code_;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_)
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return exit_code_;
  }
  // Asks the program to end (SIGTERM), as a user would.
  void terminate() {
    if (spawned_ && !exit_code_) kill(pid_, SIGTERM);
  }
  [[nodiscard]] const fs::path& dir() const { return dir_; }
  [[nodiscard]] std::string output() const { return read(dir_ / "stdout.log"); }
  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 protected:
  void spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = (dir_ / "stdout.log").string();
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    spawned_ = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
  }

 private:
  testkit::TempDir logs_;
  fs::path dir_;
  pid_t pid_ = 0;
  bool spawned_ = false;
  std::optional<int> exit_code_;
};

// One sipp run.
class Sipp : public Child {
 public:
  // sipp gives up after `limit` and then fails.
  Sipp(const std::string& scenario, std::uint16_t port, int calls,
       std::chrono::seconds limit = 20s) {
    const fs::path& logs = dir();
    const std::string scenario_path = (fs::path(KOVA_PHONE_SIP_SCENARIOS) / scenario).string();
    std::vector<std::string> args = {KOVA_SIPP,
                                     "-sf",
                                     scenario_path,
                                     "-i",
                                     "127.0.0.1",
                                     "-p",
                                     std::to_string(port),
                                     "-mp",
                                     std::to_string(port + 2),
                                     "-m",
                                     std::to_string(calls),
                                     "-timeout",
                                     std::to_string(limit.count()) + "s",
                                     "-timeout_error",
                                     "-nostdin",
                                     "-trace_msg",
                                     "-message_file",
                                     (logs / "messages.log").string(),
                                     "-trace_err",
                                     "-error_file",
                                     (logs / "errors.log").string()};
    spawn(std::move(args));
  }
  [[nodiscard]] std::string messages() const { return read(dir() / "messages.log"); }
  [[nodiscard]] std::string diagnostics() const { return output() + read(dir() / "errors.log"); }
};

// baresip's media ports lie above the system's ephemeral range (32768-60999
// by default), so that no socket another test binds to port 0 meanwhile
// holds the one it picks.
constexpr std::string_view kBaresipRtpPorts = "61100-61200";

// baresip, a SIP phone of its own, headless: a sine tone as its
// microphone, what it hears kept in a dump file, every SIP message it sends
// or gets in its output, answering calls at once; it places `dial` when
// given.
class Baresip : public Child {
 public:
  Baresip(std::uint16_t port, std::optional<std::string> dial, int seconds) {
    std::ofstream(dir() / "config") << "sip_listen\t\t127.0.0.1:" << port << "\n"
                                    << "net_interface\t\t127.0.0.1\n"
                                    << "audio_player\t\taubridge,nil\n"
                                    << "audio_source\t\tausine,440\n"
                                    << "ausrc_srate\t\t48000\n"
                                    << "ausrc_channels\t\t2\n"
                                    << "audio_alert\t\taubridge,nil\n"
                                    << "rtp_ports\t\t" << kBaresipRtpPorts << "\n"
                                    << "module_path\t\t/usr/lib/baresip/modules\n"
                                    << "module\t\t\tg711.so\n"
                                    << "module\t\t\tausine.so\n"
                                    << "module\t\t\taubridge.so\n"
                                    << "module\t\t\tsndfile.so\n"
                                    << "snd_path\t\t" << dir().string() << "\n"
                                    << "module_app\t\taccount.so\n"
                                    << "module_app\t\tmenu.so\n";
    std::ofstream(dir() / "accounts")
        << "<sip:baresip@127.0.0.1:" << port << ">;regint=0;answermode=auto;audio_codecs=PCMU\n";
    std::vector<std::string> args = {KOVA_BARESIP, "-f", dir().string(),
                                     "-s",         "-t", std::to_string(seconds)};
    if (dial) {
      args.emplace_back("-e");
      args.push_back("/dial " + *dial);
    }
    spawn(std::move(args));
  }
  // The size of the audio it decoded from its peer (its dump file).
  [[nodiscard]] std::uintmax_t decoded_bytes() const {
    for (const auto& entry : fs::directory_iterator(dir())) {
      if (entry.path().string().ends_with("-dec.wav")) return fs::file_size(entry.path());
    }
    return 0;
  }
};

struct SippFixture : ::testing::Test {
  sip::RecordingLog log;
  asio::io_context io;
  std::unique_ptr<sip::AsioTimers> timers;
  std::shared_ptr<PhoneUaContext> ctx;
  std::shared_ptr<sip::BoundedQueue<PhoneLinkEvent>> events;
  std::uint16_t sipp_port = 0;
  sip::Sender<HangUp> router_stop;
  WatchReceiver<bool> router_done;

  void SetUp() override {
    if (std::string(KOVA_SIPP).empty()) GTEST_SKIP() << "sipp (Debian sip-tester) is not installed";
    timers = std::make_unique<sip::AsioTimers>(io.get_executor());
    ctx = std::make_shared<PhoneUaContext>();
    ctx->agent = *sip::UserAgent::create(io.get_executor(), {"127.0.0.1", 0, timers.get(), &log});
    ctx->server_host = "127.0.0.1";
    ctx->username = "kova";
    ctx->password = "secret";
    ctx->local_address = asio::ip::make_address("127.0.0.1");
    ctx->agent->transport().set_exempt_peers({"127.0.0.1"});
    auto [sender, receiver] = sip::make_channel<PhoneLinkEvent>(io.get_executor(), 64);
    ctx->events = std::move(sender);
    events = receiver;
    sipp_port = free_udp_port();
    ctx->server = Endpoint(asio::ip::make_address("127.0.0.1"), sipp_port);
    auto [stop_sender, stop_receiver] = sip::make_channel<HangUp>(io.get_executor(), 1);
    router_stop = std::move(stop_sender);
    auto [link_sender, link_receiver] = make_watch(false);
    auto [calls_sender, calls_receiver] = make_watch(false);
    auto [done_sender, done_receiver] = make_watch(true);
    router_done = link_receiver;
    asio::co_spawn(io.get_executor(),
                   serve_requests(ctx, ctx->agent->subscribe_requests(), stop_receiver,
                                  std::move(link_sender), std::move(calls_sender), done_receiver),
                   asio::detached);
  }
  void TearDown() override {
    if (!ctx) return;
    // The router hangs every call up and ends before the agent goes.
    router_stop = {};
    run_until([&] { return router_done.sender_gone(); }, 8000ms);
    ctx->agent->shutdown();
    io.restart();
    io.poll();
  }
  // Runs the loop until `done` holds or `limit` passes.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      io.restart();
      io.run_for(10ms);
    }
    return true;
  }
  void run_for(std::chrono::milliseconds d) {
    run_until([] { return false; }, d);
  }
  OutgoingOutcome call(WatchReceiver<bool> cancel, std::function<void()> while_waiting = {}) {
    auto [result_sender, result] = sip::make_channel<OutgoingOutcome>(io.get_executor(), 1);
    asio::co_spawn(io.get_executor(),
                   establish_outgoing_call(ctx, {"phone", std::nullopt}, std::move(cancel),
                                           std::move(result_sender)),
                   asio::detached);
    if (while_waiting) while_waiting();
    EXPECT_TRUE(run_until([&] { return result->size() > 0; }, 15000ms));
    if (result->size() == 0)
      return std::unexpected(KovaSipError{KovaSipError::Transport{"no outcome"}});
    return std::move(*result->try_pop());
  }
};

TEST_F(SippFixture, RegistersWithADigestTheRegistrarVerifiesAndUnregistersAtStop) {
  Sipp sipp("registrar.xml", sipp_port, 4);
  ASSERT_TRUE(sipp.spawned());
  run_for(500ms);
  auto [stop_sender, stop] = make_watch(false);
  auto [done_sender, done] = make_watch(false);
  Registration registration{sip::Uri::sip("127.0.0.1"), ctx->server, "kova", "secret", 300};
  asio::co_spawn(io.get_executor(),
                 run_registration(ctx, registration, stop, std::move(done_sender)), asio::detached);
  ASSERT_TRUE(run_until([&] { return events->size() > 0; }, 5000ms)) << sipp.diagnostics();
  EXPECT_EQ(*events->try_pop(), (PhoneLinkEvent{PhoneLinkEvent::Registered{300}}));
  stop_sender.set(true);
  ASSERT_TRUE(run_until([&] { return done.get(); }, 5000ms));
  ASSERT_TRUE(run_until([&] { return sipp.poll().has_value(); }, 5000ms));
  EXPECT_EQ(sipp.poll(), 0) << sipp.diagnostics();
  const std::string messages = sipp.messages();
  EXPECT_EQ(count(messages, "SIP/2.0 401 Unauthorized"), 2u);
  EXPECT_EQ(count(messages, "SIP/2.0 200 OK"), 2u);
  EXPECT_EQ(count(messages, "SIP/2.0 403 Forbidden"), 0u);
  EXPECT_NE(messages.find("Expires: 0"), std::string::npos);
}

TEST_F(SippFixture, ACancelledCallToARingingCalleeEndsCancelled) {
  Sipp sipp("callee_ringing.xml", sipp_port, 1);
  ASSERT_TRUE(sipp.spawned());
  run_for(500ms);
  auto [cancel_sender, cancel] = make_watch(false);
  OutgoingOutcome outcome = call(cancel, [&] {
    run_for(1000ms);
    cancel_sender.set(true);
  });
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().display(), "outgoing call cancelled");
  ASSERT_TRUE(run_until([&] { return sipp.poll().has_value(); }, 5000ms));
  EXPECT_EQ(sipp.poll(), 0) << sipp.diagnostics();
  EXPECT_EQ(count(sipp.messages(), "CANCEL sip:"), 1u);
  EXPECT_TRUE(ctx->calls->empty());
}

TEST_F(SippFixture, ARetransmitted200IsAcknowledgedAgainFromTheKeptAck) {
  Sipp sipp("callee_retransmits_200.xml", sipp_port, 1);
  ASSERT_TRUE(sipp.spawned());
  run_for(500ms);
  auto [cancel_sender, cancel] = make_watch(false);
  OutgoingOutcome outcome = call(cancel);
  ASSERT_TRUE(outcome) << outcome.error().display() << sipp.diagnostics();
  ASSERT_TRUE(run_until([&] { return events->size() > 0; }, 5000ms)) << sipp.diagnostics();
  EXPECT_EQ(*events->try_pop(),
            (PhoneLinkEvent{PhoneLinkEvent::CallEnded{outcome->call_key, kEndRemoteHangUp}}));
  ASSERT_TRUE(run_until([&] { return sipp.poll().has_value(); }, 5000ms));
  EXPECT_EQ(sipp.poll(), 0) << sipp.diagnostics();
  const std::string messages = sipp.messages();
  EXPECT_EQ(count(messages, "ACK sip:"), 2u);
  EXPECT_FALSE(
      log.with_message("re-ACK on 2xx retransmit (UAC core owns the 2xx ACK, §13.2.2.4)").empty());
  EXPECT_FALSE(ctx->agent->has_2xx_ack(outcome->call_key));
}

TEST_F(SippFixture, A407EndsAsARejectionWithoutRetry) {
  Sipp sipp("callee_407.xml", sipp_port, 1);
  ASSERT_TRUE(sipp.spawned());
  run_for(500ms);
  auto [cancel_sender, cancel] = make_watch(false);
  OutgoingOutcome outcome = call(cancel);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().display(), "SIP request rejected: 407 Proxy Authentication Required");
  ASSERT_TRUE(run_until([&] { return sipp.poll().has_value(); }, 5000ms));
  EXPECT_EQ(sipp.poll(), 0) << sipp.diagnostics();
  EXPECT_EQ(count(sipp.messages(), "INVITE sip:"), 1u);
  EXPECT_TRUE(ctx->calls->empty());
}

// Real time: the callee gives the call 12 s between refreshes and hangs up
// at 8 s without one; only its own BYE, after four refreshes, ends it.
TEST_F(SippFixture, ACallOutlastsTwiceItsSessionIntervalAgainstACalleeThatEnforcesIt) {
  Sipp sipp("callee_enforces_session_timer.xml", sipp_port, 1, 60s);
  ASSERT_TRUE(sipp.spawned());
  run_for(500ms);
  auto [cancel_sender, cancel] = make_watch(false);
  OutgoingOutcome outcome = call(cancel);
  ASSERT_TRUE(outcome) << outcome.error().display() << sipp.diagnostics();
  const auto established = std::chrono::steady_clock::now();
  ASSERT_TRUE(run_until([&] { return events->size() > 0; }, 50s)) << sipp.diagnostics();
  const auto lasted = std::chrono::steady_clock::now() - established;
  EXPECT_EQ(*events->try_pop(),
            (PhoneLinkEvent{PhoneLinkEvent::CallEnded{outcome->call_key, kEndRemoteHangUp}}));
  EXPECT_GT(lasted, 24s) << "twice the session interval";
  ASSERT_TRUE(run_until([&] { return sipp.poll().has_value(); }, 5000ms));
  EXPECT_EQ(sipp.poll(), 0) << sipp.diagnostics();
  const std::string messages = sipp.messages();
  EXPECT_EQ(count(messages, "INVITE sip:"), 5u) << "the INVITE and four refreshes";
  EXPECT_EQ(count(messages, "Session expired"), 0u) << messages;
  EXPECT_TRUE(ctx->calls->empty());
}

struct BaresipFixture : SippFixture {
  void SetUp() override {
    if (std::string(KOVA_BARESIP).empty()) GTEST_SKIP() << "baresip is not installed";
    SippFixture::SetUp();
    auto [sink, receiver] = sip::make_channel<CallAudioFrame>(io.get_executor(), 1024);
    ctx->audio_sink = std::move(sink);
    heard = receiver;
  }
  // Once baresip has had the assistant's BYE, it is asked to quit rather
  // than left to run out its time.
  void quit_once_hung_up(Baresip& phone) {
    ASSERT_TRUE(
        run_until([&] { return phone.output().find("BYE sip:") != std::string::npos; }, 5000ms))
        << phone.output();
    phone.terminate();
    ASSERT_TRUE(run_until([&] { return phone.poll().has_value(); }, 10000ms));
  }
  // The frames heard so far, each of 20 ms.
  std::size_t frames_heard() {
    std::size_t n = 0;
    while (std::optional<CallAudioFrame> frame = heard->try_pop()) {
      if (frame->samples.size() == kSamplesPerPacket) ++n;
    }
    return n;
  }
  std::shared_ptr<sip::BoundedQueue<CallAudioFrame>> heard;
};

// baresip calls the assistant: the 200 names where the dialog's requests go,
// baresip acknowledges it, 20 ms packets flow both ways, and the
// assistant's BYE ends the call.
TEST_F(BaresipFixture, AnotherPhoneCallsInAndIsAnsweredAcknowledgedHeardAndHungUp) {
  const std::uint16_t port = baresip_sip_port();
  ASSERT_NE(port, 0) << "no free port for baresip";
  const std::string kova = "sip:kova@127.0.0.1:" + std::to_string(ctx->agent->local_port());
  Baresip phone(port, kova, 8);
  ASSERT_TRUE(phone.spawned());
  ASSERT_TRUE(run_until([&] { return events->size() > 0; }, 5000ms)) << phone.output();
  const PhoneLinkEvent incoming = *events->try_pop();
  const auto* call = std::get_if<PhoneLinkEvent::IncomingCall>(&incoming.value);
  ASSERT_NE(call, nullptr) << phone.output();
  (void)frames_heard();
  run_for(2000ms);
  const std::size_t heard_in_2s = frames_heard();
  EXPECT_GE(heard_in_2s, 80u);  // 100 packets of 20 ms, less what the start took
  EXPECT_LE(heard_in_2s, 110u);
  request_hangup(*ctx->calls, call->call_key);
  ASSERT_TRUE(run_until([&] { return events->size() > 0; }, 5000ms));
  EXPECT_EQ(*events->try_pop(),
            (PhoneLinkEvent{PhoneLinkEvent::CallEnded{call->call_key, kEndLocalHangUp}}));
  ASSERT_NO_FATAL_FAILURE(quit_once_hung_up(phone));
  const std::string out = phone.output();
  EXPECT_NE(out.find("SIP/2.0 200 OK"), std::string::npos) << out;
  EXPECT_NE(out.find("Contact: <sip:127.0.0.1:" + std::to_string(ctx->agent->local_port()) + ">"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("ACK sip:127.0.0.1:"), std::string::npos) << out;
  // What baresip decoded of the assistant's packets: 16-bit samples at 8 kHz.
  EXPECT_GE(phone.decoded_bytes(), 16000u) << out;
  EXPECT_NE(out.find("BYE sip:"), std::string::npos) << out;
}

// The assistant calls baresip: established, baresip's tone heard in 20 ms
// frames, then hung up with a BYE that baresip accepts.
TEST_F(BaresipFixture, TheAssistantCallsAnotherPhoneHearsItAndHangsUp) {
  const std::uint16_t port = baresip_sip_port();
  ASSERT_NE(port, 0) << "no free port for baresip";
  ctx->server = Endpoint(asio::ip::make_address("127.0.0.1"), port);
  Baresip phone(port, std::nullopt, 8);
  ASSERT_TRUE(phone.spawned());
  run_for(1000ms);
  auto [cancel_sender, cancel] = make_watch(false);
  auto [result_sender, result] = sip::make_channel<OutgoingOutcome>(io.get_executor(), 1);
  asio::co_spawn(
      io.get_executor(),
      establish_outgoing_call(ctx, {"baresip", std::nullopt}, cancel, std::move(result_sender)),
      asio::detached);
  ASSERT_TRUE(run_until([&] { return result->size() > 0; }, 10000ms)) << phone.output();
  OutgoingOutcome outcome = std::move(*result->try_pop());
  ASSERT_TRUE(outcome) << outcome.error().display() << phone.output();
  std::size_t frames = 0;
  run_until(
      [&] {
        while (std::optional<CallAudioFrame> f = outcome->remote_audio->try_pop()) {
          if (f->samples.size() == kSamplesPerPacket) ++frames;
        }
        return false;
      },
      2000ms);
  EXPECT_GE(frames, 70u) << phone.output();
  cancel_sender.set(true);
  ASSERT_TRUE(run_until([&] { return outcome->ended.get(); }, 5000ms));
  ASSERT_NO_FATAL_FAILURE(quit_once_hung_up(phone));
  const std::string out = phone.output();
  EXPECT_NE(out.find("INVITE sip:baresip@127.0.0.1 SIP/2.0"), std::string::npos) << out;
  EXPECT_GE(phone.decoded_bytes(), 16000u) << out;
  EXPECT_NE(out.find("BYE sip:"), std::string::npos) << out;
}

}  // namespace
}  // namespace kova::phone_sip
