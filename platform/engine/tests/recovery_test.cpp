// Recovery of interrupted operations: what happens to each state, bounded
// batches with a cursor, the snapshot, broken pages and failing entries.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine_fixture.h"

namespace kova::engine::testing {
namespace {

class EngineRecoveryTest : public EngineTest {
 protected:
  EngineResult<RecoveryReport> recover(const std::optional<RecoveryCursor>& from = std::nullopt) {
    return engine().recover_interrupted_from(from);
  }
};

TEST_F(EngineRecoveryTest, EmptyJournalGivesAnEmptyReport) {
  auto report = recover();
  ASSERT_TRUE(report.has_value()) << describe(report.error());
  EXPECT_EQ(*report, RecoveryReport{});

  // Unreadable rows count as unrecovered.
  journal.alter_pages([](JournalPage& page) { page.skipped = 3; });
  report = recover();
  ASSERT_TRUE(report.has_value()) << describe(report.error());
  EXPECT_EQ(*report, (RecoveryReport{.next = std::nullopt, .unrecovered = 3}));
}

// Each interrupted state is carried on as far as it can go.
TEST_F(EngineRecoveryTest, EachInterruptedStateIsCarriedOn) {
  enum class Count : std::uint8_t { Awaiting, Terminal, Scheduled };
  struct Case {
    std::string name;
    std::function<Plan(EngineHarness&)> setup;
    std::int64_t recover_at;
    Count counted;
    OperationState state;
    std::optional<contracts::OperationError> error;
    std::uint64_t executor_calls;
  };
  const Case cases[] = {
      {"awaiting before its expiry",
       [](EngineHarness& h) {
         const Plan plan = Samples::calendar_save(1, kT0);
         h.admit(plan);
         return plan;
       },
       299, Count::Awaiting, OperationState::AwaitingConfirmation, std::nullopt, 0},
      {"awaiting at its expiry",
       [](EngineHarness& h) {
         const Plan plan = Samples::calendar_save(1, kT0);
         h.admit(plan);
         return plan;
       },
       300, Count::Terminal, OperationState::Failed,
       contracts::OperationError{OperationErrorCode::ConfirmationExpired, false}, 0},
      {"prepared",
       [](EngineHarness& h) {
         const Plan plan = Samples::day_create(1, kT0);
         h.admit(plan);
         return plan;
       },
       10, Count::Terminal, OperationState::Succeeded, std::nullopt, 1},
      {"confirmed publication before its window",
       [](EngineHarness& h) {
         const Timestamp not_before = plus(kT0, 3'600);
         const Plan plan = Samples::social_publish(1, kT0, not_before, plus(not_before, 300));
         h.runtime.set_now(plus(kT0, 10));
         EXPECT_NE(scheduled(h.confirm(h.dispatch_awaiting(plan))), nullptr);
         return plan;
       },
       20, Count::Scheduled, OperationState::Prepared, std::nullopt, 0},
      {"claimed",
       [](EngineHarness& h) {
         const Plan plan = Samples::day_create(1, kT0);
         h.admit_claimed(plan);
         return plan;
       },
       10, Count::Terminal, OperationState::Unknown,
       contracts::OperationError{OperationErrorCode::ExecutionFailed, true}, 0},
      {"observed",
       [](EngineHarness& h) {
         const Plan plan = Samples::day_create(1, kT0);
         h.admit_observed(plan);
         return plan;
       },
       10, Count::Terminal, OperationState::Succeeded, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness h;
    const Plan plan = c.setup(h);
    h.runtime.set_now(plus(kT0, c.recover_at));
    auto report = h.engine().recover_interrupted_from(std::nullopt);
    ASSERT_TRUE(report.has_value()) << describe(report.error());
    EXPECT_EQ(*report,
              (RecoveryReport{.next = std::nullopt,
                              .processed = 1,
                              .awaiting_confirmation = c.counted == Count::Awaiting ? 1u : 0u,
                              .terminal = c.counted == Count::Terminal ? 1u : 0u,
                              .scheduled = c.counted == Count::Scheduled ? 1u : 0u,
                              .unrecovered = 0}));
    const JournalRecord record = h.stored(plan);
    EXPECT_EQ(record.state, c.state);
    if (c.error) {
      ASSERT_TRUE(record.receipt.has_value());
      const ReceiptOutcome outcome =
          c.state == OperationState::Unknown ? ReceiptOutcome::Unknown : ReceiptOutcome::Failed;
      EXPECT_TRUE(failed_receipt(*record.receipt, outcome, c.error->code, c.error->recoverable));
    }
    EXPECT_EQ(h.executor.calls(), c.executor_calls);
  }
}

// 1500 interrupted operations, alternately waiting for confirmation and
// prepared: two calls, the first bounded at 1024.
TEST_F(EngineRecoveryTest, LongJournalIsRecoveredInBoundedBatches) {
  for (std::uint32_t seed = 1; seed <= 1500; ++seed) {
    admit(seed % 2 == 1 ? Samples::calendar_save(seed, kT0) : Samples::day_create(seed, kT0));
  }
  runtime.advance_seconds(10);

  auto first = recover();
  ASSERT_TRUE(first.has_value()) << describe(first.error());
  EXPECT_EQ(first->processed, 1024u);
  EXPECT_EQ(first->awaiting_confirmation, 512u);
  EXPECT_EQ(first->terminal, 512u);
  EXPECT_EQ(first->unrecovered, 0u);
  ASSERT_TRUE(first->next.has_value());
  EXPECT_EQ(first->next->snapshot, 1500u);
  EXPECT_EQ(executor.calls(), 512u);

  // Admitted after recovery began: above the snapshot, left alone.
  const Plan late = Samples::day_create(5000, kT0);
  admit(late);

  auto second = recover(first->next);
  ASSERT_TRUE(second.has_value()) << describe(second.error());
  EXPECT_EQ(*second, (RecoveryReport{.next = std::nullopt,
                                     .processed = 476,
                                     .awaiting_confirmation = 238,
                                     .terminal = 238,
                                     .scheduled = 0,
                                     .unrecovered = 0}));
  EXPECT_EQ(executor.calls(), 750u);
  EXPECT_EQ(stored(late).state, OperationState::Prepared);
}

TEST_F(EngineRecoveryTest, OperationAdmittedDuringRecoveryIsNotRecovered) {
  for (std::uint32_t seed = 1; seed <= 70; ++seed) admit(Samples::day_create(seed, kT0));
  const Plan late = Samples::day_create(5000, kT0);
  // While the first operation runs, another is admitted.
  executor.queue([this, &late, observe = observe_from(journal)](
                     const Effect& effect, const EvidenceId& evidence_id, Timestamp at_time) {
    admit(late);
    return observe(effect, evidence_id, at_time);
  });

  auto report = recover();
  ASSERT_TRUE(report.has_value()) << describe(report.error());
  EXPECT_EQ(report->processed, 70u);
  EXPECT_EQ(report->terminal, 70u);
  EXPECT_EQ(report->next, std::nullopt);
  EXPECT_EQ(stored(late).state, OperationState::Prepared);
}

// Seventy prepared operations, carried on in two pages (64, then 6), with
// one page of the call passed through `alter` on its way to the engine.
struct PagedJournal {
  static constexpr std::uint32_t kOperations = 70;

  using Alter = std::function<void(JournalPage&, const std::vector<JournalPageEntry>& all)>;

  explicit PagedJournal(EngineHarness& h, std::uint32_t operations = kOperations) {
    for (std::uint32_t seed = 1; seed <= operations; ++seed) {
      const Plan plan = Samples::day_create(seed, kT0);
      h.admit(plan);
      // Rows are numbered from 1 in admission order.
      all.push_back(JournalPageEntry{h.stored(plan), plan.operation_id(), seed});
    }
  }

  // `alter` sees the `page`-th page of the call (0: the first) and every
  // entry the journal holds.
  void alter(EngineHarness& h, std::uint32_t page, Alter alter) const {
    h.journal.alter_pages([page, alter = std::move(alter), &all = all,
                           read = std::uint32_t{0}](JournalPage& p) mutable {
      if (read++ == page) alter(p, all);
    });
  }

  std::vector<JournalPageEntry> all;
};

// A page that breaks the journal's paging rules stops the call before any of
// its operations is touched; the pages before it were carried on.
TEST_F(EngineRecoveryTest, BrokenPageIsAnIntegrityError) {
  struct Case {
    std::string name;
    std::uint32_t page;
    PagedJournal::Alter alter;
  };
  using Entries = std::vector<JournalPageEntry>;
  const Case cases[] = {
      {"an operation id repeated", 0,
       [](JournalPage& page, const Entries&) {
         page.entries[1].record = page.entries[0].record;
         page.entries[1].operation_id = page.entries[0].operation_id;
       }},
      {"next names another entry than the last", 0,
       [](JournalPage& page, const Entries&) {
         page.next = JournalCursor{page.entries[0].operation_id, page.entries[0].row};
       }},
      {"entry filed under another operation id", 0,
       [](JournalPage& page, const Entries&) {
         page.entries[1].operation_id = page.entries[0].operation_id;
       }},
      {"rows out of order", 0,
       [](JournalPage& page, const Entries&) { std::swap(page.entries[0], page.entries[1]); }},
      {"a later page with another snapshot", 1,
       [](JournalPage& page, const Entries&) { page.snapshot += 1; }},
      {"more entries than the limit", 0,
       [](JournalPage& page, const Entries& all) {
         // The 65th operation as well, and the next names it.
         page.entries.push_back(all[64]);
         page.next = JournalCursor{all[64].operation_id, all[64].row};
       }},
      {"a next on an empty page", 1,
       [](JournalPage& page, const Entries& all) {
         // Nothing handed out, yet the page asks to be read again from the
         // same place.
         page.entries.clear();
         page.next = JournalCursor{all[63].operation_id, all[63].row};
       }},
      {"an entry above the snapshot", 1,
       [](JournalPage& page, const Entries&) { page.entries.back().row = page.snapshot + 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness h;
    const PagedJournal paged(h);
    paged.alter(h, c.page, c.alter);
    auto report = h.engine().recover_interrupted_from(std::nullopt);
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error(), EngineError::integrity());
    // Only the operations of the pages before the broken one ran.
    const std::uint64_t ran = std::uint64_t{kRecoveryPageLimit} * c.page;
    EXPECT_EQ(h.executor.calls(), ran);
    std::uint64_t prepared = 0;
    for (const JournalPageEntry& entry : paged.all) {
      if (h.journal.record(entry.operation_id)->state == OperationState::Prepared) ++prepared;
    }
    EXPECT_EQ(prepared, PagedJournal::kOperations - ran);
  }
}

// The pages at the edges of the rules pass: one of exactly the limit, and an
// empty last page after a full one whose next named its last entry.
TEST_F(EngineRecoveryTest, PagesAtTheEdgesOfTheRulesPass) {
  struct Case {
    std::string name;
    std::optional<PagedJournal::Alter> alter;
    std::uint32_t pages;
  };
  const Case cases[] = {
      {"a page of exactly the limit", std::nullopt, 1},
      {"an empty last page",
       [](JournalPage& page, const std::vector<JournalPageEntry>&) {
         // A journal that cannot tell yet whether more rows follow.
         page.next = JournalCursor{page.entries.back().operation_id, page.entries.back().row};
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness h;
    const PagedJournal paged(h, kRecoveryPageLimit);
    std::uint32_t pages = 0;
    h.journal.alter_pages([&pages, alter = c.alter, &all = paged.all](JournalPage& page) {
      if (pages++ == 0 && alter) {
        (*alter)(page, all);
      } else if (pages == 2) {
        EXPECT_TRUE(page.entries.empty() && !page.next);
      }
    });
    auto report = h.engine().recover_interrupted_from(std::nullopt);
    ASSERT_TRUE(report.has_value()) << describe(report.error());
    EXPECT_EQ(*report, (RecoveryReport{.next = std::nullopt,
                                       .processed = kRecoveryPageLimit,
                                       .awaiting_confirmation = 0,
                                       .terminal = kRecoveryPageLimit,
                                       .scheduled = 0,
                                       .unrecovered = 0}));
    EXPECT_EQ(pages, c.pages);
  }
}

// The journal, except that every page it hands out is `page`, whatever the
// call asked for: a journal that does not hold its own cursor rules.
class PageServingJournal final : public OperationJournal {
 public:
  PageServingJournal(OperationJournal& journal, JournalPage page)
      : journal_(journal), page_(std::move(page)) {}

  JournalResult<JournalWrite> admit(
      const Plan& plan, const PreparedEffect& prepared,
      const std::optional<ConfirmationDescriptor>& descriptor) override {
    return journal_.admit(plan, prepared, descriptor);
  }
  JournalResult<JournalWrite> admit_with_origin(
      const Plan& plan, const PreparedEffect& prepared,
      const std::optional<ConfirmationDescriptor>& descriptor,
      const std::optional<OperationOrigin>& origin) override {
    return journal_.admit_with_origin(plan, prepared, descriptor, origin);
  }
  JournalResult<JournalWrite> admit_prepared(const Plan& plan,
                                             const PreparedEffect& prepared) override {
    return journal_.admit_prepared(plan, prepared);
  }
  JournalResult<JournalWrite> confirm(const OperationId& operation_id,
                                      const ConfirmationId& confirmation_id) override {
    return journal_.confirm(operation_id, confirmation_id);
  }
  JournalResult<JournalWrite> claim(const OperationId& operation_id, const ClaimToken& token,
                                    Timestamp claimed_at) override {
    return journal_.claim(operation_id, token, claimed_at);
  }
  JournalResult<JournalWrite> observe(const OperationId& operation_id, const ClaimToken& token,
                                      const Evidence& evidence) override {
    return journal_.observe(operation_id, token, evidence);
  }
  JournalResult<JournalWrite> finish(const TerminalTransition& transition) override {
    return journal_.finish(transition);
  }
  JournalResult<JournalPage> interrupted_page(std::optional<std::uint64_t>,
                                              const std::optional<JournalCursor>&,
                                              std::uint32_t) override {
    return page_;
  }
  JournalResult<std::optional<JournalRecord>> lookup(const OperationLookup& key) override {
    return journal_.lookup(key);
  }

 private:
  OperationJournal& journal_;
  JournalPage page_;
};

// A call resumed from a cursor keeps its snapshot, which is never below the
// cursor's position: a page under a snapshot below it is refused before any
// operation is touched, while a snapshot at the position passes.
TEST_F(EngineRecoveryTest, ASnapshotBelowTheResumedPositionIsRefused) {
  struct Case {
    const char* name;
    std::uint64_t snapshot;
    bool refused;
  };
  const Case cases[] = {{"below the position", 1, true}, {"at the position", 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness h;
    const PagedJournal paged(h, 3);
    // The second operation's row, and the last one left to carry on.
    const RecoveryCursor from{.snapshot = c.snapshot,
                              .position = JournalCursor{paged.all[1].operation_id, 2}};
    JournalPage page;
    page.snapshot = c.snapshot;
    PageServingJournal serving(h.journal, page);
    const OperationEngine resuming(serving, h.executor, h.verifier, h.runtime, h.core);
    auto report = resuming.recover_interrupted_from(from);
    EXPECT_EQ(report.has_value(), !c.refused);
    if (c.refused) {
      EXPECT_EQ(report.error(), EngineError::integrity());
    } else {
      EXPECT_EQ(report->processed, 0u);
      EXPECT_EQ(report->next, std::nullopt);
    }
    EXPECT_EQ(h.executor.calls(), 0u);
  }
}

// A journal failure at one operation: Unavailable stops the call; any other
// failure is counted and the next operation is still recovered.
TEST_F(EngineRecoveryTest, FailureAtOneOperation) {
  struct Case {
    std::string name;
    JournalFailure failure;
    bool aborts;
  };
  const Case cases[] = {
      {"unavailable", JournalFailure::Unavailable, true},
      {"conflict", JournalFailure::Conflict, false},
      {"stale", JournalFailure::Stale, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness h;
    // The claimed operation is read again before it is ended; that read fails.
    const Plan claimed = Samples::day_create(1, kT0);
    const Plan prepared = Samples::day_create(2, kT0);
    h.admit_claimed(claimed);
    h.admit(prepared);
    h.journal.fail_lookup_once(claimed.operation_id(), c.failure);

    auto report = h.engine().recover_interrupted_from(std::nullopt);
    if (c.aborts) {
      ASSERT_FALSE(report.has_value());
      EXPECT_EQ(report.error(), EngineError::journal(c.failure));
      EXPECT_EQ(h.stored(prepared).state, OperationState::Prepared);
      EXPECT_EQ(h.executor.calls(), 0u);
    } else {
      ASSERT_TRUE(report.has_value()) << describe(report.error());
      EXPECT_EQ(*report, (RecoveryReport{.next = std::nullopt,
                                         .processed = 2,
                                         .awaiting_confirmation = 0,
                                         .terminal = 1,
                                         .scheduled = 0,
                                         .unrecovered = 1}));
      EXPECT_EQ(h.stored(prepared).state, OperationState::Succeeded);
    }
    EXPECT_EQ(h.stored(claimed).state, OperationState::Claimed);
  }
}

}  // namespace
}  // namespace kova::engine::testing
