#include "kova/store/snapshot.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "kova/base/random.h"
#include "kova/base/try.h"
#include "kova/base/utf8.h"
#include "kova/os/file.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/store/integrity.h"
#include "kova/store/migration.h"

namespace kova::store {
namespace {

namespace fs = std::filesystem;
using sql::mapped;

constexpr int kPagesPerStep = 128;
constexpr auto kStepPause = std::chrono::milliseconds(10);
constexpr auto kBusyWait = std::chrono::milliseconds(5000);
constexpr std::size_t kRandomCharacters = 6;
constexpr int kNameAttempts = 100;
constexpr std::size_t kCompareChunk = 65536;

// A snapshot is written under this name (plus 6 random letters and digits)
// and gets its final name only once it is complete, verified and flushed;
// the name never looks like a snapshot's, so a copy left by a crash is never
// taken for one.
constexpr std::string_view kPartialPrefix = "kova-snapshot-partial-";

// The scratch copy that proves a new copy is made beside the store under
// this name (plus 6 random letters and digits), held like a partial file, so
// that one left by a crash is removed by the next start's cleaning as well
// and never lingers in a shared temporary folder.
constexpr std::string_view kScratchPrefix = "kova-snapshot-scratch-";

SnapshotObserver observer = nullptr;

JournalModeAnswer journal_mode_answer = nullptr;

// Whether the observer lets `event` on `path` go on (always, without one).
bool observed(SnapshotEvent event, const fs::path& path) {
  return observer == nullptr || observer(event, path);
}

// The name prefix + 6 random letters and digits + suffix.
std::string random_name(std::string_view prefix, std::string_view suffix) {
  constexpr std::string_view kAlphabet =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::array<std::uint8_t, kRandomCharacters> random{};
  base::fill_random(random);
  std::string name(prefix);
  for (const std::uint8_t byte : random) name += kAlphabet[byte % kAlphabet.size()];
  name += suffix;
  return name;
}

// Removes a file (and the companions SQLite may leave beside it) unless
// kept. The file a snapshot is written to is held open and locked (flock)
// until then, so that another start cleaning up after crashed attempts
// leaves it alone.
class FileGuard {
 public:
  explicit FileGuard(fs::path path, int fd = -1) : path_(std::move(path)), fd_(fd) {}
  FileGuard(const FileGuard&) = delete;
  FileGuard& operator=(const FileGuard&) = delete;
  ~FileGuard() {
    if (kept_) return;
    std::error_code ignored;
    for (const char* companion : {"", "-journal", "-wal", "-shm"}) {
      fs::remove(fs::path(path_.string() + companion), ignored);
    }
  }
  void keep() { kept_ = true; }
  // The file was renamed to `path`.
  void moved_to(fs::path path) { path_ = std::move(path); }
  [[nodiscard]] const fs::path& path() const { return path_; }
  [[nodiscard]] int fd() const { return fd_.get(); }

 private:
  fs::path path_;
  os::UniqueFd fd_;
  bool kept_ = false;
};

std::expected<sql::Connection, AdmissionError> open_database(const fs::path& path,
                                                             sql::Access access) {
  auto db = sql::Connection::open(
      path.string(),
      sql::OpenOptions{.access = access, .uri = false, .full_mutex = false, .vfs = {}});
  if (!db || !db->set_busy_timeout(kBusyWait)) return std::unexpected(AdmissionError::Unavailable);
  return std::move(*db);
}

std::expected<std::uint32_t, AdmissionError> read_version(sql::Connection& db) {
  auto statement = db.prepare("PRAGMA user_version");
  if (!statement || !statement->step_row()) return std::unexpected(AdmissionError::Rejected);
  const auto value = statement->column_int<std::uint32_t>(0);
  if (!value) return std::unexpected(AdmissionError::Rejected);
  return *value;
}

// Whether `name` is `prefix` and 6 letters or digits.
bool is_working_name(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kRandomCharacters || !name.starts_with(prefix)) {
    return false;
  }
  for (const char c : name.substr(prefix.size())) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Removes the partial snapshots and scratch copies that earlier attempts
// left in `folder` when they stopped before finishing (with their
// companions): regular files of those names only, and only when no running
// attempt holds them. Best effort: what cannot be removed now is tried
// again next time.
void remove_crashed_attempts(const fs::path& folder) {
  // A listing that breaks off part-way leaves what it has found so far.
  std::error_code error;
  std::vector<fs::path> leftovers;
  for (fs::directory_iterator entries(folder, error); !error && entries != fs::directory_iterator();
       entries.increment(error)) {
    const fs::path& path = entries->path();
    const std::string name = path.filename().string();
    if (!is_working_name(name, kPartialPrefix) && !is_working_name(name, kScratchPrefix)) {
      continue;
    }
    std::error_code skip;
    if (fs::is_regular_file(fs::symlink_status(path, skip)) && !skip) leftovers.push_back(path);
  }
  for (const fs::path& leftover : leftovers) {
    const os::UniqueFd fd(::open(leftover.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0 || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    for (const char* companion : {"-journal", "-wal", "-shm", ""}) {
      const fs::path file(leftover.string() + companion);
      std::error_code ignored;
      if (fs::is_regular_file(fs::symlink_status(file, ignored))) fs::remove(file, ignored);
    }
  }
}

// A new working file (`prefix` and 6 random letters and digits) in
// `folder`, created exclusively and owner-only, held open and locked; a
// taken name is retried with new characters.
std::expected<std::unique_ptr<FileGuard>, AdmissionError> create_working_file(
    const fs::path& folder, std::string_view prefix) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const fs::path path = folder / random_name(prefix, "");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      break;
    }
    auto guard = std::make_unique<FileGuard>(path, fd);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) break;
    return guard;
  }
  return std::unexpected(AdmissionError::Unavailable);
}

// fsync of an open file.
bool sync_fd(int fd, const fs::path& path) {
  return observed(SnapshotEvent::FlushFile, path) && os::sync_file(fd).has_value();
}

// fsync of a file opened read-only.
bool sync_file_at(const fs::path& path) {
  const os::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  return fd.valid() && sync_fd(fd.get(), path);
}

// fsync of a folder: its entries (a new name) are durable.
bool sync_folder(const fs::path& folder) {
  return observed(SnapshotEvent::FlushFolder, folder) && os::sync_folder(folder).has_value();
}

// Gives the flushed partial file its final snapshot name, never over an
// existing file: a taken name is retried with new characters. Where the
// file system cannot rename without replacing, a hard link makes the new
// name (it fails on a taken one) and the partial name is removed after.
std::expected<fs::path, AdmissionError> name_snapshot(const fs::path& partial) {
  const fs::path folder = partial.parent_path();
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const fs::path target = folder / random_name(kSnapshotPrefix, kSnapshotSuffix);
    if (::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      return target;
    }
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) break;
    if (::link(partial.c_str(), target.c_str()) != 0) {
      if (errno == EEXIST) continue;
      break;
    }
    if (::unlink(partial.c_str()) != 0) {
      ::unlink(target.c_str());
      break;
    }
    return target;
  }
  return std::unexpected(AdmissionError::Unavailable);
}

// The database header's fields that a write bumps without changing a page's
// content: the file change counter and the "version-valid-for" number. A copy
// of a store that was switched to WAL since an earlier copy differs from it
// in these alone (each copy leaves WAL mode again with a write of its own).
constexpr std::array<std::pair<std::size_t, std::size_t>, 2> kCountingFields = {{{24, 4}, {92, 4}}};
constexpr std::size_t kHeaderSize = 100;

// Whether the two files hold the same bytes, the header's counting fields
// aside.
bool same_bytes(const fs::path& a, const fs::path& b, std::error_code& error) {
  std::ifstream first(a, std::ios::binary);
  std::ifstream second(b, std::ios::binary);
  if (!first || !second) {
    error = std::make_error_code(std::errc::io_error);
    return false;
  }
  std::vector<char> left(kCompareChunk);
  std::vector<char> right(kCompareChunk);
  bool first_chunk = true;
  for (;;) {
    first.read(left.data(), static_cast<std::streamsize>(left.size()));
    const std::streamsize n = first.gcount();
    if (first.bad()) {
      error = std::make_error_code(std::errc::io_error);
      return false;
    }
    if (n == 0) break;
    second.read(right.data(), n);
    if (second.bad()) {
      error = std::make_error_code(std::errc::io_error);
      return false;
    }
    if (first_chunk && static_cast<std::size_t>(n) >= kHeaderSize) {
      for (const auto& [offset, size] : kCountingFields) {
        std::fill_n(left.begin() + static_cast<std::ptrdiff_t>(offset), size, '\0');
        std::fill_n(right.begin() + static_cast<std::ptrdiff_t>(offset), size, '\0');
      }
    }
    first_chunk = false;
    if (second.gcount() != n || !std::equal(left.begin(), left.begin() + n, right.begin())) {
      return false;
    }
  }
  // The candidate must end where the new file ends.
  char extra = 0;
  second.read(&extra, 1);
  return second.gcount() == 0;
}

// 7-11: the written file, reopened read-only, is proven through a scratch
// copy beside it.
std::expected<void, AdmissionError> verify_snapshot(const fs::path& path) {
  sql::Connection kept = TRY(open_database(path, sql::Access::ReadOnly));
  const std::unique_ptr<FileGuard> scratch_file =
      TRY(create_working_file(path.parent_path(), kScratchPrefix));
  sql::Connection scratch = TRY(open_database(scratch_file->path(), sql::Access::ReadWrite));
  TRY(copy_database(kept, scratch));
  if (!observed(SnapshotEvent::Checking, scratch_file->path())) {
    return std::unexpected(AdmissionError::Unavailable);
  }
  TRY(check_copy_integrity(scratch));
  const std::uint32_t copied = TRY(read_version(scratch));
  if (copied != TRY(read_version(kept))) return std::unexpected(AdmissionError::Rejected);

  // From version 27 on, the copy must pass as a current store.
  if (copied >= 27) {
    if (!verify_current_store(scratch, copied) || !startup_quick_check(scratch) ||
        !startup_semantic_checks(scratch)) {
      return std::unexpected(AdmissionError::Rejected);
    }
  }
  return {};
}

std::expected<std::string, AdmissionError> create_snapshot(std::string_view store_path) {
  // 1-2: the store, read-only.
  sql::Connection store = TRY(open_database(fs::path(store_path), sql::Access::ReadOnly));
  const std::uint32_t version = TRY(read_version(store));
  if (version > kLatestVersion) return std::unexpected(AdmissionError::NewerSchema);

  // 3: the folder of the file SQLite actually opened.
  // The store connection reads this name as text: a store whose name is not
  // UTF-8 cannot be admitted, so it is not copied either.
  const char* name = sqlite3_db_filename(store.raw(), "main");
  if (name == nullptr || *name == '\0' || !base::utf8::is_valid(name)) {
    return std::unexpected(AdmissionError::Unavailable);
  }
  const fs::path store_file = fs::absolute(fs::path(name));
  const fs::path folder = store_file.parent_path();
  if (folder.empty()) return std::unexpected(AdmissionError::Unavailable);

  // 4-6: the copy, under its partial name, standing alone in rollback-journal
  // mode.
  remove_crashed_attempts(folder);
  const std::unique_ptr<FileGuard> snapshot = TRY(create_working_file(folder, kPartialPrefix));
  {
    sql::Connection copy = TRY(open_database(snapshot->path(), sql::Access::ReadWrite));
    TRY(copy_database(store, copy));
    auto mode = copy.prepare("PRAGMA journal_mode = DELETE");
    if (!mode || !mode->step_row()) return std::unexpected(AdmissionError::Unavailable);
    auto answer = mode->column_text(0);
    if (answer && journal_mode_answer != nullptr) *answer = journal_mode_answer(*answer);
    if (!answer || *answer != "delete") return std::unexpected(AdmissionError::Unavailable);
  }
  TRY(verify_snapshot(snapshot->path()));

  // 12: an identical earlier snapshot stands for this one, once it is
  // durable itself: it may be the unflushed work of a start that lost power.
  const auto earlier = find_identical_snapshot(snapshot->path());
  if (!earlier) return std::unexpected(AdmissionError::Unavailable);
  if (*earlier) {
    if (!sync_file_at(**earlier) || !sync_folder(folder)) {
      return std::unexpected(AdmissionError::Unavailable);
    }
    return (*earlier)->string();
  }

  // 13: flushed, then named, then the name made durable, before the
  // migration may start.
  if (!observed(SnapshotEvent::Written, snapshot->path()) ||
      !sync_fd(snapshot->fd(), snapshot->path())) {
    return std::unexpected(AdmissionError::Unavailable);
  }
  snapshot->moved_to(TRY(name_snapshot(snapshot->path())));
  if (!sync_folder(folder)) {
    return std::unexpected(AdmissionError::Unavailable);
  }
  snapshot->keep();
  return snapshot->path().string();
}

}  // namespace

void set_snapshot_observer(SnapshotObserver next) noexcept {
  observer = next;
}

void set_snapshot_journal_mode_answer(JournalModeAnswer answer) noexcept {
  journal_mode_answer = answer;
}

std::expected<std::string, AdmissionError> Snapshot::create(std::string_view store_path) {
  if (store_path.find('\0') != std::string_view::npos) {
    return std::unexpected(AdmissionError::Unavailable);
  }
  return create_snapshot(store_path);
}

std::expected<void, AdmissionError> copy_database(sql::Connection& source,
                                                  sql::Connection& destination) {
  sqlite3_backup* backup = sqlite3_backup_init(destination.raw(), "main", source.raw(), "main");
  if (backup == nullptr) return std::unexpected(AdmissionError::Unavailable);
  int rc = SQLITE_OK;
  for (;;) {
    rc = sqlite3_backup_step(backup, kPagesPerStep);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_OK && rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
    std::this_thread::sleep_for(kStepPause);
  }
  const int finished = sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE || finished != SQLITE_OK) {
    return std::unexpected(AdmissionError::Unavailable);
  }
  return {};
}

std::expected<void, AdmissionError> check_copy_integrity(sql::Connection& db) {
  auto integrity = db.prepare("PRAGMA integrity_check");
  if (!integrity || !integrity->step_row()) return std::unexpected(AdmissionError::Rejected);
  const auto first = integrity->column_text(0);
  if (!first || *first != "ok") return std::unexpected(AdmissionError::Rejected);
  auto foreign = db.prepare("PRAGMA foreign_key_check");
  if (!foreign) return std::unexpected(AdmissionError::Rejected);
  const auto row = foreign->step();
  if (!row || *row) return std::unexpected(AdmissionError::Rejected);
  return {};
}

std::expected<std::optional<fs::path>, std::error_code> find_identical_snapshot(
    const fs::path& snapshot) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(snapshot, error);
  if (error) return std::unexpected(error);
  // A listing that fails part-way is as much a failure as one that cannot
  // begin: the earlier snapshot may lie in the part not read.
  for (fs::directory_iterator entries(snapshot.parent_path(), error);
       !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const fs::path& candidate = entries->path();
    if (candidate.filename() == snapshot.filename()) continue;
    const std::string name = candidate.filename().string();
    if (name.size() < kSnapshotPrefix.size() + kSnapshotSuffix.size() ||
        !name.starts_with(kSnapshotPrefix) || !name.ends_with(kSnapshotSuffix)) {
      continue;
    }
    // A link is never taken: the kept snapshot must be a file of its own,
    // not a name whose target can change or vanish.
    std::error_code skip;
    const fs::file_status status = fs::symlink_status(candidate, skip);
    if (skip || !fs::is_regular_file(status)) continue;
    const std::uintmax_t candidate_size = fs::file_size(candidate, skip);
    if (skip || candidate_size != size) continue;
    if (same_bytes(snapshot, candidate, error)) return candidate;
    if (error) return std::unexpected(error);
  }
  if (error) return std::unexpected(error);
  return std::nullopt;
}

}  // namespace kova::store
