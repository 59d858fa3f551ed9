// The records the relay transport sends, receives and keeps, and the signed
// form of every request to the relay.
//
// Each record is written as compact JSON with its keys in declared order and
// read strictly (every key exactly once, no other key, or an array of the
// values in writing order; only white space after the value):
//
//   std::string text = kova::json::to_json(put);
//   auto back = kova::json::from_text<kova::relay::Put>(text);  // or json::Error
//
// Byte values are lower-case hexadecimal (identifiers, keys, nonces) or
// strict padded Base64 (sealed outputs, signed payloads, signatures); the
// records check only JSON form and ranges, their users check the texts.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/contracts/ids.h"
#include "kova/json/api.h"

namespace kova::crypto {
class Ed25519SigningKey;
}

namespace kova::relay {

// The public identity of one device.
struct Member {
  std::string device;      // 64 hex characters
  std::string signing;     // Ed25519 public key, 64 hex characters
  std::string encryption;  // X25519 public key, 64 hex characters
  friend bool operator==(const Member&, const Member&) = default;
};

// The kind of a synced record, used as a pin scope.
enum class EntityKind : std::uint8_t { Task, Note, Memory, Person, MailDraft };

// The code a device shows so that another device of the account can pin it.
struct PairCode {
  std::uint32_t version = 1;
  std::string account;
  Member member;
  std::string sync_author;  // UUID text; parsed by pairing
  friend bool operator==(const PairCode&, const PairCode&) = default;
};

// One pinned peer device.
struct PeerPin {
  Member member;
  contracts::Uuid sync_author;  // read in any UUID text form, written canonical
  std::vector<EntityKind> scopes;
  friend bool operator==(const PeerPin&, const PeerPin&) = default;
};

// The device's private keys. Wiped when dropped.
struct Secrets {
  std::array<std::uint8_t, 32> signing{};     // Ed25519 seed
  std::array<std::uint8_t, 32> encryption{};  // X25519 secret
  ~Secrets();
};

// One sealed envelope addressed to one peer device.
struct Put {
  std::string recipient;  // device identifier
  std::string id;         // envelope identifier, 64 hex characters
  std::int64_t expires = 0;
  std::string enc;         // Base64 of the 32-byte encapsulated key
  std::string ciphertext;  // Base64 of the AEAD output
  friend bool operator==(const Put&, const Put&) = default;
};

namespace action {
struct Bootstrap {
  Member member;
  std::string recovery;  // recovery public key, 64 hex characters
  friend bool operator==(const Bootstrap&, const Bootstrap&) = default;
};
struct Directory {
  friend bool operator==(const Directory&, const Directory&) = default;
};
struct Add {
  std::int64_t revision = 0;
  Member member;
  friend bool operator==(const Add&, const Add&) = default;
};
struct Revoke {
  std::int64_t revision = 0;
  std::string device;
  friend bool operator==(const Revoke&, const Revoke&) = default;
};
struct Poll {
  friend bool operator==(const Poll&, const Poll&) = default;
};
struct Ack {
  std::vector<std::string> ids;
  friend bool operator==(const Ack&, const Ack&) = default;
};
}  // namespace action

// What a request asks of the relay; tagged by "kind".
struct Action {
  std::variant<action::Bootstrap, action::Directory, action::Add, action::Revoke, Put, action::Poll,
               action::Ack>
      v;
  friend bool operator==(const Action&, const Action&) = default;
};

// The body of every request to the relay.
struct Command {
  std::uint32_t version = 1;
  std::string account;
  std::string device;
  std::string nonce;  // 64 hex characters, fresh for every request
  std::int64_t at = 0;
  Action action;
  friend bool operator==(const Command&, const Command&) = default;
};

// The largest decoded payload a signed request may carry.
inline constexpr std::size_t kMaxSignedPayload = 1'000'000;

// A Command signed with a device's Ed25519 key: {"payload","signature"},
// both Base64. What is signed is the label "kova-relay-request-v1" and a line
// feed, followed by the payload bytes; the label itself is never sent.
struct SignedRequest {
  std::string payload;
  std::string signature;
  friend bool operator==(const SignedRequest&, const SignedRequest&) = default;

  // Writes `command`, signs it under `key` and encodes both.
  [[nodiscard]] static SignedRequest new_(const Command& command,
                                          const crypto::Ed25519SigningKey& key);
  // The command of `request` when its signature verifies strictly under
  // `verifying_key` and its payload (at most 1,000,000 bytes) reads as a
  // Command; nothing otherwise, without a reason.
  [[nodiscard]] static std::optional<Command> decode_verified(
      const SignedRequest& request, std::span<const std::uint8_t, 32> verifying_key);
};

// True when `text` is exactly 64 characters of 0-9 and a-f.
[[nodiscard]] bool is_hex_id(std::string_view text) noexcept;

// A member that may be pinned, added or sealed to: device, signing and
// encryption are each 64 characters of 0-9 and a-f, and the encryption key
// is not all zeros.
[[nodiscard]] bool is_valid_member(const Member& member) noexcept;

// The pins list: a JSON array of PeerPin records, in stored order.
[[nodiscard]] std::string write_pins(const std::vector<PeerPin>& pins);
[[nodiscard]] std::expected<std::vector<PeerPin>, json::Error> read_pins(std::string_view text);

// The signed requests of a JSON array (the envelopes a poll answer lists).
[[nodiscard]] std::expected<std::vector<SignedRequest>, json::Error> read_signed_requests(
    const json::JsonValue& value);

}  // namespace kova::relay

KOVA_JSON_EXTERN(kova::relay::Member);
KOVA_JSON_EXTERN(kova::relay::EntityKind);
KOVA_JSON_EXTERN(kova::relay::PairCode);
KOVA_JSON_EXTERN(kova::relay::PeerPin);
KOVA_JSON_EXTERN(kova::relay::Secrets);
KOVA_JSON_EXTERN(kova::relay::Put);
KOVA_JSON_EXTERN(kova::relay::Action);
KOVA_JSON_EXTERN(kova::relay::Command);
KOVA_JSON_EXTERN(kova::relay::SignedRequest);
