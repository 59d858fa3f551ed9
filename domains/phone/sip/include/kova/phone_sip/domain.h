// What the phone companion and the assistant exchange over SIP besides the
// signalling: the JSON bodies of MESSAGE requests (actions, contacts,
// telemetry, store results), the de-duplication of repeated actions, the
// SDP offer and answer of a G.711 call, and small helpers (the digest
// Authorization value, the host and port of a target URI, the user part
// of a number to dial).
//
//   if (auto action = parse_action_body(text)) {
//     if (!dedup.seen(action_fingerprint(*action), now)) forward(*action);
//   }
//
// Every reader gives a value or nothing, never an error text.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kova/json/value.h"
#include "kova/phone_sip/error.h"

namespace kova::phone_sip {

inline constexpr std::size_t kMaxBodyBytes = 65536;

// The parsed object when `text` is a body envelope of `kind`: at most
// 65536 bytes, one JSON object with "v" the integer 1 and "kind" `kind`.
[[nodiscard]] std::optional<json::JsonValue> read_body_envelope(std::string_view text,
                                                                std::string_view kind);

enum class MediaCommand : std::uint8_t { Play, Pause, VolUp, VolDown, Mute };

enum class IntercomActionKind : std::uint8_t {
  Snooze,
  Done,
  Ping,
  Media,
  Say,
  Morning,
  Approve,
  Deny,
  Geofence,
  Call,
};

struct IntercomAction {
  IntercomActionKind kind = IntercomActionKind::Ping;
  MediaCommand media = MediaCommand::Play;  // with kind Media
  std::string detail;
  std::string subject;

  friend bool operator==(const IntercomAction&, const IntercomAction&) = default;
};

// "snooze", ..., "media.vol_down": the name an action's fingerprint hashes.
[[nodiscard]] std::string_view fingerprint_name(IntercomActionKind kind, MediaCommand media);

[[nodiscard]] std::optional<IntercomAction> parse_action_body(std::string_view text);

// 32-bit FNV-1a of `bytes`.
[[nodiscard]] std::uint32_t fnv1a32(std::string_view bytes) noexcept;
// FNV-1a of the name, a zero byte, the detail, a zero byte, the subject.
[[nodiscard]] std::uint32_t action_fingerprint(std::string_view name, std::string_view detail,
                                               std::string_view subject);
[[nodiscard]] std::uint32_t action_fingerprint(const IntercomAction& action);

// Recently forwarded actions: a repeat inside 300 s is recognised.
class ActionDedup {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::seconds kWindow{300};
  static constexpr std::size_t kCapacity = 256;

  // True when `fingerprint` was recorded less than 300 s before `now`;
  // otherwise records it at `now` and gives false.
  bool seen(std::uint32_t fingerprint, TimePoint now);
  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }

 private:
  std::deque<std::pair<std::uint32_t, TimePoint>> entries_;
};

struct ContactEntry {
  std::string name;
  std::vector<std::string> phones;
  std::vector<std::string> emails;
  std::optional<std::string> bday;
  friend bool operator==(const ContactEntry&, const ContactEntry&) = default;
};

struct ContactsBody {
  std::vector<ContactEntry> contacts;
  std::optional<std::string> grant;
  std::optional<std::string> expires_at;
  std::uint32_t seq = 1;
  std::uint32_t of = 1;
  friend bool operator==(const ContactsBody&, const ContactsBody&) = default;
};

enum class NetworkState : std::uint8_t { Wifi, Cellular, Offline, Unknown };

struct TelemetryBody {
  std::optional<std::uint8_t> battery;
  std::optional<bool> charging;
  NetworkState network = NetworkState::Unknown;
  friend bool operator==(const TelemetryBody&, const TelemetryBody&) = default;
};

enum class StoreResultTarget : std::uint8_t { Contact, Calendar, Reminder };

struct StoreResultBody {
  std::string event_id;
  bool ok = false;
  StoreResultTarget store = StoreResultTarget::Contact;
  friend bool operator==(const StoreResultBody&, const StoreResultBody&) = default;
};

[[nodiscard]] std::optional<ContactsBody> parse_contacts_body(std::string_view text);
[[nodiscard]] std::optional<TelemetryBody> parse_telemetry_body(std::string_view text);
[[nodiscard]] std::optional<StoreResultBody> parse_store_result_body(std::string_view text);

enum class G711Codec : std::uint8_t { Pcmu, Pcma };

[[nodiscard]] constexpr std::uint8_t payload_type(G711Codec codec) noexcept {
  return codec == G711Codec::Pcmu ? 0 : 8;
}

struct MediaOffer {
  std::string address;
  std::uint16_t port = 0;
  G711Codec codec = G711Codec::Pcmu;
  friend bool operator==(const MediaOffer&, const MediaOffer&) = default;
};

// The first audio stream of an SDP text: its connection address, port and
// the G.711 codec to use (PCMU whenever offered).
[[nodiscard]] std::optional<MediaOffer> parse_media_offer(std::string_view sdp);
// The nine-line answer (or offer) naming one codec.
[[nodiscard]] std::string build_media_answer(std::string_view address, std::uint16_t port,
                                             G711Codec codec, std::uint64_t origin);

// The Authorization value for a digest challenge (nonce count 1), or none
// when the challenge cannot be read.
[[nodiscard]] std::optional<std::string> digest_authorization(std::string_view challenge,
                                                              std::string_view username,
                                                              std::string_view password,
                                                              std::string_view method,
                                                              std::string_view uri);
// Host text and port of a "sip:" or "sips:" URI text (5060 by default).
[[nodiscard]] std::optional<std::pair<std::string, std::uint16_t>> remote_target_addr(
    std::string_view uri);
// The digits of `number` in order, after "+" when it starts with one; none
// without a digit or above 32 characters.
[[nodiscard]] std::optional<std::string> dial_user_part(std::string_view number);

}  // namespace kova::phone_sip
