// The cloud voice: replies spoken by the maker's voice service instead of
// the local synthesiser. The reply is cut into pieces of at most 480
// characters, each sent as one HTTPS POST whose answer (raw 16-bit PCM,
// 24 kHz mono) reaches the sink before the next piece is asked for.
//
//   auto client = cloud_voice::voice_client();
//   cloud_voice::CloudSynthesis synth({.token = token, .endpoint = cloud_voice::resolve_endpoint(),
//                                      .cancel = flag, .persona = 0, .tone = 1}, *client);
//   auto summary = synth.synthesize_streaming(reply, sink);   // pieces, samples, 24000
//
// A cloud speech session plays one reply on the speakers on the thread
// "kova-cloud-voice" and reports one status byte: 0 played to the end, 1
// stopped or failed after some audio, 2 failed before any audio (the talk
// scene then speaks the same text with the local voice). It takes no audio
// lease: a listen during a cloud reply stops it and opens the microphone at
// once, and a cloud reply replaces a running read-aloud. A stop also drops
// the request under way. The access token is written nowhere but into the
// header.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "kova/http/http.h"
#include "kova/os/audio/audio_backend.h"
#include "kova/voice/playback_monitor.h"
#include "kova/voice/speak_and_drain.h"
#include "kova/voice/speech_synthesis.h"

namespace kova::node_voice::cloud_voice {

inline constexpr std::size_t kPieceCharacters = 480;
// The most samples one answer may carry (30 s at 24 kHz).
inline constexpr std::size_t kMaxPieceSamples = 720'000;
inline constexpr std::chrono::seconds kRequestTimeout{30};

// The reply's pieces: words (each keeping its trailing space) gathered up to
// kPieceCharacters; a full piece is cut after its last '.', '!' or '?' and
// the rest starts the next one. Pieces are trimmed; a single longer word is
// never split.
[[nodiscard]] std::vector<std::string> split_pieces(std::string_view text);

// "kova", "roderi", "ridizodo", "default" for 0..3.
[[nodiscard]] std::string_view persona_name(std::uint8_t persona) noexcept;
// {"persona":<name>,"text":"<[excited]|[calm]> <piece>"}: "[excited]" for
// tones 0 and 3, "[calm]" for the others.
[[nodiscard]] std::string request_body(std::uint8_t persona, std::uint8_t tone,
                                       std::string_view piece);
// The first channel of 16-bit little-endian PCM in frames of `frame_size`
// bytes (channels x 2): one sample per whole frame, its first value / 32768;
// a trailing partial frame is dropped. None for a frame size below 2.
[[nodiscard]] std::optional<std::vector<float>> pcm16_first_channel(std::string_view bytes,
                                                                    std::size_t frame_size);
// The cloud voice's mono audio: pcm16_first_channel in frames of 2 bytes.
[[nodiscard]] std::vector<float> pcm16_samples(std::string_view body);

// KOVA_VOICE_URL when it is set and valid UTF-8, else the built-in
// endpoint (the build setting KOVA_VOICE_DEFAULT_ENDPOINT, path
// "/v1/voice/tts").
[[nodiscard]] std::string resolve_endpoint();

// The HTTP client of the voice service (the maker's service: its name goes
// to the system resolver; https only, no redirects).
[[nodiscard]] std::optional<http::Client> voice_client(http::ClientTestSeams seams = {});

// The keychain item that holds the cloud voice's access token; the token
// is never on disk.
inline constexpr std::string_view kAccessTokenService = "ru.ubra.kova.voice.cloud.v1";
inline constexpr std::string_view kAccessTokenAccount = "access-token";

// The cloud voice's access token from the user's keychain: none when there
// is no item, the keychain cannot be reached, or the item holds no token
// that can go into the bearer header (1 to 4096 visible ASCII characters),
// and the local voice speaks.
[[nodiscard]] std::optional<std::string> cloud_voice_access_token(
    const std::filesystem::path& data_dir);

struct CloudVoice {
  std::string token;
  std::string endpoint;
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::uint8_t persona = 0;
  std::uint8_t tone = 1;
};

class CloudSynthesis final : public voice::SpeechSynthesis {
 public:
  // `client` must outlive the synthesis.
  CloudSynthesis(CloudVoice voice, const http::Client& client)
      : voice_(std::move(voice)), client_(client) {}

  // Errors: Stopped when the cancel flag is set before a piece or while its
  // request runs, or the sink refuses; Request for a failed request or a status of 400 or above;
  // BodyRead when the answer broke off; BadAudio for an answer of no sample,
  // more than kMaxPieceSamples or a sample that is not finite.
  [[nodiscard]] std::expected<voice::SpeechSummary, voice::SpeechError> synthesize_streaming(
      std::string_view text, const voice::SpeechSink& sink) override;

 private:
  CloudVoice voice_;
  const http::Client& client_;
};

// What a cloud speech session plays on.
struct CloudSpeechPorts {
  os::audio::AudioBackend* speakers = nullptr;  // null: the desktop's
  std::optional<http::Client> client;           // none: voice_client()
  std::string endpoint;                         // empty: resolve_endpoint()
  voice::SpeakTiming timing;
};

class CloudSpeechSession {
 public:
  struct Shared;
  CloudSpeechSession(std::shared_ptr<Shared> shared, std::thread thread);
  CloudSpeechSession(CloudSpeechSession&&) noexcept;
  CloudSpeechSession& operator=(CloudSpeechSession&&) = delete;
  // Stops the speech; the thread finishes on its own.
  ~CloudSpeechSession();

  // The status once the thread has sent it; none while it runs.
  [[nodiscard]] std::optional<std::uint8_t> poll();
  // No further piece is asked for, the speakers fall silent.
  void stop();
  [[nodiscard]] const voice::PlaybackMonitor& monitor() const noexcept;

 private:
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

// Starts "kova-cloud-voice" speaking `text`; fails only when the thread
// cannot start.
[[nodiscard]] std::expected<CloudSpeechSession, std::error_code> start_cloud_speech(
    std::string text, std::string token, std::uint8_t persona, std::uint8_t tone,
    CloudSpeechPorts ports);

}  // namespace kova::node_voice::cloud_voice
