/*
 * Prepares and runs the media of a call in which the assistant carries out an errand. Everything
 * slow is obtained before the call is up: the recognizer, the voice with its design, and the
 * opening line. The result is three closures over one shared state: run holds the conversation and
 * forms the report, release gives the recognizer and voice back, and ended hands the report on.
 * Small adapters join the call's audio link to the playback port and let the session's stop reach
 * a line being spoken.
 */
#include "kova/node_voice/errand_media.h"

#include <utility>
#include <vector>

#include "kova/core/spoken_report.h"
#include "kova/voice/host/call_leg.h"
#include "kova/voice/host/telephone_user_voice.h"
#include "kova/voice/host/voice_settings.h"

namespace kova::node_voice {
namespace {

namespace errand_tel = voice::host::telephone;

// The call leg's way into the session's link.
class ErrandLinkSink final : public voice::host::CallAudioSink {
 public:
  // The first samples the link refuses close this sink for good: later sends fail without touching
  // the link, and free_slots falls from 1 to 0. The call id passed to try_send is not used, as the
  // sink serves a single link.
  explicit ErrandLinkSink(std::shared_ptr<errand_tel::CallAudioLink> link)
      : link_(std::move(link)) {}
  bool try_send(std::string, std::vector<std::int16_t> samples) override {
    if (closed_) return false;
    if (!link_->offer(std::move(samples))) closed_ = true;
    return !closed_;
  }
  bool closed() const override { return closed_; }
  std::size_t free_slots() const override { return closed_ ? 0 : 1; }

 private:
  std::shared_ptr<errand_tel::CallAudioLink> link_;
  std::atomic<bool> closed_ = false;
};

class ErrandCall final : public errand_tel::TelephoneCall {
 public:
  explicit ErrandCall(CallMediaStart start) : start_(std::move(start)) {}
  // Each call builds a new port and sink over the same link; null means the call leg gave no port.
  std::unique_ptr<media::PlaybackPort> open_output() override {
    auto port = voice::host::CallLegPlaybackPort::for_call(
        {.call_id = start_.call_id, .audio = std::make_shared<ErrandLinkSink>(start_.audio)});
    if (!port) return nullptr;
    return std::make_unique<SharedOutput>(std::move(port));
  }
  errand_tel::CallFrame next_frame() override { return start_.audio->receive(); }

 private:
  // The call leg's port is shared; the conversation owns its output.
  class SharedOutput final : public media::PlaybackPort {
   public:
    // Forwards each operation unchanged. It exists because the caller wants a unique_ptr while
    // for_call gives a shared port.
    explicit SharedOutput(std::shared_ptr<media::PlaybackPort> port) : port_(std::move(port)) {}
    std::expected<std::uint64_t, media::DeviceFault> start_playback(
        const media::DeviceStart& start) override {
      return port_->start_playback(start);
    }
    media::WriteOutcome write_playback(std::uint64_t session,
                                       std::span<const std::int16_t> block) override {
      return port_->write_playback(session, block);
    }
    media::StopOutcome stop_playback(std::uint64_t session) override {
      return port_->stop_playback(session);
    }
    std::size_t playback_depth(std::uint64_t session) override {
      return port_->playback_depth(session);
    }

   private:
    std::shared_ptr<media::PlaybackPort> port_;
  };
  CallMediaStart start_;
};

// The lent voice as the conversation speaks with it: the session's end
// reaches its stop flag only while a line is being spoken.
class HeldWhileSpeaking final : public voice::SpeechSynthesis {
 public:
  HeldWhileSpeaking(voice::SpeechSynthesis& synth, voice::StopFlag stop,
                    std::shared_ptr<CallSpeechStop> held)
      : synth_(synth), stop_(std::move(stop)), held_(std::move(held)) {}
  std::expected<voice::SpeechSummary, voice::SpeechError> synthesize_streaming(
      std::string_view text, const voice::SpeechSink& sink) override {
    // Without a speech stop the line is spoken directly, and the session's end is then seen
    // through the cancel flag alone.
    if (!held_) return synth_.synthesize_streaming(text, sink);
    held_->hold(stop_);
    auto spoken = synth_.synthesize_streaming(text, sink);
    // Failures come back as a value, so the flag is let go after a failed line as well as after a
    // spoken one.
    held_->release();
    return spoken;
  }

 private:
  voice::SpeechSynthesis& synth_;
  voice::StopFlag stop_;
  std::shared_ptr<CallSpeechStop> held_;
};

// Kept alive by the closures together, so the recognizer and the voice last from preparing until
// run or release gives them up, and the report lasts until ended takes it.
struct ErrandPrepared {
  ErrandMediaParts parts;
  std::unique_ptr<errand_tel::TelephoneRecognizer> recognizer;
  ErrandVoice voice;
  std::string opening;
  std::optional<std::string> report;  // from the call's end until handed on
};

}  // namespace

// Gives none as soon as a part is missing or the stop flag is up; whatever was already obtained is
// then dropped with the shared state. The recognizer comes first, so a busy one costs neither a
// voice nor an opening line.
std::optional<PreparedCallMedia> prepare_errand_media(ErrandMediaParts parts) {
  if (!parts.stop || !parts.recognizer || !parts.speech || !parts.answers) return std::nullopt;
  auto prepared = std::make_shared<ErrandPrepared>();
  prepared->recognizer = parts.recognizer();
  if (!prepared->recognizer) return std::nullopt;
  std::optional<ErrandVoice> voice = parts.speech();
  if (!voice || !voice->synth) return std::nullopt;
  const std::optional<std::filesystem::path> data_dir =
      parts.data_dir ? parts.data_dir() : std::nullopt;
  if (!data_dir) return std::nullopt;
  // The synthesiser is shared: it keeps whatever design it last spoke with.
  if (voice->design) {
    voice->design(voice::host::VoiceSettingsStore::load(*data_dir).current().design.to_instruct());
  }
  prepared->voice = std::move(*voice);
  // The flag is read on both sides of the request for the opening line: a call already stopped
  // asks for no answer, and one stopped meanwhile does not use the answer it got.
  if (parts.stop->load()) return std::nullopt;
  std::optional<std::string> opening = parts.answers(parts.mission, {}, "");
  if (!opening || parts.stop->load()) return std::nullopt;
  prepared->opening = std::move(*opening);
  // Moved last, because the stop flag and the answers function are still read from parts up to
  // this point.
  prepared->parts = std::move(parts);
  return PreparedCallMedia{
      .run =
          [prepared](CallMediaStart start) {
            ErrandPrepared& p = *prepared;
            std::vector<core::CallExchange> exchanges;
            std::string last_heard;
            // Stays as it is when no audio was handed over, so that case is reported as an
            // unfinished call too.
            errand_tel::CallOutcome outcome = errand_tel::CallOutcome::Interrupted;
            if (start.audio) {
              ErrandCall call(std::move(start));
              HeldWhileSpeaking synth(*p.voice.synth, p.voice.stop, p.parts.speech_stop);
              outcome = errand_tel::telephone_conversation({.call = call,
                                                            .cancel = p.parts.stop,
                                                            .recognizer = *p.recognizer,
                                                            .synth = synth,
                                                            .synth_stop = p.voice.stop,
                                                            .errand = p.parts.mission,
                                                            .first_line = p.opening,
                                                            .answers = p.parts.answers,
                                                            .timing = p.parts.timing},
                                                           exchanges, last_heard);
            }
            // The conversation, with the adapters that refer to the recognizer and the
            // synthesiser, has left its scope by now; giving these back any earlier would leave it
            // with dangling references.
            p.recognizer->release();
            p.voice = {};
            const std::optional<std::string> heard =
                last_heard.empty() ? std::nullopt : std::optional<std::string>(last_heard);
            // An empty last_heard is passed as none, so the report can tell silence from words.
            // The text waits here until ended runs.
            p.report = core::telephone_report(heard, outcome == errand_tel::CallOutcome::Finished)
                           .into_string();
          },
      .release =
          [prepared] {
            if (prepared->recognizer) prepared->recognizer->release();
            prepared->voice = {};
          },
      .ended =
          [prepared] {
            // Taking the report out makes a second call do nothing; a call that never ran has no
            // report to give.
            std::optional<std::string> report = std::exchange(prepared->report, std::nullopt);
            if (report && prepared->parts.report) prepared->parts.report(std::move(*report));
          }};
}

}  // namespace kova::node_voice
