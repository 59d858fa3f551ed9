/*
 * Decides whether a proposal made from a snapshot may still be followed at the moment `now`.
 * validate runs the checks in a fixed order: binding, limits, calibration, confidence, work state,
 * sources, cited references and finally the decision itself. The first failure ends the run, so
 * that order settles which RefusalReason the caller sees when several apply. Later checks lean on
 * earlier ones, above all on check_sources having matched the fresh sources to the snapshot's
 * entities. Entities and candidates are named by their position in the snapshot's lists, and
 * nothing passed in is changed.
 */
#include "kova/core/cortex_validation.h"

#include <algorithm>
#include <optional>
#include <variant>

#include "kova/contracts/cortex.h"
#include "kova/contracts/timestamp.h"

namespace kova::core::cortex {
namespace {

namespace model = contracts::cortex;
using model::RefusalReason;
using Verdict = std::expected<void, RefusalReason>;

// The top of the parts per million scale: 1'000'000 stands for 1.0, so 850'000 is 0.85.
constexpr std::uint32_t kMillionPpm = 1'000'000;
constexpr std::size_t kMaxCitedRefs = 32;
constexpr std::size_t kMaxUnresolved = 8;
constexpr std::size_t kModelDigestChars = 64;
constexpr std::size_t kMaxReadMore = 32;
constexpr std::size_t kMaxProposedSteps = 12;

std::unexpected<RefusalReason> refuse(RefusalReason reason) {
  return std::unexpected(reason);
}

// Upper-case digits fail, so one digest has one spelling and can be compared as plain text.
bool is_lower_hex_digest(std::string_view text) noexcept {
  return text.size() == kModelDigestChars && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The start counts and the end does not: observed at 10 and expiring at 20, a source is current at
// 10 and 19 but no longer at 20.
bool current(const model::Source& source, const contracts::Timestamp& now) noexcept {
  return source.observed_at <= now && now < source.expires_at;
}

bool holds(std::span<const std::uint16_t> list, std::uint16_t value) noexcept {
  return std::ranges::find(list, value) != list.end();
}

// Pairs each snapshot entity with a fresh source by key, in any order. Stale means the source is
// missing, expired, invalid or changed; Scope means it belongs to other work or another project.
Verdict check_sources(const model::Snapshot& snapshot, std::span<const model::Source> fresh,
                      const contracts::Timestamp& now) {
  // The loop below only looks from the snapshot towards the fresh list. Equal sizes make sure
  // that, with distinct keys, the fresh list brings no source the snapshot lacks.
  if (fresh.size() != snapshot.entities.size()) return refuse(RefusalReason::Stale);
  for (const model::Entity& entity : snapshot.entities) {
    const model::Source& kept = entity.source;
    const auto found = std::ranges::find(fresh, kept.key, &model::Source::key);
    // The end test must stay first, since found is dereferenced in the last one. The kept source
    // has to be current as well: a new read does not extend the life of what the proposal was
    // based on.
    if (found == fresh.end() || !current(kept, now) || !found->valid()) {
      return refuse(RefusalReason::Stale);
    }
    const model::Source& now_read = *found;
    // The observation and expiry times are left out of this comparison, so reading the same
    // content again later is no change.
    if (now_read.origin != kept.origin || now_read.authority != kept.authority ||
        now_read.project != kept.project || now_read.digest != kept.digest ||
        now_read.window != kept.window || !current(now_read, now)) {
      return refuse(RefusalReason::Stale);
    }
    // Only sources held under a Work authority are tied to this work's id and revision; other
    // kinds skip the test.
    if (const auto* work = std::get_if<model::Authority::Work>(&now_read.authority.v)) {
      if (work->work_id != snapshot.work.id || work->revision != snapshot.work.revision) {
        return refuse(RefusalReason::Scope);
      }
    }
    // A mismatch needs a project on both sides. A goal or a source without one passes.
    if (snapshot.work.goal.project && now_read.project &&
        *snapshot.work.goal.project != *now_read.project) {
      return refuse(RefusalReason::Scope);
    }
  }
  return {};
}

// Checks one candidate that is about to be started. The earlier list holds the steps placed before
// it in the same proposal and is empty for a single delegation.
Verdict check_candidate(const model::Snapshot& snapshot, std::uint16_t index,
                        std::span<const std::uint16_t> cited,
                        std::span<const std::uint16_t> earlier) {
  if (index >= snapshot.candidates.size()) return refuse(RefusalReason::Invalid);
  const model::Candidate& candidate = snapshot.candidates[index];
  switch (candidate.state) {
    case model::CandidateState::Ready:
      break;
    // Unknown has a reason of its own, so the caller can tell an unsettled outcome from a
    // candidate that is waiting or already finished.
    case model::CandidateState::Unknown:
      return refuse(RefusalReason::UnknownOutcome);
    case model::CandidateState::Waiting:
    case model::CandidateState::Succeeded:
    case model::CandidateState::Failed:
      return refuse(RefusalReason::Dependency);
  }
  // Each entity the candidate needs must be among the proposal's cited references, not merely
  // present in the snapshot.
  for (const std::uint16_t entity : candidate.requires_) {
    if (!holds(cited, entity)) return refuse(RefusalReason::Dependency);
  }
  // A predecessor counts if it succeeded in the snapshot or comes earlier in this proposal. A
  // candidate with after = {1, 2} passes when 1 is Succeeded and 2 is an earlier step. A position
  // beyond the list is never read and ends as Dependency.
  for (const std::uint16_t before : candidate.after) {
    const bool succeeded = before < snapshot.candidates.size() &&
                           snapshot.candidates[before].state == model::CandidateState::Succeeded;
    if (!succeeded && !holds(earlier, before)) return refuse(RefusalReason::Dependency);
  }
  if (const auto* operation = std::get_if<model::CandidateAction::Operation>(&candidate.action.v)) {
    if (operation->intent.domain() == contracts::ContractDomain::Work) {
      return refuse(RefusalReason::Scope);
    }
  }
  return {};
}

// Asking for more makes sense only where a source has an unread rest, so a window whose end has
// reached its total is refused: end 400 of 1000 passes, 1000 of 1000 does not.
Verdict check_read_more(const model::Decision::ReadMore& read, std::size_t source_count,
                        const model::Snapshot& snapshot) {
  const auto& wanted = read.sources;
  if (wanted.empty() || wanted.size() > kMaxReadMore) return refuse(RefusalReason::Invalid);
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const std::uint16_t at = wanted[i];
    if (at >= source_count || at >= snapshot.entities.size()) return refuse(RefusalReason::Invalid);
    const model::SourceWindow& window = snapshot.entities[at].source.window;
    if (window.end >= window.total) return refuse(RefusalReason::Invalid);
    // Looks only at the entries before this one, which finds repeats without extra storage: in {2,
    // 5, 2} the third entry is found in {2, 5}.
    if (holds(std::span(wanted).first(i), at)) return refuse(RefusalReason::Invalid);
  }
  return {};
}

// Only a Waiting or Unknown candidate can still change by itself while one waits; Ready and
// finished ones are refused.
Verdict check_wait(const model::Decision::Wait& wait, const model::Snapshot& snapshot) {
  if (wait.candidate >= snapshot.candidates.size()) return refuse(RefusalReason::Invalid);
  const model::CandidateState state = snapshot.candidates[wait.candidate].state;
  if (state != model::CandidateState::Waiting && state != model::CandidateState::Unknown) {
    return refuse(RefusalReason::Invalid);
  }
  return {};
}

Verdict check_decision(const model::Snapshot& snapshot, const model::Proposal& proposal,
                       std::size_t source_count) {
  const model::Decision& decision = proposal.decision;
  const std::span<const std::uint16_t> cited = proposal.cited_refs;
  // While something is unresolved, only reading more, waiting or asking may follow. A choice of
  // work or the start of a candidate is Uncertain, however high the confidence.
  if (!proposal.unresolved.empty()) {
    if (const auto* read = std::get_if<model::Decision::ReadMore>(&decision.v)) {
      return check_read_more(*read, source_count, snapshot);
    }
    if (const auto* wait = std::get_if<model::Decision::Wait>(&decision.v)) {
      return check_wait(*wait, snapshot);
    }
    if (std::holds_alternative<model::Decision::Clarify>(decision.v)) return {};
    return refuse(RefusalReason::Uncertain);
  }
  return std::visit(
      [&](const auto& chosen) -> Verdict {
        using T = std::decay_t<decltype(chosen)>;
        if constexpr (std::is_same_v<T, model::Decision::SelectWork>) {
          if (chosen.choice >= snapshot.work_choices.size()) return refuse(RefusalReason::Invalid);
          return {};
        } else if constexpr (std::is_same_v<T, model::Decision::ReadMore>) {
          return check_read_more(chosen, source_count, snapshot);
        } else if constexpr (std::is_same_v<T, model::Decision::Clarify>) {
          return {};
        } else if constexpr (std::is_same_v<T, model::Decision::Delegate>) {
          return check_candidate(snapshot, chosen.candidate, cited, {});
        } else if constexpr (std::is_same_v<T, model::Decision::Wait>) {
          return check_wait(chosen, snapshot);
        } else {
          // Reached by whichever alternative is not named above, and it expects a candidates list.
          // A new kind of decision without one stops the build here until it gets its own branch.
          const std::span<const std::uint16_t> steps = chosen.candidates;
          if (steps.empty() || steps.size() > kMaxProposedSteps) {
            return refuse(RefusalReason::Invalid);
          }
          // List order matters, because a step may rely on steps before it but not after it. If 7
          // must follow 4 and both are Ready, {4, 7} passes and {7, 4} is refused as Dependency.
          for (std::size_t j = 0; j < steps.size(); ++j) {
            const auto earlier = steps.first(j);
            if (holds(earlier, steps[j])) return refuse(RefusalReason::Invalid);
            if (auto step = check_candidate(snapshot, steps[j], cited, earlier); !step) return step;
          }
          return {};
        }
      },
      decision.v);
}

}  // namespace

Verdict validate(const model::Snapshot& snapshot, const model::Proposal& proposal,
                 const model::Calibration& calibration, std::span<const model::Source> fresh,
                 const contracts::Timestamp& now) {
  const std::optional<std::string> binding = snapshot.binding();
  // The binding ties the proposal to this very snapshot. Without that, its positions could point
  // at other entities or candidates.
  if (!binding || *binding != proposal.snapshot_binding) return refuse(RefusalReason::Invalid);
  if (proposal.confidence_ppm > kMillionPpm || proposal.cited_refs.size() > kMaxCitedRefs ||
      proposal.unresolved.size() > kMaxUnresolved) {
    return refuse(RefusalReason::Invalid);
  }
  // Checking the calibration's digest for form and then for equality also vouches for the form of
  // the proposal's digest; two equal but malformed texts do not pass.
  if (!is_lower_hex_digest(calibration.model_digest) ||
      proposal.model_digest != calibration.model_digest) {
    return refuse(RefusalReason::Uncalibrated);
  }
  // The variant's index selects the calibration entry, so the entries must stand in the order of
  // Decision's alternatives. Reordering the alternatives would silently apply the wrong threshold.
  const std::size_t kind = proposal.decision.v.index();
  // One threshold above the scale rejects the entire calibration, even if it belongs to another
  // kind of decision.
  if (!calibration.enabled[kind] ||
      std::ranges::any_of(calibration.thresholds_ppm,
                          [](std::uint32_t threshold) { return threshold > kMillionPpm; })) {
    return refuse(RefusalReason::Uncalibrated);
  }
  // Confidence equal to the threshold is enough.
  if (proposal.confidence_ppm < calibration.thresholds_ppm[kind]) {
    return refuse(RefusalReason::Uncertain);
  }
  if (snapshot.work.state == contracts::work::WorkState::Paused) {
    return refuse(RefusalReason::Paused);
  }
  if (snapshot.work.state == contracts::work::WorkState::Completed) {
    return refuse(RefusalReason::Completed);
  }
  // Must run before the two checks below: it proves fresh and the snapshot's entities equally
  // long, so a bound on fresh.size() holds for entity positions too.
  if (auto sources = check_sources(snapshot, fresh, now); !sources) return sources;
  if (std::ranges::any_of(proposal.cited_refs,
                          [&](std::uint16_t ref) { return ref >= fresh.size(); })) {
    return refuse(RefusalReason::Invalid);
  }
  return check_decision(snapshot, proposal, fresh.size());
}

}  // namespace kova::core::cortex
