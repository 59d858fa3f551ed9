// One character frame through the C interface, drawn by the CPU rasteriser
// into a host target: the rest window (420 x 360 with the 96-point orb),
// idle and undocked, then speaking with the sea plane and the sparks; the
// reply window (720 x 360 with the 28-point orb). Each also counts the
// allocations of its steady frames, which must be none. Then the two
// per-frame pieces of a playing character: the sample of the shipped
// "yeah" clip that each 1/60 s tick of its timeline takes (p99 under 2 ms),
// and the face drawn with its 13 viseme weights (p99 under 0.2 ms).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <new>
#include <optional>
#include <vector>

#include "bench_smoke.h"
#include "bench_timing.h"
#include "kova/character/clips.h"
#include "kova/character/face.h"
#include "kova/character/flat.h"
#include "kova/character/kova_character.h"
#include "kova/character/player.h"  // frees the handle at the end
#include "kova/character/rig.h"
#include "kova_test_paths.h"

namespace {

std::atomic<long> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

struct Target {
  std::uint32_t formats[1] = {KOVA_CHARACTER_FORMAT_RGBA8_SRGB};
  std::uint64_t checksum = 0;
  KovaCharacterTarget target{this,
                             &Target::present,
                             formats,
                             1,
                             KOVA_CHARACTER_ALPHA_OPAQUE | KOVA_CHARACTER_ALPHA_PREMULTIPLIED,
                             nullptr};
  static void present(void* user, const std::uint8_t* rgba, std::uint32_t w, std::uint32_t h,
                      std::uint32_t stride) {
    auto* self = static_cast<Target*>(user);
    self->checksum += rgba[(h / 2) * stride + (w / 2) * 4];
  }
};

struct Setup {
  float width, height, x, y, size;
  std::int8_t viseme;
};

void frame(benchmark::State& state, Setup setup) {
  Target target;
  KovaCharacter* c = kova_character_new(nullptr);
  KovaCharacterInput in{};
  in.visible = 1;
  in.viseme = setup.viseme;
  in.pointer_x = in.pointer_y = std::numeric_limits<float>::quiet_NaN();
  kova_character_input(c, &in);
  kova_character_background(c, 0x0A0A0BFF);
  kova_character_attach_target(c, &target.target, setup.width, setup.height, 1);
  kova_character_place(c, true, setup.x, setup.y, setup.size);
  double t = 1000;
  // Two seconds settle the easings and grow every list to its size; the smoke
  // run takes them in twelve steps, as a frame at the debug build's speed
  // takes up to 150 ms.
  const int settle_frames = kova::bench::sized(120, 12);
  for (int i = 0; i < settle_frames; ++i) kova_character_frame(c, t += 2.0 / settle_frames);
  const long before = allocations.load();
  long frames = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kova_character_frame(c, t += 1.0 / 60));
    ++frames;
  }
  const long allocated = allocations.load() - before;
  state.counters["allocations_per_frame"] = benchmark::Counter(
      static_cast<double>(allocated) / static_cast<double>(std::max(frames, 1L)));
  if (allocated != 0) state.SkipWithError("steady frames allocated");
  benchmark::DoNotOptimize(target.checksum);
  delete c;
}

void BM_RestIdle(benchmark::State& state) {
  frame(state, {420, 360, 210, 128, 96, -1});
}
void BM_RestSpeaking(benchmark::State& state) {
  frame(state, {420, 360, 210, 128, 96, 9});
}
void BM_ReplyIdle(benchmark::State& state) {
  frame(state, {720, 360, 40, 26, 28, -1});
}

const auto kIterations = kova::bench::sized<benchmark::IterationCount>(0, 3);

void apply(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond);
  if (kIterations != 0) b->Iterations(kIterations);
}

// How long `call()` took in processor time of this thread, in
// microseconds: on a shared machine the wall clock of a call this short
// mostly measures when the scheduler let it run.
template <class Call>
double thread_micros_of(Call&& call) {
  const auto now = [] {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
  };
  const double start = now();
  call();
  return now() - start;
}

// The shipped "yeah" rig, read as the player reads it.
std::optional<kova::character::Rig> yeah_rig() {
  const auto clips = kova::character::clip_map(kova::character::builtin_manifest());
  const auto found = clips.find("yeah");
  if (found == clips.end()) return std::nullopt;
  const auto& clip = found->second;
  const std::filesystem::path folder = KOVA_CHARACTER_CLIPS;
  return kova::character::trusted::load(folder / clip.file, clip.bytes, clip.sha256,
                                        clip.decoded_bytes, clip.decoded_sha256);
}

void BM_YeahSamplePerTick(benchmark::State& state) {
  const auto rig = yeah_rig();
  if (!rig) {
    state.SkipWithError("the shipped clip did not load");
    return;
  }
  std::vector<double> times;
  std::uint64_t tick = 0;
  std::size_t triangles = 0;
  for (auto _ : state) {
    // Each tick of one pass: its frame position, capped below the last frame.
    const double phase = static_cast<double>(tick++ % 140) / 60.0;
    const float x =
        std::min(static_cast<float>(rig->fps * phase), static_cast<float>(rig->frames) - 0.0001f);
    times.push_back(thread_micros_of([&] {
      const auto sample = rig->sample(false, x);
      triangles += sample ? sample->indices.size() / 3 : 0;
    }));
  }
  const auto p = kova::bench::percentiles(times);
  state.counters["p50_ms"] = p.p50 / 1000;
  state.counters["p99_ms"] = p.p99 / 1000;
  benchmark::DoNotOptimize(triangles);
  if (p.p99 >= 2000 && !kova::bench::smoke_run()) state.SkipWithError("p99 at or over 2 ms");
}

void BM_FaceDrawThirteenWeights(benchmark::State& state) {
  const auto face = kova::character::Face::load();
  if (!face) {
    state.SkipWithError("the built-in face did not load");
    return;
  }
  kova::character::FaceInput input;
  input.speaking = true;
  input.viseme = 9;
  for (std::size_t k = 0; k < input.visemes.size(); ++k) input.visemes[k] = 0.05f * (k + 1);
  input.blink = 0.3f;
  kova::character::Flat flat;
  std::vector<double> times;
  for (auto _ : state) {
    flat.clear();
    times.push_back(thread_micros_of([&] { face->draw(input, flat, kova::character::Mat4{}); }));
  }
  const auto p = kova::bench::percentiles(times);
  state.counters["p50_ms"] = p.p50 / 1000;
  state.counters["p99_ms"] = p.p99 / 1000;
  state.counters["vertices"] = static_cast<double>(flat.vertices.size());
  if (p.p99 >= 200 && !kova::bench::smoke_run()) state.SkipWithError("p99 at or over 0.2 ms");
}

const auto kPieceIterations = kova::bench::sized<benchmark::IterationCount>(2000, 3);

BENCHMARK(BM_RestIdle)->Apply(apply);
BENCHMARK(BM_RestSpeaking)->Apply(apply);
BENCHMARK(BM_ReplyIdle)->Apply(apply);
BENCHMARK(BM_YeahSamplePerTick)->Unit(benchmark::kMicrosecond)->Iterations(kPieceIterations);
BENCHMARK(BM_FaceDrawThirteenWeights)->Unit(benchmark::kMicrosecond)->Iterations(kPieceIterations);

}  // namespace

BENCHMARK_MAIN();
