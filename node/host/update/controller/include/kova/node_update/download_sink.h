// The chunk sink of the update package download: every chunk goes into the
// running SHA-256, the byte count and the ".partial" file, and a progress
// record follows each time the count of whole mebibytes changes.
//
//   UpdateDownload download(std::move(partial_fd), manifest.bytes, on_progress);
//   for (chunk : body) download_chunk_sink(download, chunk);
//   if (download.failed() || download.received() != manifest.bytes) fail();
//   Sha256Digest digest = std::move(download).finish_digest();
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "kova/base/sha.h"
#include "kova/os/file.h"

namespace kova::node_host {

// The update state "downloading": bytes received so far of the expected total.
struct DownloadProgress {
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  friend bool operator==(const DownloadProgress&, const DownloadProgress&) = default;
};

class UpdateDownload {
 public:
  UpdateDownload(os::UniqueFd partial_file, std::uint64_t expected_total,
                 std::function<void(const DownloadProgress&)> on_progress)
      : file_(std::move(partial_file)),
        total_(expected_total),
        on_progress_(std::move(on_progress)) {}

  [[nodiscard]] std::uint64_t received() const noexcept { return received_; }
  // True once a chunk could not be written whole.
  [[nodiscard]] bool failed() const noexcept { return failed_; }
  // The digest of every byte fed so far.
  [[nodiscard]] base::Sha256Digest finish_digest() && noexcept {
    return std::move(digest_).finish();
  }

 private:
  friend void download_chunk_sink(UpdateDownload& download, std::span<const std::uint8_t> chunk);

  os::UniqueFd file_;
  std::uint64_t total_;
  std::function<void(const DownloadProgress&)> on_progress_;
  base::Sha256 digest_;
  std::uint64_t received_ = 0;  // saturates at the largest value
  std::uint64_t mebibytes_ = 0;
  bool failed_ = false;
};

// Takes one chunk of the download (see above). Never reports an error: a
// failed write sets the download's failed flag.
void download_chunk_sink(UpdateDownload& download, std::span<const std::uint8_t> chunk);

// Removes both files (the ".partial" file and the package of a failed
// download); every failure, a missing file included, is ignored.
void remove_two_files(const std::filesystem::path& first,
                      const std::filesystem::path& second) noexcept;

}  // namespace kova::node_host
