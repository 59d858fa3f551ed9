// A media action the paired phone sends to this computer (play, pause,
// volume up or down, mute) run as a computer operation through the engine,
// its outcome written to the diagnostics log as "phone.action".
//
//   run_phone_media_action(store, data_dir, diag::MediaControl::VolUp);
//   // {"event":"phone.action","action":{"media":"vol_up"},"outcome":"applied"}
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "kova/contracts/ids.h"
#include "kova/contracts/machine.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_runtime/diag_event.h"
#include "kova/store/sqlite_store.h"

namespace kova::node_host {

// The computer's intent for `action`: play and pause the one play-pause
// command, the volume 10 steps up or down within 0..100 from `volume` (none
// when it could not be read, or a level past 100 down would still be
// above 100), mute the output switched on.
[[nodiscard]] std::optional<contracts::machine::Intent> phone_media_intent(
    node_runtime::diag::MediaControl action, const contracts::Uuid& intent_id,
    std::optional<std::uint8_t> volume);

struct PhoneMediaPorts {
  // The output volume now; the system's when empty.
  std::function<std::optional<std::uint8_t>()> volume;
  NativeEffects native{};
};

// Runs `action` under a fresh intent, planned at the host's time, and
// writes its outcome to the log of `data_dir`: "applied" for a success,
// "failed" for a failure, an unreadable volume or a refused dispatch,
// "unknown" for an operation still under way or one whose outcome is not
// known. Also answers the outcome.
node_runtime::diag::ActionOutcome run_phone_media_action(store::SqliteStore& store,
                                                         const std::filesystem::path& data_dir,
                                                         node_runtime::diag::MediaControl action,
                                                         PhoneMediaPorts ports = {});

}  // namespace kova::node_host
