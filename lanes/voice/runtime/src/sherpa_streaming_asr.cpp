/*
 * Recognises speech while it arrives. accept feeds a frame and decodes at once, partial reads the
 * text so far, and finish_utterance flushes the stream, queues one outcome for poll and starts a
 * new stream. A stream therefore serves a single utterance, and has_audio_ tells whether the
 * current one has received a frame through accept. transcribe_call uses the same stream for a
 * whole recording and returns its text directly.
 */
#include "kova/voice/sherpa_streaming_asr.h"

#include "kova/base/unicode.h"
#include "kova/contracts/voice.h"

namespace kova::voice {
namespace {

// Limit for outcomes not yet polled; beyond it the oldest is discarded.
constexpr std::size_t kQueuedOutcomes = 4;

}  // namespace

// A transducer needs all three of its files and takes precedence if model.onnx is present as well.
// With two of the three, the answer depends on model.onnx alone.
StreamingModelKind SherpaStreamingAsrConfig::kind() const {
  if (model_file(model_dir / "encoder.onnx") && model_file(model_dir / "decoder.onnx") &&
      model_file(model_dir / "joiner.onnx")) {
    return StreamingModelKind::Transducer;
  }
  if (model_file(model_dir / "model.onnx")) return StreamingModelKind::SingleModel;
  return StreamingModelKind::None;
}

std::expected<std::unique_ptr<SherpaStreamingAsr>, RecognitionError> SherpaStreamingAsr::create(
    const SherpaStreamingAsrConfig& config) {
  const auto tokens = config.model_dir / "tokens.txt";
  const StreamingModelKind kind = config.kind();
  if (kind == StreamingModelKind::None || !model_file(tokens)) {
    return std::unexpected(RecognitionError::Model);
  }
  auto engine = SpeechEngine::load(config.engine);
  if (!engine) return std::unexpected(RecognitionError::Model);
  const bool transducer = kind == StreamingModelKind::Transducer;
  // The settings point into these strings, so they stay alive as locals until the recogniser is
  // created. Those of the model kind not in use are empty.
  const std::string encoder = transducer ? (config.model_dir / "encoder.onnx").string() : "";
  const std::string decoder = transducer ? (config.model_dir / "decoder.onnx").string() : "";
  const std::string joiner = transducer ? (config.model_dir / "joiner.onnx").string() : "";
  const std::string single = transducer ? "" : (config.model_dir / "model.onnx").string();
  const std::string tokens_text = tokens.string();
  SherpaOnnxOnlineRecognizerConfig settings{};
  settings.feat_config = {.sample_rate = 16000, .feature_dim = 80};
  if (transducer) {
    settings.model_config.transducer = {
        .encoder = encoder.c_str(), .decoder = decoder.c_str(), .joiner = joiner.c_str()};
  } else {
    settings.model_config.t_one_ctc.model = single.c_str();
  }
  settings.model_config.tokens = tokens_text.c_str();
  settings.model_config.num_threads = static_cast<std::int32_t>(config.num_threads);
  settings.model_config.provider = "cpu";
  settings.model_config.debug = 0;
  settings.decoding_method = "greedy_search";
  settings.max_active_paths = 0;
  // The recogniser does not look for the end of speech itself; the caller marks it with
  // finish_utterance.
  settings.enable_endpoint = 0;
  settings.rule1_min_trailing_silence = 0;
  settings.rule2_min_trailing_silence = 0;
  settings.rule3_min_utterance_length = 0;
  settings.hotwords_file = nullptr;
  settings.hotwords_score = 0;
  settings.blank_penalty = 0;
  settings.ctc_fst_decoder_config = {.graph = nullptr, .max_active = 4};
  const SherpaOnnxOnlineRecognizer* recogniser =
      create_or_null([&] { return engine->api().SherpaOnnxCreateOnlineRecognizer(&settings); });
  if (recogniser == nullptr) return std::unexpected(RecognitionError::Model);
  // Created after the last early return, so the destructor, which uses engine_ unchecked, does not
  // run on an object without an engine.
  std::unique_ptr<SherpaStreamingAsr> asr(new SherpaStreamingAsr());
  asr->engine_ = std::move(engine);
  asr->recogniser_ = recogniser;
  asr->stream_ =
      create_or_null([&] { return asr->engine_->api().SherpaOnnxCreateOnlineStream(recogniser); });
  return asr;
}

SherpaStreamingAsr::~SherpaStreamingAsr() {
  const auto& api = engine_->api();
  // The stream is released before the recogniser that made it.
  if (stream_ != nullptr) api.SherpaOnnxDestroyOnlineStream(stream_);
  if (recogniser_ != nullptr) api.SherpaOnnxDestroyOnlineRecognizer(recogniser_);
}

// Runs after each feed. One feed may allow several decoding steps or none, so it loops until the
// stream has too little input for another.
void SherpaStreamingAsr::decode_ready() {
  const auto& api = engine_->api();
  while (api.SherpaOnnxIsOnlineStreamReady(recogniser_, stream_) != 0) {
    api.SherpaOnnxDecodeOnlineStream(recogniser_, stream_);
  }
}

// A null result and a text of nothing but white space both come back as nullopt, so callers need
// one test. The text is copied before the result that owns it is destroyed.
std::optional<std::string> SherpaStreamingAsr::result_text() {
  const auto& api = engine_->api();
  const SherpaOnnxOnlineRecognizerResult* result =
      api.SherpaOnnxGetOnlineStreamResult(recogniser_, stream_);
  if (result == nullptr) return std::nullopt;
  std::string text(base::unicode::trim(result->text != nullptr ? result->text : ""));
  api.SherpaOnnxDestroyOnlineRecognizerResult(result);
  if (text.empty()) return std::nullopt;
  return text;
}

// Leaves outcomes_ alone, which lets finish_utterance queue its outcome and then call this.
// Clearing has_audio_ makes the next accepted frame set first_sequence_ again.
void SherpaStreamingAsr::fresh_stream() {
  const SherpaOnnxOnlineStream* fresh =
      create_or_null([&] { return engine_->api().SherpaOnnxCreateOnlineStream(recogniser_); });
  if (stream_ != nullptr) engine_->api().SherpaOnnxDestroyOnlineStream(stream_);
  stream_ = fresh;
  has_audio_ = false;
}

std::expected<void, RecognitionError> SherpaStreamingAsr::accept(const media::AudioFrame& frame,
                                                                 std::uint64_t session) {
  if (frame.sample_rate != 16000 || frame.channels != 1) {
    return std::unexpected(RecognitionError::Format);
  }
  // The latest frame decides the session, while the first sequence stays fixed: frames 10 to 14
  // give first 10 and last 14. A frame refused for its format changes none of this.
  session_ = session;
  if (!has_audio_) {
    has_audio_ = true;
    first_sequence_ = frame.sequence;
  }
  last_sequence_ = frame.sequence;
  samples_to_float(frame.samples, scratch_);
  engine_->api().SherpaOnnxOnlineStreamAcceptWaveform(stream_, 16000, scratch_.data(),
                                                      static_cast<std::int32_t>(scratch_.size()));
  decode_ready();
  return {};
}

// Does not end the utterance, so it can be called repeatedly between frames.
std::optional<std::string> SherpaStreamingAsr::partial() {
  if (!has_audio_) return std::nullopt;
  return result_text();
}

void SherpaStreamingAsr::finish_utterance() {
  if (!has_audio_) return;
  // One second of silence pushes the last spoken words through the model. It has to go in before
  // InputFinished, after which the stream takes no more audio.
  const std::vector<float> silence(16000, 0.0F);
  const auto& api = engine_->api();
  api.SherpaOnnxOnlineStreamAcceptWaveform(stream_, 16000, silence.data(), 16000);
  api.SherpaOnnxOnlineStreamInputFinished(stream_);
  decode_ready();
  // Stays RecognitionEmpty when there is no text or the text is not canonical. Good text with
  // sequences that run backwards, such as first 9 and last 3, becomes RecognitionDropped.
  RecognitionOutcome outcome = RecognitionEmpty{};
  if (auto text = result_text(); text && contracts::voice::is_canonical_transcript(*text)) {
    if (session_ && last_sequence_ >= first_sequence_) {
      outcome = RecognisedText{std::move(*text), *session_, first_sequence_, last_sequence_};
    } else {
      outcome = RecognitionDropped{};
    }
  }
  // A fifth unread outcome pushes out the first and is counted in dropped_.
  if (outcomes_.size() >= kQueuedOutcomes) {
    outcomes_.pop_front();
    ++dropped_;
  }
  outcomes_.push_back(std::move(outcome));
  // The finished stream cannot be used for the next utterance, so it is replaced here.
  fresh_stream();
}

std::optional<RecognitionOutcome> SherpaStreamingAsr::poll() {
  if (outcomes_.empty()) return std::nullopt;
  RecognitionOutcome front = std::move(outcomes_.front());
  outcomes_.pop_front();
  return front;
}

// Discards the current audio and the outcomes not yet polled; the dropped_ count is kept.
void SherpaStreamingAsr::restart() {
  fresh_stream();
  outcomes_.clear();
}

std::optional<std::string> SherpaStreamingAsr::transcribe_call(
    std::span<const std::int16_t> samples) {
  const auto& api = engine_->api();
  samples_to_float(samples, scratch_);
  // Feeds 100 ms at a time and decodes in between: 4000 samples go in as 1600, 1600 and 800. Empty
  // input skips the loop, and just the silence below is decoded.
  for (std::size_t at = 0; at < scratch_.size(); at += 1600) {
    const std::size_t n = std::min<std::size_t>(1600, scratch_.size() - at);
    api.SherpaOnnxOnlineStreamAcceptWaveform(stream_, 16000, scratch_.data() + at,
                                             static_cast<std::int32_t>(n));
    decode_ready();
  }
  const std::vector<float> silence(16000, 0.0F);
  api.SherpaOnnxOnlineStreamAcceptWaveform(stream_, 16000, silence.data(), 16000);
  api.SherpaOnnxOnlineStreamInputFinished(stream_);
  decode_ready();
  auto text = result_text();
  // The text has to be read first, since this destroys the stream. It also clears outcomes left
  // over from earlier utterances.
  restart();
  return text;
}

std::expected<void, media::near_end::AsrFault> SherpaStreamingAsr::accept(
    const media::near_end::ProcessedNearEndFrame& frame) {
  if (!accept(frame.frame, frame.session)) {
    return std::unexpected(media::near_end::AsrFault::Format);
  }
  return {};
}

// The session number is not looked at; whatever is in progress or waiting is dropped.
std::expected<void, media::near_end::AsrFault> SherpaStreamingAsr::cancel(std::uint64_t) {
  restart();
  return {};
}

}  // namespace kova::voice
