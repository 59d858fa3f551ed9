// The telephone sessions of calls placed through the user's own SIP
// account: each call is prepared on its own "kova-telephone-media" thread
// before the number is dialled and, once the callee answers, gets the
// call's audio through the SIP link.
//
//   auto telephone = scene_telephone_context(desktop_telephone_media());
//   ... PhoneRuntime::start({..., .telephone = telephone});
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kova/brain_lane/lane_state.h"
#include "kova/node_host/phone_notify.h"
#include "kova/node_host/scene_host.h"
#include "kova/node_runtime/channel.h"
#include "kova/node_voice/listen_contour.h"
#include "kova/node_voice/telephone_session.h"
#include "kova/phone_host/byo.h"

namespace kova::node_host {

// Where errands' reports are spoken, until the host closes it (a media
// thread may outlive the phone link by a moment; the announcements must
// still close in time).
class TelephoneReports {
 public:
  explicit TelephoneReports(node_runtime::Sender<Announcement> lines) : lines_(std::move(lines)) {}
  void send(std::string line) {
    std::lock_guard lock(mutex_);
    if (lines_) {
      (void)lines_->try_send(
          Announcement{.kind = Announcement::Kind::Report, .text = std::move(line)});
    }
  }
  void close() {
    std::lock_guard lock(mutex_);
    lines_.reset();
  }

 private:
  std::mutex mutex_;
  std::optional<node_runtime::Sender<Announcement>> lines_;
};

// The media thread's ports of one call: with a mission the assistant's
// errand, without one the user's own voice.
using SceneTelephoneMedia = std::function<node_voice::TelephoneMediaPorts(
    const std::optional<std::string>& mission, const std::shared_ptr<std::atomic<bool>>& stop)>;

// Sessions whose media threads get their ports from `media`.
[[nodiscard]] std::shared_ptr<phone_host::TelephoneContext> scene_telephone_context(
    SceneTelephoneMedia media);

// The desktop's media: the process-wide audio lease and, for the user's own
// voice, the default microphone and speakers while the microphone is
// permitted; for an errand, the resident contour's recogniser, the
// resident synthesiser of the admitted voice and the answers of `brain`
// (none: no errand), the errand's report going to `report`.
[[nodiscard]] SceneTelephoneMedia desktop_telephone_media(
    std::shared_ptr<const brain_lane::BrainLaneState> brain,
    std::function<void(std::string)> report);

// The transcriber of the phone's voice notes: an ended intercom call's
// recording, heard whole in one recognition by `slot`'s resident contour
// (waiting up to 30 s for it) over the listening models that `models` gives
// for that note (none then: the note is not transcribed); empty without a
// way to find models. Without a slot, the process's, looked up at the first
// note heard: making it opens the sound server.
[[nodiscard]] std::function<std::optional<std::string>(std::vector<std::int16_t>)>
voice_note_transcriber(const std::function<std::optional<node_voice::ListenConfig>()>& models,
                       node_voice::ListenSlot* slot = nullptr);

// The hooks through which the phone link has the desktop speak, each
// handing its line to the announcements.

// What the desktop says when the phone pings it, among the announcements
// (waiting while they are full).
inline constexpr std::string_view kPhonePingLine = "Я здесь, на компьютере.";
[[nodiscard]] std::function<void()> speak_ping_line(Announcer announcer);

// What the desktop says as it answers a call from the phone while the phone
// is away; the call is answered only when the line was queued.
inline constexpr std::string_view kRecordingWarningLine = "Внимание: разговор записывается.";
[[nodiscard]] std::function<bool()> speak_recording_warning(Announcer announcer);

// An errand's report line, said among the announcements while `reports`
// is open.
[[nodiscard]] std::function<void(std::string)> speak_text(
    std::shared_ptr<TelephoneReports> reports);

// The day's plan as the notifier last published it in `status`, said once
// the phone's morning call is bound; nothing when `plan_line` finds
// nothing to say.
[[nodiscard]] std::function<void()> speak_morning_plan(
    Announcer announcer, std::shared_ptr<const phone_host::NotifierStatus> status,
    decltype(phone_notify::Wiring::morning_plan_line) plan_line);

// Installs into `hooks` the phone link's lines said among the announcements,
// each over its own announcer from `announcer` (none: that hook stays out):
// the ping line, and the recording warning that answers the calls taken
// while the phone is away.
void install_phone_speaking_hooks(phone_host::PhoneHooks& hooks,
                                  const std::function<std::optional<Announcer>()>& announcer);

}  // namespace kova::node_host
