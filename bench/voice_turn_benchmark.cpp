// One spoken turn in one process, from the last voiced frame of the request
// «Кова, создай задачу купить хлеб на завтра» fed to the listening runtime
// to the first sample of the spoken reply reaching the speakers:
//
// - the request is the espeak voice's recording, fed in real time (10 ms
//   blocks) into a fake device whose output the same "device" thread
//   renders in 10 ms buffers, as a sound server's callbacks would;
// - listening is the node's own: the talk scene's voice backend, its
//   listening session and the contour runtimes over a listening slot with
//   the stand-in recognition engines (unadmitted model folders);
// - the heard request becomes the create-task job's request and runs on a
//   real store (SQLite in a temporary data folder);
// - the reply, the node's line for a created task, is read aloud by the
//   local voice: the resident synthesiser over the espeak voice beside the
//   voice stop, into the fake speakers.
//
// Stage boundaries are read where the system already shows them: the
// voice frame (the hearing flag drops when the detector ends the
// utterance), the backend's poll, the read-aloud's ports (the voice stop
// hands over the speech; the speaking routine reads its clock first when
// the first block is queued) and the device's render callback. The stages,
// as counters (medians, ms):
//
//   vad_hangover_ms    last voiced block fed -> the detector ended the utterance
//   recognition_ms     -> the listening session's transcript is polled
//   intake_ms          the poll that turns it into a task creation
//   task_creation_ms   the create-task job on the store
//   synthesis_ms       speak -> the first block of the reply queued; of it
//   speech_start_ms      speak -> the speech handed over by the voice stop
//   playback_queue_ms  -> the device's callback plays the first reply sample
//                        that is not silence; of it
//   reply_lead_in_ms     the silence the voice itself begins the reply with
//
// The iteration's time is the whole span (total_p50_ms, total_p99_ms).
//
// The turn runs on the stand-in engines: no Russian recognition models for
// sherpa-onnx come with any package registry the set-up uses. The detector
// stage runs on its own on the real library and the Silero model the
// set-up installs (BM_SileroDetectorOnTheRealLibrary): the same request at
// 16 kHz in 10 ms blocks, the cost of one block (block_us) and the
// detector's hangover from the last voiced block to the end it reports
// (vad_hangover_ms, in audio time); it is skipped when the set-up has not
// installed them.
// Target: at most 800 ms. The daemon's pump passes and worker hand-offs
// between the poll, the job and the reply are not part of it. The job's
// commit waits for the disk (the store syncs fully), so on a busy disk it
// is the stage that varies most; a turn over 800 ms is shown with its
// stages on stderr.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_folder.h"
#include "bench_smoke.h"
#include "bench_timing.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/timestamp.h"
#include "kova/node_host/create_task.h"
#include "kova/node_host/host_core.h"
#include "kova/node_host/host_runtime.h"
#include "kova/node_host/local_time.h"
#include "kova/node_voice/audio_lease.h"
#include "kova/node_voice/listen_contour.h"
#include "kova/node_voice/local_voice.h"
#include "kova/node_voice/voice_choice.h"
#include "kova/node_voice_backends/node_voice_backend.h"
#include "kova/node_voice_backends/scene_voice_backend.h"
#include "kova/os/audio/fake_audio_backend.h"
#include "kova/session/task_intake.h"
#include "kova/store/admission.h"
#include "kova/voice/host/read_aloud.h"
#include "kova/voice/host/voice_settings.h"
#include "kova/voice/linear_resampler.h"
#include "kova/voice/silero_vad.h"
#include "kova_test_paths.h"
#include "spoken_turn_files.h"

// The real library and ONNX Runtime keep a little memory for good (the
// processor's description); the leak checker of the sanitized tree leaves
// what they allocate alone.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libonnxruntime.so\nleak:libsherpa-onnx-c-api.so\n";
}

namespace {

namespace fs = std::filesystem;
namespace nh = kova::node_host;
using Clock = std::chrono::steady_clock;
using kova::os::audio::FakeAudioBackend;
using kova::os::audio::SampleFormat;
using kova::os::audio::StreamConfig;

constexpr std::string_view kRequest = "Кова, создай задачу купить хлеб на завтра";
constexpr std::size_t kBlock = 240;  // 10 ms at 24 kHz
const int kTurns = kova::bench::sized(20, 1);

std::int64_t ticks(Clock::time_point at) {
  return at.time_since_epoch().count();
}
double millis_between(std::int64_t from, std::int64_t to) {
  return static_cast<double>(to - from) / 1e6;
}

// The microphone is always granted here.
class GrantedMicrophone final : public kova::os::PermissionProbe {
 public:
  std::optional<kova::os::PermissionSnapshot> snapshot() override {
    kova::os::PermissionSnapshot now;
    now.microphone = kova::os::PermissionState::Granted;
    return now;
  }
  kova::os::PermissionState request(kova::os::Permission) override {
    return kova::os::PermissionState::Granted;
  }
};

// When the stages of one turn ended, on the steady clock; 0 until then.
struct Marks {
  std::atomic<std::int64_t> last_voiced{0};
  std::atomic<std::int64_t> speaking{0};
  std::atomic<std::int64_t> first_block{0};
  std::atomic<std::int64_t> first_sample{0};
  void reset() {
    for (auto* mark : {&last_voiced, &speaking, &first_block, &first_sample}) mark->store(0);
  }
};

// The sound device: every 10 ms it hands the microphone the next block of
// what is being said (silence when nothing is) and renders one buffer of
// the speakers.
class DeviceThread {
 public:
  DeviceThread(FakeAudioBackend& device, Marks& marks) : device_(device), marks_(marks) {
    thread_ = std::thread([this] { run(); });
  }
  ~DeviceThread() {
    running_.store(false);
    thread_.join();
  }
  DeviceThread(const DeviceThread&) = delete;
  DeviceThread& operator=(const DeviceThread&) = delete;

  // Says `samples`; the block holding sample `voiced_end - 1` is the last
  // voiced one.
  void say(std::vector<std::int16_t> samples, std::size_t voiced_end) {
    const std::lock_guard lock(mutex_);
    script_ = std::move(samples);
    at_ = 0;
    voiced_end_ = voiced_end;
  }

 private:
  void run() {
    auto next = Clock::now();
    std::vector<std::int16_t> block(kBlock);
    while (running_.load()) {
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
      {
        const std::lock_guard lock(mutex_);
        const std::size_t n = std::min(kBlock, script_.size() - at_);
        std::fill(block.begin(), block.end(), std::int16_t{0});
        std::copy_n(script_.begin() + static_cast<std::ptrdiff_t>(at_), n, block.begin());
        if (device_.feed(block)) {
          at_ += n;
          if (n > 0 && at_ >= voiced_end_ && at_ - n < voiced_end_) {
            marks_.last_voiced.store(ticks(Clock::now()));
          }
        }
      }
      const auto rendering = ticks(Clock::now());
      const std::vector<float> played = device_.render(kBlock);
      const std::int64_t queued = marks_.first_block.load();
      if (queued != 0 && marks_.first_sample.load() == 0 && rendering >= queued &&
          std::any_of(played.begin(), played.end(), [](float s) { return s != 0.0F; })) {
        marks_.first_sample.store(rendering);
      }
    }
  }

  FakeAudioBackend& device_;
  Marks& marks_;
  std::mutex mutex_;
  std::vector<std::int16_t> script_;  // guarded by mutex_
  std::size_t at_ = 0;                // guarded by mutex_
  std::size_t voiced_end_ = 0;        // guarded by mutex_
  std::atomic<bool> running_{true};
  std::thread thread_;
};

// The end of the last 10 ms block of `samples` loud enough for the
// detector (RMS above 0.02 of full scale).
std::size_t voiced_end(const std::vector<std::int16_t>& samples) {
  std::size_t end = 0;
  for (std::size_t at = 0; at < samples.size(); at += kBlock) {
    const std::size_t n = std::min(kBlock, samples.size() - at);
    double sum = 0;
    for (std::size_t i = at; i < at + n; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    if (std::sqrt(sum / static_cast<double>(n)) > 0.02 * 32768) end = at + n;
  }
  return end;
}

// Waits up to `limit` for `done`, looking every half millisecond.
template <class Done>
bool wait_for(Done&& done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return true;
}

std::string now_millis_text() {
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return kova::contracts::format_timestamp(*kova::contracts::Timestamp::from_unix_millis(now),
                                           kova::contracts::TimestampForm::Millis);
}

struct Stages {
  std::vector<double> vad_hangover, recognition, intake, task_creation, synthesis, speech_start,
      playback_queue, total;
};

void BM_SpokenTurnToFirstReplySample(benchmark::State& state) {
  const kova::bench::Folder root = kova::bench::fresh_folder();
  const fs::path data = root->path() / "data";
  fs::create_directories(data);
  const kova::testkit::ScopedEnv data_env("KOVA_DESKTOP_DATA_DIR", data.string());
  const kova::testkit::ScopedEnv home_env("HOME", data.string());
  nh::testing::standin_listening_models(root->path() / "models", kRequest);
  const nh::testing::UnadmittedListeningModels models(root->path() / "models");
  const fs::path bundle = nh::testing::espeak_bundle(root->path() / "voice", DUZADEZIR_ESPEAK);
  const std::vector<std::int16_t> request = nh::testing::spoken_samples(bundle, kRequest);
  if (request.empty()) {
    state.SkipWithError("the espeak voice did not speak");
    return;
  }
  std::vector<std::int16_t> said(24000 / 2, 0);  // half a second before the request
  said.insert(said.end(), request.begin(), request.end());
  const std::size_t said_voiced = 24000 / 2 + voiced_end(request);
  // The reply's first samples may be the voice's own silence: the first
  // sample the device is seen to play is the first one that is not.
  const std::vector<std::int16_t> reply =
      nh::testing::spoken_samples(bundle, kova::session::kTaskCreatedLine);
  const auto lead_in = static_cast<double>(
      std::find_if(reply.begin(), reply.end(), [](std::int16_t s) { return s != 0; }) -
      reply.begin());

  (void)nh::host_core::services();
  auto store = kova::store::admission::open((data / nh::host_runtime::kStoreFileName).string());
  if (!store) {
    state.SkipWithError("the store was not admitted");
    return;
  }
  if (!nh::save_cloud_voice_settings(data, kova::wire::VoiceChoice{.cloud = false})) {
    state.SkipWithError("the voice choice was not saved");
    return;
  }

  FakeAudioBackend device{StreamConfig{24000, 1, SampleFormat::S16},
                          StreamConfig{24000, 1, SampleFormat::S16}};
  kova::node_voice::ListenSlot slot{{.audio = &device, .engine = SPEECH_ENGINE_STANDIN}};
  kova::voice::host::ResidentSpeechSlot resident;
  Marks marks;
  const auto permissions = std::make_shared<GrantedMicrophone>();

  // The node's voice settings, loaded once as the node would at its open.
  const auto voices = kova::voice::host::VoiceSettingsStore::load(data);
  nh::SceneVoicePorts ports;
  ports.data_dir = data;
  ports.listening = {.permissions = permissions,
                     .runtimes = nh::contour_runtimes({.permissions = permissions, .slot = &slot})};
  ports.start_read_aloud = [&](std::string text) {
    auto local = kova::node_voice::local_read_aloud_ports(data, &device, &slot);
    local.find_bundle = [&] { return std::expected<fs::path, std::string>(bundle); };
    local.resident = &resident;
    local.voice_stop = [&marks, stop = std::move(local.voice_stop)](
                           kova::voice::host::ReadAloudControl& control,
                           kova::voice::DevicePlaybackPort& output,
                           const kova::voice::host::SpeakOnce& speak) {
      return stop(control, output, [&] {
        marks.speaking.store(ticks(Clock::now()));
        return speak();
      });
    };
    // The speaking routine reads its clock first as it queues the first block.
    local.timing.now = [&marks] {
      const auto now = Clock::now();
      std::int64_t unset = 0;
      (void)marks.first_block.compare_exchange_strong(unset, ticks(now));
      return now;
    };
    return nh::start_local_read_aloud(std::move(local),
                                      nh::read_aloud_request(voices, std::move(text)));
  };
  ports.clock = [] { return nh::local_now(); };
  auto backend = nh::scene_voice_backend(std::move(ports));

  Stages stages;
  {
    DeviceThread device_thread(device, marks);
    for (auto _ : state) {
      if (!wait_for([&] { return !nh::scene::voice::AudioLease::held() && !backend->active(); },
                    std::chrono::seconds(10))) {
        state.SkipWithError("the last turn did not end");
        break;
      }
      marks.reset();
      if (backend->listen()) {
        state.SkipWithError("listening did not start");
        break;
      }
      if (!wait_for([&] { return backend->frame().listening; }, std::chrono::seconds(10))) {
        state.SkipWithError("the listening runtime did not report");
        break;
      }
      device_thread.say(said, said_voiced);

      // The utterance's end and its transcript.
      std::int64_t detector_ended = 0;
      std::int64_t polled = 0;
      std::int64_t understood = 0;
      nh::VoiceBackend::PollOutcome heard;
      const auto deadline = Clock::now() + std::chrono::seconds(20);
      while (heard.index() == 0 && Clock::now() < deadline) {
        const std::int64_t voiced = marks.last_voiced.load();
        if (voiced != 0 && detector_ended == 0 && !backend->frame().hearing) {
          detector_ended = ticks(Clock::now());
        }
        polled = ticks(Clock::now());
        heard = backend->poll();
        understood = ticks(Clock::now());
        if (heard.index() == 0) std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
      const auto* utterance = std::get_if<nh::VoiceBackend::Heard>(&heard);
      const auto* task =
          utterance != nullptr
              ? std::get_if<kova::intake::Understood::CreateTask>(&utterance->understood.v)
              : nullptr;
      if (task == nullptr || !task->day || detector_ended == 0) {
        state.SkipWithError("the request was not heard as a task creation");
        break;
      }

      // The node's creation of the task, then its reply.
      const nh::CreateTaskRequest creation{.intent_id = kova::contracts::Uuid::new_v4().to_string(),
                                           .title = task->title,
                                           .day_id = kova::contracts::format_date(*task->day),
                                           .submitted_at = now_millis_text(),
                                           .due_at = std::nullopt,
                                           .project_id = std::nullopt,
                                           .recurrence = std::nullopt};
      const auto created = nh::run_create_task_job(*store, creation);
      const std::int64_t task_created = ticks(Clock::now());
      if (!created || !created->created) {
        state.SkipWithError("the task was not created");
        break;
      }
      backend->set_tone(1);
      if (backend->speak(kova::session::kTaskCreatedLine)) {
        state.SkipWithError("the reply was not read aloud");
        break;
      }
      if (!wait_for([&] { return marks.first_sample.load() != 0; }, std::chrono::seconds(20))) {
        const auto ended = backend->poll();
        const auto* failed = std::get_if<nh::VoiceBackend::Failed>(&ended);
        std::fprintf(stderr, "no reply sample: %s\n", failed ? failed->text.c_str() : "-");
        state.SkipWithError("no reply sample reached the speakers");
        break;
      }
      const std::int64_t voiced = marks.last_voiced.load();
      const std::int64_t sample = marks.first_sample.load();
      state.SetIterationTime(millis_between(voiced, sample) / 1000);
      stages.vad_hangover.push_back(millis_between(voiced, detector_ended));
      stages.recognition.push_back(millis_between(detector_ended, polled));
      stages.intake.push_back(millis_between(polled, understood));
      stages.task_creation.push_back(millis_between(understood, task_created));
      stages.synthesis.push_back(millis_between(task_created, marks.first_block.load()));
      stages.speech_start.push_back(millis_between(task_created, marks.speaking.load()));
      stages.playback_queue.push_back(millis_between(marks.first_block.load(), sample));
      stages.total.push_back(millis_between(voiced, sample));
      if (stages.total.back() > 800) {
        std::fprintf(stderr,
                     "turn over 800 ms: %.1f ms; hangover %.1f, recognition %.1f, intake %.1f, "
                     "task %.1f, synthesis %.1f (speech start %.1f), playback queue %.1f\n",
                     stages.total.back(), stages.vad_hangover.back(), stages.recognition.back(),
                     stages.intake.back(), stages.task_creation.back(), stages.synthesis.back(),
                     stages.speech_start.back(), stages.playback_queue.back());
      }
      // The rest of the reply is not waited for.
      (void)backend->end_turn();
    }
    // The stopped read-aloud ends on its own; it holds the lease until then.
    (void)wait_for([] { return !nh::scene::voice::AudioLease::held(); }, std::chrono::seconds(10));
  }
  const auto median = [](const std::vector<double>& values) {
    return kova::bench::percentile(values, 50);
  };
  state.counters["vad_hangover_ms"] = median(stages.vad_hangover);
  state.counters["recognition_ms"] = median(stages.recognition);
  state.counters["intake_ms"] = median(stages.intake);
  state.counters["task_creation_ms"] = median(stages.task_creation);
  state.counters["synthesis_ms"] = median(stages.synthesis);
  state.counters["speech_start_ms"] = median(stages.speech_start);
  state.counters["playback_queue_ms"] = median(stages.playback_queue);
  state.counters["reply_lead_in_ms"] = lead_in / 24.0;
  const auto total = kova::bench::percentiles(stages.total);
  state.counters["total_p50_ms"] = total.p50;
  state.counters["total_p99_ms"] = total.p99;
}
BENCHMARK(BM_SpokenTurnToFirstReplySample)
    ->Iterations(kTurns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_SileroDetectorOnTheRealLibrary(benchmark::State& state) {
  std::error_code error;
  if (!fs::is_regular_file(REAL_SPEECH_ENGINE, error) ||
      !fs::is_regular_file(fs::path(SILERO_VAD_DIR) / "silero_vad.onnx", error)) {
    state.SkipWithError("sherpa-onnx or the Silero model is not installed (scripts/setup)");
    return;
  }
  auto vad = kova::voice::SileroVad::create({SILERO_VAD_DIR, 2, REAL_SPEECH_ENGINE});
  if (!vad) {
    state.SkipWithError("the real library made no detector");
    return;
  }
  const kova::bench::Folder root = kova::bench::fresh_folder();
  const fs::path bundle = nh::testing::espeak_bundle(root->path() / "voice", DUZADEZIR_ESPEAK);
  const std::vector<std::int16_t> at_24k = nh::testing::spoken_samples(bundle, kRequest);
  auto resampler = kova::voice::LinearResampler::try_new(24000, 16000);
  if (at_24k.empty() || !resampler) {
    state.SkipWithError("no recording of the request");
    return;
  }
  // A second of quiet, the request, and two seconds of quiet after it.
  std::vector<std::int16_t> audio(16000, 0);
  resampler->resample(at_24k, audio);
  const std::size_t last_voiced = audio.size();
  audio.resize(audio.size() + 32000, 0);
  constexpr std::size_t kDetectorBlock = 160;  // 10 ms at 16 kHz

  std::vector<double> block_us;
  std::vector<double> hangover_ms;
  for (auto _ : state) {
    (*vad)->reset();
    std::optional<std::size_t> ended;
    const auto start = Clock::now();
    std::size_t blocks = 0;
    for (std::size_t at = 0; at + kDetectorBlock <= audio.size(); at += kDetectorBlock) {
      const auto seen = (*vad)->observe(std::span(audio).subspan(at, kDetectorBlock));
      ++blocks;
      if (seen.event == kova::voice::VadEvent::Ended && at >= last_voiced && !ended) ended = at;
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(elapsed);
    block_us.push_back(elapsed * 1e6 / static_cast<double>(blocks));
    if (ended) {
      hangover_ms.push_back(static_cast<double>(*ended + kDetectorBlock - last_voiced) / 16.0);
    }
  }
  state.counters["block_us"] = kova::bench::percentile(block_us, 50);
  state.counters["vad_hangover_ms"] =
      hangover_ms.empty() ? -1.0 : kova::bench::percentile(hangover_ms, 50);
}
BENCHMARK(BM_SileroDetectorOnTheRealLibrary)
    ->Iterations(kova::bench::sized(10, 1))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
