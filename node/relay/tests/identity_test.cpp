/*
 * Exercises how a device's identity and its recovery seed are created, loaded and retired as two
 * keychain items, both filed under the name "account:device". The fixture runs against a real
 * private secret service and proves the lifecycle, the refusal to overwrite and the checks on
 * malformed ids and stored data. The last test swaps in a fake keychain, whose injected failures
 * and write counter show the order of writes and how errors are mapped. Tests in the fixture share
 * one keyring, so they stay apart only by using different account characters.
 */
#include "kova/relay/identity.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kova/base/hex.h"
#include "kova/crypto/hpke.h"
#include "kova/os/keychain.h"
#include "kova/os/keychain/testing/fake_keychain.h"
#include "kova/os/keychain/testing/secret_service.h"

namespace kova::relay {
namespace {

using os::KeychainError;
using os::keychain::testing::FakeKeychain;

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// Builds a JSON array of count numbers: count - 1 sevens, then last as given. numbers(3, "1") is
// "[7,7,1]", so a case can put one bad value into an array of the right length.
std::string numbers(int count, std::string_view last) {
  std::string out = "[";
  for (int i = 0; i + 1 < count; ++i) out += "7,";
  return out + std::string(last) + "]";
}

// Every test uses its own account, so the shared keyring never mixes them.
std::string account_for(char c) {
  return std::string(64, c);
}

class DeviceIdentityInSecretService : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so keychain() never dereferences a
  // null pointer when the service can't start.
  void SetUp() override {
    ASSERT_TRUE(os::keychain::testing::use_private_secret_service());
    keychain_ = os::secret_service_keychain();
  }
  os::Keychain& keychain() { return *keychain_; }
  std::unique_ptr<os::Keychain> keychain_;
};

TEST_F(DeviceIdentityInSecretService, CreateLoadAndRecoveryLifecycle) {
  const std::string account = account_for('1');
  const std::string device(64, 'd');
  EXPECT_EQ(DeviceIdentity::load(keychain(), account, device).error(), IdentityError::Missing);

  auto created = DeviceIdentity::create(keychain(), account, device);
  ASSERT_TRUE(created);
  // create hands back the seed beside the identity. The same seed is also kept in the keychain
  // until recovery_saved removes it.
  auto& [identity, seed] = *created;
  EXPECT_EQ(identity.member().device, device);
  EXPECT_EQ(identity.member().signing, base::hex_encode(identity.signing().public_key()));
  // The identity holds the private encryption key while member() publishes the public one in hex,
  // so the public key is derived again here for comparison.
  const auto x25519 = kova::crypto::hpke::key_pair_from_private(identity.encryption());
  EXPECT_EQ(identity.member().encryption, base::hex_encode(x25519->public_key()));

  const auto loaded = DeviceIdentity::load(keychain(), account, device);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->member(), identity.member());
  // This exact form matters: the tests below read and plant keychain items under the same
  // "account:device" name.
  EXPECT_EQ(loaded->item_account(), account + ":" + device);

  EXPECT_EQ(identity.pending_recovery(keychain()).value(), std::optional<RecoverySeed>(seed));
  EXPECT_TRUE(identity.recovery_saved(keychain()));
  // Confirming twice must succeed, so a caller may repeat the call without knowing whether the
  // first one took effect. Afterwards the pending seed is an empty optional, not an error.
  EXPECT_TRUE(identity.recovery_saved(keychain()));
  EXPECT_EQ(identity.pending_recovery(keychain()).value(), std::optional<RecoverySeed>());

  // A second device of the account keeps items of its own.
  const std::string other_device(64, 'e');
  EXPECT_EQ(DeviceIdentity::load(keychain(), account, other_device).error(),
            IdentityError::Missing);
  auto other = DeviceIdentity::create(keychain(), account, other_device);
  ASSERT_TRUE(other);
  EXPECT_NE(other->first.member().signing, identity.member().signing);
  // Creating the second device must leave the first one's keys as they were, and line by line the
  // first device's confirmed recovery says nothing about the second, whose seed is still pending.
  EXPECT_EQ(DeviceIdentity::load(keychain(), account, device)->member(), identity.member());
  EXPECT_TRUE(other->first.pending_recovery(keychain()).value().has_value());
}

TEST_F(DeviceIdentityInSecretService, CreateOverAnExistingIdentityChangesNothing) {
  const std::string account = account_for('2');
  const std::string device(64, 'd');
  const std::string item = account + ":" + device;
  ASSERT_TRUE(DeviceIdentity::create(keychain(), account, device));
  const auto identity_before = keychain().find(kIdentityService, item);
  const auto recovery_before = keychain().find(kRecoveryService, item);
  // Both lookups must have found something. Otherwise two equal NotFound errors would satisfy the
  // comparisons below and prove nothing.
  ASSERT_TRUE(identity_before && recovery_before);

  EXPECT_EQ(DeviceIdentity::create(keychain(), account, device).error(), IdentityError::Invalid);
  EXPECT_EQ(keychain().find(kIdentityService, item), identity_before);
  EXPECT_EQ(keychain().find(kRecoveryService, item), recovery_before);
}

TEST_F(DeviceIdentityInSecretService, MalformedIdentifiersAndStoredDataAreInvalid) {
  const std::string account = account_for('3');
  // A device id is exactly 64 lower-case hex digits: these are upper case, one short, one long,
  // and 'g', which is no hex digit.
  for (const std::string& device :
       {std::string(64, 'D'), std::string(63, 'd'), std::string(65, 'd'), std::string(64, 'g')}) {
    EXPECT_EQ(DeviceIdentity::load(keychain(), account, device).error(), IdentityError::Invalid)
        << device;
    EXPECT_EQ(DeviceIdentity::create(keychain(), account, device).error(), IdentityError::Invalid)
        << device;
    // NotFound for both services shows that create checks the id before its first write, which
    // would be the recovery seed.
    EXPECT_EQ(keychain().find(kRecoveryService, account + ":" + device).error(),
              KeychainError::NotFound);
    EXPECT_EQ(keychain().find(kIdentityService, account + ":" + device).error(),
              KeychainError::NotFound);
  }
  EXPECT_EQ(DeviceIdentity::load(keychain(), std::string(64, 'A'), std::string(64, 'd')).error(),
            IdentityError::Invalid);

  const std::string device(64, 'd');
  const std::string item = account + ":" + device;
  struct Case {
    std::string_view name;
    std::string stored;
    bool loads;
  };
  // The stored form is strict: exactly two keys, each an array of 32 numbers that fit a byte. The
  // cases overwrite one another in the same item, and the well-formed one must stay last because
  // the load after the loop depends on it.
  const Case cases[] = {
      {"a third key",
       R"({"signing":)" + numbers(32, "1") + R"(,"encryption":)" + numbers(32, "2") + R"(,"x":1})",
       false},
      {"31 numbers",
       R"({"signing":)" + numbers(31, "1") + R"(,"encryption":)" + numbers(32, "2") + "}", false},
      {"a number 256",
       R"({"signing":)" + numbers(32, "256") + R"(,"encryption":)" + numbers(32, "2") + "}", false},
      {"not JSON", "{", false},
      {"well formed",
       R"({"signing":)" + numbers(32, "1") + R"(,"encryption":)" + numbers(32, "2") + "}", true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(keychain().store(kIdentityService, item, bytes_of(c.stored)));
    const auto loaded = DeviceIdentity::load(keychain(), account, device);
    EXPECT_EQ(loaded.has_value(), c.loads) << c.name;
    // Damaged data has to read as Invalid, not Missing; Missing would tell a caller that no
    // identity exists yet.
    if (!loaded) {
      EXPECT_EQ(loaded.error(), IdentityError::Invalid) << c.name;
    }
  }

  const auto identity = DeviceIdentity::load(keychain(), account, device).value();
  // One byte under and one over 32: a recovery item of the wrong length is refused, neither cut
  // nor padded.
  for (std::size_t size : {31u, 33u}) {
    ASSERT_TRUE(keychain().store(kRecoveryService, item, std::vector<std::uint8_t>(size, 1)));
    EXPECT_EQ(identity.pending_recovery(keychain()).error(), IdentityError::Invalid) << size;
  }
}

TEST(DeviceIdentityKeychainFailures, MapToKeychainAndWriteInOrder) {
  const std::string account = account_for('4');
  const std::string device(64, 'd');
  const std::string item = account + ":" + device;
  {
    FakeKeychain keychain;
    // A failed lookup must not pass for an absent identity. create looks before it writes, so it
    // stops here with the write counter still at 0.
    keychain.inject({FakeKeychain::Op::Find, ""});
    EXPECT_EQ(DeviceIdentity::load(keychain, account, device).error(), IdentityError::Keychain);
    EXPECT_EQ(DeviceIdentity::create(keychain, account, device).error(), IdentityError::Keychain);
    EXPECT_EQ(keychain.writes, 0);
  }
  {
    // The recovery seed is written first; its failure stops the identity write.
    FakeKeychain keychain;
    // Only the recovery service fails, so an identity write would have gone through had it been
    // tried. The empty store shows that no identity is left without its seed.
    keychain.inject({FakeKeychain::Op::Store, std::string(kRecoveryService)});
    EXPECT_EQ(DeviceIdentity::create(keychain, account, device).error(), IdentityError::Keychain);
    EXPECT_TRUE(keychain.items.empty());
  }
  {
    // A failed identity write keeps the pending seed; a later create replaces it.
    FakeKeychain keychain;
    keychain.inject({FakeKeychain::Op::Store, std::string(kIdentityService)});
    EXPECT_EQ(DeviceIdentity::create(keychain, account, device).error(), IdentityError::Keychain);
    // The one item left is the recovery seed. Since no identity is stored, the next create isn't
    // refused as a duplicate.
    ASSERT_EQ(keychain.items.size(), 1u);
    const auto first_seed = keychain.items.at({std::string(kRecoveryService), item});
    keychain.clear_failures();
    const auto created = DeviceIdentity::create(keychain, account, device);
    ASSERT_TRUE(created);
    // The retry makes a new seed, so the one left by the failed attempt no longer belongs to any
    // identity.
    EXPECT_NE(keychain.items.at({std::string(kRecoveryService), item}), first_seed);

    // If the seed can't be removed, recovery_saved has to report it, because the seed would still
    // be pending.
    keychain.inject({FakeKeychain::Op::Remove, ""});
    EXPECT_EQ(created->first.recovery_saved(keychain).error(), IdentityError::Keychain);
    keychain.inject({FakeKeychain::Op::Find, ""});
    EXPECT_EQ(created->first.pending_recovery(keychain).error(), IdentityError::Keychain);
  }
}

}  // namespace
}  // namespace kova::relay
