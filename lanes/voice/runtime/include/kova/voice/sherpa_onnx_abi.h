/* The part of sherpa-onnx's C interface (libsherpa-onnx-c-api.so) that the
 * voice runtime calls: streaming and offline recognition, keyword spotting
 * and the voice activity detector. The records are laid out exactly as the
 * library of version KOVA_SHERPA_ONNX_VERSION defines them (a record passed
 * by pointer must match the library's field for field, nested records
 * included); SpeechEngine refuses a library reporting any other version.
 * Of the result records, which the library allocates and frees, only the
 * leading members are declared: the runtime reads the text alone.
 * Texts are NUL-terminated UTF-8; samples are mono floats in [-1, 1]. */
#pragma once

#include <stdint.h>

// Describes sherpa-onnx's C interface as plain records and one macro list, so that the library's
// functions can be called by name through matching signatures. A caller fills a configuration
// record, creates an engine object from it, opens a stream where the engine uses one, feeds
// samples, decodes and reads a result. Handles and results belong to the library, so each goes
// back through its own destroy entry. The list passes a name, a return type and a parenthesised
// parameter list to X; the parentheses keep the commas inside one macro argument.
#define KOVA_SHERPA_ONNX_VERSION "1.13.4"

#ifdef __cplusplus
extern "C" {
#endif

// Embedded by value at the front of the online, keyword and offline configurations, so a change in
// its 8 bytes would shift the records that follow it in all three.
typedef struct SherpaOnnxFeatureConfig {
  int32_t sample_rate;
  int32_t feature_dim;
} SherpaOnnxFeatureConfig;

/* Streaming models. */
typedef struct SherpaOnnxOnlineTransducerModelConfig {
  // The paths here and in the other configurations are bare pointers that own nothing. The strings
  // behind them must stay alive at least until the create call that reads them has returned, so a
  // pointer into a temporary string would dangle.
  const char* encoder;
  const char* decoder;
  const char* joiner;
} SherpaOnnxOnlineTransducerModelConfig;

// Stays in the layout even when another model family is used: dropping it would move every later
// member of the online model record down by two pointers.
typedef struct SherpaOnnxOnlineParaformerModelConfig {
  const char* encoder;
  const char* decoder;
} SherpaOnnxOnlineParaformerModelConfig;

// One record serves three families because each needs a single path; the member name in the
// enclosing record, not the type, tells which family a path belongs to.
typedef struct SherpaOnnxOnlineModelFileConfig {
  const char* model;
} SherpaOnnxOnlineModelFileConfig; /* zipformer2 CTC, NeMo CTC, T-one CTC */

// Shared by streaming recognition and keyword spotting, so an edit here moves members in both.
// With 8-byte pointers the three model records take 24 + 16 + 8 bytes, which puts tokens at offset
// 48 and the whole record at 136 bytes.
typedef struct SherpaOnnxOnlineModelConfig {
  SherpaOnnxOnlineTransducerModelConfig transducer;
  SherpaOnnxOnlineParaformerModelConfig paraformer;
  SherpaOnnxOnlineModelFileConfig zipformer2_ctc;
  const char* tokens;
  int32_t num_threads;
  const char* provider;
  int32_t debug;
  const char* model_type;
  const char* modeling_unit;
  const char* bpe_vocab;
  const char* tokens_buf;
  // The length travels with tokens_buf as a signed 32-bit count, so a size_t length has to be
  // checked against that range before it is narrowed.
  int32_t tokens_buf_size;
  // These two families come after the token buffer rather than beside zipformer2_ctc. Grouping the
  // model records together would read better but would change the offsets of everything in
  // between.
  SherpaOnnxOnlineModelFileConfig nemo_ctc;
  SherpaOnnxOnlineModelFileConfig t_one_ctc;
} SherpaOnnxOnlineModelConfig;

// Nested by value in the recogniser configuration; the pointer and the integer take 16 bytes with
// 8-byte pointers, the last 4 of them padding.
typedef struct SherpaOnnxOnlineCtcFstDecoderConfig {
  const char* graph;
  int32_t max_active;
} SherpaOnnxOnlineCtcFstDecoderConfig;

// Used by both the online and the offline recogniser configurations, as the last member of each.
typedef struct SherpaOnnxHomophoneReplacerConfig {
  const char* dict_dir;
  const char* lexicon;
  const char* rule_fsts;
} SherpaOnnxHomophoneReplacerConfig;

// Begin with a zeroed record and then set the members that are needed: the library receives the
// whole record, and an unset pointer left indeterminate would be read as a path.
typedef struct SherpaOnnxOnlineRecognizerConfig {
  SherpaOnnxFeatureConfig feat_config;
  SherpaOnnxOnlineModelConfig model_config;
  const char* decoding_method;
  int32_t max_active_paths;
  // An int32_t used as a flag, as debug is. Declaring it bool would shrink it to one byte and
  // leave the other three unset.
  int32_t enable_endpoint;
  // The three rule members are consecutive 4-byte floats measured in seconds. Swapping two of them
  // keeps the layout intact and compiles, so only the order written here tells them apart.
  float rule1_min_trailing_silence;
  float rule2_min_trailing_silence;
  float rule3_min_utterance_length;
  const char* hotwords_file;
  float hotwords_score;
  // Begins at offset 192 with 8-byte pointers: hotwords_score ends at 188, and the nested record
  // needs the 8-byte alignment of its pointer.
  SherpaOnnxOnlineCtcFstDecoderConfig ctc_fst_decoder_config;
  const char* rule_fsts;
  const char* rule_fars;
  float blank_penalty;
  const char* hotwords_buf;
  int32_t hotwords_buf_size;
  SherpaOnnxHomophoneReplacerConfig hr;
} SherpaOnnxOnlineRecognizerConfig;

// Only ever reached through a pointer the library returned. Since the declaration is shorter than
// the real record, copying it, taking its sizeof or making an array of it would give wrong
// results. Copy the text out before the result is destroyed.
typedef struct SherpaOnnxOnlineRecognizerResult {
  const char* text;
} SherpaOnnxOnlineRecognizerResult; /* leading member only */

/* Keyword spotting: an online model and its keyword settings. */
typedef struct SherpaOnnxKeywordSpotterConfig {
  SherpaOnnxFeatureConfig feat_config;
  SherpaOnnxOnlineModelConfig model_config;
  int32_t max_active_paths;
  int32_t num_trailing_blanks;
  float keywords_score;
  // Applies to the spotter as a whole; a keyword line can carry its own threshold after a "#",
  // which is the form interrupt_only_keywords writes as "#0.25".
  float keywords_threshold;
  const char* keywords_file;
  // Keyword text held in memory, with its byte count in the next member, as an alternative to the
  // file path above. Text can also be given per stream, through the entry that creates a keyword
  // stream with keywords.
  const char* keywords_buf;
  int32_t keywords_buf_size;
} SherpaOnnxKeywordSpotterConfig;

// A keyword result has its own destroy entry, separate from the online recogniser's, although both
// records look alike here.
typedef struct SherpaOnnxKeywordResult {
  const char* keyword;
} SherpaOnnxKeywordResult; /* leading member only */

/* The voice activity detector. */
typedef struct SherpaOnnxVadWindowConfig {
  const char* model;
  float threshold;
  float min_silence_duration;
  float min_speech_duration;
  // Counted in samples, unlike the durations around it, which are in seconds: at 16,000 samples a
  // second, a window of 512 lasts 32 ms.
  int32_t window_size;
  float max_speech_duration;
} SherpaOnnxVadWindowConfig; /* Silero's and TEN's */

typedef struct SherpaOnnxVadModelConfig {
  SherpaOnnxVadWindowConfig silero_vad;
  // The detector's accept entry takes samples and a count but no rate, so the rate is fixed here.
  // The stream accept entries differ: they take a rate with every call.
  int32_t sample_rate;
  int32_t num_threads;
  const char* provider;
  int32_t debug;
  // Placed last, after debug, and not next to silero_vad. With 8-byte pointers debug is at offset
  // 48 and this record at 56.
  SherpaOnnxVadWindowConfig ten_vad;
} SherpaOnnxVadModelConfig;

/* Offline models: every family's record, for the layout. */
typedef struct SherpaOnnxOfflineTransducerModelConfig {
  const char* encoder;
  const char* decoder;
  const char* joiner;
} SherpaOnnxOfflineTransducerModelConfig;

typedef struct SherpaOnnxOfflineModelFileConfig {
  const char* model;
} SherpaOnnxOfflineModelFileConfig; /* the families named by one model file */

typedef struct SherpaOnnxOfflineWhisperModelConfig {
  const char* encoder;
  const char* decoder;
  const char* language;
  const char* task;
  // Three 4-byte members after four pointers end at byte 44, and the record is padded to 48 with
  // 8-byte pointers.
  int32_t tail_paddings;
  int32_t enable_token_timestamps;
  int32_t enable_segment_timestamps;
} SherpaOnnxOfflineWhisperModelConfig;

typedef struct SherpaOnnxOfflineSenseVoiceModelConfig {
  const char* model;
  const char* language;
  int32_t use_itn;
} SherpaOnnxOfflineSenseVoiceModelConfig;

typedef struct SherpaOnnxOfflineMoonshineModelConfig {
  const char* preprocessor;
  const char* encoder;
  const char* uncached_decoder;
  const char* cached_decoder;
  const char* merged_decoder;
} SherpaOnnxOfflineMoonshineModelConfig;

typedef struct SherpaOnnxOfflineEncoderDecoderConfig {
  const char* encoder;
  const char* decoder;
} SherpaOnnxOfflineEncoderDecoderConfig; /* FireRedAsr */

typedef struct SherpaOnnxOfflineCanaryModelConfig {
  const char* encoder;
  const char* decoder;
  const char* src_lang;
  const char* tgt_lang;
  int32_t use_pnc;
} SherpaOnnxOfflineCanaryModelConfig;

// Mixes pointers with runs of numbers. The four numbers from max_new_tokens to seed fill exactly
// 16 bytes, so language follows without padding, while the single itn leaves a 4-byte gap before
// hotwords.
typedef struct SherpaOnnxOfflineFunASRNanoModelConfig {
  const char* encoder_adaptor;
  const char* llm;
  const char* embedding;
  const char* tokenizer;
  const char* system_prompt;
  const char* user_prompt;
  int32_t max_new_tokens;
  float temperature;
  float top_p;
  int32_t seed;
  const char* language;
  int32_t itn;
  const char* hotwords;
} SherpaOnnxOfflineFunASRNanoModelConfig;

typedef struct SherpaOnnxOfflineQwen3ASRModelConfig {
  const char* conv_frontend;
  const char* encoder;
  const char* decoder;
  const char* tokenizer;
  int32_t max_total_len;
  int32_t max_new_tokens;
  float temperature;
  float top_p;
  // The fifth 4-byte member in a row, so unlike the record above, a 4-byte gap separates seed from
  // the pointer after it.
  int32_t seed;
  const char* hotwords;
} SherpaOnnxOfflineQwen3ASRModelConfig;

typedef struct SherpaOnnxOfflineCohereTranscribeModelConfig {
  const char* encoder;
  const char* decoder;
  const char* language;
  int32_t use_punct;
  int32_t use_itn;
} SherpaOnnxOfflineCohereTranscribeModelConfig;

// Not a copy of the online model record: here debug comes before provider, so num_threads and
// debug share 8 bytes without padding. With 8-byte pointers the record is 504 bytes, and lm_config
// in the recogniser configuration starts at 8 + 504 = 512.
typedef struct SherpaOnnxOfflineModelConfig {
  SherpaOnnxOfflineTransducerModelConfig transducer;
  SherpaOnnxOfflineModelFileConfig paraformer;
  SherpaOnnxOfflineModelFileConfig nemo_ctc;
  SherpaOnnxOfflineWhisperModelConfig whisper;
  SherpaOnnxOfflineModelFileConfig tdnn;
  const char* tokens;
  int32_t num_threads;
  int32_t debug;
  const char* provider;
  const char* model_type;
  const char* modeling_unit;
  const char* bpe_vocab;
  const char* telespeech_ctc;
  SherpaOnnxOfflineSenseVoiceModelConfig sense_voice;
  SherpaOnnxOfflineMoonshineModelConfig moonshine;
  SherpaOnnxOfflineEncoderDecoderConfig fire_red_asr;
  SherpaOnnxOfflineModelFileConfig dolphin;
  SherpaOnnxOfflineModelFileConfig zipformer_ctc;
  SherpaOnnxOfflineCanaryModelConfig canary;
  SherpaOnnxOfflineModelFileConfig wenet_ctc;
  SherpaOnnxOfflineModelFileConfig omnilingual;
  SherpaOnnxOfflineModelFileConfig medasr;
  SherpaOnnxOfflineFunASRNanoModelConfig funasr_nano;
  // Separate from fire_red_asr: that one takes an encoder and a decoder path, this one a single
  // model file.
  SherpaOnnxOfflineModelFileConfig fire_red_asr_ctc;
  SherpaOnnxOfflineQwen3ASRModelConfig qwen3_asr;
  SherpaOnnxOfflineCohereTranscribeModelConfig cohere_transcribe;
} SherpaOnnxOfflineModelConfig;

typedef struct SherpaOnnxOfflineLMConfig {
  const char* model;
  float scale;
} SherpaOnnxOfflineLMConfig;

// Resembles the online configuration but has no endpoint rules, graph decoder or hotword buffer,
// and adds lm_config. Fill it by member name, since a positional initialiser carried over from the
// online record would land in the wrong members.
typedef struct SherpaOnnxOfflineRecognizerConfig {
  SherpaOnnxFeatureConfig feat_config;
  SherpaOnnxOfflineModelConfig model_config;
  SherpaOnnxOfflineLMConfig lm_config;
  const char* decoding_method;
  int32_t max_active_paths;
  const char* hotwords_file;
  float hotwords_score;
  const char* rule_fsts;
  const char* rule_fars;
  float blank_penalty;
  SherpaOnnxHomophoneReplacerConfig hr;
} SherpaOnnxOfflineRecognizerConfig;

typedef struct SherpaOnnxOfflineRecognizerResult {
  const char* text;
} SherpaOnnxOfflineRecognizerResult; /* leading member only */

// The handle types stay incomplete, so callers can only hold pointers to them. Giving each its own
// type lets the compiler reject, for instance, an offline stream passed to an online entry.
typedef struct SherpaOnnxOnlineRecognizer SherpaOnnxOnlineRecognizer;
// Serves keyword spotting as well: keyword streams have this type, take samples through the online
// accept entry and are released by the online destroy entry, but are tested and decoded with the
// keyword entries.
typedef struct SherpaOnnxOnlineStream SherpaOnnxOnlineStream;
typedef struct SherpaOnnxKeywordSpotter SherpaOnnxKeywordSpotter;
typedef struct SherpaOnnxVoiceActivityDetector SherpaOnnxVoiceActivityDetector;
typedef struct SherpaOnnxOfflineRecognizer SherpaOnnxOfflineRecognizer;
// Its result is fetched from the stream alone, without the recogniser, and the list has no
// readiness test for it: the samples are accepted, then one decode call processes them.
typedef struct SherpaOnnxOfflineStream SherpaOnnxOfflineStream;

/* The entry points, by the names the library exports. */
#define SHERPA_ONNX_ENTRY_POINTS(X)                                                             \
  X(SherpaOnnxGetVersionStr, const char*, (void))                                               \
  X(SherpaOnnxCreateOnlineRecognizer, const SherpaOnnxOnlineRecognizer*,                        \
    (const SherpaOnnxOnlineRecognizerConfig*))                                                  \
  X(SherpaOnnxDestroyOnlineRecognizer, void, (const SherpaOnnxOnlineRecognizer*))               \
  X(SherpaOnnxCreateOnlineStream, const SherpaOnnxOnlineStream*,                                \
    (const SherpaOnnxOnlineRecognizer*))                                                        \
  X(SherpaOnnxDestroyOnlineStream, void, (const SherpaOnnxOnlineStream*))                       \
  X(SherpaOnnxOnlineStreamAcceptWaveform, void,                                                 \
    (const SherpaOnnxOnlineStream*, int32_t, const float*, int32_t))                            \
  X(SherpaOnnxOnlineStreamInputFinished, void, (const SherpaOnnxOnlineStream*))                 \
  X(SherpaOnnxIsOnlineStreamReady, int32_t,                                                     \
    (const SherpaOnnxOnlineRecognizer*, const SherpaOnnxOnlineStream*))                         \
  X(SherpaOnnxDecodeOnlineStream, void,                                                         \
    (const SherpaOnnxOnlineRecognizer*, const SherpaOnnxOnlineStream*))                         \
  X(SherpaOnnxGetOnlineStreamResult, const SherpaOnnxOnlineRecognizerResult*,                   \
    (const SherpaOnnxOnlineRecognizer*, const SherpaOnnxOnlineStream*))                         \
  X(SherpaOnnxDestroyOnlineRecognizerResult, void, (const SherpaOnnxOnlineRecognizerResult*))   \
  X(SherpaOnnxCreateKeywordSpotter, const SherpaOnnxKeywordSpotter*,                            \
    (const SherpaOnnxKeywordSpotterConfig*))                                                    \
  X(SherpaOnnxDestroyKeywordSpotter, void, (const SherpaOnnxKeywordSpotter*))                   \
  X(SherpaOnnxCreateKeywordStreamWithKeywords, const SherpaOnnxOnlineStream*,                   \
    (const SherpaOnnxKeywordSpotter*, const char*))                                             \
  X(SherpaOnnxIsKeywordStreamReady, int32_t,                                                    \
    (const SherpaOnnxKeywordSpotter*, const SherpaOnnxOnlineStream*))                           \
  X(SherpaOnnxDecodeKeywordStream, void,                                                        \
    (const SherpaOnnxKeywordSpotter*, const SherpaOnnxOnlineStream*))                           \
  X(SherpaOnnxGetKeywordResult, const SherpaOnnxKeywordResult*,                                 \
    (const SherpaOnnxKeywordSpotter*, const SherpaOnnxOnlineStream*))                           \
  X(SherpaOnnxDestroyKeywordResult, void, (const SherpaOnnxKeywordResult*))                     \
  X(SherpaOnnxResetKeywordStream, void,                                                         \
    (const SherpaOnnxKeywordSpotter*, const SherpaOnnxOnlineStream*))                           \
  X(SherpaOnnxCreateVoiceActivityDetector, const SherpaOnnxVoiceActivityDetector*,              \
    (const SherpaOnnxVadModelConfig*, float))                                                   \
  X(SherpaOnnxDestroyVoiceActivityDetector, void, (const SherpaOnnxVoiceActivityDetector*))     \
  X(SherpaOnnxVoiceActivityDetectorAcceptWaveform, void,                                        \
    (const SherpaOnnxVoiceActivityDetector*, const float*, int32_t))                            \
  X(SherpaOnnxVoiceActivityDetectorEmpty, int32_t, (const SherpaOnnxVoiceActivityDetector*))    \
  X(SherpaOnnxVoiceActivityDetectorDetected, int32_t, (const SherpaOnnxVoiceActivityDetector*)) \
  X(SherpaOnnxVoiceActivityDetectorPop, void, (const SherpaOnnxVoiceActivityDetector*))         \
  X(SherpaOnnxVoiceActivityDetectorClear, void, (const SherpaOnnxVoiceActivityDetector*))       \
  X(SherpaOnnxVoiceActivityDetectorReset, void, (const SherpaOnnxVoiceActivityDetector*))       \
  X(SherpaOnnxCreateOfflineRecognizer, const SherpaOnnxOfflineRecognizer*,                      \
    (const SherpaOnnxOfflineRecognizerConfig*))                                                 \
  X(SherpaOnnxDestroyOfflineRecognizer, void, (const SherpaOnnxOfflineRecognizer*))             \
  X(SherpaOnnxCreateOfflineStream, const SherpaOnnxOfflineStream*,                              \
    (const SherpaOnnxOfflineRecognizer*))                                                       \
  X(SherpaOnnxDestroyOfflineStream, void, (const SherpaOnnxOfflineStream*))                     \
  X(SherpaOnnxAcceptWaveformOffline, void,                                                      \
    (const SherpaOnnxOfflineStream*, int32_t, const float*, int32_t))                           \
  X(SherpaOnnxDecodeOfflineStream, void,                                                        \
    (const SherpaOnnxOfflineRecognizer*, const SherpaOnnxOfflineStream*))                       \
  X(SherpaOnnxGetOfflineStreamResult, const SherpaOnnxOfflineRecognizerResult*,                 \
    (const SherpaOnnxOfflineStream*))                                                           \
  X(SherpaOnnxDestroyOfflineRecognizerResult, void, (const SherpaOnnxOfflineRecognizerResult*))

#ifdef __cplusplus
}  // extern "C"
#endif
