/*
 * Fills buffers from the kernel's random source, either reporting failure or ending the process
 * when it fails. An empty span succeeds without a system call.
 */
#include "kova/base/random.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kova::base {

bool try_fill_random(std::span<std::uint8_t> out) noexcept {
  std::size_t filled = 0;
  while (filled < out.size()) {
    // getrandom fills a request of up to 256 bytes whole.
    const std::size_t wanted = std::min<std::size_t>(out.size() - filled, 256);
    const ssize_t got = getrandom(out.data() + filled, wanted, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Clears the bytes already drawn, so a failed call leaves no half-random buffer.
      std::fill(out.begin(), out.end(), std::uint8_t{0});
      return false;
    }
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

void fill_random(std::span<std::uint8_t> out) noexcept {
  if (try_fill_random(out)) return;
  // Copied at once, since later library calls may overwrite the errno left by getrandom.
  const int error = errno;
  std::fprintf(stderr, "kova: the system entropy source failed: %s\n", std::strerror(error));
  std::abort();
}

}  // namespace kova::base
