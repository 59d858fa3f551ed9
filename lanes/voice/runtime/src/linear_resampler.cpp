/*
 * Converts 16-bit mono audio to another sample rate by linear interpolation, after a low-pass
 * filter when the rate goes down. Filter history, previous sample and phase carry over between
 * calls, so a stream may be fed in blocks of any length.
 */
#include "kova/voice/linear_resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kova::voice {
namespace {

// Rounded to nearest, halves away from zero, saturated to 16 bits.
std::int16_t to_sample(double value) noexcept {
  const double rounded = std::round(value);
  return static_cast<std::int16_t>(std::clamp(rounded, -32768.0, 32767.0));
}

}  // namespace

std::expected<LinearResampler, ResamplerError> LinearResampler::try_new(std::uint32_t input_rate,
                                                                        std::uint32_t output_rate) {
  // The step divides by the output rate, and an input rate of 0 would never advance the phase.
  if (input_rate == 0 || output_rate == 0) return std::unexpected(ResamplerError::ZeroRate);
  return LinearResampler(input_rate, output_rate);
}

LinearResampler::LinearResampler(std::uint32_t input_rate, std::uint32_t output_rate)
    : step_(static_cast<double>(input_rate) / static_cast<double>(output_rate)),
      input_rate_(input_rate),
      output_rate_(output_rate),
      filtering_(input_rate > output_rate) {
  if (!filtering_) return;
  constexpr double pi = std::numbers::pi;
  // The cutoff is a fraction of the input rate: from 48000 to 16000 it is 0.15, or 7200 Hz.
  const double cutoff = static_cast<double>(output_rate) * 0.45 / static_cast<double>(input_rate);
  const double last = static_cast<double>(kTaps - 1);
  double sum = 0.0;
  for (std::size_t i = 0; i < kTaps; ++i) {
    const double e = static_cast<double>(i) - last / 2.0;
    // At the middle tap the quotient would be 0/0, so its limit is used.
    const double ideal = e == 0.0 ? 2.0 * cutoff : std::sin(2.0 * pi * cutoff * e) / (pi * e);
    const double window = 0.54 - 0.46 * std::cos(2.0 * pi * static_cast<double>(i) / last);
    taps_[i] = ideal * window;
    sum += taps_[i];
  }
  // Taps that sum to 1 keep a constant signal at its level.
  for (double& tap : taps_) tap /= sum;
}

// Appends to output and leaves what is already there.
void LinearResampler::resample(std::span<const std::int16_t> input,
                               std::vector<std::int16_t>& output) {
  if (input_rate_ == output_rate_) {
    output.insert(output.end(), input.begin(), input.end());
    return;
  }
  for (const std::int16_t sample : input) {
    std::int16_t x = sample;
    if (filtering_) {
      history_[history_index_] = static_cast<double>(sample);
      double y = 0.0;
      // tap k weighs history[(index - k) mod 63]: walk back from the newest
      // slot, then wrap to the end of the ring.
      std::size_t k = 0;
      for (std::size_t slot = history_index_ + 1; slot-- > 0; ++k) y += taps_[k] * history_[slot];
      for (std::size_t slot = kTaps; k < kTaps; ++k) y += taps_[k] * history_[--slot];
      history_index_ = (history_index_ + 1) % kTaps;
      x = to_sample(y);
    }
    if (previous_) {
      const double p = *previous_;
      const double delta = static_cast<double>(x) - p;
      // Phase is the place between the previous sample and this one. With step 0.5 each interval
      // gives two outputs; with step 3 an output at phase 0 leaves 3 - 1 = 2, so the next two
      // intervals give none.
      while (phase_ < 1.0) {
        output.push_back(to_sample(p + delta * phase_));
        phase_ += step_;
      }
      phase_ -= 1.0;
    }
    previous_ = x;
  }
}

// With 480 samples, one held and step 3, the bound is 160 + 2 = 162.
std::size_t LinearResampler::output_bound(std::size_t input_samples) const noexcept {
  if (input_rate_ == output_rate_) return input_samples;
  const double held = previous_ ? 1.0 : 0.0;
  const double inputs = static_cast<double>(input_samples) + held - 1.0;
  if (inputs <= 0.0) return 2;
  return static_cast<std::size_t>(std::ceil(inputs / step_)) + 2;
}

}  // namespace kova::voice
