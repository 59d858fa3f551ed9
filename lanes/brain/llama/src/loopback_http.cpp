// The loopback client, written on sockets: connect, one request, the head,
// then the body by chunks, by length or to the end of the stream.
#include "kova/llama/loopback_http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>

#include "kova/base/ascii.h"
#include "kova/base/utf8.h"
#include "kova/os/file.h"

namespace kova::llama {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kLoopbackConnectTimeout{2000};
// Bounds a blocked send, and is also the least receive time-out when the endpoint has no flag.
constexpr milliseconds kWriteTimeout{5000};
// With a flag, a blocked receive wakes this often to look at it, so a cancellation is noticed
// within about 100 ms.
constexpr milliseconds kCancelPoll{100};
constexpr std::size_t kReceiveSize = 8192;

// The result is a view into the caller's bytes, so it lives only as long as they do.
std::string_view trim_ascii(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// An unsigned decimal or hexadecimal number with an optional leading "+".
template <class T>
std::optional<T> parse_unsigned(std::string_view text, int base) {
  // One sign is dropped: "+1f" in base 16 gives 31, while "+" alone leaves nothing and is refused.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  T value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole text must be digits and fit T: "12x" fails on the leftover byte, and 70000 fails for
  // a 16-bit T instead of wrapping.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// One open exchange: the connection, the bytes received and not yet used,
// the deadline and the flag.
class Exchange {
 public:
  Exchange(os::UniqueFd fd, Clock::time_point deadline, CancelFlag cancel)
      : fd_(std::move(fd)), deadline_(deadline), cancel_(std::move(cancel)) {
    buffer_.reserve(4096);
  }

  // send() may take only part of the bytes, so the loop drops what was sent and goes on with the
  // rest. The flag and the deadline are read in receive(), not here; a stalled send is ended by
  // the socket's send time-out.
  std::expected<void, LoopbackError> write(std::string_view bytes) {
    while (!bytes.empty()) {
      // MSG_NOSIGNAL turns a connection closed by the peer into an error return; without it the
      // SIGPIPE signal could end the process.
      const ssize_t sent = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent < 0) {
        if (errno == EINTR) continue;
        // The socket is blocking again by now, so this errno means that its send time-out ran out.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          return std::unexpected(LoopbackError::TimedOut);
        }
        return std::unexpected(LoopbackError::Io);
      }
      if (sent == 0) return std::unexpected(LoopbackError::Io);
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return {};
  }

  // Receives once into the buffer; false at the end of the stream.
  std::expected<bool, LoopbackError> receive() {
    std::array<char, kReceiveSize> slice;
    for (;;) {
      // Checked on each turn, and before the deadline, so an exchange that is both cancelled and
      // late reports Cancelled.
      if (is_set(cancel_)) return std::unexpected(LoopbackError::Cancelled);
      if (Clock::now() >= deadline_) return std::unexpected(LoopbackError::TimedOut);
      const ssize_t got = ::recv(fd_.get(), slice.data(), slice.size(), 0);
      if (got > 0) {
        // This may move the buffered bytes, and the append may reallocate them, so a view taken
        // from pending() must not be used after a receive().
        compact();
        buffer_.append(slice.data(), static_cast<std::size_t>(got));
        return true;
      }
      if (got == 0) return false;
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // With a flag the receive time-out is only the polling step, so the loop goes round to
        // check the flag and deadline again. Without one it is the real limit.
        if (cancel_) continue;
        return std::unexpected(LoopbackError::TimedOut);
      }
      return std::unexpected(LoopbackError::Io);
    }
  }

  // The bytes received but not yet used. consume() only moves the offset, so a view stays valid
  // across it until the next receive().
  [[nodiscard]] std::string_view pending() const noexcept {
    return std::string_view(buffer_).substr(used_);
  }
  // n must not exceed pending().size(): a larger offset makes substr() throw inside the noexcept
  // pending(), which ends the program.
  void consume(std::size_t n) noexcept { used_ += n; }

  // A line up to CR LF (without it), consumed with its end; more than
  // `limit` bytes buffered without one is TooLarge. A line read as `text`
  // must be valid UTF-8.
  std::expected<std::string, LoopbackError> read_line(std::size_t limit, bool text = true) {
    for (;;) {
      // Searches all pending bytes again after each receive, so a CR that ends one receive and the
      // LF that starts the next are still found as a pair.
      const std::size_t end = pending().find("\r\n");
      if (end != std::string_view::npos) {
        // Copied out, because a later receive() may move the buffer under a view.
        std::string line(pending().substr(0, end));
        consume(end + 2);
        if (text && !base::utf8::is_valid(line)) return std::unexpected(LoopbackError::Malformed);
        return line;
      }
      // Reached only when no line end is buffered. With a limit of 100, a 150-byte line whose CR
      // LF has already arrived is still returned.
      if (pending().size() > limit) {
        return std::unexpected(LoopbackError::TooLarge);
      }
      auto more = receive();
      if (!more) return std::unexpected(more.error());
      if (!*more) return std::unexpected(LoopbackError::Io);
    }
  }

 private:
  // Moves the unused bytes to the front only once at least half of the buffer is used, which keeps
  // the copying small. With 8192 bytes buffered, 5000 used ones are erased and 3192 moved, while
  // 1000 used ones stay.
  void compact() {
    if (used_ > 0 && used_ >= buffer_.size() / 2) {
      buffer_.erase(0, used_);
      used_ = 0;
    }
  }

  os::UniqueFd fd_;
  Clock::time_point deadline_;
  CancelFlag cancel_;
  std::string buffer_;
  // Offset of the first unused byte in buffer_; it must not pass the buffer's size.
  std::size_t used_ = 0;
};

// An exchange whose head was read: the connection with the bytes after the
// head, the deadline, and what the head says.
struct ResponseHead {
  Exchange exchange;
  ResponseHeadFields head;
};

// Connects, sends the request and reads up to the blank line that ends the head. Body bytes that
// came in the same receive stay in the returned Exchange, where read_body() finds them first.
std::expected<ResponseHead, LoopbackError> open_exchange(const LoopbackEndpoint& endpoint,
                                                         std::string_view method,
                                                         std::string_view path,
                                                         const std::string* body,
                                                         milliseconds timeout) {
  if (is_set(endpoint.cancel)) return std::unexpected(LoopbackError::Cancelled);
  // Fixed before connecting, so connecting, sending, the head and the body all draw on the same
  // timeout.
  const Clock::time_point deadline = Clock::now() + timeout;
  auto fd = connect_loopback(endpoint.port, kLoopbackConnectTimeout);
  if (!fd.valid()) return std::unexpected(LoopbackError::ConnectFailed);
  // Without a flag the larger value is used: a timeout of 30 s gives 30 s, one of 2 s gives 5 s.
  const milliseconds receive_timeout =
      endpoint.cancel ? kCancelPoll : std::max(timeout, kWriteTimeout);
  if (!set_socket_timeout(fd.get(), SO_RCVTIMEO, receive_timeout) ||
      !set_socket_timeout(fd.get(), SO_SNDTIMEO, kWriteTimeout)) {
    return std::unexpected(LoopbackError::Io);
  }
  const std::string port = std::to_string(endpoint.port);
  std::string head;
  head.reserve(256 + path.size());
  head.append(method).append(" ").append(path).append(" HTTP/1.1\r\nHost: 127.0.0.1:");
  head.append(port).append("\r\nAuthorization: Bearer ").append(endpoint.key);
  // Asking the server to close the connection gives a body without a stated length an end that
  // read_body() can see.
  head.append("\r\nAccept: application/json\r\nConnection: close\r\n");
  // A null body sends no length at all, while an empty string still sends "Content-Length: 0".
  if (body != nullptr) {
    head.append("Content-Type: application/json\r\nContent-Length: ");
    head.append(std::to_string(body->size())).append("\r\n");
  }
  head.append("\r\n");
  Exchange exchange(std::move(fd), deadline, endpoint.cancel);
  if (auto written = exchange.write(head); !written) return std::unexpected(written.error());
  if (body != nullptr) {
    if (auto written = exchange.write(*body); !written) return std::unexpected(written.error());
  }
  for (;;) {
    const std::size_t end = exchange.pending().find("\r\n\r\n");
    if (end != std::string_view::npos) {
      // The view covers the four bytes of the blank line too. It is parsed before anything is
      // received again, while it still points at live bytes.
      auto fields = parse_response_head(exchange.pending().substr(0, end + 4));
      if (!fields) return std::unexpected(fields.error());
      exchange.consume(end + 4);
      return ResponseHead{std::move(exchange), *fields};
    }
    // Tested only after the search failed, so it bounds a head that has not ended yet.
    if (exchange.pending().size() > kLoopbackHeadLimit) {
      return std::unexpected(LoopbackError::TooLarge);
    }
    auto more = exchange.receive();
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::unexpected(LoopbackError::Io);
  }
}

// Reads the body after the head, handing it to `sink` as it arrives.
// `streamed` raises the line limit of chunk-size lines to the body limit.
std::expected<void, LoopbackError> read_body(Exchange& exchange, const ResponseHeadFields& head,
                                             const BodySink& sink, bool streamed) {
  // Chunked framing is tried first, so a Content-Length sent beside it is ignored.
  if (head.chunked) {
    std::uint64_t total = 0;
    for (;;) {
      // A streamed body's size lines are not held to the head's limit, but
      // still to the body's, so that no line grows without bound.
      auto line = exchange.read_line(streamed ? kLoopbackBodyLimit : kLoopbackHeadLimit);
      if (!line) return std::unexpected(line.error());
      // The trimmed line must be a bare hexadecimal number: "1a" is 26 bytes, and "1a;x=1" is
      // Malformed.
      const auto size = parse_unsigned<std::uint64_t>(trim_ascii(*line), 16);
      if (!size) return std::unexpected(LoopbackError::Malformed);
      // A zero size ends the body, but the trailer lines up to an empty one must be read before
      // the response counts as complete.
      if (*size == 0) {
        for (;;) {
          // Trailer lines are skipped unread, whatever their bytes.
          auto trailer = exchange.read_line(kLoopbackHeadLimit, false);
          if (!trailer) return std::unexpected(trailer.error());
          if (trailer->empty()) return {};
        }
      }
      total += *size;
      // The size is tested by itself as well because the sum can wrap: a total of 10 plus a size
      // of 2^64-1 gives 9, which would pass the second test. Both tests come before the sink sees
      // any of this chunk.
      if (*size > kLoopbackBodyLimit || total > kLoopbackBodyLimit) {
        return std::unexpected(LoopbackError::TooLarge);
      }
      std::uint64_t left = *size;
      while (left > 0) {
        if (exchange.pending().empty()) {
          auto more = exchange.receive();
          if (!more) return std::unexpected(more.error());
          if (!*more) return std::unexpected(LoopbackError::Io);
        }
        // substr() stops at the chunk's end or at the last buffered byte, whichever is nearer, so
        // bytes of the next size line stay pending.
        const std::string_view piece = exchange.pending().substr(0, static_cast<std::size_t>(left));
        sink(piece);
        exchange.consume(piece.size());
        left -= piece.size();
      }
      // The CR LF after the data may be split between two receives, so both bytes must be there
      // before they are compared.
      while (exchange.pending().size() < 2) {
        auto more = exchange.receive();
        if (!more) return std::unexpected(more.error());
        if (!*more) return std::unexpected(LoopbackError::Io);
      }
      if (!exchange.pending().starts_with("\r\n")) return std::unexpected(LoopbackError::Malformed);
      exchange.consume(2);
    }
  }
  if (head.content_length) {
    // Refused before the sink gets a byte. A length of zero skips the loop and succeeds without
    // receiving.
    if (*head.content_length > kLoopbackBodyLimit) return std::unexpected(LoopbackError::TooLarge);
    std::uint64_t left = *head.content_length;
    while (left > 0) {
      if (exchange.pending().empty()) {
        auto more = exchange.receive();
        if (!more) return std::unexpected(more.error());
        if (!*more) return std::unexpected(LoopbackError::Io);
      }
      const std::string_view piece = exchange.pending().substr(0, static_cast<std::size_t>(left));
      sink(piece);
      exchange.consume(piece.size());
      left -= piece.size();
    }
    return {};
  }
  // With neither framing the body runs until the server closes the connection, so the end of the
  // stream is success here and not Io.
  std::uint64_t total = 0;
  for (;;) {
    if (!exchange.pending().empty()) {
      total += exchange.pending().size();
      sink(exchange.pending());
      exchange.consume(exchange.pending().size());
    }
    // Checked after the sink has run, so the sink may already hold the bytes that crossed the
    // limit when TooLarge is returned.
    if (total > kLoopbackBodyLimit) return std::unexpected(LoopbackError::TooLarge);
    auto more = exchange.receive();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
  }
}

}  // namespace

bool set_socket_timeout(int fd, int option, milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  // The remainder goes in as microseconds: 2500 ms becomes 2 s and 500000 us. A time-out of zero
  // tells the socket to wait without limit.
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  return ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

// Opens the socket non-blocking so that poll() can bound the connect, and returns an empty
// descriptor on any failure.
os::UniqueFd connect_loopback(std::uint16_t port, milliseconds timeout) {
  os::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // EINPROGRESS is the normal answer of a non-blocking connect; other errors end the attempt at
    // once.
    if (errno != EINPROGRESS) return {};
    pollfd waiting{fd.get(), POLLOUT, 0};
    const Clock::time_point until = Clock::now() + timeout;
    for (;;) {
      // Worked out again on each turn, so a poll() interrupted by a signal resumes with the time
      // left and not the full timeout.
      const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
      if (left.count() <= 0) return {};
      const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
      if (ready > 0) break;
      if (ready == 0 || errno != EINTR) return {};
    }
    // poll() also reports a socket as ready when its connect failed; SO_ERROR tells the two apart.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      return {};
    }
  }
  // Back to blocking, since the socket time-outs apply only to blocking calls, and Exchange reads
  // EAGAIN as a time-out having run out.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return {};
  }
  return fd;
}

std::expected<ResponseHeadFields, LoopbackError> parse_response_head(std::string_view head) {
  if (!base::utf8::is_valid(head)) return std::unexpected(LoopbackError::Malformed);
  ResponseHeadFields fields;
  bool first = true;
  while (!head.empty()) {
    const std::size_t end = head.find("\r\n");
    // On a last line without CR LF, end is npos and substr() takes all that remains.
    const std::string_view line = head.substr(0, end);
    head.remove_prefix(end == std::string_view::npos ? head.size() : end + 2);
    if (first) {
      first = false;
      // The second white-space-separated token is the status.
      std::string_view rest = line;
      const auto next_token = [&rest]() {
        const auto blank = [](char c) { return c == ' ' || c == '\t'; };
        while (!rest.empty() && blank(rest.front())) rest.remove_prefix(1);
        std::size_t n = 0;
        while (n < rest.size() && !blank(rest[n])) ++n;
        const std::string_view token = rest.substr(0, n);
        rest.remove_prefix(n);
        return token;
      };
      (void)next_token();
      // "HTTP/1.1 200 OK" gives 200. A missing second token is empty, fails to parse and makes the
      // head Malformed.
      const auto status = parse_unsigned<std::uint16_t>(next_token(), 10);
      if (!status) return std::unexpected(LoopbackError::Malformed);
      fields.status = *status;
      continue;
    }
    const std::size_t colon = line.find(':');
    // Skips lines that are not headers, among them the empty line that ends the head.
    if (colon == std::string_view::npos) continue;
    const std::string_view name = trim_ascii(line.substr(0, colon));
    const std::string_view value = trim_ascii(line.substr(colon + 1));
    if (base::iequals_ascii(name, "transfer-encoding")) {
      // Only the exact value counts, in any letter case: "gzip, chunked" leaves the flag unset.
      if (base::iequals_ascii(value, "chunked")) fields.chunked = true;
    } else if (base::iequals_ascii(name, "content-length")) {
      // A value that does not parse clears the length, and a repeated header replaces the earlier
      // one.
      fields.content_length = parse_unsigned<std::uint64_t>(value, 10);
    }
  }
  if (first) return std::unexpected(LoopbackError::Malformed);
  return fields;
}

std::expected<LoopbackResponse, LoopbackError> read_response(const LoopbackEndpoint& endpoint,
                                                             std::string_view method,
                                                             std::string_view path,
                                                             const std::optional<std::string>& body,
                                                             milliseconds timeout) {
  // An absent body becomes a null pointer, which open_exchange() takes as a request without one.
  auto opened = open_exchange(endpoint, method, path, body ? &*body : nullptr, timeout);
  if (!opened) return std::unexpected(opened.error());
  LoopbackResponse response{.status = opened->head.status, .body = {}};
  // The body is read whatever the status, and the caller judges the status. If reading fails, the
  // part collected so far is dropped.
  auto read = read_body(
      opened->exchange, opened->head,
      [&response](std::string_view piece) { response.body.append(piece); }, false);
  if (!read) return std::unexpected(read.error());
  return response;
}

std::expected<std::uint16_t, LoopbackError> stream_response(const LoopbackEndpoint& endpoint,
                                                            std::string_view path,
                                                            std::string_view body,
                                                            const BodySink& sink) {
  const std::string owned(body);
  auto opened = open_exchange(endpoint, "POST", path, &owned, endpoint.request_timeout);
  if (!opened) return std::unexpected(opened.error());
  // Another status is returned as a value, not an error, and its body is left unread, so the sink
  // only ever gets bytes of a 200 answer.
  if (opened->head.status != 200) return opened->head.status;
  auto read = read_body(opened->exchange, opened->head, sink, true);
  if (!read) return std::unexpected(read.error());
  return std::uint16_t{200};
}

}  // namespace kova::llama
