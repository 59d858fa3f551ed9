// The phone's effect lanes: the engine's executor and verifier of a write
// into one of the phone's stores and of a call placed through the phone.
//
//   auto pending = std::make_shared<PendingStoreWrites>();
//   effects::install(pending, store_port);   // at start, by the scene host
//   effects::install_calls(call_port);
//   PhoneEffects lanes = effects::current(); // each time host effects are built
//
// The lanes reach the phone only through the two ports. A store write waits
// at most 60 s in all for the hand-over's acknowledgement and then for the
// phone's result (delivered through PendingStoreWrites::complete by the
// link supervisor); a call waits 45 s for its outcome, 225 s when the
// assistant carries a mission. The waits run on the given LaneTimers
// (virtual time in tests), or on the steady clock without them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "kova/contracts/phone.h"
#include "kova/engine/ports.h"
#include "kova/phone/effects/one_shot.h"
#include "kova/sip/timers.h"

namespace kova::phone::effects {

inline constexpr std::size_t kMaxPendingStoreWrites = 32;
inline constexpr std::chrono::seconds kStoreWriteDeadline{60};
inline constexpr std::chrono::seconds kCallWait{45};
inline constexpr std::chrono::seconds kMissionCallWait{225};

// The timers every wait of the lanes starts its deadline on, with the lock
// that serialises their use across threads: whoever moves virtual time
// holds `lock` while doing so.
struct LaneTimers {
  std::shared_ptr<sip::Timers> timers;
  std::mutex lock;
};

// What travels to the phone: the write's record, field for field.
struct ContactPayload {
  std::string name;
  std::string phone;
  friend bool operator==(const ContactPayload&, const ContactPayload&) = default;
};
struct CalendarEventPayload {
  std::string title;
  std::string start;
  std::optional<std::string> location;
  std::optional<std::string> notes;
  std::optional<std::uint16_t> duration_min;
  bool all_day = false;
  friend bool operator==(const CalendarEventPayload&, const CalendarEventPayload&) = default;
};
struct ReminderPayload {
  std::string title;
  std::optional<std::string> due;
  friend bool operator==(const ReminderPayload&, const ReminderPayload&) = default;
};
struct StoreWritePayload {
  std::variant<ContactPayload, CalendarEventPayload, ReminderPayload> v;
  [[nodiscard]] static StoreWritePayload from_what(const contracts::phone::PhoneStoreWhat& what);
  friend bool operator==(const StoreWritePayload&, const StoreWritePayload&) = default;
};

// A write handed to the notification worker: `ack` answers true when the
// write could not be delivered, false once it was.
struct StoreWriteRequest {
  OneShotSender<bool> ack;
  std::string event_key;  // the event identifier, 36 characters
  StoreWritePayload payload;
};
// True when the request was handed over.
using StoreWritePort = std::shared_ptr<const std::function<bool(StoreWriteRequest)>>;

// Refused: nothing was dialled, the own account being refused by its
// provider.
enum class CallReply : std::uint8_t { Answered, NotAnswered, Failed, Refused };
struct IntercomCall {};
struct NumberCall {
  std::string user_part;  // the digits dialled, "+" kept
  std::optional<std::string> mission;
};
struct CallRequest {
  OneShotSender<CallReply> reply;
  std::variant<IntercomCall, NumberCall> call;
};
// True when the request was queued for the phone link.
using CallPort = std::shared_ptr<const std::function<bool(CallRequest)>>;

// The writes waiting for the phone's result, at most 32, by event key.
class PendingStoreWrites {
 public:
  // A fresh result channel for `key`; nullopt when the key is pending
  // already or 32 writes are.
  [[nodiscard]] std::optional<OneShotReceiver<bool>> register_(const std::string& key);
  // Hands `ok` to the write of `key` and removes it; false when none waits
  // (unknown, completed already, given up) or its lane has gone.
  bool complete(const std::string& key, bool ok);
  void forget(const std::string& key);
  [[nodiscard]] std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, OneShotSender<bool>> pending_;
};

class StoreWriteLane final : public engine::EffectExecutor, public engine::EffectVerifier {
 public:
  StoreWriteLane(std::shared_ptr<PendingStoreWrites> pending, StoreWritePort port,
                 std::shared_ptr<LaneTimers> timers = nullptr);

  engine::ExecutionOutcome execute(const engine::PreparedEffect& prepared,
                                   const engine::ClaimToken& token,
                                   const engine::EvidenceId& evidence_id,
                                   engine::Timestamp observed_at) override;
  engine::VerificationOutcome verify(const engine::Effect& effect,
                                     const engine::Evidence& evidence) override;

 private:
  std::shared_ptr<PendingStoreWrites> pending_;
  StoreWritePort port_;
  std::shared_ptr<LaneTimers> timers_;
};

class CallLane final : public engine::EffectExecutor {
 public:
  explicit CallLane(CallPort port, std::shared_ptr<LaneTimers> timers = nullptr);

  engine::ExecutionOutcome execute(const engine::PreparedEffect& prepared,
                                   const engine::ClaimToken& token,
                                   const engine::EvidenceId& evidence_id,
                                   engine::Timestamp observed_at) override;

 private:
  CallPort port_;
  std::shared_ptr<LaneTimers> timers_;
};

// Both lanes, either absent; their verifier.
struct PhoneEffects final : engine::EffectVerifier {
  std::shared_ptr<CallLane> calls;
  std::shared_ptr<StoreWriteLane> writes;

  PhoneEffects() = default;
  PhoneEffects(std::shared_ptr<CallLane> call_lane, std::shared_ptr<StoreWriteLane> write_lane)
      : calls(std::move(call_lane)), writes(std::move(write_lane)) {}

  engine::VerificationOutcome verify(const engine::Effect& effect,
                                     const engine::Evidence& evidence) override;
};

// The process's slots of the ports; a later install replaces the earlier
// one for lanes taken afterwards.
void install(std::shared_ptr<PendingStoreWrites> pending, StoreWritePort port,
             std::shared_ptr<LaneTimers> timers = nullptr);
void install_calls(CallPort port, std::shared_ptr<LaneTimers> timers = nullptr);
// The lanes over what is installed now; a lane whose slot is empty is absent.
[[nodiscard]] PhoneEffects current();
// Empties both slots.
void uninstall();

}  // namespace kova::phone::effects
