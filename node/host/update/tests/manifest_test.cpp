/*
 * Checks how signed update manifests are accepted or refused, and which addresses may be fetched.
 * A ReleaseKey built from a fixed seed supplies both the trust file and the envelopes, so
 * signatures are real and a case can break exactly one thing. Most tests are tables: each row
 * names its case, and the loop below feeds it to TrustRing and compares the Refusal. The later
 * tests cover the trust file's own rules and text, version comparison and the feed's origin rule.
 */
#include "kova/update/manifest.h"

#include <gtest/gtest.h>

#include "kova/update/feed.h"
#include "kova/update/release_trust_text.h"
#include "kova/update/testing/fixtures.h"

namespace manifest_test {

using kova::update::Acceptance;
using kova::update::Refusal;
using kova::update::Semver;
using kova::update::TrustRing;
using kova::update_testing::manifest_text;
using kova::update_testing::ManifestFields;
using kova::update_testing::ReleaseKey;

// Dereferences the result unchecked, so it suits only a trust file known to parse; the "one key"
// case of FileRules covers that same text.
TrustRing ring_of(const ReleaseKey& key) {
  return *TrustRing::from_json(key.trust_file());
}

// The padded envelope stays valid at 65536 bytes, so the one extra space in the second check can
// be refused for nothing but its size.
TEST(UpdateEnvelope, SizeLimitIsCheckedBeforeReading) {
  const ReleaseKey key;
  const std::string envelope = key.envelope(manifest_text({}));
  // Trailing white space is allowed after the value; it pads to the size.
  const std::string at_limit = envelope + std::string(65536 - envelope.size(), ' ');
  EXPECT_TRUE(ring_of(key).verify(at_limit).has_value());
  EXPECT_EQ(ring_of(key).verify(at_limit + " ").error(), Refusal::TooLarge);
}

// Every case carries the signature of the compact text while sending another spelling of the
// manifest. Only white space between tokens may differ; what the JSON means does not matter.
TEST(UpdateEnvelope, SignatureCoversTheManifestWithoutOutsideWhiteSpace) {
  const ReleaseKey key;
  const std::string compact = manifest_text({});
  const TrustRing ring = ring_of(key);
  std::string indented = compact;
  // Re-indent: line breaks and spaces between tokens.
  for (std::size_t at = 0; (at = indented.find(",\"", at)) != std::string::npos; at += 5) {
    indented.replace(at, 1, ",\n   ");
  }
  struct Case {
    std::string name;
    std::string manifest;
    std::expected<void, Refusal> expected;
  };
  const std::string space_in_string = [&] {
    std::string m = compact;
    // White space inside a string is content, so it must not be dropped before the signature is
    // checked.
    m.replace(m.find("r1"), 2, "r 1");
    return m;
  }();
  const std::string reordered = [&] {
    std::string m = compact;
    // The 34 characters are the whole revision and channel pair; the new text holds the same
    // members in the other order.
    m.replace(m.find(R"("revision":"r1","channel":"stable")"), 34,
              R"("channel":"stable","revision":"r1")");
    return m;
  }();
  const std::string decimal_point = [&] {
    std::string m = compact;
    // 1024.0 equals 1024 as a number, but the signature covers the characters. The expected
    // BadSignature also shows that the signature is judged before the value of the field.
    m.replace(m.find(R"("bytes":1024)"), 12, R"("bytes":1024.0)");
    return m;
  }();
  const Case cases[] = {
      {"re-indented", indented, {}},
      {"space inside a string", space_in_string, std::unexpected(Refusal::BadSignature)},
      {"keys reordered", reordered, std::unexpected(Refusal::BadSignature)},
      {"number with a decimal point", decimal_point, std::unexpected(Refusal::BadSignature)},
  };
  for (const Case& c : cases) {
    // Signed over the original compact text, sent as the case writes it.
    const auto got = ring.verify(key.envelope(c.manifest, compact));
    EXPECT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    // Errors are compared only when both sides hold one; a mismatch in outcome was already
    // reported by the line above.
    if (!got && !c.expected) {
      EXPECT_EQ(got.error(), c.expected.error()) << c.name;
    }
  }
}

// Several documents have more than one thing to object to, and the expected value tells which
// check comes first. The extra member case also names an unknown key and has an empty signature,
// yet must come back as Malformed.
TEST(UpdateEnvelope, RefusalsInTheirOrder) {
  const ReleaseKey key;
  const TrustRing ring = ring_of(key);
  const std::string manifest = manifest_text({});
  const std::string signature = key.sign(manifest);
  // Takes the key id and signature separately, so each can be wrong while the manifest stays the
  // signed one.
  auto envelope = [&](std::string key_id, std::string sig) {
    return R"({"keyId":")" + key_id + R"(","manifest":)" + manifest + R"(,"signatureBase64":")" +
           sig + R"("})";
  };
  // 64 bytes encode to 88 characters ending in "==", so the cut leaves 86. Missing padding is a
  // fault of form, hence Malformed and not BadSignature.
  const std::string unpadded = signature.substr(0, signature.find('='));
  const std::array<std::uint8_t, 63> short_bytes{};
  // 65 bytes also encode to 88 characters, the same as a real signature, so the length of the text
  // cannot tell them apart; the decoded size must.
  const std::array<std::uint8_t, 65> long_bytes{};
  struct Case {
    std::string name;
    std::string document;
    Refusal expected;
  };
  // The last row signs with seed 9 under the id the ring knows: the lookup succeeds and only the
  // signature check can refuse it.
  const Case cases[] = {
      {"not JSON", "{", Refusal::Malformed},
      {"extra member", R"({"keyId":"x","manifest":{},"signatureBase64":"","extra":1})",
       Refusal::Malformed},
      {"empty key id", envelope("", signature), Refusal::EmptyKeyId},
      {"key id in other case", envelope("KOVA-TEST-RELEASE-01", signature), Refusal::UnknownKey},
      {"signature without padding", envelope(key.key_id(), unpadded), Refusal::Malformed},
      {"signature of 63 bytes", envelope(key.key_id(), kova::base::base64_encode(short_bytes)),
       Refusal::BadSignature},
      {"signature of 65 bytes", envelope(key.key_id(), kova::base::base64_encode(long_bytes)),
       Refusal::BadSignature},
      {"signed by another key", ReleaseKey(9, key.key_id()).envelope(manifest),
       Refusal::BadSignature},
  };
  for (const Case& c : cases) {
    const auto got = ring.verify(c.document);
    // Must be an ASSERT, because error() may not be called on a result that holds a value.
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error(), c.expected) << c.name;
  }
  // The array form of the same envelope is read.
  const std::string as_array =
      R"([")" + key.key_id() + R"(",)" + manifest + R"(,")" + signature + R"("])";
  EXPECT_TRUE(ring.verify(as_array).has_value());
}

// Each manifest is signed as sent, so the signature holds and a refusal comes from the rule for
// the one field that was changed.
TEST(UpdateEnvelope, ManifestRules) {
  const ReleaseKey key;
  const TrustRing ring = ring_of(key);
  struct Case {
    std::string name;
    ManifestFields fields;
    std::optional<Refusal> expected;  // none: accepted
  };
  // Starts from the accepted defaults and changes one field, so no other field can cause the
  // refusal.
  const auto with = [](auto change) {
    ManifestFields f;
    change(f);
    return f;
  };
  // Two bytes each: lengths count characters.
  const auto letters = [](std::size_t n) {
    std::string text;
    // 128 such letters take 256 bytes and are still accepted as a file name, while 129 ASCII
    // letters are refused: the limit is 128 characters, not bytes.
    for (std::size_t i = 0; i < n; ++i) text += "я";
    return text;
  };
  // Size and format faults give InvalidPackage; the other refused rows, the digest and file name
  // among them, give InvalidManifest. The size limit is inclusive: 1073741824 (2^30) passes and
  // one byte more does not.
  const Case cases[] = {
      {"accepted", {}, std::nullopt},
      {"upper-case digest", with([](auto& f) { f.sha256 = std::string(64, 'A'); }), std::nullopt},
      {"1 GiB", with([](auto& f) { f.bytes = "1073741824"; }), std::nullopt},
      {"channel beta", with([](auto& f) { f.channel = "beta"; }), Refusal::InvalidManifest},
      {"version 01.2.3", with([](auto& f) { f.version = "01.2.3"; }), Refusal::InvalidManifest},
      {"version 1.2", with([](auto& f) { f.version = "1.2"; }), Refusal::InvalidManifest},
      {"version 1.2.x", with([](auto& f) { f.version = "1.2.x"; }), Refusal::InvalidManifest},
      {"version 1.2.3.4", with([](auto& f) { f.version = "1.2.3.4"; }), Refusal::InvalidManifest},
      {"version of 33 bytes", with([](auto& f) { f.version = "1.2." + std::string(29, '1'); }),
       Refusal::InvalidManifest},
      {"fileName ..", with([](auto& f) { f.file_name = ".."; }), Refusal::InvalidManifest},
      {"fileName a/b", with([](auto& f) { f.file_name = "a/b"; }), Refusal::InvalidManifest},
      {"fileName x:y", with([](auto& f) { f.file_name = "x:y"; }), Refusal::InvalidManifest},
      {"fileName of 129 bytes", with([](auto& f) { f.file_name = std::string(129, 'k'); }),
       Refusal::InvalidManifest},
      {"fileName of 128 Cyrillic letters", with([&](auto& f) { f.file_name = letters(128); }),
       std::nullopt},
      {"fileName of 129 Cyrillic letters", with([&](auto& f) { f.file_name = letters(129); }),
       Refusal::InvalidManifest},
      {"revision empty", with([](auto& f) { f.revision = ""; }), Refusal::InvalidManifest},
      {"revision of 64 Cyrillic letters", with([&](auto& f) { f.revision = letters(64); }),
       std::nullopt},
      {"revision of 65 Cyrillic letters", with([&](auto& f) { f.revision = letters(65); }),
       Refusal::InvalidManifest},
      {"publishedAt empty", with([](auto& f) { f.published_at = ""; }), Refusal::InvalidManifest},
      {"publishedAt of 64 Cyrillic letters", with([&](auto& f) { f.published_at = letters(64); }),
       std::nullopt},
      {"publishedAt of 65 Cyrillic letters", with([&](auto& f) { f.published_at = letters(65); }),
       Refusal::InvalidManifest},
      {"digest of 63 digits", with([](auto& f) { f.sha256 = std::string(63, 'a'); }),
       Refusal::InvalidManifest},
      {"bytes 0", with([](auto& f) { f.bytes = "0"; }), Refusal::InvalidPackage},
      {"bytes 1 GiB + 1", with([](auto& f) { f.bytes = "1073741825"; }), Refusal::InvalidPackage},
      {"format zip", with([](auto& f) { f.format = "zip"; }), Refusal::InvalidPackage},
  };
  for (const Case& c : cases) {
    const auto got = ring.verify(key.envelope(manifest_text(c.fields)));
    if (!c.expected) {
      EXPECT_TRUE(got.has_value()) << c.name;
      continue;
    }
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error(), *c.expected) << c.name;
  }
  // An extra key in the signed manifest or its package is malformed.
  std::string extra = manifest_text({});
  // The member goes into the package object before signing, so the signature is good and the
  // unknown key alone makes it Malformed.
  extra.insert(extra.find(R"("format")"), R"("mirror":"x",)");
  EXPECT_EQ(ring.verify(key.envelope(extra)).error(), Refusal::Malformed);

  // Beyond being accepted, the default manifest must arrive in its parsed form: the version as
  // three numbers, the size as an integer.
  const auto ok = ring.verify(key.envelope(manifest_text({})));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->digest_hex(), std::string(64, 'a'));
  EXPECT_EQ(ok->version, (Semver{0, 3, 0}));
  EXPECT_EQ(ok->bytes, 1024u);
}

// Reads trust files without any envelope, then checks one signature under a key of small order. A
// key that is no curve point is refused on reading, while a small-order key is refused only when a
// signature is verified.
TEST(UpdateTrustRing, FileRules) {
  const ReleaseKey key;
  const std::string k = key.public_base64();
  const std::string short_key = kova::base::base64_encode(std::array<std::uint8_t, 31>{});
  // The neutral point is a curve point of small order; y = 2 is no point.
  std::array<std::uint8_t, 32> neutral{};
  // The encoding is little-endian, so a 1 in the first byte and zeros elsewhere mean y = 1, the
  // neutral point.
  neutral[0] = 1;
  std::array<std::uint8_t, 32> no_point{};
  no_point[0] = 2;
  const auto ring_with = [](const std::string& key_base64) {
    return R"({"schemaVersion":1,"keys":[{"keyId":"a","verifyingKeyBase64":")" + key_base64 +
           R"("}]})";
  };
  struct Case {
    std::string name;
    std::string text;
    std::optional<Refusal> expected;
  };
  // The two-key row uses the same key under two ids and is accepted, so only the ids must be
  // unique. The 31-byte key is valid Base64 and fails on its decoded length.
  const Case cases[] = {
      {"one key", key.trust_file(), std::nullopt},
      {"two keys",
       R"({"schemaVersion":1,"keys":[{"keyId":"a","verifyingKeyBase64":")" + k +
           R"("},{"keyId":"b","verifyingKeyBase64":")" + k + R"("}]})",
       std::nullopt},
      {"schema 2",
       R"({"schemaVersion":2,"keys":[{"keyId":"a","verifyingKeyBase64":")" + k + R"("}]})",
       Refusal::UnsupportedSchema},
      {"no keys", R"({"schemaVersion":1,"keys":[]})", Refusal::Malformed},
      {"repeated key id",
       R"({"schemaVersion":1,"keys":[{"keyId":"a","verifyingKeyBase64":")" + k +
           R"("},{"keyId":"a","verifyingKeyBase64":")" + k + R"("}]})",
       Refusal::Malformed},
      {"key of 31 bytes",
       R"({"schemaVersion":1,"keys":[{"keyId":"a","verifyingKeyBase64":")" + short_key + R"("}]})",
       Refusal::Malformed},
      {"empty key id",
       R"({"schemaVersion":1,"keys":[{"keyId":"","verifyingKeyBase64":")" + k + R"("}]})",
       Refusal::EmptyKeyId},
      {"extra member",
       R"({"schemaVersion":1,"keys":[{"keyId":"a","verifyingKeyBase64":")" + k + R"(","x":1}]})",
       Refusal::Malformed},
      {"key that is no curve point", ring_with(kova::base::base64_encode(no_point)),
       Refusal::Malformed},
      // A point of small order is a point: the ring takes it and the strict
      // verification refuses every signature under it.
      {"key of small order", ring_with(kova::base::base64_encode(neutral)), std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = TrustRing::from_json(c.text);
    if (!c.expected) {
      EXPECT_TRUE(got.has_value()) << c.name;
    } else {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error(), *c.expected) << c.name;
    }
  }
  // Fixes the numeric codes of two refusals, so reordering the enum cannot change them unnoticed.
  EXPECT_EQ(kova::update::code(Refusal::InvalidPackage), 3);
  EXPECT_EQ(kova::update::code(Refusal::EmptyKeyId), 2);

  // Under the neutral key, a neutral R with S = 0 meets the equation for
  // any message; the check still refuses it as a bad signature.
  const auto small_order = TrustRing::from_json(ring_with(kova::base::base64_encode(neutral)));
  ASSERT_TRUE(small_order.has_value());
  std::array<std::uint8_t, 64> trivial{};
  // The first 32 bytes are R and the last 32 are S, so this sets R to the neutral point and leaves
  // S at 0. Both sides of the equation are then neutral whatever the message hashes to.
  trivial[0] = 1;
  const std::string document = R"({"keyId":"a","manifest":)" + manifest_text({}) +
                               R"(,"signatureBase64":")" + kova::base::base64_encode(trivial) +
                               R"("})";
  const auto checked = small_order->verify(document);
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error(), Refusal::BadSignature);
}

// The trust file the programs carry over their release key: the object
// indented by two spaces, the key entry on one line, a line feed at the
// end; read and trusted like the compact form; nothing at all without a key
// id or a key.
TEST(UpdateTrustRing, TheProgramsTrustFileIsTheIndentedTextOverTheReleaseKey) {
  const ReleaseKey key(7, "kova-release-2026-09");
  // 32 key bytes encode to 44 characters, one of the three parts of the total length checked
  // below.
  ASSERT_EQ(key.public_base64().size(), 44U);
  const std::string text = kova::update::release_trust_text(key.key_id(), key.public_base64());
  EXPECT_EQ(text,
            "{\n  \"schemaVersion\": 1,\n  \"keys\": [\n"
            "    { \"keyId\": \"kova-release-2026-09\", \"verifyingKeyBase64\": \"" +
                key.public_base64() + "\" }\n  ]\n}\n");
  // 88 characters of fixed text, 20 of key id and 44 of key make 152. The exact comparison above
  // already implies this, so a change to the layout must update both.
  EXPECT_EQ(text.size(), 152U);
  const auto ring = TrustRing::from_json(text);
  ASSERT_TRUE(ring.has_value());
  EXPECT_TRUE(ring->verify(key.envelope(manifest_text({}))).has_value());
  EXPECT_EQ(kova::update::release_trust_text("", key.public_base64()), "");
  EXPECT_EQ(kova::update::release_trust_text(key.key_id(), ""), "");
}

// The table compares against running_version() and holds while that is 0.2.4: an offer of 0.2.4 is
// nothing new, a minimum of 0.2.4 is met and one of 0.2.5 is not. A new running version needs new
// rows.
TEST(UpdateVersions, AcceptanceFromTheRunningVersion) {
  struct Case {
    std::string version;
    std::string minimum;
    Acceptance expected;
  };
  // 0.10.0 must count as newer than 0.2.4, which holds only when the parts are compared as
  // numbers; as text, "0.1" sorts before "0.2".
  const Case cases[] = {
      {"0.2.4", "0.2.0", Acceptance::NothingNew}, {"0.2.3", "0.2.0", Acceptance::NothingNew},
      {"0.3.0", "0.2.5", Acceptance::Refused},    {"0.3.0", "0.2.4", Acceptance::Available},
      {"0.10.0", "0.2.4", Acceptance::Available},
  };
  for (const Case& c : cases) {
    kova::update::VerifiedRelease offer;
    offer.version = *Semver::parse(c.version);
    offer.min_supported = *Semver::parse(c.minimum);
    EXPECT_EQ(kova::update::accept(kova::update::running_version(), offer), c.expected)
        << c.version << " from " << c.minimum;
  }
  // The largest 64-bit value is read exactly, and the next one must be refused, not wrapped round
  // to 0.
  EXPECT_EQ(Semver::parse("18446744073709551615.0.0")->major, UINT64_MAX);
  EXPECT_FALSE(Semver::parse("18446744073709551616.0.0"));
  EXPECT_FALSE(Semver::parse("1..2"));
  EXPECT_EQ(Semver::parse("0.2.4")->text(), "0.2.4");
}

}  // namespace manifest_test

namespace feed_test {

// An address is allowed only when the origin is followed directly by a slash. That stops a longer
// host name that merely begins with the origin, and also refuses the bare origin with no path.
TEST(UpdateFeed, AddressesAndTheOriginRule) {
  const kova::update::FeedSettings feed{
      .origin = "https://updates.example", .trust_file = {}, .platform = "linux", .arch = "x86_64"};
  EXPECT_EQ(kova::update::feed_url(feed), "https://updates.example/updates/app/v1/linux/x86_64");
  struct Case {
    std::string url;
    bool allowed;
  };
  // The last row holds the right host name in its path, so finding the origin's name somewhere in
  // the address is not enough; the match must start at the scheme.
  const Case cases[] = {
      {"https://updates.example/updates/app/v1/linux/x86_64/manifest.json", true},
      {"https://updates.example/", true},
      {"https://updates.example", false},
      {"https://updates.example.evil/x", false},
      {"http://updates.example/x", false},
      {"https://other.example/updates.example/x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kova::update::fetch_allowed(c.url, feed.origin), c.allowed) << c.url;
  }
  // Without an origin nothing is fetched.
  EXPECT_FALSE(kova::update::fetch_allowed("https://updates.example/x", ""));
  // With no origin, a plain test for "origin, then slash" would let this rooted path through, so a
  // missing origin has to be refused on its own.
  EXPECT_FALSE(kova::update::fetch_allowed("/updates/app/v1/linux/x86_64/manifest.json", ""));
  // This build's settings: the release key and origin are empty by default.
  EXPECT_EQ(kova::update::built_in_feed().platform, "linux");
  // The architecture depends on the build, so the test asks only that there is one, while the
  // platform above is fixed to Linux.
  EXPECT_FALSE(kova::update::built_in_feed().arch.empty());
}

}  // namespace feed_test
