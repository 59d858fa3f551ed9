// Reading one game state request from a connection.
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/games_native/listener.h"

namespace kova::games_native {

namespace {

using Clock = std::chrono::steady_clock;
using R = GsiRequestRefusal;

constexpr std::size_t kReadChunk = 1024;

// Lets reading go on, or says why it must not: the listener is stopping,
// the deadline has passed, or the receive time-out cannot be set.
std::expected<void, R> prepare_read(int fd, const std::atomic<bool>& running,
                                    Clock::time_point deadline) {
  if (!running.load(std::memory_order_acquire)) return std::unexpected(R::ListenerClosed);
  const auto now = Clock::now();
  if (now >= deadline) return std::unexpected(R::ReadTimeout);
  auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
  if (left < std::chrono::milliseconds(1)) left = std::chrono::milliseconds(1);
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(left.count() / 1000000);
  tv.tv_usec = static_cast<suseconds_t>(left.count() % 1000000);
  if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
    return std::unexpected(R::MalformedRequest);
  }
  return {};
}

// One receive of up to 1024 bytes; repeats interrupted calls after a new
// prepare_read. End of stream is a malformed request.
std::expected<std::size_t, R> receive(int fd, char* into, const std::atomic<bool>& running,
                                      Clock::time_point deadline) {
  for (;;) {
    const ssize_t got = recv(fd, into, kReadChunk, 0);
    if (got > 0) return static_cast<std::size_t>(got);
    if (got == 0) return std::unexpected(R::MalformedRequest);
    if (errno == EINTR) {
      if (auto ready = prepare_read(fd, running, deadline); !ready) {
        return std::unexpected(ready.error());
      }
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT) {
      return std::unexpected(R::ReadTimeout);
    }
    return std::unexpected(R::MalformedRequest);
  }
}

std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(separator, from);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(from));
      return parts;
    }
    parts.push_back(text.substr(from, at - from));
    from = at + separator.size();
  }
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// ASCII digits with an optional leading "+", within 64 bits.
std::optional<std::uint64_t> read_length(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

struct Head {
  std::uint64_t length = 0;
};

std::expected<Head, R> read_head(std::string_view section, const GsiListenerConfig& config) {
  if (!base::utf8::is_valid(section)) return std::unexpected(R::MalformedRequest);
  const std::vector<std::string_view> lines = split(section, "\r\n");
  const std::vector<std::string_view> request_line = split(lines.front(), " ");
  if (request_line.size() != 3) return std::unexpected(R::MalformedRequest);
  const std::string_view method = request_line[0];
  const std::string_view target = request_line[1];
  const std::string_view version = request_line[2];
  if (version.size() < 7 || !version.starts_with("HTTP/1.")) {
    return std::unexpected(R::MalformedRequest);
  }
  if (method != "POST") return std::unexpected(R::MethodNotAllowed);
  if (target != config.path) return std::unexpected(R::PathNotAllowed);

  std::uint64_t counted = 0;
  bool json = false;
  std::optional<std::uint64_t> length;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.empty()) continue;
    if (++counted > config.max_headers) return std::unexpected(R::HeaderTooLarge);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::unexpected(R::MalformedRequest);
    const std::string name = ascii_lower(base::unicode::trim(line.substr(0, colon)));
    const std::string_view value = base::unicode::trim(line.substr(colon + 1));
    if (name == "transfer-encoding") return std::unexpected(R::MalformedRequest);
    if (name == "content-length") {
      const auto n = read_length(value);
      if (!n) return std::unexpected(R::MalformedRequest);
      if (*n > config.max_body_bytes) return std::unexpected(R::BodyTooLarge);
      length = *n;
    } else if (name == "content-type") {
      const std::string_view media = base::unicode::trim(value.substr(0, value.find(';')));
      json = ascii_lower(media) == "application/json";
    }
  }
  if (!json) return std::unexpected(R::ContentTypeNotAllowed);
  if (!length) return std::unexpected(R::MalformedRequest);
  return Head{*length};
}

}  // namespace

std::expected<std::string, GsiRequestRefusal> read_request(int fd, const GsiListenerConfig& config,
                                                           const std::atomic<bool>& running) {
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(config.read_timeout_ms);
  if (auto ready = prepare_read(fd, running, deadline); !ready)
    return std::unexpected(ready.error());

  std::string buffer;
  buffer.reserve(kReadChunk);
  char chunk[kReadChunk];
  std::size_t header_end = 0;
  for (;;) {
    if (buffer.size() >= 4) {
      const std::size_t h = buffer.find("\r\n\r\n");
      if (h != std::string::npos) {
        if (h > config.max_header_bytes) return std::unexpected(R::HeaderTooLarge);
        header_end = h;
        break;
      }
    }
    if (buffer.size() > config.max_header_bytes) return std::unexpected(R::HeaderTooLarge);
    const auto got = receive(fd, chunk, running, deadline);
    if (!got) return std::unexpected(got.error());
    buffer.append(chunk, *got);
    if (auto ready = prepare_read(fd, running, deadline); !ready) {
      return std::unexpected(ready.error());
    }
  }

  const auto head = read_head(std::string_view(buffer).substr(0, header_end), config);
  if (!head) return std::unexpected(head.error());
  const std::size_t length = head->length;
  std::string body = buffer.substr(header_end + 4);
  if (body.size() >= length) {
    body.resize(length);
    return body;
  }
  buffer = std::string();
  body.reserve(length);
  while (body.size() < length) {
    if (auto ready = prepare_read(fd, running, deadline); !ready) {
      return std::unexpected(ready.error());
    }
    const auto got = receive(fd, chunk, running, deadline);
    if (!got) return std::unexpected(got.error());
    body.append(chunk, std::min(*got, length - body.size()));
  }
  return body;
}

}  // namespace kova::games_native
