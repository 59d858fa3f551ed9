// The linear resampler: exact sequences up and down, the low-pass's taps and
// settling, and blocks that give the same output as the whole stream.
#include "kova/voice/linear_resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace linear_resampler_test {

using kova::voice::LinearResampler;
using kova::voice::ResamplerError;

// Runs the whole input through a new resampler in one call, so no history of an earlier stream is
// in it. The block test below takes this result as its reference.
std::vector<std::int16_t> convert(std::uint32_t from, std::uint32_t to,
                                  const std::vector<std::int16_t>& input) {
  auto resampler = LinearResampler::try_new(from, to);
  EXPECT_TRUE(resampler);
  std::vector<std::int16_t> output;
  resampler->resample(input, output);
  return output;
}

TEST(LinearResampler, ExactSequences) {
  struct Case {
    std::string name;
    std::uint32_t from;
    std::uint32_t to;
    std::vector<std::int16_t> input;
    std::vector<std::int16_t> expected;
  };
  // Going from 16 to 24 kHz each output moves 2/3 of an input sample: positions 0, 2/3, 4/3, 2 and
  // 8/3 give 0, 200, 400, 600 and 800, and 10/3 lies past the last input. Upward, a position needs
  // its right neighbour before it is written, so {0, 100, 200} ends at 150 and a lone sample gives
  // nothing.
  const Case cases[] = {
      {"16 to 24 kHz", 16'000, 24'000, {0, 300, 600, 900}, {0, 200, 400, 600, 800}},
      {"24 to 48 kHz", 24'000, 48'000, {0, 100, 200}, {0, 50, 100, 150}},
      {"equal rates copy the first sample too", 16'000, 16'000, {5, -7, 9}, {5, -7, 9}},
      {"one sample upward is held back", 16'000, 24'000, {1234}, {}},
      {"halves round away from zero", 24'000, 48'000, {0, 1, -1}, {0, 1, 1, 0}},
      {"saturated at the top", 24'000, 48'000, {32767, 32767}, {32767, 32767}},
      {"empty input", 16'000, 48'000, {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(convert(c.from, c.to, c.input), c.expected) << c.name;
}

TEST(LinearResampler, ZeroRateIsRefused) {
  EXPECT_EQ(LinearResampler::try_new(0, 16'000).error(), ResamplerError::ZeroRate);
  EXPECT_EQ(LinearResampler::try_new(16'000, 0).error(), ResamplerError::ZeroRate);
  // The low-pass is there for going down, where tones above half the output rate would fold back;
  // going up needs none.
  EXPECT_FALSE(LinearResampler::try_new(16'000, 48'000)->filters());
  EXPECT_TRUE(LinearResampler::try_new(48'000, 16'000)->filters());
}

TEST(LinearResampler, DownwardFilterTaps) {
  // The cutoff is 0.45 of the output rate: 0.15 cycles per input sample from
  // 48 kHz to 16 kHz, 0.3 from 24 kHz to 16 kHz.
  struct Case {
    std::uint32_t from;
    double centre;
    double outer;
  };
  // The centre tap of a low-pass lies near twice its cutoff: 2 * 0.15 is about 0.29992 and 2 * 0.3
  // about 0.5994.
  const Case cases[] = {{48'000, 0.29992, -0.000664}, {24'000, 0.5994, 0.00078}};
  for (const Case& c : cases) {
    const auto resampler = LinearResampler::try_new(c.from, 16'000);
    ASSERT_TRUE(resampler);
    const auto& taps = resampler->taps();
    double sum = 0.0;
    for (double tap : taps) sum += tap;
    // Taps that sum to 1 leave a constant at its own value, which the settling test below relies
    // on.
    EXPECT_NEAR(sum, 1.0, 1e-12) << c.from;
    EXPECT_NEAR(taps[31], c.centre, 5e-5) << c.from;
    EXPECT_NEAR(taps[0], c.outer, 5e-6) << c.from;
    // The 63 taps mirror around index 31, so 0 pairs with 62 and 30 with 32.
    EXPECT_DOUBLE_EQ(taps[0], taps[62]) << c.from;
    EXPECT_DOUBLE_EQ(taps[30], taps[32]) << c.from;
  }
}

TEST(LinearResampler, DownwardSettlesOnAConstant) {
  // One output per three inputs after the first; a constant settles at
  // exactly its value once the filter is full.
  const std::vector<std::int16_t> constant(301, 1000);
  const auto output = convert(48'000, 16'000, constant);
  ASSERT_EQ(output.size(), 100U);
  EXPECT_LT(output.front(), 1000);
  // Output j interpolates at input 3j + 1, its newest filtered sample.
  for (std::size_t j = 0; j < output.size(); ++j) {
    // The first output checked is 21, at input 64; by then 63 inputs have passed through the taps.
    if (3 * j + 1 >= 63) {
      EXPECT_EQ(output[j], 1000) << "output " << j;
    }
  }
  EXPECT_NE(output[19], 1000);  // input 58 has not filled the filter
}

TEST(LinearResampler, BlocksGiveTheWholeStreamsOutput) {
  std::vector<std::int16_t> stream(4801);
  std::uint32_t noise = 12345;
  for (std::size_t i = 0; i < stream.size(); ++i) {
    // Unsigned arithmetic wraps by definition, so the fixed seed gives the same noise in each run.
    // The noise adds -2000 to 1999 to a tone of 20000, which stays inside 16 bits.
    noise = noise * 1103515245U + 12345U;
    const double tone = 20'000.0 * std::sin(static_cast<double>(i) * 0.05);
    stream[i] =
        static_cast<std::int16_t>(tone + static_cast<double>((noise >> 16) % 4000) - 2000.0);
  }
  const std::pair<std::uint32_t, std::uint32_t> rates[] = {
      {48'000, 16'000}, {16'000, 24'000}, {24'000, 48'000}, {44'100, 16'000}, {16'000, 16'000}};
  for (const auto& [from, to] : rates) {
    const auto whole = convert(from, to, stream);
    // 4801 is no multiple of 7 or 160, so those runs end on a short block of 6 samples or 1.
    // Blocks of one sample also make calls that write nothing.
    for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{160}}) {
      auto resampler = LinearResampler::try_new(from, to);
      std::vector<std::int16_t> output;
      for (std::size_t at = 0; at < stream.size(); at += block) {
        const std::size_t n = std::min(block, stream.size() - at);
        const std::size_t before = output.size();
        // The bound is asked for before the call, while the resampler still holds the state that
        // this block will meet.
        const std::size_t bound = resampler->output_bound(n);
        resampler->resample(std::span(stream).subspan(at, n), output);
        EXPECT_LE(output.size() - before, bound) << from << "->" << to << " at " << at;
      }
      EXPECT_EQ(output, whole) << from << "->" << to << " in blocks of " << block;
    }
  }
}

}  // namespace linear_resampler_test
