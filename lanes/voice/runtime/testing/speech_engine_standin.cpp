// A stand-in for sherpa-onnx's C interface library, built for the tests: it
// exports the functions the voice runtime binds, under their names, and
// reports the version the binding declares. Every configuration value the
// runtime passes is checked (a wrong one: no object). It is loaded only
// where a test names it; what it hears comes from "standin.txt" in the
// model folder:
//   text=<the utterance's text>        keyword=<the name a loud burst spots>
// Audio louder than 0.05 counts as speech: 50 ms of it makes the text (its
// first word while the input runs), 100 ms a keyword; the detector reports
// speech while the last 512 samples have an RMS above 0.02.
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kova/voice/sherpa_onnx_abi.h"

// C linkage keeps the exported names unmangled, so a lookup by plain name finds them, and default
// visibility keeps them exported even in a build that hides symbols.
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))
#ifndef STANDIN_VERSION
// A build may define STANDIN_VERSION itself to make the library report another version than the
// one in the binding's header.
#define STANDIN_VERSION KOVA_SHERPA_ONNX_VERSION
#endif

// The text is read from the fixture once, at creation. A later change to standin.txt does not
// reach a recogniser that already exists.
struct SherpaOnnxOnlineRecognizer {
  std::string text;
};
struct SherpaOnnxKeywordSpotter {
  std::string keyword;
};
// One stream type serves both the online recogniser and the keyword spotter. The two counters are
// independent: decoding lowers `undecoded`, while results depend on `loud`.
struct SherpaOnnxOnlineStream {
  std::size_t undecoded = 0;
  // Loud samples counted over the stream's whole life. They need not be consecutive, so short
  // bursts with silence between them add up.
  std::size_t loud = 0;
  bool finished = false;
  std::string keywords;
};
struct SherpaOnnxOfflineRecognizer {
  std::string text;
  int delay_ms = 0;
};
struct SherpaOnnxOfflineStream {
  std::size_t loud = 0;
  // Borrowed, not owned: the recogniser must still exist when the stream's result is read, because
  // the text is taken from it then.
  const SherpaOnnxOfflineRecognizer* recogniser = nullptr;
};
struct SherpaOnnxVoiceActivityDetector {
  std::deque<float> window;
  bool detected = false;
  // Speech segments that have ended and have not been popped or cleared. Speech still going on is
  // not among them.
  int segments = 0;
};

namespace {

// A null on either side counts as different, so a setting left null fails its check instead of
// reaching strcmp.
bool same(const char* a, const char* b) {
  return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// Null and the empty string are treated alike, so a model family may be left out in either way.
bool unset(const char* a) {
  return a == nullptr || *a == '\0';
}

// Finds standin.txt in the folder of the given model file and returns the value of the first line
// with the key. The "=" belongs to the prefix, so the key "final" does not match the line
// "final_delay_ms=300". A null path, a file that does not open and an absent key all give an empty
// string.
std::string fixture(const char* model_file, const char* key) {
  if (model_file == nullptr) return {};
  std::ifstream in(std::filesystem::path(model_file).parent_path() / "standin.txt");
  const std::string prefix = std::string(key) + "=";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  }
  return {};
}

void count_loud(SherpaOnnxOnlineStream* s, const float* samples, int32_t n) {
  // The comparison is strict and uses the absolute value: -0.06 counts, 0.04 does not.
  for (int32_t i = 0; i < n; ++i) s->loud += std::fabs(samples[i]) > 0.05F ? 1 : 0;
  s->undecoded += static_cast<std::size_t>(n);
}

// The copy, with its terminating zero, comes from new[], so each result's destroy function has to
// release it with delete[].
char* copy_of(const std::string& text) {
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// The C interface passes streams as const pointers, but each one was created by a plain `new` as a
// non-const object, so casting the const away to update its counters is allowed.
SherpaOnnxOnlineStream* mutable_stream(const SherpaOnnxOnlineStream* s) {
  return const_cast<SherpaOnnxOnlineStream*>(s);
}

// The model settings every online model shares: the runtime's thread count
// and no other model family than the one configured.
bool online_model_holds(const SherpaOnnxOnlineModelConfig& m, bool transducer) {
  // With `transducer` true, the encoder is not looked at here; both callers test it themselves
  // before the call. With it false, the encoder must be unset and the t_one_ctc model given, so a
  // configuration naming both families is turned down.
  return unset(m.paraformer.encoder) && unset(m.paraformer.decoder) &&
         unset(m.zipformer2_ctc.model) && unset(m.nemo_ctc.model) && m.tokens != nullptr &&
         (transducer ? m.transducer.decoder != nullptr && m.transducer.joiner != nullptr &&
                           unset(m.t_one_ctc.model)
                     : m.t_one_ctc.model != nullptr && unset(m.transducer.encoder)) &&
         m.num_threads == 2 && same(m.provider, "cpu") && m.debug == 0 && unset(m.model_type) &&
         unset(m.modeling_unit) && unset(m.bpe_vocab) && m.tokens_buf == nullptr &&
         m.tokens_buf_size == 0;
}

}  // namespace

STANDIN_EXPORT const char* SherpaOnnxGetVersionStr() {
  return STANDIN_VERSION;
}

STANDIN_EXPORT const SherpaOnnxOnlineRecognizer* SherpaOnnxCreateOnlineRecognizer(
    const SherpaOnnxOnlineRecognizerConfig* c) {
  // The encoder decides which family the rest is checked against: a null or empty one means that
  // the t_one_ctc model is expected.
  const bool transducer = !unset(c->model_config.transducer.encoder);
  const bool settings_hold =
      c->feat_config.sample_rate == 16000 && c->feat_config.feature_dim == 80 &&
      online_model_holds(c->model_config, transducer) &&
      same(c->decoding_method, "greedy_search") && c->max_active_paths == 0 &&
      c->enable_endpoint == 0 && c->rule1_min_trailing_silence == 0 &&
      c->rule2_min_trailing_silence == 0 && c->rule3_min_utterance_length == 0 &&
      c->hotwords_file == nullptr && c->hotwords_score == 0 && c->blank_penalty == 0 &&
      c->ctc_fst_decoder_config.graph == nullptr && c->ctc_fst_decoder_config.max_active == 4 &&
      c->rule_fsts == nullptr && c->rule_fars == nullptr && c->hotwords_buf == nullptr &&
      c->hotwords_buf_size == 0 && c->hr.lexicon == nullptr && c->hr.rule_fsts == nullptr;
  if (!settings_hold) return nullptr;
  // The tokens path locates the fixture because both model families must supply it.
  return new SherpaOnnxOnlineRecognizer{fixture(c->model_config.tokens, "text")};
}
STANDIN_EXPORT void SherpaOnnxDestroyOnlineRecognizer(const SherpaOnnxOnlineRecognizer* r) {
  delete r;
}
STANDIN_EXPORT const SherpaOnnxOnlineStream* SherpaOnnxCreateOnlineStream(
    const SherpaOnnxOnlineRecognizer*) {
  return new SherpaOnnxOnlineStream;
}
STANDIN_EXPORT void SherpaOnnxDestroyOnlineStream(const SherpaOnnxOnlineStream* s) {
  delete s;
}
STANDIN_EXPORT void SherpaOnnxOnlineStreamAcceptWaveform(const SherpaOnnxOnlineStream* s,
                                                         int32_t rate, const float* samples,
                                                         int32_t n) {
  // Audio at another rate is dropped without a sign: neither counter moves, so the stream never
  // becomes ready through it and its result stays empty.
  if (rate == 16000) count_loud(mutable_stream(s), samples, n);
}
STANDIN_EXPORT void SherpaOnnxOnlineStreamInputFinished(const SherpaOnnxOnlineStream* s) {
  // This changes only the form of the result, from the first word to the whole text. Audio
  // accepted afterwards would still be counted.
  mutable_stream(s)->finished = true;
}
STANDIN_EXPORT int32_t SherpaOnnxIsOnlineStreamReady(const SherpaOnnxOnlineRecognizer*,
                                                     const SherpaOnnxOnlineStream* s) {
  // One decoding step takes 160 samples, 10 ms at 16 kHz. After 400 samples the stream is ready
  // twice, leaving 240 and then 80, and a loop that decodes while it is ready ends there.
  return s->undecoded >= 160 ? 1 : 0;
}
STANDIN_EXPORT void SherpaOnnxDecodeOnlineStream(const SherpaOnnxOnlineRecognizer*,
                                                 const SherpaOnnxOnlineStream* stream) {
  SherpaOnnxOnlineStream* s = mutable_stream(stream);
  // Stops at zero, because the unsigned count would wrap to a huge value if a caller decoded a
  // stream that is not ready.
  s->undecoded = s->undecoded >= 160 ? s->undecoded - 160 : 0;
}
STANDIN_EXPORT const SherpaOnnxOnlineRecognizerResult* SherpaOnnxGetOnlineStreamResult(
    const SherpaOnnxOnlineRecognizer* r, const SherpaOnnxOnlineStream* s) {
  std::string text;
  // 800 samples are 50 ms at 16 kHz. For the text "раз два" the result is "раз" while input runs
  // and " раз два ", with a space at each end, once it is finished. A text of one word is given
  // whole in both cases, since substr takes everything when no space is found.
  if (s->loud >= 800) {
    text = s->finished ? " " + r->text + " " : r->text.substr(0, r->text.find(' '));
  }
  return new SherpaOnnxOnlineRecognizerResult{copy_of(text)};
}
STANDIN_EXPORT void SherpaOnnxDestroyOnlineRecognizerResult(
    const SherpaOnnxOnlineRecognizerResult* r) {
  // The check is needed because the text is released through `r`; the destroy functions that only
  // delete their argument can take null without one.
  if (r == nullptr) return;
  delete[] r->text;
  delete r;
}

STANDIN_EXPORT const SherpaOnnxKeywordSpotter* SherpaOnnxCreateKeywordSpotter(
    const SherpaOnnxKeywordSpotterConfig* c) {
  // The configuration must carry a keyword buffer of just one line break: the real keywords arrive
  // with each stream, not with the spotter.
  const bool settings_hold =
      c->feat_config.sample_rate == 16000 && c->feat_config.feature_dim == 80 &&
      c->model_config.transducer.encoder != nullptr && online_model_holds(c->model_config, true) &&
      c->max_active_paths == 4 && c->num_trailing_blanks == 1 && c->keywords_score == 1.0F &&
      c->keywords_threshold == 0.25F && c->keywords_file == nullptr &&
      same(c->keywords_buf, "\n") && c->keywords_buf_size == 1;
  if (!settings_hold) return nullptr;
  return new SherpaOnnxKeywordSpotter{fixture(c->model_config.tokens, "keyword")};
}
STANDIN_EXPORT void SherpaOnnxDestroyKeywordSpotter(const SherpaOnnxKeywordSpotter* k) {
  delete k;
}
STANDIN_EXPORT const SherpaOnnxOnlineStream* SherpaOnnxCreateKeywordStreamWithKeywords(
    const SherpaOnnxKeywordSpotter*, const char* keywords) {
  auto* stream = new SherpaOnnxOnlineStream;
  // Null keywords become an empty string, as assigning a null pointer to std::string is undefined.
  // Such a stream never spots anything.
  stream->keywords = keywords != nullptr ? keywords : "";
  return stream;
}
STANDIN_EXPORT int32_t SherpaOnnxIsKeywordStreamReady(const SherpaOnnxKeywordSpotter*,
                                                      const SherpaOnnxOnlineStream* s) {
  return s->undecoded >= 160 ? 1 : 0;
}
STANDIN_EXPORT void SherpaOnnxDecodeKeywordStream(const SherpaOnnxKeywordSpotter*,
                                                  const SherpaOnnxOnlineStream* stream) {
  SherpaOnnxOnlineStream* s = mutable_stream(stream);
  s->undecoded = s->undecoded >= 160 ? s->undecoded - 160 : 0;
}
// The fixture's keyword once 100 ms were loud, when the stream listens for
// it; an empty keyword otherwise, as the library answers.
STANDIN_EXPORT const SherpaOnnxKeywordResult* SherpaOnnxGetKeywordResult(
    const SherpaOnnxKeywordSpotter* k, const SherpaOnnxOnlineStream* s) {
  // The stream's keywords must contain the fixture's keyword right after an "@": "k o v a
  // @conversation.kova" matches the keyword "conversation.kova". Reading the result does not clear
  // the count, so the keyword is reported again on each call until the stream is reset.
  const bool spotted = s->loud >= 1600 && !k->keyword.empty() &&
                       s->keywords.find("@" + k->keyword) != std::string::npos;
  return new SherpaOnnxKeywordResult{copy_of(spotted ? k->keyword : "")};
}
STANDIN_EXPORT void SherpaOnnxDestroyKeywordResult(const SherpaOnnxKeywordResult* r) {
  if (r == nullptr) return;
  delete[] r->keyword;
  delete r;
}
STANDIN_EXPORT void SherpaOnnxResetKeywordStream(const SherpaOnnxKeywordSpotter*,
                                                 const SherpaOnnxOnlineStream* stream) {
  SherpaOnnxOnlineStream* s = mutable_stream(stream);
  // The keywords are kept, so the same stream can spot again after another 1600 loud samples.
  s->loud = 0;
  s->undecoded = 0;
}

STANDIN_EXPORT const SherpaOnnxVoiceActivityDetector* SherpaOnnxCreateVoiceActivityDetector(
    const SherpaOnnxVadModelConfig* c, float buffer_seconds) {
  // The floats can be compared exactly because they are checked against literals, not against
  // computed values. The ten_vad settings must stay zero, so that only one detector model is
  // configured.
  const auto& silero = c->silero_vad;
  const bool settings_hold =
      silero.model != nullptr && silero.threshold == 0.5F && silero.min_silence_duration == 0.3F &&
      silero.min_speech_duration == 0.1F && silero.window_size == 512 &&
      silero.max_speech_duration == 20.0F && c->sample_rate == 16000 && c->num_threads == 2 &&
      same(c->provider, "cpu") && c->debug == 0 && c->ten_vad.model == nullptr &&
      c->ten_vad.threshold == 0 && c->ten_vad.window_size == 0 && buffer_seconds == 30.0F;
  return settings_hold ? new SherpaOnnxVoiceActivityDetector : nullptr;
}
STANDIN_EXPORT void SherpaOnnxDestroyVoiceActivityDetector(
    const SherpaOnnxVoiceActivityDetector* v) {
  delete v;
}
STANDIN_EXPORT void SherpaOnnxVoiceActivityDetectorAcceptWaveform(
    const SherpaOnnxVoiceActivityDetector* detector, const float* samples, int32_t n) {
  auto* v = const_cast<SherpaOnnxVoiceActivityDetector*>(detector);
  for (int32_t i = 0; i < n; ++i) {
    v->window.push_back(samples[i]);
    // Keeps the newest 512 samples, 32 ms at 16 kHz, across calls.
    if (v->window.size() > 512) v->window.pop_front();
  }
  double sum = 0;
  for (const float s : v->window) sum += static_cast<double>(s) * s;
  // The mean is taken over the samples present, so a loud start is detected before the window is
  // full. In a full window of silence and a constant 0.03, 228 loud samples are enough for speech
  // and 227 are not. The decision falls once per call, after all its samples: a burst that enters
  // and leaves the window within one call goes unnoticed.
  const bool now =
      !v->window.empty() && std::sqrt(sum / static_cast<double>(v->window.size())) > 0.02;
  // A segment is counted when speech turns to silence, which needs the previous decision;
  // `detected` may be overwritten only after this.
  if (v->detected && !now) ++v->segments;
  v->detected = now;
}
STANDIN_EXPORT int32_t
SherpaOnnxVoiceActivityDetectorEmpty(const SherpaOnnxVoiceActivityDetector* v) {
  return v->segments == 0 ? 1 : 0;
}
STANDIN_EXPORT void SherpaOnnxVoiceActivityDetectorPop(
    const SherpaOnnxVoiceActivityDetector* detector) {
  auto* v = const_cast<SherpaOnnxVoiceActivityDetector*>(detector);
  // Popping with nothing queued does nothing, which keeps the count from going negative and Empty
  // truthful.
  if (v->segments > 0) --v->segments;
}
STANDIN_EXPORT int32_t
SherpaOnnxVoiceActivityDetectorDetected(const SherpaOnnxVoiceActivityDetector* v) {
  return v->detected ? 1 : 0;
}
STANDIN_EXPORT void SherpaOnnxVoiceActivityDetectorReset(
    const SherpaOnnxVoiceActivityDetector* detector) {
  auto* v = const_cast<SherpaOnnxVoiceActivityDetector*>(detector);
  // Forgets the audio and any speech in progress without counting it as a segment. Segments
  // already queued stay; Clear removes those and leaves the window and the detection alone.
  v->window.clear();
  v->detected = false;
}
STANDIN_EXPORT void SherpaOnnxVoiceActivityDetectorClear(
    const SherpaOnnxVoiceActivityDetector* detector) {
  const_cast<SherpaOnnxVoiceActivityDetector*>(detector)->segments = 0;
}

// The final recogniser: "final=<text>" of the fixture for an utterance with
// 50 ms of speech, after "final_delay_ms=<n>" of decoding.
STANDIN_EXPORT const SherpaOnnxOfflineRecognizer* SherpaOnnxCreateOfflineRecognizer(
    const SherpaOnnxOfflineRecognizerConfig* c) {
  const auto& m = c->model_config;
  // These values differ from the online recogniser's: 64 features instead of 80, four active paths
  // instead of none, and a model type that must be named.
  const bool settings_hold =
      c->feat_config.sample_rate == 16000 && c->feat_config.feature_dim == 64 &&
      m.transducer.encoder != nullptr && m.transducer.decoder != nullptr &&
      m.transducer.joiner != nullptr && m.tokens != nullptr &&
      same(m.model_type, "nemo_transducer") && m.num_threads == 2 && same(m.provider, "cpu") &&
      m.debug == 0 && unset(m.paraformer.model) && unset(m.whisper.encoder) &&
      unset(m.sense_voice.model) && unset(m.cohere_transcribe.encoder) &&
      same(c->decoding_method, "greedy_search") && c->max_active_paths == 4 &&
      c->lm_config.model == nullptr && c->lm_config.scale == 1.0F && c->hotwords_file == nullptr &&
      c->rule_fsts == nullptr && c->rule_fars == nullptr && c->hr.lexicon == nullptr &&
      c->hr.rule_fsts == nullptr;
  if (!settings_hold) return nullptr;
  // An absent delay means none. A given one must begin with an integer, as std::stoi throws
  // otherwise.
  const std::string delay = fixture(m.tokens, "final_delay_ms");
  return new SherpaOnnxOfflineRecognizer{fixture(m.tokens, "final"),
                                         delay.empty() ? 0 : std::stoi(delay)};
}
STANDIN_EXPORT void SherpaOnnxDestroyOfflineRecognizer(const SherpaOnnxOfflineRecognizer* r) {
  delete r;
}
STANDIN_EXPORT const SherpaOnnxOfflineStream* SherpaOnnxCreateOfflineStream(
    const SherpaOnnxOfflineRecognizer* r) {
  return new SherpaOnnxOfflineStream{0, r};
}
STANDIN_EXPORT void SherpaOnnxDestroyOfflineStream(const SherpaOnnxOfflineStream* s) {
  delete s;
}
STANDIN_EXPORT void SherpaOnnxAcceptWaveformOffline(const SherpaOnnxOfflineStream* stream,
                                                    int32_t rate, const float* samples, int32_t n) {
  // As in the online stream, audio at another rate leaves the count untouched.
  if (rate != 16000) return;
  auto* s = const_cast<SherpaOnnxOfflineStream*>(stream);
  for (int32_t i = 0; i < n; ++i) s->loud += std::fabs(samples[i]) > 0.05F ? 1 : 0;
}
STANDIN_EXPORT void SherpaOnnxDecodeOfflineStream(const SherpaOnnxOfflineRecognizer* r,
                                                  const SherpaOnnxOfflineStream*) {
  // Blocks the calling thread for the delay and touches no stream, so a test can make the final
  // text arrive late. The text itself does not depend on this call.
  if (r->delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(r->delay_ms));
}
STANDIN_EXPORT const SherpaOnnxOfflineRecognizerResult* SherpaOnnxGetOfflineStreamResult(
    const SherpaOnnxOfflineStream* s) {
  // Unlike the online result, the text comes without added spaces. Below 800 loud samples it is an
  // empty string, never null.
  return new SherpaOnnxOfflineRecognizerResult{copy_of(s->loud >= 800 ? s->recogniser->text : "")};
}
STANDIN_EXPORT void SherpaOnnxDestroyOfflineRecognizerResult(
    const SherpaOnnxOfflineRecognizerResult* r) {
  if (r == nullptr) return;
  delete[] r->text;
  delete r;
}
