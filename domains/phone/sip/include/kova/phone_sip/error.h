// The error of every phone SIP operation, shown by its display text.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "kova/sip/transport_error.h"

namespace kova::phone_sip {

struct KovaSipError {
  struct ResolveHost {
    std::string text;
    friend bool operator==(const ResolveHost&, const ResolveHost&) = default;
  };
  struct BindSocket {
    std::string text;
    friend bool operator==(const BindSocket&, const BindSocket&) = default;
  };
  struct Rejected {
    std::uint16_t status = 0;
    std::string reason;
    // The request carried our Digest answer to the peer's challenge.
    bool answered_challenge = false;
    friend bool operator==(const Rejected&, const Rejected&) = default;
  };
  struct Transport {
    std::string text;
    friend bool operator==(const Transport&, const Transport&) = default;
  };
  struct CallRejected {
    std::string text;
    friend bool operator==(const CallRejected&, const CallRejected&) = default;
  };
  struct OutgoingCancelled {
    friend bool operator==(const OutgoingCancelled&, const OutgoingCancelled&) = default;
  };
  std::variant<ResolveHost, BindSocket, Rejected, Transport, CallRejected, OutgoingCancelled> kind;

  // A transport failure, carrying the transport error's display text.
  [[nodiscard]] static KovaSipError from(const sip::TransportError& error) {
    return {Transport{error.display()}};
  }
  // "cannot resolve SIP server host: ...", "SIP request rejected: 403 Forbidden", ...
  [[nodiscard]] std::string display() const;

  friend bool operator==(const KovaSipError&, const KovaSipError&) = default;
};

}  // namespace kova::phone_sip
