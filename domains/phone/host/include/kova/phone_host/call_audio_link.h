// The audio of a call placed through the user's own account, for the
// telephone session's media thread: the SIP channels of the call may only be
// touched on the agent's executor, so what the session offers is posted
// onto it, and what the call delivers is moved off it into a small buffer
// the session polls. Nothing in the link waits.
//
//   auto link = sip_call_audio_link(call);       // on the executor, as the call is established
//   std::thread([link] { run_user_voice(devices, aec, *link, stop); });
//
// Dropping the link gives its uplink sender back on the executor; the
// buffer's feed ends with the call's audio, and then offers are refused.
#pragma once

#include <cstddef>
#include <memory>

#include "kova/phone_sip/ua.h"

namespace kova::voice::host::telephone {
class CallAudioLink;
}

namespace kova::phone_host {

// Frames offered but not yet handed to the call; one more is refused.
inline constexpr std::size_t kCallLinkUplinkFrames = 64;
// Frames from the call waiting for the session; the oldest goes first.
inline constexpr std::size_t kCallLinkDownlinkFrames = 32;

// Made on the call's executor; none for a call without its agent.
[[nodiscard]] std::shared_ptr<voice::host::telephone::CallAudioLink> sip_call_audio_link(
    const phone_sip::EstablishedCall& call);

}  // namespace kova::phone_host
