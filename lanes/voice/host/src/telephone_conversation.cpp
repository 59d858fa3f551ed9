#include <thread>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/contracts/voice.h"
#include "kova/voice/host/telephone.h"
#include "kova/voice/speak_and_drain.h"

namespace kova::voice::host::telephone {
namespace {

// A line the call may hear unchanged: canonical spoken form, at most 500
// characters.
bool speakable(std::string_view line) {
  return contracts::voice::is_canonical_speech(line) &&
         base::utf8::count_up_to(line, kLineMaxChars) <= kLineMaxChars;
}

// The brain's one-line answer keeps a blank at an edge where the model left
// empty lines around its answer; the line to say, with its final marker at
// the start, is the answer without them.
std::string taken_line(std::string_view answer) {
  return std::string(base::unicode::trim(answer));
}

// The conversation's shared state on its one thread: the limits, the
// listening pump and the speaking into the call.
class CallTurns {
 public:
  CallTurns(const ConversationInputs& in, CallListening& listening, media::PlaybackPort& port,
            std::chrono::steady_clock::time_point start)
      : in_(in), listening_(listening), port_(port), start_(start) {}

  [[nodiscard]] bool cancelled() const {
    return in_.cancel && in_.cancel->load(std::memory_order_acquire);
  }
  [[nodiscard]] bool out_of_time() const { return in_.timing.now() - start_ > kConversationLimit; }
  // True when the call's audio has ended.
  bool pump() { return pump_call_audio(listening_, in_.recognizer, in_.call, in_.timing.now()); }
  void sleep(std::chrono::milliseconds step) const {
    if (in_.timing.sleep) {
      in_.timing.sleep(step);
    } else {
      std::this_thread::sleep_for(step);
    }
  }

  // While the introduction plays: on until a cancel, the time limit or the
  // end of the call's audio, pumping the incoming audio once per check, so
  // that what the other party says over it stays in the buffers.
  bool intro_keep_going() { return !cancelled() && !out_of_time() && !pump(); }
  // While a line plays: the same, and it stops as soon as the other party
  // has started talking.
  bool line_keep_going() { return intro_keep_going() && !listening_.speech_started; }

  // Speaks `line` into the call, asking `keep_going` of this conversation
  // before it starts and while it plays; true when all of it was played.
  bool speak(std::string_view line, bool (CallTurns::*keep_going)()) {
    const std::function<bool()> go_on = [this, keep_going] { return (this->*keep_going)(); };
    const SpeakTiming timing{.now = in_.timing.now, .sleep = in_.timing.sleep};
    const SpeakOutcome outcome =
        speak_and_drain(in_.synth, in_.synth_stop, port_, line, go_on, timing);
    return std::holds_alternative<SpeakCompleted>(outcome);
  }

 private:
  const ConversationInputs& in_;
  CallListening& listening_;
  media::PlaybackPort& port_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace

CallOutcome telephone_conversation(const ConversationInputs& in,
                                   std::vector<core::CallExchange>& exchanges,
                                   std::string& last_heard) {
  const auto start = in.timing.now();
  // Both are released on every return: the port and the buffers go with
  // this frame.
  const std::unique_ptr<media::PlaybackPort> port = in.call.open_output();
  if (!port) return CallOutcome::Interrupted;
  auto listening = CallListening::start(start);
  if (!listening) return CallOutcome::Interrupted;
  CallTurns turns(in, *listening, *port, start);

  if (!speakable(kIntroduction) || !turns.speak(kIntroduction, &CallTurns::intro_keep_going)) {
    return CallOutcome::Interrupted;
  }

  std::string line = taken_line(in.first_line);
  for (std::size_t turn = 1;; ++turn) {
    if (turns.cancelled() || turns.out_of_time()) return CallOutcome::Interrupted;
    std::string_view said = line;
    const bool final = said.starts_with(kFinalMarker);
    if (final) said.remove_prefix(kFinalMarker.size());
    if (!speakable(said)) return CallOutcome::Interrupted;

    const bool completed = turns.speak(said, &CallTurns::line_keep_going);
    if (!completed && !listening->speech_started) return CallOutcome::Interrupted;
    if (turns.cancelled() || turns.out_of_time()) return CallOutcome::Interrupted;
    // A barge-in raised the synthesiser's flag; the next line needs it low.
    in.synth_stop->store(false, std::memory_order_release);
    if (final && completed) return CallOutcome::Finished;

    const auto listen_start = in.timing.now();
    for (;;) {
      if (turns.cancelled() || turns.out_of_time() ||
          in.timing.now() - listen_start > kAnswerWait) {
        return CallOutcome::NoConclusion;
      }
      if (turns.pump()) return CallOutcome::Interrupted;
      if (listening->complete) break;
      turns.sleep(kListenPoll);
    }

    std::optional<std::string> heard = in.recognizer.transcribe(listening->utterance);
    if (!heard) return CallOutcome::Interrupted;
    listening->clear();
    in.recognizer.reset_detector();
    last_heard = *heard;
    exchanges.push_back(core::CallExchange{.interlocutor = std::move(*heard), .assistant = line});
    if (exchanges.size() > kKeptExchanges) exchanges.erase(exchanges.begin());

    if (turns.cancelled() || turns.out_of_time()) return CallOutcome::Interrupted;
    std::optional<std::string> next = in.answers(in.errand, exchanges, last_heard);
    if (!next) return CallOutcome::Interrupted;
    line = taken_line(*next);
    if (turn >= kMaxLines) return CallOutcome::NoConclusion;  // the twelfth answer is not said
  }
}

}  // namespace kova::voice::host::telephone
