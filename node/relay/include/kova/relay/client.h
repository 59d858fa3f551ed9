// The one component that talks to the relay service. Every request but the
// revision read is a Command signed with this device's key and posted to
// the relay address; the client keeps no state between requests.
//
//   auto client = kova::relay::RelayClient::new_(
//       "https://relay.example/v1/relay", {token, account}, std::move(identity));
//   auto directory = client->directory();
//   auto put = client->prepare_put(id, peer, plaintext);
//
// Requests time out after 15 s, redirects are not followed, no User-Agent is
// sent, and "http" is accepted only for 127.0.0.1 and localhost. Local checks
// run before any request, so `Invalid` means nothing was sent.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kova/json/value.h"
#include "kova/relay/identity.h"
#include "kova/relay/wire.h"

namespace kova::relay {

struct ClientError {
  enum class Kind : std::uint8_t {
    Invalid,  // an argument or the address breaks a rule, or the directory lacks what it must list
    Unavailable,  // the request could not be sent or its answer not received
    Status,       // the relay answered with a status other than 200 (in `status`)
    Protocol,     // a reply too long, not JSON or without the expected content; sealing failed
    Unapplied,    // a received payload that this device did not apply (relay synchronisation)
  };
  Kind kind;
  std::uint16_t status = 0;
  friend bool operator==(const ClientError&, const ClientError&) = default;
};

// The largest reply body the client reads.
inline constexpr std::size_t kMaxReplyBody = 1'100'000;
// How long after sealing an envelope expires.
inline constexpr std::int64_t kEnvelopeLifetime = 604'800;

// One member device of the account, as the relay's directory lists it.
struct Device {
  std::string device;
  std::string signing;
  std::string encryption;
  bool revoked = false;
  friend bool operator==(const Device&, const Device&) = default;
};

struct Directory {
  std::int64_t revision = 0;
  std::vector<Device> devices;
  friend bool operator==(const Directory&, const Directory&) = default;
};

// The bearer token of the user's relay credentials and the account it
// belongs to.
struct RelayCredentials {
  std::string token;
  std::string account;
};

class RelayClient {
 public:
  // REQUIRES (else Invalid): the credentials' account is the identity's; the
  // address parses, has the path "/v1/relay" and the scheme "https" (or
  // "http" on 127.0.0.1 or localhost).
  [[nodiscard]] static std::expected<RelayClient, ClientError> new_(std::string_view address,
                                                                    RelayCredentials credentials,
                                                                    DeviceIdentity identity);

  RelayClient(RelayClient&&) noexcept;
  RelayClient& operator=(RelayClient&&) noexcept;
  ~RelayClient();

  // The account's directory revision (0 when there is no directory yet).
  [[nodiscard]] std::expected<std::int64_t, ClientError> revision();
  // The directory; Invalid unless it has 1 to 256 devices, a revision of at
  // least 1, and this device among them, not revoked, with its own keys.
  [[nodiscard]] std::expected<Directory, ClientError> directory();
  // Creates the account's directory with this device; the new revision.
  [[nodiscard]] std::expected<std::int64_t, ClientError> bootstrap(
      std::span<const std::uint8_t, 32> recovery_public_key);
  [[nodiscard]] std::expected<std::int64_t, ClientError> add(std::int64_t revision,
                                                             const Member& member);
  [[nodiscard]] std::expected<std::int64_t, ClientError> revoke(std::int64_t revision,
                                                                std::string_view device);
  // Seals `plaintext` for a peer that the directory lists, not revoked, with
  // the same keys; the envelope expires seven days from now.
  [[nodiscard]] std::expected<Put, ClientError> prepare_put(
      std::string_view id, const Member& peer, std::span<const std::uint8_t> plaintext);
  // Puts a sealed envelope for a peer that the directory lists.
  [[nodiscard]] std::expected<void, ClientError> put(Put put, const Member& peer);
  // Signs and posts one action; the reply as a JSON value.
  [[nodiscard]] std::expected<json::JsonValue, ClientError> post(Action action);

  [[nodiscard]] const DeviceIdentity& identity() const noexcept { return identity_; }

  // Once `stop` is raised, a request under way is cut short and later ones
  // are not sent (both `Unavailable`). The flag must outlive the client.
  void stop_when(const std::atomic<bool>* stop) noexcept;

 private:
  struct Http;
  RelayClient(std::string address, std::string token, DeviceIdentity identity,
              std::unique_ptr<Http> http) noexcept;

  [[nodiscard]] std::expected<json::JsonValue, ClientError> send(const std::string& url,
                                                                 const std::string* body);
  [[nodiscard]] std::expected<void, ClientError> check_listed(const Member& peer);

  std::string address_;
  std::string token_;
  DeviceIdentity identity_;
  std::unique_ptr<Http> http_;
};

namespace client {
// Unix seconds from the system clock; a clock before 1970 counts as 0.
[[nodiscard]] std::int64_t now() noexcept;
}  // namespace client

}  // namespace kova::relay

KOVA_JSON_EXTERN(kova::relay::Device);
KOVA_JSON_EXTERN(kova::relay::Directory);
