// The outbox of sealed envelopes, its own SQLite file
// ("relay-envelopes.sqlite" in the data folder, mode 0600 on every open).
//
// The first `prepare` of a (peer, stable key) has the relay client seal a new
// Put and keeps it; every later one, until the envelope is delivered or
// expires, hands back the very same Put (same id, sealed bytes and expiry),
// so that a resend after a failure, a crash or a restart repeats it exactly.
//
//   auto journal = kova::relay::EnvelopeJournal::open(data_dir / "relay-envelopes.sqlite");
//   auto put = journal->prepare(client, peer, "data:" + change_id, payload);
//   if (!put && put.error().kind == JournalError::Kind::Expired) renew_expired, prepare again
//
// One connection, used by one thread at a time; several journals may share
// the file (write-ahead log, 5 s busy wait).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

#include "kova/relay/client.h"
#include "kova/relay/wire.h"

namespace kova::sql {
class Connection;
}

namespace kova::relay {

struct JournalError {
  enum class Kind : std::uint8_t {
    Relay,       // the relay client's error, in `relay`
    Storage,     // the file, a statement, or a stored Put failed
    Expired,     // the stored envelope's expiry has passed
    InvalidKey,  // the stable key breaks its form
  };
  Kind kind;
  ClientError relay{ClientError::Kind::Invalid, 0};
  friend bool operator==(const JournalError&, const JournalError&) = default;
};

// 1 to 100 characters of A-Z, a-z, 0-9, ":" and "-".
[[nodiscard]] bool is_stable_key(std::string_view key) noexcept;

class EnvelopeJournal {
 public:
  [[nodiscard]] static std::expected<EnvelopeJournal, JournalError> open(
      const std::filesystem::path& path);

  EnvelopeJournal(EnvelopeJournal&&) noexcept;
  EnvelopeJournal& operator=(EnvelopeJournal&&) noexcept;
  ~EnvelopeJournal();

  // The envelope of (peer, stable key): the stored one while its expiry lies
  // ahead (the plaintext is then not used), else Expired; a new one sealed
  // by `client` when none is stored.
  [[nodiscard]] std::expected<Put, JournalError> prepare(RelayClient& client, const Member& peer,
                                                         std::string_view stable_key,
                                                         std::span<const std::uint8_t> plaintext);
  // Whether an envelope of (peer, stable key) is stored and its expiry lies
  // ahead: `prepare` would hand it back rather than seal a new one.
  [[nodiscard]] std::expected<bool, JournalError> holds(std::string_view peer,
                                                        std::string_view stable_key);
  // Deletes the envelope of (peer, stable key) if its expiry has passed.
  [[nodiscard]] std::expected<void, JournalError> renew_expired(std::string_view peer,
                                                                std::string_view stable_key);
  // Deletes every envelope, of any peer, whose stable key starts with
  // `prefix` and whose expiry has passed.
  [[nodiscard]] std::expected<void, JournalError> drop_expired(std::string_view prefix);
  // Deletes the envelope of (peer, stable key) once the peer acknowledged it.
  [[nodiscard]] std::expected<void, JournalError> delivered(std::string_view peer,
                                                            std::string_view stable_key);

 private:
  explicit EnvelopeJournal(std::unique_ptr<sql::Connection> db) noexcept;
  std::unique_ptr<sql::Connection> db_;
};

}  // namespace kova::relay
