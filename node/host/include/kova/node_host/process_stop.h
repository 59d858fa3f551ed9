// The way out of the node's process when it cannot go on at all (a domain
// module the registry refuses, a system clock that cannot be read): the
// reason on standard error, then abort.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace kova::node_host {

[[noreturn]] inline void stop_process(const char* why) noexcept {
  std::fprintf(stderr, "kova: %s\n", why);
  std::abort();
}

}  // namespace kova::node_host
