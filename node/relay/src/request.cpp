/*
 * Sends the relay client's requests through one reused curl handle and takes apart and joins its
 * addresses. Http::create loads libcurl on first use and gives the handle to a CurlHttp. send
 * resets that handle, sets the options again and runs the transfer, during which write_body
 * collects the reply and stop_raised watches the stop flag. An HTTP error status still comes back
 * as a Reply; SendFailed means that the transfer itself did not succeed.
 */
#include "request.h"

#include <curl/curl.h>

#include "kova/http/libcurl.h"
#include "kova/url/url.h"

namespace kova::relay::request {
namespace {

namespace libcurl = http::libcurl;

constexpr long kTimeoutMs = 15'000;

// Whether libcurl could be loaded; it is set up once, on the first call.
bool global_init() {
  // A static local is initialised once even when threads race here. A failed load is remembered
  // too, so later calls do not try again.
  static const bool loaded = [] {
    if (!libcurl::loaded()) return false;
    libcurl::global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  return loaded;
}

struct Sink {
  Reply* reply;
};

// Returning fewer bytes than were offered makes libcurl end the transfer with CURLE_WRITE_ERROR.
// With 1,100,000 bytes held and 16 arriving, room is 1: one byte is kept, truncated is set and 0
// is returned.
size_t write_body(char* data, size_t size, size_t count, void* user) {
  Reply& reply = *static_cast<Sink*>(user)->reply;
  const std::size_t bytes = size * count;
  const std::size_t room = kKeep - reply.body.size();
  if (bytes > room) {
    reply.body.append(data, room);
    reply.truncated = true;
    return 0;  // stops the transfer: nothing more is read
  }
  reply.body.append(data, bytes);
  return bytes;
}

// libcurl calls this about once a second and at every transfer step; a
// non-zero answer aborts the transfer.
int stop_raised(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* stop = static_cast<const std::atomic<bool>*>(user);
  return stop != nullptr && stop->load() ? 1 : 0;
}

struct SlistFree {
  void operator()(curl_slist* list) const noexcept { libcurl::slist_free_all(list); }
};

// Owns the handle and frees it. A curl easy handle must not be used by two threads at once, so
// neither may one of these objects.
class CurlHttp final : public Http {
 public:
  explicit CurlHttp(CURL* handle) : handle_(handle) {}
  ~CurlHttp() override { libcurl::easy_cleanup(handle_); }

  std::expected<Reply, SendFailed> send(const std::string& url, const std::string& authorization,
                                        const std::string* body) override {
    // Clears the previous request's options, including pointers to its locals and its body, but
    // keeps open connections for reuse.
    libcurl::easy_reset(handle_);
    std::unique_ptr<curl_slist, SlistFree> headers;
    auto add = [&headers](const std::string& line) {
      // Append returns the head of the list, so ownership is given up for the call and taken back
      // with the result.
      headers.reset(libcurl::slist_append(headers.release(), line.c_str()));
    };
    add("Authorization: " + authorization);
    add("User-Agent:");  // an empty value removes the header
    // Otherwise libcurl may announce a larger POST with "Expect: 100-continue" and wait for an
    // answer before sending the body.
    add("Expect:");
    if (body != nullptr) add("Content-Type: application/json");
    Reply reply;
    Sink sink{&reply};
    libcurl::easy_setopt(handle_, CURLOPT_URL, url.c_str());
    libcurl::easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect reaches the caller as its 3xx status.
    libcurl::easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 0L);
    libcurl::easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
    // A transfer the stop ends while curl's resolver still looks the relay's
    // name up does not wait for that look-up.
    libcurl::easy_setopt(handle_, CURLOPT_QUICK_EXIT, 1L);
    libcurl::easy_setopt(handle_, CURLOPT_TIMEOUT_MS, kTimeoutMs);
    libcurl::easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT_MS, kTimeoutMs);
    // libcurl keeps the pointer and does not copy the list; headers and sink must live until
    // easy_perform returns.
    libcurl::easy_setopt(handle_, CURLOPT_HTTPHEADER, headers.get());
    libcurl::easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &write_body);
    libcurl::easy_setopt(handle_, CURLOPT_WRITEDATA, &sink);
    if (stop_ != nullptr) {
      // A flag that is already up ends the call before anything is sent.
      if (stop_->load()) return std::unexpected(SendFailed{});
      // libcurl does not call the progress function unless NOPROGRESS is turned off.
      libcurl::easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L);
      libcurl::easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, &stop_raised);
      libcurl::easy_setopt(handle_, CURLOPT_XFERINFODATA, stop_);
    }
    if (body != nullptr) {
      libcurl::easy_setopt(handle_, CURLOPT_POST, 1L);
      // The body is not copied either, so it must stay unchanged during the transfer. The explicit
      // size below keeps libcurl from measuring it with strlen.
      libcurl::easy_setopt(handle_, CURLOPT_POSTFIELDS, body->data());
      libcurl::easy_setopt(handle_, CURLOPT_POSTFIELDSIZE_LARGE,
                           static_cast<curl_off_t>(body->size()));
    } else {
      libcurl::easy_setopt(handle_, CURLOPT_HTTPGET, 1L);
    }
    const CURLcode code = libcurl::easy_perform(handle_);
    libcurl::easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &reply.status);
    // A write error caused by write_body's own limit counts as a reply, with truncated set, so the
    // caller can tell an oversized answer from an unreachable relay.
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && reply.truncated)) {
      return std::unexpected(SendFailed{});
    }
    return reply;
  }

 private:
  CURL* handle_;
};

}  // namespace

std::expected<AddressParts, SendFailed> parse_address(const std::string& address) {
  const auto url = url::Url::parse(address);
  // An address can parse and still have no host, as with a mailto address; that is a failure here.
  if (!url || !url->host()) return std::unexpected(SendFailed{});
  return AddressParts{url->scheme(), *url->host(), url->path()};
}

std::expected<std::string, SendFailed> resolve(const std::string& address,
                                               const std::string& relative) {
  const auto base = url::Url::parse(address);
  if (!base) return std::unexpected(SendFailed{});
  const auto resolved = url::Url::parse(relative, &*base);
  if (!resolved) return std::unexpected(SendFailed{});
  return resolved->href();
}

std::unique_ptr<Http> Http::create() {
  if (!global_init()) return nullptr;
  CURL* handle = libcurl::easy_init();
  if (handle == nullptr) return nullptr;
  return std::make_unique<CurlHttp>(handle);
}

}  // namespace kova::relay::request
