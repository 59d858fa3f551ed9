// The core skill pack: a signed bundle of skill scripts that runs after a
// task was created ("after_task") and when a command found no plan
// ("planning_failed"). The pack is admitted against a trust ring before
// any of it runs; each run sees only a collecting host, which vets every
// line and proposal of the scripts, and is bounded by one budget.
//
//   auto pack = node_skills::admit_core_skill_pack(folder, ring_text);
//   if (pack) {
//     auto outcome = node_skills::run_pack_with(*pack, skills::SkillTrigger::AfterTask, data,
//                                               {.speech = true, .task_title = true}, title);
//     for (const auto& proposed : outcome.proposals) ...   // vetted, not carried out
//   }
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/contracts/knowledge_memory.h"
#include "kova/models/forms.h"
#include "kova/models/identity.h"
#include "kova/skills/skill_host.h"
#include "kova/skills/skill_pack.h"
#include "kova/skills/skill_runtime.h"

namespace kova::node_skills {

inline constexpr std::string_view kCorePackId = "kova-skills-core";

// What a run's scripts may read.
struct HostData {
  std::vector<std::string> memory_episodes;
  std::vector<std::string> task_titles;
  std::vector<std::string> applications;
  bool volume_known = false;
  std::uint8_t volume = 0;
};

// What a run's scripts may propose or say.
struct AcceptFlags {
  bool speech = false;
  bool task_title = false;
  bool episode = false;
  bool search_query = false;
  bool device = false;  // applications and the volume
};

class CollectingHost final : public skills::SkillHost {
 public:
  CollectingHost(HostData data, AcceptFlags flags) : data_(std::move(data)), flags_(flags) {}

  [[nodiscard]] std::vector<std::string> memory_episodes() const override;
  [[nodiscard]] std::vector<std::string> task_titles() const override;
  [[nodiscard]] std::vector<std::string> stems(std::string_view text) const override;
  [[nodiscard]] bool accepts_speech(std::string_view text) const override;
  [[nodiscard]] bool accepts_task_title(std::string_view title) const override;
  [[nodiscard]] bool accepts_episode(std::string_view text) const override;
  [[nodiscard]] bool accepts_search_query(std::string_view query) const override;
  [[nodiscard]] std::string find_application(std::string_view name) const override;
  [[nodiscard]] std::int64_t find_volume(std::string_view text) const override;
  [[nodiscard]] bool accepts_application(std::string_view name) const override;
  [[nodiscard]] bool accepts_volume(std::uint8_t level) const override;

 private:
  HostData data_;
  AcceptFlags flags_;
};

struct SkillRunOutcome {
  std::vector<std::string> speech;  // each a line that may be spoken
  std::vector<skills::SkillProposalRecord> proposals;
  std::vector<skills::SkillFailure> failures;
  std::uint64_t dropped_proposals = 0;
  std::uint64_t dropped_spoken = 0;
  std::uint64_t scripts_run = 0;
  std::uint64_t scripts_skipped = 0;
};

// The texts of the memory episodes, in order, as the scripts read them.
[[nodiscard]] std::vector<std::string> episode_texts(
    std::span<const contracts::knowledge_memory::EpisodeProjection> episodes);
// The lines a pack said that may be spoken (canonical spoken lines), in
// order; the others are dropped.
[[nodiscard]] std::vector<std::string> accepted_texts(std::vector<std::string> lines);

// Every run: 16 scripts, 16 proposals, 8 spoken lines and one budget of
// 1,000,000 script operations shared by its scripts.
inline constexpr skills::SkillEventLimits kRunLimits{16, 16, 8, 1'000'000};

// The verified folder is not a skill pack.
struct PackLoadError {
  friend bool operator==(const PackLoadError&, const PackLoadError&) = default;
};

// Why a folder was not admitted, in the order of the checks: the ring does
// not read (`BundleError::TrustStoreUnavailable`, whatever was wrong with
// it), the folder is not the pack a key of the ring signed (the bundle
// check's own error), or the verified folder is not a skill pack.
using AdmissionError = std::variant<models::BundleError, PackLoadError>;

// The pack in `folder` when it is the bundle "kova-skills-core" of kind
// skill, signed by a key of `ring` authorised for it, every listed file as
// signed; then loaded as a skill pack.
[[nodiscard]] std::expected<skills::SkillPack, AdmissionError> admit_core_skill_pack(
    const std::filesystem::path& folder, std::string_view ring);

// One run of `pack` at `trigger` over a collecting host of `data` and
// `flags`, with `subject` as the scripts' constant; the spoken lines that
// fail the spoken-line check are dropped.
[[nodiscard]] SkillRunOutcome run_pack_with(const skills::SkillPack& pack,
                                            skills::SkillTrigger trigger, HostData data,
                                            AcceptFlags flags, std::string_view subject);

// ---- the built-in pack of this process

// The trust ring compiled into this build: the key made for it, which
// signed the pack shipped with the daemon.
[[nodiscard]] std::string_view core_trust_ring() noexcept;

// Admits the built-in pack once per process: "skills/core" in the
// layout's data folder found from the program's own (<prefix>/share/kova,
// kova/base/program_files.h), else "kova/node/resources/skills/core" under the
// working folder, against the compiled-in ring. Nothing when neither
// admits: task creation and the command fallback then go on without
// skills. Later calls change nothing.
void prime_native() noexcept;
// The same with the pack in `folder` and the ring `ring`, for a caller
// that carries its own (a test); the first priming of the process holds.
void prime_with(const std::filesystem::path& folder, std::string_view ring) noexcept;
// For tests, whatever was primed before: the pack in `folder` against
// `ring` (or none, when it does not admit), then the native priming done
// again. Every pack handed out earlier stays valid.
void prime_again_with(const std::filesystem::path& folder, std::string_view ring) noexcept;
void prime_again_native() noexcept;
// One run of the built-in pack, admitting it first when this process has
// not yet: from "skills/core" under `root` when given (else natively), then
// the working-folder fallback. Without an admitted pack the outcome is
// empty and `data` is dropped.
[[nodiscard]] SkillRunOutcome run_pack(const std::optional<std::filesystem::path>& root,
                                       skills::SkillTrigger trigger, HostData data,
                                       AcceptFlags flags, std::string_view subject);
// The admitted pack, or none; primes natively first.
[[nodiscard]] const skills::SkillPack* core_pack() noexcept;

}  // namespace kova::node_skills
