// People: the decisions about person records that need no store. The
// planners of the two person-record capabilities, the check of the person
// lists that drafts and meetings carry, and the import of a person received
// from a paired device.
//
//   auto plan = people::plan(std::move(intent), new_person_id, context);  // CoreError on refusal
//   if (!people::valid_people(participants)) return refused();
//   auto prepared = people::sync::prepare_import(entity, received, local, concurrent, intent_id);
//
// Every function is a pure computation over its arguments.
#pragma once

#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "kova/contracts/communications_meetings.h"
#include "kova/core/planning_context.h"
#include "kova/types/core_error.h"

namespace kova::people {

namespace cm = contracts::communications_meetings;

// The most people one draft addresses or one meeting includes.
inline constexpr std::size_t kMaxPeople = cm::kMaxPersonIds;

// A stored person: its projection and the operation that last wrote it.
struct PersonRecord {
  cm::PersonRecordProjection person;
  contracts::Uuid operation_id;
  friend bool operator==(const PersonRecord&, const PersonRecord&) = default;
};

// The creation of `intent`'s person under `new_person_id`: refused when
// that id, the intent id, the operation id or the plan id is nil, or when
// the planning time has a part below the millisecond. Always
// "person.record.create", "localReversible", "required".
[[nodiscard]] std::expected<cm::CreatePersonRecordPlan, types::CoreError> plan(
    cm::CreatePersonRecordIntent intent, const contracts::PersonId& new_person_id,
    const core::PlanningContext& context);

namespace import {

// The import of the intent's person: refused when its id, the intent id, the
// operation id or the plan id is nil, or when the planning time has a part
// below the millisecond. The expected operation is copied as it is. Always
// "person.record.import", "localReversible", "notRequired".
[[nodiscard]] std::expected<cm::ImportPersonRecordPlan, types::CoreError> plan_import(
    cm::ImportPersonRecordIntent intent, const core::PlanningContext& context);

}  // namespace import

// The distinct ids of `ids`, in byte order.
[[nodiscard]] std::set<contracts::PersonId> collect_person_id_set(
    std::span<const contracts::PersonId> ids);

// 1 to 100 ids, none nil, none twice.
[[nodiscard]] bool valid_people(std::span<const contracts::PersonId> ids);

namespace sync {

// What a received person becomes: the intent to run and the chosen
// projection's text.
struct PreparedImport {
  cm::ImportPersonRecordIntent intent;
  std::string text;
  friend bool operator==(const PreparedImport&, const PreparedImport&) = default;
};

// The import of `received`, a change of the person entity `entity_id`:
// none when the person is nil or another entity. On a concurrent change the
// local record's value wins, otherwise the received one; the expected
// operation is the local record's whenever there is one. The text is the
// chosen projection as compact JSON with its keys sorted ("createdAt",
// "displayName", "personId").
[[nodiscard]] std::optional<PreparedImport> prepare_import(
    const contracts::Uuid& entity_id, const cm::PersonRecordProjection& received,
    const std::optional<PersonRecord>& local, bool concurrent, const contracts::Uuid& intent_id);

}  // namespace sync

}  // namespace kova::people
