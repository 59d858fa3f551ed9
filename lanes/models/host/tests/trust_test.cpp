// The bundle trust ring file, the trusted key store built from it, and the
// host's identity values.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "bundle_fixture.h"
#include "kova/contracts/json/cortex.h"
#include "kova/models/forms.h"

namespace trust_test {

using namespace model_bundle_fixture;
using kova::models::TrustError;
using kova::models::TrustStoreError;

// The one grant most rings below are built from. The request in `AuthorizeChecksInOrder` matches
// it in every field, so a row can spoil one field at a time.
const m::ModelFloorKey kGrant{"kova-cortex",
                              m::ModelKind::Cortex,
                              m::ModelPlatform::Macos,
                              m::ModelArchitecture::Aarch64,
                              m::RuntimeAbi::KovaLocalV1,
                              m::ReleaseChannel::Stable};

// The neutral point and the point of order two have small order; y = 2 is
// no curve point.
const std::string kNeutral = "01" + std::string(62, '0');
// Key bytes are written low byte first. With p = 2^255 - 19, p itself would begin with "ed", so
// "ec" is p - 1, that is y = -1.
const std::string kOrderTwo = "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f";
const std::string kNotAPoint = "02" + std::string(62, '0');
// y = p + 3: y = 3 is a curve point, but this encoding of it is not canonical.
const std::string kNotCanonical =
    "f0ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f";

// Replaces the first occurrence and leaves later ones alone. When `from` is not found the test
// fails, but the text comes back unchanged and the remaining rows still run; without that check, a
// changed JSON layout would turn a row into a test of the unaltered ring.
std::string text_of(std::string ring, std::string_view from, std::string_view to) {
  const auto at = ring.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) ring.replace(at, from.size(), to);
  return ring;
}

// The ring the programs carry: what each of its three keys may sign.
TEST(TrustRing, BuiltInRingGrantsEachKeyItsModels) {
  // Test keys are numbered from 1 and the array from 0, so `keys[0]` holds test key 1, and the
  // `key` column below uses the test numbers.
  std::array<m::BuiltInKey, 3> keys{};
  for (std::uint8_t i = 0; i < 3; ++i) keys[i] = {test_key_id(i + 1), test_key(i + 1).public_key()};
  const m::TrustRingWire ring = m::built_in_trust_ring(keys);
  EXPECT_EQ(ring.schema_version, 1);
  ASSERT_EQ(ring.keys.size(), 3U);
  // Key 1's twelve grants are four recognition models for any platform and four models with a
  // macOS and a Windows grant each: 4 + 4 * 2 = 12.
  const std::size_t counts[] = {12, 1, 4};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ring.keys[i].key_id, keys[i].key_id) << i;
    EXPECT_EQ(ring.keys[i].verifying_key, keys[i].verifying_key) << i;
    EXPECT_EQ(ring.keys[i].epoch, 1U) << i;
    EXPECT_EQ(ring.keys[i].revocation, m::KeyRevocation::Active) << i;
    EXPECT_EQ(ring.keys[i].capabilities.size(), counts[i]) << i;
  }
  // Goes through JSON, so the built-in ring must also pass the checks on a ring that is read in,
  // such as the limits on keys and capabilities.
  const auto store = m::bundle_trust_store_from_json(kova::json::to_json(ring));
  ASSERT_TRUE(store);
  using K = m::ModelKind;
  using P = m::ModelPlatform;
  using A = m::ModelArchitecture;
  struct Case {
    std::uint8_t key;
    const char* model;
    K kind;
    P platform;
    A architecture;
    bool granted;
  };
  // A grant is matched exactly, and `Any` is a value like the others, not a wildcard.
  // "kova-asr-ru" is granted for `Any` and refused for macOS, while "duzadezir-base-ru" is granted
  // for macOS and Windows and refused for `Any`. The kind counts as well: "kova-cortex" asked for
  // as a language model is refused.
  const Case cases[] = {
      {1, "silero-vad", K::SpeechRecognition, P::Any, A::Any, true},
      {1, "kova-kws-ru-vosk", K::SpeechRecognition, P::Any, A::Any, true},
      {1, "t-one-streaming-ru", K::SpeechRecognition, P::Any, A::Any, true},
      {1, "kova-asr-ru", K::SpeechRecognition, P::Any, A::Any, true},
      {1, "kova-asr-ru", K::SpeechRecognition, P::Macos, A::Aarch64, false},
      {1, "duzadezir-base-ru", K::SpeechSynthesis, P::Macos, A::Aarch64, true},
      {1, "duzadezir-base-ru", K::SpeechSynthesis, P::Windows, A::X86_64, true},
      {1, "duzadezir-base-ru", K::SpeechSynthesis, P::Any, A::Any, false},
      {1, "kova-brain-qwen3-4b-q4km", K::Language, P::Macos, A::Aarch64, true},
      {1, "kova-brain-qwen3-4b-q4km", K::Language, P::Windows, A::X86_64, true},
      {1, "kova-brain-qwen3-4b-q4km", K::Language, P::Macos, A::X86_64, false},
      {1, "kova-brain-qwen3.5-4b-q4km", K::Language, P::Macos, A::Aarch64, true},
      {1, "kova-brain-qwen3.5-4b-q4km", K::Language, P::Windows, A::X86_64, true},
      {1, "kova-cortex", K::Cortex, P::Macos, A::Aarch64, true},
      {1, "kova-cortex", K::Cortex, P::Windows, A::X86_64, true},
      {1, "kova-cortex", K::Language, P::Macos, A::Aarch64, false},
      {1, "kova-skills-core", K::Skill, P::Any, A::Any, false},
      {2, "kova-skills-core", K::Skill, P::Any, A::Any, true},
      {2, "kova-skills-core", K::Skill, P::Macos, A::Aarch64, false},
      {2, "silero-vad", K::SpeechRecognition, P::Any, A::Any, false},
      {3, "kova-brain-qwen3.5-4b-q4km", K::Language, P::Windows, A::X86_64, true},
      {3, "kova-brain-qwen3.5-4b-q4km", K::Language, P::Macos, A::Aarch64, false},
      {3, "kova-persona-lfm2.5-encoder", K::Embedding, P::Windows, A::X86_64, true},
      {3, "duzadezir-base-ru", K::SpeechSynthesis, P::Windows, A::X86_64, true},
      {3, "kova-persona-rubert-tiny", K::Embedding, P::Windows, A::X86_64, true},
      {3, "kova-persona-rubert-tiny", K::Embedding, P::Macos, A::Aarch64, false},
      {3, "kova-cortex", K::Cortex, P::Windows, A::X86_64, false},
  };
  for (const Case& c : cases) {
    const m::KeyRequest request{
        c.model,        1,     m::RuntimeAbi::KovaLocalV1, m::ReleaseChannel::Stable, c.platform,
        c.architecture, c.kind};
    // Asks under the id of the row's key, so a model granted to another key is still refused:
    // "silero-vad" belongs to key 1 and key 2 may not sign it.
    const auto granted = store->authorize(test_key_id(c.key), request);
    EXPECT_EQ(granted.has_value(), c.granted) << "key " << int{c.key} << " " << c.model;
    if (c.granted) {
      // On a refusal this compares an all-zero key, so the row fails with a readable difference
      // instead of reading a missing value.
      EXPECT_EQ(granted.value_or(m::PublicKey{}), test_key(c.key).public_key()) << c.model;
      // Differs from the granted request in the channel alone, which shows that each grant tried
      // here is limited to the stable channel.
      m::KeyRequest preview = request;
      preview.channel = m::ReleaseChannel::Preview;
      EXPECT_FALSE(store->authorize(test_key_id(c.key), preview)) << c.model << " on preview";
    }
  }
}

// The ring's text as the programs carry it: indented by two spaces, ": "
// after each key, a line feed at the end, and each key's grants in the
// order of its table (key 3: the brain, the voice, then the two encoders;
// the cortex for Windows before macOS). Over fixed key bytes the text is
// exactly one sequence of bytes.
TEST(TrustRing, BuiltInRingTextIsIndentedInTheTablesOrder) {
  // Fixed bytes stand in for the test keys, so the size and digest below depend on the layout and
  // the grant tables and on nothing the fixture does.
  std::array<m::BuiltInKey, 3> fixed{};
  for (std::uint8_t i = 0; i < 3; ++i) {
    // Gives 0x11, 0x22 and 0x33 for the ids; the keys below get 0xa1, 0xa2 and 0xa3.
    fixed[i].key_id.fill(static_cast<std::uint8_t>(0x11 * (i + 1)));
    fixed[i].verifying_key.fill(static_cast<std::uint8_t>(0xa1 + i));
  }
  const std::string exact = m::built_in_trust_ring_text(fixed);
  // Checked before the digest, because a changed length tells more about what went wrong than two
  // unequal digests. A deliberate change to a grant or to the indentation means new values for
  // both, and for the second size check below.
  EXPECT_EQ(exact.size(), 4593U);
  EXPECT_EQ(kova::base::hex_encode(kova::base::sha256(exact)),
            "ff03339d863e42fab010b42ef20cc0255fe921b3a5a5ed9f679543259b2b553c");
  EXPECT_TRUE(
      exact.starts_with("{\n  \"schemaVersion\": 1,\n  \"keys\": [\n    {\n"
                        "      \"keyId\": \"11111111111111111111111111111111\",\n"
                        "      \"verifyingKey\": \"a1a1"))
      << exact.substr(0, 160);
  // Pins the end of the text, with the closing brackets on their own lines and the final line
  // feed.
  EXPECT_TRUE(exact.ends_with("\"channel\": \"stable\"\n        }\n      ]\n    }\n  ]\n}\n"));

  std::array<m::BuiltInKey, 3> keys{};
  for (std::uint8_t i = 0; i < 3; ++i) keys[i] = {test_key_id(i + 1), test_key(i + 1).public_key()};
  const std::string text = m::built_in_trust_ring_text(keys);
  // Other keys give the same size, since ids and keys are written as hex of a fixed width.
  EXPECT_EQ(text.size(), 4593U);
  // The same ring as its compact form, read back.
  EXPECT_EQ(kova::json::to_json(kova::json::from_text<m::TrustRingWire>(text).value()),
            kova::json::to_json(m::built_in_trust_ring(keys)));
  // The indented text must load as it stands, without being compacted first.
  const auto store = m::bundle_trust_store_from_json(text);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->size(), 3U);

  const m::TrustRingWire ring = m::built_in_trust_ring(keys);
  // Keeps the order of the grants, which is what the comparison below is about.
  const auto models_of = [](const std::vector<m::ModelFloorKey>& grants) {
    std::vector<std::string> out;
    for (const m::ModelFloorKey& grant : grants) out.push_back(grant.model_id);
    return out;
  };
  EXPECT_EQ(models_of(ring.keys[2].capabilities),
            (std::vector<std::string>{"kova-brain-qwen3.5-4b-q4km", "duzadezir-base-ru",
                                      "kova-persona-lfm2.5-encoder", "kova-persona-rubert-tiny"}));
  // Indexes 10 and 11 are the last two of key 1's twelve grants. Both name the same model, so the
  // platform is what shows their order.
  const m::ModelFloorKey& cortex_first = ring.keys[0].capabilities[10];
  const m::ModelFloorKey& cortex_second = ring.keys[0].capabilities[11];
  EXPECT_EQ(cortex_first.model_id, "kova-cortex");
  EXPECT_EQ(cortex_first.platform, m::ModelPlatform::Windows);
  EXPECT_EQ(cortex_second.model_id, "kova-cortex");
  EXPECT_EQ(cortex_second.platform, m::ModelPlatform::Macos);
}

// Tries the reader alone, with no store built. What it refuses are faults in a single value or
// member; rules such as a non-zero epoch or unique key ids are left to the store and tested in
// `BuildTable`.
TEST(TrustRing, ReadingTable) {
  // The values are the key's number, its epoch, whether it is revoked, and its grants. The other
  // rows are made from this text by one replacement each.
  const std::string ring = ring_text({{1, 1, false, {kGrant}}});
  const std::string key_id = kova::base::hex_encode(test_key_id(1));
  // Taken from the same key as the ring, so the replacement is sure to find it in the text.
  const std::string verifying = kova::base::hex_encode(test_key(1).public_key());
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> error;  // the start of the refusal's message ("" any)
  };
  // An id may use upper-case digits, but a revocation or a model id may not change case. Wrong
  // digits in a key id and a wrong length share one error, while a verifying key has its own
  // message. The longest model id has 128 characters, and the epoch 4294967296 is 2^32, one above
  // the largest that fits. An unknown member is refused.
  const Case cases[] = {
      {"as written", ring, std::nullopt},
      {"key id in upper case", text_of(ring, key_id, "4141414141414141414141414141414A"),
       std::nullopt},
      {"key id with a digit beyond f", text_of(ring, key_id, "g" + key_id.substr(1)),
       "model.manifest.hex_invalid"},
      {"key id of 30 digits", text_of(ring, key_id, key_id.substr(2)),
       "model.manifest.hex_invalid"},
      {"verifying key of 63 digits", text_of(ring, verifying, verifying.substr(1)),
       "trust key hex invalid"},
      {"verifying key of 65 digits", text_of(ring, verifying, verifying + "0"),
       "trust key hex invalid"},
      {"capitalised revocation", text_of(ring, "\"active\"", "\"Active\""), ""},
      {"model id with a capital", text_of(ring, "kova-cortex", "Kova-cortex"),
       "model.manifest.model_id_invalid"},
      {"model id with a slash", text_of(ring, "kova-cortex", "kova/cortex"),
       "model.manifest.model_id_invalid"},
      {"empty model id", text_of(ring, "\"kova-cortex\"", "\"\""),
       "model.manifest.model_id_invalid"},
      {"128-character model id", text_of(ring, "kova-cortex", std::string(128, 'k')), std::nullopt},
      {"comment member",
       text_of(ring, "{\"schemaVersion\"", "{\"comment\":\"x\",\"schemaVersion\""), ""},
      {"epoch above 32 bits", text_of(ring, "\"epoch\":1", "\"epoch\":4294967296"), ""},
  };
  for (const Case& c : cases) {
    const auto read = kova::json::from_text<m::TrustRingWire>(c.text);
    if (c.error) {
      // Stops the test here, since the next line reads an error that a successful read does not
      // have.
      ASSERT_FALSE(read) << c.name;
      // Compares just the start of the message, so any detail that follows may vary. An empty
      // expected text compares zero characters and accepts any message.
      EXPECT_EQ(read.error().text().substr(0, c.error->size()), *c.error) << c.name;
    } else {
      // The message is evaluated only when the check fails, so `error()` is not called on a
      // successful read.
      EXPECT_TRUE(read) << c.name << " " << read.error().text();
    }
  }
  // A revocation written as a one-member object reads as revoked.
  const auto revoked =
      kova::json::from_text<m::TrustRingWire>(text_of(ring, "\"active\"", "{\"revoked\":null}"));
  ASSERT_TRUE(revoked);
  // Besides the plain word, the object form must be understood too: reading it as active would
  // leave a withdrawn key in use.
  EXPECT_EQ(revoked->keys[0].revocation, m::KeyRevocation::Revoked);
}

// Covers the limits and rules of the store as a whole: 1 to 64 keys, 1 to 32 capabilities a key,
// an epoch above 0, and a text of 1 to 32,768 bytes.
TEST(TrustStore, BuildTable) {
  std::vector<RingKey> many;
  // Numbers run from 1 to 65, so all the keys differ and the row with 65 fails for their count and
  // not for a repeated id.
  for (int i = 0; i < 65; ++i) {
    many.push_back({static_cast<std::uint8_t>(i + 1), 1, false, {kGrant}});
  }
  // The same keys without the last, which puts the two rows on either side of the limit.
  std::vector<RingKey> sixty_four(many.begin(), many.begin() + 64);
  // The grants are all the same one. Since 32 copies are accepted, repeated grants are no fault
  // and the 33rd is refused for the count.
  const std::vector<m::ModelFloorKey> thirty_three(33, kGrant);
  const std::vector<m::ModelFloorKey> thirty_two(32, kGrant);
  std::string padded = ring_text({{1, 1, false, {kGrant}}});
  // One byte above 32 KiB, padded with spaces that JSON allows at the end, so the size alone is at
  // fault.
  padded += std::string(32'769 - padded.size(), ' ');
  // Cuts off one space to reach the largest size that is accepted.
  std::string full = padded.substr(0, 32'768);
  struct Case {
    const char* name;
    std::string text;
    std::optional<TrustStoreError> error;
  };
  // An empty text gives the same error as one that is too long, while an empty key list is
  // malformed. Verifying keys of small order are refused here at load, unlike in
  // `ReleaseTrustRing`, which loads the neutral key and refuses its signatures. A repeated key id
  // is an error here, where the release ring lets the later entry win.
  const Case cases[] = {
      {"one key", ring_text({{1, 1, false, {kGrant}}}), std::nullopt},
      {"32,768 bytes", full, std::nullopt},
      {"32,769 bytes", padded, TrustStoreError::TooLarge},
      {"empty text", "", TrustStoreError::TooLarge},
      {"64 keys", ring_text(sixty_four), std::nullopt},
      {"65 keys", ring_text(many), TrustStoreError::TooLarge},
      {"32 capabilities", ring_text({{1, 1, false, thirty_two}}), std::nullopt},
      {"33 capabilities", ring_text({{1, 1, false, thirty_three}}), TrustStoreError::EntryInvalid},
      {"no capability", ring_text({{1, 1, false, {}}}), TrustStoreError::EntryInvalid},
      {"epoch 0", ring_text({{1, 0, false, {kGrant}}}), TrustStoreError::EntryInvalid},
      {"same key id twice", ring_text({{1, 1, false, {kGrant}}, {1, 1, false, {kGrant}}}),
       TrustStoreError::DuplicateKeyId},
      {"neutral verifying key", ring_text({{1, 1, false, {kGrant}, kNeutral}}),
       TrustStoreError::Malformed},
      {"order-two verifying key", ring_text({{1, 1, false, {kGrant}, kOrderTwo}}),
       TrustStoreError::Malformed},
      {"verifying key off the curve", ring_text({{1, 1, false, {kGrant}, kNotAPoint}}),
       TrustStoreError::Malformed},
      {"verifying key not canonical", ring_text({{1, 1, false, {kGrant}, kNotCanonical}}),
       TrustStoreError::Malformed},
      {"no keys", "{\"schemaVersion\":1,\"keys\":[]}", TrustStoreError::Malformed},
      {"schema 2",
       text_of(ring_text({{1, 1, false, {kGrant}}}), "\"schemaVersion\":1", "\"schemaVersion\":2"),
       TrustStoreError::Malformed},
      {"not JSON", "{", TrustStoreError::Malformed},
  };
  for (const Case& c : cases) {
    const auto store = m::bundle_trust_store_from_json(c.text);
    if (c.error) {
      // `error_of` turns the result into an optional, so it can be compared with the row's
      // optional directly.
      EXPECT_EQ(error_of(store), c.error) << c.name;
      EXPECT_FALSE(store) << c.name;
    } else {
      // As in `ReadingTable`, the error is read only if the check fails.
      EXPECT_TRUE(store) << c.name << " " << static_cast<int>(store.error());
    }
  }
}

// Checks both the outcome and the order in which `authorize` decides: the key must exist, must not
// be revoked, must have the epoch asked for, and last must hold a matching grant.
TEST(TrustStore, AuthorizeChecksInOrder) {
  // Placed before `kGrant` in key 1's list, so a match requires looking beyond the first
  // capability.
  m::ModelFloorKey other = kGrant;
  other.model_id = "kova-other";
  // Key 2 is revoked but has the right epoch and grant, so its revocation is the one thing against
  // it.
  const auto store = *m::bundle_trust_store_from_json(
      ring_text({{1, 1, false, {other, kGrant}}, {2, 1, true, {kGrant}}}));
  const m::KeyRequest request{"kova-cortex",
                              1,
                              m::RuntimeAbi::KovaLocalV1,
                              m::ReleaseChannel::Stable,
                              m::ModelPlatform::Macos,
                              m::ModelArchitecture::Aarch64,
                              m::ModelKind::Cortex};
  m::KeyIdBytes last_byte = test_key_id(1);
  // Flips one bit in the last of the 16 bytes. An id compared by a shorter prefix would wrongly
  // match key 1.
  last_byte[15] ^= 1;
  // Takes a copy of the request for each row, so one row's change does not reach the next.
  const auto changed = [&](auto change) {
    m::KeyRequest r = request;
    change(r);
    return r;
  };
  struct Case {
    const char* name;
    m::KeyIdBytes key;
    m::KeyRequest request;
    std::optional<TrustError> error;
  };
  // Rows with two faults show the order: a revoked key with a wrong epoch is reported as revoked,
  // and a wrong epoch with an ungranted model as an epoch mismatch. The remaining rows change one
  // field and must all end as not authorized, including a request for `Any` against the macOS
  // grant.
  const Case cases[] = {
      {"second capability matches", test_key_id(1), request, std::nullopt},
      {"key id differs in its last byte", last_byte, request, TrustError::NotFound},
      {"revoked, epoch also wrong", test_key_id(2), changed([](auto& r) { r.key_epoch = 2; }),
       TrustError::Revoked},
      {"revoked, all else matching", test_key_id(2), request, TrustError::Revoked},
      {"epoch 2, no capability either", test_key_id(1), changed([](auto& r) {
         r.key_epoch = 2;
         r.bundle_id = "kova-none";
       }),
       TrustError::EpochMismatch},
      {"model id differs in case only", test_key_id(1),
       changed([](auto& r) { r.bundle_id = "Kova-cortex"; }), TrustError::NotAuthorized},
      {"other ABI", test_key_id(1),
       changed([](auto& r) { r.runtime_abi = m::RuntimeAbi::KovaLocalV2; }),
       TrustError::NotAuthorized},
      {"any platform against a macos grant", test_key_id(1),
       changed([](auto& r) { r.platform = m::ModelPlatform::Any; }), TrustError::NotAuthorized},
  };
  for (const Case& c : cases) {
    const auto key = store.authorize(c.key, c.request);
    if (c.error) {
      EXPECT_EQ(error_of(key), c.error) << c.name;
      EXPECT_FALSE(key) << c.name;
    } else {
      // The store must hand back the key's own bytes, not merely agree; the zero key stands for a
      // refusal.
      EXPECT_EQ(key.value_or(m::PublicKey{}), test_key(1).public_key()) << c.name;
    }
  }
  // Refusals map in order onto the four key errors of bundle admission.
  EXPECT_EQ(m::bundle_error(TrustError::NotFound), m::BundleError::KeyNotFound);
  // Each refusal keeps its own error, so whoever admits a bundle can still tell a revoked key from
  // an unknown one.
  EXPECT_EQ(m::bundle_error(TrustError::Revoked), m::BundleError::KeyRevoked);
  EXPECT_EQ(m::bundle_error(TrustError::EpochMismatch), m::BundleError::KeyEpochMismatch);
  EXPECT_EQ(m::bundle_error(TrustError::NotAuthorized), m::BundleError::KeyNotAuthorized);
}

// Gathers the small value rules the other tests lean on: the compatibility range, the order of
// versions, valid model ids and the fixed error texts.
TEST(ModelIdentity, CompatibilityIdentifiersAndCodes) {
  // Lowest and highest version are the same, so exactly 0.1.0 is supported. That tests both ends
  // as inclusive: 0.1.1 is above and 0.0.9 below.
  const m::Compatibility range{1, m::RuntimeAbi::KovaLocalV2, {0, 1, 0}, {0, 1, 0}};
  EXPECT_TRUE(range.supports(1, m::RuntimeAbi::KovaLocalV2, {0, 1, 0}));
  EXPECT_FALSE(range.supports(1, m::RuntimeAbi::KovaLocalV2, {0, 1, 1}));
  EXPECT_FALSE(range.supports(1, m::RuntimeAbi::KovaLocalV2, {0, 0, 9}));
  // The first number must be equal, not just high enough: 2 is refused where 1 is expected.
  EXPECT_FALSE(range.supports(2, m::RuntimeAbi::KovaLocalV2, {0, 1, 0}));
  // A different ABI is refused even though the version is in range.
  EXPECT_FALSE(range.supports(1, m::RuntimeAbi::KovaLocalV1, {0, 1, 0}));
  // Parts compare as numbers from the left: 10 is above 9, so the 99 in the last part no longer
  // counts. Compared as text, "10" would sort before "9".
  EXPECT_GT((m::ModelVersion{0, 10, 0}), (m::ModelVersion{0, 9, 99}));
  // Lower-case letters, digits, "-", "." and "_" are all accepted, as are ids from 1 to 128
  // characters long.
  for (const std::string& id :
       std::vector<std::string>{"kova-cortex", "k", "a.b_c-9", std::string(128, 'k')}) {
    EXPECT_TRUE(m::valid_model_id(id)) << id;
  }
  // Refused are the empty id, a capital, a space, a slash and a length of 129, one above the
  // limit.
  for (const std::string& id :
       std::vector<std::string>{"", "Kova", "ko va", "a/b", std::string(129, 'k')}) {
    EXPECT_FALSE(m::valid_model_id(id)) << id;
  }
  // The position in this list is the numeric value of the error, so the order must follow the
  // enum. Reordering the enum's values breaks the test even if each text is still right.
  const char* const texts[] = {
      "model.manifest.schema_unsupported",    "model.manifest.model_id_invalid",
      "model.manifest.artifact_size_invalid", "model.manifest.key_epoch_invalid",
      "model.manifest.compatibility_invalid", "model.manifest.hex_invalid",
      "model.manifest.input_too_large",       "model.manifest.input_unavailable",
      "model.manifest.encoding_invalid"};
  // The bound is the number of texts and has to grow with the list; an error added without that
  // would go untested.
  for (std::uint8_t i = 0; i < 9; ++i) {
    const auto error = static_cast<m::ManifestError>(i);
    EXPECT_EQ(m::code_text(error), texts[i]);
    // The JSON reader's error must carry the same text unchanged, which is what lets
    // `ReadingTable` match its refusals against these codes.
    EXPECT_EQ(kova::json::json_error_manifest(error).message(), texts[i]);
  }
}

}  // namespace trust_test
