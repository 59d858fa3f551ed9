/*
 * Turns typed editor text into a remember or update intent, and looks up project names. fill
 * stores the text as typed; intent trims and checks a copy, so the draft stays unchanged and can
 * be submitted again.
 */
#include "kova/memory/presentation.h"

#include <utility>

#include "kova/base/unicode.h"
#include "kova/contracts/text.h"

namespace kova::memory::presentation {

namespace km = kova::contracts::knowledge_memory;

bool Draft::fill(std::string_view name, std::string value) {
  if (name != field) return false;
  text = std::move(value);
  return true;
}

std::optional<km::Intent> Draft::intent(const contracts::Uuid& intent_id,
                                        contracts::Timestamp now) const {
  // Trimming comes first, so surrounding white space does not count towards the length limit and a
  // text of spaces alone is checked as empty.
  auto checked = km::MemoryText::try_new(std::string(base::unicode::trim(text)));
  if (!checked) return std::nullopt;
  if (!episode) {
    return km::Intent{km::RememberEpisodeIntent{.intent_id = intent_id,
                                                .content = std::move(*checked),
                                                .occurred_at = now,
                                                .project_id = project}};
  }
  // `now` and the chosen project are left out, as an update changes only the content. An absent
  // `episode_operation` is passed on as absent.
  return km::Intent{km::UpdateEpisodeIntent{.intent_id = intent_id,
                                            .episode_id = episode->episode_id,
                                            .expected_operation_id = episode_operation,
                                            .content = std::move(*checked)}};
}

namespace link {

std::optional<std::string> project_name(std::span<const Project> projects,
                                        const std::optional<contracts::Uuid>& id) {
  if (!id) return std::nullopt;
  for (const Project& project : projects) {
    if (project.id == *id) return project.name;
  }
  return std::nullopt;
}

}  // namespace link
}  // namespace kova::memory::presentation
