#include "kova/brain/vision_settings.h"

#include <array>
#include <atomic>
#include <limits>
#include <optional>
#include <system_error>

#include "kova/base/random.h"
#include "kova/os/file.h"
#include "settings_files.h"

namespace kova::brain::vision_settings {
namespace {

namespace fs = std::filesystem;

// The per-call part of a temporary name: a counter seeded from the system
// entropy source once and advanced on every call, mixed so that names do
// not follow one another.
std::uint64_t next_vision_tag() {
  static std::atomic<std::uint64_t> counter = [] {
    std::array<std::uint8_t, 8> seed{};
    base::fill_random(seed);
    std::uint64_t value = 0;
    for (const auto byte : seed) value = (value << 8) | byte;
    return value;
  }();
  std::uint64_t x = counter.fetch_add(1) + 0x9E37'79B9'7F4A'7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58'476D'1CE4'E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D0'49BB'1331'11EBULL;
  return x ^ (x >> 31);
}

// The file is read whole, whatever its size: only its content decides
// whether it is usable.
constexpr std::size_t kVisionReadLimit = std::numeric_limits<std::size_t>::max();

}  // namespace

VisionSettings load(const fs::path& data_dir, std::chrono::system_clock::time_point now) {
  const fs::path path = data_dir / kFileName;
  auto text = os::read_file_limited(path, kVisionReadLimit);
  if (!text) return VisionSettings{};
  const auto read_back = read(*text);
  if (!read_back) {
    std::error_code ignored;
    fs::rename(path,
               data_dir / (std::string(kFileName) + "." +
                           std::to_string(settings_files::unix_ms(now)) + ".damaged"),
               ignored);
    return VisionSettings{};
  }
  return *read_back;
}

std::expected<VisionSettings, NodeFailure> store(const fs::path& data_dir, bool vision_enabled,
                                                 bool persona_encoder_enabled) {
  const VisionSettings settings{vision_enabled, persona_encoder_enabled};
  const std::string number = settings_files::decimal_u128(
      settings_files::unix_ms(std::chrono::system_clock::now()), next_vision_tag());
  const fs::path temporary = data_dir / ("." + std::string(kFileName) + "." + number + ".tmp");
  if (!os::replace_file_through(data_dir / kFileName, temporary, write(settings),
                                os::TemporaryCreate::Exclusive, 0666, os::FailedTemporary::Keep)) {
    return std::unexpected(NodeFailure::desktop(DesktopError::NativeUnavailable));
  }
  return settings;
}

}  // namespace kova::brain::vision_settings
