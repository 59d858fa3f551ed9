#include "kova/node_runtime/join.h"

#include <chrono>
#include <memory>
#include <system_error>
#include <utility>

#include "kova/node_runtime/channel.h"

namespace kova::node_runtime {

void join_with_timeout(std::optional<std::thread> thread, std::uint64_t seconds,
                       std::uint32_t nanoseconds) {
  if (!thread || !thread->joinable()) return;
  auto shared = std::make_shared<std::thread>(std::move(*thread));
  auto [done, joined] = make_channel<bool>(1);
  try {
    std::thread joiner([shared, done = std::move(done)]() mutable {
      shared->join();
      (void)done.try_send(true);
    });
    joiner.detach();
  } catch (const std::system_error&) {
    // No joiner: the thread is left to end on its own.
    shared->detach();
    return;
  }
  const auto limit = std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds);
  (void)joined.recv_until(std::chrono::steady_clock::now() + limit);
}

}  // namespace kova::node_runtime
