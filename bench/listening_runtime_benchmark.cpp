// One tick of the listening runtime carrying one 10 ms frame through echo
// cancellation, voice activity, keyword spotting and recognition (the
// stand-in engines), on a fake microphone. The target: p99 at most 1 ms
// (10% of the frame), with a spotted keyword reported in the tick that
// carried the frame completing it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "bench_smoke.h"
#include "bench_timing.h"
#include "kova/os/audio/fake_audio_backend.h"
#include "kova/voice/listening_runtime.h"
#include "kova_test_paths.h"

namespace {

using kova::os::audio::FakeAudioBackend;

void BM_TickOfOneFrame(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("kova-listening-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const char* f :
       {"silero_vad.onnx", "tokens.txt", "encoder.onnx", "decoder.onnx", "joiner.onnx"}) {
    std::ofstream(dir / f) << "model";
  }
  std::ofstream(dir / "standin.txt") << "text=создай задачу\nkeyword=conversation.kova\n";
  FakeAudioBackend fake({{16000, 1, kova::os::audio::SampleFormat::S16}}, {});
  kova::voice::DeviceCapturePort microphone(fake);
  kova::voice::PlaybackReference reference;
  kova::voice::EchoCanceller echo;
  auto vad = kova::voice::SileroVad::create({dir, 2, SPEECH_ENGINE_STANDIN});
  auto kws =
      kova::voice::SherpaKws::create({dir, "k o v a @conversation.kova", 2, SPEECH_ENGINE_STANDIN});
  auto asr = kova::voice::SherpaAsr::create({dir, 2, SPEECH_ENGINE_STANDIN});
  if (!vad || !kws || !asr) {
    state.SkipWithError("the stand-in engine is missing");
    return;
  }
  kova::voice::ListeningRuntime runtime(
      {.microphone = &microphone,
       .reference = &reference,
       .echo = &echo,
       .vad = vad->get(),
       .kws = kws->get(),
       .asr = asr->get(),
       .utc_offset_seconds = 0},
      [] { return *kova::contracts::Timestamp::from_parts(1'800'000'000, 0); });
  (void)runtime.start();

  std::vector<std::int16_t> frame(160);
  std::uint64_t n = 0;
  std::vector<double> times;
  std::uint64_t spotted = 0;
  std::uint64_t same_tick = 0;
  for (auto _ : state) {
    const bool speech = (n / 160) % 80 < 50;  // 500 ms of speech, 300 ms of silence
    for (auto& s : frame) {
      s = speech ? static_cast<std::int16_t>(
                       9000 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(n) / 16000))
                 : std::int16_t{0};
      ++n;
    }
    fake.feed(frame);
    const auto keywords_before = runtime.counters().conversation_keywords;
    const auto session_before = runtime.session().counters();
    kova::voice::TickOutcome code;
    times.push_back(kova::bench::micros_of([&] { code = runtime.tick(); }));
    if (runtime.counters().conversation_keywords > keywords_before) {
      ++spotted;
      // Reported in this tick: the voice session has already taken the wake.
      same_tick += runtime.session().counters() != session_before ? 1 : 0;
    }
    (void)runtime.take_events();
    if (code.code != kova::voice::ListeningRuntime::kCompleted) (void)runtime.start();
  }
  const auto p = kova::bench::percentiles(times);
  state.counters["p50_us"] = p.p50;
  state.counters["p99_us"] = p.p99;
  state.counters["p99_share_of_frame"] = p.p99 / 10'000;
  state.counters["keywords_spotted"] = static_cast<double>(spotted);
  state.counters["reported_same_tick"] = static_cast<double>(same_tick);
  std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_TickOfOneFrame)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(kova::bench::sized<benchmark::IterationCount>(20'000, 50));

BENCHMARK_MAIN();
