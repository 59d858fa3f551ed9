// The node's voice backend and its voice settings: the instance it loads
// when it is made is the one every reply read aloud takes its design from.
#include "kova/node_voice_backends/node_voice_backend.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "kova/node_voice/voice_choice.h"
#include "kova/testkit/temp_dir.h"
#include "kova/voice/host/read_aloud.h"
#include "kova/voice/host/voice_settings.h"
#include "voice_test_support.h"

namespace node_voice_backend_test {

namespace fs = std::filesystem;
namespace nh = kova::node_host;
namespace cv = kova::contracts::voice;
using kova::voice::host::ReadAloudRequest;
using kova::voice::host::VoiceSettings;
using kova::voice::host::VoiceSettingsStore;

const cv::VoiceDesign kFirst{.sex = cv::VoiceSex::Female,
                             .age = cv::VoiceAge::Child,
                             .pitch = std::nullopt,
                             .whisper = false,
                             .accent = std::nullopt};
const cv::VoiceDesign kSecond{.sex = cv::VoiceSex::Male,
                              .age = std::nullopt,
                              .pitch = cv::VoicePitch::VeryHigh,
                              .whisper = true,
                              .accent = cv::VoiceAccent::British};

// A node's backend whose read-alouds only record what they were asked.
std::unique_ptr<nh::VoiceBackend> recording_backend(const fs::path& dir,
                                                    std::vector<ReadAloudRequest>& asked) {
  nh::NodeVoiceParts parts;
  parts.permissions = nh::testing::granted_microphone();
  parts.read_aloud = [&asked](ReadAloudRequest request) -> std::unique_ptr<nh::ReadAloud> {
    asked.push_back(std::move(request));
    return nullptr;
  };
  return nh::node_voice_backend(dir, std::move(parts));
}

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(NodeVoiceBackend, RepliesTakeTheDesignLoadedWhenTheNodeOpened) {
  kova::testkit::TempDir dir;
  ASSERT_TRUE(nh::save_cloud_voice_settings(dir.path(), kova::wire::VoiceChoice{.cloud = false}));
  ASSERT_TRUE(VoiceSettingsStore::load(dir.path()).update(VoiceSettings{.design = kFirst}));

  std::vector<ReadAloudRequest> asked;
  auto backend = recording_backend(dir.path(), asked);
  (void)backend->speak("Готово.");
  ASSERT_EQ(asked.size(), 1U);
  EXPECT_EQ(asked[0].text, "Готово.");
  EXPECT_TRUE(asked[0].voice_stop_allowed);
  EXPECT_EQ(asked[0].design, kFirst);

  // The settings worker's own instance changes the voice.
  auto worker = VoiceSettingsStore::load(dir.path());
  ASSERT_TRUE(worker.update(VoiceSettings{.design = kSecond}));
  (void)backend->speak("Создала задачу.");
  ASSERT_EQ(asked.size(), 2U);
  EXPECT_EQ(asked[1].design, kFirst) << "the node's instance was not loaded again";

  // A damaged file met mid-session is left for the next load to set aside.
  const fs::path file = dir.path() / "voice.json";
  { std::ofstream(file, std::ios::binary | std::ios::trunc) << "{"; }
  (void)backend->speak("Готово.");
  ASSERT_EQ(asked.size(), 3U);
  EXPECT_EQ(asked[2].design, kFirst);
  EXPECT_EQ(file_text(file), "{") << "a reply reads no file";

  // Opened again, the node speaks in the voice the file holds now.
  ASSERT_TRUE(worker.update(VoiceSettings{.design = kSecond}));
  std::vector<ReadAloudRequest> reopened;
  auto again = recording_backend(dir.path(), reopened);
  (void)again->speak("Готово.");
  ASSERT_EQ(reopened.size(), 1U);
  EXPECT_EQ(reopened[0].design, kSecond);
}

}  // namespace node_voice_backend_test
