// The reader of a connected social account for the node's context captures:
// a publication's counters as a metrics snapshot ("socialStatistics") or
// its newest comments ("socialComments"), read through the platform's API
// with the account's saved connection.
//
//   SocialReadProvider social(store, keychain, workflows::capture::system_clock());
//   WorkflowObservationProvider provider(&social, &native);
//
// Only a grant for a social source, read for a summary and kept on this
// computer, is served; anything else is "denied" before the keychain is
// touched. The connection must be the one the source names, before and
// after the reading ("denied" otherwise: the account was disconnected or
// reconnected meanwhile). A platform failure is "unavailable"; a payload
// over the capture's budget or over 65536 bytes is "too_large". Readings
// block the calling thread.
#pragma once

#include "kova/integrations/social.h"
#include "kova/store/sqlite_store.h"
#include "kova/workflows/capture.h"

namespace kova::os {
class Keychain;
}

namespace kova::node_host {

inline constexpr std::size_t kSocialPayloadCap = 65536;

class SocialReadProvider final : public workflows::capture::ObservationPort {
 public:
  // `keychain` must outlive the provider.
  SocialReadProvider(store::SqliteStore store, os::Keychain& keychain,
                     workflows::capture::Clock clock,
                     integrations::social::Endpoints endpoints = {})
      : store_(std::move(store)),
        keychain_(keychain),
        clock_(std::move(clock)),
        endpoints_(std::move(endpoints)) {}

  [[nodiscard]] std::expected<workflows::capture::Captured, workflows::capture::RefusalReason>
  capture(const workflows::capture::CaptureRequest& request,
          const contracts::context::ObservationSource& source, std::uint32_t byte_budget) override;

 private:
  store::SqliteStore store_;
  os::Keychain& keychain_;
  workflows::capture::Clock clock_;
  integrations::social::Endpoints endpoints_;
};

}  // namespace kova::node_host
