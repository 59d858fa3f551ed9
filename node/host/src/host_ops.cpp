#include "host_ops.h"

#include <unistd.h>

#include <array>
#include <cerrno>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/node_host/download_sink.h"

namespace kova::node_host {

std::string flatten_control_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const base::utf8::Decoded decoded = base::utf8::decode(text, pos);
    const bool flatten = decoded.valid && (base::unicode::is_white_space(decoded.scalar) ||
                                           base::unicode::is_control(decoded.scalar));
    if (flatten) {
      out += ' ';
    } else {
      out.append(text.substr(pos, decoded.length));
    }
    pos += decoded.length;
  }
  return out;
}

std::string hex_with_alphabet(std::span<const std::uint8_t> bytes, const HexAlphabet& alphabet) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    out += alphabet[byte >> 4];
    out += alphabet[byte & 0xF];
  }
  return out;
}

void remove_two_files(const std::filesystem::path& first,
                      const std::filesystem::path& second) noexcept {
  (void)::unlink(first.c_str());
  (void)::unlink(second.c_str());
}

std::expected<WireV2Field, std::string> wire_v2_field(std::string_view key) {
  static constexpr std::array<std::string_view, 6> kKeys = {"intentId",   "title", "dueAt",
                                                            "recurrence", "dayId", "submittedAt"};
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (key == kKeys[i]) return static_cast<WireV2Field>(i);
  }
  std::string error = "unknown field `";
  error += key;
  error += "`, expected one of ";
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (i > 0) error += ", ";
    error += '`';
    error += kKeys[i];
    error += '`';
  }
  return std::unexpected(std::move(error));
}

void download_chunk_sink(UpdateDownload& download, std::span<const std::uint8_t> chunk) {
  download.digest_.update(chunk);
  std::uint64_t received = 0;
  if (__builtin_add_overflow(download.received_, chunk.size(), &received)) received = UINT64_MAX;
  download.received_ = received;
  std::size_t written = 0;
  while (written < chunk.size()) {
    const ssize_t n = ::write(download.file_.get(), chunk.data() + written, chunk.size() - written);
    if (n < 0 && errno == EINTR) continue;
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

}  // namespace kova::node_host
