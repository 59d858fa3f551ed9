#include "kova/base/random.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace kova::base {

bool try_fill_random(std::span<std::uint8_t> out) noexcept {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::fill(out.begin(), out.end(), std::uint8_t{0});
      return false;
    }
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

void fill_random(std::span<std::uint8_t> out) noexcept {
  if (try_fill_random(out)) return;
  std::fputs("kova: the system entropy source failed\n", stderr);
  std::abort();
}

}  // namespace kova::base
