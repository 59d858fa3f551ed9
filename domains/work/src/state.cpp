/*
 * Computes the next version of a work item on a copy, so a refusal leaves the stored one
 * untouched. apply first checks the change against the stored item and its revision, then raises
 * the revision and lets change_item edit the copy according to the kind. The result is validated
 * again before it is returned. An accepted change raises the revision even if nothing else
 * differs.
 */
#include "kova/work/state.h"

#include <algorithm>
#include <utility>
#include <variant>

namespace kova::work::state {
namespace {

namespace w = kova::contracts::work;

// The change kinds, in the order of Change's alternatives.
enum Kind : std::size_t {
  // These values also serve as std::get indices, so they must match the variant's order exactly.
  kCreate,
  kRevise,
  kLink,
  kUnlink,
  kPause,
  kResume,
  kAssess,
  kTrainingConsent,
  kClearHistory,
};

// Whether `proof` is how `verification` says its criterion is met.
bool proves(const w::CriterionVerification& verification, const w::CriterionProof& proof) {
  // A criterion verified by the owner takes only an owner's proof; any other needs a proof naming
  // the very same operation.
  if (std::holds_alternative<w::OwnerVerifies>(verification.v)) {
    return std::holds_alternative<w::CriterionProof::Owner>(proof.v);
  }
  const auto* operation = std::get_if<w::CriterionProof::Operation>(&proof.v);
  return operation != nullptr &&
         operation->operation_id ==
             std::get<w::CriterionVerification::Operation>(verification.v).operation_id;
}

// The change applied to `item`; false when the kind refuses it.
bool change_item(w::Work& item, const w::Change& change) {
  switch (change.v.index()) {
    case kCreate:
    case kRevise:
      item.goal = change.v.index() == kCreate ? std::get<kCreate>(change.v).goal
                                              : std::get<kRevise>(change.v).goal;
      // Assessments refer to the criteria of the goal being replaced, so they are dropped, and
      // even a completed or paused item becomes active again.
      item.assessments.clear();
      item.state = w::WorkState::Active;
      return true;
    case kLink: {
      const auto& reference = std::get<kLink>(change.v).reference;
      // Linking a reference already present succeeds without a duplicate, just as unlinking an
      // absent one succeeds.
      if (std::ranges::find(item.links, reference) == item.links.end()) {
        item.links.push_back(reference);
      }
      return true;
    }
    case kUnlink:
      std::erase(item.links, std::get<kUnlink>(change.v).reference);
      return true;
    case kPause:
      if (item.state == w::WorkState::Completed) return false;
      item.state = w::WorkState::Paused;
      return true;
    case kResume:
      if (item.state != w::WorkState::Paused) return false;
      item.state = w::WorkState::Active;
      return true;
    case kAssess: {
      const auto& assessment = std::get<kAssess>(change.v).assessment;
      const bool fits = std::ranges::any_of(item.goal.criteria, [&](const w::Criterion& c) {
        return c.id == assessment.criterion_id && proves(c.verification, assessment.proof);
      });
      if (!fits) return false;
      // An earlier assessment of the same criterion is replaced, so repeating one cannot inflate
      // the count compared below. With three criteria, the second one assessed gives NeedsReview
      // and the third Completed. A paused item leaves that state too.
      std::erase_if(item.assessments, [&](const w::Assessment& a) {
        return a.criterion_id == assessment.criterion_id;
      });
      item.assessments.push_back(assessment);
      item.state = item.assessments.size() == item.goal.criteria.size() ? w::WorkState::Completed
                                                                        : w::WorkState::NeedsReview;
      return true;
    }
    case kTrainingConsent:
      item.training_consent = std::get<kTrainingConsent>(change.v).allowed;
      return true;
    default:  // clearHistory: the store clears the log
      // Clearing the history also withdraws the training consent.
      item.training_consent = false;
      return true;
  }
}

}  // namespace

std::expected<w::Work, Refused> apply(const std::optional<w::Work>& current,
                                      const w::ChangeEffect& change) {
  const auto refused = std::unexpected(Refused::Refused);
  if (change.work_id.uuid().is_nil() || !change.change.valid()) return refused;
  const bool create = change.change.v.index() == kCreate;
  if (current) {
    // The revision check stops a change planned on an older version: with 5 stored and 4 expected,
    // it is refused.
    if (!current->valid() || current->id != change.work_id ||
        current->revision != change.expected_revision || create) {
      return refused;
    }
  } else if (change.expected_revision != 0 || !create) {
    return refused;
  }
  // A creation starts from revision 0, so the increment below makes its first version 1.
  w::Work next = current ? *current
                         : w::Work{.id = change.work_id,
                                   .revision = 0,
                                   .goal = std::get<kCreate>(change.change.v).goal,
                                   .state = w::WorkState::Active,
                                   .links = {},
                                   .assessments = {},
                                   .training_consent = false};
  next.revision += 1;
  if (!change_item(next, change.change) || !next.valid()) return refused;
  return next;
}

}  // namespace kova::work::state
