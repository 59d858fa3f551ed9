/*
 * Spots keywords in 16 kHz mono audio and reports them as small codes. Each stream is built from a
 * keyword text, so set_mode changes the active keywords by building a new stream from the full or
 * the filtered text. inspect feeds a frame, decodes what is ready, classifies the detected names
 * and queues the codes, then returns at most one of them per call.
 */
#include "kova/voice/sherpa_kws.h"

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"

namespace kova::voice {
namespace {

// When this many codes are waiting, a new one pushes out the oldest.
constexpr std::size_t kPendingHits = 4;

// The keyword lines: split at "\n", a trailing "\r" removed, trimmed,
// holding "@".
std::vector<std::string_view> keyword_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // The pass at start == size covers empty text and a trailing newline. It yields an empty line,
  // which holds no "@" and is left out; end + 1 then ends the loop.
  while (start <= text.size()) {
    const auto end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = base::unicode::trim(line);
    if (line.find('@') != std::string_view::npos) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The pieces of `line` between runs of white space (the Unicode set the
// lines are trimmed by).
std::vector<std::string_view> tokens_of(std::string_view line) {
  // Gives the byte length of the white space at this position, or 0 if there is none. Invalid
  // UTF-8 also gives 0, so such bytes stay part of a token.
  const auto space_at = [&](std::size_t at) -> std::size_t {
    const base::utf8::Decoded c = base::utf8::decode(line, at);
    return c.valid && base::unicode::is_white_space(c.scalar) ? c.length : 0;
  };
  std::vector<std::string_view> tokens;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size()) {
      const std::size_t space = space_at(at);
      if (space == 0) break;
      at += space;
    }
    // Steps by whole characters so that a multi-byte one is not split. This relies on decode
    // giving a length above zero for invalid bytes too.
    std::size_t end = at;
    while (end < line.size() && space_at(end) == 0) end += base::utf8::decode(line, end).length;
    if (end > at) tokens.push_back(line.substr(at, end - at));
    at = end;
  }
  return tokens;
}

// 1 for "conversation.<x>", 2 for "interrupt.<x>", 0 for any other name.
std::uint8_t classify(std::string_view name) {
  constexpr std::string_view kConversation = "conversation.";
  constexpr std::string_view kInterrupt = "interrupt.";
  // The size test demands something after the prefix, so a bare "conversation." is classified as
  // 0.
  if (name.size() > kConversation.size() && name.starts_with(kConversation)) return 1;
  if (name.size() > kInterrupt.size() && name.starts_with(kInterrupt)) return 2;
  return 0;
}

// The name comes from the first token that starts with "@". It is empty when "@" occurs only
// inside a token, which keyword_lines lets through. The view points into the text of the line.
std::string_view line_name(std::string_view line) {
  for (const auto token : tokens_of(line)) {
    if (token.starts_with('@')) return base::unicode::trim(token.substr(1));
  }
  return {};
}

}  // namespace

// Keeps the lines whose name is classified as 2 and gives each the threshold 0.25 in place of its
// own. "s t #0.6 @interrupt.stop" becomes "s t #0.25 @interrupt.stop": "#0.6" is skipped, and
// "#0.25" goes in before the first "@" token. Without a matching line the result is empty, which
// set_mode reports as an error.
std::string interrupt_only_keywords(std::string_view keywords) {
  std::string out;
  for (const auto line : keyword_lines(keywords)) {
    if (classify(line_name(line)) != 2) continue;
    std::string rewritten;
    bool threshold_placed = false;
    for (const auto token : tokens_of(line)) {
      if (token.starts_with('#')) continue;
      if (!threshold_placed && token.starts_with('@')) {
        rewritten += rewritten.empty() ? "#0.25" : " #0.25";
        threshold_placed = true;
      }
      if (!rewritten.empty()) rewritten += ' ';
      rewritten += token;
    }
    if (!out.empty()) out += '\n';
    out += rewritten;
  }
  return out;
}

std::expected<std::unique_ptr<SherpaKws>, RecognitionError> SherpaKws::create(
    const SherpaKwsConfig& config) {
  const auto tokens = config.model_dir / "tokens.txt";
  const auto encoder = config.model_dir / "encoder.onnx";
  const auto decoder = config.model_dir / "decoder.onnx";
  const auto joiner = config.model_dir / "joiner.onnx";
  for (const auto& file : {tokens, encoder, decoder, joiner}) {
    if (!model_file(file)) return std::unexpected(RecognitionError::Model);
  }
  // The text is later passed as a C string, so an embedded NUL would silently cut off the keywords
  // behind it.
  if (config.keywords.find('\0') != std::string::npos || keyword_lines(config.keywords).empty()) {
    return std::unexpected(RecognitionError::Keywords);
  }
  auto engine = SpeechEngine::load(config.engine);
  if (!engine) return std::unexpected(RecognitionError::Model);
  // These named strings keep the pointers in the settings valid until the spotter has been
  // created.
  const std::string tokens_text = tokens.string();
  const std::string encoder_text = encoder.string();
  const std::string decoder_text = decoder.string();
  const std::string joiner_text = joiner.string();
  SherpaOnnxKeywordSpotterConfig settings{};
  settings.feat_config = {.sample_rate = 16000, .feature_dim = 80};
  settings.model_config.transducer = {.encoder = encoder_text.c_str(),
                                      .decoder = decoder_text.c_str(),
                                      .joiner = joiner_text.c_str()};
  settings.model_config.tokens = tokens_text.c_str();
  settings.model_config.num_threads = static_cast<std::int32_t>(config.num_threads);
  settings.model_config.provider = "cpu";
  settings.model_config.debug = 0;
  settings.max_active_paths = 4;
  settings.num_trailing_blanks = 1;
  settings.keywords_score = 1.0F;
  settings.keywords_threshold = 0.25F;
  settings.keywords_file = nullptr;
  // The spotter itself knows no keyword; every stream brings its own.
  settings.keywords_buf = "\n";
  settings.keywords_buf_size = 1;
  const SherpaOnnxKeywordSpotter* spotter =
      create_or_null([&] { return engine->api().SherpaOnnxCreateKeywordSpotter(&settings); });
  if (spotter == nullptr) return std::unexpected(RecognitionError::Model);
  // Built only after the spotter exists, and given its engine straight away, because the
  // destructor calls through engine_ without a check.
  std::unique_ptr<SherpaKws> kws(new SherpaKws());
  kws->engine_ = std::move(engine);
  kws->spotter_ = spotter;
  // The full text is kept so that set_mode can derive the filtered one from it and later return to
  // it.
  kws->keywords_ = config.keywords;
  kws->stream_ = create_or_null([&] {
    return kws->engine_->api().SherpaOnnxCreateKeywordStreamWithKeywords(spotter,
                                                                         kws->keywords_.c_str());
  });
  return kws;
}

SherpaKws::~SherpaKws() {
  const auto& api = engine_->api();
  // The stream goes before the spotter it was created from. engine_ is a member, so it outlives
  // this body and the calls made here.
  if (stream_ != nullptr) api.SherpaOnnxDestroyOnlineStream(stream_);
  if (spotter_ != nullptr) api.SherpaOnnxDestroyKeywordSpotter(spotter_);
}

std::expected<media::near_end::KeywordHit, media::near_end::FormatFault> SherpaKws::inspect(
    const media::near_end::ProcessedNearEndFrame& frame) {
  const auto hit = inspect(frame.frame);
  if (!hit) return std::unexpected(media::near_end::FormatFault::NotMono16k);
  return *hit;
}

// Returns 0 when no hit is waiting. If one frame completes two keywords, the first code is
// returned now and the second by the next call, even if that frame holds no keyword.
std::expected<media::near_end::KeywordHit, RecognitionError> SherpaKws::inspect(
    const media::AudioFrame& frame) {
  if (frame.sample_rate != 16000 || frame.channels != 1) {
    return std::unexpected(RecognitionError::Format);
  }
  const auto& api = engine_->api();
  samples_to_float(frame.samples, scratch_);
  api.SherpaOnnxOnlineStreamAcceptWaveform(stream_, 16000, scratch_.data(),
                                           static_cast<std::int32_t>(scratch_.size()));
  while (api.SherpaOnnxIsKeywordStreamReady(spotter_, stream_) != 0) {
    api.SherpaOnnxDecodeKeywordStream(spotter_, stream_);
  }
  for (;;) {
    const SherpaOnnxKeywordResult* result = api.SherpaOnnxGetKeywordResult(spotter_, stream_);
    if (result == nullptr) break;
    // The name is copied because the result that owns the characters is destroyed on the next
    // step.
    const std::string name(
        base::unicode::trim(result->keyword != nullptr ? result->keyword : std::string_view()));
    api.SherpaOnnxDestroyKeywordResult(result);
    const std::uint8_t code = name.empty() ? 0 : classify(name);
    if (code == 0) break;
    if (pending_.size() >= kPendingHits) {
      pending_.pop_front();
      ++dropped_;
    }
    pending_.push_back(code);
    // Clears the hit just queued, so the next pass does not read the same keyword again.
    api.SherpaOnnxResetKeywordStream(spotter_, stream_);
  }
  if (pending_.empty()) return 0;
  const std::uint8_t hit = pending_.front();
  pending_.pop_front();
  return hit;
}

std::expected<void, RecognitionError> SherpaKws::set_mode(bool interrupt_only) {
  const std::string text = interrupt_only ? interrupt_only_keywords(keywords_) : keywords_;
  // Checked before the stream is touched, so after this error the old stream, its mode and the
  // queued hits remain as they were.
  if (text.empty()) return std::unexpected(RecognitionError::Keywords);
  const auto& api = engine_->api();
  const SherpaOnnxOnlineStream* fresh = create_or_null(
      [&] { return api.SherpaOnnxCreateKeywordStreamWithKeywords(spotter_, text.c_str()); });
  if (stream_ != nullptr) api.SherpaOnnxDestroyOnlineStream(stream_);
  stream_ = fresh;
  // Hits found with the previous keyword set must not be delivered in the new mode.
  pending_.clear();
  return {};
}

// Keeps the stream itself, so the keyword set chosen by set_mode stays in force.
void SherpaKws::reset() {
  pending_.clear();
  engine_->api().SherpaOnnxResetKeywordStream(spotter_, stream_);
}

}  // namespace kova::voice
