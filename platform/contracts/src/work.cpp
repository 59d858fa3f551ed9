#include "kova/contracts/work.h"

#include <algorithm>
#include <set>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/contracts/json/work.h"
#include "kova/contracts/text.h"

namespace kova::contracts::work {
namespace {

namespace unicode = base::unicode;

constexpr std::size_t kDescriptionMaxBytes = 4000;
constexpr std::size_t kConstraintMaxBytes = 2048;
constexpr std::size_t kMaxConstraints = 32;
constexpr std::size_t kMaxCriteria = 32;
constexpr std::size_t kCriterionMaxBytes = 2048;
constexpr std::size_t kMaxLinks = 64;
constexpr std::size_t kEventIdMaxBytes = 128;
constexpr std::size_t kMaxCitedSources = 32;
constexpr std::size_t kCitedSourceMaxBytes = 512;

bool is_hex64(std::string_view text) noexcept {
  if (text.size() != 64) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

bool in_revision_range(std::uint64_t value) noexcept {
  return value >= 1 && is_safe_integer(value);
}

bool goal_holds(const Goal& goal) noexcept {
  if (goal.description.str().size() > kDescriptionMaxBytes) return false;
  if (goal.constraints.size() > kMaxConstraints) return false;
  for (const WorkText& constraint : goal.constraints) {
    if (constraint.str().size() > kConstraintMaxBytes) return false;
  }
  if (goal.criteria.empty() || goal.criteria.size() > kMaxCriteria) return false;
  std::set<std::uint16_t> ids;
  for (const Criterion& criterion : goal.criteria) {
    if (criterion.description.str().size() > kCriterionMaxBytes) return false;
    if (!ids.insert(criterion.id).second) return false;
  }
  return true;
}

bool proof_fits(const CriterionProof& proof, const CriterionVerification& verification) noexcept {
  if (const auto* by_operation = std::get_if<CriterionProof::Operation>(&proof.v)) {
    const auto* wanted = std::get_if<CriterionVerification::Operation>(&verification.v);
    return wanted != nullptr && wanted->operation_id == by_operation->operation_id;
  }
  return std::holds_alternative<OwnerVerifies>(verification.v);
}

}  // namespace

std::string_view validation_code(WorkTextError /*error*/) noexcept {
  return "work.text";
}

bool is_work_text(std::string_view text) noexcept {
  return !unicode::is_blank(text) && text.size() <= kWorkTextMaxBytes &&
         text.find('\0') == std::string_view::npos;
}

std::expected<WorkText, WorkTextError> WorkText::try_new(std::string text) {
  if (!is_work_text(text)) return std::unexpected(WorkTextError::Invalid);
  return WorkText(std::move(text));
}

bool WorkRef::valid() const noexcept {
  if (const auto* key = std::get_if<kCoding>(&v)) return is_hex64(*key);
  return true;
}

bool Work::valid() const noexcept {
  if (id.uuid().is_nil() || !in_revision_range(revision)) return false;
  if (!goal_holds(goal)) return false;
  if (links.size() > kMaxLinks) return false;
  for (std::size_t i = 0; i < links.size(); ++i) {
    if (!links[i].valid()) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (links[j] == links[i]) return false;  // same kind and same id
    }
  }
  if (assessments.size() > goal.criteria.size()) return false;
  std::set<std::uint16_t> assessed;
  for (const Assessment& assessment : assessments) {
    const auto criterion =
        std::find_if(goal.criteria.begin(), goal.criteria.end(),
                     [&](const Criterion& c) { return c.id == assessment.criterion_id; });
    if (criterion == goal.criteria.end()) return false;
    if (!proof_fits(assessment.proof, criterion->verification)) return false;
    if (!assessed.insert(assessment.criterion_id).second) return false;
  }
  if (state == WorkState::Completed && assessments.size() != goal.criteria.size()) return false;
  return true;
}

bool Change::valid() const noexcept {
  switch (v.index()) {
    case 0:
      return goal_holds(std::get<0>(v).goal);
    case 1:
      return goal_holds(std::get<1>(v).goal);
    case 2:
      return std::get<2>(v).reference.valid();
    case 3:
      return std::get<3>(v).reference.valid();
    default:
      return true;
  }
}

bool Event::valid() const noexcept {
  if (work_id.uuid().is_nil()) return false;
  if (!in_revision_range(work_revision) || !in_revision_range(sequence)) return false;
  if (!is_hex64(identity)) return false;
  if (const auto* correction = std::get_if<EventKind::Correction>(&event.v)) {
    return !correction->decision_id.empty() && correction->decision_id.size() <= kEventIdMaxBytes;
  }
  if (const auto* decision = std::get_if<EventKind::Decision>(&event.v)) {
    if (decision->proposal_id.empty() || decision->proposal_id.size() > kEventIdMaxBytes) {
      return false;
    }
    if (decision->cited_sources.size() > kMaxCitedSources) return false;
    return std::all_of(decision->cited_sources.begin(), decision->cited_sources.end(),
                       [](const std::string& source) {
                         return !source.empty() && source.size() <= kCitedSourceMaxBytes;
                       });
  }
  return true;
}

RequestBinding Plan::request_binding() const {
  FieldDigest d("kova.work.change.v1");
  d.add_text(json::to_json(*this));
  return std::move(d).finish();
}

bool Effect::matches_evidence(const Evidence& evidence) const {
  const ChangeEffect& effect = std::get<ChangeEffect>(v);
  const ChangedEvidence& seen = std::get<ChangedEvidence>(evidence.v);
  // Kind, then the kind's members: the variants compare exactly that.
  if (seen.effect.expected_revision != effect.expected_revision ||
      seen.effect.work_id != effect.work_id || seen.effect.change != effect.change) {
    return false;
  }
  const auto next = effect.expected_revision == UINT64_MAX
                        ? std::nullopt
                        : std::optional<std::uint64_t>(effect.expected_revision + 1);
  return next.has_value() && seen.work.valid() && seen.work.id == effect.work_id &&
         seen.work.revision == *next;
}

Projection Evidence::projection() const {
  return Projection{WorkProjection{std::get<ChangedEvidence>(v).work}};
}

bool Evidence::matches_projection(const Projection& stored) const {
  return std::get<WorkProjection>(stored.v).work == std::get<ChangedEvidence>(v).work;
}

ObservedEntity Evidence::observed_entity() const {
  const Work& work = std::get<ChangedEvidence>(v).work;
  return ObservedEntity{WorkEntity{work.id, work.revision}};
}

bool Projection::contains_observed_entity(const ObservedEntity& entity) const {
  const Work& work = std::get<WorkProjection>(v).work;
  const WorkEntity& seen = std::get<WorkEntity>(entity.v);
  return work.id == seen.id && work.revision == seen.revision;
}

}  // namespace kova::contracts::work
