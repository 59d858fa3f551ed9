/*
 * Holds the phone's shared state behind a mutex and gives its writers one named function per kind
 * of change. Those functions all go through `update`, which applies a change under the lock and
 * tells whether anything differs afterwards. Readers take a copy with `snapshot`. Once the cell is
 * poisoned, snapshots show a default state and updates are refused.
 */
#include "kova/phone_host/state.h"

#include "kova/node_runtime/diag_log.h"

namespace kova::phone_host {

PhoneState PhoneStateCell::snapshot() const {
  std::lock_guard lock(mutex_);
  if (poisoned_) return PhoneState{};
  return state_;
}

// The change runs with the lock held, so readers on other threads never see it half done. False
// means no difference, an already poisoned cell or a change that threw.
bool PhoneStateCell::update(const std::function<void(PhoneState&)>& change) {
  std::lock_guard lock(mutex_);
  if (poisoned_) return false;
  const PhoneState before = state_;
  try {
    change(state_);
  } catch (...) {
    // A change that threw may have written some fields and not others, so the whole state is given
    // up.
    poisoned_ = true;
    return false;
  }
  return !(state_ == before);
}

void PhoneStateCell::poison() {
  std::lock_guard lock(mutex_);
  poisoned_ = true;
}

namespace projection {

bool set_link(PhoneStateCell& cell, PhoneLinkState link, const std::filesystem::path& data_dir) {
  const bool changed = cell.update([&](PhoneState& s) { s.link = link; });
  // Writing only on a difference keeps repeated attempts from filling the log: a second Connecting
  // in a row adds nothing.
  if (changed) {
    node_runtime::diag::ryx_outcome::write(
        data_dir, node_runtime::diag::PhoneLink{link == PhoneLinkState::Linked});
  }
  return changed;
}

bool recompute_handoff(PhoneStateCell& cell, bool call_ear_is_call) {
  return cell.update([&](PhoneState& s) { s.handoff = call_ear_is_call; });
}

// Telemetry and the own-account fields survive a new link; the last call's outcome does not.
bool start_link(PhoneStateCell& cell) {
  return cell.update([](PhoneState& s) {
    s.link = PhoneLinkState::Connecting;
    s.call = PhoneCallPhase::Idle;
    s.last_call.reset();
    s.clients_registered.reset();
  });
}

// Unlike `start_link`, this keeps the last call's outcome.
bool stop_link(PhoneStateCell& cell) {
  return cell.update([](PhoneState& s) {
    s.link = PhoneLinkState::Off;
    s.call = PhoneCallPhase::Idle;
    s.clients_registered.reset();
  });
}

bool reset(PhoneStateCell& cell) {
  return cell.update([](PhoneState& s) { s = PhoneState{}; });
}

bool forget_clients(PhoneStateCell& cell) {
  return cell.update([](PhoneState& s) { s.clients_registered.reset(); });
}

bool set_clients_registered(PhoneStateCell& cell, std::optional<bool> registered) {
  return cell.update([&](PhoneState& s) { s.clients_registered = registered; });
}

bool set_telemetry(PhoneStateCell& cell, const PhoneTelemetry& telemetry) {
  return cell.update([&](PhoneState& s) { s.telemetry = telemetry; });
}

// The call phase stays as it is, since no call was begun.
bool record_call_refused(PhoneStateCell& cell) {
  return cell.update([](PhoneState& s) { s.last_call = PhoneCallOutcome::Failed; });
}

bool record_call_dialling(PhoneStateCell& cell) {
  return cell.update([](PhoneState& s) {
    s.call = PhoneCallPhase::Dialling;
    s.last_call.reset();
  });
}

bool record_call_connected(PhoneStateCell& cell) {
  return cell.update([](PhoneState& s) { s.call = PhoneCallPhase::Connected; });
}

namespace {
// Phase and outcome change in one update, so no snapshot shows an idle phone without the outcome
// of the call just over.
bool phone_state_call_over(PhoneStateCell& cell, PhoneCallOutcome outcome) {
  return cell.update([&](PhoneState& s) {
    s.call = PhoneCallPhase::Idle;
    s.last_call = outcome;
  });
}
}  // namespace

bool record_call_no_phone(PhoneStateCell& cell) {
  return phone_state_call_over(cell, PhoneCallOutcome::NoPhone);
}
bool record_call_failed(PhoneStateCell& cell) {
  return phone_state_call_over(cell, PhoneCallOutcome::Failed);
}
bool record_call_ended(PhoneStateCell& cell) {
  return phone_state_call_over(cell, PhoneCallOutcome::Ended);
}

bool set_byo_link(PhoneStateCell& cell, PhoneLinkState link) {
  return cell.update([&](PhoneState& s) { s.byo_link = link; });
}
bool set_byo_call_active(PhoneStateCell& cell) {
  return cell.update([](PhoneState& s) { s.byo_call_active = true; });
}
bool clear_byo_call_active(PhoneStateCell& cell) {
  return cell.update([](PhoneState& s) { s.byo_call_active = false; });
}

}  // namespace projection
}  // namespace kova::phone_host
