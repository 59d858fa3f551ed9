// The video generation gateway: a job is submitted, polled every 10 s until
// it is finished (at most 720 s from the submit to the end of the
// download), and its MP4 file downloaded without the key.
//
//   auto gateway = RuvovVideosGateway::from_settings(key, base, std::nullopt);
//   auto clip = gateway->generate({.prompt = "море", .seconds = 5, .width = 1280, .height = 720});
//
// A call blocks the calling thread, sleeping between polls; never call it
// from inside an asynchronous task. One new job per 60 s per gateway.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kova/media/gateway/gateway.h"

namespace kova::json {
class JsonValue;
}

namespace kova::media::gateway {

struct VideoCommission {
  std::string_view prompt;
  std::uint32_t seconds = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct GeneratedVideo {
  std::string job_id;
  std::string source_url;
  std::string bytes;
};

inline constexpr std::size_t kMaxVideoBytes = 67'108'864;
inline constexpr std::chrono::seconds kJobDeadline{720};
inline constexpr std::chrono::seconds kPollInterval{10};

namespace poll {

struct Pending {
  friend bool operator==(const Pending&, const Pending&) = default;
};
struct Retry {
  friend bool operator==(const Retry&, const Retry&) = default;
};
struct Ready {
  std::string url;
  friend bool operator==(const Ready&, const Ready&) = default;
};
struct JobError {
  friend bool operator==(const JobError&, const JobError&) = default;
};
struct NotFound {
  friend bool operator==(const NotFound&, const NotFound&) = default;
};
using PollOutcome = std::variant<Pending, Retry, Ready, JobError, NotFound>;

// The submit reply's "video_id": 1 to 256 bytes of ASCII letters, digits,
// "-" and "_"; none otherwise.
[[nodiscard]] std::optional<std::string> job_id_from(const json::JsonValue& reply);

// The verdict on one poll reply: 404 NotFound; not JSON or not 2xx Retry;
// no object or an empty one Pending; a non-null "error" JobError; a job
// state ("internal_status" when present, else "status") of "completed"
// with a non-empty "url" Ready; else Pending.
[[nodiscard]] PollOutcome classify_poll(std::uint16_t status, std::string_view body);

}  // namespace poll

class VideosGateway {
 public:
  virtual ~VideosGateway() = default;
  [[nodiscard]] virtual std::expected<GeneratedVideo, GatewayError> generate(
      const VideoCommission& commission) const = 0;
};

class RuvovVideosGateway final : public VideosGateway {
 public:
  static constexpr std::string_view kDefaultModel = "ruvov-video-v2.0";
  static constexpr std::size_t kLane = 2;

  [[nodiscard]] static std::shared_ptr<RuvovVideosGateway> from_settings(
      const std::optional<std::string>& api_key, const std::optional<std::string>& base_url,
      const std::optional<std::string>& model, GatewayHooks hooks = GatewayHooks::system());

  [[nodiscard]] std::expected<GeneratedVideo, GatewayError> generate(
      const VideoCommission& commission) const override;

  [[nodiscard]] const std::string& base_url() const noexcept { return base_url_; }
  // base_url without a final "/v1".
  [[nodiscard]] const std::string& origin() const noexcept { return origin_; }

  struct Private;
  RuvovVideosGateway(Private, std::string base_url, std::string api_key, std::string model,
                     GatewayHooks hooks);

 private:
  using Instant = GatewayHooks::Instant;
  [[nodiscard]] std::optional<http::Client> client(std::chrono::milliseconds timeout) const;
  std::expected<std::string, GatewayError> submit(http::Runtime& runtime, const http::Client& api,
                                                  const VideoCommission& order) const;
  std::expected<std::string, GatewayError> wait_for_video(http::Runtime& runtime,
                                                          const http::Client& api,
                                                          const std::string& job_id,
                                                          Instant deadline,
                                                          std::chrono::nanoseconds interval) const;
  poll::PollOutcome poll_once(http::Runtime& runtime, const http::Client& api,
                              const std::string& job_id, std::chrono::nanoseconds remaining) const;
  std::expected<std::string, GatewayError> download(http::Runtime& runtime, const std::string& url,
                                                    std::chrono::nanoseconds remaining) const;

  std::string base_url_;
  std::string origin_;
  std::string api_key_;
  std::string model_;
  UrlGuard url_guard_;
  GatewayHooks hooks_;
  mutable http::RateLimiter limiter_;
};

}  // namespace kova::media::gateway
