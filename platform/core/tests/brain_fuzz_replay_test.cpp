// Replays the fuzz seed corpus through the checks of the brain fuzz target:
// the model's answers, tool calls and persona head manifests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brain_fuzz_body.h"
#include "kova/testkit/files.h"
#include "kova_test_paths.h"

namespace kova::core {
namespace {

TEST(BrainFuzzCorpusReplay, EverySeedKeepsTheProperties) {
  const std::vector<testkit::Seed> seeds = testkit::read_corpus(KOVA_CORE_FUZZ_CORPUS);
  std::size_t brain_seeds = 0;
  for (const testkit::Seed& seed : seeds) {
    SCOPED_TRACE(seed.name);
    brain_seeds += seed.name.starts_with("brain_") ? 1 : 0;
    // The check returns nullopt when the input breaks none of its properties.
    EXPECT_EQ(fuzz::check_brain_input(seed.bytes), std::nullopt);
  }
  // Guards against an empty or wrong corpus directory, where the loop above would pass without
  // checking a single model seed.
  EXPECT_GE(brain_seeds, 10U);
}

TEST(BrainFuzzCorpusReplay, DeepNestingIsRefusedWithoutExhaustingTheStack) {
  // Depths 127 and 128 are within what the envelope reader accepts for a well-formed reply, so
  // these texts are refused for their shape. Depth 200000 is the one that would exhaust a reader
  // recursing without a bound.
  for (const std::size_t depth : {std::size_t{127}, std::size_t{128}, std::size_t{200000}}) {
    const std::string arrays = std::string(depth, '[') + std::string(depth, ']');
    // An innermost value is needed here because an object member cannot go without one, while the
    // innermost array may be empty.
    const std::string objects = [depth] {
      std::string out;
      for (std::size_t i = 0; i < depth; ++i) out += R"({"a":)";
      out += "1";
      return out + std::string(depth, '}');
    }();
    for (const std::string& text : {arrays, objects}) {
      EXPECT_EQ(fuzz::check_brain_input(text), std::nullopt) << depth;
      EXPECT_FALSE(read_wire_envelope(text).has_value()) << depth;
      EXPECT_EQ(EncoderHead::from_json(text).error().kind, EncoderHeadError::Kind::Unreadable);
    }
  }
}

}  // namespace
}  // namespace kova::core
