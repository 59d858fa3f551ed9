// The day-task records of stores written before the version tables: a task
// row of the legacy `tasks` table, the evidence of a task creation and the
// day projection that a succeeded creation stored in the journal. They are
// read strictly, checked, written back (the day projection only) and turned
// into today's contract values.
//
//   LegacyV3Task task = TRY(decode_legacy_task(row.projection_json));
//   TaskProjection current = TRY(std::move(task).into_v4());
//   LegacyV3Created created = TRY(decode_legacy_evidence(evidence_json));
//   TRY(LegacyV3Evidence::validate(created));
//
// Reading takes each record as an object (its keys in any order, none
// unknown, none repeated, all present but "dueAt") or as an array of its
// values in declaration order; the envelopes {"kind": ..., "payload": ...}
// take either key first, or the two-element array form. Reading checks
// only JSON types; identifiers, dates, times, titles and the relations
// between fields are the validators' and converters' work. Every refusal is
// `Invalid`, without detail. Nothing here touches a table or keeps state.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/day.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/timestamp.h"
#include "kova/sql/error.h"

namespace kova::contracts {
class Evidence;
class Projection;
}  // namespace kova::contracts

namespace kova::task_schema {

// The largest day revision a legacy record may carry (2^53 - 1).
inline constexpr std::uint64_t kLegacyMaxRevision = 9007199254740991;

// A time in a legacy record: RFC 3339 text that is exactly its own UTC
// rendering, with "Z" and a fraction of 3, 6 or 9 digits only when the
// sub-second part is not zero (the fewest that show it).
struct LegacyTimestamp {
  [[nodiscard]] static std::expected<contracts::Timestamp, sql::StoreFailure> parse(
      std::string_view text);
};

// What an identifier taken out of a legacy record names: task and evidence
// identifiers may be nil, operation and effect identifiers not.
enum class LegacyIdKind : std::uint8_t { Task, Evidence, Operation, Effect };

// Canonical UUID text only (it must format back to itself).
[[nodiscard]] std::expected<contracts::Uuid, sql::StoreFailure> parse_legacy_id(
    std::string_view text, LegacyIdKind kind);

// One task of a day, every field as the record's text.
struct LegacyV3Task {
  std::string task_id;
  std::string day_id;
  std::string title;
  std::optional<std::string> due_at;
  contracts::day::TaskState state = contracts::day::TaskState::Open;
  std::string created_at;

  // Valid when it converts (and so is open).
  [[nodiscard]] std::expected<void, sql::StoreFailure> validate_atom() const;
  // The open task as its first version: revision 0, updated when created,
  // nothing completed, fired or removed, no recurrence and no project. A
  // completed task, or any field that does not read, is refused.
  [[nodiscard]] std::expected<contracts::day::TaskProjection, sql::StoreFailure> into_v4() &&;

  friend bool operator==(const LegacyV3Task&, const LegacyV3Task&) = default;
};

// A day with all its tasks in stored order.
struct LegacyV3Day {
  std::string day_id;
  std::uint64_t revision = 0;
  std::vector<LegacyV3Task> tasks;

  // A readable date, a revision that counts the tasks (and is a safe
  // integer), every task valid and of this day, no task identifier twice.
  [[nodiscard]] std::expected<void, sql::StoreFailure> validate() const;
  [[nodiscard]] std::expected<contracts::day::DayProjection, sql::StoreFailure> into_v4() &&;

  friend bool operator==(const LegacyV3Day&, const LegacyV3Day&) = default;
};

// The evidence of one task creation, with the whole day after it.
struct LegacyV3Created {
  std::string evidence_id;
  std::string operation_id;
  std::string effect_id;
  std::string observed_at;
  LegacyV3Task task;
  LegacyV3Day day;

  friend bool operator==(const LegacyV3Created&, const LegacyV3Created&) = default;
};

// The envelope of legacy evidence; its one kind is "dayTaskCreated".
struct LegacyV3Evidence {
  // The task valid, the identifiers and time readable, the day valid, the
  // task created when observed and open, of the day, and listed in it.
  [[nodiscard]] static std::expected<void, sql::StoreFailure> validate(
      const LegacyV3Created& created);
};

[[nodiscard]] std::expected<LegacyV3Task, sql::StoreFailure> decode_legacy_task(
    std::string_view text);
// The payload of a "dayTaskCreated" envelope.
[[nodiscard]] std::expected<LegacyV3Created, sql::StoreFailure> decode_legacy_evidence(
    std::string_view text);
// The payload of a "day" envelope.
[[nodiscard]] std::expected<LegacyV3Day, sql::StoreFailure> decode_legacy_projection(
    std::string_view text);

// Decoded, validated and converted: day-task evidence in the earlier
// creation form, and a day projection.
[[nodiscard]] std::expected<contracts::Evidence, sql::StoreFailure>
decode_legacy_evidence_for_integrity(std::string_view text);
[[nodiscard]] std::expected<contracts::Projection, sql::StoreFailure>
decode_legacy_projection_for_integrity(std::string_view text);

// The "day" envelope of `day` as compact JSON: every key always present in
// declaration order, "dueAt" null when absent. The same day gives the same
// bytes, so callers may compare stored text with it.
[[nodiscard]] std::string write_legacy_projection(const LegacyV3Day& day);

// The kind of a journal envelope: "dayTaskCreated", "dayTaskStateSet",
// "dayTaskDueSet", "dayTaskDueFire", or "otherDomain" for any other text.
// Text that is not an object with a text "kind" is refused.
[[nodiscard]] std::expected<std::string_view, sql::StoreFailure> wire_kind(std::string_view text);

}  // namespace kova::task_schema
