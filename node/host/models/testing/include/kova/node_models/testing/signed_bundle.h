// Model bundle folders signed by the first key of the build tree's test
// bundle ring, as the node admits them. Linking them puts the test keys'
// trust in force for the test executable (node_models::model_trust), before
// main.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "kova/models/manifest.h"

namespace kova::node_models::testing {

struct BundleFileSpec {
  std::string path;
  std::string content;
  models::BundleFileRole role = models::BundleFileRole::Auxiliary;
};

struct BundleSpec {
  std::string id;
  models::ModelKind kind = models::ModelKind::SpeechRecognition;
  models::ModelPlatform platform = models::ModelPlatform::Any;
  models::ModelArchitecture architecture = models::ModelArchitecture::Any;
  models::ModelVersion version{1, 4, 0};
  std::vector<BundleFileSpec> files{{"model.onnx", "weights"}};
};

// The manifest text of `spec`, its digests listed and signed.
[[nodiscard]] std::string signed_manifest_text(const BundleSpec& spec);

// Writes the files of `spec` and its signed manifest into `folder`.
void write_signed_bundle(const std::filesystem::path& folder, const BundleSpec& spec);

}  // namespace kova::node_models::testing
