// The completion shapes of the observed local planner, down the brain lane's
// event sink into the diagnostics log of the data folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host_test_support.h"
#include "kova/brain/observed_planner.h"
#include "kova/brain_lane/lane_state.h"
#include "kova/node_host/brain_lane_events.h"
#include "kova/testkit/scoped_env.h"

namespace kova::node_host::diag {
namespace brain_shape_log_test {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempFolder;

// Each line of the log as its "ts_ms" stamp and the text after the stamp.
std::vector<std::pair<std::uint64_t, std::string>> stamped_lines(const std::string& log) {
  std::vector<std::pair<std::uint64_t, std::string>> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    const std::size_t comma = line.find(',');
    if (!line.starts_with("{\"ts_ms\":") || comma == std::string::npos) break;
    lines.emplace_back(std::stoull(line.substr(9, comma - 9)), line.substr(comma));
  }
  return lines;
}

// A local planner that answers each request with the next text.
class TextPlanner final : public core::BrainPlanner {
 public:
  explicit TextPlanner(std::vector<std::string> texts) : texts_(std::move(texts)) {}
  std::expected<core::BrainCompletion, core::BrainError> complete(
      const core::BrainRequest&) override {
    if (next_ == texts_.size()) return std::unexpected(core::BrainError::Timeout);
    return core::BrainCompletion::try_new(texts_[next_++]);
  }
  std::expected<core::BrainCompletion, core::BrainError> complete_streaming(
      const core::BrainRequest& request, core::BrainSink&) override {
    return complete(request);
  }

 private:
  std::vector<std::string> texts_;
  std::size_t next_ = 0;
};

TEST(BrainShapeLog, TheObservedPlannerRecordsEachCompletionShapeInTheDataFolder) {
  const TempFolder temp;
  const fs::path data_dir = temp.path() / "data";
  const kova::testkit::ScopedEnv env("KOVA_DESKTOP_DATA_DIR", data_dir.string());
  TextPlanner local({R"({"answer":"привет"})", R"({"answer":5,"mood":"x"})", "просто текст"});
  // As the brain lane records: each shape goes to its event sink.
  const brain_lane::LaneEventSink sink = brain_lane_events();
  const brain::ShapeRecorder record = [&sink](const brain::CompletionShape& shape) {
    brain_lane::emit(sink, shape);
  };
  brain::ObservedLocalPlanner observed(local, record);
  const core::BrainRequest request{
      .answer_limit = 450, .system = "s", .user = "u", .max_tokens = 64};
  for (int i = 0; i < 4; ++i) (void)observed.complete(request);  // the fourth fails: no record

  const auto lines = stamped_lines(read_text(data_dir / "diag" / "events.jsonl"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].second,
            R"(,"event":"brain_completion_shape","valid_json":true,"fields":1,"answer_chars":6})");
  EXPECT_EQ(
      lines[1].second,
      R"(,"event":"brain_completion_shape","valid_json":true,"fields":2,"answer_chars":null})");
  EXPECT_EQ(
      lines[2].second,
      R"(,"event":"brain_completion_shape","valid_json":false,"fields":0,"answer_chars":null})");
}

}  // namespace brain_shape_log_test
}  // namespace kova::node_host::diag
