// The listener in front of a real ingest: payloads posted over loopback
// reach the session and its refusals come back as their status lines.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "gsi_sockets.h"
#include "kova/games/ingest.h"
#include "kova/games_native/listener.h"

namespace listener_ingest_test {

using namespace kova::games;
using namespace kova::games_native;
using namespace kova::games_native::gsi_sockets;

// Posts payloads over loopback to a listener whose handler passes each body to one GsiIngest, then
// compares the status line of the reply. SessionHandler turns the ingest's refusal into an
// outcome, and the listener turns that outcome into HTTP. The clock is real, while the telemetry
// and cue sinks discard what they are given. The table's requests share one session and run in
// order, so a row's status can depend on the rows before it.
class SteadyClock final : public GameClock {
 public:
  std::string debug_description() const override { return "steady clock"; }
  std::uint64_t now_ms() override {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  }
};
class NoTelemetry final : public GameTelemetrySink {
 public:
  std::string debug_description() const override { return "no telemetry"; }
  void record(const GameTelemetryRecord&) override {}
};
class NoCues final : public GameCueSink {
 public:
  std::string debug_description() const override { return "no cues"; }
  void submit(const GameCue&) override {}
  void cancel_session(const GsiSessionId&) override {}
};

// The session behind its lock, as the games runtime holds it.
class SessionHandler final : public GsiIngestHandler {
 public:
  // Fixes the game to Cs2 and the token to "tok", so a payload has to match both to be taken.
  SessionHandler()
      : ingest_(GsiIngest::with_delivery({7}, GsiGame::Cs2, GsiSessionToken::from_text("tok"), 2,
                                         GsiIngestConfig{}, std::make_shared<SteadyClock>(),
                                         std::make_shared<NoTelemetry>(),
                                         std::make_shared<NoCues>())) {}
  // The listener calls this from a thread of its own while the test thread may call accepted(), so
  // both take the lock before touching ingest_.
  GsiIngestOutcome ingest(std::string body) override {
    std::lock_guard lock(mutex_);
    const auto taken = ingest_.accept(body);
    return taken ? GsiIngestOutcome::Accepted : gsi_outcome_of(taken.error());
  }
  std::uint32_t accepted() {
    std::lock_guard lock(mutex_);
    return ingest_.snapshot().accepted;
  }

 private:
  std::mutex mutex_;
  GsiIngest ingest_;
};

// Without a line break find gives npos and the whole reply is returned, so an empty reply stays
// empty and fails the comparison.
std::string status_line(const std::string& reply) {
  return reply.substr(0, reply.find("\r\n"));
}

TEST(ListenerWithIngest, PostedPayloadsReachTheSession) {
  auto handler = std::make_shared<SessionHandler>();
  auto listener = LoopbackGsiListener::start(handler, GsiListenerConfig{});
  ASSERT_TRUE(listener);
  const std::string payload =
      R"({"auth":{"token":"tok"},"provider":{"appid":730,"version":1,"timestamp":10},)"
      R"("map":{"name":"de_dust2","mode":"competitive","phase":"live"}})";
  struct Case {
    const char* name;
    std::string body;
    std::string status;
  };
  // The second row repeats the first row's bytes and is a conflict only because that one was
  // accepted before it. The wrong-token body has no provider and still expects 401, so the token
  // is judged ahead of the missing fields.
  const Case cases[] = {
      {"accepted", payload, "HTTP/1.1 204 No Content"},
      {"duplicate", payload, "HTTP/1.1 409 Conflict"},
      {"wrong token", R"({"auth":{"token":"bad"}})", "HTTP/1.1 401 Unauthorized"},
      {"other game",
       R"({"auth":{"token":"tok"},"provider":{"appid":570,"version":1,"timestamp":1}})",
       "HTTP/1.1 400 Bad Request"},
      {"not JSON", "{", "HTTP/1.1 400 Bad Request"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(status_line(post(listener->port(), request(c.body))), c.status) << c.name;
  }
  // Five posts leave the count at one: refused payloads are not counted.
  EXPECT_EQ(handler->accepted(), 1U);
  // No row above provokes these three refusals, so their mapping is checked directly.
  EXPECT_EQ(gsi_outcome_of(GsiRefusal::RateLimited), GsiIngestOutcome::TooManyRequests);
  EXPECT_EQ(gsi_outcome_of(GsiRefusal::OutOfOrderSequence), GsiIngestOutcome::Conflict);
  EXPECT_EQ(gsi_outcome_of(GsiRefusal::MissingAuth), GsiIngestOutcome::Unauthorized);
  EXPECT_TRUE(listener->stop());
}

}  // namespace listener_ingest_test
