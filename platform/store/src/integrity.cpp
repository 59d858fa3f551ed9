#include "kova/store/integrity.h"

#include <sched.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "journal_internal.h"
#include "kova/base/try.h"
#include "kova/core/domain_registry.h"
#include "kova/meeting_storage/schema.h"
#include "kova/project_storage/schema.h"
#include "kova/project_storage/verify.h"
#include "kova/sql/connection.h"
#include "kova/sql/key_range.h"
#include "kova/sql/schema.h"
#include "kova/sql/statement.h"
#include "kova/sql/transaction.h"
#include "kova/store/effects.h"
#include "kova/store/journal_columns.h"
#include "kova/store/journal_record.h"
#include "kova/store/knowledge_memory.h"
#include "kova/store/projects.h"
#include "kova/store/sync.h"
#include "kova/work_storage/memory.h"
#include "store_sql.h"
#include "sync_log_check.h"

namespace kova::store {
namespace {

using sql::mapped;
using sql::Statement;

std::expected<void, StoreFailure> refuse_if_any(Connection& db, const std::string& query) {
  Statement statement = TRY(mapped(db.prepare(query)));
  TRY(mapped(statement.step_row()));
  if (TRY(mapped(statement.column_int64(0))) != 0) return std::unexpected(StoreFailure::Invalid);
  return {};
}

std::expected<void, StoreFailure> verify_current_records(Connection& db) {
  return verify_operation_records(db, DecoderMode::Current);
}

// The operation identifiers that split the journal, in operation order,
// into parts of about equal rows, found once for all the parts of a pass by
// the first that asks: part i holds the rows from bound i - 1 (from the
// first row for the first part) up to and not including bound i (to the
// last row for the last part). Both connections of the pass read one
// snapshot, so the bounds one finds hold for the other.
class JournalParts {
 public:
  // The bounds of `count` parts as `db` finds them; none for a journal too
  // short to split.
  [[nodiscard]] const std::expected<std::vector<std::string>, StoreFailure>& bounds(
      Connection& db, std::size_t count);

 private:
  std::once_flag found_;
  std::expected<std::vector<std::string>, StoreFailure> bounds_;
};

// A journal row the projects' lifecycle check reads, with its rowid.
using GatheredRow = std::pair<std::int64_t, project_storage::LifecycleRow>;

// What one part of the walk gathers of the rows it reads: those the
// projects' lifecycle check reads (project_storage::lifecycle_candidate),
// and the facts of each operation the sync log's check holds a change
// against (sync::walked_operation_facts).
struct PartGathered {
  std::vector<GatheredRow> lifecycle;
  std::vector<sync::WalkedOperation> operations;
  // False when the log's check is known to need no operation's facts.
  bool operations_wanted = true;
};

// The rows the walk's parts gathered as they read every row, for the checks
// that come once every part is done: they then need no scan of the journal
// of their own.
class WalkHandOff {
 public:
  explicit WalkHandOff(std::size_t parts) noexcept : left_(parts) {}

  // One part is done, walked (`passed` when without a refusal) or left out:
  // the rows it gathered.
  void part_done(PartGathered gathered, bool passed) {
    {
      const std::lock_guard lock(mutex_);
      for (GatheredRow& row : gathered.lifecycle) rows_.push_back(std::move(row));
      if (!gathered.operations.empty()) operations_.push_back(std::move(gathered.operations));
      all_passed_ = all_passed_ && passed;
      --left_;
    }
    done_.notify_all();
  }

  // Once every part is done: the lifecycle check's rows in rowid order.
  std::vector<project_storage::LifecycleRow> take_lifecycle() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return left_ == 0; });
    std::sort(rows_.begin(), rows_.end(),
              [](const GatheredRow& a, const GatheredRow& b) { return a.first < b.first; });
    std::vector<project_storage::LifecycleRow> rows;
    rows.reserve(rows_.size());
    for (GatheredRow& row : rows_) rows.push_back(std::move(row.second));
    return rows;
  }

  // Once every part is done: the operations' facts, when every part was
  // walked without a refusal (else some rows went unread, or were read
  // otherwise than the writer wrote them); null otherwise. Found by
  // operation once, for every caller; they stay while this does.
  const sync::WalkedOperations* operations() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return left_ == 0; });
    if (!all_passed_) return nullptr;
    if (!walked_) walked_.emplace(std::move(operations_));
    return &*walked_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  std::size_t left_;
  bool all_passed_ = true;
  std::vector<GatheredRow> rows_;
  std::vector<std::vector<sync::WalkedOperation>> operations_;
  std::optional<sync::WalkedOperations> walked_;
};

// How many parts the sync log's finish goes in, so that both connections
// share the last of the pass's work, which waits for the whole walk.
constexpr std::size_t kLogFinishParts = 2;

// The sync log's check of a pass on two connections, in its two steps: the
// log read beside the first checks, and the changes held against the
// operations once the walk has passed, with what the walk read of them, in
// kLogFinishParts parts.
class LogHandOff {
 public:
  void read(Connection& db) {
    check_.read(db);
    mark_read(true);
  }

  // The read was left out: the finish reads the log itself.
  void left_out() { mark_read(false); }

  // Whether the log has been read and its check holds no change against an
  // operation: the walk then need not gather the operations' facts. False
  // while the read has not ended.
  [[nodiscard]] bool read_without_changes() {
    const std::lock_guard lock(mutex_);
    return done_ && ran_ && check_.changes_read() == 0;
  }

  std::expected<void, StoreFailure> finish(Connection& db, WalkHandOff& walk, std::size_t part) {
    {
      std::unique_lock lock(mutex_);
      read_.wait(lock, [this] { return done_; });
      if (!ran_) {
        // Read by the first part to come, the others waiting on the lock.
        check_.read(db);
        ran_ = true;
      }
    }
    return check_.finish_part(db, walk.operations(), part, kLogFinishParts);
  }

 private:
  void mark_read(bool ran) {
    {
      const std::lock_guard lock(mutex_);
      ran_ = ran;
      done_ = true;
    }
    read_.notify_all();
  }

  // As verify_sync_log_beside_journal_walk: the walk reads every evidence
  // text with the full column reader.
  sync::LogCheck check_{true};
  std::mutex mutex_;
  std::condition_variable read_;
  bool done_ = false;
  bool ran_ = false;
};

// What a pass on two connections holds for its checks to share: tens of
// thousands of small allocations on a long journal.
struct PassGathered {
  explicit PassGathered(std::size_t walk_parts) noexcept : walk(walk_parts) {}
  JournalParts parts;
  WalkHandOff walk;
  LogHandOff log;
};

// Frees what a finished pass gathered on a thread of its own, so that the
// start goes on meanwhile rather than freeing each allocation in turn;
// without a thread the caller frees it. (At a lower priority the thread
// would hold the allocator's locks that the start's threads wait for.)
void dispose_aside(std::unique_ptr<PassGathered> gathered) noexcept {
  try {
    std::thread([gathered = std::move(gathered)]() mutable { gathered.reset(); }).detach();
  } catch (const std::system_error&) {
    // Without a thread its state, and with it `gathered`, is freed here.
  }
}

// Part `part` of `count` of the walk (verify_current_records_part below);
// with `gathered`, what the later checks read of its rows goes there.
std::expected<void, StoreFailure> verify_current_records_part(Connection& db, JournalParts& parts,
                                                              std::size_t part, std::size_t count,
                                                              PartGathered* gathered);

// The journal's shape query (verify_journal_shapes) is not among them: the
// record walk reads every row of the journal and refuses each row the query
// refuses, rule by rule:
//   - a state other than the seven stored ones: read_state;
//   - a confirmation that is not an object with a descriptor object and one
//     of the four statuses: read_confirmation_column (the writer's own text
//     of a ConfirmationProjection, nothing else);
//   - the confirmation a state needs (awaiting for "awaiting_confirmation",
//     none or confirmed for a prepared, claimed, observed, succeeded or
//     unknown one or a failed one with a claim, cancelled or expired for a
//     failed one without): check_record (status_fits_state, parts_fit_state);
//   - which of the token, evidence, receipt and projection a state holds:
//     check_record (parts_fit_state);
//   - the claim, observation and end times beside the token, evidence and
//     receipt: the time check of the record reader (same presence);
//   - a token of 32 lower-case hexadecimal digits: the record reader holds
//     the token text against the writer's.
// The knowledge tables' check comes after the walk and takes from it that
// each operation's effect belongs to its evidence: the episodes' check does
// not read the effects again.
constexpr std::array<SemanticCheck, 7> kSemanticChecks = {{
    {"sync log", sync::verify_sync_log_beside_journal_walk},
    {"journal records", verify_current_records},
    {"knowledge tables", knowledge_memory::verify_domain_tables},
    {"projects", project_storage::verify_semantic},
    {"people and meetings", meeting_storage::verify_semantic},
    {"work memory", work_storage::memory::verify_semantic_check},
    {"automation drafts", automation_drafts::verify_automation_drafts},
}};

}  // namespace

namespace {

std::expected<void, StoreFailure> quick_check_answers_ok(Connection& db) {
  Statement quick = TRY(mapped(db.prepare("PRAGMA quick_check")));
  int rows = 0;
  bool ok = false;
  while (TRY(mapped(quick.step()))) {
    ++rows;
    ok = TRY(mapped(quick.column_text(0))) == "ok";
  }
  if (rows != 1 || !ok) return std::unexpected(StoreFailure::Invalid);
  return {};
}

// The quick check of a pass that checks the sync log and the registered
// modules' tables as well. The log check proves the one reference of each
// of three tables, the larger part of the foreign key check on a store with
// a long log: every head names a change it walked, the outbox holds as many
// rows as changes found in it, and every change's operation has its journal
// row (the walk read it, or the check's join finds it). A module's table check proves the keys of
// the tables it names (DomainTables::keys_checked). The other tables' keys are checked as the whole
// check does.
std::expected<void, StoreFailure> quick_check_beside_sync_log(Connection& db) {
  TRY(quick_check_answers_ok(db));
  std::string left = "'sync_heads', 'sync_outbox', 'sync_changes'";
  for (std::size_t index = 0; index < contracts::kContractDomainCount; ++index) {
    const DomainTables* tables =
        core::domain_module(static_cast<contracts::ContractDomain>(index)).store_tables;
    if (tables == nullptr || tables->check_tables == nullptr) continue;
    for (const std::string_view table : tables->keys_checked) {
      left += ", '";
      for (const char c : table) left += c == '\'' ? std::string("''") : std::string(1, c);
      left += "'";
    }
  }
  return refuse_if_any(
      db,
      "SELECT EXISTS (SELECT 1 FROM sqlite_schema AS s, pragma_foreign_key_check(s.name) "
      "WHERE s.type = 'table' AND s.name NOT IN (" +
          left + "))");
}

}  // namespace

std::expected<void, StoreFailure> startup_quick_check(Connection& db) {
  TRY(quick_check_answers_ok(db));
  Statement foreign = TRY(mapped(db.prepare("PRAGMA foreign_key_check")));
  if (TRY(mapped(foreign.step()))) return std::unexpected(StoreFailure::Invalid);
  return {};
}

namespace {

// The checks of one start-up pass in the order they decide: the quick check
// when asked for (it leaves two tables' keys to the sync log's check, one of
// the store's own), the sync log's and the journal walk, the registered
// modules' table checks in the order of the domains (the day tasks' among
// them: their rows are proved in the walk and their tables right after it),
// then the store's other checks. With two failing checks the pass answers
// the earlier one's failure, so a damaged task table is reported as damage
// even when a later check meets a passing outage.
std::vector<SemanticCheckFunction> startup_pass(bool with_quick_check) {
  std::vector<SemanticCheckFunction> pass;
  if (with_quick_check) pass.push_back(&quick_check_beside_sync_log);
  for (const SemanticCheck& check : semantic_checks()) {
    if (check.check == &project_storage::verify_semantic) {
      // In its two steps, so that a pass on two connections can give the
      // lifecycle's the rows the walk gathered.
      pass.push_back(&project_storage::verify_semantic_before_lifecycle);
      pass.push_back(&project_storage::verify_semantic_lifecycle);
      continue;
    }
    pass.push_back(check.check);
    if (check.check != &verify_current_records) continue;
    for (std::size_t index = 0; index < contracts::kContractDomainCount; ++index) {
      const DomainTables* tables =
          core::domain_module(static_cast<contracts::ContractDomain>(index)).store_tables;
      if (tables != nullptr && tables->check_tables != nullptr) {
        pass.push_back(tables->check_tables);
      }
    }
  }
  return pass;
}

// The registered modules' states for the checks of one pass on one
// connection (DomainTables::begin_pass), ended with them.
class ModulePassScopes {
 public:
  explicit ModulePassScopes(Connection& db) noexcept {
    for (std::size_t index = 0; index < contracts::kContractDomainCount; ++index) {
      const DomainTables* tables =
          core::domain_module(static_cast<contracts::ContractDomain>(index)).store_tables;
      if (tables == nullptr || tables->begin_pass == nullptr) continue;
      void* state = tables->begin_pass(db);
      if (state != nullptr) begun_[index] = Begun{tables->end_pass, state};
    }
  }
  ModulePassScopes(const ModulePassScopes&) = delete;
  ModulePassScopes& operator=(const ModulePassScopes&) = delete;
  ~ModulePassScopes() {
    for (const Begun& begun : begun_) {
      if (begun.end != nullptr) begun.end(begun.state);
    }
  }

 private:
  struct Begun {
    PassEnd end = nullptr;
    void* state = nullptr;
  };
  std::array<Begun, contracts::kContractDomainCount> begun_{};
};

std::expected<void, StoreFailure> run_in_order(Connection& db,
                                               std::span<const SemanticCheckFunction> pass) {
  // The records of remembered episodes that were deleted since ask for the
  // latest deletion: one pass over the journal answers them all.
  const knowledge_memory::DeletionScan deletions(db);
  const ModulePassScopes modules(db);
  for (const SemanticCheckFunction check : pass) TRY(check(db));
  return {};
}

// The pass reads every page of the file, most of them more than once (the
// quick check's walk of every b-tree and then its check of every row's
// columns, the journal walk, the table checks). The second connection,
// which takes the quick check first and then its share of the rest, maps
// the whole file (as far as SQLite's own bound on a map goes): each page is
// then read in place instead of being copied out of the system's file cache
// at every read. The mapped pages are the file cache's own, shared with the
// system, and they count in the process's resident size until the pass
// ends. The store connection maps nothing: with 64 MiB of it mapped as
// well, the opening was no faster. On a store of 100,000 operations
// (704 MB) on one core: the first 64 MiB mapped on both connections, 1.19 s
// and a peak resident size of 224 MB (80 MB of it not the file's); the
// whole file on this connection alone, 0.96-1.0 s and 766 MB (the same
// 80 MB not the file's). A VFS without mapping reads as before.
constexpr std::string_view kMapWholeFile = "PRAGMA mmap_size = 1099511627776;";

// The store's file, empty for a database that lives in memory.
std::expected<std::string, StoreFailure> main_file(Connection& db) {
  Statement file =
      TRY(mapped(db.prepare("SELECT file FROM pragma_database_list WHERE name = 'main'")));
  TRY(mapped(file.step_row()));
  return mapped(file.column_text(0));
}

// Where a second, read-only connection to the store's file is opened: the
// file and the VFS of `db`; none for a store in memory, or when they cannot
// be had (the pass then runs on `db` alone).
struct HelperTarget {
  std::string file;
  std::string vfs;
};

std::expected<std::optional<HelperTarget>, StoreFailure> helper_target(Connection& db) {
  std::string file = TRY(main_file(db));
  if (file.empty()) return std::optional<HelperTarget>();
  sqlite3_vfs* vfs = nullptr;
  if (sqlite3_file_control(db.raw(), "main", SQLITE_FCNTL_VFS_POINTER, &vfs) != SQLITE_OK ||
      vfs == nullptr || vfs->zName == nullptr) {
    return std::optional<HelperTarget>();
  }
  return std::optional<HelperTarget>(HelperTarget{std::move(file), vfs->zName});
}

// The second connection, whose read transaction sees what the store
// connection's does: the caller holds the file's write lock, so no commit
// can come between the two snapshots. None when it cannot be had.
std::optional<Connection> open_helper(const HelperTarget& target) {
  sql::OpenOptions read_only;
  read_only.access = sql::Access::ReadOnly;
  read_only.vfs = target.vfs;
  auto helper = Connection::open(target.file, read_only);
  if (!helper || !helper->set_busy_timeout(std::chrono::milliseconds(2000)) ||
      !helper->execute_batch(std::string(kMapWholeFile) +
                             "BEGIN DEFERRED; SELECT count(*) FROM sqlite_schema;")) {
    return std::nullopt;
  }
  return std::optional<Connection>(std::move(*helper));
}

// How many parts the journal walk goes in: enough that the last part a
// thread takes ends close to the other thread's last check. With 8, a part
// of a journal of 100,000 operations took a quarter of a second, and the
// thread that ended first waited up to that long for the other.
constexpr std::size_t kJournalParts = 32;

// The checks shared out between the store connection and `helper`, a
// second connection reading the same snapshot, one thread each: each takes
// the next check not yet taken. The journal walk costs about as much as all
// the others together, so it goes as kJournalParts checks of about equal
// rows that take its place in the order. The quick check is the helper's
// before it takes any other: SQLite's integrity walk reads every page of
// the file, and inside the store connection's write transaction it copies
// each one out of the mapping rather than reading it in place, at about
// twice the cost. Meanwhile this thread takes the sync log's read, the
// longest check after it; then come the other checks, the walk's parts,
// and last the checks that read what the parts gathered (the log's finish
// and the projects' lifecycle): the parts are the smallest, so the two
// threads end close together (with the parts first, a thread took the day
// tasks' table check, the largest of the rest, while the other had nothing
// left). The result is the one the
// checks would give in order: the failure of the first failing check, or
// success. A check after one that failed is not started. The helper
// connection is opened on its own thread (reading the schema costs as much
// as a small check), while this one starts on the checks; a helper that
// cannot be had leaves them all to this thread. A thread that may run on
// one processor only runs them all itself, on the helper connection.
std::expected<void, StoreFailure> run_on_two_connections(
    Connection& db, const HelperTarget& target, std::span<const SemanticCheckFunction> listed,
    const PassVerification& verify) {
  // A check of the pass: one of `listed`, part `part` of the walk, or of
  // the sync log's check the read (part 0) or a part of the finish (the
  // parts after it).
  struct PassCheck {
    SemanticCheckFunction check;
    std::size_t part;
  };
  // With one processor this thread runs every check (below), the walk as
  // one part: its parts would only share out the rows between threads.
  const bool alone = on_one_processor();
  const std::size_t journal_parts = alone ? 1 : kJournalParts;
  const auto parts_of = [journal_parts](SemanticCheckFunction check) -> std::size_t {
    if (check == &verify_current_records) return journal_parts;
    if (check == &sync::verify_sync_log_beside_journal_walk) return 1 + kLogFinishParts;
    return 1;
  };
  std::vector<PassCheck> pass;
  // The verification (no check function) comes first in the order.
  if (verify) pass.push_back(PassCheck{nullptr, 0});
  for (const SemanticCheckFunction check : listed) {
    for (std::size_t part = 0; part < parts_of(check); ++part) {
      pass.push_back(PassCheck{check, part});
    }
  }
  // The projects' lifecycle check and the sync log's finish come after the
  // walk's parts, whose rows they read. The log's read, the longest check
  // after the quick check, comes first (the verification is this thread's
  // before any of them, while the helper's connection opens).
  const auto rank = [](const PassCheck& check) {
    if (check.check == &sync::verify_sync_log_beside_journal_walk) return check.part == 0 ? 0 : 3;
    if (check.check == &verify_current_records) return 2;
    if (check.check == &project_storage::verify_semantic_lifecycle) return 3;
    return 1;
  };
  std::size_t walk_parts = 0;
  for (const PassCheck& check : pass) walk_parts += check.check == &verify_current_records ? 1 : 0;
  auto gathered_by_pass = std::make_unique<PassGathered>(walk_parts);
  JournalParts& parts = gathered_by_pass->parts;
  WalkHandOff& walk = gathered_by_pass->walk;
  LogHandOff& log = gathered_by_pass->log;
  const auto check_in_parts = [&parts, &walk, &log, &verify, walk_parts, journal_parts](
                                  const PassCheck& check,
                                  Connection& connection) -> std::expected<void, StoreFailure> {
    if (check.check == nullptr) return verify(connection);
    if (check.check == &verify_current_records) {
      PartGathered gathered;
      gathered.operations_wanted = !log.read_without_changes();
      auto walked =
          verify_current_records_part(connection, parts, check.part, journal_parts, &gathered);
      const bool passed = walked.has_value();
      walk.part_done(std::move(gathered), passed);
      return walked;
    }
    if (check.check == &sync::verify_sync_log_beside_journal_walk) {
      // The read's breach is the finish's to report, after those of the
      // changes read before it.
      if (check.part == 0) {
        log.read(connection);
        return {};
      }
      return log.finish(connection, walk, check.part - 1);
    }
    if (check.check == &project_storage::verify_semantic_lifecycle && walk_parts != 0) {
      const std::vector<project_storage::LifecycleRow> rows = walk.take_lifecycle();
      return project_storage::verify_project_lifecycle_of(connection, rows);
    }
    return check.check(connection);
  };
  std::optional<std::size_t> helper_first;
  // The verification is this thread's, on the store connection, whichever
  // thread is free first: what it prepares stays in that connection's cache
  // for the requests after the start, as when it ran after the pass.
  std::optional<std::size_t> verification;
  for (std::size_t index = 0; index < pass.size(); ++index) {
    if (pass[index].check == &quick_check_beside_sync_log) helper_first = index;
    if (pass[index].check == nullptr) verification = index;
  }
  std::vector<std::size_t> taking;
  for (std::size_t index = 0; index < pass.size(); ++index) {
    if (index != helper_first && index != verification) taking.push_back(index);
  }
  std::stable_sort(taking.begin(), taking.end(),
                   [&](std::size_t a, std::size_t b) { return rank(pass[a]) < rank(pass[b]); });
  std::vector<std::optional<StoreFailure>> failures(pass.size());
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> first_failed{pass.size()};
  const auto run = [&](Connection& connection, std::size_t index) {
    if (index > first_failed.load()) {
      // A part left out is done all the same.
      if (pass[index].check == &verify_current_records) walk.part_done({}, false);
      if (pass[index].check == &sync::verify_sync_log_beside_journal_walk &&
          pass[index].part == 0) {
        log.left_out();
      }
      return;
    }
    if (auto checked = check_in_parts(pass[index], connection); !checked) {
      failures[index] = checked.error();
      std::size_t seen = first_failed.load();
      while (index < seen && !first_failed.compare_exchange_weak(seen, index)) {
      }
    }
  };
  const auto work = [&](Connection& connection, std::optional<std::size_t> first) {
    // As in `run_in_order`: each thread answers the latest deletions of its
    // checks from one pass over the journal, on its own connection.
    const knowledge_memory::DeletionScan deletions(connection);
    const ModulePassScopes modules(connection);
    if (first) run(connection, *first);
    for (std::size_t taken = next++; taken < taking.size(); taken = next++) {
      run(connection, taking[taken]);
    }
  };
  std::atomic<bool> helper_ran{false};
  const auto help = [&] {
    std::optional<Connection> helper = open_helper(target);
    if (!helper) return;
    helper_ran = true;
    work(*helper, helper_first);
  };
  // With one processor two threads would only take turns: this one runs
  // every check on the helper connection, whose mapping gives each page in
  // place (the store connection copies each page it reads), in the order
  // the two would take them.
  if (alone) {
    if (verification) run(db, *verification);
    help();
    if (!helper_ran) work(db, helper_first);
  }
  std::thread second;
  try {
    if (!alone) second = std::thread(help);
  } catch (const std::system_error&) {
    // Without a second thread this one runs them all.
  }
  const bool threaded = second.joinable();
  if (!alone && verification) run(db, *verification);
  if (!alone) work(db, threaded ? std::nullopt : helper_first);
  if (threaded) {
    second.join();
    // The quick check kept for a helper that could not be opened.
    if (!helper_ran && helper_first) run(db, *helper_first);
  }
  // With one processor the thread would only take turns with this one.
  if (alone) {
    gathered_by_pass.reset();
  } else {
    dispose_aside(std::move(gathered_by_pass));
  }
  for (const std::optional<StoreFailure>& failure : failures) {
    if (failure) return std::unexpected(*failure);
  }
  return {};
}

// After a pass that passed, on the store connection: the tables whose
// foreign keys the modules' table checks proved are remembered as holding
// (Connection::note_passed under the table's name), so that the reads the
// connection serves next do not prove them again; the pass read the
// snapshot this connection holds, whichever connection ran each check.
void note_proven_keys(Connection& db) {
  for (std::size_t index = 0; index < contracts::kContractDomainCount; ++index) {
    const DomainTables* tables =
        core::domain_module(static_cast<contracts::ContractDomain>(index)).store_tables;
    if (tables == nullptr || tables->check_tables == nullptr) continue;
    for (const std::string_view table : tables->keys_checked) db.note_passed(table);
  }
}

// The pass on the open path. The store connection takes the write lock for
// the pass (nothing is written): the checks then read one snapshot, the
// helper connection's included, rather than taking and dropping the file's
// read lock for every statement they run. Inside a transaction (a
// migration run) they read the caller's, on its connection alone.
std::expected<void, StoreFailure> run_startup_pass(Connection& db, bool with_quick_check,
                                                   const PassVerification& verify = {}) {
  const std::vector<SemanticCheckFunction> pass = startup_pass(with_quick_check);
  if (db.in_transaction()) {
    if (verify) TRY(verify(db));
    TRY(run_in_order(db, pass));
    note_proven_keys(db);
    return {};
  }
  // A pass that ends before its verification ran (its snapshot could not be
  // had) is verified after it: the verification's failure decides all the
  // same.
  std::atomic<bool> verified{false};
  PassVerification counted;
  if (verify) {
    counted = [&verify, &verified](Connection& on) {
      verified = true;
      return verify(on);
    };
  }
  const std::expected<void, StoreFailure> passed = [&]() -> std::expected<void, StoreFailure> {
    sql::Transaction snapshot =
        TRY(mapped(sql::Transaction::begin(db, sql::TransactionKind::Immediate)));
    const std::optional<HelperTarget> helper = TRY(helper_target(db));
    if (helper) {
      TRY(run_on_two_connections(db, *helper, pass, counted));
    } else {
      if (counted) TRY(counted(db));
      TRY(run_in_order(db, pass));
    }
    note_proven_keys(db);
    return mapped(snapshot.commit());
  }();
  if (verify && !verified) TRY(verify(db));
  return passed;
}

}  // namespace

bool on_one_processor() noexcept {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  return sched_getaffinity(0, sizeof(allowed), &allowed) == 0 && CPU_COUNT(&allowed) == 1;
}

std::span<const SemanticCheck> semantic_checks() {
  return kSemanticChecks;
}

std::expected<void, StoreFailure> run_semantic_checks(Connection& db,
                                                      std::span<const SemanticCheck> checks) {
  for (const SemanticCheck& check : checks) TRY(check.check(db));
  return {};
}

std::expected<void, StoreFailure> startup_semantic_checks(Connection& db) {
  return run_startup_pass(db, false);
}

std::expected<void, StoreFailure> startup_checks(Connection& db) {
  return run_startup_pass(db, true);
}

std::expected<void, StoreFailure> startup_checks_beside(Connection& db,
                                                        const PassVerification& verify) {
  return run_startup_pass(db, true, verify);
}

std::expected<void, StoreFailure> verify_journal_shapes(Connection& db) {
  static const std::string query =
      "SELECT EXISTS (SELECT 1 FROM operation_journal WHERE NOT coalesce((\n  " +
      schema_sql::journal_shape("") + "\n), 0))";
  return refuse_if_any(db, query);
}

std::expected<void, StoreFailure> verify_legacy_journal_shapes(Connection& db) {
  static const std::string query =
      "SELECT EXISTS (SELECT 1 FROM operation_journal WHERE NOT coalesce((\n  " +
      schema_sql::legacy_journal_shape("") + "\n), 0))";
  return refuse_if_any(db, query);
}

namespace {

// The walk's parts select after the 13 columns of kRowColumns the rowid,
// the origin and whether the identifier is stored as text.
constexpr std::string_view kWalkColumnsAfterRow = ", rowid, origin, typeof(operation_id) = 'text'";
constexpr int kWalkRowidColumn = 13;
constexpr int kWalkOriginColumn = 14;
constexpr int kWalkTextIdColumn = 15;

// The facts of the current row of a walk's part, `record` as read from
// `row`, for the sync log's check: kept for a row whose identifier is
// stored as text (as the log check's join finds it) and whose facts pass.
std::expected<void, StoreFailure> gather_operation(const Statement& rows,
                                                   const journal::RowColumns& row,
                                                   const contracts::Uuid& operation_id,
                                                   const engine::JournalRecord& record,
                                                   std::vector<sync::WalkedOperation>& gathered) {
  if (!record.evidence || !TRY(mapped(rows.column_int64(kWalkTextIdColumn)))) return {};
  std::optional<std::string_view> origin;
  if (!TRY(mapped(rows.column_is_null(kWalkOriginColumn)))) {
    origin = TRY(mapped(rows.column_text_view(kWalkOriginColumn)));
  }
  auto facts = sync::walked_operation_facts(row.state, origin, *record.evidence);
  if (facts) gathered.push_back(sync::WalkedOperation{operation_id, std::move(*facts)});
  return {};
}

// The record the walk is checking the domain binding of on this thread, and
// its row's evidence text when that is the writer's own.
struct WalkedEvidence {
  const engine::JournalRecord* record = nullptr;
  std::string_view text;
};
thread_local WalkedEvidence walked_evidence;

// walked_evidence for the life of one binding check.
class WalkedEvidenceScope {
 public:
  WalkedEvidenceScope(const engine::JournalRecord& record, std::string_view text) noexcept
      : outer_(walked_evidence) {
    walked_evidence = WalkedEvidence{&record, text};
  }
  WalkedEvidenceScope(const WalkedEvidenceScope&) = delete;
  WalkedEvidenceScope& operator=(const WalkedEvidenceScope&) = delete;
  ~WalkedEvidenceScope() { walked_evidence = outer_; }

 private:
  WalkedEvidence outer_;
};

// Every row that `rows` gives, read and checked as verify_operation_records
// says; with `gathered` (the walk's parts, whose query selects the columns
// after kRowColumns), what the later checks read of the rows goes there too.
std::expected<void, StoreFailure> check_record_rows(Connection& db, Statement& rows,
                                                    DecoderMode mode,
                                                    PartGathered* gathered = nullptr) {
  while (TRY(mapped(rows.step()))) {
    const journal::RowColumns row = TRY(journal::read_row_columns(rows));
    if (gathered != nullptr && project_storage::lifecycle_candidate(row.effect_json)) {
      gathered->lifecycle.emplace_back(
          TRY(mapped(rows.column_int64(kWalkRowidColumn))),
          project_storage::LifecycleRow{
              std::string(row.effect_json),
              row.evidence_json ? std::optional<std::string>(std::string(*row.evidence_json))
                                : std::nullopt});
    }
    const auto operation_id = contracts::Uuid::parse_canonical(row.operation_id);
    if (!operation_id) return std::unexpected(StoreFailure::Invalid);
    if (mode == DecoderMode::Legacy) {
      const auto record =
          TRY(journal::decode_legacy_row(row, *operation_id, journal::system_core()));
      TRY(journal::check_legacy_binding(db, record));
    } else {
      bool evidence_written = false;
      const auto record =
          TRY(journal::decode_row(row, *operation_id, journal::system_core(), evidence_written));
      {
        std::optional<WalkedEvidenceScope> walked;
        if (evidence_written && row.evidence_json) walked.emplace(record, *row.evidence_json);
        TRY(journal::check_domain_binding(db, record));
      }
      if (gathered != nullptr && gathered->operations_wanted) {
        TRY(gather_operation(rows, row, *operation_id, record, gathered->operations));
      }
    }
  }
  return {};
}

const std::expected<std::vector<std::string>, StoreFailure>& JournalParts::bounds(
    Connection& db, std::size_t count) {
  std::call_once(found_, [&] {
    bounds_ = [&]() -> std::expected<std::vector<std::string>, StoreFailure> {
      if (count <= 1) return std::vector<std::string>();
      Statement rows_in = TRY(mapped(db.prepare("SELECT count(*) FROM operation_journal")));
      TRY(mapped(rows_in.step_row()));
      const std::int64_t rows = TRY(mapped(rows_in.column_int64(0)));
      std::vector<std::string> found;
      if (rows < static_cast<std::int64_t>(count)) return found;
      // One walk of the key's index, reading the key only at each bound.
      Statement keys = TRY(
          mapped(db.prepare("SELECT operation_id FROM operation_journal ORDER BY operation_id")));
      std::int64_t at = 0;
      const auto wanted = [&] {
        return rows * static_cast<std::int64_t>(found.size() + 1) /
               static_cast<std::int64_t>(count);
      };
      while (found.size() + 1 < count && TRY(mapped(keys.step()))) {
        if (at++ == wanted()) found.push_back(TRY(mapped(keys.column_text(0))));
      }
      if (found.size() + 1 != count) return std::unexpected(StoreFailure::Invalid);
      return found;
    }();
  });
  return bounds_;
}

// The registered modules' preparations for one part of the walk, ended
// with it, and what they prove once the part has passed.
class WalkPartScans {
 public:
  WalkPartScans(Connection& db, const std::optional<std::string>& from,
                const std::optional<std::string>& to) noexcept {
    for (std::size_t index = 0; index < contracts::kContractDomainCount; ++index) {
      const DomainTables* tables =
          core::domain_module(static_cast<contracts::ContractDomain>(index)).store_tables;
      if (tables == nullptr) continue;
      begun_[index].finish = tables->finish_walk_part;
      if (tables->begin_walk_part == nullptr) continue;
      void* state = tables->begin_walk_part(db, from, to);
      if (state != nullptr) {
        begun_[index].end = tables->end_walk_part;
        begun_[index].state = state;
      }
    }
  }
  WalkPartScans(const WalkPartScans&) = delete;
  WalkPartScans& operator=(const WalkPartScans&) = delete;
  ~WalkPartScans() {
    for (const Begun& begun : begun_) {
      if (begun.end != nullptr) begun.end(begun.state);
    }
  }

  // The modules' proofs for the part from `from` up to `to`, walked on `db`
  // without a refusal.
  std::expected<void, StoreFailure> finish(Connection& db, const std::optional<std::string>& from,
                                           const std::optional<std::string>& to) const {
    for (const Begun& begun : begun_) {
      if (begun.finish != nullptr) TRY(begun.finish(begun.state, db, from, to));
    }
    return {};
  }

 private:
  struct Begun {
    WalkPartEnd end = nullptr;
    void* state = nullptr;
    WalkPartFinish finish = nullptr;
  };
  std::array<Begun, contracts::kContractDomainCount> begun_{};
};

// The rows of the journal from `from` (the first row when none) up to and
// not including `to` (to the last row when none), in operation order.
std::expected<void, StoreFailure> verify_current_records_between(
    Connection& db, const std::optional<std::string>& from, const std::optional<std::string>& to,
    PartGathered* gathered) {
  Statement rows = TRY(mapped(sql::prepare_key_range(db,
                                                     "SELECT " + std::string(journal::kRowColumns) +
                                                         std::string(kWalkColumnsAfterRow) +
                                                         " FROM operation_journal",
                                                     "", "operation_id", from, to)));
  const WalkPartScans scans(db, from, to);
  TRY(check_record_rows(db, rows, DecoderMode::Current, gathered));
  return scans.finish(db, from, to);
}

// Part `part` of `count`: together the rows verify_current_records checks,
// in the same order. The first part of a journal too short to split is the
// whole journal.
std::expected<void, StoreFailure> verify_current_records_part(Connection& db, JournalParts& parts,
                                                              std::size_t part, std::size_t count,
                                                              PartGathered* gathered) {
  const auto& found = parts.bounds(db, count);
  if (!found) return std::unexpected(found.error());
  const std::vector<std::string>& bounds = *found;
  if (bounds.empty()) {
    if (part != 0) return {};
    return verify_current_records_between(db, std::nullopt, std::nullopt, gathered);
  }
  const std::optional<std::string> from =
      part == 0 ? std::nullopt : std::optional<std::string>(bounds[part - 1]);
  const std::optional<std::string> to =
      part + 1 == count ? std::nullopt : std::optional<std::string>(bounds[part]);
  return verify_current_records_between(db, from, to, gathered);
}

}  // namespace

std::optional<std::string_view> walked_evidence_text(const engine::JournalRecord& record) noexcept {
  if (walked_evidence.record != &record) return std::nullopt;
  return walked_evidence.text;
}

std::expected<void, StoreFailure> verify_operation_records(Connection& db, DecoderMode mode) {
  static const std::string query = "SELECT " + std::string(journal::kRowColumns) +
                                   " FROM operation_journal ORDER BY operation_id";
  Statement rows = TRY(mapped(db.prepare(query)));
  if (mode == DecoderMode::Current) {
    const WalkPartScans scans(db, std::nullopt, std::nullopt);
    TRY(check_record_rows(db, rows, mode));
    return scans.finish(db, std::nullopt, std::nullopt);
  }
  return check_record_rows(db, rows, mode);
}

std::expected<void, StoreFailure> verify_legacy_records(Connection& db) {
  // The journal of versions 1 and 2 has neither the intent nor the
  // confirmation column: the empty text and NULL stand in for them.
  Statement rows = TRY(mapped(db.prepare(
      "SELECT journal.operation_id, '', journal.plan_json, journal.effect_json, journal.state, "
      "NULL, journal.claim_token, journal.evidence_json, journal.receipt_json, "
      "journal.projection_json, journal.claimed_at, journal.observed_at, journal.terminal_at, "
      "task.operation_id, task.projection_json FROM operation_journal AS journal LEFT JOIN tasks "
      "AS task ON task.operation_id = journal.operation_id ORDER BY journal.operation_id")));
  while (TRY(mapped(rows.step()))) {
    const journal::RowColumns row = TRY(journal::read_row_columns(rows));
    const auto operation_id = contracts::Uuid::parse_canonical(row.operation_id);
    if (!operation_id) return std::unexpected(StoreFailure::Invalid);
    const auto record = TRY(journal::decode_legacy_row(row, *operation_id, journal::system_core()));
    TRY(journal::check_legacy_binding(db, record));
    // A creation's evidence has its task row; an operation without evidence none.
    const auto task_operation = TRY(mapped(rows.column_optional_text(13)));
    const bool task_json = !TRY(mapped(rows.column_is_null(14)));
    if (row.evidence_json) {
      if (task_operation != row.operation_id || !task_json) {
        return std::unexpected(StoreFailure::Invalid);
      }
    } else if (task_operation || task_json) {
      return std::unexpected(StoreFailure::Invalid);
    }
  }
  return {};
}

std::expected<void, StoreFailure> store_evidence_check(std::string_view plan_json,
                                                       std::string_view effect_json,
                                                       std::string_view evidence_json) {
  const auto plan = TRY(journal::read_column<contracts::Plan>(plan_json));
  const auto prepared = TRY(journal::read_column<contracts::PreparedEffect>(effect_json));
  const auto evidence = TRY(journal::read_column<contracts::Evidence>(evidence_json));
  return store_evidence_check(plan, prepared, evidence);
}

std::expected<void, StoreFailure> store_evidence_check(const contracts::Plan& plan,
                                                       const contracts::PreparedEffect& prepared,
                                                       const contracts::Evidence& evidence) {
  const bool belongs = journal::effect_belongs_to_plan(journal::system_core(), plan, prepared) &&
                       evidence.operation_id() == prepared.operation_id &&
                       evidence.effect_id() == prepared.effect_id &&
                       prepared.effect.matches_evidence(evidence);
  if (!belongs) return std::unexpected(StoreFailure::Invalid);
  return {};
}

}  // namespace kova::store
