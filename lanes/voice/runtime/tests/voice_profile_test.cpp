/*
 * Writes voice profiles and reference recordings to a temporary folder, reads them back and checks
 * which are accepted. Most cases start from a valid file and change one thing, so a wrong answer
 * points at a single rule. Accepted files are also checked for some of their values: the seed and
 * design of a profile, the scaled samples and stored text of a recording.
 */
#include "kova/voice/voice_profile.h"

#include <gtest/gtest.h>

#include "kova/base/utf8.h"
#include "kova/testkit/temp_dir.h"
#include "kova/voice/testing/voice_files.h"

namespace voice_profile_test {

namespace vt = kova::voice::testing;

TEST(VoiceProfile, TheReferenceTranscriptHasItsShape) {
  constexpr std::string_view t = kova::voice::kReferenceTranscript;
  // The size counts bytes and the next line characters. They differ by 129 because Cyrillic
  // letters take two bytes each in UTF-8.
  EXPECT_EQ(t.size(), 292U);
  EXPECT_EQ(kova::base::utf8::count(t), 163U);
  // Starts at one because spaces separate words: 27 spaces give 28 words, and a doubled space
  // would raise the count.
  std::size_t words = 1;
  std::size_t sentences = 0;
  // Going byte by byte is sound here: every byte of a multi-byte UTF-8 character is above the
  // ASCII range and cannot match a space or a stop.
  for (const char c : t) {
    words += c == ' ';
    sentences += c == '.' || c == '!' || c == '?';
  }
  EXPECT_EQ(words, 28U);
  EXPECT_EQ(sentences, 4U);
}

TEST(VoiceProfile, ReadsOnlyProfilesThatKeepEveryRule) {
  kova::testkit::TempDir dir;
  // 96 letters but 192 bytes, so a limit counted in bytes would refuse a name that has to pass.
  const std::string cyrillic96 = [] {
    std::string s;
    for (int i = 0; i < 96; ++i) s += "ж";
    return s;
  }();
  struct Case {
    const char* name;
    vt::ProfileFields fields;
    bool accepted;
  };
  // Starts from the valid defaults and applies one change. The fields hold raw JSON text, so a
  // string value brings its own quotes while a number such as 1.5 goes in bare.
  auto with = [](auto change) {
    vt::ProfileFields f;
    change(f);
    return f;
  };
  // The largest seed is 2^64 - 1, the top of an unsigned 64-bit integer, so reading it as a signed
  // one would refuse a valid profile.
  const Case cases[] = {
      {"valid", {}, true},
      {"eighth key", with([](auto& f) { f.extra = ",\"extra\":1"; }), false},
      {"repeated key", with([](auto& f) { f.extra = ",\"seed\":1"; }), false},
      {"schema 1", with([](auto& f) { f.schema_version = "1"; }), false},
      {"negative seed", with([](auto& f) { f.seed = "-1"; }), false},
      {"fractional seed", with([](auto& f) { f.seed = "1.5"; }), false},
      {"largest seed", with([](auto& f) { f.seed = "18446744073709551615"; }), true},
      {"other voice", with([](auto& f) { f.voice_id = "\"kova\""; }), false},
      {"two-letter hint", with([](auto& f) { f.language_hint = "\"RU\""; }), true},
      {"hint with hyphen", with([](auto& f) { f.language_hint = "\"ru-RU\""; }), false},
      {"hint with digit", with([](auto& f) { f.language_hint = "\"ru1\""; }), false},
      {"hint with leading space", with([](auto& f) { f.language_hint = "\" ru\""; }), false},
      {"name of 96 Cyrillic letters",
       with([&](auto& f) { f.display_name = "\"" + cyrillic96 + "\""; }), true},
      {"name of 97", with([&](auto& f) { f.display_name = "\"" + cyrillic96 + "ж\""; }), false},
      {"blank name", with([](auto& f) { f.display_name = "\" \\t \""; }), false},
      {"name with NUL", with([](auto& f) { f.display_name = "\"a\\u0000b\""; }), false},
      {"two sexes", with([](auto& f) { f.instruct = "\"female, male\""; }), false},
      {"unknown trait", with([](auto& f) { f.instruct = "\"female, robotic\""; }), false},
      {"empty design", with([](auto& f) { f.instruct = "\"\""; }), false},
      {"transcript with trailing space", with([](auto& f) {
         // One space after the right words is enough for a refusal: the transcript is compared
         // exactly, without trimming.
         f.ref_text = "\"" + std::string(kova::voice::kReferenceTranscript) + " \"";
       }),
       false},
      {"other transcript", with([](auto& f) { f.ref_text = "\"Привет.\""; }), false},
  };
  for (const Case& c : cases) {
    vt::write_bytes(dir.path() / "voice.json", vt::profile_json(c.fields));
    const auto profile = kova::voice::read_voice_profile(dir.path() / "voice.json");
    EXPECT_EQ(profile.has_value(), c.accepted) << c.name;
    if (!profile) {
      // Whichever rule is broken, the caller sees the same error.
      EXPECT_EQ(profile.error(), kova::voice::SpeechError::InvalidVoice) << c.name;
    }
  }
  // The file is written again because the last case left a refused profile under this name.
  const auto valid = [&] {
    vt::write_bytes(dir.path() / "voice.json", vt::profile_json({}));
    return kova::voice::read_voice_profile(dir.path() / "voice.json");
  }();
  ASSERT_TRUE(valid);
  EXPECT_EQ(valid->seed, 42U);
  EXPECT_EQ(valid->instruct, "female, low pitch");
}

TEST(VoiceProfile, RefusesAnOversizedFileAndTrailingText) {
  kova::testkit::TempDir dir;
  std::string json = vt::profile_json({});
  // White space after the object is fine, up to 65,536 bytes.
  vt::write_bytes(dir.path() / "v.json", json + std::string(65'536 - json.size(), ' '));
  EXPECT_TRUE(kova::voice::read_voice_profile(dir.path() / "v.json"));
  // One space more than the file above. The content is otherwise the same, so the size of the
  // whole file decides and not the length of the object.
  vt::write_bytes(dir.path() / "v.json", json + std::string(65'537 - json.size(), ' '));
  EXPECT_FALSE(kova::voice::read_voice_profile(dir.path() / "v.json"));
  // The object itself is complete, so the reader has to look beyond its closing brace to refuse
  // this.
  vt::write_bytes(dir.path() / "v.json", json + " x");
  EXPECT_FALSE(kova::voice::read_voice_profile(dir.path() / "v.json"));
  // The same seven values as an array are no profile.
  const vt::ProfileFields f;
  // Each value is valid by itself and only the container is wrong, so a reader that filled the
  // fields by position would accept it.
  vt::write_bytes(dir.path() / "v.json", "[" + f.schema_version + "," + f.voice_id + "," +
                                             f.display_name + "," + f.language_hint + "," +
                                             f.instruct + "," + f.seed + "," + f.ref_text + "]");
  EXPECT_FALSE(kova::voice::read_voice_profile(dir.path() / "v.json")) << "array form";
  EXPECT_FALSE(kova::voice::read_voice_profile(dir.path() / "missing.json"));
}

TEST(ReferenceAudio, ReadsOnlyOneToTwelveSecondsOf24kMono16BitPcm) {
  kova::testkit::TempDir dir;
  const std::vector<std::int16_t> second(24'000, 1000);
  // The chunk's size field says 5 and leaves out the pad byte, yet the chunk takes 4 + 4 + 5 + 1 =
  // 14 bytes. A reader that moved on by 13 would start the next chunk's name one byte early.
  std::string list_chunk = "LIST";
  vt::wav_u32(list_chunk, 5);
  list_chunk += "abcde";
  list_chunk.push_back('\0');  // pad byte of an odd chunk
  // The recording in front is complete and valid. The extra chunk claims 100 bytes and has five,
  // and that alone must refuse the file.
  std::string overrun = vt::wav_bytes(second);
  overrun += "junk";
  vt::wav_u32(overrun, 100);
  overrun += "short";
  struct Case {
    const char* name;
    std::string bytes;
    bool accepted;
  };
  // At 24,000 samples a second, 288,000 samples are exactly twelve seconds and still accepted,
  // while 21,600 are 0.9 seconds and too few.
  const Case cases[] = {
      {"one second", vt::wav_bytes(second), true},
      {"twelve seconds", vt::wav_bytes(std::vector<std::int16_t>(288'000, -7)), true},
      {"0.9 seconds", vt::wav_bytes(std::vector<std::int16_t>(21'600, 5)), false},
      {"LIST before fmt", vt::wav_bytes(second, {}, list_chunk), true},
      {"last chunk runs past the end", overrun, false},
      {"stereo", vt::wav_bytes(second, {.channels = 2}), false},
      {"16 kHz", vt::wav_bytes(second, {.rate = 16000}), false},
      {"32-bit float", vt::wav_bytes(second, {.format = 3, .bits = 32}), false},
      {"not RIFF", "RIFX" + vt::wav_bytes(second).substr(4), false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    vt::write_bytes(dir.path() / "ref.wav", c.bytes);
    const auto audio = kova::voice::read_reference_audio(dir.path() / "ref.wav",
                                                         kova::voice::kReferenceTranscript);
    EXPECT_EQ(audio.has_value(), c.accepted) << c.name;
  }
  vt::write_bytes(dir.path() / "ref.wav", vt::wav_bytes({-32768, 16384, 0}));
  EXPECT_FALSE(kova::voice::read_reference_audio(dir.path() / "ref.wav", "x")) << "too short";
  // A full second, so the length rule passes and the scaling of the first two samples can be seen.
  std::vector<std::int16_t> samples(24'000, 0);
  samples[0] = -32768;
  samples[1] = 16384;
  vt::write_bytes(dir.path() / "ref.wav", vt::wav_bytes(samples));
  const auto audio = kova::voice::read_reference_audio(dir.path() / "ref.wav", "текст");
  ASSERT_TRUE(audio);
  // Samples are divided by 32,768: -32768 becomes exactly -1.0 and 16384 exactly 0.5. A divisor of
  // 32,767 would take the lowest sample below -1.
  EXPECT_EQ(audio->samples[0], -1.0F);
  EXPECT_EQ(audio->samples[1], 0.5F);
  // The stored text ends in a NUL that counts towards its size: ten bytes of Cyrillic become
  // eleven. Comparing as C strings would not notice if it were lost.
  EXPECT_EQ(audio->text, std::string("текст") + '\0');
}

}  // namespace voice_profile_test
