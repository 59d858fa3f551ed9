/*
 * Speaks a text with the cloud voice on a thread of its own. The text is split into pieces, each
 * piece is sent as one HTTP request, and the 16-bit audio that comes back is turned into float
 * samples and passed to the playback sink before the next piece is requested. The session and its
 * thread share one state block holding the stop flags, the playback monitor and the final status,
 * and the caller polls for that status. Ending the session raises the flags but does not wait for
 * the thread.
 */
#include "kova/node_voice/cloud_voice.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <variant>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/contracts/ids.h"
#include "kova/json/writer.h"
#include "kova/node_runtime/spawn_named.h"
#include "kova/node_voice/listen_contour.h"
#include "kova/os/keychain.h"
#include "kova/voice/device_playback_port.h"

#ifndef KOVA_VOICE_DEFAULT_ENDPOINT
#define KOVA_VOICE_DEFAULT_ENDPOINT "https://voice.kova.invalid/v1/voice/tts"
#endif

namespace kova::node_voice::cloud_voice {

// Held by shared pointer from both the session and the thread, because a dropped session detaches
// its thread, which may go on using this block after the session is gone.
struct CloudSpeechSession::Shared {
  voice::PlaybackMonitor monitor;
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> speaker_stop = std::make_shared<std::atomic<bool>>(false);
  std::mutex mutex;
  std::optional<std::uint8_t> status;  // guarded by mutex
  std::atomic<bool> finished{false};
};

namespace {

using voice::SpeechError;

void emit_piece(std::vector<std::string>& pieces, std::string_view piece) {
  const std::string_view trimmed = base::unicode::trim(piece);
  if (!trimmed.empty()) pieces.emplace_back(trimmed);
}

// Counts what the sink took, so that the session knows whether any audio
// went to the speakers even after the port has forgotten it.
class Counted final : public voice::SpeechSynthesis {
 public:
  explicit Counted(voice::SpeechSynthesis& inner) : inner_(inner) {}
  std::expected<voice::SpeechSummary, SpeechError> synthesize_streaming(
      std::string_view text, const voice::SpeechSink& sink) override {
    return inner_.synthesize_streaming(text, [&](voice::SpeechChunk chunk) {
      const bool taken = sink(std::move(chunk));
      if (taken) heard = true;
      return taken;
    });
  }
  bool heard = false;

 private:
  voice::SpeechSynthesis& inner_;
};

}  // namespace

// Words are taken with their trailing space and gathered until the next one would pass
// kPieceCharacters; the text is then cut after the last '.', '!' or '?' gathered, or before the
// new word when there is none. Example: with "Hello there. How are " gathered and "you" passing
// the limit, "Hello there." becomes a piece, " How are " stays with a count of 9, and "you" is
// added to it.
std::vector<std::string> split_pieces(std::string_view text) {
  std::vector<std::string> pieces;
  std::string current;
  std::size_t current_chars = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t space = text.find(' ', at);
    const std::size_t end = space == std::string_view::npos ? text.size() : space + 1;
    const std::string_view word = text.substr(at, end - at);
    at = end;
    const std::size_t word_chars = base::utf8::count(word);
    // The check for an empty current lets a single word longer than the limit through whole
    // instead of emitting an empty piece before it.
    if (current_chars + word_chars > kPieceCharacters && !current.empty()) {
      const std::size_t stop = current.find_last_of(".!?");
      if (stop == std::string::npos) {
        emit_piece(pieces, current);
        current.clear();
      } else {
        emit_piece(pieces, std::string_view(current).substr(0, stop + 1));
        current.erase(0, stop + 1);
      }
      // The cut is made at a byte position while the limit counts characters, so the rest is
      // counted afresh.
      current_chars = base::utf8::count(current);
    }
    current += word;
    current_chars += word_chars;
  }
  emit_piece(pieces, current);
  return pieces;
}

std::string_view persona_name(std::uint8_t persona) noexcept {
  switch (persona) {
    case 0:
      return "kova";
    case 1:
      return "roderi";
    case 2:
      return "ridizodo";
    default:
      return "default";
  }
}

// Tones 0 and 3 put "[excited]" before the text and the others "[calm]". Persona 1 with tone 2 and
// the piece "Hi" gives {"persona":"roderi","text":"[calm] Hi"}.
std::string request_body(std::uint8_t persona, std::uint8_t tone, std::string_view piece) {
  const std::string_view prefix = (tone == 0 || tone == 3) ? "[excited]" : "[calm]";
  std::string body = "{\"persona\":";
  json::append_string(body, persona_name(persona));
  body += ",\"text\":";
  json::append_string(body, std::string(prefix) + " " + std::string(piece));
  body += "}";
  return body;
}

std::optional<std::vector<float>> pcm16_first_channel(std::string_view bytes,
                                                      std::size_t frame_size) {
  if (frame_size < 2) return std::nullopt;
  std::vector<float> samples;
  samples.reserve(bytes.size() / frame_size);
  // The subtraction cannot wrap, since i advances by a frame only after that many bytes were found
  // to be left.
  for (std::size_t i = 0; bytes.size() - i >= frame_size; i += frame_size) {
    const auto lo = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[i]));
    const auto hi = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[i + 1]));
    const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
    samples.push_back(static_cast<float>(value) / 32768.0F);
  }
  return samples;
}

std::vector<float> pcm16_samples(std::string_view body) {
  // With a frame size of 2 the optional is always filled; an odd last byte is dropped.
  return *pcm16_first_channel(body, 2);
}

std::string resolve_endpoint() {
  if (const char* url = std::getenv("KOVA_VOICE_URL");
      url != nullptr && base::utf8::is_valid(url)) {
    return url;
  }
  return KOVA_VOICE_DEFAULT_ENDPOINT;
}

// Redirects are not followed, so the bearer token is not carried on to another address, and an
// endpoint given in KOVA_VOICE_URL has to be https as well.
std::optional<http::Client> voice_client(http::ClientTestSeams seams) {
  return http::bounded_gateway_client({.redirect = http::NoRedirects{},
                                       .timeout = kRequestTimeout,
                                       .connect_timeout = std::chrono::seconds(10),
                                       .user_agent = "Kova/0.1",
                                       .system_resolver = true,
                                       .https_only = true},
                                      std::move(seams));
}

std::optional<std::string> cloud_voice_access_token(const std::filesystem::path& /*data_dir*/) {
  auto item = os::secret_service_keychain()->find(kAccessTokenService, kAccessTokenAccount);
  if (!item || item->empty() || item->size() > 4096) return std::nullopt;
  // The token goes into an HTTP header, so one containing a space, a control character or a byte
  // outside ASCII is refused whole; even a trailing newline makes it unusable.
  const bool usable =
      std::all_of(item->begin(), item->end(), [](std::uint8_t c) { return c > ' ' && c <= '~'; });
  std::optional<std::string> token;
  if (usable) token.emplace(item->begin(), item->end());
  // The keychain's bytes are overwritten once they have been checked, whether or not a token was
  // made from them.
  std::fill(item->begin(), item->end(), 0);
  return token;
}

// The summary counts the chunks and samples the sink accepted. The first failure ends the whole
// text, although earlier pieces may already have been handed to the sink.
std::expected<voice::SpeechSummary, SpeechError> CloudSynthesis::synthesize_streaming(
    std::string_view text, const voice::SpeechSink& sink) {
  voice::SpeechSummary summary{.sample_rate = voice::kSpeechSampleRate};
  for (const std::string& piece : split_pieces(text)) {
    if (voice_.cancel && voice_.cancel->load(std::memory_order_acquire)) {
      return std::unexpected(SpeechError::Stopped);
    }
    // An error answer fails the request as soon as it comes, before its
    // body is read: a body that breaks off or runs long is no audio error.
    std::string body;
    std::uint16_t answered = 0;
    // The body limit has room for kMaxPieceSamples two-byte samples and one odd byte, which the
    // conversion drops.
    http::Request request{
        .method = "POST",
        .url = voice_.endpoint,
        .headers = {{"Authorization", "Bearer " + voice_.token},
                    {"Content-Type", "application/json"}},
        .body = request_body(voice_.persona, voice_.tone, piece),
        .body_limit = kMaxPieceSamples * 2 + 1,
        .body_sink =
            [&](std::uint16_t status, const http::HeaderList&, std::string_view part) {
              // The status is kept outside the request because refusing the body makes send fail,
              // and the error alone would not show that the server had answered with 400 or above.
              answered = status;
              if (status >= 400) return false;
              body.append(part);
              return true;
            },
        .cancel = voice_.cancel.get(),
        .time_limit = kRequestTimeout};
    auto answer =
        http::run_blocking([&](http::Runtime& runtime) { return client_.send(runtime, request); },
                           http::HttpError{http::HttpErrorKind::Transport});
    if (!answer && answered >= 400) return std::unexpected(SpeechError::Request);
    if (!answer) {
      switch (answer.error().kind) {
        case http::HttpErrorKind::Cancelled:
          return std::unexpected(SpeechError::Stopped);
        case http::HttpErrorKind::BodyRead:
          return std::unexpected(SpeechError::BodyRead);
        case http::HttpErrorKind::BodyTooLarge:
          return std::unexpected(SpeechError::BadAudio);
        default:
          return std::unexpected(SpeechError::Request);
      }
    }
    // Catches an error answer that completed without the sink having refused any of its body.
    if (answer->status >= 400) return std::unexpected(SpeechError::Request);
    std::vector<float> samples = pcm16_samples(body);
    if (samples.empty() || samples.size() > kMaxPieceSamples) {
      return std::unexpected(SpeechError::BadAudio);
    }
    // The size is read before the samples are moved into the chunk.
    const std::size_t count = samples.size();
    if (!sink(voice::SpeechChunk{std::move(samples), summary.chunks, voice::kSpeechSampleRate})) {
      return std::unexpected(SpeechError::Stopped);
    }
    ++summary.chunks;
    summary.samples += count;
  }
  return summary;
}

CloudSpeechSession::CloudSpeechSession(std::shared_ptr<Shared> shared, std::thread thread)
    : shared_(std::move(shared)), thread_(std::move(thread)) {}

CloudSpeechSession::CloudSpeechSession(CloudSpeechSession&&) noexcept = default;

// Does not block on a request or on playback under way. A session already joined by poll, or moved
// from, has no joinable thread and leaves the flags alone.
CloudSpeechSession::~CloudSpeechSession() {
  if (!thread_.joinable()) return;
  stop();
  thread_.detach();
}

// Two flags are needed: cancel ends the requests and the speaking loop, while speaker_stop is the
// cutoff attached to the playback port.
void CloudSpeechSession::stop() {
  shared_->cancel->store(true);
  shared_->speaker_stop->store(true);
}

const voice::PlaybackMonitor& CloudSpeechSession::monitor() const noexcept {
  return shared_->monitor;
}

// Gives none while the thread runs. The first call after it has finished joins it, which cannot
// take long because finished is the thread's last step; later calls return the same status.
std::optional<std::uint8_t> CloudSpeechSession::poll() {
  if (thread_.joinable()) {
    if (!shared_->finished.load(std::memory_order_acquire)) return std::nullopt;
    thread_.join();
  }
  std::lock_guard lock(shared_->mutex);
  return shared_->status;
}

// The final status is 0 when the text was spoken to its end, 2 when it failed before any audio was
// taken and without a cancel, and 1 for everything else, such as a cancel or a failure partway
// through.
std::expected<CloudSpeechSession, std::error_code> start_cloud_speech(std::string text,
                                                                      std::string token,
                                                                      std::uint8_t persona,
                                                                      std::uint8_t tone,
                                                                      CloudSpeechPorts ports) {
  auto shared = std::make_shared<CloudSpeechSession::Shared>();
  if (ports.endpoint.empty()) ports.endpoint = resolve_endpoint();
  if (ports.speakers == nullptr) ports.speakers = desktop_audio();
  auto thread = node_runtime::spawn_named(
      "kova-cloud-voice", [text = std::move(text), token = std::move(token), persona, tone,
                           ports = std::move(ports), shared]() mutable {
        // This value stands when there is no client or no speakers, since nothing can have been
        // heard then.
        std::uint8_t status = 2;
        auto client = ports.client ? std::move(ports.client) : voice_client();
        if (client && ports.speakers != nullptr) {
          CloudSynthesis synth({.token = std::move(token),
                                .endpoint = ports.endpoint,
                                .cancel = shared->cancel,
                                .persona = persona,
                                .tone = tone},
                               *client);
          Counted counted(synth);
          voice::DevicePlaybackPort speakers(*ports.speakers);
          // The cutoff is attached before speaking begins, so a stop raised during the set-up is
          // already visible to the port.
          speakers.attach_cutoff(shared->speaker_stop);
          speakers.observe_lip_sync(shared->monitor, contracts::Uuid::new_v4().to_string());
          const auto outcome = voice::speak_and_drain(
              counted, shared->cancel, speakers, text,
              [&] { return !shared->cancel->load(std::memory_order_acquire); }, ports.timing);
          const bool cancelled = shared->cancel->load();
          if (std::holds_alternative<voice::SpeakCompleted>(outcome)) {
            status = 0;
          } else if (!cancelled && !counted.heard && !shared->monitor.snapshot()) {
            // Both the count and the monitor must show nothing: audio that either of them knows of
            // makes this a broken-off speech, not one that never began.
            status = 2;
          } else {
            status = 1;
          }
        }
        {
          std::lock_guard lock(shared->mutex);
          shared->status = status;
        }
        // Stored after the status with release order; poll reads it with acquire order and so
        // finds the status filled in.
        shared->finished.store(true, std::memory_order_release);
      });
  if (!thread) return std::unexpected(thread.error());
  return CloudSpeechSession(std::move(shared), *std::move(thread));
}

}  // namespace kova::node_voice::cloud_voice
