/*
 * Feeds the echo canceller 10 ms microphone frames together with what the loudspeaker played, and
 * measures or compares what comes out. The signals are synthetic: noise as the far end, and a
 * scaled, sometimes delayed copy of it as the near end, so everything in the near signal is echo
 * and ideal output is silence. The canceller learns from frame to frame, so frames must go in
 * order, and tests that compare outputs use a separate instance for each history.
 */
#include "kova/voice/echo_canceller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace echo_canceller_test {

using kova::media::AudioFrame;
using kova::media::SessionFrame;
using kova::media::near_end::AecFault;
using kova::voice::EchoCanceller;

// Copies the samples and stamps 10 ms per sequence number under session 7. The rate is only a
// label: nothing is resampled, so a frame can be given a rate that does not fit.
SessionFrame frame_of(std::span<const std::int16_t> samples, std::uint64_t sequence,
                      std::uint32_t rate = 16000) {
  return SessionFrame{.frame = AudioFrame{.samples = {samples.begin(), samples.end()},
                                          .sequence = sequence,
                                          .captured_at_ms = sequence * 10,
                                          .sample_rate = rate,
                                          .channels = 1},
                      .session = 7};
}

// Summed as double, since a frame of loud 16-bit samples squared would overflow an int.
double energy(std::span<const std::int16_t> samples) {
  double sum = 0;
  for (const auto s : samples) sum += static_cast<double>(s) * s;
  return sum;
}

// Far-end speech stand-in: noise shaped by a slow envelope.
std::vector<std::int16_t> far_signal(std::size_t n) {
  std::mt19937 random(5);
  std::normal_distribution<double> noise(0, 3000);
  std::vector<std::int16_t> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Swings between 0.2 and 1.0, so the level varies but never falls to silence.
    const double envelope = 0.6 + 0.4 * std::sin(static_cast<double>(i) * 0.0007);
    // Clamped before the cast, because converting a double outside the 16-bit range is undefined.
    out[i] = static_cast<std::int16_t>(std::clamp(noise(random) * envelope, -32000.0, 32000.0));
  }
  return out;
}

// The echo is the far signal three frames late at half its amplitude. The canceller has to find
// that delay itself, as both frames of a pair carry the same sequence number.
TEST(EchoCanceller, RemovesADelayedAttenuatedEchoWithinTwoSeconds) {
  constexpr std::size_t kDelay = 480;  // 30 ms
  constexpr std::size_t kFrames = 300;
  const auto far = far_signal(kFrames * 160);
  std::vector<std::int16_t> near(far.size(), 0);
  for (std::size_t i = kDelay; i < near.size(); ++i)
    near[i] = static_cast<std::int16_t>(far[i - kDelay] / 2);

  EchoCanceller aec;
  double near_energy = 0;
  double out_energy = 0;
  for (std::size_t f = 0; f < kFrames; ++f) {
    const auto far_frame = frame_of(std::span(far).subspan(f * 160, 160), f + 1);
    const auto near_frame = frame_of(std::span(near).subspan(f * 160, 160), f + 1);
    const auto out = aec.process(near_frame, &far_frame);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->frame.sequence, f + 1);
    EXPECT_EQ(out->frame.captured_at_ms, (f + 1) * 10);
    EXPECT_EQ(out->session, 7U);
    // The first 200 frames are left for learning; only the last second is measured.
    if (f >= 200) {  // after 2 s
      near_energy += energy(near_frame.frame.samples);
      out_energy += energy(out->frame.samples);
    }
  }
  // 10 dB means that at most a tenth of the echo's energy is left. The floor of 1.0 keeps a
  // perfectly silent output from dividing by zero.
  const double reduction_db = 10 * std::log10(near_energy / std::max(out_energy, 1.0));
  EXPECT_GE(reduction_db, 10.0);
}

// Rate and length are checked separately: 160 samples labelled 8 or 24 kHz are refused as surely
// as a frame of the wrong length. The fault names which of the two frames was wrong.
TEST(EchoCanceller, RefusesFramesOfAnotherShape) {
  EchoCanceller aec;
  const std::vector<std::int16_t> ten_ms(160, 100);
  const std::vector<std::int16_t> twenty_ms(320, 100);
  const auto near = frame_of(ten_ms, 1);
  struct Case {
    const char* name;
    SessionFrame near;
    std::optional<SessionFrame> reference;
    AecFault fault;
  };
  const Case cases[] = {
      {"320-sample near frame", frame_of(twenty_ms, 1), {}, AecFault::NearFrame},
      {"8 kHz near frame", frame_of(ten_ms, 1, 8000), {}, AecFault::NearFrame},
      {"24 kHz reference", near, frame_of(ten_ms, 1, 24000), AecFault::ReferenceFrame},
      {"short reference", near, frame_of(std::span(ten_ms).first(80), 1), AecFault::ReferenceFrame},
  };
  for (const Case& c : cases) {
    // A row without a reference passes null, which is allowed, so its fault can only come from the
    // near frame.
    const auto out = aec.process(c.near, c.reference ? &*c.reference : nullptr);
    ASSERT_FALSE(out) << c.name;
    EXPECT_EQ(out.error(), c.fault) << c.name;
  }
}

// The first two instances must agree sample for sample, one given no reference and the other a
// frame of zeros. The third learns a real echo over 100 frames, so that cancel has something to
// forget.
TEST(EchoCanceller, NoReferenceIsSilenceAndCancelForgetsWhatWasLearnt) {
  const auto far = far_signal(100 * 160);
  std::vector<std::int16_t> near(far.size());
  for (std::size_t i = 0; i < near.size(); ++i) near[i] = static_cast<std::int16_t>(far[i] / 3);
  const std::vector<std::int16_t> zeros(160, 0);

  EchoCanceller without;
  EchoCanceller with_zeros;
  EchoCanceller trained;
  std::vector<std::int16_t> a;
  std::vector<std::int16_t> b;
  for (std::size_t f = 0; f < 100; ++f) {
    const auto near_frame = frame_of(std::span(near).subspan(f * 160, 160), f + 1);
    const auto zero_frame = frame_of(zeros, f + 1);
    const auto far_frame = frame_of(std::span(far).subspan(f * 160, 160), f + 1);
    const auto x = without.process(near_frame, nullptr);
    const auto y = with_zeros.process(near_frame, &zero_frame);
    ASSERT_TRUE(x && y);
    a.insert(a.end(), x->frame.samples.begin(), x->frame.samples.end());
    b.insert(b.end(), y->frame.samples.begin(), y->frame.samples.end());
    ASSERT_TRUE(trained.process(near_frame, &far_frame));
  }
  EXPECT_EQ(a, b);

  // After cancel the module starts over: it answers as a fresh one does.
  trained.cancel(7);
  // Never used before, so it shows the output of an empty history; anything the other kept from
  // training would make its samples differ.
  EchoCanceller fresh;
  for (std::size_t f = 0; f < 20; ++f) {
    const auto near_frame = frame_of(std::span(near).subspan(f * 160, 160), f + 1);
    const auto far_frame = frame_of(std::span(far).subspan(f * 160, 160), f + 1);
    const auto x = trained.process(near_frame, &far_frame);
    const auto y = fresh.process(near_frame, &far_frame);
    ASSERT_TRUE(x && y);
    EXPECT_EQ(x->frame.samples, y->frame.samples) << "frame " << f;
  }
}

}  // namespace echo_canceller_test
