// Device commands read straight from what the user typed or said, before
// the text would go on to the conversation: a call for the paired phone to
// place ("позвони 112") or a request that it make itself found ("где мой
// телефон"), a media key, locking the screen or sleeping, a system setting,
// quitting an application, and, through the core skill pack's fallback,
// opening an application or setting the volume.
//
//   if (!node_skills::may_be_native(text)) return talk_on(text);
//   MachineReads reads;   // the machine's state, asked for only when needed
//   NativeCommand command = node_skills::recognise_native_command(
//       text, nothing_matched, reads, node_skills::core_pack());
//
// The parsers are tried in a fixed order and the first that yields a
// command ends the recognition; the phone's requests come first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/contracts/ids.h"
#include "kova/contracts/machine.h"
#include "kova/contracts/timestamp.h"
#include "kova/core/setting_command.h"
#include "kova/phone/call_request.h"
#include "kova/skills/skill_pack.h"

namespace kova::node_skills {

namespace native {
// A recognised command's own intent and the moment it was recognised (UTC,
// whole milliseconds): the request it becomes is planned under both.
struct Stamp {
  contracts::Uuid intent_id;
  contracts::Timestamp recognised_at;
  friend bool operator==(const Stamp&, const Stamp&) = default;
};

struct OpenApplication {
  std::string name;
  Stamp stamp{};
  friend bool operator==(const OpenApplication&, const OpenApplication&) = default;
};
struct SetVolume {
  std::uint8_t percent = 0;  // 0 to 100
  Stamp stamp{};
  friend bool operator==(const SetVolume&, const SetVolume&) = default;
};
struct Media {
  contracts::machine::MediaAction action{};
  Stamp stamp{};
  friend bool operator==(const Media&, const Media&) = default;
};
struct Setting {
  contracts::machine::Setting change;
  Stamp stamp{};
  friend bool operator==(const Setting&, const Setting&) = default;
};
struct SessionAction {
  contracts::machine::SessionAction action{};
  Stamp stamp{};
  friend bool operator==(const SessionAction&, const SessionAction&) = default;
};
struct QuitApplication {
  std::string name;
  Stamp stamp{};
  friend bool operator==(const QuitApplication&, const QuitApplication&) = default;
};
// A call to a number, with what the assistant is to achieve in it.
struct Call {
  phone::ParsedCallRequest request;
  Stamp stamp{};
  friend bool operator==(const Call&, const Call&) = default;
};
// A request for the paired phone to make itself found.
struct FindPhone {
  friend bool operator==(const FindPhone&, const FindPhone&) = default;
};
// Not a device command: the text goes on to the conversation.
struct NotNative {
  friend bool operator==(const NotNative&, const NotNative&) = default;
};
// What a device command needs and this computer lacks.
enum class Missing : std::uint8_t { Nothing, SoundServer, BluetoothAdapter };
// It looks like a device command, but nothing could be made of it, or
// (`missing`) what it would act on is not there.
struct Unresolved {
  Missing missing = Missing::Nothing;
  friend bool operator==(const Unresolved&, const Unresolved&) = default;
};
}  // namespace native

using NativeCommand =
    std::variant<native::OpenApplication, native::SetVolume, native::Media, native::Setting,
                 native::SessionAction, native::QuitApplication, native::NotNative,
                 native::Unresolved, native::Call, native::FindPhone>;

// What the recognition reads of the machine, each only on the branch that
// needs it; a read that fails gives an empty or unknown value.
class NativeReads {
 public:
  NativeReads() = default;
  NativeReads(const NativeReads&) = delete;
  NativeReads& operator=(const NativeReads&) = delete;
  virtual ~NativeReads() = default;

  // The installed applications' names.
  [[nodiscard]] virtual std::vector<std::string> applications() = 0;
  // The output volume in percent; none when it cannot be read.
  [[nodiscard]] virtual std::optional<std::uint8_t> volume() = 0;
  // Keyboard sources, brightness, mute, dark mode, Wi-Fi and the rest.
  [[nodiscard]] virtual core::SettingContext machine_state() = 0;
};

// The stamp of a command that carries a payload; none for FindPhone,
// NotNative and Unresolved.
[[nodiscard]] const native::Stamp* stamp_of(const NativeCommand& command) noexcept;

// The line that says why `unresolved` came to nothing.
[[nodiscard]] std::string_view unresolved_line(const native::Unresolved& unresolved) noexcept;

// Whether `text` could be a device command at all: false means that
// recognise_native_command would answer NotNative, which this tells
// without reading anything of the machine.
[[nodiscard]] bool may_be_native(std::string_view text);

// The device command of `text`. `nothing_matched`: the command planner
// refused the text because nothing in it matched, the one case in which the
// skill `pack` (none: no admitted pack) is run for it.
[[nodiscard]] NativeCommand recognise_native_command(std::string_view text, bool nothing_matched,
                                                     NativeReads& reads,
                                                     const skills::SkillPack* pack);

}  // namespace kova::node_skills
