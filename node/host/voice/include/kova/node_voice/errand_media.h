// The media of a call the assistant carries on the user's behalf (an
// errand): prepared before the number is dialled (the call's recogniser,
// the resident synthesiser speaking the user's voice design from the voice
// settings of the data folder, and the opening answer), then, once the call is
// up, the errand conversation on the call's audio and a one-line report of
// it for the user.
//
//   auto media = prepare_errand_media({.mission = m, .recognizer = ..., .speech = ...,
//                                      .answers = ..., .report = ..., .stop = stop});
//   if (!media) ...                  // no models, no voice, no data folder, no opening
//                                    // answer, or stopped
//   media->run(start);               // on "kova-telephone-media", to the call's end
//   media->ended();                  // the lease given back: the report goes out
//
// The report is handed over once, whatever the conversation's outcome;
// media released unrun give their recogniser and synthesiser back and
// report nothing.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kova/node_voice/telephone_media.h"
#include "kova/voice/host/telephone.h"

namespace kova::node_voice {

// The synthesiser lent to one errand and its stop flag, which ending the
// session raises while a line is spoken.
struct ErrandVoice {
  std::shared_ptr<voice::SpeechSynthesis> synth;
  voice::StopFlag stop;
  // Gives the synthesiser the design it speaks with (its instruction text).
  std::function<void(std::string)> design = {};
};

struct ErrandMediaParts {
  std::string mission;
  // The call's recogniser; none without listening models.
  std::function<std::unique_ptr<voice::host::telephone::TelephoneRecognizer>()> recognizer;
  // The admitted voice; none without one.
  std::function<std::optional<ErrandVoice>()> speech;
  // The data folder, whose voice settings give the voice's design; none:
  // no errand.
  std::function<std::optional<std::filesystem::path>()> data_dir;
  voice::host::telephone::TelephoneAnswers answers;
  std::function<void(std::string)> report;
  std::shared_ptr<std::atomic<bool>> stop;
  voice::host::telephone::CallTiming timing = {};
  // Holds the voice's stop flag for the session's end while a line is
  // spoken; none: not held.
  std::shared_ptr<CallSpeechStop> speech_stop = {};
};

[[nodiscard]] std::optional<PreparedCallMedia> prepare_errand_media(ErrandMediaParts parts);

}  // namespace kova::node_voice
