// The start-up check that replays the change log against the operations.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kova/base/try.h"
#include "kova/contracts/envelope.h"
#include "kova/contracts/json/envelope.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/store/journal_columns.h"
#include "kova/store/sync.h"
#include "sync_log_check.h"
#include "sync_support.h"
#include "uuid_table.h"

namespace kova::store::sync {

namespace {

using Failure = sql::StoreFailure;
using sql::mapped;

// What the log check reads of a logged change's operation in its journal
// row (none when the journal has no such row): its state, origin and
// evidence texts, views into the row.
struct JournalRow {
  std::string_view state;
  std::optional<std::string_view> origin;
  // Read with the row, but its failure counts only when the check asks
  // for the evidence.
  std::expected<std::optional<std::string_view>, Failure> evidence;
};

std::expected<std::optional<std::string_view>, Failure> optional_text_view(const sql::Statement& s,
                                                                           int column) {
  if (TRY(mapped(s.column_is_null(column)))) return std::nullopt;
  return TRY(mapped(s.column_text_view(column)));
}

// The journal row of the change whose rowid `s` is bound to: the change's
// row joined to its operation's, so that the journal is searched for the
// change's operation text exactly as a join of the two tables does.
constexpr std::string_view kJournalRowOfChange =
    "SELECT journal.operation_id IS NOT NULL, journal.state, journal.origin, "
    "journal.evidence_json FROM sync_changes AS change LEFT JOIN operation_journal AS journal "
    "ON journal.operation_id = change.operation_id WHERE change.rowid = ?1";

// The JournalRow of the current row of `s` (kJournalRowOfChange). A change
// whose journal row is missing breaks the change table's reference to the
// journal: `Invalid`, as the foreign key check finds it. The start-up pass
// leaves that key to this check, so an outage's failure here would have a
// damaged store answered as one that could not be read for now; its state
// is then not read.
std::expected<JournalRow, Failure> read_journal_row(const sql::Statement& s) {
  if (TRY(mapped(s.column_int64(0))) == 0) return std::unexpected(Failure::Invalid);
  JournalRow row;
  row.state = TRY(mapped(s.column_text_view(1)));
  row.origin = TRY(optional_text_view(s, 2));
  row.evidence = optional_text_view(s, 3);
  return row;
}

// The changes the outbox names, from one walk of the table instead of a
// lookup of the key for every change. Only a canonical text is kept: the log
// check holds every change's identifier text to the canonical text of its
// body's identifier, so no other text can name a change it accepts. The
// outbox gains its rows in the order the changes are logged, so the log's
// walk, in that order too, mostly finds each of its changes at the next
// unmatched row; a change found otherwise is looked up in a flat table of
// all the rows, made at the first such change (incoming changes are never
// in the outbox). On a log of 100,000 changes a node-based hash set's
// insertions and look-ups took about 80 ms; the flat table about a third
// of that; with the heads' walk below, the log's read on one core took
// 130 ms instead of 180.
class OutboxChanges {
 public:
  static std::expected<OutboxChanges, Failure> read(sql::Connection& db) {
    sql::Statement rows =
        TRY(mapped(db.prepare("SELECT change_id FROM sync_outbox ORDER BY rowid")));
    OutboxChanges outbox;
    while (TRY(mapped(rows.step()))) {
      ++outbox.rows_;
      const auto id = Uuid::parse_canonical(TRY(mapped(rows.column_text_view(0))));
      if (id) outbox.named_.push_back(*id);
    }
    return outbox;
  }

  // Whether a row names `change`; the changes are asked about in the order
  // they are logged, each once.
  [[nodiscard]] bool holds(const Uuid& change) {
    if (next_ < named_.size() && named_[next_] == change) {
      ++next_;
      return true;
    }
    if (!all_) {
      all_.emplace(named_.size());
      for (const Uuid& id : named_) all_->add(id, true);
    }
    return all_->find(change) != nullptr;
  }

  // The rows the outbox holds, canonical or not.
  [[nodiscard]] std::int64_t rows() const { return rows_; }

 private:
  // The canonical rows in the table's order; `next_` the first the walk
  // has not matched in order.
  std::vector<Uuid> named_;
  std::size_t next_ = 0;
  std::optional<UuidTable<bool>> all_;
  std::int64_t rows_ = 0;
};

}  // namespace

// The rows of a table with a text key, each key's text beside it, read whole
// in the key's order: the log's walk finds a change's stored input and inbox
// row here instead of SQLite searching both tables for every change, which
// on a log with neither cost about as much as reading the changes. None
// when a row's key or text does not read as a text, or the keys do not
// rise strictly: the walk then joins the tables as before, and SQLite
// answers as it always did.
class KeyedTexts {
 public:
  static std::expected<std::unique_ptr<KeyedTexts>, Failure> read(sql::Connection& db,
                                                                  std::string_view query) {
    sql::Statement rows = TRY(mapped(db.prepare(query)));
    auto texts = std::make_unique<KeyedTexts>();
    while (TRY(mapped(rows.step()))) {
      const auto key = rows.column_text_view(0);
      const auto text = rows.column_text_view(1);
      if (!key || !text) return nullptr;
      if (!texts->rows_.empty() && texts->rows_.back().first >= *key) return nullptr;
      texts->rows_.emplace_back(std::string(*key), std::string(*text));
    }
    return texts;
  }

  // The text of the row whose key is `key`, byte for byte as a join of text
  // keys compares them; null without one. It stays in place while this is.
  [[nodiscard]] const std::string* find(std::string_view key) const {
    const auto found = std::lower_bound(
        rows_.begin(), rows_.end(), key,
        [](const std::pair<std::string, std::string>& row, std::string_view wanted) {
          return std::string_view(row.first) < wanted;
        });
    if (found == rows_.end() || found->first != key) return nullptr;
    return &found->second;
  }

 private:
  std::vector<std::pair<std::string, std::string>> rows_;
};

// This device's identity, read once for the whole log check and only when
// a change needs it.
class DeviceOnce {
 public:
  explicit DeviceOnce(sql::Connection& db) : db_(db) {}
  std::expected<Uuid, Failure> get() {
    if (!device_) device_ = read_sync_device_id(db_);
    return *device_;
  }

 private:
  sql::Connection& db_;
  std::optional<std::expected<Uuid, Failure>> device_;
};

namespace {

// A logged change's evidence, read from its journal row's evidence text,
// with the full column reader unless beside the journal walk, which holds
// every evidence text against the writer's, so that there the text is only
// read.
std::expected<contracts::Evidence, Failure> logged_evidence(std::string_view text, bool walked) {
  auto evidence = walked ? journal::read_column_read_elsewhere<contracts::Evidence>(text)
                         : journal::read_column<contracts::Evidence>(text);
  if (!evidence) return std::unexpected(Failure::Invalid);
  return std::move(*evidence);
}

// The facts of an operation whose journal row has the `state` and `origin`
// texts and whose evidence reads as `evidence` (or fails as it says); a
// breach is `Invalid`.
std::expected<OperationFacts, Failure> operation_facts(
    std::string_view state, std::optional<std::string_view> origin,
    std::expected<const contracts::Evidence*, Failure> evidence) {
  const auto breach = [](bool ok) { return require(ok, Failure::Invalid); };
  TRY(breach(state == "observed" || state == "succeeded" || state == "failed" ||
             state == "unknown"));
  if (!evidence) return std::unexpected(evidence.error());
  auto record = sync_projection_of_evidence(**evidence);
  TRY(breach(record.has_value() && record->has_value()));
  return OperationFacts{
      .from_sync = origin && *origin == "sync",
      .deletion = evidence_is_deletion(**evidence),
      .record = std::move(**record),
  };
}

// The facts of a logged change's operation from its journal row. A row
// without evidence is `Unavailable`, as a text column read that finds none
// is, whatever its state.
std::expected<OperationFacts, Failure> journaled_facts(const JournalRow& row, bool walked) {
  const std::optional<std::string_view> text = TRY(row.evidence);
  if (!text) return std::unexpected(Failure::Unavailable);
  const std::expected<contracts::Evidence, Failure> evidence = logged_evidence(*text, walked);
  if (!evidence) return operation_facts(row.state, row.origin, std::unexpected(evidence.error()));
  return operation_facts(row.state, row.origin, &*evidence);
}

// `Invalid` unless `ok`.
std::expected<void, Failure> breach(bool ok) {
  return require(ok, Failure::Invalid);
}

}  // namespace

std::optional<OperationFacts> walked_operation_facts(std::string_view state,
                                                     std::optional<std::string_view> origin,
                                                     const contracts::Evidence& evidence) {
  auto facts = operation_facts(state, origin, &evidence);
  if (!facts) return std::nullopt;
  return std::move(*facts);
}

namespace {

std::size_t rows_in(const std::vector<std::vector<WalkedOperation>>& parts) {
  std::size_t rows = 0;
  for (const std::vector<WalkedOperation>& part : parts) rows += part.size();
  return rows;
}

}  // namespace

WalkedOperations::WalkedOperations(std::vector<std::vector<WalkedOperation>> parts)
    : parts_(std::move(parts)), facts_(rows_in(parts_)) {
  // The walk reads each operation's row once: no two rows hold one.
  for (const std::vector<WalkedOperation>& part : parts_) {
    for (const WalkedOperation& row : part) facts_.add(row.operation_id, &row.facts);
  }
}

const OperationFacts* WalkedOperations::find(const Uuid& operation_id) const {
  const OperationFacts* const* found = facts_.find(operation_id);
  return found != nullptr ? *found : nullptr;
}

LogCheck::LogCheck(bool walked) noexcept : walked_(walked) {}

LogCheck::~LogCheck() = default;

void LogCheck::read(sql::Connection& db) {
  read_ = read_log(db, false);
}

std::expected<void, Failure> LogCheck::check_whole(sql::Connection& db) {
  return read_log(db, true);
}

std::expected<void, Failure> LogCheck::read_log(sql::Connection& db, bool at_once) {
  if (!TRY(sync_tables_present(db))) return {};

  // The log is walked in the order it was written and nothing is kept per
  // change but the names of its bases and what finish compares with its
  // operation: a change's bases are looked up by key (each an earlier change
  // of the same entity), then every stored head is checked to be a change of
  // its entity that no change names as a base, and the heads must be
  // exactly the changes no change names as a base, which the counts settle,
  // as they settle that every outbox row names a change. Each change comes
  // with its operation's stored input and its inbox row, read whole before
  // (KeyedTexts) or, when they cannot be, in one joined read; the outbox is
  // read whole before.
  //
  // `at_once`: each change is held against its operation as soon as it has
  // been read, and nothing is read whole before: the inputs and the inbox
  // come in the joined read, and the outbox and the heads' changes are
  // looked up by key. Then only the bases' names are kept, whatever the
  // size of the log.
  inputs_.reset();
  inbox_.reset();
  held_.clear();
  if (!at_once) {
    inputs_ = TRY(
        KeyedTexts::read(db, "SELECT operation_id, body FROM sync_inputs ORDER BY operation_id"));
    inbox_ = TRY(
        KeyedTexts::read(db, "SELECT change_id, operation_id FROM sync_inbox ORDER BY change_id"));
  }
  const bool joined = !inputs_ || !inbox_;
  constexpr std::string_view kChanges =
      "SELECT change.rowid, change.change_id, change.entity_key, change.body, "
      "change.operation_id, change.author";
  sql::Statement rows = TRY(mapped(
      joined ? db.prepare(std::string(kChanges) +
                          ", input.body, inbox.operation_id FROM sync_changes AS change "
                          "LEFT JOIN sync_inputs AS input ON input.operation_id = "
                          "change.operation_id "
                          "LEFT JOIN sync_inbox AS inbox ON inbox.change_id = change.change_id "
                          "ORDER BY change.rowid")
             : db.prepare(std::string(kChanges) +
                          " FROM sync_changes AS change ORDER BY change.rowid")));
  sql::Statement base_row =
      TRY(mapped(db.prepare("SELECT rowid, entity_key FROM sync_changes WHERE change_id = ?1")));
  // The outbox's rows are texts (the table is strict), so a change is in it
  // exactly when a row holds the canonical text of its identifier, which
  // is the change's own key text.
  std::optional<OutboxChanges> outbox;
  std::int64_t outbox_rows = 0;
  if (at_once) {
    sql::Statement count = TRY(mapped(db.prepare("SELECT count(*) FROM sync_outbox")));
    TRY(mapped(count.step_row()));
    outbox_rows = TRY(mapped(count.column_int64(0)));
  } else {
    outbox.emplace(TRY(OutboxChanges::read(db)));
    outbox_rows = outbox->rows();
    // Room for every change at once, rather than moving those read at each
    // growth; a count that cannot be had leaves the room to grow.
    if (auto count = db.prepare("SELECT count(*) FROM sync_changes"); count && count->step_row()) {
      if (const auto counted = count->column_int64(0); counted && *counted > 0) {
        logged_.reserve(static_cast<std::size_t>(*counted));
      }
    }
  }
  DeviceOnce device(db);
  std::optional<sql::Statement> journal_row;
  // The changes found in the outbox: each is one of its rows, as no two
  // changes share an identifier.
  std::int64_t outboxed = 0;
  std::int64_t changes = 0;
  // The changes named as a base, as often as they are named, told apart by
  // their value whatever form the body writes them in, gathered in the
  // walk's order and sorted once when it ends, rather than each insertion
  // allocating a hash table's node.
  std::vector<Uuid> based;
  while (TRY(mapped(rows.step()))) {
    const std::int64_t rowid = TRY(mapped(rows.column_int64(0)));
    const std::string_view change_id = TRY(mapped(rows.column_text_view(1)));
    const std::string_view entity_key = TRY(mapped(rows.column_text_view(2)));
    const std::string_view body = TRY(mapped(rows.column_text_view(3)));
    const std::string_view operation_id = TRY(mapped(rows.column_text_view(4)));
    const std::string_view author = TRY(mapped(rows.column_text_view(5)));

    auto change = read_change(body);
    TRY(breach(change.has_value()));
    // The identifiers' texts are the canonical texts of the body's values.
    TRY(breach(Uuid::parse_canonical(change_id) == change->change_id));
    TRY(breach(check_change_shape(*change).has_value()));
    TRY(breach(Uuid::parse_canonical(author) == change->author &&
               change->entity.has_key(entity_key)));
    for (const Uuid& base : change->bases) {
      based.push_back(base);
      const std::string base_id = base.to_string();
      TRY(mapped(base_row.bind(base_id)));
      const bool found = TRY(mapped(base_row.step()));
      TRY(breach(found));
      const std::int64_t base_rowid = TRY(mapped(base_row.column_int64(0)));
      const std::string_view base_entity = TRY(mapped(base_row.column_text_view(1)));
      TRY(breach(base_rowid < rowid && base_entity == entity_key));
    }
    base_row.reset();
    bool in_outbox = false;
    if (outbox) {
      in_outbox = outbox->holds(change->change_id);
    } else {
      in_outbox = TRY(outbox_has_change(db, change->change_id));
    }
    if (in_outbox) ++outboxed;
    Logged logged{
        .rowid = rowid,
        .change = std::move(*change),
        .operation = std::string(),
        .input = std::nullopt,
        .applied_by = std::nullopt,
        .in_outbox = in_outbox,
    };
    if (const auto id = Uuid::parse_canonical(operation_id)) {
      logged.operation = *id;
    } else {
      logged.operation = std::string(operation_id);
    }
    if (joined) {
      // Views of the row, which at once is checked while it is current;
      // else its texts are held for finish.
      logged.input = TRY(optional_text_view(rows, 6));
      logged.applied_by = TRY(optional_text_view(rows, 7));
      if (!at_once) {
        for (std::optional<std::string_view>* text : {&logged.input, &logged.applied_by}) {
          if (*text) *text = held_.emplace_back(**text);
        }
      }
    } else {
      if (const std::string* input = inputs_->find(operation_id)) logged.input = *input;
      if (const std::string* applied = inbox_->find(change_id)) logged.applied_by = *applied;
    }
    if (at_once) {
      TRY(check_logged(db, logged, nullptr, device, journal_row));
    } else {
      logged_.push_back(std::move(logged));
    }
    ++changes;
  }
  std::sort(based.begin(), based.end());
  based.erase(std::unique(based.begin(), based.end()), based.end());
  // Each head's change among the walked changes, for its entity (instead of
  // a look-up by key in the table for every head). No two changes hold one
  // identifier: it is the table's key, in the canonical text of the value.
  // A head is replaced by a new row when its entity gains a change, so the
  // heads in the table's order name changes in the log's order: each is
  // mostly found further along the walked changes than the last one found.
  // Once a head is not found that way, it and the rest are looked up in a
  // table of every change's entity, made then. At once, the head's change
  // is looked up by that key instead, and its key text is its entity's key,
  // as the walk held.
  std::size_t next_walked = 0;
  std::optional<UuidTable<const Entity*>> changes_walked;
  const auto walked_entity = [&](const Uuid& head) -> const Entity* {
    if (!changes_walked) {
      for (; next_walked < logged_.size(); ++next_walked) {
        if (logged_[next_walked].change.change_id == head) {
          return &logged_[next_walked++].change.entity;
        }
      }
      changes_walked.emplace(logged_.size());
      for (const Logged& logged : logged_) {
        changes_walked->add(logged.change.change_id, &logged.change.entity);
      }
    }
    const Entity* const* found = changes_walked->find(head);
    return found != nullptr ? *found : nullptr;
  };

  // Each stored head is a change of its entity that no change names as a
  // base (a base is of the same entity as the change naming it, so this is
  // the same as each base being no head of its entity). The walk held every
  // change's identifier text to the canonical text of its body's and its
  // entity key to its body's entity, so a head names a change when its text
  // is canonical and the value is a walked change's, and is of that
  // change's entity when its key is the entity's key.
  sql::Statement head_rows =
      TRY(mapped(db.prepare("SELECT entity_key, change_id FROM sync_heads ORDER BY rowid")));
  std::int64_t heads = 0;
  while (TRY(mapped(head_rows.step()))) {
    const std::string_view head_entity = TRY(mapped(head_rows.column_text_view(0)));
    const auto head = Uuid::parse_canonical(TRY(mapped(head_rows.column_text_view(1))));
    TRY(breach(head.has_value()));
    if (!at_once) {
      const Entity* found = walked_entity(*head);
      TRY(breach(found != nullptr && found->has_key(head_entity)));
    } else {
      const std::string_view head_id = TRY(mapped(head_rows.column_text_view(1)));
      TRY(mapped(base_row.bind(head_id)));
      const bool found = TRY(mapped(base_row.step()));
      TRY(breach(found));
      const std::string_view found_entity = TRY(mapped(base_row.column_text_view(1)));
      TRY(breach(found_entity == head_entity));
      base_row.reset();
    }
    TRY(breach(!std::binary_search(based.begin(), based.end(), *head)));
    ++heads;
  }
  // Every body has been read whole above, its bases among it: the names the
  // walk kept are all the bases the log holds.
  TRY(breach(heads == changes - static_cast<std::int64_t>(based.size())));
  // Every outbox row names a logged change: the changes found there are as
  // many as its rows.
  return breach(outboxed == outbox_rows);
}

namespace {

// Whether `text` is the text of the operation identifier `operation`: the
// canonical text of the value, or the text itself.
bool names_operation(std::string_view text, const std::variant<Uuid, std::string>& operation) {
  if (const Uuid* id = std::get_if<Uuid>(&operation)) return Uuid::parse_canonical(text) == *id;
  return text == std::get<std::string>(operation);
}

// One logged change, whose operation's identifier is `operation_id`,
// against the facts of that operation and the operation's stored input,
// the change's inbox row and outbox entry; every breach is `Invalid`.
std::expected<void, Failure> verify_change_operation(
    const Change& change, const std::variant<Uuid, std::string>& operation_id,
    const OperationFacts& facts, std::optional<std::string_view> input_text,
    std::optional<std::string_view> applied_by, bool in_outbox, DeviceOnce& device_id) {
  const SyncedRecord& synced = facts.record;
  std::optional<SyncInput> input;
  if (input_text) {
    auto stored = read_sync_input(*input_text);
    if (!stored) return std::unexpected(Failure::Invalid);
    input = std::move(*stored);
  }
  const bool incoming = input && input->is_incoming();
  const bool from_sync = facts.from_sync;

  if (incoming) {
    const auto& in = std::get<SyncInput::Incoming>(input->v);
    TRY(breach(in.change == change && from_sync));
    TRY(breach(synced.entity == change.entity));
    auto agree = sync_values_agree(synced.entity.kind, synced.value, in.selected);
    TRY(breach(agree.has_value() && *agree));
    TRY(breach(!in_outbox));
    return breach(applied_by && names_operation(*applied_by, operation_id));
  }

  bool deleted = facts.deletion;
  if (input) {
    const auto& local = std::get<SyncInput::Local>(input->v);
    TRY(breach(local.entity == change.entity));
    deleted = local.deleted;
  }
  const Uuid device = TRY(device_id.get());
  TRY(breach(change.author == device));
  TRY(breach(change.deleted == deleted));
  if (change.entity.kind == SyncEntityKind::Memory) {
    TRY(breach(facts.deletion == deleted));
  }
  TRY(breach(!from_sync));
  TRY(breach(synced.entity == change.entity && synced.value == change.value));
  TRY(breach(in_outbox));
  return breach(!applied_by.has_value());
}

}  // namespace

std::expected<void, Failure> LogCheck::check_logged(
    sql::Connection& db, const Logged& logged, const WalkedOperations* walked, DeviceOnce& device,
    std::optional<sql::Statement>& journal_row) const {
  const OperationFacts* facts = nullptr;
  if (walked != nullptr) {
    if (const Uuid* id = std::get_if<Uuid>(&logged.operation)) facts = walked->find(*id);
  }
  std::optional<OperationFacts> read;
  if (facts == nullptr) {
    if (!journal_row) journal_row.emplace(TRY(mapped(db.prepare(kJournalRowOfChange))));
    TRY(mapped(journal_row->bind(logged.rowid)));
    TRY(mapped(journal_row->step_row()));
    const JournalRow row = TRY(read_journal_row(*journal_row));
    read.emplace(TRY(journaled_facts(row, walked_)));
    journal_row->reset();
    facts = &*read;
  }
  return verify_change_operation(logged.change, logged.operation, *facts, logged.input,
                                 logged.applied_by, logged.in_outbox, device);
}

std::expected<void, Failure> LogCheck::finish(sql::Connection& db, const WalkedOperations* walked) {
  return finish_part(db, walked, 0, 1);
}

std::expected<void, Failure> LogCheck::finish_part(sql::Connection& db,
                                                   const WalkedOperations* walked, std::size_t part,
                                                   std::size_t count) const {
  DeviceOnce device(db);
  std::optional<sql::Statement> journal_row;
  const std::size_t from = logged_.size() * part / count;
  const std::size_t to = logged_.size() * (part + 1) / count;
  for (std::size_t index = from; index < to; ++index) {
    TRY(check_logged(db, logged_[index], walked, device, journal_row));
  }
  if (part + 1 == count) return read_;
  return {};
}

std::expected<void, Failure> verify_sync_log(sql::Connection& db) {
  LogCheck check(false);
  check.read(db);
  return check.finish(db, nullptr);
}

std::expected<void, Failure> verify_sync_log_beside_journal_walk(sql::Connection& db) {
  return LogCheck(true).check_whole(db);
}

}  // namespace kova::store::sync
