/*
 * Makes the plans that create or import a person record, checks lists of person ids, and turns a
 * received person into an import intent. Each planner refuses bad ids first, then combines the
 * intent with the ids and time of the context and sets capability, risk and confirmation itself.
 * prepare_import comes before plan_import in the flow: the intent it returns is what that planner
 * takes.
 */
#include "kova/people/people.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "kova/json/writer.h"

namespace kova::people {
namespace {

namespace c = kova::contracts;
using types::CoreError;

// One error serves every refusal, so a caller cannot tell which id or time was at fault. The
// result converts to the return type of either planner.
std::unexpected<CoreError> refused() {
  return std::unexpected(CoreError::plan_invariant());
}

using core::plannable;

}  // namespace

std::expected<cm::CreatePersonRecordPlan, CoreError> plan(cm::CreatePersonRecordIntent intent,
                                                          const c::PersonId& new_person_id,
                                                          const core::PlanningContext& context) {
  // plannable sees only the intent id and the context, so the person id needs its own check.
  if (new_person_id.uuid().is_nil() || !plannable(intent.intent_id, context)) return refused();
  return cm::CreatePersonRecordPlan{.operation_id = context.operation_id,
                                    .plan_id = context.plan_id,
                                    .intent_id = intent.intent_id,
                                    .capability = c::Capability::PersonRecordCreate,
                                    .person_id = new_person_id,
                                    .display_name = std::move(intent.display_name),
                                    .risk = c::RiskClass::LocalReversible,
                                    .confirmation = c::ConfirmationRequirement::Required,
                                    .planned_at = context.planned_at};
}

namespace import {

std::expected<cm::ImportPersonRecordPlan, CoreError> plan_import(
    cm::ImportPersonRecordIntent intent, const core::PlanningContext& context) {
  // The id is inside the person, which is moved into the plan below, so the check has to come
  // first.
  if (intent.person.person_id.uuid().is_nil() || !plannable(intent.intent_id, context)) {
    return refused();
  }
  return cm::ImportPersonRecordPlan{.operation_id = context.operation_id,
                                    .plan_id = context.plan_id,
                                    .intent_id = intent.intent_id,
                                    .capability = c::Capability::PersonRecordImport,
                                    .expected_operation_id = intent.expected_operation_id,
                                    .person = std::move(intent.person),
                                    .risk = c::RiskClass::LocalReversible,
                                    .confirmation = c::ConfirmationRequirement::NotRequired,
                                    .planned_at = context.planned_at};
}

}  // namespace import

// Sorting a copy first lets the set be built in linear time; repeated ids collapse into one.
std::set<c::PersonId> collect_person_id_set(std::span<const c::PersonId> ids) {
  std::vector<c::PersonId> sorted(ids.begin(), ids.end());
  std::sort(sorted.begin(), sorted.end());
  return std::set<c::PersonId>(sorted.begin(), sorted.end());
}

// The size limit is tested first, so the copying and sorting below never handle more than
// kMaxPeople ids.
bool valid_people(std::span<const c::PersonId> ids) {
  if (ids.empty() || ids.size() > kMaxPeople) return false;
  if (std::any_of(ids.begin(), ids.end(),
                  [](const c::PersonId& id) { return id.uuid().is_nil(); })) {
    return false;
  }
  // A repeated id makes the set smaller than the list: a, b, a gives 2 against 3.
  return collect_person_id_set(ids).size() == ids.size();
}

namespace sync {

std::optional<PreparedImport> prepare_import(const c::Uuid& entity_id,
                                             const cm::PersonRecordProjection& received,
                                             const std::optional<PersonRecord>& local,
                                             bool concurrent, const c::Uuid& intent_id) {
  // The entity id and the person's own id arrive separately and must agree, or a change to one
  // entity could write another person.
  if (received.person_id.uuid().is_nil() || received.person_id.uuid() != entity_id) {
    return std::nullopt;
  }
  // Binds a reference without copying. The local record is chosen only when it exists and the
  // change is concurrent; a concurrent change without a local record still takes the received
  // person.
  const cm::PersonRecordProjection& chosen = local && concurrent ? local->person : received;
  std::string text;
  json::JsonWriter writer(text);
  writer.begin_object();
  // The keys are written in sorted order by hand, so a new key must go in at its sorted place. The
  // storage header lists another order for projection_text, so the two texts are not
  // interchangeable byte for byte.
  writer.key("createdAt");
  writer.string(c::format_timestamp(chosen.created_at, c::TimestampForm::Automatic));
  writer.key("displayName");
  writer.string(chosen.display_name.str());
  writer.key("personId");
  writer.string(chosen.person_id.to_string());
  writer.end_object();
  std::optional<c::Uuid> expected;
  // Set even when the received person wins, because the import into the table reports a version
  // conflict if an existing row comes without its operation. With no local record it stays empty,
  // which that import requires for a person without a row.
  if (local) expected = local->operation_id;
  return PreparedImport{.intent = cm::ImportPersonRecordIntent{.intent_id = intent_id,
                                                               .expected_operation_id = expected,
                                                               .person = chosen},
                        .text = std::move(text)};
}

}  // namespace sync

}  // namespace kova::people
