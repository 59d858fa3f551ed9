// A computer-control command the user has already settled (set the volume,
// open an application, ...) run as a full operation through the engine: the
// one door through which such commands become journaled operations with a
// plan, an effect, evidence and a receipt.
//
//   ReviewedCommand command{machine_command::SetVolume{level}, intent_id, canonical_host_now()};
//   OperationReply reply = execute_reviewed(store, std::move(command));
//   // the operation's status, or a refusal {2, reason}
//
// The operation and plan identifiers are derived from the intent identifier
// ("operation", "plan"), so a command sent again meets its own journal row.
// Opening or quitting an application is refused ({2, 0}, nothing
// journaled) unless its name equals an installed application's byte for
// byte. A write into one of the phone's stores takes its identifiers from
// the write's own identifier instead, so the same write sent twice meets one
// operation; a call to a number is refused ({2, 0}, nothing journaled)
// unless the user's own SIP account is usable, and a call without a number
// rings the paired phone's intercom. Runs on the caller's thread and blocks
// while the effect runs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "kova/brain_lane/granted_context.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/machine.h"
#include "kova/contracts/phone.h"
#include "kova/contracts/timestamp.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/planning_context.h"
#include "kova/store/sqlite_store.h"

namespace kova::node_host {

namespace machine_command {
struct OpenApplication {
  contracts::machine::ApplicationName application;
  friend bool operator==(const OpenApplication&, const OpenApplication&) = default;
};
struct SetVolume {
  contracts::machine::VolumeLevel level;
  friend bool operator==(const SetVolume&, const SetVolume&) = default;
};
struct MediaControl {
  contracts::machine::MediaAction action;
  friend bool operator==(const MediaControl&, const MediaControl&) = default;
};
struct SetSetting {
  contracts::machine::Setting setting;
  friend bool operator==(const SetSetting&, const SetSetting&) = default;
};
struct SessionControl {
  contracts::machine::SessionAction action;
  friend bool operator==(const SessionControl&, const SessionControl&) = default;
};
struct QuitApplication {
  contracts::machine::ApplicationName application;
  friend bool operator==(const QuitApplication&, const QuitApplication&) = default;
};
// A record to write into one of the phone's stores; its event id is the
// write's own identifier.
struct PhoneStoreWrite {
  contracts::phone::PhoneStoreWriteIntent write;
  friend bool operator==(const PhoneStoreWrite&, const PhoneStoreWrite&) = default;
};
// A call to `number`, or to the paired phone's intercom without one, with
// the errand the assistant carries when a mission is given.
struct PlaceCall {
  std::optional<std::string> number;
  std::optional<std::string> mission;
  friend bool operator==(const PlaceCall&, const PlaceCall&) = default;
};
}  // namespace machine_command

struct ReviewedCommand {
  std::variant<machine_command::OpenApplication, machine_command::SetVolume,
               machine_command::MediaControl, machine_command::SetSetting,
               machine_command::SessionControl, machine_command::QuitApplication,
               machine_command::PhoneStoreWrite, machine_command::PlaceCall>
      kind;
  // The identifier of the intent the command becomes.
  contracts::Uuid intent_id;
  // When it was requested, whole milliseconds: the plan's time.
  contracts::Timestamp requested_at;
};

// Runs `command` through an engine over `store` and the host's effects with
// `native` (this computer's hand-off unless an adapter is given), and reads
// back the operation of its intent. An engine refusal of the dispatch is
// {2, reason} by the failure table of `failure_kind`.
[[nodiscard]] host_effects::OperationReply execute_reviewed(store::SqliteStore& store,
                                                            ReviewedCommand command,
                                                            NativeEffects native = {});

// Whether the phone settings in `data_dir` hold an own SIP account that is
// enabled and valid.
[[nodiscard]] bool byo_usable_in(const std::filesystem::path& data_dir);

// A machine intent formed elsewhere (a window to focus, a text to insert
// under its selection expectation) run the same way under its own intent
// identifier, planned at `requested_at`.
[[nodiscard]] host_effects::OperationReply dispatch_machine_intent(
    store::SqliteStore& store, contracts::machine::Intent intent, contracts::Timestamp requested_at,
    NativeEffects native = {});

// The brain lane's machine dispatch over `store`, which must outlive it:
// each intent planned at the canonical host time; a refusal {2, reason} is
// the desktop error of that reason.
[[nodiscard]] brain_lane::MachineDispatch granted_machine_dispatch(store::SqliteStore& store,
                                                                   NativeEffects native = {});

}  // namespace kova::node_host
