// The model worker: an install's progress in whole percent and its
// completion, and a state request served after the installation before it.
#include "kova/node_voice/model_worker.h"

#include <gtest/gtest.h>

#include <thread>

#include "kova/testkit/temp_dir.h"

namespace model_worker_test {

namespace nv = kova::node_voice;
namespace fs = std::filesystem;

TEST(ModelWorker, InstallsThenReportsTheStateOfTheFiveKinds) {
  kova::testkit::TempDir home;
  std::vector<std::string> installed;
  nv::ModelWorkerPorts ports;
  ports.home = [&] { return home.path(); };
  ports.origin = [] { return std::string("https://127.0.0.1:1"); };  // nothing answers
  ports.install = [&](std::string_view kind, const fs::path& where,
                      const kova::node_models::InstallProgress& progress)
      -> std::expected<fs::path, kova::node_models::ModelError> {
    EXPECT_EQ(where, home.path());
    for (const std::uint64_t received : {0, 10, 19, 20, 999, 1000}) progress(received, 1000);
    installed.emplace_back(kind);
    return where / "bundles";
  };
  auto [requests, from_node] = kova::node_runtime::make_channel<nv::ModelRequest>(64);
  auto [to_node, replies] = kova::node_runtime::make_channel<nv::ModelReply>(64);
  std::thread worker(nv::run_model_worker, std::move(from_node), std::move(to_node), ports);
  ASSERT_EQ(requests.try_send({.install = "vad"}), kova::node_runtime::SendResult::Sent);
  ASSERT_EQ(requests.try_send({}), kova::node_runtime::SendResult::Sent);
  { auto closing = std::move(requests); }
  worker.join();

  std::vector<nv::ModelReply> got;
  while (auto reply = replies.try_recv()) got.push_back(std::move(*reply));
  ASSERT_EQ(got.size(), 7U);
  const std::vector<nv::ModelProgress> expected{{"vad", 0, 1000},
                                                {"vad", 10, 1000},
                                                {"vad", 20, 1000},
                                                {"vad", 999, 1000},
                                                {"vad", 1000, 1000}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(std::get<nv::ModelProgress>(got[i]), expected[i]) << i;
  }
  EXPECT_EQ(std::get<nv::ModelInstalled>(got[5]), (nv::ModelInstalled{"vad", true}));
  ASSERT_TRUE(std::holds_alternative<nv::ModelStates>(got[6])) << "after the installation";
  const auto& rows = std::get<nv::ModelStates>(got[6]).rows;
  ASSERT_EQ(rows.size(), 5U);
  EXPECT_EQ(rows[0].kind, "wake-word");
  EXPECT_EQ(rows[4].kind, "brain");
  for (const auto& row : rows) EXPECT_FALSE(row.release_found) << row.kind;
  EXPECT_EQ(installed, std::vector<std::string>{"vad"});
}

}  // namespace model_worker_test
