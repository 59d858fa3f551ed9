/*
 * Validates base URLs and client ids for the pairing operations, builds their request URLs and
 * carries out the HTTP call. A base URL given as text goes through one parser, whether its scheme,
 * its host or a usable URL is wanted. An operation validates its input, extends the path of the
 * parsed URL, then hands the finished call to the exchange, which adds the token and turns
 * failures into pairing errors. Nothing is kept between calls.
 */
#include "kova/integrations/pairing.h"

#include <chrono>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/http/http.h"
#include "pairing/exchange.h"

namespace kova::integrations::pairing {
namespace {

constexpr std::size_t kMaxBaseUrlBytes = 2048;

// Steps shared by the requests and the two readers: trim, drop trailing
// slashes, bound the length, refuse blanks and controls, parse, http(s) only,
// no credentials.
std::optional<url::Url> parse_base_url(std::string_view text) {
  // Blanks go before slashes, so a slash followed by a space is still found at the end. Text of
  // slashes alone ends up empty and is refused below.
  text = base::unicode::trim(text);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  if (text.empty() || text.size() > kMaxBaseUrlBytes) return std::nullopt;
  for (const char32_t c : base::utf8::Scalars(text)) {
    if (base::unicode::is_white_space(c) || base::unicode::is_control(c)) return std::nullopt;
  }
  std::expected<url::Url, url::ParseError> url = url::Url::parse(text);
  if (!url) return std::nullopt;
  if (url->scheme() != "https" && url->scheme() != "http") return std::nullopt;
  if (!url->username().empty() || !url->password().empty()) return std::nullopt;
  return std::move(*url);
}

}  // namespace

std::optional<std::string> base_url_scheme(std::string_view base_url) {
  std::optional<url::Url> url = parse_base_url(base_url);
  if (!url) return std::nullopt;
  return url->scheme();
}

std::optional<std::string> base_url_host(std::string_view base_url) {
  std::optional<url::Url> url = parse_base_url(base_url);
  if (!url || !url->host()) return std::nullopt;
  return *url->host();
}

// Judges by the host's text, with no name lookup. An IPv6 host loses its brackets before it is
// parsed as an address. An IPv4 address counts when its first byte is 127; for IPv6 the one
// address ::1 does.
bool is_loopback_host(const url::Url& url) {
  if (!url.host()) return false;
  std::string_view host = *url.host();
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  if (host.starts_with('[')) host.remove_prefix(1);
  if (host.ends_with(']')) host.remove_suffix(1);
  const std::optional<http::IpAddress> ip = http::parse_ip_address(host);
  if (!ip) return false;
  if (const auto* v4 = std::get_if<http::Ipv4Address>(&*ip)) return (*v4)[0] == 127;
  return *ip == http::IpAddress(http::Ipv6Address{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
}

// Plain http needs both the caller's permission and a loopback host; https passes with any host.
std::optional<url::Url> valid_base_url(std::string_view base_url, bool allow_insecure_http) {
  std::optional<url::Url> url = parse_base_url(base_url);
  if (!url) return std::nullopt;
  if (url->scheme() == "http" && !(allow_insecure_http && is_loopback_host(*url))) {
    return std::nullopt;
  }
  return url;
}

// The id becomes one path segment of a request, so slashes and percent signs are refused, and the
// two dot names too, which URL rules read as steps in the path.
bool valid_client_id(std::string_view client_id) {
  if (client_id.empty() || client_id == "." || client_id == "..") return false;
  for (const char c : client_id) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

// Empty segments at the end are dropped first: a base path of /api/ with v1 and pairing gives
// /api/v1/pairing, without a double slash.
std::string request_url(url::Url base, const std::vector<std::string>& extra) {
  std::vector<std::string> segments = base.path_segments();
  while (!segments.empty() && segments.back().empty()) segments.pop_back();
  segments.insert(segments.end(), extra.begin(), extra.end());
  base.set_path_segments(std::move(segments));
  base.clear_fragment();
  return base.href();
}

namespace detail {

// Blocks until the answer or a timeout. With allow_insecure_http set the client is not held to
// https, so the URL must already have passed valid_base_url, which keeps http to loopback.
std::expected<std::string, PairingError> exchange(Call call, std::string_view token,
                                                  bool allow_insecure_http) {
  const http::BoundedClientSettings settings{
      .redirect = http::NoRedirects{},
      .timeout = std::chrono::seconds(10),
      .connect_timeout = std::chrono::seconds(5),
      .user_agent = std::string(kUserAgent),
      .system_resolver = true,
      .https_only = !allow_insecure_http,
  };
  const std::optional<http::Client> client = http::bounded_gateway_client(settings);
  if (!client) return std::unexpected(error::Transport{});
  call.headers.emplace_back("Authorization", "Bearer " + std::string(token));
  const http::Request request{.method = std::move(call.method),
                              .url = std::move(call.url),
                              .headers = std::move(call.headers),
                              .body = std::move(call.body),
                              .body_limit = kAnswerLimit};
  using Answer = std::expected<http::Response, http::HttpError>;
  const Answer answer = http::run_blocking(
      [&](http::Runtime& runtime) -> Answer { return client->send(runtime, request); },
      http::HttpError{http::HttpErrorKind::Transport, {}});
  if (!answer) {
    if (answer.error().kind == http::HttpErrorKind::BodyTooLarge) {
      return std::unexpected(error::InvalidAnswer{});
    }
    return std::unexpected(error::Transport{});
  }
  // Redirects are not followed, so a 302 ends here as Status with 302.
  if (answer->status < 200 || answer->status > 299) {
    return std::unexpected(error::Status{answer->status});
  }
  return std::move(answer->body);
}

}  // namespace detail

}  // namespace kova::integrations::pairing
