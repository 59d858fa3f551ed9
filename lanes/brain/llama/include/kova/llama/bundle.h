// The run configuration of an admitted brain bundle, and the rule that finds
// the model files in a bundle folder.
//
// A bundle folder holds the executable "llama-server", one model file and at
// most one projector file. A ".gguf" file is an entry whose name has a
// non-empty stem and whose text after the last dot is exactly "gguf"; one
// whose name starts with "mmproj" is a projector, every other one a model.
//
//   std::optional<BrainBundleConfig> config = BrainBundleConfig::load(folder);
//   auto model = TRY(config->model_path());        // or BrainError::Unavailable
//   auto projector = TRY(config->mmproj_path());   // none, one, or Unavailable
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "kova/core/brain.h"

namespace kova::llama {

using core::BrainError;

inline constexpr std::size_t kBrainConfigMaxBytes = 16384;

struct BrainBundleConfig {
  std::filesystem::path bundle_folder;
  // How long a start waits for the server to be ready.
  std::chrono::milliseconds start_deadline{90000};
  // The budget of one chat-completions exchange.
  std::chrono::milliseconds request_timeout{60000};
  std::uint32_t context_size = 0;      // "--ctx-size"
  std::uint16_t output_token_cap = 0;  // upper bound of every request's "max_tokens"
  std::uint16_t threads = 0;           // "--threads"
  std::uint16_t batch_size = 0;        // "--batch-size"
  bool vision = false;
  // Whether the projector file is passed; nothing turns it on yet.
  bool projector_switch = false;

  // The configuration of the admitted bundle in `folder`, from its
  // "brain.config.json" (at most kBrainConfigMaxBytes): an object with
  // exactly the keys "schemaVersion" (1), "contextTokens" (at least 2048),
  // "maxOutputTokens" (not 0), "threadsFull" (not 0), "batchSize" (at least
  // 32), "toolPlanning" (true), "vision" (optional boolean), "modelFamily",
  // "supportedLanguages" and "threadsCore" (type only), or the array of those
  // ten values. The folder must hold a regular "llama-server", exactly one
  // model file and at most one projector file. Every failure gives none.
  [[nodiscard]] static std::optional<BrainBundleConfig> load(const std::filesystem::path& folder);

  // The one model file of the folder; none or several: Unavailable.
  [[nodiscard]] std::expected<std::filesystem::path, BrainError> model_path() const;
  // No projector, the one projector file, or Unavailable for several.
  [[nodiscard]] std::expected<std::optional<std::filesystem::path>, BrainError> mmproj_path() const;

  friend bool operator==(const BrainBundleConfig&, const BrainBundleConfig&) = default;
};

// The ".gguf" files of a folder, sorted into model and projector files
// (listing order). Entries that cannot be read are skipped; a name that is
// not valid UTF-8 is a model file.
struct BundleFiles {
  std::vector<std::filesystem::path> models;
  std::vector<std::filesystem::path> projectors;
};

// None when the folder cannot be listed.
[[nodiscard]] std::optional<BundleFiles> scan_bundle_files(const std::filesystem::path& folder);
// The same over a listing already opened: a step of the listing that fails
// ends it there and what was read before still counts, so this gives none
// only in the folder form.
[[nodiscard]] std::optional<BundleFiles> scan_bundle_files(std::filesystem::directory_iterator it);

// Whether a file name is a ".gguf" name by the rule above.
[[nodiscard]] bool is_gguf_name(std::string_view name) noexcept;

// Whether `path` is a regular file (a link to one counts).
[[nodiscard]] bool regular_file_at(const std::filesystem::path& path) noexcept;

// The file "llama-server" of a bundle folder.
[[nodiscard]] std::filesystem::path server_executable(const std::filesystem::path& folder);

}  // namespace kova::llama
