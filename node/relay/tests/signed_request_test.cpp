/*
 * Tests signing a relay command and reading it back from a signed request. A request carries the
 * command's JSON as Base64 and an Ed25519 signature over a label followed by the JSON bytes, not
 * their Base64 text. One test goes through `new_`; the other builds requests with `signed_over`,
 * which can sign altered text validly and so reach the checks beyond the signature. Rows that
 * verify must give back the same command.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/base/base64.h"
#include "kova/crypto/ed25519.h"
#include "kova/relay/wire.h"

namespace kova::relay {
namespace signed_request_test {

using kova::crypto::Ed25519SigningKey;

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// The seed is one byte repeated, so equal fills give the same key and different fills give
// different keys.
Ed25519SigningKey key_of(std::uint8_t fill) {
  std::array<std::uint8_t, 32> seed{};
  seed.fill(fill);
  return Ed25519SigningKey::from_seed(seed);
}

const Command kCommand{1,
                       std::string(64, 'a'),
                       std::string(64, 'b'),
                       std::string(64, 'c'),
                       1'700'000'000,
                       Action{action::Ack{{"x"}}}};

// A request over `payload` whose signature covers `prefix` and the payload.
SignedRequest signed_over(const Ed25519SigningKey& key, std::string_view prefix,
                          std::string_view payload) {
  const std::string input = std::string(prefix) + std::string(payload);
  return SignedRequest{base::base64_encode(bytes_of(payload)),
                       base::base64_encode(key.sign(std::string_view(input)))};
}

// 22 characters with the line feed; the row that cuts it to 21 shows that the line feed is signed
// too.
constexpr std::string_view kLabel = "kova-relay-request-v1\n";

TEST(SignedRequest, VerifiesUnderTheSignerOnly) {
  const auto signer = key_of(1);
  const auto other = key_of(2);
  const SignedRequest request = SignedRequest::new_(kCommand, signer);
  EXPECT_EQ(base::base64_decode(request.payload), bytes_of(json::to_json(kCommand)));
  // 64 bytes are 21 groups of three and one byte over: 22 × 4 = 88 characters, ending in `==`.
  EXPECT_EQ(request.signature.size(), 88u);
  EXPECT_EQ(SignedRequest::decode_verified(request, signer.public_key()), kCommand);
  EXPECT_EQ(SignedRequest::decode_verified(request, other.public_key()), std::nullopt);
}

TEST(SignedRequest, RefusalTable) {
  const auto key = key_of(3);
  const std::string json_text = json::to_json(kCommand);
  const SignedRequest good = signed_over(key, kLabel, json_text);

  // Trailing spaces leave the JSON readable and are signed, so size alone decides. 1,000,000 and
  // 1,000,001 bytes both encode to 1,333,336 characters, so the decoded length has to separate
  // them.
  auto padded_to = [&](std::size_t size) {
    std::string text = json_text;
    text.resize(size, ' ');
    return signed_over(key, kLabel, text);
  };
  // Cuts off the last byte for 63, or appends a zero for 65, which encodes to 88 characters just
  // like a genuine signature.
  auto with_signature_bytes = [&](std::size_t size) {
    auto signature = *base::base64_decode(good.signature);
    signature.resize(size, 0);
    return SignedRequest{good.payload, base::base64_encode(signature)};
  };
  auto flipped_signature = [&] {
    auto signature = *base::base64_decode(good.signature);
    signature[10] ^= 0x01;
    return SignedRequest{good.payload, base::base64_encode(signature)};
  };
  auto changed_payload_char = [&] {
    SignedRequest changed = good;
    // The replacement is another Base64 letter, so the payload still decodes and the refusal comes
    // from the signature.
    changed.payload[5] = changed.payload[5] == 'A' ? 'B' : 'A';
    return changed;
  };
  auto s_plus_order = [&] {
    // S + L: the same residue written non-canonically.
    constexpr std::array<std::uint8_t, 32> kOrder = {
        0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
        0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
    auto signature = *base::base64_decode(good.signature);
    unsigned carry = 0;
    // Adds from the least significant byte up: 0xff + 0xed gives 0x1ec, which stores 0xec and
    // carries 1. S is below L, so the top bytes add to at most 0x10 + 0x10 + 1 = 0x21 and nothing
    // is carried out of the 32 bytes.
    for (std::size_t i = 0; i < 32; ++i) {
      const unsigned sum = signature[32 + i] + kOrder[i] + carry;
      signature[32 + i] = static_cast<std::uint8_t>(sum);
      carry = sum >> 8;
    }
    return SignedRequest{good.payload, base::base64_encode(signature)};
  };
  // A payload whose Base64 ends in padding, and that text without it.
  std::string padded_json = json_text;
  while (padded_json.size() % 3 == 0) padded_json += ' ';
  // A length divisible by three would encode without `=`; one more space is then enough to force
  // padding, and it is signed with the rest.
  const SignedRequest with_padding = signed_over(key, kLabel, padded_json);
  // Just the `=` characters go; the signature still matches the JSON.
  SignedRequest payload_unpadded = with_padding;
  while (payload_unpadded.payload.back() == '=') payload_unpadded.payload.pop_back();
  SignedRequest signature_unpadded = good;
  while (signature_unpadded.signature.back() == '=') signature_unpadded.signature.pop_back();

  std::string with_extra_key = json_text;
  // Goes in before the last brace, so the key joins the command object and not the action inside
  // it.
  with_extra_key.insert(with_extra_key.size() - 1, R"(,"x":1)");
  std::string unknown_kind = json_text;
  // `"ack"` with its quotes is 5 characters. This text and the one above are signed after the
  // edit, so their refusal comes from reading the JSON.
  unknown_kind.replace(unknown_kind.find("\"ack\""), 5, "\"nak\"");

  std::array<std::uint8_t, 32> neutral{};
  neutral[0] = 1;

  struct Case {
    std::string_view name;
    SignedRequest request;
    bool verifies;
    // A view: the bytes behind it must outlive the table.
    std::span<const std::uint8_t, 32> verifying_key;
  };
  const std::span<const std::uint8_t, 32> real_key = key.public_key();
  const Case cases[] = {
      {"genuine", good, true, real_key},
      {"payload of 1,000,000 bytes", padded_to(1'000'000), true, real_key},
      {"payload of 1,000,001 bytes", padded_to(1'000'001), false, real_key},
      {"payload padded with white space", with_padding, true, real_key},
      {"payload followed by text", signed_over(key, kLabel, json_text + "x"), false, real_key},
      {"payload character changed", changed_payload_char(), false, real_key},
      {"signature byte changed", flipped_signature(), false, real_key},
      {"signature of 63 bytes", with_signature_bytes(63), false, real_key},
      {"signature of 65 bytes", with_signature_bytes(65), false, real_key},
      {"signature S + L", s_plus_order(), false, real_key},
      {"payload without padding", payload_unpadded, false, real_key},
      {"signature without padding", signature_unpadded, false, real_key},
      {"signed without the label", signed_over(key, "", json_text), false, real_key},
      {"label without its line feed", signed_over(key, kLabel.substr(0, 21), json_text), false,
       real_key},
      {"payload with an extra key", signed_over(key, kLabel, with_extra_key), false, real_key},
      {"payload naming no action", signed_over(key, kLabel, unknown_kind), false, real_key},
      {"neutral verifying key", good, false, neutral},
  };
  for (const Case& c : cases) {
    const auto command = SignedRequest::decode_verified(c.request, c.verifying_key);
    EXPECT_EQ(command.has_value(), c.verifies) << c.name;
    if (command) {
      EXPECT_EQ(*command, kCommand) << c.name;
    }
  }
}

}  // namespace signed_request_test
}  // namespace kova::relay
