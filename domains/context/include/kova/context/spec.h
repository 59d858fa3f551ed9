// The specifications of the short-lived grants under which the node reads a
// window: its visible text, or the screen, for a summary kept on this
// computer. The caller turns one into a grant:
//
//   ContextGrantSpec s = spec::text_grant_spec(source, consumer, 32768, now, {600, 0});
//   auto grant = ContextGrant::try_new(id, s.consumer, s.source, s.data_kind, s.purpose,
//                                      s.destination, s.byte_limit, s.issued_at, s.expires_at);
//
// A web search's reading takes 32768 bytes for 600 s, a workflow's summary
// step 4096 bytes for 600 s.
#pragma once

#include <cstdint>

#include "kova/contracts/context.h"
#include "kova/contracts/timestamp.h"

namespace kova::context {

// What ContextGrant::try_new takes.
struct ContextGrantSpec {
  contracts::context::ContextConsumer consumer;
  contracts::Timestamp issued_at;
  contracts::Timestamp expires_at;
  std::uint32_t byte_limit = 0;
  contracts::context::ObservationSource source;
  contracts::context::ContextPurpose purpose = contracts::context::ContextPurpose::ReadSummary;
  contracts::context::ContextDestination destination =
      contracts::context::ContextDestination::LocalOnly;
  contracts::context::DataKind data_kind = contracts::context::DataKind::VisibleText;
  friend bool operator==(const ContextGrantSpec&, const ContextGrantSpec&) = default;
};

// A grant's lifetime.
struct Lifetime {
  std::int64_t seconds = 0;
  std::uint32_t nanos = 0;  // below 1e9
};

inline constexpr std::uint32_t kWebSearchByteLimit = 32'768;
inline constexpr std::uint32_t kWorkflowSummaryByteLimit = 4'096;
inline constexpr Lifetime kReadingLifetime{600, 0};

namespace spec {

// Reading a window's visible text for a local summary; it expires exactly
// `lifetime` after `issued_at`, nanoseconds included. The instant must stay
// representable (a programming error of the caller otherwise).
[[nodiscard]] ContextGrantSpec text_grant_spec(contracts::context::ObservationSource source,
                                               contracts::context::ContextConsumer consumer,
                                               std::uint32_t byte_limit,
                                               contracts::Timestamp issued_at, Lifetime lifetime);
// The same for reading the screen.
[[nodiscard]] ContextGrantSpec screen_grant_spec(contracts::context::ObservationSource source,
                                                 contracts::context::ContextConsumer consumer,
                                                 std::uint32_t byte_limit,
                                                 contracts::Timestamp issued_at, Lifetime lifetime);

}  // namespace spec

}  // namespace kova::context
