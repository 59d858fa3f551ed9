/*
 * Checks hex coding and SHA digests against fixed values, and random filling by comparing two
 * results. The cases do not depend on each other.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kova/base/hex.h"
#include "kova/base/random.h"
#include "kova/base/sha.h"

namespace kova::base {
namespace {

TEST(Hex, EncodesLowerCaseAndDecodesStrictly) {
  const std::vector<std::uint8_t> bytes = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(hex_encode(bytes), "000fa0ff");
  EXPECT_EQ(hex_decode("000fa0ff"), bytes);
  // By default capital digits are refused; only HexCase::Any admits them.
  EXPECT_EQ(hex_decode("000FA0FF"), std::nullopt);
  EXPECT_EQ(hex_decode("000FA0FF", HexCase::Any), bytes);
  // Three digits leave half a byte over, so the whole text is refused.
  EXPECT_EQ(hex_decode("abc"), std::nullopt);
  EXPECT_EQ(hex_decode("zz"), std::nullopt);
  EXPECT_EQ(hex_decode(""), std::vector<std::uint8_t>{});
  EXPECT_EQ((hex_decode_fixed<2>("0fa0")), (std::array<std::uint8_t, 2>{0x0f, 0xa0}));
  // The length must match exactly: three bytes do not fit an array of two and are not cut.
  EXPECT_EQ((hex_decode_fixed<2>("0fa0ff")), std::nullopt);
}

// Reference digests from a standard implementation (tools/golden_vectors.py).
TEST(Sha, KnownDigests) {
  EXPECT_EQ(hex_encode(sha256("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hex_encode(sha256("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex_encode(sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Sha, IncrementalEqualsOneShot) {
  Sha256 h;
  h.update("a");
  h.update("");
  h.update(std::string("bc"));
  // Moving in the middle of a hash must carry along the bytes taken so far.
  Sha256 moved = std::move(h);
  EXPECT_EQ(std::move(moved).finish(), sha256("abc"));
}

TEST(Random, FillsWithFreshBytes) {
  std::array<std::uint8_t, 32> a{};
  std::array<std::uint8_t, 32> b{};
  fill_random(a);
  fill_random(b);
  // Two honest 32-byte fills coincide with a chance of 1 in 2^256.
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace kova::base
