// The outside provider for the gateway tests: an API host and a file host,
// both TLS servers on loopback behind public-looking names that the test
// resolver maps to public addresses, and a clock that only the test moves.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kova/http/testing/loopback_server.h"
#include "kova/http/testing/table_resolver.h"
#include "kova/http/testing/test_ca.h"
#include "kova/media/gateway/gateway.h"

namespace provider_fixture {

using kova::http::testing::LoopbackServer;
using kova::http::testing::ScriptedAnswer;
using kova::media::gateway::GatewayHooks;

inline constexpr char kApiHost[] = "api.example.com";
inline constexpr char kFilesHost[] = "files.example.net";

struct ManualClock {
  GatewayHooks::Instant now = GatewayHooks::Instant{} + std::chrono::hours(1);
  std::vector<std::chrono::nanoseconds> sleeps;
  // Added to every sleep: lets a test cross the job deadline in few polls.
  std::chrono::nanoseconds drift{0};
};

struct Provider {
  LoopbackServer api{LoopbackServer::Tls{{kApiHost}}};
  LoopbackServer files{LoopbackServer::Tls{{kFilesHost}}};
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();

  [[nodiscard]] GatewayHooks hooks() const {
    GatewayHooks hooks;
    hooks.now = [clock = clock] { return clock->now; };
    hooks.sleep = [clock = clock](std::chrono::nanoseconds duration) {
      clock->sleeps.push_back(duration);
      clock->now += duration + clock->drift;
    };
    hooks.seams.extra_trust_anchor_pem = kova::http::testing::TestCa::shared().certificate_pem();
    hooks.seams.resolver = std::make_shared<kova::http::testing::TableResolver>(
        std::map<std::string, std::vector<std::string>>{{kApiHost, {"93.184.216.34"}},
                                                        {kFilesHost, {"151.101.1.69"}}});
    hooks.seams.loopback_ports = {{kApiHost, api.port()}, {kFilesHost, files.port()}};
    return hooks;
  }

  [[nodiscard]] static std::string file_url(const std::string& path) {
    return std::string("https://") + kFilesHost + path;
  }
};

}  // namespace provider_fixture
