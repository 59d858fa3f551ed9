// Clip files checked against their manifest entry before their rig is
// read, and the clip map built from a manifest.
#include "kova/character/clips.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "clip_fixtures.h"
#include "kova/character/gestures.h"
#include "kova/character/input.h"
#include "kova/json/value.h"
#include "kova/testkit/files.h"
#include "kova/testkit/temp_dir.h"
#include "kova_test_paths.h"

namespace kova::character {
namespace clips_test {

using namespace clip_fixtures;

// What a case writes and the entry it loads with.
struct Made {
  // The entry can name a different file from the one written: the symlink row swaps in the link,
  // and the row without a file swaps in a name that was never created.
  std::string path;
  std::uint64_t bytes;
  // Digest of the compressed file as it lies on disk, in lower-case hex; `decoded_sha256` covers
  // the rig text that comes out of it.
  std::string sha256;
  std::uint64_t decoded_bytes;
  std::string decoded_sha256;
};

// `made` gives an entry that agrees with the file just written, and a row then spoils the entry,
// the file or both. Where the file itself is altered, its digests are pinned again if the check
// under test comes after the digest check, otherwise the load would stop too early to show
// anything.
TEST(CharacterClips, TrustedLoadTable) {
  testkit::TempDir dir;
  const std::string rig = rig_json("wave", 12);
  const std::string good = clip_file(rig);
  // A case writes `file` under its name and may change the entry.
  const auto made = [&](const std::string& name, const std::string& file) {
    testkit::write_file(dir.path() / name, file);
    return Made{dir.file(name), file.size(), sha_hex(file), rig.size(), sha_hex(rig)};
  };
  // Pins the entry to the altered file, so size and file digest agree and the refusal has to come
  // from what is inside: the magic, the length or the frame. The decoded size and digest stay
  // those of `rig`.
  const auto with_digest = [](Made m, std::string file) {
    m.sha256 = sha_hex(file);
    m.bytes = file.size();
    return m;
  };
  std::string upper = sha_hex(good);
  // The cast to unsigned char comes first because `toupper` is undefined for a negative `char`.
  // The result spells the same digest value, so the row shows that the comparison is by text.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string wrong_magic = "KOVAVR02" + good.substr(8);
  // A clip file is 8 bytes of magic, 4 bytes of little-endian decoded length, then the zstd frame
  // from byte 12. Here the length claims one byte more than the frame holds, while magic and frame
  // stay as they were.
  const std::string wrong_length = "KOVAVR01" + le32(rig.size() + 1) + good.substr(12);
  const std::string raw = "KOVAVR01" + le32(rig.size()) + rig;
  const std::string wide = clip_file(rig, 27);
  // Drops the closing brace of the rig and puts it back after one more key, so the text is still
  // well-formed JSON and differs from the sound rig by `note` alone.
  const std::string extra_key_rig = rig.substr(0, rig.size() - 1) + R"(,"note":1})";
  const std::string extra_key = clip_file(extra_key_rig);

  const struct {
    const char* name;
    // Run when the row's turn comes, so its file is written just before it is loaded. The lambdas
    // capture by reference; the strings and the folder above have to outlive the table.
    std::function<Made()> make;
    bool loads;
  } kCases[] = {
      {"good", [&] { return made("good.kovarig", good); }, true},
      {"symlink to a good copy",
       [&] {
         Made m = made("copy.kovarig", good);
         // The link points at a sound copy whose size and digests match the entry. What is left to
         // refuse is the link itself.
         std::filesystem::create_symlink(m.path, dir.path() / "link.kovarig");
         m.path = dir.file("link.kovarig");
         return m;
       },
       false},
      {"one byte appended",
       [&] {
         Made m = made("long.kovarig", good + "x");
         // `made` has pinned the long file; the size and digest go back to those of the sound one,
         // so that the extra byte on disk is what disagrees.
         m.bytes = good.size();
         m.sha256 = sha_hex(good);
         return m;
       },
       false},
      {"one byte flipped",
       [&] {
         std::string flipped = good;
         // Changes the lowest bit of the middle byte. The length stays the same, so the size check
         // passes and the digest has to catch it.
         flipped[flipped.size() / 2] ^= 0x01;
         Made m = made("flipped.kovarig", flipped);
         m.sha256 = sha_hex(good);
         return m;
       },
       false},
      {"upper-case digest",
       [&] {
         Made m = made("upper.kovarig", good);
         m.sha256 = upper;
         return m;
       },
       false},
      {"decoded bytes over the limit, no file",
       [&] {
         Made m = made("unused.kovarig", good);
         m.path = dir.file("absent.kovarig");
         // 64 x 1024 x 1024 + 1, one byte over the limit the row is named for.
         m.decoded_bytes = 67108865;
         return m;
       },
       false},
      {"bytes over the limit",
       [&] {
         Made m = made("big.kovarig", good);
         // 8 x 1024 x 1024 + 1, again one past the limit; the limit for the packed file is an
         // eighth of the one for the decoded text.
         m.bytes = 8388609;
         return m;
       },
       false},
      {"magic KOVAVR02",
       [&] { return with_digest(made("magic.kovarig", wrong_magic), wrong_magic); }, false},
      {"wrong length at offset 8",
       [&] { return with_digest(made("length.kovarig", wrong_length), wrong_length); }, false},
      {"no zstd magic", [&] { return with_digest(made("raw.kovarig", raw), raw); }, false},
      {"frame needing a 2^27 window", [&] { return with_digest(made("wide.kovarig", wide), wide); },
       false},
      {"decoded digest mismatch",
       [&] {
         Made m = made("decoded.kovarig", good);
         // The digest of the rig with a space added, while `decoded_bytes` stays right: the
         // decoded length agrees and the digest alone does not.
         m.decoded_sha256 = sha_hex(rig + " ");
         return m;
       },
       false},
      {"rig with an extra key",
       [&] {
         Made m = made("extra.kovarig", extra_key);
         // `made` fills the decoded fields from the plain rig, so they are pinned again to the
         // longer text. With sizes and digests all in agreement, the reading of the rig is what
         // refuses the extra key.
         m.decoded_bytes = extra_key_rig.size();
         m.decoded_sha256 = sha_hex(extra_key_rig);
         return m;
       },
       false},
  };
  // The wide frame is sound: only its window keeps it out. Allowed a window
  // of 2^27, zstd reads it back.
  {
    ZSTD_DCtx* ctx = ZSTD_createDCtx();
    ZSTD_DCtx_setParameter(ctx, ZSTD_d_windowLogMax, 27);
    // One byte more than the rig needs, so a frame that decoded to something longer would show up
    // in the comparison below instead of stopping at exactly the right length.
    std::string out(rig.size() + 1, '\0');
    ZSTD_outBuffer o{out.data(), out.size(), 0};
    ZSTD_inBuffer in{wide.data() + 12, wide.size() - 12, 0};
    // `ZSTD_decompressStream` returns 0 once a frame is fully decoded and flushed; a positive
    // value would mean that it wants more input or more room.
    EXPECT_EQ(ZSTD_decompressStream(ctx, &o, &in), 0u);
    EXPECT_EQ(out.substr(0, o.pos), rig);
    ZSTD_DCtx_setParameter(ctx, ZSTD_d_windowLogMax, 26);
    // Resetting the session alone keeps the parameters, so the window limit of 26 set just before
    // still holds for the second attempt. A reset of the parameters as well would undo it.
    ZSTD_DCtx_reset(ctx, ZSTD_reset_session_only);
    // The first pass moved the position in `in` to the end of the frame, so a second pass needs a
    // new input buffer. The output position is set back to 0 for the same reason.
    ZSTD_inBuffer again{wide.data() + 12, wide.size() - 12, 0};
    o.pos = 0;
    EXPECT_NE(ZSTD_isError(ZSTD_decompressStream(ctx, &o, &again)), 0u);
    ZSTD_freeDCtx(ctx);
  }
  for (const auto& c : kCases) {
    const Made m = c.make();
    const auto rig_read =
        trusted::load(m.path, m.bytes, m.sha256, m.decoded_bytes, m.decoded_sha256);
    EXPECT_EQ(rig_read.has_value(), c.loads) << c.name;
    if (rig_read) {
      EXPECT_EQ(rig_read->id, "wave") << c.name;
    }
  }
}

// No clip file is written here: `clip_map` gets the manifest text and nothing else. That is why
// all entries can be built from one file and one rig, even where id and frame count differ from
// that rig. Of seven entries three are dropped and the two named "a" share a key, which leaves 3.
TEST(CharacterClips, ClipMapKeepsOnlyPlayableEntries) {
  const std::string rig = rig_json("a", 10);
  const std::string file = clip_file(rig);
  const auto e = [&](const std::string& id, int frames) {
    return entry(id, file, rig, frames, 24, "portrait", true);
  };
  std::string misnamed = e("b", 10);
  // The 9 is the length of "b.kovarig". The id stays "b" while the file becomes "c.kovarig", and
  // an entry whose file is not named after its id is dropped.
  misnamed.replace(misnamed.find("b.kovarig"), 9, "c.kovarig");
  std::string with_authoring = e("d", 10);
  // Position 1 is just behind the opening brace, so the unknown keys come before the known ones.
  // `keys` is an array here and a number in the built-in manifest; it is skipped either way.
  with_authoring.insert(1, R"("representation":"vector-rig","keys":[1,2],)");
  // 600 frames are kept, 0 and 601 are not. "a" stands first with 10 frames and last with 20,
  // which tells the two apart in the map. The unknown top-level key `extra` does no harm.
  const std::string manifest = R"({"schema":2,"extra":{},"clips":[)" + e("a", 10) + "," + misnamed +
                               "," + e("zero", 0) + "," + e("many", 601) + "," + e("edge", 600) +
                               "," + with_authoring + "," + e("a", 20) + "]}";
  const ClipMap map = clip_map(manifest);
  EXPECT_EQ(map.size(), 3u);
  ASSERT_TRUE(map.contains("a"));
  EXPECT_EQ(map.at("a").frames, 20u) << "the later entry wins";
  EXPECT_TRUE(map.contains("edge"));
  EXPECT_TRUE(map.contains("d")) << "authoring keys are skipped";
  EXPECT_FALSE(map.contains("b"));
  EXPECT_FALSE(map.contains("zero"));
  EXPECT_FALSE(map.contains("many"));

  std::string schema_one = manifest;
  schema_one.replace(schema_one.find(R"("schema":2)"), 10, R"("schema":1)");
  EXPECT_TRUE(clip_map(schema_one).empty());
  std::string repeated = manifest;
  // The second `schema` has the same value as the first, so it is the repetition that empties the
  // map and not a contradiction.
  repeated.insert(1, R"("schema":2,)");
  EXPECT_TRUE(clip_map(repeated).empty()) << "a repeated key spoils the manifest";
  // Objects may also be written as arrays with the values in a fixed order: here the manifest is
  // schema then clips, and the clip is its eleven values by position.
  EXPECT_EQ(clip_map(R"([2,[["x","x.kovarig",1,"",1,"",5,24.0,0.2,"vignette",false]]])").size(), 1u)
      << "array forms";
}

TEST(CharacterClips, EveryClipOfTheBuiltInManifestLoadsAndPlays) {
  const ClipMap map = clip_map(builtin_manifest());
  // The count is pinned here and again in the authoring key test, and the number of portraits at
  // the end of this test. Adding or removing a built-in clip means changing them together.
  ASSERT_EQ(map.size(), 76u);
  const std::filesystem::path folder = KOVA_CHARACTER_CLIPS;
  std::size_t portraits = 0;
  for (const auto& [id, clip] : map) {
    SCOPED_TRACE(id);
    if (clip.presentation == Presentation::Portrait) ++portraits;
    EXPECT_EQ(clip.speech_compatible, clip.presentation == Presentation::Portrait);
    const auto rig = trusted::load(folder / clip.file, clip.bytes, clip.sha256, clip.decoded_bytes,
                                   clip.decoded_sha256);
    ASSERT_TRUE(rig.has_value());
    EXPECT_EQ(rig->id, id);
    // Something is drawn at the start, the middle and the end of a pass.
    for (const double at : {0.0, 0.5, 0.999}) {
      // For a clip of 56 frames the three positions are 0, 28 and about 55.94. The factor 0.999
      // stays short of the frame count, so the last sample still belongs to the pass.
      const auto sample = rig->sample(false, static_cast<float>(at * clip.frames));
      ASSERT_TRUE(sample.has_value()) << at;
      // Three indices make one triangle, the least that can be seen.
      EXPECT_GE(sample->indices.size(), 3u) << at;
    }
    // Played by the clip player, from its file, to a sample.
    Gestures player(std::string(KOVA_CHARACTER_CLIPS));
    player.play(id, false);
    FrameInput input;
    input.visible = true;
    std::optional<ClipSample> shown;
    double t = 1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // A step gives nothing while the file is still loading. The loop ends with a sample, with a
    // failure or after 20 s of real time, so a load that never answers fails the test and does not
    // hang it.
    while (!shown && !player.failed() && std::chrono::steady_clock::now() < deadline) {
      // The player's clock moves by 1/60 s a step, starting from 1 + 1/60, while the thread sleeps
      // about 1 ms; it does not follow real time.
      shown = player.step(input, t += 1.0 / 60, 1.0f / 60);
      if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(player.failed());
    ASSERT_TRUE(shown.has_value());
    EXPECT_NE(shown->sample, nullptr);
  }
  EXPECT_EQ(portraits, 39u);
}

TEST(CharacterClips, BuiltInManifestListsTheShippedClipThatLoads) {
  const ClipMap map = clip_map(builtin_manifest());
  ASSERT_TRUE(map.contains("yeah"));
  const Clip& yeah = map.at("yeah");
  EXPECT_EQ(yeah.frames, 56u);
  EXPECT_EQ(yeah.fps, 24.0);
  // 56 frames at 24 a second last about 2.333 s; the duration has to be that quotient and not a
  // rounded figure.
  EXPECT_DOUBLE_EQ(yeah.duration_seconds, 56 / 24.0);
  EXPECT_EQ(yeah.presentation, Presentation::Portrait);
  EXPECT_TRUE(yeah.speech_compatible);
  const std::filesystem::path folder = KOVA_CHARACTER_CLIPS;
  const auto rig = trusted::load(folder / yeah.file, yeah.bytes, yeah.sha256, yeah.decoded_bytes,
                                 yeah.decoded_sha256);
  ASSERT_TRUE(rig.has_value());
  EXPECT_EQ(rig->id, "yeah");
  // The rig carries its own frame count, which has to agree with the 56 in the manifest.
  EXPECT_EQ(rig->frames, 56u);
}

// Every entry of the built-in manifest carries the authoring keys beside
// the eleven the renderer reads; those that describe the rig agree with
// the rig in the clip file.
TEST(CharacterClips, BuiltInManifestEntriesCarryTheAuthoringKeys) {
  using Kind = json::JsonValue::Kind;
  struct Key {
    const char* name;
    Kind kind;  // Null where this packing has no such source
  };
  // A key listed as Null must still be present and hold null; leaving it out fails the lookup
  // below.
  const Key kKeys[] = {
      {"sourceBlendSha256", Kind::Null},
      {"sourceClipSha256", Kind::String},
      {"proofSha256", Kind::Null},
      {"exporterSha256", Kind::Null},
      {"roleMapSha256", Kind::Null},
      {"preserveMouthFrames", Kind::Array},
      {"representation", Kind::String},
      {"parts", Kind::U64},
      {"controlPoints", Kind::U64},
      {"targets", Kind::U64},
      {"keys", Kind::U64},
      {"maxMorphTargets", Kind::U64},
      {"contourTolerancePixels", Kind::Null},
      {"maxFitErrorPixels", Kind::Null},
      {"fitTolerancePixels", Kind::Null},
      {"editableBlendSha256", Kind::Null},
      {"editableVerificationMaxErrorPixels", Kind::Null},
      {"authoringBuilderSha256", Kind::Null},
  };
  const auto manifest = json::parse_json(builtin_manifest());
  ASSERT_TRUE(manifest.has_value());
  const json::JsonValue* clips = manifest->find("clips");
  ASSERT_NE(clips, nullptr);
  ASSERT_EQ(clips->as_array().size(), 76u);
  const std::filesystem::path folder = KOVA_CHARACTER_CLIPS;
  for (const json::JsonValue& entry : clips->as_array()) {
    const std::string id = entry.find("id")->as_string();
    SCOPED_TRACE(id);
    // 11 + 18 = 29 keys. With the lookups by name below, the total also catches a key that is in
    // the manifest but not in this list.
    EXPECT_EQ(entry.as_object().size(), 11u + std::size(kKeys));
    for (const Key& key : kKeys) {
      const json::JsonValue* value = entry.find(key.name);
      ASSERT_NE(value, nullptr) << key.name;
      EXPECT_EQ(value->kind(), key.kind) << key.name;
    }
    EXPECT_EQ(entry.find("representation")->as_string(), "vector-rig");
    // What was packed is the rig text itself, so the digest of the source equals the digest of the
    // decoded file.
    EXPECT_EQ(entry.find("sourceClipSha256")->as_string(),
              entry.find("decodedSha256")->as_string());
    const auto rig =
        trusted::load(folder / entry.find("file")->as_string(), entry.find("bytes")->as_u64(),
                      entry.find("sha256")->as_string(), entry.find("decodedBytes")->as_u64(),
                      entry.find("decodedSha256")->as_string());
    ASSERT_TRUE(rig.has_value());
    std::uint64_t points = 0;
    std::uint64_t targets = 0;
    std::uint64_t keys = 0;
    std::uint64_t most = 0;
    // Counts afresh from the loaded rig. Two parts with 4 and 6 base points and with 1 and 3
    // targets would give `points` 10, `targets` 4 and `most` 3. A part's keys are spread over its
    // spans and are added up across them.
    for (const Detail& part : rig->parts) {
      points += part.base.size();
      targets += part.targets.size();
      most = std::max<std::uint64_t>(most, part.targets.size());
      for (const Span& span : part.spans) keys += span.keys.size();
    }
    EXPECT_EQ(entry.find("parts")->as_u64(), rig->parts.size());
    EXPECT_EQ(entry.find("controlPoints")->as_u64(), points);
    EXPECT_EQ(entry.find("targets")->as_u64(), targets);
    EXPECT_EQ(entry.find("keys")->as_u64(), keys);
    EXPECT_EQ(entry.find("maxMorphTargets")->as_u64(), most);
    std::vector<std::uint64_t> mouth;
    for (const json::JsonValue& frame : entry.find("preserveMouthFrames")->as_array()) {
      mouth.push_back(frame.as_u64());
    }
    // Compares order as well as values; an empty array in the manifest matches a rig without such
    // frames.
    EXPECT_EQ(mouth, rig->preserve_mouth_frames);
  }
}

}  // namespace clips_test
}  // namespace kova::character
