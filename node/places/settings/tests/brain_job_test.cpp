// The brain settings' job on the real "kova-scene-host" of a started scene
// host: a read without a settings file, a refused save, and a save that a
// later read gives back.
#include "kova/place_settings/brain_job.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "kova/node_host/scene_host.h"
#include "kova/node_host/scene_jobs.h"
#include "scene_host_test_support.h"

namespace kova::place_settings {
namespace brain_job_test {

namespace scene_jobs = node_host::scene_jobs;
namespace job_results = node_host::job_results;

// Each test runs against a real scene host that SetUp starts. run() sends one BrainSettingsJob and
// waits until that same object comes back, then returns the answer it holds; the tests also look
// straight at the files under `dir_` to see what a job wrote. run() waits for one job before the
// next is sent, so a test's jobs can share `request_`.
class BrainJobTest : public node_host::testing::SceneHostTest {
 protected:
  void SetUp() override {
    SceneHostTest::SetUp();
    host_ = start();
    // A fatal failure here skips the test body, so run() can use `host_` without checking it.
    ASSERT_TRUE(host_.has_value());
  }
  // What the worker answered for a read (no `change`) or a save; none when
  // no answer came back.
  std::optional<BrainSettingsAnswer> run(std::optional<session::BrainChange> change) {
    // The test keeps its own share of the job, both to recognise it among the results and to read
    // the answer from it; the callback therefore has nothing to do.
    auto job = std::make_shared<BrainSettingsJob>(std::move(change), request_,
                                                  [](const BrainSettingsAnswer&) {});
    if (host_->send_job(node_host::SceneJob{
            .key = {}, .v = scene_jobs::Place{.worker = node_host::Worker::Host, .job = job}}) !=
        node_runtime::SendResult::Sent) {
      return std::nullopt;
    }
    // One deadline covers the whole loop, so unrelated results cannot stretch the wait past 20
    // seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (auto result = host_->results()->recv_until(deadline)) {
      const auto* placed = std::get_if<job_results::Place>(&result->v);
      // Results of other jobs are dropped. The pointer identifies this job, and its key must come
      // back as empty as it was sent.
      if (placed != nullptr && placed->job == job && placed->key.empty()) return job->answered();
    }
    return std::nullopt;
  }
  std::set<std::string> file_names() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
      names.insert(entry.path().string());
    }
    return names;
  }

  const contracts::Uuid request_ = contracts::Uuid::new_v4();
  std::optional<node_host::SceneHost> host_;
};

TEST_F(BrainJobTest, AReadWithoutAFileGivesTheDefaultsAndARefusedSaveHasNoSummary) {
  // Taken after SetUp, so whatever the host created while starting is already counted.
  const auto files = file_names();
  EXPECT_EQ(run(std::nullopt), (BrainSettingsAnswer{.request = request_,
                                                   .save = false,
                                                   .summary = BrainSummary{.server = std::nullopt,
                                                                           .model = std::nullopt,
                                                                           .local = false,
                                                                           .cloud_dialogue = false,
                                                                           .cloud_commands = true}}));
  // A read of the brain settings writes nothing: no file appeared.
  EXPECT_EQ(file_names(), files);
  // A refusal is an answer without a summary. A lost answer would be an empty optional, which does
  // not equal it.
  EXPECT_EQ(run(session::BrainChange{.key = "k", .model = "Not a model!"}),
            (BrainSettingsAnswer{.request = request_, .save = true, .summary = std::nullopt}));
}

TEST_F(BrainJobTest, ASaveStoresTheBrainFormsSettingsAndAReadGivesThemBack) {
  // All five values differ from the defaults a read gives without a file, so a field lost on the
  // way would show.
  const BrainSummary stored{.server = "https://own.example/v1",
                            .model = "m2",
                            .local = true,
                            .cloud_dialogue = true,
                            .cloud_commands = false};
  EXPECT_EQ(run(session::BrainChange{.server = stored.server,
                                     .key = std::nullopt,
                                     .model = stored.model,
                                     .local = true,
                                     .cloud_dialogue = true,
                                     .cloud_commands = false}),
            (BrainSettingsAnswer{.request = request_, .save = true, .summary = stored}));
  // run() has returned the save's answer by now, so the file can be read. `local = true` is stored
  // as the provider "local", and the absent key as an explicit null.
  std::ifstream file(dir_.path() / "brain.json");
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  EXPECT_NE(text.find("\"provider\": \"local\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"apiKey\": null"), std::string::npos) << text;
  EXPECT_EQ(run(std::nullopt),
            (BrainSettingsAnswer{.request = request_, .save = false, .summary = stored}));
}

}  // namespace brain_job_test
}  // namespace kova::place_settings
