/*
 * Finds the model, the optional projector and the server executable in a bundle folder. The folder
 * is listed anew on each path request and nothing is cached, so a file added or removed later
 * changes the outcome.
 */
#include "kova/llama/bundle.h"

#include <system_error>
#include <utility>

#include "kova/base/utf8.h"

namespace kova::llama {

bool is_gguf_name(std::string_view name) noexcept {
  // The match is case-sensitive, and a leading dot starts no extension: "a.b.gguf" passes, ".gguf"
  // and "a.GGUF" do not.
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "gguf";
}

bool regular_file_at(const std::filesystem::path& path) noexcept {
  std::error_code error;
  // The error-code overload keeps a missing or unreadable path from throwing out of this noexcept
  // function; it counts as no regular file.
  return std::filesystem::is_regular_file(path, error);
}

std::filesystem::path server_executable(const std::filesystem::path& folder) {
  return folder / "llama-server";
}

std::optional<BundleFiles> scan_bundle_files(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return std::nullopt;
  return scan_bundle_files(std::move(it));
}

std::optional<BundleFiles> scan_bundle_files(std::filesystem::directory_iterator it) {
  std::error_code error;
  BundleFiles files;
  // A failed step ends the listing there; what was read so far still counts.
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!is_gguf_name(name)) continue;
    // A name that is not valid UTF-8 counts as a model, even when it begins with "mmproj".
    const bool projector = base::utf8::is_valid(name) && name.starts_with("mmproj");
    (projector ? files.projectors : files.models).push_back(it->path());
  }
  return files;
}

std::expected<std::filesystem::path, BrainError> BrainBundleConfig::model_path() const {
  const std::optional<BundleFiles> files = scan_bundle_files(bundle_folder);
  if (!files || files->models.size() != 1) return std::unexpected(BrainError::Unavailable);
  return files->models.front();
}

std::expected<std::optional<std::filesystem::path>, BrainError> BrainBundleConfig::mmproj_path()
    const {
  const std::optional<BundleFiles> files = scan_bundle_files(bundle_folder);
  if (!files || files->projectors.size() > 1) return std::unexpected(BrainError::Unavailable);
  // Having no projector is a success with an empty value; only several of them, or an unreadable
  // folder, are an error.
  if (files->projectors.empty()) return std::optional<std::filesystem::path>();
  return files->projectors.front();
}

}  // namespace kova::llama
