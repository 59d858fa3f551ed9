#include "kova/node_relay/relay_setup.h"

#include <fstream>
#include <iterator>

#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/json/value.h"
#include "kova/os/keychain.h"
#include "kova/os/machine_identity.h"

namespace kova::node_host {
namespace {

// A settings file is small; anything larger is not ours.
constexpr std::size_t kMaxRelaySettings = 4096;

std::expected<std::string, RelaySetupMissing> relay_address(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(RelaySetupMissing{});
  std::string text(kMaxRelaySettings + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxRelaySettings) return std::unexpected(RelaySetupMissing{});
  auto value = json::parse_json(text);
  if (!value || value->kind() != json::JsonValue::Kind::Object || value->as_object().size() != 1) {
    return std::unexpected(RelaySetupMissing{});
  }
  const json::JsonValue* address = value->find("address");
  if (address == nullptr || address->kind() != json::JsonValue::Kind::String) {
    return std::unexpected(RelaySetupMissing{});
  }
  return address->as_string();
}

}  // namespace

std::expected<RelaySetup, RelaySetupMissing> relay_setup(const std::filesystem::path& data_dir,
                                                         os::Keychain& keychain) {
  auto address = relay_address(data_dir / kRelaySettingsFile);
  if (!address) return std::unexpected(address.error());
  auto token = keychain.find(kRelayCredentialService, kRelayCredentialAccount);
  if (!token || token->empty()) return std::unexpected(RelaySetupMissing{});
  auto device = os::machine_identity();
  if (!device) return std::unexpected(RelaySetupMissing{});
  std::string credential(token->begin(), token->end());
  std::string account = base::hex_encode(base::sha256(credential));
  return RelaySetup{.address = std::move(*address),
                    .credentials = {.token = std::move(credential), .account = std::move(account)},
                    .device = std::move(*device)};
}

}  // namespace kova::node_host
