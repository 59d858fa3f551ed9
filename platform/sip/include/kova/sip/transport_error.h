// The error of the SIP stack's transport-level operations.
#pragma once

#include <cstdint>
#include <string>

namespace kova::sip {

struct TransportError {
  enum class Kind : std::uint8_t {
    Bind,                 // "Bind error: " and the text
    Send,                 // "Send error: " and the text
    Receive,              // "Receive error: " and the text
    ChannelClosed,        // "Channel closed"
    QueueSaturated,       // "Outgoing SIP queue saturated"
    Timeout,              // "Timeout"
    NoServerTransaction,  // "No server transaction: " and the text
  };
  Kind kind = Kind::ChannelClosed;
  std::string text;

  [[nodiscard]] std::string display() const;

  friend bool operator==(const TransportError&, const TransportError&) = default;
};

}  // namespace kova::sip
