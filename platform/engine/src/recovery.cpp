// Recovery of interrupted operations: a start-up step that carries every
// operation left unfinished on, in bounded batches of journal pages.
#include <algorithm>
#include <optional>
#include <set>
#include <type_traits>
#include <variant>

#include "internal.h"

namespace kova::engine {

using detail::add_count;
using detail::journal_call;
using detail::require;

namespace {

// A page answers what was asked: the snapshot kept, at most `limit`
// entries in growing row order above the position and not above the
// snapshot, each operation once in this call, and `next` naming the last
// entry. Adds the page's operation ids to `seen`.
EngineResult<void> check_page(const JournalPage& page, std::optional<std::uint64_t> snapshot,
                              const std::optional<JournalCursor>& position, std::uint32_t limit,
                              std::set<OperationId>& seen) {
  if (snapshot) {
    TRY(require(page.snapshot == *snapshot && (!position || page.snapshot >= position->row)));
  }
  TRY(require(page.entries.size() <= limit && (!page.next || !page.entries.empty())));

  std::optional<std::uint64_t> previous_row;
  if (position) previous_row = position->row;
  for (const JournalPageEntry& entry : page.entries) {
    TRY(require(entry.operation_id == entry.record.plan.operation_id() &&
                entry.row <= page.snapshot && (!previous_row || entry.row > *previous_row)));
    TRY(require(seen.insert(entry.operation_id).second));
    previous_row = entry.row;
  }

  // An empty page with a next was refused above; the test on the entries
  // keeps this step safe on its own.
  if (page.next && !page.entries.empty()) {
    const JournalPageEntry& last = page.entries.back();
    TRY(require(page.next->operation_id == last.operation_id && page.next->row == last.row));
  }
  return {};
}

}  // namespace

EngineResult<RecoveryReport> OperationEngine::recover_interrupted_from(
    const std::optional<RecoveryCursor>& from) const {
  std::set<OperationId> seen;
  std::optional<std::uint64_t> snapshot;
  std::optional<JournalCursor> position;
  if (from) {
    seen.insert(from->position.operation_id);
    snapshot = from->snapshot;
    position = from->position;
  }

  RecoveryReport report;
  std::uint32_t pages = 0;
  for (;;) {
    const auto limit = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(kRecoveryPageLimit, kRecoveryMaxOperations - report.processed));
    const JournalPage page =
        TRY(journal_call(journal_.interrupted_page(snapshot, position, limit)));
    TRY(check_page(page, snapshot, position, limit, seen));
    TRY(add_count(report.unrecovered, page.skipped));
    ++pages;

    for (const JournalPageEntry& entry : page.entries) {
      const EngineResult<OperationOutcome> advanced = advance(entry.record, true);
      TRY(add_count(report.processed, 1));
      if (advanced) {
        std::uint64_t& count = std::visit(
            [&report](const auto& outcome) -> std::uint64_t& {
              using Outcome = std::decay_t<decltype(outcome)>;
              if constexpr (std::is_same_v<Outcome, AwaitingConfirmationOutcome>) {
                return report.awaiting_confirmation;
              } else if constexpr (std::is_same_v<Outcome, ScheduledOutcome>) {
                return report.scheduled;
              } else {
                return report.terminal;
              }
            },
            advanced->v);
        TRY(add_count(count, 1));
      } else if (advanced.error().journal_failure() == JournalFailure::Unavailable) {
        // The journal is gone: stop at once, leave the rest as it is.
        return std::unexpected(advanced.error());
      } else {
        TRY(add_count(report.unrecovered, 1));
      }
    }

    if (!page.next) {
      report.next = std::nullopt;
      return report;
    }
    if (pages == kRecoveryMaxPages || report.processed >= kRecoveryMaxOperations) {
      report.next = RecoveryCursor{.snapshot = page.snapshot, .position = *page.next};
      return report;
    }
    snapshot = page.snapshot;
    position = page.next;
  }
}

}  // namespace kova::engine
