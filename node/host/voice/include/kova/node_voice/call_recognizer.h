// The recogniser of an errand call: the resident listening contour's
// detector and recogniser, borrowed from its slot for the call and given
// back when the recogniser is released.
//
//   auto recognizer = acquire_call_recognizer(LISTEN_RUNTIME(), *config);
//   if (!recognizer) ...             // the contour is in use or cannot be made
//   auto text = recognizer->transcribe(utterance);
#pragma once

#include <chrono>
#include <memory>

#include "kova/node_voice/listen_contour.h"
#include "kova/voice/host/telephone.h"

namespace kova::node_voice {

inline constexpr std::chrono::milliseconds kCallRecognizerWait{200};

// The contour claimed with `config`, waiting at most `wait`, its detector
// reset once; none when it is held elsewhere or cannot be made.
[[nodiscard]] std::unique_ptr<voice::host::telephone::TelephoneRecognizer> acquire_call_recognizer(
    ListenSlot& slot, const ListenConfig& config,
    std::chrono::milliseconds wait = kCallRecognizerWait);

}  // namespace kova::node_voice
