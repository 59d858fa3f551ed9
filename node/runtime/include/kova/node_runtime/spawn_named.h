// Starting a node thread under its name.
#pragma once

#include <pthread.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace kova::node_runtime {

// Whether starts of threads named `name` are refused (tests make a start
// fail through refuse_thread_starts).
[[nodiscard]] bool thread_start_refused(std::string_view name) noexcept;
// Tests only: from now on every start of a thread named `name` fails as a
// system out of threads would (none: every start is let through again).
void refuse_thread_starts(std::optional<std::string> name);
// Tests only: the names of the thread starts asked for, in their order,
// since refuse_thread_starts last set a name to refuse.
[[nodiscard]] std::vector<std::string> thread_starts_asked();

// Starts `body` on a thread that carries `name`; the system's error when it
// gives no thread (what `body` holds is released then). The name is in place
// before this returns, except on macOS, where a thread can only name itself,
// and before `body` runs, so the threads it starts inherit it.
template <class Body>
std::expected<std::thread, std::error_code> spawn_named(std::string_view name, Body body) {
  if (thread_start_refused(name)) {
    return std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
  }
  try {
#if defined(__APPLE__)
    return std::thread([name = std::string(name), body = std::move(body)]() mutable {
      (void)::pthread_setname_np(name.c_str());
      body();
    });
#else
    // Linux keeps 15 bytes of a thread's name.
    const std::string shown(name.substr(0, 15));
    std::thread thread([shown, body = std::move(body)]() mutable {
      (void)::pthread_setname_np(::pthread_self(), shown.c_str());
      body();
    });
    (void)::pthread_setname_np(thread.native_handle(), shown.c_str());
    return thread;
#endif
  } catch (const std::system_error& error) {
    return std::unexpected(error.code());
  }
}

}  // namespace kova::node_runtime
