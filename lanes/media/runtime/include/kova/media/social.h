// The social lane: the saved connections of the user's social accounts in
// the keychain, and the engine's executor and verifier of the four social
// effects (publish, update, reply, moderate) through the platform clients.
//
//   auto revision = social::connect(keychain, account, token, now);
//   auto credential = social::credential(keychain, account, *revision, now);
//   SocialEffects effects(SocialPorts{.keychain = keychain, .read_reviewed = read, ...});
//
// A saved connection is one keychain item per account (service "Kova/social",
// account "Kova/social/" + the SHA-256 of the account's JSON) holding the
// compact JSON {"account":{"platform":..,"id":..},"token":..,"revision":..,
// "expires":..}. Every credential test reads the keychain again, so a removed,
// replaced or expired connection takes effect at once. The token never
// leaves the item except towards its platform, and no error or log line
// carries it.
//
// Errors are the platform client's kinds under the lane's names: Denied
// (Rejected), Unavailable (NotDelivered), Indeterminate (Uncertain), and
// Invalid.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kova/contracts/ids.h"
#include "kova/contracts/social.h"
#include "kova/contracts/timestamp.h"
#include "kova/engine/ports.h"
#include "kova/integrations/social.h"
#include "kova/os/keychain.h"

namespace kova::media::social {

using integrations::social::Credential;
using integrations::social::Endpoints;
using integrations::social::SocialError;

inline constexpr std::int64_t kConnectionLifetimeSeconds = 2'592'000;
inline constexpr std::uint64_t kMediaReadLimit = 52'428'800;

struct SavedConnection {
  contracts::social::Account account;
  std::string token;
  contracts::Uuid revision;
  contracts::Timestamp expires;
  friend bool operator==(const SavedConnection&, const SavedConnection&) = default;
};

// The stored form: one compact JSON object, keys in the order account,
// token, revision, expires.
[[nodiscard]] std::string write_connection(const SavedConnection& connection);
// Reads an object of exactly the four keys in any order, or an array of the
// four values, with only white space around it; Invalid otherwise.
[[nodiscard]] std::expected<SavedConnection, SocialError> read_connection(std::string_view data);

// Saves a new connection of the account (30 days from `now`) and returns
// its revision: Invalid for a refused account or token, Unavailable when the
// keychain did not store it (the JSON over 2560 bytes included).
[[nodiscard]] std::expected<contracts::Uuid, SocialError> connect(
    os::Keychain& keychain, const contracts::social::Account& account, std::string token,
    contracts::Timestamp now);

// The usable connection of the account at `now`: Invalid when the stored
// data does not read, Denied in every other case.
[[nodiscard]] std::expected<SavedConnection, SocialError> load_connection(
    os::Keychain& keychain, const contracts::social::Account& account, contracts::Timestamp now);

// The credential of the account while its connection is the one of
// `expected_revision`.
[[nodiscard]] std::expected<Credential, SocialError> credential(
    os::Keychain& keychain, const contracts::social::Account& account,
    const contracts::Uuid& expected_revision, contracts::Timestamp now);

// The bytes of a reviewed media file while it is the file that was
// reviewed, read up to `limit` bytes; none otherwise.
using ReviewedRead = std::function<std::optional<std::string>(
    const contracts::content::MediaFile& file, std::uint64_t limit)>;

// What the lane reaches: the keychain, the reviewed-file read, the clock and
// the platforms' endpoints. The daemon connects the Secret Service and the
// content read; tests an in-memory keychain and temporary files.
struct SocialPorts {
  std::shared_ptr<os::Keychain> keychain;
  ReviewedRead read_reviewed;
  std::function<contracts::Timestamp()> now;
  Endpoints endpoints{};
};

// The engine's executor and verifier of the four social effect kinds.
class SocialEffects final : public engine::EffectExecutor, public engine::EffectVerifier {
 public:
  explicit SocialEffects(SocialPorts ports) : ports_(std::move(ports)) {}

  engine::ExecutionOutcome execute(const engine::PreparedEffect& prepared,
                                   const engine::ClaimToken& token,
                                   const engine::EvidenceId& evidence_id,
                                   engine::Timestamp observed_at) override;
  engine::VerificationOutcome verify(const engine::Effect& effect,
                                     const engine::Evidence& evidence) override;

 private:
  SocialPorts ports_;
};

}  // namespace kova::media::social
