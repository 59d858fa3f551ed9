#include "kova/node_relay/relay_thread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "kova/local_domains/relay_sync.h"
#include "kova/node_host/legacy_node.h"
#include "kova/node_relay/relay_setup.h"
#include "kova/node_runtime/spawn_named.h"
#include "kova/os/keychain.h"
#include "kova/os/settings_watch.h"
#include "kova/relay/identity.h"

namespace kova::node_host {
namespace {

class RelayLoop final : public daemon::RelayThread {
 public:
  RelayLoop(store::SqliteStore store, std::filesystem::path data_dir)
      : store_(std::move(store)),
        data_dir_(std::move(data_dir)),
        journal_(data_dir_ / "relay-envelopes.sqlite"),
        settings_(data_dir_, kRelaySettingsFile) {}

  ~RelayLoop() override { stop_relay_thread(); }

  bool start() {
    auto thread = node_runtime::spawn_named("kova-relay", [this] { relay_loop(); });
    if (!thread) return false;  // no thread: the daemon runs without relay synchronisation
    thread_ = std::move(*thread);
    return true;
  }

  void stop_relay_thread() noexcept override {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    woken_.notify_all();
    settings_.stop();
    if (thread_.joinable()) thread_.join();
  }

 private:
  // Without a settings file no cycle can reach the relay: the thread then
  // sleeps until the file is made (or it is told to stop) rather than
  // waking every pause to find it still missing.
  void relay_loop() {
    for (;;) {
      if (stop_) return;
      settings_.arm();
      cycle();
      if (settings_.watching() && settings_.absent()) {
        const os::SettingsWatch::Woken woken = settings_.wait();
        if (woken == os::SettingsWatch::Woken::Stopped) return;
        if (woken == os::SettingsWatch::Woken::Written) continue;
      }
      std::unique_lock lock(mutex_);
      if (woken_.wait_for(lock, kRelayPause, [this] { return stop_.load(); })) return;
    }
  }

  void cycle() {
    if (!keychain_) keychain_ = os::secret_service_keychain();
    if (!keychain_) return;
    auto setup = relay_setup(data_dir_, *keychain_);
    if (!setup) return;
    auto identity =
        relay::DeviceIdentity::load(*keychain_, setup->credentials.account, setup->device);
    if (!identity) return;
    auto client = relay::RelayClient::new_(setup->address, std::move(setup->credentials),
                                           std::move(*identity));
    if (!client) return;
    auto sync = local_domains::RelaySync::open(std::move(*client), store_, journal_, *keychain_);
    if (!sync) return;
    sync->stop_when(&stop_);
    (void)sync->send_pending();
    for (int i = 0; i < kRelayReceivesPerCycle; ++i) {
      const auto received = sync->receive_one();
      if (!received || !*received) break;
    }
  }

  store::SqliteStore store_;
  std::filesystem::path data_dir_;
  std::filesystem::path journal_;
  os::SettingsWatch settings_;
  std::unique_ptr<os::Keychain> keychain_;
  std::mutex mutex_;
  std::condition_variable woken_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

std::unique_ptr<daemon::RelayThread> start_relay_thread(store::SqliteStore store,
                                                        std::filesystem::path data_dir) {
  auto loop = std::make_unique<RelayLoop>(std::move(store), std::move(data_dir));
  if (!loop->start()) return nullptr;
  return loop;
}

std::unique_ptr<daemon::RelayThread> start_relay(daemon::Node& node,
                                                 const std::filesystem::path& data_dir) {
  auto* legacy = dynamic_cast<LegacyNode*>(&node);
  if (legacy == nullptr) return nullptr;
  auto store = legacy->host().store();
  if (!store) return nullptr;
  return start_relay_thread(std::move(*store), data_dir);
}

}  // namespace kova::node_host
