// The built-in coding agent's configuration: the chat-completions service
// address, model and key that the brain settings install, held process-wide.
//
//   agent::owned::install("https://api.example/v1/", "ruvov-2.5-flash", key);
//   if (!agent::owned::configured()) return execution_failed;
//   std::shared_ptr<const OwnedAgentConfig> config = agent::owned::installed();
//   ... if (agent::owned::installed() != config) stop();   // identity, not content
//
// A run keeps the object that was installed when it started and ends once
// another object is installed; installing the same endpoint, model and key
// again keeps the installed object, so running runs carry on.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kova::os::agent {

struct OwnedAgentConfig {
  std::string endpoint;  // every trailing "/" removed
  std::string model;
  std::string key;

  // The earliest time at which any run may send its next request (after an
  // answer with status 429); shared by every run of this configuration.
  [[nodiscard]] std::optional<std::chrono::system_clock::time_point> retry_not_before() const;
  void set_retry_not_before(std::chrono::system_clock::time_point at) const;
  // Moves the instant to `at` unless it is already later.
  void raise_retry_not_before(std::chrono::system_clock::time_point at) const;
  // How long a run must still wait at `now`; an instant already passed is
  // cleared and gives none.
  [[nodiscard]] std::optional<std::chrono::milliseconds> retry_wait(
      std::chrono::system_clock::time_point now) const;

 private:
  mutable std::mutex retry_mutex_;
  mutable std::optional<std::chrono::system_clock::time_point> retry_not_before_;
};

namespace owned {

inline constexpr std::size_t kMaxKeyBytes = 2048;

// Installs a configuration when a key is given, is not blank, has at most
// 2048 bytes and the endpoint and model make a valid agent policy (32 steps,
// no verify command, no atlas); otherwise clears it.
void install(std::string_view endpoint, std::string_view model,
             const std::optional<std::string>& key);

// Whether a configuration is installed.
[[nodiscard]] bool configured();

// The installed object, or none.
[[nodiscard]] std::shared_ptr<const OwnedAgentConfig> installed();

}  // namespace owned
}  // namespace kova::os::agent
