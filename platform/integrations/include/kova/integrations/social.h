// The social platform clients: the YouTube Data API v3, the Telegram Bot
// API and the VK API (version "5.199"), reached with the token of a
// connected account.
//
//   auto credential = social::Credential::try_new(token);
//   auto id = social::execute(effect, *credential);          // text actions
//   auto id = social::media::publish_media(effect, *credential, bytes);
//   auto page = social::comments::comments(account, "dQw4w9", *credential);
//   if (!id && id.error() == social::SocialError::Uncertain) ...  // may have acted
//
// Every operation blocks its thread: each exchange runs on a runtime of its
// own (`http::run_blocking`) with a fresh bounded client. Nothing is retried,
// logged or kept between calls. The token travels only where its platform
// expects it: the YouTube "authorization" header, the Telegram path, the VK
// "access_token" form field; no error value carries it.
//
// A write that fails says whether the platform may have acted: NotDelivered
// only when the request provably never reached it (no client, no
// connection), Uncertain for every other failure after sending. Reads never
// answer Uncertain.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kova/contracts/social.h"
#include "kova/http/http.h"
#include "kova/json/value.h"
#include "kova/url/form.h"
#include "kova/url/url.h"

namespace kova::integrations::social {

// The client's failure kinds; the codes are stable and callers test them.
// The social lane calls the same kinds Denied (Rejected), Unavailable
// (NotDelivered) and Indeterminate (Uncertain); see the aliases below. Not to
// be confused with the contracts' validation error of the same name.
enum class SocialError : std::uint8_t {
  Unsupported = 0,   // the platform or action has no API path here
  Rejected = 1,      // the platform refused, or the item is not the account's
  NotDelivered = 2,  // certainly took no effect (no client, no connection, a failed read)
  Uncertain = 3,     // a write that may or may not have taken effect
  TooLarge = 4,      // a size limit was passed
  Invalid = 5,       // malformed input or answer
};

inline constexpr SocialError kDenied = SocialError::Rejected;
inline constexpr SocialError kUnavailable = SocialError::NotDelivered;
inline constexpr SocialError kIndeterminate = SocialError::Uncertain;

// "unsupported", "rejected", "notDelivered", "uncertain", "tooLarge", "invalid".
[[nodiscard]] std::string_view code_text(SocialError error) noexcept;

// Where the three services live. The defaults are the public endpoints;
// tests point them at loopback and add their seams.
struct Endpoints {
  std::string youtube = "https://www.googleapis.com";
  std::string telegram = "https://api.telegram.org";
  std::string vk = "https://api.vk.com";
  // The hosts (or their sub-domains) a VK upload address may name.
  std::vector<std::string> vk_upload_domains{"vk.com", "vk.ru", "userapi.com", "vkuservideo.net"};
  http::ClientTestSeams seams{};
};

// The token of a connected account: 1 to 4096 bytes, no white space, no
// control character; kept unchanged. It has no text form of its own.
class Credential {
 public:
  [[nodiscard]] static std::expected<Credential, SocialError> try_new(std::string token);
  [[nodiscard]] const std::string& token() const noexcept { return token_; }

 private:
  explicit Credential(std::string token) : token_(std::move(token)) {}
  std::string token_;
};

inline constexpr std::size_t kMaxTokenBytes = 4096;
inline constexpr std::size_t kMaxAnswerBytes = 65536;
inline constexpr std::string_view kVkVersion = "5.199";
inline constexpr std::string_view kUserAgent = "Kova/0.1 (social)";

enum class BodyKind : std::uint8_t { Form, Json };

// One request of a social exchange; made only by the two builders.
class SocialRequest {
 public:
  [[nodiscard]] const url::Url& url() const noexcept { return url_; }
  [[nodiscard]] const std::optional<std::string>& body() const noexcept { return body_; }
  [[nodiscard]] BodyKind body_kind() const noexcept { return kind_; }
  [[nodiscard]] bool bearer() const noexcept { return bearer_; }

 private:
  friend std::expected<SocialRequest, SocialError> form_request(std::string_view, url::FormPairs);
  friend std::expected<SocialRequest, SocialError> json_request(std::string_view, json::JsonValue,
                                                                bool);
  friend std::expected<SocialRequest, SocialError> get_request(std::string_view, bool);
  SocialRequest(url::Url url, std::optional<std::string> body, BodyKind kind, bool bearer)
      : url_(std::move(url)), body_(std::move(body)), kind_(kind), bearer_(bearer) {}
  url::Url url_;
  std::optional<std::string> body_;
  BodyKind kind_;
  bool bearer_;
};

// A form-encoded POST body of the pairs in order; bearer off.
[[nodiscard]] std::expected<SocialRequest, SocialError> form_request(std::string_view url,
                                                                     url::FormPairs pairs);
// A JSON POST body, compact, keys in ascending byte order.
[[nodiscard]] std::expected<SocialRequest, SocialError> json_request(std::string_view url,
                                                                     json::JsonValue body,
                                                                     bool bearer);
// A GET without body.
[[nodiscard]] std::expected<SocialRequest, SocialError> get_request(std::string_view url,
                                                                    bool bearer);

// Sends one request with a fresh client and reads its JSON answer (at most
// 65536 bytes); `write` says whether the request changes something.
[[nodiscard]] std::expected<json::JsonValue, SocialError> social_exchange(
    http::Runtime& runtime, const SocialRequest& request, std::string_view token, bool write,
    const Endpoints& endpoints);

// Passes when the token's own channels ("/youtube/v3/channels?part=id&mine=true")
// include the account id; Rejected otherwise.
[[nodiscard]] std::expected<void, SocialError> youtube_channel_check(
    const contracts::social::Account& account, const Credential& credential,
    const Endpoints& endpoints = {});

// Carries out a text action (publish, update, reply, moderate) and returns
// the provider identifier of the item.
[[nodiscard]] std::expected<std::string, SocialError> execute(
    const contracts::social::Effect& effect, const Credential& credential,
    const Endpoints& endpoints = {});

// The provider identifier a platform's answer names for the effect:
// Uncertain or Rejected when it names none. Pure.
[[nodiscard]] std::expected<std::string, SocialError> acknowledgement(
    const contracts::social::Effect& effect, const json::JsonValue& answer);

// The counters of a publication after proving it is the account's:
// YouTube views, likes, comments; VK views, likes, comments, shares;
// Telegram subscribers (resource "channel").
[[nodiscard]] std::expected<std::vector<contracts::social::MetricValue>, SocialError> counters(
    const contracts::social::Account& account, std::string_view resource,
    const Credential& credential, const Endpoints& endpoints = {});

// The readers of the counter answers, apart from their exchange.
[[nodiscard]] std::expected<std::vector<contracts::social::MetricValue>, SocialError>
read_youtube_counters(const contracts::social::Account& account, std::string_view resource,
                      const json::JsonValue& answer);
[[nodiscard]] std::expected<std::vector<contracts::social::MetricValue>, SocialError>
read_vk_counters(const contracts::social::Account& account, std::uint64_t post,
                 const json::JsonValue& answer);
[[nodiscard]] std::expected<std::vector<contracts::social::MetricValue>, SocialError>
read_telegram_counters(const json::JsonValue& answer);

namespace comments {

// The newest comments (at most 25, one page) of a YouTube video or a VK wall
// post, after the counters proved the publication is the account's.
[[nodiscard]] std::expected<contracts::social::Comments, SocialError> comments(
    const contracts::social::Account& account, std::string_view resource,
    const Credential& credential, const Endpoints& endpoints = {});

// The reader of a comments answer taken at `captured_at`.
[[nodiscard]] std::expected<contracts::social::Comments, SocialError> read_comments(
    const contracts::social::Account& account, std::string_view resource,
    contracts::Timestamp captured_at, const json::JsonValue& answer);

}  // namespace comments

namespace media {

// Publishes one photo or video with its caption (a publish effect whose
// payload carries media); `bytes` is the whole reviewed file.
[[nodiscard]] std::expected<std::string, SocialError> publish_media(
    const contracts::social::Effect& effect, const Credential& credential, std::string bytes,
    const Endpoints& endpoints = {});

// The https URL on port 443 of one of the VK upload domains (or a
// sub-domain), without user information or fragment; else Invalid.
[[nodiscard]] std::expected<url::Url, SocialError> upload_destination(
    std::string_view text, const Endpoints& endpoints = {});

// A multipart/form-data body: the text fields in order, then the file part
// "media.<extension>".
[[nodiscard]] std::string multipart(const url::FormPairs& fields, std::string_view file_field,
                                    std::string_view mime, std::string_view extension,
                                    std::string bytes, std::string_view boundary);

}  // namespace media
}  // namespace kova::integrations::social
