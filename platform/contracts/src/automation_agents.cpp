/*
 * Checks the text of draft names and bodies, and ties together the records that creating a draft
 * leaves behind. A plan is bound by a digest and yields an effect; the effect is then compared
 * with the evidence, and the evidence with the projection and the observed entity. The envelope's
 * kind and the kind of the draft payload inside it are separate values, so the comparisons test
 * both. The functions keep no shared state and work on their arguments alone.
 */
#include "kova/contracts/automation_agents.h"

#include <limits>
#include <optional>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/contracts/text.h"

namespace kova::contracts::automation_agents {

// These words are hashed into both the request binding and the draft identifier, so changing one
// changes the digests computed for that kind. They equal the "kind" tags of a draft payload in
// JSON.
std::string_view kind_word(DraftKind kind) noexcept {
  switch (kind) {
    case DraftKind::Skill:
      return "skill";
    case DraftKind::Routine:
      return "routine";
    case DraftKind::AgentRun:
      break;
  }
  return "agentRun";
}

// AgentRun leaves the switch for the last return, which gives the function a result on every path.
Capability capability_of(DraftKind kind) noexcept {
  switch (kind) {
    case DraftKind::Skill:
      return Capability::SkillDraftCreate;
    case DraftKind::Routine:
      return Capability::RoutineDraftCreate;
    case DraftKind::AgentRun:
      break;
  }
  return Capability::AgentRunDraftCreate;
}

// Only error.kind selects the code: a name and a body that break the same rule share one, and the
// field must be read from the error itself.
std::string_view validation_code(const DraftFieldError& error) noexcept {
  switch (error.kind) {
    case DraftFieldError::Kind::Empty:
      return "automation_agents.draft.field_empty";
    case DraftFieldError::Kind::NotCanonical:
      return "automation_agents.draft.field_not_canonical";
    case DraftFieldError::Kind::TooLong:
      return "automation_agents.draft.field_too_long";
    case DraftFieldError::Kind::ControlCharacter:
      break;
  }
  return "automation_agents.draft.field_control_character";
}

namespace {

using Kind = DraftFieldError::Kind;
using Field = DraftFieldError::Field;
using Unit = DraftFieldError::Unit;

// The order decides which failure is reported: a text of spaces alone is Empty, not NotCanonical,
// and a control character is looked for only once the edges are trimmed. Length is left to the
// callers, which measure it differently.
std::optional<DraftFieldError> check_shape(std::string_view text, Field field,
                                           bool allow_tab_and_line_feed) {
  if (base::unicode::is_blank(text)) return DraftFieldError{Kind::Empty, field};
  if (!base::unicode::is_trimmed(text)) return DraftFieldError{Kind::NotCanonical, field};
  if (base::unicode::contains_control(text, allow_tab_and_line_feed)) {
    return DraftFieldError{Kind::ControlCharacter, field};
  }
  return std::nullopt;
}

// Saturates instead of wrapping: 4294967296 becomes 4294967295, where a bare cast would report 0.
std::uint32_t capped(std::uint64_t count) {
  return count > std::numeric_limits<std::uint32_t>::max()
             ? std::numeric_limits<std::uint32_t>::max()
             : static_cast<std::uint32_t>(count);
}

}  // namespace

std::expected<DraftName, DraftFieldError> DraftName::try_new(std::string text) {
  if (auto error = check_shape(text, Field::Name, false)) return std::unexpected(*error);
  // A bound one above the limit is enough to tell an overlong name from one exactly at the limit.
  // The constant is widened to 64 bits before the addition.
  const auto count = base::utf8::count_up_to(text, std::uint64_t{kMaxDraftNameChars} + 1);
  if (count > kMaxDraftNameChars) {
    return std::unexpected(DraftFieldError{Kind::TooLong, Field::Name, Unit::Characters,
                                           kMaxDraftNameChars, capped(count)});
  }
  return DraftName(std::move(text));
}

// Unlike a name, a body may hold tabs and line feeds, and its limit is in bytes, so a non-ASCII
// character uses up more than one.
std::expected<DraftBody, DraftFieldError> DraftBody::try_new(std::string text) {
  if (auto error = check_shape(text, Field::Body, true)) return std::unexpected(*error);
  if (text.size() > kMaxDraftBodyBytes) {
    return std::unexpected(DraftFieldError{Kind::TooLong, Field::Body, Unit::Bytes,
                                           kMaxDraftBodyBytes, capped(text.size())});
  }
  return DraftBody(std::move(text));
}

// The spelled-out return type matters: without it the lambda would return a copy, and the
// reference handed out would dangle.
const DraftName& DraftPayload::name() const noexcept {
  return std::visit([](const auto& payload) -> const DraftName& { return payload.name; }, v);
}

// The text member has a different name in each alternative, so it is picked by index. The cases
// must follow the order of the variant's alternatives.
const DraftBody& DraftPayload::body() const noexcept {
  switch (v.index()) {
    case 0:
      return std::get<0>(v).instructions;
    case 1:
      return std::get<1>(v).definition;
    default:
      return std::get<2>(v).objective;
  }
}

namespace {

// Compiles only when every alternative holds the same type, because std::visit needs one return
// type. The reference points into the variant and lives no longer than it does.
template <class V>
const auto& held(const V& variant) {
  return std::visit(
      [](const auto& value) -> const auto& { return value; }, variant);
}

}  // namespace

// The kind is taken from the plan's envelope, not from the draft. The intent identifier and
// planning time stay behind in the plan.
Effect effect_for_plan(const Plan& plan) {
  const CreateDraftPlan& p = held(plan.v);
  return of_kind<Effect>(
      plan.kind(), CreateDraftEffect{p.project_id, p.draft_id, p.expected_portfolio_version,
                                     p.committed_portfolio_version, p.draft_version, p.draft});
}

RequestBinding Plan::request_binding() const {
  const CreateDraftPlan& p = held(v);
  std::string_view identifier = "kova.skill.draft.create.request-binding.v1";
  if (kind() == DraftKind::Routine) identifier = "kova.routine.draft.create.request-binding.v1";
  if (kind() == DraftKind::AgentRun) {
    identifier = "kova.agent-run.draft.create.request-binding.v1";
  }
  // The identifier differs by plan kind, so equal fields under two kinds are still digested under
  // different names. Adding, dropping or reordering a field below changes what is bound.
  FieldDigest d(identifier);
  d.add_uuid(p.intent_id);
  d.add_uuid(p.project_id);
  d.add_uuid(p.draft_id.uuid());
  d.add_unsigned(p.expected_portfolio_version);
  d.add_unsigned(p.draft_version);
  // The payload's own kind word, as the draft carries it.
  d.add_text(kind_word(p.draft.kind()));
  d.add_text(p.draft.name().str());
  d.add_text(p.draft.body().str());
  d.add_time(p.planned_at, TimestampForm::Millis);
  return std::move(d).finish();
}

bool Effect::matches_evidence(const Evidence& evidence) const noexcept {
  const DraftKind kind = this->kind();
  if (evidence.kind() != kind) return false;
  const CreateDraftEffect& f = held(v);
  const DraftCreatedEvidence& e = held(evidence.v);
  const DraftProjection& p = e.draft;
  // An envelope tagged Skill around a Routine payload matches nothing, even when both sides agree
  // on it.
  if (f.draft.kind() != kind || p.draft.kind() != kind) return false;
  if (p.project_id != f.project_id || p.draft_id != f.draft_id) return false;
  // Tested before the addition below, so the committed version cannot pass kMaxSafeInteger. With 7
  // expected, the effect and the projection must both say 8.
  if (f.expected_portfolio_version >= kMaxSafeInteger) return false;
  if (f.committed_portfolio_version != f.expected_portfolio_version + 1) return false;
  if (p.portfolio_version != f.committed_portfolio_version) return false;
  // Evidence of a creation must show the draft at version 1, and its creation time must be the
  // time of observation.
  if (p.draft_version != f.draft_version || p.draft_version != 1) return false;
  return p.draft == f.draft && p.created_at == e.observed_at;
}

// The projections must be equal in every compared member, times and versions included. The kinds
// are tested apart because the envelope's kind is not part of that equality.
bool Evidence::matches_projection(const Projection& projection) const noexcept {
  const DraftKind kind = this->kind();
  if (projection.kind() != kind) return false;
  const DraftProjection& e = held(v).draft;
  const DraftProjection& p = held(projection.v);
  return e.draft.kind() == kind && p.draft.kind() == kind && p == e;
}

ObservedEntity Evidence::observed_entity() const {
  return of_kind<ObservedEntity>(kind(), DraftEntity{held(v).draft.draft_id});
}

bool Projection::contains_observed_entity(ObservedEntity entity) const noexcept {
  const DraftKind kind = this->kind();
  const DraftProjection& p = held(v);
  return entity.kind() == kind && held(entity.v).id == p.draft_id && p.draft.kind() == kind;
}

}  // namespace kova::contracts::automation_agents

namespace kova::contracts {

// Deterministic: the same kind and intent identifier give the same draft identifier again. The
// kind word is hashed too, so one intent identifier used for two kinds leads to different inputs.
DraftId DraftId::from_intent_id(automation_agents::DraftKind kind, const Uuid& intent_id) noexcept {
  FieldDigest d("kova.automation-agents.draft-id.v1", FieldBound::DraftIdentity);
  d.add_text(automation_agents::kind_word(kind));
  d.add_uuid(intent_id);
  return DraftId(Uuid::v8_from_digest(std::move(d).finish_digest()));
}

}  // namespace kova::contracts
