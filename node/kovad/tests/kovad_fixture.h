// The fixture of kovad's end-to-end tests: the real daemon program on a
// temporary data folder.
#pragma once

#include <string>

#include "kova/daemon/testing/daemon_test.h"
#include "kova_test_paths.h"

namespace kova::daemon::testing {

inline const std::string kKovad = KOVAD;

using DaemonTest = DaemonProgramTest<kKovad>;

}  // namespace kova::daemon::testing
