// Capturing one context observation under a grant: admission against the
// stored grant, the provider's reading, the size and run-budget checks, the
// observation's record, and a final read-back before it is handed out.
//
//   ScriptedWindow window;   // an ObservationPort
//   auto seen = capture_under_grant(store, &window, request, system_clock());
//   if (!seen) return name(seen.error());   // "denied", "revoked", ...
//
// Each kind of reading (window text, web search, social reading, the
// brain's workflow provider) is an ObservationPort of its own subsystem;
// the family of captures is this one algorithm over each of them, with the
// member's clock. A member whose provider is absent (null) answers
// "unavailable". Captures run on the caller's thread; the grant is read
// twice and the observation read back once, so a grant revoked or revised
// during a capture ends it with "revoked" or "denied".
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kova/contracts/context.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/timestamp.h"
#include "kova/store/context.h"

namespace kova::store {
class SqliteStore;
}  // namespace kova::store

namespace kova::workflows::capture {

namespace cx = kova::contracts::context;

// Why a capture gave no observation, numbered 0 to 9 in this order.
enum class RefusalReason : std::uint8_t {
  Denied,
  SecureSurface,
  LanguageUnavailable,
  VisionUnavailable,
  Revoked,
  StaleTarget,
  Unavailable,
  TooLarge,
  TimedOut,
  BudgetExhausted,
};

// "denied", "secure_surface", ..., "budget_exhausted".
[[nodiscard]] std::string_view name(RefusalReason reason) noexcept;

struct CaptureRequest {
  contracts::Uuid grant_id;
  std::uint32_t grant_revision = 0;
  std::uint32_t requested_byte_limit = 0;
  cx::ContextConsumer consumer;
  cx::ContextPurpose purpose = cx::ContextPurpose::ReadSummary;
};

// What a provider read, and from where.
struct Captured {
  cx::ObservationSource source;
  std::string payload;
  bool truncated = false;
};

// One kind of reading. `byte_budget` is the most the capture keeps.
class ObservationPort {
 public:
  virtual ~ObservationPort() = default;
  [[nodiscard]] virtual std::expected<Captured, RefusalReason> capture(
      const CaptureRequest& request, const cx::ObservationSource& source,
      std::uint32_t byte_budget) = 0;
};

using Clock = std::function<contracts::Timestamp()>;

// The reference time plus the monotonic time since the reference instant;
// the largest time on overflow.
[[nodiscard]] contracts::Timestamp wall_time_since(
    contracts::Timestamp reference_time, std::chrono::steady_clock::time_point reference_instant);
[[nodiscard]] Clock system_clock();
// wall_time_since of a fixed reference, read anew at each call.
[[nodiscard]] Clock reference_clock(contracts::Timestamp reference_time,
                                    std::chrono::steady_clock::time_point reference_instant);

// The read-back result, one byte.
enum class ReadBack : std::uint8_t {
  GrantMissing = 0,
  StoreError = 1,
  NotFresh = 2,
  ConsumerDiffers = 3,
  GrantRevisedOrRevoked = 4,
  GrantExpired = 5,
  ObservationDiffers = 6,  // missing, or stored otherwise
  PurposeDiffers = 7,
  Valid = 9,
};

// The stored observation against `record`, then against the grant that
// allowed it, for this consumer and purpose at `now`.
[[nodiscard]] ReadBack read_context_observation(const store::SqliteStore& store,
                                                const cx::ObservationRecord& record,
                                                const cx::ContextConsumer& consumer,
                                                cx::ContextPurpose purpose,
                                                contracts::Timestamp now);
// ObservationDiffers when the payload's digest is not the observation's;
// else read_context_observation of its record.
[[nodiscard]] ReadBack verify_native_observation(const store::SqliteStore& store,
                                                 const cx::Observation& observation,
                                                 const cx::ContextConsumer& consumer,
                                                 cx::ContextPurpose purpose,
                                                 contracts::Timestamp now);
// The same with the grant's own purpose, and the grant looked at once more.
[[nodiscard]] ReadBack verify_observation_grant(const store::SqliteStore& store,
                                                const cx::Observation& observation,
                                                const cx::ContextConsumer& consumer,
                                                contracts::Timestamp now);

// ---- The three checks around a grant-bound reading, in the order a caller
// runs them: take the clock, check_context_grant, read with the effective
// byte limit, admit_observation_grant. capture_under_grant is the three
// together over an ObservationPort.

// A grant found usable for a request, with the run's usage for a workflow
// step (none until the run records its first observation).
struct CheckedGrant {
  cx::ContextGrant grant;
  bool workflow = false;
  contracts::Uuid run_id{};  // meaningful only with `workflow`
  std::optional<store::context::RunUsage> usage;
};

// Whether `request` may read under its grant at `now`: the grant stored,
// for this consumer and purpose, unrevoked, unexpired, of the revision the
// caller saw, and for a workflow step a run with observations left.
[[nodiscard]] std::expected<CheckedGrant, RefusalReason> check_context_grant(
    const store::SqliteStore& store, const CaptureRequest& request, contracts::Timestamp now);

// A screen reading under a grant. The desktop here gives no screen
// reading, so this always refuses: after the grant checks, Denied for a
// mode other than 1 or 2, a grant of another data kind or no bytes asked;
// StaleTarget for a grant that is not of an application window; else
// Unavailable.
[[nodiscard]] RefusalReason check_screen_reading_grant(const store::SqliteStore& store,
                                                       const CaptureRequest& request,
                                                       std::uint8_t mode, const Clock& clock);

// What admission needs of the check: the checked grant, the effective byte
// limit (the smaller of the grant's and the requested), and the clock
// reading taken just before the check.
struct GrantedCapture {
  CheckedGrant checked;
  std::uint32_t byte_limit = 0;
  cx::ContextConsumer consumer;
  cx::ContextPurpose purpose = cx::ContextPurpose::ReadSummary;
  contracts::Timestamp checked_at;
};

// The captured reading as an observation: still of the granted source,
// within the byte limit and the run's budget, under a grant neither revised
// nor revoked nor expired meanwhile; stored (against the run for a workflow
// step) and read back valid. A refusal after storing leaves the record.
[[nodiscard]] std::expected<cx::Observation, RefusalReason> admit_observation_grant(
    const store::SqliteStore& store, Captured captured, const GrantedCapture& granted,
    cx::ReadingMethod method, const Clock& clock);

// The whole capture: the observation, recorded (against the run's budget
// for a workflow step) and read back valid, or why not.
[[nodiscard]] std::expected<cx::Observation, RefusalReason> capture_under_grant(
    const store::SqliteStore& store, ObservationPort* provider, const CaptureRequest& request,
    const Clock& clock);

// What the request capture hands on to be admitted elsewhere: the capture
// stopped after the provider's reading and its checks.
struct GrantedReading {
  cx::ContextGrant grant;
  cx::ObservationPayload payload;
  bool truncated = false;
  cx::ReadingMethod method = cx::ReadingMethod::WindowText;
  contracts::Timestamp captured_at;
};
[[nodiscard]] std::expected<GrantedReading, RefusalReason> capture_for_request(
    const store::SqliteStore& store, ObservationPort* provider, const CaptureRequest& request,
    const Clock& clock);

}  // namespace kova::workflows::capture
