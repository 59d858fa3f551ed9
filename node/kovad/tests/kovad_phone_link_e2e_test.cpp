// The real kovad with a configured phone link: a pairing service and a
// phone-link registrar of the test's own on loopback. kovad registers,
// writes the link's diagnostics event, and at "quit" un-registers and ends
// with status 0.
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "kova/http/testing/loopback_server.h"
#include "kova/sip/log.h"
#include "kova/sip/timers.h"
#include "kova/sip/ua.h"
#include "kova/testkit/files.h"
#include "kovad_fixture.h"

namespace kova::daemon::testing {
namespace {

using namespace std::chrono_literals;

// A registrar on its own thread: a Digest challenge, then 200 with 300 s.
class PhoneLinkRegistrar {
 public:
  // Port 0 lets the system choose a free port. If the agent can't be created, `agent_` stays null,
  // no thread starts and `port()` returns 0, which the test asserts against before it starts
  // kovad.
  PhoneLinkRegistrar() : timers_(io_.get_executor()) {
    auto created = sip::UserAgent::create(io_.get_executor(), {"127.0.0.1", 0, &timers_, &log_});
    if (!created) return;
    agent_ = *created;
    // The subscription is made here, before the thread runs `io_`, so the queue exists before the
    // first request is handled. The coroutine shares ownership of the agent but holds a bare
    // `this`, which stays valid because the destructor joins the thread.
    asio::co_spawn(io_.get_executor(), serve(agent_, agent_->subscribe_requests(), this),
                   asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~PhoneLinkRegistrar() {
    // Shutdown is posted so that it runs on the thread that serves the agent. Dropping the guard
    // then lets `run()` return once no work is left, and the join must finish before the members
    // are destroyed.
    asio::post(io_, [this] {
      if (agent_) agent_->shutdown();
      guard_.reset();
    });
    if (thread_.joinable()) thread_.join();
  }
  [[nodiscard]] std::uint16_t port() const { return agent_ ? agent_->local_port() : 0; }
  [[nodiscard]] int registered() const { return registered_.load(); }
  [[nodiscard]] int unregistered() const { return unregistered_.load(); }

 private:
  static asio::awaitable<void> serve(std::shared_ptr<sip::UserAgent> agent,
                                     std::shared_ptr<sip::BoundedQueue<sip::InboundRequest>> in,
                                     PhoneLinkRegistrar* self) {
    while (std::optional<sip::InboundRequest> next = co_await in->pop()) {
      const sip::Request& r = next->request;
      if (r.method != sip::Method::Register) {
        (void)agent->respond(r, agent->create_response(r, 200, "OK"));
        continue;
      }
      // The presence of an Authorization header is enough here: its digest is not compared with
      // the secret from the pairing service.
      if (!r.headers.authorization) {
        sip::Response challenge = agent->create_response(r, 401, "Unauthorized");
        challenge.headers.www_authenticate = R"(Digest realm="pbx", nonce="b4d5", qop="auth")";
        (void)agent->respond(r, challenge);
        continue;
      }
      // Challenged attempts never get this far, so a REGISTER sent twice because of the 401 counts
      // once. Counting comes before the answer is sent.
      const bool leaving = r.headers.expires == 0U;
      (leaving ? self->unregistered_ : self->registered_).fetch_add(1);
      sip::Response ok = agent->create_response(r, 200, "OK");
      ok.headers.expires = leaving ? 0U : 300U;
      (void)agent->respond(r, ok);
    }
  }

  // Declared first, so destroyed last: the guard, the timers and the agent are all built on its
  // executor.
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_{io_.get_executor()};
  sip::AsioTimers timers_;
  sip::RecordingLog log_;
  std::shared_ptr<sip::UserAgent> agent_;
  std::atomic<int> registered_ = 0;
  std::atomic<int> unregistered_ = 0;
  std::thread thread_;
};

// The condition is tested before the clock, so it runs at least once, and one that already holds
// succeeds even with a zero limit.
bool kovad_phone_wait(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

TEST_F(DaemonTest, KovadWithARegisteredPhoneLinkQuitsCleanly) {
  http::testing::LoopbackServer pairing(http::testing::LoopbackServer::Plain{});
  pairing.answer({.status = 200, .body = R"({"sip_username": "desk-1", "secret": "s3cret"})"});
  pairing.answer({.status = 200, .body = "[]"});
  PhoneLinkRegistrar registrar;
  ASSERT_NE(registrar.port(), 0);
  std::filesystem::create_directories(data_dir());
  ASSERT_TRUE(testkit::write_file(
      data_dir() / "phone.json",
      R"({"pbxBaseUrl": ")" + pairing.url("/") +
          R"(", "operatorToken": "op", "peerUsername": "desk-1", "allowInsecureHttp": true})"));
  past_first_run();
  ASSERT_NO_FATAL_FAILURE(
      start(kKovad, {"KOVA_PHONE_REGISTRAR_PORT=" + std::to_string(registrar.port())}));

  // A refresh would raise the count again, hence at least one. The count rises before kovad
  // receives its 200, so the diagnostics event needs a wait of its own.
  ASSERT_TRUE(kovad_phone_wait([&] { return registrar.registered() >= 1; }, 20s));
  EXPECT_TRUE(kovad_phone_wait(
      [&] {
        return testkit::read_file(data_dir() / "diag" / "events.jsonl")
                   .find(R"("event":"phone.link","linked":true)") != std::string::npos;
      },
      10s));
  const auto asked = pairing.requests();
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0].target, "/v1/pairing/clients/desk-1/rotate-secret");

  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(quit_daemon(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - before, 15s);
  // Exactly one: the final REGISTER with Expires 0 was accepted once, whether or not a challenge
  // came before it.
  EXPECT_EQ(registrar.unregistered(), 1);
}

}  // namespace
}  // namespace kova::daemon::testing
