/*
 * Builds cache files byte by byte and checks which of them SpeechCache loads, which pins the
 * format on disk independently of any code that writes it. A file that breaks a rule is a miss and
 * never partial audio. The other tests fix the length limit, how the voice and the text choose the
 * folder and the file, and when opening fails.
 */
#include "kova/voice/speech_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <limits>

#include "kova/testkit/temp_dir.h"

namespace speech_cache_test {

using kova::voice::SpeechCache;

void put_u32(std::string& out, std::uint32_t v) {
  // Lowest byte first whatever the host's order: 24000 is 0x5DC0 and becomes C0 5D 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// A cache file: magic, version, rate, count, then the samples.
std::string cache_bytes(std::uint32_t version, std::uint32_t rate, std::uint32_t count,
                        const std::vector<float>& samples) {
  // The header takes 16 bytes and each sample 4, so three samples make 28 bytes. `count` is
  // written as given and not taken from `samples`, which lets a case declare a length its data
  // does not have.
  std::string out = "KSPC";
  put_u32(out, version);
  put_u32(out, rate);
  put_u32(out, count);
  // Copies the bits unchanged, so the sign of a NaN or an infinity survives into the file.
  for (const float s : samples) put_u32(out, std::bit_cast<std::uint32_t>(s));
  return out;
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  // The temporary stream closes at the end of the statement, so the bytes are written out before
  // the caller loads the file. An earlier file of that name is truncated.
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(SpeechCache, LoadsOnlyWellFormedFilesOfItsRate) {
  kova::testkit::TempDir dir;
  auto cache = SpeechCache::open(dir.path() / "speech-cache", "abi=3;voice=kova-core", 24000);
  ASSERT_TRUE(cache);
  const std::vector<float> three{0.25F, -0.5F, 0.0F};
  // 70 samples: two blocks of the scan and a tail, with one bad sample at `at`.
  const auto seventy = [](std::size_t at, float bad) {
    // With blocks of 32 the samples split into 0-31, 32-63 and a tail of 64-69. The positions 0,
    // 33, 63 and 69 used below put a bad value in each part and on a block's last sample.
    std::vector<float> samples(70, 0.125F);
    samples[at] = bad;
    return cache_bytes(1, 24000, 70, samples);
  };
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::string bytes;
    bool hit;
  };
  const Case cases[] = {
      {"valid", cache_bytes(1, 24000, 3, three), true},
      {"no samples", cache_bytes(1, 24000, 0, {}), true},
      {"version 2", cache_bytes(2, 24000, 3, three), false},
      {"rate 16000", cache_bytes(1, 16000, 3, three), false},
      {"wrong magic", "KSPD" + cache_bytes(1, 24000, 3, three).substr(4), false},
      {"one extra byte", cache_bytes(1, 24000, 3, three) + "x", false},
      {"one sample short", cache_bytes(1, 24000, 3, {0.1F, 0.2F}), false},
      {"header cut", "KSPC\x01", false},
      {"NaN", cache_bytes(1, 24000, 3, {0.1F, std::nanf(""), 0.1F}), false},
      {"infinity", cache_bytes(1, 24000, 3, {0.1F, std::numeric_limits<float>::infinity(), 0.1F}),
       false},
      {"count over the limit", cache_bytes(1, 24000, 1'440'001, three), false},
      {"largest finite values", seventy(5, std::numeric_limits<float>::max()), true},
      {"NaN in the first block", seventy(0, std::nanf("")), false},
      {"negative NaN in the second block", seventy(33, -std::nanf("")), false},
      {"infinity at the block's end", seventy(63, inf), false},
      {"minus infinity in the tail", seventy(69, -inf), false},
  };
  for (const Case& c : cases) {
    // Every case overwrites the same file, so a load that answered from an earlier hit would fail
    // the cases after it.
    write_file(cache->file_for("Готово."), c.bytes);
    const auto loaded = cache->load("Готово.");
    EXPECT_EQ(loaded.has_value(), c.hit) << c.name;
    // Only the valid case has 16 + 12 = 28 bytes among the hits; the others hold no samples or 70
    // and are checked for the hit alone.
    if (c.hit && loaded && c.bytes.size() == 16 + 4 * three.size()) {
      EXPECT_EQ(std::vector<float>(loaded->begin(), loaded->end()), three) << c.name;
    }
  }
  EXPECT_FALSE(cache->load("Не записано.")) << "a missing file is a miss";
  // A FIFO under a line's name is a miss at once, not a wait for a writer.
  ASSERT_EQ(::mkfifo(cache->file_for("Труба.").c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer comes, so a regression here hangs
  // the test instead of failing it.
  EXPECT_FALSE(cache->load("Труба."));
}

TEST(SpeechCache, HoldsSixtySecondsAndNotOneSampleMore) {
  kova::testkit::TempDir dir;
  auto cache = SpeechCache::open(dir.path(), "voice", 24000);
  ASSERT_TRUE(cache);
  // 60 seconds at 24,000 samples a second.
  const std::vector<float> full(1'440'000, 0.5F);
  write_file(cache->file_for("долго"), cache_bytes(1, 24000, 1'440'000, full));
  const auto loaded = cache->load("долго");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->size(), 1'440'000U);
  // The same length with a count one higher is a miss whatever the bytes.
  write_file(cache->file_for("долго"), cache_bytes(1, 24000, 1'440'001, full));
  EXPECT_FALSE(cache->load("долго"));
}

TEST(SpeechCache, NamesFoldersAfterTheVoiceAndFilesAfterTheExactText) {
  kova::testkit::TempDir dir;
  auto first = SpeechCache::open(dir.path(), "abi=3;seed=1", 24000);
  auto second = SpeechCache::open(dir.path(), "abi=3;seed=2", 24000);
  ASSERT_TRUE(first && second);
  // SHA-256 of "abc" names the voice "abc".
  auto abc = SpeechCache::open(dir.path(), "abc", 24000);
  ASSERT_TRUE(abc);
  // A published digest fixes the naming itself. Under another hash or spelling, folders already on
  // disk would no longer be found.
  EXPECT_EQ(abc->folder().filename(),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_NE(first->folder(), second->folder());
  EXPECT_NE(first->file_for("Да."), first->file_for("Да. "));

  // Only one of the two folders gets a file, so each miss below comes from the name and not from
  // bad content.
  write_file(first->file_for("Да."), cache_bytes(1, 24000, 1, {0.5F}));
  EXPECT_TRUE(first->load("Да."));
  EXPECT_FALSE(first->load("Да. ")) << "a trailing space is another line";
  EXPECT_FALSE(second->load("Да.")) << "another seed is another folder";
}

TEST(SpeechCache, OpenFailsWhereTheFolderCannotBeMade) {
  kova::testkit::TempDir dir;
  // A file where the base folder should be.
  write_file(dir.path() / "speech-cache", "not a folder");
  EXPECT_FALSE(SpeechCache::open(dir.path() / "speech-cache", "voice", 24000));
  // Root may write regardless of the permission bits, so the check means something only for other
  // users.
  if (::geteuid() != 0) {
    std::filesystem::create_directory(dir.path() / "locked");
    ::chmod((dir.path() / "locked").c_str(), 0555);
    EXPECT_FALSE(SpeechCache::open(dir.path() / "locked", "voice", 24000));
  }
}

}  // namespace speech_cache_test
