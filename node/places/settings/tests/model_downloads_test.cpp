// The permissions screen's models through the model worker's events: the
// rows from its list, each download's percentage and end, and the requests
// the worker does not take marked failed. The worker runs for real with a
// stand-in for the bundle origin and the download.
#include "kova/place_settings/model_downloads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/node_host/worker_launch.h"
#include "kova/testkit/temp_dir.h"

namespace kova::place_settings {
namespace model_downloads_test {

namespace nv = node_voice;
using Requests = ModelDownloads::Requests;

nv::ModelReply model_list(std::vector<std::string> kinds) {
  nv::ModelStates list;
  for (std::string& kind : kinds) {
    list.rows.push_back({.kind = std::move(kind), .release_found = true, .total_bytes = 2'000'000});
  }
  return list;
}

TEST(ModelDownloads, EventsMoveTheRowsOfTheirModelOnly) {
  auto [to_worker, worker_side] = node_runtime::make_channel<nv::ModelRequest>(64);
  Requests requests(std::move(to_worker));
  ModelDownloads models;
  ASSERT_TRUE(models.apply(model_list({"vad", "tts"}), requests));
  ASSERT_TRUE(models.rows());
  EXPECT_EQ(models.rows()->at(0).size, 2'000'000U);
  struct Case {
    nv::ModelReply event;
    bool changed;
    session::ModelState vad;
  };
  const std::vector<Case> cases = {
      {nv::ModelProgress{"vad", 0, 0}, true, {.kind = "vad", .downloading = true, .percent = 0}},
      {nv::ModelProgress{"vad", 50, 200},
       true,
       {.kind = "vad", .downloading = true, .percent = 25}},
      // A model without a row changes nothing.
      {nv::ModelProgress{"brain", 10, 20},
       false,
       {.kind = "vad", .downloading = true, .percent = 25}},
      {nv::ModelInstalled{"brain", false},
       false,
       {.kind = "vad", .downloading = true, .percent = 25}},
      {nv::ModelInstalled{"vad", false}, true, {.kind = "vad", .failed = true}},
      {nv::ModelProgress{"vad", 199, 200},
       true,
       {.kind = "vad", .downloading = true, .percent = 99}},
      // A new list keeps the download under way: at 0 the row would offer
      // «Скачать» for a model already downloading.
      {model_list({"vad", "tts"}), true, {.kind = "vad", .downloading = true, .percent = 99}},
      {nv::ModelProgress{"vad", 199, 200},
       true,
       {.kind = "vad", .downloading = true, .percent = 99}},
      {nv::ModelInstalled{"vad", true}, true, {.kind = "vad", .installed = true}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(models.apply(cases[i].event, requests), cases[i].changed) << i;
    session::ModelState expected = cases[i].vad;
    expected.size = 2'000'000;
    EXPECT_EQ(models.rows()->at(0), expected) << i;
    EXPECT_FALSE(models.rows()->at(1).downloading || models.rows()->at(1).failed) << i;
  }
  // One download asked for: queued while the worker takes it.
  models.download("tts", requests);
  EXPECT_TRUE(models.rows()->at(1).queued);
  EXPECT_EQ(worker_side.try_recv()->install, std::optional<std::string>("tts"));
}

TEST(ModelDownloads, WithTheWorkersChannelsClosedEveryListedModelFails) {
  Requests requests;  // no worker
  ModelDownloads models;
  models.download_all(requests);
  EXPECT_FALSE(models.rows());
  auto [to_worker, worker_side] = node_runtime::make_channel<nv::ModelRequest>(64);
  requests.emplace(std::move(to_worker));
  models.download_all(requests);
  EXPECT_FALSE(worker_side.try_recv()->install) << "the list first";
  { const auto closed = std::move(worker_side); }
  ASSERT_TRUE(models.apply(model_list({"wake-word", "vad", "brain"}), requests));
  ASSERT_EQ(models.rows()->size(), 3U);
  for (const session::ModelState& row : *models.rows()) {
    EXPECT_TRUE(row.failed && !row.queued) << row.kind;
  }
}

// "Скачать всё" before any list: the real worker lists the five kinds, and
// each one not installed is downloaded, its progress shown as it comes.
TEST(ModelDownloads, DownloadingAllThroughTheWorkerInstallsEveryKind) {
  testkit::TempDir home;
  nv::ModelWorkerPorts ports;
  ports.home = [&home] { return home.path(); };
  ports.origin = [] { return std::string("https://127.0.0.1:1"); };  // nothing answers
  ports.install = [](std::string_view, const std::filesystem::path& where,
                     const node_models::InstallProgress& progress)
      -> std::expected<std::filesystem::path, node_models::ModelError> {
    progress(0, 0);
    progress(5, 10);
    return where / "bundles";
  };
  auto worker = node_host::spawn_models_worker(nv::kModelChannelCapacity, "kova-models", ports);
  ASSERT_TRUE(worker);
  Requests requests(std::move(worker->requests));
  node_runtime::Receiver<nv::ModelReply>& replies = worker->results;
  ModelDownloads models;
  models.download_all(requests);
  std::vector<std::uint8_t> shown;
  std::size_t ended = 0;
  while (ended < nv::model_state_kinds().size()) {
    auto reply = replies.recv_until(std::chrono::steady_clock::now() + std::chrono::seconds(30));
    ASSERT_TRUE(reply);
    ASSERT_TRUE(models.apply(*reply, requests));
    if (const auto* progress = std::get_if<nv::ModelProgress>(&*reply)) {
      for (const session::ModelState& row : *models.rows()) {
        if (row.kind == progress->kind) shown.push_back(row.percent);
      }
    }
    if (std::holds_alternative<nv::ModelInstalled>(*reply)) ++ended;
  }
  requests.reset();
  worker->thread.join();
  ASSERT_EQ(models.rows()->size(), 5U);
  for (const session::ModelState& row : *models.rows()) {
    EXPECT_TRUE(row.installed && !row.downloading && !row.queued) << row.kind;
  }
  EXPECT_EQ(shown, (std::vector<std::uint8_t>{0, 50, 0, 50, 0, 50, 0, 50, 0, 50}));
}

}  // namespace model_downloads_test
}  // namespace kova::place_settings
