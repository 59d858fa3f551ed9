// A name server that does not answer: every look-up waits until the test
// lets the resolver go (then fails as a look-up that timed out does), as
// getaddrinfo does for a name server that never replies.
//
//   auto resolver = std::make_shared<SilentResolver>();
//   ... start something that looks a name up through it ...
//   EXPECT_TRUE(resolver->wait_asked(std::chrono::seconds(10)));
//   ... stop it; nothing of the stop may wait for the look-up ...
//   EXPECT_EQ(resolver->answered(), 0);
//   resolver->release();
#pragma once

#include <netdb.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "kova/http/web.h"

namespace kova::http::testing {

class SilentResolver final : public Resolver {
 public:
  std::expected<std::vector<IpAddress>, DnsError> lookup(std::string_view /*host*/,
                                                         std::uint16_t /*port*/) const override {
    std::unique_lock lock(mutex_);
    ++asked_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
    ++answered_;
    return std::unexpected(DnsError{DnsError::Kind::Lookup, EAI_AGAIN});
  }

  // Whether a look-up has begun within `limit`.
  bool wait_asked(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return asked_ > 0; });
  }
  // The look-ups that have returned so far.
  int answered() const {
    const std::lock_guard lock(mutex_);
    return answered_;
  }
  // Every look-up, waiting or to come, returns.
  void release() {
    const std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable int asked_ = 0;
  mutable int answered_ = 0;
  bool released_ = false;
};

}  // namespace kova::http::testing
