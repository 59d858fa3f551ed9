/*
 * Tells whether a view has a row with one of the given titles that is not yet granted, looking in
 * its plain rows first and then in the grouped rows of its body.
 */
#include "kova/session/permission_rules.h"

#include <algorithm>
#include <variant>

namespace kova::session {

bool any_named_usable(const wire::NodeView& view, std::initializer_list<std::string_view> titles) {
  const auto usable = [&titles](const types::Row& row) {
    if (std::ranges::find(titles, std::string_view(row.title)) == titles.end()) return false;
    // A row without a status counts too.
    return !row.status || row.status->kind != types::StatusKind::Granted;
  };
  if (std::ranges::any_of(view.rows, usable)) return true;
  if (!view.body) return false;
  const auto* groups = std::get_if<std::vector<types::RowGroup>>(&view.body->v);
  // A body of any other form is not searched.
  if (groups == nullptr) return false;
  return std::ranges::any_of(*groups, [&usable](const types::RowGroup& group) {
    return std::ranges::any_of(group.rows, usable);
  });
}

}  // namespace kova::session
