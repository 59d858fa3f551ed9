// The folders of a benchmark run, all the test kit's temporary folders: one
// for every store the run makes, removed when the program ends, and fresh
// ones of their own (a copy of a seeded store for one run), removed when
// they go.
//
//   auto path = kova::bench::run_folder().file("store-10000");
//   const auto copy = kova::bench::fresh_folder();  // copy->path()
#pragma once

#include <memory>
#include <stdexcept>

#include "kova/testkit/temp_dir.h"

namespace kova::bench {

[[nodiscard]] inline const testkit::TempDir& run_folder() {
  static const testkit::TempDir made;
  if (made.path().empty()) throw std::runtime_error("mkdtemp");
  return made;
}

using Folder = std::unique_ptr<testkit::TempDir>;

// Throws when no folder can be made.
[[nodiscard]] inline Folder fresh_folder() {
  auto made = std::make_unique<testkit::TempDir>();
  if (made->path().empty()) throw std::runtime_error("mkdtemp");
  return made;
}

}  // namespace kova::bench
