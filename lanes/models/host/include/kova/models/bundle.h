// Bundle folder verification: the manifest verifies, the folder holds only
// the manifest, folders and the listed files, nothing inside is a link, and
// every listed file has its listed size and SHA-256. Only a verified bundle
// hands out file paths.
//
//   auto bundle = models::verify_bundle_directory(folder, expectation, store);
//   if (!bundle) return bundle.error();
//   auto model = bundle->file_for_role(BundleFileRole::BrainModel);
#pragma once

#include <expected>
#include <filesystem>

#include "kova/models/manifest.h"
#include "kova/models/trust.h"

namespace kova::models {

struct VerifiedModelBundle {
  std::filesystem::path root;  // canonical: no links, no relative parts
  LocalBundleManifest manifest;
  Digest manifest_digest{};

  // The one file of `role` (RoleMissing, RoleAmbiguous).
  [[nodiscard]] std::expected<std::filesystem::path, BundleError> file_for_role(
      BundleFileRole role) const;
};

[[nodiscard]] std::expected<VerifiedModelBundle, BundleError> verify_bundle_directory(
    const std::filesystem::path& folder, const BundleExpectation& expectation,
    const TrustedKeyStore& store);

[[nodiscard]] std::expected<VerifiedModelBundle, BundleError> verify_bundle_with_manifest(
    LocalBundleManifest manifest, const std::filesystem::path& folder,
    const BundleExpectation& expectation, const TrustedKeyStore& store);

// The steps that reopening admitted bundles shares.
[[nodiscard]] std::expected<std::filesystem::path, BundleError> canonical_bundle_root(
    const std::filesystem::path& folder);
[[nodiscard]] std::expected<void, BundleError> check_bundle_listing(
    const std::filesystem::path& root, const LocalBundleManifest& manifest);
[[nodiscard]] std::expected<void, BundleError> verify_bundle_file(
    const std::filesystem::path& root, const BundleFile& file);

}  // namespace kova::models
