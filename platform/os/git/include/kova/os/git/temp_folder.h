// A fresh folder named ".tmp" followed by six random characters, removed
// with everything in it when its owner drops it.
//
//   auto scratch = git::TempFolder::create(std::filesystem::temp_directory_path());
//   auto index = scratch->path() / "index";
#pragma once

#include <expected>
#include <filesystem>

#include "kova/os/file.h"

namespace kova::os::git {

class TempFolder {
 public:
  // A new folder (mode 0700) inside `parent`.
  [[nodiscard]] static std::expected<TempFolder, OsError> create(
      const std::filesystem::path& parent);

  TempFolder(TempFolder&& other) noexcept;
  TempFolder& operator=(TempFolder&&) = delete;
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  // Removes the folder; errors are ignored.
  ~TempFolder();

  [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

 private:
  explicit TempFolder(std::filesystem::path path) noexcept : path_(std::move(path)) {}
  std::filesystem::path path_;  // empty once moved from
};

}  // namespace kova::os::git
