/*
 * Turns the clip manifest into a map keyed by id, and one compressed clip file on disk into a Rig.
 * Loading goes through stages, the cheap ones first: size limits, file type and length, digest of
 * the stored bytes, header, decompression, then decoded length and digest. A stage that fails ends
 * the load with an empty result, so Rig::parse receives just the bytes whose length and digest
 * match what the caller passed in.
 */
#include "kova/character/clips.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <cerrno>
#include <cstring>

#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/json/api.h"

namespace kova::character {
namespace {

// A power of two: 26 permits a 64 MiB window, which bounds the memory a frame header can make the
// decoder ask for.
constexpr int kMaxWindowLog = 26;
constexpr std::uint32_t kZstdMagic = 0xFD2FB528;

// Works down from the highest byte, so the result is the same on a host of either byte order: 28
// B5 2F FD gives 0xFD2FB528. The caller must ensure that four bytes are readable.
std::uint32_t le32(const char* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

std::string sha256_hex(std::string_view bytes) {
  return base::hex_encode(base::sha256(bytes));
}

// At most `limit` bytes of the regular file at `path`, opened without
// following a link; none on any failure.
std::optional<std::string> read_at_most(const std::filesystem::path& path, std::uint64_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string out(limit, '\0');
  std::size_t got = 0;
  bool ok = true;
  while (got < out.size()) {
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    // End of file before the limit is no error; the string is cut to what arrived.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  out.resize(got);
  return out;
}

// The single zstd frame in `frame`, kept to at most `limit` bytes of output;
// none on a decoding error, a window over 2^26, or more output than
// `limit`.
std::optional<std::string> decompress(std::string_view frame, std::uint64_t limit) {
  ZSTD_DCtx* ctx = ZSTD_createDCtx();
  if (ctx == nullptr) return std::nullopt;
  struct Free {
    ZSTD_DCtx* c;
    ~Free() { ZSTD_freeDCtx(c); }
  } free_ctx{ctx};
  if (ZSTD_isError(ZSTD_DCtx_setParameter(ctx, ZSTD_d_windowLogMax, kMaxWindowLog)) != 0) {
    return std::nullopt;
  }
  std::string out(limit, '\0');
  ZSTD_inBuffer in{frame.data(), frame.size(), 0};
  ZSTD_outBuffer o{out.data(), out.size(), 0};
  while (true) {
    const std::size_t r = ZSTD_decompressStream(ctx, &o, &in);
    if (ZSTD_isError(r) != 0) return std::nullopt;
    if (r == 0) break;                           // the frame is complete
    if (o.pos == o.size) break;                  // the output limit is reached
    if (in.pos == in.size) return std::nullopt;  // the frame is cut short
  }
  out.resize(o.pos);
  return out;
}

}  // namespace

ClipMap clip_map(std::string_view manifest) {
  ClipMap map;
  auto read = json::from_text<Manifest>(manifest);
  if (!read || read->schema != 2) return map;
  for (Clip& clip : read->clips) {
    if (clip.file != clip.id + ".kovarig" || clip.frames < 1 || clip.frames > 600) continue;
    // The key is copied out first, because the clip that holds it is moved in the same call. A
    // later entry with the same id replaces the earlier one.
    std::string id = clip.id;
    map.insert_or_assign(std::move(id), std::move(clip));
  }
  return map;
}

namespace trusted {

std::optional<Rig> load(const std::filesystem::path& path, std::uint64_t bytes,
                        std::string_view sha256, std::uint64_t decoded_bytes,
                        std::string_view decoded_sha256) {
  // Comes before any reading, since both helpers allocate their whole limit up front.
  if (bytes > kMaxClipBytes || decoded_bytes > kMaxDecodedBytes) return std::nullopt;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) != bytes) {
    return std::nullopt;
  }
  // The spare byte exposes a file that grew after lstat: its length then differs from the expected
  // one.
  const auto file = read_at_most(path, bytes + 1);
  if (!file || file->size() != bytes || sha256_hex(*file) != sha256) return std::nullopt;
  const std::string_view data = *file;
  if (data.size() < 8 || data.substr(0, 8) != kClipMagic) return std::nullopt;
  if (data.size() < 12 || le32(data.data() + 8) != decoded_bytes) return std::nullopt;
  if (data.size() < 16 || le32(data.data() + 12) != kZstdMagic) return std::nullopt;
  // The frame starts after 8 magic bytes and a 4-byte decoded size. With the spare byte, a frame
  // that decodes to too much stops at decoded_bytes + 1 and fails the length test.
  const auto decoded = decompress(data.substr(12), decoded_bytes + 1);
  if (!decoded || decoded->size() != decoded_bytes || sha256_hex(*decoded) != decoded_sha256) {
    return std::nullopt;
  }
  return Rig::parse(*decoded);
}

}  // namespace trusted
}  // namespace kova::character
