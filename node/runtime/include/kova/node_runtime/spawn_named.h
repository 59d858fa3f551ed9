// Starting a node thread under its name.
#pragma once

#include <pthread.h>

#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace kova::node_runtime {

// Starts `body` on a thread that carries `name`; the system's error when it
// gives no thread (what `body` holds is released then). The name is in place
// before this returns, except on macOS, where a thread can only name itself,
// and before `body` runs, so the threads it starts inherit it.
template <class Body>
std::expected<std::thread, std::error_code> spawn_named(std::string_view name, Body body) {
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
