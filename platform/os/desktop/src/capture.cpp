/*
 * Turns a picture written by a CaptureSource into a file at the destination, and later describes
 * such a file as evidence. Both capture functions go through capture_with(), which has the source
 * write to a temporary file beside the destination, checks that file's size and PNG header, and
 * only then renames it into place. A failed capture thus leaves an existing destination as it was.
 * capture_evidence() works from the path alone and applies the same size and dimension limits to
 * what it finds there.
 */
#include "kova/os/desktop/capture.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <system_error>
#include <vector>

#include "kova/base/utf8.h"
#include "kova/files_native/fingerprint.h"

namespace kova::os::desktop {
namespace {

namespace fs = std::filesystem;

// 32 MiB, or 33554432 bytes; a file of exactly this size is still accepted.
constexpr std::uint64_t kMaxCaptureBytes = 32ULL * 1024 * 1024;
constexpr std::uint32_t kMaxSide = 8192;
// The part of a PNG that png_dimensions() needs: 8 bytes of signature, 4 of chunk length, 4 of
// chunk type, then 4 each for width and height.
constexpr std::size_t kHeaderBytes = 24;

// Needs at least four bytes. Each is widened before the shift, since a byte of 0x80 or more moved
// up by 24 would not fit a signed int. 00 00 07 80 gives 7 * 256 + 128 = 1920.
std::uint32_t big_endian(std::span<const unsigned char> bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

std::expected<CaptureResult, CaptureError> checked_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(CaptureError::Unreadable);
  // One byte more than the limit, so that a full buffer proves the file too large without asking
  // for its size. Reaching the end early is the normal case and sets eof and fail but not bad,
  // hence the test below.
  std::vector<unsigned char> bytes(kMaxCaptureBytes + 1);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return std::unexpected(CaptureError::Unreadable);
  const auto got = static_cast<std::size_t>(in.gcount());
  if (got > kMaxCaptureBytes) return std::unexpected(CaptureError::Rejected);
  return png_dimensions(std::span(bytes).first(got));
}

// Takes the picture into the temporary file and moves it into place.
template <class Take>
std::expected<CaptureResult, CaptureError> capture_with(const fs::path& destination, Take&& take) {
  const auto temporary = capture_temp_path(destination);
  if (!temporary) return std::unexpected(temporary.error());
  auto result = [&]() -> std::expected<CaptureResult, CaptureError> {
    if (!take(*temporary)) return std::unexpected(CaptureError::Failed);
    auto dimensions = checked_file(*temporary);
    if (!dimensions) return dimensions;
    std::error_code error;
    // The temporary file lies in the destination's own folder, so the rename stays within one file
    // system and replaces an existing file in a single step.
    fs::rename(*temporary, destination, error);
    if (error) return std::unexpected(CaptureError::Unreadable);
    return dimensions;
  }();
  // Each failure after the path was chosen ends here, so the temporary file is removed in one
  // place. The removal's own error is dropped in favour of the one that caused it; a file that was
  // never created is no error.
  if (!result) {
    std::error_code ignored;
    fs::remove(*temporary, ignored);
  }
  return result;
}

}  // namespace

std::expected<fs::path, CaptureError> capture_temp_path(const fs::path& destination) {
  // A destination ending in a separator names a folder, which no picture can
  // be renamed onto: it is refused here, before anything is captured, rather
  // than failing the final rename with the effect's outcome unknown.
  const fs::path last = destination.filename();
  if (destination.empty() || last.empty() || destination == destination.root_path()) {
    return std::unexpected(CaptureError::Rejected);
  }
  const fs::path folder = destination.parent_path();
  std::error_code error;
  // An empty folder means a bare file name, relative to the working directory, and there is
  // nothing to check.
  if (!folder.empty() && !fs::is_directory(folder, error)) {
    return std::unexpected(CaptureError::Rejected);
  }
  std::string name = "capture";
  // "." and ".." are not file names, so the placeholder stays for them.
  if (last != "." && last != "..") {
    name = base::utf8::to_valid(last.string());
  }
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 would give a negative count; it is held at 0. For "shots/a.png",
  // process 12 and time 5 the result is "shots/.kova-capture-12-5-a.png.tmp".
  const auto ms = std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  return folder / (".kova-capture-" + std::to_string(::getpid()) + "-" + std::to_string(ms) + "-" +
                   name + ".tmp");
}

std::expected<CaptureResult, CaptureError> png_dimensions(std::span<const unsigned char> head) {
  static constexpr std::array<unsigned char, 8> kSignature{0x89, 'P', 'N', 'G',
                                                           0x0D, 0x0A, 0x1A, 0x0A};
  // The length test comes first because the indexing here and the subspans below rely on 24 bytes
  // being present. Bytes 12 to 15 must name the IHDR chunk, which is what gives bytes 16 to 23
  // their meaning.
  if (head.size() < kHeaderBytes || !std::equal(kSignature.begin(), kSignature.end(), head.begin()) ||
      head[12] != 'I' || head[13] != 'H' || head[14] != 'D' || head[15] != 'R') {
    return std::unexpected(CaptureError::Unreadable);
  }
  const CaptureResult result{big_endian(head.subspan(16, 4)), big_endian(head.subspan(20, 4))};
  // Each side must lie between 1 and 8192. A well-formed header outside that range is Rejected,
  // whereas one that is no PNG is Unreadable.
  if (result.width < 1 || result.width > kMaxSide || result.height < 1 ||
      result.height > kMaxSide) {
    return std::unexpected(CaptureError::Rejected);
  }
  return result;
}

std::expected<CaptureResult, CaptureError> screen_capture(CaptureSource& source,
                                                          const fs::path& destination) {
  return capture_with(destination,
                      [&](const fs::path& temporary) { return source.write_screen(temporary); });
}

std::expected<CaptureResult, CaptureError> capture_window(CaptureSource& source,
                                                          std::uint64_t window,
                                                          const fs::path& destination) {
  // Zero is no window id; it is refused before a temporary path is made or the source is called.
  if (window == 0) return std::unexpected(CaptureError::Rejected);
  return capture_with(destination, [&](const fs::path& temporary) {
    return source.write_window(window, temporary);
  });
}

// Gives evidence only when each step succeeds; a missing file, a folder, an oversized file or a
// bad header all give none. The size is checked before hashing, so a huge file is not read
// through.
std::optional<CaptureEvidence> capture_evidence(const fs::path& destination) {
  std::error_code error;
  const auto status = fs::status(destination, error);
  if (error || !fs::is_regular_file(status)) return std::nullopt;
  const auto size = fs::file_size(destination, error);
  if (error || size > kMaxCaptureBytes) return std::nullopt;
  // The hash reads files reached without a link: follow it here.
  const fs::path target = fs::canonical(destination, error);
  if (error) return std::nullopt;
  auto hash = files_native::fingerprint::hash_file(target.string());
  if (!hash) return std::nullopt;
  std::array<unsigned char, kHeaderBytes> head{};
  std::ifstream in(target, std::ios::binary);
  in.read(reinterpret_cast<char*>(head.data()), head.size());
  if (static_cast<std::size_t>(in.gcount()) != head.size()) return std::nullopt;
  const auto dimensions = png_dimensions(head);
  if (!dimensions) return std::nullopt;
  return CaptureEvidence{std::move(*hash), size, dimensions->width, dimensions->height};
}

}  // namespace kova::os::desktop
