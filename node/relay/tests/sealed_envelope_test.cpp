/*
 * Tests how relay messages are sealed to a recipient's HPKE key and opened again. The first test
 * goes from plaintext to Base64 texts and back at both ends of the size range. The second seals
 * one message and then opens it with one argument changed per row, telling refusals for size from
 * the others. The last fixes the exact text of the associated data, since sealer and opener must
 * build the same bytes from account, sender, recipient, id and expiry.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "kova/base/base64.h"
#include "kova/crypto/hpke.h"
#include "kova/relay/crypto.h"

namespace kova::relay::crypto {
namespace {

// The four values differ, so exchanging two of them changes the associated data.
const std::string kAccount(64, 'a');
const std::string kSender(64, 'b');
const std::string kRecipient(64, 'c');
const std::string kId(64, 'd');
constexpr std::int64_t kExpires = 1'700'000'000;

struct Keys {
  kova::crypto::hpke::KeyPair pair;
};

// HPKE key derivation is deterministic, so the same key material yields the same pair in each
// test.
Keys recipient_keys() {
  const std::string ikm = "recipient key material";
  return Keys{*kova::crypto::hpke::derive_key_pair(
      std::span(reinterpret_cast<const std::uint8_t*>(ikm.data()), ikm.size()))};
}

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(SealedEnvelope, SealsAndOpensWithinTheLimits) {
  const Keys keys = recipient_keys();
  const auto& pair = keys.pair;
  const std::vector<std::uint8_t> largest(kMaxPlaintext, 0x5a);
  const auto sealed =
      seal(pair.public_key(), kAccount, kSender, kRecipient, kId, kExpires, largest);
  ASSERT_TRUE(sealed);
  // 32 bytes are ten groups of three and two bytes over: eleven groups of four characters, the
  // last ending in one `=`.
  EXPECT_EQ(sealed->enc.size(), 44u);
  EXPECT_EQ(sealed->enc.back(), '=');
  // 699,072 characters are 174,768 groups, or 524,304 bytes: a plaintext of 524,288 bytes and a
  // 16-byte tag.
  EXPECT_EQ(sealed->ciphertext.size(), 699'072u);
  EXPECT_EQ(open(pair.private_key(), kAccount, kSender, kRecipient, kId, kExpires, sealed->enc,
                 sealed->ciphertext),
            largest);
  const std::vector<std::uint8_t> too_long(kMaxPlaintext + 1, 0x5a);
  EXPECT_EQ(seal(pair.public_key(), kAccount, kSender, kRecipient, kId, kExpires, too_long).error(),
            CryptoError::Size);

  const auto empty = seal(pair.public_key(), kAccount, kSender, kRecipient, kId, kExpires, {});
  ASSERT_TRUE(empty);
  // An empty plaintext still carries the 16-byte tag, which takes six groups of four characters.
  EXPECT_EQ(empty->ciphertext.size(), 24u);
  EXPECT_EQ(open(pair.private_key(), kAccount, kSender, kRecipient, kId, kExpires, empty->enc,
                 empty->ciphertext),
            std::vector<std::uint8_t>{});

  // Sealing the same input twice must give different texts, because each call uses a fresh
  // ephemeral key; both still open.
  const auto again = seal(pair.public_key(), kAccount, kSender, kRecipient, kId, kExpires, {});
  EXPECT_NE(again->enc, empty->enc);
  EXPECT_NE(again->ciphertext, empty->ciphertext);
  EXPECT_TRUE(open(pair.private_key(), kAccount, kSender, kRecipient, kId, kExpires, again->enc,
                   again->ciphertext));

  std::array<std::uint8_t, 32> zero{};
  EXPECT_EQ(seal(zero, kAccount, kSender, kRecipient, kId, kExpires, bytes_of("x")).error(),
            CryptoError::Invalid);
}

TEST(SealedEnvelope, OpenRefusalTable) {
  const Keys keys = recipient_keys();
  const auto& pair = keys.pair;
  const auto sealed =
      *seal(pair.public_key(), kAccount, kSender, kRecipient, kId, kExpires, bytes_of("payload"));
  // Changes the last character and keeps the length: 64 times `a` becomes 63 times `a` and a `0`.
  // The refusal then comes from the changed value and not from its length.
  auto one_off = [](std::string text) {
    text.back() = text.back() == '0' ? '1' : '0';
    return text;
  };
  // 31, 32 and 33 bytes all encode to 44 characters, so the length of the text cannot tell them
  // apart; the expected Size error depends on the decoded length.
  const std::string enc_31 = base::base64_encode(std::vector<std::uint8_t>(31, 9));
  const std::string enc_33 = base::base64_encode(std::vector<std::uint8_t>(33, 9));
  ASSERT_EQ(enc_31.size(), 44u);
  ASSERT_EQ(enc_33.size(), 44u);
  // One byte over the limit is refused for its size. At the limit the size is accepted and the
  // text fails later, so that row expects Invalid.
  const std::string over_limit = base::base64_encode(std::vector<std::uint8_t>(kMaxCiphertext + 1));
  const std::string at_limit = base::base64_encode(std::vector<std::uint8_t>(kMaxCiphertext));
  // One byte less than the tag that even an empty plaintext has; the row expects Invalid, not
  // Size.
  const std::string short_text = base::base64_encode(std::vector<std::uint8_t>(15));

  struct Case {
    std::string_view name;
    // Owned strings, because some rows are built from temporaries.
    std::string account, sender, recipient, id;
    std::int64_t expires;
    std::string enc, ciphertext;
    CryptoError error;
  };
  const Case cases[] = {
      {"account changed", one_off(kAccount), kSender, kRecipient, kId, kExpires, sealed.enc,
       sealed.ciphertext, CryptoError::Invalid},
      {"sender changed", kAccount, one_off(kSender), kRecipient, kId, kExpires, sealed.enc,
       sealed.ciphertext, CryptoError::Invalid},
      {"recipient changed", kAccount, kSender, one_off(kRecipient), kId, kExpires, sealed.enc,
       sealed.ciphertext, CryptoError::Invalid},
      {"id changed", kAccount, kSender, kRecipient, one_off(kId), kExpires, sealed.enc,
       sealed.ciphertext, CryptoError::Invalid},
      {"expiry a second later", kAccount, kSender, kRecipient, kId, kExpires + 1, sealed.enc,
       sealed.ciphertext, CryptoError::Invalid},
      {"expiry negated", kAccount, kSender, kRecipient, kId, -kExpires, sealed.enc,
       sealed.ciphertext, CryptoError::Invalid},
      {"enc of 31 bytes", kAccount, kSender, kRecipient, kId, kExpires, enc_31, sealed.ciphertext,
       CryptoError::Size},
      {"enc of 33 bytes", kAccount, kSender, kRecipient, kId, kExpires, enc_33, sealed.ciphertext,
       CryptoError::Size},
      {"enc without padding", kAccount, kSender, kRecipient, kId, kExpires,
       sealed.enc.substr(0, 43), sealed.ciphertext, CryptoError::Invalid},
      {"enc with a line break", kAccount, kSender, kRecipient, kId, kExpires, sealed.enc + "\n",
       sealed.ciphertext, CryptoError::Invalid},
      {"empty enc", kAccount, kSender, kRecipient, kId, kExpires, "", sealed.ciphertext,
       CryptoError::Size},
      {"ciphertext over the limit", kAccount, kSender, kRecipient, kId, kExpires, sealed.enc,
       over_limit, CryptoError::Size},
      {"ciphertext at the limit", kAccount, kSender, kRecipient, kId, kExpires, sealed.enc,
       at_limit, CryptoError::Invalid},
      {"ciphertext under a tag", kAccount, kSender, kRecipient, kId, kExpires, sealed.enc,
       short_text, CryptoError::Invalid},
      {"empty ciphertext", kAccount, kSender, kRecipient, kId, kExpires, sealed.enc, "",
       CryptoError::Invalid},
      {"all-zero enc", kAccount, kSender, kRecipient, kId, kExpires,
       base::base64_encode(std::vector<std::uint8_t>(32)), sealed.ciphertext, CryptoError::Invalid},
  };
  for (const Case& c : cases) {
    const auto opened = open(pair.private_key(), c.account, c.sender, c.recipient, c.id, c.expires,
                             c.enc, c.ciphertext);
    // Stops on a row that opens, since reading the error needs a failed result.
    ASSERT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.error(), c.error) << c.name;
  }

  // A negative expiry is bound with its sign and opens when both sides agree.
  const auto negative =
      *seal(pair.public_key(), kAccount, kSender, kRecipient, kId, -5, bytes_of("n"));
  EXPECT_EQ(open(pair.private_key(), kAccount, kSender, kRecipient, kId, -5, negative.enc,
                 negative.ciphertext),
            bytes_of("n"));
}

TEST(SealedEnvelope, AssociatedDataIsExactJson) {
  // 17 characters through the first comma, 4 × 67 for the quoted values with their commas, 10
  // digits and the closing bracket: 17 + 268 + 10 + 1 = 296.
  EXPECT_EQ(aad(kAccount, kSender, kRecipient, kId, 1'700'000'000).size(), 296u);
  EXPECT_EQ(aad("a", "b", "c", "d", -5), R"(["kova-relay-v1","a","b","c","d",-5])");
  // The lowest value has no positive counterpart in 64 bits, so a writer that negated it first
  // would overflow.
  EXPECT_EQ(aad("", "", "", "", std::numeric_limits<std::int64_t>::min()),
            R"(["kova-relay-v1","","","","",-9223372036854775808])");
  // Quotes and control characters are escaped, while `/` and UTF-8 bytes stay as they are.
  EXPECT_EQ(aad("q\"", "\x01", "\n/", "\xc3\xa9", 0),
            "[\"kova-relay-v1\",\"q\\\"\",\"\\u0001\",\"\\n/\",\"\xc3\xa9\",0]");
  // Escaping keeps the tuples apart.
  EXPECT_NE(aad("a\",\"b", "c", "d", "e", 1), aad("a", "b\",\"c", "d", "e", 1));
}

}  // namespace
}  // namespace kova::relay::crypto
