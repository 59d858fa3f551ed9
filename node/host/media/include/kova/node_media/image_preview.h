// A small text picture of a generated image, for the media screen: the
// artifact decoded (PNG, JPEG or WebP) within fixed limits and drawn as at
// most 32 rows of at most 64 characters, from " " for black to "@" for
// white.
//
//   auto preview = image_preview::preview(bytes, "image/png", path_text);
//   if (preview) show(preview->text);
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kova/node_host/host_effects.h"

namespace kova::node_host::image_preview {

inline constexpr std::size_t kMaxArtifactBytes = 25'165'824;
inline constexpr std::uint32_t kMaxSide = 8'192;
inline constexpr std::uint64_t kMaxPixels = 16'777'216;
inline constexpr std::uint64_t kMaxDecodedBytes = 134'217'728;
inline constexpr std::uint32_t kMaxColumns = 64;
inline constexpr std::uint32_t kMaxRows = 32;

struct Preview {
  std::vector<std::uint8_t> rgba;  // 8-bit RGBA, row by row
  std::string text;                // rows, each ended by a line feed
  std::string artifact_path;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Preview&, const Preview&) = default;
};

// The text picture of `rgba` (width × height × 4 bytes).
[[nodiscard]] std::string text_picture(std::uint32_t width, std::uint32_t height,
                                       std::span<const std::uint8_t> rgba);

// Decodes `bytes` of `content_type` ("image/png", "image/jpeg" or
// "image/webp") and draws it. "desktop.invalid_input" for no bytes or more
// than 25,165,824, another type, a side over 8,192 pixels, more than
// 16,777,216 pixels, or a file that does not decode; the sizes are checked
// before any pixel buffer is made.
[[nodiscard]] std::expected<Preview, DesktopFailure> preview(std::string_view bytes,
                                                             std::string_view content_type,
                                                             std::string artifact_path);

}  // namespace kova::node_host::image_preview
