// The tolerant reader of received SIP datagrams.
//
//   std::expected<SipMessage, ParseError> m = parse_message(datagram);
//
// The start line is read strictly; a header line that cannot be read is
// skipped, no header is required here, and bad UTF-8 in the header part is
// replaced (with a warning). Only an oversized datagram, a bad start line,
// an unreadable or conflicting Content-Length and a short body fail the
// whole message. Every input gives a message or a ParseError.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "kova/sip/log.h"
#include "kova/sip/message.h"

namespace kova::sip {

inline constexpr std::size_t kMaxDatagram = 65536;

struct ParseError {
  enum class Kind : std::uint8_t {
    InvalidMethod,      // text: the method reader's failure
    InvalidStatusCode,  // "Invalid status code"
    InvalidHeader,      // "Invalid header"
    InvalidUri,         // "Invalid URI"
    Incomplete,         // "Incomplete message"
    Malformed,          // text alone
  };
  Kind kind = Kind::Malformed;
  std::string text;  // for InvalidMethod and Malformed

  // "Invalid method: ..." and the fixed texts of the table above.
  [[nodiscard]] std::string display() const;

  friend bool operator==(const ParseError&, const ParseError&) = default;
};

// One datagram; `log` (the default log when null) gets the warning about
// replaced UTF-8.
[[nodiscard]] std::expected<SipMessage, ParseError> parse_message(std::string_view datagram,
                                                                  LogSink* log = nullptr);

// A URI text (angle brackets at its ends are dropped); InvalidUri otherwise.
[[nodiscard]] std::expected<Uri, ParseError> parse_uri(std::string_view text);

// A From, To or Contact value.
[[nodiscard]] std::expected<Address, ParseError> parse_address(std::string_view value);

// A Via value; none when it cannot be read.
[[nodiscard]] std::optional<Via> parse_via(std::string_view value);

// The header lines after the start line; InvalidHeader for an unreadable or
// conflicting Content-Length.
[[nodiscard]] std::expected<Headers, ParseError> parse_headers(
    std::span<const std::string_view> lines);

}  // namespace kova::sip
