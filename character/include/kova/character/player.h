// The state behind a character handle and the work of one frame: the clip
// player, presence, placement, composition and drawing, in that order. The
// C functions of kova_character.h are thin calls into this type; tests use
// it directly to free what they make (the C interface has no free).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kova/character/face.h"
#include "kova/character/gestures.h"
#include "kova/character/gpu.h"
#include "kova/character/input.h"
#include "kova/character/kova_character.h"
#include "kova/character/presence.h"
#include "kova/character/scene.h"

namespace kova::character {

// The clip the host asked for; the clip player plays it once it exists.
struct ClipRequest {
  std::string id;
  bool looping = false;
};

class Player {
 public:
  // Draws through the processor's layer, or through `layer` when given.
  explicit Player(std::optional<std::string> clips, std::unique_ptr<GpuLayer> layer = nullptr);

  bool attach(const KovaCharacterTarget* target, float width, float height, float scale);
  void detach();
  void resize(float width, float height, float scale);
  void place(bool immediate, float x, float y, float size);
  void play(std::optional<std::string> clip, bool looping);
  bool frame(double t);
  // After a frame: 0 while the character moves, else how long the host
  // may wait before the next frame while it only breathes (see
  // kova_character_idle_delay).
  [[nodiscard]] double idle_delay() const { return idle_delay_; }
  void input(const KovaCharacterInput& record) { input_ = record; }
  void click() {
    click_ = last_time_;
    gestures_.click(last_time_);
  }
  void background(std::uint32_t rrggbbaa);
  void arrival() { presence_.arrival = last_time_; }
  void error() { presence_.error = last_time_; }

  [[nodiscard]] const Presence& presence() const { return presence_; }
  [[nodiscard]] const Placement& placement() const { return placement_; }
  [[nodiscard]] const Scene& scene() const { return scene_; }
  [[nodiscard]] const Gpu& gpu() const { return gpu_; }
  [[nodiscard]] const Gestures& gestures() const { return gestures_; }
  [[nodiscard]] const std::optional<Face>& face() const { return face_; }
  [[nodiscard]] std::optional<double> previous_time() const { return previous_; }
  [[nodiscard]] std::optional<double> clicked() const { return click_; }
  [[nodiscard]] const std::optional<ClipRequest>& requested_clip() const { return clip_; }
  [[nodiscard]] const std::optional<std::string>& clips() const { return clips_; }
  [[nodiscard]] bool transparent() const { return (background_ & 0xff) != 0xff; }

 private:
  Presence presence_;
  std::optional<double> previous_;
  Gpu gpu_;
  Placement placement_;
  double last_time_ = 0;
  double idle_delay_ = 0;
  KovaCharacterInput input_{};
  std::uint32_t background_ = 0;
  float scale_ = 1;
  std::optional<std::string> clips_;
  std::optional<ClipRequest> clip_;
  std::optional<double> click_;
  Gestures gestures_;
  std::optional<Face> face_;
  Scene scene_;
};

// The pixel count of `points` at `scale`: rounded half away from zero, at
// least 1, 1 for NaN.
std::uint32_t pixel_side(float points, float scale);
// The scale a host passes, raised to at least 1 (NaN counts as 1).
float usable_scale(float scale);
// The premultiplied linear clear colour of a background 0xRRGGBBAA.
std::array<double, 4> clear_colour(std::uint32_t rrggbbaa);

}  // namespace kova::character

struct KovaCharacter {
  kova::character::Player player;
};
