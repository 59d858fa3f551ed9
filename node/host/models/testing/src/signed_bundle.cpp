/*
 * Builds small model bundles from a spec, signs them with the first test key and writes them to
 * disk. write_signed_bundle puts down the spec's files, then the manifest that
 * signed_manifest_text makes from the same spec, so listed digests and contents agree. A static
 * initialiser puts the matching trust in force.
 */
#include "kova/node_models/testing/signed_bundle.h"

#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/crypto/ed25519.h"
#include "kova/models/model_test_keys.h"
#include "kova/node_models/trust.h"
#include "kova/testkit/files.h"

namespace kova::node_models::testing {

namespace fs = std::filesystem;
namespace m = kova::models;

namespace {
// A test executable that signs with the test keys trusts them.
[[maybe_unused]] const bool kTestKeysTrusted = [] {
  put_model_trust_in_force({m::test_keys::kBundleTrustRing, m::test_keys::kReleaseTrustFile});
  return true;
}();
}  // namespace

std::string signed_manifest_text(const BundleSpec& spec) {
  std::vector<m::BundleFile> files;
  for (const BundleFileSpec& file : spec.files) {
    files.push_back(
        {file.path, file.content.size(), kova::base::sha256(file.content), file.role});
  }
  const auto build = [&](const m::SignatureBytes& signature) {
    return *m::LocalBundleManifest::try_new(
        1, spec.id, spec.kind, spec.version, spec.platform, spec.architecture,
        m::ReleaseChannel::Stable, 1, files,
        *kova::base::hex_decode_fixed<16>(m::test_keys::kBundleKeyIdHex1), signature,
        {1, m::RuntimeAbi::KovaLocalV1, {0, 1, 0}, {0, 1, 0}});
  };
  const auto key = kova::crypto::Ed25519SigningKey::from_seed(
      *kova::base::hex_decode_fixed<32>(m::test_keys::kBundleKeySeedHex1));
  // The payload is taken from a build with a default signature, then the same fields are built
  // again with the real one, so the payload must not depend on the signature.
  return *build(key.sign(build({}).signing_payload())).to_json();
}

void write_signed_bundle(const fs::path& folder, const BundleSpec& spec) {
  for (const BundleFileSpec& file : spec.files) {
    fs::create_directories((folder / file.path).parent_path());
    kova::testkit::write_file(folder / file.path, file.content);
  }
  // A spec without files skips the loop, so the folder is made here.
  fs::create_directories(folder);
  kova::testkit::write_file(folder / m::kManifestFileName, signed_manifest_text(spec));
}

}  // namespace kova::node_models::testing
