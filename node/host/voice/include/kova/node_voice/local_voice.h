// The node's glue around the local read-aloud: where the admitted speech
// bundle is, and the voice stop that listens for a spoken stop command on
// the resident contour while a reply plays through the speakers.
//
//   voice::host::ReadAloudPorts ports = local_read_aloud_ports(data_dir, speakers);
//   auto session = voice::host::start_read_aloud({.text = reply}, std::move(ports), release_lease);
//
// The voice stop (used by the read-aloud beside the speakers): without
// listening models, or when the stop listener cannot start or is not
// listening within 60 s, the reply is spoken plainly. Once the listener
// reports its voice state it is armed and runs beside the speech: an
// interrupt keyword stops the speech as the user's stop; a listener that
// fails or loses the microphone stops it too, with
// "Голосовая остановка потеряла микрофон. Повторите запрос.".
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "kova/node_voice/listen_contour.h"
#include "kova/os/audio/audio_backend.h"
#include "kova/voice/host/read_aloud.h"

namespace kova::node_voice {

// The admitted speech synthesis bundle's folder, for the read-aloud and a
// phone call's voice, or the read-aloud's line: "Модель озвучивания не
// прошла проверку." when the bundle does not verify, "Допущенная модель
// озвучивания отсутствует." without one. Only the speech bundle is admitted:
// a damaged brain bundle beside it silences neither.
[[nodiscard]] std::expected<std::filesystem::path, std::string> admitted_speech_bundle(
    const std::optional<std::filesystem::path>& resource_root);

// The admitted local brain bundle's folder (the model home's
// "bundles/macos/brain", checked as the speech bundle is); none without one
// or when the model home's bundles do not verify. The brain lane runs its
// "llama-server" from this folder.
[[nodiscard]] std::optional<std::filesystem::path> admitted_brain_bundle(
    const std::optional<std::filesystem::path>& resource_root);

struct VoiceStopSettings {
  // The listening models; empty: resolve_listen_config(std::nullopt).
  std::function<std::optional<ListenConfig>()> models;
  voice::MonotonicClock clock = voice::system_monotonic_clock();
  std::chrono::seconds arm_limit{60};
  std::chrono::milliseconds claim_wait{10000};
  // Starts the stop listener; empty: start_voice_runtime on the slot.
  std::function<std::expected<VoiceRuntimeHandle, ClaimFailure>(const ListenConfig&, RuntimeStart)>
      start = {};
  // Whether the microphone may be used, asked as the listener starts and
  // every half second while it listens; empty: always.
  std::function<bool()> microphone_granted = {};
};

// Speaks one reply on `output` (the speakers) with `speak`, beside a stop
// listener on `slot`'s contour in command mode, while `keep_going` holds.
// Answers whether the listener was armed (true: the speech ran beside it;
// false: plainly) with the speech's outcome, or
// "Голосовая остановка потеряла микрофон. Повторите запрос." when the
// listener failed during the speech. A stop command heard during the speech
// sets `voice_stopped` and stops `control`'s playback; a failed listener
// sets `voice_stop_lost` and stops it too.
[[nodiscard]] std::expected<voice::host::VoiceStopOutcome, std::string> speak_with_voice_stop(
    ListenSlot& slot, const VoiceStopSettings& settings, voice::host::ReadAloudControl& control,
    voice::DevicePlaybackPort& output, const voice::host::SpeakOnce& speak,
    const std::function<bool()>& keep_going);

// The voice stop over `slot`'s contour: speak_with_voice_stop while the
// control has no stop requested.
[[nodiscard]] voice::host::VoiceStop contour_voice_stop(ListenSlot& slot,
                                                        VoiceStopSettings settings = {});

// The read-aloud's ports of this node: the admitted bundle, the data
// folder, the speakers (null: desktop_audio()) and the voice stop over
// `slot`'s contour (null: the process's), listening while
// `microphone_granted` says so (empty: always).
[[nodiscard]] voice::host::ReadAloudPorts local_read_aloud_ports(
    std::optional<std::filesystem::path> data_dir, os::audio::AudioBackend* speakers = nullptr,
    ListenSlot* slot = nullptr, std::function<bool()> microphone_granted = {});

}  // namespace kova::node_voice
