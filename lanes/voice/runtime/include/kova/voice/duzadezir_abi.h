/* The C interface of the local synthesis library, ABI version 3: the
 * records and entry points the synthesiser binds with dlopen/dlsym. C
 * layout, natural alignment, 64-bit pointers, NUL-terminated UTF-8 texts.
 * The meaning of the fixed numbers is the library's; the synthesiser sends
 * them as given here. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OV_ABI_VERSION 3u
#define OV_STATUS_OK 0
#define OV_STATUS_CANCELLED (-5)

/* Non-zero to stop; `user` is the address of the caller's stop flag. */
typedef int32_t (*OvShouldCancel)(void* user);
/* One chunk of mono float samples at 24 kHz; 1 to go on, 0 to stop. */
typedef int32_t (*OvOnChunk)(const float* samples, int32_t count, void* user);
typedef void (*OvLog)(const char* line, void* user);

typedef struct OvInitParams {
  uint32_t abi_version;       /* 0: 3 */
  const char* language_model; /* 8 */
  const char* codec;          /* 16 */
  uint16_t flag_24;           /* 24: 1 */
} OvInitParams;

typedef struct OvSynthesisRequest {
  uint32_t abi_version;         /* 0: 3 */
  const char* text;             /* 8: one piece of at most 72 characters */
  const char* language;         /* 16: the profile's language hint */
  const char* design;           /* 24: the canonical voice design text */
  uint32_t u32_32;              /* 32: 0 */
  float f32_36;                 /* 36: 3.0 */
  float f32_40;                 /* 40: 4.5 */
  uint8_t u8_44;                /* 44: 1 */
  uint8_t u8_45;                /* 45: 1 */
  uint32_t steps;               /* 48: 8 */
  float f32_52;                 /* 52: 2.0 */
  float f32_56;                 /* 56: 0.1 */
  float f32_60;                 /* 60: 5.0 */
  float f32_64;                 /* 64: 5.0 */
  uint32_t u32_68;              /* 68: 0 */
  uint64_t seed;                /* 72 */
  uint64_t u64_80;              /* 80: 0 */
  uint32_t u32_88;              /* 88: 0 */
  const float* reference;       /* 96: null without reference samples */
  uint32_t reference_len;       /* 104 */
  const char* reference_text;   /* 112: null without reference samples */
  uint64_t u64_120;             /* 120: 0 */
  OvShouldCancel should_cancel; /* 128 */
  void* cancel_user;            /* 136 */
  OvOnChunk on_chunk;           /* 144 */
  void* chunk_user;             /* 152 */
  uint8_t u8_160;               /* 160: 1 */
} OvSynthesisRequest;

/* Left all zero by a library that streams through on_chunk. */
typedef struct OvAudio {
  void* data;
  uint32_t u32_8;
  uint32_t u32_12;
  uint32_t u32_16;
} OvAudio;

typedef void* (*OvInitFn)(const OvInitParams* params);
typedef void (*OvFreeFn)(void* context);
typedef int32_t (*OvSynthesizeFn)(void* context, const OvSynthesisRequest* request, OvAudio* out);
typedef void (*OvAudioFreeFn)(OvAudio* audio);
typedef void (*OvLogSetFn)(OvLog log, void* user);

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(void*) == 8);
static_assert(offsetof(OvInitParams, language_model) == 8);
static_assert(offsetof(OvInitParams, codec) == 16);
static_assert(offsetof(OvInitParams, flag_24) == 24);
static_assert(offsetof(OvSynthesisRequest, text) == 8);
static_assert(offsetof(OvSynthesisRequest, design) == 24);
static_assert(offsetof(OvSynthesisRequest, u32_32) == 32);
static_assert(offsetof(OvSynthesisRequest, u8_44) == 44);
static_assert(offsetof(OvSynthesisRequest, u8_45) == 45);
static_assert(offsetof(OvSynthesisRequest, steps) == 48);
static_assert(offsetof(OvSynthesisRequest, u32_68) == 68);
static_assert(offsetof(OvSynthesisRequest, seed) == 72);
static_assert(offsetof(OvSynthesisRequest, u32_88) == 88);
static_assert(offsetof(OvSynthesisRequest, reference) == 96);
static_assert(offsetof(OvSynthesisRequest, reference_len) == 104);
static_assert(offsetof(OvSynthesisRequest, reference_text) == 112);
static_assert(offsetof(OvSynthesisRequest, u64_120) == 120);
static_assert(offsetof(OvSynthesisRequest, should_cancel) == 128);
static_assert(offsetof(OvSynthesisRequest, cancel_user) == 136);
static_assert(offsetof(OvSynthesisRequest, on_chunk) == 144);
static_assert(offsetof(OvSynthesisRequest, chunk_user) == 152);
static_assert(offsetof(OvSynthesisRequest, u8_160) == 160);
static_assert(sizeof(OvSynthesisRequest) == 168);
static_assert(sizeof(OvAudio) == 24);
#endif
