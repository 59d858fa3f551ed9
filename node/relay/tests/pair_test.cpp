/*
 * Covers pairing of two devices: one turns its identity and sync author into a text code, another
 * decodes that into a pin, and pins are kept as a JSON list in one keychain item. The first tests
 * use a real private secret service and check which codes decode and which pins may join, change
 * or leave the list. The last uses a fake keychain to show that a failed write or a damaged list
 * leaves the stored bytes alone. Pins are compared whole, so the order of scopes counts.
 */
#include "kova/relay/pair.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kova/base/hex.h"
#include "kova/os/keychain.h"
#include "kova/os/keychain/testing/fake_keychain.h"
#include "kova/os/keychain/testing/secret_service.h"
#include "kova/relay/identity.h"
#include "kova/relay/testing/identities.h"

namespace kova::relay {
namespace {

using os::keychain::testing::FakeKeychain;

// Makes a valid 64-digit device id: two hex digits for n, then 62 times 'c'. hex_id(1) starts with
// "01" and hex_id(40) with "28". Only the low byte of n is used, so ids repeat from 256 on.
std::string hex_id(int n) {
  std::string text = base::hex_encode(std::vector<std::uint8_t>{static_cast<std::uint8_t>(n)});
  return text + std::string(62, 'c');
}

DeviceIdentity identity_of(const std::string& account, const std::string& device, std::uint8_t n) {
  return relay::testing::fixed_identity(account, device, n);
}

// Fills all the bytes with n, so n = 0 would give the nil UUID, which pairing refuses as an
// author.
contracts::Uuid uuid_of(std::uint8_t n) {
  contracts::Uuid::Bytes bytes{};
  bytes.fill(n);
  return contracts::Uuid(bytes);
}

// Pins for different n differ in device and author but share both keys. The list accepts them side
// by side, so equal keys on two devices are no conflict.
PeerPin pin_of(int n, std::vector<EntityKind> scopes = {}) {
  return PeerPin{Member{hex_id(n), std::string(64, 'b'), std::string(64, 'e')},
                 uuid_of(static_cast<std::uint8_t>(n)), std::move(scopes)};
}

class PairingInSecretService : public ::testing::Test {
 protected:
  void SetUp() override {
    // When this fails gtest skips the test body, so the null keychain_ is never used.
    ASSERT_TRUE(os::keychain::testing::use_private_secret_service());
    keychain_ = os::secret_service_keychain();
  }
  // A device of its own for every test, so the shared keyring never mixes them.
  Pairing pairing_for(char account) {
    // The device itself is always 64 times 'a'; tests use that id to try pinning or forgetting
    // oneself.
    return Pairing(*keychain_, std::string(64, account), std::string(64, 'a'));
  }
  std::unique_ptr<os::Keychain> keychain_;
};

TEST_F(PairingInSecretService, CodeOfOneDeviceIsDecodedByAnother) {
  const std::string account(64, '1');
  const auto shower = identity_of(account, hex_id(1), 1);
  const Pairing showing(*keychain_, account, shower.device());
  const Pairing reading(*keychain_, account, hex_id(2));
  const contracts::Uuid author = uuid_of(9);

  const std::string code = showing.code(shower, author).value();
  EXPECT_EQ(code.size(), 387u);
  // A code needs a real author, and the identity must be that of the pairing's own device: reading
  // belongs to hex_id(2), so it can't show a code for hex_id(1).
  EXPECT_EQ(showing.code(shower, contracts::Uuid()).error(), PairError::Invalid);
  EXPECT_EQ(reading.code(shower, author).error(), PairError::Invalid);

  // A decoded pin comes without scopes; what the peer may see is chosen separately.
  const PeerPin expected{shower.member(), author, {}};
  EXPECT_EQ(reading.decode(code), expected);
  EXPECT_EQ(reading.decode(code + "\n"), expected);
  // Surrounding white space is ignored, but it counts towards the size: 1 + 387 + 636 is 1024
  // bytes, the longest text accepted. The first case below has 1025 and fails, though only spaces
  // were added.
  EXPECT_EQ(reading.decode(" " + code + std::string(1024 - 388, ' ')), expected);

  // Changes the first match in a copy of the code, so each case differs from a good code in one
  // place. The check on npos names the text that wasn't found before replace throws.
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string text = code;
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  const std::string author_text = author.to_string();
  std::string upper_author = author_text;
  // The cast to unsigned char is required, because toupper is undefined for a negative char.
  for (char& c : upper_author) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string upper_signing = shower.member().signing;
  for (char& c : upper_signing) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  struct Case {
    std::string_view name;
    std::string code;
    bool decodes;
  };
  // Decoding is strict about version, account, keys and unknown fields, and refuses a code for the
  // reading device itself. The author is parsed more freely: in braces it is still the same UUID,
  // so the result equals the expected pin.
  const Case cases[] = {
      {"1025 bytes", code + std::string(1025 - code.size(), ' '), false},
      {"version 2", replaced(R"("version":1)", R"("version":2)"), false},
      {"another account", replaced(account, std::string(64, '2')), false},
      {"the reading device itself", replaced(shower.device(), hex_id(2)), false},
      {"upper-case key", replaced(shower.member().signing, upper_signing), false},
      {"all-zero encryption key", replaced(shower.member().encryption, std::string(64, '0')),
       false},
      {"nil author", replaced(author_text, "00000000-0000-0000-0000-000000000000"), false},
      {"author not a UUID", replaced(author_text, "not-a-uuid"), false},
      {"extra key", replaced(R"("version":1)", R"("version":1,"x":1)"), false},
      {"trailing text", code + "x", false},
      {"upper-case author", replaced(author_text, upper_author), true},
      {"author in braces", replaced(author_text, "{" + author_text + "}"), true},
  };
  for (const Case& c : cases) {
    const auto decoded = reading.decode(c.code);
    EXPECT_EQ(decoded.has_value(), c.decodes) << c.name;
    if (decoded) {
      EXPECT_EQ(*decoded, expected) << c.name;
    } else {
      EXPECT_EQ(decoded.error(), PairError::Invalid) << c.name;
    }
  }
}

TEST_F(PairingInSecretService, PinsKeepTheirRules) {
  const Pairing pairing = pairing_for('3');
  EXPECT_EQ(pairing.list().value(), std::vector<PeerPin>{});

  const PeerPin first = pin_of(1, {EntityKind::Note, EntityKind::Task});
  ASSERT_TRUE(pairing.pin(first));
  // Pinning an identical pin again succeeds and adds no second entry.
  ASSERT_TRUE(pairing.pin(first));
  EXPECT_EQ(pairing.list().value(), std::vector<PeerPin>{first});

  // Each of these pins breaks a single rule, so its error can only come from that rule. The first
  // three clash with the stored pin; the later ones use device 3, which isn't pinned yet, or the
  // device's own id.
  PeerPin reordered = first;
  reordered.scopes = {EntityKind::Task, EntityKind::Note};
  PeerPin other_key = first;
  other_key.member.signing = std::string(64, 'f');
  PeerPin same_author = pin_of(2);
  same_author.sync_author = first.sync_author;
  PeerPin upper = pin_of(3);
  upper.member.signing = std::string(64, 'B');
  PeerPin zero_key = pin_of(3);
  zero_key.member.encryption = std::string(64, '0');
  PeerPin nil_author = pin_of(3);
  nil_author.sync_author = contracts::Uuid();
  PeerPin itself = pin_of(3);
  itself.member.device = std::string(64, 'a');

  struct Case {
    std::string_view name;
    PeerPin pin;
    PairError error;
  };
  // Conflict means a well-formed pin that disagrees with the list: a known device with anything
  // changed, or a known author on another device. Invalid means the pin could not be stored in any
  // list of this device.
  const Case cases[] = {
      {"scopes in another order", reordered, PairError::Conflict},
      {"other keys for the device", other_key, PairError::Conflict},
      {"another device with the same author", same_author, PairError::Conflict},
      {"six scopes",
       pin_of(3, {EntityKind::Task, EntityKind::Note, EntityKind::Memory, EntityKind::Person,
                  EntityKind::MailDraft, EntityKind::Task}),
       PairError::Invalid},
      {"task twice", pin_of(3, {EntityKind::Task, EntityKind::Task}), PairError::Invalid},
      {"upper-case key", upper, PairError::Invalid},
      {"all-zero encryption key", zero_key, PairError::Invalid},
      {"nil author", nil_author, PairError::Invalid},
      {"this device", itself, PairError::Invalid},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pairing.pin(c.pin).error(), c.error) << c.name;
  }
  // None of the refused pins may have replaced or joined the first one.
  EXPECT_EQ(pairing.list().value(), std::vector<PeerPin>{first});

  // Up to sixteen pins.
  for (int n = 2; n <= 16; ++n) ASSERT_TRUE(pairing.pin(pin_of(n))) << n;
  // The seventeenth is well formed and new, yet a full list answers Invalid, not Conflict.
  EXPECT_EQ(pairing.pin(pin_of(17)).error(), PairError::Invalid);
  const auto sixteen = pairing.list().value();
  ASSERT_EQ(sixteen.size(), 16u);
  // The list keeps the order in which pins were added.
  EXPECT_EQ(sixteen.front(), first);
  EXPECT_EQ(sixteen.back(), pin_of(16));

  // Scopes change in place; an unknown device is refused.
  ASSERT_TRUE(pairing.set_scopes(first.member.device, {}));
  // An empty scope list is allowed and doesn't remove the pin. This is also the way to change
  // scopes, since pinning again with other scopes is a Conflict.
  EXPECT_EQ(pairing.list()->front().scopes, std::vector<EntityKind>{});
  EXPECT_EQ(pairing.set_scopes(hex_id(40), {}).error(), PairError::Invalid);
  EXPECT_EQ(pairing.set_scopes(first.member.device, {EntityKind::Task, EntityKind::Task}).error(),
            PairError::Invalid);

  // Forgetting closes the gap; the last leaves "[]".
  EXPECT_EQ(pairing.forget(hex_id(40)).value(), std::nullopt);
  EXPECT_EQ(pairing.forget(std::string(64, 'a')).error(), PairError::Invalid);
  EXPECT_EQ(pairing.forget(std::string(63, 'c')).error(), PairError::Invalid);
  // Returns the pin it removed, so the caller still knows whose it was. The third pin then moves
  // up to index 1.
  EXPECT_EQ(pairing.forget(pin_of(2).member.device).value(), pin_of(2));
  EXPECT_EQ(pairing.list()->at(1), pin_of(3));
  // A copy, because the loop shortens the stored list while walking over it.
  const std::vector<PeerPin> remaining = pairing.list().value();
  for (const PeerPin& pin : remaining) {
    // value() is itself an optional, so this also asserts that a pin was really removed.
    ASSERT_TRUE(pairing.forget(pin.member.device).value());
  }
  EXPECT_EQ(pairing.list().value(), std::vector<PeerPin>{});
  const auto stored =
      keychain_->find(kPinsService, std::string(64, '3') + ":" + std::string(64, 'a'));
  // The item stays in the keychain with the two bytes of an empty array; it isn't deleted.
  EXPECT_EQ(stored, (std::vector<std::uint8_t>{'[', ']'}));
}

TEST(PairingFailures, DamagedListAndRefusedWritesChangeNothing) {
  FakeKeychain keychain;
  const Pairing pairing(keychain, std::string(64, '4'), std::string(64, 'a'));
  // The fake files items under service and "account:device", which lets the test compare and
  // replace the stored bytes directly.
  const std::pair<std::string, std::string> item{std::string(kPinsService),
                                                 std::string(64, '4') + ":" + std::string(64, 'a')};

  ASSERT_TRUE(pairing.pin(pin_of(1)));
  const auto kept = keychain.items.at(item);
  // Forgetting an unknown device writes nothing.
  const int writes = keychain.writes;
  EXPECT_EQ(pairing.forget(hex_id(9)).value(), std::nullopt);
  EXPECT_EQ(keychain.writes, writes);

  keychain.inject({FakeKeychain::Op::Store, ""});
  // Each of the three changes gets as far as its write and fails there. The error must come back
  // as Keychain, and the old list must remain byte for byte.
  EXPECT_EQ(pairing.pin(pin_of(2)).error(), PairError::Keychain);
  EXPECT_EQ(pairing.forget(pin_of(1).member.device).error(), PairError::Keychain);
  EXPECT_EQ(pairing.set_scopes(pin_of(1).member.device, {}).error(), PairError::Keychain);
  EXPECT_EQ(keychain.items.at(item), kept);
  keychain.clear_failures();
  keychain.inject({FakeKeychain::Op::Find, ""});
  EXPECT_EQ(pairing.list().error(), PairError::Keychain);
  keychain.clear_failures();

  // Joins 17 pins that are each valid into one array. The list is over the limit of 16, so reading
  // must refuse it as a whole and not drop the last pin.
  std::string seventeen = "[";
  for (int n = 1; n <= 17; ++n) {
    if (n > 1) seventeen += ",";
    seventeen += json::to_json(pin_of(n));
  }
  seventeen += "]";
  // Broken JSON, an element that isn't a pin, too many pins, and a pin whose scopes repeat: stored
  // pins face the same rules as new ones.
  const std::string damaged[] = {
      "{", "[1]", seventeen,
      "[" + json::to_json(pin_of(1, {EntityKind::Task, EntityKind::Task})) + "]"};
  for (const std::string& text : damaged) {
    keychain.items[item] = std::vector<std::uint8_t>(text.begin(), text.end());
    const int before = keychain.writes;
    EXPECT_EQ(pairing.list().error(), PairError::Invalid) << text.substr(0, 40);
    // A damaged list must not be taken for an empty one. If it were, this pin would overwrite what
    // is stored; instead each change reads first, reports Invalid and leaves the write counter
    // alone.
    EXPECT_EQ(pairing.pin(pin_of(30)).error(), PairError::Invalid);
    EXPECT_EQ(pairing.set_scopes(pin_of(1).member.device, {}).error(), PairError::Invalid);
    EXPECT_EQ(pairing.forget(pin_of(1).member.device).error(), PairError::Invalid);
    EXPECT_EQ(keychain.writes, before);
  }
}

}  // namespace
}  // namespace kova::relay
