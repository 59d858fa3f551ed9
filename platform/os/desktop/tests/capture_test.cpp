// The capture's checks around a scripted picture source.
#include "kova/os/desktop/capture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "kova/base/sha.h"
#include "kova/testkit/scoped_env.h"
#include "kova/testkit/temp_dir.h"

namespace kova::os::desktop {
namespace capture_test {

namespace fs = std::filesystem;

// The first bytes of a PNG of `width` × `height`.
std::string png_head(std::uint32_t width, std::uint32_t height) {
  // The length is given because the literal contains zero bytes, at which a plain C string would
  // end. The 16 bytes are the signature (8), the chunk length (4) and the chunk type (4).
  std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (const std::uint32_t side : {width, height}) {
    // PNG stores numbers with the high byte first: 640 becomes 00 00 02 80.
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((side >> shift) & 0xFF);
  }
  // The rest of the header data, without checksum or pixels. The height ends at byte 24, and the
  // whole head has 29 bytes.
  return bytes + std::string("\x08\x02\0\0\0", 5);
}

// A file that cannot be opened reads as an empty string.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Writes `bytes` (or part of them before failing) and notes the path.
class ScriptedSource final : public CaptureSource {
 public:
  std::string bytes;
  bool succeed = true;
  // Lets a test prove that a request was turned down before any picture was taken.
  int calls = 0;
  fs::path written;

  bool write_screen(const fs::path& path) override { return write(path); }
  bool write_window(std::uint64_t, const fs::path& path) override { return write(path); }

 private:
  // Both kinds of capture end here, so calls counts them together.
  bool write(const fs::path& path) {
    ++calls;
    written = path;
    // The stream is a temporary and closes at the end of the statement, so the bytes are in the
    // file before the caller looks at it.
    std::ofstream(path, std::ios::binary) << bytes;
    // A failing source has still left its file behind, which the caller has to remove.
    return succeed;
  }
};

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  // Directory order is unspecified; sorting makes the list comparable.
  std::ranges::sort(names);
  return names;
}

}  // namespace capture_test

using namespace capture_test;

TEST(Capture, UnusableDestinationsAreRejectedWithoutTakingAPicture) {
  const testkit::TempDir dir;
  ScriptedSource source;
  // The picture itself would pass, so a rejection can only come from the destination or the window
  // number.
  source.bytes = png_head(4, 3);
  // In turn: a folder, an empty path, a parent that does not exist, and a path that ends without a
  // file name.
  for (const fs::path& destination : {fs::path("/"), fs::path(""), dir.path() / "missing" / "a.png",
                                     dir.path() / "folder-name/"}) {
    const auto got = screen_capture(source, destination);
    ASSERT_FALSE(got) << destination;
    EXPECT_EQ(got.error(), CaptureError::Rejected) << destination;
  }
  // Window number 0 is refused although the destination is good.
  EXPECT_EQ(capture_window(source, 0, dir.path() / "a.png").error(), CaptureError::Rejected);
  EXPECT_EQ(source.calls, 0);
}

TEST(Capture, TheTemporaryFileLiesBesideTheDestination) {
  const testkit::TempDir dir;
  const auto plain = capture_temp_path(dir.path() / "shot.png");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->parent_path(), dir.path());
  const std::string name = plain->filename();
  EXPECT_TRUE(name.starts_with(".kova-capture-" + std::to_string(::getpid()) + "-")) << name;
  EXPECT_TRUE(name.ends_with("-shot.png.tmp")) << name;
  // The path can be resolved only once "sub" exists, so the same call fails here and succeeds
  // after the folder is made.
  EXPECT_FALSE(capture_temp_path(dir.path() / "sub" / ".."));  // no such folder yet
  fs::create_directory(dir.path() / "sub");
  const auto dots_again = capture_temp_path(dir.path() / "sub" / "..");
  ASSERT_TRUE(dots_again);
  // The last part ".." is no file name, so "capture" is used in its place.
  EXPECT_TRUE(dots_again->filename().string().ends_with("-capture.tmp"));
}

TEST(Capture, APictureIsTestedBeforeItReplacesTheDestination) {
  struct Case {
    const char* name;
    std::string bytes;
    bool succeed;
    std::expected<CaptureResult, CaptureError> expected;
  };
  // A header that reads well but has unusable dimensions is Rejected, while one that cannot be
  // read is Unreadable. 23 bytes are one too few to hold the height.
  const std::vector<Case> cases{
      {"a picture of 4 x 3", png_head(4, 3), true, CaptureResult{4, 3}},
      {"9000 x 5000", png_head(9000, 5000), true, std::unexpected(CaptureError::Rejected)},
      {"width 0", png_head(0, 5), true, std::unexpected(CaptureError::Rejected)},
      {"no PNG", std::string(40, 'x'), true, std::unexpected(CaptureError::Unreadable)},
      {"23 bytes", png_head(4, 3).substr(0, 23), true, std::unexpected(CaptureError::Unreadable)},
      {"the picture failed", png_head(4, 3).substr(0, 10), false,
       std::unexpected(CaptureError::Failed)},
  };
  for (const auto& c : cases) {
    const testkit::TempDir dir;
    const fs::path destination = dir.path() / "shot.png";
    // Old content that must survive each failed capture.
    std::ofstream(destination) << "before";
    ScriptedSource source;
    source.bytes = c.bytes;
    source.succeed = c.succeed;
    const auto got = capture_window(source, 7, destination);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    // After success and failure alike only the destination remains, with no temporary file beside
    // it.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"shot.png"}) << c.name;
    if (got) {
      EXPECT_EQ(*got, *c.expected) << c.name;
      EXPECT_EQ(read(destination), c.bytes) << c.name;
    } else {
      EXPECT_EQ(got.error(), c.expected.error()) << c.name;
      EXPECT_EQ(read(destination), "before") << c.name;
    }
  }
}

TEST(Capture, WithoutAnXDisplayTheCaptureFailsAndLeavesNothing) {
  // Unset before the source is made, and restored when the test ends.
  const testkit::ScopedEnv no_display("DISPLAY", std::nullopt);
  const testkit::TempDir dir;
  const auto source = x11_capture_source();
  const auto got = screen_capture(*source, dir.path() / "screen.png");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), CaptureError::Failed);
  // The number is not 0, so this is the missing display and not a rejected argument.
  EXPECT_EQ(capture_window(*source, 42, dir.path() / "window.png").error(), CaptureError::Failed);
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(Capture, EvidenceCarriesTheHashSizeAndDimensions) {
  const testkit::TempDir dir;
  const fs::path file = dir.path() / "shot.png";
  // What follows the head is not valid PNG data: the dimensions come from the head alone, while
  // hash and size cover the whole file, 29 + 19 = 48 bytes.
  const std::string bytes = png_head(640, 480) + "rest of the picture";
  std::ofstream(file, std::ios::binary) << bytes;
  base::Sha256 sha;
  sha.update(bytes);
  std::string hex;
  for (const auto byte : std::move(sha).finish()) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // High half first, so the byte 0xAB gives "ab".
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  fs::create_symlink(file, dir.path() / "link.png");
  // A symbolic link is followed and gives the evidence of its target.
  for (const fs::path& path : {file, dir.path() / "link.png"}) {
    const auto evidence = capture_evidence(path);
    ASSERT_TRUE(evidence) << path;
    EXPECT_EQ(evidence->content_hash, hex);
    EXPECT_EQ(evidence->size_bytes, bytes.size());
    EXPECT_EQ(evidence->width, 640U);
    EXPECT_EQ(evidence->height, 480U);
  }
  EXPECT_FALSE(capture_evidence(dir.path()));
  // At 32 bytes it is long enough to hold a header, so it fails for its content and not for its
  // length.
  std::ofstream(dir.path() / "text.png") << "not a picture at all, not at all";
  EXPECT_FALSE(capture_evidence(dir.path() / "text.png"));
}

}  // namespace kova::os::desktop
