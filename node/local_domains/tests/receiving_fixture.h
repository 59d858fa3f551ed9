// Two devices for the receivers' tests, each with its own store file,
// paired with each other, with the memory and communications domains
// registered as the daemon registers them. A change made on `a` is received
// on `b`.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "kova/core/domain_registry.h"
#include "kova/engine/ports.h"
#include "kova/local_domains/runtime.h"
#include "kova/mail_module/module.h"
#include "kova/memory_module/module.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/store/admission.h"
#include "kova/store/sqlite_store.h"
#include "kova/store/sync.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/temp_dir.h"

namespace kova::local_domains::receiving_fixture {

inline std::int64_t count_rows(const store::SqliteStore& store, const char* query) {
  return store.with_connection([query](sql::Connection& db) -> std::int64_t {
    auto s = db.prepare(query);
    if (!s || !s->step_row()) return -1;
    return s->column_int64(0).value_or(-1);
  });
}

inline std::int64_t journal_rows(const store::SqliteStore& store) {
  return count_rows(store, "SELECT count(*) FROM operation_journal");
}

// Journal rows whose origin is not "sync".
inline std::int64_t unsynced_rows(const store::SqliteStore& store) {
  return count_rows(store,
                    "SELECT count(*) FROM operation_journal WHERE coalesce(origin, '') <> 'sync'");
}

// Confirms an operation that waits for the user; the outcome as it is.
inline engine::EngineResult<engine::OperationOutcome> confirmed(
    store::SqliteStore& store, engine::EngineResult<engine::OperationOutcome> ran) {
  if (!ran) return ran;
  const auto* waiting = std::get_if<engine::AwaitingConfirmationOutcome>(&ran->v);
  if (waiting == nullptr) return ran;
  return decide_confirmation(
      store, contracts::ConfirmationIntent{contracts::ConfirmIntent{
                 waiting->confirmation.descriptor.confirmation_id,
                 waiting->confirmation.descriptor.operation_id}});
}

class TwoDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool registered = core::register_domain(memory_module::module()) &&
                                   core::register_domain(mail_module::module());
    ASSERT_TRUE(registered);
    a_.emplace(*store::testing::open_new_store(dir_.file("a.sqlite3")));
    b_.emplace(*store::testing::open_new_store(dir_.file("b.sqlite3")));
    a_id_ = *a_->sync_identity();
    b_id_ = *b_->sync_identity();
    ASSERT_TRUE(a_->sync_pair(b_id_));
    ASSERT_TRUE(b_->sync_pair(a_id_));
  }

  // The newest change `a` has for `b`, after `ran` ended well on `a`.
  store::sync::Change sent(const engine::EngineResult<engine::OperationOutcome>& ran) {
    EXPECT_EQ(ended_outcome(ran), contracts::ReceiptOutcome::Succeeded);
    auto pending = a_->sync_pending(b_id_);
    if (!pending || pending->empty()) {
      ADD_FAILURE() << "no change pending on a";
      return store::sync::Change{};
    }
    return pending->back();
  }

  // A change made as `a` beside `made`: a fresh identifier and `bases`.
  static store::sync::Change beside(store::sync::Change made, std::vector<contracts::Uuid> bases) {
    made.change_id = contracts::Uuid::new_v4();
    made.bases = std::move(bases);
    return made;
  }

  testkit::TempDir dir_;
  std::optional<store::SqliteStore> a_;
  std::optional<store::SqliteStore> b_;
  contracts::Uuid a_id_;
  contracts::Uuid b_id_;
};

}  // namespace kova::local_domains::receiving_fixture
