// A call's telephone session prepared on the real media thread with scripted
// media: a second session finds the audio lease taken, no devices means no
// session, a ready session takes its call once, and a session given up
// before it was ready gives its media back.
#include "kova/node_voice/telephone_session.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

namespace telephone_session_test {

namespace nv = kova::node_voice;
namespace tel = kova::voice::host::telephone;
using namespace std::chrono_literals;

struct SilentCall final : tel::CallAudioLink {
  bool offer(std::vector<std::int16_t>) override { return true; }
  tel::CallFrame receive() override { return tel::CallEnded{}; }
};

// The media of the scripted sessions and the one process-wide lease.
struct ScriptedMedia {
  std::atomic<bool> lease{false};
  std::atomic<int> releases{0};
  std::mutex mutex;
  std::vector<std::string> ran;  // call ids, under mutex
  bool devices = true;

  nv::TelephoneMediaMaker maker() {
    return [this](const std::shared_ptr<std::atomic<bool>>&) { return ports(); };
  }
  nv::TelephoneMediaPorts ports() {
    nv::TelephoneMediaPorts p;
    p.take_lease = [this] { return !lease.exchange(true); };
    p.release_lease = [this] { lease.store(false); };
    p.prepare = [this]() -> std::optional<nv::PreparedCallMedia> {
      if (!devices) return std::nullopt;
      return nv::PreparedCallMedia{[this](nv::CallMediaStart start) {
                                     std::lock_guard lock(mutex);
                                     ran.push_back(start.call_id);
                                   },
                                   [this] { ++releases; }};
    };
    return p;
  }
};

// Waits for the media thread to end, without a limit of its own: the test's
// time-out ends a thread that never does.
void wait_finished(const nv::TelephoneSession& session) {
  while (!session.finished()) std::this_thread::sleep_for(1ms);
}
void wait_lease_free(const ScriptedMedia& media) {
  while (media.lease.load()) std::this_thread::sleep_for(1ms);
}

TEST(TelephoneSession, ASecondSessionFindsTheLeaseTakenAndNoDevicesMeanNoSession) {
  ScriptedMedia media;
  auto first = nv::prepare_telephone_session(std::nullopt, media.maker());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->limit(), 1800s);
  EXPECT_EQ(nv::prepare_telephone_session("Узнать часы работы", media.maker()), nullptr);

  first->end();
  wait_finished(*first);
  EXPECT_EQ(media.releases.load(), 1);
  EXPECT_FALSE(media.lease.load());

  media.devices = false;
  EXPECT_EQ(nv::prepare_telephone_session(std::nullopt, media.maker()), nullptr);
  wait_lease_free(media);
  EXPECT_EQ(media.releases.load(), 1);
}

TEST(TelephoneSession, AReadySessionTakesItsCallOnce) {
  ScriptedMedia media;
  auto session = nv::prepare_telephone_session("Узнать часы работы", media.maker());
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->limit(), 300s);
  EXPECT_FALSE(session->start({.call_id = "no audio", .audio = nullptr}));
  auto call = std::make_shared<SilentCall>();

  auto other = nv::prepare_telephone_session(std::nullopt, media.maker());
  EXPECT_EQ(other, nullptr);  // the first still holds the lease
  session->end();
  wait_finished(*session);

  auto next = nv::prepare_telephone_session(std::nullopt, media.maker());
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(next->start({.call_id = "call-1", .audio = call}));
  EXPECT_FALSE(next->start({.call_id = "call-2", .audio = call}));
  wait_finished(*next);
  std::lock_guard lock(media.mutex);
  EXPECT_EQ(media.ran, (std::vector<std::string>{"call-1"}));
  EXPECT_EQ(media.releases.load(), 1);  // the first session's, given back unrun
}

TEST(TelephoneSession, ASessionNotReadyInTimeIsEndedAndGivesItsMediaBack) {
  ScriptedMedia media;
  std::promise<void> go;
  std::shared_future<void> prepared = go.get_future().share();
  nv::TelephoneMediaPorts ports = media.ports();
  auto prepare = ports.prepare;
  ports.prepare = [prepare, prepared] {
    prepared.wait();
    return prepare();
  };
  EXPECT_EQ(
      nv::prepare_telephone_session(
          std::nullopt, [&](const std::shared_ptr<std::atomic<bool>>&) { return ports; }, 0ms),
      nullptr);
  go.set_value();
  while (media.releases.load() == 0) std::this_thread::sleep_for(1ms);
  wait_lease_free(media);
  std::lock_guard lock(media.mutex);
  EXPECT_TRUE(media.ran.empty());
}

}  // namespace telephone_session_test
