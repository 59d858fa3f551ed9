// Relay synchronisation: moves this device's synced records to the devices
// paired with it, and theirs to it, through the relay.
//
//   auto sync = RelaySync::open(std::move(client), store, data_dir / "relay-envelopes.sqlite",
//                               keychain);
//   auto sent = sync->send_pending();          // new envelopes, and each pin's oldest again
//   while (sync->receive_one().value_or(false)) {}
//   sync->add(code_text, {relay::EntityKind::Task});
//   sync->revoke(peer_device);
//
// A change travels as a "data" payload sealed for each pin whose scopes hold
// its kind; the receiving device applies it through the receiver of its
// kind, puts an "applied" payload back and acknowledges the envelope to the
// relay; the author then records the peer's acknowledgement and drops its
// envelope. An envelope that fails anywhere is not acknowledged, and the
// relay hands it out again; but a change that the receiver refuses for good
// (one that could never be applied here) is answered as applied and
// acknowledged, and the diagnostics log of the data folder (the outbox's
// folder) gets "sync.change_dropped", so that it neither comes back for
// ever nor holds up what the relay keeps behind it. Nothing keeps time here
// and nothing is retried.
//
// One thread at a time. `keychain` (the pins) must outlive the synchroniser.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <vector>

#include "kova/relay/client.h"
#include "kova/relay/journal.h"
#include "kova/relay/pair.h"
#include "kova/sql/vocabulary.h"
#include "kova/store/sqlite_store.h"

namespace kova::os {
class Keychain;
}

namespace kova::local_domains {

struct SyncError {
  enum class Kind : std::uint8_t {
    Relay,    // a relay request failed, or receive_one refused an envelope (`relay`)
    Journal,  // opening the outbox or preparing an envelope failed (`journal`)
    Pairing,  // reading or changing the pins failed, or a code was refused (`pairing`)
    Store,    // the store failed (`store`)
    Invalid,  // the request or the data contradicts the pairing rules
    Stopped,  // the caller's stop signal was raised between two calls
  };
  Kind kind = Kind::Invalid;
  relay::ClientError relay{relay::ClientError::Kind::Invalid, 0};
  relay::JournalError journal{relay::JournalError::Kind::Storage};
  relay::PairError pairing = relay::PairError::Invalid;
  sql::StoreError store = sql::StoreError::Unavailable;
  friend bool operator==(const SyncError&, const SyncError&) = default;
};

// The outbox keys of a change's envelope and of the word that it was applied.
inline constexpr std::string_view kDataKeyPrefix = "data:";
inline constexpr std::string_view kAppliedKeyPrefix = "applied:";
// How many of a pin's unacknowledged changes `send_pending` looks at.
inline constexpr std::size_t kSendBatch = 16;
static_assert(kSendBatch <= store::sync::kPendingBatch);

class RelaySync {
 public:
  // Opens the outbox at `journal_path` (in the data folder, whose
  // diagnostics log the synchroniser writes to) and drops its expired
  // "applied:" envelopes (nothing prepares them again); `Journal` when that
  // fails.
  [[nodiscard]] static std::expected<RelaySync, SyncError> open(
      relay::RelayClient client, store::SqliteStore store,
      const std::filesystem::path& journal_path, os::Keychain& keychain);

  // Raised by another thread: every later step of a call ends with
  // `Stopped`; the client is told to cut a transfer short.
  void stop_when(const std::atomic<bool>* stop) noexcept;

  // For each pin in stored order, among the oldest changes made here that
  // the peer has not acknowledged in the pin's scopes (at most kSendBatch),
  // oldest first: the oldest, and each whose envelope is new, put to the
  // relay (an envelope stays the same until acknowledged, and is renewed
  // after its expiry). The number put; the first failure ends the call.
  [[nodiscard]] std::expected<std::size_t, SyncError> send_pending();

  // At most one envelope: true when one was received, applied and
  // acknowledged; false when the relay had none.
  [[nodiscard]] std::expected<bool, SyncError> receive_one();

  // Pairs with the device a code shows, sharing `scopes` (at most 5, none
  // twice): adds it to the relay's directory unless it is listed, pairs its
  // sync identity in the store, pins it or replaces the scopes of its pin.
  [[nodiscard]] std::expected<void, SyncError> add(std::string_view code,
                                                   std::vector<relay::EntityKind> scopes);

  // Unpairs a device: revokes it in the directory unless it is revoked
  // there, then marks its sync identity revoked and forgets its pin.
  [[nodiscard]] std::expected<void, SyncError> revoke(std::string_view device);

  [[nodiscard]] const relay::DeviceIdentity& identity() const noexcept {
    return client_.identity();
  }
  // The relay client and the pins the synchroniser works with, for the
  // membership screens' own reads.
  [[nodiscard]] relay::RelayClient& client() noexcept { return client_; }
  [[nodiscard]] const relay::Pairing& pairing() const noexcept { return pairing_; }

 private:
  RelaySync(store::SqliteStore store, relay::RelayClient client, relay::Pairing pairing,
            relay::EnvelopeJournal journal, std::filesystem::path data_dir) noexcept;

  [[nodiscard]] std::expected<void, SyncError> running() const;
  [[nodiscard]] std::expected<relay::Put, SyncError> envelope(const relay::Member& peer,
                                                              const std::string& key,
                                                              const std::string& payload);
  // Applies an opened payload from `sender`; false when it may not be applied.
  [[nodiscard]] bool apply(std::string_view plaintext, const relay::PeerPin& sender);

  store::SqliteStore store_;
  relay::RelayClient client_;
  relay::Pairing pairing_;
  relay::EnvelopeJournal journal_;
  std::filesystem::path data_dir_;  // where the diagnostics log is
  const std::atomic<bool>* stop_ = nullptr;
};

}  // namespace kova::local_domains
