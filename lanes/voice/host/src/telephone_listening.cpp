/*
 * Turns incoming call audio into one utterance at a time and then into text. pump_call_audio takes
 * waiting frames, resamples them and passes them to take_frame, which asks the recogniser's
 * detector where speech starts and ends and fills the buffers in CallListening. Once complete is
 * set, the caller transcribes the utterance, then clears the state and resets the detector before
 * listening again. The recogniser holds a borrowed listener and returns it on release.
 */
#include <algorithm>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/voice/host/telephone.h"

namespace kova::voice::host::telephone {

namespace near_end = media::near_end;

TelephoneRecognizer::TelephoneRecognizer(std::unique_ptr<CallListener> listener,
                                         GiveBack give_back)
    : listener_(std::move(listener)), give_back_(std::move(give_back)) {}

TelephoneRecognizer::~TelephoneRecognizer() { release(); }

near_end::SpeechDecision TelephoneRecognizer::observe(std::span<const std::int16_t> chunk) {
  // After release there is no listener, and a default decision stands in for it.
  if (!listener_) return {};
  return listener_->observe(chunk);
}

void TelephoneRecognizer::reset_detector() {
  if (listener_) listener_->reset_detector();
}

std::optional<std::string> TelephoneRecognizer::transcribe(
    std::span<const std::int16_t> utterance) {
  // An empty or overlong utterance is refused before the listener is asked.
  if (!listener_ || utterance.empty() || utterance.size() > kUtteranceSamples) return std::nullopt;
  std::optional<std::string> text = listener_->transcribe(utterance);
  // Nothing heard, or more than a call's utterance can hold, is no answer.
  if (!text || base::unicode::trim(*text).empty() ||
      base::utf8::count_up_to(*text, kHeardMaxChars) > kHeardMaxChars) {
    return std::nullopt;
  }
  return text;
}

void TelephoneRecognizer::release() {
  // Moving the listener out first makes a second release, such as the destructor's, do nothing.
  // Without a give_back function the listener is destroyed here.
  std::unique_ptr<CallListener> listener = std::move(listener_);
  if (!listener) return;
  GiveBack give_back = std::exchange(give_back_, {});
  if (give_back) give_back(std::move(listener));
}

std::expected<CallListening, ResamplerError> CallListening::start(
    std::chrono::steady_clock::time_point now) {
  auto resampler = LinearResampler::try_new(kCallRate, kListenRate);
  if (!resampler) return std::unexpected(resampler.error());
  // last_frame begins at now, so a call that never delivers audio also runs into the silence
  // limit.
  return CallListening{.resampler = std::move(*resampler),
                       .pre_roll = {},
                       .utterance = {},
                       .speech_started = false,
                       .complete = false,
                       .last_frame = now};
}

// The resampler and last_frame are kept, since the call's audio runs on between utterances.
void CallListening::clear() {
  pre_roll.clear();
  utterance.clear();
  speech_started = false;
  complete = false;
}

namespace {

// Feeds one resampled frame to the detector and the buffers.
void take_frame(CallListening& state, TelephoneRecognizer& recognizer,
                std::span<const std::int16_t> samples) {
  for (std::size_t at = 0; at < samples.size(); at += kDetectorChunk) {
    const auto chunk = samples.subspan(at, std::min(kDetectorChunk, samples.size() - at));
    const near_end::SpeechDecision decision = recognizer.observe(chunk);
    if (state.complete) continue;  // the detector still hears the rest of the frame
    if (decision.active) state.speech_started = true;
    if (!state.speech_started) {
      // Before speech only the latest kPreRollSamples are kept.
      state.pre_roll.insert(state.pre_roll.end(), chunk.begin(), chunk.end());
      while (state.pre_roll.size() > kPreRollSamples) state.pre_roll.pop_front();
      continue;
    }
    // The first active chunk puts the pre-roll ahead of itself, so the onset that came before
    // detection is not cut off.
    if (state.utterance.empty()) {
      state.utterance.assign(state.pre_roll.begin(), state.pre_roll.end());
      state.pre_roll.clear();
    }
    // The inner min keeps the unsigned subtraction from wrapping. With a limit of 100, 90 held and
    // a chunk of 16, room is 10: ten samples are added and the utterance is complete.
    const std::size_t room = kUtteranceSamples - std::min(kUtteranceSamples, state.utterance.size());
    state.utterance.insert(state.utterance.end(), chunk.begin(),
                           chunk.begin() + static_cast<std::ptrdiff_t>(std::min(room, chunk.size())));
    const bool ended = decision.event == near_end::SpeechEvent::Ended ||
                       decision.event == near_end::SpeechEvent::Cut;
    if (ended || room <= chunk.size()) state.complete = true;
  }
}

}  // namespace

bool pump_call_audio(CallListening& state, TelephoneRecognizer& recognizer, TelephoneCall& call,
                     std::chrono::steady_clock::time_point now) {
  // Judged before any frame is read, so a caller that pauses longer than the limit between pumps
  // ends the call even if frames are waiting.
  if (now - state.last_frame > kSilentCallLimit) return true;
  std::vector<std::int16_t> resampled;
  // The bound keeps a backlog from holding the caller, who has stops and time limits to check.
  for (std::size_t n = 0; n < kFramesPerPump; ++n) {
    CallFrame frame = call.next_frame();
    if (std::holds_alternative<NoFrame>(frame)) return false;
    if (std::holds_alternative<CallEnded>(frame)) return true;
    state.last_frame = now;
    if (state.complete) continue;  // dropped; its arrival still counts as audio
    const auto& samples = std::get<std::vector<std::int16_t>>(frame);
    resampled.clear();
    resampled.reserve(state.resampler.output_bound(samples.size()));
    state.resampler.resample(samples, resampled);
    take_frame(state, recognizer, resampled);
  }
  return false;
}

}  // namespace kova::voice::host::telephone
