// Version floors: for each model identity the highest version admitted and
// the digest admitted under it, so that model content is never rolled back
// and never changes under one version. One small JSON file, read whole at
// every call; a damaged file is never overwritten.
//
//   models::FileVersionFloorStore floors(models::version_floor_file(model_home));
//   if (auto ok = floors.check_verified(key, {}, version, digest); !ok) refuse(ok.error());
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>

#include "kova/models/forms.h"
#include "kova/models/manifest.h"

namespace kova::models {

// The values are mapped by position into the callers' failures.
enum class VersionFloorError : std::uint8_t { Rollback, DigestConflict, Storage, Corrupt };

inline constexpr std::uint64_t kFloorsByteLimit = 262'144;
inline constexpr std::size_t kFloorLimit = 1024;

// <root>/admissions/.version-floors.json
[[nodiscard]] std::filesystem::path version_floor_file(const std::filesystem::path& root);

class VersionFloorStore {
 public:
  virtual ~VersionFloorStore() = default;
  // Admits `version` with `digest` for `key`: not below `minimum` nor the
  // stored floor (Rollback), the same digest under the stored version
  // (DigestConflict); a higher version is recorded.
  [[nodiscard]] virtual std::expected<void, VersionFloorError> accept_verified(
      const ModelFloorKey& key, ModelVersion minimum, ModelVersion version,
      const Digest& digest) = 0;
};

class FileVersionFloorStore final : public VersionFloorStore {
 public:
  explicit FileVersionFloorStore(std::filesystem::path path) : path_(std::move(path)) {}

  // accept_verified's checks, without writing.
  [[nodiscard]] std::expected<void, VersionFloorError> check_verified(const ModelFloorKey& key,
                                                                      ModelVersion minimum,
                                                                      ModelVersion version,
                                                                      const Digest& digest) const;
  [[nodiscard]] std::expected<void, VersionFloorError> accept_verified(
      const ModelFloorKey& key, ModelVersion minimum, ModelVersion version,
      const Digest& digest) override;

  [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace kova::models
