/*
 * Gathers what the store holds on a meeting's topic: at most one note and one remembered episode,
 * each with a title, a dated label and a shortened excerpt. The topic is checked first, then one
 * page of notes and episodes is read and matched against it by core::recall_match. Finding nothing
 * is a success with an empty list; only a bad topic or an unreadable store is refused. `truncated`
 * tells the reader that records lay beyond the page or an excerpt was cut.
 */
#include "kova/place_meetings/meeting_material.h"

#include <span>
#include <string_view>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/core/recall_match.h"
#include "kova/store/sqlite_store.h"

namespace kova::place_meetings {
namespace {

namespace km = kova::contracts::knowledge_memory;
namespace host_effects = node_host::host_effects;

// "2025-03-01 09:30:00.250 UTC".
std::string material_time(contracts::Timestamp at) {
  // From "2025-03-01T09:30:00.250Z" the T becomes a space and the Z is dropped before " UTC" is
  // added.
  std::string text = contracts::format_timestamp(at, contracts::TimestampForm::Automatic);
  if (const auto t = text.find('T'); t != std::string::npos) text[t] = ' ';
  if (!text.empty() && text.back() == 'Z') text.pop_back();
  return text + " UTC";
}

// The first 4000 characters of `text`, and whether anything was cut.
std::pair<std::string, bool> material_excerpt(std::string_view text) {
  // `at` counts bytes and `taken` characters, so the cut never splits a character. With 4001
  // two-byte letters `at` stops at 8000 of 8002 and the text counts as cut; with exactly 4000 it
  // reaches the end and does not.
  std::size_t at = 0;
  for (std::size_t taken = 0; taken < kMaxMaterialExcerptChars && at < text.size(); ++taken) {
    at += base::utf8::decode(text, at).length;
  }
  return {std::string(text.substr(0, at)), at < text.size()};
}

}  // namespace

std::expected<MeetingMaterial, node_host::host_effects::Refusal> meeting_preparation_material(
    const store::SqliteStore& store, std::string topic) {
  if (base::unicode::is_blank(topic) ||
      base::utf8::count_up_to(topic, kMaxMeetingTopicChars) > kMaxMeetingTopicChars ||
      base::unicode::contains_control(topic)) {
    return std::unexpected(host_effects::Refusal{2, 0});
  }
  const auto projection = store.knowledge_memory_projection(kMaterialPageSize);
  if (!projection) return std::unexpected(host_effects::Refusal{2, 2});
  MeetingMaterial material{.topic = std::move(topic),
                           .materials = {},
                           .truncated = projection->more_notes() || projection->more_episodes()};

  // Filled one for one from the projection, because the index recall_match returns is used on
  // projection->notes(); skipping an entry here would pick the wrong note. The episodes below
  // follow the same rule.
  std::vector<std::pair<std::string, std::string>> notes;
  for (const km::NoteProjection& note : projection->notes()) {
    notes.emplace_back(note.title.str(), note.body.str());
  }
  std::vector<std::string> episodes;
  for (const km::EpisodeProjection& episode : projection->episodes()) {
    episodes.push_back(episode.content.str());
  }
  // Matches against material.topic, since `topic` was moved from above.
  if (const auto found = core::recall_match(material.topic, notes)) {
    const km::NoteProjection& note = projection->notes()[found->index];
    auto [text, cut] = material_excerpt(note.body.str());
    material.truncated = material.truncated || cut;
    material.materials.push_back(MeetingMaterialEntry{
        .title = note.title.str(),
        .label =
            "Заметка · v" + std::to_string(note.version) + " · " + material_time(note.updated_at),
        .excerpt = std::move(text)});
  }
  if (const auto found = core::recall_match(material.topic, episodes)) {
    const km::EpisodeProjection& episode = projection->episodes()[found->index];
    // The excerpt is cut from the text the match returned, whereas a note's is cut from its whole
    // body.
    auto [text, cut] = material_excerpt(found->text);
    material.truncated = material.truncated || cut;
    material.materials.push_back(MeetingMaterialEntry{
        .title = "Сохранённое воспоминание",
        .label = "Сохранённое воспоминание · " + material_time(episode.occurred_at),
        .excerpt = std::move(text)});
  }
  return material;
}

}  // namespace kova::place_meetings
