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
#include <optional>
#include <string>

#include "kova/node_voice/telephone_session.h"
#include "kova/phone_host/byo.h"

namespace kova::node_host {

// The media thread's ports of one call: with a mission the assistant's
// errand, without one the user's own voice.
using SceneTelephoneMedia = std::function<node_voice::TelephoneMediaPorts(
    const std::optional<std::string>& mission, const std::shared_ptr<std::atomic<bool>>& stop)>;

// Sessions whose media threads get their ports from `media`.
[[nodiscard]] std::shared_ptr<phone_host::TelephoneContext> scene_telephone_context(
    SceneTelephoneMedia media);

// The desktop's media: the process-wide audio lease and, for the user's own
// voice, the default microphone and speakers while the microphone is
// permitted. An errand finds no media here, so its call is not placed.
[[nodiscard]] SceneTelephoneMedia desktop_telephone_media();

}  // namespace kova::node_host
