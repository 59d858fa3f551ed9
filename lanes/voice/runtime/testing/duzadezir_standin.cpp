// A stand-in for the local synthesis library, built for the tests under the
// library's own file name. It checks every fixed value of the records it is
// given (a wrong one answers status 99), writes one line per engine call to
// the log file named in the language model file, and acts on markers in the
// piece of text:
//   [fail3] status 3    [cancel] status -5    [silent] no chunk, status 0
//   [nan] a chunk holding a NaN    [audio] data left in OvAudio
//   [audio3] OvAudio's third field set    [thread] chunks from another thread
//   [wait] waits until should_cancel answers 1, then status -5
// The language model file holding "null-context" makes ov_init fail.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kova/voice/duzadezir_abi.h"

namespace {

struct StandinContext {
  std::string log;
};

bool fixed_values_hold(const OvSynthesisRequest* r) {
  const bool has_reference = r->reference != nullptr;
  return r->abi_version == 3 && r->text != nullptr && r->language != nullptr &&
         r->design != nullptr && r->u32_32 == 0 && r->f32_36 == 3.0F && r->f32_40 == 4.5F &&
         r->u8_44 == 1 && r->u8_45 == 1 && r->steps == 8 && r->f32_52 == 2.0F &&
         r->f32_56 == 0.1F && r->f32_60 == 5.0F && r->f32_64 == 5.0F && r->u32_68 == 0 &&
         r->u64_80 == 0 && r->u32_88 == 0 && r->u64_120 == 0 && r->u8_160 == 1 &&
         (has_reference ? r->reference_len > 0 && r->reference_text != nullptr
                        : r->reference_len == 0 && r->reference_text == nullptr) &&
         r->should_cancel != nullptr && r->cancel_user != nullptr && r->on_chunk != nullptr &&
         r->chunk_user != nullptr;
}

// Two chunks of 240 samples of a quiet tone; stops when the consumer does.
void deliver(const OvSynthesisRequest* r) {
  std::vector<float> chunk(240);
  for (int c = 0; c < 2; ++c) {
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      chunk[i] = 0.2F * std::sin(static_cast<float>(i) * 0.05F);
    }
    if (r->on_chunk(chunk.data(), static_cast<std::int32_t>(chunk.size()), r->chunk_user) == 0) {
      return;
    }
  }
}

bool marked(const OvSynthesisRequest* r, const char* marker) {
  return std::strstr(r->text, marker) != nullptr;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* ov_init(const OvInitParams* params) {
  if (params == nullptr || params->abi_version != 3 || params->flag_24 != 1 ||
      params->language_model == nullptr || params->codec == nullptr) {
    return nullptr;
  }
  std::ifstream in(params->language_model);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (content.find("null-context") != std::string::npos) return nullptr;
  auto* context = new StandinContext;
  if (const auto at = content.find("log="); at != std::string::npos) {
    const auto end = content.find('\n', at);
    context->log = content.substr(at + 4, end == std::string::npos ? end : end - at - 4);
  }
  return context;
}

__attribute__((visibility("default"))) void ov_free(void* context) {
  delete static_cast<StandinContext*>(context);
}

__attribute__((visibility("default"))) std::int32_t ov_synthesize(void* context,
                                                                  const OvSynthesisRequest* r,
                                                                  OvAudio* out) {
  if (context == nullptr || r == nullptr || out == nullptr || !fixed_values_hold(r)) return 99;
  const auto* self = static_cast<StandinContext*>(context);
  if (!self->log.empty()) {
    std::ofstream log(self->log, std::ios::app);
    log << r->text << '|' << r->language << '|' << r->design << '|' << r->seed << '|'
        << r->reference_len << '\n';
  }
  if (marked(r, "[fail3]")) return 3;
  if (marked(r, "[cancel]")) return OV_STATUS_CANCELLED;
  if (marked(r, "[silent]")) return OV_STATUS_OK;
  if (marked(r, "[audio3]")) {
    out->u32_16 = 1;
    return OV_STATUS_OK;
  }
  if (marked(r, "[audio]")) {
    out->data = std::malloc(16);
    out->u32_8 = 4;
    return OV_STATUS_OK;
  }
  if (marked(r, "[nan]")) {
    const float bad[3] = {0.1F, NAN, 0.1F};
    r->on_chunk(bad, 3, r->chunk_user);
    return OV_STATUS_OK;
  }
  if (marked(r, "[wait]")) {
    for (int i = 0; i < 5000; ++i) {
      if (r->should_cancel(r->cancel_user) != 0) return OV_STATUS_CANCELLED;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 7;
  }
  if (marked(r, "[thread]")) {
    std::thread worker([r] { deliver(r); });
    worker.join();
    return OV_STATUS_OK;
  }
  deliver(r);
  return OV_STATUS_OK;
}

__attribute__((visibility("default"))) void ov_audio_free(OvAudio* audio) {
  if (audio == nullptr) return;
  std::free(audio->data);
  *audio = OvAudio{};
}

#ifndef STANDIN_WITHOUT_LOG_SET
__attribute__((visibility("default"))) void ov_log_set(OvLog log, void* user) {
  if (log != nullptr) log("stand-in ready", user);
}
#endif

}  // extern "C"
