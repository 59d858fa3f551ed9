// Small helpers of the phone SIP glue: the digest answer, the host and port
// of a target URI, and the user part of a number to dial.

#include "kova/phone_sip/domain.h"
#include "kova/sip/auth.h"

namespace kova::phone_sip {

namespace {

std::optional<std::uint16_t> port_text(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<std::string> digest_authorization(std::string_view challenge,
                                                std::string_view username,
                                                std::string_view password, std::string_view method,
                                                std::string_view uri) {
  std::optional<sip::DigestChallenge> parsed = sip::DigestChallenge::parse(challenge);
  if (!parsed) return std::nullopt;
  sip::DigestCredentials credentials{std::string(username), std::string(password)};
  std::string value =
      sip::DigestResponse::compute(credentials, *parsed, method, uri, 1).to_header();
  // The copy of the password is not left behind in freed memory.
  volatile char* secret = credentials.password.data();
  for (std::size_t i = 0; i < credentials.password.size(); ++i) secret[i] = '\0';
  return value;
}

std::optional<std::pair<std::string, std::uint16_t>> remote_target_addr(std::string_view uri) {
  if (uri.starts_with("sip:")) {
    uri.remove_prefix(4);
  } else if (uri.starts_with("sips:")) {
    uri.remove_prefix(5);
  } else {
    return std::nullopt;
  }
  uri = uri.substr(0, uri.find_first_of(";?"));
  if (const std::size_t at = uri.rfind('@'); at != std::string_view::npos) {
    uri.remove_prefix(at + 1);
  }
  if (uri.starts_with("[")) {
    const std::size_t close = uri.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    std::string host(uri.substr(1, close - 1));
    const std::string_view after = uri.substr(close + 1);
    std::uint16_t port = 5060;
    if (after.starts_with(":")) {
      if (auto p = port_text(after.substr(1))) port = *p;
    }
    return std::pair{std::move(host), port};
  }
  const std::size_t colon = uri.rfind(':');
  if (colon == std::string_view::npos) return std::pair{std::string(uri), std::uint16_t{5060}};
  std::optional<std::uint16_t> port = port_text(uri.substr(colon + 1));
  if (!port) return std::nullopt;
  return std::pair{std::string(uri.substr(0, colon)), *port};
}

std::optional<std::string> dial_user_part(std::string_view number) {
  std::string digits;
  for (const char c : number) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  if (digits.empty()) return std::nullopt;
  std::size_t first = 0;
  while (first < number.size() &&
         (number[first] == ' ' || (number[first] >= '\t' && number[first] <= '\r'))) {
    ++first;
  }
  std::string out = first < number.size() && number[first] == '+' ? "+" + digits : digits;
  if (out.size() > 32) return std::nullopt;
  return out;
}

}  // namespace kova::phone_sip
