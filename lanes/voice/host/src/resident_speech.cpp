/*
 * Keeps one speech synthesiser loaded between replies and lends it to one user at a time. acquire
 * marks the slot in use, takes the parked synthesiser or builds one for the bundle, and wraps it
 * in a ResidentSpeech whose destructor hands it back. A loan speaks fixed lines from its cache
 * when it can and sends other text to the synthesiser. Separate mutexes guard the state flags, the
 * parked synthesiser and the current cancel flag, and no two are held at once. shutdown refuses
 * new loans, cancels the current one and waits for its return.
 */
#include "kova/voice/host/resident_speech.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kova/core/spoken_report.h"

namespace kova::voice::host {
namespace {

namespace fs = std::filesystem;

bool same_bundle(const fs::path& a, const fs::path& b) {
  // The string comparison is the quick case. Path comparison goes by elements, so "a//b" equals
  // "a/b", but links are not resolved.
  return a.native() == b.native() || a == b;
}

bool is_fixed_line(std::string_view text) {
  // The closed lines never change; they are built once, not at every reply.
  static const std::vector<core::SpeechLine> lines = core::closed_speech_lines();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const core::SpeechLine& line) { return line.str() == text; });
}

}  // namespace

DuzadezirConfig duzadezir_config(const fs::path& bundle_dir) {
  return DuzadezirConfig{.runtime = bundle_dir / kDuzadezirLibrary,
                         .language_model = bundle_dir / "language.gguf",
                         .codec = bundle_dir / "codec.gguf",
                         .voice_profile = bundle_dir / "kova-core.voice.json",
                         .reference_audio = bundle_dir / "kova-core.ref.wav",
                         .use_reference = false};
}

std::expected<ResidentSpeech, SpeechError> ResidentSpeech::acquire(const fs::path& bundle_dir) {
  return ResidentSpeechSlot::process().acquire(bundle_dir);
}

std::expected<ResidentSpeech, SpeechError> ResidentSpeech::acquire(const fs::path& bundle_dir,
                                                                   ResidentSpeechSlot& slot) {
  return slot.acquire(bundle_dir);
}

// Clearing the other's slot pointer leaves one owner of the loan, so the synthesiser is given back
// once.
ResidentSpeech::ResidentSpeech(ResidentSpeech&& other) noexcept
    : slot_(std::exchange(other.slot_, nullptr)),
      bundle_dir_(std::move(other.bundle_dir_)),
      synth_(std::move(other.synth_)),
      cache_(std::move(other.cache_)),
      serial_(other.serial_) {}

ResidentSpeech::~ResidentSpeech() {
  if (slot_ == nullptr) return;
  slot_->give_back({std::move(bundle_dir_), std::move(synth_), serial_});
}

void ResidentSpeech::open_cache(const fs::path& data_dir) {
  cache_ =
      SpeechCache::open(data_dir / "speech-cache", synth_->voice_identity(), kSpeechSampleRate);
}

std::expected<SpeechSummary, SpeechError> ResidentSpeech::synthesize(std::string_view text,
                                                                     const SpeechSink& sink) {
  // Without a cache, for other text, or when the load gives nothing, the synthesiser does the
  // work.
  if (cache_ && is_fixed_line(text)) {
    if (auto samples = cache_->load(text); samples && !samples->empty()) {
      const StopFlag& cancel = synth_->stop();
      SpeechSummary summary{.sample_rate = kSpeechSampleRate};
      // Cached audio goes out in pieces so that a stop takes effect between them. With pieces of 4
      // and 10 samples, the sink gets samples 0-3, 4-7 and 8-9.
      for (std::size_t at = 0; at < samples->size(); at += kCachedChunkSamples) {
        if (cancel && cancel->load(std::memory_order_acquire)) {
          return std::unexpected(SpeechError::Stopped);
        }
        const std::size_t end = std::min(samples->size(), at + kCachedChunkSamples);
        std::vector<float> chunk(samples->begin() + static_cast<std::ptrdiff_t>(at),
                                 samples->begin() + static_cast<std::ptrdiff_t>(end));
        // Checked piece by piece, so earlier pieces may already have reached the sink when this
        // fails.
        if (!std::all_of(chunk.begin(), chunk.end(), [](float s) { return std::isfinite(s); })) {
          return std::unexpected(SpeechError::BadAudio);
        }
        // Taken now because the vector is moved into the chunk on the next line.
        const std::size_t count = chunk.size();
        if (!sink(SpeechChunk{std::move(chunk), summary.chunks, kSpeechSampleRate})) {
          return std::unexpected(SpeechError::Stopped);
        }
        ++summary.chunks;
        summary.samples += count;
      }
      return summary;
    }
  }
  return synth_->synthesize_streaming(text, sink);
}

ResidentSpeechSlot& ResidentSpeechSlot::process() {
  static ResidentSpeechSlot slot;
  return slot;
}

ResidentSpeechSlot::~ResidentSpeechSlot() = default;

// Does not wait: a slot in use gives EngineNotReady at once, and one shut down gives Stopped.
std::expected<ResidentSpeech, SpeechError> ResidentSpeechSlot::acquire(const fs::path& bundle_dir) {
  std::uint64_t serial = 0;
  {
    std::lock_guard lock(state_mutex_);
    if (shut_down_) return std::unexpected(SpeechError::Stopped);
    if (in_use_) return std::unexpected(SpeechError::EngineNotReady);
    // From here each way out must lead to give_back, directly or through the ResidentSpeech
    // destructor, or the slot stays taken and shutdown waits forever.
    in_use_ = true;
  }
  std::optional<Parked> parked;
  {
    std::lock_guard lock(slot_mutex_);
    parked = std::exchange(parked_, std::nullopt);
  }
  if (!parked || !parked->synth || !same_bundle(parked->bundle_dir, bundle_dir)) {
    // Dropped before the new one is built, so that two loaded models need not fit in memory
    // together.
    parked.reset();  // a synthesiser of another bundle is destroyed here
    auto made = DuzadezirSynthesizer::new_(duzadezir_config(bundle_dir));
    if (!made) {
      give_back({});
      return std::unexpected(made.error());
    }
    {
      std::lock_guard lock(state_mutex_);
      // Numbers the synthesiser, not the loan: the first build is 1, reusing it keeps 1, and a
      // change of bundle makes 2.
      serial = ++built_;
    }
    parked = Parked{bundle_dir, *std::move(made), serial};
  }
  // A fresh flag for each loan, so a stop meant for the last reply does not silence this one.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  parked->synth->set_stop(cancel);
  {
    std::lock_guard lock(cancel_mutex_);
    current_cancel_ = cancel;
  }
  ResidentSpeech speech(this, std::move(parked->bundle_dir), std::move(parked->synth),
                        parked->serial);
  // shutdown may have looked for a cancel flag before this one was registered. Checking again
  // afterwards catches that case.
  if (shut_down()) {
    cancel->store(true);
    return std::unexpected(SpeechError::Stopped);  // `speech` is given back, and destroyed
  }
  return speech;
}

// in_use_ is cleared last, because shutdown takes it as the sign that the synthesiser is parked or
// destroyed. An empty Parked just frees the slot.
void ResidentSpeechSlot::give_back(Parked parked) {
  {
    std::lock_guard lock(cancel_mutex_);
    current_cancel_.reset();
  }
  if (shut_down()) {
    parked.synth.reset();
  } else if (parked.synth) {
    // Declared before the lock, so a replaced synthesiser is destroyed after the mutex is
    // released.
    std::optional<Parked> old;
    std::lock_guard lock(slot_mutex_);
    old = std::exchange(parked_, std::move(parked));
  }
  std::lock_guard lock(state_mutex_);
  in_use_ = false;
}

// Blocks until the loan is back, so a thread holding a ResidentSpeech must not call it.
void ResidentSpeechSlot::shutdown() {
  {
    std::lock_guard lock(state_mutex_);
    shut_down_ = true;
  }
  {
    std::lock_guard lock(cancel_mutex_);
    if (current_cancel_) current_cancel_->store(true);
  }
  while (in_use()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::optional<Parked> parked;
  {
    std::lock_guard lock(slot_mutex_);
    // A give_back that checked just before the flag was set may still have parked its synthesiser;
    // this removes it.
    parked = std::exchange(parked_, std::nullopt);
  }
}

bool ResidentSpeechSlot::shut_down() const {
  std::lock_guard lock(state_mutex_);
  return shut_down_;
}

bool ResidentSpeechSlot::in_use() const {
  std::lock_guard lock(state_mutex_);
  return in_use_;
}

std::uint64_t ResidentSpeechSlot::built() const {
  std::lock_guard lock(state_mutex_);
  return built_;
}

void shutdown_resident_speech() {
  ResidentSpeechSlot::process().shutdown();
}

bool resident_speech_shut_down() {
  return ResidentSpeechSlot::process().shut_down();
}

}  // namespace kova::voice::host
