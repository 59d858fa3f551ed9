#include "kova/calendar/scene.h"

#include <array>

#include "kova/types/action.h"

namespace kova::calendar::scene {

bool Editor::fill(std::string_view field_id, std::string_view value) {
  const std::string draft = draft_id.to_string();
  const std::array<std::pair<std::string_view, std::string*>, 5> fields = {{
      {"calendar.title", &title},
      {"calendar.start", &start},
      {"calendar.end", &end},
      {"calendar.location", &location},
      {"calendar.notes", &notes},
  }};
  for (const auto& [prefix, buffer] : fields) {
    if (types::names_draft_field(field_id, prefix, draft)) {
      buffer->assign(value);
      return true;
    }
  }
  return false;
}

bool Calendar::fill(std::string_view field_id, std::string_view value) {
  if (!editor_open || !event) return false;
  return editor.fill(field_id, value);
}

void Calendar::assign_source() {
  if (!event) return;
  if (sources && event->calendar) {
    for (const auto& source : *sources) {
      if (source.id == *event->calendar) {
        // A calendar on this computer has no account to name.
        calendar_label =
            source.account.empty() ? source.title : source.title + " · " + source.account;
        return;
      }
    }
  }
  calendar_label = kChooseCalendar;
}

}  // namespace kova::calendar::scene
