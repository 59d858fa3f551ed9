// Clip files made in a test: a small rig, packed as the clip packer packs
// it, with the manifest entry that lists it.
#pragma once

#include <zstd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/testkit/files.h"

namespace kova::character::clip_fixtures {

inline std::string sha_hex(std::string_view bytes) {
  return base::hex_encode(base::sha256(bytes));
}

// One zstd frame of `text`; with `window_log`, a streamed frame of unknown
// size whose header asks for a window of 2^window_log bytes.
inline std::string compress(std::string_view text, int window_log = 0) {
  if (window_log == 0) {
    std::string out(ZSTD_compressBound(text.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 3));
    return out;
  }
  ZSTD_CCtx* ctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(ctx, ZSTD_c_windowLog, window_log);
  ZSTD_CCtx_setParameter(ctx, ZSTD_c_contentSizeFlag, 0);
  std::string out(ZSTD_compressBound(text.size()) + 64, '\0');
  ZSTD_outBuffer o{out.data(), out.size(), 0};
  ZSTD_inBuffer first{text.data(), text.size() / 2, 0};
  ZSTD_compressStream2(ctx, &o, &first, ZSTD_e_continue);
  ZSTD_inBuffer rest{text.data() + text.size() / 2, text.size() - text.size() / 2, 0};
  while (ZSTD_compressStream2(ctx, &o, &rest, ZSTD_e_end) != 0) {
  }
  ZSTD_freeCCtx(ctx);
  out.resize(o.pos);
  return out;
}

inline std::string le32(std::uint64_t v) {
  std::string out;
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>((v >> (8 * b)) & 0xff));
  return out;
}

// The clip file of `rig`: magic, decoded length, zstd frame.
inline std::string clip_file(std::string_view rig, int window_log = 0) {
  return "KOVAVR01" + le32(rig.size()) + compress(rig, window_log);
}

// A rig of `frames` at `fps`: a square drawn over every frame, and a mouth.
inline std::string rig_json(std::string_view id, int frames, double fps = 24) {
  const std::string last = std::to_string(frames - 1), end = std::to_string(frames);
  const auto part = [&](int index, const char* role, const char* points) {
    return R"({"id":)" + std::to_string(index) + R"(,"sourceTrack":0,"role":")" + role +
           R"(","color":[0.9,0.6,0.2],"ends":[4],"base":)" + points +
           R"(,"targets":[],"spans":[{"start":0,"end":)" + end + R"(,"keys":[[0,0,0,0.7,0,1],[)" +
           last + R"(,0.5,0,0.7,0,1]]}]})";
  };
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.9g", fps);
  return R"({"schema":1,"id":")" + std::string(id) + R"(","frames":)" + end + R"(,"fps":)" + rate +
         R"(,"parts":[)" + part(0, "gesture.R", "[[0.8,0],[1.4,0],[1.4,0.6],[0.8,0.6]]") + "," +
         part(1, "mouth", "[[-0.2,-0.3],[0.2,-0.3],[0.2,-0.2],[-0.2,-0.2]]") +
         R"(],"headKeys":[],"volumeRanges":[],"preserveMouthFrames":[]})";
}

// The manifest entry of a clip file made from `rig`.
inline std::string entry(std::string_view id, const std::string& file, const std::string& rig,
                         int frames, double fps, std::string_view presentation, bool speech) {
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, R"("frames":%d,"fps":%.9g,"durationSeconds":%.17g)",
                frames, fps, frames / fps);
  return R"({"id":")" + std::string(id) + R"(","file":")" + std::string(id) +
         R"(.kovarig","bytes":)" + std::to_string(file.size()) + R"(,"sha256":")" + sha_hex(file) +
         R"(","decodedBytes":)" + std::to_string(rig.size()) + R"(,"decodedSha256":")" +
         sha_hex(rig) + R"(",)" + numbers + R"(,"presentation":")" + std::string(presentation) +
         R"(","speechCompatible":)" + (speech ? "true" : "false") + "}";
}

// Writes the clip `id` into `folder` and gives its manifest entry.
inline std::string write_clip(const std::filesystem::path& folder, std::string_view id, int frames,
                              std::string_view presentation, bool speech, double rig_fps = 24) {
  const std::string rig = rig_json(id, frames, rig_fps);
  const std::string file = clip_file(rig);
  testkit::write_file(folder / (std::string(id) + ".kovarig"), file);
  return entry(id, file, rig, frames, 24, presentation, speech);
}

}  // namespace kova::character::clip_fixtures
