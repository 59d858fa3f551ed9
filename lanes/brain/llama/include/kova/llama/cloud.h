// The cloud brain planner: answers the core's requests with the maker's
// chat-completions service instead of the local server. One planner serves
// one piece of work of at most 35 s, counted from its construction.
//
//   auto planner = CloudBrainPlanner::new_(provider_key, lane_flag);
//   if (!planner) return lane_failure();   // the error value is not looked at
//   auto completion = planner->complete(request);
//
// One call is one HTTPS POST raced against the cancellation flag (read
// every 25 ms) and the planner's deadline; the answer is checked strictly.
// After its first failed exchange the planner is spent: every later call
// returns that failure at once, without traffic. No user-agent header is
// sent; the key travels only in the Authorization header.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kova/core/brain.h"
#include "kova/http/http.h"
#include "kova/llama/loopback_http.h"
#include "kova/llama/server.h"

namespace kova::llama {

inline constexpr std::size_t kCloudBodyLimit = 65536;
inline constexpr std::chrono::seconds kCloudBudget{35};

// The built-in service endpoint: the service base (a build setting, path
// "/v1/ai") followed by "/chat/completions".
[[nodiscard]] std::string cloud_completions_endpoint();

// The request body: compact, keys sorted at every level; "model" is always
// "ruvov-3.0-flash" and the answer format a plain JSON object.
[[nodiscard]] std::string cloud_request_body(const core::BrainRequest& request);

// How one cloud exchange ended.
struct ExchangeOutcome {
  enum class Kind : std::uint8_t {
    Cancelled,
    DeadlineElapsed,
    TransportTimeout,
    TransportFailure,
    HttpStatus,
    BodyTooLarge,
    BodyUnreadable,
    Decoded,
  };
  Kind kind = Kind::TransportFailure;
  std::uint16_t status = 0;  // HttpStatus
  std::string body;          // Decoded: the whole answer body
};

// Reached only from tests: where the planner sends and which clock it reads.
struct CloudPlannerSeams {
  std::string endpoint;
  http::ClientTestSeams client;
  BrainClock clock = BrainClock::system();
};

class CloudBrainPlanner final : public core::BrainPlanner {
 public:
  // Unavailable when the key is empty, longer than 1024 bytes or holds a
  // control character (U+0000..U+001F, U+007F..U+009F), or when the client
  // cannot be built.
  [[nodiscard]] static std::expected<CloudBrainPlanner, BrainError> new_(std::string api_key,
                                                                         CancelFlag cancel);
  [[nodiscard]] static std::expected<CloudBrainPlanner, BrainError> new_with(
      std::string api_key, CancelFlag cancel, CloudPlannerSeams seams);

  CloudBrainPlanner(CloudBrainPlanner&&) noexcept;
  CloudBrainPlanner& operator=(CloudBrainPlanner&&) noexcept;
  ~CloudBrainPlanner() override;

  [[nodiscard]] std::expected<core::BrainCompletion, BrainError> complete(
      const core::BrainRequest& request) override;
  // complete, then, when the completion is {"answer": <string>} and nothing
  // else, that whole string to the sink once.
  [[nodiscard]] std::expected<core::BrainCompletion, BrainError> complete_streaming(
      const core::BrainRequest& request, core::BrainSink& on_delta) override;

  struct State;

 private:
  explicit CloudBrainPlanner(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Whether a provider key may be used: 1 to 1024 bytes of UTF-8 without a
// control character.
[[nodiscard]] bool usable_cloud_key(std::string_view key) noexcept;

}  // namespace kova::llama
