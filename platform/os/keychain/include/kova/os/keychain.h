// The user's keychain: generic secret items named by (service, account),
// each holding bytes.
//
//   std::unique_ptr<kova::os::Keychain> keychain = kova::os::secret_service_keychain();
//   if (auto stored = keychain->store("svc", "acct", bytes); !stored) ...
//   auto data = keychain->find("svc", "acct");
//   if (!data && data.error() == kova::os::KeychainError::NotFound) ...
//
// "Not found" is told apart from every other failure. On Linux the items
// live in the freedesktop Secret Service (its default collection); without
// a Secret Service on the session bus every operation fails with `Failed`.
// Secrets are never written to a file in the clear.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace kova::os {

enum class KeychainError : std::uint8_t {
  NotFound,  // no item with this service and account
  Failed,    // any other failure (no Secret Service, a locked collection, a refusal)
};

class Keychain {
 public:
  virtual ~Keychain() = default;

  // The data of the item (service, account).
  [[nodiscard]] virtual std::expected<std::vector<std::uint8_t>, KeychainError> find(
      std::string_view service, std::string_view account) = 0;
  // Replaces the data of the item (service, account), or adds the item when
  // there is none.
  [[nodiscard]] virtual std::expected<void, KeychainError> store(
      std::string_view service, std::string_view account, std::span<const std::uint8_t> data) = 0;
  // Deletes the item (service, account); NotFound when there is none.
  [[nodiscard]] virtual std::expected<void, KeychainError> remove(std::string_view service,
                                                                  std::string_view account) = 0;
};

// How long an operation waits for the Secret Service before it gives up
// with `Failed`, as when no Secret Service runs. Finds and removes run on
// roads that answer the user (a credential read for every sentence), so
// they wait a few seconds. A store into a locked collection may prompt for
// the user's password, which takes as long as the user takes: it waits
// long enough for a person to type it, and stores are made on the user's
// own request, never on the reply road.
//
// A find or remove that the service let pass its deadline is remembered
// by the process for `unanswered_hold`: until then, or until another
// program owns the service's name, finds and removes fail at once with
// `Failed`. Stores are still tried. Without an owner of the name that the
// bus could start, every operation fails at once.
struct KeychainDeadlines {
  std::chrono::milliseconds lookup{std::chrono::seconds(3)};
  std::chrono::milliseconds store{std::chrono::minutes(2)};
  std::chrono::milliseconds unanswered_hold{std::chrono::seconds(20)};
};

// The Secret Service of the session bus. Creating it touches nothing; each
// operation connects as needed.
[[nodiscard]] std::unique_ptr<Keychain> secret_service_keychain(KeychainDeadlines deadlines = {});

}  // namespace kova::os
