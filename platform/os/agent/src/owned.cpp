#include "kova/os/agent/owned.h"

#include <shared_mutex>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/contracts/code.h"

namespace kova::os::agent {

std::optional<std::chrono::system_clock::time_point> OwnedAgentConfig::retry_not_before() const {
  const std::lock_guard lock(retry_mutex_);
  return retry_not_before_;
}

void OwnedAgentConfig::set_retry_not_before(std::chrono::system_clock::time_point at) const {
  const std::lock_guard lock(retry_mutex_);
  retry_not_before_ = at;
}

void OwnedAgentConfig::raise_retry_not_before(std::chrono::system_clock::time_point at) const {
  const std::lock_guard lock(retry_mutex_);
  if (!retry_not_before_ || *retry_not_before_ < at) retry_not_before_ = at;
}

std::optional<std::chrono::milliseconds> OwnedAgentConfig::retry_wait(
    std::chrono::system_clock::time_point now) const {
  const std::lock_guard lock(retry_mutex_);
  if (!retry_not_before_) return std::nullopt;
  if (*retry_not_before_ <= now) {
    retry_not_before_.reset();
    return std::nullopt;
  }
  // Rounded up, so that the wait never ends before the instant.
  return std::chrono::ceil<std::chrono::milliseconds>(*retry_not_before_ - now);
}

namespace owned {
namespace {

struct Installed {
  std::shared_mutex lock;
  std::shared_ptr<const OwnedAgentConfig> config;  // guarded by lock
};

Installed& installed_state() {
  static Installed state;
  return state;
}

std::shared_ptr<OwnedAgentConfig> candidate(std::string_view endpoint, std::string_view model,
                                            const std::optional<std::string>& key) {
  if (!key || base::unicode::trim(*key).empty() || key->size() > kMaxKeyBytes) return nullptr;
  const contracts::coding::Policy policy{.endpoint = std::string(endpoint),
                                         .model = std::string(model),
                                         .steps = 32,
                                         .verify = std::nullopt,
                                         .resume = false,
                                         .atlas = std::nullopt};
  if (!policy.valid()) return nullptr;
  auto config = std::make_shared<OwnedAgentConfig>();
  std::string_view stored = endpoint;
  while (stored.ends_with('/')) stored.remove_suffix(1);
  config->endpoint = std::string(stored);
  config->model = std::string(model);
  config->key = *key;
  return config;
}

}  // namespace

void install(std::string_view endpoint, std::string_view model,
             const std::optional<std::string>& key) {
  std::shared_ptr<const OwnedAgentConfig> next = candidate(endpoint, model, key);
  Installed& state = installed_state();
  const std::unique_lock lock(state.lock);
  if (state.config && next && state.config->endpoint == next->endpoint &&
      state.config->model == next->model && state.config->key == next->key) {
    return;
  }
  state.config = std::move(next);
}

bool configured() {
  Installed& state = installed_state();
  const std::shared_lock lock(state.lock);
  return state.config != nullptr;
}

std::shared_ptr<const OwnedAgentConfig> installed() {
  Installed& state = installed_state();
  const std::shared_lock lock(state.lock);
  return state.config;
}

}  // namespace owned
}  // namespace kova::os::agent
