#include "kova/voice/speech_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstring>
#include <span>
#include <string>
#include <system_error>

#include "kova/base/hex.h"
#include "kova/base/sha.h"

namespace kova::voice {
namespace {

constexpr std::size_t kCacheHeader = 16;

std::string digest_hex(std::string_view text) {
  return base::hex_encode(base::sha256(text));
}

std::uint32_t cache_u32(const std::uint8_t* at) {
  return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
         std::uint32_t{at[3]} << 24;
}

// Reads exactly `size` bytes into `out`, then expects the end of the file.
bool read_exact(int fd, void* out, std::size_t size) {
  auto* at = static_cast<char*>(out);
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t n = ::read(fd, at + filled, size - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    filled += static_cast<std::size_t>(n);
  }
  return true;
}

bool at_end(int fd) {
  char extra = 0;
  for (;;) {
    const ssize_t n = ::read(fd, &extra, 1);
    if (n < 0 && errno == EINTR) continue;
    return n == 0;
  }
}

// True when no sample is infinite or NaN: an exponent of all ones, found
// branch-free two samples at a time (such an exponent plus its lowest bit
// carries into the lane's sign bit; no other exponent does).
bool all_finite(std::span<const float> samples) {
  constexpr std::uint64_t kExponents = 0x7f8000007f800000;
  constexpr std::uint64_t kCarry = 0x0080000000800000;
  std::uint64_t seen = 0;
  std::size_t i = 0;
  for (; i + 2 <= samples.size(); i += 2) {
    std::uint64_t pair = 0;
    std::memcpy(&pair, samples.data() + i, sizeof pair);
    seen |= (pair & kExponents) + kCarry;
  }
  if (i < samples.size()) {
    seen |= (std::uint64_t{std::bit_cast<std::uint32_t>(samples[i])} & kExponents) + kCarry;
  }
  return (seen & 0x8000000080000000) == 0;
}

struct CacheFd {
  int fd;
  ~CacheFd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::optional<SpeechCache> SpeechCache::open(const std::filesystem::path& base,
                                             std::string_view voice_identity,
                                             std::uint32_t sample_rate) {
  std::filesystem::path folder = base / digest_hex(voice_identity);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder, error)) return std::nullopt;
  return SpeechCache(std::move(folder), sample_rate);
}

std::filesystem::path SpeechCache::file_for(std::string_view text) const {
  return folder_ / (digest_hex(text) + ".pcm");
}

std::optional<std::vector<float>> SpeechCache::load(std::string_view text) const {
  static_assert(std::endian::native == std::endian::little, "samples are read in place");
  const CacheFd file{::open(file_for(text).c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::uint8_t head[kCacheHeader];
  if (static_cast<std::uint64_t>(st.st_size) < kCacheHeader ||
      !read_exact(file.fd, head, kCacheHeader)) {
    return std::nullopt;
  }
  if (std::memcmp(head, "KSPC", 4) != 0) return std::nullopt;
  const std::uint32_t count = cache_u32(head + 12);
  if (count > kMaxSamples) return std::nullopt;
  if (cache_u32(head + 4) != 1) return std::nullopt;
  if (cache_u32(head + 8) != sample_rate_) return std::nullopt;
  if (static_cast<std::uint64_t>(st.st_size) != kCacheHeader + 4 * std::uint64_t{count}) {
    return std::nullopt;
  }
  // The samples are read straight into place; a file that changed length
  // meanwhile is a miss.
  std::vector<float> samples(count);
  if (!read_exact(file.fd, samples.data(), 4 * std::size_t{count}) || !at_end(file.fd)) {
    return std::nullopt;
  }
  if (!all_finite(samples)) return std::nullopt;
  return samples;
}

}  // namespace kova::voice
