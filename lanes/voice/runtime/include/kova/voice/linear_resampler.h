// LinearResampler: converts a stream of 16-bit mono samples from one rate
// to another, block by block, so that a stream cut into any blocks gives
// the same output as the whole stream at once.
//
//   auto rs = LinearResampler::try_new(48000, 16000);   // fails for a rate of 0
//   std::vector<std::int16_t> out;
//   out.reserve(rs->output_bound(block.size()));
//   rs->resample(block, out);                           // appends, never clears
//
// When the rate goes down a fixed 63-tap anti-aliasing low-pass (Hamming
// window, cutoff 0.45 of the output rate, taps summing to 1) runs at the
// input rate first; the rate change is linear interpolation. The output
// lags the input by one sample (plus 31 samples of filter delay when
// filtering). It runs inside real-time audio callbacks: no allocation
// beyond growing the caller's buffer. A plain value; never shared.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

namespace kova::voice {

enum class ResamplerError : std::uint8_t {
  ZeroRate,  // the input or output rate was 0
};

class LinearResampler {
 public:
  static constexpr std::size_t kTaps = 63;

  [[nodiscard]] static std::expected<LinearResampler, ResamplerError> try_new(
      std::uint32_t input_rate, std::uint32_t output_rate);

  // Appends the converted samples of `input` to `output`.
  void resample(std::span<const std::int16_t> input, std::vector<std::int16_t>& output);

  // The most samples resample can append for `input_samples` samples now:
  // ceil((n + p - 1) / (input rate / output rate)) + 2, p being 1 when a
  // previous sample is held.
  [[nodiscard]] std::size_t output_bound(std::size_t input_samples) const noexcept;

  [[nodiscard]] bool filters() const noexcept { return filtering_; }
  // The low-pass taps, tap 0 weighing the newest sample; all 0 without a filter.
  [[nodiscard]] const std::array<double, kTaps>& taps() const noexcept { return taps_; }

 private:
  LinearResampler(std::uint32_t input_rate, std::uint32_t output_rate);

  std::array<double, kTaps> taps_{};
  std::array<double, kTaps> history_{};
  std::size_t history_index_ = 0;
  double phase_ = 0.0;
  double step_;
  std::optional<std::int16_t> previous_;
  std::uint32_t input_rate_;
  std::uint32_t output_rate_;
  bool filtering_;
};

}  // namespace kova::voice
