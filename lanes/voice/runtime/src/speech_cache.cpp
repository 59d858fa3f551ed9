#include "kova/voice/speech_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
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

// On x86-64 the scan is also built for AVX2 and the better build is chosen
// when the program loads. Not under the thread sanitizer: the chooser runs
// while the program's relocations are made, before the sanitizer's runtime
// is up, and its instrumented code crashes there.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define KOVA_SCAN_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KOVA_SCAN_CLONES
#endif

// True when no sample is infinite or NaN: an exponent of all ones, found
// branch-free (such an exponent plus its lowest bit carries into the
// sample's sign bit; no other exponent does), 32 samples at a time in four
// vector accumulators, so that the pass costs a fraction of the read.
KOVA_SCAN_CLONES bool all_finite(std::span<const float> samples) {
  using Lanes = std::uint32_t __attribute__((vector_size(32)));
  constexpr std::uint32_t kExponent = 0x7f800000;
  constexpr std::uint32_t kCarry = 0x00800000;
  constexpr Lanes kExponents = {kExponent, kExponent, kExponent, kExponent,
                                kExponent, kExponent, kExponent, kExponent};
  constexpr Lanes kCarries = {kCarry, kCarry, kCarry, kCarry, kCarry, kCarry, kCarry, kCarry};
  const float* at = samples.data();
  Lanes a = {};
  Lanes b = {};
  Lanes c = {};
  Lanes d = {};
  std::size_t i = 0;
  for (; i + 32 <= samples.size(); i += 32) {
    Lanes la;
    Lanes lb;
    Lanes lc;
    Lanes ld;
    std::memcpy(&la, at + i, sizeof la);
    std::memcpy(&lb, at + i + 8, sizeof lb);
    std::memcpy(&lc, at + i + 16, sizeof lc);
    std::memcpy(&ld, at + i + 24, sizeof ld);
    a |= (la & kExponents) + kCarries;
    b |= (lb & kExponents) + kCarries;
    c |= (lc & kExponents) + kCarries;
    d |= (ld & kExponents) + kCarries;
  }
  const Lanes any = a | b | c | d;
  std::uint32_t rest = 0;
  for (std::size_t k = 0; k < 8; ++k) rest |= any[k];
  for (; i < samples.size(); ++i) {
    rest |= (std::bit_cast<std::uint32_t>(at[i]) & kExponent) + kCarry;
  }
  return (rest & 0x80000000) == 0;
}
#undef KOVA_SCAN_CLONES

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

std::optional<CachedSamples> SpeechCache::load(std::string_view text) const {
  static_assert(std::endian::native == std::endian::little, "samples are read in place");
  // Not blocking: a FIFO under the line's name must not hold the speaker;
  // it is no regular file, so it is a miss.
  const CacheFd file{::open(file_for(text).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // A length that no count within the limit gives is a miss unread.
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size < kCacheHeader || size > kCacheHeader + 4 * std::uint64_t{kMaxSamples} ||
      (size - kCacheHeader) % 4 != 0) {
    return std::nullopt;
  }
  // The header, the samples straight into place and one byte more, in one
  // read: exactly the length seen means the file ended there; a file that
  // changed length meanwhile is a miss.
  CachedSamples samples((size - kCacheHeader) / 4);
  std::uint8_t head[kCacheHeader];
  char extra = 0;
  iovec parts[3] = {{head, kCacheHeader}, {samples.data(), 4 * samples.size()}, {&extra, 1}};
  ssize_t got = 0;
  do {
    got = ::readv(file.fd, parts, 3);
  } while (got < 0 && errno == EINTR);
  if (got < 0 || static_cast<std::uint64_t>(got) != size) return std::nullopt;
  if (std::memcmp(head, "KSPC", 4) != 0) return std::nullopt;
  const std::uint32_t count = cache_u32(head + 12);
  if (count > kMaxSamples) return std::nullopt;
  if (cache_u32(head + 4) != 1) return std::nullopt;
  if (cache_u32(head + 8) != sample_rate_) return std::nullopt;
  if (count != samples.size()) return std::nullopt;
  if (!all_finite(samples)) return std::nullopt;
  return samples;
}

}  // namespace kova::voice
