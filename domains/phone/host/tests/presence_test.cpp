// Phone presence on virtual time with a central of the test's own: near at
// the first sighting, away 600000 ms after the last one, no adapter once
// and then every 600 s, and the recovery.
#include "kova/phone_host/presence.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "kova/testkit/files.h"
#include "kova/testkit/temp_dir.h"
#include "kova/voice/host/call_leg.h"

namespace kova::phone_host {
namespace {

using namespace std::chrono_literals;

class PresenceTestCentral final : public BleCentral {
 public:
  bool adapter = true;
  bool phone_advertises = false;
  int adapter_lookups = 0;
  int scans = 0;
  std::optional<std::vector<std::string>> adapters() override {
    ++adapter_lookups;
    if (!adapter) return std::vector<std::string>{};
    return std::vector<std::string>{"hci0"};
  }
  bool start_scan(const std::string&, std::string_view service) override {
    ++scans;
    return service == kPhoneServiceUuid;
  }
  void stop_scan(const std::string&) override {}
  std::optional<std::vector<std::string>> peripherals(const std::string&) override {
    return std::vector<std::string>{"watch", "phone"};
  }
  std::optional<AdvertisedPeripheral> advertised(const std::string& p) override {
    if (p == "watch") return AdvertisedPeripheral{{"0000180d-0000-1000-8000-00805f9b34fb"}, {}};
    if (!phone_advertises) return AdvertisedPeripheral{};
    return AdvertisedPeripheral{{std::string(kPhoneServiceUuid)}, {}};
  }
};

struct PresenceBench {
  sip::ManualTimers timers;
  asio::io_context io;
  testkit::TempDir dir;
  std::shared_ptr<PhoneStateCell> state = std::make_shared<PhoneStateCell>();
  PresenceTestCentral central;
  PresencePublisher publisher{state, dir.path(), timers};
  std::shared_ptr<PresenceStopSignal> stop = std::make_shared<PresenceStopSignal>();

  void start() {
    asio::co_spawn(io.get_executor(),
                   run_presence_scanner(io.get_executor(), timers, central, publisher, stop),
                   asio::detached);
    settle();
  }
  ~PresenceBench() {
    stop->requested = true;
    if (stop->wake) stop->wake->notify();
    settle();
    voice::host::call_leg_feed::unbind_call();
    voice::host::call_leg_feed::set_user_absent(false);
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
      timers.advance(std::min<std::chrono::nanoseconds>(1s, end - timers.now()));
      settle();
    }
  }
  int lines(std::string_view near) const {
    const std::string log = testkit::read_file(dir.path() / "diag" / "events.jsonl");
    const std::string needle = R"("event":"phone.presence","near":)" + std::string(near);
    int n = 0;
    for (auto at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++n;
    return n;
  }
};

TEST(PhonePresence, NearAtTheFirstSightingAndAwayTenMinutesAfterTheLast) {
  PresenceBench b;
  b.central.phone_advertises = true;
  b.start();
  EXPECT_EQ(b.state->snapshot().presence.kind, PhonePresence::Kind::NoReading);
  b.pump(5s);  // one scan
  EXPECT_EQ(b.state->snapshot().presence.kind, PhonePresence::Kind::Near);
  EXPECT_EQ(b.lines("true"), 1);
  b.pump(60s);
  EXPECT_EQ(b.lines("true"), 1);  // seen again: no change, no line

  // Gone from t = 65 s; last seen at the scan that ended at 65 s.
  b.central.phone_advertises = false;
  voice::host::call_leg_feed::bind_call({"call-1", nullptr});
  b.pump(570s);  // 635 s: still within ten minutes of 65 s
  EXPECT_EQ(b.state->snapshot().presence.kind, PhonePresence::Kind::Near);
  EXPECT_FALSE(voice::host::call_leg_feed::call_ear_is_call());
  b.pump(60s);  // the first cycle past 665 s
  const PhoneState away = b.state->snapshot();
  EXPECT_EQ(away.presence.kind, PhonePresence::Kind::Away);
  EXPECT_GE(away.presence.away_since, 665s);
  EXPECT_LT(away.presence.away_since, 700s);
  EXPECT_EQ(b.lines("false"), 1);
  EXPECT_TRUE(voice::host::call_leg_feed::call_ear_is_call());  // the user is away
  EXPECT_TRUE(away.handoff);

  b.central.phone_advertises = true;
  b.pump(30s);
  EXPECT_EQ(b.state->snapshot().presence.kind, PhonePresence::Kind::Near);
  EXPECT_EQ(b.lines("true"), 2);
  EXPECT_FALSE(voice::host::call_leg_feed::call_ear_is_call());
}

TEST(PhonePresence, NoAdapterOnceThenEveryTenMinutesAndTheRecovery) {
  PresenceBench b;
  b.central.adapter = false;
  b.start();
  PhoneState s = b.state->snapshot();
  EXPECT_TRUE(s.presence_unavailable);
  EXPECT_EQ(s.presence.kind, PhonePresence::Kind::NoReading);
  EXPECT_EQ(b.lines("false"), 1);
  b.pump(599s);
  EXPECT_EQ(b.central.adapter_lookups, 1);
  b.pump(1s);
  EXPECT_EQ(b.central.adapter_lookups, 2);
  EXPECT_EQ(b.lines("false"), 1);  // published once

  // The adapter comes back at 1200 s: never seen, so only the flag is
  // cleared; the scan then sees the phone.
  b.central.adapter = true;
  b.central.phone_advertises = true;
  b.pump(606s);
  s = b.state->snapshot();
  EXPECT_FALSE(s.presence_unavailable);
  EXPECT_EQ(s.presence.kind, PhonePresence::Kind::Near);

  // It goes at the next cycle (1230 s) while the phone is near.
  b.central.adapter = false;
  b.pump(30s);
  EXPECT_EQ(b.state->snapshot().presence.kind, PhonePresence::Kind::NoReading);
  EXPECT_TRUE(b.state->snapshot().presence_unavailable);

  // Back at 1830 s: near is published at once, before that cycle's scan...
  b.central.adapter = true;
  b.central.phone_advertises = false;
  const int scans = b.central.scans;
  b.pump(595s);
  EXPECT_EQ(b.state->snapshot().presence.kind, PhonePresence::Kind::Near);
  EXPECT_FALSE(b.state->snapshot().presence_unavailable);
  EXPECT_EQ(b.central.scans, scans + 1);
  // ...which misses the phone more than ten minutes after its last sighting.
  b.pump(5s);
  EXPECT_EQ(b.state->snapshot().presence.kind, PhonePresence::Kind::Away);
}

TEST(PhonePresence, WhatCountsAsThePhone) {
  const std::string id(kPhoneServiceUuid);
  struct Case {
    AdvertisedPeripheral ad;
    bool phone;
  };
  const Case cases[] = {
      {{{id}, {}}, true},         {{{}, {{id, {1}}}}, true},
      {{{}, {{id, {}}}}, true},   {{{}, {{id, {0}}}}, false},
      {{{}, {{id, {2}}}}, false}, {{{"0000180d-0000-1000-8000-00805f9b34fb"}, {}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_companion_phone(c.ad), c.phone);
}

}  // namespace
}  // namespace kova::phone_host
