// Cortex bundles for the model host's tests: a quality record that clears
// the gate at its bounds and a signed cortex folder with its trust file.
#pragma once

#include <memory>
#include <string>

#include "bundle_fixture.h"
#include "kova/models/cortex_admission.h"
#include "kova/testkit/temp_dir.h"

namespace cortex_fixture {

using namespace model_bundle_fixture;
namespace c = kova::models::cortex;
using kova::testkit::write_file;

inline std::string digest_of(std::string_view content) {
  return kova::base::hex_encode(kova::base::sha256(content));
}

inline const std::string kModel = "model weights";
inline const std::string kTokenizer = "{\"vocab\":[]}";
inline const std::string kEvaluation = "{\"episodes\":300}";

// Measured values sit on the last passing step, so a test needs to move one by a single unit to
// fail: -19,999 passes where -20,000 doesn't, and 536,870,912 bytes is exactly 512 MiB.
inline c::Quality passing() {
  c::Quality q;
  q.model_digest = digest_of(kModel);
  q.tokenizer_digest = digest_of(kTokenizer);
  q.evaluation_digest = digest_of(kEvaluation);
  q.calibration.model_digest = q.model_digest;
  q.calibration.thresholds_ppm = {500'000, 500'000, 500'000, 500'000, 500'000, 500'000};
  q.calibration.enabled = {true, false, false, false, false, false};
  q.trained_updates = 10;
  q.accepted = {300, 0, 0, 0, 0, 0};
  q.correct = {300, 0, 0, 0, 0, 0};
  q.critical = {0, 0, 0, 0, 0, 0};
  q.coverage_ppm = {250'000, 0, 0, 0, 0, 0};
  q.paired_episodes = 300;
  q.family_counts = {50, 50, 50, 50, 50, 50};
  q.completion_delta_ppm = 0;
  q.completion_ci_low_ppm = -19'999;
  q.correction_reduction_ppm = 200'000;
  q.p95_reduction_ppm = 0;
  q.retrieval_recall_ppm = 950'000;
  q.peak_rss_bytes = 536'870'912;
  q.small_p95_ms = 300;
  q.full_p95_ms = 1'000;
  q.parity_passed = q.independent_review = q.memory_ablation_passed = true;
  q.relation_ablation_passed = true;
  q.voice_underruns = 0;
  q.voice_run_seconds = 600;
  return q;
}

struct CortexFolder {
  // Must stay the first member: the two paths below are initialized from it, in order of
  // declaration.
  kova::testkit::TempDir temp;
  fs::path folder = temp.path() / "cortex";
  fs::path trust = temp.path() / "model-bundle-trust.json";
  Spec spec;

  explicit CortexFolder(const c::Quality& quality = passing(),
                        std::string lineage = "{\"local_consent\":[],\"public_corpus_sha256\":[\"" +
                                              digest_of("corpus") + "\"]}",
                        std::string model_path = "model.mpk") {
    spec.bundle_id = "kova-cortex";
    spec.kind = m::ModelKind::Cortex;
    // The order matters to tests that replace a file by index: quality.json is entry 3.
    spec.files = {{model_path, kModel},
                  {"tokenizer.json", kTokenizer},
                  {"evaluation.json", kEvaluation},
                  {"quality.json", kova::json::to_json(quality)},
                  {"lineage.json", std::move(lineage)}};
    write_bundle(folder, spec);
    // Comes after the spec is filled in, since signer and grant are taken from it. The file lies
    // beside the bundle folder, not inside it.
    write_file(trust, ring_text({{spec.signer, 1, false, {grant(spec)}}}));
  }
};

}  // namespace cortex_fixture
