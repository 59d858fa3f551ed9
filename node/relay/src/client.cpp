/*
 * Carries out the relay's operations over HTTP for one device identity. Actions go through post,
 * which puts them in a Command with a fresh nonce and the current time, signs it and gives the
 * JSON to send; revision calls send directly, without a body or signature. Failures of the
 * transport, the status or the JSON text become ClientErrors in send, and the public methods then
 * judge the content of the reply. Both sealing and sending an envelope fetch the directory first,
 * so each needs a peer that the relay lists at that moment with the same keys.
 */
#include "kova/relay/client.h"

#include <chrono>
#include <limits>

#include "kova/base/hex.h"
#include "kova/base/random.h"
#include "kova/relay/crypto.h"
#include "request.h"

namespace kova::relay {
namespace {

ClientError error(ClientError::Kind kind) {
  return ClientError{kind, 0};
}

constexpr auto kInvalid = ClientError::Kind::Invalid;
constexpr auto kProtocol = ClientError::Kind::Protocol;
constexpr auto kUnavailable = ClientError::Kind::Unavailable;

// The reply's "revision" when it is an integer from `least` up.
std::expected<std::int64_t, ClientError> revision_of(const json::JsonValue& reply,
                                                     std::int64_t least) {
  if (reply.kind() != json::JsonValue::Kind::Object) return std::unexpected(error(kProtocol));
  const json::JsonValue* revision = reply.find("revision");
  // The upper bound is tested before the cast: 9223372036854775808 is a valid U64, but cast to
  // int64 it would turn negative.
  if (revision == nullptr || revision->kind() != json::JsonValue::Kind::U64 ||
      revision->as_u64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
      static_cast<std::int64_t>(revision->as_u64()) < least) {
    return std::unexpected(error(kProtocol));
  }
  return static_cast<std::int64_t>(revision->as_u64());
}

// The identifier and both keys must match one unrevoked entry. A known device listed with a
// different key counts as not listed.
bool lists(const Directory& directory, const Member& member) {
  for (const Device& device : directory.devices) {
    if (!device.revoked && device.device == member.device && device.signing == member.signing &&
        device.encryption == member.encryption) {
      return true;
    }
  }
  return false;
}

}  // namespace

struct RelayClient::Http {
  std::unique_ptr<request::Http> http;
};

RelayClient::RelayClient(std::string address, std::string token, DeviceIdentity identity,
                         std::unique_ptr<Http> http) noexcept
    : address_(std::move(address)),
      token_(std::move(token)),
      identity_(std::move(identity)),
      http_(std::move(http)) {}

// Defaulted here rather than inline because destroying http_ needs the complete Http type defined
// above. Moving leaves http_ null in the source, which may then only be assigned to or destroyed.
RelayClient::RelayClient(RelayClient&&) noexcept = default;
RelayClient& RelayClient::operator=(RelayClient&&) noexcept = default;
RelayClient::~RelayClient() = default;

std::expected<RelayClient, ClientError> RelayClient::new_(std::string_view address,
                                                          RelayCredentials credentials,
                                                          DeviceIdentity identity) {
  // The identity's account is the one named in every Command, so credentials of another account
  // are refused before a client exists.
  if (credentials.account != identity.account()) return std::unexpected(error(kInvalid));
  const std::string text(address);
  const auto parts = request::parse_address(text);
  if (!parts || parts->path != "/v1/relay") return std::unexpected(error(kInvalid));
  // Every request carries the bearer token in a header, so plain http is accepted only for these
  // two spellings of the local host. Any other host needs https.
  const bool loopback = parts->host == "127.0.0.1" || parts->host == "localhost";
  if (!(parts->scheme == "https" || (parts->scheme == "http" && loopback))) {
    return std::unexpected(error(kInvalid));
  }
  auto http = request::Http::create();
  if (!http) return std::unexpected(error(kUnavailable));
  return RelayClient(text, std::move(credentials.token), std::move(identity),
                     std::make_unique<Http>(Http{std::move(http)}));
}

void RelayClient::stop_when(const std::atomic<bool>* stop) noexcept { http_->http->stop_when(stop); }

std::expected<json::JsonValue, ClientError> RelayClient::send(const std::string& url,
                                                              const std::string* body) {
  // The token is joined to the device identifier, so the header names the same device as the
  // signed Command.
  const std::string authorization = "Bearer " + token_ + ":" + identity_.device();
  auto reply = http_->http->send(url, authorization, body);
  if (!reply) return std::unexpected(error(kUnavailable));
  // Only 200 counts as success. Any other status, even 204, comes back as a Status error holding
  // the code, and the body is not read.
  if (reply->status != 200) {
    return std::unexpected(
        ClientError{ClientError::Kind::Status, static_cast<std::uint16_t>(reply->status)});
  }
  // Tested before parsing, so a cut or oversized body is never taken for a whole answer.
  if (reply->truncated || reply->body.size() > kMaxReplyBody) {
    return std::unexpected(error(kProtocol));
  }
  auto value = json::parse_json(reply->body);
  if (!value) return std::unexpected(error(kProtocol));
  return std::move(*value);
}

// Nonce and time are made anew on each call, so posting the same action twice yields two different
// signed requests. The action is moved into the Command and cannot be reused by the caller.
std::expected<json::JsonValue, ClientError> RelayClient::post(Action action) {
  std::array<std::uint8_t, 32> nonce{};
  base::fill_random(nonce);
  const Command command{1,
                        identity_.account(),
                        identity_.device(),
                        base::hex_encode(nonce),
                        client::now(),
                        std::move(action)};
  const std::string body = json::to_json(SignedRequest::new_(command, identity_.signing()));
  return send(address_, &body);
}

std::expected<std::int64_t, ClientError> RelayClient::revision() {
  const auto url = request::resolve(address_, "relay/revision");
  if (!url) return std::unexpected(error(kInvalid));
  const auto reply = send(*url, nullptr);
  if (!reply) return std::unexpected(reply.error());
  // Zero is accepted here, whereas bootstrap, add and revoke require at least 1 in their replies.
  return revision_of(*reply, 0);
}

std::expected<Directory, ClientError> RelayClient::directory() {
  const auto reply = post(Action{action::Directory{}});
  if (!reply) return std::unexpected(reply.error());
  auto directory = json::from_value<Directory>(*reply);
  if (!directory) return std::unexpected(error(kProtocol));
  // Besides the limits of 1 to 256 devices and a revision from 1, this device must find itself
  // listed, unrevoked and with its own keys. Once it is revoked the result is Invalid, which
  // through check_listed also stops it from sealing and sending.
  if (directory->devices.empty() || directory->devices.size() > 256 || directory->revision < 1 ||
      !lists(*directory, identity_.member())) {
    return std::unexpected(error(kInvalid));
  }
  return std::move(*directory);
}

std::expected<std::int64_t, ClientError> RelayClient::bootstrap(
    std::span<const std::uint8_t, 32> recovery_public_key) {
  const auto reply =
      post(Action{action::Bootstrap{identity_.member(), base::hex_encode(recovery_public_key)}});
  if (!reply) return std::unexpected(reply.error());
  return revision_of(*reply, 1);
}

std::expected<std::int64_t, ClientError> RelayClient::add(std::int64_t revision,
                                                          const Member& member) {
  if (!is_valid_member(member)) return std::unexpected(error(kInvalid));
  const auto reply = post(Action{action::Add{revision, member}});
  if (!reply) return std::unexpected(reply.error());
  return revision_of(*reply, 1);
}

std::expected<std::int64_t, ClientError> RelayClient::revoke(std::int64_t revision,
                                                             std::string_view device) {
  // A device cannot revoke itself through this client; its own identifier is refused before
  // anything is sent.
  if (!is_hex_id(device) || device == identity_.device()) return std::unexpected(error(kInvalid));
  const auto reply = post(Action{action::Revoke{revision, std::string(device)}});
  if (!reply) return std::unexpected(reply.error());
  return revision_of(*reply, 1);
}

// Asks the relay on every call and keeps no copy, so a revocation takes effect with the next
// envelope at the cost of one more request.
std::expected<void, ClientError> RelayClient::check_listed(const Member& peer) {
  const auto listed = directory();
  if (!listed) return std::unexpected(listed.error());
  if (!lists(*listed, peer)) return std::unexpected(error(kInvalid));
  return {};
}

std::expected<Put, ClientError> RelayClient::prepare_put(std::string_view id, const Member& peer,
                                                         std::span<const std::uint8_t> plaintext) {
  if (!is_hex_id(id) || !is_valid_member(peer)) return std::unexpected(error(kInvalid));
  if (auto listed = check_listed(peer); !listed) return std::unexpected(listed.error());
  const auto key = base::hex_decode_fixed<32>(peer.encryption);
  if (!key) return std::unexpected(error(kInvalid));
  // Computed once and used for both the seal and the Put. The expiry is part of the authenticated
  // data, so a second reading of the clock could give an envelope that does not open.
  const std::int64_t expires = client::now() + kEnvelopeLifetime;
  auto sealed = crypto::seal(*key, identity_.account(), identity_.device(), peer.device, id,
                             expires, plaintext);
  // Any sealing failure is reported as Protocol, including a plaintext above the size limit.
  if (!sealed) return std::unexpected(error(kProtocol));
  return Put{peer.device, std::string(id), expires, std::move(sealed->enc),
             std::move(sealed->ciphertext)};
}

std::expected<void, ClientError> RelayClient::put(Put put, const Member& peer) {
  if (!is_valid_member(peer)) return std::unexpected(error(kInvalid));
  const std::int64_t now = client::now();
  // With now at 1000, an expiry of 1000 is refused, 1001 passes, and 1000 + kEnvelopeLifetime is
  // the last that does. Testing expires <= now first keeps the subtraction from overflowing. A
  // clock set back since sealing can make a stored Put fail here.
  if (!is_hex_id(put.id) || put.recipient != peer.device || put.expires <= now ||
      put.expires - now > kEnvelopeLifetime) {
    return std::unexpected(error(kInvalid));
  }
  if (auto listed = check_listed(peer); !listed) return std::unexpected(listed.error());
  const auto reply = post(Action{std::move(put)});
  if (!reply) return std::unexpected(reply.error());
  const json::JsonValue* accepted = reply->find("accepted");
  if (accepted == nullptr || accepted->kind() != json::JsonValue::Kind::Bool ||
      !accepted->as_bool()) {
    return std::unexpected(error(kProtocol));
  }
  return {};
}

namespace client {

// Whole seconds since the Unix epoch. A clock set before 1970 gives 0, so callers can count on a
// value that is not negative.
std::int64_t now() noexcept {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

}  // namespace client
}  // namespace kova::relay
