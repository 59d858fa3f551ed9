/*
 * Lends the slot's resident listening models to one telephone call as its recognizer. The contour
 * is claimed, wrapped in a listener that serves speech detection and transcription from it, and
 * handed back to the slot by the recognizer's return callback. That callback keeps a reference to
 * the slot, so the slot must outlive the recognizer.
 */
#include "kova/node_voice/call_recognizer.h"

#include <utility>

namespace kova::node_voice {
namespace {

namespace call_rec_tel = voice::host::telephone;

class ContourCallListener final : public call_rec_tel::CallListener {
 public:
  explicit ContourCallListener(std::unique_ptr<ResidentContour> contour)
      : contour_(std::move(contour)) {}

  media::near_end::SpeechDecision observe(std::span<const std::int16_t> chunk) override {
    return contour_->vad->port().observe(chunk);
  }
  void reset_detector() override { contour_->vad->reset(); }
  std::optional<std::string> transcribe(std::span<const std::int16_t> utterance) override {
    return contour_->asr->transcribe_call(utterance);
  }
  std::unique_ptr<ResidentContour> take() { return std::move(contour_); }

 private:
  std::unique_ptr<ResidentContour> contour_;
};

}  // namespace

std::unique_ptr<voice::host::telephone::TelephoneRecognizer> acquire_call_recognizer(
    ListenSlot& slot, const ListenConfig& config, std::chrono::milliseconds wait) {
  auto claimed = slot.claim_resident(config, wait);
  if (!claimed) return nullptr;
  if (!(*claimed)->vad || !(*claimed)->asr) {
    // A claimed contour without both parts must still go back, or the slot would stay claimed and
    // refuse later users.
    slot.release_resident(*std::move(claimed));
    return nullptr;
  }
  auto listener = std::make_unique<ContourCallListener>(*std::move(claimed));
  // A contour may have served someone else before, so the detector starts the call without that
  // state.
  listener->reset_detector();
  return std::make_unique<call_rec_tel::TelephoneRecognizer>(
      std::move(listener), [&slot](std::unique_ptr<call_rec_tel::CallListener> back) {
        auto* contour_listener = dynamic_cast<ContourCallListener*>(back.get());
        if (contour_listener) slot.release_resident(contour_listener->take());
      });
}

}  // namespace kova::node_voice
