// The node's voice: listening, speaking and the live voice frame. The node
// talks to it through this interface only; without a speech stack the node
// runs with the absent backend, which never listens and speaks nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kova/daemon/node.h"
#include "kova/intake/understand.h"

namespace kova::node_host {

class VoiceBackend {
 public:
  // Nothing new.
  struct Nothing {};
  // A finished utterance with the voice lane's understanding of it.
  struct Heard {
    std::string text;
    intake::Understood understood;
  };
  // Something failed; the text is shown to the user.
  struct Failed {
    std::string text;
  };
  // Speech was stopped by the user (the stop phrase, or a stopped reply).
  struct Stopped {};
  // What poll found.
  using PollOutcome = std::variant<Nothing, Heard, Failed, Stopped>;

  VoiceBackend() = default;
  VoiceBackend(const VoiceBackend&) = delete;
  VoiceBackend& operator=(const VoiceBackend&) = delete;
  virtual ~VoiceBackend() = default;

  // What was heard since the last call.
  virtual PollOutcome poll() = 0;
  // Starts speaking `text`; an error text, or none.
  virtual std::optional<std::string> speak(std::string_view text) = 0;
  // Speaks again `text`, which the user asked to hear: a voice that cannot
  // speak it says why.
  virtual std::optional<std::string> speak_asked(std::string_view text) { return speak(text); }
  // Starts listening; an error text, or none.
  virtual std::optional<std::string> listen() = 0;
  // The tone of the next spoken line, 0 to 4.
  virtual void set_tone(std::uint8_t tone) = 0;
  // Cancels the running voice turn and ends the current playback; true when
  // either was running.
  virtual bool end_turn() = 0;
  // Ends the current playback only: a voice turn that listens runs on; true
  // when speech was playing.
  virtual bool stop_speaking() = 0;
  // True while a voice turn runs or speech plays.
  [[nodiscard]] virtual bool active() = 0;
  // Whether what poll(), frame() or microphone_check() read may change
  // without a call into the backend (a turn, playback or a check runs):
  // the node is then polled at the daemon's pace; at rest it is not.
  [[nodiscard]] virtual bool needs_polling() { return true; }
  [[nodiscard]] virtual daemon::VoiceFrame frame() = 0;
  [[nodiscard]] virtual std::string heard_text() = 0;

  // The microphone check of the settings screens: its state byte (0
  // connecting, 1 listening for the phrase, 2 heard it, 3 no matching speech
  // or cancelled, 4 could not run, 5 other speech) and whether it has ended.
  struct CheckProgress {
    std::uint8_t state = 0;
    bool finished = false;
    friend bool operator==(const CheckProgress&, const CheckProgress&) = default;
  };
  // Starts the check over this backend's listening, ending and joining the
  // one under way first; false when none can start: the audio lease is
  // held, or this backend does not listen.
  [[nodiscard]] virtual bool start_microphone_check() { return false; }
  // Ends the running check, if any, and waits for its thread.
  virtual void stop_microphone_check() {}
  // Where the running check stands, or the last one at its end (which is
  // then let go); none when there is no check.
  [[nodiscard]] virtual std::optional<CheckProgress> microphone_check() { return std::nullopt; }
};

// The backend of a node without a speech stack: hears nothing, speaks
// nothing (without an error: typed replies simply stay silent), and answers
// "listen" with the line that the node cannot do that here yet.
[[nodiscard]] std::unique_ptr<VoiceBackend> absent_voice_backend();

}  // namespace kova::node_host
