// The synthesis library's interface over espeak-ng: a real local voice
// (Russian) for tests and for a machine without the maker's engine. The
// engine speaks at 22,050 Hz; each of its buffers is converted to 24 kHz
// and handed on as one chunk. The language model file may name the espeak
// voice ("voice=ru", the default); the codec file is not read.
#include <espeak-ng/speak_lib.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "kova/voice/duzadezir_abi.h"
#include "kova/voice/linear_resampler.h"

namespace {

struct EspeakContext {
  int rate = 0;
};

// One engine call: the request and the conversion of its audio.
struct EspeakCall {
  const OvSynthesisRequest* request;
  std::optional<kova::voice::LinearResampler> resampler;
  std::vector<std::int16_t> converted;
  std::vector<float> chunk;
  bool cancelled = false;
  bool refused = false;
};

std::mutex engine_mutex;  // espeak-ng keeps one engine per process

int on_espeak_audio(short* wav, int count, espeak_EVENT* events) {
  auto* call = static_cast<EspeakCall*>(events != nullptr ? events->user_data : nullptr);
  if (call == nullptr) return 1;
  const OvSynthesisRequest* r = call->request;
  if (r->should_cancel(r->cancel_user) != 0) {
    call->cancelled = true;
    return 1;
  }
  if (wav == nullptr || count <= 0) return 0;
  call->converted.clear();
  call->resampler->resample(std::span<const std::int16_t>(wav, static_cast<std::size_t>(count)),
                            call->converted);
  if (call->converted.empty()) return 0;
  call->chunk.resize(call->converted.size());
  for (std::size_t i = 0; i < call->converted.size(); ++i) {
    call->chunk[i] = static_cast<float>(call->converted[i]) / 32768.0F;
  }
  if (r->on_chunk(call->chunk.data(), static_cast<std::int32_t>(call->chunk.size()),
                  r->chunk_user) == 0) {
    call->refused = true;
    return 1;
  }
  return 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void ov_log_set(OvLog /*log*/, void* /*user*/) {}

__attribute__((visibility("default"))) void* ov_init(const OvInitParams* params) {
  if (params == nullptr || params->abi_version != OV_ABI_VERSION) return nullptr;
  std::string voice = "ru";
  if (params->language_model != nullptr) {
    std::ifstream in(params->language_model);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("voice=", 0) == 0) voice = line.substr(6);
    }
  }
  const std::lock_guard lock(engine_mutex);
  // espeak-ng keeps one engine for the process: it is started once and
  // never terminated (its termination can wait forever on its own thread).
  static const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 100, nullptr, 0);
  if (rate <= 0) return nullptr;
  if (espeak_SetVoiceByName(voice.c_str()) != EE_OK) return nullptr;
  espeak_SetSynthCallback(&on_espeak_audio);
  return new EspeakContext{rate};
}

__attribute__((visibility("default"))) void ov_free(void* context) {
  delete static_cast<EspeakContext*>(context);
}

__attribute__((visibility("default"))) std::int32_t ov_synthesize(void* context,
                                                                  const OvSynthesisRequest* r,
                                                                  OvAudio* /*out*/) {
  if (context == nullptr || r == nullptr || r->text == nullptr) return 1;
  const auto* self = static_cast<EspeakContext*>(context);
  EspeakCall call{r, std::nullopt, {}, {}};
  auto resampler =
      kova::voice::LinearResampler::try_new(static_cast<std::uint32_t>(self->rate), 24'000);
  if (!resampler) return 2;
  call.resampler = std::move(*resampler);
  const std::lock_guard lock(engine_mutex);
  const espeak_ERROR spoken = espeak_Synth(r->text, std::strlen(r->text) + 1, 0, POS_CHARACTER, 0,
                                           espeakCHARS_UTF8, nullptr, &call);
  if (call.cancelled) return OV_STATUS_CANCELLED;
  if (call.refused) return OV_STATUS_OK;
  return spoken == EE_OK ? OV_STATUS_OK : 3;
}

__attribute__((visibility("default"))) void ov_audio_free(OvAudio* audio) {
  if (audio != nullptr) *audio = OvAudio{};
}

}  // extern "C"
