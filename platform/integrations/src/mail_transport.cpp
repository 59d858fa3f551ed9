// The mail reader's connection: the detached name look-up, the TCP connect,
// the socket under the call's deadline and raw budget, and TLS through a
// BIO of ours over that socket, so that every byte OpenSSL receives is
// counted and every wait is cut to the deadline.
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <system_error>

#include "kova/http/libssl.h"
#include "kova/integrations/mail.h"
#include "kova/integrations/mail_reader.h"

namespace kova::integrations::mail {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

constexpr auto kCallTime = std::chrono::seconds(30);
constexpr auto kWaitLimit = std::chrono::seconds(5);
constexpr std::size_t kRawBudget = 1048576;
constexpr std::size_t kPlainBudget = 524288;
constexpr int kMaxLookups = 2;
// While the thread has a network stop, each wait is cut into slices of this
// long, so that a raised stop ends it within one.
constexpr auto kStopSlice = std::chrono::milliseconds(100);

// Whether the calling thread's network stop is raised.
bool stop_raised() noexcept {
  const std::atomic<bool>* stop = http::NetworkStop::current();
  return stop != nullptr && stop->load(std::memory_order_acquire);
}

// How long one slice of a wait ending at `end` may last from `now`.
Clock::duration wait_slice(Clock::time_point now, Clock::time_point end) {
  const Clock::duration left = end - now;
  if (http::NetworkStop::current() == nullptr) return left;
  return std::min<Clock::duration>(left, kStopSlice);
}

std::atomic<int>& lookups_in_flight() {
  static std::atomic<int> count{0};
  return count;
}

std::expected<std::vector<http::IpAddress>, MailFailure> look_up(
    std::shared_ptr<const http::Resolver> resolver, const std::string& server, std::uint16_t port,
    Clock::time_point deadline) {
  auto found = http::detached_lookup(std::move(resolver), server, port, deadline,
                                     http::NetworkStop::current(), "kova-mail-dns",
                                     {.running = &lookups_in_flight(), .most = kMaxLookups});
  if (found) return std::move(*found);
  switch (found.error().kind) {
    case http::DnsError::Kind::Busy:
    case http::DnsError::Kind::TimedOut:
      return std::unexpected(MailFailure::Limit);
    case http::DnsError::Kind::Denied:
    case http::DnsError::Kind::Lookup:
    case http::DnsError::Kind::Cancelled:
      break;
  }
  return std::unexpected(MailFailure::Unavailable);
}

// The socket with the call's deadline and raw receive budget; the last
// failure says whether the budget ran out.
class DeadlineSocket {
 public:
  DeadlineSocket(int fd, Clock::time_point deadline) : fd_(fd), deadline_(deadline) {}
  DeadlineSocket(const DeadlineSocket&) = delete;
  DeadlineSocket& operator=(const DeadlineSocket&) = delete;
  ~DeadlineSocket() { ::close(fd_); }

  [[nodiscard]] Clock::time_point deadline() const noexcept { return deadline_; }
  [[nodiscard]] bool out_of_budget() const noexcept { return out_of_budget_; }

  // Bytes received once; -1 on failure.
  long receive(char* into, std::size_t size) {
    if (budget_ == 0) {
      out_of_budget_ = true;
      return -1;
    }
    const Clock::time_point end = wait_end();
    ssize_t got = -1;
    do {
      if (!limit_wait(SO_RCVTIMEO, end)) return -1;
      got = ::recv(fd_, into, std::min(size, budget_), 0);
    } while (got < 0 && (errno == EINTR || (would_block() && Clock::now() < end)));
    if (got > 0) budget_ -= static_cast<std::size_t>(got);
    return got;
  }
  // An interrupted send is tried again, the deadline checked first.
  long send(const char* bytes, std::size_t size) {
    const Clock::time_point end = wait_end();
    ssize_t sent = -1;
    do {
      if (!limit_wait(SO_SNDTIMEO, end)) return -1;
      sent = ::send(fd_, bytes, size, MSG_NOSIGNAL);
    } while (sent < 0 && (errno == EINTR || (would_block() && Clock::now() < end)));
    return sent;
  }

 private:
  static bool would_block() noexcept { return errno == EAGAIN || errno == EWOULDBLOCK; }
  // The end of one wait: the time left, at most 5 s.
  [[nodiscard]] Clock::time_point wait_end() const {
    const Clock::time_point now = Clock::now();
    return now + std::min<Clock::duration>(deadline_ - now, kWaitLimit);
  }
  // The socket's wait set to what is left of the wait ending at `end` (one
  // slice of it while the thread has a network stop), at least 1 us; false
  // once the deadline has passed or the stop is raised.
  bool limit_wait(int option, Clock::time_point end) {
    const Clock::time_point now = Clock::now();
    if (deadline_ - now <= Clock::duration::zero() || stop_raised()) return false;
    const auto wait = std::max(
        std::chrono::duration_cast<microseconds>(wait_slice(now, std::min(end, deadline_))),
        microseconds(1));
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(wait.count() / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(wait.count() % 1000000);
    return ::setsockopt(fd_, SOL_SOCKET, option, &tv, sizeof tv) == 0;
  }

  int fd_;
  Clock::time_point deadline_;
  std::size_t budget_ = kRawBudget;
  bool out_of_budget_ = false;
};

// The BIO between OpenSSL and the socket.
int bio_write(BIO* bio, const char* data, size_t size, size_t* written) {
  BIO_clear_retry_flags(bio);
  auto* socket = static_cast<DeadlineSocket*>(BIO_get_data(bio));
  const long sent = socket->send(data, size);
  if (sent <= 0) return 0;
  *written = static_cast<size_t>(sent);
  return 1;
}
int bio_read(BIO* bio, char* data, size_t size, size_t* read) {
  BIO_clear_retry_flags(bio);
  auto* socket = static_cast<DeadlineSocket*>(BIO_get_data(bio));
  const long got = socket->receive(data, size);
  if (got <= 0) return 0;
  *read = static_cast<size_t>(got);
  return 1;
}
long bio_ctrl(BIO*, int command, long, void*) {
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}
int bio_create(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

const BIO_METHOD* socket_method() {
  static BIO_METHOD* const kMethod = [] {
    BIO_METHOD* method = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "kova-mail");
    if (method != nullptr) {
      BIO_meth_set_write_ex(method, &bio_write);
      BIO_meth_set_read_ex(method, &bio_read);
      BIO_meth_set_ctrl(method, &bio_ctrl);
      BIO_meth_set_create(method, &bio_create);
    }
    return method;
  }();
  return kMethod;
}

using SslCtx = std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)>;
using Ssl = std::unique_ptr<SSL, void (*)(SSL*)>;

// The TLS stream with its plaintext budget: the session's stream.
class BudgetedTls : public Stream {
 public:
  BudgetedTls(const http::libssl::Functions& tls, std::unique_ptr<DeadlineSocket> socket, Ssl ssl)
      : tls_(tls), socket_(std::move(socket)), ssl_(std::move(ssl)) {}

  std::expected<std::size_t, StreamError> read(std::span<char> into) override {
    if (budget_ == 0) return std::unexpected(StreamError{.budget = true});
    if (Clock::now() >= socket_->deadline()) return std::unexpected(StreamError{});
    std::size_t got = 0;
    if (tls_.SSL_read_ex(ssl_.get(), into.data(), std::min(into.size(), budget_), &got) != 1) {
      if (tls_.SSL_get_error(ssl_.get(), 0) == SSL_ERROR_ZERO_RETURN) return 0;
      return std::unexpected(StreamError{.budget = socket_->out_of_budget()});
    }
    budget_ -= got;
    return got;
  }
  std::expected<void, StreamError> write(std::string_view bytes) override {
    while (!bytes.empty()) {
      if (Clock::now() >= socket_->deadline()) return std::unexpected(StreamError{});
      std::size_t sent = 0;
      if (tls_.SSL_write_ex(ssl_.get(), bytes.data(), bytes.size(), &sent) != 1) {
        return std::unexpected(StreamError{.budget = socket_->out_of_budget()});
      }
      bytes.remove_prefix(sent);
    }
    return {};
  }

 private:
  const http::libssl::Functions& tls_;
  std::unique_ptr<DeadlineSocket> socket_;
  Ssl ssl_;
  std::size_t budget_ = kPlainBudget;
};

// A TCP connection to one address within `wait`; -1 when none is made.
int connect_to(const http::IpAddress& ip, std::uint16_t port, Clock::duration wait) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (const auto* v4 = std::get_if<http::Ipv4Address>(&ip)) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    std::memcpy(&in.sin_addr, v4->data(), 4);
    std::memcpy(&storage, &in, sizeof in);
    length = sizeof in;
  } else {
    sockaddr_in6 in{};
    in.sin6_family = AF_INET6;
    in.sin6_port = htons(port);
    std::memcpy(&in.sin6_addr, std::get<http::Ipv6Address>(ip).data(), 16);
    std::memcpy(&storage, &in, sizeof in);
    length = sizeof in;
  }
  const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0) {
    if (errno != EINPROGRESS) {
      ::close(fd);
      return -1;
    }
    pollfd waiting{.fd = fd, .events = POLLOUT, .revents = 0};
    const Clock::time_point end = Clock::now() + wait;
    int ready = 0;
    while (ready == 0 && !stop_raised()) {
      const Clock::time_point now = Clock::now();
      if (now >= end) break;
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait_slice(now, end)).count();
      ready = ::poll(&waiting, 1, static_cast<int>(ms));
      if (ready < 0 && errno == EINTR) ready = 0;
    }
    int error = 0;
    socklen_t error_length = sizeof error;
    if (ready != 1 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &error_length) != 0 ||
        error != 0) {
      ::close(fd);
      return -1;
    }
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// TLS 1.2 or newer, the server's chain checked against the trust store (or
// the test's anchor) and its name against `server`, which is also the SNI.
std::expected<std::unique_ptr<Stream>, MailFailure> secure(
    std::unique_ptr<DeadlineSocket> socket, const std::string& server,
    const std::optional<std::string>& anchor) {
  const auto unavailable = std::unexpected(MailFailure::Unavailable);
  const http::libssl::Functions* tls = http::libssl::functions();
  if (tls == nullptr) return unavailable;
  SslCtx context(tls->SSL_CTX_new(tls->TLS_client_method()), tls->SSL_CTX_free);
  // SSL_CTX_set_min_proto_version is a macro over SSL_CTX_ctrl.
  if (!context || tls->SSL_CTX_ctrl(context.get(), SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION,
                                    nullptr) != 1) {
    return unavailable;
  }
  if (anchor) {
    std::unique_ptr<BIO, void (*)(BIO*)> pem(
        BIO_new_mem_buf(anchor->data(), static_cast<int>(anchor->size())), &BIO_free_all);
    std::unique_ptr<X509, void (*)(X509*)> certificate(
        pem ? PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr) : nullptr, &X509_free);
    if (!certificate ||
        X509_STORE_add_cert(tls->SSL_CTX_get_cert_store(context.get()), certificate.get()) != 1) {
      return unavailable;
    }
  } else if (tls->SSL_CTX_set_default_verify_paths(context.get()) != 1) {
    return unavailable;
  }
  tls->SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
  Ssl ssl(tls->SSL_new(context.get()), tls->SSL_free);
  // SSL_set_tlsext_host_name is a macro with a C cast.
  if (!ssl || tls->SSL_ctrl(ssl.get(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                            const_cast<char*>(server.c_str())) != 1) {
    return unavailable;
  }
  const bool literal = http::parse_ip_address(server).has_value();
  X509_VERIFY_PARAM* param = tls->SSL_get0_param(ssl.get());
  if ((literal ? X509_VERIFY_PARAM_set1_ip_asc(param, server.c_str())
               : X509_VERIFY_PARAM_set1_host(param, server.c_str(), server.size())) != 1) {
    return unavailable;
  }
  BIO* bio = BIO_new(socket_method());
  if (bio == nullptr) return unavailable;
  BIO_set_data(bio, socket.get());
  tls->SSL_set_bio(ssl.get(), bio, bio);
  if (tls->SSL_connect(ssl.get()) != 1) {
    ERR_clear_error();
    return unavailable;
  }
  return std::make_unique<BudgetedTls>(*tls, std::move(socket), std::move(ssl));
}

}  // namespace

std::optional<MailFailure> validate_source(std::string_view server, std::string_view address) {
  const FolderRequest probe{
      .address = std::string(address), .password = "x", .folder = std::nullopt, .key = {}};
  if (check_request(server, probe)) return MailFailure::Invalid;
  if (!http::public_url("https://" + std::string(server) + "/")) return MailFailure::Invalid;
  return std::nullopt;
}

ReaderSeams ReaderSeams::system() {
  return ReaderSeams{.resolver = http::system_resolver(),
                     .port = 993,
                     .trust_anchor_pem = std::nullopt,
                     .address_allowed = &http::public_ip};
}

int mail_dns_in_flight() noexcept {
  return lookups_in_flight().load();
}

FolderRead read_folder(std::string_view server, const FolderRequest& request) {
  return read_folder_with(ReaderSeams::system(), server, request);
}

FolderRead read_folder_with(const ReaderSeams& seams, std::string_view server,
                            const FolderRequest& request) {
  const auto failed_with = [](MailFailure failure) { return FolderRead{failure}; };
  if (request.folder &&
      check_request(
          "x",
          FolderRequest{.address = "x", .password = "x", .folder = request.folder, .key = {}})) {
    return failed_with(MailFailure::Invalid);
  }
  if (validate_source(server, request.address) || check_request(server, request)) {
    return failed_with(MailFailure::Invalid);
  }
  const auto deadline = Clock::now() + kCallTime;
  const std::string host(server);
  const auto addresses = look_up(seams.resolver, host, seams.port, deadline);
  if (!addresses) return failed_with(addresses.error());
  if (addresses->empty()) return failed_with(MailFailure::Invalid);
  if (!std::all_of(addresses->begin(), addresses->end(), seams.address_allowed)) {
    return failed_with(MailFailure::AddressNotAllowed);
  }
  int fd = -1;
  for (const http::IpAddress& address : *addresses) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return failed_with(MailFailure::Limit);
    fd = connect_to(address, seams.port, std::min<Clock::duration>(left, kWaitLimit));
    if (fd >= 0) break;
  }
  if (fd < 0) return failed_with(MailFailure::Unavailable);
  auto stream =
      secure(std::make_unique<DeadlineSocket>(fd, deadline), host, seams.trust_anchor_pem);
  if (!stream) return failed_with(stream.error());
  return run_session(**stream, request);
}

}  // namespace kova::integrations::mail
