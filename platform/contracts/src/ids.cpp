#include "kova/contracts/ids.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kova/base/random.h"
#include "kova/contracts/validation.h"

namespace kova::contracts {
namespace {

// Offsets of the 32 hex digits inside the 36-character canonical text.
constexpr std::size_t kHyphenAt[] = {8, 13, 18, 23};

// The value of each lower-case hexadecimal digit; 0xFF for every other byte.
constexpr std::array<std::uint8_t, 256> kLowerHexValue = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(0xFF);
  for (int c = '0'; c <= '9'; ++c) {
    values[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
  }
  for (int c = 'a'; c <= 'f'; ++c) {
    values[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
  }
  return values;
}();

// Where the two digits of each of the 16 bytes stand in the canonical text.
constexpr std::array<std::size_t, 16> kByteAt = {0,  2,  4,  6,  9,  11, 14, 16,
                                                 19, 21, 24, 26, 28, 30, 32, 34};

#if !defined(__SSE2__)
// The four bytes whose lower-case hexadecimal digits are the eight bytes of
// `word` (the first digit in its lowest byte, as a little-endian load
// gives them), the first byte lowest. Each byte is tested and turned into
// its value in the word, all eight at once: a byte below 0x80 plus
// (0x80 - n) reaches the high bit exactly when it is at least n, without a
// carry into the next byte. `bad` gets a high bit for each byte that is
// not such a digit (and maybe for others then).
[[gnu::always_inline]] inline std::uint32_t hex_word(std::uint64_t word,
                                                     std::uint64_t& bad) noexcept {
  constexpr std::uint64_t kEach = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = kEach * 0x80;
  const std::uint64_t low7 = word & ~kHigh;
  const auto at_least = [low7](std::uint64_t n) { return (low7 + kEach * (0x80 - n)) & kHigh; };
  const std::uint64_t digit = at_least('0') & ~at_least('9' + 1);
  const std::uint64_t letter = at_least('a') & ~at_least('f' + 1);
  bad |= (word & kHigh) | ((digit | letter) ^ kHigh);
  // '0'..'9' and 'a'..'f' keep their value, less 9 for a letter, in the low nibble.
  const std::uint64_t nibbles = (word & (kEach * 0x0F)) + (letter >> 7) * 9;
  // Each 16-bit lane: its first digit times 16 plus its second, in its low byte.
  std::uint64_t pairs =
      ((nibbles & 0x000F000F000F000FULL) << 4) | ((nibbles >> 8) & 0x000F000F000F000FULL);
  pairs = (pairs | (pairs >> 8)) & 0x0000FFFF0000FFFFULL;
  pairs = (pairs | (pairs >> 16)) & 0x00000000FFFFFFFFULL;
  return static_cast<std::uint32_t>(pairs);
}
#endif

#if defined(__SSE2__)
// The eight bytes whose lower-case hexadecimal digits are the sixteen bytes
// of `digits` (the first digit first), in the low byte of each 16-bit lane;
// `ok` keeps all its bits set in each byte that is such a digit and loses
// them in every other. Bytes from 0x80 up compare below every digit, as
// signed bytes.
[[gnu::always_inline]] inline __m128i hex_pairs(__m128i digits, __m128i& ok) noexcept {
  const auto within = [digits](char low, char high) {
    return _mm_and_si128(_mm_cmpgt_epi8(digits, _mm_set1_epi8(static_cast<char>(low - 1))),
                         _mm_cmplt_epi8(digits, _mm_set1_epi8(static_cast<char>(high + 1))));
  };
  const __m128i letter = within('a', 'f');
  ok = _mm_and_si128(ok, _mm_or_si128(within('0', '9'), letter));
  // '0'..'9' and 'a'..'f' keep their value, less 9 for a letter, in the low nibble.
  const __m128i nibbles = _mm_add_epi8(_mm_and_si128(digits, _mm_set1_epi8(0x0F)),
                                       _mm_and_si128(letter, _mm_set1_epi8(9)));
  // Each 16-bit lane: its first digit times 16 plus its second.
  return _mm_or_si128(_mm_slli_epi16(_mm_and_si128(nibbles, _mm_set1_epi16(0x00FF)), 4),
                      _mm_srli_epi16(nibbles, 8));
}
#endif

// Sets the version nibble and the RFC 4122 variant bits.
Uuid::Bytes with_version(Uuid::Bytes bytes, unsigned version) noexcept {
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | (version << 4));
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return bytes;
}

}  // namespace

Uuid Uuid::new_v4() noexcept {
  Bytes bytes{};
  base::fill_random(bytes);
  return Uuid(with_version(bytes, 4));
}

Uuid Uuid::new_v5(const Uuid& namespace_id, std::string_view name) noexcept {
  base::Sha1 hasher;
  hasher.update(namespace_id.bytes());
  hasher.update(name);
  const base::Sha1Digest digest = std::move(hasher).finish();
  Bytes bytes{};
  std::memcpy(bytes.data(), digest.data(), bytes.size());
  return Uuid(with_version(bytes, 5));
}

Uuid Uuid::v8_from_digest(const base::Sha256Digest& digest) noexcept {
  Bytes bytes{};
  std::memcpy(bytes.data(), digest.data(), bytes.size());
  return Uuid(with_version(bytes, 8));
}

std::optional<Uuid> Uuid::parse_canonical(std::string_view text) noexcept {
  if (text.size() != 36) return std::nullopt;
  for (const std::size_t at : kHyphenAt) {
    if (text[at] != '-') return std::nullopt;
  }
#if defined(__SSE2__)
  // The 32 digits as two vectors of sixteen: 0-7 with 9-12 and 14-17,
  // then 19-22 with 24-27 and 28-35.
  const auto load = [&text](std::size_t at, std::size_t size) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, size);
    return word;
  };
  const auto vector = [](std::uint64_t low, std::uint64_t high) {
    return _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
  };
  __m128i ok = _mm_set1_epi8(static_cast<char>(0xFF));
  const __m128i first = hex_pairs(vector(load(0, 8), load(9, 4) | load(14, 4) << 32), ok);
  const __m128i second = hex_pairs(vector(load(19, 4) | load(24, 4) << 32, load(28, 8)), ok);
  if (_mm_movemask_epi8(ok) != 0xFFFF) return std::nullopt;
  Bytes bytes;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes.data()), _mm_packus_epi16(first, second));
  return Uuid(bytes);
#else
  if constexpr (std::endian::native == std::endian::little) {
    // The 32 digits as four words of eight: 0-7, 9-12 with 14-17, 19-22
    // with 24-27, and 28-35.
    const auto load = [&text](std::size_t at, std::size_t size) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + at, size);
      return word;
    };
    std::uint64_t bad = 0;
    const std::array<std::uint32_t, 4> quarters = {
        hex_word(load(0, 8), bad), hex_word(load(9, 4) | load(14, 4) << 32, bad),
        hex_word(load(19, 4) | load(24, 4) << 32, bad), hex_word(load(28, 8), bad)};
    if (bad != 0) return std::nullopt;
    Bytes bytes;
    std::memcpy(bytes.data(), quarters.data(), bytes.size());
    return Uuid(bytes);
  }
  Bytes bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t high = kLowerHexValue[static_cast<unsigned char>(text[kByteAt[i]])];
    const std::uint8_t low = kLowerHexValue[static_cast<unsigned char>(text[kByteAt[i] + 1])];
    if ((high | low) == 0xFF) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return Uuid(bytes);
#endif
}

void Uuid::append_to(std::string& out) const {
  static constexpr char kDigits[] = "0123456789abcdef";
  char text[36];
  for (const std::size_t at : kHyphenAt) text[at] = '-';
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    text[kByteAt[i]] = kDigits[bytes_[i] >> 4];
    text[kByteAt[i] + 1] = kDigits[bytes_[i] & 0x0F];
  }
  out.append(text, sizeof text);
}

std::string Uuid::to_string() const {
  std::string out;
  out.reserve(36);
  append_to(out);
  return out;
}

std::string_view message(UuidReadError error) noexcept {
  switch (error) {
    case UuidReadError::NotCanonical:
      return kInvalidCanonicalUuid;
    case UuidReadError::Nil:
      return kNilIdentity;
  }
  return kInvalidCanonicalUuid;
}

std::expected<Uuid, UuidReadError> de_canonical_uuid(std::string_view text) noexcept {
  const std::optional<Uuid> id = Uuid::parse_canonical(text);
  if (!id) return std::unexpected(UuidReadError::NotCanonical);
  return *id;
}

std::expected<Uuid, UuidReadError> de_identity(std::string_view text) noexcept {
  const std::optional<Uuid> id = Uuid::parse_canonical(text);
  if (!id) return std::unexpected(UuidReadError::NotCanonical);
  if (id->is_nil()) return std::unexpected(UuidReadError::Nil);
  return *id;
}

}  // namespace kova::contracts

std::size_t std::hash<kova::contracts::Uuid>::operator()(
    const kova::contracts::Uuid& id) const noexcept {
  // The bytes are uniformly distributed for v4/v5/v8 ids; fold them.
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  std::memcpy(&high, id.bytes().data(), 8);
  std::memcpy(&low, id.bytes().data() + 8, 8);
  return static_cast<std::size_t>(high ^ (low * 0x9E3779B97F4A7C15ULL));
}
