/*
 * Reads the two files that define a voice, a JSON profile and a WAV reference recording, and
 * accepts them only in a narrow form. Both go through one size-limited reader, then through their
 * own checks, and nearly every way to fail ends in the same InvalidVoice error. The recording
 * comes back as float samples together with its transcript.
 */
#include "kova/voice/voice_profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/contracts/voice.h"
#include "kova/json/api.h"

KOVA_JSON_EXTERN(kova::voice::VoiceProfile);

namespace kova::voice {
namespace {

constexpr std::uint64_t kProfileLimit = 65'536;
// Room for the longest recording, 288000 samples of 2 bytes or 576000 bytes, plus 4096 bytes for
// headers and other chunks.
constexpr std::uint64_t kRecordingLimit = 580'096;
// At 24000 Hz the two bounds are 1 second and 12 seconds.
constexpr std::size_t kMinReferenceSamples = 24'000;
constexpr std::size_t kMaxReferenceSamples = 288'000;

// The whole file when its size, asked first, is within `limit` (and not
// empty when `non_empty`); the read itself is held to the limit too.
std::optional<std::string> read_voice_file(const std::filesystem::path& path, std::uint64_t limit,
                                           bool non_empty) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > limit || (non_empty && size == 0)) return std::nullopt;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // One byte beyond the limit, so that a file that grew after stat() shows itself: filling that
  // byte makes filled exceed the limit and the file is refused rather than cut short.
  std::string bytes(static_cast<std::size_t>(limit) + 1, '\0');
  std::size_t filled = 0;
  bool failed = false;
  while (filled < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    // A read interrupted by a signal has delivered nothing and is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed = true;
      break;
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (failed || filled > limit) return std::nullopt;
  bytes.resize(filled);
  return bytes;
}

// True for empty text, so the caller tests for blank first. A tag such as "en-US" fails because of
// its hyphen.
bool ascii_letters(std::string_view text) {
  for (const char c : text) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

// Little-endian. Each char goes through uint8_t first, as a negative char would otherwise spread
// its sign over the high bits. The bytes C0 5D give 0x5DC0, or 24000. The caller guarantees that
// at + 1 is in range.
std::uint16_t wav_u16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                    static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

std::uint32_t wav_u32(std::string_view bytes, std::size_t at) {
  return std::uint32_t{wav_u16(bytes, at)} | std::uint32_t{wav_u16(bytes, at + 2)} << 16;
}

}  // namespace

bool voice_profile_is_valid(const VoiceProfile& profile) {
  if (profile.schema_version != 2) return false;
  if (profile.voice_id != "kova-core") return false;
  if (base::unicode::is_blank(profile.display_name) ||
      base::utf8::count(profile.display_name) > 96 ||
      profile.display_name.find('\0') != std::string::npos) {
    return false;
  }
  if (base::unicode::is_blank(profile.language_hint) ||
      base::utf8::count(profile.language_hint) > 32 || !ascii_letters(profile.language_hint)) {
    return false;
  }
  if (!contracts::voice::VoiceDesign::parse_instruct(profile.instruct)) return false;
  // The profile cannot bring its own transcript: the text has to match the built-in one byte for
  // byte.
  if (profile.ref_text.size() != kReferenceTranscript.size()) return false;
  return profile.ref_text == kReferenceTranscript;
}

std::expected<VoiceProfile, SpeechError> read_voice_profile(const std::filesystem::path& path) {
  const auto text = read_voice_file(path, kProfileLimit, false);
  if (!text) return std::unexpected(SpeechError::InvalidVoice);
  auto profile = json::from_text<VoiceProfile>(*text);
  if (!profile || !voice_profile_is_valid(*profile)) {
    return std::unexpected(SpeechError::InvalidVoice);
  }
  return std::move(*profile);
}

std::expected<ReferenceAudio, SpeechError> read_reference_audio(const std::filesystem::path& path,
                                                                std::string_view ref_text) {
  const auto unusable = std::unexpected(SpeechError::InvalidVoice);
  const auto file = read_voice_file(path, kRecordingLimit, true);
  // This also makes the fixed-offset reads below valid and keeps the first subtraction in the
  // chunk walk from wrapping.
  if (!file || file->size() < 44) return unusable;
  const std::string_view bytes = *file;
  if (bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") return unusable;

  std::optional<std::string_view> format;
  std::optional<std::string_view> data;
  std::size_t at = 12;
  // Holds at below bytes.size() on every pass, so the subtraction stays non-negative. Chunks may
  // come in any order, unknown ones are skipped, and a repeated one replaces the earlier.
  while (bytes.size() - at >= 8) {
    const std::string_view id = bytes.substr(at, 4);
    const std::uint64_t size = wav_u32(bytes, at + 4);
    const std::size_t body = at + 8;
    if (size > bytes.size() - body) return unusable;
    const std::string_view chunk = bytes.substr(body, static_cast<std::size_t>(size));
    if (id == "fmt ") format = chunk;
    if (id == "data") data = chunk;
    // Chunks are padded to even length: a body at 20 with size 5 puts the next header at 26. The
    // 64-bit sum cannot overflow from a 32-bit size.
    const std::uint64_t next = body + size + (size % 2);
    if (next >= bytes.size()) break;
    at = static_cast<std::size_t>(next);
  }
  if (!format || !data) return unusable;
  // The length test has to come before the field reads, which reach up to byte 15 of the format
  // chunk.
  if (format->size() < 16 || data->size() % 2 != 0) return unusable;
  // Accepts just uncompressed PCM, one channel, 16 bits, at 24000 Hz; nothing is converted.
  if (wav_u32(*format, 4) != 24'000 || wav_u16(*format, 0) != 1 || wav_u16(*format, 2) != 1 ||
      wav_u16(*format, 14) != 16) {
    return unusable;
  }
  const std::size_t count = data->size() / 2;
  if (count < kMinReferenceSamples || count > kMaxReferenceSamples) return unusable;
  ReferenceAudio audio;
  audio.samples.resize(count);
  // The cast to int16_t restores the sign, so 0x8000 becomes -1.0 and 0x4000 becomes 0.5.
  for (std::size_t i = 0; i < count; ++i) {
    audio.samples[i] =
        static_cast<float>(static_cast<std::int16_t>(wav_u16(*data, 2 * i))) / 32768.0F;
  }
  audio.text.assign(ref_text);
  // The terminator is part of the string, so text.size() is one more than the transcript's length.
  audio.text.push_back('\0');
  return audio;
}

}  // namespace kova::voice
