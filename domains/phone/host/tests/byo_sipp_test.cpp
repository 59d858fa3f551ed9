// The own SIP account against sip-tester as the provider, on loopback and
// real time: registration with the account's digest, a refused password
// named, calls offered again at the provider's Min-SE of 120 after its 422,
// answered busy, unavailable and taken, one call at a time, and no call
// without a telephone session to join it to.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <variant>

#include "kova/phone_host/byo.h"
#include "kova/phone_host/call_audio_link.h"
#include "kova/sip/log.h"
#include "kova/voice/host/telephone_user_voice.h"
#include "sipp_child.h"

namespace kova::phone_host {
namespace {

using namespace std::chrono_literals;
using testing::SippChild;

std::size_t count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class ByoTestSession final : public TelephoneSessionPort {
 public:
  bool start(const phone_sip::EstablishedCall& call) override {
    if (with_audio) {
      audio = sip_call_audio_link(call);
      if (!audio) return false;
    }
    started = true;
    return true;
  }
  bool finished() const override { return done.load(); }
  std::chrono::seconds limit() const override { return 300s; }
  void end() override { ended = true; }
  std::atomic<bool> started = false;
  std::atomic<bool> done = false;
  std::atomic<bool> ended = false;
  bool with_audio = false;
  std::shared_ptr<voice::host::telephone::CallAudioLink> audio;
};

struct ByoAgainstSipp : ::testing::Test {
  sip::RecordingLog log;
  asio::io_context io;
  // Keeps the loop's runs waiting for their time once no work is left (the
  // account stopped): a run without work returns at once, and the loops
  // below would spin.
  asio::executor_work_guard<asio::io_context::executor_type> waits{io.get_executor()};
  sip::AsioTimers timers{io.get_executor()};
  testkit::TempDir dir;
  std::uint16_t port = 0;
  std::unique_ptr<SippChild> sipp;
  std::vector<std::string> sipp_options;
  std::shared_ptr<PhoneStateCell> state = std::make_shared<PhoneStateCell>();
  sip::Sender<PhoneCommand::Call> requests;
  std::vector<std::shared_ptr<ByoTestSession>> sessions;
  bool with_telephone = true;
  bool with_call_audio = false;  // the sessions join the call's real audio
  bool session_prepares = true;  // false: the media cannot be prepared (no audio devices)
  std::string password = "pw";   // the provider takes "pw" only

  void SetUp() override {
    if (std::string(KOVA_SIPP).empty()) GTEST_SKIP() << "sipp (Debian sip-tester) is not installed";
    ASSERT_TRUE(testkit::write_file(
        dir.path() / "phone.json",
        R"({"byoSip": {"enabled": true, "provider": "Тест", "domain": "127.0.0.1", "username": "desk", "password": ")" +
            password + R"("}})"));
    sipp = testing::sipp_on_free_ports("own_account_provider.xml", sipp_options);
    ASSERT_TRUE(sipp->spawned()) << sipp->messages();
    port = sipp->port();
  }
  void TearDown() override {
    requests = {};
    run_for(4s);  // the account stops: un-REGISTER, then its router ends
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
    s.generation = std::make_shared<std::atomic<std::uint64_t>>(0);
    if (with_telephone) {
      s.telephone = std::make_shared<TelephoneContext>();
      s.telephone->prepare = [this](const std::optional<std::string>&) {
        if (!session_prepares) return std::shared_ptr<TelephoneSessionPort>();
        auto session = std::make_shared<ByoTestSession>();
        session->with_audio = with_call_audio;
        sessions.push_back(session);
        return std::shared_ptr<TelephoneSessionPort>(session);
      };
    }
    auto inline_work = [](std::function<void()> work) { work(); };
    s.run_blocking = inline_work;
    s.start_agent = [this, inline_work](phone_sip::KovaSipConfig config) {
      return start_user_agent(io.get_executor(), timers, &log, inline_work, std::move(config));
    };
    s.registrar_port = port;
    s.local_sip_port = 0;
    asio::co_spawn(io.get_executor(), run_byo_supervisor(std::move(s)), asio::detached);
  }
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
  CallReplyReceiver dial(std::string number) {
    auto [reply, answer] = make_call_reply();
    EXPECT_TRUE(
        requests.try_push(PhoneCommand::Call{CallRequest{std::move(reply), number, {}}, 0}));
    return answer;
  }
  std::optional<CallReply> answer_of(const CallReplyReceiver& answer) {
    run_until([&] { return answer.try_get().has_value(); }, 10s);
    return answer.try_get();
  }
  void registered() {
    start();
    ASSERT_TRUE(
        run_until([&] { return state->snapshot().byo_link == PhoneLinkState::Linked; }, 10s))
        << sipp->messages();
  }
};

TEST_F(ByoAgainstSipp, RegistersAndAnswersByTheProvidersFinalStatus) {
  ASSERT_NO_FATAL_FAILURE(registered());
  EXPECT_NE(testkit::read_file(dir.path() / "diag" / "events.jsonl")
                .find(R"("event":"phone.byo_link","linked":true)"),
            std::string::npos);
  EXPECT_EQ(answer_of(dial("486")), CallReply::NotAnswered);
  EXPECT_EQ(answer_of(dial("503")), CallReply::Failed);
  ASSERT_EQ(sessions.size(), 2U);
  EXPECT_TRUE(sessions[0]->ended);  // a session prepared for a call that failed is ended
  EXPECT_FALSE(sessions[0]->started);

  // A call that is taken; a second request meanwhile is not answered.
  EXPECT_EQ(answer_of(dial("+7 900 123-45-67")), CallReply::Answered);
  ASSERT_EQ(sessions.size(), 3U);
  // Each call was offered 90 s, refused 422 with Min-SE 120 and offered
  // again at 120 s in the same call.
  const std::string offered = sipp->messages();
  EXPECT_EQ(count(offered, "SIP/2.0 422 Session Interval Too Small"), 3U) << offered;
  EXPECT_EQ(count(offered, "session-expires: 90;refresher=uac"), 3U) << offered;
  EXPECT_EQ(count(offered, "session-expires: 120;refresher=uac"), 3U) << offered;
  EXPECT_EQ(count(offered, "min-se: 120"), 3U) << offered;
  EXPECT_TRUE(sessions[2]->started);
  EXPECT_TRUE(state->snapshot().byo_call_active);
  EXPECT_EQ(answer_of(dial("+7 900 765-43-21")), CallReply::NotAnswered);

  // The session ends: the call is hung up and the account is free again.
  sessions[2]->done = true;
  ASSERT_TRUE(run_until([&] { return !state->snapshot().byo_call_active; }, 10s));
  EXPECT_NE(sipp->messages().find("BYE sip:"), std::string::npos);
  const std::string events = testkit::read_file(dir.path() / "diag" / "events.jsonl");
  EXPECT_NE(events.find(R"("event":"phone.call","outcome":"placed")"), std::string::npos);
  EXPECT_NE(events.find(R"("event":"phone.call","outcome":"ended")"), std::string::npos);
  EXPECT_EQ(events.find("pw"), std::string::npos);
}

// A password the provider does not take: the account is shown refused, in
// the state and in the diagnostics, and no call is dialled through it: a
// call asked meanwhile is answered refused.
struct ByoWrongPasswordAgainstSipp : ByoAgainstSipp {
  ByoWrongPasswordAgainstSipp() { password = "wrong"; }
};

TEST_F(ByoWrongPasswordAgainstSipp, TheRefusedAccountIsNamedAndDialsNothing) {
  start();
  ASSERT_TRUE(run_until([&] { return state->snapshot().byo_link == PhoneLinkState::Refused; }, 10s))
      << sipp->messages();
  const std::string events = testkit::read_file(dir.path() / "diag" / "events.jsonl");
  EXPECT_NE(events.find(R"("event":"phone.byo_link","linked":false,"refused":true)"),
            std::string::npos)
      << events;
  EXPECT_EQ(events.find("wrong"), std::string::npos);
  // The call is answered refused, known not dialled.
  EXPECT_EQ(answer_of(dial("79001234567")), CallReply::Refused);
  EXPECT_EQ(sipp->messages().find("INVITE sip:"), std::string::npos);
  EXPECT_EQ(state->snapshot().byo_link, PhoneLinkState::Refused);
}

TEST_F(ByoAgainstSipp, WithoutATelephoneContextEveryRequestFails) {
  with_telephone = false;
  ASSERT_NO_FATAL_FAILURE(registered());
  EXPECT_EQ(answer_of(dial("79001234567")), CallReply::Failed);
  EXPECT_EQ(answer_of(dial("486")), CallReply::Failed);
  EXPECT_EQ(sipp->messages().find("INVITE sip:"), std::string::npos);
}

TEST_F(ByoAgainstSipp, ACallWhoseSessionCannotBePreparedFailsBeforeDialling) {
  session_prepares = false;
  ASSERT_NO_FATAL_FAILURE(registered());
  EXPECT_EQ(answer_of(dial("79001234567")), CallReply::Failed);
  EXPECT_EQ(sipp->messages().find("INVITE sip:"), std::string::npos);
}

// The provider echoes the call's RTP back: what a session thread offers
// reaches the call and comes back through the link, until the call ends.
struct ByoCallAudioAgainstSipp : ByoAgainstSipp {
  ByoCallAudioAgainstSipp() {
    sipp_options = {"-rtp_echo"};
    with_call_audio = true;
  }
};

TEST_F(ByoCallAudioAgainstSipp, OfferedAudioComesBackFromTheCallUntilItEnds) {
  ASSERT_NO_FATAL_FAILURE(registered());
  ASSERT_EQ(answer_of(dial("79001234567")), CallReply::Answered);
  ASSERT_EQ(sessions.size(), 1U);
  std::shared_ptr<voice::host::telephone::CallAudioLink> link = sessions[0]->audio;
  ASSERT_TRUE(link);

  // A media thread of its own offers a tone and listens, never on the
  // executor's thread.
  std::atomic<bool> heard_tone = false;
  std::atomic<bool> stop = false;
  std::thread media([&] {
    const std::vector<std::int16_t> tone(80, 4000);
    while (!stop && !heard_tone) {
      (void)link->offer(tone);
      const voice::host::telephone::CallFrame frame = link->receive();
      if (const auto* block = std::get_if<std::vector<std::int16_t>>(&frame)) {
        for (const std::int16_t s : *block) {
          if (std::abs(s) > 2000) heard_tone = true;
        }
      }
      std::this_thread::sleep_for(10ms);
    }
  });
  const bool echoed = run_until([&] { return heard_tone.load(); }, 10s);
  stop = true;
  media.join();
  ASSERT_TRUE(echoed) << sipp->messages();

  // The session ends; the call is hung up and its audio ends in the link.
  sessions[0]->done = true;
  ASSERT_TRUE(run_until(
      [&] { return std::holds_alternative<voice::host::telephone::CallEnded>(link->receive()); },
      10s));
  // Nothing more goes into the ended call.
  EXPECT_FALSE(link->offer(std::vector<std::int16_t>(80, 0)));
  sessions[0]->audio.reset();
  link.reset();
  run_for(100ms);
}

}  // namespace
}  // namespace kova::phone_host
