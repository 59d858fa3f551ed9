// Helpers the social client's sources share: number readers, JSON pointer
// look-ups and the blocking runner with the client's error value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kova/integrations/social.h"

namespace kova::integrations::social::detail {

// An optional sign ("+" or "-" when `allow_minus`), then decimal digits only.
[[nodiscard]] std::optional<std::int64_t> read_i64(std::string_view text) noexcept;
// An optional "+", then decimal digits only, no overflow.
[[nodiscard]] std::optional<std::uint64_t> read_u64(std::string_view text) noexcept;

// The value at a JSON pointer ("/a/0/b"); null pointer when absent.
[[nodiscard]] const json::JsonValue* at(const json::JsonValue& value, std::string_view pointer);
// The value as a signed or unsigned 64-bit integer, when it is one.
[[nodiscard]] std::optional<std::int64_t> as_i64(const json::JsonValue* value) noexcept;
[[nodiscard]] std::optional<std::uint64_t> as_u64(const json::JsonValue* value) noexcept;
[[nodiscard]] const std::string* as_string(const json::JsonValue* value) noexcept;

// Every byte an ASCII letter, digit, ":", "_" or "-": a token that may stand
// in the Bot API path.
[[nodiscard]] bool telegram_token_ok(std::string_view token) noexcept;

// The base followed by `path` (the base's trailing "/" dropped).
[[nodiscard]] std::string join(std::string_view base, std::string_view path);

// The exchange of `request` on a runtime of its own; `runtime_error` when
// none can be made.
[[nodiscard]] std::expected<json::JsonValue, SocialError> exchange_blocking(
    const SocialRequest& request, std::string_view token, bool write, const Endpoints& endpoints,
    SocialError runtime_error);

// The VK method call: the caller's pairs, then "access_token" and "v".
[[nodiscard]] std::expected<json::JsonValue, SocialError> vk_method_call(
    http::Runtime& runtime, std::string_view method, url::FormPairs pairs,
    const Credential& credential, bool write, const Endpoints& endpoints);

// The kind of transport failure for a write: NotDelivered when nothing
// reached the platform.
[[nodiscard]] bool never_connected(const http::HttpError& error) noexcept;

// Sends `out` and reads its JSON answer, at most the answer limit. The status
// decides before the body; a write's failure is NotDelivered only when
// nothing reached the platform, otherwise Uncertain.
[[nodiscard]] std::expected<json::JsonValue, SocialError> read_answer(http::Runtime& runtime,
                                                                    const http::Client& client,
                                                                    http::Request out, bool write);

// What one media upload sends.
struct UploadRequest {
  std::string body;
  std::string target;
  std::string content_type;
  const std::string* bearer = nullptr;  // the credential's token, when sent
};

// Posts an upload with a fresh client (180 s, addresses checked by the
// public-address guard) and reads its JSON answer.
[[nodiscard]] std::expected<json::JsonValue, SocialError> send_upload(
    http::Runtime& runtime, const UploadRequest& request, const Endpoints& endpoints);

// The VK photo or video flow and its final wall post.
[[nodiscard]] std::expected<std::string, SocialError> vk_publish(
    http::Runtime& runtime, const contracts::social::Effect& effect, const Credential& credential,
    std::string bytes, std::string_view extension, std::string_view mime, std::string_view kind,
    std::string_view boundary, const std::string& caption, const Endpoints& endpoints);

}  // namespace kova::integrations::social::detail
