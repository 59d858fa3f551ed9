// What the screens know about the phone: one small record behind one lock,
// changed only through the `projection` updaters (and the presence
// publisher), each of which reports whether the record changed.
//
//   auto cell = std::make_shared<PhoneStateCell>();
//   if (projection::set_link(*cell, PhoneLinkState::Linked, data_dir)) ...  // "phone.link" written
//   PhoneState now = cell->snapshot();
//
// The lock is held only to copy, write and compare; nothing calls out while
// holding it. A cell whose holder failed inside the lock is poisoned: every
// updater then reports no change and the snapshot is the initial record.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

namespace kova::phone_host {

enum class PhoneNetwork : std::uint8_t { Wifi, Cellular, Offline, Unknown };

struct PhoneTelemetry {
  std::optional<std::uint8_t> battery;  // percent, 0..100
  std::optional<bool> charging;
  PhoneNetwork network = PhoneNetwork::Unknown;
  friend bool operator==(const PhoneTelemetry&, const PhoneTelemetry&) = default;
};

// Refused: the own account's provider refused its name or password; it is
// tried again with back-off, as a link that is connecting.
enum class PhoneLinkState : std::uint8_t { Off, Connecting, Linked, Refused };
enum class PhoneCallPhase : std::uint8_t { Idle, Dialling, Connected };
enum class PhoneCallOutcome : std::uint8_t { NoPhone, Failed, Ended };

struct PhonePresence {
  enum class Kind : std::uint8_t { NoReading, Near, Away };
  Kind kind = Kind::NoReading;
  std::chrono::nanoseconds away_since{0};  // a monotonic reading, for Away
  friend bool operator==(const PhonePresence&, const PhonePresence&) = default;
};

struct PhoneState {
  PhonePresence presence;
  std::optional<PhoneTelemetry> telemetry;
  bool byo_call_active = false;
  bool presence_unavailable = false;
  bool handoff = false;
  PhoneLinkState link = PhoneLinkState::Off;
  PhoneCallPhase call = PhoneCallPhase::Idle;
  std::optional<bool> clients_registered;
  PhoneLinkState byo_link = PhoneLinkState::Off;
  std::optional<PhoneCallOutcome> last_call;
  friend bool operator==(const PhoneState&, const PhoneState&) = default;
};

class PhoneStateCell {
 public:
  // A copy of the record; the initial record when the cell is poisoned.
  [[nodiscard]] PhoneState snapshot() const;
  // Runs `change` on the record under the lock; whether the record changed.
  // A poisoned cell is left alone (false); a `change` that throws poisons it.
  bool update(const std::function<void(PhoneState&)>& change);
  // Marks the cell as left by a failed holder.
  void poison();

 private:
  mutable std::mutex mutex_;
  PhoneState state_;
  bool poisoned_ = false;
};

namespace projection {

// `link`; writes "phone.link" on a change, after the lock is released.
bool set_link(PhoneStateCell& cell, PhoneLinkState link, const std::filesystem::path& data_dir);
// `handoff` := whether the call leg feed gives the local ear to a call.
bool recompute_handoff(PhoneStateCell& cell, bool call_ear_is_call);
// The link came up and registers: connecting, no call, no outcome, no listing.
bool start_link(PhoneStateCell& cell);
// The settings do not configure the link: off, no call, no listing.
bool stop_link(PhoneStateCell& cell);
// Every field back to its initial value.
bool reset(PhoneStateCell& cell);
bool forget_clients(PhoneStateCell& cell);
bool set_clients_registered(PhoneStateCell& cell, std::optional<bool> registered);
bool set_telemetry(PhoneStateCell& cell, const PhoneTelemetry& telemetry);
// A call asked for while no link can carry it: `last_call` failed.
bool record_call_refused(PhoneStateCell& cell);
bool record_call_dialling(PhoneStateCell& cell);
bool record_call_connected(PhoneStateCell& cell);
bool record_call_no_phone(PhoneStateCell& cell);
bool record_call_failed(PhoneStateCell& cell);
bool record_call_ended(PhoneStateCell& cell);
bool set_byo_link(PhoneStateCell& cell, PhoneLinkState link);
bool set_byo_call_active(PhoneStateCell& cell);
bool clear_byo_call_active(PhoneStateCell& cell);

}  // namespace projection
}  // namespace kova::phone_host
