// The spoken road through the real kovad: with the stand-in recognition
// engine named by the test and its model files allowed as unadmitted
// models, a private sound server whose microphone hears what is played into
// its speaker, "listen" and a loud second of sound make the stand-in's
// request heard, and the request creates its task in the store file.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kova/os/audio/testing/sound_server.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/testkit/files.h"
#include "kova/wire/request.h"
#include "kovad_fixture.h"
#include "spoken_turn_files.h"

namespace kova::daemon::testing {
namespace {

using namespace std::chrono_literals;

// What the stand-in engine hears in any loud audio.
constexpr std::string_view kHeard = "создай задачу купить хлеб на завтра";

// Plays `seconds` of a loud 440 Hz tone into the server's default sink.
bool play_tone(const std::string& server, double seconds) {
  const std::string command = "PULSE_SERVER='" + server +
                              "' pacat --playback --raw --format=s16le --rate=24000 "
                              "--channels=1 --latency-msec=20 >/dev/null 2>&1";
  FILE* pipe = popen(command.c_str(), "w");
  if (pipe == nullptr) return false;
  const auto count = static_cast<std::size_t>(seconds * 24000);
  std::vector<std::int16_t> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    samples[i] = static_cast<std::int16_t>(20000 * std::sin(2 * M_PI * 440 * i / 24000.0));
  }
  const bool written = fwrite(samples.data(), sizeof(std::int16_t), count, pipe) == count;
  return pclose(pipe) == 0 && written;
}

// The titles of the tasks in the store file.
std::vector<std::string> task_titles(const std::filesystem::path& store) {
  std::vector<std::string> titles;
  auto db = sql::Connection::open(store.string());
  if (!db) return titles;
  auto s = db->prepare(
      "SELECT json_extract(projection_json, '$.title') FROM task_versions ORDER BY rowid");
  if (!s) return titles;
  while (s->step().value_or(false)) titles.push_back(s->column_text(0).value_or(""));
  return titles;
}

TEST_F(DaemonTest, KovadHearsTheStandInsRequestAndCreatesItsTask) {
  os::audio::testing::PrivateSoundServer sound(24000, 1, "s16le");
  if (!sound.ready()) GTEST_SKIP() << "no pulseaudio here";
  past_first_run();
  // The sound device list of a computer with one capture device: the
  // server's microphone is the monitor of its speaker.
  const std::filesystem::path devices = temp_.path() / "pcm";
  ASSERT_TRUE(testkit::write_file(devices, "00-00: Test : Test : playback 1 : capture 1\n"));
  const std::filesystem::path models = temp_.path() / "models";
  node_host::testing::standin_listening_models(models, kHeard);
  ASSERT_NO_FATAL_FAILURE(start(
      kKovad, {"PULSE_SERVER=" + sound.address(), "KOVA_SOUND_DEVICES=" + devices.string(),
               "KOVA_SPEECH_ENGINE_LIBRARY=" + std::string(SPEECH_ENGINE_STANDIN),
               "KOVA_MODELS_ALLOW_UNADMITTED=1", "KOVA_VOICE_KWS_MODEL_DIR=" + models.string(),
               "KOVA_VOICE_KEYWORDS_FILE=" + (models / "keywords.txt").string(),
               "KOVA_VOICE_ASR_MODEL_DIR=" + models.string(),
               "KOVA_VOICE_VAD_MODEL_DIR=" + models.string()}));

  Client client = live(0);
  client.send(3, wire::Request{wire::Request::Listen{}});
  bool accepted = false;
  bool heard = false;
  std::jthread speaker;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!heard && std::chrono::steady_clock::now() < deadline) {
    const std::string frame = client.next();
    if (frame == "<end of stream>") break;
    accepted = accepted || frame == R"({"kind":"accepted","request":3})";
    // Once the microphone listens: a loud second the stand-in takes as
    // speech, then the quiet that ends it.
    if (!speaker.joinable() && frame.find(R"("listening":true)") != std::string::npos) {
      speaker = std::jthread([&sound] {
        std::this_thread::sleep_for(300ms);
        (void)play_tone(sound.address(), 1.0);
      });
    }
    // The turn of the heard request, with what was said.
    heard = frame.find(R"("said":")" + std::string(kHeard) + '"') != std::string::npos;
  }
  EXPECT_TRUE(accepted);
  EXPECT_TRUE(heard) << "nothing heard";
  // The request's task is written once its job ends.
  std::vector<std::string> titles;
  for (int i = 0; i < 100 && titles.empty(); ++i) {
    std::this_thread::sleep_for(100ms);
    titles = task_titles(store_path());
  }
  EXPECT_EQ(titles, std::vector<std::string>{"купить хлеб"});
  EXPECT_EQ(quit_daemon(), 0);
}

}  // namespace
}  // namespace kova::daemon::testing
