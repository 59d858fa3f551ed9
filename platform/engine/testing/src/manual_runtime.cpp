// The manual runtime and the scripted executor and verifier.

#include <utility>

#include "kova/engine/testing/kit.h"

namespace kova::engine::testing {
namespace {

// The number both selects the counter in issued_ and is written into the id, so ids of different
// kinds differ even when their counts are equal.
enum IdKind : std::uint8_t {
  kConfirmation = 1,
  kEffect = 2,
  kClaim = 3,
  kEvidence = 4,
  kReceipt = 5,
};

Timestamp plus_seconds(Timestamp at, std::int64_t seconds) {
  // A leap-second instant moved to another second keeps its place in the
  // last ordinary nanosecond of that second.
  const std::uint32_t nanos = at.is_leap_second() ? Timestamp::kNanosPerSecond - 1 : at.nanos();
  // If the new second is out of the range from_parts accepts, the original instant is returned and
  // the time stays where it was.
  return Timestamp::from_parts(at.seconds() + seconds, nanos).value_or(at);
}

contracts::OperationError execution_failed() {
  return contracts::OperationError{OperationErrorCode::ExecutionFailed, true};
}

}  // namespace

// Version-4-shaped bytes: "k", the kind, the version and variant bits, and
// the count in the last six bytes.
std::array<std::uint8_t, 16> ManualRuntime::next_bytes(std::uint8_t kind) {
  std::scoped_lock lock(mutex_);
  // Incrementing before use makes the count part of the id just issued, and the same sequence of
  // calls gives the same ids on a fresh runtime.
  const std::uint64_t n = ++issued_[kind];
  std::array<std::uint8_t, 16> bytes{};
  bytes[0] = 0x6b;
  bytes[1] = kind;
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  // Writes the count with its lowest byte last: a count of 258 puts 2 in byte 15 and 1 in byte 14.
  for (int i = 0; i < 6; ++i) bytes[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
  return bytes;
}

Timestamp ManualRuntime::now() {
  std::scoped_lock lock(mutex_);
  return now_;
}

ConfirmationId ManualRuntime::next_confirmation_id() {
  return ConfirmationId(next_bytes(kConfirmation));
}

Timestamp ManualRuntime::confirmation_expires_at(Timestamp requested_at) {
  std::scoped_lock lock(mutex_);
  // The window is measured from the request time passed in, not from the clock, so moving the
  // clock does not shift it.
  return plus_seconds(requested_at, confirmation_seconds_);
}

EffectId ManualRuntime::next_effect_id() {
  return EffectId(next_bytes(kEffect));
}

ClaimToken ManualRuntime::next_claim_token() {
  return ClaimToken{next_bytes(kClaim)};
}

EvidenceId ManualRuntime::next_evidence_id() {
  return EvidenceId(next_bytes(kEvidence));
}

ReceiptId ManualRuntime::next_receipt_id() {
  return ReceiptId(next_bytes(kReceipt));
}

void ManualRuntime::set_now(Timestamp now) {
  std::scoped_lock lock(mutex_);
  now_ = now;
}

void ManualRuntime::advance_seconds(std::int64_t seconds) {
  std::scoped_lock lock(mutex_);
  // The clock moves by these explicit calls; reading it does not advance it.
  now_ = plus_seconds(now_, seconds);
}

void ManualRuntime::set_confirmation_seconds(std::int64_t seconds) {
  std::scoped_lock lock(mutex_);
  confirmation_seconds_ = seconds;
}

// ---------------------------------------------------------------- lanes

ExecutionOutcome ScriptedExecutor::execute(const PreparedEffect& prepared,
                                           const ClaimToken& /*token*/,
                                           const EvidenceId& evidence_id, Timestamp observed_at) {
  // Counted before an answer is chosen, so calls without a scripted answer are included.
  calls_.fetch_add(1);
  EvidenceMaker answer;
  {
    std::scoped_lock lock(mutex_);
    if (!queued_.empty()) {
      // A queued answer serves one call, in the order queued; the default is copied and stays for
      // later calls.
      answer = std::move(queued_.front());
      queued_.pop_front();
    } else {
      answer = default_;
    }
  }
  // An empty maker taken from the queue also ends here, as the default is not tried in its place.
  if (!answer) return ExecutionOutcome::unknown(execution_failed());
  // The answer runs outside the lock, so it may queue further answers itself.
  return answer(prepared.effect, evidence_id, observed_at);
}

void ScriptedExecutor::set_default(EvidenceMaker maker) {
  std::scoped_lock lock(mutex_);
  default_ = std::move(maker);
}

void ScriptedExecutor::queue(EvidenceMaker answer) {
  std::scoped_lock lock(mutex_);
  queued_.push_back(std::move(answer));
}

// Chooses its answer as the executor does: queue first, then default, then an unknown outcome.
VerificationOutcome ScriptedVerifier::verify(const Effect& effect, const Evidence& evidence) {
  calls_.fetch_add(1);
  Answer answer;
  {
    std::scoped_lock lock(mutex_);
    if (!queued_.empty()) {
      answer = std::move(queued_.front());
      queued_.pop_front();
    } else {
      answer = default_;
    }
  }
  if (!answer) return VerificationOutcome::unknown(execution_failed());
  return answer(effect, evidence);
}

void ScriptedVerifier::set_default(Answer answer) {
  std::scoped_lock lock(mutex_);
  default_ = std::move(answer);
}

void ScriptedVerifier::queue(Answer answer) {
  std::scoped_lock lock(mutex_);
  queued_.push_back(std::move(answer));
}

}  // namespace kova::engine::testing
