#include "kova/http/testing/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "kova/base/ascii.h"
#include "kova/http/testing/test_ca.h"

namespace kova::http::testing {
namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "loopback server: %s failed\n", what);
  std::abort();
}

// The port field stays 0, so the kernel picks a free port and getsockname reads it back. Once
// listen has returned, the kernel completes connections by itself, so a client may connect before
// the server thread first polls.
int listen_loopback(int backlog, std::uint16_t& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) fail("bind");
  if (listen(fd, backlog) != 0) fail("listen");
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

const char* reason_phrase(std::uint16_t status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 404:
      return "Not Found";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// One connection: a non-blocking socket, optionally under TLS, whose reads
// and writes wait with poll and give up when the server stops.
class Connection {
 public:
  // Takes ownership of fd but only borrows stop_fd. Non-blocking mode lets the waits go through
  // poll together with the stop pipe.
  Connection(int fd, SSL_CTX* tls, int stop_fd) : fd_(fd), stop_fd_(stop_fd) {
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    if (tls != nullptr) {
      ssl_ = SSL_new(tls);
      SSL_set_fd(ssl_, fd_);
    }
  }
  // SSL_free leaves the socket open, since SSL_set_fd does not hand it over; hence the close after
  // it.
  ~Connection() {
    if (ssl_ != nullptr) SSL_free(ssl_);
    close(fd_);
  }

  // On a non-blocking socket SSL_accept returns early and names the direction it waits for, so it
  // is called again after each wait. A client that rejects the certificate ends here with false,
  // before a request is read.
  bool handshake() {
    if (ssl_ == nullptr) return true;
    while (true) {
      const int rc = SSL_accept(ssl_);
      if (rc == 1) return true;
      if (!wait_for(SSL_get_error(ssl_, rc))) return false;
    }
  }

  // Reads some bytes; false at the end, on an error or when stopping.
  bool read_some(std::string& into) {
    char buffer[4096];
    while (true) {
      if (ssl_ != nullptr) {
        const int n = SSL_read(ssl_, buffer, sizeof buffer);
        if (n > 0) {
          into.append(buffer, static_cast<std::size_t>(n));
          return true;
        }
        // A TLS read may need the socket to be writable, so the direction comes from
        // SSL_get_error. The peer's orderly TLS close also ends here with false.
        if (!wait_for(SSL_get_error(ssl_, n))) return false;
      } else {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
          into.append(buffer, static_cast<std::size_t>(n));
          return true;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
        if (!wait(POLLIN)) return false;
      }
    }
  }

  // Sends the whole view or gives false. After a wait the TLS branch repeats SSL_write with the
  // same pointer and length, as OpenSSL demands of a retry; the view shrinks only by the bytes
  // accepted.
  bool write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      if (ssl_ != nullptr) {
        const int n = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
        if (n > 0) {
          bytes.remove_prefix(static_cast<std::size_t>(n));
          continue;
        }
        if (!wait_for(SSL_get_error(ssl_, n))) return false;
      } else {
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
          bytes.remove_prefix(static_cast<std::size_t>(n));
          continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        if (!wait(POLLOUT)) return false;
      }
    }
    return true;
  }

  // Waits until the server stops.
  void hold() {
    pollfd stop{stop_fd_, POLLIN, 0};
    poll(&stop, 1, -1);
  }

  // The close that follows sends a reset instead of an orderly end.
  void reset() {
    const linger abort_on_close{.l_onoff = 1, .l_linger = 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
  }

  // Sends close_notify without waiting for the peer's, so a TLS client can tell a finished answer
  // from one cut off.
  void shutdown_tls() {
    if (ssl_ != nullptr) SSL_shutdown(ssl_);
  }

 private:
  bool wait_for(int ssl_error) {
    if (ssl_error == SSL_ERROR_WANT_READ) return wait(POLLIN);
    if (ssl_error == SSL_ERROR_WANT_WRITE) return wait(POLLOUT);
    return false;
  }
  // False after 10 seconds without an event, on a poll error, or once the stop pipe is readable,
  // even if the socket is ready too. A hang-up of the socket gives true, and the next read or
  // write reports it.
  bool wait(short events) {
    pollfd fds[2] = {{fd_, events, 0}, {stop_fd_, POLLIN, 0}};
    if (poll(fds, 2, 10000) <= 0) return false;
    return (fds[1].revents & POLLIN) == 0;
  }

  int fd_;
  int stop_fd_;
  SSL* ssl_ = nullptr;
};

// Reads up to the blank line, then as many body bytes as Content-Length says, or none without that
// header. A connection that ends before that gives nullopt, so a half-received request is not
// recorded.
std::optional<RecordedRequest> read_request(Connection& connection) {
  std::string data;
  std::size_t head_end = std::string::npos;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    if (!connection.read_some(data)) return std::nullopt;
  }
  RecordedRequest request;
  const std::string head = data.substr(0, head_end);
  std::size_t line_end = head.find("\r\n");
  const std::string request_line = head.substr(0, line_end);
  const std::size_t sp1 = request_line.find(' ');
  const std::size_t sp2 = request_line.rfind(' ');
  request.method = request_line.substr(0, sp1);
  // In "GET /a?q=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters from
  // index 4.
  request.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    std::size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    const std::string line = head.substr(pos, end - pos);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::size_t value = colon + 1;
      while (value < line.size() && line[value] == ' ') ++value;
      request.headers.emplace_back(line.substr(0, colon), line.substr(value));
    }
    pos = end + 2;
  }
  std::size_t length = 0;
  if (const auto declared = request.header("Content-Length")) length = std::stoul(*declared);
  request.body = data.substr(head_end + 4);
  while (request.body.size() < length) {
    if (!connection.read_some(request.body)) return std::nullopt;
  }
  request.body.resize(length);
  return request;
}

std::string hex(std::size_t n) {
  char text[32];
  std::snprintf(text, sizeof text, "%zx", n);
  return text;
}

}  // namespace

// The server's destructor joins the thread before the members are destroyed, so no connection uses
// the context when it is freed.
struct LoopbackServer::TlsContext {
  SSL_CTX* ctx = nullptr;
  ~TlsContext() { SSL_CTX_free(ctx); }
};

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (base::iequals_ascii(key, name)) return value;
  }
  return std::nullopt;
}

LoopbackServer::LoopbackServer(Plain) {
  start();
}

// The context is complete before start(), because the server thread reads tls_ without a lock.
LoopbackServer::LoopbackServer(Tls tls) : tls_(std::make_unique<TlsContext>()) {
  const IssuedCertificate leaf = TestCa::shared().issue(tls.dns_names);
  tls_->ctx = SSL_CTX_new(TLS_server_method());
  if (tls_->ctx == nullptr) fail("SSL_CTX_new");
  BIO* cert_bio =
      BIO_new_mem_buf(leaf.certificate_pem.data(), static_cast<int>(leaf.certificate_pem.size()));
  X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
  BIO_free(cert_bio);
  BIO* key_bio =
      BIO_new_mem_buf(leaf.private_key_pem.data(), static_cast<int>(leaf.private_key_pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
  BIO_free(key_bio);
  if (cert == nullptr || key == nullptr || SSL_CTX_use_certificate(tls_->ctx, cert) != 1 ||
      SSL_CTX_use_PrivateKey(tls_->ctx, key) != 1) {
    fail("loading the server certificate");
  }
  X509_free(cert);
  EVP_PKEY_free(key);
  start();
}

AnswerGate::AnswerGate() {
  if (pipe2(open_pipe_, O_CLOEXEC) != 0) fail("pipe2");
}

AnswerGate::~AnswerGate() {
  close(open_pipe_[0]);
  close(open_pipe_[1]);
}

// The predicate is checked first, so an arrival before this call counts at once; false means the
// limit passed without one.
bool AnswerGate::wait_arrived(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return arrived_changed_.wait_for(lock, limit, [this] { return arrived_; });
}

// The byte is not read by the server, so an opened gate stays open.
void AnswerGate::open() {
  const char byte = 0;
  if (::write(open_pipe_[1], &byte, 1) != 1) fail("write");
}

void AnswerGate::arrive() {
  {
    const std::lock_guard lock(mutex_);
    arrived_ = true;
  }
  arrived_changed_.notify_all();
}

void LoopbackServer::start() {
  listen_fd_ = listen_loopback(16, port_);
  if (pipe2(stop_pipe_, O_CLOEXEC) != 0) fail("pipe2");
  thread_ = std::thread([this] { serve(); });
}

// The thread must be joined before the descriptors are closed, or it could poll a number the
// process has already reused.
LoopbackServer::~LoopbackServer() {
  const char byte = 0;
  if (::write(stop_pipe_[1], &byte, 1) != 1) std::abort();
  thread_.join();
  close(listen_fd_);
  close(stop_pipe_[0]);
  close(stop_pipe_[1]);
}

std::string LoopbackServer::url(std::string_view path) const {
  const std::string authority = tls_ ? "https://localhost:" + std::to_string(port_)
                                     : "http://127.0.0.1:" + std::to_string(port_);
  return authority + std::string(path);
}

void LoopbackServer::answer(ScriptedAnswer answer) {
  const std::lock_guard lock(mutex_);
  queued_.push_back(std::move(answer));
}

void LoopbackServer::route(std::string target, ScriptedAnswer answer) {
  const std::lock_guard lock(mutex_);
  routes_.emplace_back(std::move(target), std::move(answer));
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackServer::serve() {
  // A client that stops reading early (a body over its limit) closes the
  // connection under a write; TLS writes go through the socket without
  // MSG_NOSIGNAL, so this thread holds SIGPIPE back and sees EPIPE instead.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  while (true) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents & POLLIN) return;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Counted before the handshake, so a client that refuses the certificate raises this count but
    // adds no recorded request.
    ++connections_;
    serve_connection(fd);
  }
}

void LoopbackServer::serve_connection(int fd) {
  Connection connection(fd, tls_ ? tls_->ctx : nullptr, stop_pipe_[0]);
  if (!connection.handshake()) return;
  std::optional<RecordedRequest> request = read_request(connection);
  if (!request) return;
  ScriptedAnswer answer{.status = 404};
  {
    const std::lock_guard lock(mutex_);
    // A route wins over the queue and is copied, so it can answer again; a queued answer is used
    // up by one request. With neither, the 404 from above goes out.
    const auto routed = std::ranges::find(routes_, request->target,
                                          &std::pair<std::string, ScriptedAnswer>::first);
    if (routed != routes_.end()) {
      answer = routed->second;
    } else if (!queued_.empty()) {
      answer = std::move(queued_.front());
      queued_.erase(queued_.begin());
    }
    // Recorded before the answer is sent, so a test that holds its answer also finds the request
    // in requests().
    requests_.push_back(*request);
  }
  if (answer.body_from) answer.body = answer.body_from(*request);
  if (answer.fault == ScriptedAnswer::Fault::Stall) {
    // Keeps the only server thread here until the server stops. Clients that connect meanwhile are
    // taken by the kernel's queue and get no answer.
    connection.hold();
    return;
  }
  if (answer.fault == ScriptedAnswer::Fault::Reset) {
    connection.reset();
    return;
  }
  if (answer.gate) {
    answer.gate->arrive();
    pollfd fds[2] = {{answer.gate->open_pipe_[0], POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    while (poll(fds, 2, -1) < 0 && errno == EINTR) {
    }
    if ((fds[0].revents & POLLIN) == 0) return;
  }
  std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " +
                     reason_phrase(answer.status) + "\r\nConnection: close\r\n";
  for (const auto& [name, value] : answer.headers) head += name + ": " + value + "\r\n";
  const bool no_body = answer.status == 204 || answer.status == 304;
  if (answer.chunked) {
    head += "Transfer-Encoding: chunked\r\n";
  } else if (!no_body) {
    // declared_length lets the header disagree with the body: with 5000 declared over a one-byte
    // body, the client is left 4999 bytes short when the connection closes.
    head +=
        "Content-Length: " + std::to_string(answer.declared_length.value_or(answer.body.size())) +
        "\r\n";
  }
  head += "\r\n";
  if (!connection.write_all(head)) return;
  if (answer.fault == ScriptedAnswer::Fault::CloseEarly) {
    // The head has already announced the full length, so the client can notice the break: of 5000
    // bytes it gets 2500.
    connection.write_all(std::string_view(answer.body).substr(0, answer.body.size() / 2));
    return;
  }
  if (answer.chunked) {
    std::string_view rest = answer.body;
    while (!rest.empty()) {
      // A body of 5000 bytes leaves as five chunks of 1000, each headed by the hexadecimal size
      // 3e8; the zero chunk after the loop marks the end.
      const std::string_view piece = rest.substr(0, 1000);
      rest.remove_prefix(piece.size());
      if (!connection.write_all(hex(piece.size()) + "\r\n" + std::string(piece) + "\r\n")) return;
    }
    connection.write_all("0\r\n\r\n");
  } else if (!no_body) {
    connection.write_all(answer.body);
  }
  connection.shutdown_tls();
}

UnansweredListener::UnansweredListener() {
  // With a backlog of 0 Linux keeps room for one finished connection, and as nothing here accepts
  // it, the room is not freed.
  listen_fd_ = listen_loopback(0, port_);
  // Fill the accept queue: later connection attempts are dropped unanswered.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port_);
  for (int i = 0; i < 3; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) fail("socket");
    (void)connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers_.push_back(fd);
  }
  // Gives the kernel time to settle the fillers, so the queue is full before a test connects.
  usleep(100000);
}

UnansweredListener::~UnansweredListener() {
  for (const int fd : fillers_) close(fd);
  close(listen_fd_);
}

}  // namespace kova::http::testing
