// Test helpers that look at processes this test started or inherited.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>

#include <csignal>

namespace kova::testkit {

// Sends SIGTERM to `pid`, a child of this process (a subreaper's orphan
// counts), waits for it and says whether that SIGTERM is what ended it: a
// SIGKILL sent to it earlier would have been taken first.
//
//   EXPECT_TRUE(testkit::ended_by_terminate(left));
inline bool ended_by_terminate(pid_t pid) {
  if (::kill(pid, SIGTERM) != 0) return false;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
}

}  // namespace kova::testkit
