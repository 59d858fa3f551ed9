// A stand-in for the speech recognition engine, built for the tests. Every
// configuration value the runtime passes is checked (a wrong one: no
// object). What it hears comes from "standin.txt" in the model folder:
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

#include "kova/voice/speech_engine_abi.h"

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

struct KseOnlineRecognizer {
  std::string text;
  std::string keyword;
};
struct KseKeywordSpotter {
  std::string keyword;
};
struct KseOnlineStream {
  std::size_t undecoded = 0;
  std::size_t loud = 0;
  bool finished = false;
  std::string keywords;
};
struct KseOfflineRecognizer {
  std::string text;
  int delay_ms = 0;
};
struct KseOfflineStream {
  std::size_t loud = 0;
  const KseOfflineRecognizer* recogniser = nullptr;
};
struct KseVad {
  std::deque<float> window;
  bool detected = false;
  int segments = 0;
};

namespace {

bool same(const char* a, const char* b) {
  return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

std::string fixture(const char* model_file, const char* key) {
  if (model_file == nullptr) return {};
  std::ifstream in(std::filesystem::path(model_file).parent_path() / "standin.txt");
  const std::string prefix = std::string(key) + "=";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  }
  return {};
}

void count_loud(KseOnlineStream* s, const float* samples, int32_t n) {
  for (int32_t i = 0; i < n; ++i) s->loud += std::fabs(samples[i]) > 0.05F ? 1 : 0;
  s->undecoded += static_cast<std::size_t>(n);
}

const KseText* new_text(const std::string& text) {
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return new KseText{copy};
}

}  // namespace

STANDIN_EXPORT KseOnlineRecognizer* kse_create_online_recognizer(
    const KseOnlineRecognizerConfig* c) {
  const bool transducer = c->transducer.encoder != nullptr;
  const bool settings_hold =
      c->feat.sample_rate == 16000 && c->feat.feature_dim == 80 && c->tokens != nullptr &&
      (transducer ? c->transducer.decoder != nullptr && c->transducer.joiner != nullptr &&
                        c->t_one_ctc_model == nullptr
                  : c->t_one_ctc_model != nullptr && c->transducer.decoder == nullptr) &&
      c->num_threads == 2 && same(c->provider, "cpu") && c->debug == 0 &&
      same(c->decoding_method, "greedy_search") && c->max_active_paths == 0 &&
      c->enable_endpoint == 0 && c->rule1_min_trailing_silence == 0 &&
      c->rule2_min_trailing_silence == 0 && c->rule3_min_utterance_length == 0 &&
      c->hotwords_file == nullptr && c->hotwords_score == 0 && c->blank_penalty == 0 &&
      c->ctc_fst_graph == nullptr && c->ctc_fst_max_active == 4;
  if (!settings_hold) return nullptr;
  return new KseOnlineRecognizer{fixture(c->tokens, "text"), {}};
}
STANDIN_EXPORT void kse_destroy_online_recognizer(KseOnlineRecognizer* r) {
  delete r;
}
STANDIN_EXPORT KseOnlineStream* kse_create_online_stream(const KseOnlineRecognizer*) {
  return new KseOnlineStream;
}
STANDIN_EXPORT void kse_destroy_online_stream(KseOnlineStream* s) {
  delete s;
}
STANDIN_EXPORT void kse_online_stream_accept_waveform(KseOnlineStream* s, int32_t rate,
                                                      const float* samples, int32_t n) {
  if (rate == 16000) count_loud(s, samples, n);
}
STANDIN_EXPORT void kse_online_stream_input_finished(KseOnlineStream* s) {
  s->finished = true;
}
STANDIN_EXPORT int32_t kse_is_online_stream_ready(const KseOnlineRecognizer*,
                                                  const KseOnlineStream* s) {
  return s->undecoded >= 160 ? 1 : 0;
}
STANDIN_EXPORT void kse_decode_online_stream(const KseOnlineRecognizer*, KseOnlineStream* s) {
  s->undecoded = s->undecoded >= 160 ? s->undecoded - 160 : 0;
}
STANDIN_EXPORT const KseText* kse_get_online_stream_result(const KseOnlineRecognizer* r,
                                                           const KseOnlineStream* s) {
  if (s->loud < 800) return new_text("");
  if (s->finished) return new_text(" " + r->text + " ");
  return new_text(r->text.substr(0, r->text.find(' ')));
}
STANDIN_EXPORT void kse_destroy_text(const KseText* t) {
  if (t == nullptr) return;
  delete[] t->text;
  delete t;
}

STANDIN_EXPORT KseKeywordSpotter* kse_create_keyword_spotter(const KseKeywordSpotterConfig* c) {
  const bool settings_hold =
      c->feat.sample_rate == 16000 && c->feat.feature_dim == 80 &&
      c->transducer.encoder != nullptr && c->transducer.decoder != nullptr &&
      c->transducer.joiner != nullptr && c->tokens != nullptr && c->num_threads == 2 &&
      same(c->provider, "cpu") && c->debug == 0 && c->max_active_paths == 4 &&
      c->num_trailing_blanks == 1 && c->keywords_score == 1.0F && c->keywords_threshold == 0.25F &&
      c->keywords_file == nullptr && same(c->keywords_buf, "\n") && c->keywords_buf_size == 1;
  if (!settings_hold) return nullptr;
  return new KseKeywordSpotter{fixture(c->tokens, "keyword")};
}
STANDIN_EXPORT void kse_destroy_keyword_spotter(KseKeywordSpotter* k) {
  delete k;
}
STANDIN_EXPORT KseOnlineStream* kse_create_keyword_stream_with_keywords(const KseKeywordSpotter*,
                                                                        const char* keywords) {
  auto* stream = new KseOnlineStream;
  stream->keywords = keywords != nullptr ? keywords : "";
  return stream;
}
STANDIN_EXPORT int32_t kse_is_keyword_stream_ready(const KseKeywordSpotter*,
                                                   const KseOnlineStream* s) {
  return s->undecoded >= 160 ? 1 : 0;
}
STANDIN_EXPORT void kse_decode_keyword_stream(const KseKeywordSpotter*, KseOnlineStream* s) {
  s->undecoded = s->undecoded >= 160 ? s->undecoded - 160 : 0;
}
// The fixture's keyword once 100 ms were loud, when the stream listens for it.
STANDIN_EXPORT const KseText* kse_get_keyword_result(const KseKeywordSpotter* k,
                                                     const KseOnlineStream* s) {
  if (s->loud < 1600 || k->keyword.empty()) return nullptr;
  if (s->keywords.find("@" + k->keyword) == std::string::npos) return nullptr;
  return new_text(k->keyword);
}
STANDIN_EXPORT void kse_reset_keyword_stream(const KseKeywordSpotter*, KseOnlineStream* s) {
  s->loud = 0;
  s->undecoded = 0;
}

STANDIN_EXPORT KseVad* kse_create_vad(const KseVadConfig* c, float buffer_seconds) {
  const bool settings_hold =
      c->silero_model != nullptr && c->threshold == 0.5F && c->min_silence_duration == 0.3F &&
      c->min_speech_duration == 0.1F && c->window_size == 512 && c->max_speech_duration == 20.0F &&
      c->sample_rate == 16000 && c->num_threads == 2 && same(c->provider, "cpu") && c->debug == 0 &&
      c->ten_model == nullptr && c->ten_threshold == 0 && buffer_seconds == 30.0F;
  return settings_hold ? new KseVad : nullptr;
}
STANDIN_EXPORT void kse_destroy_vad(KseVad* v) {
  delete v;
}
STANDIN_EXPORT void kse_vad_accept_waveform(KseVad* v, const float* samples, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    v->window.push_back(samples[i]);
    if (v->window.size() > 512) v->window.pop_front();
  }
  double sum = 0;
  for (const float s : v->window) sum += static_cast<double>(s) * s;
  const bool now =
      !v->window.empty() && std::sqrt(sum / static_cast<double>(v->window.size())) > 0.02;
  if (v->detected && !now) ++v->segments;
  v->detected = now;
}
STANDIN_EXPORT int32_t kse_vad_empty(const KseVad* v) {
  return v->segments == 0 ? 1 : 0;
}
STANDIN_EXPORT void kse_vad_pop(KseVad* v) {
  if (v->segments > 0) --v->segments;
}
STANDIN_EXPORT int32_t kse_vad_detected(const KseVad* v) {
  return v->detected ? 1 : 0;
}
STANDIN_EXPORT void kse_vad_reset(KseVad* v) {
  v->window.clear();
  v->detected = false;
}
STANDIN_EXPORT void kse_vad_clear(KseVad* v) {
  v->segments = 0;
}

// The final recogniser: "final=<text>" of the fixture for an utterance with
// 50 ms of speech, after "final_delay_ms=<n>" of decoding.
STANDIN_EXPORT KseOfflineRecognizer* kse_create_offline_recognizer(
    const KseOfflineRecognizerConfig* c) {
  const bool settings_hold =
      c->feat.sample_rate == 16000 && c->feat.feature_dim == 64 &&
      c->transducer.encoder != nullptr && c->transducer.decoder != nullptr &&
      c->transducer.joiner != nullptr && c->tokens != nullptr &&
      same(c->model_type, "nemo_transducer") && c->num_threads == 2 && same(c->provider, "cpu") &&
      c->debug == 0 && same(c->decoding_method, "greedy_search") && c->max_active_paths == 4 &&
      c->lm_model == nullptr && c->lm_scale == 1.0F && c->hotwords_file == nullptr &&
      c->rule_fsts == nullptr && c->rule_fars == nullptr && c->homophone_replacer == nullptr;
  if (!settings_hold) return nullptr;
  const std::string delay = fixture(c->tokens, "final_delay_ms");
  return new KseOfflineRecognizer{fixture(c->tokens, "final"),
                                  delay.empty() ? 0 : std::stoi(delay)};
}
STANDIN_EXPORT void kse_destroy_offline_recognizer(KseOfflineRecognizer* r) {
  delete r;
}
STANDIN_EXPORT KseOfflineStream* kse_create_offline_stream(const KseOfflineRecognizer* r) {
  return new KseOfflineStream{0, r};
}
STANDIN_EXPORT void kse_destroy_offline_stream(KseOfflineStream* s) {
  delete s;
}
STANDIN_EXPORT void kse_offline_stream_accept_waveform(KseOfflineStream* s, int32_t rate,
                                                       const float* samples, int32_t n) {
  if (rate != 16000) return;
  for (int32_t i = 0; i < n; ++i) s->loud += std::fabs(samples[i]) > 0.05F ? 1 : 0;
}
STANDIN_EXPORT void kse_decode_offline_stream(const KseOfflineRecognizer* r, KseOfflineStream*) {
  if (r->delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(r->delay_ms));
}
STANDIN_EXPORT const KseText* kse_get_offline_stream_result(const KseOfflineStream* s) {
  return new_text(s->loud >= 800 ? s->recogniser->text : "");
}
