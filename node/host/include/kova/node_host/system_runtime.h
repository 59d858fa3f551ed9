// The engine's runtime of the node host: the clock and fresh identifiers.
//
//   kova::node_host::SystemRuntime runtime;
//   Timestamp now = runtime.now();
//   Timestamp expires = runtime.confirmation_expires_at(now);   // now + 300 s
//   std::string token = runtime.next_claim_token();             // 32 lower-case hex
//
// Every identifier is a random version-4 UUID drawn afresh from the kernel's
// entropy source; the runtime holds nothing, so copies of it all behave the
// same. A failing entropy source stops the process.
#pragma once

#include <chrono>
#include <string>

#include "kova/contracts/ids.h"
#include "kova/contracts/timestamp.h"

namespace kova::node_host {

class SystemRuntime {
 public:
  // A source of the current UTC instant.
  using Clock = contracts::Timestamp (*)() noexcept;

  // How long a confirmation can be answered.
  static constexpr std::chrono::seconds kConfirmationLifetime{300};

  // The system clock at full precision.
  [[nodiscard]] static contracts::Timestamp system_now() noexcept;

  // The current UTC instant, not truncated.
  [[nodiscard]] contracts::Timestamp now() const noexcept { return system_now(); }
  [[nodiscard]] contracts::Uuid next_confirmation_id() const noexcept;
  // `requested_at` plus exactly 300 seconds. Leaving the representable range
  // stops the process; real clock readings are centuries away from it.
  [[nodiscard]] contracts::Timestamp confirmation_expires_at(
      contracts::Timestamp requested_at) const noexcept;
  [[nodiscard]] contracts::Uuid next_effect_id() const noexcept;
  // The 128 bits of a fresh version-4 UUID as 32 lower-case hexadecimal digits.
  [[nodiscard]] std::string next_claim_token() const;
  [[nodiscard]] contracts::Uuid next_evidence_id() const noexcept;
  [[nodiscard]] contracts::Uuid next_receipt_id() const noexcept;
};

}  // namespace kova::node_host
