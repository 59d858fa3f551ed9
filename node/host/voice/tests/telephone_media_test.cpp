// The call media thread on a manual clock: ready only with the lease and
// prepared media, 45 s to start, and the lease and the media always given
// back.
#include "kova/node_voice/telephone_media.h"

#include <gtest/gtest.h>

#include <vector>

namespace telephone_media_test {

namespace nv = kova::node_voice;
using namespace std::chrono_literals;

TEST(TelephoneMedia, ReadinessStartAndTheFortyFiveSecondLimit) {
  struct Case {
    const char* name;
    bool lease_free;
    bool prepares;
    bool stopped;
    bool caller_waits;
    bool starts;
    bool ready;  // a value before the ready signal closed
    int runs;
    int releases;  // of the prepared media
    std::chrono::milliseconds waited;
    bool starts_at_45s = false;  // the start arrives when 45 s have passed
  };
  const Case cases[] = {
      {"the call starts", true, true, false, true, true, true, 1, 0, 0ms},
      {"no start within 45 s", true, true, false, true, false, true, 0, 1, 45020ms},
      {"a start at 45 s exactly", true, true, false, true, false, true, 1, 0, 45000ms, true},
      {"the lease is held", false, true, false, true, true, false, 0, 0, 0ms},
      {"preparing fails", true, false, false, true, true, false, 0, 0, 0ms},
      {"stopped before ready", true, true, true, true, true, false, 0, 1, 0ms},
      {"nobody waits any more", true, true, false, false, true, false, 0, 1, 0ms},
  };
  for (const Case& c : cases) {
    std::chrono::steady_clock::time_point now{};
    int leases = 0;
    int runs = 0;
    int releases = 0;
    std::vector<int> leases_at_end;
    nv::TelephoneMediaPorts ports;
    ports.take_lease = [&] {
      if (!c.lease_free) return false;
      ++leases;
      return true;
    };
    ports.release_lease = [&] { --leases; };
    ports.prepare = [&]() -> std::optional<nv::PreparedCallMedia> {
      if (!c.prepares) return std::nullopt;
      return nv::PreparedCallMedia{[&](nv::CallMediaStart) { ++runs; }, [&] { ++releases; },
                                   [&] { leases_at_end.push_back(leases); }};
    };
    ports.now = [&] { return now; };
    ports.next_start = [&](auto& start, std::chrono::milliseconds wait) {
      auto got = start.try_recv();
      if (!got && c.starts_at_45s && now - std::chrono::steady_clock::time_point{} == 45s) {
        got = nv::CallMediaStart{};
      }
      if (!got) now += wait;
      return got;
    };
    auto [ready_tx, ready_rx] = kova::node_runtime::make_channel<nv::CallMediaReady>(1);
    auto [start_tx, start_rx] = kova::node_runtime::make_channel<nv::CallMediaStart>(1);
    if (c.starts) (void)start_tx.try_send({});
    std::optional<kova::node_runtime::Receiver<nv::CallMediaReady>> ready(std::move(ready_rx));
    if (!c.caller_waits) ready.reset();
    const std::atomic<bool> stop{c.stopped};
    nv::run_telephone_media(ports, stop, std::move(ready_tx), std::move(start_rx));
    if (ready) {
      EXPECT_EQ(ready->try_recv().has_value(), c.ready) << c.name;
      EXPECT_TRUE(ready->disconnected()) << c.name;
    }
    EXPECT_EQ(leases, 0) << c.name << ": the lease is clear";
    EXPECT_EQ(runs, c.runs) << c.name;
    EXPECT_EQ(releases, c.releases) << c.name;
    EXPECT_EQ(leases_at_end, std::vector<int>(c.runs, 0)) << c.name << ": ended, the lease clear";
    EXPECT_EQ(now - std::chrono::steady_clock::time_point{}, c.waited) << c.name;
  }
}

}  // namespace telephone_media_test
