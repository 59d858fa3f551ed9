#include "kova/node_host/host_ops.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "kova/base/sha.h"
#include "kova/node_update/download_sink.h"
#include "kova/voice/host/read_aloud.h"

namespace kova::node_host {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempFolder;
using testing::write_text;

TEST(FlattenControlWhitespace, ReplacesEachSuchCharacterWithOneSpace) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"a\tb\u00A0c", "a b c"},
      {"", ""},
      {"Привет, мир", "Привет, мир"},
      {"a\r\n\nb", "a   b"},  // nothing collapsed
      {" x ", " x "},         // nothing trimmed
      {std::string("a\0b", 3), "a b"},
      {"\x7f\u0085\u009f", "   "},
      {"\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000", "        "},
      {"\u200B\u00AD", "\u200B\u00AD"},  // zero-width space and soft hyphen are neither
      {"a\xff\tb", "a\xff b"},           // ill-formed bytes stay as they are
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(flatten_control_whitespace(c.text), c.expected);
  }
}

TEST(HexWithAlphabet, WritesHighNibbleFirst) {
  const HexAlphabet upper = {'0', '1', '2', '3', '4', '5', '6', '7',
                             '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
  struct Case {
    std::vector<std::uint8_t> bytes;
    const HexAlphabet* alphabet;
    std::string expected;
  };
  const Case cases[] = {
      {{0x00, 0xff}, &kLowerHexAlphabet, "00ff"},
      {{0x1a, 0xb2}, &upper, "1AB2"},
      {{}, &kLowerHexAlphabet, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(hex_with_alphabet(c.bytes, *c.alphabet), c.expected);
  }
}

TEST(RemoveTwoFiles, IgnoresWhatIsMissing) {
  const TempFolder temp;
  write_text(temp.path() / "package.tar.partial", "x");
  remove_two_files(temp.path() / "package.tar.partial", temp.path() / "package.tar");
  EXPECT_TRUE(fs::is_empty(temp.path()));
}

TEST(KeepGoingUntilStopped, FollowsTheFlag) {
  std::atomic<bool> stop{false};
  EXPECT_TRUE(voice::host::keep_going_until_stopped(stop));
  stop.store(true);
  EXPECT_FALSE(voice::host::keep_going_until_stopped(stop));
}

TEST(DownloadChunkSink, WritesHashesAndReportsEachWholeMebibyte) {
  constexpr std::uint64_t kTotal = 3 * 1048576;
  struct Case {
    const char* name;
    std::size_t chunk;
    std::vector<std::uint64_t> reported;  // received counts of the progress records
  };
  const Case cases[] = {
      {"chunks of 1000000 bytes", 1000000, {2000000, 3000000, kTotal}},
      {"one chunk", kTotal, {kTotal}},
      {"chunks of one mebibyte", 1048576, {1048576, 2097152, kTotal}},
  };
  std::vector<std::uint8_t> package(kTotal);
  for (std::size_t i = 0; i < package.size(); ++i) package[i] = static_cast<std::uint8_t>(i * 31);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder temp;
    const fs::path partial = temp.path() / "kova.tar.partial";
    auto fd = os::create_exclusive(partial, 0600);
    ASSERT_TRUE(fd.has_value());
    std::vector<DownloadProgress> progress;
    UpdateDownload download(std::move(*fd), kTotal,
                            [&progress](const DownloadProgress& p) { progress.push_back(p); });
    for (std::size_t at = 0; at < package.size(); at += c.chunk) {
      const std::size_t n = std::min(c.chunk, package.size() - at);
      download_chunk_sink(download, std::span(package).subspan(at, n));
    }
    EXPECT_FALSE(download.failed());
    EXPECT_EQ(download.received(), kTotal);
    std::vector<std::uint64_t> reported;
    for (const auto& p : progress) {
      EXPECT_EQ(p.total, kTotal);
      reported.push_back(p.received);
    }
    EXPECT_EQ(reported, c.reported);
    EXPECT_EQ(std::move(download).finish_digest(), base::sha256(package));
    const std::string written = read_text(partial);
    EXPECT_TRUE(
        std::equal(written.begin(), written.end(), package.begin(), package.end(),
                   [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
  }
}

TEST(DownloadChunkSink, AFailedWriteSetsTheFailedFlag) {
  const TempFolder temp;
  write_text(temp.path() / "ro", "");
  UpdateDownload download(os::UniqueFd(::open((temp.path() / "ro").c_str(), O_RDONLY | O_CLOEXEC)),
                          10, nullptr);
  const std::vector<std::uint8_t> chunk(10, 1);
  download_chunk_sink(download, chunk);
  EXPECT_TRUE(download.failed());
}

}  // namespace
}  // namespace kova::node_host
