// The clip player: which gesture clip shows in a frame (the app's request,
// or "yeah" for three seconds after a click), its loading on a loader
// thread, its timeline, when it is hidden, and its sample at most once per
// 1/60 s of the clip's timeline.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kova/character/clips.h"
#include "kova/character/input.h"
#include "kova/character/rig.h"
#include "kova/character/scene.h"

namespace kova::character {

// The one-shot channel from a loader thread: the loader puts its result
// (a rig or none) once; the player takes it without waiting.
struct LoadSlot;

class Gestures {
 public:
  // The player over the built-in manifest.
  explicit Gestures(std::optional<std::string> clips);
  // The player over another manifest text (tests bring their own clips).
  Gestures(std::string_view manifest, std::optional<std::string> clips);
  ~Gestures();
  Gestures(Gestures&&) noexcept;
  Gestures& operator=(Gestures&&) noexcept;

  void play(std::optional<std::string> id, bool looping);
  void click(double t) { click_ = t; }

  // One frame: the held sample with the clip's gaze offset, or none.
  std::optional<ClipSample> step(const FrameInput& input, double t, float dt);

  // A clip file is loading or a sample is held.
  [[nodiscard]] bool busy() const;
  // A loader runs.
  [[nodiscard]] bool loading() const { return loader_ != nullptr; }
  [[nodiscard]] bool failed() const { return failed_; }
  [[nodiscard]] const std::optional<std::string>& current() const { return current_; }
  [[nodiscard]] const ClipMap& clips() const { return clips_; }
  [[nodiscard]] std::optional<double> clicked() const { return click_; }
  [[nodiscard]] bool has_clips_folder() const { return folder_.has_value(); }

 private:
  struct Request {
    std::string id;
    bool looping = false;
  };
  // Starts the loader thread for `clip`; false when no thread could start.
  bool receive(const Clip& clip);
  // Takes the loader's answer when it has come: the rig when it matches
  // `clip`, else the clip fails.
  void take_load(const Clip& clip);

  std::optional<double> click_;
  std::shared_ptr<LoadSlot> loader_;
  std::optional<std::string> folder_;
  std::optional<Request> request_;
  std::optional<std::string> current_;
  bool looping_ = false;
  std::optional<Rig> rig_;
  std::uint64_t sampled_tick_ = 0;
  bool sampled_speaking_ = false;
  std::optional<RigSample> sample_;
  ClipMap clips_;
  double start_ = 0;
  Vec2 gaze_;
  bool failed_ = false;
};

}  // namespace kova::character
