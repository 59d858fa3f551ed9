// The notify body and the notify request.
#include <string>

#include "kova/integrations/pairing.h"
#include "kova/json/value.h"
#include "kova/json/writer.h"
#include "pairing/exchange.h"

namespace kova::integrations::pairing {
namespace {

std::string_view channel_name(NotifyChannel channel) {
  switch (channel) {
    case NotifyChannel::Data:
      return "data";
    case NotifyChannel::Alert:
      return "alert";
    case NotifyChannel::LiveActivity:
      return "liveactivity";
  }
  // The cases above cover the named channels; a value outside them, such as one cast from a
  // number, is sent as data.
  return "data";
}

}  // namespace

// Writes the members in a fixed order, with collapse_key present even without a key: Alert, no key
// and a null payload give {"channel":"alert","collapse_key":null,"payload":null}. An empty key is
// written as an empty string, not as null.
std::string notify_body(NotifyChannel channel, const json::JsonValue& payload,
                        std::optional<std::string_view> collapse_key) {
  std::string out = "{\"channel\":";
  json::append_string(out, channel_name(channel));
  out += ",\"collapse_key\":";
  if (collapse_key) {
    json::append_string(out, *collapse_key);
  } else {
    out += "null";
  }
  out += ",\"payload\":";
  json::append_json(out, payload);
  out += '}';
  return out;
}

// Id and base URL are both checked before anything is sent, so InvalidInput means that no request
// went out. The body of a 2xx answer is dropped: success is the status alone.
std::expected<void, PairingError> notify_client(std::string_view base_url, std::string_view token,
                                                std::string_view client_id, NotifyChannel channel,
                                                const json::JsonValue& payload,
                                                std::optional<std::string_view> collapse_key,
                                                bool allow_insecure_http) {
  if (!valid_client_id(client_id)) return std::unexpected(error::InvalidInput{});
  std::optional<url::Url> base = valid_base_url(base_url, allow_insecure_http);
  if (!base) return std::unexpected(error::InvalidInput{});
  detail::Call call{
      .method = "POST",
      .url = request_url(std::move(*base),
                         {"v1", "pairing", "clients", std::string(client_id), "notify"}),
      .headers = {{"Content-Type", "application/json"}},
      .body = notify_body(channel, payload, collapse_key),
  };
  const auto answer = detail::exchange(std::move(call), token, allow_insecure_http);
  if (!answer) return std::unexpected(answer.error());
  return {};
}

}  // namespace kova::integrations::pairing
