// Skill packs: one folder of skill scripts, one skill a file.
//
// A script file is named "<identifier>.rhai" (identifier: ASCII letters,
// digits and '-'), is a regular file of at most 65536 bytes of UTF-8 text,
// and names its trigger in its first line that is neither empty nor a
// comment: "// kova:trigger after_task" or "// kova:trigger planning_failed".
// A pack is read whole or not at all: one bad script file refuses it.
//
//   std::optional<SkillPack> pack = SkillPack::load(folder);
//   for (const SkillScript& script : pack->scripts()) ...
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kova::skills {

enum class SkillTrigger : std::uint8_t { AfterTask = 0, PlanningFailed = 1 };

struct SkillScript {
  std::string id;
  std::string source;  // the whole file, trigger line included
  SkillTrigger trigger = SkillTrigger::AfterTask;
  friend bool operator==(const SkillScript&, const SkillScript&) = default;
};

class SkillPack {
 public:
  static constexpr std::size_t kMaxScripts = 64;
  static constexpr std::uintmax_t kMaxScriptBytes = 65536;

  // The pack in `folder`, or none when the folder cannot be read or any
  // file with the extension "rhai" in it is not an acceptable script. Files
  // with other extensions are ignored. Nothing is kept between calls.
  [[nodiscard]] static std::optional<SkillPack> load(const std::filesystem::path& folder);

  // In ascending byte order of identifier.
  [[nodiscard]] const std::vector<SkillScript>& scripts() const noexcept { return scripts_; }

 private:
  explicit SkillPack(std::vector<SkillScript> scripts) : scripts_(std::move(scripts)) {}
  std::vector<SkillScript> scripts_;
};

}  // namespace kova::skills
