/*
 * Checks Ed25519 signing, strict verification and the two public key tests against fixed vectors.
 * The first test pins the exact output for a known seed, the second starts from that genuine
 * signature and alters one part at a time, and the third runs a table of encoded points through
 * both key predicates. Tables carry a name per row, printed on failure, so a new case only needs a
 * new row.
 */
#include "kova/crypto/ed25519.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kova/base/hex.h"

namespace kova::crypto {
namespace {

// N counts bytes, so the text must have 2 * N hex digits: 64 for a key, 128 for a signature.
template <std::size_t N>
std::array<std::uint8_t, N> unhex_fixed(std::string_view text) {
  return base::hex_decode_fixed<N>(text).value();
}

// RFC 8032 section 7.1, test 1 (empty message).
constexpr std::string_view kSeed =
    "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
constexpr std::string_view kPublic =
    "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
// The first 32 bytes are the point R and the last 32 the scalar S, little-endian. The tests below
// rely on that split.
constexpr std::string_view kSignature =
    "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b4"
    "6bd25bf5f0595bbe24655141438e7a100b";

// The group order L, little-endian.
constexpr std::array<std::uint8_t, 32> kOrder = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

TEST(Ed25519, KnownAnswerSignsAndVerifies) {
  auto key = Ed25519SigningKey::from_seed(unhex_fixed<32>(kSeed));
  EXPECT_EQ(base::hex_encode(key.public_key()), kPublic);
  // Ed25519 derives its nonce from the key and the message, so signing is deterministic and can be
  // compared byte for byte.
  EXPECT_EQ(base::hex_encode(key.sign(std::string_view{})), kSignature);
  EXPECT_TRUE(ed25519_verify(key.public_key(), {}, unhex_fixed<64>(kSignature)));
  // libsodium's secret key begins with the seed, so the seed can be read back from a finished key.
  EXPECT_EQ(base::hex_encode(key.seed()), kSeed);

  // A move wipes the source's secret, so key is not used for signing after this line.
  const auto moved = std::move(key);
  EXPECT_EQ(base::hex_encode(moved.public_key()), kPublic);
}

TEST(Ed25519, StrictVerificationRefusesMalleableAndSmallOrderForms) {
  const auto good_key = unhex_fixed<32>(kPublic);
  const auto good = unhex_fixed<64>(kSignature);

  // S + L: the same residue, not canonical.
  auto s_plus_l = good;
  // Adds L to S from the lowest byte up, carrying by hand. The first step is 0x5f + 0xed = 0x14c:
  // store 0x4c, carry 1. The second is 0xb8 + 0xd3 + 1 = 0x18c: store 0x8c, carry 1.
  unsigned carry = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    const unsigned sum = s_plus_l[32 + i] + kOrder[i] + carry;
    s_plus_l[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  // S is below L and L is below 2^253, so the sum fits in 32 bytes. A carry here would mean that
  // the forged S was cut off and the case tested something else.
  ASSERT_EQ(carry, 0u);

  // A point is encoded as its y coordinate, little-endian, with the sign of x in the top bit. The
  // neutral point has y = 1, and the point of order two has y = -1, that is p - 1, which starts
  // with 0xec.
  const std::string_view identity =
      "0100000000000000000000000000000000000000000000000000000000000000";
  const std::string_view order_two =
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f";
  const std::string_view order_four =
      "0000000000000000000000000000000000000000000000000000000000000000";
  const std::string_view order_eight =
      "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a";

  // Replaces R and keeps the genuine S, so only the first half of the signature differs.
  auto with_r = [&](std::string_view r) {
    auto signature = good;
    const auto point = unhex_fixed<32>(r);
    std::copy(point.begin(), point.end(), signature.begin());
    return signature;
  };

  struct Case {
    std::string_view name;
    std::array<std::uint8_t, 32> key;
    std::vector<std::uint8_t> signature;
    std::vector<std::uint8_t> message;
    bool valid;
  };
  auto vec = [](const auto& a) { return std::vector<std::uint8_t>(a.begin(), a.end()); };
  // The genuine row shows that the refusals below it come from the altered part and not from a
  // verifier that refuses everything. The 63 and 65 byte rows stop at the length check, before
  // libsodium is called.
  const Case cases[] = {
      {"genuine", good_key, vec(good), {}, true},
      {"S + L", good_key, vec(s_plus_l), {}, false},
      {"R neutral", good_key, vec(with_r(identity)), {}, false},
      {"R of order two", good_key, vec(with_r(order_two)), {}, false},
      {"R of order eight", good_key, vec(with_r(order_eight)), {}, false},
      {"key neutral", unhex_fixed<32>(identity), vec(good), {}, false},
      {"key of order four", unhex_fixed<32>(order_four), vec(good), {}, false},
      {"key of order eight", unhex_fixed<32>(order_eight), vec(good), {}, false},
      {"other message", good_key, vec(good), {0x00}, false},
      {"63 bytes", good_key, std::vector<std::uint8_t>(good.begin(), good.end() - 1), {}, false},
      {"65 bytes",
       good_key,
       [&] {
         auto longer = vec(good);
         longer.push_back(0);
         return longer;
       }(),
       {},
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ed25519_verify(c.key, c.message, c.signature), c.valid) << c.name;
  }

  // A neutral key with a neutral R and S = 0 satisfies the equation for any
  // message; it must still be refused.
  std::array<std::uint8_t, 64> trivial{};
  // Only the first byte is set: R is the neutral point and the other half, S, is 0. The equation
  // S*B = R + h*A then reads neutral = neutral for every hash h, so the message plays no part.
  trivial[0] = 0x01;
  EXPECT_FALSE(
      ed25519_verify(unhex_fixed<32>(identity), std::vector<std::uint8_t>{1, 2, 3}, trivial));
}

// A key store refuses exactly the keys strict verification refuses: no
// curve point, or small order. The RFC key plus the point of order two lies
// outside the prime-order subgroup and is still usable (libsodium's
// crypto_core_ed25519_is_valid_point would refuse it). The point test takes
// small orders too and refuses the rest.
TEST(Ed25519, PublicKeyUsableRefusesNonPointsAndSmallOrderOnly) {
  // The two flags separate the predicates: a usable key is always a point, while a point of small
  // order is not usable.
  struct Case {
    const char* name;
    std::string_view key;
    bool usable;
    bool point;
  };
  // Order two becomes neutral at the first of the three doublings and stays so: a point, but not
  // usable. Adding that point to the RFC key vanishes in [8]P, which leaves a usable key. For y =
  // p + 3 the low byte is 0xed + 3 = 0xf0, and the range check refuses it before any curve
  // arithmetic.
  const Case cases[] = {
      {"RFC 8032 key", kPublic, true, true},
      {"outside the prime-order subgroup",
       "16a567fe7d4ef5482ab4012c369bf8c5f11e8d0c2559dcda50fde59708f8aee5", true, true},
      {"neutral point", "0100000000000000000000000000000000000000000000000000000000000000", false,
       true},
      {"order two", "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false,
       true},
      {"order four", "0000000000000000000000000000000000000000000000000000000000000000", false,
       true},
      {"y = 2, no curve point", "0200000000000000000000000000000000000000000000000000000000000000",
       false, false},
      // y = 3 is a point of large order; p + 3 reduces to it.
      {"y = 3", "0300000000000000000000000000000000000000000000000000000000000000", true, true},
      {"y = p + 3, not canonical",
       "f0ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ed25519_public_key_usable(unhex_fixed<32>(c.key)), c.usable) << c.name;
    EXPECT_EQ(ed25519_public_key_is_point(unhex_fixed<32>(c.key)), c.point) << c.name;
  }
}

}  // namespace
}  // namespace kova::crypto
