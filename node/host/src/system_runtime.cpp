/*
 * Supplies the host with wall-clock time, fresh random ids and tokens, and the expiry time of
 * confirmations. A time that cannot be read or represented goes to stop_process instead of coming
 * back as an error, and the dereferences after those checks rely on that call not returning.
 */
#include "kova/node_host/system_runtime.h"

#include <time.h>

#include "kova/base/hex.h"
#include "kova/node_host/process_stop.h"

namespace kova::node_host {

contracts::Timestamp SystemRuntime::system_now() noexcept {
  timespec wall{};
  if (::clock_gettime(CLOCK_REALTIME, &wall) != 0) stop_process("the system clock cannot be read");
  const auto now = contracts::Timestamp::from_parts(static_cast<std::int64_t>(wall.tv_sec),
                                                    static_cast<std::uint32_t>(wall.tv_nsec));
  if (!now) stop_process("the system clock lies outside the supported years");
  return *now;
}

contracts::Uuid SystemRuntime::next_confirmation_id() const noexcept {
  return contracts::Uuid::new_v4();
}

contracts::Timestamp SystemRuntime::confirmation_expires_at(
    contracts::Timestamp requested_at) const noexcept {
  std::int64_t seconds = 0;
  // The builtin returns true on overflow, where a plain signed addition would be undefined
  // behaviour.
  if (__builtin_add_overflow(requested_at.seconds(), kConfirmationLifetime.count(), &seconds)) {
    stop_process("confirmation expiry overflows the date range");
  }
  // A sum that fits 64 bits can still lie outside the years a Timestamp accepts, hence this second
  // check. The nanoseconds carry over unchanged.
  const auto expires = contracts::Timestamp::from_parts(seconds, requested_at.nanos());
  if (!expires) stop_process("confirmation expiry overflows the date range");
  return *expires;
}

contracts::Uuid SystemRuntime::next_effect_id() const noexcept {
  return contracts::Uuid::new_v4();
}

std::string SystemRuntime::next_claim_token() const {
  // The 16 bytes of the UUID become 32 hex digits, without the dashes of its usual text form.
  return base::hex_encode(contracts::Uuid::new_v4().bytes());
}

contracts::Uuid SystemRuntime::next_evidence_id() const noexcept {
  return contracts::Uuid::new_v4();
}

contracts::Uuid SystemRuntime::next_receipt_id() const noexcept {
  return contracts::Uuid::new_v4();
}

}  // namespace kova::node_host
