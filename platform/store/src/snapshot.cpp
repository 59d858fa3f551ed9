#include "kova/store/snapshot.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <thread>
#include <vector>

#include "kova/base/random.h"
#include "kova/base/try.h"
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

// Removes a file (and the companions SQLite may leave beside it) unless kept.
class FileGuard {
 public:
  explicit FileGuard(fs::path path) : path_(std::move(path)) {}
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
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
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

// A new file named prefix + 6 random letters and digits + suffix, created
// exclusively and owner-only; a taken name is retried with new characters.
std::expected<fs::path, AdmissionError> create_snapshot_file(const fs::path& folder) {
  constexpr std::string_view kAlphabet =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::array<std::uint8_t, kRandomCharacters> random{};
    base::fill_random(random);
    std::string name(kSnapshotPrefix);
    for (const std::uint8_t byte : random) name += kAlphabet[byte % kAlphabet.size()];
    name += kSnapshotSuffix;
    const fs::path path = folder / name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) break;
  }
  return std::unexpected(AdmissionError::Unavailable);
}

std::expected<fs::path, AdmissionError> create_scratch_file() {
  std::error_code error;
  const fs::path folder = fs::temp_directory_path(error);
  if (error) return std::unexpected(AdmissionError::Unavailable);
  std::string pattern = (folder / "kova-snapshot-check-XXXXXX").string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return std::unexpected(AdmissionError::Unavailable);
  ::close(fd);
  return fs::path(pattern);
}

// fsync of a file or a folder opened read-only.
bool sync_path(const fs::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  return ::close(fd) == 0 && synced;
}

bool same_bytes(const fs::path& a, const fs::path& b, std::error_code& error) {
  std::ifstream first(a, std::ios::binary);
  std::ifstream second(b, std::ios::binary);
  if (!first || !second) {
    error = std::make_error_code(std::errc::io_error);
    return false;
  }
  std::vector<char> left(kCompareChunk);
  std::vector<char> right(kCompareChunk);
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
    if (second.gcount() != n || !std::equal(left.begin(), left.begin() + n, right.begin())) {
      return false;
    }
  }
  // The candidate must end where the new file ends.
  char extra = 0;
  second.read(&extra, 1);
  return second.gcount() == 0;
}

std::expected<std::string, AdmissionError> create_snapshot(std::string_view store_path) {
  // 1-2: the store, read-only.
  sql::Connection store = TRY(open_database(fs::path(store_path), sql::Access::ReadOnly));
  const std::uint32_t version = TRY(read_version(store));
  if (version > kLatestVersion) return std::unexpected(AdmissionError::NewerSchema);

  // 3: the folder of the file SQLite actually opened.
  const char* name = sqlite3_db_filename(store.raw(), "main");
  if (name == nullptr || *name == '\0') return std::unexpected(AdmissionError::Unavailable);
  const fs::path store_file = fs::absolute(fs::path(name));
  const fs::path folder = store_file.parent_path();
  if (folder.empty()) return std::unexpected(AdmissionError::Unavailable);

  // 4-6: the copy, standing alone in rollback-journal mode.
  FileGuard snapshot(TRY(create_snapshot_file(folder)));
  {
    sql::Connection copy = TRY(open_database(snapshot.path(), sql::Access::ReadWrite));
    TRY(copy_database(store, copy));
    auto mode = copy.prepare("PRAGMA journal_mode = DELETE");
    if (!mode || !mode->step_row()) return std::unexpected(AdmissionError::Unavailable);
  }

  // 7-10: proven through a scratch copy of the read-only snapshot.
  sql::Connection kept = TRY(open_database(snapshot.path(), sql::Access::ReadOnly));
  FileGuard scratch_file(TRY(create_scratch_file()));
  sql::Connection scratch = TRY(open_database(scratch_file.path(), sql::Access::ReadWrite));
  TRY(copy_database(kept, scratch));
  TRY(check_copy_integrity(scratch));
  const std::uint32_t copied = TRY(read_version(scratch));
  if (copied != TRY(read_version(kept))) return std::unexpected(AdmissionError::Rejected);

  // 11: from version 27 on, the copy must pass as a current store.
  if (copied >= 27) {
    if (!verify_current_store(scratch, copied) || !startup_quick_check(scratch) ||
        !startup_semantic_checks(scratch)) {
      return std::unexpected(AdmissionError::Rejected);
    }
  }

  // 12: an identical earlier snapshot stands for this one.
  const auto earlier = find_identical_snapshot(snapshot.path());
  if (!earlier) return std::unexpected(AdmissionError::Unavailable);
  if (*earlier) return (*earlier)->string();

  // 13: durable before the migration may start.
  if (!sync_path(snapshot.path(), O_RDONLY) || !sync_path(folder, O_RDONLY | O_DIRECTORY)) {
    return std::unexpected(AdmissionError::Unavailable);
  }
  snapshot.keep();
  return snapshot.path().string();
}

}  // namespace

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
  fs::directory_iterator entries(snapshot.parent_path(), error);
  if (error) return std::unexpected(error);
  for (const fs::directory_entry& entry : entries) {
    const fs::path& candidate = entry.path();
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
  return std::nullopt;
}

}  // namespace kova::store
