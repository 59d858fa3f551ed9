// The presence scanner and its publisher.
#include "kova/phone_host/presence.h"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "kova/node_runtime/diag_log.h"
#include "kova/node_runtime/spawn_named.h"
#include "kova/sip/wake.h"
#include "kova/voice/host/call_leg.h"

namespace kova::phone_host {
namespace {

namespace diag = node_runtime::diag;

void presence_write(const std::filesystem::path& data_dir, bool near) {
  diag::ryx_outcome::write(data_dir, diag::PhonePresence{near});
}

}  // namespace

// The advertised service UUID alone is enough. Failing that, service data under the same UUID must
// be empty or start with 1: {1, 7} matches, {0} does not.
bool is_companion_phone(const AdvertisedPeripheral& p) {
  if (std::find(p.service_uuids.begin(), p.service_uuids.end(), kPhoneServiceUuid) !=
      p.service_uuids.end()) {
    return true;
  }
  const auto it = p.service_data.find(std::string(kPhoneServiceUuid));
  return it != p.service_data.end() && (it->second.empty() || it->second.front() == 1);
}

void PresencePublisher::publish_transition(bool near) {
  // Away carries the time of the change, Near carries zero.
  const PhonePresence next{near ? PhonePresence::Kind::Near : PhonePresence::Kind::Away,
                           near ? std::chrono::nanoseconds(0) : clock_->now()};
  // Only the diagnostic write depends on what update returns; the absence flag and the handoff are
  // refreshed either way.
  if (state_->update([&](PhoneState& s) { s.presence = next; })) presence_write(data_dir_, near);
  voice::host::call_leg_feed::set_user_absent(!near);
  projection::recompute_handoff(*state_, voice::host::call_leg_feed::call_ear_is_call());
}

void PresencePublisher::publish_disabled() {
  if (state_->update([](PhoneState& s) {
        s.presence_unavailable = true;
        s.presence = PhonePresence{};
      })) {
    presence_write(data_dir_, false);
  }
  // Without a usable adapter nothing can be said about the user, so absence is withdrawn rather
  // than asserted.
  voice::host::call_leg_feed::set_user_absent(false);
  projection::recompute_handoff(*state_, voice::host::call_leg_feed::call_ear_is_call());
}

// publish_disabled reset the presence, so a known value has to be published again. An empty
// argument means no phone has been seen yet, and only the unavailable flag is cleared.
void PresencePublisher::publish_recovered(std::optional<bool> near) {
  state_->update([](PhoneState& s) { s.presence_unavailable = false; });
  if (near) publish_transition(*near);
}

// Timers, central and publisher are held by reference and must outlive the coroutine. One round
// scans, reads the peripherals found, updates the near state and rests.
asio::awaitable<void> run_presence_scanner(asio::any_io_executor executor, sip::Timers& timers,
                                           BleCentral& central, PresencePublisher& publisher,
                                           std::shared_ptr<PresenceStopSignal> stop) {
  if (!stop) stop = std::make_shared<PresenceStopSignal>();
  // Set only once the coroutine runs, which is why PresenceThread::stop checks it for null.
  stop->wake = std::make_shared<sip::Notifier>(executor);
  // Waits `delay`; false once a stop was asked for.
  auto rest = [&](std::chrono::nanoseconds delay) -> asio::awaitable<bool> {
    // The deadline and a stop request share one notifier, so each wake-up checks both conditions
    // again.
    sip::Deadline deadline(timers, delay, stop->wake);
    while (!deadline.passed() && !stop->requested) co_await stop->wake->wait();
    co_return !stop->requested;
  };
  const std::chrono::nanoseconds started = timers.now();
  std::optional<std::int64_t> last_seen_ms;
  bool near = false;
  bool unavailable_published = false;
  while (!stop->requested) {
    std::optional<std::vector<std::string>> adapters = central.adapters();
    if (!adapters || adapters->empty()) {
      // Publishes the loss of the adapter once, however many retries follow.
      if (!unavailable_published) {
        unavailable_published = true;
        publisher.publish_disabled();
      }
      if (!co_await rest(kPresenceRetry)) co_return;
      continue;
    }
    if (unavailable_published) {
      unavailable_published = false;
      publisher.publish_recovered(last_seen_ms ? std::optional<bool>(near) : std::nullopt);
    }
    const std::string adapter = adapters->front();
    bool seen = false;
    if (central.start_scan(adapter, kPhoneServiceUuid)) {
      const bool go_on = co_await rest(kPresenceScan);
      // Comes before the stop check, so a stop during the scan still ends the scan on the adapter.
      central.stop_scan(adapter);
      if (!go_on) co_return;
      if (std::optional<std::vector<std::string>> known = central.peripherals(adapter)) {
        for (const std::string& peripheral : *known) {
          std::optional<AdvertisedPeripheral> ad = central.advertised(peripheral);
          if (ad && is_companion_phone(*ad)) {
            seen = true;
            break;
          }
        }
      }
    }
    const std::int64_t now_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(timers.now() - started).count();
    if (seen) last_seen_ms = now_ms;
    // Until the first sighting nothing is published, so an unseen phone is not reported as Away at
    // startup.
    if (last_seen_ms) {
      // A sighting in this round gives 0. If the last one was at 5000 ms and now_ms is 65000,
      // since is 60000, and the phone stays near only while that is below the window's count.
      const std::int64_t since = std::max<std::int64_t>(0, now_ms - *last_seen_ms);
      const bool now_near = since < kPresenceWindow.count();
      if (now_near != near) {
        near = now_near;
        publisher.publish_transition(near);
      }
    }
    if (!co_await rest(kPresenceRest)) co_return;
  }
}

// Shared by the PresenceThread and the thread's closure, so the io_context and the stop signal
// stay alive while either needs them.
struct PresenceThread::Runtime {
  asio::io_context io;
  std::shared_ptr<PresenceStopSignal> stop = std::make_shared<PresenceStopSignal>();
};

std::unique_ptr<PresenceThread> PresenceThread::start(std::shared_ptr<PhoneStateCell> state,
                                                      std::filesystem::path data_dir) {
  std::unique_ptr<PresenceThread> thread(new PresenceThread());
  thread->runtime_ = std::make_shared<Runtime>();
  auto started = node_runtime::spawn_named(
      "kova-phone-presence",
      [runtime = thread->runtime_, state = std::move(state), data_dir = std::move(data_dir)] {
        // These objects sit on the thread's own stack and outlast the scanner that refers to them,
        // because run() returns before they are destroyed.
        sip::AsioTimers timers(runtime->io.get_executor());
        BluezCentral central;
        PresencePublisher publisher(state, data_dir, timers);
        asio::co_spawn(runtime->io.get_executor(),
                       run_presence_scanner(runtime->io.get_executor(), timers, central, publisher,
                                            runtime->stop),
                       asio::detached);
        // Runs until the scanner has ended.
        runtime->io.run();
      });
  // If the thread could not be started, thread_ stays non-joinable and stop() does nothing.
  if (started) thread->thread_ = std::move(*started);
  return thread;
}

// The flag is set on the scanner's own thread through the io_context, so it needs no lock. A
// request posted before the scanner first runs is still seen by its loop condition. The join then
// blocks until the scanner has left, so this must not be called from that thread; a repeated call
// finds nothing to join.
void PresenceThread::stop() {
  if (runtime_ && thread_.joinable()) {
    asio::post(runtime_->io, [stop = runtime_->stop] {
      stop->requested = true;
      if (stop->wake) stop->wake->notify();
    });
  }
  if (thread_.joinable()) thread_.join();
}

PresenceThread::~PresenceThread() {
  stop();
}

}  // namespace kova::phone_host
