#include "kova/store/admission.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "kova/base/try.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/store/integrity.h"
#include "kova/store/migration.h"
#include "kova/store/snapshot.h"

namespace kova::store {
namespace {

using sql::mapped;
using sql::Statement;

sql::OpenOptions uri_options(sql::Access access) {
  sql::OpenOptions options;
  options.access = access;
  options.uri = true;
  return options;
}

enum class PathState { Missing, Present, Unreadable };

// Only a path that does not exist makes a new store. Any other failure to
// look at it (no permission, I/O error, a loop of links) may hide an existing
// store, which must never be migrated without its snapshot.
PathState path_state(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) return PathState::Present;
  if (errno == ENOENT || errno == ENOTDIR) return PathState::Missing;
  return PathState::Unreadable;
}

std::expected<std::int64_t, StoreFailure> single_int(sql::Connection& db, std::string_view query) {
  Statement statement = TRY(mapped(db.prepare(query)));
  TRY(mapped(statement.step_row()));
  return mapped(statement.column_int64(0));
}

std::expected<std::string, StoreFailure> single_text(sql::Connection& db, std::string_view query) {
  Statement statement = TRY(mapped(db.prepare(query)));
  TRY(mapped(statement.step_row()));
  return mapped(statement.column_text(0));
}

bool is_wal(std::string_view answer) {
  constexpr std::string_view kWal = "wal";
  if (answer.size() != kWal.size()) return false;
  for (std::size_t i = 0; i < answer.size(); ++i) {
    char c = answer[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kWal[i]) return false;
  }
  return true;
}

// Whether the file begins as every SQLite database does. Only such a file
// is ever written to before it is judged.
bool has_sqlite_header(const std::string& path) {
  constexpr std::string_view kHeader("SQLite format 3\0", 16);
  std::FILE* file = std::fopen(path.c_str(), "rbe");
  if (file == nullptr) return false;
  std::array<char, 16> head{};
  const bool read = std::fread(head.data(), 1, head.size(), file) == head.size();
  std::fclose(file);
  return read && std::string_view(head.data(), head.size()) == kHeader;
}

// A store in rollback-journal mode whose writer died inside a transaction
// keeps a hot journal beside it, which a read-only connection cannot play
// back (SQLITE_READONLY_ROLLBACK). The caller owns the data folder, so no
// writer of it is left: the first read of a read-write connection plays the
// journal back, as any SQLite writer would, and the store is judged after.
// A file or folder that takes no writes is not touched and stays refused.
std::expected<void, AdmissionError> roll_back_hot_journal(const std::string& path) {
  if (!has_sqlite_header(path)) return std::unexpected(AdmissionError::Rejected);
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (::access(path.c_str(), W_OK) != 0 ||
      ::access(folder.empty() ? "." : folder.c_str(), W_OK) != 0) {
    return std::unexpected(AdmissionError::Unavailable);
  }
  auto opened = sql::Connection::open(path, uri_options(sql::Access::ReadWrite));
  if (!opened) return std::unexpected(AdmissionError::Unavailable);
  if (!opened->set_busy_timeout(std::chrono::milliseconds(5000))) {
    return std::unexpected(AdmissionError::Unavailable);
  }
  auto read = opened->prepare("SELECT count(*) FROM sqlite_schema");
  if (!read) return std::unexpected(AdmissionError::Unavailable);
  if (auto stepped = read->step_row(); !stepped) {
    const int primary = stepped.error().primary_code();
    return std::unexpected(primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT
                               ? AdmissionError::Rejected
                               : AdmissionError::Unavailable);
  }
  return {};
}

// Why the read-only version read failed: the admission error it gives, and
// SQLite's code where SQLite reported one.
struct VersionFailure {
  AdmissionError error = AdmissionError::Rejected;
  int code = 0;
};

// The store's version, read through a read-only connection.
std::expected<std::int64_t, VersionFailure> read_version(const std::string& path) {
  auto opened = sql::Connection::open(path, uri_options(sql::Access::ReadOnly));
  if (!opened || !opened->set_busy_timeout(std::chrono::milliseconds(5000))) {
    return std::unexpected(VersionFailure{.error = AdmissionError::Unavailable});
  }
  auto read = opened->prepare("PRAGMA user_version");
  if (!read) return std::unexpected(VersionFailure{.code = read.error().code});
  if (auto stepped = read->step_row(); !stepped) {
    return std::unexpected(VersionFailure{.code = stepped.error().code});
  }
  auto version = read->column_int64(0);
  if (!version) return std::unexpected(VersionFailure{});
  return *version;
}

// The store's version; a hot journal beside it is rolled back first.
std::expected<std::int64_t, AdmissionError> probe_version(const std::string& path) {
  auto version = read_version(path);
  if (!version && version.error().code == SQLITE_READONLY_ROLLBACK) {
    TRY(roll_back_hot_journal(path));
    version = read_version(path);
  }
  if (!version) return std::unexpected(version.error().error);
  return *version;
}

// The read-only look at an existing file: its version, and whether a
// migration will change it (then it is copied aside first).
std::expected<void, AdmissionError> probe(const std::string& path) {
  const std::int64_t version = TRY(probe_version(path));
  if (!std::in_range<std::uint32_t>(version)) return std::unexpected(AdmissionError::Rejected);
  if (version > kLatestVersion) return std::unexpected(AdmissionError::NewerSchema);
  // A current store is not migrated, so it needs no snapshot: its schema is
  // read (and a broken one refused) by the connection that admits it.
  if (version == kLatestVersion) return {};
  auto opened = sql::Connection::open(path, uri_options(sql::Access::ReadOnly));
  if (!opened) return std::unexpected(AdmissionError::Unavailable);
  sql::Connection db = std::move(*opened);
  if (!db.set_busy_timeout(std::chrono::milliseconds(5000))) {
    return std::unexpected(AdmissionError::Unavailable);
  }
  const auto tables = single_int(db, "SELECT count(*) FROM sqlite_schema WHERE type = 'table'");
  if (!tables || !std::in_range<std::uint32_t>(*tables)) {
    return std::unexpected(AdmissionError::Rejected);
  }
  if (*tables != 0) TRY(Snapshot::create(path));
  return {};
}

}  // namespace

std::expected<void, StoreFailure> configure_connection(sql::Connection& db) {
  TRY(mapped(db.execute_batch("PRAGMA foreign_keys = ON;")));
  if (TRY(single_int(db, "PRAGMA foreign_keys")) != 1) {
    return std::unexpected(StoreFailure::Unavailable);
  }
  const std::string file =
      TRY(single_text(db, "SELECT file FROM pragma_database_list WHERE name = 'main'"));
  if (!file.empty() && !is_wal(TRY(single_text(db, "PRAGMA journal_mode = WAL")))) {
    return std::unexpected(StoreFailure::Unavailable);
  }
  TRY(mapped(db.execute_batch("PRAGMA synchronous = FULL;")));
  if (TRY(single_int(db, "PRAGMA synchronous")) != 2) {
    return std::unexpected(StoreFailure::Unavailable);
  }
  return {};
}

std::expected<SqliteStore, StoreFailure> admit_connection(sql::Connection connection) {
  TRY(mapped(connection.set_busy_timeout(std::chrono::milliseconds(2000))));
  TRY(configure_connection(connection));
  TRY(run_migrations_then_check(connection, &startup_checks_beside));
  return SqliteStore(std::move(connection));
}

namespace admission {

std::expected<SqliteStore, AdmissionError> open(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) {
    return std::unexpected(AdmissionError::Unavailable);
  }
  const std::string file(path);
  // The digests of the catalogue, taken beside the opening rather than
  // after it, when the store is checked against them (with one processor
  // the check takes them itself: a thread would only take turns).
  std::jthread digests;
  try {
    if (!on_one_processor()) digests = std::jthread(&take_catalogue_digests);
  } catch (const std::system_error&) {
    // The check takes them itself.
  }
  switch (path_state(file)) {
    case PathState::Unreadable:
      return std::unexpected(AdmissionError::Unavailable);
    case PathState::Present:
      // A store that takes no writes would open read-only and fail at its
      // first write; it is not opened at all.
      if (::access(file.c_str(), W_OK) != 0) return std::unexpected(AdmissionError::Unavailable);
      TRY(probe(file));
      break;
    case PathState::Missing:
      break;
  }
  auto opened = sql::Connection::open(file, uri_options(sql::Access::ReadWriteCreate));
  if (!opened) return std::unexpected(AdmissionError::Unavailable);
  if (sqlite3_db_readonly(opened->raw(), "main") != 0) {
    return std::unexpected(AdmissionError::Unavailable);
  }
  auto store = admit_connection(std::move(*opened));
  if (!store) {
    return std::unexpected(store.error() == StoreFailure::Unavailable ? AdmissionError::Unavailable
                                                                      : AdmissionError::Rejected);
  }
  return std::move(*store);
}

}  // namespace admission
}  // namespace kova::store
