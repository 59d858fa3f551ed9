#include "kova/node_relay/relay_setup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/os/keychain.h"
#include "kova/os/keychain/testing/fake_keychain.h"
#include "kova/os/keychain/testing/secret_service.h"
#include "kova/os/machine_identity.h"
#include "kova/testkit/temp_dir.h"

namespace kova::node_host {
namespace relay_setup_test {

TEST(RelaySetup, TheAddressFileAndTheStoredCredentialOrNothing) {
  if (!os::machine_identity()) GTEST_SKIP() << "this machine has no machine id";
  struct Case {
    const char* settings;  // null: no file
    const char* credential;  // null: no item
    bool found;
  };
  const Case cases[] = {
      {R"({"address":"https://relay.example/v1/relay"})", "secret", true},
      {nullptr, "secret", false},
      {R"({"address":"https://relay.example/v1/relay"})", nullptr, false},
      {R"({"address":"https://relay.example/v1/relay"})", "", false},
      {R"({"address":"https://relay.example/v1/relay","token":"secret"})", "secret", false},
      {R"({"address":1})", "secret", false},
      {R"(["https://relay.example/v1/relay"])", "secret", false},
  };
  for (const Case& c : cases) {
    testkit::TempDir dir;
    if (c.settings != nullptr) std::ofstream(dir.path() / "relay.json") << c.settings;
    os::keychain::testing::FakeKeychain keychain;
    if (c.credential != nullptr) {
      const std::string credential = c.credential;
      keychain.items[{std::string(kRelayCredentialService), std::string(kRelayCredentialAccount)}] =
          std::vector<std::uint8_t>(credential.begin(), credential.end());
    }
    const auto setup = relay_setup(dir.path(), keychain);
    ASSERT_EQ(setup.has_value(), c.found) << (c.settings ? c.settings : "no file");
    if (!setup) continue;
    EXPECT_EQ(setup->address, "https://relay.example/v1/relay");
    EXPECT_EQ(setup->credentials.token, "secret");
    // Every device given the same credential is of the same account.
    EXPECT_EQ(setup->credentials.account, base::hex_encode(base::sha256(std::string("secret"))));
    EXPECT_EQ(setup->device, os::machine_identity());
  }
}

// The credential stored as the README says, with secret-tool (which names
// no schema), on a private bus with gnome-keyring: the setup finds it.
TEST(RelaySetupFromTheSecretService, ACredentialStoredWithSecretToolIsFound) {
  ASSERT_TRUE(os::keychain::testing::use_private_secret_service());
  if (!os::machine_identity()) GTEST_SKIP() << "this machine has no machine id";
  testkit::TempDir dir;
  std::ofstream(dir.path() / "relay.json") << R"({"address":"https://relay.example/v1/relay"})";
  const auto keychain = os::secret_service_keychain();
  EXPECT_FALSE(relay_setup(dir.path(), *keychain).has_value()) << "nothing stored yet";

  os::keychain::testing::Child store(
      "/usr/bin/secret-tool",
      {"store", "--label=Kova relay", "service", std::string(kRelayCredentialService), "account",
       std::string(kRelayCredentialAccount)},
      {"DBUS_SESSION_BUS_ADDRESS=" + os::keychain::testing::private_secret_service().address()},
      "relay-credential");
  ASSERT_EQ(store.wait(), 0);

  const auto setup = relay_setup(dir.path(), *keychain);
  ASSERT_TRUE(setup.has_value());
  EXPECT_EQ(setup->address, "https://relay.example/v1/relay");
  EXPECT_EQ(setup->credentials.token, "relay-credential");
  EXPECT_EQ(setup->credentials.account,
            base::hex_encode(base::sha256(std::string("relay-credential"))));
}

}  // namespace relay_setup_test
}  // namespace kova::node_host
