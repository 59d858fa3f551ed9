// What the transaction driver needs of a transport, and what a transport
// hands up: the two send operations (which never wait and report nothing;
// the transport logs its own failures) and a received message with its
// source.
#pragma once

#include "kova/sip/message.h"
#include "kova/sip/tsx.h"

namespace kova::sip {

class SipSender {
 public:
  virtual ~SipSender() = default;
  virtual void send_request(const Request& request, const Endpoint& to) = 0;
  virtual void send_response(const Response& response, const Endpoint& to) = 0;
};

struct Incoming {
  SipMessage message;
  Endpoint source;
};

}  // namespace kova::sip
