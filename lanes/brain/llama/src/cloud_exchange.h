// The one request-and-answer pattern of the brain's cloud calls: a single
// HTTPS POST with a JSON body and a bearer key, raced against the caller's
// flag (read every 25 ms by the client) and a deadline, whose 200 answer is
// read up to a limit. The members (the cloud planner, the routing call) turn
// the outcome into their own result.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "kova/http/http.h"
#include "kova/llama/cloud.h"
#include "kova/llama/loopback_http.h"

namespace kova::llama {

struct CloudExchange {
  const http::Client& client;
  http::Runtime& runtime;
  const std::string& endpoint;
  const std::string& key;
  const std::string& body;  // sent with "Content-Type: application/json"
  const CancelFlag& cancel;
  std::chrono::milliseconds deadline;
  // The client's connect time-out: a connection that failed after it (or
  // after the deadline) timed out rather than failed.
  std::chrono::milliseconds connect_timeout;
  std::size_t body_limit;
  // The routing member also reads the flag once the whole body arrived.
  bool flag_after_body = false;

  // One exchange, to its outcome; nothing is kept between calls.
  [[nodiscard]] ExchangeOutcome run() const;
};

}  // namespace kova::llama
