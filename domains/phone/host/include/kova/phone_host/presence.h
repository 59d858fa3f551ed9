// Whether the phone is near: the companion app's Bluetooth LE
// advertisements, scanned 5 s in every 30 s on "kova-phone-presence". The
// phone is near while it was seen within the last 10 minutes; each change
// goes into the phone state, the diagnostics log ("phone.presence") and
// the call leg feed (the user is away while the phone is).
//
//   BluezCentral central;                        // BlueZ on the system bus
//   PresencePublisher publisher(state, data_dir, timers);
//   co_spawn(ex, run_presence_scanner(ex, timers, central, publisher), detached);
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kova/phone_host/state.h"
#include "kova/sip/timers.h"
#include "kova/sip/wake.h"

namespace kova::phone_host {

// The companion app's service, lower case.
inline constexpr std::string_view kPhoneServiceUuid = "f2a1b7d4-6c0e-4b3a-9e2f-1a2b3c4d5e6f";

// What a peripheral advertises: its service identifiers and service data,
// both keyed by lower-case UUID text.
struct AdvertisedPeripheral {
  std::vector<std::string> service_uuids;
  std::map<std::string, std::vector<std::uint8_t>> service_data;
};

// The companion app: its service listed, or service data under it that is
// empty or begins with 1.
[[nodiscard]] bool is_companion_phone(const AdvertisedPeripheral& peripheral);

// A Bluetooth LE central. Calls may block for a bounded time.
class BleCentral {
 public:
  virtual ~BleCentral() = default;
  // The adapters' identifiers; none when the central cannot be reached.
  [[nodiscard]] virtual std::optional<std::vector<std::string>> adapters() = 0;
  [[nodiscard]] virtual bool start_scan(const std::string& adapter, std::string_view service) = 0;
  virtual void stop_scan(const std::string& adapter) = 0;
  [[nodiscard]] virtual std::optional<std::vector<std::string>> peripherals(
      const std::string& adapter) = 0;
  [[nodiscard]] virtual std::optional<AdvertisedPeripheral> advertised(
      const std::string& peripheral) = 0;
};

// BlueZ over the system bus ("org.bluez": Adapter1 discovery filtered by the
// service, Device1 UUIDs and ServiceData through the object manager). No
// system bus, or no BlueZ on it, reads as no adapter.
class BluezCentral final : public BleCentral {
 public:
  // The system bus; `address` names another one (tests).
  explicit BluezCentral(std::optional<std::string> address = std::nullopt);
  ~BluezCentral() override;
  std::optional<std::vector<std::string>> adapters() override;
  bool start_scan(const std::string& adapter, std::string_view service) override;
  void stop_scan(const std::string& adapter) override;
  std::optional<std::vector<std::string>> peripherals(const std::string& adapter) override;
  std::optional<AdvertisedPeripheral> advertised(const std::string& peripheral) override;

 private:
  struct Bus;
  std::optional<std::string> address_;
  std::unique_ptr<Bus> bus_;
};

class PresencePublisher {
 public:
  PresencePublisher(std::shared_ptr<PhoneStateCell> state, std::filesystem::path data_dir,
                    const sip::Clock& clock)
      : state_(std::move(state)), data_dir_(std::move(data_dir)), clock_(&clock) {}

  void publish_transition(bool near);
  void publish_disabled();
  void publish_recovered(std::optional<bool> near);

 private:
  std::shared_ptr<PhoneStateCell> state_;
  std::filesystem::path data_dir_;
  const sip::Clock* clock_;
};

inline constexpr std::chrono::seconds kPresenceScan{5};
inline constexpr std::chrono::seconds kPresenceRest{25};
inline constexpr std::chrono::seconds kPresenceRetry{600};
inline constexpr std::chrono::milliseconds kPresenceWindow{600000};

// Ends the scanner at its next wait; touched on the scanner's executor only.
struct PresenceStopSignal {
  bool requested = false;
  std::shared_ptr<sip::Notifier> wake;
};

// The scanner loop; it ends only through `stop`.
asio::awaitable<void> run_presence_scanner(asio::any_io_executor executor, sip::Timers& timers,
                                           BleCentral& central, PresencePublisher& publisher,
                                           std::shared_ptr<PresenceStopSignal> stop);

// "kova-phone-presence": its own single-threaded runtime over BlueZ; ended
// and joined by `stop` (or the destructor).
class PresenceThread {
 public:
  [[nodiscard]] static std::unique_ptr<PresenceThread> start(std::shared_ptr<PhoneStateCell> state,
                                                             std::filesystem::path data_dir);
  ~PresenceThread();
  void stop();

 private:
  PresenceThread() = default;
  struct Runtime;
  std::shared_ptr<Runtime> runtime_;
  std::thread thread_;
};

}  // namespace kova::phone_host
