#include "kova/session/permission_rules.h"

#include <algorithm>
#include <variant>

namespace kova::session {

std::vector<const PermissionEntry*> permissions_without_brain(
    const std::vector<PermissionEntry>& entries) {
  std::vector<const PermissionEntry*> kept;
  for (const PermissionEntry& entry : entries) {
    if (entry.id != "brain") kept.push_back(&entry);
  }
  return kept;
}

std::vector<const PermissionEntry*> permissions_to_recheck(
    const std::vector<PermissionEntry>& entries) {
  std::vector<const PermissionEntry*> kept = permissions_without_brain(entries);
  std::erase_if(kept, [](const PermissionEntry* entry) { return entry->granted; });
  return kept;
}

std::vector<std::string_view> permissions_to_ask(const std::vector<PermissionEntry>& entries) {
  std::vector<std::string_view> ids;
  for (const PermissionEntry& entry : entries) {
    if (!entry.granted && !entry.pending && entry.kind != 1) ids.push_back(entry.id);
  }
  return ids;
}

bool any_named_usable(const wire::NodeView& view, std::initializer_list<std::string_view> titles) {
  const auto usable = [&titles](const types::Row& row) {
    if (std::ranges::find(titles, std::string_view(row.title)) == titles.end()) return false;
    return !row.status || row.status->kind != types::StatusKind::Granted;
  };
  if (std::ranges::any_of(view.rows, usable)) return true;
  if (!view.body) return false;
  const auto* groups = std::get_if<std::vector<types::RowGroup>>(&view.body->v);
  if (groups == nullptr) return false;
  return std::ranges::any_of(*groups, [&usable](const types::RowGroup& group) {
    return std::ranges::any_of(group.rows, usable);
  });
}

std::optional<types::FieldId> bounded_plain_text(std::string_view text) {
  auto id = types::FieldId::try_from(std::string(text));
  if (!id) return std::nullopt;
  return *std::move(id);
}

}  // namespace kova::session
