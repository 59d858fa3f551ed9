// The configuration of a phone SIP user agent, as the phone runtime fills it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kova/phone_sip/call_audio.h"
#include "kova/sip/queue.h"

namespace kova::phone_sip {

struct KovaSipConfig {
  std::string server_host;
  std::string username;
  std::string password;
  std::uint32_t registration_expiry = 300;
  std::uint16_t registrar_port = 5060;
  std::uint16_t local_port = 5060;
  // Where the decoded speech of intercom calls goes.
  sip::Sender<CallAudioFrame> audio_sink;
  // Opens a fresh channel for the audio the assistant answers a call with
  // and gives its receiving end; none: the assistant answers no call.
  std::function<std::shared_ptr<sip::BoundedQueue<CallAudioFrame>>()> answer_source;

  // The configuration with `sink` as its audio sink; the sending end held
  // before is released (closing its channel when it was the last one).
  [[nodiscard]] KovaSipConfig with_audio_sink(sip::Sender<CallAudioFrame> sink) && {
    audio_sink = std::move(sink);
    return std::move(*this);
  }
};

}  // namespace kova::phone_sip
