// SkillHost: the only window skill scripts have on the user's data, and the
// authority that vets what they propose and say.
//
// A host is shared: the runtime keeps it in each of its host functions until
// the runtime goes, and may call it from any thread, one call at a time for
// one runtime. The vetting operations are called while the runtime holds its
// collector's lock: they must not call back into the runtime. Texts are
// passed exactly as the script gave them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kova::skills {

class SkillHost {
 public:
  virtual ~SkillHost() = default;

  // The texts of the memory episodes skills may read, in the host's order.
  [[nodiscard]] virtual std::vector<std::string> memory_episodes() const = 0;
  // The titles of the tasks skills may read, in the host's order.
  [[nodiscard]] virtual std::vector<std::string> task_titles() const = 0;
  // The word stems of `text`, in the host's order.
  [[nodiscard]] virtual std::vector<std::string> stems(std::string_view text) const = 0;
  // Whether `text` may be collected as a spoken line.
  [[nodiscard]] virtual bool accepts_speech(std::string_view text) const = 0;
  // Whether each may be collected as a proposal of its kind.
  [[nodiscard]] virtual bool accepts_task_title(std::string_view title) const = 0;
  [[nodiscard]] virtual bool accepts_episode(std::string_view text) const = 0;
  [[nodiscard]] virtual bool accepts_search_query(std::string_view query) const = 0;
  // The name of the application that best matches `name`; empty when none.
  [[nodiscard]] virtual std::string find_application(std::string_view name) const = 0;
  // A volume level read from `text`, 0 to 255, or -1 when it gives none.
  [[nodiscard]] virtual std::int64_t find_volume(std::string_view text) const = 0;
  [[nodiscard]] virtual bool accepts_application(std::string_view name) const = 0;
  // Asked only about levels from 0 to 255.
  [[nodiscard]] virtual bool accepts_volume(std::uint8_t level) const = 0;
};

// The collecting host's volume rule: a level is accepted exactly when the
// host allows machine actions and the level is at most 100 (percent).
[[nodiscard]] constexpr bool volume_acceptable(bool machine_actions_allowed,
                                               std::uint8_t level) noexcept {
  return machine_actions_allowed && level <= 100;
}

}  // namespace kova::skills
