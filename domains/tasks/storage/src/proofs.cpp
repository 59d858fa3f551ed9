#include "kova/task_storage/proofs.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kova/base/try.h"
#include "kova/contracts/envelope.h"
#include "kova/contracts/json/day.h"
#include "kova/contracts/json/envelope.h"
#include "kova/contracts/json/operation.h"
#include "kova/contracts/kind_tables.h"
#include "kova/contracts/timestamp.h"
#include "kova/json/api.h"
#include "kova/json/writer.h"
#include "kova/sql/connection.h"
#include "kova/sql/key_range.h"
#include "kova/sql/schema.h"
#include "kova/sql/statement.h"
#include "kova/task_schema/legacy_checks.h"
#include "kova/task_schema/legacy_records.h"
#include "kova/task_storage/reads.h"

namespace kova::task_storage {
namespace {

using contracts::day::TaskProjection;
using sql::mapped;
using sql::Statement;
using sql::StoreFailure;

std::expected<void, StoreFailure> require(bool condition) {
  if (!condition) return std::unexpected(StoreFailure::Invalid);
  return {};
}

template <class T>
std::expected<T, StoreFailure> parse(std::string_view text) {
  auto value = json::from_text<T>(text);
  if (!value) return std::unexpected(StoreFailure::Invalid);
  return std::move(*value);
}

// `Invalid` when the flag is set.
std::expected<void, StoreFailure> require_unset(std::expected<bool, StoreFailure> set) {
  if (!set) return std::unexpected(set.error());
  return require(!*set);
}
std::expected<void, StoreFailure> require_unset(std::expected<bool, sql::SqlError> set) {
  return require_unset(mapped(std::move(set)));
}

// `Invalid` unless the column's text is `expected`.
std::expected<void, StoreFailure> require_column(const Statement& s, int column,
                                                 std::string_view expected) {
  const std::string_view text = TRY(mapped(s.column_text_view(column)));
  return require(text == expected);
}

// The column's text read as one T.
template <class T>
std::expected<T, StoreFailure> parse_column(const Statement& s, int column) {
  const std::string_view text = TRY(mapped(s.column_text_view(column)));
  return parse<T>(text);
}

// A stored revision equals an evidence revision only when it is not negative
// and the same number.
bool same_revision(std::int64_t stored, std::uint64_t claimed) {
  return stored >= 0 && static_cast<std::uint64_t>(stored) == claimed;
}

std::expected<bool, StoreFailure> flag(sql::Connection& db, std::string_view query) {
  Statement s = TRY(mapped(db.prepare(query)));
  TRY(mapped(s.step_row()));
  return TRY(mapped(s.column_int64(0))) != 0;
}

// Each day's revision is its number of versions, and a day at revision r
// holds the day revisions 1 to r (uniqueness of (day, day revision) is the
// table's own key; the count of distinct day revisions makes it explicit).
constexpr std::string_view kBrokenDayChain =
    "EXISTS (SELECT 1 FROM day_projections AS day LEFT JOIN (SELECT day_id, count(*) AS n, "
    "min(day_revision) AS lo, max(day_revision) AS hi, count(DISTINCT day_revision) AS k "
    "FROM task_versions GROUP BY day_id) AS chain ON chain.day_id = day.day_id "
    "WHERE day.revision IS NOT coalesce(chain.n, 0) OR coalesce(chain.hi, 0) IS NOT day.revision "
    "OR (day.revision > 0 AND (chain.lo IS NOT 1 OR chain.k IS NOT day.revision)))";

constexpr std::string_view kDanglingPointer =
    "EXISTS (SELECT 1 FROM task_current AS current LEFT JOIN task_versions AS version "
    "ON version.task_id = current.task_id AND version.task_revision = current.task_revision "
    "WHERE version.task_id IS NULL)";

struct EvidenceParts {
  const TaskProjection* after = nullptr;
  const TaskProjection* before = nullptr;
  std::uint64_t day_revision = 0;
};

std::optional<EvidenceParts> current_form(const contracts::day::Evidence& evidence) {
  using contracts::day::LegacyTaskCreatedEvidence;
  using contracts::day::TaskCreatedV4Evidence;
  using contracts::day::TaskMutationEvidence;
  if (const auto* created = std::get_if<TaskCreatedV4Evidence>(&evidence.v)) {
    return EvidenceParts{&created->after, created->before ? &*created->before : nullptr,
                         created->day_revision};
  }
  if (std::holds_alternative<LegacyTaskCreatedEvidence>(evidence.v)) return std::nullopt;
  return std::visit(
      [](const auto& e) -> std::optional<EvidenceParts> {
        if constexpr (std::is_same_v<std::decay_t<decltype(e)>, TaskMutationEvidence>) {
          return EvidenceParts{&e.after, &e.before, e.day_revision};
        } else {
          return std::nullopt;
        }
      },
      evidence.v);
}

}  // namespace

void append_task_projection_text(std::string& out, const TaskProjection& task) {
  const auto instant = [&out](contracts::Timestamp at) {
    out += '"';
    contracts::append_timestamp(out, at, contracts::TimestampForm::Automatic);
    out += '"';
  };
  const auto instant_or_null = [&](const std::optional<contracts::Timestamp>& at) {
    if (at) {
      instant(*at);
    } else {
      out += "null";
    }
  };
  out += R"({"taskId":")";
  task.task_id.uuid().append_to(out);
  out += R"(","dayId":")";
  contracts::append_date(out, task.day_id);
  out += R"(","title":)";
  json::append_string(out, task.title.str());
  out += R"(,"dueAt":)";
  instant_or_null(task.due_at);
  out += R"(,"state":")";
  out += contracts::day::text(task.state);
  out += R"(","taskRevision":)";
  std::array<char, std::numeric_limits<std::uint64_t>::digits10 + 1> digits{};
  const auto written =
      std::to_chars(digits.data(), digits.data() + digits.size(), task.task_revision);
  out.append(digits.data(), written.ptr);
  out += R"(,"createdAt":)";
  instant(task.created_at);
  out += R"(,"updatedAt":)";
  instant(task.updated_at);
  out += R"(,"completedAt":)";
  instant_or_null(task.completed_at);
  out += R"(,"dueFiredAt":)";
  instant_or_null(task.due_fired_at);
  if (task.recurrence) {
    out += R"(,"recurrence":")";
    out += contracts::day::text(*task.recurrence);
    out += '"';
  }
  if (task.project_id) {
    out += R"(,"projectId":")";
    task.project_id->append_to(out);
    out += '"';
  }
  if (task.removed_at) {
    out += R"(,"removedAt":)";
    instant(*task.removed_at);
  }
  out += '}';
}

namespace {

// The columns of a version, from `base` on: task, task revision, day, day
// revision, creation and update times, projection, and the revision its day
// has got to (NULL without a day row, which reads as the failure a missing
// row gives).
constexpr std::string_view kVersionColumns =
    "task_id, task_revision, day_id, day_revision, created_at, updated_at, projection_json, "
    "(SELECT revision FROM day_projections AS day WHERE day.day_id = task_versions.day_id)";

// Whether `projection` is the text of the task after the change in
// `evidence`, the writer's own text of an evidence that gives a proof. Those
// end with the task after the change and the day's revision:
//   {"kind":...,"payload":{...,"after":<task>,"dayRevision":<n>}}
// and ',"after":' stands only once in them (no other key is "after", and a
// quote inside a string is escaped), so the projection is that task's text
// exactly when it stands between that key and the day's revision.
bool is_after_text_of(std::string_view evidence, std::string_view projection) {
  constexpr std::string_view kAfterKey = R"(,"after":)";
  constexpr std::string_view kRevisionKey = R"(,"dayRevision":)";
  if (!evidence.ends_with("}}")) return false;
  const std::size_t revision_end = evidence.size() - 2;
  std::size_t digits = revision_end;
  while (digits > 0 && evidence[digits - 1] >= '0' && evidence[digits - 1] <= '9') --digits;
  if (digits == revision_end || digits < kRevisionKey.size() ||
      evidence.substr(digits - kRevisionKey.size(), kRevisionKey.size()) != kRevisionKey) {
    return false;
  }
  const std::size_t task_end = digits - kRevisionKey.size();
  if (task_end < projection.size() + kAfterKey.size()) return false;
  const std::size_t task_start = task_end - projection.size();
  return evidence.substr(task_start - kAfterKey.size(), kAfterKey.size()) == kAfterKey &&
         evidence.substr(task_start, projection.size()) == projection;
}

// The version's columns are those of kVersionColumns from `base` on, but
// for the day's revision, which is `reached` (as the last of those columns
// reads). `evidence_text`: the writer's own text of the evidence.
std::expected<void, VerifyError> check_version_row(
    sql::Connection& db, const Statement& version, int base, const EvidenceParts& parts,
    const std::expected<std::int64_t, StoreFailure>& reached,
    std::optional<std::string_view> evidence_text) {
  auto fail = [](StoreFailure failure) { return std::unexpected(VerifyError{failure}); };
  const auto mismatch = std::unexpected(VerifyError{VerifyMismatch{}});
  const TaskProjection& after = *parts.after;
  auto text = [&](int column) { return mapped(version.column_text_view(base + column)); };
  auto integer = [&](int column) { return mapped(version.column_int64(base + column)); };
  const auto task_id = text(0);
  const auto task_revision = integer(1);
  const auto day_id = text(2);
  const auto day_revision = integer(3);
  const auto created_at = text(4);
  const auto updated_at = text(5);
  const auto projection_json = text(6);
  for (const auto* failed : {&task_id, &day_id, &created_at, &updated_at, &projection_json}) {
    if (!*failed) return fail(failed->error());
  }
  if (!task_revision) return fail(task_revision.error());
  if (!day_revision) return fail(day_revision.error());
  // The text the writer makes of `after` reads back as `after`; any other
  // text is read and compared. The evidence's writer wrote that same text
  // of it (json::to_json of the task in both), so a projection that is the
  // evidence's text of it needs no text made; else the writer's text goes
  // to a buffer of this thread's that keeps its storage from version to
  // version.
  thread_local std::string written;
  if (!evidence_text || !is_after_text_of(*evidence_text, *projection_json)) {
    written.clear();
    append_task_projection_text(written, after);
    if (*projection_json != written) {
      const auto stored = parse<TaskProjection>(*projection_json);
      if (!stored) return fail(stored.error());
      if (*stored != after) return mismatch;
    }
  }

  // The key and time columns against the texts their writers make
  // (Uuid::to_string, time_column_text), made in that same buffer rather
  // than in a string of their own each.
  const auto writes_as = [](std::string_view stored, const auto& append) {
    written.clear();
    append(written);
    return stored == written;
  };
  const auto time_text = [](contracts::Timestamp at) {
    return [at](std::string& out) {
      contracts::append_timestamp(out, at, contracts::TimestampForm::Offset);
    };
  };
  if (!writes_as(*task_id, [&](std::string& out) { after.task_id.uuid().append_to(out); }) ||
      !same_revision(*task_revision, after.task_revision) ||
      *day_id != day_column_text(after.day_id) ||
      !same_revision(*day_revision, parts.day_revision) ||
      !writes_as(*created_at, time_text(after.created_at)) ||
      !writes_as(*updated_at, time_text(after.updated_at))) {
    return mismatch;
  }

  if (parts.before != nullptr) {
    const TaskProjection& before = *parts.before;
    if (before.task_revision >
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return mismatch;
    }
    auto previous = read_version_projection_json(db, before.task_id.to_string(),
                                                 static_cast<std::int64_t>(before.task_revision));
    if (!previous) {
      if (previous.error().kind == sql::SqlErrorKind::NoRow) return mismatch;
      return fail(sql::map_sqlite_error(std::move(previous).error()));
    }
    const auto replaced = parse<TaskProjection>(*previous);
    if (!replaced) return fail(replaced.error());
    if (*replaced != before) return mismatch;
  }

  if (!reached) return fail(reached.error());
  // Later operations may have moved the day further on.
  if (*reached < 0 || static_cast<std::uint64_t>(*reached) < parts.day_revision) return mismatch;
  return {};
}

}  // namespace

// The revision each day has got to, read once for a scan of versions in
// place of SQLite searching the day table for every version.
class DayRevisions {
 public:
  // None when a day's key is not a text or its revision not an integer:
  // the scan then reads the revision with each version, as a search does.
  static std::expected<std::optional<DayRevisions>, StoreFailure> read(sql::Connection& db) {
    Statement rows =
        TRY(mapped(db.prepare("SELECT day_id, revision FROM day_projections ORDER BY day_id")));
    DayRevisions days;
    while (TRY(mapped(rows.step()))) {
      const auto day = rows.column_text_view(0);
      const auto revision = rows.column_int64(1);
      if (!day || !revision) return std::nullopt;
      days.days_.emplace_back(std::string(*day), *revision);
    }
    // In the key's order already, unless a key is not a text.
    if (!std::is_sorted(days.days_.begin(), days.days_.end())) {
      std::sort(days.days_.begin(), days.days_.end());
    }
    return std::optional<DayRevisions>(std::move(days));
  }

  // The revision of the day whose key is `day`, as the version's column
  // reads it: SQLite compares a text key only with a text, byte for byte,
  // and a day without its row reads as the NULL a search gives
  // (`Unavailable`, as an integer read of NULL is).
  // Each day's key and revision, in the order of the keys.
  [[nodiscard]] const std::vector<std::pair<std::string, std::int64_t>>& rows() const noexcept {
    return days_;
  }

  [[nodiscard]] std::expected<std::int64_t, StoreFailure> of(
      const std::expected<std::string_view, sql::SqlError>& day) const {
    if (day) {
      const auto found =
          std::lower_bound(days_.begin(), days_.end(), *day,
                           [](const std::pair<std::string, std::int64_t>& row,
                              std::string_view key) { return std::string_view(row.first) < key; });
      if (found != days_.end() && found->first == *day) return found->second;
    }
    return std::unexpected(StoreFailure::Unavailable);
  }

 private:
  std::vector<std::pair<std::string, std::int64_t>> days_;
};

struct VersionScan::Cursor {
  sql::Connection* db = nullptr;
  std::optional<std::string> from;
  std::optional<std::string> to;
  // The versions in operation order, from the first question on, and the
  // days' revisions read beside them (null: `rows` reads them), this
  // scan's own or those read once for the connection (DayRevisionsOnce).
  std::optional<Statement> rows;
  const DayRevisions* days = nullptr;
  std::optional<DayRevisions> own_days;
  // `rows` is on a version not yet passed; `done` once it has none left.
  bool on_row = false;
  bool done = false;
  // The version `rows` is on was asked about.
  bool asked = false;
  // The latest operation asked about.
  std::optional<std::string> last;
  // The operations of the versions passed without being asked about.
  std::vector<std::string> passed;
  // One of them names a day without its row.
  bool passed_without_day = false;
};

struct DayRevisionsOnce::Read {
  sql::Connection* db = nullptr;
  // Read when the first scan asks.
  std::optional<std::expected<std::optional<DayRevisions>, StoreFailure>> days;
};

namespace {

thread_local VersionScan::Cursor* active_versions = nullptr;
thread_local DayRevisionsOnce::Read* active_days = nullptr;

// The columns the scan reads of each version beside its operation: those of
// kVersionColumns but the day's revision.
constexpr std::string_view kScannedColumns =
    "task_id, task_revision, day_id, day_revision, created_at, updated_at, projection_json";

// The versions with text keys from `from` (the first when none) up to and
// not including `to` (to the last when none), in operation order: the
// operation, then `columns`.
std::expected<Statement, StoreFailure> versions_between(
    sql::Connection& db, const std::optional<std::string>& from,
    const std::optional<std::string>& to, std::string_view columns = kVersionColumns) {
  return mapped(sql::prepare_key_range(
      db, "SELECT operation_id, " + std::string(columns) + " FROM task_versions",
      "typeof(operation_id) = 'text'", "operation_id", from, to));
}

// Starts `scan` on its versions, with the days' revisions read once when
// they can be.
std::expected<void, StoreFailure> open_scan(VersionScan::Cursor& scan) {
  if (active_days != nullptr && active_days->db == scan.db) {
    if (!active_days->days) active_days->days.emplace(DayRevisions::read(*scan.db));
    const auto& read = *active_days->days;
    if (!read) return std::unexpected(read.error());
    if (*read) scan.days = &**read;
  } else {
    scan.own_days = TRY(DayRevisions::read(*scan.db));
    if (scan.own_days) scan.days = &*scan.own_days;
  }
  scan.rows.emplace(TRY(versions_between(*scan.db, scan.from, scan.to,
                                         scan.days ? kScannedColumns : kVersionColumns)));
  return {};
}

// The revision the day of the version `scan` is on has got to.
std::expected<std::int64_t, StoreFailure> scanned_day_revision(const VersionScan::Cursor& scan) {
  if (scan.days) return scan.days->of(scan.rows->column_text_view(3));
  return mapped(scan.rows->column_int64(8));
}

// Keeps the version the scan is on, `key`, for the part's finish, which
// looks up its operation; the day it names may have no row.
std::expected<void, StoreFailure> pass_unasked(VersionScan::Cursor& scan, std::string_view key) {
  scan.passed.emplace_back(key);
  if (scan.days) {
    if (!scan.days->of(scan.rows->column_text_view(3))) scan.passed_without_day = true;
  } else if (TRY(mapped(scan.rows->column_is_null(8)))) {
    scan.passed_without_day = true;
  }
  return {};
}

// Moves `scan` to its next version, not yet asked about.
std::expected<void, StoreFailure> advance(VersionScan::Cursor& scan) {
  scan.on_row = TRY(mapped(scan.rows->step()));
  scan.asked = false;
  scan.done = !scan.on_row;
  return {};
}

// What the scan says of an operation's version.
enum class Scanned {
  Row,     // the scan's statement is on it (its columns from 1 on)
  NoRow,   // there is none
  Search,  // the scan cannot say: it is out of its range or order
};

std::expected<Scanned, StoreFailure> scan_to(VersionScan::Cursor& scan,
                                             std::string_view operation) {
  if ((scan.from && operation < *scan.from) || (scan.to && operation >= *scan.to) ||
      (scan.last && operation < *scan.last)) {
    return Scanned::Search;
  }
  // Only text keys: a search by the operation's text finds no other.
  if (!scan.rows) TRY(open_scan(scan));
  // Assigned rather than made anew, keeping its storage from question to
  // question.
  if (scan.last) {
    scan.last->assign(operation);
  } else {
    scan.last.emplace(operation);
  }
  while (true) {
    if (scan.on_row) {
      const std::string_view key = TRY(mapped(scan.rows->column_text_view(0)));
      if (key == operation) {
        scan.asked = true;
        return Scanned::Row;
      }
      if (key > operation) return Scanned::NoRow;
      if (!scan.asked) TRY(pass_unasked(scan, key));
    } else if (scan.done) {
      return Scanned::NoRow;
    }
    TRY(advance(scan));
  }
}

// The evidence kind of a version's operation as SQLite reads it, for a
// text that does not begin with the writer's kind member.
class KindReader {
 public:
  std::expected<std::string_view, StoreFailure> kind(sql::Connection& db, std::string_view text) {
    if (!kind_of_) {
      kind_of_ =
          TRY(mapped(db.prepare("SELECT CASE WHEN json_valid(?1) "
                                "AND json_type(?1, '$.kind') = 'text' "
                                "THEN json_extract(?1, '$.kind') END")));
    }
    TRY(mapped(kind_of_->bind(text)));
    TRY(mapped(kind_of_->step_row()));
    TRY(require_unset(kind_of_->column_is_null(0)));
    read_ = TRY(mapped(kind_of_->column_text(0)));
    kind_of_->reset();
    return read_;
  }

 private:
  std::optional<Statement> kind_of_;
  std::string read_;
};

// A version's operation has its journal row, whose evidence text (`text`,
// none without the row or its evidence) is of a day-task kind. The journal
// walk of the same pass refuses every evidence text that is not JSON or
// repeats a key, so a text that begins {"kind":"<kind>" (the writer's own
// do) has that kind without SQLite reading the whole text; any other text
// is read by SQLite.
std::expected<void, StoreFailure> require_day_evidence(sql::Connection& db,
                                                       std::optional<std::string_view> text,
                                                       KindReader& reader) {
  constexpr std::string_view kKindFirst = R"({"kind":")";
  TRY(require(text.has_value()));
  std::string_view kind;
  const std::size_t end = text->find_first_of(R"("\)", kKindFirst.size());
  if (text->starts_with(kKindFirst) && end != std::string_view::npos && (*text)[end] == '"') {
    kind = text->substr(kKindFirst.size(), end - kKindFirst.size());
  } else {
    kind = TRY(reader.kind(db, *text));
  }
  return require(contracts::evidence_domain_for_kind(kind) == contracts::ContractDomain::Day);
}

// require_day_evidence for the version of each operation of `operations`.
std::expected<void, StoreFailure> require_day_operations(
    sql::Connection& db, const std::vector<std::string>& operations) {
  if (operations.empty()) return {};
  Statement evidence = TRY(
      mapped(db.prepare("SELECT evidence_json FROM operation_journal WHERE operation_id = ?1")));
  KindReader reader;
  for (const std::string& operation : operations) {
    TRY(mapped(evidence.bind(operation)));
    std::optional<std::string_view> text;
    if (TRY(mapped(evidence.step())) && !TRY(mapped(evidence.column_is_null(0)))) {
      text = TRY(mapped(evidence.column_text_view(0)));
    }
    TRY(require_day_evidence(db, text, reader));
    evidence.reset();
  }
  return {};
}

}  // namespace

DayRevisionsOnce::DayRevisionsOnce(sql::Connection& db) noexcept {
  // A nested one keeps the outer one's.
  if (active_days != nullptr) return;
  read_ = std::unique_ptr<Read>(new (std::nothrow) Read{});
  if (!read_) return;
  read_->db = &db;
  active_days = read_.get();
}

DayRevisionsOnce::~DayRevisionsOnce() {
  if (read_) active_days = nullptr;
}

VersionScan::VersionScan(sql::Connection& db, std::optional<std::string> from,
                         std::optional<std::string> to) noexcept {
  // A nested scan keeps the outer one's.
  if (active_versions != nullptr) return;
  cursor_ = std::unique_ptr<Cursor>(new (std::nothrow) Cursor{});
  if (!cursor_) return;
  cursor_->db = &db;
  cursor_->from = std::move(from);
  cursor_->to = std::move(to);
  active_versions = cursor_.get();
}

VersionScan::~VersionScan() {
  if (cursor_) active_versions = nullptr;
}

std::expected<void, StoreFailure> VersionScan::finish(sql::Connection& db,
                                                      const std::optional<std::string>& from,
                                                      const std::optional<std::string>& to) {
  if (!cursor_ || cursor_->db != &db) return verify_version_operations_between(db, from, to);
  Cursor& scan = *cursor_;
  if (!scan.rows) TRY(open_scan(scan));
  while (true) {
    if (scan.on_row && !scan.asked) {
      const std::string_view key = TRY(mapped(scan.rows->column_text_view(0)));
      TRY(pass_unasked(scan, key));
    }
    if (scan.done) break;
    TRY(advance(scan));
  }
  TRY(require(!scan.passed_without_day));
  return require_day_operations(db, scan.passed);
}

std::expected<void, StoreFailure> verify_version_operations_between(
    sql::Connection& db, const std::optional<std::string>& from,
    const std::optional<std::string>& to) {
  Statement versions = TRY(versions_between(db, from, to));
  std::vector<std::string> operations;
  while (TRY(mapped(versions.step()))) {
    // The day it names has its row.
    TRY(require_unset(versions.column_is_null(8)));
    operations.emplace_back(TRY(mapped(versions.column_text_view(0))));
  }
  return require_day_operations(db, operations);
}

std::expected<void, VerifyError> verify_immutable_operation_version(
    sql::Connection& db, const contracts::PreparedEffect& prepared,
    const contracts::day::Evidence& evidence, std::optional<std::string_view> evidence_text) {
  auto fail = [](StoreFailure failure) { return std::unexpected(VerifyError{failure}); };
  const auto mismatch = std::unexpected(VerifyError{VerifyMismatch{}});
  const std::optional<EvidenceParts> parts = current_form(evidence);
  if (!parts) return mismatch;
  // The operation's key text, in a buffer of this thread's that keeps its
  // storage from operation to operation.
  thread_local std::string operation;
  operation.clear();
  prepared.operation_id.append_to(operation);

  if (active_versions != nullptr && active_versions->db == &db) {
    const auto scanned = scan_to(*active_versions, operation);
    if (!scanned) return fail(scanned.error());
    if (*scanned == Scanned::NoRow) return mismatch;
    if (*scanned == Scanned::Row) {
      return check_version_row(db, *active_versions->rows, 1, *parts,
                               scanned_day_revision(*active_versions), evidence_text);
    }
  }

  static const std::string query =
      "SELECT " + std::string(kVersionColumns) + " FROM task_versions WHERE operation_id = ?1";
  auto select = db.prepare_cached(query);
  if (!select) return fail(sql::map_sqlite_error(std::move(select).error()));
  sql::Statement& version = **select;
  if (auto bound = version.bind(operation); !bound) {
    return fail(sql::map_sqlite_error(std::move(bound).error()));
  }
  auto has_row = mapped(version.step());
  if (!has_row) return fail(has_row.error());
  if (!*has_row) return mismatch;
  return check_version_row(db, version, 0, *parts, mapped(version.column_int64(7)), evidence_text);
}

std::expected<void, StoreFailure> validate_legacy_storage_binding(
    sql::Connection& db, const contracts::PreparedEffect& prepared, contracts::OperationState state,
    const std::optional<contracts::Projection>& projection,
    const contracts::day::Evidence& evidence, std::optional<std::string_view> evidence_text) {
  if (std::holds_alternative<contracts::day::LegacyTaskCreatedEvidence>(evidence.v)) {
    return task_schema::validate_legacy_task_creator(db, prepared, evidence);
  }
  using contracts::OperationState;
  TRY(require(state == OperationState::Observed || state == OperationState::Succeeded ||
              state == OperationState::Unknown));
  TRY(require(
      verify_immutable_operation_version(db, prepared, evidence, evidence_text).has_value()));
  if (state == OperationState::Succeeded) {
    const auto* day = projection ? projection->as<contracts::day::Projection>() : nullptr;
    TRY(require(day != nullptr && evidence.matches_projection(*day)));
  }
  return {};
}

std::expected<void, StoreFailure> verify_task_version_graph(sql::Connection& db) {
  static const std::string kGraph =
      "SELECT EXISTS (SELECT 1 FROM tasks AS legacy LEFT JOIN task_current AS current "
      "ON current.task_id = legacy.task_id LEFT JOIN task_versions AS version "
      "ON version.task_id = current.task_id AND version.task_revision = current.task_revision "
      "WHERE version.task_id IS NULL OR version.day_id IS NOT legacy.day_id "
      "OR version.projection_json IS NOT legacy.projection_json) "
      "OR EXISTS (SELECT 1 FROM task_current AS current LEFT JOIN tasks AS legacy "
      "ON legacy.task_id = current.task_id WHERE legacy.task_id IS NULL) "
      // Each task's chain is read from its own range of the versions' key
      // as its pointer comes: a join with the chains grouped beforehand
      // would hold one row per task in a temporary table. A pointer with no
      // version at all fails the first test already.
      "OR EXISTS (SELECT 1 FROM task_current AS current WHERE (SELECT min(task_revision), "
      "max(task_revision), count(*), count(DISTINCT task_revision) FROM task_versions AS chain "
      "WHERE chain.task_id = current.task_id) IS NOT (0, current.task_revision, "
      "current.task_revision + 1, current.task_revision + 1)) OR " +
      std::string(kBrokenDayChain);
  TRY(require_unset(flag(db, kGraph)));

  Statement s = TRY(mapped(
      db.prepare("SELECT task_id, task_revision, day_id, created_at, updated_at, projection_json "
                 "FROM task_versions ORDER BY task_id, task_revision")));
  while (TRY(mapped(s.step()))) {
    const TaskProjection task = TRY(parse_column<TaskProjection>(s, 5));
    TRY(require_column(s, 0, task.task_id.to_string()));
    const std::int64_t task_revision = TRY(mapped(s.column_int64(1)));
    TRY(require(same_revision(task_revision, task.task_revision)));
    TRY(require_column(s, 2, day_column_text(task.day_id)));
    TRY(require_column(s, 3, time_column_text(task.created_at)));
    TRY(require_column(s, 4, time_column_text(task.updated_at)));
    TRY(require(task.task_revision != 0 || task.created_at == task.updated_at));
  }
  return {};
}

std::expected<void, StoreFailure> verify_strict_day_proofs(sql::Connection& db) {
  Statement rows = TRY(mapped(
      db.prepare("SELECT operation_id, state, evidence_json, projection_json, observed_at "
                 "FROM operation_journal WHERE evidence_json IS NOT NULL ORDER BY operation_id")));
  while (TRY(mapped(rows.step()))) {
    // The kind as the legacy records read it, so that a repeated "kind" key
    // cannot keep a proved operation out of the proofs (SQLite's JSON
    // functions take the first of the keys, that reader the last).
    const std::string_view evidence_text = TRY(mapped(rows.column_text_view(2)));
    const std::string_view kind = TRY(task_schema::wire_kind(evidence_text));
    if (kind == "otherDomain") continue;
    const std::string operation_id = TRY(mapped(rows.column_text(0)));
    const std::string state = TRY(mapped(rows.column_text(1)));
    const auto envelope = TRY(parse_column<contracts::Evidence>(rows, 2));
    const auto* evidence = envelope.as<contracts::day::Evidence>();
    TRY(require(evidence != nullptr));
    TRY(require(evidence->operation_id().to_string() == operation_id));
    TRY(require_unset(rows.column_is_null(4)));
    TRY(require_column(rows, 4, time_column_text(evidence->observed_at())));
    const auto proof = evidence->proof_projection();
    TRY(require(proof.has_value()));

    const StoredTaskVersion version = TRY(read_task_version(db, proof->task));
    TRY(require(version.operation_id == operation_id &&
                version.day_revision == proof->day_revision && version.projection == proof->task));

    const bool has_projection = !TRY(mapped(rows.column_is_null(3)));
    if (state == "succeeded") {
      TRY(require(has_projection));
      const auto stored = TRY(parse_column<contracts::Projection>(rows, 3));
      TRY(require(stored == contracts::Projection{contracts::day::Projection{*proof}}));
    } else if (state == "failed" || state == "unknown" || state == "observed") {
      TRY(require(!has_projection));
    } else {
      return std::unexpected(StoreFailure::Invalid);
    }
  }
  return {};
}

namespace {

// Without the version tables there is nothing to check (false); one without
// the other is `Invalid`. With both, the pointers and the day chains.
// The versions of one day, as kBrokenDayChain counts them, in a walk that
// rises strictly: each revision is a distinct one.
struct DayChain {
  std::int64_t count = 0;
  std::int64_t lowest = 0;
  std::int64_t highest = 0;
};

// kBrokenDayChain's rule for a day at `revision` whose versions are `chain`
// (none: it has no version).
bool chain_broken(std::int64_t revision, const std::optional<DayChain>& chain) {
  if (!chain) return revision != 0;
  return revision != chain->count || chain->highest != revision ||
         (revision > 0 && (chain->lowest != 1 || chain->count != revision));
}

// kBrokenDayChain answered from one walk of the versions' (day, day
// revision) key in its order beside `days` in theirs, each version's day
// counted as the join and grouping of texts do, byte for byte. None when a
// version's day is not a text or its revision not an integer, or the walk
// is not in strictly rising (day, revision) order or repeats a pair: SQLite
// then answers the query itself.
std::expected<std::optional<bool>, StoreFailure> walked_day_chains(
    sql::Connection& db, const std::vector<std::pair<std::string, std::int64_t>>& days) {
  Statement versions = TRY(mapped(
      db.prepare("SELECT day_id, day_revision FROM task_versions ORDER BY day_id, day_revision")));
  bool broken = false;
  std::size_t next_day = 0;
  // Every day before `key` in order that was not yet held has no version;
  // those whose key is `key` have `chain`.
  const auto hold_days_to = [&](std::optional<std::string_view> key,
                                const std::optional<DayChain>& chain) {
    while (next_day < days.size() && (!key || days[next_day].first < *key)) {
      broken = broken || chain_broken(days[next_day].second, std::nullopt);
      ++next_day;
    }
    while (key && next_day < days.size() && days[next_day].first == *key) {
      broken = broken || chain_broken(days[next_day].second, chain);
      ++next_day;
    }
  };
  std::string day;
  std::optional<DayChain> chain;
  while (TRY(mapped(versions.step()))) {
    const auto key = versions.column_text_view(0);
    const auto revision = versions.column_int64(1);
    if (!key || !revision) return std::nullopt;
    if (chain && *key == day) {
      if (*revision <= chain->highest) return std::nullopt;
      ++chain->count;
      chain->highest = *revision;
      continue;
    }
    if (chain) {
      if (*key < day) return std::nullopt;
      hold_days_to(day, chain);
    }
    day.assign(*key);
    chain = DayChain{.count = 1, .lowest = *revision, .highest = *revision};
  }
  if (chain) hold_days_to(day, chain);
  hold_days_to(std::nullopt, std::nullopt);
  return std::optional<bool>(broken);
}

// The days' revisions the pass read once for `db` (DayRevisionsOnce), or
// read here into `own`: null when they cannot stand in for a search
// (DayRevisions::read).
std::expected<const DayRevisions*, StoreFailure> pass_days(sql::Connection& db,
                                                           std::optional<DayRevisions>& own) {
  if (active_days != nullptr && active_days->db == &db) {
    if (!active_days->days) active_days->days.emplace(DayRevisions::read(db));
    const auto& read = *active_days->days;
    if (!read) return std::unexpected(read.error());
    return *read ? &**read : nullptr;
  }
  own = TRY(DayRevisions::read(db));
  return own ? &*own : nullptr;
}

// Whether a day's chain of versions is broken (kBrokenDayChain): from the
// days' revisions the pass read once for `db` (DayRevisionsOnce) or read
// here, and one walk of the versions, when they can answer.
std::expected<bool, StoreFailure> day_chain_broken(sql::Connection& db) {
  std::optional<DayRevisions> own;
  const DayRevisions* days = TRY(pass_days(db, own));
  if (days != nullptr) {
    if (const std::optional<bool> walked = TRY(walked_day_chains(db, days->rows()))) {
      return *walked;
    }
  }
  return flag(db, "SELECT " + std::string(kBrokenDayChain));
}

// A (task, task revision) key as a walk of one of the tables reads it.
struct TaskKey {
  std::string task;
  std::int64_t revision = 0;

  // Before `other` in the order of the tables' keys: texts byte for byte,
  // then revisions.
  [[nodiscard]] bool before(std::string_view other_task, std::int64_t other_revision) const {
    const int order = std::string_view(task).compare(other_task);
    return order < 0 || (order == 0 && revision < other_revision);
  }
};

// The next row of `rows` (task, task revision), which must come after `key`
// when it is there: false when there is none, none when its key is not a
// text or its revision not an integer, or it does not come after.
std::expected<std::optional<bool>, StoreFailure> step_task_key(Statement& rows,
                                                               std::optional<TaskKey>& key) {
  if (!TRY(mapped(rows.step()))) return std::optional<bool>(false);
  const auto task = rows.column_text_view(0);
  const auto revision = rows.column_int64(1);
  if (!task || !revision) return std::nullopt;
  if (key) {
    if (!key->before(*task, *revision)) return std::nullopt;
    key->task.assign(*task);
    key->revision = *revision;
  } else {
    key = TaskKey{std::string(*task), *revision};
  }
  return std::optional<bool>(true);
}

// kDanglingPointer answered from one walk of the current tasks' pointers
// and one of the versions' keys, both in the order of (task, task revision),
// each pointer found as the join's search finds it, byte for byte. None
// when a key is not a text or a revision not an integer, or a walk does not
// rise strictly: SQLite then answers the query itself.
std::expected<std::optional<bool>, StoreFailure> walked_pointers(sql::Connection& db) {
  Statement current = TRY(mapped(db.prepare(
      "SELECT task_id, task_revision FROM task_current ORDER BY task_id, task_revision")));
  std::optional<TaskKey> pointer;
  std::optional<bool> pointer_left = TRY(step_task_key(current, pointer));
  if (!pointer_left) return std::nullopt;
  if (!*pointer_left) return std::optional<bool>(false);
  Statement versions = TRY(mapped(db.prepare(
      "SELECT task_id, task_revision FROM task_versions ORDER BY task_id, task_revision")));
  std::optional<TaskKey> version;
  std::optional<bool> version_left = TRY(step_task_key(versions, version));
  if (!version_left) return std::nullopt;
  bool dangling = false;
  while (*pointer_left) {
    while (*version_left && version->before(pointer->task, pointer->revision)) {
      version_left = TRY(step_task_key(versions, version));
      if (!version_left) return std::nullopt;
    }
    if (!*version_left || version->task != pointer->task ||
        version->revision != pointer->revision) {
      dangling = true;
    }
    pointer_left = TRY(step_task_key(current, pointer));
    if (!pointer_left) return std::nullopt;
  }
  return std::optional<bool>(dangling);
}

// Whether a current task points to no version (kDanglingPointer).
std::expected<bool, StoreFailure> pointer_dangles(sql::Connection& db) {
  if (const std::optional<bool> walked = TRY(walked_pointers(db))) return *walked;
  return flag(db, "SELECT " + std::string(kDanglingPointer));
}

// A walk of the distinct texts of a statement's first column, in their
// order.
class TextKeys {
 public:
  explicit TextKeys(Statement rows) noexcept : rows_(std::move(rows)) {}

  // Moves to the next key: false when there is none; none when it is not a
  // text of UTF-8 or does not come after the last.
  std::expected<std::optional<bool>, StoreFailure> next() {
    if (!TRY(mapped(rows_.step()))) return std::optional<bool>(false);
    const auto key = rows_.column_text_view(0);
    if (!key) return std::nullopt;
    if (any_) {
      if (*key <= key_) return std::nullopt;
    }
    // Assigned, keeping its storage from key to key.
    key_.assign(*key);
    any_ = true;
    return std::optional<bool>(true);
  }

  [[nodiscard]] std::string_view key() const noexcept { return key_; }

 private:
  Statement rows_;
  bool any_ = false;
  std::string key_;
};

// Whether a task names an operation without its journal row: from the
// tasks' operation key beside the journal's, both in the keys' order. None
// when a walk cannot answer (TextKeys::next).
std::expected<std::optional<bool>, StoreFailure> walked_task_operations(sql::Connection& db) {
  TextKeys tasks(TRY(mapped(db.prepare("SELECT operation_id FROM tasks ORDER BY operation_id"))));
  std::optional<bool> task_left = TRY(tasks.next());
  if (!task_left || !*task_left) return task_left ? std::optional<bool>(false) : std::nullopt;
  TextKeys journal(
      TRY(mapped(db.prepare("SELECT operation_id FROM operation_journal ORDER BY operation_id"))));
  std::optional<bool> journal_left = TRY(journal.next());
  if (!journal_left) return std::nullopt;
  while (*task_left) {
    while (*journal_left && journal.key() < tasks.key()) {
      journal_left = TRY(journal.next());
      if (!journal_left) return std::nullopt;
    }
    // Every journal key from here on comes after the task's.
    if (!*journal_left || journal.key() != tasks.key()) return std::optional<bool>(true);
    task_left = TRY(tasks.next());
    if (!task_left) return std::nullopt;
  }
  return std::optional<bool>(false);
}

// Whether a task names a day without its row: from the tasks' distinct day
// keys in their order beside `days` (SQLite leaves out the repeats of a day
// in its walk of the day key). None when the walk cannot answer.
std::expected<std::optional<bool>, StoreFailure> walked_task_days(sql::Connection& db,
                                                                  const DayRevisions& days) {
  TextKeys tasks(TRY(mapped(db.prepare("SELECT DISTINCT day_id FROM tasks ORDER BY day_id"))));
  const auto& rows = days.rows();
  std::size_t next_day = 0;
  while (true) {
    const std::optional<bool> task_left = TRY(tasks.next());
    if (!task_left) return std::nullopt;
    if (!*task_left) return std::optional<bool>(false);
    while (next_day < rows.size() && std::string_view(rows[next_day].first) < tasks.key()) {
      ++next_day;
    }
    if (next_day == rows.size() || rows[next_day].first != tasks.key()) {
      return std::optional<bool>(true);
    }
  }
}

std::expected<bool, StoreFailure> version_tables_hold(sql::Connection& db) {
  const std::string_view tables[] = {"task_versions", "task_current"};
  const sql::TablePresence presence = TRY(sql::tables_present(db, tables));
  if (presence != sql::TablePresence::All) return false;

  TRY(require_unset(pointer_dangles(db)));
  TRY(require_unset(day_chain_broken(db)));
  return true;
}

}  // namespace

std::expected<void, StoreFailure> verify_version_tables_beside_journal(sql::Connection& db) {
  if (!TRY(version_tables_hold(db))) return {};
  // The walk's parts see only the versions with text keys; any other key
  // names no journaled operation. In the key's order NULL and numbers come
  // before every text and blobs after: the first and the last key are texts
  // exactly when every key is, and the key's index holds them at its ends.
  return require_unset(
      flag(db,
           "SELECT coalesce((SELECT typeof(operation_id) FROM task_versions ORDER BY operation_id "
           "LIMIT 1) <> 'text' OR (SELECT typeof(operation_id) FROM task_versions ORDER BY "
           "operation_id DESC LIMIT 1) <> 'text', 0)"));
}

std::expected<void, StoreFailure> verify_task_keys(sql::Connection& db) {
  const std::string_view table[] = {"tasks"};
  if (TRY(sql::tables_present(db, table)) != sql::TablePresence::All) return {};
  std::optional<DayRevisions> own;
  const DayRevisions* days = TRY(pass_days(db, own));
  std::optional<bool> dangling;
  if (days != nullptr) {
    dangling = TRY(walked_task_operations(db));
    if (dangling && !*dangling) dangling = TRY(walked_task_days(db, *days));
  }
  if (!dangling) {
    return require_unset(
        flag(db, "SELECT EXISTS (SELECT 1 FROM pragma_foreign_key_check('tasks'))"));
  }
  return require(!*dangling);
}

std::expected<void, StoreFailure> verify_version_tables(sql::Connection& db,
                                                        const BindingCheck& check) {
  if (!TRY(version_tables_hold(db))) return {};

  Statement rows = TRY(mapped(db.prepare(
      "SELECT version.operation_id, journal.plan_json, journal.effect_json, journal.evidence_json "
      "FROM task_versions AS version JOIN operation_journal AS journal "
      "ON journal.operation_id = version.operation_id ORDER BY version.operation_id")));
  while (TRY(mapped(rows.step()))) {
    const std::string_view operation_id = TRY(mapped(rows.column_text_view(0)));
    const std::string_view plan_json = TRY(mapped(rows.column_text_view(1)));
    const std::string_view effect_json = TRY(mapped(rows.column_text_view(2)));
    TRY(require_unset(rows.column_is_null(3)));
    const std::string_view evidence_json = TRY(mapped(rows.column_text_view(3)));
    // The plan, the effect and the evidence are read whole once (any that
    // does not read is `Invalid`), for the store's check and this one.
    const auto plan = TRY(parse<contracts::Plan>(plan_json));
    const auto prepared = TRY(parse<contracts::PreparedEffect>(effect_json));
    const auto envelope = TRY(parse<contracts::Evidence>(evidence_json));
    TRY(check(plan, prepared, envelope));
    TRY(require(prepared.operation_id.to_string() == operation_id));
    const auto* evidence = envelope.as<contracts::day::Evidence>();
    TRY(require(evidence != nullptr));
    TRY(require(verify_immutable_operation_version(db, prepared, *evidence).has_value()));
  }
  return {};
}

}  // namespace kova::task_storage
