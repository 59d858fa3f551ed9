// The fixture of the daemon's end-to-end tests: the daemon core driven by the
// scripted test node (tests/node), unless a test starts another program.
#pragma once

#include <string>

#include "kova/daemon/testing/daemon_test.h"
#include "kova_test_paths.h"

namespace kova::daemon::testing {

inline const std::string kTestNodeDaemon = KOVA_TEST_NODE_DAEMON;

using DaemonTest = DaemonProgramTest<kTestNodeDaemon>;

}  // namespace kova::daemon::testing
