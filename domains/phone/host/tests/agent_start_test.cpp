// Starting the phone user agent: how the server's host is resolved and how
// a taken local SIP port is stepped around.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include "kova/phone_host/runtime.h"
#include "kova/sip/log.h"

namespace kova::phone_host {
namespace {

struct AgentStartBench {
  sip::ManualTimers timers;
  sip::RecordingLog log;
  asio::io_context io;
  std::vector<AgentHandle> started;

  std::optional<AgentHandle> start(std::string host, std::uint16_t local_port) {
    std::optional<std::optional<AgentHandle>> result;
    phone_sip::KovaSipConfig config{.server_host = std::move(host),
                                    .username = "desk",
                                    .password = "pw",
                                    .registration_expiry = 300,
                                    .registrar_port = 5060,
                                    .local_port = local_port,
                                    .audio_sink = {},
                                    .answer_source = {}};
    asio::co_spawn(
        io.get_executor(),
        [&]() -> asio::awaitable<void> {
          result = co_await start_user_agent(
              io.get_executor(), timers, &log, [](std::function<void()> work) { work(); },
              std::move(config));
        },
        asio::detached);
    for (int i = 0; i < 8 && !result; ++i) {
      io.restart();
      io.poll();
    }
    if (!result || !*result) return std::nullopt;
    started.push_back(**result);
    return **result;
  }
  ~AgentStartBench() {
    for (auto& a : started) {
      if (a.ctx && a.ctx->agent) a.ctx->agent->shutdown();
    }
    started.clear();
    for (int i = 0; i < 4; ++i) {
      io.restart();
      io.poll();
    }
  }
};

TEST(PhoneAgentStart, ResolvesLiteralsWithOrWithoutBracketsAndNames) {
  AgentStartBench bench;
  struct Case {
    std::string host;
    std::optional<std::string> server;
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      // The pairing URL's host keeps the brackets of an IPv6 literal.
      {"[::1]", "::1"},
      {"::1", "::1"},
      {"localhost", "127.0.0.1"},  // the smallest address found, IPv4 first
      {"no-such-host.invalid", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    std::optional<AgentHandle> agent = bench.start(c.host, 0);
    ASSERT_EQ(agent.has_value(), c.server.has_value());
    if (!agent) continue;
    EXPECT_EQ(agent->ctx->server.address().to_string(), *c.server);
    EXPECT_EQ(agent->ctx->server.port(), 5060);
    EXPECT_EQ(agent->ctx->server_host, c.host);
    EXPECT_EQ(agent->ctx->agent->user_agent(), "Kova/0.1 (kova-sip)");
  }
}

TEST(PhoneAgentStart, ATakenLocalPortGivesWayToAFreeOne) {
  AgentStartBench bench;
  asio::ip::udp::socket holder(bench.io, asio::ip::udp::endpoint(asio::ip::udp::v4(), 0));
  const std::uint16_t taken = holder.local_endpoint().port();
  std::optional<AgentHandle> agent = bench.start("127.0.0.1", taken);
  ASSERT_TRUE(agent);
  EXPECT_NE(agent->ctx->agent->local_port(), taken);
  EXPECT_NE(agent->ctx->agent->local_port(), 0);
}

}  // namespace
}  // namespace kova::phone_host
