#include "kova/brain_lane/memory_recall.h"

#include <algorithm>

#include "kova/core/text.h"
#include "kova/store/knowledge_memory.h"
#include "kova/store/sqlite_store.h"

namespace kova::brain_lane {

namespace km = contracts::knowledge_memory;

namespace {

contracts::Timestamp wall_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return contracts::Timestamp::from_unix_millis(millis).value_or(contracts::Timestamp{});
}

}  // namespace

MemoryRecallState::MemoryRecallState()
    : MemoryRecallState([] { return std::chrono::steady_clock::now(); }, wall_now) {}

MemoryRecallState::MemoryRecallState(MonotonicClock monotonic, WallClock wall)
    : monotonic_(std::move(monotonic)), wall_(std::move(wall)) {}

void MemoryRecallState::prune(std::chrono::steady_clock::time_point now) {
  std::erase_if(recent_, [&](const Recent& item) { return now - item.at >= kCoActivationWindow; });
}

std::vector<km::MemoryEntityId> MemoryRecallState::recent() {
  const std::lock_guard lock(recent_mutex_);
  prune(monotonic_());
  std::vector<km::MemoryEntityId> out;
  for (const Recent& item : recent_) out.push_back(item.entity);
  return out;
}

bool MemoryRecallState::record_selected(const store::SqliteStore& store,
                                        const MemorySelection& selection) {
  const std::string selected = core::to_lower(selection.text);
  std::string source_text;
  std::string entity_text;
  if (const auto* episode = std::get_if<EpisodeSource>(&selection.source)) {
    auto read = store.memory_episode(episode->episode_id);
    if (!read || !*read || (*read)->operation_id != episode->revision) return false;
    source_text = (*read)->episode.content.str();
    entity_text = "episode:" + episode->episode_id.to_string();
  } else {
    const auto& note = std::get<NoteSource>(selection.source);
    auto read = store.knowledge_note(note.note_id);
    if (!read || !*read || (*read)->version != note.version) return false;
    source_text = (*read)->title.str() + " " + (*read)->body.str();
    entity_text = "note:" + note.note_id.to_string();
  }
  if (core::to_lower(source_text).find(selected) == std::string::npos) return false;
  const std::optional<km::MemoryEntityId> entity = km::MemoryEntityId::parse(entity_text);
  if (!entity) return false;

  const std::lock_guard counted(counted_mutex_);
  if (std::find(counted_.begin(), counted_.end(), selection.selection_id) != counted_.end()) {
    return false;
  }
  std::vector<km::MemoryEntityId> others = recent();
  std::erase(others, *entity);  // an entry is not its own association
  if (!store.record_memory_activation(*entity, others, wall_())) return false;
  {
    const std::lock_guard lock(recent_mutex_);
    std::erase_if(recent_, [&](const Recent& item) { return item.entity == *entity; });
    const auto now = monotonic_();
    prune(now);
    recent_.push_back({*entity, now});
    while (recent_.size() > kRecentEntries) recent_.pop_front();
  }
  counted_.push_back(selection.selection_id);
  while (counted_.size() > kCountedSelections) counted_.pop_front();
  return true;
}

}  // namespace kova::brain_lane
