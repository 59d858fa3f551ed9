// A DevTools endpoint on 127.0.0.1 for the browser module's tests: the HTTP
// listing "/json/list" and WebSocket page connections on one port, with
// scripted replies per command method, and the fake browser program that
// publishes its port. Nothing here reaches past loopback.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kova/json/value.h"

namespace fake_devtools {

class FakeDevTools {
 public:
  // The frames a command is answered with (raw WebSocket frames; empty: no
  // answer at all).
  using Handler = std::function<std::vector<std::string>(std::uint64_t id,
                                                         const kova::json::JsonValue& params)>;

  FakeDevTools();
  FakeDevTools(const FakeDevTools&) = delete;
  FakeDevTools& operator=(const FakeDevTools&) = delete;
  ~FakeDevTools();

  [[nodiscard]] std::uint16_t port() const noexcept { return port_; }
  // "ws://127.0.0.1:<port>/devtools/page/<id>"
  [[nodiscard]] std::string page_url(std::string_view id) const;

  // The body of "/json/list"; by default one page target "T1" titled
  // "Пример" at "about:blank".
  void set_listing(std::string body);
  // The method's replies; a method without a handler answers {"result":{}}.
  void on(const std::string& method, Handler handler);
  // The commands received, in order, as sent.
  [[nodiscard]] std::vector<kova::json::JsonValue> commands() const;
  [[nodiscard]] std::size_t count(std::string_view method) const;
  [[nodiscard]] int upgrades() const noexcept { return upgrades_.load(); }

  // The Sec-WebSocket-Accept value of a client's key.
  [[nodiscard]] static std::string accept_for(std::string_view key);
  // An unmasked server frame.
  [[nodiscard]] static std::string frame(std::uint8_t opcode, std::string_view payload,
                                         bool fin = true);
  // The text frame of {"id": id, "result": result}.
  [[nodiscard]] static std::string result(std::uint64_t id, std::string_view result_json);

 private:
  void accept_loop();
  void serve(int fd);
  void serve_websocket(int fd, std::string pending);

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> upgrades_{0};
  mutable std::mutex mutex_;
  std::string listing_;
  std::map<std::string, Handler, std::less<>> handlers_;
  std::vector<kova::json::JsonValue> commands_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

// Writes an executable shell script at `path` that stands for the browser:
// it records its arguments in "<log>/args", its environment in "<log>/env"
// and its process id in "<log>/pid", then runs `body` with $dir set to its
// profile folder and $log to `log`.
void write_fake_browser(const std::filesystem::path& path, const std::filesystem::path& log,
                        std::string_view body);

}  // namespace fake_devtools
