// The skill fallback of device command recognition: a short request that
// looks like a device command ("громче", "открой …") but that no command
// parser took is offered to the core skill pack, whose first application
// or volume proposal becomes the command.
//
//   if (!node_skills::opens_skill_fallback(text)) return NotNative;
//   auto command = node_skills::skill_fallback(node_skills::core_pack(), text, nothing_matched,
//                                              applications, volume);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/node_skills/pack.h"
#include "kova/skills/skill_pack.h"

namespace kova::node_skills {

namespace fallback {
struct OpenApplication {
  std::string name;
  friend bool operator==(const OpenApplication&, const OpenApplication&) = default;
};
struct SetVolume {
  std::uint8_t percent = 0;
  friend bool operator==(const SetVolume&, const SetVolume&) = default;
};
// It looked like a device command, but nothing could be made of it.
struct Unresolved {
  friend bool operator==(const Unresolved&, const Unresolved&) = default;
};
}  // namespace fallback

using FallbackCommand =
    std::variant<fallback::OpenApplication, fallback::SetVolume, fallback::Unresolved>;

// What a "planning_failed" run proposes for the desk: the first proposal
// that is neither a task nor an episode, as a search, an application to
// open or a volume to set; nothing when the run proposed none of those.
namespace proposed {
struct Search {
  std::string query;
  friend bool operator==(const Search&, const Search&) = default;
};
struct Application {
  std::string name;
  friend bool operator==(const Application&, const Application&) = default;
};
struct Volume {
  std::uint8_t percent = 0;
  friend bool operator==(const Volume&, const Volume&) = default;
};
struct Nothing {
  friend bool operator==(const Nothing&, const Nothing&) = default;
};
}  // namespace proposed

using SkillFallback =
    std::variant<proposed::Search, proposed::Application, proposed::Volume, proposed::Nothing>;

// Takes the run whole; its speech lines and every other part are dropped.
[[nodiscard]] SkillFallback project_skill_fallback(SkillRunOutcome outcome);

// Whether `text`, trimmed and lower-cased, is one of the fixed device
// phrases ("тише", "сделай громче", …) or begins with one of the device
// openings ("открой ", "громкость ", …).
[[nodiscard]] bool opens_skill_fallback(std::string_view text);

// Runs `pack` (none: no admitted pack) at "planning_failed" over the
// applications and the volume when the command planner matched nothing in
// the text (`nothing_matched`); the first application or volume proposal
// decides. Unresolved otherwise, also for a search proposal or an
// application name that is no plain label.
[[nodiscard]] FallbackCommand skill_fallback(const skills::SkillPack* pack, std::string_view text,
                                             bool nothing_matched,
                                             std::vector<std::string> applications,
                                             std::optional<std::uint8_t> volume);

}  // namespace kova::node_skills
