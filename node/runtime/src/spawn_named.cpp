#include "kova/node_runtime/spawn_named.h"

#include <atomic>
#include <mutex>

namespace kova::node_runtime {
namespace {

std::atomic<bool> spawn_refusing{false};
std::mutex spawn_refused_mutex;
std::string spawn_refused_name;              // guarded by spawn_refused_mutex
std::vector<std::string> spawn_asked_names;  // guarded by spawn_refused_mutex

}  // namespace

bool thread_start_refused(std::string_view name) noexcept {
  if (!spawn_refusing.load(std::memory_order_acquire)) return false;
  std::lock_guard lock(spawn_refused_mutex);
  spawn_asked_names.emplace_back(name);
  return spawn_refused_name == name;
}

void refuse_thread_starts(std::optional<std::string> name) {
  std::lock_guard lock(spawn_refused_mutex);
  spawn_refused_name = name.value_or(std::string());
  if (name) spawn_asked_names.clear();
  spawn_refusing.store(name.has_value(), std::memory_order_release);
}

std::vector<std::string> thread_starts_asked() {
  std::lock_guard lock(spawn_refused_mutex);
  return spawn_asked_names;
}

}  // namespace kova::node_runtime
