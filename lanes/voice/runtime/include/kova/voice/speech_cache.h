// SpeechCache: audio rendered in advance for fixed spoken lines, one folder
// per voice, read without calling the synthesis engine.
//
//   auto cache = SpeechCache::open(data / "speech-cache", synth.voice_identity(), 24000);
//   if (cache) {
//     if (auto samples = cache->load(line); samples && !samples->empty()) { /* play */ }
//   }
//
// The voice's folder is the SHA-256 (lower-case hexadecimal) of the voice
// identity; a line's file is the SHA-256 of its exact UTF-8 text followed by
// ".pcm". A file is "KSPC", version 1, the sample rate and a sample count N
// (u32 each, little-endian), then N 32-bit floats and nothing else. Nothing
// here writes cache files: anything unusable is a silent miss.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kova::voice {

// An allocator whose new elements stay uninitialised: the cache reads the
// samples straight over them, so filling them first would cost a pass.
template <class T>
struct ReadIntoAllocator : std::allocator<T> {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = ReadIntoAllocator<U>;
  };
  ReadIntoAllocator() = default;
  template <class U>
  explicit ReadIntoAllocator(const ReadIntoAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

// A cached line's samples.
using CachedSamples = std::vector<float, ReadIntoAllocator<float>>;

class SpeechCache {
 public:
  // The most samples a cache file holds (60 s at 24 kHz).
  static constexpr std::uint32_t kMaxSamples = 1'440'000;

  // Creates the voice's folder under `base` (with its parents, mode 0777
  // before the umask); nothing when it cannot be created.
  [[nodiscard]] static std::optional<SpeechCache> open(const std::filesystem::path& base,
                                                       std::string_view voice_identity,
                                                       std::uint32_t sample_rate);

  // The cached samples of `text`, or nothing on any fault. An empty result
  // is a file of 0 samples. Keeps no state; safe on any thread.
  [[nodiscard]] std::optional<CachedSamples> load(std::string_view text) const;

  // The file `load` reads for `text`.
  [[nodiscard]] std::filesystem::path file_for(std::string_view text) const;
  [[nodiscard]] const std::filesystem::path& folder() const noexcept { return folder_; }
  [[nodiscard]] std::uint32_t sample_rate() const noexcept { return sample_rate_; }

 private:
  SpeechCache(std::filesystem::path folder, std::uint32_t sample_rate)
      : folder_(std::move(folder)), sample_rate_(sample_rate) {}

  std::filesystem::path folder_;
  std::uint32_t sample_rate_;
};

}  // namespace kova::voice
