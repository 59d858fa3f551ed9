// The phone's shared address book: slices of one sending collected under
// their grant until the book is complete, then held whole; a sending without
// a grant withdraws it.
//
//   PhoneContactStore store(grant_lookup);
//   switch (store.accept(body)) { case ContactsOutcome::Received: ... }
//   std::vector<PhoneContact> book = store.contacts();
//
// The grant is looked up before the lock is taken; the lock guards the held
// book and the pending sendings together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kova/phone_sip/domain.h"

namespace kova::phone_host {

inline constexpr std::size_t kHeldContacts = 800;
inline constexpr std::size_t kPendingSendings = 8;
inline constexpr std::size_t kSliceContacts = 200;
inline constexpr std::uint32_t kSlicesPerSending = 20;

struct PhoneContact {
  std::string name;                 // at most 100 characters
  std::vector<std::string> phones;  // at most 4, each trimmed, at most 32 characters
  std::vector<std::string> emails;  // likewise
  std::optional<std::string> bday;  // trimmed, at most 32 characters
  friend bool operator==(const PhoneContact&, const PhoneContact&) = default;
};

enum class ContactsOutcome : std::uint8_t { Received, Rejected, Revoked };

// What the store knows of a context grant at the moment of the lookup.
enum class GrantStanding : std::uint8_t { Missing, Withdrawn, Expired, Active };
using GrantLookup = std::function<GrantStanding(std::string_view grant_id)>;

class PhoneContactStore {
 public:
  explicit PhoneContactStore(GrantLookup lookup) : lookup_(std::move(lookup)) {}

  ContactsOutcome accept(const phone_sip::ContactsBody& body);
  // A copy of the held book.
  [[nodiscard]] std::vector<PhoneContact> contacts() const;
  [[nodiscard]] std::size_t pending_sendings() const;

 private:
  struct Assembly {
    std::string grant;
    std::uint32_t of = 1;
    std::map<std::uint32_t, std::vector<PhoneContact>> slices;
  };
  GrantLookup lookup_;
  mutable std::mutex mutex_;
  std::vector<PhoneContact> held_;
  std::deque<Assembly> pending_;  // oldest first
};

// The first `limit` values, each trimmed and cut to 32 characters.
[[nodiscard]] std::vector<std::string> contact_values(const std::vector<std::string>& values,
                                                      std::size_t limit);
// The 8-4-4-4-12 hexadecimal form of an identifier.
[[nodiscard]] bool is_uuid_text(std::string_view text);

}  // namespace kova::phone_host
