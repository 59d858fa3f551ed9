// Fill handlers of two drafts: the web search screen's query and the name
// of a project being named. The node offers an app's "fill" request
// {"field", "value"} to the open drafts' handlers in turn until one takes it.
//
//   SearchDraft search;
//   fill_search_query(search, "search.query", std::move(value));   // true
//   std::optional<ProjectNameDraft> naming = ProjectNameDraft{.sequence = 3};
//   fill_project_name(naming, "project.name.3", std::move(value)); // true
//
// The value is taken by move either way: a handler that does not take the
// request drops it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kova::session {

inline constexpr std::string_view kSearchQueryField = "search.query";

struct SearchDraft {
  std::string query;
  friend bool operator==(const SearchDraft&, const SearchDraft&) = default;
};

// A project being named: its sequence number names its field, so a fill for
// an older sequence number is ignored.
struct ProjectNameDraft {
  std::uint32_t sequence = 0;
  std::string name;
  friend bool operator==(const ProjectNameDraft&, const ProjectNameDraft&) = default;
};

// "project.name." and the sequence number in decimal.
[[nodiscard]] std::string project_name_field(const ProjectNameDraft& draft);

// Replaces the query when `field` is exactly "search.query".
bool fill_search_query(SearchDraft& draft, std::string_view field, std::string&& value);

// Replaces the name of the open naming draft when `field` is exactly its field.
bool fill_project_name(std::optional<ProjectNameDraft>& draft, std::string_view field,
                       std::string&& value);

}  // namespace kova::session
