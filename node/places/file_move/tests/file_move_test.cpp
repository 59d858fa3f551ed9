// The worker's check and submission of a file move, on files in a temporary
// folder and a store file opened as the daemon opens it.
#include "kova/place_file_move/file_move.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kova/engine/engine.h"
#include "kova/node_host/host_core.h"
#include "kova/node_host/host_effects.h"
#include "worker_test_support.h"

namespace file_move_test {

namespace fs = std::filesystem;
namespace c = kova::contracts;
using kova::node_host::JobError;
using kova::node_host::testing::write_text;
using kova::place_file_move::file_move_operation_id;
using kova::place_file_move::FileMoveCheck;
using kova::place_file_move::preview_file_organize;
using kova::place_file_move::submit_file_move;

// Each test starts from a fresh folder with one plain report, one occupied destination and three
// links: one to a folder, one to a file and one to nothing. The store_ and now() used below come
// from WorkerStore.
class FileMove : public kova::node_host::testing::WorkerStore {
 protected:
  void SetUp() override {
    WorkerStore::SetUp();
    fs::create_directories(root() / "docs");
    // Through this link, "link/report.txt" names the same file as "docs/report.txt", so a test can
    // vary the path while the file stays the same.
    fs::create_symlink(root() / "docs", root() / "link");
    write_text(root() / "docs/report.txt", "отчёт");
    write_text(root() / "docs/taken.txt", "taken");
    fs::create_symlink(root() / "docs/report.txt", root() / "docs/alias.txt");
    // The target docs/gone.txt is not created. Making a symlink does not need its target to exist,
    // so this gives a link that leads nowhere.
    fs::create_symlink(root() / "docs/gone.txt", root() / "docs/dangling.txt");
  }
  [[nodiscard]] fs::path root() const { return files_.path(); }
  // Gives a full path as a string. The one test that needs a relative path passes its literal
  // directly instead.
  [[nodiscard]] std::string at(const char* relative) const { return (root() / relative).string(); }

  kova::testkit::TempDir files_;
};

// The destination is looked at through links: one that leads nowhere is no
// destination.
TEST_F(FileMove, CheckFingerprintsTheSourceAndLooksAtTheDestination) {
  const struct {
    const char* destination;
    bool exists;
  } cases[] = {
      {"docs/moved.txt", false},
      {"docs/taken.txt", true},
      {"docs/alias.txt", true},
      {"docs/dangling.txt", false},
  };
  // Inside this loop c is the table row, not the alias for the contracts namespace.
  for (const auto& c : cases) {
    const auto check = preview_file_organize(at("docs/report.txt"), at(c.destination));
    // Both levels must hold before the next lines dereference them: the check itself may be an
    // error, and its fingerprint is optional. An occupied destination is not an error here, since
    // it is reported beside a valid fingerprint.
    ASSERT_TRUE(check && check->fingerprint) << c.destination;
    // The size is counted in bytes, not letters: the five Cyrillic letters take two bytes each in
    // UTF-8, so 10 is expected.
    EXPECT_EQ(check->fingerprint->size_bytes, std::string("отчёт").size()) << c.destination;
    EXPECT_EQ(check->destination_exists, c.exists) << c.destination;
  }
}

// A source that cannot be read is told apart from one that is unsafe to move.
TEST_F(FileMove, CheckTellsAnUnreadableSourceFromAnUnsafeOne) {
  struct Case {
    const char* name;
    const char* source;
    JobError expected;
  };
  // The two link rows reach the very file that the first test fingerprints without trouble. They
  // are refused for the path taken, whether the link is a parent folder or the last component.
  const Case cases[] = {
      {"missing", "docs/missing.txt", JobError::Unavailable},
      {"under a missing folder", "gone/report.txt", JobError::Unavailable},
      {"through a link", "link/report.txt", JobError::Refused},
      {"a folder", "docs", JobError::Refused},
      {"a link to the file", "docs/alias.txt", JobError::Refused},
  };
  for (const Case& c : cases) {
    const auto check = preview_file_organize(at(c.source), at("docs/moved.txt"));
    // This equality holds only if the check carries an error and that error is the expected one,
    // so a check that succeeds also fails the row.
    EXPECT_EQ(check, std::unexpected(c.expected)) << c.name;
  }
}

// Submitted, the move waits for the user under the operation id derived from
// its intent; cancelled, it ends as cancelled and the file stays.
TEST_F(FileMove, SubmittedMoveAwaitsConfirmationUnderItsDerivedIdentifier) {
  // value() throws if the check failed, which ends the test before anything is submitted.
  const FileMoveCheck check =
      preview_file_organize(at("docs/report.txt"), at("docs/moved.txt")).value();
  const c::Uuid intent = c::Uuid::new_v4();
  const auto status = submit_file_move(*store_, check, intent, now());
  // The status is an optional inside an expected, so this rules out an error first and an absent
  // operation second. The later double dereferences rely on it.
  ASSERT_TRUE(status && *status);
  ASSERT_TRUE((*status)->is_pending());
  EXPECT_EQ((*status)->operation_id(), file_move_operation_id(intent));
  // A version 5 UUID is a hash of a namespace and a name, so the same intent gives the same
  // operation id each time. Spelling out the name "operation" pins the derivation: changing it
  // would give a repeated intent a different id.
  EXPECT_EQ((*status)->operation_id(), c::Uuid::new_v5(intent, "operation"));
  const auto& confirmation = (*status)->confirmation();
  ASSERT_TRUE(confirmation);
  EXPECT_EQ(confirmation->status, c::ConfirmationStatus::Awaiting);
  EXPECT_EQ(confirmation->descriptor.capability, c::Capability::AutomationFileOrganize);

  // The same submission again reaches the same operation.
  EXPECT_EQ(submit_file_move(*store_, check, intent, now()), status);
  // The move is journaled without an operation origin.
  const auto no_origin = store_->with_connection([&](kova::sql::Connection& db) {
    // The query yields 1 for a missing origin and 0 for a present one. A query that fails or finds
    // no row yields an empty optional, so the three cases stay distinct in the comparison with 1.
    auto row = db.prepare("SELECT origin IS NULL FROM operation_journal WHERE operation_id = ?1");
    // The order matters: the statement must be prepared before the id is bound, and bound before
    // the step that fetches the row. The short circuit stops at the first failure.
    if (!row || !row->bind((*status)->operation_id().to_string()) || !row->step_row()) {
      return std::optional<std::int64_t>();
    }
    return std::optional<std::int64_t>(*row->column_int64(0));
  });
  EXPECT_EQ(no_origin, std::optional<std::int64_t>(1));

  // Decided as the node's reader decides: over the host's effects, on the system clock.
  kova::node_host::HostEffects effects = kova::node_host::HostEffects::create(*store_);
  kova::node_host::HostEngineRuntime system;
  // The same effects object fills three of the engine's parameters. It and the runtime are
  // declared before the engine, so they are destroyed after it.
  const kova::engine::OperationEngine engine(effects.store(), effects, effects, system,
                                             kova::node_host::host_core::services());
  // The cancel names both the confirmation and the operation, each taken from the waiting status
  // and not computed again.
  const auto cancelled = engine.handle_confirmation(c::ConfirmationIntent{
      c::CancelIntent{.confirmation_id = confirmation->descriptor.confirmation_id,
                      .operation_id = (*status)->operation_id()}});
  // The streamed message is evaluated only when the assertion fails, so error() is not called on a
  // result that holds a value.
  ASSERT_TRUE(cancelled) << kova::node_host::engine_failure_code(cancelled.error());
  const auto ended = engine.operation_status(kova::engine::ByOperation{(*status)->operation_id()});
  // Checked from left to right: the lookup worked, an operation was found, and it has ended. The
  // std::get that follows would throw on a status of another kind.
  ASSERT_TRUE(ended && *ended && !(*ended)->is_pending());
  const auto& receipt = std::get<c::TerminalOperation>((*ended)->v).receipt;
  // A cancelled move has the general outcome Failed. Only the error code tells it from a move that
  // was tried and went wrong.
  EXPECT_EQ(receipt.outcome, c::ReceiptOutcome::Failed);
  ASSERT_TRUE(receipt.error);
  EXPECT_EQ(receipt.error->code, c::OperationErrorCode::ConfirmationCancelled);
  // The ids and the receipt say nothing about the disk, so both ends of the move are looked at as
  // well.
  EXPECT_TRUE(fs::exists(root() / "docs/report.txt"));
  EXPECT_FALSE(fs::exists(root() / "docs/moved.txt"));
}

TEST_F(FileMove, AnUncheckedOrRelativeMoveIsRefusedBeforeTheEngine) {
  // Built by hand, because the preview gives an error for a missing source and so no check to
  // submit. The empty fingerprint marks it as unchecked, while both paths are full ones.
  const FileMoveCheck unchecked{.source = at("docs/missing.txt"),
                                .destination = at("docs/moved.txt"),
                                .fingerprint = std::nullopt,
                                .destination_exists = false};
  EXPECT_EQ(submit_file_move(*store_, unchecked, c::Uuid::new_v4(), now()),
            std::unexpected(JobError::Refused));
  // The preview accepts a relative destination and still fingerprints the source. The refusal
  // below therefore comes from the submission, and the assertion in between rules out a missing
  // fingerprint as its cause.
  const FileMoveCheck relative =
      preview_file_organize(at("docs/report.txt"), "docs/moved.txt").value();
  ASSERT_TRUE(relative.fingerprint);
  EXPECT_EQ(submit_file_move(*store_, relative, c::Uuid::new_v4(), now()),
            std::unexpected(JobError::Refused));
}

}  // namespace file_move_test
