// Shared fixture of the tests that drive the node over a scene host whose
// workers are the test's own channel ends: the node opened with its
// opening events taken, its polls and shown screens, and started jobs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kova/node_host/host_runtime.h"
#include "kova/node_host/legacy_node.h"
#include "kova/node_host/scene_jobs.h"
#include "kova/testkit/temp_dir.h"
#include "kova/wire/testing/first_run.h"

namespace kova::node_host::legacy_node_testing {

using Kind = wire::NodeView::Kind;
using Mark = wire::Mark;
using Refusal = wire::Refusal;
using Show = wire::Event::Show;
using Working = wire::Event::Working;

inline constexpr std::string_view kNotHere = "Здесь этого пока не умею.";

inline types::ActionId action_id(std::string text) {
  return *types::ActionId::try_from(std::move(text));
}

inline SceneJob model_check(const JobKey& key) {
  return SceneJob{.key = key, .v = scene_jobs::ModelCheck{}};
}

inline JobResult model_answer(const JobKey& key, job_results::ModelAnswer answer) {
  return JobResult{job_results::ModelCheck{.key = key, .answer = answer}};
}

inline wire::NodeView line_view(std::string text, Mark mark = Mark::None) {
  return wire::NodeView{.kind = Kind::Answer, .line = {.text = std::move(text), .mark = mark}};
}

// The node over a scene host in `data_dir` whose workers are the test: it
// receives the node's jobs on `jobs` and hands it results and chunks
// through `results` and `chunks`. With `runtime` the host has its store.
inline std::unique_ptr<LegacyNode> assemble_over_test_workers(
    const std::filesystem::path& data_dir, LegacyNode::Options options,
    std::optional<node_runtime::Receiver<SceneJob>>& jobs,
    std::optional<node_runtime::Sender<JobResult>>& results,
    std::optional<node_runtime::Sender<SceneEvent>>& chunks,
    std::optional<host_runtime::OwnedRuntime> runtime = std::nullopt) {
  auto host_jobs = node_runtime::make_channel<SceneJob>(kHostJobCapacity);
  auto result_channel = node_runtime::make_channel<JobResult>(kResultCapacity);
  auto chunk_channel = node_runtime::make_channel<SceneEvent>(kChunkCapacity);
  jobs.emplace(std::move(host_jobs.second));
  results.emplace(std::move(result_channel.first));
  chunks.emplace(std::move(chunk_channel.first));
  SceneHost::Parts parts;
  parts.data_dir = data_dir;
  parts.runtime = std::move(runtime);
  parts.scene_jobs.emplace(std::move(host_jobs.first));
  parts.job_results.emplace(std::move(result_channel.second));
  parts.scene_events.emplace(std::move(chunk_channel.second));
  return LegacyNode::assemble(SceneHost(std::move(parts)), std::move(options));
}

class LegacyNodeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(kova::wire::testing::mark_past_first_run(temp_.path())); }

  // Opens the node and takes the events of its opening.
  void open() {
    LegacyNode::Options options;
    options.clock = [] { return core::LocalNow{}; };
    options.microphone = [this] { return microphone_; };
    node_ = assemble_over_test_workers(temp_.path(), std::move(options), jobs_, results_, chunks_);
    opening_ = poll();
  }

  std::vector<wire::Event> poll() {
    std::vector<wire::Event> events;
    node_->poll(events);
    return events;
  }

  // The screens of one poll.
  std::vector<Show> shows() {
    std::vector<Show> found;
    for (wire::Event& event : poll()) {
      if (auto* show = std::get_if<Show>(&event.v)) found.push_back(std::move(*show));
    }
    return found;
  }

  // The last screen of one poll; none when it showed none.
  std::optional<wire::NodeView> shown() {
    std::vector<Show> found = shows();
    if (found.empty()) return std::nullopt;
    return std::move(found.back().view);
  }

  // The key of a started model check, as its worker received it.
  JobKey start_check(JobKind kind = JobKind::ModelCheck) {
    EXPECT_TRUE(node_->start_job(kind, model_check));
    auto job = jobs_->try_recv();
    EXPECT_TRUE(job);
    return job ? job->key : JobKey{};
  }

  testkit::TempDir temp_;
  std::optional<MicrophoneAccess> microphone_;
  std::optional<node_runtime::Receiver<SceneJob>> jobs_;
  std::optional<node_runtime::Sender<JobResult>> results_;
  std::optional<node_runtime::Sender<SceneEvent>> chunks_;
  std::unique_ptr<LegacyNode> node_;
  std::vector<wire::Event> opening_;
};

}  // namespace kova::node_host::legacy_node_testing
