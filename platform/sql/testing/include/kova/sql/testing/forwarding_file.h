// The file of a test VFS that stands in front of the real one: every call
// goes on to the real VFS's file, which SQLite allocates in the same block
// right after the test's own file, unless the test's gate answers it first.
//
//   struct Gate : sql::testing::OpenGate {
//     static int write(sqlite3_file*) { return failing ? SQLITE_IOERR_WRITE : SQLITE_OK; }
//   };
//   // the VFS: szOsFile = sizeof(MyFile) + real->szOsFile, where MyFile
//   // begins with a ForwardingFile; its xOpen:
//   return forward_open<Gate>(real, name, file, sizeof(MyFile), flags, out_flags, 3);
#pragma once

#include <sqlite3.h>

#include <cstddef>

namespace kova::sql::testing {

// The head of the test's file; the test's own fields may follow it.
struct ForwardingFile {
  sqlite3_file base;
  sqlite3_file* real;
};

// A gate that lets everything through. A test's gate derives from it and
// hides the calls it answers: SQLITE_OK lets the call through, any other
// code is the call's answer.
struct OpenGate {
  static int read(sqlite3_file*) { return SQLITE_OK; }
  static int write(sqlite3_file*) { return SQLITE_OK; }
  static int truncate(sqlite3_file*) { return SQLITE_OK; }
  static int sync(sqlite3_file*) { return SQLITE_OK; }
};

template <class Gate>
struct Forwarding {
  static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<ForwardingFile*>(f)->real; }

  static int close(sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); }
  static int read(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
    if (const int rc = Gate::read(f); rc != SQLITE_OK) return rc;
    return real(f)->pMethods->xRead(real(f), out, amount, offset);
  }
  static int write(sqlite3_file* f, const void* in, int amount, sqlite3_int64 offset) {
    if (const int rc = Gate::write(f); rc != SQLITE_OK) return rc;
    return real(f)->pMethods->xWrite(real(f), in, amount, offset);
  }
  static int truncate(sqlite3_file* f, sqlite3_int64 size) {
    if (const int rc = Gate::truncate(f); rc != SQLITE_OK) return rc;
    return real(f)->pMethods->xTruncate(real(f), size);
  }
  static int sync(sqlite3_file* f, int flags) {
    if (const int rc = Gate::sync(f); rc != SQLITE_OK) return rc;
    return real(f)->pMethods->xSync(real(f), flags);
  }
  static int file_size(sqlite3_file* f, sqlite3_int64* size) {
    return real(f)->pMethods->xFileSize(real(f), size);
  }
  static int lock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
  static int unlock(sqlite3_file* f, int level) {
    return real(f)->pMethods->xUnlock(real(f), level);
  }
  static int check_reserved(sqlite3_file* f, int* out) {
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
  }
  static int file_control(sqlite3_file* f, int op, void* arg) {
    return real(f)->pMethods->xFileControl(real(f), op, arg);
  }
  static int sector_size(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
  static int device(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
  // The WAL index lives in shared memory, which SQLite changes in place:
  // no gate stands in front of it.
  static int shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
  }
  static int shm_lock(sqlite3_file* f, int offset, int n, int flags) {
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
  }
  static void shm_barrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
  static int shm_unmap(sqlite3_file* f, int delete_flag) {
    return real(f)->pMethods->xShmUnmap(real(f), delete_flag);
  }
  // Memory-mapped reads are turned down, so every read goes through xRead.
  static int fetch(sqlite3_file*, sqlite3_int64, int, void** out) {
    *out = nullptr;
    return SQLITE_OK;
  }
  static int unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
    return real(f)->pMethods->xUnfetch(real(f), offset, page);
  }

  // Version 1: no shared memory (so no WAL) and no memory mapping.
  static constexpr sqlite3_io_methods kVersion1 = {
      1,       close,   read,           write,        truncate,    sync,   file_size,
      lock,    unlock,  check_reserved, file_control, sector_size, device, nullptr,
      nullptr, nullptr, nullptr,        nullptr,      nullptr,
  };
  // Version 3: the WAL's shared memory too; mapped reads still turned down.
  static constexpr sqlite3_io_methods kVersion3 = {
      3,        close,       read,           write,        truncate,    sync,   file_size,
      lock,     unlock,      check_reserved, file_control, sector_size, device, shm_map,
      shm_lock, shm_barrier, shm_unmap,      fetch,        unfetch,
  };
};

// The xOpen of a test VFS whose files are `file_bytes` long and begin with
// a ForwardingFile: opens the real file after them, and answers through
// Forwarding<Gate> with methods of `version` (1 or 3) once it is open.
template <class Gate>
int forward_open(sqlite3_vfs* real_vfs, sqlite3_filename name, sqlite3_file* file,
                 std::size_t file_bytes, int flags, int* out_flags, int version) {
  auto* forwarding = reinterpret_cast<ForwardingFile*>(file);
  forwarding->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + file_bytes);
  const int rc = real_vfs->xOpen(real_vfs, name, forwarding->real, flags, out_flags);
  const sqlite3_io_methods* methods =
      version == 1 ? &Forwarding<Gate>::kVersion1 : &Forwarding<Gate>::kVersion3;
  forwarding->base.pMethods = forwarding->real->pMethods != nullptr ? methods : nullptr;
  return rc;
}

}  // namespace kova::sql::testing
