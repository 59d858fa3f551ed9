// A relay service on 127.0.0.1 for tests: one account, one bearer token.
//
//   kova::relay::testing::LoopbackRelay relay("token", account);
//   auto client = RelayClient::new_(relay.address(), {"token", account}, std::move(identity));
//
// It checks "Authorization: Bearer <token>:<device>", keeps the directory
// with its revision (a stale revision is answered 409), verifies every
// signed request against the signing key the directory lists for its device
// (a bootstrap against its own member), keeps each put for its recipient
// until acknowledged, answers "poll" with at most one envelope, and "ack".
// Switches make it answer a chosen status, a redirect, a scripted body, or
// stall. Every request is recorded.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kova/relay/client.h"
#include "kova/relay/wire.h"

namespace kova::relay::testing {

class LoopbackRelay {
 public:
  struct Request {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    int status = 0;         // what the relay answered (0: no answer)
    bool verified = false;  // a signed request whose signature verified
  };

  LoopbackRelay(std::string token, std::string account);
  LoopbackRelay(const LoopbackRelay&) = delete;
  LoopbackRelay& operator=(const LoopbackRelay&) = delete;
  ~LoopbackRelay();

  // "http://127.0.0.1:<port>/v1/relay"
  [[nodiscard]] std::string address() const;
  [[nodiscard]] int port() const { return port_; }

  // Switches; each holds until another is set or normal() restores the relay.
  // `after` requests are first served as usual.
  void answer_status(int status, std::string body = "{}", int after = 0);
  // Answers one request (after `after`) with `status` and "{}", then serves
  // as usual again.
  void answer_status_once(int status, int after = 0);
  void redirect(std::string location, int after = 0);
  void answer_body(std::string body, int after = 0);  // status 200
  void stall(int after = 0);                          // holds requests until normal() or the end
  void normal();

  // The directory, to inspect or to replace wholesale.
  [[nodiscard]] relay::Directory directory() const;
  void set_directory(relay::Directory directory);
  // The envelopes kept for a device, oldest first.
  [[nodiscard]] std::vector<relay::SignedRequest> kept_for(const std::string& device) const;
  [[nodiscard]] std::vector<Request> requests() const;
  // How many requests the stall holds now (they are recorded when let go).
  [[nodiscard]] int held() const;

 private:
  enum class Mode : std::uint8_t { Relay, Status, Redirect, Body, Stall };
  struct Answer {
    int status = 200;
    std::string body;
    std::string location;
  };

  void serve();
  void handle(int fd);
  Answer respond(Request& request);
  Answer relay_post(Request& request);

  std::string token_;
  std::string account_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool stopping_ = false;
  Mode mode_ = Mode::Relay;
  int after_ = 0;
  Answer scripted_;
  relay::Directory directory_;
  std::string recovery_;
  std::map<std::string, std::vector<relay::SignedRequest>> kept_;
  std::vector<Request> requests_;
  int held_ = 0;
  bool once_ = false;
  std::thread thread_;
};

}  // namespace kova::relay::testing
