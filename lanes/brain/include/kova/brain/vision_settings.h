// "vision.json": whether the local model may be given screen images, and
// whether the persona encoder classifies short social turns.
//
//   VisionSettings now = vision_settings::load(data_dir);   // never fails
//   auto stored = vision_settings::store(data_dir, true, false);
//
// The file holds "visionEnabled" (false when absent) and
// "personaEncoderEnabled" (true when absent); another key, a repeated key,
// another type or trailing text make it unusable, and an unusable file is
// moved aside to "vision.json.<ms>.damaged". Nothing is kept in memory.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "kova/brain/node_failure.h"
#include "kova/json/error.h"

namespace kova::brain {

struct VisionSettings {
  bool vision_enabled = false;
  bool persona_encoder_enabled = true;
  friend bool operator==(const VisionSettings&, const VisionSettings&) = default;
};

namespace vision_settings {

inline constexpr std::string_view kFileName = "vision.json";

[[nodiscard]] std::expected<VisionSettings, json::Error> read(std::string_view text);
[[nodiscard]] std::string write(const VisionSettings& settings);

// The stored switches, or the defaults when the file is missing, unreadable
// or unusable (an unusable file is moved aside first).
[[nodiscard]] VisionSettings load(
    const std::filesystem::path& data_dir,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Writes both switches through ".vision.json.<128-bit number>.tmp" (the
// high half the time in milliseconds, the low half random per call);
// "desktop.native_unavailable" when that fails, the temporary file left.
[[nodiscard]] std::expected<VisionSettings, NodeFailure> store(
    const std::filesystem::path& data_dir, bool vision_enabled, bool persona_encoder_enabled);

}  // namespace vision_settings
}  // namespace kova::brain
