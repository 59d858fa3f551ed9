// Bundle manifests, trusted keys and bundle folder verification over real
// folders signed by test keys.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "bundle_fixture.h"
#include "kova/testkit/temp_dir.h"

namespace bundle_test {

using namespace model_bundle_fixture;
using kova::models::BundleError;
using kova::testkit::read_file;
using kova::testkit::TempDir;
using kova::testkit::write_file;

// Changes the first match only. A missing match fails the test but still returns the text
// unchanged, so an edit that no longer fits the manifest's wording is reported with the text it
// looked for.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string upper(std::string text) {
  // The cast to unsigned char comes first because toupper is undefined for negative values other
  // than EOF, and char may be signed.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string zeros_hex(std::size_t digits) {
  return std::string(digits, '0');
}

// Adds a file entry in front of the manifest's list (its signature then no
// longer holds; checks before the signature still decide).
void prepend_entry(const fs::path& folder, std::string_view path_json) {
  const fs::path manifest = folder / m::kManifestFileName;
  // The new entry ends in a comma, so the list must already hold an entry for the result to be
  // valid JSON. The caller passes the path with its JSON quotes; 64 digits make the digest well
  // formed, so the path or the count is what gets refused.
  write_file(manifest, replaced(read_file(manifest), "\"files\":[",
                                "\"files\":[{\"relativePath\":" + std::string(path_json) +
                                    ",\"role\":\"auxiliary\",\"sizeBytes\":1,\"sha256\":\"" +
                                    zeros_hex(64) + "\"},"));
}

// Nothing is signed again. An edit that changes a signed value therefore breaks the signature,
// while added spaces or a change of digit case leave it valid.
void edit_manifest(const fs::path& folder, const std::function<std::string(std::string)>& edit) {
  const fs::path manifest = folder / m::kManifestFileName;
  write_file(manifest, edit(read_file(manifest)));
}

// Shared by the folder cases. Besides id and kind it also fixes channel and key epoch: a Preview
// bundle or one of epoch 2 fails as IdentityMismatch.
const m::BundleExpectation kExpect = m::host_expectation("kova-test", m::ModelKind::Language);

TEST(BundleManifest, PayloadAndDigestMatchTheIndependentValues) {
  // tools/model_bundle_vectors.py
  const auto manifest = m::LocalBundleManifest::try_new(
      1, "a", m::ModelKind::Cortex, {1, 2, 3}, m::ModelPlatform::Macos,
      m::ModelArchitecture::Aarch64, m::ReleaseChannel::Stable, 1,
      {{"m", 5, kova::base::sha256("hello"), m::BundleFileRole::Auxiliary}},
      *kova::base::hex_decode_fixed<16>("00112233445566778899aabbccddeeff"),
      [] {
        // Any bytes will do here, since try_new accepts a signature without verifying it and this
        // test never asks for verification.
        m::SignatureBytes s{};
        s.fill(0xAB);
        return s;
      }(),
      {1, m::RuntimeAbi::KovaLocalV1, {0, 1, 0}, {0, 1, 0}});
  ASSERT_TRUE(manifest);
  const auto payload = manifest->signing_payload();
  EXPECT_EQ(payload.size(), 141U);
  // Literal bytes catch a change of field order or width that would go unnoticed if signing and
  // verifying changed together. Such a change would also invalidate signatures already made.
  EXPECT_EQ(
      kova::base::hex_encode(payload),
      "6b6f76612e6c6f63616c2d62756e646c652d6d616e69666573740000010001610600000001000000020000"
      "000301010100000001000100016d1000000000000000052cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c"
      "1fa7425e73043362938b982400112233445566778899aabbccddeeff00010100000000000000010000000000"
      "0000000000000100000000");
  // The digest is pinned separately from the payload, so a change in how it is computed shows even
  // when the payload stays the same.
  EXPECT_EQ(kova::base::hex_encode(*manifest->digest()),
            "791a467a3dd84c956bc4dc8dd742d85423d245903de1812019da223e250b950d");
}

TEST(BundleManifest, FileOrderWhitespaceAndHexCaseDoNotChangePayloadOrDigest) {
  Spec spec;
  spec.files = {{"b.bin", "bee"}, {"a.bin", "ay"}, {"ab", "x"}};
  const std::string text = manifest_text(spec);
  const auto canonical = m::parse_bundle_manifest(text);
  ASSERT_TRUE(canonical);
  // The list is sorted by path on parsing, whatever order the spec gives. The dot sorts before the
  // letter b, so the order is a.bin, ab, b.bin.
  EXPECT_EQ(canonical->files().front().relative_path, "a.bin");
  EXPECT_EQ(canonical->files().back().relative_path, "b.bin");
  // The same manifest written by hand: files in another order, indented,
  // digits in upper case.
  const auto hex = [](std::string_view content) {
    return upper(kova::base::hex_encode(kova::base::sha256(content)));
  };
  // The object keys are reordered as well, at the top level and inside maxHostVersion. Key id and
  // signature are the values of the first text in upper case, so no new signature is made for this
  // one.
  const std::string other =
      "{\n  \"compatibility\": {\"maxHostVersion\": {\"patch\": 0, \"minor\": 1, \"major\": 0},"
      " \"minHostVersion\": {\"major\": 0, \"minor\": 1, \"patch\": 0},"
      " \"runtimeAbi\": \"kovaLocalV1\", \"hostProtocolVersion\": 1},\n"
      "  \"schemaVersion\": 1, \"bundleId\": \"kova-test\", \"kind\": \"language\",\n"
      "  \"version\": {\"major\": 1, \"minor\": 0, \"patch\": 0}, \"platform\": \"macos\",\n"
      "  \"architecture\": \"aarch64\", \"channel\": \"stable\", \"keyEpoch\": 1,\n"
      "  \"files\": [\n"
      "    {\"relativePath\": \"b.bin\", \"role\": \"auxiliary\", \"sizeBytes\": 3, \"sha256\": "
      "\"" +
      hex("bee") +
      "\"},\n"
      "    {\"relativePath\": \"ab\", \"role\": \"auxiliary\", \"sizeBytes\": 1, \"sha256\": \"" +
      hex("x") +
      "\"},\n"
      "    {\"relativePath\": \"a.bin\", \"role\": \"auxiliary\", \"sizeBytes\": 2, \"sha256\": "
      "\"" +
      hex("ay") + "\"}],\n  \"signingKeyId\": \"" +
      upper(kova::base::hex_encode(canonical->signing_key_id())) + "\",\n  \"signature\": \"" +
      upper(kova::base::hex_encode(canonical->signature())) + "\"\n}\n";
  const auto reread = m::parse_bundle_manifest(other);
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->signing_payload(), canonical->signing_payload());
  EXPECT_EQ(*reread->digest(), *canonical->digest());
  const auto store = store_for(spec);
  // Success yields the manifest's digest. That it succeeds at all shows that the signature made
  // over the first text also holds for the hand-written one.
  EXPECT_EQ(m::verify_bundle_manifest(*reread, kExpect, store), canonical->digest());
}

// The edit receives valid manifest text and returns the text to parse; a case without an error
// must parse.
struct ParseCase {
  const char* name;
  std::function<std::string(std::string)> edit;
  std::optional<BundleError> error;
};

// The edits leave the old signature in place, and changed lists that still parse show that parsing
// does not verify it. Cases with two faults fix which check decides.
TEST(BundleManifest, ParseRulesTable) {
  Spec spec;
  spec.files = {{"a", "1"}, {"b", "2"}};
  const std::string text = manifest_text(spec);
  // One digest serves for all generated entries, whatever size they claim, because parsing has no
  // file contents to compare with.
  const std::string sha_a = kova::base::hex_encode(kova::base::sha256("1"));
  // The path goes into the JSON as it stands. The backslash case therefore needs four backslashes
  // in the C++ literal: two reach the JSON text, and one is left in the parsed path.
  const auto file = [&](std::string_view path, std::string_view size) {
    return "{\"relativePath\":\"" + std::string(path) +
           "\",\"role\":\"auxiliary\",\"sizeBytes\":" + std::string(size) + ",\"sha256\":\"" +
           sha_a + "\"}";
  };
  const auto with_files = [&](const std::string& files) {
    // The list is captured by value because the returned function outlives the argument it was
    // built from.
    return [files](const std::string& t) {
      const auto start = t.find("\"files\":[");
      // Looks for the compact text in which signingKeyId directly follows the file list. The tail
      // starts at the closing bracket, so the new list is closed by the old one's bracket.
      const auto end = t.find("],\"signingKeyId\"");
      return t.substr(0, start) + "\"files\":[" + files + t.substr(end);
    };
  };
  const auto edit = [](std::string_view from, std::string_view to) {
    // The views are copied into strings, as several cases pass temporaries that are gone by the
    // time the edit runs.
    return [from = std::string(from), to = std::string(to)](std::string t) {
      return replaced(std::move(t), from, to);
    };
  };
  std::string files_256;
  // The paths run from f0 to f255, all different, so that the count alone is tested and not the
  // rule against duplicates.
  for (int i = 0; i < 256; ++i) files_256 += (i ? "," : "") + file("f" + std::to_string(i), "1");
  // Limits are tested from both sides. Sizes 68719476735 and 1 add up to 68719476736, exactly 64
  // GiB, and pass; one byte more is refused. In the overflow case a plain 64-bit sum of
  // 18446744073709551615 and 9 would wrap to 8 and look small, yet the bundle must still be too
  // large. The duplicate paths are not neighbours in the text, so comparing adjacent entries as
  // written would miss them.
  const ParseCase cases[] = {
      {"as written", [](std::string t) { return t; }, std::nullopt},
      {"schema 2 with epoch 0 and no files",
       [&](std::string t) {
         // The innermost edit runs first: schema, then epoch, then files. Epoch 0 and an empty
         // list each give ManifestInvalid on their own, so SchemaUnsupported shows that the schema
         // number is judged before them.
         return with_files("")(edit("\"keyEpoch\":1", "\"keyEpoch\":0")(
             edit("\"schemaVersion\":1", "\"schemaVersion\":2")(std::move(t))));
       },
       BundleError::SchemaUnsupported},
      {"schema out of range", edit("\"schemaVersion\":1", "\"schemaVersion\":70000"),
       BundleError::ManifestInvalid},
      {"256 files", with_files(files_256), std::nullopt},
      {"257 files with epoch 0",
       [&](std::string t) {
         // Epoch 0 alone would be ManifestInvalid; the expected error shows that the file count is
         // judged first.
         return with_files(files_256 + "," +
                           file("g", "1"))(edit("\"keyEpoch\":1", "\"keyEpoch\":0")(std::move(t)));
       },
       BundleError::TooManyFiles},
      {"no files", with_files(""), BundleError::ManifestInvalid},
      {"key epoch 0", edit("\"keyEpoch\":1", "\"keyEpoch\":0"), BundleError::ManifestInvalid},
      {"duplicate path", with_files(file("b", "1") + "," + file("a", "1") + "," + file("b", "2")),
       BundleError::ManifestInvalid},
      {"size 0", with_files(file("a", "0")), BundleError::ManifestInvalid},
      {"absolute path", with_files(file("/a", "1")), BundleError::PathInvalid},
      {"backslash", with_files(file("a\\\\b", "1")), BundleError::PathInvalid},
      {"single dot", with_files(file(".", "1")), BundleError::PathInvalid},
      {"leading dot part", with_files(file("./a", "1")), BundleError::PathInvalid},
      {"dot-dot part", with_files(file("a/../b", "1")), BundleError::PathInvalid},
      {"257-byte path", with_files(file(std::string(257, 'p'), "1")), BundleError::PathInvalid},
      {"256-byte path", with_files(file(std::string(256, 'p'), "1")), std::nullopt},
      {"inner dot, double and trailing slash",
       with_files(file("a/./b", "1") + "," + file("c//d", "1") + "," + file("e/", "1")),
       std::nullopt},
      {"exactly 64 GiB", with_files(file("a", "68719476735") + "," + file("b", "1")), std::nullopt},
      {"64 GiB and a byte", with_files(file("a", "68719476736") + "," + file("b", "1")),
       BundleError::BundleTooLarge},
      {"sizes that overflow", with_files(file("a", "18446744073709551615") + "," + file("b", "9")),
       BundleError::BundleTooLarge},
      {"upper-case bundle id", edit("kova-test", "Kova-test"), BundleError::ManifestInvalid},
      {"129-character bundle id", edit("\"kova-test\"", "\"" + std::string(129, 'k') + "\""),
       BundleError::ManifestInvalid},
      {"31-digit key id", edit("\"signingKeyId\":\"4", "\"signingKeyId\":\""),
       BundleError::ManifestInvalid},
      {"non-hex digest", edit(sha_a.substr(0, 8), "g" + sha_a.substr(1, 7)),
       BundleError::ManifestInvalid},
      {"unknown top-level key", edit("{\"schemaVersion\"", "{\"note\":1,\"schemaVersion\""),
       BundleError::ManifestInvalid},
      {"unknown file key", edit("{\"relativePath\"", "{\"mode\":1,\"relativePath\""),
       BundleError::ManifestInvalid},
      {"key twice", edit("\"keyEpoch\":1", "\"keyEpoch\":1,\"keyEpoch\":1"),
       BundleError::ManifestInvalid},
      {"protocol version 0", edit("\"hostProtocolVersion\":1", "\"hostProtocolVersion\":0"),
       BundleError::ManifestInvalid},
      {"capitalised kind", edit("\"language\"", "\"Language\""), BundleError::ManifestInvalid},
      {"hyphenated architecture", edit("\"aarch64\"", "\"x86-64\""), BundleError::ManifestInvalid},
  };
  for (const ParseCase& c : cases) {
    const auto parsed = m::parse_bundle_manifest(c.edit(text));
    if (c.error) {
      // error_of turns a successful parse into an empty optional, so a case that wrongly parses
      // fails the comparison instead of reading an error that is not there.
      EXPECT_EQ(error_of(parsed), c.error) << c.name;
    } else {
      // The streamed part runs only when the check fails, so error() is not called on a result
      // that holds a value.
      EXPECT_TRUE(parsed) << c.name << " " << static_cast<int>(parsed.error());
    }
  }
}

// The three hooks act at different stages. The spec hook runs before signing, so its changes are
// covered by the signature; the folder hook alters the finished bundle on disk without signing
// again; the ring hook writes the trusted keys, and when it is null the signer is granted exactly
// what the spec needs.
struct FolderCase {
  const char* name;
  std::function<void(Spec&)> spec;
  std::function<void(const fs::path&)> folder;
  std::function<std::string(const Spec&)> ring;
  std::optional<BundleError> error;
};

// Stand for no change. The loop calls the spec and folder hooks without testing them, so a case
// needs these and not nullptr, which only the ring hook may be.
void none(const fs::path&) {}
void keep(Spec&) {}

TEST(BundleFolder, VerificationTable) {
  // Spaces after the JSON change neither its values nor the signature, so size alone decides. The
  // manifest must be shorter than the target, or the unsigned subtraction would wrap.
  const auto pad_manifest_to = [](std::size_t size) {
    return [size](const fs::path& folder) {
      edit_manifest(folder,
                    [size](std::string t) { return t + std::string(size - t.size(), ' '); });
    };
  };
  // Starts from the full grant and replaces just the ABI, so epoch, revocation and ABI are the
  // only ways such a ring can differ from the default one.
  const auto ring_with = [](std::uint32_t epoch, bool revoked, m::RuntimeAbi abi) {
    return [=](const Spec& spec) {
      m::ModelFloorKey capability = grant(spec);
      capability.abi = abi;
      return ring_text({{spec.signer, epoch, revoked, {capability}}});
    };
  };
  // Cases with two faults pin the order of the checks: identity before signature, revocation
  // before key epoch, signature before the folder's contents. The paths a/./b and c//d pass the
  // parser, but on disk they are a/b and c/d, which the list does not name, so those bundles end
  // as UnlistedEntry.
  const FolderCase cases[] = {
      {"signed bundle", keep, none, nullptr, std::nullopt},
      {"manifest of 262,144 bytes", keep, pad_manifest_to(262'144), nullptr, std::nullopt},
      {"manifest of 262,145 bytes", keep, pad_manifest_to(262'145), nullptr,
       BundleError::ManifestTooLarge},
      {"manifest is a link to a valid manifest", keep,
       [](const fs::path& folder) {
         // The link leads to the unchanged, correctly signed manifest beside the bundle, so the
         // link itself is the only reason to refuse.
         fs::rename(folder / m::kManifestFileName, folder.parent_path() / "elsewhere.json");
         fs::create_symlink(folder.parent_path() / "elsewhere.json", folder / m::kManifestFileName);
       },
       nullptr, BundleError::SymlinkRefused},
      {"manifest is a folder", keep,
       [](const fs::path& folder) {
         fs::remove(folder / m::kManifestFileName);
         fs::create_directory(folder / m::kManifestFileName);
       },
       nullptr, BundleError::ManifestUnreadable},
      {"no manifest", keep,
       [](const fs::path& folder) { fs::remove(folder / m::kManifestFileName); }, nullptr,
       BundleError::ManifestUnreadable},
      {"256 files",
       [](Spec& s) {
         s.files.clear();
         // The limit counts listed files: with the manifest, 257 files lie in this folder and it
         // still verifies.
         for (int i = 0; i < 256; ++i) s.files.emplace_back("f/" + std::to_string(i), "x");
       },
       none, nullptr, std::nullopt},
      {"257 files",
       [](Spec& s) {
         s.files.clear();
         // The signed list stays at 256 and the folder hook adds the 257th entry afterwards. That
         // breaks the signature, yet the count is what gets reported.
         for (int i = 0; i < 256; ++i) s.files.emplace_back("f/" + std::to_string(i), "x");
       },
       [](const fs::path& folder) { prepend_entry(folder, "\"extra\""); }, nullptr,
       BundleError::TooManyFiles},
      {"dot-dot path", keep, [](const fs::path& folder) { prepend_entry(folder, "\"../x\""); },
       nullptr, BundleError::PathInvalid},
      {"dot part inside a path", [](Spec& s) { s.files.emplace_back("a/./b", "dotted"); }, none,
       nullptr, BundleError::UnlistedEntry},
      {"doubled slash", [](Spec& s) { s.files.emplace_back("c//d", "slashes"); }, none, nullptr,
       BundleError::UnlistedEntry},
      {"hexadecimal in upper case", keep,
       [](const fs::path& folder) {
         edit_manifest(folder, [](std::string t) {
           // These three keys cover the hexadecimal values in the manifest, and sha256 occurs once
           // for each file. Upper case keeps the length, so the search can go on from the same
           // position.
           for (const char* key : {"\"signingKeyId\":\"", "\"signature\":\"", "\"sha256\":\""}) {
             for (auto at = t.find(key); at != std::string::npos; at = t.find(key, at + 1)) {
               const auto start = at + std::string_view(key).size();
               const auto end = t.find('"', start);
               t.replace(start, end - start, upper(t.substr(start, end - start)));
             }
           }
           return t;
         });
       },
       nullptr, std::nullopt},
      {"other bundle id, and a broken signature", [](Spec& s) { s.bundle_id = "kova-other"; },
       [](const fs::path& folder) {
         edit_manifest(folder, [](std::string t) {
           // The 13 characters skipped are the key, its quotes, the colon and the opening quote,
           // which leads to the first digit. Zero becomes one and anything else becomes zero, so
           // the digit always changes but stays hexadecimal and the manifest still parses.
           const auto at = t.find("\"signature\":\"") + 13;
           t[at] = t[at] == '0' ? '1' : '0';
           return t;
         });
       },
       nullptr, BundleError::IdentityMismatch},
      {"other kind", [](Spec& s) { s.kind = m::ModelKind::Embedding; }, none, nullptr,
       BundleError::IdentityMismatch},
      {"other channel", [](Spec& s) { s.channel = m::ReleaseChannel::Preview; }, none, nullptr,
       BundleError::IdentityMismatch},
      {"key epoch 2 against the host's 1", [](Spec& s) { s.key_epoch = 2; }, none, nullptr,
       BundleError::IdentityMismatch},
      {"windows bundle", [](Spec& s) { s.platform = m::ModelPlatform::Windows; }, none, nullptr,
       BundleError::TargetMismatch},
      {"any target",
       [](Spec& s) {
         // The default ring is built from the changed spec, so its capability says Any as well.
         s.platform = m::ModelPlatform::Any;
         s.architecture = m::ModelArchitecture::Any;
       },
       none, nullptr, std::nullopt},
      {"any target, key granted macos only", [](Spec& s) { s.platform = m::ModelPlatform::Any; },
       none,
       [](const Spec& s) {
         m::ModelFloorKey capability = grant(s);
         // The bundle suits this host, but a grant for macos does not cover a bundle that claims
         // Any; the key needs a capability for Any itself.
         capability.platform = m::ModelPlatform::Macos;
         return ring_text({{s.signer, 1, false, {capability}}});
       },
       BundleError::KeyNotAuthorized},
      {"host newer than the range",
       [](Spec& s) {
         // The default range runs from 0.1.0 to 0.1.0 and verifies, so the host is at 0.1.0 and
         // both ends are included. A maximum of 0.0.9 lies just below it.
         s.compatibility.max_host_version = {0, 0, 9};
         s.compatibility.min_host_version = {0, 0, 1};
       },
       none, nullptr, BundleError::Incompatible},
      {"host older than the range",
       [](Spec& s) {
         // A minimum of 0.1.1 is one patch above the host's 0.1.0.
         s.compatibility.min_host_version = {0, 1, 1};
         s.compatibility.max_host_version = {0, 2, 0};
       },
       none, nullptr, BundleError::Incompatible},
      {"protocol 2", [](Spec& s) { s.compatibility.host_protocol_version = 2; }, none, nullptr,
       BundleError::Incompatible},
      {"unknown signer", [](Spec& s) { s.signer = 2; }, none,
       [](const Spec&) {
         // The default spec is granted to key 1, while the bundle is signed by key 2, so the ring
         // is valid but lacks the signer.
         Spec other;
         return ring_text({{1, 1, false, {grant(other)}}});
       },
       BundleError::KeyNotFound},
      {"revoked key of another epoch", keep, none, ring_with(2, true, m::RuntimeAbi::KovaLocalV1),
       BundleError::KeyRevoked},
      {"key of epoch 2", keep, none, ring_with(2, false, m::RuntimeAbi::KovaLocalV1),
       BundleError::KeyEpochMismatch},
      {"bundle for ABI 2, key for ABI 1",
       [](Spec& s) { s.compatibility.runtime_abi = m::RuntimeAbi::KovaLocalV2; }, none,
       ring_with(1, false, m::RuntimeAbi::KovaLocalV1), BundleError::KeyNotAuthorized},
      {"one flipped bit of a listed digest", keep,
       [](const fs::path& folder) {
         edit_manifest(folder, [](std::string t) {
           // Skips the 10 characters up to the first digit of the first listed digest. The file
           // would no longer match either, but the signature is checked before any file is hashed,
           // so DigestMismatch is not what comes back.
           const auto at = t.find("\"sha256\":\"") + 10;
           t[at] = t[at] == '0' ? '1' : '0';
           return t;
         });
       },
       nullptr, BundleError::SignatureInvalid},
      {"broken signature and an extra file", keep,
       [](const fs::path& folder) {
         // The extra file alone would give UnlistedEntry; with both faults present the signature
         // decides.
         write_file(folder / "extra.txt", "x");
         edit_manifest(folder, [](std::string t) {
           const auto at = t.find("\"signature\":\"") + 13;
           t[at] = t[at] == '0' ? '1' : '0';
           return t;
         });
       },
       nullptr, BundleError::SignatureInvalid},
      {"extra file", keep, [](const fs::path& folder) { write_file(folder / "sub/x", "x"); },
       nullptr, BundleError::UnlistedEntry},
      {"extra empty folder", keep,
       [](const fs::path& folder) { fs::create_directories(folder / "empty/deeper"); }, nullptr,
       std::nullopt},
      {"manifest name in a sub-folder", keep,
       [](const fs::path& folder) { write_file(folder / "sub" / m::kManifestFileName, "{}"); },
       nullptr, BundleError::UnlistedEntry},
      // The walk names a part that is not UTF-8 by its text with U+FFFD for
      // the bad byte; that text is listed, so the listed file is what is missing.
      {"name not UTF-8, its replaced text listed",
       [](Spec& s) { s.files.emplace_back("odd-\xEF\xBF\xBD", "odd"); },
       [](const fs::path& folder) { fs::rename(folder / "odd-\xEF\xBF\xBD", folder / "odd-\xFF"); },
       nullptr, BundleError::FileUnreadable},
      {"a fifo", keep, [](const fs::path& folder) { ::mkfifo((folder / "pipe").c_str(), 0600); },
       nullptr, BundleError::UnlistedEntry},
      {"listed file is a link to a listed file", keep,
       [](const fs::path& folder) {
         // The target is itself listed and lies inside the bundle, and the link is refused all the
         // same.
         fs::remove(folder / "model.bin");
         fs::create_symlink(folder / "sub/tokens.txt", folder / "model.bin");
       },
       nullptr, BundleError::SymlinkRefused},
      {"sub-folder is a link", keep,
       [](const fs::path& folder) {
         // The files can still be reached under their listed paths with the right contents, so
         // only the linked folder can cause the refusal.
         fs::rename(folder / "sub", folder.parent_path() / "real-sub");
         fs::create_directory_symlink(folder.parent_path() / "real-sub", folder / "sub");
       },
       nullptr, BundleError::SymlinkRefused},
      {"listed file missing", keep,
       [](const fs::path& folder) { fs::remove(folder / "model.bin"); }, nullptr,
       BundleError::FileUnreadable},
      {"listed file a byte longer", keep,
       [](const fs::path& folder) { write_file(folder / "model.bin", "weights of the model!"); },
       nullptr, BundleError::SizeMismatch},
      {"one byte of a listed file changed", keep,
       [](const fs::path& folder) { write_file(folder / "model.bin", "weights of the modeL"); },
       nullptr, BundleError::DigestMismatch},
  };
  for (const FolderCase& c : cases) {
    const TempDir temp;
    // The bundle sits one level below the temporary folder, which leaves room beside it for link
    // targets such as elsewhere.json and real-sub that must not count as bundle entries.
    const fs::path folder = temp.path() / "bundle";
    Spec spec;
    // The order matters: the spec has to be final before write_bundle signs it, and the folder
    // hook needs the finished files to damage.
    c.spec(spec);
    write_bundle(folder, spec);
    c.folder(folder);
    const std::string ring =
        c.ring ? c.ring(spec) : ring_text({{spec.signer, 1, false, {grant(spec)}}});
    const auto store = m::bundle_trust_store_from_json(ring);
    // A ring that does not parse ends the whole test here, because the store is dereferenced next.
    ASSERT_TRUE(store) << c.name;
    const auto verified = m::verify_bundle_directory(folder, kExpect, *store);
    if (c.error) {
      EXPECT_EQ(error_of(verified), c.error) << c.name << (verified ? " verified" : "");
    } else {
      EXPECT_TRUE(verified) << c.name << " " << static_cast<int>(verified.error());
    }
  }
}

TEST(BundleFolder, FolderThroughALinkVerifiesUnderItsTargetAndGivesFilesByRole) {
  const TempDir temp;
  Spec spec;
  spec.files = {{"voice.onnx", "v"}, {"a.bin", "a"}, {"b.bin", "b"}};
  write_bundle(temp.path() / "real", spec);
  // Roles: one brain model, two auxiliary files.
  {
    // write_bundle gives all files the same role, so its manifest is replaced by one with mixed
    // roles, signed anew. The listed files on disk stay as they are.
    const auto unsigned_form = make_manifest(spec, {});
    std::vector<m::BundleFile> files = unsigned_form.files();
    files[2].role = m::BundleFileRole::BrainModel;  // voice.onnx, last in sorted order
    auto build = [&](const m::SignatureBytes& sig) {
      return *m::LocalBundleManifest::try_new(1, spec.bundle_id, spec.kind, spec.version,
                                              spec.platform, spec.architecture, spec.channel, 1,
                                              files, test_key_id(1), sig, spec.compatibility);
    };
    // The same two passes as in signed_manifest: a form with a zero signature gives the payload,
    // and the second build carries the signature over it.
    const auto manifest = build(test_key(1).sign(build({}).signing_payload()));
    write_file(temp.path() / "real" / m::kManifestFileName, *manifest.to_json());
  }
  // A link to the bundle folder itself is followed, unlike links inside the folder, which are
  // refused.
  fs::create_directory_symlink(temp.path() / "real", temp.path() / "link");
  const auto store = store_for(spec);
  const auto bundle = m::verify_bundle_directory(temp.path() / "link", kExpect, store);
  ASSERT_TRUE(bundle);
  // The expected path is made canonical too, since the temporary folder may itself be reached
  // through a link, as is usual on macOS.
  EXPECT_EQ(bundle->root, fs::canonical(temp.path() / "real"));
  EXPECT_EQ(bundle->file_for_role(m::BundleFileRole::BrainModel).value(),
            bundle->root / "voice.onnx");
  // Two files share this role, so none is picked; a role that no file has gives a different error.
  EXPECT_EQ(bundle->file_for_role(m::BundleFileRole::Auxiliary).error(),
            BundleError::RoleAmbiguous);
  EXPECT_EQ(bundle->file_for_role(m::BundleFileRole::Vad).error(), BundleError::RoleMissing);
}

}  // namespace bundle_test
