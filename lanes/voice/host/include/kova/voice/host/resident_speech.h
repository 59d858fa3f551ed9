// ResidentSpeech: the one local synthesiser of the process, made on first
// use for the admitted voice bundle, lent to one user at a time and parked
// between uses, so that a reply never waits for the engine to load twice.
//
//   auto speech = ResidentSpeech::acquire(bundle_dir);
//   if (!speech) return;                       // Stopped after shutdown, EngineNotReady while lent
//   speech->open_cache(data_dir);              // fixed lines come from "speech-cache"
//   auto summary = speech->synthesize("Готово.", sink);
//   // dropping `speech` parks it again (or destroys it after shutdown)
//
// The slot keeps three parts under their own locks: the state (in use,
// shut down), the parked synthesiser and the current user's cancel flag;
// nothing holds two of them at once. A second acquire fails at once
// instead of waiting.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "kova/voice/duzadezir_synthesizer.h"
#include "kova/voice/speech_cache.h"
#include "kova/voice/speech_synthesis.h"

namespace kova::voice::host {

// The synthesiser's files inside an admitted voice bundle folder.
[[nodiscard]] DuzadezirConfig duzadezir_config(const std::filesystem::path& bundle_dir);

// Cached fixed lines are handed on in chunks of at most this many samples
// (20 ms at 24 kHz).
inline constexpr std::size_t kCachedChunkSamples = 480;

class ResidentSpeechSlot;

class ResidentSpeech final : public SpeechSynthesis {
 public:
  // Lends the process's synthesiser of `bundle_dir`: the parked one when it
  // was made from the same folder, else a new one (the parked one is
  // destroyed). Stopped after shutdown; EngineNotReady while another user
  // holds it; the synthesiser's own error when it cannot be made.
  [[nodiscard]] static std::expected<ResidentSpeech, SpeechError> acquire(
      const std::filesystem::path& bundle_dir);
  // The same from `slot` (tests keep slots of their own).
  [[nodiscard]] static std::expected<ResidentSpeech, SpeechError> acquire(
      const std::filesystem::path& bundle_dir, ResidentSpeechSlot& slot);

  ResidentSpeech(ResidentSpeech&& other) noexcept;
  ResidentSpeech& operator=(ResidentSpeech&&) = delete;
  ResidentSpeech(const ResidentSpeech&) = delete;
  ResidentSpeech& operator=(const ResidentSpeech&) = delete;
  // Gives the synthesiser back to its slot.
  ~ResidentSpeech() override;

  // Opens the speech cache of `data_dir` ("speech-cache", keyed by the
  // voice identity, 24 kHz); without one the speech stays uncached.
  void open_cache(const std::filesystem::path& data_dir);
  [[nodiscard]] bool has_cache() const noexcept { return cache_.has_value(); }

  // A fixed spoken line (byte for byte) found in the cache is streamed from
  // it, in chunks of kCachedChunkSamples, the cancel flag read before each;
  // anything else is synthesised.
  [[nodiscard]] std::expected<SpeechSummary, SpeechError> synthesize(std::string_view text,
                                                                     const SpeechSink& sink);
  [[nodiscard]] std::expected<SpeechSummary, SpeechError> synthesize_streaming(
      std::string_view text, const SpeechSink& sink) override {
    return synthesize(text, sink);
  }

  // The cancel flag of this loan (fresh at every acquire).
  [[nodiscard]] const StopFlag& cancel() const noexcept { return synth_->stop(); }
  [[nodiscard]] DuzadezirSynthesizer& synthesizer() noexcept { return *synth_; }
  // Which synthesiser this is: 1 for the first one the slot made, and so on.
  [[nodiscard]] std::uint64_t serial() const noexcept { return serial_; }

 private:
  friend class ResidentSpeechSlot;
  ResidentSpeech(ResidentSpeechSlot* slot, std::filesystem::path bundle_dir,
                 std::unique_ptr<DuzadezirSynthesizer> synth, std::uint64_t serial)
      : slot_(slot),
        bundle_dir_(std::move(bundle_dir)),
        synth_(std::move(synth)),
        serial_(serial) {}

  ResidentSpeechSlot* slot_;  // null once moved from
  std::filesystem::path bundle_dir_;
  std::unique_ptr<DuzadezirSynthesizer> synth_;
  std::optional<SpeechCache> cache_;
  std::uint64_t serial_ = 0;
};

class ResidentSpeechSlot {
 public:
  // The slot of the process; shut down once, at daemon exit.
  static ResidentSpeechSlot& process();

  ResidentSpeechSlot() = default;
  ResidentSpeechSlot(const ResidentSpeechSlot&) = delete;
  ResidentSpeechSlot& operator=(const ResidentSpeechSlot&) = delete;
  ~ResidentSpeechSlot();

  // No user may come any more: cancels the current synthesis, waits (in
  // 10 ms steps) until it is given back, destroys the parked synthesiser.
  void shutdown();
  [[nodiscard]] bool shut_down() const;
  [[nodiscard]] bool in_use() const;
  // Synthesisers made so far.
  [[nodiscard]] std::uint64_t built() const;

 private:
  friend class ResidentSpeech;
  [[nodiscard]] std::expected<ResidentSpeech, SpeechError> acquire(
      const std::filesystem::path& bundle_dir);
  struct Parked {
    std::filesystem::path bundle_dir;
    std::unique_ptr<DuzadezirSynthesizer> synth;
    std::uint64_t serial = 0;
  };
  void give_back(Parked parked);

  mutable std::mutex state_mutex_;
  bool in_use_ = false;      // guarded by state_mutex_
  bool shut_down_ = false;   // guarded by state_mutex_
  std::uint64_t built_ = 0;  // guarded by state_mutex_
  std::mutex slot_mutex_;
  std::optional<Parked> parked_;  // guarded by slot_mutex_
  std::mutex cancel_mutex_;
  StopFlag current_cancel_;  // guarded by cancel_mutex_
};

// The daemon's last word to the local voice (after the node is dropped).
void shutdown_resident_speech();
// Whether shutdown_resident_speech has come: the process slot's flag, which
// its acquire and give-back read so that no synthesiser is made or parked
// afterwards.
[[nodiscard]] bool resident_speech_shut_down();

}  // namespace kova::voice::host
