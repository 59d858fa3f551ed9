// URLs as the WHATWG URL Standard parses and writes them.
//
//   auto url = kova::url::Url::parse("HTTPS://Example.COM:443/a/../b?q#top");
//   url->href();      // "https://example.com/b?q#top"
//   url->host_kind(); // HostKind::Domain
//
// Parsing normalises: the scheme and a domain are lower-cased, a domain goes
// to its ASCII form (UTS #46, non-transitional, without the hyphen and DNS
// length checks), an IPv4 host in any notation (hexadecimal, octal, fewer
// than four parts) is written as four decimal numbers, an IPv6 host in its
// compressed form inside brackets, a port equal to the scheme's default is
// dropped, dot segments are resolved and characters outside each
// component's set are percent-encoded. Serialising a parsed URL and parsing
// the text again gives the same URL.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova::url {

enum class ParseError : std::uint8_t {
  MissingScheme,     // a relative reference with no base, or a base that cannot be one
  InvalidHost,       // empty, forbidden characters, bad IP literal, IDNA failure
  InvalidPort,       // not a number, or above 65535
  InvalidAuthority,  // credentials with no host after them
};

[[nodiscard]] std::string_view message(ParseError error) noexcept;

enum class HostKind : std::uint8_t {
  Domain,  // an ASCII domain (special schemes), lower-case
  Ipv4,
  Ipv6,
  Opaque,  // the percent-encoded host of a non-special scheme
  Empty,   // "file:///x" and "foo://"
};

class Url {
 public:
  // Parses `input`, relative to `base` when one is given.
  [[nodiscard]] static std::expected<Url, ParseError> parse(std::string_view input,
                                                            const Url* base = nullptr);

  // The serialisation ("href"); without_fragment leaves off "#...".
  [[nodiscard]] std::string href(bool without_fragment = false) const;

  [[nodiscard]] const std::string& scheme() const noexcept { return scheme_; }
  // True for ftp, file, http, https, ws and wss.
  [[nodiscard]] bool is_special() const noexcept;
  // The port a special scheme implies (443 for https); none for the others and file.
  [[nodiscard]] std::optional<std::uint16_t> default_port() const noexcept;

  [[nodiscard]] const std::string& username() const noexcept { return username_; }
  [[nodiscard]] const std::string& password() const noexcept { return password_; }

  [[nodiscard]] bool has_host() const noexcept { return host_.has_value(); }
  [[nodiscard]] HostKind host_kind() const noexcept { return host_kind_; }
  // The serialised host: a domain, dotted IPv4, bracketed IPv6, opaque or
  // empty text; none when the URL has no host.
  [[nodiscard]] const std::optional<std::string>& host() const noexcept { return host_; }
  // The address of an IPv4 host (most significant octet first), or of an
  // IPv6 host (eight 16-bit pieces); meaningful only for that host kind.
  [[nodiscard]] std::uint32_t ipv4() const noexcept { return ipv4_; }
  [[nodiscard]] const std::array<std::uint16_t, 8>& ipv6() const noexcept { return ipv6_; }

  // The explicit port; none when absent or equal to the default port.
  [[nodiscard]] std::optional<std::uint16_t> port() const noexcept { return port_; }
  // The explicit port, else the default port.
  [[nodiscard]] std::optional<std::uint16_t> port_or_default() const noexcept;

  // The serialised path ("/a/b", or the opaque path of "mailto:x").
  [[nodiscard]] std::string path() const;
  [[nodiscard]] bool has_opaque_path() const noexcept { return opaque_path_; }
  // The segments of a hierarchical path, percent-encoded ("/a/b/" is a, b, "").
  [[nodiscard]] const std::vector<std::string>& path_segments() const noexcept { return path_; }
  // Replaces a hierarchical path by `segments`, each already percent-encoded
  // and free of '/', '?' and '#'. REQUIRES: !has_opaque_path().
  void set_path_segments(std::vector<std::string> segments);

  [[nodiscard]] const std::optional<std::string>& query() const noexcept { return query_; }
  [[nodiscard]] const std::optional<std::string>& fragment() const noexcept { return fragment_; }
  void clear_fragment() noexcept { fragment_.reset(); }

  friend bool operator==(const Url&, const Url&) = default;

 private:
  friend class Parser;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  HostKind host_kind_ = HostKind::Empty;
  std::uint32_t ipv4_ = 0;
  std::array<std::uint16_t, 8> ipv6_{};
  std::optional<std::uint16_t> port_;
  bool opaque_path_ = false;
  std::vector<std::string> path_;  // the opaque path is its one element
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// The text of an IPv6 address in its compressed form, without brackets
// ("2001:db8::1").
[[nodiscard]] std::string serialize_ipv6(const std::array<std::uint16_t, 8>& pieces);

}  // namespace kova::url
