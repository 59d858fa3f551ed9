// The rotate and list requests and the readers of their answers.
#include "kova/integrations/pairing.h"
#include "kova/json/declare.h"
#include "kova/json/value.h"
#include "pairing/exchange.h"

namespace kova::integrations::pairing::wire {

// One element of the list answer. Members other than these are skipped.
struct WireClient {
  std::string sip_username;
  std::optional<bool> revoked;                      // null and absent: not revoked
  std::optional<json::JsonValue> last_register_at;  // null and absent: never
};

// The rotate answer.
struct WireAnswer {
  std::string sip_username;
  std::string secret;
};

}  // namespace kova::integrations::pairing::wire

namespace kova::json {

using kova::integrations::pairing::wire::WireAnswer;
using kova::integrations::pairing::wire::WireClient;

// A required member makes decoding fail when it is absent, an optional one does not. The
// specialisation has to stand before the first use that would instantiate it, here the
// declarations below.
template <>
struct Describe<WireClient> {
  static constexpr std::string_view name = "WireClient";
  static constexpr bool open = true;
  static constexpr auto fields = json::fields(
      req<&WireClient::sip_username>("sip_username"), opt<&WireClient::revoked>("revoked"),
      opt<&WireClient::last_register_at>("last_register_at"));
};

// Both members are required, so a decoded answer has them, though either may still be an empty
// string.
template <>
struct Describe<WireAnswer> {
  static constexpr std::string_view name = "WireAnswer";
  static constexpr bool open = true;
  static constexpr auto fields = json::fields(req<&WireAnswer::sip_username>("sip_username"),
                                              req<&WireAnswer::secret>("secret"));
};

}  // namespace kova::json

KOVA_JSON_DECLARE(kova::integrations::pairing::wire::WireClient);
KOVA_JSON_DECLARE(kova::integrations::pairing::wire::WireAnswer);
// Instantiates the reader for a whole list, the form alive_clients asks for; it needs the
// descriptions above.
template std::expected<std::vector<kova::integrations::pairing::wire::WireClient>,
                       kova::json::Error>
    kova::json::from_text<std::vector<kova::integrations::pairing::wire::WireClient>>(
        std::string_view);

namespace kova::integrations::pairing {

// Returns the usernames in the order of the answer, with duplicates kept. Text that cannot be
// decoded fails as a whole; an empty list gives an empty result, not an error. Of three named
// clients, one registered, one revoked and one with no register time, the first alone is returned.
std::expected<std::vector<std::string>, PairingError> alive_clients(std::string_view body) {
  auto clients = json::from_text<std::vector<wire::WireClient>>(body);
  if (!clients) return std::unexpected(error::InvalidAnswer{});
  std::vector<std::string> alive;
  for (wire::WireClient& client : *clients) {
    // An empty optional compares unequal to true, so a client without the revoked member passes
    // this test.
    if (client.sip_username.empty() || client.revoked == true) continue;
    // The time itself is not looked at: any value counts as registered, however long ago.
    if (!client.last_register_at) continue;
    alive.push_back(std::move(client.sip_username));
  }
  return alive;
}

std::expected<RotatedPeerSecret, PairingError> parse_rotated_secret(std::string_view body) {
  auto answer = json::from_text<wire::WireAnswer>(body);
  // Well-formed JSON can still hold an empty name or secret; without this check it would be handed
  // on as a success.
  if (!answer || answer->sip_username.empty() || answer->secret.empty()) {
    return std::unexpected(error::InvalidAnswer{});
  }
  return RotatedPeerSecret{std::move(answer->sip_username), std::move(answer->secret)};
}

std::expected<std::vector<std::string>, PairingError> list_registered_clients(
    std::string_view base_url, std::string_view token, bool allow_insecure_http) {
  std::optional<url::Url> base = valid_base_url(base_url, allow_insecure_http);
  if (!base) return std::unexpected(error::InvalidInput{});
  detail::Call call{.method = "GET",
                    .url = request_url(std::move(*base), {"v1", "pairing", "clients"}),
                    .headers = {},
                    .body = {}};
  const auto answer = detail::exchange(std::move(call), token, allow_insecure_http);
  if (!answer) return std::unexpected(answer.error());
  return alive_clients(*answer);
}

// The id is checked first because it becomes a path segment. Success needs both a 2xx status and a
// readable answer. A Transport error, such as a timeout, does not tell whether the service has
// changed the secret, so a repeat may rotate it again.
std::expected<RotatedPeerSecret, PairingError> rotate_peer_secret(std::string_view base_url,
                                                                  std::string_view token,
                                                                  std::string_view client_id,
                                                                  bool allow_insecure_http) {
  if (!valid_client_id(client_id)) return std::unexpected(error::InvalidInput{});
  std::optional<url::Url> base = valid_base_url(base_url, allow_insecure_http);
  if (!base) return std::unexpected(error::InvalidInput{});
  detail::Call call{.method = "POST",
                    .url = request_url(std::move(*base), {"v1", "pairing", "clients",
                                                          std::string(client_id), "rotate-secret"}),
                    .headers = {},
                    .body = {}};
  const auto answer = detail::exchange(std::move(call), token, allow_insecure_http);
  if (!answer) return std::unexpected(answer.error());
  return parse_rotated_secret(*answer);
}

}  // namespace kova::integrations::pairing
