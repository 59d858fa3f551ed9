// Release envelopes verified by the release trust ring.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "bundle_fixture.h"
#include "kova/base/base64.h"
#include "kova/models/release.h"

namespace release_test {

using namespace model_bundle_fixture;
using kova::models::ReleaseError;

std::string b64(std::span<const std::uint8_t> bytes) { return kova::base::base64_encode(bytes); }

// The default key id and key number match those of `envelope`, so a ring from `trust_file()`
// verifies `envelope(manifest)` when both are called with their defaults.
std::string trust_file(std::string_view key_id = "release-1", std::uint8_t n = 7) {
  return "{\"schemaVersion\":1,\"keys\":[{\"keyId\":\"" + std::string(key_id) +
         "\",\"verifyingKeyBase64\":\"" + b64(test_key(n).public_key()) + "\"}]}";
}

// An envelope around `manifest`, signed over its compacted text by test key
// `n` (or carrying `signature` as given).
std::string envelope(std::string_view manifest, std::string_view key_id = "release-1",
                     std::uint8_t n = 7, std::optional<std::string> signature = std::nullopt) {
  // The result is dereferenced at once, so `manifest` must have its strings closed.
  const std::string compact = *m::compact_outside_strings(manifest);
  // The argument of `value_or` is evaluated in either case, so the text is signed even when a
  // given signature then takes its place.
  const std::string sig = signature.value_or(b64(test_key(n).sign(compact)));
  // The manifest goes in as given, not compacted, so the verifier has to compact it again to reach
  // the signed bytes. The line feeds between members lie outside the manifest and do not affect
  // the signature.
  return "{\"keyId\":\"" + std::string(key_id) + "\",\n\"manifest\": " + std::string(manifest) +
         ",\n\"signatureBase64\":\"" + sig + "\"}";
}

// Already compact, so compacting leaves it unchanged and the tests may sign it directly. Its
// schema digit is at index 17, after the brace, the 15 characters of the quoted name and the
// colon; the "schema 1" row replaces that one character, so keep this member first. The file's
// digest is just "ab", and since the row "as signed" passes, `verify` does not check its length.
const std::string kManifest =
    "{\"schemaVersion\":2,\"bundleId\":\"silero-vad\",\"bundleVersion\":\"1.4.0\",\"files\":["
    "{\"relativePath\":\"vad.onnx\",\"role\":\"vad\",\"sizeBytes\":12,\"sha256\":\"ab\"}]}";

// The neutral point (y = 1), a curve point of small order.
const std::string kNeutralKey = "AQ" + std::string(41, 'A') + "=";

// Covers what a ring file must look like to load. Unknown members are refused both at the top and
// inside a key, unlike in envelopes, where `VerifyTable` expects extra members to pass.
TEST(ReleaseRing, BuildTable) {
  const auto key = b64(test_key(7).public_key());
  const auto raw = test_key(7).public_key();
  // 31 bytes, one short of a key; `long_key` below has 33. Both encode to proper Base64, so the
  // decoded length is what must be refused.
  const std::vector<std::uint8_t> short_key(raw.begin(), raw.end() - 1);
  std::vector<std::uint8_t> long_key(raw.begin(), raw.end());
  long_key.push_back(0);
  std::string unpadded = key;
  // 32 bytes encode to 44 characters ending in a single "=". Without it 43 remain, and the padding
  // is required even though the key could still be worked out.
  unpadded.pop_back();
  // Wraps one key text in an otherwise valid file, so that a refusal can come from nothing but the
  // key.
  const auto file_with = [](std::string_view entry_key) {
    return "{\"schemaVersion\":1,\"keys\":[{\"keyId\":\"k\",\"verifyingKeyBase64\":\"" +
           std::string(entry_key) + "\"}]}";
  };
  const std::pair<std::string, std::optional<ReleaseError>> cases[] = {
      {trust_file(), std::nullopt},
      {"{\"schemaVersion\":2,\"keys\":[]}", ReleaseError::UnsupportedSchema},
      {"{\"schemaVersion\":1,\"keys\":[]}", ReleaseError::Malformed},
      {"{\"schemaVersion\":1,\"note\":1,\"keys\":[]}", ReleaseError::Malformed},
      {"{\"schemaVersion\":1,\"keys\":[{\"keyId\":\"k\",\"verifyingKeyBase64\":\"" + key +
           "\",\"x\":1}]}",
       ReleaseError::Malformed},
      {file_with(b64(short_key)), ReleaseError::Malformed},
      {file_with(b64(long_key)), ReleaseError::Malformed},
      {file_with(unpadded), ReleaseError::Malformed},
      {file_with("Ag" + std::string(41, 'A') + "="), ReleaseError::Malformed},  // y = 2: no point
      {file_with(kNeutralKey), std::nullopt},  // a point, of small order
  };
  for (const auto& [text, error] : cases) {
    EXPECT_EQ(error_of(m::ReleaseTrustRing::from_json(text)), error) << text;
  }
  // A later entry with the same key id replaces the earlier key.
  const std::string twice = "{\"schemaVersion\":1,\"keys\":[{\"keyId\":\"release-1\","
                            "\"verifyingKeyBase64\":\"" + b64(test_key(8).public_key()) +
                            "\"},{\"keyId\":\"release-1\",\"verifyingKeyBase64\":\"" + key + "\"}]}";
  const auto ring = m::ReleaseTrustRing::from_json(twice);
  ASSERT_TRUE(ring);
  // The envelope is signed by key 7, the second entry. Had the first entry been kept, key 8 would
  // be tried and the signature would fail, as in the row "signed by another key".
  EXPECT_TRUE(ring->verify(envelope(kManifest)));
}

// Covers what the signature protects, the size limit and the order of the checks. Rows that pass a
// ready signature keep it fixed while the manifest text varies.
TEST(ReleaseRing, VerifyTable) {
  const auto ring = *m::ReleaseTrustRing::from_json(trust_file());
  // Adds spaces, tabs and line ends between tokens and none inside a string, so it compacts to
  // exactly `kManifest`.
  const std::string reindented =
      "{\n  \"schemaVersion\": 2,\n\t\"bundleId\": \"silero-vad\",\r\n  \"bundleVersion\": "
      "\"1.4.0\",\n  \"files\": [ {\"relativePath\": \"vad.onnx\", \"role\": \"vad\", "
      "\"sizeBytes\": 12, \"sha256\": \"ab\"} ]\n}";
  // The same members and values with the first two swapped. As JSON it means the same, but the
  // compacted bytes differ, and the signature covers bytes.
  const std::string reordered =
      "{\"bundleId\":\"silero-vad\",\"schemaVersion\":2,\"bundleVersion\":\"1.4.0\",\"files\":["
      "{\"relativePath\":\"vad.onnx\",\"role\":\"vad\",\"sizeBytes\":12,\"sha256\":\"ab\"}]}";
  // Must be handed to `envelope` explicitly: left to itself, `envelope` would sign the altered
  // manifest and the rows expecting a bad signature would pass verification.
  const std::string signed_compact = b64(test_key(7).sign(kManifest));
  std::string at_limit = envelope(kManifest);
  // Trailing spaces are allowed after the envelope, so padding changes the length and nothing
  // else; one more space then crosses the limit.
  at_limit += std::string(m::kEnvelopeByteLimit - at_limit.size(), ' ');
  const std::string over_limit = at_limit + " ";
  std::string changed_string = kManifest;
  // The added space is inside a string, where compacting must keep it, so the signed bytes change.
  changed_string.replace(changed_string.find("silero-vad"), 10, "silero-vad ");
  std::string extra = kManifest;
  // A length of 0 makes this an insertion before "files". The row signs the result, so an unknown
  // member is accepted as long as the signature covers it.
  extra.replace(extra.find("\"files\""), 0, "\"notes\":\"x y\",");
  // Decodes properly but is one byte short of a 64-byte signature, which counts as a bad
  // signature; text that is not Base64 at all counts as malformed.
  const std::vector<std::uint8_t> sixty_three(63, 1);
  struct Case {
    const char* name;
    std::string document;
    std::optional<ReleaseError> error;
  };
  // Two rows with an unknown key id, one of them with an undecodable signature, give the same
  // error: the key is looked up before the signature is decoded. An envelope may also be an array
  // of exactly three members, in the order key id, manifest, signature.
  const Case cases[] = {
      {"as signed", envelope(kManifest), std::nullopt},
      {"re-indented manifest, same signature",
       envelope(reindented, "release-1", 7, signed_compact), std::nullopt},
      {"members reordered", envelope(reordered, "release-1", 7, signed_compact),
       ReleaseError::BadSignature},
      {"a string differs by a space", envelope(changed_string, "release-1", 7, signed_compact),
       ReleaseError::BadSignature},
      {"extra manifest member, signed", envelope(extra), std::nullopt},
      {"extra envelope member", "{\"comment\":[1,2]," + envelope(kManifest).substr(1),
       std::nullopt},
      {"unknown key id", envelope(kManifest, "release-2"), ReleaseError::KeyNotInRing},
      {"unknown key id, bad signature", envelope(kManifest, "release-2", 7, "!!"),
       ReleaseError::KeyNotInRing},
      {"signed by another key", envelope(kManifest, "release-1", 8), ReleaseError::BadSignature},
      {"signature of 63 bytes", envelope(kManifest, "release-1", 7, b64(sixty_three)),
       ReleaseError::BadSignature},
      {"signature not Base64", envelope(kManifest, "release-1", 7, "@@@@"),
       ReleaseError::Malformed},
      {"4,194,304 bytes", at_limit, std::nullopt},
      {"4,194,305 bytes", over_limit, ReleaseError::TooLarge},
      {"schema 1, validly signed",
       envelope(std::string(kManifest).replace(17, 1, "1")), ReleaseError::UnsupportedSchema},
      {"no files", envelope("{\"schemaVersion\":2,\"bundleId\":\"x\",\"bundleVersion\":\"1\","
                            "\"files\":[]}"),
       ReleaseError::Malformed},
      {"no manifest", "{\"keyId\":\"release-1\",\"signatureBase64\":\"" + signed_compact + "\"}",
       ReleaseError::Malformed},
      {"trailing text", envelope(kManifest) + "x", ReleaseError::Malformed},
      {"members as an array", "[\"release-1\", " + kManifest + ", \"" + signed_compact + "\"]",
       std::nullopt},
      {"array of two members", "[\"release-1\"," + kManifest + "]", ReleaseError::Malformed},
      {"array of four members", "[\"release-1\"," + kManifest + ",\"" + signed_compact + "\",1]",
       ReleaseError::Malformed},
  };
  for (const Case& c : cases) {
    const auto verified = ring.verify(c.document);
    EXPECT_EQ(error_of(verified), c.error) << c.name;
    // These checks hold for every accepted row, so a new row that should pass must keep the key
    // id, the bundle id and a first file of 12 bytes.
    if (verified) {
      EXPECT_EQ(verified->key_id, "release-1");
      EXPECT_EQ(verified->manifest.bundle_id, "silero-vad");
      EXPECT_EQ(verified->manifest.files.at(0).size_bytes, 12U);
    }
  }
  // Under the neutral key a neutral R with S = 0 meets the equation for any
  // message; strict verification still refuses it.
  const std::string neutral_file =
      "{\"schemaVersion\":1,\"keys\":[{\"keyId\":\"release-1\",\"verifyingKeyBase64\":\"" +
      kNeutralKey + "\"}]}";
  // Loading accepts this key, so the refusal has to come from `verify`.
  const auto small_order = m::ReleaseTrustRing::from_json(neutral_file);
  ASSERT_TRUE(small_order);
  std::array<std::uint8_t, 64> trivial{};
  // The first 32 bytes are R, holding y = 1 with the low byte first, which is the neutral point.
  // The other 32 are S and stay zero.
  trivial[0] = 1;
  EXPECT_EQ(error_of(small_order->verify(envelope(kManifest, "release-1", 7, b64(trivial)))),
            ReleaseError::BadSignature);
  // The escaped quote does not end the string, so the spaces around it are kept while those
  // outside are dropped.
  EXPECT_EQ(m::compact_outside_strings("{\"a\": \"b \\\" c\" }"), "{\"a\":\"b \\\" c\"}");
  // Here the string is one escaped backslash, and the quote after it does close the string. A scan
  // that just looked for a backslash before the quote would think the string still open and keep
  // the later spaces.
  EXPECT_EQ(m::compact_outside_strings("{\"a\": \"\\\\\" , \"b\" : 1}"), "{\"a\":\"\\\\\",\"b\":1}");
  // A string that never closes gives no result rather than a partly compacted text.
  EXPECT_FALSE(m::compact_outside_strings("{\"a\": \"open"));
}

// One to three numeric parts are read and the missing ones become 0, so "7" is 7.0.0. Leading
// zeros are allowed, and a suffix from "-" on is dropped along with its dots. Signs, empty parts
// and a fourth part are refused, as is 4294967296, one above what 32 bits hold.
TEST(ReleaseManifest, VersionTriples) {
  const std::pair<const char*, std::optional<m::ModelVersion>> cases[] = {
      {"1.2.3", m::ModelVersion{1, 2, 3}},
      {"7", m::ModelVersion{7, 0, 0}},
      {"01.002", m::ModelVersion{1, 2, 0}},
      {"1.2.3-beta.1+build.5", m::ModelVersion{1, 2, 3}},
      {"4294967295.0.1", m::ModelVersion{4294967295U, 0, 1}},
      {"1.2.3.4", std::nullopt},
      {"1..2", std::nullopt},
      {"", std::nullopt},
      {"1.a", std::nullopt},
      {"+1.2", std::nullopt},
      {"-1.2", std::nullopt},
      {"4294967296", std::nullopt},
  };
  for (const auto& [text, version] : cases) {
    m::ReleaseManifest manifest;
    // Set directly, with no JSON or signature involved, so just the parsing of the version is
    // under test.
    manifest.bundle_version = text;
    const auto triple = manifest.version_triple();
    if (version) {
      // 9.9.9 occurs in no row, so a refusal shows up as an unequal version instead of reading a
      // value that is not there.
      EXPECT_EQ(triple.value_or(m::ModelVersion{9, 9, 9}), *version) << text;
    } else {
      EXPECT_EQ(error_of(triple), ReleaseError::Malformed) << text;
    }
  }
}

}  // namespace release_test
