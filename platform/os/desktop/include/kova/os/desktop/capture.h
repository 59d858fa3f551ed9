// A PNG picture of the screen or of one window, written to a file the
// caller names, and the proof of what was written.
//
//   auto source = x11_capture_source();
//   auto shot = capture_window(*source, window_number, "/home/me/shot.png");
//   auto proof = capture_evidence("/home/me/shot.png");   // hash, size, pixels
//
// The picture goes to a temporary file beside the destination, is tested
// there (a PNG of 1 to 8192 pixels each way, at most 32 MiB) and only then
// renamed into place; a failed capture leaves no temporary file.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace kova::os::desktop {

// Why a capture gave no file, in this order.
enum class CaptureError : std::uint8_t {
  Rejected,    // unusable destination, window 0, over 32 MiB, dimensions outside 1..8192
  Failed,      // the picture could not be taken
  Unreadable,  // no PNG with a header, unreadable, or not moved into place
};

struct CaptureResult {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const CaptureResult&, const CaptureResult&) = default;
};

struct CaptureEvidence {
  std::string content_hash;  // SHA-256, 64 lower-case hexadecimal digits
  std::uint64_t size_bytes = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// What takes the picture: writes a PNG file at `path`; false when it could
// not.
class CaptureSource {
 public:
  virtual ~CaptureSource() = default;
  [[nodiscard]] virtual bool write_screen(const std::filesystem::path& path) = 0;
  [[nodiscard]] virtual bool write_window(std::uint64_t window,
                                          const std::filesystem::path& path) = 0;
};

// The picture of the X display named by DISPLAY, through XGetImage; every
// write fails without a display.
[[nodiscard]] std::unique_ptr<CaptureSource> x11_capture_source();

// The temporary file beside `destination`:
// ".kova-capture-<pid>-<ms since 1970>-<name>.tmp".
[[nodiscard]] std::expected<std::filesystem::path, CaptureError> capture_temp_path(
    const std::filesystem::path& destination);
// The width and height of a PNG's header (the first 24 bytes).
[[nodiscard]] std::expected<CaptureResult, CaptureError> png_dimensions(
    std::span<const unsigned char> head);

[[nodiscard]] std::expected<CaptureResult, CaptureError> screen_capture(
    CaptureSource& source, const std::filesystem::path& destination);
[[nodiscard]] std::expected<CaptureResult, CaptureError> capture_window(
    CaptureSource& source, std::uint64_t window, const std::filesystem::path& destination);
[[nodiscard]] std::optional<CaptureEvidence> capture_evidence(
    const std::filesystem::path& destination);

}  // namespace kova::os::desktop
