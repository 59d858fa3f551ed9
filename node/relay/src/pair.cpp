/*
 * Exchanges pairing codes and keeps the list of pinned peers for one account and device. code
 * writes this device's public member record as JSON, and decode on the other device turns it into
 * a PeerPin without saving it; pin then stores it. The list is one keychain item, so a change
 * reads it through list, edits the copy and writes all of it back. An error from list stops the
 * change before anything is written.
 */
#include "kova/relay/pair.h"

#include <algorithm>

#include "kova/contracts/json/scalar_codecs.h"
#include "kova/os/keychain.h"
#include "kova/relay/identity.h"

namespace kova::relay {
namespace {

// The same kind twice is refused, and an empty list is valid. The pairwise comparison stays small
// because the size is checked first.
bool valid_scopes(const std::vector<EntityKind>& scopes) {
  if (scopes.size() > kMaxScopes) return false;
  for (std::size_t i = 0; i < scopes.size(); ++i) {
    for (std::size_t j = i + 1; j < scopes.size(); ++j) {
      if (scopes[i] == scopes[j]) return false;
    }
  }
  return true;
}

bool valid_pin(const PeerPin& pin) {
  return is_valid_member(pin.member) && !pin.sync_author.is_nil() && valid_scopes(pin.scopes);
}

}  // namespace

Pairing::Pairing(os::Keychain& keychain, std::string account, std::string device)
    : keychain_(keychain), account_(std::move(account)), device_(std::move(device)) {}

// The identity must belong to this Pairing's account and device, or the code would introduce
// another device.
std::expected<std::string, PairError> Pairing::code(const DeviceIdentity& identity,
                                                    const contracts::Uuid& sync_author) const {
  if (identity.account() != account_ || identity.device() != device_ || sync_author.is_nil()) {
    return std::unexpected(PairError::Invalid);
  }
  return json::to_json(PairCode{1, account_, identity.member(), sync_author.to_string()});
}

std::expected<PeerPin, PairError> Pairing::decode(std::string_view code) const {
  // Limits the length before any parsing is done.
  if (code.size() > kMaxPairCode) return std::unexpected(PairError::Invalid);
  auto read = json::from_text<PairCode>(code);
  // Accepts version 1, the one that code writes, for the same account and from a device other than
  // this one.
  if (!read || read->version != 1 || read->account != account_ || read->member.device == device_ ||
      !is_valid_member(read->member)) {
    return std::unexpected(PairError::Invalid);
  }
  auto author = contracts::parse_uuid_any_form(read->sync_author);
  if (!author || author->is_nil()) return std::unexpected(PairError::Invalid);
  // A decoded pin starts without scopes; the caller fills them in before pin or sets them later
  // with set_scopes.
  return PeerPin{std::move(read->member), *author, {}};
}

std::expected<std::vector<PeerPin>, PairError> Pairing::list() const {
  auto data = keychain_.find(kPinsService, item_account());
  if (!data) {
    // No item yet means nothing has been pinned, so the result is an empty list.
    if (data.error() == os::KeychainError::NotFound) return std::vector<PeerPin>{};
    return std::unexpected(PairError::Keychain);
  }
  auto pins =
      read_pins(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
  // One bad entry makes the whole list Invalid. Dropping it quietly would let the next change
  // write the list back without it.
  if (!pins || pins->size() > kMaxPins || !std::all_of(pins->begin(), pins->end(), valid_pin)) {
    return std::unexpected(PairError::Invalid);
  }
  return std::move(*pins);
}

std::expected<void, PairError> Pairing::write(const std::vector<PeerPin>& pins) const {
  const std::string text = write_pins(pins);
  const auto stored =
      keychain_.store(kPinsService, item_account(),
                      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (!stored) return std::unexpected(PairError::Keychain);
  return {};
}

std::expected<void, PairError> Pairing::pin(PeerPin pin) const {
  if (!is_valid_member(pin.member) || pin.member.device == device_ || pin.sync_author.is_nil() ||
      !valid_scopes(pin.scopes)) {
    return std::unexpected(PairError::Invalid);
  }
  auto pins = list();
  if (!pins) return std::unexpected(pins.error());
  for (const PeerPin& kept : *pins) {
    if (kept.member.device == pin.member.device) {
      // Pinning an equal record again succeeds without a write. A different record for a known
      // device is a Conflict, so a peer's keys are not replaced until forget has removed the old
      // pin.
      if (kept == pin) return {};
      return std::unexpected(PairError::Conflict);
    }
    // Two devices may not share a sync author, so an author leads to at most one pin.
    if (kept.sync_author == pin.sync_author) return std::unexpected(PairError::Conflict);
  }
  // Checked after the loop, so repeating an existing pin still succeeds when the list is full.
  if (pins->size() >= kMaxPins) return std::unexpected(PairError::Invalid);
  pins->push_back(std::move(pin));
  return write(*pins);
}

// Replaces the whole set and does not add to it: a peer with task and note that is given only note
// loses task. A device that is not pinned is Invalid.
std::expected<void, PairError> Pairing::set_scopes(std::string_view device,
                                                   std::vector<EntityKind> scopes) const {
  if (!valid_scopes(scopes)) return std::unexpected(PairError::Invalid);
  auto pins = list();
  if (!pins) return std::unexpected(pins.error());
  const auto it = std::find_if(pins->begin(), pins->end(),
                               [&](const PeerPin& kept) { return kept.member.device == device; });
  if (it == pins->end()) return std::unexpected(PairError::Invalid);
  it->scopes = std::move(scopes);
  return write(*pins);
}

std::expected<std::optional<PeerPin>, PairError> Pairing::forget(std::string_view device) const {
  if (!is_hex_id(device) || device == device_) return std::unexpected(PairError::Invalid);
  auto pins = list();
  if (!pins) return std::unexpected(pins.error());
  const auto it = std::find_if(pins->begin(), pins->end(),
                               [&](const PeerPin& kept) { return kept.member.device == device; });
  // An unknown device gives an empty optional and no write, which the caller can tell apart from a
  // malformed id.
  if (it == pins->end()) return std::optional<PeerPin>();
  // Taken out before erase, which destroys or overwrites the element. The pin is returned after
  // the shorter list has been stored.
  PeerPin removed = std::move(*it);
  pins->erase(it);
  if (auto written = write(*pins); !written) return std::unexpected(written.error());
  return std::optional<PeerPin>(std::move(removed));
}

}  // namespace kova::relay
