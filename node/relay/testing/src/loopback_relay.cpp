/*
 * Runs a small HTTP/1.1 server on one background thread, which takes a connection, reads one
 * request, answers it and closes before it accepts the next. Control goes from serve() to
 * handle(), which turns bytes into a Request, then to respond(), which picks a scripted answer or
 * the real relay behaviour, and on to relay_post() for signed commands. The test's threads reach
 * the same state through the switches and getters, so mutex_ guards the mode, the directory, the
 * kept envelopes and the record. Because there is one thread, a stalled request also holds up
 * those behind it.
 */
#include "kova/relay/testing/loopback_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "kova/base/base64.h"
#include "kova/base/hex.h"

namespace kova::relay::testing {
namespace {

using relay::Command;
using relay::SignedRequest;

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Goes on after short writes and interrupted calls. MSG_NOSIGNAL turns a peer that has hung up
// into a false return; without it SIGPIPE would end the test process, for instance when a client
// has cut a stalled request and the relay then answers it.
bool write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 409:
      return "Conflict";
    default:
      return "Status";
  }
}

// The command inside a signed request, read without checking its signature.
std::optional<Command> peek_command(const SignedRequest& request) {
  // Bad base64 and bad JSON both end in nullopt. relay_post() needs this early look because the
  // device inside the payload decides which key to verify with; until decode_verified() accepts
  // the request, the result is just a claim.
  const auto payload = base::base64_decode(request.payload);
  if (!payload) return std::nullopt;
  auto command = json::from_text<Command>(
      std::string_view(reinterpret_cast<const char*>(payload->data()), payload->size()));
  if (!command) return std::nullopt;
  return std::move(*command);
}

}  // namespace

LoopbackRelay::LoopbackRelay(std::string token, std::string account)
    : token_(std::move(token)), account_(std::move(account)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t length = sizeof addr;
  // Stops at the first step that fails, leaving port_ at 0 and no thread. The destructor copes
  // with that state by testing the thread and each descriptor.
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0 ||
      ::pipe2(wake_, O_CLOEXEC) != 0) {
    return;
  }
  port_ = ntohs(addr.sin_port);
  // Started last: serve() needs the listening socket and the wake pipe, and a client may connect
  // as soon as the constructor returns.
  thread_ = std::thread([this] { serve(); });
}

// The order keeps the join from hanging: stopping_ and the notification free a request held by a
// stall, then the byte in the pipe wakes serve() from its endless poll(). The descriptors are
// closed after the join, since the thread may use them until then.
LoopbackRelay::~LoopbackRelay() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  released_.notify_all();
  if (wake_[1] >= 0) {
    const char byte = 0;
    (void)::write(wake_[1], &byte, 1);
  }
  if (thread_.joinable()) thread_.join();
  for (int fd : {listen_fd_, wake_[0], wake_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

std::string LoopbackRelay::address() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/v1/relay";
}

void LoopbackRelay::answer_status(int status, std::string body, int after) {
  std::lock_guard lock(mutex_);
  // Cleared so that an unused answer_status_once() from earlier does not end this switch after a
  // single request.
  once_ = false;
  mode_ = Mode::Status;
  // With `after` 2, respond() counts down to 0 over the next two requests and relays them; the
  // third gets the scripted answer.
  after_ = after;
  scripted_ = Answer{status, std::move(body), {}};
}

void LoopbackRelay::answer_status_once(int status, int after) {
  std::lock_guard lock(mutex_);
  mode_ = Mode::Status;
  after_ = after;
  once_ = true;
  scripted_ = Answer{status, "{}", {}};
}

void LoopbackRelay::redirect(std::string location, int after) {
  std::lock_guard lock(mutex_);
  mode_ = Mode::Redirect;
  after_ = after;
  scripted_ = Answer{302, "{}", std::move(location)};
}

void LoopbackRelay::answer_body(std::string body, int after) {
  std::lock_guard lock(mutex_);
  mode_ = Mode::Body;
  after_ = after;
  scripted_ = Answer{200, std::move(body), {}};
}

void LoopbackRelay::stall(int after) {
  std::lock_guard lock(mutex_);
  mode_ = Mode::Stall;
  after_ = after;
}

void LoopbackRelay::normal() {
  {
    std::lock_guard lock(mutex_);
    once_ = false;
    mode_ = Mode::Relay;
  }
  released_.notify_all();
}

relay::Directory LoopbackRelay::directory() const {
  std::lock_guard lock(mutex_);
  return directory_;
}

void LoopbackRelay::set_directory(relay::Directory directory) {
  std::lock_guard lock(mutex_);
  directory_ = std::move(directory);
}

std::vector<SignedRequest> LoopbackRelay::kept_for(const std::string& device) const {
  std::lock_guard lock(mutex_);
  const auto it = kept_.find(device);
  return it == kept_.end() ? std::vector<SignedRequest>{} : it->second;
}

std::vector<LoopbackRelay::Request> LoopbackRelay::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int LoopbackRelay::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

void LoopbackRelay::serve() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Tested before accept4(), so a stop wins over connections still waiting in the queue.
    if ((fds[1].revents & POLLIN) != 0) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    handle(fd);
    ::close(fd);
  }
}

void LoopbackRelay::handle(int fd) {
  std::string data;
  std::size_t header_end = std::string::npos;
  char buffer[65536];
  // Searches the whole text gathered so far, because the blank line that ends the headers may be
  // split between two reads. A client that closes before it has sent everything gets no answer and
  // leaves no record.
  while (header_end == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    data.append(buffer, static_cast<std::size_t>(n));
    header_end = data.find("\r\n\r\n");
  }
  Request request;
  const std::string head = data.substr(0, header_end);
  std::size_t line_end = head.find("\r\n");
  const std::string first = head.substr(0, line_end);
  const std::size_t space = first.find(' ');
  request.method = first.substr(0, space);
  // For "GET /v1/relay/revision HTTP/1.1" the first space is at 3 and the second at 22, so 22 - 3
  // - 1 = 18 characters are taken from index 4.
  request.path = first.substr(space + 1, first.find(' ', space + 1) - space - 1);
  std::size_t content_length = 0;
  while (line_end != std::string::npos && line_end < head.size()) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string line =
        head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(value.begin());
    const std::string name = lower(line.substr(0, colon));
    if (name == "content-length") content_length = std::stoul(value);
    request.headers[name] = value;
  }
  // The reads above may already have taken in some of the body; the loop fetches the rest. Without
  // a Content-Length header the length counts as 0.
  request.body = data.substr(header_end + 4);
  while (request.body.size() < content_length) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.body.append(buffer, static_cast<std::size_t>(n));
  }

  const Answer answer = respond(request);
  if (answer.status == 0) return;  // stalled until the end
  std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason(answer.status) +
                    "\r\nContent-Type: application/json\r\nContent-Length: " +
                    std::to_string(answer.body.size()) + "\r\nConnection: close\r\n";
  if (!answer.location.empty()) out += "Location: " + answer.location + "\r\n";
  out += "\r\n";
  out += answer.body;
  (void)write_all(fd, out);
}

LoopbackRelay::Answer LoopbackRelay::respond(Request& request) {
  std::unique_lock lock(mutex_);
  Answer answer;
  const bool passes = after_ > 0;
  if (passes) --after_;
  const Mode mode = passes ? Mode::Relay : mode_;
  if (mode == Mode::Stall) {
    ++held_;
    released_.wait(lock, [this] { return stopping_ || mode_ != Mode::Stall; });
    --held_;
    if (stopping_) {
      requests_.push_back(request);
      return Answer{0, {}, {}};
    }
  }
  // `mode` is what this request was due and mode_ is what holds now. They differ after a stall: a
  // request let go by normal() finds mode_ at Relay and is served as usual, instead of getting
  // scripted_, which stall() does not set.
  if (mode != Mode::Relay && mode_ != Mode::Relay) {
    answer = scripted_;
    if (once_) {
      once_ = false;
      mode_ = Mode::Relay;
    }
  } else {
    // The bearer token, then the route.
    const auto auth = request.headers.find("authorization");
    const std::string prefix = "Bearer " + token_ + ":";
    // rfind() with position 0 asks whether the header begins with the prefix. The device after the
    // colon is compared in relay_post(), where the signed command names one.
    if (auth == request.headers.end() || auth->second.rfind(prefix, 0) != 0) {
      answer = Answer{401, "{}", {}};
    } else if (request.method == "GET" && request.path == "/v1/relay/revision") {
      answer = Answer{200, R"({"revision":)" + std::to_string(directory_.revision) + "}", {}};
    } else if (request.method == "POST" && request.path == "/v1/relay") {
      answer = relay_post(request);
    } else {
      answer = Answer{404, "{}", {}};
    }
  }
  request.status = answer.status;
  requests_.push_back(request);
  return answer;
}

// REQUIRES: mutex_ is held.
LoopbackRelay::Answer LoopbackRelay::relay_post(Request& request) {
  const Answer bad{400, "{}", {}};
  const Answer unauthorized{401, "{}", {}};
  const Answer conflict{409, "{}", {}};
  const auto signed_request = json::from_text<SignedRequest>(request.body);
  if (!signed_request) return bad;
  const auto unchecked = peek_command(*signed_request);
  // A body that is no SignedRequest got 400 above; an unreadable payload, another account, or a
  // bearer device other than the one in the command gets 401.
  if (!unchecked || unchecked->account != account_ ||
      request.headers["authorization"] != "Bearer " + token_ + ":" + unchecked->device) {
    return unauthorized;
  }

  // The key to verify with: the directory's, or for a bootstrap its own member's.
  std::optional<std::string> signing;
  for (const relay::Device& device : directory_.devices) {
    if (device.device == unchecked->device && !device.revoked) signing = device.signing;
  }
  // A bootstrap comes before its device is listed, so it is checked with the key it brings,
  // provided that member is the sending device. Once the revision has left 0 it is refused with
  // 409, before its signature is looked at.
  if (const auto* bootstrap = std::get_if<relay::action::Bootstrap>(&unchecked->action.v)) {
    if (directory_.revision != 0) return conflict;
    if (bootstrap->member.device == unchecked->device) signing = bootstrap->member.signing;
  }
  if (!signing) return unauthorized;
  const auto key = base::hex_decode_fixed<32>(*signing);
  if (!key) return unauthorized;
  const auto command = SignedRequest::decode_verified(*signed_request, *key);
  if (!command) return unauthorized;
  request.verified = true;

  const std::string& sender = command->device;
  const auto& action = command->action.v;
  // Revisions rise by one per change: an add that names revision 1 while the directory is at 1
  // answers 2, and the same add sent again is stale and gets 409.
  auto new_revision = [this] {
    ++directory_.revision;
    return Answer{200, R"({"revision":)" + std::to_string(directory_.revision) + "}", {}};
  };
  if (const auto* bootstrap = std::get_if<relay::action::Bootstrap>(&action)) {
    directory_.devices = {relay::Device{bootstrap->member.device, bootstrap->member.signing,
                                        bootstrap->member.encryption, false}};
    recovery_ = bootstrap->recovery;
    return new_revision();
  }
  if (std::holds_alternative<relay::action::Directory>(action)) {
    return Answer{200, json::to_json(directory_), {}};
  }
  if (const auto* add = std::get_if<relay::action::Add>(&action)) {
    if (add->revision != directory_.revision) return conflict;
    directory_.devices.push_back(
        relay::Device{add->member.device, add->member.signing, add->member.encryption, false});
    return new_revision();
  }
  if (const auto* revoke = std::get_if<relay::action::Revoke>(&action)) {
    if (revoke->revision != directory_.revision) return conflict;
    for (relay::Device& device : directory_.devices) {
      // Marked, not erased: the entry stays visible in the directory, while the key lookup above
      // passes it over, so the device's later requests get 401.
      if (device.device == revoke->device) device.revoked = true;
    }
    return new_revision();
  }
  if (const auto* put = std::get_if<relay::Put>(&action)) {
    kept_[put->recipient].push_back(*signed_request);
    return Answer{200, R"({"accepted":true})", {}};
  }
  if (std::holds_alternative<relay::action::Poll>(action)) {
    const auto& kept = kept_[sender];
    return Answer{200,
                  kept.empty() ? R"({"envelopes":[]})"
                               : R"({"envelopes":[)" + json::to_json(kept.front()) + "]}",
                  {}};
  }
  if (const auto* ack = std::get_if<relay::action::Ack>(&action)) {
    auto& kept = kept_[sender];
    // The id sits inside the payload, so each kept envelope is decoded again to compare it. The
    // search covers the acknowledging device's own list, and ids that match nothing there are
    // ignored.
    std::erase_if(kept, [&](const SignedRequest& envelope) {
      const auto inner = peek_command(envelope);
      const auto* kept_put = inner ? std::get_if<relay::Put>(&inner->action.v) : nullptr;
      return kept_put != nullptr &&
             std::find(ack->ids.begin(), ack->ids.end(), kept_put->id) != ack->ids.end();
    });
    return Answer{200, R"({"acknowledged":true})", {}};
  }
  return bad;
}

}  // namespace kova::relay::testing
