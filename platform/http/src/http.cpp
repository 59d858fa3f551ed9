// The bounded client over libcurl: one easy handle per hop, driven by the
// runtime's multi handle; redirects are never left to curl.
#include "kova/http/http.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kova/base/ascii.h"
#include "kova/http/libcurl.h"
#include "kova/http/libssl.h"

namespace kova::http {

// Owns the multi handle that run_hop drives. The destructor cleans it up, so a Runtime must
// outlive the transfers made on it, and copying is deleted because two owners would clean up the
// same handle twice. libcurl does not allow two threads to use one multi handle at once, so
// concurrent sends need a Runtime each.
class Runtime {
 public:
  explicit Runtime(CURLM* multi) : multi_(multi) {}
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime() { libcurl::multi_cleanup(multi_); }
  CURLM* multi() const noexcept { return multi_; }

 private:
  CURLM* multi_;
};

// Defined here because deleting a Runtime needs its complete type, which is this file's own.
void RuntimeDeleter::operator()(Runtime* runtime) const noexcept {
  delete runtime;
}

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The longest wait, in milliseconds, between two looks at a cancellation flag while a transfer is
// idle.
constexpr int kCancelPollMs = 25;

// Loads and initialises libcurl once per process. The function-local static makes concurrent first
// callers wait for a single initialisation. The result is kept either way, so a failed load or a
// build without TLS stays a failure until the process ends.
bool curl_ready() {
  static const bool ready = [] {
    if (!libcurl::loaded() || libcurl::global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return false;
    const curl_version_info_data* info = libcurl::version_info(CURLVERSION_NOW);
    return info != nullptr && (info->features & CURL_VERSION_SSL) != 0;
  }();
  return ready;
}

// A header value: no control character but horizontal tab.
bool valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char ch) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would count
    // as control characters, so UTF-8 values would be refused.
    const auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7F;
  });
}

// Accepts the token characters HTTP allows in a field name: "X-Id" passes, while "X Id", "X:Id"
// and the empty name fail. A colon or line break in a name would change where the header line is
// split.
bool valid_header_name(std::string_view name) {
  static constexpr std::string_view kTokenExtras = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kTokenExtras.find(c) != std::string_view::npos;
  });
}

// Returns a copy of the first match in list order, comparing names without regard to ASCII case.
// Later headers of the same name are not seen.
std::optional<std::string> find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (base::iequals_ascii(key, name)) return value;
  }
  return std::nullopt;
}

// Removes all headers of that name, in whatever ASCII case they are written, so a repeated
// credential header leaves no second copy behind.
void drop_header(HeaderList& headers, std::string_view name) {
  std::erase_if(headers,
                [&](const auto& header) { return base::iequals_ascii(header.first, name); });
}

// Compares the effective port, so an https URL that names port 443 has the same origin as one that
// names none, while http and https on the same host differ.
bool same_origin(const url::Url& a, const url::Url& b) {
  return a.scheme() == b.scheme() && a.host() == b.host() &&
         a.port_or_default() == b.port_or_default();
}

struct SlistFree {
  void operator()(curl_slist* list) const noexcept { libcurl::slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

// libcurl's append returns the head of the list, which for a non-empty list is the pointer already
// held. Ownership is therefore released before the reset, or the reset would free the list it is
// about to keep. On null the old list stays owned and unchanged.
void append(Slist& list, const std::string& line) {
  curl_slist* grown = libcurl::slist_append(list.get(), line.c_str());
  if (grown != nullptr) {
    (void)list.release();
    list.reset(grown);
  }
}

struct EasyFree {
  void operator()(CURL* easy) const noexcept { libcurl::easy_cleanup(easy); }
};
using Easy = std::unique_ptr<CURL, EasyFree>;

}  // namespace

// Filled in by bounded_gateway_client and read as const by send and run_hop. What changes during a
// request lives in send's locals and in Hop instead.
struct Client::State {
  BoundedClientSettings settings;
  std::optional<PublicDns> dns;  // none with the system resolver
  ClientTestSeams seams;
};

namespace {

using BodySink = std::function<bool(std::uint16_t, const HeaderList&, std::string_view)>;

// Shared by on_body and send, so the answers whose bodies are withheld from a sink are the same
// ones send may follow. Other 3xx codes such as 304 are ordinary answers.
bool is_redirect(std::uint16_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The state of one hop's transfer, shared with curl's callbacks.
struct Hop {
  CURL* easy = nullptr;
  std::size_t body_limit = 0;
  bool check_declared_length = false;  // not for HEAD, whose answers declare a body they lack
  const BodySink* sink = nullptr;
  // The one status whose body the caller wants; with none set, a body is read whatever the status.
  std::optional<std::uint16_t> body_status;
  bool stopped_at_status = false;  // the answer's body was left unread
  // Bytes already handed to the sink. With a sink, body stays empty, so the limit has to be
  // counted here.
  std::uint64_t streamed = 0;
  bool sink_refused = false;
  std::string body;
  bool too_large = false;
  HeaderList headers;
  bool check_sockets = false;
  // Addresses with their ports that on_open_socket lets through; consulted when check_sockets is
  // set.
  std::vector<SocketAddress> allowed;
  bool socket_denied = false;
  const std::string* anchor_pem = nullptr;
  std::string ca_bundle;  // the CA bundle curl would read
  const std::atomic<bool>* cancel = nullptr;
  bool cancelled = false;
};

// Polled by curl while the transfer runs: a set flag ends it.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* hop = static_cast<Hop*>(user);
  // A non-zero return makes curl abort with an error of its own, so the reason is noted in the
  // hop, where run_hop looks before it reads curl's result.
  if (hop->cancel != nullptr && hop->cancel->load(std::memory_order_acquire)) {
    hop->cancelled = true;
    return 1;
  }
  return 0;
}

// Takes each piece of the body as it arrives, either to the sink or into hop->body. Returning
// anything but n makes curl end the transfer, so each refusal first sets the flag that tells
// run_hop why.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  const std::size_t n = size * count;
  if (hop->sink != nullptr) {
    long status = 0;
    libcurl::easy_getinfo(hop->easy, CURLINFO_RESPONSE_CODE, &status);
    if (!is_redirect(static_cast<std::uint16_t>(status))) {
      // The piece that would cross the limit is refused whole, but earlier pieces have already
      // reached the sink. With a limit of 10 and 8 bytes streamed, a piece of 2 is passed on and a
      // piece of 3 ends the transfer as too large.
      if (hop->streamed + n > hop->body_limit) {
        hop->too_large = true;
        return 0;
      }
      hop->streamed += n;
      if (!(*hop->sink)(static_cast<std::uint16_t>(status), hop->headers,
                        std::string_view(data, n))) {
        hop->sink_refused = true;
        return 0;
      }
      return n;
    }
    return n;  // a redirect's own body is dropped unread
  }
  if (hop->body.size() + n > hop->body_limit) {
    hop->too_large = true;
    return 0;  // curl ends the transfer with a write error
  }
  hop->body.append(data, n);
  return n;
}

// Called by curl once per header line, with the line ending still attached. It collects the
// headers of the latest answer head and can end the transfer before a body is read, either for an
// unwanted status or for a declared length above the limit.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    hop->headers.clear();  // a new answer head (after an interim 1xx)
  } else if (line.empty()) {
    long status = 0;
    // The empty line closes an answer head. If body_status is 200 and the answer is 404, the
    // transfer ends here and run_hop still returns a Response with status 404, its headers and no
    // body. A status below 200 is interim, so reading goes on to the final head.
    if (hop->body_status &&
        libcurl::easy_getinfo(hop->easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
        status >= 200 && status != *hop->body_status) {
      hop->stopped_at_status = true;
      return 0;  // curl ends the transfer with a write error
    }
  } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    const std::string_view name = line.substr(0, colon);
    long status = 0;
    if (hop->check_declared_length && base::iequals_ascii(name, "Content-Length") &&
        libcurl::easy_getinfo(hop->easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
        status >= 200 && status < 300 && (!hop->body_status || status == *hop->body_status)) {
      // A body announced above the limit fails before any of it is read. An
      // error answer is left to its status: what it says is not the body asked for.
      std::size_t declared = 0;
      // A number too big for size_t counts as above the limit. With a limit of 1000, "1001" fails
      // here and "1000" goes on. A value that is not wholly digits is ignored, which leaves the
      // limit to the count in on_body.
      const auto [end, error] =
          std::from_chars(value.data(), value.data() + value.size(), declared);
      const bool overflow = error == std::errc::result_out_of_range;
      if (overflow || (error == std::errc() && end == value.data() + value.size() &&
                       declared > hop->body_limit)) {
        hop->too_large = true;
        return 0;  // curl ends the transfer with a write error
      }
    }
    hop->headers.emplace_back(std::string(name), std::string(value));
  }
  return n;
}

// Turns curl's raw address into the form PublicDns returns so the two compare equal, which
// requires the port in host byte order. Copying into a local struct avoids reading through a
// pointer of the wrong type. Families other than IPv4 and IPv6 give none.
std::optional<SocketAddress> socket_address(const sockaddr* addr) {
  if (addr->sa_family == AF_INET) {
    sockaddr_in sin{};
    std::memcpy(&sin, addr, sizeof sin);
    Ipv4Address v4;
    std::memcpy(v4.data(), &sin.sin_addr, 4);
    return SocketAddress{v4, ntohs(sin.sin_port)};
  }
  if (addr->sa_family == AF_INET6) {
    sockaddr_in6 sin6{};
    std::memcpy(&sin6, addr, sizeof sin6);
    Ipv6Address v6;
    std::memcpy(v6.data(), &sin6.sin6_addr, 16);
    return SocketAddress{v6, ntohs(sin6.sin6_port)};
  }
  return std::nullopt;
}

// Every socket curl opens is checked against the addresses PublicDns pinned,
// so no later look-up of curl's own can turn a connection elsewhere.
curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* hop = static_cast<Hop*>(user);
  if (hop->check_sockets) {
    const std::optional<SocketAddress> target = socket_address(&address->addr);
    // Both address and port must match a pinned entry, and an address of an unknown family is
    // refused. Returning CURL_SOCKET_BAD makes curl fail the connection attempt; socket_denied
    // then turns the outcome into DnsDenied.
    if (!target ||
        std::find(hop->allowed.begin(), hop->allowed.end(), *target) == hop->allowed.end()) {
      hop->socket_denied = true;
      return CURL_SOCKET_BAD;
    }
  }
  // SOCK_CLOEXEC is set in the same call that creates the socket, so a program started by another
  // thread at that moment cannot inherit it.
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// The certificates a TLS hop trusts: curl's CA bundle and a seam's extra
// anchor, read once and kept for the process. curl reads its whole bundle
// file again for every handshake (about 145 certificates, some 25 ms of CPU
// each time, and most of a loopback request's cost under the sanitizers).
// So each hop tells curl to read no bundle file, and its context callback
// adds the certificates read here to the store curl made, which keeps
// curl's own settings of that store and its certificate folder. The bundle
// is the file curl would have read; it is read again after a day (the time
// curl documents for keeping a bundle it caches), so that an update of the
// system's certificates reaches a daemon that runs for long.
class TrustedCertificates {
 public:
  static TrustedCertificates& shared() {
    static TrustedCertificates* const trust = new TrustedCertificates;  // kept for the process
    return *trust;
  }

  // Adds the bundle at `bundle_path` (none when empty) and the certificates
  // of `anchor_pem` to `store`: false when the bundle cannot be read
  // (nothing is kept then, so a later hop reads it again).
  bool add_to(X509_STORE* store, const std::string& bundle_path, std::string_view anchor_pem) {
    // Held until the certificates are in the store, not just for the search: entry points into
    // entries_, and another hop's call could free or move it. Hops that arrive during a read wait
    // and then find the finished entry.
    const std::lock_guard lock(mutex_);
    const Entry* entry = find_or_read(bundle_path, anchor_pem);
    if (entry == nullptr) return false;
    // The store takes its own reference to the certificate, so the cached set can serve later
    // stores, and releasing an entry leaves contexts built from it intact.
    for (X509* cert : entry->certs) X509_STORE_add_cert(store, cert);
    ERR_clear_error();  // a certificate the store already holds is not an error
    return true;
  }

 private:
  // The path and the anchor text together are the key. The certificates are owned through raw
  // pointers and Entry has no destructor, so release must run before an entry is erased or
  // dropped.
  struct Entry {
    std::string bundle_path;
    std::string anchor_pem;
    Clock::time_point read_at;
    std::vector<X509*> certs;
  };
  // A handful at most: the bundle alone, and an anchor from a setting or a test.
  static constexpr std::size_t kKept = 4;
  static constexpr auto kFreshFor = std::chrono::hours(24);

  // Reads certificates until the first failure, and the end of the input is reported as one too.
  // That leaves an entry in OpenSSL's error queue, which callers clear so that later TLS calls on
  // this thread do not take it for their own.
  static void read_pem(BIO* bio, std::vector<X509*>& into) {
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) into.push_back(cert);
  }

  static void release(Entry& entry) {
    for (X509* cert : entry.certs) X509_free(cert);
    entry.certs.clear();
  }

  // Returns the cached set for this pair or reads a new one; null means nothing was stored. The
  // caller must hold mutex_, and the pointer is good until the next call changes entries_.
  const Entry* find_or_read(const std::string& bundle_path, std::string_view anchor_pem) {
    const Clock::time_point now = Clock::now();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->bundle_path != bundle_path || it->anchor_pem != anchor_pem) continue;
      // A set read 23 hours ago is used as it is; at exactly 24 hours it is read again. The old
      // set is released before the new read, so if the bundle cannot be read then, the hop fails
      // rather than falling back to the old certificates.
      if (now - it->read_at < kFreshFor) return &*it;
      release(*it);
      entries_.erase(it);
      // The erase has invalidated the iterator, so the loop must not advance it. One match is
      // enough, since an entry is added only after no fresh one was found for its pair.
      break;
    }
    Entry entry{bundle_path, std::string(anchor_pem), now, {}};
    if (!bundle_path.empty()) {
      BIO* file = BIO_new_file(bundle_path.c_str(), "r");
      if (file != nullptr) {
        read_pem(file, entry.certs);
        BIO_free(file);
      }
      if (entry.certs.empty()) {  // as curl refuses a bundle it cannot read
        ERR_clear_error();
        return nullptr;
      }
    }
    if (!anchor_pem.empty()) {
      // The memory BIO reads the caller's bytes without copying them; it is freed below, before
      // anchor_pem can go away.
      BIO* anchor = BIO_new_mem_buf(anchor_pem.data(), static_cast<int>(anchor_pem.size()));
      if (anchor == nullptr) {
        release(entry);
        ERR_clear_error();
        return nullptr;
      }
      read_pem(anchor, entry.certs);
      BIO_free(anchor);
    }
    ERR_clear_error();
    // New entries go to the back, so the front is the one read longest ago. Making room before the
    // push keeps the list at kKept entries or fewer.
    if (entries_.size() == kKept) {
      release(entries_.front());
      entries_.erase(entries_.begin());
    }
    entries_.push_back(std::move(entry));
    return &entries_.back();
  }

  std::mutex mutex_;
  std::vector<Entry> entries_;
};

// curl calls this when it has set up the TLS context of a new connection, before the handshake.
// Anything but CURLE_OK ends the connection, and classify reports the code used here as Connect.
// The store belongs to the context, so it is not freed here.
CURLcode on_ssl_context(CURL*, void* ssl_context, void* user) {
  const auto* hop = static_cast<const Hop*>(user);
  // libcurl's own libssl, loaded with it: the binding only finds it.
  const libssl::Functions* ssl = libssl::functions();
  if (ssl == nullptr) return CURLE_SSL_CACERT_BADFILE;
  X509_STORE* store = ssl->SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_context));
  std::string_view anchor;
  if (hop->anchor_pem != nullptr) anchor = *hop->anchor_pem;
  if (!TrustedCertificates::shared().add_to(store, hop->ca_bundle, anchor)) {
    return CURLE_SSL_CACERT_BADFILE;
  }
  return CURLE_OK;
}

// Maps curl's result to the error kinds callers see. The connected argument matters for a timeout
// alone: before a connection it is a Connect failure, after one a Timeout. Failures that the
// callbacks caused themselves have been sorted out by run_hop before this is called.
HttpErrorKind classify(CURLcode code, bool connected) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return connected ? HttpErrorKind::Timeout : HttpErrorKind::Connect;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_ENGINE_INITFAILED:
      return HttpErrorKind::Connect;
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_WRITE_ERROR:
    case CURLE_BAD_CONTENT_ENCODING:
      return HttpErrorKind::BodyRead;
    default:
      return HttpErrorKind::Transport;
  }
}

// Builds the text curl's resolve option expects. Host h, port 443, an IPv4 address A and an IPv6
// address B give "h:443:A,[B]"; the brackets keep the colons inside B apart from the separators.
std::string resolve_entry(const std::string& host, std::uint16_t port,
                          const std::vector<SocketAddress>& addresses) {
  std::string entry = host + ":" + std::to_string(port) + ":";
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (i != 0) entry += ',';
    const std::string text = to_string(addresses[i].ip);
    entry += std::holds_alternative<Ipv6Address>(addresses[i].ip) ? "[" + text + "]" : text;
  }
  return entry;
}

// Holds references and pointers, not copies: what it names must stay alive and unchanged until
// run_hop returns. The locals of send do, as send changes them only between hops.
struct HopRequest {
  const url::Url& url;
  const std::string& method;
  const HeaderList& headers;
  const std::string& body;
  std::size_t body_limit;
  const BodySink* sink;
  std::optional<std::uint16_t> body_status;
  Clock::time_point deadline;
  const std::atomic<bool>* cancel;
};

// Makes one request and returns its answer, redirects included, without following them. It looks
// the host up, pins the addresses, sets up a fresh easy handle and drives it on the runtime's
// multi handle until it is done, cancelled or failed.
std::expected<Response, HttpError> run_hop(const Client::State& state, Runtime& runtime,
                                           const HopRequest& request) {
  const BoundedClientSettings& settings = state.settings;
  const auto fail = [](HttpErrorKind kind) { return std::unexpected(HttpError{kind, {}}); };
  const Clock::time_point start = Clock::now();
  const auto cancelled = [&request] {
    return request.cancel != nullptr && request.cancel->load(std::memory_order_acquire);
  };
  // Checked before any network work, so a later hop of a redirect chain does not start once the
  // flag is set or the deadline has passed. Cancellation is reported in preference to a timeout.
  if (cancelled()) return fail(HttpErrorKind::Cancelled);
  if (start >= request.deadline) return fail(HttpErrorKind::Timeout);

  Hop hop;
  hop.cancel = request.cancel;
  hop.body_limit = request.body_limit;
  hop.check_declared_length = request.method != "HEAD";
  hop.sink = request.sink;
  hop.body_status = request.body_status;
  const std::string host = request.url.host().value_or("");
  const std::uint16_t port = request.url.port_or_default().value_or(0);
  const auto mapped = state.seams.loopback_ports.find(host);
  const bool is_mapped = mapped != state.seams.loopback_ports.end();

  Slist resolve;
  if (state.dns) {
    const auto remaining = std::chrono::duration_cast<milliseconds>(request.deadline - start);
    // The look-up may use the connect timeout or what is left of the whole request, whichever is
    // shorter. With a 10 s connect timeout and 3 s left, it stops after 3 s and is reported as
    // Timeout; with 60 s left, it stops after 10 s and is reported as Connect.
    const milliseconds limit = std::min(settings.connect_timeout, remaining);
    const auto addresses = state.dns->resolve(host, port, limit, request.cancel);
    if (!addresses) {
      switch (addresses.error().kind) {
        case DnsError::Kind::Denied:
          return fail(HttpErrorKind::DnsDenied);
        case DnsError::Kind::TimedOut:
          return fail(limit == remaining ? HttpErrorKind::Timeout : HttpErrorKind::Connect);
        case DnsError::Kind::Cancelled:
          return fail(HttpErrorKind::Cancelled);
        case DnsError::Kind::Lookup:
        case DnsError::Kind::Busy:
          return fail(HttpErrorKind::Connect);
      }
    }
    hop.check_sockets = true;
    hop.allowed = *addresses;
    // Gives curl the addresses already checked so that it does no look-up of its own. An address
    // literal needs no entry, and a mapped host is sent to loopback below.
    if (request.url.host_kind() == url::HostKind::Domain && !is_mapped) {
      append(resolve, resolve_entry(host, port, *addresses));
    }
  }
  Slist connect_to;
  if (is_mapped) {
    // Changes only where the connection goes: the URL, the Host header and the name checked in the
    // certificate remain those of the request. The look-up above has still run, so a name it
    // denies fails even when it is mapped.
    append(connect_to,
           host + ":" + std::to_string(port) + ":127.0.0.1:" + std::to_string(mapped->second));
    // The loopback address is not among the looked-up ones, so without this on_open_socket would
    // refuse the mapped connection.
    hop.allowed.push_back({Ipv4Address{127, 0, 0, 1}, mapped->second});
  }

  Slist headers;
  for (const auto& [name, value] : request.headers) append(headers, name + ": " + value);
  const bool has_body_method = request.method != "GET" && request.method != "HEAD";
  if (has_body_method && !find_header(request.headers, "Content-Type")) {
    append(headers, "Content-Type:");  // curl would add a form type of its own
  }
  // An empty value removes the Expect header curl may add to larger bodies, so the body is sent
  // without first waiting for a 100 answer.
  append(headers, "Expect:");

  // Declared after hop and the lists, so it is destroyed before them on every return path; curl
  // keeps plain pointers to them and copies none.
  Easy easy(libcurl::easy_init());
  if (!easy) return fail(HttpErrorKind::Transport);
  CURL* e = easy.get();
  hop.easy = e;
  const std::string target = request.url.href(/*without_fragment=*/true);
  const char* protocols = settings.https_only ? "https" : "http,https";
  const Clock::time_point now = Clock::now();
  const auto remaining = std::chrono::duration_cast<milliseconds>(request.deadline - now);
  // Time spent on the look-up counts against the connect timeout: with 10 s allowed and 4 s used,
  // curl gets 6 s, or less if the whole request has less left.
  const auto connect_left = std::min(
      settings.connect_timeout - std::chrono::duration_cast<milliseconds>(now - start), remaining);
  // 0 tells curl that the whole transfer has no limit.
  const long total_ms = request.deadline == Clock::time_point::max()
                            ? 0L
                            : std::max<long>(1, static_cast<long>(remaining.count()));
  // Raised to at least 1 because 0 would select curl's own long default instead of an immediate
  // timeout.
  const long connect_ms = std::max<long>(1, static_cast<long>(connect_left.count()));

  // Once one option fails, ok stays false and the rest are skipped. No transfer is started with
  // some options missing: the check after the last option returns Transport.
  bool ok = libcurl::easy_setopt(e, CURLOPT_URL, target.c_str()) == CURLE_OK;
  ok = ok && libcurl::easy_setopt(e, CURLOPT_PROTOCOLS_STR, protocols) == CURLE_OK;
  ok = ok && libcurl::easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, protocols) == CURLE_OK;
  ok = ok && libcurl::easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
  // An empty proxy string turns off proxies named in the environment as well. Through a proxy,
  // on_open_socket would see the proxy's address rather than the host's.
  ok = ok && libcurl::easy_setopt(e, CURLOPT_PROXY, "") == CURLE_OK;
  ok = ok && libcurl::easy_setopt(e, CURLOPT_NOPROXY, "*") == CURLE_OK;
  ok = ok && libcurl::easy_setopt(e, CURLOPT_AUTOREFERER, 0L) == CURLE_OK;
  // Keeps curl from using signals for its timeouts, which would disturb the other threads of the
  // process.
  ok = ok && libcurl::easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  ok = ok && libcurl::easy_setopt(e, CURLOPT_TIMEOUT_MS, total_ms) == CURLE_OK;
  ok = ok && libcurl::easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, connect_ms) == CURLE_OK;
  ok = ok && libcurl::easy_setopt(e, CURLOPT_USERAGENT, settings.user_agent.c_str()) == CURLE_OK;
  if (settings.stall_timeout.count() > 0) {
    // curl gives up when the average speed stays below 1 byte per second for the stall time, which
    // it takes in seconds. This bounds a silent connection even when the transfer as a whole has
    // no limit.
    ok = ok && libcurl::easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
    ok = ok && libcurl::easy_setopt(e, CURLOPT_LOW_SPEED_TIME,
                                    static_cast<long>(settings.stall_timeout.count())) == CURLE_OK;
  }
  ok = ok && libcurl::easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1) == CURLE_OK;
  // This sets the lowest version accepted; TLS 1.3 can still be negotiated.
  ok = ok && libcurl::easy_setopt(e, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2) == CURLE_OK;
  ok = ok && libcurl::easy_setopt(e, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK;
  ok = ok && libcurl::easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body) == CURLE_OK;
  ok = ok && libcurl::easy_setopt(e, CURLOPT_WRITEDATA, &hop) == CURLE_OK;
  ok = ok && libcurl::easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header) == CURLE_OK;
  ok = ok && libcurl::easy_setopt(e, CURLOPT_HEADERDATA, &hop) == CURLE_OK;
  ok = ok && libcurl::easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &on_open_socket) == CURLE_OK;
  ok = ok && libcurl::easy_setopt(e, CURLOPT_OPENSOCKETDATA, &hop) == CURLE_OK;
  if (resolve) ok = ok && libcurl::easy_setopt(e, CURLOPT_RESOLVE, resolve.get()) == CURLE_OK;
  if (connect_to)
    ok = ok && libcurl::easy_setopt(e, CURLOPT_CONNECT_TO, connect_to.get()) == CURLE_OK;
  // A transfer dropped while curl's own resolver still looks a name up
  // leaves that look-up to end on its own rather than waiting for it.
  ok = ok && libcurl::easy_setopt(e, CURLOPT_QUICK_EXIT, 1L) == CURLE_OK;
  if (request.cancel != nullptr) {
    // curl does not call the progress function while NOPROGRESS has its default value.
    ok = ok && libcurl::easy_setopt(e, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    ok = ok && libcurl::easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &on_progress) == CURLE_OK;
    ok = ok && libcurl::easy_setopt(e, CURLOPT_XFERINFODATA, &hop) == CURLE_OK;
  }
  if (!state.seams.extra_trust_anchor_pem.empty()) {
    hop.anchor_pem = &state.seams.extra_trust_anchor_pem;
  }
  // The handle's bundle setting, copied before it is cleared (the answer
  // points into the handle's own copy).
  const char* bundle = nullptr;
  ok = ok && libcurl::easy_getinfo(e, CURLINFO_CAINFO, &bundle) == CURLE_OK;
  // With no bundle setting ca_bundle stays empty, and add_to then reads no bundle file.
  if (ok && bundle != nullptr) hop.ca_bundle = bundle;
  ok = ok && libcurl::easy_setopt(e, CURLOPT_CAINFO, nullptr) == CURLE_OK;
  ok = ok && libcurl::easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &on_ssl_context) == CURLE_OK;
  ok = ok && libcurl::easy_setopt(e, CURLOPT_SSL_CTX_DATA, &hop) == CURLE_OK;
  if (request.method == "HEAD") {
    // Besides sending HEAD, this tells curl not to wait for a body that the answer's
    // Content-Length may announce.
    ok = ok && libcurl::easy_setopt(e, CURLOPT_NOBODY, 1L) == CURLE_OK;
  } else if (request.method == "GET") {
    ok = ok && libcurl::easy_setopt(e, CURLOPT_HTTPGET, 1L) == CURLE_OK;
  } else {
    if (request.method != "POST") {
      // Changes just the verb; the POST fields below still make curl send the body. A PUT
      // therefore goes out like a POST under another name.
      ok = ok && libcurl::easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str()) == CURLE_OK;
    }
    // The explicit size lets a body contain zero bytes, where curl would otherwise stop at the
    // first one.
    ok = ok && libcurl::easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                                    static_cast<curl_off_t>(request.body.size())) == CURLE_OK;
    // curl keeps this pointer without copying the bytes, so the body must not change until the
    // transfer ends. An empty body still gives a non-null pointer and is sent with length 0.
    ok = ok && libcurl::easy_setopt(e, CURLOPT_POSTFIELDS, request.body.c_str()) == CURLE_OK;
  }
  if (!ok) return fail(HttpErrorKind::Transport);

  CURLM* multi = runtime.multi();
  if (libcurl::multi_add_handle(multi, e) != CURLM_OK) return fail(HttpErrorKind::Transport);
  CURLcode result = CURLE_OK;
  int running = 1;
  // With a cancellation flag the transfer wakes at least every 25 ms, so the
  // progress callback reads the flag that often.
  const int wake_ms = request.cancel != nullptr ? kCancelPollMs : 1000;
  while (running > 0) {
    if (libcurl::multi_perform(multi, &running) != CURLM_OK) {
      // No result for the transfer exists when the multi interface itself fails; this code falls
      // to classify's default and is reported as Transport.
      result = CURLE_FAILED_INIT;
      break;
    }
    if (running > 0 && libcurl::multi_poll(multi, nullptr, 0, wake_ms, nullptr) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    // Looks at the flag after each wait as well, so a stop does not depend on curl calling
    // on_progress. Leaving this way queues no completion message and result stays CURLE_OK, which
    // is why hop.cancelled has to be checked before result.
    if (running > 0 && cancelled()) {
      hop.cancelled = true;
      break;
    }
  }
  int queued = 0;
  // The transfer's own result arrives only through this queue; multi_perform reports just the
  // state of the multi handle. It is copied out before the handle is removed, as the message does
  // not survive that.
  while (CURLMsg* message = libcurl::multi_info_read(multi, &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == e) result = message->data.result;
  }
  long status = 0;
  libcurl::easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t connect_time = 0;
  libcurl::easy_getinfo(e, CURLINFO_CONNECT_TIME_T, &connect_time);
  // Must come before the easy handle is cleaned up, which happens when run_hop returns.
  libcurl::multi_remove_handle(multi, e);

  // These flags come first because curl reports a callback's refusal as a general write, abort or
  // connect error. A body over the limit would otherwise look like a broken read.
  if (hop.cancelled) return fail(HttpErrorKind::Cancelled);
  if (hop.too_large) return fail(HttpErrorKind::BodyTooLarge);
  if (hop.sink_refused) return fail(HttpErrorKind::Transport);
  if (hop.socket_denied) return fail(HttpErrorKind::DnsDenied);
  // A transfer ended by on_header for an unwanted status is a write error to curl but a complete
  // answer to the caller, so it goes on to the Response below.
  if (result != CURLE_OK && !hop.stopped_at_status) {
    // Either sign is enough: a reused connection may report a connect time of 0, but a status
    // shows that the server was reached.
    const bool connected = connect_time > 0 || status > 0;
    if (result == CURLE_OPERATION_TIMEDOUT && !connected) {
      return std::unexpected(HttpError{HttpErrorKind::Connect, std::string(kConnectTimedOut)});
    }
    const HttpErrorKind kind = classify(result, connected);
    // A connection that failed before any status came broke off no answer.
    return fail(kind == HttpErrorKind::BodyRead && status == 0 ? HttpErrorKind::Transport : kind);
  }

  Response response;
  response.status = static_cast<std::uint16_t>(status);
  response.headers = std::move(hop.headers);
  response.body = std::move(hop.body);
  response.url = target;
  return response;
}

}  // namespace

// The switch names each kind without a default, so the compiler can warn when one is added. The
// return after it serves a value outside the enumeration.
std::string_view HttpError::message() const noexcept {
  switch (kind) {
    case HttpErrorKind::Timeout:
      return "web.http.timeout";
    case HttpErrorKind::Connect:
      return "web.http.connect";
    case HttpErrorKind::DnsDenied:
      return kDnsDenied;
    case HttpErrorKind::HttpsOnly:
      return "web.http.https_only";
    case HttpErrorKind::RedirectRefused:
      return "web.http.redirect_refused";
    case HttpErrorKind::BodyRead:
      return "web.http.body_read";
    case HttpErrorKind::BodyTooLarge:
      return "web.http.body_too_large";
    case HttpErrorKind::InvalidRequest:
      return "web.http.invalid_request";
    case HttpErrorKind::Transport:
      return "web.http.transport";
    case HttpErrorKind::Cancelled:
      return "web.http.cancelled";
  }
  return "web.http.transport";
}

std::optional<std::string> Response::header(std::string_view name) const {
  return find_header(headers, name);
}

// Null when libcurl is not usable or gives no multi handle, so callers must check the handle
// before they send.
RuntimeHandle make_runtime() {
  if (!curl_ready()) return nullptr;
  CURLM* multi = libcurl::multi_init();
  if (multi == nullptr) return nullptr;
  return RuntimeHandle(new Runtime(multi));
}

// Checks the settings that would otherwise fail in the middle of a request and gives none when one
// is unusable: a user agent with control characters, no working libcurl with TLS, or custom
// redirects without a function to decide them.
std::optional<Client> bounded_gateway_client(const BoundedClientSettings& settings,
                                             ClientTestSeams seams) {
  if (!valid_header_value(settings.user_agent)) return std::nullopt;
  if (!curl_ready()) return std::nullopt;
  if (const auto* custom = std::get_if<CustomRedirects>(&settings.redirect);
      custom != nullptr && (!custom->decide || !*custom->decide)) {
    return std::nullopt;
  }
  auto state = std::make_shared<Client::State>();
  state->settings = settings;
  // With the system resolver there is no PublicDns, so run_hop neither pins addresses nor checks
  // sockets. Otherwise the seam's resolver is read here, before seams is moved into the state.
  if (!settings.system_resolver) {
    state->dns.emplace(seams.resolver ? PublicDns(seams.resolver) : PublicDns());
  }
  state->seams = std::move(seams);
  return Client(std::move(state));
}

// Runs one hop at a time and applies the redirect policy between them. Method, headers, body and
// URL are working copies, since a redirect may change them, while the request itself stays as
// given.
std::expected<Response, HttpError> Client::send(Runtime& runtime, const Request& request) const {
  const State& state = *state_;
  const auto fail = [](HttpErrorKind kind, std::string reason = {}) {
    return std::unexpected(HttpError{kind, std::move(reason)});
  };
  const Clock::time_point now = Clock::now();
  // One deadline covers the whole chain: with a 30 s timeout, a first hop of 12 s leaves 18 s for
  // the rest. The request's own limit can bring it forward but not push it back.
  Clock::time_point deadline = state.settings.timeout == kNoWholeTimeout
                                   ? Clock::time_point::max()
                                   : now + state.settings.timeout;
  if (request.time_limit) deadline = std::min(deadline, now + *request.time_limit);
  std::expected<url::Url, url::ParseError> parsed = url::Url::parse(request.url);
  if (!parsed) return fail(HttpErrorKind::InvalidRequest);
  for (const auto& [name, value] : request.headers) {
    // Headers are later joined into raw lines, where a line break in a value would start another
    // header. They are checked before the first hop, so a bad one sends nothing.
    if (!valid_header_name(name) || !valid_header_value(value)) {
      return fail(HttpErrorKind::InvalidRequest);
    }
  }
  url::Url current = std::move(*parsed);
  std::string method = request.method;
  HeaderList headers = request.headers;
  std::string body = request.body;
  std::vector<url::Url> visited;
  std::size_t followed = 0;
  while (true) {
    // Runs for redirect targets too, so an https request cannot be led to http when https_only is
    // set. That case gives HttpsOnly; a scheme that is neither http nor https gives
    // InvalidRequest.
    if (current.scheme() != "https" && (state.settings.https_only || current.scheme() != "http")) {
      return fail(current.scheme() == "http" ? HttpErrorKind::HttpsOnly
                                             : HttpErrorKind::InvalidRequest);
    }
    std::expected<Response, HttpError> response =
        run_hop(state, runtime,
                {current, method, headers, body, request.body_limit,
                 request.body_sink ? &request.body_sink : nullptr, request.body_status, deadline,
                 request.cancel != nullptr ? request.cancel : NetworkStop::current()});
    if (!response || !is_redirect(response->status)) return response;
    const std::optional<std::string> location = response->header("Location");
    // A redirect that names no target cannot be followed and is returned as the answer, whatever
    // the policy.
    if (!location) return response;
    // Resolved against the URL just fetched, so a Location of "/b" stays on the same host.
    std::expected<url::Url, url::ParseError> target = url::Url::parse(*location, &current);
    // Comes before the check of target, so a client that follows nothing returns the redirect even
    // when its Location does not parse.
    if (std::holds_alternative<NoRedirects>(state.settings.redirect)) return response;
    if (!target) return fail(HttpErrorKind::RedirectRefused, "web.redirect.invalid_location");
    // Added before the policy decides, so the list a custom function sees ends with the URL that
    // sent the redirect.
    visited.push_back(current);
    if (const auto* limited = std::get_if<LimitedRedirects>(&state.settings.redirect)) {
      // With max 2, followed is 0 and then 1 for two redirects that pass, and the third finds 2
      // and is refused. A max of 0 refuses the first one.
      if (followed >= limited->max)
        return fail(HttpErrorKind::RedirectRefused, "web.redirect.too_many");
    } else {
      const auto& decide = *std::get<CustomRedirects>(state.settings.redirect).decide;
      RedirectDecision decision = decide(RedirectStep{response->status, *target, visited});
      // Stop hands the redirect answer itself to the caller, while Fail turns it into an error
      // with the function's reason.
      if (decision.action == RedirectDecision::Action::Stop) return response;
      if (decision.action == RedirectDecision::Action::Fail) {
        return fail(HttpErrorKind::RedirectRefused, std::move(decision.reason));
      }
    }
    ++followed;
    // A 303 turns any method but HEAD into GET, and a 301 or 302 does so for POST alone. A PUT
    // answered with 302 is sent again as PUT with its body, as is any request answered with 307 or
    // 308.
    const bool to_get = (response->status == 303 && method != "HEAD") ||
                        ((response->status == 301 || response->status == 302) && method == "POST");
    if (to_get) {
      method = "GET";
      body.clear();
      // These describe the body that was just dropped and would announce content the GET does not
      // carry.
      drop_header(headers, "Content-Type");
      drop_header(headers, "Content-Length");
    }
    // Credentials stay with the origin they were meant for.
    if (!same_origin(current, *target)) {
      // They are removed from the working copy for good: a chain that leaves the origin and comes
      // back to it continues without them.
      drop_header(headers, "Authorization");
      drop_header(headers, "Cookie");
      drop_header(headers, "Proxy-Authorization");
    }
    // Moved last, because the origin comparison above still needs both URLs.
    current = std::move(*target);
  }
}

}  // namespace kova::http
