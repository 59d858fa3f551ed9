#include "kova/voice/capture_pipeline.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "kova/testkit/temp_dir.h"
#include "kova/voice/echo_canceller.h"
#include "kova/voice/sherpa_kws.h"
#include "kova/voice/testing/voice_files.h"
#include "kova_test_paths.h"

namespace capture_pipeline_test {

using kova::voice::ArmRefusal;
using kova::voice::CapturePipeline;
using kova::voice::ChainState;
using kova::voice::DisarmRefusal;
namespace vt = kova::voice::testing;

// A chain over the stand-in engines, as a listening contour builds it.
struct Stages {
  // Members are destroyed in reverse order, so the chain goes before the engines it was built
  // over, and the folder goes last.
  kova::testkit::TempDir dir;
  kova::voice::EchoCanceller echo;
  std::unique_ptr<kova::voice::SileroVad> vad;
  std::unique_ptr<kova::voice::SherpaKws> kws;
  std::unique_ptr<kova::voice::SherpaAsr> asr;
  std::optional<CapturePipeline> chain;

  Stages() {
    for (const char* f :
         {"silero_vad.onnx", "tokens.txt", "encoder.onnx", "decoder.onnx", "joiner.onnx"}) {
      vt::write_bytes(dir.path() / f, "model");
    }
    vt::write_bytes(dir.path() / "standin.txt", "text=раз два\nkeyword=conversation.kova\n");
    vad = *kova::voice::SileroVad::create({dir.path(), 2, SPEECH_ENGINE_STANDIN});
    kws = *kova::voice::SherpaKws::create(
        {dir.path(), "k o v a @conversation.kova", 2, SPEECH_ENGINE_STANDIN});
    asr = *kova::voice::SherpaAsr::create({dir.path(), 2, SPEECH_ENGINE_STANDIN});
    // The chain is optional so that it can be built here, after the engines it needs exist.
    chain.emplace(kova::voice::PipelineConfig{}, echo, *kws, *asr, *vad);
  }
};

TEST(CapturePipeline, IsBuiltUnarmedInPhaseTwo) {
  Stages stages;
  const kova::voice::PipelineReport report = stages.chain->report();
  EXPECT_EQ(report.chain, (ChainState{0, 0, 2}));
  EXPECT_EQ(report.counters, kova::voice::ListeningCounters{});
  EXPECT_FALSE(report.armed);
  // One sum covers all five counts: nothing may be queued or buffered before the first turn.
  EXPECT_EQ(report.near_end_frames + report.reference_frames + report.keyword_queue +
                report.speech_queue + report.pre_roll_frames,
            0U);
}

// Which turns the chain takes and ends, and why it refuses: the refusal's
// kind, and what it counts.
TEST(CapturePipeline, ArmsAndDisarmsOnlyWhatItMay) {
  enum class Op { Arm, Disarm };
  using Before = std::function<void(CapturePipeline&)>;
  struct Case {
    const char* name;
    Before before;  // leaves the chain as the case needs
    Op op;
    std::uint64_t turn;
    // Kept as a plain number so that both refusal enums fit one column; `op` tells which of them
    // is meant.
    std::optional<int> refusal;  // the refusal's kind; none: done
    ChainState state;
    std::uint64_t stale_starts;
    std::uint64_t stale_disarms;
    std::uint64_t disarms;
  };
  const Before built = [](CapturePipeline&) {};
  // Every prepared chain uses turn 3, which makes 2 an older turn and 4 a newer one in the table.
  // A failed ASSERT inside these lambdas leaves only the lambda, and the case still runs on.
  const Before armed = [](CapturePipeline& chain) { ASSERT_TRUE(chain.arm(3)); };
  const Before disarmed = [](CapturePipeline& chain) {
    ASSERT_TRUE(chain.arm(3));
    ASSERT_TRUE(chain.disarm(3));
  };
  const Before stopped = [](CapturePipeline& chain) {
    ASSERT_TRUE(chain.arm(3));
    chain.reset_for_stop();
  };
  const Before failed = [](CapturePipeline& chain) {
    ASSERT_TRUE(chain.arm(3));
    chain.reset_after_failure();
  };
  constexpr auto busy = static_cast<int>(ArmRefusal::Busy);
  constexpr auto stale = static_cast<int>(ArmRefusal::StaleTurn);
  constexpr auto other = static_cast<int>(DisarmRefusal::OtherTurn);
  constexpr auto idle = static_cast<int>(DisarmRefusal::NotBusy);
  // Turn 2 on a chain armed with 3 is both busy and stale; expecting Busy with no stale start
  // counted fixes the order of the two checks. The stopped and failed chains are offered turn 4,
  // so their refusal cannot come from an old turn. A disarm for another turn is counted, a second
  // disarm of the same turn is not.
  const Case cases[] = {
      {"a new chain takes a turn", built, Op::Arm, 1, {}, {1, 0, 0}, 0, 0, 0},
      {"busy before a stale turn", armed, Op::Arm, 2, busy, {1, 0, 0}, 0, 0, 0},
      {"a chain stopped for a stop is busy", stopped, Op::Arm, 4, busy, {7, 2, 0}, 0, 0, 0},
      {"a chain reset after a failure is busy", failed, Op::Arm, 4, busy, {6, 0, 0}, 0, 0, 0},
      {"an older turn is stale", disarmed, Op::Arm, 2, stale, {5, 0, 0}, 1, 0, 1},
      {"the same turn again is stale", disarmed, Op::Arm, 3, stale, {5, 0, 0}, 1, 0, 1},
      {"a newer turn after a clean disarm", disarmed, Op::Arm, 4, {}, {1, 0, 0}, 0, 0, 1},
      {"the armed turn ends", armed, Op::Disarm, 3, {}, {5, 0, 0}, 0, 0, 1},
      {"another turn's end is counted", armed, Op::Disarm, 2, other, {1, 0, 0}, 0, 1, 0},
      {"an end before any turn is another turn's", built, Op::Disarm, 1, other, {0, 0, 2}, 0, 1, 0},
      {"a disarmed turn does not end twice", disarmed, Op::Disarm, 3, idle, {5, 0, 0}, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new chain for each case lets the counters be compared as absolute values.
    Stages stages;
    CapturePipeline& chain = *stages.chain;
    c.before(chain);
    std::optional<int> refusal;
    std::optional<kova::voice::PipelineReport> report;
    if (c.op == Op::Arm) {
      auto armed_turn = chain.arm(c.turn);
      if (armed_turn) report = *armed_turn;
      if (!armed_turn) refusal = static_cast<int>(armed_turn.error());
    } else {
      auto ended = chain.disarm(c.turn);
      if (ended) report = *ended;
      if (!ended) refusal = static_cast<int>(ended.error());
    }
    // An empty optional equals only another empty one, so this also catches a refusal where
    // success was expected, and the reverse.
    EXPECT_EQ(refusal, c.refusal);
    if (report) {
      EXPECT_EQ(*report, chain.report()) << "the answer is the chain's report";
    }
    EXPECT_EQ(chain.state(), c.state);
    // The counters are compared in every case, zeros included, so a refusal counted under the
    // wrong heading fails too.
    EXPECT_EQ(chain.counters().stale_starts, c.stale_starts);
    EXPECT_EQ(chain.counters().stale_disarms, c.stale_disarms);
    EXPECT_EQ(chain.counters().disarms, c.disarms);
  }
}

}  // namespace capture_pipeline_test
