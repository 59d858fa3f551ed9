// What the assistant already knows about a meeting's topic: the best
// matching knowledge note and the best matching memory episode of the
// first page of the knowledge listing, as labelled excerpts.
//
//   auto material = meeting_preparation_material(store, "Планирование квартала");
//   if (!material) return refuse(material.error());   // {2, 0} topic, {2, 2} store
//   for (const MeetingMaterialEntry& entry : material->materials) show(entry.label);
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "kova/node_host/planning_context.h"

namespace kova::store {
class SqliteStore;
}

namespace kova::place_meetings {

inline constexpr std::size_t kMaxMeetingTopicChars = 300;
inline constexpr std::size_t kMaxMaterialExcerptChars = 4000;
inline constexpr std::uint64_t kMaterialPageSize = 100;

struct MeetingMaterialEntry {
  // The note's title, or "Сохранённое воспоминание".
  std::string title;
  // "Заметка · v<version> · <time> UTC", or "Сохранённое воспоминание · <time> UTC".
  std::string label;
  // The first 4000 characters of the note's body or the episode's text.
  std::string excerpt;
  friend bool operator==(const MeetingMaterialEntry&, const MeetingMaterialEntry&) = default;
};

struct MeetingMaterial {
  std::string topic;
  // The note's entry, then the episode's; each only when one matched.
  std::vector<MeetingMaterialEntry> materials;
  // More notes or episodes than the page, or an excerpt cut short.
  bool truncated = false;
  friend bool operator==(const MeetingMaterial&, const MeetingMaterial&) = default;
};

// {2, 0} for a blank topic, one over 300 characters or one with a control
// character (a tab included), nothing read; {2, 2} when the store cannot be
// read. The note's time is its last update, the episode's when it
// happened: "2025-03-01 09:30:00 UTC", a fraction only when there is one.
[[nodiscard]] std::expected<MeetingMaterial, node_host::host_effects::Refusal>
meeting_preparation_material(const store::SqliteStore& store, std::string topic);

}  // namespace kova::place_meetings
