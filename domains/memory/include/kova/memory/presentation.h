// The memory editor's draft and the project names it shows. The node owns
// the draft; it turns the typed text into a remember or update intent.
//
//   presentation::Draft draft{.field = "memory." + Uuid::new_v4().to_string()};
//   draft.fill(field, std::move(value));
//   if (auto intent = draft.intent(Uuid::new_v4(), now)) submit(*intent);
//   else show(presentation::kNeedText);
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kova/contracts/knowledge_memory.h"

namespace kova::memory::presentation {

// Shown when the draft's text gives no intent.
inline constexpr std::string_view kNeedText = "Нужен текст воспоминания";

struct Draft {
  // "memory." and the editor's own identifier.
  std::string field;
  std::string text{};
  // The stored episode being edited, and the operation that last wrote it.
  std::optional<contracts::knowledge_memory::EpisodeProjection> episode{};
  std::optional<contracts::Uuid> episode_operation{};
  // The project chosen for a new memory.
  std::optional<contracts::Uuid> project{};

  // Takes `value` as the whole text when `name` is exactly this draft's
  // field; otherwise drops it and answers false.
  bool fill(std::string_view name, std::string value);
  // The trimmed text as a remember intent (occurred at `now`, with the
  // chosen project) or, for a stored episode, an update intent expecting
  // `episode_operation`; none for a blank text or one over 65536
  // characters.
  [[nodiscard]] std::optional<contracts::knowledge_memory::Intent> intent(
      const contracts::Uuid& intent_id, contracts::Timestamp now) const;

  friend bool operator==(const Draft&, const Draft&) = default;
};

namespace link {

struct Project {
  std::string name;
  contracts::Uuid id;
};

// The name of the first project with that identifier; none without an
// identifier or a match.
[[nodiscard]] std::optional<std::string> project_name(std::span<const Project> projects,
                                                      const std::optional<contracts::Uuid>& id);

}  // namespace link
}  // namespace kova::memory::presentation
