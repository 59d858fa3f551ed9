/*
 * Checks that account keys match fixed digests and that saving, finding and removing a secret keep
 * their outcomes on good, refused and damaged input. Key derivation is tested without a keychain.
 * The ordinary life of an item runs against a private secret service, while failures that must
 * happen at one exact step are injected into a fake. Several tests put items into the keychain
 * directly, because save refuses the sizes they need.
 */
#include "kova/os/credentials.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kova/os/keychain/testing/fake_keychain.h"
#include "kova/os/keychain/testing/secret_service.h"

namespace kova::os::credentials {
namespace {

using contracts::social::Account;
using contracts::social::Platform;
using os::keychain::testing::FakeKeychain;

// Digests of the canonical texts computed apart from this code (Python's
// hashlib over the exact JSON bytes).
TEST(SocialCredentials, AccountKeysAreStableDigests) {
  struct Case {
    Account account;
    std::string key;
  };
  // The expected keys are literals, so a change to the canonical JSON, even in its spacing or
  // member order, fails here; such a change would leave secrets already stored under keys nobody
  // looks up. Telegram and Vk share the id "123" and still differ, because the platform is hashed
  // too.
  const Case cases[] = {
      {{Platform::YouTube, "UC123"},
       "Kova/social/6e28fef7b9048899fd1410c0626baf91ac9cef64137029416a9c75e305a7f27e"},
      {{Platform::Telegram, "123"},
       "Kova/social/807dde5d61588411ca6a11668433a63f238d1dac9e861cd7dae5e9884df33184"},
      {{Platform::Vk, "123"},
       "Kova/social/ec3803e30f4a7b1b40a03ad41ac344406b6a13fcb76a9c0edbee90b4f9cee8d3"},
  };
  for (const Case& c : cases) {
    const auto key = account_key(c.account);
    ASSERT_TRUE(key) << c.key;
    EXPECT_EQ(*key, c.key);
    // "Kova/social/" is 12 characters, and the 32 bytes of a SHA-256 make 64 hexadecimal digits.
    EXPECT_EQ(key->size(), 12u + 64u);
  }
  EXPECT_FALSE(account_key({Platform::Telegram, "abc"}));
  EXPECT_FALSE(account_key({Platform::Telegram, "0"}));
  EXPECT_FALSE(account_key({Platform::YouTube, "a b"}));
}

class SocialCredentialsInSecretService : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests never dereference an
    // unset keychain_.
    ASSERT_TRUE(os::keychain::testing::use_private_secret_service());
    keychain_ = secret_service_keychain();
  }
  std::unique_ptr<Keychain> keychain_;
};

// The steps work on one item in sequence, each relying on what the one before it left in the
// keychain.
TEST_F(SocialCredentialsInSecretService, SaveFindRemoveTable) {
  Keychain& keychain = *keychain_;
  const Account account{Platform::Instagram, "kova_test"};
  const std::string key = *account_key(account);
  const std::vector<std::uint8_t> largest(kMaxSecret, 0x41);

  EXPECT_EQ(remove(keychain, account), CredentialOutcome::Ok);  // nothing to remove
  EXPECT_EQ(save(keychain, account, largest), CredentialOutcome::Ok);
  EXPECT_EQ(find(keychain, key), largest);

  struct Case {
    const char* name;
    Account account;
    std::vector<std::uint8_t> secret;
  };
  // Each case breaks one rule only: the first two have a valid account, and the last has a
  // one-byte secret that would be accepted, so its refusal must come from the account.
  const Case refused[] = {
      {"2561 bytes", account, std::vector<std::uint8_t>(kMaxSecret + 1, 0x42)},
      {"empty", account, {}},
      {"telegram id not a number", {Platform::Telegram, "kova"}, {1}},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(save(keychain, c.account, c.secret), CredentialOutcome::Invalid) << c.name;
  }
  EXPECT_EQ(remove(keychain, {Platform::Telegram, "kova"}), CredentialOutcome::Invalid);
  // The refused saves named the same account, yet the 2560 bytes stored earlier are still there.
  EXPECT_EQ(find(keychain, key), largest);

  // Saving again replaces the one item.
  const std::vector<std::uint8_t> second = {0x00, 0x01, 0xff};
  EXPECT_EQ(save(keychain, account, second), CredentialOutcome::Ok);
  // The zero byte in front would cut the secret short if it were handled as a C string, and any
  // remainder of the longer first secret would show up here.
  EXPECT_EQ(find(keychain, key), second);
  // The same id on another platform is another item.
  const Account other{Platform::TikTok, "kova_test"};
  EXPECT_EQ(find(keychain, *account_key(other)).error(), KeychainError::NotFound);

  EXPECT_EQ(remove(keychain, account), CredentialOutcome::Ok);
  EXPECT_EQ(find(keychain, key).error(), KeychainError::NotFound);
  EXPECT_EQ(remove(keychain, account), CredentialOutcome::Ok);
}

// An item left empty (damaged) cannot be read or removed as a secret, but a
// save replaces it, after which it reads and removes as any other.
TEST_F(SocialCredentialsInSecretService, ASaveReplacesADamagedItem) {
  Keychain& keychain = *keychain_;
  const Account account{Platform::YouTube, "kova_damaged"};
  const std::string key = *account_key(account);
  // Stored past save, which refuses an empty secret.
  ASSERT_TRUE(keychain.store(kService, key, {}));
  EXPECT_EQ(find(keychain, key).error(), KeychainError::Failed);
  // remove looks the item up through find, whose Failed is not NotFound, so it stops before
  // deleting and the item stays.
  EXPECT_EQ(remove(keychain, account), CredentialOutcome::KeychainError);

  const std::vector<std::uint8_t> secret = {0x10, 0x20};
  // save asks the keychain itself and not the size-checking find, which is why the damaged item
  // does not block it.
  EXPECT_EQ(save(keychain, account, secret), CredentialOutcome::Ok);
  EXPECT_EQ(find(keychain, key), secret);
  EXPECT_EQ(remove(keychain, account), CredentialOutcome::Ok);
  EXPECT_EQ(find(keychain, key).error(), KeychainError::NotFound);
}

TEST(SocialCredentialsFailures, KeychainFailuresAndOversizedItems) {
  const Account account{Platform::Vk, "77"};
  const std::string key = *account_key(account);
  const std::vector<std::uint8_t> secret = {1, 2, 3};
  {
    FakeKeychain keychain;
    // The fake is empty, so the look-up gives NotFound and save goes on to the store that fails.
    keychain.inject({FakeKeychain::Op::Store, ""});
    EXPECT_EQ(save(keychain, account, secret), CredentialOutcome::KeychainError);
  }
  {
    FakeKeychain keychain;
    keychain.inject({FakeKeychain::Op::Find, ""});
    // Only NotFound from the look-up counts as nothing to remove; another error must not pass for
    // Ok.
    EXPECT_EQ(remove(keychain, account), CredentialOutcome::KeychainError);
  }
  // The delete of a found item fails, also when the item is gone by then.
  struct DeleteCase {
    const char* name;
    KeychainError error;
  };
  for (const DeleteCase c : {DeleteCase{"delete failed", KeychainError::Failed},
                             DeleteCase{"gone after the look-up", KeychainError::NotFound}}) {
    FakeKeychain keychain;
    ASSERT_EQ(save(keychain, account, secret), CredentialOutcome::Ok);
    // Injected after the save, so that the look-up in remove succeeds and the delete is the step
    // that fails. NotFound here is a failure, though the same error from the look-up would give
    // Ok.
    keychain.inject({FakeKeychain::Op::Remove, "", c.error});
    EXPECT_EQ(remove(keychain, account), CredentialOutcome::KeychainError) << c.name;
  }
  {
    FakeKeychain keychain;
    keychain.items[{std::string(kService), key}] = std::vector<std::uint8_t>(kMaxSecret + 1);
    EXPECT_EQ(find(keychain, key).error(), KeychainError::Failed);
    EXPECT_EQ(remove(keychain, account), CredentialOutcome::KeychainError);
    // A save replaces the unusable item.
    EXPECT_EQ(save(keychain, account, secret), CredentialOutcome::Ok);
    // Still one entry: the save wrote under the same service and account pair.
    EXPECT_EQ(keychain.items.size(), 1u);
    EXPECT_EQ(find(keychain, key), secret);
  }
  {
    FakeKeychain keychain;
    keychain.inject({FakeKeychain::Op::Find, ""});
    EXPECT_EQ(save(keychain, account, secret), CredentialOutcome::KeychainError);
    // The look-up failed, so save returned before its store.
    EXPECT_TRUE(keychain.items.empty());
  }
  {
    // A refused account never reaches the keychain.
    FakeKeychain keychain;
    EXPECT_EQ(save(keychain, {Platform::Telegram, "x"}, secret), CredentialOutcome::Invalid);
    EXPECT_EQ(save(keychain, account, std::vector<std::uint8_t>(kMaxSecret + 1)),
              CredentialOutcome::Invalid);
    // The two refusals take different paths, the account's validation and the secret's size, and
    // both come before the first keychain call.
    EXPECT_EQ(keychain.calls, 0);
  }
}

}  // namespace
}  // namespace kova::os::credentials
