/*
 * Fills the specification of a grant for reading a window's text or the screen. Both public
 * functions hand over to grant_spec and differ just in the data kind, so purpose, destination and
 * expiry are settled in one place. The expiry comes from after, which adds the lifetime to the
 * issue time.
 */
#include "kova/context/spec.h"

#include <cstdlib>
#include <utility>

namespace kova::context::spec {

namespace c = contracts;
namespace cx = contracts::context;

namespace {

// `from` plus `lifetime`, exactly.
c::Timestamp after(c::Timestamp from, Lifetime lifetime) {
  std::int64_t seconds = from.seconds() + lifetime.seconds;
  // With both parts below 1e9 the sum stays below 2e9, so it fits 32 bits and one carry is enough.
  // 999'999'999 + 2 gives 1'000'000'001, which becomes 1 ns and one more second.
  std::uint32_t nanos = from.nanos() + lifetime.nanos;
  if (nanos >= c::Timestamp::kNanosPerSecond) {
    nanos -= c::Timestamp::kNanosPerSecond;
    ++seconds;
  }
  const auto sum = c::Timestamp::from_parts(seconds, nanos);
  // The clock and the fixed lifetimes keep the sum in range.
  if (!sum) std::abort();
  return *sum;
}

ContextGrantSpec grant_spec(cx::ObservationSource source, cx::ContextConsumer consumer,
                            std::uint32_t byte_limit, c::Timestamp issued_at, Lifetime lifetime,
                            cx::DataKind kind) {
  // Designated initializers must follow the order in which ContextGrantSpec declares its fields,
  // so moving a field there means moving it here.
  return {.consumer = std::move(consumer),
          .issued_at = issued_at,
          .expires_at = after(issued_at, lifetime),
          .byte_limit = byte_limit,
          .source = std::move(source),
          .purpose = cx::ContextPurpose::ReadSummary,
          .destination = cx::ContextDestination::LocalOnly,
          .data_kind = kind};
}

}  // namespace

ContextGrantSpec text_grant_spec(cx::ObservationSource source, cx::ContextConsumer consumer,
                                 std::uint32_t byte_limit, c::Timestamp issued_at,
                                 Lifetime lifetime) {
  return grant_spec(std::move(source), std::move(consumer), byte_limit, issued_at, lifetime,
                    cx::DataKind::VisibleText);
}

ContextGrantSpec screen_grant_spec(cx::ObservationSource source, cx::ContextConsumer consumer,
                                   std::uint32_t byte_limit, c::Timestamp issued_at,
                                   Lifetime lifetime) {
  return grant_spec(std::move(source), std::move(consumer), byte_limit, issued_at, lifetime,
                    cx::DataKind::ScreenReading);
}

}  // namespace kova::context::spec
