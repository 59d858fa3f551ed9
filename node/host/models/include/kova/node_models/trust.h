// The keys the node trusts for model bundles (the bundle trust ring) and for
// model releases (the release trust file), as JSON texts; an empty text
// trusts no key.
//
//   const auto trust = node_models::model_trust();
//
// A program trusts the maker's keys given as build settings: the three
// bundle keys KOVA_MODEL_BUNDLE_KEY_ID_<n> and KOVA_MODEL_BUNDLE_KEY_<n>, in
// the built-in ring, and for releases the update's trust file of
// KOVA_RELEASE_KEY_ID and KOVA_RELEASE_KEY (empty by default). Test
// executables that link kova_node_models_testing trust the build tree's test
// keys in their place, and only they.
#pragma once

#include <string_view>

namespace kova::node_models {

struct ModelTrust {
  std::string_view bundle_ring;
  std::string_view release_file;
};

// The trust of the build settings, whatever is in force.
[[nodiscard]] ModelTrust program_model_trust() noexcept;
// The trust the node admits bundles and verifies releases with.
[[nodiscard]] ModelTrust model_trust() noexcept;

namespace testing {
// Puts `trust` in force for the rest of the process, before any thread
// reads it; the texts must outlive the process. For test executables only
// (kova_node_models_testing calls it with the build tree's test keys).
void put_model_trust_in_force(ModelTrust trust) noexcept;
}  // namespace testing

}  // namespace kova::node_models
