#include "sql_test_support.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <mutex>

#include "kova/sql/testing/forwarding_file.h"

namespace kova::sql::testing {

namespace {

Faults g_faults;
sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_faulty{};
const std::string g_name(kFaultyVfs);

// Reads, writes and syncs fail while the test asks.
struct Gate : OpenGate {
  static int read(sqlite3_file*) { return g_faults.reads ? SQLITE_IOERR_READ : SQLITE_OK; }
  static int write(sqlite3_file*) { return g_faults.writes ? SQLITE_IOERR_WRITE : SQLITE_OK; }
  static int truncate(sqlite3_file*) { return g_faults.writes ? SQLITE_IOERR_TRUNCATE : SQLITE_OK; }
  static int sync(sqlite3_file*) { return g_faults.syncs ? SQLITE_IOERR_FSYNC : SQLITE_OK; }
};

// Version 1 methods only: no shared memory (so no WAL) and no memory
// mapping, so every read and write passes through here.
int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  return forward_open<Gate>(g_real, name, file, sizeof(ForwardingFile), flags, out_flags, 1);
}

}  // namespace

Faults& faulty_vfs() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_real = sqlite3_vfs_find(nullptr);
    g_faulty = *g_real;
    g_faulty.pNext = nullptr;
    g_faulty.zName = g_name.c_str();
    g_faulty.szOsFile = static_cast<int>(sizeof(ForwardingFile)) + g_real->szOsFile;
    g_faulty.xOpen = x_open;
    sqlite3_vfs_register(&g_faulty, 0);
  });
  return g_faults;
}

}  // namespace kova::sql::testing
