/*
 * Supplies the phone link with call sessions and with the lines the desktop speaks. A call's ports
 * are built by the function from desktop_telephone_media, which scene_telephone_context runs
 * through prepare_telephone_session; the resulting handle is wrapped as a TelephoneSessionPort and
 * receives its audio later, in start(). One stop flag is shared by a call's preparation, its
 * answers and its media. The speaking hooks are separate: each is a closure that owns its
 * announcer or report channel and hands over one line per call.
 */
#include "scene_telephone.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kova/core/speech.h"
#include "kova/node_host/host_runtime.h"
#include "kova/node_voice/audio_lease.h"
#include "kova/node_voice/call_recognizer.h"
#include "kova/node_voice/errand_media.h"
#include "kova/node_voice/listen_contour.h"
#include "kova/node_voice/local_voice.h"
#include "kova/node_voice/user_voice_media.h"
#include "kova/phone_host/call_audio_link.h"
#include "kova/phone_host/notify.h"
#include "kova/voice/host/resident_speech.h"
#include "kova/voice/host/telephone_user_voice.h"
#include "native_glue.h"

namespace kova::node_host {
namespace {

using scene::voice::AudioLease;

// Adapts a prepared media session to the port the phone link drives. Every method dereferences the
// handle unchecked, so it must not be null; scene_telephone_context returns early in that case.
class SceneTelephoneSession final : public phone_host::TelephoneSessionPort {
 public:
  explicit SceneTelephoneSession(std::shared_ptr<node_voice::TelephoneSession> handle)
      : handle_(std::move(handle)) {}

  // Called on the SIP executor as the call is established: the link is made
  // there and handed to the media thread.
  bool start(const phone_sip::EstablishedCall& call) override {
    std::shared_ptr<voice::host::telephone::CallAudioLink> audio =
        phone_host::sip_call_audio_link(call);
    // Without a link the handle is never started, and the false result tells the caller that this
    // call has no media.
    if (!audio) return false;
    return handle_->start({.call_id = call.call_key, .audio = std::move(audio)});
  }
  bool finished() const override { return handle_->finished(); }
  std::chrono::seconds limit() const override { return handle_->limit(); }
  void end() override { handle_->end(); }

 private:
  std::shared_ptr<node_voice::TelephoneSession> handle_;
};

// Gathers what an errand call needs. The recogniser, voice and data directory are passed as
// functions, so each is looked up when it is asked for, and each reports failure by an empty
// result.
std::optional<node_voice::PreparedCallMedia> desktop_errand_media(
    const std::string& mission, const std::shared_ptr<const brain_lane::BrainLaneState>& brain,
    const std::function<void(std::string)>& report, const std::shared_ptr<std::atomic<bool>>& stop,
    const std::shared_ptr<node_voice::CallSpeechStop>& speech_stop) {
  // Has to come first: the answers below are built from *brain.
  if (!brain) return std::nullopt;
  return node_voice::prepare_errand_media(
      {.mission = mission,
       .recognizer = []() -> std::unique_ptr<voice::host::telephone::TelephoneRecognizer> {
         const std::optional<node_voice::ListenConfig> config =
             node_voice::resolve_listen_config(std::nullopt);
         if (!config) return nullptr;
         return node_voice::acquire_call_recognizer(node_voice::LISTEN_RUNTIME(), *config);
       },
       .speech = []() -> std::optional<node_voice::ErrandVoice> {
         const auto bundle = node_voice::admitted_speech_bundle(std::nullopt);
         if (!bundle) return std::nullopt;
         auto lent = voice::host::ResidentSpeech::acquire(*bundle);
         if (!lent) return std::nullopt;
         auto speech = std::make_shared<voice::host::ResidentSpeech>(std::move(*lent));
         // The stop flag and the design closure are both taken before speech is moved into the
         // ErrandVoice; after that move the local pointer is empty. The closure keeps its own
         // reference, so the synthesiser lives as long as either holder.
         voice::StopFlag cut_off = speech->cancel();
         auto design = [synth = speech](std::string instruct) {
           synth->synthesizer().set_design(std::move(instruct));
         };
         return node_voice::ErrandVoice{
             .synth = std::move(speech), .stop = std::move(cut_off), .design = std::move(design)};
       },
       .data_dir = []() -> std::optional<std::filesystem::path> {
         auto dir = host_runtime::desktop_data_dir();
         if (!dir) return std::nullopt;
         return *std::move(dir);
       },
       .answers = voice::host::telephone::telephone_answers_from_lane(*brain, stop),
       .report = report,
       .stop = stop,
       .speech_stop = speech_stop});
}

}  // namespace

std::shared_ptr<phone_host::TelephoneContext> scene_telephone_context(SceneTelephoneMedia media) {
  auto context = std::make_shared<phone_host::TelephoneContext>();
  context->prepare = [media = std::move(media)](const std::optional<std::string>& mission)
      -> std::shared_ptr<phone_host::TelephoneSessionPort> {
    std::shared_ptr<node_voice::TelephoneSession> handle = node_voice::prepare_telephone_session(
        mission, [&media, &mission](const std::shared_ptr<std::atomic<bool>>& stop) {
          return media(mission, stop);
        });
    // A failed preparation becomes a null session, never a wrapper around nothing.
    if (!handle) return nullptr;
    return std::make_shared<SceneTelephoneSession>(std::move(handle));
  };
  return context;
}

// The outer function holds the brain and the report sink for all calls; each invocation makes a
// new lease holder and new ports for one call.
SceneTelephoneMedia desktop_telephone_media(std::shared_ptr<const brain_lane::BrainLaneState> brain,
                                            std::function<void(std::string)> report) {
  return [brain = std::move(brain), report = std::move(report)](
             const std::optional<std::string>& mission,
             const std::shared_ptr<std::atomic<bool>>& stop) {
    // Taking and releasing are separate closures, so the lease sits in a shared holder that both
    // reach. It is empty until take_lease succeeds, and releasing an empty one does nothing.
    auto lease = std::make_shared<std::optional<AudioLease>>();
    node_voice::TelephoneMediaPorts ports;
    ports.take_lease = [lease] {
      auto taken = AudioLease::acquire();
      if (!taken) return false;
      *lease = std::move(*taken);
      return true;
    };
    ports.release_lease = [lease] { lease->reset(); };
    // Only the presence of a mission decides: an empty string that is present still selects the
    // errand.
    if (mission) {
      // The mission is copied because the parameter is a reference that may be gone when prepare
      // runs. speech_stop is the very object held in ports, so the ports and the errand's media
      // act on the same one.
      ports.prepare = [stop, brain, report, mission = *mission, speech_stop = ports.speech_stop] {
        return desktop_errand_media(mission, brain, report, stop, speech_stop);
      };
      return ports;
    }
    ports.prepare = [stop]() -> std::optional<node_voice::PreparedCallMedia> {
      // The desktop's own backend lives as long as the process.
      std::shared_ptr<os::audio::AudioBackend> speakers(std::shared_ptr<void>{},
                                                        node_voice::desktop_audio());
      if (!speakers) return std::nullopt;
      std::shared_ptr<os::PermissionProbe> probe =
          os::linux_permission_probe(os::ProbeSources::from_environment());
      // The probe is queried each time permitted is called, so a permission changed after
      // preparation is noticed. A missing probe counts as not permitted.
      auto permitted = [probe] {
        return probe && microphone_permission(*probe) == os::PermissionState::Granted;
      };
      return node_voice::prepare_user_voice_media(std::move(speakers), std::move(permitted), stop);
    };
    return ports;
  };
}

// The returned function copies models but keeps slot as a bare pointer, so a slot passed in must
// outlive it. With no models the result is an empty function, which callers must test before
// calling.
std::function<std::optional<std::string>(std::vector<std::int16_t>)> voice_note_transcriber(
    const std::function<std::optional<node_voice::ListenConfig>()>& models,
    node_voice::ListenSlot* slot) {
  if (!models) return {};
  // Asked for every note, not once at the start: models that arrive while
  // the daemon runs (downloaded, or put in place by hand) hear the next
  // note, and a note heard while there are none is not transcribed.
  return [models, slot](std::vector<std::int16_t> recording) -> std::optional<std::string> {
    return node_voice::transcribe_with_resident(recording, models, slot);
  };
}

namespace {

// A fixed line goes out as spoken copy only; one that speech could not carry
// is not queued.
bool announce_fixed_line(Announcer& announcer, std::string_view line) {
  // Returns true only if the line converts to speech and the announcer reports Queued; any other
  // outcome is false.
  auto spoken = core::canonical_speech(std::string(line));
  if (!spoken) return false;
  return announcer.announce(std::move(*spoken).into_string()) == Announcer::Outcome::Queued;
}

}  // namespace

std::function<void()> speak_ping_line(Announcer announcer) {
  // The announcer is held through a shared pointer because std::function needs a copyable closure;
  // copies of the hook then speak through the same announcer.
  return [announcer = std::make_shared<Announcer>(std::move(announcer))] {
    (void)announce_fixed_line(*announcer, kPhonePingLine);
  };
}

std::function<bool()> speak_recording_warning(Announcer announcer) {
  return [announcer = std::make_shared<Announcer>(std::move(announcer))] {
    return announce_fixed_line(*announcer, kRecordingWarningLine);
  };
}

std::function<void(std::string)> speak_text(std::shared_ptr<TelephoneReports> reports) {
  // Shared ownership lets this function outlive the host's close(): a line sent afterwards finds
  // no sender and is dropped silently.
  return [reports = std::move(reports)](std::string line) { reports->send(std::move(line)); };
}

std::function<void()> speak_morning_plan(
    Announcer announcer, std::shared_ptr<const phone_host::NotifierStatus> status,
    decltype(phone_notify::Wiring::morning_plan_line) plan_line) {
  return [status = std::move(status), announcer = std::make_shared<Announcer>(std::move(announcer)),
          plan_line] {
    // The plan is read from status at each call, not when the hook is made, so it reflects the
    // latest state. status must not be null.
    if (std::optional<std::string> line = plan_line(*status)) {
      (void)announcer->announce(*std::move(line));
    }
  };
}

// Asks for an announcer twice, once per hook, so the hooks succeed or fail independently: if the
// first request yields one and the second none, the ping line is installed and answering stays as
// it was.
void install_phone_speaking_hooks(phone_host::PhoneHooks& hooks,
                                  const std::function<std::optional<Announcer>()>& announcer) {
  if (std::optional<Announcer> pinged = announcer())
    hooks.speak_ping_line = speak_ping_line(*std::move(pinged));
  if (std::optional<Announcer> warned = announcer()) {
    // Replaces the whole answering value, with transcriber and sink empty; anything set there
    // earlier is lost, so they have to be filled in after this call.
    hooks.answering = phone_host::ByoAnswering{
        .speak_recording_warning = speak_recording_warning(*std::move(warned)),
        .transcriber = {},
        .sink = {}};
  }
}

}  // namespace kova::node_host
