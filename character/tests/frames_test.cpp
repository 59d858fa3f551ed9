// Drawn frames through the C interface: golden pictures compared with a
// small tolerance, properties that hold whatever the goldens, and runs of
// 200 frames at 60 Hz for the frame results.
//
// KOVA_CHARACTER_WRITE_GOLDEN=1 rewrites the golden PNG files and prints
// the digests to pin here.
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/character/kova_character.h"
#include "kova/character/orb.h"
#include "kova/character/player.h"
#include "kova/character/raster.h"
#include "kova/testkit/temp_dir.h"
#include "kova_test_paths.h"

namespace kova::character {
namespace frames_test {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Image {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;

  [[nodiscard]] const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
    return rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
  }
};

struct Capture {
  Image last;
  int frames = 0;
  std::uint32_t formats[2] = {KOVA_CHARACTER_FORMAT_RGBA8, KOVA_CHARACTER_FORMAT_RGBA8_SRGB};
  KovaCharacterTarget target{this,
                             &Capture::present,
                             formats,
                             2,
                             KOVA_CHARACTER_ALPHA_OPAQUE | KOVA_CHARACTER_ALPHA_PREMULTIPLIED,
                             nullptr};
  static void present(void* user, const std::uint8_t* rgba, std::uint32_t w, std::uint32_t h,
                      std::uint32_t stride) {
    auto* self = static_cast<Capture*>(user);
    self->last.width = w;
    self->last.height = h;
    self->last.rgba.resize(static_cast<std::size_t>(w) * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
      std::copy_n(rgba + static_cast<std::size_t>(y) * stride, w * 4,
                  self->last.rgba.data() + static_cast<std::size_t>(y) * w * 4);
    }
    ++self->frames;
  }
};

std::string sha256_hex(const std::vector<std::uint8_t>& bytes) {
  base::Sha256 h;
  h.update(std::span<const std::uint8_t>(bytes));
  const auto digest = std::move(h).finish();
  return base::hex_encode(digest);
}

bool write_png(const std::filesystem::path& path, const Image& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGBA;
  const bool ok =
      png_image_write_to_file(&png, path.c_str(), 0, image.rgba.data(), 0, nullptr) != 0;
  png_image_free(&png);
  return ok;
}

std::optional<Image> read_png(const std::filesystem::path& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) return std::nullopt;
  png.format = PNG_FORMAT_RGBA;
  Image image{png.width, png.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(png))};
  const bool ok = png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr) != 0;
  png_image_free(&png);
  if (!ok) return std::nullopt;
  return image;
}

KovaCharacterInput record() {
  KovaCharacterInput in{};
  in.visible = 1;
  in.viseme = -1;
  in.pointer_x = kNaN;
  in.pointer_y = kNaN;
  return in;
}

// One drawn frame: the input is held from t = 100 for `seconds` at 60 Hz
// (frames without a surface still step the character), then the surface is
// attached and one frame drawn.
struct Row {
  const char* name;
  KovaCharacterInput input;
  std::uint32_t background;
  double seconds;
  const char* digest;  // SHA-256 of the golden's RGBA bytes
  bool click = false;  // clicked at t = 100, with the shipped clips
};

constexpr float kWidth = 160, kHeight = 128, kX = 80, kY = 64, kSize = 96;

// Where a frame is drawn: the window's size and the orb's place in it.
struct Window {
  float width, height, x, y, size;
};

Image render(const Row& row, const Window& window = {kWidth, kHeight, kX, kY, kSize}) {
  Capture capture;
  Player player(row.click ? std::optional<std::string>(KOVA_CHARACTER_CLIPS) : std::nullopt);
  player.input(row.input);
  player.background(row.background);
  const int frames = static_cast<int>(std::lround(row.seconds * 60));
  if (row.click) {
    // The clip switches at t = 100; its file loads while the time stands.
    player.frame(100);
    player.click();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
      player.frame(100);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (player.gestures().loading() && std::chrono::steady_clock::now() < deadline);
    EXPECT_FALSE(player.gestures().failed()) << row.name;
  }
  for (int i = 0; i < frames; ++i) player.frame(100 + i / 60.0);
  EXPECT_TRUE(player.attach(&capture.target, window.width, window.height, 1)) << row.name;
  player.place(true, window.x, window.y, window.size);
  player.frame(100 + frames / 60.0);
  EXPECT_EQ(capture.frames, 1) << row.name;
  return capture.last;
}

// Equal within 2 per channel, but for at most 0.1 % of the pixels.
void expect_close(const Image& got, const Image& want, const char* name) {
  ASSERT_EQ(got.width, want.width) << name;
  ASSERT_EQ(got.height, want.height) << name;
  std::size_t off = 0;
  for (std::size_t p = 0; p < got.rgba.size(); p += 4) {
    for (int k = 0; k < 4; ++k) {
      if (std::abs(int{got.rgba[p + k]} - int{want.rgba[p + k]}) > 2) {
        ++off;
        break;
      }
    }
  }
  EXPECT_LE(off * 1000, std::size_t{got.width} * got.height)
      << name << ": " << off << " pixels differ";
}

KovaCharacterInput with(void (*change)(KovaCharacterInput&)) {
  KovaCharacterInput in = record();
  change(in);
  return in;
}

const Row kRows[] = {
    {"rest", record(), 0x0A0A0BFF, 1.0,
     "3dcd7873c8e5eac821c9970a1a7c781e55a68ddf256812cfce69081fedceb1d8"},
    {"pet", record(), 0, 1.0, "40d723ceaf8ac14ab6e15fb7d69c532762aaa05e9dd566636d3b32357165a1df"},
    {"reduced_motion", with([](KovaCharacterInput& in) { in.reduced_motion = 1; }), 0, 1.0,
     "2b2986bd6af17fe07ec233b7e904f9a712825da1125807f1a6ff31493664f6a5"},
    {"speaking", with([](KovaCharacterInput& in) { in.viseme = 9; }), 0x0A0A0BFF, 1.5,
     "1f2a2dbe61bb80ccda80db196cdfe68231f3ccf5a2284b20931e0abc96d2daf9"},
    {"docked", with([](KovaCharacterInput& in) {
       in.docked = 1;
       in.engaged = 1;
     }),
     0x0A0A0BFF, 1.0, "ec38d1b890fe35d094d97871c84cc557b6484ea03f01862b7e5ae1c6c0bb6167"},
    {"yeah", record(), 0x0A0A0BFF, 1.0,
     "29b7a48a9f0b76e23967df1fe20463d9543b22a65624a0c4edd83ffbd1ffe54b", true},
};

TEST(CharacterFrames, GoldenFrames) {
  const std::filesystem::path folder = KOVA_CHARACTER_GOLDEN;
  const bool write = std::getenv("KOVA_CHARACTER_WRITE_GOLDEN") != nullptr;
  for (const Row& row : kRows) {
    const Image frame = render(row);
    const auto path = folder / (std::string(row.name) + ".png");
    if (write) {
      ASSERT_TRUE(write_png(path, frame)) << path;
      std::printf("%s %s\n", row.name, sha256_hex(frame.rgba).c_str());
      continue;
    }
    const auto golden = read_png(path);
    ASSERT_TRUE(golden.has_value()) << path;
    EXPECT_EQ(sha256_hex(golden->rgba), row.digest) << row.name << ": the golden file changed";
    expect_close(frame, *golden, row.name);
  }
}

// The frames the benchmark draws, pinned to the byte: a faster rasteriser
// must draw exactly these (KOVA_CHARACTER_WRITE_GOLDEN=1 prints them).
TEST(CharacterFrames, TheRestAndReplyWindowsFramesAreTheSameToTheByte) {
  const Window rest{420, 360, 210, 128, 96};
  const Window reply{720, 360, 40, 26, 28};
  struct Pinned {
    Row row;
    Window window;
  };
  const KovaCharacterInput speaking = with([](KovaCharacterInput& in) { in.viseme = 9; });
  const Pinned pinned[] = {
      {{"rest idle", record(), 0x0A0A0BFF, 2.0,
        "331213079b930456f215b5fa5f33c728e27e2842b315075e16aa63e0a3400233"},
       rest},
      {{"rest speaking", speaking, 0x0A0A0BFF, 2.0,
        "1cf5ec9c4da72d26d52c2a9e1bae96adb2b7950b8916a1e352084e6a4b50bba6"},
       rest},
      {{"rest speaking later", speaking, 0x0A0A0BFF, 4.7,
        "ae5fb3db09a5d94497b2f86ab75350564b5ca5a91c1175a5066018a0a9b60544"},
       rest},
      {{"pet speaking", speaking, 0, 3.1,
        "12f54a05e70ac35695203cf12042bb087a8e110c2b98e95a0536cef3be87f099"},
       rest},
      {{"reply idle", record(), 0x0A0A0BFF, 2.0,
        "6d31c2c9c9f53e27ed6bc25be6572999694e25dfa6db9e05ec368ed38bf69587"},
       reply},
  };
  const bool write = std::getenv("KOVA_CHARACTER_WRITE_GOLDEN") != nullptr;
  for (const Pinned& p : pinned) {
    const Image frame = render(p.row, p.window);
    if (write) {
      std::printf("%s %s\n", p.row.name, sha256_hex(frame.rgba).c_str());
      continue;
    }
    EXPECT_EQ(sha256_hex(frame.rgba), p.row.digest) << p.row.name;
  }
}

TEST(CharacterFrames, BackgroundPixelIsTheClearColour) {
  for (const std::uint32_t background : {0x0A0A0BFFu, 0xF7F7F5FFu, 0x20406080u}) {
    const Image frame = render({"background", record(), background, 0.5, ""});
    const std::uint8_t* corner = frame.at(0, 0);
    const auto clear = clear_colour(background);
    const bool opaque = (background & 0xff) == 0xff;
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(corner[k], srgb_encode(static_cast<float>(clear[k]))) << std::hex << background;
    }
    EXPECT_EQ(corner[3], opaque ? 255 : 0x80) << std::hex << background;
    if (opaque) {
      // Back from linear light, the sRGB bytes are the background's own.
      EXPECT_EQ(corner[0], background >> 24) << std::hex << background;
      EXPECT_EQ(corner[2], (background >> 8) & 0xff) << std::hex << background;
    }
  }
}

TEST(CharacterFrames, PetCornersAreTransparent) {
  for (const Row& row : kRows) {
    if (row.background != 0) continue;
    const Image frame = render(row);
    for (const auto& [x, y] :
         {std::pair{0u, 0u}, std::pair{frame.width - 1, 0u}, std::pair{0u, frame.height - 1},
          std::pair{frame.width - 1, frame.height - 1}}) {
      EXPECT_EQ(frame.at(x, y)[3], 0) << row.name << " at " << x << "," << y;
    }
  }
}

TEST(CharacterFrames, StillPetShowsExactlyTheSphereDisc) {
  const Image frame = render(kRows[2]);
  // Radius (1.35 / 2.7) x size x scale x pose scale, the pose neutral.
  const double radius = 0.5 * kSize;
  std::size_t inside = 0;
  for (std::uint32_t y = 0; y < frame.height; ++y) {
    for (std::uint32_t x = 0; x < frame.width; ++x) {
      const double d = std::hypot(x + 0.5 - kX, y + 0.5 - kY);
      const int alpha = frame.at(x, y)[3];
      if (d < radius - 1) {
        ASSERT_EQ(alpha, 255) << x << "," << y;
        ++inside;
      }
      if (d > radius + 1) {
        ASSERT_EQ(alpha, 0) << x << "," << y;
      }
    }
  }
  EXPECT_GT(inside, 6500u);
}

TEST(CharacterFrames, SphereCentreIsTheFragmentFacingTheViewer) {
  for (const Row& row : {kRows[1], kRows[2]}) {
    Capture capture;
    Player player(std::nullopt);
    player.input(row.input);
    for (int i = 0; i < 60; ++i) player.frame(100 + i / 60.0);
    ASSERT_TRUE(player.attach(&capture.target, kWidth, kHeight, 1));
    player.place(true, kX, kY, kSize);
    player.frame(101);
    const OrbUniform& sphere = player.scene().sphere.uniform;
    const Vec4 expected = orb::fragment_sphere({0, 0, 1}, sphere);
    const std::uint8_t* centre =
        capture.last.at(static_cast<std::uint32_t>(kX), static_cast<std::uint32_t>(kY));
    const float a = expected.w;
    for (int k = 0; k < 3; ++k) {
      const float c = (&expected.x)[k] * a;
      EXPECT_NEAR(centre[k], srgb_encode(c), 1) << row.name << " channel " << k;
    }
    EXPECT_NEAR(centre[3], std::lround(a * 255), 1) << row.name;
  }
}

// The frame results of `count` frames at 60 Hz from `start`.
std::vector<bool> run(KovaCharacter* c, double start, int count = 200) {
  std::vector<bool> results;
  for (int i = 0; i < count; ++i) results.push_back(kova_character_frame(c, start + i / 60.0));
  return results;
}

struct Handle {
  KovaCharacter* c = kova_character_new(nullptr);
  Capture capture;
  explicit Handle(const KovaCharacterInput& in) {
    EXPECT_TRUE(kova_character_attach_target(c, &capture.target, 16, 16, 1));
    kova_character_place(c, true, 8, 8, 12);
    kova_character_input(c, &in);
  }
  ~Handle() { delete c; }
};

TEST(CharacterFrames, DockedAndSilentSettlesToRest) {
  Handle h(with([](KovaCharacterInput& in) { in.docked = 1; }));
  const auto results = run(h.c, 50);
  EXPECT_TRUE(results.front());
  const auto first_rest = std::find(results.begin(), results.end(), false);
  ASSERT_NE(first_rest, results.end());
  EXPECT_TRUE(std::all_of(first_rest, results.end(), [](bool r) { return !r; }))
      << "once at rest it stays at rest";
  EXPECT_LT(first_rest - results.begin(), 120);
}

TEST(CharacterFrames, UndockedKeepsMoving) {
  Handle h(record());
  const auto results = run(h.c, 50);
  EXPECT_TRUE(std::all_of(results.begin(), results.end(), [](bool r) { return r; }));
  EXPECT_EQ(h.capture.frames, 200);
}

TEST(CharacterFrames, AtRestTheUndockedCharacterAsksForFramesAtTheBreathingRate) {
  // The frame clock at each case's last frame; blinks start at multiples of 5.2 s.
  struct Case {
    const char* name;
    void (*change)(KovaCharacterInput&);
    double at;
    bool more;
    double delay;
  };
  const Case cases[] = {
      // A 12-point orb breathes by less than a quarter of a pixel.
      {"breathing alone", [](KovaCharacterInput&) {}, 57.0, true, KOVA_CHARACTER_BREATHING_LONGEST},
      {"engaged, a blink 0.05 s away", [](KovaCharacterInput& in) { in.engaged = 1; }, 57.15, true,
       0.05},
      {"engaged, blinking", [](KovaCharacterInput& in) { in.engaged = 1; }, 57.3, true, 0},
      {"speaking", [](KovaCharacterInput& in) { in.viseme = 4; }, 57.0, true, 0},
      {"hearing", [](KovaCharacterInput& in) { in.hearing = 1; }, 57.0, true, 0},
      {"docked", [](KovaCharacterInput& in) { in.docked = 1; }, 57.0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Handle h(with(c.change));
    for (double t = c.at - 3; t < c.at - 0.01; t += 1.0 / 60) kova_character_frame(h.c, t);
    EXPECT_EQ(kova_character_frame(h.c, c.at), c.more);
    EXPECT_NEAR(kova_character_idle_delay(h.c), c.delay, 1e-6);
  }
  // A pointer that moves the gaze, or a new place, wants the next refresh.
  Handle h(record());
  for (double t = 54; t < 57; t += 1.0 / 60) kova_character_frame(h.c, t);
  kova_character_place(h.c, false, 4, 4, 12);
  kova_character_frame(h.c, 57);
  EXPECT_EQ(kova_character_idle_delay(h.c), 0);
}

// A host that waits as long as the character asks: a frame comes when the
// breath has moved the orb's edge a quarter of a pixel (or after the
// longest wait), fewer than five a second, and the breath between frames
// runs as at the refresh rate.
TEST(CharacterFrames, ABreathingFrameComesOnceTheBreathHasMovedTheOrbAQuarterPixel) {
  struct Case {
    float scale;
    int least, most;  // frames in one breath of 5.2 s (five a second would be 26)
  };
  const Case cases[] = {{1, 7, 13}, {2, 14, 22}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    Capture capture;
    Player waiting(std::nullopt), steady(std::nullopt);
    for (Player* p : {&waiting, &steady}) {
      p->input(record());
      p->place(true, 8, 8, 96);
    }
    // Settled, then drawn on a small surface: the orb's 96 points spill over.
    int ticks = 0;
    const auto tick_time = [](int i) { return 20 + i / 60.0; };
    for (; ticks < 180; ++ticks) {
      waiting.frame(tick_time(ticks));
      steady.frame(tick_time(ticks));
    }
    ASSERT_TRUE(waiting.attach(&capture.target, 16, 16, c.scale));
    waiting.place(true, 8, 8, 96);
    ASSERT_TRUE(waiting.frame(tick_time(ticks)));
    steady.frame(tick_time(ticks));
    const int end = ticks + static_cast<int>(5.2 * 60);
    int frames = 0, measured = 0;
    while (ticks < end) {
      const double wait = waiting.idle_delay();
      ASSERT_GE(wait, KOVA_CHARACTER_BREATHING_INTERVAL - 1e-9);
      ASSERT_LE(wait, KOVA_CHARACTER_BREATHING_LONGEST + 1e-9);
      const int next = ticks + static_cast<int>(std::lround(wait * 60));
      const float before = waiting.presence().pose.scale;
      while (ticks < next) steady.frame(tick_time(++ticks));
      waiting.frame(tick_time(ticks));
      ++frames;
      const float moved = std::fabs(waiting.presence().pose.scale - before) * 48 * c.scale;
      if (wait > KOVA_CHARACTER_BREATHING_INTERVAL + 1e-9 &&
          wait < KOVA_CHARACTER_BREATHING_LONGEST - 1e-9) {
        EXPECT_GE(moved, kBreathingStep - 1e-4f) << "after " << wait << " s";
        ++measured;
      }
      EXPECT_NEAR(waiting.presence().pose.scale, steady.presence().pose.scale, 1e-5f);
    }
    EXPECT_GE(frames, c.least);
    EXPECT_LE(frames, c.most);
    // Most frames wait for the breath, not for a bound.
    EXPECT_GE(2 * measured, frames);
  }
}

// A surface resized on every frame (the window growing to its next size and
// back) takes its storage afresh only when it outgrows what it has by a
// quarter, and draws what a surface that kept its size draws.
TEST(CharacterFrames, ASurfaceResizedEachFrameReusesItsStorage) {
  Capture resized, kept;
  auto layer = std::make_unique<CpuLayer>();
  const CpuLayer* cpu = layer.get();
  Player a(std::nullopt, std::move(layer)), b(std::nullopt);
  for (Player* p : {&a, &b}) {
    p->input(record());
    p->background(0x0A0A0BFF);
  }
  ASSERT_TRUE(a.attach(&resized.target, 420, 360, 1));
  ASSERT_TRUE(b.attach(&kept.target, 420, 360, 1));
  double t = 20;
  for (Player* p : {&a, &b}) {
    p->place(true, 210, 128, 96);
    p->frame(t);
  }
  // The multisampled colour, the depth and the surface's pixels.
  EXPECT_EQ(cpu->fresh_storage(), 3u);
  const auto step = [&](float width) {
    t += 1.0 / 60;
    a.resize(width, 360, 1);
    a.frame(t);
    b.frame(t);
  };
  for (int i = 1; i <= 6; ++i) step(420 + 50.0f * static_cast<float>(i));
  EXPECT_LE(cpu->fresh_storage(), 3u + 2 * 3) << "two growths of each kind to 720 wide";
  const std::size_t grown = cpu->fresh_storage();
  for (int i = 5; i >= 0; --i) step(420 + 50.0f * static_cast<float>(i));
  EXPECT_EQ(cpu->fresh_storage(), grown) << "shrinking back reuses what it has";
  ASSERT_EQ(resized.last.width, 420u);
  EXPECT_TRUE(resized.last.rgba == kept.last.rgba);
}

// A target that hears what changed as well as the frame.
struct DamageCapture : Capture {
  std::vector<std::array<std::uint32_t, 4>> damage;
  DamageCapture() {
    target.user = this;
    target.damage = [](void* user, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                       std::uint32_t h) {
      static_cast<DamageCapture*>(user)->damage.push_back({x, y, w, h});
    };
  }
};

TEST(CharacterFrames, AFrameAtRestResolvesAndReportsOnlyTheOrbsRectangle) {
  // Two characters step alike; the second is attached afresh before the
  // last frame, so that it resolves every pixel.
  DamageCapture told;
  Capture whole;
  Player a(std::nullopt), b(std::nullopt);
  for (Player* p : {&a, &b}) {
    p->input(record());
    p->background(0x0A0A0BFF);
  }
  ASSERT_TRUE(a.attach(&told.target, 420, 360, 1));
  ASSERT_TRUE(b.attach(&whole.target, 420, 360, 1));
  for (Player* p : {&a, &b}) p->place(true, 210, 128, 96);
  double t = 20;
  a.frame(t);
  b.frame(t);
  ASSERT_EQ(told.damage.size(), 1u);
  EXPECT_EQ(told.damage[0], (std::array<std::uint32_t, 4>{0, 0, 420, 360}));
  for (int i = 0; i < 90; ++i) {
    t += 1.0 / 60;
    a.frame(t);
    b.frame(t);
  }
  ASSERT_TRUE(b.attach(&whole.target, 420, 360, 1));
  t += 0.1;
  a.frame(t);
  b.frame(t);
  const auto [x, y, w, h] = told.damage.back();
  EXPECT_GT(w, 0u);
  EXPECT_GE(x, 210u - 64);
  EXPECT_LE(x + w, 210u + 64);
  EXPECT_GE(y, 128u - 64);
  EXPECT_LE(y + h, 128u + 64);
  ASSERT_EQ(told.last.rgba.size(), whole.last.rgba.size());
  EXPECT_TRUE(told.last.rgba == whole.last.rgba) << "the kept pixels are those a full frame draws";

  // A new background changes every pixel.
  a.background(0xF7F7F5FF);
  a.frame(t + 0.1);
  EXPECT_EQ(told.damage.back(), (std::array<std::uint32_t, 4>{0, 0, 420, 360}));
}

TEST(CharacterFrames, AnErrorKeepsFramesComingForHalfASecond) {
  Handle h(with([](KovaCharacterInput& in) { in.docked = 1; }));
  run(h.c, 8.0, 120);  // settles by 10.0
  ASSERT_FALSE(kova_character_frame(h.c, 10.0));
  kova_character_error(h.c);
  for (int i = 1; i < 200; ++i) {
    const double t = 10.0 + i / 60.0;
    EXPECT_EQ(kova_character_frame(h.c, t), t - 10.0 < 0.5) << "at " << t;
  }
}

TEST(CharacterFrames, InvisibleWantsNoFrames) {
  KovaCharacterInput in = record();
  in.visible = 0;
  in.viseme = 4;
  Handle h(in);
  kova_character_play(h.c, "yeah", false);
  const auto results = run(h.c, 50);
  EXPECT_TRUE(std::none_of(results.begin(), results.end(), [](bool r) { return r; }));
}

// Whether the frame's flat list holds the "yeah" clip's hand.
bool shows_clip(const KovaCharacter* c) {
  const Vec4 hand{0.96f, 0.74f, 0.32f, 1};
  const auto& vertices = c->player.scene().flat.vertices;
  return std::any_of(vertices.begin(), vertices.end(),
                     [&](const FlatVertex& v) { return v.colour == hand; });
}

TEST(CharacterFrames, ClickShowsTheShippedClipUnlessItsFileIsALink) {
  const std::filesystem::path shipped = KOVA_CHARACTER_CLIPS;
  testkit::TempDir linked;
  std::filesystem::create_symlink(shipped / "yeah.kovarig", linked.path() / "yeah.kovarig");
  for (const auto& folder : {shipped, linked.path()}) {
    const bool link = folder == linked.path();
    KovaCharacter* c = kova_character_new(folder.c_str());
    Capture capture;
    ASSERT_TRUE(kova_character_attach_target(c, &capture.target, 64, 64, 1));
    kova_character_place(c, true, 32, 32, 48);
    const KovaCharacterInput in = record();
    kova_character_input(c, &in);
    kova_character_frame(c, 10);
    kova_character_click(c);
    kova_character_frame(c, 10.1);  // "yeah" starts here
    // The file loads on its own thread; the clip's time stands at 0.4 s.
    bool shown = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!shown && std::chrono::steady_clock::now() < deadline) {
      kova_character_frame(c, 10.5);
      shown = shows_clip(c);
      if (c->player.gestures().failed()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(shown, !link) << folder;
    EXPECT_EQ(c->player.gestures().failed(), link) << folder;
    for (int i = 1; i < 30 && link; ++i) {
      kova_character_frame(c, 10.5 + i / 60.0);
      EXPECT_FALSE(shows_clip(c));
    }
    delete c;
  }
}

TEST(CharacterFrames, AClipEndedWhileLoadingLetsTheFramesStop) {
  const std::string shipped = KOVA_CHARACTER_CLIPS;
  KovaCharacter* c = kova_character_new(shipped.c_str());
  Capture capture;
  ASSERT_TRUE(kova_character_attach_target(c, &capture.target, 16, 16, 1));
  kova_character_place(c, true, 8, 8, 12);
  const KovaCharacterInput in = with([](KovaCharacterInput& r) { r.docked = 1; });
  kova_character_input(c, &in);
  run(c, 8.0, 120);  // settles by 10.0
  ASSERT_FALSE(kova_character_frame(c, 10.0));
  kova_character_play(c, "yeah", false);
  EXPECT_TRUE(kova_character_frame(c, 10.0)) << "loading";
  // The next frame comes after the clip's end, whatever its load has done.
  bool wanted = kova_character_frame(c, 13.0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (double t = 13.0; wanted && std::chrono::steady_clock::now() < deadline; t += 1 / 60.0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    wanted = kova_character_frame(c, t);
  }
  EXPECT_FALSE(wanted) << "the answered load no longer keeps the frames coming";
  EXPECT_FALSE(c->player.gestures().busy());
  delete c;
}

}  // namespace frames_test
}  // namespace kova::character
