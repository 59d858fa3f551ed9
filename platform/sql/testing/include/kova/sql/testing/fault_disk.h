// A disk that fails on command: a VFS over SQLite's default one, made the
// default of the process, that counts the points where SQLite changes what
// a store leaves on the disk (each write, truncation and sync of the store
// file, its rollback journal and its WAL, and each removal of one of them)
// and, from a chosen point on, ends the process on the spot (as a power cut
// or a kill would, the point's change not made) or fails every such change
// with an I/O error (a disk that takes no writes).
//
//   fault_disk::install({.fault = fault_disk::Fault::Crash, .at = 7, .store = path});
//   (void)store::admission::open(path);   // killed at the 7th point
//
// A program made for tests reads its plan from the environment
// (install_from_environment): KOVA_TEST_DISK_FAULT is "crash:<n>", "fail:<n>"
// or "fail-while:<path>" (every point fails while a file is at <path>),
// KOVA_TEST_DISK_STORE the store file whose points count (every file when
// unset), KOVA_TEST_DISK_LOG a file each point is appended to as a line
// "<n> <write|truncate|sync|delete> <file name>".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kova::sql::testing::fault_disk {

enum class Fault : std::uint8_t { None, Crash, Fail };

struct Plan {
  Fault fault = Fault::None;
  // The first point the fault strikes at, counting from 1.
  std::uint64_t at = 1;
  // The store file whose points count, with its "-journal" and "-wal"; every
  // file SQLite opens when empty.
  std::string store;
  // While a file is at this path every point fails (`fault` and `at` unused).
  std::string fail_while;
  // Each point is appended here when set.
  std::string log;
};

// Makes the fault disk the default VFS (the first call) and sets its plan;
// the count starts again from 0. Connections opened before keep their VFS.
void install(Plan plan);

// The plan of the environment, installed when KOVA_TEST_DISK_FAULT or
// KOVA_TEST_DISK_LOG is set; false when neither is.
bool install_from_environment();

// The points counted since the last install.
[[nodiscard]] std::uint64_t points();

// One line of a plan's log.
struct Point {
  std::uint64_t at = 0;
  std::string operation;
  std::string file;
};

// The points a log holds, in order (none when it cannot be read).
[[nodiscard]] std::vector<Point> read_log(const std::string& log);

// The points a sweep strikes at: all of them with KOVA_FULL_FAULT_SWEEP set;
// otherwise the last of each run of one operation on one file (the points
// of a run before its last leave the same kind of file as it, short of
// their tail).
[[nodiscard]] std::vector<Point> points_to_strike(const std::vector<Point>& all);

}  // namespace kova::sql::testing::fault_disk
