// The node's model glue over real folders, the built-in trust made for this
// build tree, and a loopback model origin.
#include "kova/node_models/models.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kova/base/base64.h"
#include "kova/base/hex.h"
#include "kova/crypto/ed25519.h"
#include "kova/http/testing/loopback_server.h"
#include "kova/json/api.h"
#include "kova/models/delivery/delivery.h"
#include "kova/models/model_test_keys.h"
#include "kova/models/trust.h"
#include "kova/node_models/testing/signed_bundle.h"
#include "kova/node_models/trust.h"
#include "kova/testkit/files.h"
#include "kova/testkit/scoped_env.h"
#include "kova/testkit/temp_dir.h"

namespace models_test {

namespace fs = std::filesystem;
namespace m = kova::models;
namespace n = kova::node_models;
namespace keys = kova::models::test_keys;
using kova::http::testing::LoopbackServer;
using kova::node_models::testing::BundleSpec;
using kova::node_models::testing::signed_manifest_text;
using kova::node_models::testing::write_signed_bundle;
using kova::testkit::file_names;
using kova::testkit::read_file;
using kova::testkit::ScopedEnv;
using kova::testkit::TempDir;
using kova::testkit::write_file;
using n::ModelFailure;

// The seed must be the hex of exactly 32 bytes, because the decoded value is dereferenced
// directly.
kova::crypto::Ed25519SigningKey key_from(std::string_view seed_hex) {
  return kova::crypto::Ed25519SigningKey::from_seed(*kova::base::hex_decode_fixed<32>(seed_hex));
}

// Success gives nullopt, so comparing the result with an expected failure reports a mismatch when
// a call succeeds unexpectedly, and error() is not touched then. The error's other fields are
// dropped; tests that need them compare the whole error.
std::optional<ModelFailure> failure_of(const auto& result) {
  if (result) return std::nullopt;
  return result.error().failure;
}

// A model origin on loopback serving one release of the "vad" kind.
struct Origin {
  // Members initialise in declaration order: "origin" reads server.url(), while "data" and "home"
  // read temp.path(). Both temp and server must therefore stay above them.
  TempDir temp;
  LoopbackServer server{LoopbackServer::Plain{}};
  ScopedEnv origin{"KOVA_MODEL_ORIGIN", server.url("/")};
  // Receipts kept per user go below this folder, so a test does not touch the data of the user who
  // runs it.
  ScopedEnv data{"XDG_DATA_HOME", (temp.path() / "data").string()};
  fs::path home = temp.path() / "home";

  // The release's files in list order; a signed manifest leads unless left out.
  std::vector<std::pair<std::string, std::string>> release_files(const BundleSpec& spec,
                                                                 bool signed_manifest = true) {
    // The order counts twice: it is the order of the release's file list and, through serve_files,
    // the order of the queued bodies. With the default spec the manifest is the third request and
    // "model.onnx" the fourth.
    std::vector<std::pair<std::string, std::string>> out;
    if (signed_manifest) {
      out.emplace_back(std::string(m::kManifestFileName), signed_manifest_text(spec));
    }
    for (const auto& file : spec.files) out.emplace_back(file.path, file.content);
    return out;
  }

  // Queues the locator and the envelope; gives the envelope's digest.
  std::string serve_release(const std::vector<std::pair<std::string, std::string>>& files,
                            std::string_view bundle_id = "silero-vad",
                            std::string_view version = "1.4.0") {
    // The JSON is put together by hand so that the very bytes that are signed can be placed in the
    // envelope unchanged. Nothing is escaped, so ids, versions and paths must not hold quotes or
    // backslashes.
    std::string manifest = "{\"schemaVersion\":2,\"bundleId\":\"" + std::string(bundle_id) +
                           "\",\"bundleVersion\":\"" + std::string(version) + "\",\"files\":[";
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (i > 0) manifest += ',';
      manifest += "{\"relativePath\":\"" + files[i].first +
                  "\",\"role\":\"vad\",\"sizeBytes\":" + std::to_string(files[i].second.size()) +
                  ",\"sha256\":\"" + m::delivery::hex_digest(files[i].second) + "\"}";
    }
    manifest += "]}";
    // The signature covers the inner manifest text alone, not the envelope around it. Formatting
    // the manifest again after this point would break the signature.
    const auto signature = key_from(keys::kReleaseKeySeedHex).sign(manifest);
    const std::string envelope = "{\"keyId\":\"" + std::string(keys::kReleaseKeyId) +
                                 "\",\"manifest\":" + manifest + ",\"signatureBase64\":\"" +
                                 kova::base::base64_encode(signature) + "\"}";
    // The locator's "manifestSha256" is the digest of the whole envelope, key id and signature
    // included, not of the inner manifest. The same value ends up in "installed.json", which is
    // why it is returned.
    const std::string digest = m::delivery::hex_digest(envelope);
    // The locator is queued before the envelope because the installer asks for it first, and it is
    // what names the envelope's path and digest.
    server.answer({.body = "{\"schemaVersion\":1,\"component\":\"vad\",\"platform\":\"macos\","
                           "\"architecture\":\"aarch64\",\"bundleId\":\"" +
                           std::string(bundle_id) + "\",\"bundleVersion\":\"" +
                           std::string(version) +
                           "\",\"manifestPath\":\"releases/1/manifest.json\","
                           "\"manifestSha256\":\"" +
                           digest + "\"}"});
    server.answer({.body = envelope});
    return digest;
  }
  // Call this after serve_release, with the same list: the answers are matched to requests by
  // their order in the queue, not by path.
  void serve_files(const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& file : files) server.answer({.body = file.second});
  }
  std::expected<fs::path, n::ModelError> install() {
    return n::install_model("vad", home, [](std::uint64_t, std::uint64_t) {});
  }
};

TEST(ModelInstall, SignedReleaseInstallsAndRecordsItsFloorThenOnlyReadmits) {
  Origin origin;
  const BundleSpec spec{.id = "silero-vad"};
  const auto files = origin.release_files(spec);
  origin.serve_release(files);
  origin.serve_files(files);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  // Called directly rather than through Origin::install, which throws the progress reports away.
  const auto installed = n::install_model(
      "vad", origin.home,
      [&](std::uint64_t done, std::uint64_t total) { progress.emplace_back(done, total); });
  ASSERT_TRUE(installed) << static_cast<int>(installed.error().failure) << " "
                         << static_cast<int>(installed.error().bundle);
  // The kind "vad" lives under the "common" platform folder although the release itself is asked
  // for under macos/aarch64.
  EXPECT_EQ(*installed, origin.home / "bundles/common/vad");
  EXPECT_EQ(read_file(*installed / "model.onnx"), "weights");
  const std::string floors = read_file(origin.home / "admissions/.version-floors.json");
  EXPECT_NE(floors.find("\"modelId\":\"silero-vad\",\"kind\":\"speechRecognition\""),
            std::string::npos)
      << floors;
  // The floor comes to 1.4.0, the default version of BundleSpec, which is also the default version
  // that serve_release announces.
  EXPECT_NE(floors.find("{\"major\":1,\"minor\":4,\"patch\":0}"), std::string::npos);
  EXPECT_TRUE(fs::exists(origin.home / "staging/models/vad/installed.json"));
  EXPECT_TRUE(fs::exists(origin.home / "staging/models/vad/envelope.json"));
  ASSERT_FALSE(progress.empty());
  // The last report must have done equal to total. The reports before it are not checked, so their
  // number and step size may change.
  EXPECT_EQ(progress.back().first, progress.back().second);
  const auto requests = origin.server.requests();
  // Four requests are the locator, the envelope, the signed manifest and "model.onnx". Index 3 is
  // the model file because the signed manifest leads the list.
  ASSERT_EQ(requests.size(), 4U);
  EXPECT_EQ(requests[0].target, "/updates/models/v1/macos/aarch64/vad/current.json");
  EXPECT_EQ(requests[3].target, "/updates/models/v1/macos/aarch64/vad/releases/1/model.onnx");

  // The same release again: the locator and the envelope only.
  origin.serve_release(files);
  // No file bodies are queued this time. The count goes from 4 to 6, which shows that the second
  // install asked for the locator and the envelope and for no file.
  ASSERT_TRUE(origin.install());
  EXPECT_EQ(origin.server.requests().size(), 6U);
}

// "installed.json" as the installer writes it and as it reads it back: a
// record that reads with the locator's digest skips the download (the
// locator and the envelope are all that is asked again), any other record
// downloads the release again.
TEST(ModelInstall, TheInstalledRecordDecidesWhetherTheReleaseIsFetchedAgain) {
  struct Case {
    const char* name;
    // The record is made by a function because the digest is known only once serve_release has
    // built the envelope.
    std::function<std::string(const std::string& digest)> record;
    bool up_to_date;
    bool remove_destination = false;
  };
  // Key order and spacing here are the installer's own form: the test compares this text byte for
  // byte with the file that the first install writes.
  const auto text = [](std::string id, std::string version, std::string digest) {
    return "{\"bundleId\":\"" + id + "\",\"bundleVersion\":\"" + version +
           "\",\"manifestSha256\":\"" + digest + "\"}";
  };
  // The accepted rows show how loosely the record is read: keys in free order, unknown keys,
  // surrounding white space, or the three values as an array in the order id, version, digest.
  // Only the digest decides among well-formed records, as the row with "other" and "9.9.9" still
  // counts as up to date.
  const Case cases[] = {
      {"as written", [&](const std::string& d) { return text("silero-vad", "1.4.0", d); }, true},
      {"keys in another order",
       [](const std::string& d) {
         return "{\"manifestSha256\":\"" + d +
                "\",\"bundleVersion\":\"1.4.0\",\"bundleId\":\"silero-vad\"}";
       },
       true},
      {"a fourth key",
       [](const std::string& d) {
         // The extra key holds a nested array with an object and a null, so the reader has to skip
         // a whole value of unknown shape and still find the keys after it.
         return "{\"bundleId\":\"silero-vad\",\"extra\":[1,{\"a\":null}],\"bundleVersion\":\"1.4."
                "0\","
                "\"manifestSha256\":\"" +
                d + "\"}";
       },
       true},
      {"the three values as an array",
       [](const std::string& d) { return "[\"silero-vad\",\"1.4.0\",\"" + d + "\"]"; }, true},
      {"another id and version, the same digest",
       [&](const std::string& d) { return text("other", "9.9.9", d); }, true},
      {"white space after the value",
       [&](const std::string& d) { return " " + text("silero-vad", "1.4.0", d) + "\n\t"; }, true},
      {"no bundleVersion",
       [](const std::string& d) {
         // The digest is present and right, but a record that lacks one of its three keys does not
         // read at all, so the release is fetched again.
         return "{\"bundleId\":\"silero-vad\",\"manifestSha256\":\"" + d + "\"}";
       },
       false},
      {"a key given twice",
       [](const std::string& d) {
         // Both copies of the key hold the same value, so it is the repetition itself that makes
         // the record unreadable, not a conflict between the two.
         return "{\"bundleId\":\"silero-vad\",\"bundleId\":\"silero-vad\",\"bundleVersion\":"
                "\"1.4.0\",\"manifestSha256\":\"" +
                d + "\"}";
       },
       false},
      {"text after the value",
       [&](const std::string& d) { return text("silero-vad", "1.4.0", d) + "x"; }, false},
      {"an array of two", [](const std::string& d) { return "[\"silero-vad\",\"" + d + "\"]"; },
       false},
      {"a number for the version",
       [](const std::string& d) {
         // A number is not turned into text for the version; the record fails to read even though
         // the digest would match.
         return "{\"bundleId\":\"silero-vad\",\"bundleVersion\":1,\"manifestSha256\":\"" + d +
                "\"}";
       },
       false},
      {"another digest", [&](const std::string&) { return text("silero-vad", "1.4.0", "ff"); },
       false},
      {"the destination folder removed",
       [&](const std::string& d) { return text("silero-vad", "1.4.0", d); }, false, true},
  };
  const BundleSpec spec{.id = "silero-vad"};
  for (const Case& c : cases) {
    // A fresh origin for each case gives it its own home, answer queue and request count, so a
    // record left by one row cannot affect the next.
    Origin origin;
    const auto files = origin.release_files(spec);
    const std::string digest = origin.serve_release(files);
    origin.serve_files(files);
    ASSERT_TRUE(origin.install()) << c.name;
    const fs::path record = origin.home / "staging/models/vad/installed.json";
    EXPECT_EQ(read_file(record), text("silero-vad", "1.4.0", digest)) << c.name;
    // The count after the first install is 4 here: locator, envelope and two files. The check
    // below looks at the difference, not the total.
    const std::size_t asked = origin.server.requests().size();

    // The digest from the first release still fits the second one: the files are the same and
    // Ed25519 signatures are deterministic, so the envelope comes out byte for byte equal.
    write_file(record, c.record(digest));
    // In this row the record itself is good. It shows that a matching record is not enough when
    // the bundle folder is gone.
    if (c.remove_destination) fs::remove_all(origin.home / "bundles/common/vad");
    origin.serve_release(files);
    if (!c.up_to_date) origin.serve_files(files);
    ASSERT_TRUE(origin.install()) << c.name;
    // Up to date means 2 further requests. Otherwise the two listed files are fetched as well,
    // which makes 2 + 2 = 4.
    EXPECT_EQ(origin.server.requests().size() - asked, c.up_to_date ? 2U : 2U + files.size())
        << c.name;
  }
}

TEST(ModelInstall, RefusalsTable) {
  struct Case {
    const char* name;
    // Each row sets up its own origin: it queues the answers and, where needed, places files in
    // the home before the install runs.
    std::function<void(Origin&)> prepare;
    ModelFailure failure;
  };
  const BundleSpec spec{.id = "silero-vad"};
  const Case cases[] = {
      {"no signed manifest",
       [&](Origin& o) {
         // The release envelope is signed properly, but its list has no signed bundle manifest.
         // The release signature alone does not make a delivery acceptable.
         const auto files = o.release_files(spec, false);
         o.serve_release(files);
         o.serve_files(files);
       },
       ModelFailure::UnsignedDelivery},
      {"a \".\" part inside a listed path",
       [&](Origin& o) {
         // This list has no signed manifest either, yet the expected failure is BadFilePath and
         // not UnsignedDelivery, so the path check has to come first.
         const std::vector<std::pair<std::string, std::string>> files{
             {"weights/./model.onnx", "weights"}};
         o.serve_release(files);
         o.serve_files(files);
       },
       ModelFailure::BadFilePath},
      {"an empty part inside a listed path",
       [&](Origin& o) {
         // A file system would treat the doubled slash as a single one, so the refusal must rest
         // on the path's text rather than on where it leads.
         const std::vector<std::pair<std::string, std::string>> files{
             {"weights//model.onnx", "weights"}};
         o.serve_release(files);
         o.serve_files(files);
       },
       ModelFailure::BadFilePath},
      {"an installed folder with an extra file and no manifest",
       [&](Origin& o) {
         // The record below carries the served digest, so the release counts as up to date and the
         // folder on disk is checked instead of downloaded. The list holds "model.onnx" alone;
         // with the manifest removed, "extra.txt" is the one file that does not belong.
         const auto files = o.release_files(spec, false);
         const std::string digest = o.serve_release(files);
         write_signed_bundle(o.home / "bundles/common/vad", spec);
         // write_signed_bundle puts the signed manifest in as well, and this release does not list
         // it. Left in place, it would be a second unexpected file.
         fs::remove(o.home / "bundles/common/vad" / m::kManifestFileName);
         write_file(o.home / "bundles/common/vad/extra.txt", "x");
         fs::create_directories(o.home / "staging/models/vad");
         write_file(
             o.home / "staging/models/vad/installed.json",
             "{\"bundleId\":\"silero-vad\",\"bundleVersion\":\"1.4.0\",\"manifestSha256\":\"" +
                 digest + "\"}");
       },
       ModelFailure::UnexpectedFile},
      {"a bundle id with a capital",
       [&](Origin& o) { o.serve_release(o.release_files(spec), "Silero-vad"); },
       ModelFailure::InvalidRelease},
      {"an older release than the floor",
       [&](Origin& o) {
         // The floor is set to 2.0.0 for the same id, kind, platform and architecture that the
         // spec has by default. The release offers 1.4.0, which is lower, and no file bodies are
         // queued for it.
         fs::create_directories(o.home / "admissions");
         m::FileVersionFloorStore floors(m::version_floor_file(o.home));
         // A failed ASSERT in this lambda returns from the lambda alone, and the install below
         // would still run.
         ASSERT_TRUE(floors.accept_verified(
             {"silero-vad", m::ModelKind::SpeechRecognition, m::ModelPlatform::Any,
              m::ModelArchitecture::Any, m::RuntimeAbi::KovaLocalV1, m::ReleaseChannel::Stable},
             {}, {2, 0, 0}, {}));
         o.serve_release(o.release_files(spec));
       },
       ModelFailure::FloorRejected},
      {"a signed bundle of another model",
       [&](Origin& o) {
         // The envelope still announces "silero-vad", the default of serve_release, while the
         // signed manifest inside names "kova-asr-ru". Both signatures hold, so it is the identity
         // that is refused.
         BundleSpec other = spec;
         other.id = "kova-asr-ru";
         const auto files = o.release_files(other);
         o.serve_release(files);
         o.serve_files(files);
       },
       ModelFailure::Bundle},
      {"the origin is down", [](Origin& o) { o.server.answer({.status = 503}); },
       ModelFailure::DeliveryFailed},
  };
  for (const Case& c : cases) {
    Origin origin;
    c.prepare(origin);
    EXPECT_EQ(failure_of(origin.install()), c.failure) << c.name;
    // The row expecting UnexpectedFile is exempt because it places "model.onnx" at the destination
    // itself. In the other rows the file's presence would mean that a refused install had left
    // something behind.
    EXPECT_FALSE(fs::exists(origin.home / "bundles/common/vad/model.onnx") &&
                 c.failure != ModelFailure::UnexpectedFile)
        << c.name << ": nothing is installed";
  }
  // The kind is refused by its name, so neither the missing home nor the absent progress callback
  // matters.
  EXPECT_EQ(failure_of(n::install_model("piano", "/nonexistent", {})),
            ModelFailure::UnknownModelKind);
}

TEST(ModelAdmission, ListenContourFallsBackAndNeedsTheFinalRecogniser) {
  TempDir temp;
  const ScopedEnv data("XDG_DATA_HOME", (temp.path() / "data").string());
  const fs::path home = temp.path() / "home";
  write_signed_bundle(home / "bundles/common/wake-word", {.id = "kova-kws-ru-vosk"});
  // Under the same folder the streaming recogniser may be this bundle or "kova-asr-ru", which the
  // second half of the test uses.
  write_signed_bundle(home / "bundles/common/streaming-asr", {.id = "t-one-streaming-ru"});
  const auto listen = n::admit_listen_contour_bundles(home);
  ASSERT_TRUE(listen) << static_cast<int>(listen.error().failure);
  EXPECT_EQ(listen->streaming.manifest.bundle_id(), "t-one-streaming-ru");
  // An absent vad bundle leaves its field empty and does not fail the admission, unlike an absent
  // wake-word bundle.
  EXPECT_FALSE(listen->vad);
  // Receipts in both places; a second admission reopens from them.
  EXPECT_TRUE(
      fs::exists(temp.path() / "data/com.quorlan.kova2/model-admissions/kova-kws-ru-vosk.json"));
  EXPECT_TRUE(fs::exists(home / "admissions/t-one-streaming-ru.json"));
  EXPECT_TRUE(n::admit_listen_contour_bundles(home));

  // A "kova-asr-ru" bundle needs its four final recogniser files.
  fs::remove_all(home / "bundles/common/streaming-asr");
  // Three of the four final recogniser files are listed. The manifest is validly signed and agrees
  // with what is on disk, so the refusal comes from the completeness rule and not from bundle
  // verification.
  const BundleSpec asr{.id = "kova-asr-ru",
                       .files = {{"model.onnx", "w"},
                                 {"final-asr/encoder.int8.onnx", "e"},
                                 {"final-asr/decoder.onnx", "d"},
                                 {"final-asr/tokens.txt", "t"}}};
  write_signed_bundle(home / "bundles/common/streaming-asr", asr);
  EXPECT_EQ(failure_of(n::admit_listen_contour_bundles(home)), ModelFailure::FinalAsrIncomplete);
  // The streaming bundle is still incomplete, yet the failure changes to BundleMissing: the
  // missing wake-word bundle is reported ahead of it.
  fs::remove_all(home / "bundles/common/wake-word");
  EXPECT_EQ(failure_of(n::admit_listen_contour_bundles(home)), ModelFailure::BundleMissing);
}

TEST(ModelAdmission, ReceiptsAndAModelHomeThatTakesNoReceipt) {
  TempDir temp;
  const ScopedEnv data("XDG_DATA_HOME", (temp.path() / "data").string());
  // The variable is set so that the test can show, further down, that nothing is written to the
  // folder it names.
  const ScopedEnv desktop("KOVA_DESKTOP_DATA_DIR", (temp.path() / "desktop").string());
  const fs::path home = temp.path() / "home";
  write_signed_bundle(home / "bundles/macos/tts", {.id = "duzadezir-base-ru",
                                                   .kind = m::ModelKind::SpeechSynthesis,
                                                   .platform = m::ModelPlatform::Macos,
                                                   .architecture = m::ModelArchitecture::Aarch64});
  // "admissions" cannot become a folder: the receipt stays per user only.
  fs::create_directories(home);
  // A plain file with this name makes creating the folder fail, whichever user runs the test.
  // Taking away write permission would not stop a root user.
  write_file(home / "admissions", "not a folder");
  const auto optional = n::admit_optional_contour_bundles(home);
  ASSERT_TRUE(optional) << static_cast<int>(optional.error().failure);
  ASSERT_TRUE(optional->speech);
  // A missing bundle is no error for the optional contour: "brain" stays empty while "speech" is
  // filled.
  EXPECT_FALSE(optional->brain);
  const fs::path receipt =
      temp.path() / "data/com.quorlan.kova2/model-admissions/duzadezir-base-ru.json";
  EXPECT_TRUE(fs::exists(receipt));
  EXPECT_FALSE(fs::exists(temp.path() / "desktop"));
  // Reopening from the receipt leaves it as it is.
  const std::string written = read_file(receipt);
  // Comparing the text alone would miss a rewrite with equal content, so the modification time is
  // compared as well.
  const auto written_at = fs::last_write_time(receipt);
  EXPECT_TRUE(n::admit_optional_contour_bundles(home));
  EXPECT_EQ(fs::last_write_time(receipt), written_at);
  // A stale receipt (another digest) is passed over for a full verification,
  // which writes a fresh one.
  std::string text = written;
  // The marker is 18 characters long: 14 for the key's name, three quotes and a colon. The
  // position is therefore that of the first hex digit of the digest.
  const auto at = text.find("\"manifestSha256\":\"") + 18;
  // Whatever the digit was, the result differs from it and is still a hex digit, so the receipt
  // stays well formed and is merely stale.
  text[at] = text[at] == '0' ? '1' : '0';
  write_file(receipt, text);
  EXPECT_TRUE(n::admit_optional_contour_bundles(home));
  // The fresh receipt must equal the first one byte for byte, so its text may depend on the bundle
  // but not on when it was written.
  EXPECT_EQ(read_file(receipt), written);
  // A changed file is refused whichever way the bundle is reopened.
  write_file(home / "bundles/macos/tts/model.onnx", "weightZ");
  // "weightZ" has seven bytes like "weights", so a size check would let it through and the digest
  // has to catch it. The receipt on disk is current at this point and must not hide the change.
  const auto changed = n::admit_optional_contour_bundles(home);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), n::bundle_failure(m::BundleError::DigestMismatch));
}

TEST(ModelInstall, AFailedFinalCheckPutsTheOldBundleBack) {
  TempDir temp;
  const fs::path destination = temp.path() / "bundles/common/vad";
  fs::create_directories(destination);
  fs::create_directories(temp.path() / "staged");
  write_file(destination / "model.onnx", "old weights");
  write_file(temp.path() / "staged/model.onnx", "new weights");
  m::ReleaseManifest release;
  // Both "new weights" and "NEW weights" are 11 bytes long, so the size agrees and the failure can
  // come only from the digest.
  release.files.push_back({"model.onnx", "vad", 11, m::delivery::hex_digest("NEW weights")});
  EXPECT_EQ(failure_of(n::swap_into_place(temp.path() / "staged", destination, release)),
            ModelFailure::DigestMismatch);
  // The old bundle has to be back in full after the failure, and no ".replacing" folder may stay
  // beside it.
  EXPECT_EQ(read_file(destination / "model.onnx"), "old weights");
  EXPECT_FALSE(fs::exists(temp.path() / "bundles/common/.replacing"));
  // With the right digest the new bundle takes the place.
  release.files[0].sha256 = m::delivery::hex_digest("new weights");
  // The staged files are written again so that the second swap does not depend on what the failed
  // one did with them.
  fs::create_directories(temp.path() / "staged");
  write_file(temp.path() / "staged/model.onnx", "new weights");
  ASSERT_TRUE(n::swap_into_place(temp.path() / "staged", destination, release));
  EXPECT_EQ(read_file(destination / "model.onnx"), "new weights");
  EXPECT_FALSE(fs::exists(temp.path() / "staged"));
}

TEST(ModelRelease, OneFailingKindLeavesTheOtherRowsFilled) {
  Origin origin;
  const BundleSpec spec{.id = "silero-vad"};
  const auto files = origin.release_files(spec);
  // The queue must follow the order of "kinds" below: two answers for wake-word, a single 404 for
  // streaming-asr because no envelope follows a missing locator, and two for vad. Nothing is
  // queued for "piano".
  origin.serve_release(files);                // wake-word
  origin.server.answer({.status = 404});      // streaming-asr: no locator
  origin.serve_release(files, "silero-vad");  // vad
  fs::create_directories(origin.home / "bundles/common/vad");
  const std::vector<std::string> kinds{"wake-word", "streaming-asr", "vad", "piano"};
  const auto checks = n::check_model_release(n::resolve_origin(), kinds);
  // Each kind gets an entry even when it fails, in the order given, so entry i belongs to
  // kinds[i].
  ASSERT_EQ(checks.size(), 4U);
  ASSERT_TRUE(checks[0]);
  EXPECT_EQ(checks[0]->bundle_id, "silero-vad");
  // The total is the sum of the sizes that the release lists: the signed manifest plus
  // "model.onnx". No file body is served for it.
  EXPECT_EQ(checks[0]->total_bytes, files[0].second.size() + files[1].second.size());
  EXPECT_EQ(checks[1].error(), 27);  // 27 + the transfer failure
  ASSERT_TRUE(checks[2]);
  EXPECT_EQ(checks[3].error(), 37);
  // Checks and kinds are matched by position, so both lists must have the same order and length.
  const auto rows = n::release_status_rows(checks, kinds, origin.home);
  ASSERT_EQ(rows.size(), 4U);
  EXPECT_TRUE(rows[0].release_found);
  EXPECT_FALSE(rows[1].release_found);
  EXPECT_EQ(rows[1].total_bytes, 0U);
  EXPECT_TRUE(rows[2].release_found);
  // Whether a release was found and whether the kind is installed are separate facts. An empty
  // folder is enough for vad to count as installed, while wake-word has a release and no folder.
  EXPECT_TRUE(rows[2].installed);
  EXPECT_FALSE(rows[0].installed);
}

// Only a folder of its own at the destination counts as installed: a link
// there, even to a bundle folder, or a plain file, does not.
TEST(ModelRelease, InstalledIsAFolderNotALinkToOne) {
  struct Case {
    const char* name;
    std::string kind;
    void (*place)(const fs::path& destination, const fs::path& elsewhere);
    bool installed;
  };
  const Case cases[] = {
      {"nothing there", "vad", [](const fs::path&, const fs::path&) {}, false},
      {"a folder", "vad",
       [](const fs::path& destination, const fs::path&) { fs::create_directories(destination); },
       true},
      {"a link to a folder", "vad",
       [](const fs::path& destination, const fs::path& elsewhere) {
         // The link's target has to be a real folder: a check that follows links would then say
         // "installed", and this row would catch it.
         fs::create_directories(elsewhere);
         // Only the parent is created, since a symlink cannot be made where a folder already
         // stands.
         fs::create_directories(destination.parent_path());
         fs::create_directory_symlink(elsewhere, destination);
       },
       false},
      {"a file", "vad",
       [](const fs::path& destination, const fs::path&) {
         fs::create_directories(destination.parent_path());
         EXPECT_TRUE(write_file(destination, "x"));
       },
       false},
      {"an unknown kind", "piano", [](const fs::path&, const fs::path&) {}, false},
  };
  for (const Case& c : cases) {
    TempDir temp;
    const fs::path home = temp.path() / "home";
    // The destination is the vad folder in every row. The row with "piano" places nothing and asks
    // about a kind that has no folder.
    c.place(home / "bundles/common/vad", temp.path() / "elsewhere/vad");
    EXPECT_EQ(n::installed(c.kind, home), c.installed) << c.name;
    // The release check is a failure on purpose: the row's installed flag has to come from the
    // disk alone and agree with n::installed.
    const std::vector<n::ReleaseCheck> checks{std::unexpected(std::uint8_t{27})};
    const auto rows = n::release_status_rows(checks, {c.kind}, home);
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].installed, c.installed) << c.name;
  }
}

TEST(ModelHome, ResourceFoldersAndTheVariable) {
  TempDir temp;
  const fs::path resources = temp.path() / "Resources";
  for (const char* kind :
       {"common/wake-word", "common/streaming-asr", "common/vad", "macos/tts", "macos/brain"}) {
    // Both candidate trees get the same five kinds, so the sixth, added below to the second tree,
    // is the one difference that decides between them.
    fs::create_directories(resources / "models/bundles" / kind);
    fs::create_directories(resources / "resources/models/bundles" / kind);
  }
  fs::create_directories(resources / "resources/models/bundles/macos/persona-encoder");
  // "cortex" is not among the six kinds. It sits in the first tree, which is not chosen as the
  // home, yet cortex_bundle still finds it there.
  fs::create_directories(resources / "models/bundles/macos/cortex");
  const ScopedEnv user_home("HOME", (temp.path() / "user").string());
  ::unsetenv("KOVA_MODEL_HOME");
  // Five of six kinds do not make "models" the home; the next candidate has all six.
  EXPECT_EQ(n::resolve_model_home(resources), resources / "resources/models");
  // Without a resource folder, and with none beside the test program, the folder in HOME is the
  // last choice.
  EXPECT_EQ(n::resolve_model_home(std::nullopt), temp.path() / "user/.local-models-kova2");
  EXPECT_EQ(n::cortex_bundle(resources), resources / "models/bundles/macos/cortex");
  // From here on the variable wins over the resource folders. The folder it names does not exist,
  // so its value is taken without looking at the disk.
  const ScopedEnv home("KOVA_MODEL_HOME", (temp.path() / "mine").string());
  EXPECT_EQ(n::resolve_model_home(resources), temp.path() / "mine");
  EXPECT_EQ(n::cortex_bundle(resources), temp.path() / "mine/bundles/macos/cortex");
}

// Run by the test below in a second name of this program that sits beside
// a resource folder; skipped when run directly.
TEST(ModelHome, ProgramResourceProbe) {
  // The variable carries the expected path from the parent test into this process and also tells
  // the two ways of running apart.
  const char* expected = std::getenv("KOVA_TEST_EXPECTED_MODEL_HOME");
  if (expected == nullptr)
    GTEST_SKIP() << "run by ModelHome.WithoutAResourceFolderTheProgramsOwnIsTried";
  EXPECT_EQ(n::resolve_model_home(std::nullopt), fs::path(expected));
}

TEST(ModelHome, WithoutAResourceFolderTheProgramsOwnIsTried) {
  std::error_code error;
  // This is the real path of the running program and needs Linux's /proc.
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  ASSERT_FALSE(error) << error.message();
  struct Case {
    std::string_view name;
    std::vector<std::string_view> kinds;
    bool taken;
  };
  const Case cases[] = {
      {"all six bundle folders",
       {"common/wake-word", "common/streaming-asr", "common/vad", "macos/tts", "macos/brain",
        "macos/persona-encoder"},
       true},
      {"five of six",
       {"common/wake-word", "common/streaming-asr", "common/vad", "macos/tts", "macos/brain"},
       false},
  };
  // With nullopt the variable is absent rather than empty. An empty value would itself count as a
  // home, and the child process would inherit it.
  const ScopedEnv no_home("KOVA_MODEL_HOME", std::nullopt);
  const TempDir user;
  const ScopedEnv user_home("HOME", user.path().string());
  for (const Case& c : cases) {
    // A hard link keeps the program's own path at /proc/self/exe; it must lie
    // on the program's file system, so the folder is made beside it.
    const fs::path folder = self.parent_path() / ("model-home-probe-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    for (std::string_view kind : c.kinds) fs::create_directories(folder / "models/bundles" / kind);
    // A symlink would not do: /proc/self/exe resolves to the link's target, and the child would
    // look beside the original program.
    fs::create_hard_link(self, folder / self.filename(), error);
    ASSERT_FALSE(error) << c.name << ": " << error.message();
    // With all six folders the child must choose its own "models". With five it has to fall back
    // to the folder in the temporary HOME.
    const fs::path expected = c.taken ? folder / "models" : user.path() / ".local-models-kova2";
    const ScopedEnv told("KOVA_TEST_EXPECTED_MODEL_HOME", expected.string());
    // The filter keeps the child from running this test again and so starting children of its own.
    // Its name must follow the probe's, because by default a filter that matches no test also ends
    // with status 0.
    const std::string command = "'" + (folder / self.filename()).string() +
                                "' --gtest_filter=ModelHome.ProgramResourceProbe >/dev/null 2>&1";
    // A skipped test ends with status 0 too, so the expected path must be in the environment
    // before this call for the result to mean anything.
    const int status = std::system(command.c_str());
    // Cleaning up ahead of the check keeps later cases independent of this one's folder.
    fs::remove_all(folder);
    EXPECT_EQ(status, 0) << c.name;
  }
}

TEST(TestTrust, RingsMadeForThisBuildTree) {
  // The test executable trusts the test keys.
  EXPECT_EQ(n::model_trust().bundle_ring, keys::kBundleTrustRing);
  EXPECT_EQ(n::model_trust().release_file, keys::kReleaseTrustFile);
  const auto store = m::bundle_trust_store_from_json(keys::kBundleTrustRing);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->size(), 3U);
  // Id, kind, platform and architecture vary between requests. The remaining parts are fixed, so a
  // refusal below comes from one of those four or from the key.
  const auto request = [](std::string id, m::ModelKind kind, m::ModelPlatform platform,
                          m::ModelArchitecture architecture) {
    return m::KeyRequest{
        std::move(id), 1,   m::RuntimeAbi::KovaLocalV1, m::ReleaseChannel::Stable, platform,
        architecture,  kind};
  };
  const auto key = [](std::string_view hex) { return *kova::base::hex_decode_fixed<16>(hex); };
  const auto any = m::ModelPlatform::Any;
  const auto any_arch = m::ModelArchitecture::Any;
  EXPECT_TRUE(
      store->authorize(key(keys::kBundleKeyIdHex1),
                       request("silero-vad", m::ModelKind::SpeechRecognition, any, any_arch)));
  EXPECT_TRUE(store->authorize(key(keys::kBundleKeyIdHex1),
                               request("kova-cortex", m::ModelKind::Cortex, m::ModelPlatform::Macos,
                                       m::ModelArchitecture::Aarch64)));
  EXPECT_TRUE(store->authorize(key(keys::kBundleKeyIdHex2),
                               request("kova-skills-core", m::ModelKind::Skill, any, any_arch)));
  // The first key is authorised for this very request above, so the refusal shows that the second
  // key is limited in what it may sign, not that the request is malformed.
  EXPECT_EQ(store
                ->authorize(key(keys::kBundleKeyIdHex2),
                            request("silero-vad", m::ModelKind::SpeechRecognition, any, any_arch))
                .error(),
            m::TrustError::NotAuthorized);
  // The third key signs for windows only: its persona encoder is not for this host.
  EXPECT_EQ(store
                ->authorize(key(keys::kBundleKeyIdHex3),
                            request("kova-persona-rubert-tiny", m::ModelKind::Embedding,
                                    m::ModelPlatform::Macos, m::ModelArchitecture::Aarch64))
                .error(),
            m::TrustError::NotAuthorized);
  EXPECT_TRUE(m::ReleaseTrustRing::from_json(keys::kReleaseTrustFile));
  EXPECT_NE(keys::kReleaseTrustFile.find("\"keyId\": \"kova-release-2026-09\""),
            std::string_view::npos);
  // The texts in the programs' form.
  EXPECT_EQ(keys::kBundleTrustRing.size(), 4593U);
  // The exact sizes pin the form of the texts: a change in indentation or a final newline fails
  // here even though the JSON would mean the same.
  EXPECT_EQ(keys::kReleaseTrustFile.size(), 152U);
  // The test ring is the programs' built-in ring over the test keys.
  std::array<m::BuiltInKey, 3> built_in{};
  // ids[i] and seeds[i] must belong to the same key, since the loop pairs them by index. The
  // public key is derived from the seed rather than read from the ring, which makes the comparison
  // below independent of the ring's text.
  const std::string_view ids[] = {keys::kBundleKeyIdHex1, keys::kBundleKeyIdHex2,
                                  keys::kBundleKeyIdHex3};
  const std::string_view seeds[] = {keys::kBundleKeySeedHex1, keys::kBundleKeySeedHex2,
                                    keys::kBundleKeySeedHex3};
  for (std::size_t i = 0; i < built_in.size(); ++i) {
    built_in[i] = {key(ids[i]), kova::crypto::Ed25519SigningKey::from_seed(
                                    *kova::base::hex_decode_fixed<32>(seeds[i]))
                                    .public_key()};
  }
  // The comparison is between texts, not parsed rings, so key order and formatting have to agree
  // as well.
  EXPECT_EQ(keys::kBundleTrustRing, m::built_in_trust_ring_text(built_in));
}

// A program trusts the keys of its build settings alone (none by default):
// no test key is among them, so the daemon refuses a bundle and a release
// that the test keys signed, which this test executable admits.
TEST(ProgramTrust, TheTestKeysAreNotTrustedByTheProgram) {
  // This is the trust a program is built with, not the trust in force here, which the linked test
  // helper has replaced with the test keys.
  const n::ModelTrust program = n::program_model_trust();
  for (const std::string_view id :
       {keys::kBundleKeyIdHex1, keys::kBundleKeyIdHex2, keys::kBundleKeyIdHex3}) {
    EXPECT_EQ(program.bundle_ring.find(id), std::string_view::npos) << id;
  }
  const std::string_view marker = "\"verifyingKeyBase64\": \"";
  const std::size_t at = keys::kReleaseTrustFile.find(marker) + marker.size();
  // The slice runs from just after the marker to the next quote, which leaves the bare base64 text
  // of the key.
  const std::string_view release_key =
      keys::kReleaseTrustFile.substr(at, keys::kReleaseTrustFile.find('"', at) - at);
  // A 32-byte key takes 44 base64 characters: ten groups of three bytes and one padded group make
  // 11 x 4.
  ASSERT_EQ(release_key.size(), 44U);
  EXPECT_EQ(program.release_file.find(release_key), std::string_view::npos);

  TempDir temp;
  const ScopedEnv data("XDG_DATA_HOME", (temp.path() / "data").string());
  const fs::path home = temp.path() / "home";
  write_signed_bundle(home / "bundles/common/vad", {.id = "silero-vad"});
  // Everything but the store is fixed, so the two admissions below differ solely in which keys
  // they trust.
  const auto admit = [&home](const m::TrustedKeyStore& store) {
    return n::admit_bundle(home, "common", "vad", "silero-vad", m::ModelKind::SpeechRecognition,
                           store, true);
  };
  // A build that names its bundle keys carries the ring built over them.
  const auto named = m::bundle_trust_store_from_json(program.bundle_ring);
  // An empty ring is allowed and simply names no keys. A ring that has text must parse and hold
  // three keys.
  if (!program.bundle_ring.empty()) {
    ASSERT_TRUE(named) << program.bundle_ring;
    EXPECT_EQ(named->size(), 3U);
  }
  // When the ring gives no store, an empty one stands in for it, so the refusal is tested for a
  // build without keys too.
  const auto program_store = named ? *named : m::StaticTrustedKeyStore{};
  // The refusal is tested before the successful admission, while no receipt for this bundle exists
  // yet.
  EXPECT_EQ(failure_of(admit(program_store)), ModelFailure::Bundle);
  EXPECT_FALSE(fs::exists(temp.path() / "data/com.quorlan.kova2/model-admissions/silero-vad.json"));
  const auto admitted = admit(*m::bundle_trust_store_from_json(n::model_trust().bundle_ring));
  ASSERT_TRUE(admitted) << static_cast<int>(admitted.error().failure);
  // A successful result can still hold no bundle, as with the optional contour, so the value
  // inside is checked as well.
  EXPECT_TRUE(*admitted);
}

TEST(ModelHome, DefaultHomeAndOrigin) {
  {
    // A variable that is set but empty still counts: the home becomes the empty path and not the
    // folder in HOME.
    const ScopedEnv home("KOVA_MODEL_HOME", "");
    EXPECT_EQ(n::default_model_home(), fs::path(""));
  }
  {
    const ScopedEnv home("KOVA_MODEL_HOME", "/models/here");
    EXPECT_EQ(n::default_model_home(), fs::path("/models/here"));
  }
  const ScopedEnv origin("KOVA_MODEL_ORIGIN", "http://127.0.0.1:9///");
  // All three trailing slashes are removed, so paths can be appended with one slash of their own.
  EXPECT_EQ(n::resolve_origin(), "http://127.0.0.1:9");
  const ScopedEnv slashes("KOVA_MODEL_ORIGIN", "///");
  // Trimming "///" leaves nothing, and an empty origin gives way to the built-in default instead
  // of being used as it is.
  EXPECT_EQ(n::resolve_origin(), "https://models.kova.invalid");
}

}  // namespace models_test
