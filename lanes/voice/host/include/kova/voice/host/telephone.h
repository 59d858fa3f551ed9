// The telephone voice: a conversation the assistant holds in a call it
// placed for the user, and the listening side of that call.
//
//   TelephoneRecognizer recognizer(std::move(listener), give_back_to_contour);
//   std::vector<core::CallExchange> exchanges;
//   std::string heard;
//   const std::uint8_t outcome = telephone_conversation(
//       {.call = call, .cancel = cancel, .recognizer = recognizer, .synth = synth,
//        .synth_stop = synth.stop(), .errand = errand, .first_line = line,
//        .answers = telephone_answers_from_lane(lane, cancel)},
//       exchanges, heard);   // 1 finished, 0 no conclusion, 2 interrupted
//
// The conversation speaks the fixed introduction, then turn by turn a line
// into the call (cut as soon as the other party starts talking), listens
// for the other party's utterance, has it recognised and asks the brain for
// the next line, until a line marked "[END] " is spoken to its end or a
// limit ends the call: 300 s in all, 30 s of waiting for an answer, 12
// lines after the introduction. Everything runs on the calling thread; other
// threads act only through the call's cancel flag and the synthesiser's
// stop flag.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/core/assist_answers.h"
#include "kova/media/near_end/ports.h"
#include "kova/media/playback.h"
#include "kova/voice/duzadezir_synthesizer.h"
#include "kova/voice/linear_resampler.h"
#include "kova/voice/monotonic_clock.h"
#include "kova/voice/speech_synthesis.h"

namespace kova::brain_lane {
class BrainLaneState;
}

namespace kova::voice::host::telephone {

// The line said when the call is taken, before the first turn.
inline constexpr std::string_view kIntroduction =
    "Здравствуйте, я Кова, голосовой помощник. Звоню по поручению.";
// A line beginning with these six bytes is the last one; they are not said.
inline constexpr std::string_view kFinalMarker = "[END] ";

inline constexpr std::uint32_t kCallRate = 8'000;
inline constexpr std::uint32_t kListenRate = 16'000;
inline constexpr std::size_t kPreRollSamples = 8'000;       // 0.5 s at 16 kHz
inline constexpr std::size_t kUtteranceSamples = 320'000;   // 20 s at 16 kHz
inline constexpr std::size_t kDetectorChunk = 160;          // 10 ms at 16 kHz
inline constexpr std::size_t kFramesPerPump = 8;
inline constexpr std::size_t kKeptExchanges = 4;
inline constexpr std::size_t kMaxLines = 12;
inline constexpr std::size_t kLineMaxChars = 500;
// The most characters of one recognised utterance of the other party.
inline constexpr std::size_t kHeardMaxChars = 1'200;
inline constexpr auto kConversationLimit = std::chrono::seconds(300);
inline constexpr auto kAnswerWait = std::chrono::seconds(30);
inline constexpr auto kSilentCallLimit = std::chrono::seconds(15);
inline constexpr auto kListenPoll = std::chrono::milliseconds(5);

// The conversation's outcome byte.
enum class CallOutcome : std::uint8_t {
  NoConclusion = 0,  // no answer within 30 s, a limit or a cancel while listening, 12 answers
  Finished = 1,      // a final line was spoken to its end without interruption
  Interrupted = 2,   // a failure, the call's audio ended, a cancel or the time limit cut a line
};

// One poll of the call's incoming audio: a frame of 8 kHz samples, nothing
// waiting yet, or the channel closed and drained (or gone).
struct NoFrame {};
struct CallEnded {};
using CallFrame = std::variant<std::vector<std::int16_t>, NoFrame, CallEnded>;

// A call as the conversation sees it (the phone side implements it).
class TelephoneCall {
 public:
  virtual ~TelephoneCall() = default;
  // The call output port, which takes 24 kHz blocks for the call; nothing
  // when it cannot be made.
  [[nodiscard]] virtual std::unique_ptr<media::PlaybackPort> open_output() = 0;
  // The next incoming frame, taken without waiting.
  [[nodiscard]] virtual CallFrame next_frame() = 0;
};

// The recogniser and speech detector that serve one call.
class CallListener {
 public:
  virtual ~CallListener() = default;
  // The detector's decision for a chunk of 16 kHz samples.
  [[nodiscard]] virtual media::near_end::SpeechDecision observe(
      std::span<const std::int16_t> chunk) = 0;
  virtual void reset_detector() = 0;
  // The recognised text of one utterance of 16 kHz samples; nothing on a failure.
  [[nodiscard]] virtual std::optional<std::string> transcribe(
      std::span<const std::int16_t> utterance) = 0;
};

// Holds the call's listener until it is released: a listener borrowed from
// the resident listening contour goes back through `give_back`, any other
// is destroyed. The release runs once, on drop at the latest.
class TelephoneRecognizer {
 public:
  using GiveBack = std::function<void(std::unique_ptr<CallListener>)>;

  explicit TelephoneRecognizer(std::unique_ptr<CallListener> listener, GiveBack give_back = {});
  ~TelephoneRecognizer();
  TelephoneRecognizer(const TelephoneRecognizer&) = delete;
  TelephoneRecognizer& operator=(const TelephoneRecognizer&) = delete;

  // After the release the detector hears nothing and recognition fails.
  [[nodiscard]] media::near_end::SpeechDecision observe(std::span<const std::int16_t> chunk);
  void reset_detector();
  // The listener's text, untrimmed; nothing for no samples or more than 20 s
  // of them, or for a text that is blank or longer than 1200 characters.
  [[nodiscard]] std::optional<std::string> transcribe(std::span<const std::int16_t> utterance);

  void release();
  [[nodiscard]] bool released() const noexcept { return listener_ == nullptr; }

 private:
  std::unique_ptr<CallListener> listener_;
  GiveBack give_back_;
};

// The clock and the sleep of a conversation; tests move both by hand.
struct CallTiming {
  MonotonicClock now = system_monotonic_clock();
  std::function<void(std::chrono::milliseconds)> sleep;  // none: the thread sleeps
};

// What the listening pump keeps for one conversation.
struct CallListening {
  LinearResampler resampler;
  std::deque<std::int16_t> pre_roll;  // 16 kHz samples heard before speech began
  std::vector<std::int16_t> utterance;
  bool speech_started = false;
  bool complete = false;
  std::chrono::steady_clock::time_point last_frame;

  // 8 kHz in, 16 kHz out; fails only for a rate of 0.
  [[nodiscard]] static std::expected<CallListening, ResamplerError> start(
      std::chrono::steady_clock::time_point now);
  // Empties the buffers and clears both marks after an utterance.
  void clear();
};

// Takes up to 8 incoming frames without waiting, resamples them and feeds
// the detector chunk by chunk, collecting one utterance; true when the
// call's audio has ended (closed, gone, or silent for more than 15 s).
[[nodiscard]] bool pump_call_audio(CallListening& state, TelephoneRecognizer& recognizer,
                                   TelephoneCall& call, std::chrono::steady_clock::time_point now);

// The next line to say given the approved errand, the kept exchanges and
// the other party's latest words; nothing on a failure.
using TelephoneAnswers = std::function<std::optional<std::string>(
    std::string_view errand, std::span<const core::CallExchange> exchanges,
    std::string_view heard)>;

// Answers from the brain lane's local model, under the call's cancel flag.
[[nodiscard]] TelephoneAnswers telephone_answers_from_lane(
    const brain_lane::BrainLaneState& lane, std::shared_ptr<std::atomic<bool>> cancel);

struct ConversationInputs {
  TelephoneCall& call;
  std::shared_ptr<std::atomic<bool>> cancel;  // the call's; raised by the phone side
  TelephoneRecognizer& recognizer;
  SpeechSynthesis& synth;  // the resident synthesiser holding the admitted voice
  StopFlag synth_stop;     // its stop flag
  std::string errand;      // the approved errand
  std::string first_line;
  TelephoneAnswers answers;
  CallTiming timing = {};
};

// Holds the conversation; leaves the kept exchanges (line said, final
// marker included, and the answer heard; at most 4) and the last heard
// text in the caller's variables.
[[nodiscard]] CallOutcome telephone_conversation(const ConversationInputs& in,
                                                 std::vector<core::CallExchange>& exchanges,
                                                 std::string& last_heard);

}  // namespace kova::voice::host::telephone
