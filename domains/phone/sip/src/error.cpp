#include "kova/phone_sip/error.h"

#include "kova/base/overloaded.h"

namespace kova::phone_sip {

std::string KovaSipError::display() const {
  return std::visit(
      base::Overloaded{
          [](const ResolveHost& e) { return "cannot resolve SIP server host: " + e.text; },
          [](const BindSocket& e) { return "cannot bind local socket: " + e.text; },
          [](const Rejected& e) {
            return "SIP request rejected: " + std::to_string(e.status) + " " + e.reason;
          },
          [](const Transport& e) { return "SIP transport error: " + e.text; },
          [](const CallRejected& e) { return "call rejected: " + e.text; },
          [](const OutgoingCancelled&) { return std::string("outgoing call cancelled"); },
      },
      kind);
}

}  // namespace kova::phone_sip
