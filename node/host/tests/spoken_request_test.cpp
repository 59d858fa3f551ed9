// A spoken request end to end in one process: an espeak recording of the
// request played into the fake microphone, the real listening runtime with
// the stand-in recognition engines on the folders the environment names,
// started by the backend's listening session, and the backend's poll
// turning the transcript into the intake's task creation; then the reply
// read aloud by the local voice (the espeak voice on the resident
// synthesiser, beside the voice stop) into fake speakers while the frame
// shows the mouth.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

#include "kova/node_runtime/channel.h"
#include "kova/node_voice/audio_lease.h"
#include "kova/node_voice/local_voice.h"
#include "kova/node_voice/voice_choice.h"
#include "kova/node_voice_backends/node_voice_backend.h"
#include "kova/node_voice_backends/scene_voice_backend.h"
#include "kova/os/audio/fake_audio_backend.h"
#include "kova/testkit/temp_dir.h"
#include "kova/voice/device_capture_port.h"
#include "kova/voice/host/read_aloud.h"
#include "kova/voice/host/voice_settings.h"
#include "kova/voice/testing/voice_files.h"
#include "kova_test_paths.h"
#include "spoken_turn_files.h"
#include "voice_test_support.h"

namespace spoken_request_test {

using kova::os::audio::FakeAudioBackend;
namespace nh = kova::node_host;
namespace vt = kova::voice::testing;

constexpr std::string_view kRequest = "Кова, создай задачу купить хлеб на завтра";
constexpr std::int64_t kNow = 1'800'000'000;  // 2027-01-15 11:00 at +03:00

// The listening contour of this test: the four model folders from the
// environment when unadmitted models are allowed, the stand-in engines, and
// a runtime over the fake microphone ticking every 2 ms on its own thread.
class FolderRuntimes final : public nh::VoiceRuntimeStarter {
 public:
  explicit FolderRuntimes(FakeAudioBackend& device) : device_(device) {}

  struct Folders final : Models {
    std::filesystem::path kws, keywords, asr, vad;
  };

  std::unique_ptr<Models> resolve_models() override {
    const char* allowed = std::getenv("KOVA_MODELS_ALLOW_UNADMITTED");
    if (allowed == nullptr || std::string_view(allowed) != "1") return nullptr;
    auto folders = std::make_unique<Folders>();
    const std::pair<const char*, std::filesystem::path*> names[] = {
        {"KOVA_VOICE_KWS_MODEL_DIR", &folders->kws},
        {"KOVA_VOICE_KEYWORDS_FILE", &folders->keywords},
        {"KOVA_VOICE_ASR_MODEL_DIR", &folders->asr},
        {"KOVA_VOICE_VAD_MODEL_DIR", &folders->vad}};
    for (const auto& [name, path] : names) {
      const char* value = std::getenv(name);
      if (value == nullptr) return nullptr;
      *path = value;
    }
    return folders;
  }

  std::optional<nh::RunningVoiceRuntime> start(const Models& models, bool /*command_mode*/,
                                               const nh::SharedFlag& cancel) override {
    const auto& folders = dynamic_cast<const Folders&>(models);
    std::ifstream file(folders.keywords);
    std::string keywords;
    for (std::string line; std::getline(file, line);) {
      if (line.find('@') != std::string::npos) keywords += line + "\n";
    }
    auto run = std::make_shared<Run>(device_);
    auto vad = kova::voice::SileroVad::create({folders.vad, 2, SPEECH_ENGINE_STANDIN});
    auto kws = kova::voice::SherpaKws::create({folders.kws, keywords, 2, SPEECH_ENGINE_STANDIN});
    auto asr = kova::voice::SherpaAsr::create({folders.asr, 2, SPEECH_ENGINE_STANDIN});
    if (!vad || !kws || !asr) return std::nullopt;
    run->vad = std::move(*vad);
    run->kws = std::move(*kws);
    run->asr = std::move(*asr);
    run->runtime = std::make_unique<kova::voice::ListeningRuntime>(
        kova::voice::ListeningParts{.microphone = &run->microphone,
                                    .reference = &run->reference,
                                    .echo = &run->echo,
                                    .vad = run->vad.get(),
                                    .kws = run->kws.get(),
                                    .asr = run->asr.get(),
                                    .utc_offset_seconds = 3 * 3600},
        [] { return *kova::contracts::Timestamp::from_parts(kNow, 0); });
    auto [sender, receiver] = kova::node_runtime::make_channel<kova::voice::ListeningEvent>(64);
    run->thread = std::thread([run = run.get(), cancel, sender = std::move(sender)]() mutable {
      if (!run->runtime->start()) {
        run->ended.store(1000);
        return;
      }
      while (!cancel->load() && !run->stop.load()) {
        const auto tick = run->runtime->tick();
        for (auto& event : run->runtime->take_events()) {
          run->codes.push_back(event.code);
          if (sender.send_until(std::move(event),
                                std::chrono::steady_clock::now() + std::chrono::seconds(1)) !=
              kova::node_runtime::SendResult::Sent) {
            run->stop.store(true);
          }
        }
        run->processed.store(run->runtime->counters().near_end_published);
        if (tick.code == 12 && run->runtime->restart()) continue;
        if (tick.code != kova::voice::ListeningRuntime::kCompleted) {
          run->ended.store(tick.code * 100 + tick.detail);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      run->runtime->stop();
    });
    {
      const std::lock_guard lock(mutex_);
      last_ = run;
    }
    return nh::RunningVoiceRuntime{.events = std::move(receiver), .stop = [run] {
                                     run->stop.store(true);
                                     if (run->thread.joinable()) run->thread.join();
                                   }};
  }

  // The frames the last runtime took from the microphone.
  [[nodiscard]] std::uint64_t processed() const {
    const auto run = last();
    return run ? run->processed.load() : 0;
  }
  // How the last runtime's loop ended, for failure messages.
  [[nodiscard]] int ended() const {
    const auto run = last();
    return run ? run->ended.load() : -1;
  }
  // The event codes it forwarded, once it has ended.
  [[nodiscard]] std::vector<std::uint8_t> codes() const { return last()->codes; }

 private:
  struct Run {
    explicit Run(FakeAudioBackend& device) : microphone(device) {}
    kova::voice::DeviceCapturePort microphone;
    kova::voice::PlaybackReference reference;
    kova::voice::EchoCanceller echo;
    std::unique_ptr<kova::voice::SileroVad> vad;
    std::unique_ptr<kova::voice::SherpaKws> kws;
    std::unique_ptr<kova::voice::SherpaAsr> asr;
    std::unique_ptr<kova::voice::ListeningRuntime> runtime;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> processed{0};
    std::atomic<int> ended{0};        // how the loop ended: 100 x the tick code + its detail
    std::vector<std::uint8_t> codes;  // written by the thread, read after the join
  };
  // The runtime is started on the listening thread and read from the test's.
  [[nodiscard]] std::shared_ptr<Run> last() const {
    const std::lock_guard lock(mutex_);
    return last_;
  }
  FakeAudioBackend& device_;
  mutable std::mutex mutex_;
  std::shared_ptr<Run> last_;  // REQUIRES: mutex_ is held.
};

// The request spoken by the voice of `bundle`, as a 16-bit WAVE file at 24 kHz.
std::filesystem::path espeak_recording(const std::filesystem::path& bundle,
                                       const std::filesystem::path& dir) {
  const std::vector<std::int16_t> samples = nh::testing::spoken_samples(bundle, kRequest);
  EXPECT_FALSE(samples.empty()) << "the espeak voice speaks";
  const std::filesystem::path wav = dir / "request.wav";
  vt::write_bytes(wav, vt::wav_bytes(samples));
  return wav;
}

// The samples of a WAVE file written by wav_bytes.
std::vector<std::int16_t> wav_samples(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> samples;
  for (std::size_t at = 44; at + 1 < bytes.size(); at += 2) {
    samples.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                                static_cast<std::uint8_t>(bytes[at + 1]) << 8));
  }
  return samples;
}

TEST(SpokenRequest, AnEspeakRecordingBecomesATaskCreation) {
  kova::testkit::TempDir dir;
  nh::testing::standin_listening_models(dir.path() / "models", kRequest);
  const nh::testing::UnadmittedListeningModels models(dir.path() / "models");
  const std::filesystem::path bundle =
      nh::testing::espeak_bundle(dir.path() / "voice", DUZADEZIR_ESPEAK);

  const std::vector<std::int16_t> recording = wav_samples(espeak_recording(bundle, dir.path()));
  ASSERT_GT(recording.size(), 24000U) << "more than a second of speech";

  using kova::os::audio::SampleFormat;
  using kova::os::audio::StreamConfig;
  FakeAudioBackend device{StreamConfig{24000, 1, SampleFormat::S16}, {}};
  auto runtimes = std::make_shared<FolderRuntimes>(device);
  // The local voice: the espeak voice's bundle in place of the admitted one,
  // speakers that are also the voice stop's microphone.
  FakeAudioBackend speakers{StreamConfig{24000, 1, SampleFormat::S16},
                            StreamConfig{24000, 1, SampleFormat::S16}};
  kova::node_voice::ListenSlot slot{{.audio = &speakers, .engine = SPEECH_ENGINE_STANDIN}};
  kova::voice::host::ResidentSpeechSlot resident;
  std::vector<std::string> read_aloud;
  // The node's voice settings, loaded once as the node would at its open.
  const auto voices = kova::voice::host::VoiceSettingsStore::load(dir.path());
  nh::SceneVoicePorts ports;
  ports.data_dir = dir.path();
  ports.listening = {nh::testing::granted_microphone(), runtimes};
  ports.start_read_aloud = [&](std::string text) {
    read_aloud.push_back(text);
    auto local = kova::node_voice::local_read_aloud_ports(dir.path(), &speakers, &slot);
    local.find_bundle = [&] { return std::expected<std::filesystem::path, std::string>(bundle); };
    local.resident = &resident;
    return nh::start_local_read_aloud(std::move(local),
                                      nh::read_aloud_request(voices, std::move(text)));
  };
  ports.clock = [] {
    return kova::core::LocalNow{.utc = *kova::contracts::Timestamp::from_parts(kNow, 0),
                                .offset_seconds = 3 * 3600};
  };
  ASSERT_TRUE(nh::save_cloud_voice_settings(dir.path(), kova::wire::VoiceChoice{.cloud = false}));
  auto backend = nh::scene_voice_backend(std::move(ports));

  ASSERT_EQ(backend->listen(), std::nullopt);
  ASSERT_TRUE(nh::testing::eventually([&] { return device.input_open(); }));
  // Silence, the recording and the silence that ends it, in 10 ms blocks
  // no faster than the runtime takes them, until the microphone closes.
  std::vector<std::int16_t> played(24000 / 2, 0);
  played.insert(played.end(), recording.begin(), recording.end());
  played.insert(played.end(), 24000, 0);
  std::uint64_t fed = 0;
  for (std::size_t at = 0; at < played.size(); at += 240) {
    ASSERT_TRUE(nh::testing::eventually([&] {
      return fed - runtimes->processed() < 16 || !device.input_open();
    })) << "the runtime stopped taking frames; its loop ended "
        << runtimes->ended();
    const std::size_t n = std::min<std::size_t>(240, played.size() - at);
    // The session ends with its outcome and closes the microphone.
    if (!device.feed(std::span<const std::int16_t>(played).subspan(at, n))) break;
    ++fed;
  }

  kova::node_host::VoiceBackend::PollOutcome heard;
  ASSERT_TRUE(nh::testing::eventually([&] {
    heard = backend->poll();
    return heard.index() != 0;
  }));
  ASSERT_TRUE(std::holds_alternative<nh::VoiceBackend::Heard>(heard))
      << "heard alternative " << heard.index();
  const auto& utterance = std::get<nh::VoiceBackend::Heard>(heard);
  EXPECT_EQ(utterance.text, "создай задачу купить хлеб на завтра");
  const auto* task = std::get_if<kova::intake::Understood::CreateTask>(&utterance.understood.v);
  ASSERT_NE(task, nullptr) << "understood as alternative " << utterance.understood.v.index();
  EXPECT_EQ(task->title, "купить хлеб");
  EXPECT_EQ(task->due, std::nullopt);
  EXPECT_EQ(task->day, kova::contracts::CivilDate::from_ymd(2027, 1, 16));
  const std::vector<std::uint8_t> codes = runtimes->codes();
  const auto at = [&](std::uint8_t code) { return std::find(codes.begin(), codes.end(), code); };
  ASSERT_NE(at(6), codes.end()) << "a final text";
  EXPECT_LT(at(6), at(7)) << "then its command plan";
  EXPECT_FALSE(backend->active());
  EXPECT_TRUE(nh::testing::eventually([] { return !nh::scene::voice::AudioLease::held(); }));

  // The node speaks its reply: the speakers play in real time (and the
  // microphone beside them hears silence) until the speech has ended.
  backend->set_tone(1);
  ASSERT_EQ(backend->speak("Создала задачу «купить хлеб» на завтра."), std::nullopt);
  ASSERT_EQ(read_aloud.size(), 1U);
  EXPECT_EQ(read_aloud[0], "Создала задачу «купить хлеб» на завтра.");
  std::set<std::uint8_t> visemes;
  const std::vector<std::int16_t> quiet(480, 0);
  for (int pass = 0; backend->active() && pass < 1000; ++pass) {
    if (speakers.input_open()) (void)speakers.feed(quiet);
    (void)speakers.render(480);
    if (const auto viseme = backend->frame().viseme) visemes.insert(*viseme);
    heard = backend->poll();
    ASSERT_EQ(heard.index(), 0U) << "the read-aloud ended with "
                                 << (std::holds_alternative<nh::VoiceBackend::Failed>(heard)
                                         ? std::get<nh::VoiceBackend::Failed>(heard).text
                                         : "a stop");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(backend->active()) << "the reply was still spoken after 20 s";
  const std::vector<float> output = speakers.recorded();
  EXPECT_GT(std::count_if(output.begin(), output.end(), [](float s) { return s != 0.0F; }), 12000)
      << "half a second of the reply reached the speakers";
  EXPECT_FALSE(visemes.empty()) << "the mouth moved while it spoke";
  EXPECT_EQ(backend->frame().viseme, std::nullopt) << "and is at rest again";
  EXPECT_EQ(resident.built(), 1U);
  EXPECT_FALSE(nh::scene::voice::AudioLease::held());
}

}  // namespace spoken_request_test
