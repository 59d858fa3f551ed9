// The check of a cortex worker's proposal before the node acts on it.
//
//   auto verdict = cortex::validate(snapshot, proposal, calibration, fresh_sources, now);
//   if (!verdict) report(verdict.error());   // RefusalReason::Stale, ...
//
// A proposal is held against the very snapshot it answered (by its binding),
// the worker's calibration, the snapshot's sources as they were re-read just
// before the check, and the current time. The first failing check names the
// refusal; nothing is changed. Pure; safe on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

namespace kova::contracts {
class Timestamp;
}  // namespace kova::contracts

namespace kova::contracts::cortex {
struct Snapshot;
struct Proposal;
struct Calibration;
struct Source;
enum class RefusalReason : std::uint8_t;
}  // namespace kova::contracts::cortex

namespace kova::core::cortex {

// Accepted, or why not: Invalid (malformed or not fitting the snapshot),
// Stale (a source changed, expired or is gone), Scope (a source or step
// outside the work item), Uncalibrated, Uncertain, Paused, Completed,
// UnknownOutcome or Dependency (a named step's outcome or prerequisites).
// `fresh` holds one re-read source per snapshot entity, in any order.
[[nodiscard]] std::expected<void, contracts::cortex::RefusalReason> validate(
    const contracts::cortex::Snapshot& snapshot, const contracts::cortex::Proposal& proposal,
    const contracts::cortex::Calibration& calibration,
    std::span<const contracts::cortex::Source> fresh, const contracts::Timestamp& now);

}  // namespace kova::core::cortex
