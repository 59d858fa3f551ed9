// The client of the phone pairing service: which phone clients are alive,
// pushes to one of them, and the rotation of the daemon's SIP peer secret.
//
//   auto alive = pairing::list_registered_clients(base_url, token, allow_insecure_http);
//   if (!alive) return;  // a PairingError: Transport, Status, InvalidAnswer or InvalidInput
//   pairing::notify_client(base_url, token, alive->front(), pairing::NotifyChannel::Alert,
//                          payload, "dial", allow_insecure_http);
//
// Every request builds its own bounded client (user agent "Kova/0.1
// (phone-pairing)", no redirects, 10 s in all and 5 s to connect, https
// only unless insecure http is allowed for a loopback host), runs on the
// calling thread, sends "Authorization: Bearer <token>" and reads at most
// 65536 answer bytes. Nothing is logged and no error carries the token.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/url/url.h"

namespace kova::json {
class JsonValue;
}

namespace kova::integrations::pairing {

inline constexpr std::size_t kAnswerLimit = 65536;
inline constexpr std::string_view kUserAgent = "Kova/0.1 (phone-pairing)";

enum class NotifyChannel : std::uint8_t { Data, Alert, LiveActivity };

struct RotatedPeerSecret {
  std::string sip_username;  // not empty
  std::string secret;        // not empty; opaque
  friend bool operator==(const RotatedPeerSecret&, const RotatedPeerSecret&) = default;
};

namespace error {
// The runner or client could not be made, sending failed, or the answer broke off.
struct Transport {
  friend bool operator==(const Transport&, const Transport&) = default;
};
// The answer's status lay outside 200..299 (redirects included).
struct Status {
  std::uint16_t code = 0;
  friend bool operator==(const Status&, const Status&) = default;
};
// The answer passed 65536 bytes or was not the JSON the request expects.
struct InvalidAnswer {
  friend bool operator==(const InvalidAnswer&, const InvalidAnswer&) = default;
};
// The client id or the base URL was refused; nothing was sent.
struct InvalidInput {
  friend bool operator==(const InvalidInput&, const InvalidInput&) = default;
};
}  // namespace error

using PairingError =
    std::variant<error::Transport, error::Status, error::InvalidAnswer, error::InvalidInput>;

// The SIP user names of the alive clients, in the answer's order.
[[nodiscard]] std::expected<std::vector<std::string>, PairingError> list_registered_clients(
    std::string_view base_url, std::string_view token, bool allow_insecure_http);

// Sends one push to `client_id`.
[[nodiscard]] std::expected<void, PairingError> notify_client(
    std::string_view base_url, std::string_view token, std::string_view client_id,
    NotifyChannel channel, const json::JsonValue& payload,
    std::optional<std::string_view> collapse_key, bool allow_insecure_http);

// Has the service issue a new secret for the peer account `client_id`.
[[nodiscard]] std::expected<RotatedPeerSecret, PairingError> rotate_peer_secret(
    std::string_view base_url, std::string_view token, std::string_view client_id,
    bool allow_insecure_http);

// "http" or "https" of a base URL that passes the checks that do not depend
// on the insecure flag; none otherwise.
[[nodiscard]] std::optional<std::string> base_url_scheme(std::string_view base_url);
// The serialised host of such a base URL ("[::1]", "127.0.0.1", "pbx.example").
[[nodiscard]] std::optional<std::string> base_url_host(std::string_view base_url);

// What the requests are built from.

// The base URL after trimming and removing trailing slashes, when the
// requests may use it.
[[nodiscard]] std::optional<url::Url> valid_base_url(std::string_view base_url,
                                                     bool allow_insecure_http);
// "localhost", a name ending in ".localhost", 127.0.0.0/8 or ::1.
[[nodiscard]] bool is_loopback_host(const url::Url& url);
// One or more of ASCII letters, digits, '-', '.' and '_', but not "." or "..".
[[nodiscard]] bool valid_client_id(std::string_view client_id);
// The request URL: the base path without trailing slashes, then `segments`.
[[nodiscard]] std::string request_url(url::Url base, const std::vector<std::string>& segments);
// {"channel":...,"collapse_key":...,"payload":...}, compact, keys sorted.
[[nodiscard]] std::string notify_body(NotifyChannel channel, const json::JsonValue& payload,
                                      std::optional<std::string_view> collapse_key);
// The alive user names of a list answer.
[[nodiscard]] std::expected<std::vector<std::string>, PairingError> alive_clients(
    std::string_view body);
// The rotate answer.
[[nodiscard]] std::expected<RotatedPeerSecret, PairingError> parse_rotated_secret(
    std::string_view body);

}  // namespace kova::integrations::pairing
