/*
 * Checks the HPKE code against a published vector and then by its behaviour. The vector tests feed
 * in fixed keying material and compare each stage, from key pairs through shared secret, key and
 * nonce to the ciphertext, so the first mismatch shows which stage broke. The remaining tests use
 * fresh random setups, where only round trips, inequalities and refusals can be checked, and
 * public keys that must be rejected on both the sending and the receiving side.
 */
#include "kova/crypto/hpke.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kova/base/hex.h"

namespace kova::crypto::hpke {
namespace {

std::vector<std::uint8_t> unhex(std::string_view text) {
  return base::hex_decode(text).value();
}

template <std::size_t N>
std::array<std::uint8_t, N> unhex_fixed(std::string_view text) {
  return base::hex_decode_fixed<N>(text).value();
}

// Takes the characters as they are, unlike unhex, which reads two digits per byte.
std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// RFC 9180 Appendix A.2.1: DHKEM(X25519, HKDF-SHA256), HKDF-SHA256,
// ChaCha20-Poly1305, base mode.
struct Vector {
  // All values are hex text, so tests decode the inputs and compare outputs as hex strings, which
  // keeps failure messages readable.
  static constexpr std::string_view info = "4f6465206f6e2061204772656369616e2055726e";
  static constexpr std::string_view ikm_e =
      "909a9b35d3dc4713a5e72a4da274b55d3d3821a37e5d099e74a647db583a904b";
  static constexpr std::string_view sk_em =
      "f4ec9b33b792c372c1d2c2063507b684ef925b8c75a42dbcbf57d63ccd381600";
  static constexpr std::string_view pk_em =
      "1afa08d3dec047a643885163f1180476fa7ddb54c6a8029ea33f95796bf2ac4a";
  static constexpr std::string_view ikm_r =
      "1ac01f181fdf9f352797655161c58b75c656a6cc2716dcb66372da835542e1df";
  static constexpr std::string_view sk_rm =
      "8057991eef8f1f1af18f4a9491d16a1ce333f695d4db8e38da75975c4478e0fb";
  static constexpr std::string_view pk_rm =
      "4310ee97d88cc1f088a5576c77ab0cf5c3ac797f3d95139c6c84b5429c59662a";
  static constexpr std::string_view shared_secret =
      "0bbe78490412b4bbea4812666f7916932b828bba79942424abb65244930d69a7";
  static constexpr std::string_view key =
      "ad2744de8e17f4ebba575b3f5f5a8fa1f69c2a07f6e7500bc60ca6e3e3ec1c91";
  static constexpr std::string_view base_nonce = "5c4d98150661b848853b547f";
  static constexpr std::string_view pt =
      "4265617574792069732074727574682c20747275746820626561757479";
  static constexpr std::string_view aad = "436f756e742d30";
  static constexpr std::string_view ct =
      "1c5250d8034ec2b784ba2cfd69dbdb8af406cfe3ff938e131f0def8c8b60b4db21993c62ce81883d2dd1b51a"
      "28";
};

TEST(Hpke, DeriveKeyPairMatchesTheKnownKeys) {
  const auto ephemeral = derive_key_pair(unhex(Vector::ikm_e)).value();
  // The vector holds the private key unclamped: its first byte is 0xf4, which clamping would turn
  // into 0xf0. This line would fail if the code stored the clamped scalar.
  EXPECT_EQ(base::hex_encode(ephemeral.private_key()), Vector::sk_em);
  EXPECT_EQ(base::hex_encode(ephemeral.public_key()), Vector::pk_em);
  const auto recipient = derive_key_pair(unhex(Vector::ikm_r)).value();
  EXPECT_EQ(base::hex_encode(recipient.private_key()), Vector::sk_rm);
  EXPECT_EQ(base::hex_encode(recipient.public_key()), Vector::pk_rm);
}

TEST(Hpke, KeyScheduleAndFirstMessageMatchTheKnownAnswer) {
  const auto pk_r = unhex_fixed<32>(Vector::pk_rm);
  // The variant with given keying material is needed here, because setup_base_s draws random input
  // and could not reproduce the vector.
  const auto sender = setup_base_s_derand(pk_r, unhex(Vector::info), unhex(Vector::ikm_e)).value();
  EXPECT_EQ(base::hex_encode(sender.enc), Vector::pk_em);
  EXPECT_EQ(base::hex_encode(sender.context.shared_secret()), Vector::shared_secret);
  EXPECT_EQ(base::hex_encode(sender.context.key()), Vector::key);
  EXPECT_EQ(base::hex_encode(sender.context.base_nonce()), Vector::base_nonce);
  const auto sealed = sender.context.seal(unhex(Vector::aad), unhex(Vector::pt)).value();
  // Covers ciphertext and tag together: 29 bytes of text and 16 of tag, 45 in all.
  EXPECT_EQ(base::hex_encode(sealed), Vector::ct);

  // The receiver gets only the encapsulated key, its own private key and the info, and has to
  // arrive at the same key and nonce without seeing the sender's context.
  const auto receiver =
      setup_base_r(sender.enc, unhex_fixed<32>(Vector::sk_rm), unhex(Vector::info)).value();
  EXPECT_EQ(receiver.key(), sender.context.key());
  EXPECT_EQ(receiver.base_nonce(), sender.context.base_nonce());
  // open returns a std::expected, which compares equal to a plain vector only when it holds a
  // value with the same bytes.
  EXPECT_EQ(receiver.open(unhex(Vector::aad), sealed), unhex(Vector::pt));
}

TEST(Hpke, FreshSetupsRoundTripAndRefuseTampering) {
  // The keying material may have any length, since it is hashed before a private key is made from
  // it.
  const auto recipient = derive_key_pair(bytes_of("recipient key material, 32 bytes")).value();
  const auto info = bytes_of("info");
  const auto a = setup_base_s(recipient.public_key(), info).value();
  const auto b = setup_base_s(recipient.public_key(), info).value();
  // Same recipient and same info, so the difference can only come from the random ephemeral key.
  EXPECT_NE(a.enc, b.enc);

  const auto aad = bytes_of("aad");
  auto sealed = a.context.seal(aad, bytes_of("hello")).value();
  // One opener serves every open call in this test: open is const and keeps no message counter, so
  // a refused input does not disturb the next call.
  const auto opener = setup_base_r(a.enc, recipient.private_key(), info).value();
  EXPECT_EQ(opener.open(aad, sealed), bytes_of("hello"));
  // The associated data is not part of the ciphertext but is covered by the tag, so one changed
  // letter is enough for a refusal.
  EXPECT_EQ(opener.open(bytes_of("aaD"), sealed), std::unexpected(HpkeError::Aead));
  // 15 bytes are one short of a tag, which exercises the length check ahead of any decryption.
  EXPECT_EQ(opener.open(aad, std::span(sealed).first(15)), std::unexpected(HpkeError::Aead));
  // Flips one bit in place, so sealed no longer opens from here on; checks that need the intact
  // message must come earlier.
  sealed[0] ^= 1;
  EXPECT_EQ(opener.open(aad, sealed), std::unexpected(HpkeError::Aead));

  // Another info gives another key schedule.
  const auto other = setup_base_r(a.enc, recipient.private_key(), bytes_of("infO")).value();
  // A wrong info is not an error at setup. It shows only as a different key, and would make open
  // fail later.
  EXPECT_NE(other.key(), opener.key());

  const auto empty = a.context.seal(aad, {}).value();
  // An empty message seals to the tag alone, the shortest input that open accepts.
  EXPECT_EQ(empty.size(), kTagSize);
  // An empty result is still a success and must stay distinct from an error.
  EXPECT_EQ(opener.open(aad, empty), std::vector<std::uint8_t>{});
}

// Public keys of small order make the X25519 result all zeros.
TEST(Hpke, SmallOrderKeysAreRefused) {
  const std::string_view small_order[] = {
      "0000000000000000000000000000000000000000000000000000000000000000",
      "0100000000000000000000000000000000000000000000000000000000000000",
      "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
  };
  const auto recipient = derive_key_pair(bytes_of("some input keying material")).value();
  for (std::string_view key : small_order) {
    const auto public_key = unhex_fixed<32>(key);
    // As the recipient key the point meets a random ephemeral private key, and the refusal must
    // come whatever that key is. The info is empty, since setup stops before the key schedule.
    EXPECT_EQ(setup_base_s(public_key, {}).error(), HpkeError::Key) << key;
    // The same point as the encapsulated key, which on the receiving side comes from the sender.
    // The recipient's own key is valid, so the error can only stem from the X25519 step.
    EXPECT_EQ(setup_base_r(public_key, recipient.private_key(), {}).error(), HpkeError::Key) << key;
  }
}

}  // namespace
}  // namespace kova::crypto::hpke
