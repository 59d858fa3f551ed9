// The folder of a benchmark run: one temporary folder for every store the
// run makes, removed when the program ends.
//
//   auto path = kova::bench::run_folder().file("store-10000");
#pragma once

#include <stdexcept>

#include "kova/testkit/temp_dir.h"

namespace kova::bench {

[[nodiscard]] inline const testkit::TempDir& run_folder() {
  static const testkit::TempDir made;
  if (made.path().empty()) throw std::runtime_error("mkdtemp");
  return made;
}

}  // namespace kova::bench
