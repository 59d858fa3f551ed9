/*
 * Carries out one phone effect by handing a request to a port, blocking the calling thread for the
 * answer, and turning that answer into evidence which a separate verify step judges. A store write
 * passes two waits, first the acknowledgement and then the phone's result, both on one signal so
 * that one deadline covers them; a call has a single reply. Failed is returned where the outcome
 * is known, unknown where the phone may or may not have acted. The ports, timers and pending table
 * come from process-wide slots, and lanes built from them keep shared ownership of what they took.
 */
#include "kova/phone/effects/lanes.h"

#include <shared_mutex>

#include "kova/base/overloaded.h"
#include "kova/phone_sip/domain.h"

namespace kova::phone::effects {

namespace c = contracts;
namespace cp = contracts::phone;
using engine::ExecutionOutcome;
using engine::VerificationOutcome;

namespace {

c::OperationError lane_error(c::OperationErrorCode code, bool recoverable) {
  return c::OperationError{code, recoverable};
}

const cp::Effect* phone_effect_of(const c::Effect& effect) { return effect.as<cp::Effect>(); }

// The deadline of one execution: a timer on the lane's timers that expires
// `signal`, or a moment of the steady clock without timers.
class LaneDeadline {
 public:
  // Takes the timers over when they hold a timer source; otherwise the deadline is a fixed moment
  // on the steady clock. The signal's mutex must not be held here or in the destructor: the timer
  // callback takes it while timers_->lock is held, so the order is timers first, signal second.
  LaneDeadline(std::shared_ptr<LaneTimers> timers, std::chrono::nanoseconds after,
               const std::shared_ptr<WaitSignal>& signal)
      : timers_(timers && timers->timers ? std::move(timers) : nullptr) {
    if (!timers_) {
      until_ = std::chrono::steady_clock::now() + after;
      return;
    }
    std::lock_guard lock(timers_->lock);
    // The callback holds the signal weakly, so a timer that outlives its execution finds nothing
    // to expire.
    id_ = timers_->timers->start(after, [weak = std::weak_ptr<WaitSignal>(signal)] {
      if (auto s = weak.lock()) s->expire();
    });
  }
  // Runs on each return after the deadline was built, so an early answer leaves no timer running.
  ~LaneDeadline() {
    if (!timers_) return;
    std::lock_guard lock(timers_->lock);
    timers_->timers->cancel(id_);
  }
  // A copy would cancel the same timer id a second time.
  LaneDeadline(const LaneDeadline&) = delete;
  LaneDeadline& operator=(const LaneDeadline&) = delete;

  // Empty when timers are in use; the receiver then waits without a clock bound and relies on the
  // signal being expired.
  [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> until() const noexcept {
    return until_;
  }
  // Needed beside wait(), which hands out a value that is already there even after expiry. On the
  // steady clock nothing sets the flag until a wait runs out, so the moment itself is compared
  // first.
  [[nodiscard]] bool passed(WaitSignal& signal) const {
    if (until_ && std::chrono::steady_clock::now() >= *until_) return true;
    return signal.has_expired();
  }

 private:
  std::shared_ptr<LaneTimers> timers_;
  sip::Timers::Id id_ = 0;
  // Set exactly when timers_ is null.
  std::optional<std::chrono::steady_clock::time_point> until_;
};

}  // namespace

// ---------------------------------------------------------------- payload

StoreWritePayload StoreWritePayload::from_what(const cp::PhoneStoreWhat& what) {
  // One lambda per kind of record; strings are copied out, so the payload does not refer back to
  // the effect. Optional fields start as nullopt and are filled when the source has them, which
  // keeps "not given" apart from an empty text.
  return std::visit(
      base::Overloaded{
          [](const cp::StoreContact& contact) {
            return StoreWritePayload{ContactPayload{.name = contact.contact.name.str(),
                                                    .phone = contact.contact.phone.str()}};
          },
          [](const cp::StoreCalendarEvent& store) {
            const auto& event = store.event;
            CalendarEventPayload payload{.title = event.title.str(),
                                         .start = event.start.str(),
                                         .location = std::nullopt,
                                         .notes = std::nullopt,
                                         .duration_min = std::nullopt,
                                         .all_day = event.all_day};
            if (event.location) payload.location = event.location->str();
            if (event.notes) payload.notes = event.notes->str();
            if (event.duration_min) payload.duration_min = event.duration_min->minutes();
            return StoreWritePayload{std::move(payload)};
          },
          [](const cp::StoreReminder& store) {
            ReminderPayload payload{.title = store.reminder.title.str(), .due = std::nullopt};
            if (store.reminder.due) payload.due = store.reminder.due->str();
            return StoreWritePayload{std::move(payload)};
          }},
      what.v);
}

// ---------------------------------------------------------------- pending

std::optional<OneShotReceiver<bool>> PendingStoreWrites::register_(const std::string& key) {
  std::lock_guard lock(mutex_);
  // The limit and the duplicate check share one lock with the insertion, so two threads cannot
  // both take the last place. With 31 pending the write becomes the 32nd; the next one is refused.
  if (pending_.size() >= kMaxPendingStoreWrites || pending_.contains(key)) return std::nullopt;
  // Each write has a signal of its own, so one write's expiry does not wake or end another.
  auto [tx, rx] = make_one_shot<bool>(std::make_shared<WaitSignal>());
  pending_.emplace(key, std::move(tx));
  // The receiver is move-only and a structured binding is not moved implicitly.
  return std::move(rx);
}

bool PendingStoreWrites::complete(const std::string& key, bool ok) {
  // The sender is taken out of the table under the lock and used after it is released, so the
  // signal's mutex is not taken inside mutex_. Removal comes first: of two completions for one
  // key, the second finds nothing and returns false.
  std::optional<OneShotSender<bool>> sender;
  {
    std::lock_guard lock(mutex_);
    const auto found = pending_.find(key);
    if (found == pending_.end()) return false;
    sender.emplace(std::move(found->second));
    pending_.erase(found);
  }
  return sender->send(ok);
}

void PendingStoreWrites::forget(const std::string& key) {
  // Declared before the lock, hence destroyed after it: the sender's close() locks the signal and
  // wakes the waiter once mutex_ is free. That waiter gets nullopt. An unknown key is a no-op,
  // which covers a result that removed the entry just before.
  std::optional<OneShotSender<bool>> released;
  std::lock_guard lock(mutex_);
  const auto found = pending_.find(key);
  if (found == pending_.end()) return;
  released.emplace(std::move(found->second));
  pending_.erase(found);
}

std::size_t PendingStoreWrites::size() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

// ---------------------------------------------------------------- store writes

StoreWriteLane::StoreWriteLane(std::shared_ptr<PendingStoreWrites> pending, StoreWritePort port,
                               std::shared_ptr<LaneTimers> timers)
    : pending_(std::move(pending)), port_(std::move(port)), timers_(std::move(timers)) {}

ExecutionOutcome StoreWriteLane::execute(const engine::PreparedEffect& prepared,
                                         const engine::ClaimToken& /*token*/,
                                         const engine::EvidenceId& evidence_id,
                                         engine::Timestamp observed_at) {
  const auto* phone = phone_effect_of(prepared.effect);
  const auto* write = phone ? std::get_if<cp::PhoneStoreWriteEffect>(&phone->v) : nullptr;
  if (write == nullptr) {
    return ExecutionOutcome::failed(lane_error(c::OperationErrorCode::EffectMismatch, false));
  }
  // Unknown and recoverable, since after the hand-over the phone may have written the record
  // although no answer came.
  const auto unknown = [] {
    return ExecutionOutcome::unknown(lane_error(c::OperationErrorCode::ExecutionFailed, true));
  };
  const std::string key = write->event_id.to_string();
  // Registered before the port is called, because the phone's result can arrive while that call is
  // still running.
  auto result = pending_->register_(key);
  // Must not go through `failure` below: for a duplicate key, forget() would drop the entry of the
  // other write that owns it.
  if (!result) return unknown();

  // Frees the place in the table, so a late result finds no key. The success path has no such
  // step, as complete() has removed the entry already.
  const auto failure = [&] {
    pending_->forget(key);
    return unknown();
  };
  // The acknowledgement shares the result's signal, so a single expiry ends whichever wait is in
  // progress.
  auto [ack_tx, ack_rx] = make_one_shot<bool>(result->signal());
  if (!port_ || !(*port_)(StoreWriteRequest{.ack = std::move(ack_tx),
                                            .event_key = key,
                                            .payload = StoreWritePayload::from_what(write->what)})) {
    return failure();
  }
  // The 60 s start once the port has returned and cover both waits: an acknowledgement after 50 s
  // leaves 10 s for the result.
  const LaneDeadline deadline(timers_, kStoreWriteDeadline, result->signal());
  if (deadline.passed(*result->signal())) return failure();
  const auto not_delivered = ack_rx.wait(deadline.until());
  // An empty answer means the worker dropped the sender or time ran out; true means the write was
  // not delivered.
  if (!not_delivered || *not_delivered) return failure();
  if (deadline.passed(*result->signal())) return failure();
  const auto ok = result->wait(deadline.until());
  // Empty is "no result". A result of false goes on as evidence with ok = false, and verify()
  // turns it into a failure.
  if (!ok) return failure();

  return ExecutionOutcome::observed(c::Evidence{cp::Evidence{cp::PhoneStoreWrittenEvidence{
      .evidence_id = evidence_id,
      .operation_id = prepared.operation_id,
      .effect_id = prepared.effect_id,
      .observed_at = observed_at,
      .event_id = write->event_id,
      .what = write->what,
      .ok = *ok}}});
}

// Uses no member of the lane, so an instance other than the executing one gives the same verdict.
VerificationOutcome StoreWriteLane::verify(const engine::Effect& effect,
                                           const engine::Evidence& evidence) {
  const auto* phone = phone_effect_of(effect);
  const auto* observed = evidence.as<cp::Evidence>();
  if (phone == nullptr || observed == nullptr) {
    return VerificationOutcome::failed(lane_error(c::OperationErrorCode::EffectMismatch, false));
  }
  const auto* written = std::get_if<cp::PhoneStoreWrittenEvidence>(&observed->v);
  if (written == nullptr || !phone->matches_evidence(*observed)) {
    return VerificationOutcome::failed(lane_error(c::OperationErrorCode::EvidenceMismatch, false));
  }
  // The phone reported that it did not store the record: a known failure, marked not recoverable.
  if (!written->ok) {
    return VerificationOutcome::failed(lane_error(c::OperationErrorCode::ExecutionFailed, false));
  }
  return VerificationOutcome::verified(
      engine::VerifiedEffect{.projection = c::Projection{cp::projection(*observed)},
                             .observed = evidence.observed_entity(),
                             .verification = c::ReceiptVerification::ProviderReceipt});
}

// ---------------------------------------------------------------- calls

CallLane::CallLane(CallPort port, std::shared_ptr<LaneTimers> timers)
    : port_(std::move(port)), timers_(std::move(timers)) {}

ExecutionOutcome CallLane::execute(const engine::PreparedEffect& prepared,
                                   const engine::ClaimToken& /*token*/,
                                   const engine::EvidenceId& evidence_id,
                                   engine::Timestamp observed_at) {
  const auto* phone = phone_effect_of(prepared.effect);
  const auto* call = phone ? std::get_if<cp::PhoneCallPlaceEffect>(&phone->v) : nullptr;
  if (call == nullptr) {
    return ExecutionOutcome::failed(lane_error(c::OperationErrorCode::EffectMismatch, false));
  }
  // Stays an intercom call unless the target is a number.
  std::variant<IntercomCall, NumberCall> what = IntercomCall{};
  if (const auto* number = std::get_if<cp::NumberTarget>(&call->target.v)) {
    auto user_part = phone_sip::dial_user_part(number->number.str());
    // Rejected before the port is touched: "(-)" has no digits to dial, whereas "+7 (999)
    // 123-45-67" gives "+79991234567".
    if (!user_part) {
      return ExecutionOutcome::failed(lane_error(c::OperationErrorCode::InvalidIntent, false));
    }
    NumberCall dialled{.user_part = std::move(*user_part), .mission = std::nullopt};
    if (call->mission) dialled.mission = call->mission->str();
    what = std::move(dialled);
  }
  auto signal = std::make_shared<WaitSignal>();
  auto [reply_tx, reply_rx] = make_one_shot<CallReply>(signal);
  const auto unknown = [] {
    return ExecutionOutcome::unknown(lane_error(c::OperationErrorCode::ExecutionFailed, true));
  };
  if (!port_ || !(*port_)(CallRequest{.reply = std::move(reply_tx), .call = std::move(what)})) {
    return unknown();
  }
  const LaneDeadline deadline(timers_, call->mission ? kMissionCallWait : kCallWait, signal);
  const auto reply = reply_rx.wait(deadline.until());
  // A reported failure ends like no reply at all, because neither says whether the call went out.
  if (!reply || *reply == CallReply::Failed) return unknown();
  // Known not dialled: trying again is no use before the account is mended.
  if (*reply == CallReply::Refused) {
    return ExecutionOutcome::failed(lane_error(c::OperationErrorCode::ExecutionFailed, false));
  }
  // NotAnswered is an observation too; it is recorded as answered = false and PhoneEffects::verify
  // fails it.
  return ExecutionOutcome::observed(c::Evidence{cp::Evidence{cp::PhoneCallPlacedEvidence{
      .evidence_id = evidence_id,
      .operation_id = prepared.operation_id,
      .effect_id = prepared.effect_id,
      .observed_at = observed_at,
      .target = call->target,
      .answered = *reply == CallReply::Answered}}});
}

// ---------------------------------------------------------------- verifier

VerificationOutcome PhoneEffects::verify(const engine::Effect& effect,
                                         const engine::Evidence& evidence) {
  const auto* phone = phone_effect_of(effect);
  if (phone == nullptr) {
    return VerificationOutcome::failed(lane_error(c::OperationErrorCode::EffectMismatch, false));
  }
  // A phone effect that is not a store write is treated as a call. CallLane has no verify of its
  // own, so `calls` is tested for presence and the check is done here.
  const bool is_write = std::holds_alternative<cp::PhoneStoreWriteEffect>(phone->v);
  if (is_write && writes) return writes->verify(effect, evidence);
  if (!is_write && calls) {
    const auto* observed = evidence.as<cp::Evidence>();
    if (observed == nullptr) {
      return VerificationOutcome::failed(lane_error(c::OperationErrorCode::EffectMismatch, false));
    }
    const auto* placed = std::get_if<cp::PhoneCallPlacedEvidence>(&observed->v);
    if (placed == nullptr || !phone->matches_evidence(*observed)) {
      return VerificationOutcome::failed(lane_error(c::OperationErrorCode::EvidenceMismatch, false));
    }
    if (!placed->answered) {
      return VerificationOutcome::failed(lane_error(c::OperationErrorCode::ExecutionFailed, false));
    }
    return VerificationOutcome::verified(
        engine::VerifiedEffect{.projection = c::Projection{cp::projection(*observed)},
                               .observed = evidence.observed_entity(),
                               .verification = c::ReceiptVerification::ProviderReceipt});
  }
  // Reached when the lane for this kind of effect is absent: the evidence was not examined, so the
  // answer is unknown rather than failed.
  return VerificationOutcome::unknown(lane_error(c::OperationErrorCode::EvidenceMismatch, true));
}

// ---------------------------------------------------------------- slots

namespace {

struct StoreSlot {
  std::shared_ptr<PendingStoreWrites> pending;
  StoreWritePort port;
  std::shared_ptr<LaneTimers> timers;
};
struct CallSlot {
  CallPort port;
  std::shared_ptr<LaneTimers> timers;
};

// Lanes are taken under the shared lock, installs and uninstall hold it exclusively.
struct PhoneLaneSlots {
  std::shared_mutex mutex;
  std::optional<StoreSlot> store;
  std::optional<CallSlot> calls;
};

// Built on first use, with initialisation that is thread-safe by the language.
PhoneLaneSlots& phone_lane_slots() {
  static PhoneLaneSlots slots;
  return slots;
}

}  // namespace

void install(std::shared_ptr<PendingStoreWrites> pending, StoreWritePort port,
             std::shared_ptr<LaneTimers> timers) {
  auto& slots = phone_lane_slots();
  // Declared before the lock, so after the swap the earlier slot is destroyed once the mutex is
  // free. Destroying a port can run destructors of whatever its function captured, and those must
  // not run under this lock.
  std::optional<StoreSlot> replaced = StoreSlot{std::move(pending), std::move(port), std::move(timers)};
  std::unique_lock lock(slots.mutex);
  slots.store.swap(replaced);
}

void install_calls(CallPort port, std::shared_ptr<LaneTimers> timers) {
  auto& slots = phone_lane_slots();
  std::optional<CallSlot> replaced = CallSlot{std::move(port), std::move(timers)};
  std::unique_lock lock(slots.mutex);
  slots.calls.swap(replaced);
}

PhoneEffects current() {
  auto& slots = phone_lane_slots();
  std::shared_lock lock(slots.mutex);
  PhoneEffects lanes;
  // execute() uses the pending table without a null check, so a slot without one yields no lane. A
  // null port is let through, as execute() answers it with unknown.
  if (slots.store && slots.store->pending) {
    lanes.writes = std::make_shared<StoreWriteLane>(slots.store->pending, slots.store->port,
                                                    slots.store->timers);
  }
  if (slots.calls) lanes.calls = std::make_shared<CallLane>(slots.calls->port, slots.calls->timers);
  return lanes;
}

void uninstall() {
  auto& slots = phone_lane_slots();
  // Both receive the old slots and, being declared before the lock, release them after it.
  std::optional<StoreSlot> store;
  std::optional<CallSlot> calls;
  std::unique_lock lock(slots.mutex);
  slots.store.swap(store);
  slots.calls.swap(calls);
}

}  // namespace kova::phone::effects
