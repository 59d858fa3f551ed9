// DuzadezirSynthesizer: the local speech synthesiser over the synthesis
// library loaded at run time (ABI v3, kova/voice/duzadezir_abi.h).
//
//   auto synth = DuzadezirSynthesizer::new_({.runtime = dir / kDuzadezirLibrary, ...});
//   auto flag = synth->stop();                        // raise *flag from any thread to stop
//   auto summary = synth->synthesize_streaming("Готово.", sink);
//
// The text is cut into sentences and pieces of at most 72 characters, each
// spoken with one engine call; chunks (24 kHz mono floats) reach the sink
// from inside the call, possibly from the library's own threads. One call
// at a time. Dropping the synthesiser frees the engine context, then closes
// the library.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kova/voice/speech_synthesis.h"
#include "kova/voice/voice_profile.h"

namespace kova::voice {

// The library's file name on this platform and the extension `create`
// requires of it (any ASCII case).
inline constexpr std::string_view kDuzadezirLibrary = "libduzadezir.so";
inline constexpr std::string_view kDuzadezirExtension = "so";

struct DuzadezirConfig {
  std::filesystem::path runtime;
  std::filesystem::path language_model;
  std::filesystem::path codec;
  std::filesystem::path voice_profile;
  std::filesystem::path reference_audio;
  bool use_reference = false;
};

// The texts the engine is called with, in order: sentences cut after "\n",
// "!", ".", ";" and "?", trimmed, and cut again at white space into pieces
// of at most 72 characters (after the 72nd character without white space).
[[nodiscard]] std::vector<std::string> split_speech_text(std::string_view text);

using StopFlag = std::shared_ptr<std::atomic<bool>>;

class DuzadezirSynthesizer final : public SpeechSynthesis {
 public:
  // Checks the files, reads the voice, loads the library and creates the
  // engine context; nothing stays open on failure.
  [[nodiscard]] static std::expected<std::unique_ptr<DuzadezirSynthesizer>, SpeechError> new_(
      const DuzadezirConfig& config);

  DuzadezirSynthesizer(const DuzadezirSynthesizer&) = delete;
  DuzadezirSynthesizer& operator=(const DuzadezirSynthesizer&) = delete;
  ~DuzadezirSynthesizer() override;

  [[nodiscard]] std::expected<SpeechSummary, SpeechError> synthesize_streaming(
      std::string_view text, const SpeechSink& sink) override;

  // "abi=3;voice=...;seed=...;steps=8;lang=...;design=...;ref_text=...;
  // ref_len=N;ref_energy=E" with E the sum of squares to 6 decimals.
  [[nodiscard]] std::string voice_identity() const;

  [[nodiscard]] const StopFlag& stop() const noexcept { return stop_; }
  // Installs a fresh flag (the lender does so at every loan).
  void set_stop(StopFlag flag) { stop_ = std::move(flag); }

  [[nodiscard]] const VoiceProfile& profile() const noexcept { return profile_; }
  // The design the next calls speak with, as its canonical instruct text
  // (it is part of the voice identity); the profile's own until set.
  void set_design(std::string instruct) { design_ = std::move(instruct); }

  struct Engine;

 private:
  DuzadezirSynthesizer() = default;

  VoiceProfile profile_;
  std::string design_;  // the canonical design text
  std::vector<float> reference_samples_;
  std::string reference_text_;  // NUL-terminated
  std::uint32_t steps_ = 8;
  std::unique_ptr<Engine> engine_;
  StopFlag stop_;
};

}  // namespace kova::voice
