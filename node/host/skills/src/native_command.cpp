/*
 * Turns a text into one device command by trying the parsers in turn, reading the machine only on
 * the branches that need it. may_be_native runs the same text tests without any machine state, and
 * recognise_native_command repeats them in order and builds the command. Texts that no parser
 * takes reach the skill fallback last, and only if their wording opens it. Commands that carry a
 * payload get a new intent and the current time at the moment they are returned.
 */
#include "kova/node_skills/native_command.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "kova/base/unicode.h"
#include "kova/computer/planning.h"
#include "kova/core/plain_label.h"
#include "kova/core/text.h"
#include "kova/core/volume_command.h"
#include "kova/node_skills/command_fallback.h"

namespace kova::node_skills {
namespace {

// The trailing space demands a name after the verb: a bare "закрой" is no quit request.
constexpr std::array<std::string_view, 5> kQuitOpenings = {"закрой ", "закрыть ", "заверши ",
                                                           "завершить ", "выйди из "};

// A level from which both a step up and a step down resolve.
constexpr std::uint8_t kAnyLevel = 50;

bool opens_quit(std::string_view text) {
  const std::string lowered = core::to_lower(base::unicode::trim(text));
  for (const std::string_view opening : kQuitOpenings) {
    if (lowered.starts_with(opening)) return true;
  }
  return false;
}

// Drawn when the command is recognised, so that its request is planned at
// the moment the user asked, however long the hand-over takes.
native::Stamp fresh_stamp() noexcept {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // Floored to whole milliseconds: 1500.9 ms after the epoch becomes 1500.
  const auto at = contracts::Timestamp::from_unix_millis(
      std::chrono::floor<std::chrono::milliseconds>(since_epoch).count());
  if (!at) {
    std::fputs("kova: the system clock lies outside the supported years\n", stderr);
    std::abort();
  }
  return native::Stamp{.intent_id = contracts::Uuid::new_v4(), .recognised_at = *at};
}

}  // namespace

const native::Stamp* stamp_of(const NativeCommand& command) noexcept {
  return std::visit(
      [](const auto& variant) -> const native::Stamp* {
        // Picks by the presence of a `stamp` member, so a new alternative with such a member is
        // covered without a change here. The pointer leads into `command` and must not outlive it.
        if constexpr (requires { variant.stamp; }) {
          return &variant.stamp;
        } else {
          return nullptr;
        }
      },
      command);
}

std::string_view unresolved_line(const native::Unresolved& unresolved) noexcept {
  switch (unresolved.missing) {
    case native::Missing::SoundServer:
      return "Громкость не изменить: звуковой сервер не найден.";
    case native::Missing::BluetoothAdapter:
      return "Bluetooth не переключить: адаптер Bluetooth не найден.";
    case native::Missing::Nothing:
      break;
  }
  return "Не понял, что сделать с компьютером.";
}

// Every branch of recognise_native_command needs its test here, or its texts are taken for
// conversation by callers that ask this first. True is no promise of a command: a text that only
// mentions a setting may still end as NotNative.
bool may_be_native(std::string_view text) {
  return phone::call_request::parse(text).has_value() ||
         phone::call_request::asks_to_find_phone(text) ||
         computer::media_command::media_command(text).has_value() ||
         core::parse_session_action(text).has_value() || core::mentions_setting(text) ||
         opens_quit(text) || opens_skill_fallback(text);
}

NativeCommand recognise_native_command(std::string_view text, bool nothing_matched,
                                       NativeReads& reads, const skills::SkillPack* pack) {
  if (auto call = phone::call_request::parse(text)) {
    return native::Call{std::move(*call), fresh_stamp()};
  }
  if (phone::call_request::asks_to_find_phone(text)) return native::FindPhone{};
  if (const auto media = computer::media_command::media_command(text)) {
    return native::Media{*media, fresh_stamp()};
  }
  if (const auto session = core::parse_session_action(text)) {
    return native::SessionAction{*session, fresh_stamp()};
  }
  if (core::mentions_setting(text)) {
    // One snapshot serves both the parsing and the adapter check. A text that mentions a setting
    // but does not parse as one goes on to the branches below.
    const core::SettingContext state = reads.machine_state();
    if (auto change = core::parse_setting(text, state)) {
      // Without an adapter the system knows no Bluetooth state to change.
      if (change->kind() == contracts::machine::SettingKind::Bluetooth && !state.bluetooth) {
        return native::Unresolved{.missing = native::Missing::BluetoothAdapter};
      }
      return native::Setting{std::move(*change), fresh_stamp()};
    }
  }
  std::optional<std::vector<std::string>> applications;
  if (opens_quit(text)) {
    // Kept for the fallback further down, so the applications are read at most once per
    // recognition.
    applications = reads.applications();
    const std::string* name = core::parse_quit(text, *applications);
    // Without a usable name the text goes on, and as no fallback phrase or opening begins with a
    // quit verb, "закрой ..." then ends as NotNative.
    if (name != nullptr && core::validate_plain_label(*name))
      return native::QuitApplication{*name, fresh_stamp()};
  }
  if (!opens_skill_fallback(text)) return native::NotNative{};
  // A step up or down that finds no level to step from: no sound server
  // answers.
  const bool steps_volume = core::parse_volume(text, kAnyLevel).has_value();
  const auto unresolved = [&](std::optional<std::uint8_t> volume) {
    return steps_volume && !volume ? native::Unresolved{.missing = native::Missing::SoundServer}
                                   : native::Unresolved{};
  };
  if (pack == nullptr || !nothing_matched) {
    // No pack runs here, so the volume is read just to choose the reason: unreadable gives
    // SoundServer, while a readable 40 gives the plain Unresolved.
    return steps_volume ? unresolved(reads.volume()) : native::Unresolved{};
  }
  if (!applications) applications = reads.applications();
  const std::optional<std::uint8_t> volume = reads.volume();
  const FallbackCommand fallback =
      skill_fallback(pack, text, nothing_matched, std::move(*applications), volume);
  if (const auto* open = std::get_if<fallback::OpenApplication>(&fallback)) {
    return native::OpenApplication{open->name, fresh_stamp()};
  }
  if (const auto* set = std::get_if<fallback::SetVolume>(&fallback)) {
    return native::SetVolume{set->percent, fresh_stamp()};
  }
  // The pack made nothing usable of the text; the volume read before the run tells whether a
  // missing sound server is to blame.
  return unresolved(volume);
}

}  // namespace kova::node_skills
