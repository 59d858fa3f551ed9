// EchoCanceller: removes the echo of what the speaker played from the
// microphone, 10 ms at a time (160 samples, 16 kHz mono on both sides).
//
//   EchoCanceller aec;
//   auto clean = aec.process(near, reference ? &*reference : nullptr);
//   aec.cancel(session);   // a fresh module: nothing adapted carries over
//
// The processing module runs adaptive echo cancellation with the high-pass
// filter it needs; noise suppression and gain control are off. Without a
// reference the near frame is processed against silence.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

#include "kova/media/near_end/ports.h"
#include "kova/voice/frame_ring.h"

namespace kova::voice {

class EchoCanceller final : public media::near_end::AecPort {
 public:
  EchoCanceller();
  ~EchoCanceller() override;
  EchoCanceller(const EchoCanceller&) = delete;
  EchoCanceller& operator=(const EchoCanceller&) = delete;

  // Faults: NearFrame for a near frame that is not 160 samples of 16 kHz
  // mono; ReferenceFrame likewise for the reference; Format when the module
  // refuses a frame, or every frame when its library cannot be loaded.
  [[nodiscard]] std::expected<media::SessionFrame, media::near_end::AecFault> process(
      const media::SessionFrame& near, const media::SessionFrame* reference) override;
  void cancel(std::uint64_t session) override;

  struct Module;

 private:
  std::unique_ptr<Module> module_;
};

// Why echo cancellation of one frame outside the listening chain failed:
// the canceller refused (0), the frame came back in another format (1), the
// reference's rate or channel count differs from the frame's (2).
enum class EchoOnceError : std::uint8_t { Canceller, Format, Reference };

// Echo-cancels one frame outside the listening chain (a call's audio) as
// `session`: the processed samples, as many as the frame's and in its format.
[[nodiscard]] std::expected<std::vector<std::int16_t>, EchoOnceError> cancel_echo_once(
    media::near_end::AecPort& aec, const media::AudioFrame& near,
    const media::AudioFrame* reference, std::uint64_t session = 0);

// A reference frame from the echo-reference ring as the canceller takes it.
[[nodiscard]] media::SessionFrame reference_frame(const RingFrame& frame, std::uint64_t session);

}  // namespace kova::voice
