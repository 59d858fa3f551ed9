/*
 * Admits the core skill pack from a folder and runs its scripts against a host that only answers
 * questions and changes nothing on the machine. Admission reads the ring, verifies the folder
 * against it and then loads the pack, stopping at the first failure. For a run, run_pack_with
 * wraps the caller's data and flags in a CollectingHost, passes it to a SkillRuntime and copies
 * the result into a SkillRunOutcome. The host's accepts_ methods each need their flag set as well
 * as a valid value, so a default AcceptFlags refuses everything.
 */
#include "kova/node_skills/pack.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/contracts/day.h"
#include "kova/core/naming.h"
#include "kova/core/recall_match.h"
#include "kova/core/speech.h"
#include "kova/core/volume_command.h"
#include "kova/models/bundle.h"
#include "kova/models/trust.h"
#include "kova/search/link.h"

namespace kova::node_skills {
namespace {

bool word_character(char32_t c) noexcept {
  return c == U'_' ||
         (c < 0x80 &&
          ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9'))) ||
         base::unicode::is_alphabetic(c) || base::unicode::is_numeric(c);
}

// The runs of letters, digits and "_" of `text`.
std::vector<std::string_view> words_of(std::string_view text) {
  // The results are views into `text`, which must outlive them.
  return base::unicode::runs_of(text, &word_character);
}

}  // namespace

std::vector<std::string> episode_texts(
    std::span<const contracts::knowledge_memory::EpisodeProjection> episodes) {
  std::vector<std::string> texts;
  texts.reserve(episodes.size());
  for (const auto& episode : episodes) texts.push_back(episode.content.str());
  return texts;
}

std::vector<std::string> accepted_texts(std::vector<std::string> lines) {
  std::vector<std::string> kept;
  for (std::string& line : lines) {
    // The canonical form serves as a test only: a kept line stays as the script wrote it.
    if (core::canonical_speech(line)) kept.push_back(std::move(line));
  }
  return kept;
}

std::vector<std::string> CollectingHost::memory_episodes() const {
  return data_.memory_episodes;
}

std::vector<std::string> CollectingHost::task_titles() const {
  return data_.task_titles;
}

std::vector<std::string> CollectingHost::stems(std::string_view text) const {
  std::vector<std::string> out;
  for (const std::string_view word : words_of(text)) {
    // Words without a stem are skipped, so the result can be shorter than the text's word list and
    // positions do not correspond.
    if (auto stem = core::word_stem(word)) out.push_back(*std::move(stem));
  }
  return out;
}

bool CollectingHost::accepts_speech(std::string_view text) const {
  return flags_.speech && core::canonical_speech(std::string(text)).has_value();
}

bool CollectingHost::accepts_task_title(std::string_view title) const {
  return flags_.task_title && contracts::day::TaskTitle::try_new(std::string(title)).has_value();
}

bool CollectingHost::accepts_episode(std::string_view text) const {
  return flags_.episode && !base::unicode::is_blank(text);
}

bool CollectingHost::accepts_search_query(std::string_view query) const {
  // A query counts as acceptable when a web search link can be built from it; the link itself is
  // dropped.
  return flags_.search_query && search::link::web_search_link(query).has_value();
}

std::string CollectingHost::find_application(std::string_view name) const {
  if (!flags_.device) return {};
  const std::string* found = core::match_name(name, data_.applications);
  // An empty string tells the script that nothing was found, or that device proposals are off.
  return found != nullptr ? *found : std::string();
}

std::int64_t CollectingHost::find_volume(std::string_view text) const {
  // -1 stands for no level, because 0 is a valid volume.
  if (!flags_.device) return -1;
  // An unknown volume is passed as none, not as the 0 stored beside it, so a step up or down is
  // not reckoned from a false 0.
  const auto level = core::parse_volume(
      text, data_.volume_known ? std::optional<std::uint8_t>(data_.volume) : std::nullopt);
  return level ? *level : -1;
}

bool CollectingHost::accepts_application(std::string_view name) const {
  // Compared exactly, unlike the matching in find_application, so a script has to propose the name
  // as that method returned it, not as the user typed it.
  return flags_.device && std::ranges::find(data_.applications, name) != data_.applications.end();
}

bool CollectingHost::accepts_volume(std::uint8_t level) const {
  return skills::volume_acceptable(flags_.device, level);
}

std::expected<skills::SkillPack, AdmissionError> admit_core_skill_pack(
    const std::filesystem::path& folder, std::string_view ring) {
  auto store = models::bundle_trust_store_from_json(std::string(ring));
  if (!store) return std::unexpected(AdmissionError(models::BundleError::TrustStoreUnavailable));
  const models::BundleExpectation expected =
      models::host_expectation(std::string(kCorePackId), models::ModelKind::Skill);
  // Verification comes before loading, so a folder that fails it is never read as a skill pack.
  if (auto verified = models::verify_bundle_directory(folder, expected, *store); !verified) {
    return std::unexpected(AdmissionError(verified.error()));
  }
  auto pack = skills::SkillPack::load(folder);
  if (!pack) return std::unexpected(AdmissionError(PackLoadError{}));
  return *std::move(pack);
}

SkillRunOutcome run_pack_with(const skills::SkillPack& pack, skills::SkillTrigger trigger,
                              HostData data, AcceptFlags flags, std::string_view subject) {
  // The data is moved into a const host shared with the runtime, so scripts cannot alter what
  // later scripts of the same run read.
  auto host = std::make_shared<const CollectingHost>(std::move(data), flags);
  skills::SkillEventOutcome ran;
  {
    // The block ends the runtime before the results are unpacked; `ran` is declared outside it to
    // outlive it.
    skills::SkillRuntime runtime(host);
    ran = runtime.run_event(pack, trigger, subject, kRunLimits);
  }
  SkillRunOutcome outcome;
  // Lines dropped by this second check are not added to dropped_spoken: with three spoken lines of
  // which one fails, `speech` holds two and the count stays the runtime's own.
  outcome.speech = accepted_texts(std::move(ran.spoken));
  outcome.proposals = std::move(ran.proposals);
  outcome.failures = std::move(ran.failures);
  outcome.dropped_proposals = ran.dropped_proposals;
  outcome.dropped_spoken = ran.dropped_spoken;
  outcome.scripts_run = ran.scripts_run;
  outcome.scripts_skipped = ran.scripts_skipped;
  return outcome;
}

}  // namespace kova::node_skills
