// The first-run marker of a data folder, for every test and benchmark that
// starts the node on a folder of its own.
#pragma once

#include <filesystem>
#include <system_error>

#include "kova/testkit/files.h"

namespace kova::wire::testing {

// Marks `data_dir` as the data folder of a computer past its first run: the
// daemon opens on its home screen rather than the setup screen.
inline bool mark_past_first_run(const std::filesystem::path& data_dir) {
  std::error_code error;
  std::filesystem::create_directories(data_dir, error);
  return testkit::write_file(data_dir / "onboarding-permissions.done", "1\n");
}

}  // namespace kova::wire::testing
