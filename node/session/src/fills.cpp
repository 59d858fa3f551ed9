/*
 * Writes a typed value into a draft only if the field id matches, and reports whether it did.
 */
#include "kova/session/fills.h"

#include <utility>

namespace kova::session {

std::string project_name_field(const ProjectNameDraft& draft) {
  // Sequence 3 gives "project.name.3", so a fill meant for another draft's sequence is refused.
  return "project.name." + std::to_string(draft.sequence);
}

bool fill_search_query(SearchDraft& draft, std::string_view field, std::string&& value) {
  // Taken before the check, so value is consumed even on refusal.
  std::string taken = std::move(value);
  if (field != kSearchQueryField) return false;
  draft.query = std::move(taken);
  return true;
}

bool fill_project_name(std::optional<ProjectNameDraft>& draft, std::string_view field,
                       std::string&& value) {
  std::string taken = std::move(value);
  if (!draft || field != project_name_field(*draft)) return false;
  draft->name = std::move(taken);
  return true;
}

}  // namespace kova::session
