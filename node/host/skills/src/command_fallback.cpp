/*
 * Tests whether a text may go to the skill pack, runs the pack on it and reduces what the scripts
 * propose to one device command. opens_skill_fallback looks at the text alone and skill_fallback
 * does not repeat that test, so recognise_native_command asks it first. skill_fallback then lends
 * the application names and the volume to a run_pack_with run, and project_skill_fallback picks
 * one proposal out of the outcome. A name or level is checked once more before it becomes a
 * command, and whatever fails on the way ends as Unresolved.
 */
#include "kova/node_skills/command_fallback.h"

#include <algorithm>
#include <array>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/core/plain_label.h"
#include "kova/core/text.h"
#include "kova/node_skills/pack.h"

namespace kova::node_skills {
namespace {

// Compared with the whole text after trimming and lowering, so entries must be lower case without
// outer spaces: " Тише " matches, "тише пожалуйста" does not. Keep the size equal to the number of
// entries, since a spare slot would be an empty phrase that matches blank text.
constexpr std::array<std::string_view, 17> kPhrases = {"тише",
                                                       "ярче",
                                                       "громче",
                                                       "темнее",
                                                       "без звука",
                                                       "сделай тише",
                                                       "сделай ярче",
                                                       "выключи звук",
                                                       "отключи звук",
                                                       "сделай громче",
                                                       "включи музыку",
                                                       "сделай темнее",
                                                       "переключи тему",
                                                       "смени раскладку",
                                                       "поставь на паузу",
                                                       "переключи раскладку",
                                                       "поставь музыку на паузу"};

// Matched as prefixes. The trailing space demands a further word: trimming turns "открой " into
// "открой", which no longer matches, while "открой браузер" does. A spare empty slot here would
// match every text.
constexpr std::array<std::string_view, 9> kOpenings = {"звук ",
                                                       "открой ",
                                                       "запусти ",
                                                       "громкость ",
                                                       "яркость ",
                                                       "поставь громкость ",
                                                       "установи громкость ",
                                                       "поставь яркость ",
                                                       "установи яркость "};

}  // namespace

bool opens_skill_fallback(std::string_view text) {
  const std::string lowered = core::to_lower(base::unicode::trim(text));
  if (std::ranges::find(kPhrases, lowered) != kPhrases.end()) return true;
  return std::ranges::any_of(
      kOpenings, [&](std::string_view opening) { return lowered.starts_with(opening); });
}

SkillFallback project_skill_fallback(SkillRunOutcome outcome) {
  // The first proposal of a known kind wins, in the order the run recorded them; other kinds are
  // passed over. With a Search before an OpenApp the result is the Search, which skill_fallback
  // then turns into Unresolved.
  for (skills::SkillProposalRecord& record : outcome.proposals) {
    if (auto* open = std::get_if<skills::proposal::OpenApp>(&record.proposal)) {
      return proposed::Application{std::move(open->name)};
    }
    if (const auto* set = std::get_if<skills::proposal::SetVolume>(&record.proposal)) {
      return proposed::Volume{set->level};
    }
    if (auto* search = std::get_if<skills::proposal::Search>(&record.proposal)) {
      return proposed::Search{std::move(search->query)};
    }
  }
  return proposed::Nothing{};
}

FallbackCommand skill_fallback(const skills::SkillPack* pack, std::string_view text,
                               bool nothing_matched, std::vector<std::string> applications,
                               std::optional<std::uint8_t> volume) {
  // Checked before the lists are handed over, so without a pack, or when the planner refused the
  // text for another reason, no script runs.
  if (pack == nullptr || !nothing_matched) return fallback::Unresolved{};
  const SkillFallback proposal =
      project_skill_fallback(run_pack_with(*pack, skills::SkillTrigger::PlanningFailed,
                                           HostData{.memory_episodes = {},
                                                    .task_titles = {},
                                                    .applications = std::move(applications),
                                                    .volume_known = volume.has_value(),
                                                    .volume = volume.value_or(0)},
                                           AcceptFlags{.search_query = true, .device = true},
                                           core::to_lower(base::unicode::trim(text))));
  // A search is no desk command.
  if (const auto* open = std::get_if<proposed::Application>(&proposal)) {
    if (!core::validate_plain_label(open->name)) return fallback::Unresolved{};
    return fallback::OpenApplication{open->name};
  }
  if (const auto* set = std::get_if<proposed::Volume>(&proposal)) {
    // A level above 100 is refused rather than clamped: 130 gives Unresolved, not 100.
    if (set->percent > 100) return fallback::Unresolved{};
    return fallback::SetVolume{set->percent};
  }
  return fallback::Unresolved{};
}

}  // namespace kova::node_skills
