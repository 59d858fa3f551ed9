// Answers to HTTP Digest challenges of a SIP server (RFC 2617: MD5 and
// MD5-sess, qop "auth" only), for REGISTER and INVITE.
//
//   auto challenge = DigestChallenge::parse(response.headers.www_authenticate.value());
//   if (!challenge) return refused;
//   auto answer = DigestResponse::compute({user, password}, *challenge, "REGISTER",
//                                         "sip:example.com", 1);
//   request.headers.authorization = answer.to_header();
//
// Nothing is kept between calls: no nonce cache, no nonce counting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kova::sip {

struct DigestChallenge {
  std::string realm;
  std::string nonce;
  std::optional<std::string> opaque;
  std::string algorithm = "MD5";   // "MD5" or "MD5-SESS"
  std::optional<std::string> qop;  // "auth" when offered
  bool stale = false;

  // The challenge in a WWW-Authenticate or Proxy-Authenticate value; none
  // when it is not a usable Digest challenge (another scheme, a parameter
  // without "=", an unclosed quote, another algorithm, a qop without
  // "auth", no realm or no nonce).
  [[nodiscard]] static std::optional<DigestChallenge> parse(std::string_view value);

  friend bool operator==(const DigestChallenge&, const DigestChallenge&) = default;
};

struct DigestCredentials {
  std::string username;
  std::string password;
};

struct DigestResponse {
  std::string username;
  std::string realm;
  std::string nonce;
  std::string uri;
  std::string response;  // 32 lower-case hexadecimal digits
  std::string algorithm;
  std::optional<std::string> opaque;
  std::optional<std::string> qop;
  std::optional<std::string> nc;      // 8 hexadecimal digits, with qop
  std::optional<std::string> cnonce;  // with qop and with MD5-SESS

  // The answer for `method` ("REGISTER") on `uri` with nonce count `nc`; a
  // client nonce, where one is needed, is drawn from the system's random
  // source.
  [[nodiscard]] static DigestResponse compute(const DigestCredentials& credentials,
                                              const DigestChallenge& challenge,
                                              std::string_view method, std::string_view uri,
                                              std::uint32_t nc);
  // The same with the client nonce given (used when one is needed).
  [[nodiscard]] static DigestResponse compute_with_cnonce(const DigestCredentials& credentials,
                                                          const DigestChallenge& challenge,
                                                          std::string_view method,
                                                          std::string_view uri, std::uint32_t nc,
                                                          std::string_view cnonce);

  // The Authorization value: "Digest username=\"...\", realm=..., ..."; the
  // quoted values escaped, no line break anywhere.
  [[nodiscard]] std::string to_header() const;

  friend bool operator==(const DigestResponse&, const DigestResponse&) = default;
};

// MD5 of `text` as 32 lower-case hexadecimal digits.
[[nodiscard]] std::string md5_hex(std::string_view text);

}  // namespace kova::sip
