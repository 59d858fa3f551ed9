// The intercom placement against sip-tester as a phone that only rings, on
// loopback and real time: a hang-up while it rings cancels the INVITE and
// the placement ends failed.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>

#include "kova/phone_host/placement.h"
#include "kova/sip/log.h"
#include "sipp_child.h"

namespace kova::phone_host {
namespace {

using namespace std::chrono_literals;

TEST(PlacementAgainstSipp, AHangUpWhileThePhoneRingsCancelsAndFails) {
  if (std::string(KOVA_SIPP).empty()) GTEST_SKIP() << "sipp (Debian sip-tester) is not installed";
  sip::RecordingLog log;
  asio::io_context io;
  // A run without work returns at once: the loop below would spin.
  const auto waits = asio::make_work_guard(io);
  sip::AsioTimers timers(io.get_executor());
  testkit::TempDir dir;
  const std::unique_ptr<testing::SippChild> sipp = testing::sipp_on_free_ports("phone_ringing.xml");
  ASSERT_TRUE(sipp->spawned()) << sipp->messages();
  const std::uint16_t port = sipp->port();
  auto run_until = [&](const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      io.restart();
      io.run_for(10ms);
    }
    return true;
  };

  auto ctx = std::make_shared<phone_sip::PhoneUaContext>();
  auto created = sip::UserAgent::create(io.get_executor(), {"127.0.0.1", 0, &timers, &log});
  ASSERT_TRUE(created);
  ctx->agent = *created;
  ctx->agent->transport().set_exempt_peers({"127.0.0.1"});
  ctx->server_host = "127.0.0.1";
  ctx->server = sip::Endpoint(asio::ip::make_address("127.0.0.1"), port);
  ctx->username = "desk";
  ctx->local_address = asio::ip::make_address("127.0.0.1");
  auto [events_sender, events] =
      sip::make_channel<phone_sip::PhoneLinkEvent>(io.get_executor(), 64);
  ctx->events = std::move(events_sender);
  auto [finished_sender, finished] = sip::make_channel<phone_sip::HangUp>(io.get_executor(), 4);
  auto [hangup_sender, hangup] = sip::make_channel<phone_sip::HangUp>(io.get_executor(), 2);
  auto state = std::make_shared<PhoneStateCell>();
  auto [reply, answer] = make_call_reply();

  Placement placement{
      .executor = io.get_executor(),
      .ctx = ctx,
      .link_finished = {},
      .settings = {},
      .state = state,
      .data_dir = dir.path(),
      .list_phones = [](const PhoneSettings&) { return std::vector<std::string>{"phone-1"}; },
      .run_blocking = [](std::function<void()> work) { work(); },
      .finished = std::move(finished_sender),
      .hangup = hangup,
      .request = {std::move(reply), false, {}}};
  asio::co_spawn(io.get_executor(), run_placement(std::move(placement)), asio::detached);
  ASSERT_TRUE(
      run_until([&] { return sipp->messages().find("180 Ringing") != std::string::npos; }, 5s))
      << sipp->messages();
  EXPECT_EQ(state->snapshot().call, PhoneCallPhase::Dialling);
  ASSERT_TRUE(hangup_sender.try_push(phone_sip::HangUp{}));
  ASSERT_TRUE(run_until([&] { return answer.try_get().has_value(); }, 10s));
  EXPECT_EQ(answer.try_get(), CallReply::Failed);
  EXPECT_TRUE(run_until([&] { return finished->size() > 0; }, 2s));
  EXPECT_EQ(state->snapshot().last_call, PhoneCallOutcome::Failed);
  EXPECT_EQ(state->snapshot().call, PhoneCallPhase::Idle);
  EXPECT_NE(sipp->messages().find("CANCEL sip:phone-1@"), std::string::npos);
  EXPECT_NE(testkit::read_file(dir.path() / "diag" / "events.jsonl")
                .find(R"("event":"phone.call","outcome":"failed")"),
            std::string::npos);
  ctx->agent->shutdown();
  io.restart();
  io.poll();
}

}  // namespace
}  // namespace kova::phone_host
