// Helpers of the two gateways' sources.
#pragma once

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "kova/base/unicode.h"
#include "kova/http/http.h"
#include "kova/http/web.h"
#include "kova/media/gateway/gateway.h"

namespace kova::media::gateway::internal {

// The key trimmed of white space at both ends; none when nothing is left.
inline std::optional<std::string> trimmed_key(const std::optional<std::string>& key) {
  if (!key) return std::nullopt;
  const std::string_view trimmed = base::unicode::trim(*key);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The base without its trailing "/", when public_url accepts that text.
inline std::optional<std::string> checked_base(const std::optional<std::string>& base) {
  if (!base) return std::nullopt;
  std::string text = *base;
  while (!text.empty() && text.back() == '/') text.pop_back();
  if (!http::public_url(text)) return std::nullopt;
  return text;
}

// A gateway of type G from the settings: none without a key or with a base
// that public_url refuses; the default model when none is given.
template <class G>
std::shared_ptr<G> from_settings(const std::optional<std::string>& api_key,
                                 const std::optional<std::string>& base_url,
                                 const std::optional<std::string>& model, GatewayHooks hooks) {
  auto key = trimmed_key(api_key);
  if (!key) return nullptr;
  auto base = checked_base(base_url);
  if (!base) return nullptr;
  return std::make_shared<G>(typename G::Private{}, std::move(*base), std::move(*key),
                             model.value_or(std::string(G::kDefaultModel)), std::move(hooks));
}

// The bounded client every gateway request goes through: no redirects,
// public addresses only, HTTPS only, a 10 s connect time-out.
inline std::optional<http::Client> gateway_client(std::chrono::milliseconds timeout,
                                                  std::string_view user_agent,
                                                  const http::ClientTestSeams& seams) {
  return http::bounded_gateway_client({.redirect = http::NoRedirects{},
                                       .timeout = timeout,
                                       .connect_timeout = kConnectTimeout,
                                       .user_agent = std::string(user_agent),
                                       .system_resolver = false,
                                       .https_only = true},
                                      seams);
}

inline bool is_success(std::uint16_t status) noexcept {
  return status >= 200 && status <= 299;
}

inline bool is_refusal(std::uint16_t status) noexcept {
  return status == 400 || status == 401 || status == 402 || status == 403 || status == 404 ||
         status == 422;
}

inline bool equals_ascii_ignoring_case(std::string_view a, std::string_view b) noexcept {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

// The value of the first header named `name` (ASCII case ignored).
inline std::optional<std::string_view> header_of(const http::HeaderList& headers,
                                                 std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (equals_ascii_ignoring_case(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

// Whether `headers` announce a body longer than `cap`.
inline bool announced_over(const http::HeaderList& headers, std::size_t cap) {
  const auto length = header_of(headers, "Content-Length");
  if (!length) return false;
  std::size_t declared = 0;
  const auto [end, error] =
      std::from_chars(length->data(), length->data() + length->size(), declared);
  if (error == std::errc::result_out_of_range) return true;
  return error == std::errc() && end == length->data() + length->size() && declared > cap;
}

// How a download that got no usable reply counts: a body over its cap is
// TooLarge, anything else Failed.
inline GatewayError download_error(const http::HttpError& error) noexcept {
  return error.kind == http::HttpErrorKind::BodyTooLarge ? GatewayError::TooLarge
                                                         : GatewayError::Failed;
}

// Sends a request whose answer body is read only when `accept` takes the
// answer's status and headers: an answer it refuses is decided by its
// status and headers whatever its body holds or announces (a refusal or a
// 429 with a long body stays a refusal or a 429, a file of the wrong type
// stays refused however long it says it is), and only an accepted answer's
// body is read, with read_limited under `request.body_limit`: an announced
// length above it is TooLarge before the body is read, unless `announced`
// says to read on and hold only the bytes that come against it. A request
// that fails before an answer came counts as `unanswered` says.
enum class Announced : std::uint8_t { Refuse, Read };

template <class Accept>
std::expected<http::Response, GatewayError> send_reading_accepted(
    const http::Client& client, http::Runtime& runtime, http::Request request, Accept accept,
    GatewayError (*unanswered)(const http::HttpError&), Announced announced = Announced::Refuse) {
  const std::size_t cap = request.body_limit;
  // The transport would hold an announced length against its own limit
  // while it reads the header lines, before `accept` has seen them.
  request.body_limit = std::numeric_limits<std::size_t>::max() / 2;
  std::optional<bool> accepted;
  bool announced_too_large = false;
  std::optional<std::uint16_t> refused_status;
  http::HeaderList refused_headers;
  std::optional<std::expected<http::Response, http::HttpError>> reply;
  // The reply's body is the accepted answer's pieces as the transport
  // hands them over; the exchange ends when the transport returns.
  auto body = read_limited(
      [&](const std::function<bool(std::string_view)>& chunk) {
        request.body_sink = [&](std::uint16_t status, const http::HeaderList& headers,
                                std::string_view piece) {
          if (!accepted) {
            accepted = accept(status, headers);
            if (*accepted && announced == Announced::Refuse && announced_over(headers, cap)) {
              announced_too_large = true;
              return false;
            }
          }
          if (!*accepted) {
            refused_status = status;
            refused_headers = headers;
            return false;
          }
          return chunk(piece);
        };
        reply = client.send(runtime, std::move(request));
        return reply->has_value();
      },
      cap);
  if (announced_too_large) return std::unexpected(GatewayError::TooLarge);
  if (accepted.value_or(false)) {
    if (!body) return std::unexpected(body.error());
    (*reply)->body = *std::move(body);
    return std::move(**reply);
  }
  if (!*reply) {
    if (!refused_status) return std::unexpected(unanswered(reply->error()));
    return http::Response{.status = *refused_status, .headers = std::move(refused_headers)};
  }
  // An answer without body bytes never reached the sink.
  if (!accepted && announced == Announced::Refuse && accept((*reply)->status, (*reply)->headers) &&
      announced_over((*reply)->headers, cap)) {
    return std::unexpected(GatewayError::TooLarge);
  }
  return std::move(**reply);
}

// An API request: only a success's body is read; a request that got no
// answer counts as request_error says.
inline std::expected<http::Response, GatewayError> send_reading_success(
    const http::Client& client, http::Runtime& runtime, http::Request request,
    Announced announced = Announced::Refuse) {
  return send_reading_accepted(
      client, runtime, std::move(request),
      [](std::uint16_t status, const http::HeaderList&) { return is_success(status); },
      &request_error, announced);
}

// A header value of printable ASCII (space included) and tabs only.
inline bool printable_header_value(std::string_view value) noexcept {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7e)) return false;
  }
  return true;
}

// The media type of a Content-Type value: the part before the first ";",
// trimmed.
inline std::string_view media_type(std::string_view value) noexcept {
  return base::unicode::trim(value.substr(0, value.find(';')));
}

}  // namespace kova::media::gateway::internal
