/* The C interface of the speech recognition engine that the voice runtime
 * loads at run time: online (streaming) recognition, keyword spotting and
 * voice activity detection. Each configuration record carries every value
 * the runtime passes; a field it leaves unset is null or 0. Texts are
 * NUL-terminated UTF-8; samples are mono floats in [-1, 1). */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Embedded by value at the head of both recogniser records and the spotter's, so a field added
// here moves every later field in all three. These records carry no size or version member, so a
// layout that differs from the library's is read wrongly without an error.
typedef struct KseFeatureConfig {
  int32_t sample_rate;
  int32_t feature_dim;
} KseFeatureConfig;

// The three pointers are borrowed: the caller's strings must outlive the creation call that reads
// them. A c_str() taken from a temporary std::string dangles as soon as that statement ends.
typedef struct KseTransducerConfig {
  const char* encoder;
  const char* decoder;
  const char* joiner;
} KseTransducerConfig;

// Order and types are the binary contract. With 8-byte pointers, feat takes bytes 0 to 7,
// transducer 8 to 31, t_one_ctc_model starts at 32, tokens at 40 and num_threads at 48; four bytes
// of padding then put provider at 56. Swapping two neighbours of different width shifts what the
// library reads.
typedef struct KseOnlineRecognizerConfig {
  KseFeatureConfig feat;
  KseTransducerConfig transducer;
  // The alternative to the transducer's three files. No field says which model is meant, so the
  // choice shows only in which pointers are non-null.
  const char* t_one_ctc_model;
  const char* tokens;
  int32_t num_threads;
  const char* provider;
  int32_t debug;
  const char* decoding_method;
  int32_t max_active_paths;
  int32_t enable_endpoint;
  float rule1_min_trailing_silence;
  float rule2_min_trailing_silence;
  float rule3_min_utterance_length;
  const char* hotwords_file;
  float hotwords_score;
  float blank_penalty;
  const char* ctc_fst_graph;
  int32_t ctc_fst_max_active;
} KseOnlineRecognizerConfig;

// The spotter has no stream type of its own: kse_create_keyword_stream_with_keywords returns a
// KseOnlineStream, and takes a keyword text for that one stream besides the keywords set here.
typedef struct KseKeywordSpotterConfig {
  KseFeatureConfig feat;
  KseTransducerConfig transducer;
  const char* tokens;
  int32_t num_threads;
  const char* provider;
  int32_t debug;
  int32_t max_active_paths;
  int32_t num_trailing_blanks;
  float keywords_score;
  float keywords_threshold;
  const char* keywords_file;
  // Goes with keywords_buf_size: set both, or leave them null and 0.
  const char* keywords_buf;
  int32_t keywords_buf_size;
} KseKeywordSpotterConfig;

// The detector's feed call takes samples and a count but no rate, so sample_rate here is the only
// place the rate is given. kse_create_vad also takes a float that is not part of this record.
typedef struct KseVadConfig {
  const char* silero_model;
  float threshold;
  float min_silence_duration;
  float min_speech_duration;
  int32_t window_size;
  float max_speech_duration;
  int32_t sample_rate;
  int32_t num_threads;
  const char* provider;
  int32_t debug;
  // A second detector model with its own threshold; the threshold near the top sits with
  // silero_model.
  const char* ten_model;
  float ten_threshold;
} KseVadConfig;

// Offline work has no readiness loop: feed a stream, decode it, then read the result.
typedef struct KseOfflineRecognizerConfig {
  KseFeatureConfig feat;
  KseTransducerConfig transducer;
  const char* tokens;
  const char* model_type;
  int32_t num_threads;
  const char* provider;
  int32_t debug;
  const char* decoding_method;
  int32_t max_active_paths;
  const char* lm_model;
  float lm_scale;
  const char* hotwords_file;
  const char* rule_fsts;
  const char* rule_fars;
  const char* homophone_replacer;
} KseOfflineRecognizerConfig;

// Returned by all three result calls and released with kse_destroy_text, not free or delete. Copy
// the text out first, since the pointer is no longer valid afterwards.
typedef struct KseText {
  const char* text; /* the recognised text or the spotted keyword's name */
} KseText;

// The handle types stay incomplete, so callers hold only pointers and must end each one with its
// matching destroy call; a plain delete would be undefined behaviour.
typedef struct KseOnlineRecognizer KseOnlineRecognizer;
// Shared by recogniser and spotter: feeding and destroying are common, but the ready, decode and
// result calls differ and need the object that made the stream.
typedef struct KseOnlineStream KseOnlineStream;
typedef struct KseKeywordSpotter KseKeywordSpotter;
// kse_vad_detected reads the current flag, while kse_vad_empty and kse_vad_pop work on a queue;
// pop returns nothing, so it only discards.
typedef struct KseVad KseVad;
typedef struct KseOfflineRecognizer KseOfflineRecognizer;
// Its result is read from the stream alone, whereas an online result also needs the recogniser.
typedef struct KseOfflineStream KseOfflineStream;

/* The entry points, by the names the library exports. */
#define KSE_ENTRY_POINTS(X)                                                                        \
  X(kse_create_online_recognizer, KseOnlineRecognizer*, (const KseOnlineRecognizerConfig*))        \
  X(kse_destroy_online_recognizer, void, (KseOnlineRecognizer*))                                   \
  X(kse_create_online_stream, KseOnlineStream*, (const KseOnlineRecognizer*))                      \
  X(kse_destroy_online_stream, void, (KseOnlineStream*))                                           \
  X(kse_online_stream_accept_waveform, void, (KseOnlineStream*, int32_t, const float*, int32_t))   \
  X(kse_online_stream_input_finished, void, (KseOnlineStream*))                                    \
  X(kse_is_online_stream_ready, int32_t, (const KseOnlineRecognizer*, const KseOnlineStream*))     \
  X(kse_decode_online_stream, void, (const KseOnlineRecognizer*, KseOnlineStream*))                \
  X(kse_get_online_stream_result, const KseText*,                                                  \
    (const KseOnlineRecognizer*, const KseOnlineStream*))                                          \
  X(kse_destroy_text, void, (const KseText*))                                                      \
  X(kse_create_keyword_spotter, KseKeywordSpotter*, (const KseKeywordSpotterConfig*))              \
  X(kse_destroy_keyword_spotter, void, (KseKeywordSpotter*))                                       \
  X(kse_create_keyword_stream_with_keywords, KseOnlineStream*,                                     \
    (const KseKeywordSpotter*, const char*))                                                       \
  X(kse_is_keyword_stream_ready, int32_t, (const KseKeywordSpotter*, const KseOnlineStream*))      \
  X(kse_decode_keyword_stream, void, (const KseKeywordSpotter*, KseOnlineStream*))                 \
  X(kse_get_keyword_result, const KseText*, (const KseKeywordSpotter*, const KseOnlineStream*))    \
  X(kse_reset_keyword_stream, void, (const KseKeywordSpotter*, KseOnlineStream*))                  \
  X(kse_create_vad, KseVad*, (const KseVadConfig*, float))                                         \
  X(kse_destroy_vad, void, (KseVad*))                                                              \
  X(kse_vad_accept_waveform, void, (KseVad*, const float*, int32_t))                               \
  X(kse_vad_empty, int32_t, (const KseVad*))                                                       \
  X(kse_vad_pop, void, (KseVad*))                                                                  \
  X(kse_vad_detected, int32_t, (const KseVad*))                                                    \
  X(kse_vad_reset, void, (KseVad*))                                                                \
  X(kse_vad_clear, void, (KseVad*))                                                                \
  X(kse_create_offline_recognizer, KseOfflineRecognizer*, (const KseOfflineRecognizerConfig*))     \
  X(kse_destroy_offline_recognizer, void, (KseOfflineRecognizer*))                                 \
  X(kse_create_offline_stream, KseOfflineStream*, (const KseOfflineRecognizer*))                   \
  X(kse_destroy_offline_stream, void, (KseOfflineStream*))                                         \
  X(kse_offline_stream_accept_waveform, void, (KseOfflineStream*, int32_t, const float*, int32_t)) \
  X(kse_decode_offline_stream, void, (const KseOfflineRecognizer*, KseOfflineStream*))             \
  X(kse_get_offline_stream_result, const KseText*, (const KseOfflineStream*))

#ifdef __cplusplus
}  // extern "C"
#endif
