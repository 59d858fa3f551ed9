// The store's journal against the engine's journal conformance suite, on a
// real store file.

#include "kova/engine/testing/journal_conformance.h"

#include <gtest/gtest.h>

#include <memory>

#include "kova/store/admission.h"
#include "kova/store/sqlite_store.h"
#include "store_test_support.h"

namespace kova::engine::testing {
namespace {

// The store handle together with the folder that holds its file.
class TemporaryStoreJournal final : public OperationJournal {
 public:
  explicit TemporaryStoreJournal(const CoreServices& core)
      : store_(store::testing::must(store::testing::open_new_store(dir_.file("kova.sqlite3")))
                   .with_core(core)) {}

  JournalResult<JournalWrite> admit(
      const Plan& plan, const PreparedEffect& prepared,
      const std::optional<ConfirmationDescriptor>& descriptor) override {
    return store_.admit(plan, prepared, descriptor);
  }
  JournalResult<JournalWrite> admit_with_origin(
      const Plan& plan, const PreparedEffect& prepared,
      const std::optional<ConfirmationDescriptor>& descriptor,
      const std::optional<OperationOrigin>& origin) override {
    return store_.admit_with_origin(plan, prepared, descriptor, origin);
  }
  JournalResult<JournalWrite> admit_prepared(const Plan& plan,
                                             const PreparedEffect& prepared) override {
    return store_.admit_prepared(plan, prepared);
  }
  JournalResult<JournalWrite> confirm(const OperationId& operation_id,
                                      const ConfirmationId& confirmation_id) override {
    return store_.confirm(operation_id, confirmation_id);
  }
  JournalResult<JournalWrite> claim(const OperationId& operation_id, const ClaimToken& token,
                                    Timestamp claimed_at) override {
    return store_.claim(operation_id, token, claimed_at);
  }
  JournalResult<JournalWrite> observe(const OperationId& operation_id, const ClaimToken& token,
                                      const Evidence& evidence) override {
    return store_.observe(operation_id, token, evidence);
  }
  JournalResult<JournalWrite> finish(const TerminalTransition& transition) override {
    return store_.finish(transition);
  }
  JournalResult<JournalPage> interrupted_page(std::optional<std::uint64_t> snapshot,
                                              const std::optional<JournalCursor>& after,
                                              std::uint32_t limit) override {
    return store_.interrupted_page(snapshot, after, limit);
  }
  JournalResult<std::optional<JournalRecord>> lookup(const OperationLookup& key) override {
    return store_.lookup(key);
  }

 private:
  store::testing::TempDir dir_;  // outlives the store: declared first
  store::SqliteStore store_;
};

std::unique_ptr<OperationJournal> make_store_journal(const CoreServices& core) {
  return std::make_unique<TemporaryStoreJournal>(core);
}

}  // namespace

// The store proves every journaled day-task operation against its task
// rows, and refuses day-task evidence on a failed operation: the plain
// operations are terminal openings, whose rows live outside the store.
INSTANTIATE_TEST_SUITE_P(SqliteStore, JournalConformance,
                         ::testing::Values(JournalFactory{&make_store_journal,
                                                          &Samples::terminal_open}));

}  // namespace kova::engine::testing
