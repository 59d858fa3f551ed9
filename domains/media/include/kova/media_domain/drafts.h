// The user's image and video orders while they are edited: the drafts, the
// keys of their prompt fields and the labels of their options.
//
//   ImageDraft draft{.id = "1a2b3c4d"};
//   draft.fill("media.image.1a2b3c4d", "кот на ковре");   // true: the prompt is replaced
//   draft.fill("media.video.1a2b3c4d", "...");            // false: another draft's field
//   size_label(draft.size);                               // "1K"
#pragma once

#include <string>
#include <string_view>

#include "kova/contracts/content.h"

namespace kova::media_domain {

inline constexpr std::string_view kImageFieldPrefix = "media.image.";
inline constexpr std::string_view kVideoFieldPrefix = "media.video.";

// A picture order: a prompt and one of four sizes (1K in a new draft).
struct ImageDraft {
  std::string id{};  // fixed for the draft's life; its prompt field is keyed by it
  std::string prompt{};
  contracts::image::ImageSize size = contracts::image::ImageSize::K1;

  // "media.image." and the id.
  [[nodiscard]] std::string field_key() const;
  // When `key` is exactly field_key(), byte for byte, the prompt becomes
  // `value` and the answer is true; otherwise nothing changes.
  bool fill(std::string_view key, std::string value);

  friend bool operator==(const ImageDraft&, const ImageDraft&) = default;
};

// A video order: a prompt, a duration (five seconds in a new draft) and a
// resolution (720p in a new draft).
struct VideoDraft {
  std::string id{};
  std::string prompt{};
  contracts::video::VideoResolution resolution = contracts::video::VideoResolution::P720;
  contracts::video::VideoDuration duration = contracts::video::VideoDuration::S5;

  // "media.video." and the id.
  [[nodiscard]] std::string field_key() const;
  bool fill(std::string_view key, std::string value);

  friend bool operator==(const VideoDraft&, const VideoDraft&) = default;
};

// A new draft's identifier: the first eight hexadecimal digits of `uuid`
// (a random version-4 UUID) in its simple form.
[[nodiscard]] std::string draft_id(const contracts::Uuid& uuid);

// "1K", "2K", "3K", "4K".
[[nodiscard]] std::string_view size_label(contracts::image::ImageSize size) noexcept;
// 4, 5, 6, 8 or 10.
[[nodiscard]] unsigned duration_seconds(contracts::video::VideoDuration duration) noexcept;
// The seconds in decimal, a space and "с": "5 с".
[[nodiscard]] std::string duration_label(contracts::video::VideoDuration duration);
// "480p", "720p", "1080p".
[[nodiscard]] std::string_view resolution_label(
    contracts::video::VideoResolution resolution) noexcept;

}  // namespace kova::media_domain
