// The start-up check of the change log (verify_sync_log) in two steps: the
// log itself, then each change against its operation. A pass that walks the
// journal in parts hands the second step what its walk read of each
// operation, so that the check does not read the journal again:
//
//   LogCheck check(true);
//   check.read(db);                  // beside the walk's first parts
//   WalkedOperations walked(rows);   // once every part has passed
//   TRY(check.finish(db, &walked));
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/contracts/envelope.h"
#include "kova/contracts/ids.h"
#include "kova/sql/error.h"
#include "kova/sql/statement.h"
#include "kova/store/sync.h"
#include "uuid_table.h"

namespace kova::sql {
class Connection;
}

namespace kova::store::sync {

// What a logged change is held against of its operation's journal row, once
// the row's state, origin and evidence have passed the check's rules for
// them: whether it came by sync, whether its evidence removes its record,
// and the record the evidence describes.
struct OperationFacts {
  bool from_sync = false;
  bool deletion = false;
  SyncedRecord record;
};

// The facts of a journal row whose `state` and `origin` are those texts of
// its columns and whose evidence reads as `evidence`; none when the row
// breaks one of those rules (the check then reads the row itself, and
// refuses the change as it would have without the walk).
[[nodiscard]] std::optional<OperationFacts> walked_operation_facts(
    std::string_view state, std::optional<std::string_view> origin,
    const contracts::Evidence& evidence);

// A journal row the walk read, whose operation identifier is the canonical
// text of `operation_id`, with its facts.
struct WalkedOperation {
  Uuid operation_id;
  OperationFacts facts;
};

// The walked rows with facts, found by operation: the rows of each part of
// the walk as that part gathered them.
class WalkedOperations {
 public:
  explicit WalkedOperations(std::vector<std::vector<WalkedOperation>> parts);

  // The facts of the operation whose identifier is the canonical text of
  // `operation_id`; null when the walk kept none.
  [[nodiscard]] const OperationFacts* find(const Uuid& operation_id) const;

 private:
  std::vector<std::vector<WalkedOperation>> parts_;
  // Each row's facts by its operation, rather than the rows sorted: a move
  // of a row's facts costs more than placing it in the table.
  UuidTable<const OperationFacts*> facts_;
};

class DeviceOnce;
class KeyedTexts;

class LogCheck {
 public:
  // `walked`: the pass's journal walk reads every evidence text with the
  // full column reader (verify_sync_log_beside_journal_walk).
  explicit LogCheck(bool walked) noexcept;
  LogCheck(const LogCheck&) = delete;
  LogCheck& operator=(const LogCheck&) = delete;
  ~LogCheck();

  // The first step: every change in recorded order with its bases, its
  // operation's stored input, its inbox row and outbox entry, then the
  // heads and the outbox's count. A breach is kept, with how many changes
  // were read before it, for finish.
  void read(sql::Connection& db);

  // The check's result in one step, as read and then finish with no walk
  // give it, each change held against its operation's journal row as soon
  // as it is read: nothing is kept per change but the names of its bases.
  [[nodiscard]] std::expected<void, sql::StoreFailure> check_whole(sql::Connection& db);

  // The check's result, after read: each change read before any breach
  // against its operation, in recorded order, then the first step's
  // breach. An operation's facts come from `walked` when it holds them
  // (null: never), else from its journal row read on `db`. Both give the
  // same answer as long as `walked` holds only facts of rows of the
  // snapshot `db` reads, stored with text identifiers.
  [[nodiscard]] std::expected<void, sql::StoreFailure> finish(sql::Connection& db,
                                                              const WalkedOperations* walked);

  // finish in `count` parts, which may run at once on connections that read
  // one snapshot: part `part` holds the changes of its share of the
  // recorded order against their operations, and the last part then gives
  // the first step's breach. The first failing part, in the parts' order,
  // gives what finish gives.
  [[nodiscard]] std::expected<void, sql::StoreFailure> finish_part(sql::Connection& db,
                                                                   const WalkedOperations* walked,
                                                                   std::size_t part,
                                                                   std::size_t count) const;

  // After read: how many changes finish holds against their operations.
  [[nodiscard]] std::size_t changes_read() const noexcept { return logged_.size(); }

 private:
  // A change as the first step read it. Its operation is held by value
  // when its text is the canonical text of one (as every writer stores
  // it), else by that text. The stored input and the inbox row are views
  // of texts the check holds until it ends (inputs_, inbox_, held_).
  struct Logged {
    std::int64_t rowid = 0;
    Change change;
    std::variant<Uuid, std::string> operation;
    std::optional<std::string_view> input;
    std::optional<std::string_view> applied_by;
    bool in_outbox = false;
  };

  // The first step; `at_once`: check_whole's single step.
  std::expected<void, sql::StoreFailure> read_log(sql::Connection& db, bool at_once);

  // One change read against its operation: its facts from `walked` when it
  // holds them, else from its journal row (read with `journal_row`,
  // prepared at its first use).
  std::expected<void, sql::StoreFailure> check_logged(
      sql::Connection& db, const Logged& logged, const WalkedOperations* walked, DeviceOnce& device,
      std::optional<sql::Statement>& journal_row) const;

  bool walked_;
  std::vector<Logged> logged_;
  // The stored inputs and the inbox, read whole before the changes; none
  // when they are read in the changes' joined read, whose texts of the
  // changes held for finish are then kept in held_ (a deque: a text keeps
  // its place as others come).
  std::unique_ptr<KeyedTexts> inputs_;
  std::unique_ptr<KeyedTexts> inbox_;
  std::deque<std::string> held_;
  std::expected<void, sql::StoreFailure> read_ = {};
};

}  // namespace kova::store::sync
