/*
 * Reads window text or social data for a consumer under a stored grant, and later checks that a
 * kept observation still holds. Both capture functions go through read_under_grant, which checks
 * the grant, settles the byte budget and method, calls the provider and measures the result.
 * capture_under_grant then hands the reading to admit_observation_grant, which reads the grant
 * again, stores a record and verifies it against the store. capture_for_request stops before that
 * and returns the payload with its grant. Time comes from the Clock passed in, so one call may see
 * several instants.
 */
#include "kova/workflows/capture.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <variant>

#include "kova/base/try.h"
#include "kova/contracts/wall_clock.h"
#include "kova/store/context.h"
#include "kova/store/sqlite_store.h"

namespace kova::workflows::capture {
namespace {

namespace c = kova::contracts;
using store::context::RunObservationOutcome;

// Indexed by the numeric value of RefusalReason, so the order must follow the enum. A dropped
// entry would still compile, because the size is fixed at 10, but it would shift the later names
// and leave the last one empty.
constexpr std::array<std::string_view, 10> kRefusalNames = {
    "denied",    "secure_surface",  "language_unavailable", "vision_unavailable",
    "revoked",   "stale_target",    "unavailable",          "too_large",
    "timed_out", "budget_exhausted"};

// Null means the consumer is not a workflow step. The pointer leads into `consumer` and is valid
// only as long as that object.
const c::Uuid* step_run(const cx::ContextConsumer& consumer) {
  const auto* step = std::get_if<cx::WorkflowStep>(&consumer.value);
  return step == nullptr ? nullptr : &step->run_id;
}

// Keeps a failed store read (Unavailable) apart from a read that worked but found no grant
// (Denied).
std::expected<cx::ContextGrant, RefusalReason> stored_grant(const store::SqliteStore& store,
                                                            const c::Uuid& grant_id) {
  auto grant = store.context_grant(grant_id);
  if (!grant) return std::unexpected(RefusalReason::Unavailable);
  if (!*grant) return std::unexpected(RefusalReason::Denied);
  return std::move(**grant);
}

// Steps shared by admission and the request capture: the source read is
// the granted one, within the byte limit and the run's byte budget.
std::expected<void, RefusalReason> fits_grant(const Captured& captured,
                                              const CheckedGrant& checked,
                                              std::uint32_t byte_limit) {
  // The provider was asked for the granted source but reports the one it actually read; a
  // different one means the target has changed.
  if (captured.source != checked.grant.source()) return std::unexpected(RefusalReason::StaleTarget);
  if (captured.payload.size() > byte_limit) return std::unexpected(RefusalReason::TooLarge);
  // Compares against what the run has left: with 100 bytes left, a payload of 100 passes and one
  // of 101 is refused. A run without usage skips this test, and the store can still answer
  // OverBudget when the record is inserted.
  if (checked.workflow && checked.usage &&
      static_cast<std::int64_t>(captured.payload.size()) >
          store::context::kRunByteLimit - checked.usage->observation_bytes) {
    return std::unexpected(RefusalReason::BudgetExhausted);
  }
  return {};
}

// What admission and the provider gave, before the observation is made.
struct Reading {
  CheckedGrant checked;
  // Clock value from before the grant check; it travels on as the observation's checked_at.
  c::Timestamp started;
  // The smaller of the requested and the granted limit, never zero once a Reading exists.
  std::uint32_t budget;
  cx::ReadingMethod method;
  Captured captured;
};

// The method a reading under `grant` is made with, or Denied for a grant
// no ObservationPort reads.
std::expected<cx::ReadingMethod, RefusalReason> port_method(const cx::ContextGrant& grant) {
  const bool social = std::holds_alternative<cx::SocialSource>(grant.source().value);
  switch (grant.data_kind()) {
    case cx::DataKind::VisibleText:
      return cx::ReadingMethod::WindowText;
    case cx::DataKind::SocialComments:
    case cx::DataKind::SocialStatistics:
      // The data kind and the source are separate parts of a grant, so a social kind over a source
      // that is not social has to be refused here.
      if (!social) return std::unexpected(RefusalReason::Denied);
      return cx::ReadingMethod::SocialApi;
    // Screen reading grants end here too; check_screen_reading_grant handles those.
    default:
      return std::unexpected(RefusalReason::Denied);
  }
}

// The grant check, the byte budget, the reading method, the provider, and
// the source, size and run budget of what it read.
std::expected<Reading, RefusalReason> read_under_grant(const store::SqliteStore& store,
                                                       ObservationPort* provider,
                                                       const CaptureRequest& request,
                                                       const Clock& clock) {
  // Taken before the provider runs, so admission can tell whether the clock has gone backwards
  // since.
  const c::Timestamp started = clock();
  CheckedGrant checked = TRY(check_context_grant(store, request, started));
  // A request for 4000 bytes under a grant of 1000 gets a budget of 1000. Zero on either side is
  // refused before the provider is touched.
  const std::uint32_t budget = std::min(request.requested_byte_limit, checked.grant.byte_limit());
  if (budget == 0) return std::unexpected(RefusalReason::Denied);
  const cx::ReadingMethod method = TRY(port_method(checked.grant));

  // Tested after the grant, so a caller with a bad grant learns that reason and not merely that no
  // provider exists.
  if (provider == nullptr) return std::unexpected(RefusalReason::Unavailable);
  Captured captured = TRY(provider->capture(request, checked.grant.source(), budget));
  // The provider was told the budget, but its result is measured again instead of being taken on
  // its word.
  TRY(fits_grant(captured, checked, budget));
  return Reading{std::move(checked), started, budget, method, std::move(captured)};
}

// Meant for results other than Valid, which would fall into the default and become Denied.
// Missing, expired, stale or differing records all become Denied as well.
RefusalReason refusal_of(ReadBack result) {
  switch (result) {
    case ReadBack::StoreError:
      return RefusalReason::Unavailable;
    case ReadBack::GrantRevisedOrRevoked:
      return RefusalReason::Revoked;
    default:
      return RefusalReason::Denied;
  }
}

}  // namespace

std::string_view name(RefusalReason reason) noexcept {
  // There is no range check: the reason must be one of the ten named values.
  return kRefusalNames[static_cast<std::size_t>(reason)];
}

// Adds the time elapsed on the steady clock to a fixed reference, so a change to the system's wall
// clock does not move the result.
c::Timestamp wall_time_since(c::Timestamp reference_time,
                             std::chrono::steady_clock::time_point reference_instant) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now() - reference_instant);
  // A reference instant still in the future counts as no time elapsed, which also keeps the
  // remainder below from being negative before its unsigned cast.
  const std::int64_t nanos = std::max<std::int64_t>(elapsed.count(), 0);
  const std::int64_t seconds = nanos / 1'000'000'000;
  const auto sub = static_cast<std::uint32_t>(nanos % 1'000'000'000);
  std::int64_t total = reference_time.seconds() + seconds;
  // Both parts are below one second, so the sum stays under 2,000,000,000, fits in 32 bits and
  // needs at most one carry. For example, 900,000,000 plus 200,000,000 gives 1,100,000,000, which
  // becomes 100,000,000 and one more second.
  std::uint32_t total_nanos = (reference_time.nanos() % 1'000'000'000) + sub;
  if (total_nanos >= 1'000'000'000) {
    total_nanos -= 1'000'000'000;
    ++total;
  }
  if (auto at = c::Timestamp::from_parts(total, total_nanos)) return *at;
  // Past the last representable instant: the largest one.
  const std::int64_t last_day = c::CivilDate::from_ymd(c::kMaxYear, 12, 31)->days_since_epoch();
  // 86,399 is the last second of a day counted from zero, so this is the final nanosecond of
  // December 31 in kMaxYear.
  return *c::Timestamp::from_parts(last_day * 86'400 + 86'399, 999'999'999);
}

Clock system_clock() {
  return [] { return c::wall_clock_now(); };
}

Clock reference_clock(c::Timestamp reference_time,
                      std::chrono::steady_clock::time_point reference_instant) {
  // Captures both values by copy, so the clock can outlive this call; every use measures the
  // elapsed time anew.
  return [=] { return wall_time_since(reference_time, reference_instant); };
}

// Compares the caller's record with the stored one, then checks that the grant behind it still
// allows this consumer and purpose at `now`. The first failing test decides the answer, so
// changing the order changes what callers are told when several things are wrong.
ReadBack read_context_observation(const store::SqliteStore& store,
                                  const cx::ObservationRecord& record,
                                  const cx::ContextConsumer& consumer, cx::ContextPurpose purpose,
                                  c::Timestamp now) {
  const auto stored = store.context_observation(record.observation_id);
  if (!stored) return ReadBack::StoreError;
  if (!*stored) return ReadBack::ObservationDiffers;
  const cx::ObservationRecord& kept = **stored;
  // Any differing field rejects the record, and so does a `now` earlier than the capture, since an
  // observation cannot be used before it was made.
  if (kept.digest != record.digest || kept.source != record.source ||
      kept.grant_id != record.grant_id || kept.grant_revision != record.grant_revision ||
      kept.captured_at != record.captured_at || kept.fresh_until != record.fresh_until ||
      kept.truncated != record.truncated || kept.reading_method != record.reading_method ||
      now < kept.captured_at) {
    return ReadBack::ObservationDiffers;
  }
  // The end is exclusive: at exactly fresh_until the observation is no longer fresh. Grant expiry
  // below works the same way.
  if (!(now < kept.fresh_until)) return ReadBack::NotFresh;
  const auto grant = store.context_grant(kept.grant_id);
  if (!grant) return ReadBack::StoreError;
  if (!*grant) return ReadBack::GrantMissing;
  const cx::ContextGrant& allowed = **grant;
  // Any new revision ends the observation's validity, even if the revised grant would still permit
  // the same reading.
  if (allowed.revision() != kept.grant_revision) return ReadBack::GrantRevisedOrRevoked;
  if (allowed.source() != kept.source) return ReadBack::ObservationDiffers;
  if (allowed.revoked_at()) return ReadBack::GrantRevisedOrRevoked;
  if (!(now < allowed.expires_at())) return ReadBack::GrantExpired;
  if (allowed.consumer() != consumer) return ReadBack::ConsumerDiffers;
  if (allowed.purpose() != purpose) return ReadBack::PurposeDiffers;
  return ReadBack::Valid;
}

ReadBack verify_native_observation(const store::SqliteStore& store,
                                   const cx::Observation& observation,
                                   const cx::ContextConsumer& consumer, cx::ContextPurpose purpose,
                                   c::Timestamp now) {
  // The store comparison covers the record only, so the payload bytes are first tied to that
  // record through their digest.
  if (observation.payload().digest() != observation.fields().digest) {
    return ReadBack::ObservationDiffers;
  }
  return read_context_observation(store, observation.record(), consumer, purpose, now);
}

// For callers that know the consumer but not the purpose. The purpose is taken from the grant
// itself, so that test can only fail if the grant changes between the two reads.
ReadBack verify_observation_grant(const store::SqliteStore& store,
                                  const cx::Observation& observation,
                                  const cx::ContextConsumer& consumer, c::Timestamp now) {
  const auto first = store.context_grant(observation.fields().grant_id);
  if (!first) return ReadBack::StoreError;
  if (!*first) return ReadBack::GrantMissing;
  const ReadBack result =
      verify_native_observation(store, observation, consumer, (*first)->purpose(), now);
  if (result != ReadBack::Valid) return result;
  // Read once more to catch a revocation or a changed expiry written while the verification ran.
  // `now` stays the same, so only a changed grant can alter the answer.
  const auto again = store.context_grant(observation.fields().grant_id);
  if (!again) return ReadBack::StoreError;
  if (!*again) return ReadBack::GrantMissing;
  if ((*again)->revoked_at()) return ReadBack::GrantRevisedOrRevoked;
  if (!(now < (*again)->expires_at())) return ReadBack::GrantExpired;
  if ((*again)->consumer() != consumer) return ReadBack::ConsumerDiffers;
  return ReadBack::Valid;
}

// Consumer and purpose are compared first, so a mismatched request gets Denied even when the grant
// is also revoked. An outdated revision is reported as Revoked, an expired grant as Denied.
std::expected<CheckedGrant, RefusalReason> check_context_grant(const store::SqliteStore& store,
                                                              const CaptureRequest& request,
                                                              c::Timestamp now) {
  cx::ContextGrant grant = TRY(stored_grant(store, request.grant_id));
  if (grant.consumer() != request.consumer || grant.purpose() != request.purpose) {
    return std::unexpected(RefusalReason::Denied);
  }
  if (grant.revoked_at()) return std::unexpected(RefusalReason::Revoked);
  if (!(now < grant.expires_at())) return std::unexpected(RefusalReason::Denied);
  if (grant.revision() != request.grant_revision) return std::unexpected(RefusalReason::Revoked);

  // For a consumer that is not a workflow step these defaults stay, and the run budget checks are
  // skipped.
  CheckedGrant checked{std::move(grant), false, {}, std::nullopt};
  if (const c::Uuid* run = step_run(request.consumer)) {
    auto usage = store.run_context_usage(*run);
    if (!usage) return std::unexpected(RefusalReason::Unavailable);
    // Refuses at the limit and not only above it, because this capture would add one more
    // observation. A run with no usage yet passes.
    if (*usage && (*usage)->observation_count >= store::context::kRunObservationLimit) {
      return std::unexpected(RefusalReason::BudgetExhausted);
    }
    // Sends admit_observation_grant to the insert that also counts against the run.
    checked.workflow = true;
    checked.run_id = *run;
    checked.usage = *usage;
  }
  return checked;
}

// The result is a refusal on every path: a grant that passes each check yields Unavailable. A
// failed store read yields the same value, so it does not by itself prove that the grant passed.
RefusalReason check_screen_reading_grant(const store::SqliteStore& store,
                                         const CaptureRequest& request, std::uint8_t mode,
                                         const Clock& clock) {
  auto checked = check_context_grant(store, request, clock());
  if (!checked) return checked.error();
  const cx::ContextGrant& grant = checked->grant;
  const std::uint32_t budget = std::min(request.requested_byte_limit, grant.byte_limit());
  if ((mode != 1 && mode != 2) || grant.data_kind() != cx::DataKind::ScreenReading ||
      budget == 0) {
    return RefusalReason::Denied;
  }
  if (!std::holds_alternative<c::machine::WindowRef>(grant.source().value)) {
    return RefusalReason::StaleTarget;
  }
  return RefusalReason::Unavailable;
}

// Order matters here: fit, grant read anew, observation built, record stored, record verified. The
// observation is returned only when the last step answers Valid.
std::expected<cx::Observation, RefusalReason> admit_observation_grant(
    const store::SqliteStore& store, Captured captured, const GrantedCapture& granted,
    cx::ReadingMethod method, const Clock& clock) {
  const CheckedGrant& checked = granted.checked;
  TRY(fits_grant(captured, checked, granted.byte_limit));

  // The grant may have been revised or revoked while the provider was reading, so the earlier copy
  // is not enough.
  const cx::ContextGrant again = TRY(stored_grant(store, checked.grant.grant_id()));
  const c::Timestamp now = clock();
  if (again.revision() != checked.grant.revision() || again.revoked_at()) {
    return std::unexpected(RefusalReason::Revoked);
  }
  // A clock now behind checked_at is refused along with an expired grant, since the times could no
  // longer be ordered.
  if (now < granted.checked_at || !(now < again.expires_at())) {
    return std::unexpected(RefusalReason::Denied);
  }

  // Taken before the payload is moved into the observation below; afterwards its size could not be
  // relied on.
  const auto bytes = static_cast<std::int64_t>(captured.payload.size());
  auto made = cx::Observation::try_new_with_method(
      c::Uuid::new_v4(), checked.grant, granted.checked_at, captured.truncated, method,
      cx::ObservationPayload{std::move(captured.payload)});
  if (!made) return std::unexpected(RefusalReason::TooLarge);
  cx::Observation observation = std::move(*made);

  if (checked.workflow) {
    // The usage in `checked` dates from before the provider ran, so the store receives the byte
    // count and has the last word on the run's budget.
    const auto recorded =
        store.insert_observation_record_for_run(observation.record(), checked.run_id, bytes, now);
    if (!recorded) return std::unexpected(RefusalReason::Unavailable);
    if (*recorded == RunObservationOutcome::OverBudget) {
      return std::unexpected(RefusalReason::BudgetExhausted);
    }
  } else if (!store.insert_observation_record(observation.record())) {
    return std::unexpected(RefusalReason::Unavailable);
  }

  // Uses a fresh clock value and the stored copy. A refusal here comes after the insert, so the
  // record may already be in the store.
  const ReadBack result =
      verify_native_observation(store, observation, granted.consumer, granted.purpose, clock());
  if (result != ReadBack::Valid) return std::unexpected(refusal_of(result));
  return observation;
}

// Uses the time from before the read as checked_at, so admission can compare it with its own later
// clock value.
std::expected<cx::Observation, RefusalReason> capture_under_grant(const store::SqliteStore& store,
                                                                  ObservationPort* provider,
                                                                  const CaptureRequest& request,
                                                                  const Clock& clock) {
  Reading reading = TRY(read_under_grant(store, provider, request, clock));
  const GrantedCapture granted{std::move(reading.checked), reading.budget, request.consumer,
                               request.purpose, reading.started};
  return admit_observation_grant(store, std::move(reading.captured), granted, reading.method,
                                 clock);
}

// Writes nothing to the store, so this reading adds no observation or bytes to a run's usage by
// itself.
std::expected<GrantedReading, RefusalReason> capture_for_request(const store::SqliteStore& store,
                                                                 ObservationPort* provider,
                                                                 const CaptureRequest& request,
                                                                 const Clock& clock) {
  Reading reading = TRY(read_under_grant(store, provider, request, clock));
  return GrantedReading{std::move(reading.checked.grant),
                        cx::ObservationPayload{std::move(reading.captured.payload)},
                        reading.captured.truncated, reading.method, reading.started};
}

}  // namespace kova::workflows::capture
