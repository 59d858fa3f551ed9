// The properties the request fuzz target checks on every input, shared with
// the test that replays the seed corpus.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "kova/games_native/listener.h"

namespace kova::games_native::fuzz {

// Reads `input` as one request over a socket pair whose writing side is
// closed after the input (as much as the pair holds).
inline std::expected<std::string, GsiRequestRefusal> read_over_pair(
    std::string_view input, const GsiListenerConfig& config) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    return std::unexpected(GsiRequestRefusal::MalformedRequest);
  }
  (void)fcntl(fds[0], F_SETFL, O_NONBLOCK);
  std::size_t sent = 0;
  while (sent < input.size()) {
    const ssize_t n = send(fds[0], input.data() + sent, input.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  shutdown(fds[0], SHUT_WR);
  const std::atomic<bool> running{true};
  auto result = read_request(fds[1], config, running);
  close(fds[0]);
  close(fds[1]);
  return result;
}

// A description of the first property `input` breaks, or none:
// - reading never crashes and never waits (the input is all there);
// - a body is at most max_body_bytes long and is the bytes that follow the
//   first blank line;
// - the reader never answers QueueOverflow (the acceptor's only) nor
//   ListenerClosed or ReadTimeout while running with the input at hand.
inline std::optional<std::string> check_request(std::string_view input) {
  GsiListenerConfig config;
  config.read_timeout_ms = 1000;
  const auto got = read_over_pair(input, config);
  if (!got) {
    if (got.error() == GsiRequestRefusal::QueueOverflow ||
        got.error() == GsiRequestRefusal::ListenerClosed ||
        got.error() == GsiRequestRefusal::ReadTimeout) {
      return "unexpected refusal";
    }
    return std::nullopt;
  }
  if (got->size() > config.max_body_bytes) return "body over the limit";
  const std::size_t blank = input.find("\r\n\r\n");
  if (blank == std::string_view::npos) return "body without a blank line";
  if (input.substr(blank + 4, got->size()) != *got) return "body is not what followed the head";
  return std::nullopt;
}

}  // namespace kova::games_native::fuzz
