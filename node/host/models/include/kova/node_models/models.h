// The node's model glue: where model bundles live (the model home), how a
// contour admits its bundles (reopening them from admission receipts when
// they are unchanged), and installing a model kind from the model origin
// (signed release, version floor, resumable download into a staging folder,
// admission of the staged bundle, swap into place).
//
//   auto listen = node_models::admit_listen_contour_bundles(node_models::default_model_home());
//   auto installed = node_models::install_model("vad", home, [](std::uint64_t, std::uint64_t) {});
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/models/bundle.h"
#include "kova/models/floors.h"
#include "kova/models/release.h"

namespace kova::node_models {

using models::BundleError;
using models::VerifiedModelBundle;

enum class ModelFailure : std::uint8_t {
  Bundle,              // the model host refused the bundle: `bundle` says why
  TrustRingInvalid,    // the built-in bundle trust ring was refused
  BundleMissing,       // a required bundle folder is absent
  BundleIdInvalid,     // a bundle id outside a-z, 0-9, "-", "." and "_"
  FinalAsrIncomplete,  // a "kova-asr-ru" bundle without its final recogniser
  DeliveryFailed,      // the transfer failed
  InvalidRelease,      // a ring, release, identifier, version or digest that cannot be used
  DigestMismatch,
  SizeMismatch,
  BadFilePath,
  FileSystem,
  ReleaseRejected,  // the release verification refused the document
  UnknownModelKind,
  UnexpectedFile,
  FloorRejected,     // `floor` says why
  UnsignedDelivery,  // a staged folder without a signed manifest
};

struct ModelError {
  ModelFailure failure = ModelFailure::FileSystem;
  BundleError bundle = BundleError::Io;
  models::VersionFloorError floor = models::VersionFloorError::Storage;
  friend bool operator==(const ModelError&, const ModelError&) = default;
};
[[nodiscard]] ModelError failure(ModelFailure kind);
[[nodiscard]] ModelError bundle_failure(BundleError error);

// KOVA_MODEL_HOME when present (even empty), else ~/.local-models-kova2.
[[nodiscard]] std::filesystem::path default_model_home();
// The folder of resources shipped with a program: "Contents/Resources" for
// an executable in an application bundle's "Contents/MacOS", otherwise the
// executable's own folder; none for a bare name without a folder, or for a
// "MacOS" folder that has no parent.
[[nodiscard]] std::optional<std::filesystem::path> resource_root_of(
    const std::filesystem::path& executable);
// The model home: KOVA_MODEL_HOME when present; else "models" or then
// "resources/models" inside the program's resource folder (the one given,
// or without one that of the running program, resource_root_of
// /proc/self/exe) when it holds all six bundle folders from wake-word to
// persona-encoder; else default_model_home().
[[nodiscard]] std::filesystem::path resolve_model_home(
    const std::optional<std::filesystem::path>& resource_root);
// The cortex bundle folder, bundles/macos/cortex: under KOVA_MODEL_HOME when
// present, else in the first of the resource folder's candidates that has
// it, else under default_model_home().
[[nodiscard]] std::filesystem::path cortex_bundle(
    const std::optional<std::filesystem::path>& resource_root);
// The per-user receipts: $XDG_DATA_HOME (or ~/.local/share) /
// com.quorlan.kova2 / model-admissions, never KOVA_DESKTOP_DATA_DIR.
[[nodiscard]] std::filesystem::path admissions_root();

// Admits <home>/bundles/<platform>/<kind folder>: reopened from the first
// readable receipt (per-user, then the model home's "admissions"), else
// verified afresh and its receipt written to both places (the model home's
// only when a probe file can be written there). An optional bundle whose
// folder is absent is none.
[[nodiscard]] std::expected<std::optional<VerifiedModelBundle>, ModelError> admit_bundle(
    const std::filesystem::path& home, std::string_view platform_folder,
    std::string_view kind_folder, std::string_view bundle_id, models::ModelKind kind,
    const models::TrustedKeyStore& store, bool required);

struct ListenContourBundles {
  VerifiedModelBundle wake_word;
  VerifiedModelBundle streaming;
  std::optional<VerifiedModelBundle> vad;
};
struct OptionalContourBundles {
  std::optional<VerifiedModelBundle> speech;
  std::optional<VerifiedModelBundle> brain;
};

[[nodiscard]] std::expected<ListenContourBundles, ModelError> admit_listen_contour_bundles(
    const std::filesystem::path& home);
[[nodiscard]] std::expected<OptionalContourBundles, ModelError> admit_optional_contour_bundles(
    const std::filesystem::path& home);
// The speech synthesis bundle alone, as the telephone admits it: a brain
// bundle that does not verify leaves it standing.
[[nodiscard]] std::expected<std::optional<VerifiedModelBundle>, ModelError> admit_speech_bundle(
    const std::filesystem::path& home);
[[nodiscard]] std::expected<std::optional<VerifiedModelBundle>, ModelError>
admit_persona_encoder_bundle(const std::filesystem::path& home);

// An installable model kind.
struct ModelSpec {
  std::string_view kind;  // also the component and the staging name
  std::string_view platform_folder;
  models::ModelKind model_kind;
};
[[nodiscard]] std::optional<ModelSpec> spec_for(std::string_view kind);
// KOVA_MODEL_ORIGIN without trailing "/", when that leaves something; else
// the built-in origin.
[[nodiscard]] std::string resolve_origin();
[[nodiscard]] std::filesystem::path destination_dir(const std::filesystem::path& home,
                                                    const ModelSpec& spec);
[[nodiscard]] std::filesystem::path staging_root(const std::filesystem::path& home,
                                                 const ModelSpec& spec);
// "installed.json" in the staging folder: the release last installed.
[[nodiscard]] std::filesystem::path state_path(const std::filesystem::path& home,
                                               const ModelSpec& spec);
// Whether `kind`'s destination folder is in `home`: a folder itself, not a
// link to one.
[[nodiscard]] bool installed(std::string_view kind, const std::filesystem::path& home);

// Moves a staged bundle onto `destination` (an older one waits aside in
// ".replacing") and checks every release file there; when the check fails
// the old bundle is put back.
[[nodiscard]] std::expected<void, ModelError> swap_into_place(
    const std::filesystem::path& staged, const std::filesystem::path& destination,
    const models::ReleaseManifest& release);

// What the model origin offers for one kind: the release, or a delivery
// code (27 + delivery error, 28/29/34/35/36 for the release check's
// refusals, 29 for a refused built-in trust file, 37 for an unknown kind).
struct ModelRelease {
  std::string component;
  std::string bundle_id;
  std::string bundle_version;
  std::uint64_t total_bytes = 0;
};
using ReleaseCheck = std::expected<ModelRelease, std::uint8_t>;
[[nodiscard]] std::vector<ReleaseCheck> check_model_release(std::string_view origin,
                                                            const std::vector<std::string>& kinds);

struct ModelReleaseStatus {
  std::string kind;
  bool release_found = false;
  std::uint64_t total_bytes = 0;
  bool installed = false;
};
// One row per kind, paired in order with the checks; `home` is where
// installed kinds are looked for (`installed`).
[[nodiscard]] std::vector<ModelReleaseStatus> release_status_rows(
    const std::vector<ReleaseCheck>& checks, const std::vector<std::string>& kinds,
    const std::filesystem::path& home);

// Received and total bytes.
using InstallProgress = std::function<void(std::uint64_t, std::uint64_t)>;

// Installs the current release of `kind` into `home`; gives the destination
// folder. A release already installed (its "installed.json" names the
// locator's digest) is only admitted again and its floor recorded.
[[nodiscard]] std::expected<std::filesystem::path, ModelError> install_model(
    std::string_view kind, const std::filesystem::path& home, const InstallProgress& progress);

}  // namespace kova::node_models
