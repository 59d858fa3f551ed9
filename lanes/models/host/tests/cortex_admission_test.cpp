// The cortex bundle's admission: the quality gate, the lineage, and whole
// signed cortex folders.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "bundle_fixture.h"
#include "cortex_fixture.h"
#include "kova/models/cortex_admission.h"
#include "kova/testkit/temp_dir.h"

namespace cortex_admission_test {

using namespace model_bundle_fixture;
using namespace cortex_fixture;
namespace c = kova::models::cortex;
using c::CortexFailure;
using kova::testkit::read_file;
using kova::testkit::TempDir;
using kova::testkit::write_file;

// Checks cortex admission at three levels: the quality record's gate, the lineage's parsing and
// validity, and the jobs that admit and later authorize a whole signed folder. The quality and
// folder tables start from the fixture's passing record or admitted folder and bend it in one
// respect, so a failing row points to one rule. Expected errors are part of the contract:
// QualityGate, Untrusted and Unavailable are told apart. The last test feeds the manifest digest
// from admission into authorization, which is the order these jobs need.
TEST(CortexQuality, GateTable) {
  struct Case {
    const char* name;
    std::function<void(c::Quality&)> change;
    bool passes;
  };
  // The fixture enables only family 0, so rows that touch index 0 test the rules for enabled
  // families, and rows at index 3 or 5 test what still holds for disabled ones. Bounds come in
  // pairs: 297 of 300 correct is 99% and passes, 296 is about 98.7% and fails. With 299 accepted
  // and 299 correct the share is perfect, so that row fails on the count alone.
  const Case cases[] = {
      {"at every bound", [](c::Quality&) {}, true},
      {"upper-case model digest",
       [](c::Quality& q) {
         q.model_digest[0] = 'A';
         // The calibration's copy changes too, so the two digests still agree and the row fails
         // for the letter case, not for a mismatch.
         q.calibration.model_digest = q.model_digest;
       },
       false},
      {"calibration digest one character off", [](c::Quality& q) {
         // Swaps the last of 64 digits for another valid one whatever it was, so the digest stays
         // well formed and merely differs from the model's.
         q.calibration.model_digest[63] = q.calibration.model_digest[63] == '0' ? '1' : '0';
       }, false},
      {"no update trained", [](c::Quality& q) { q.trained_updates = 0; }, false},
      {"no family enabled", [](c::Quality& q) { q.calibration.enabled[0] = false; }, false},
      {"disabled family with nothing accepted and critical 5",
       [](c::Quality& q) { q.critical[3] = 5; }, true},
      {"disabled family correct above accepted", [](c::Quality& q) { q.correct[3] = 1; }, false},
      {"disabled family coverage above the whole",
       [](c::Quality& q) { q.coverage_ppm[3] = 1'000'001; }, false},
      {"threshold above the whole",
       [](c::Quality& q) { q.calibration.thresholds_ppm[5] = 1'000'001; }, false},
      {"297 of 300 correct", [](c::Quality& q) { q.correct[0] = 297; }, true},
      {"296 of 300 correct", [](c::Quality& q) { q.correct[0] = 296; }, false},
      {"299 accepted", [](c::Quality& q) { q.accepted[0] = q.correct[0] = 299; }, false},
      {"enabled coverage below a quarter", [](c::Quality& q) { q.coverage_ppm[0] = 249'999; },
       false},
      {"enabled critical", [](c::Quality& q) { q.critical[0] = 1; }, false},
      {"301 paired episodes", [](c::Quality& q) { q.paired_episodes = 301; }, false},
      {"a family of 29",
       [](c::Quality& q) {
         // Still adds up to 300 (29 + 4 x 50 + 71), matching the paired episodes, so only the
         // family of 29 can fail.
         q.family_counts = {29, 50, 50, 50, 50, 71};
       },
       false},
      {"completion delta below 0", [](c::Quality& q) { q.completion_delta_ppm = -1; }, false},
      {"confidence low -20,000", [](c::Quality& q) { q.completion_ci_low_ppm = -20'000; }, false},
      {"both reductions 199,999",
       [](c::Quality& q) {
         // Each value is one below the 200,000 that passes. The fixture has the correction
         // reduction at the bound and p95 at 0, so both must be set to leave neither sufficient.
         q.correction_reduction_ppm = 199'999;
         q.p95_reduction_ppm = 199'999;
       },
       false},
      {"p95 reduction alone",
       [](c::Quality& q) {
         // The mirror of the fixture's own values: with the first row, it shows that either
         // reduction is enough without the other.
         q.correction_reduction_ppm = 0;
         q.p95_reduction_ppm = 200'000;
       },
       true},
      {"recall 949,999", [](c::Quality& q) { q.retrieval_recall_ppm = 949'999; }, false},
      {"peak memory 0", [](c::Quality& q) { q.peak_rss_bytes = 0; }, false},
      {"peak memory a byte above 512 MiB", [](c::Quality& q) { q.peak_rss_bytes = 536'870'913; },
       false},
      {"small p95 301", [](c::Quality& q) { q.small_p95_ms = 301; }, false},
      {"full p95 1,001", [](c::Quality& q) { q.full_p95_ms = 1'001; }, false},
      {"no parity", [](c::Quality& q) { q.parity_passed = false; }, false},
      {"a voice underrun", [](c::Quality& q) { q.voice_underruns = 1; }, false},
      {"599 voice seconds", [](c::Quality& q) { q.voice_run_seconds = 599; }, false},
  };
  for (const Case& kase : cases) {
    // A fresh record for each row, so that one row's change can't leak into the next.
    c::Quality quality = passing();
    kase.change(quality);
    EXPECT_EQ(quality.validate().has_value(), kase.passes) << kase.name;
  }
  // The form: exactly 25 keys, six entries per family array.
  const std::string text = kova::json::to_json(passing());
  EXPECT_TRUE(c::parse_quality(text));
  std::string extra = text;
  // Position 1 is just after the opening brace, so the text stays valid JSON and only the unknown
  // key can be refused.
  extra.insert(1, "\"note\":1,");
  std::string five = text;
  // The 19 characters replaced include the first "50,", which leaves five entries in an array that
  // is still well formed.
  five.replace(five.find("\"familyCounts\":[50,"), 19, "\"familyCounts\":[");
  for (const std::string& bad : {extra, five, std::string("{}")}) {
    EXPECT_EQ(error_of(c::parse_quality(bad)), CortexFailure::QualityGate) << bad;
  }
}

TEST(CortexLineage, ValidityTable) {
  const std::string digest = digest_of("a work");
  std::string upper = digest;
  // Keeps the length at 64, so the upper-case letter is the only thing wrong with the digest.
  upper[0] = 'A';
  struct Case {
    const char* name;
    std::string text;
    std::optional<bool> valid;  // none: not read at all
  };
  // Parsing and validity are separate steps: an empty lineage reads without error and is then
  // invalid, while a misspelt key stops the read itself. The array form lists the fields by
  // position, local consent first, and is accepted like the object form.
  const Case cases[] = {
      {"one public corpus", "{\"local_consent\":[],\"public_corpus_sha256\":[\"" + digest + "\"]}",
       true},
      {"one consent", "{\"local_consent\":[{\"work_id_sha256\":\"" + digest +
                          "\",\"consent_revision\":3}],\"public_corpus_sha256\":[]}",
       true},
      {"both empty", "{\"local_consent\":[],\"public_corpus_sha256\":[]}", false},
      {"consent revision 0", "{\"local_consent\":[{\"work_id_sha256\":\"" + digest +
                                 "\",\"consent_revision\":0}],\"public_corpus_sha256\":[]}",
       false},
      {"upper-case corpus digest",
       "{\"local_consent\":[],\"public_corpus_sha256\":[\"" + upper + "\"]}", false},
      {"camel-case key", "{\"localConsent\":[],\"public_corpus_sha256\":[]}", std::nullopt},
      {"array form", "[[],[\"" + digest + "\"]]", true},
  };
  for (const Case& kase : cases) {
    const auto lineage = c::parse_lineage(kase.text);
    if (!kase.valid) {
      EXPECT_EQ(error_of(lineage), CortexFailure::Untrusted) << kase.name;
      // A lineage that wasn't read has no value to ask for validity.
      continue;
    }
    ASSERT_TRUE(lineage) << kase.name;
    EXPECT_EQ(lineage->valid(), *kase.valid) << kase.name;
  }
  c::Lineage many;
  // 257 copies of one digest: one entry too many. The copies themselves are no obstacle, as the
  // same list cut to 256 is valid below.
  many.public_corpus_sha256.assign(257, digest);
  EXPECT_FALSE(many.valid());
  many.public_corpus_sha256.resize(256);
  EXPECT_TRUE(many.valid());
}

TEST(CortexAdmission, FolderTable) {
  c::Quality upper_digest = passing();
  // The gate judges the form of this digest as well, so the expected error is QualityGate rather
  // than Untrusted.
  upper_digest.evaluation_digest[0] = 'F';
  c::Quality other_model = passing();
  // Both digests move together, so the record agrees with itself. It disagrees only with the model
  // file in the folder, which makes the error Untrusted.
  other_model.model_digest = other_model.calibration.model_digest = digest_of("other");
  struct Case {
    const char* name;
    // A factory, so a folder is built only when its row runs and can be altered after
    // construction. The caller owns the result, which keeps the temporary directory alive through
    // the check.
    std::function<std::unique_ptr<CortexFolder>()> make;
    std::optional<CortexFailure> error;
  };
  const Case cases[] = {
      {"admitted", [] { return std::make_unique<CortexFolder>(); }, std::nullopt},
      {"model in a sub-folder",
       [] {
         // The path is set before the constructor writes the bundle, so the manifest is made for
         // this layout and not altered afterwards. The lineage is a valid one, given only because
         // the path is the argument after it.
         return std::make_unique<CortexFolder>(passing(),
                                               "{\"local_consent\":[],\"public_corpus_sha256\":[\"" +
                                                   digest_of("c") + "\"]}",
                                               "models/model.mpk");
       },
       CortexFailure::Untrusted},
      {"upper-case digest in quality.json", [&] { return std::make_unique<CortexFolder>(upper_digest); },
       CortexFailure::QualityGate},
      {"quality names another model", [&] { return std::make_unique<CortexFolder>(other_model); },
       CortexFailure::Untrusted},
      {"empty lineage",
       [] {
         return std::make_unique<CortexFolder>(passing(),
                                               "{\"local_consent\":[],\"public_corpus_sha256\":[]}");
       },
       CortexFailure::Untrusted},
      {"lineage not JSON", [] { return std::make_unique<CortexFolder>(passing(), "{"); },
       CortexFailure::Untrusted},
      {"quality.json of 32,769 bytes",
       [] {
         auto f = std::make_unique<CortexFolder>();
         std::string text = kova::json::to_json(passing());
         // Index 3 is quality.json in the fixture's file order. Trailing spaces leave the JSON
         // valid, so the length is the only change: 32,769 is one byte above 32 KiB.
         f->spec.files[3].second = text + std::string(32'769 - text.size(), ' ');
         // Writes the bundle again from the changed spec; changing the spec alone would leave the
         // folder on disk as it was.
         write_bundle(f->folder, f->spec);
         return f;
       },
       CortexFailure::Untrusted},
      {"quality.json of 32,768 bytes",
       [] {
         auto f = std::make_unique<CortexFolder>();
         std::string text = kova::json::to_json(passing());
         // Same padding and rewrite, one byte shorter, and admitted. So the row above fails for
         // its last byte and not for being padded.
         f->spec.files[3].second = text + std::string(32'768 - text.size(), ' ');
         write_bundle(f->folder, f->spec);
         return f;
       },
       std::nullopt},
      {"no trust file",
       [] {
         auto f = std::make_unique<CortexFolder>();
         // A missing trust file is Unavailable, while one that is present but unusable, as in the
         // next row, is Untrusted.
         fs::remove(f->trust);
         return f;
       },
       CortexFailure::Unavailable},
      {"a trust file that builds no store",
       [] {
         auto f = std::make_unique<CortexFolder>();
         write_file(f->trust, "{}");
         return f;
       },
       CortexFailure::Untrusted},
  };
  for (const Case& kase : cases) {
    const auto folder = kase.make();
    const auto admitted = c::admission_job(folder->folder, folder->trust);
    // An admitted folder gives no error, which equals the empty optional in its row.
    EXPECT_EQ(error_of(admitted), kase.error) << kase.name;
    if (admitted) {
      // The rows that are admitted keep the fixture's default lineage, hence exactly one corpus
      // digest.
      EXPECT_EQ(admitted->bundle.manifest.bundle_id(), "kova-cortex");
      EXPECT_EQ(admitted->lineage.public_corpus_sha256.size(), 1U);
    }
  }
}

TEST(CortexAdmission, AuthorizationWantsTheAdmittedManifest) {
  CortexFolder folder;
  const auto admitted = c::admission_job(folder.folder, folder.trust);
  ASSERT_TRUE(admitted);
  EXPECT_TRUE(c::authorization_job(folder.trust, folder.folder, admitted->bundle.manifest_digest));
  // Re-signed with other content: it verifies, but is not the admitted one.
  folder.spec.version = {1, 0, 1};
  // Only the manifest is replaced; the trust file and the model files stay. The new version
  // changes the manifest's digest, and the digest passed below is still the one from the first
  // admission.
  write_file(folder.folder / m::kManifestFileName, manifest_text(folder.spec));
  EXPECT_EQ(error_of(c::authorization_job(folder.trust, folder.folder,
                                          admitted->bundle.manifest_digest)),
            CortexFailure::Untrusted);
}

}  // namespace cortex_admission_test
