// Relay synchronisation: sending pending changes, receiving one envelope,
// and pairing changes.
#include "kova/local_domains/relay_sync.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kova/base/hex.h"
#include "kova/base/try.h"
#include "kova/json/value.h"
#include "kova/local_domains/payload.h"
#include "kova/local_domains/runtime.h"
#include "kova/node_runtime/diag_log.h"
#include "kova/relay/crypto.h"
#include "kova/relay/wire.h"
#include "kova/sql/connection.h"
#include "kova/sql/vocabulary.h"
#include "kova/store/sync.h"

namespace kova::local_domains {
namespace {

using relay::ClientError;
using relay::PeerPin;
using store::sync::Change;

// Exchanges changes with paired devices through a relay. Sending turns the changes a peer has not
// acknowledged into journaled envelopes and puts them; receiving polls for one envelope,
// establishes its sender from the pins and the directory, applies it, and only then acknowledges
// it to the relay. An applied change is answered with an envelope of its own, which lets the
// author stop sending it. Pairing and revoking change the relay's directory, the store and the
// pins in a fixed order. Failures of each layer are folded into SyncError.
SyncError relay_failed(ClientError error) {
  return SyncError{.kind = SyncError::Kind::Relay, .relay = error};
}
SyncError relay_failed(ClientError::Kind kind) {
  return relay_failed(ClientError{kind, 0});
}
SyncError journal_failed(relay::JournalError error) {
  return SyncError{.kind = SyncError::Kind::Journal, .journal = error};
}
SyncError pairing_failed(relay::PairError error) {
  return SyncError{.kind = SyncError::Kind::Pairing, .pairing = error};
}
SyncError store_failed(sql::StoreError failure) {
  return SyncError{.kind = SyncError::Kind::Store, .store = failure};
}
SyncError sync_invalid() {
  return SyncError{.kind = SyncError::Kind::Invalid};
}

// Passes a value on and turns an error into a SyncError through make. A void result has nothing to
// move out, hence the separate branch. Callers put relay_failed in a lambda because it is
// overloaded, and F cannot be deduced from an overloaded name.
template <class T, class E, class F>
std::expected<T, SyncError> wrap(std::expected<T, E> result, F make) {
  if (!result) return std::unexpected(make(std::move(result).error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// The cast relies on both enums giving the same number to the same kind, so a kind added to one
// has to get the same number in the other.
store::sync::SyncEntityKind store_kind(relay::EntityKind kind) {
  return static_cast<store::sync::SyncEntityKind>(kind);
}

// Empty scopes match nothing, so a peer pinned without scopes can have no change accepted here.
bool in_scopes(const PeerPin& pin, store::sync::SyncEntityKind kind) {
  return std::ranges::any_of(pin.scopes,
                             [kind](relay::EntityKind s) { return store_kind(s) == kind; });
}

// The same change gives the same key on each call, which is how the journal recognises an envelope
// it already holds. The prefix keeps a change's data envelope apart from the acknowledgement for
// the same identifier.
std::string stable_key(std::string_view prefix, const contracts::Uuid& change_id) {
  std::string key(prefix);
  change_id.append_to(key);
  return key;
}

std::vector<std::uint8_t> bytes_of(const std::string& text) {
  return {text.begin(), text.end()};
}

// The oldest changes made here that `pin`'s device has not acknowledged,
// among those of the kinds in its scopes, at most kSendBatch.
std::expected<std::vector<Change>, sql::StoreError> pending_in_scope(
    const store::SqliteStore& store, const PeerPin& pin) {
  // Answers before the store is asked, so that a peer without scopes gets nothing, whatever an
  // empty list of kinds would mean to the query.
  if (pin.scopes.empty()) return std::vector<Change>{};
  std::vector<store::sync::SyncEntityKind> kinds;
  kinds.reserve(pin.scopes.size());
  for (const relay::EntityKind scope : pin.scopes) kinds.push_back(store_kind(scope));
  return store.sync_pending(pin.sync_author, std::span<const store::sync::SyncEntityKind>(kinds),
                            kSendBatch);
}

// Whether a receiver's answer is the same on every later delivery, so that
// the change can never be applied here: an operation that ended otherwise
// than well is recorded under the change's receive identifier and reported
// again; a value that does not read or contradicts what is stored, a choice
// that cannot be written, and other content under a known identifier stay
// so. The store being busy, heads that moved meanwhile and a base that has
// not arrived yet pass.
bool never_applies(const ReceiveResult& received) {
  if (received) return *received != contracts::ReceiptOutcome::Succeeded;
  switch (received.error()) {
    case sql::StoreError::Corrupt:
    case sql::StoreError::Invalid:
    case sql::StoreError::Conflict:
      return true;
    case sql::StoreError::Unavailable:
    case sql::StoreError::NotFound:
    case sql::StoreError::Rejected:
      return false;
  }
  return false;
}

// The rules a received change must meet before any receiver sees it.
bool acceptable_change(const Change& change, const PeerPin& sender) {
  if (change.change_id.is_nil() || change.entity.id.is_nil() || change.author.is_nil()) {
    return false;
  }
  if (change.bases.size() > store::sync::kMaxBases ||
      change.value.size() > store::sync::kMaxValueBytes) {
    return false;
  }
  // Bases have to be strictly ascending, which also rules out duplicates: [1, 3] passes, [3, 1]
  // and [1, 1] do not. read_heads compares them with the ascending heads as ordered lists, so
  // another order would look like a conflict.
  for (std::size_t i = 0; i < change.bases.size(); ++i) {
    const contracts::Uuid& base = change.bases[i];
    if (base == change.change_id || base.is_nil()) return false;
    // Uuid compares its bytes in order: most significant first.
    if (i > 0 && !(change.bases[i - 1] < base)) return false;
  }
  // A peer may send only changes it made itself; one that passes on a third device's change is
  // refused even when the kind is in scope.
  return change.author == sender.sync_author && in_scopes(sender, change.entity.kind);
}

// The result points into `directory`, which has to outlive it; null means the device is not
// listed.
const relay::Device* listed_device(const relay::Directory& directory, std::string_view device) {
  for (const relay::Device& d : directory.devices) {
    if (d.device == device) return &d;
  }
  return nullptr;
}

}  // namespace

RelaySync::RelaySync(store::SqliteStore store, relay::RelayClient client, relay::Pairing pairing,
                     relay::EnvelopeJournal journal, std::filesystem::path data_dir) noexcept
    : store_(std::move(store)),
      client_(std::move(client)),
      pairing_(std::move(pairing)),
      journal_(std::move(journal)),
      data_dir_(std::move(data_dir)) {}

std::expected<RelaySync, SyncError> RelaySync::open(relay::RelayClient client,
                                                    store::SqliteStore store,
                                                    const std::filesystem::path& journal_path,
                                                    os::Keychain& keychain) {
  auto journal = relay::EnvelopeJournal::open(journal_path);
  if (!journal) return std::unexpected(journal_failed(journal.error()));
  // Nobody acknowledges an acknowledgement: once expired it is dead weight.
  if (auto dropped = journal->drop_expired(kAppliedKeyPrefix); !dropped) {
    return std::unexpected(journal_failed(dropped.error()));
  }
  // Has to come before the return statement, which moves `client` away while its identity is still
  // needed here.
  relay::Pairing pairing(keychain, client.identity().account(), client.identity().device());
  return RelaySync(std::move(store), std::move(client), std::move(pairing), std::move(*journal),
                   journal_path.parent_path());
}

// Only the pointer is kept, so the flag has to outlive this object or be replaced by null, which
// turns the check in running() off.
void RelaySync::stop_when(const std::atomic<bool>* stop) noexcept {
  stop_ = stop;
  client_.stop_when(stop);
}

std::expected<void, SyncError> RelaySync::running() const {
  if (stop_ != nullptr && stop_->load()) {
    return std::unexpected(SyncError{.kind = SyncError::Kind::Stopped});
  }
  return {};
}

std::expected<relay::Put, SyncError> RelaySync::envelope(const relay::Member& peer,
                                                         const std::string& key,
                                                         const std::string& payload) {
  const std::vector<std::uint8_t> bytes = bytes_of(payload);
  auto put = journal_.prepare(client_, peer, key, bytes);
  // An expired envelope is renewed under the same key and prepared once more; a second failure of
  // any kind is reported, so this cannot loop.
  if (!put && put.error().kind == relay::JournalError::Kind::Expired) {
    if (auto renewed = journal_.renew_expired(peer.device, key); !renewed) {
      return std::unexpected(journal_failed(renewed.error()));
    }
    put = journal_.prepare(client_, peer, key, bytes);
  }
  return wrap(std::move(put), journal_failed);
}

// Returns how many envelopes were put, repeats of the oldest included. The first failure ends the
// call for the remaining peers too; a later call starts again from what is still unacknowledged.
std::expected<std::size_t, SyncError> RelaySync::send_pending() {
  const std::vector<PeerPin> pins = TRY(wrap(pairing_.list(), pairing_failed));
  std::size_t sent = 0;
  for (const PeerPin& pin : pins) {
    TRY(running());
    const std::vector<Change> pending = TRY(wrap(pending_in_scope(store_, pin), store_failed));
    if (pending.empty()) continue;
    const contracts::Uuid own = TRY(wrap(store_.sync_identity(), store_failed));
    // With c1, c2 and c3 pending and the journal holding c1 and c2, c1 goes out again as the
    // oldest, c2 is skipped and c3 goes out as new, so two are counted.
    for (std::size_t i = 0; i < pending.size(); ++i) {
      const Change& change = pending[i];
      if (change.author != own) return std::unexpected(sync_invalid());
      const std::string key = stable_key(kDataKeyPrefix, change.change_id);
      // The relay keeps what it took until the peer acknowledges it: an
      // envelope goes out when it is new, and only the oldest again on
      // every call (making good a put that failed or that the relay lost),
      // so that copies of changes already applied do not crowd out the
      // peer's next receptions.
      if (i > 0 && TRY(wrap(journal_.holds(pin.member.device, key), journal_failed))) continue;
      auto payload = write_payload(Payload{Payload::Data{change}});
      if (!payload) return std::unexpected(sync_invalid());
      relay::Put put = TRY(envelope(pin.member, key, *payload));
      // A stop at this point can leave an envelope journaled but never put; it goes out once its
      // change is the oldest one pending.
      TRY(running());
      TRY(wrap(client_.put(std::move(put), pin.member),
               [](ClientError e) { return relay_failed(e); }));
      ++sent;
    }
  }
  return sent;
}

// False means that no envelope was waiting, true that one was applied and the relay confirmed the
// acknowledgement. Any error before that leaves the envelope unconfirmed, so it may be delivered
// again.
std::expected<bool, SyncError> RelaySync::receive_one() {
  std::vector<PeerPin> pins = TRY(wrap(pairing_.list(), pairing_failed));
  std::ranges::sort(pins, {}, [](const PeerPin& p) { return p.member.device; });
  TRY(running());
  const relay::Directory directory =
      TRY(wrap(client_.directory(), [](ClientError e) { return relay_failed(e); }));
  TRY(running());
  const json::JsonValue reply = TRY(wrap(client_.post(relay::Action{relay::action::Poll{}}),
                                         [](ClientError e) { return relay_failed(e); }));
  const json::JsonValue* listed =
      reply.kind() == json::JsonValue::Kind::Object ? reply.find("envelopes") : nullptr;
  if (listed == nullptr) return std::unexpected(relay_failed(ClientError::Kind::Protocol));
  auto envelopes = relay::read_signed_requests(*listed);
  if (!envelopes) return std::unexpected(relay_failed(ClientError::Kind::Protocol));
  if (envelopes->empty()) return false;
  if (envelopes->size() > 1) return std::unexpected(relay_failed(ClientError::Kind::Protocol));
  const relay::SignedRequest& request = envelopes->front();

  // The sender: the first pin, listed alive with the same keys, whose
  // signing key verifies the request.
  const PeerPin* sender = nullptr;
  std::optional<relay::Command> command;
  for (const PeerPin& pin : pins) {
    const relay::Device* device = listed_device(directory, pin.member.device);
    // The pin and the directory have to agree: a device that is unlisted, revoked or listed with
    // other keys is passed over, even if its pinned key would verify the request.
    if (device == nullptr || device->revoked || device->signing != pin.member.signing ||
        device->encryption != pin.member.encryption) {
      continue;
    }
    const auto key = base::hex_decode_fixed<32>(pin.member.signing);
    if (!key) continue;
    command = relay::SignedRequest::decode_verified(request, *key);
    if (command) {
      // Points into `pins`, which must not be sorted or changed from here on.
      sender = &pin;
      break;
    }
  }
  if (sender == nullptr) return std::unexpected(relay_failed(ClientError::Kind::Invalid));

  const auto* put = std::get_if<relay::Put>(&command->action.v);
  const relay::DeviceIdentity& me = client_.identity();
  // The signature shows only who signed, so the command itself still has to be a put from that
  // device, in this account, to this device and not yet expired; an expiry equal to the current
  // time is already too late. The null test comes first because the later ones read through `put`.
  if (put == nullptr || command->version != 1 || command->account != me.account() ||
      command->device != sender->member.device || put->recipient != me.device() ||
      put->expires <= relay::client::now() || !relay::is_hex_id(put->id)) {
    return std::unexpected(relay_failed(ClientError::Kind::Protocol));
  }
  const auto plaintext =
      relay::crypto::open(me.encryption(), command->account, command->device, put->recipient,
                          put->id, put->expires, put->enc, put->ciphertext);
  if (!plaintext) return std::unexpected(relay_failed(ClientError::Kind::Protocol));
  const std::string text(plaintext->begin(), plaintext->end());
  // Applying comes before acknowledging, since the relay keeps an envelope only until then. If the
  // acknowledgement fails, the change arrives again and the receiver answers from the earlier
  // operation instead of applying it twice.
  if (!apply(text, *sender)) return std::unexpected(relay_failed(ClientError::Kind::Unapplied));

  TRY(running());
  const json::JsonValue acked = TRY(wrap(client_.post(relay::Action{relay::action::Ack{{put->id}}}),
                                         [](ClientError e) { return relay_failed(e); }));
  const json::JsonValue* acknowledged =
      acked.kind() == json::JsonValue::Kind::Object ? acked.find("acknowledged") : nullptr;
  if (acknowledged == nullptr || acknowledged->kind() != json::JsonValue::Kind::Bool ||
      !acknowledged->as_bool()) {
    return std::unexpected(relay_failed(ClientError::Kind::Protocol));
  }
  return true;
}

bool RelaySync::apply(std::string_view plaintext, const PeerPin& sender) {
  auto payload = read_payload(plaintext);
  if (!payload) return false;

  if (const auto* applied = std::get_if<Payload::Applied>(&payload->v)) {
    auto change = store_.with_connection([&](sql::Connection& db) {
      return store::sync::read_sync_change_body(db, applied->change_id);
    });
    if (!change || !*change) return false;
    const auto own = store_.sync_identity();
    // A peer can acknowledge only a change made on this device and of a kind in its scopes, so it
    // cannot mark other changes as delivered.
    if (!own || (*change)->author != *own || !in_scopes(sender, (*change)->entity.kind)) {
      return false;
    }
    // The store goes first: if it fails, the journal entry stays untouched. If the journal fails,
    // the result is false and a new delivery runs both steps again.
    return store_.sync_acknowledge(sender.sync_author, applied->change_id) &&
           journal_.delivered(sender.member.device, stable_key(kDataKeyPrefix, applied->change_id));
  }

  Change& change = std::get<Payload::Data>(payload->v).change;
  if (!acceptable_change(change, sender)) return false;
  // Copied because the change is moved into the receiver, while the reply still needs its
  // identifier.
  const contracts::Uuid change_id = change.change_id;
  const ReceiveResult received = receive_change(store_, std::move(change));
  // An error compares unequal to the outcome as well, so this branch takes both failed calls and
  // operations that ended badly.
  if (received != contracts::ReceiptOutcome::Succeeded) {
    if (!never_applies(received)) return false;
    // Refused for good: answered as applied all the same, so that the author
    // stops sending it and what follows it gets through; the log keeps a
    // trace.
    node_runtime::diag::ryx_outcome::write(data_dir_, node_runtime::diag::SyncChangeDropped{});
  }
  auto reply = write_payload(Payload{Payload::Applied{change_id}});
  if (!reply) return false;
  auto put = envelope(sender.member, stable_key(kAppliedKeyPrefix, change_id), *reply);
  // If the reply cannot be put, the result is false although the change is already applied. The
  // next delivery gets the earlier outcome and comes back here to send the reply under the same
  // key.
  return put && running() && client_.put(std::move(*put), sender.member);
}

std::expected<void, SyncError> RelaySync::add(std::string_view code,
                                              std::vector<relay::EntityKind> scopes) {
  if (scopes.size() > relay::kMaxScopes) return std::unexpected(sync_invalid());
  // Each scope is compared with those after it, so a kind named twice is refused before the relay
  // or the store is touched.
  for (std::size_t i = 0; i < scopes.size(); ++i) {
    if (std::find(scopes.begin() + static_cast<std::ptrdiff_t>(i) + 1, scopes.end(), scopes[i]) !=
        scopes.end()) {
      return std::unexpected(sync_invalid());
    }
  }
  PeerPin peer = TRY(wrap(pairing_.decode(code), pairing_failed));
  TRY(running());
  const relay::Directory directory =
      TRY(wrap(client_.directory(), [](ClientError e) { return relay_failed(e); }));
  // A device already in the directory is not added again, but it has to be alive and carry the
  // keys from the code.
  if (const relay::Device* listed = listed_device(directory, peer.member.device)) {
    if (listed->revoked || listed->signing != peer.member.signing ||
        listed->encryption != peer.member.encryption) {
      return std::unexpected(sync_invalid());
    }
  } else {
    TRY(running());
    TRY(wrap(client_.add(directory.revision, peer.member),
             [](ClientError e) { return relay_failed(e); }));
  }
  // Precedes pinning because sending and receiving work from the pins: a failure here leaves no
  // new pin for a peer the store has not paired.
  TRY(wrap(store_.sync_pair(peer.sync_author), store_failed));

  const std::vector<PeerPin> pins = TRY(wrap(pairing_.list(), pairing_failed));
  const auto pinned = std::ranges::find_if(
      pins, [&peer](const PeerPin& p) { return p.member.device == peer.member.device; });
  if (pinned == pins.end()) {
    peer.scopes = std::move(scopes);
    return wrap(pairing_.pin(std::move(peer)), pairing_failed);
  }
  // An existing pin is never overwritten with other keys or another author. Adding the same peer
  // again only replaces its scopes.
  if (pinned->member != peer.member || pinned->sync_author != peer.sync_author) {
    return std::unexpected(sync_invalid());
  }
  return wrap(pairing_.set_scopes(peer.member.device, std::move(scopes)), pairing_failed);
}

std::expected<void, SyncError> RelaySync::revoke(std::string_view device) {
  const std::vector<PeerPin> pins = TRY(wrap(pairing_.list(), pairing_failed));
  const auto pinned =
      std::ranges::find_if(pins, [device](const PeerPin& p) { return p.member.device == device; });
  TRY(running());
  const relay::Directory directory =
      TRY(wrap(client_.directory(), [](ClientError e) { return relay_failed(e); }));
  const relay::Device* listed = listed_device(directory, device);
  if (device == client_.identity().device() || directory.devices.empty() || listed == nullptr) {
    return std::unexpected(sync_invalid());
  }
  // A device already revoked at the relay skips that step, so a call that failed halfway can be
  // repeated to finish the local part.
  if (!listed->revoked) {
    TRY(running());
    TRY(wrap(client_.revoke(directory.revision, device),
             [](ClientError e) { return relay_failed(e); }));
  }
  // The pin goes last because it holds the sync_author that the store needs; if sync_revoke fails,
  // the next call still finds it. A listed device without a pin is revoked at the relay only.
  if (pinned != pins.end()) {
    TRY(wrap(store_.sync_revoke(pinned->sync_author), store_failed));
    TRY(wrap(pairing_.forget(device), pairing_failed));
  }
  return {};
}

}  // namespace kova::local_domains
