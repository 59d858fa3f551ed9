// A new store for a test that needs one to start from.
//
//   SqliteStore store = *store::testing::open_new_store(dir.file("kova.sqlite3"));
//
// A first admission runs every migration and costs a sanitized test process
// about a third of a second; reopening a current store costs a tenth of
// that. So the process admits one new store once and each call copies its
// file to `path`, gives the copy a device identity of its own (the only row
// in which two new stores differ) and admits the copy as the daemon admits
// its store on every start after the first, with the full start-up checks.
// Tests of the first admission itself call admission::open.
#pragma once

#include <expected>
#include <string>

#include "kova/store/admission.h"
#include "kova/store/sqlite_store.h"

namespace kova::store::testing {

// For a `path` that does not exist yet: the store there, as above; when no
// copy can be made, admission::open(path) itself. For an existing `path`,
// admission::open(path).
[[nodiscard]] std::expected<SqliteStore, AdmissionError> open_new_store(const std::string& path);

}  // namespace kova::store::testing
