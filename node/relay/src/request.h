// The relay client's HTTP requests over libcurl: 15 s per request, redirects
// not followed, no User-Agent, at most 1,100,001 body bytes kept.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace kova::relay::request {

struct Reply {
  long status = 0;
  std::string body;        // at most kKeep bytes
  bool truncated = false;  // the body went on past kKeep bytes
};

// One byte more than the largest body the client accepts, so that a body
// that is too long is seen as such.
inline constexpr std::size_t kKeep = 1'100'001;

struct SendFailed {};

// The parts of an address that the client checks.
struct AddressParts {
  std::string scheme;
  std::string host;
  std::string path;
};
// None when the text does not parse as an absolute URL.
[[nodiscard]] std::expected<AddressParts, SendFailed> parse_address(const std::string& address);
// `relative` resolved against `address`.
[[nodiscard]] std::expected<std::string, SendFailed> resolve(const std::string& address,
                                                             const std::string& relative);

class Http {
 public:
  // None when the HTTP client cannot be built.
  [[nodiscard]] static std::unique_ptr<Http> create();
  virtual ~Http() = default;
  // GET (no body) or POST of a JSON body, with the Authorization header.
  [[nodiscard]] virtual std::expected<Reply, SendFailed> send(const std::string& url,
                                                              const std::string& authorization,
                                                              const std::string* body) = 0;
  // A flag that, once raised, cuts the transfer under way short (it then
  // fails like an unreachable relay); none to run every transfer out.
  void stop_when(const std::atomic<bool>* stop) noexcept { stop_ = stop; }

 protected:
  const std::atomic<bool>* stop_ = nullptr;
};

}  // namespace kova::relay::request
