// The local voice and the audio ports on real components: the espeak-ng
// library behind the synthesiser's binding, and a private PulseAudio server
// whose null sink's monitor is the microphone.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "kova/os/audio/audio_backend.h"
#include "kova/os/audio/testing/sound_server.h"
#include "kova/testkit/scoped_env.h"
#include "kova/testkit/temp_dir.h"
#include "kova/voice/device_capture_port.h"
#include "kova/voice/device_playback_port.h"
#include "kova/voice/listening_runtime.h"
#include "kova/voice/speak_and_drain.h"
#include "kova/voice/testing/voice_files.h"
#include "kova_test_paths.h"

namespace real_voice_test {

using kova::voice::DuzadezirSynthesizer;
using kova::voice::SpeechChunk;

// The opening name stands for the wake keyword; the rest is the command text that the last test
// expects back without it.
constexpr std::string_view kCommand = "Кова, создай задачу купить хлеб на завтра";

TEST(RealVoice, EspeakSpeaksRussianAt24Kilohertz) {
  kova::testkit::TempDir dir;
  auto synth =
      DuzadezirSynthesizer::new_(kova::voice::testing::voice_bundle(dir.path(), DUZADEZIR_ESPEAK));
  ASSERT_TRUE(synth) << static_cast<int>(synth.error());
  std::uint64_t next_index = 0;
  double energy = 0;
  const auto summary = (*synth)->synthesize_streaming(kCommand, [&](SpeechChunk chunk) {
    EXPECT_EQ(chunk.index, next_index++);
    EXPECT_EQ(chunk.sample_rate, 24000U);
    for (const float s : chunk.samples) energy += static_cast<double>(s) * s;
    return true;
  });
  ASSERT_TRUE(summary) << static_cast<int>(summary.error());
  EXPECT_GT(summary->samples, 24000U) << "more than a second of speech";
  EXPECT_LT(summary->samples, 24000U * 10);
  EXPECT_GT(energy / static_cast<double>(summary->samples), 1e-4) << "not silence";

  // Raised from another thread, the flag stops the engine mid-line.
  std::atomic<int> chunks{0};
  const auto stop = (*synth)->stop();
  const auto stopped = (*synth)->synthesize_streaming(kCommand, [&](SpeechChunk) {
    // The flag goes up on the second chunk, so the line must yield at least two. With fewer it
    // would run to completion and the check for a failure below would not hold.
    if (++chunks == 2) stop->store(true);
    return true;
  });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), kova::voice::SpeechError::Stopped);
}

// A private sound server (48 kHz stereo float null sink), the backend on it
// and the espeak voice.
class VoiceRoom : public ::testing::Test {
 protected:
  // PULSE_SERVER has to point at the private server before the backend is made, or the client
  // library would pick the machine's default one. A skip here also keeps the test body from
  // running.
  void SetUp() override {
    if (!server.ready()) GTEST_SKIP() << "a private pulseaudio could not start";
    env.emplace("PULSE_SERVER", server.address());
    backend = kova::os::audio::pulse_backend("kova-test");
    auto made = DuzadezirSynthesizer::new_(
        kova::voice::testing::voice_bundle(dir.path(), DUZADEZIR_ESPEAK));
    ASSERT_TRUE(made);
    synth = std::move(*made);
  }

  // Members are destroyed in reverse order: the synthesiser goes before the folder with its voice
  // files, and the backend before the environment setting and the server it talks to.
  kova::os::audio::testing::PrivateSoundServer server{48000, 2, "float32le"};
  std::optional<kova::testkit::ScopedEnv> env;
  std::unique_ptr<kova::os::audio::AudioBackend> backend;
  kova::testkit::TempDir dir;
  std::unique_ptr<DuzadezirSynthesizer> synth;
};

// Plays the line on this thread while another one records it, then checks three traces of the same
// playback: the visemes, the captured frames and the echo reference.
TEST_F(VoiceRoom, SpeaksThroughTheSpeakerIntoTheMicrophoneWithLipSync) {
  kova::voice::DevicePlaybackPort speaker(*backend);
  kova::voice::PlaybackMonitor monitor;
  kova::voice::PlaybackReference reference;
  speaker.observe_lip_sync(monitor, "0b7c1f3e-58a1-4c3e-9d7e-2a6f0c1d4e5b");
  speaker.observe_reference(reference);

  kova::voice::DeviceCapturePort microphone(*backend);
  // The capture asks for 16 kHz mono although the sink runs at 48 kHz stereo, so a frame of 160
  // samples is 10 ms.
  const auto capture = microphone.start_device({16000, 1, {}});
  ASSERT_TRUE(capture);
  // The null sink wakes on its own schedule (up to 2 s when idle): wait
  // for the first captured frame so that the line plays at once.
  for (int i = 0; i < 500; ++i) {
    // The result has two layers: a failed outer one is an error, while an empty inner one only
    // means that no frame is ready yet. 500 tries with 10 ms pauses wait about 5 s.
    const auto first = microphone.read_frame(*capture, 160);
    ASSERT_TRUE(first);
    if (*first) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The flag is atomic because two threads use it; heard has no lock, so it may be read only after
  // the join.
  std::atomic<bool> speaking{true};
  std::vector<kova::media::AudioFrame> heard;
  std::thread listener([&] {
    while (speaking.load()) {
      auto frame = microphone.read_frame(*capture, 160);
      if (!frame) break;
      if (*frame) {
        heard.push_back(std::move(**frame));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  });

  std::vector<int> visemes;
  const auto outcome = kova::voice::speak_and_drain(*synth, synth->stop(), speaker, kCommand, [&] {
    if (auto snap = monitor.snapshot()) visemes.push_back(snap->viseme);
    return true;
  });
  // The flag must drop before the join, because the listener's loop ends only on it or on a read
  // error.
  speaking.store(false);
  listener.join();
  EXPECT_EQ(outcome, kova::voice::SpeakOutcome(kova::voice::SpeakCompleted{}));

  const auto voiced = std::count_if(visemes.begin(), visemes.end(), [](int v) { return v != 0; });
  EXPECT_GT(voiced, 10) << "the mouth moved while the line was played";
  std::size_t loud_frames = 0;
  for (const auto& frame : heard) {
    double sum = 0;
    for (const auto s : frame.samples) sum += static_cast<double>(s) * s;
    // This is the RMS of a 10 ms frame; 300 is about 0.9 % of the 16-bit full scale. More than 50
    // such frames make over half a second of sound.
    if (std::sqrt(sum / 160) > 300) ++loud_frames;
  }
  EXPECT_GT(heard.size(), 100U) << "more than a second was captured";
  EXPECT_GT(loud_frames, 50U) << "the microphone heard the line";
  EXPECT_GT(reference.depth() + reference.overwritten_frames(), 0U) << "the echo reference ran";
  ASSERT_TRUE(microphone.stop_device(*capture));
}

// Takes the line the whole way: speaker, sink monitor, microphone, then the runtime's ticks
// through speech detection, keyword and text to a planned command. Playback has a thread of its
// own, because this one must keep ticking the runtime.
TEST_F(VoiceRoom, TheListeningRuntimeHearsTheSpokenCommand) {
  // Stand-in engines: what they recognise comes from the model folder.
  for (const char* f :
       {"silero_vad.onnx", "tokens.txt", "encoder.onnx", "decoder.onnx", "joiner.onnx"}) {
    kova::voice::testing::write_bytes(dir.path() / f, "model");
  }
  kova::voice::testing::write_bytes(
      dir.path() / "standin.txt",
      "text=Кова, создай задачу купить хлеб на завтра\nkeyword=conversation.kova\n");
  auto vad = kova::voice::SileroVad::create({dir.path(), 2, SPEECH_ENGINE_STANDIN});
  auto kws = kova::voice::SherpaKws::create(
      {dir.path(), "k o v a @conversation.kova", 2, SPEECH_ENGINE_STANDIN});
  auto asr = kova::voice::SherpaAsr::create({dir.path(), 2, SPEECH_ENGINE_STANDIN});
  ASSERT_TRUE(vad && kws && asr);

  // The microphone hears the speaker through the sink's monitor, so the
  // runtime's echo reference stays empty here: cancelling against the
  // played line would remove the very speech under test.
  kova::voice::DeviceCapturePort microphone(*backend);
  kova::voice::PlaybackReference reference;
  kova::voice::EchoCanceller echo;
  // The runtime gets raw pointers, so the engines, the microphone and the echo parts are declared
  // before it and outlive it. The fixed clock and the UTC+3 offset keep the meaning of "завтра"
  // the same on every run.
  kova::voice::ListeningRuntime runtime(
      {.microphone = &microphone,
       .reference = &reference,
       .echo = &echo,
       .vad = vad->get(),
       .kws = kws->get(),
       .asr = asr->get(),
       .utc_offset_seconds = 3 * 3600},
      [] { return *kova::contracts::Timestamp::from_parts(1'800'000'000, 0); });
  ASSERT_TRUE(runtime.start());
  // The idle null sink wakes on its own schedule: speak once it delivers.
  for (int i = 0; i < 2500 && runtime.counters().near_end_published == 0; ++i) {
    // The runtime advances when ticked, so waiting here means ticking: 2500 rounds of 2 ms give
    // the sink at least 5 s.
    ASSERT_EQ(runtime.tick().code, kova::voice::ListeningRuntime::kCompleted);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  kova::voice::DevicePlaybackPort speaker(*backend);
  kova::voice::PlaybackMonitor monitor;
  speaker.observe_lip_sync(monitor, "5d0c2a44-4f8e-4a51-9d61-0e3b7c9a1f22");
  std::atomic<bool> spoken{false};
  kova::voice::SpeakOutcome outcome;
  std::vector<int> visemes;
  std::thread voice([&] {
    outcome = kova::voice::speak_and_drain(*synth, synth->stop(), speaker, kCommand, [&] {
      if (auto snap = monitor.snapshot()) visemes.push_back(snap->viseme);
      return true;
    });
    spoken.store(true);
  });
  std::vector<kova::voice::ListeningEvent> events;
  // The deadline bounds the loop when no plan ever comes; the checks after it then report what is
  // missing.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  bool planned = false;
  while (!planned && std::chrono::steady_clock::now() < deadline) {
    const auto [code, detail, kind] = runtime.tick();
    for (auto& event : runtime.take_events()) {
      // Code 7 is the plan and ends the loop; code 6, looked up later, is the final text. The code
      // is read before the event is moved away.
      planned = planned || event.code == 7;
      events.push_back(std::move(event));
    }
    if (code != kova::voice::ListeningRuntime::kCompleted) {
      // A plain failure and a break, not an ASSERT: returning here with the voice thread unjoined
      // would terminate the process.
      ADD_FAILURE() << "tick ended with " << int{code} << "/" << int{detail} << "/" << int{kind};
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  voice.join();
  runtime.stop();
  EXPECT_EQ(outcome, kova::voice::SpeakOutcome(kova::voice::SpeakCompleted{}));
  EXPECT_GT(std::count_if(visemes.begin(), visemes.end(), [](int v) { return v != 0; }), 10);
  EXPECT_GE(runtime.counters().conversation_keywords, 1U) << "the keyword";
  const auto text =
      std::find_if(events.begin(), events.end(), [](const auto& e) { return e.code == 6; });
  ASSERT_NE(text, events.end()) << "a final text";
  // The recogniser's fixture text still starts with the name; the runtime's event carries the
  // command without it.
  EXPECT_EQ(text->text, "создай задачу купить хлеб на завтра");
  const auto plan =
      std::find_if(events.begin(), events.end(), [](const auto& e) { return e.code == 7; });
  ASSERT_NE(plan, events.end()) << "a command plan";
  EXPECT_TRUE(std::holds_alternative<kova::core::PlannedCommand::CreateTask>(plan->plan->v));
}

}  // namespace real_voice_test
