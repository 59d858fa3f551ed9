/*
 * Writes each downloaded chunk to its file while keeping the running digest, byte count and
 * progress, and deletes an update's files when a step gives up.
 */
#include "kova/node_update/download_sink.h"

#include <unistd.h>

#include <cerrno>

namespace kova::node_host {

void download_chunk_sink(UpdateDownload& download, std::span<const std::uint8_t> chunk) {
  download.digest_.update(chunk);
  std::uint64_t received = 0;
  // A sum that would wrap stays at UINT64_MAX, so an overlong body cannot come round to the
  // announced size.
  if (__builtin_add_overflow(download.received_, chunk.size(), &received)) received = UINT64_MAX;
  download.received_ = received;
  std::size_t written = 0;
  while (written < chunk.size()) {
    const ssize_t n = ::write(download.file_.get(), chunk.data() + written, chunk.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure too, otherwise the loop could spin without progress.
    if (n <= 0) {
      download.failed_ = true;
      return;
    }
    written += static_cast<std::size_t>(n);
  }
  const std::uint64_t mebibytes = received / 1048576;
  if (mebibytes != download.mebibytes_) {
    download.mebibytes_ = mebibytes;
    if (download.on_progress_) download.on_progress_(DownloadProgress{received, download.total_});
  }
}

void remove_two_files(const std::filesystem::path& first,
                      const std::filesystem::path& second) noexcept {
  (void)::unlink(first.c_str());
  (void)::unlink(second.c_str());
}

}  // namespace kova::node_host
