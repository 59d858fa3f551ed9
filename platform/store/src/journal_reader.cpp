// The record reader of the operation journal and the time checks that the
// transitions share with it.

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "journal_internal.h"
#include "journal_statements.h"
#include "kova/base/try.h"
#include "kova/contracts/day.h"
#include "kova/contracts/json/day.h"
#include "kova/core/domain_registry.h"
#include "kova/engine/core_services.h"
#include "kova/engine/engine.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/store/communications_meetings.h"
#include "kova/store/effects.h"
#include "kova/store/journal_columns.h"
#include "kova/store/journal_record.h"
#include "kova/store/knowledge_memory.h"
#include "kova/store/projects.h"
#include "kova/task_schema/legacy_checks.h"
#include "kova/task_schema/legacy_records.h"

namespace kova::store::journal {
namespace {

using contracts::ConfirmationStatus;
using contracts::OperationState;
using sql::mapped;

// Whether `text` is the canonical text of `id`: the one text that reads
// as it, so that no text of it need be made.
bool is_text_of(std::string_view text, const contracts::Uuid& id) {
  const std::optional<contracts::Uuid> read = contracts::Uuid::parse_canonical(text);
  return read && *read == id;
}

// Whether `text` is a token text as claim_token_text writes it: exactly 32
// lower-case hexadecimal digits, which read_claim_token reads as the token
// whose text it is.
bool is_written_claim_token(std::string_view text) {
  return text.size() == 32 && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The projection column beside its row's evidence. A day task's success
// holds the proof that its evidence gives (the day binding refuses any
// other): when the column is the writer's very text of that proof, the
// proof is the value that reading it gives (the writer's text reads back as
// its value), so it is not read again. The column is held against the
// evidence's text when that is the writer's own (`evidence_text`), else
// against the proof written out. Any other text is read as every column is.
std::expected<std::optional<contracts::Projection>, StoreFailure> read_projection_column(
    const std::optional<std::string_view>& text, const std::optional<contracts::Evidence>& evidence,
    const std::optional<std::string_view>& evidence_text) {
  if (!text) return std::optional<contracts::Projection>();
  const auto* day = evidence ? evidence->as<contracts::day::Evidence>() : nullptr;
  if (day != nullptr) {
    if (std::optional<contracts::day::TaskProofProjection> proof = day->proof_projection()) {
      contracts::Projection expected{contracts::day::Projection{*std::move(proof)}};
      if ((evidence_text && is_written_proof(*day, *evidence_text, *text)) ||
          detail::writes_as(expected, *text)) {
        return std::optional<contracts::Projection>(std::move(expected));
      }
    }
  }
  return std::optional<contracts::Projection>(TRY(read_column<contracts::Projection>(*text)));
}

std::expected<std::optional<Timestamp>, StoreFailure> read_optional_time(
    const std::optional<std::string_view>& text) {
  if (!text) return std::optional<Timestamp>();
  return std::optional<Timestamp>(TRY(read_column_time(*text)));
}

// Present on both sides and equal, or absent on both.
bool same_presence_and_value(const std::optional<Timestamp>& column,
                             const std::optional<Timestamp>& value) {
  return column.has_value() == value.has_value() && (!column || *column == *value);
}

// One consistent story from planning to the end: each time is not before
// the one it follows, the columns agree with the times in the JSON, and a
// refused confirmation ended on the right side of its expiry.
std::expected<void, StoreFailure> check_time_order(const JournalRecord& record,
                                                   const JournalTimes& times) {
  const Timestamp planned = record.plan.planned_at();
  const Timestamp prepared = record.prepared.prepared_at;
  const auto& claimed = times.claimed_at;
  const auto& observed = times.observed_at;
  const auto& terminal = times.terminal_at;

  TRY(refuse_unless(planned <= prepared));
  if (record.confirmation) {
    const auto& descriptor = record.confirmation->descriptor;
    TRY(refuse_unless(planned <= descriptor.requested_at && descriptor.requested_at <= prepared));
  }
  TRY(refuse_unless(!claimed || prepared <= *claimed));
  TRY(refuse_unless(!terminal || prepared <= *terminal));
  TRY(refuse_unless(claimed.has_value() == record.claim_token.has_value()));
  TRY(refuse_unless(same_presence_and_value(
      observed, record.evidence ? std::optional(record.evidence->observed_at()) : std::nullopt)));
  TRY(refuse_unless(same_presence_and_value(
      terminal, record.receipt ? std::optional(record.receipt->created_at) : std::nullopt)));
  TRY(refuse_unless(!(claimed && observed) || *claimed <= *observed));
  TRY(refuse_unless(!(observed && terminal) || *observed <= *terminal));
  TRY(refuse_unless(!(claimed && terminal) || *claimed <= *terminal));
  if (record.confirmation) {
    const auto& descriptor = record.confirmation->descriptor;
    TRY(refuse_unless(!claimed || descriptor.requested_at <= *claimed));
    TRY(refuse_unless(!terminal || descriptor.requested_at <= *terminal));
    switch (record.confirmation->status) {
      case ConfirmationStatus::Cancelled:
        TRY(refuse_unless(terminal && *terminal < descriptor.expires_at));
        break;
      case ConfirmationStatus::Expired:
        TRY(refuse_unless(terminal && descriptor.expires_at <= *terminal));
        break;
      case ConfirmationStatus::Awaiting:
      case ConfirmationStatus::Confirmed:
        break;
    }
  }
  return {};
}

}  // namespace

const engine::CoreServices& system_core() {
  static const engine::SystemCoreServices core;
  return core;
}

std::expected<RowColumns, StoreFailure> read_row_columns(const sql::Statement& s) {
  const auto text = [&s](int column) { return mapped(s.column_text_view(column)); };
  const auto optional_text =
      [&s](int column) -> std::expected<std::optional<std::string_view>, StoreFailure> {
    if (TRY(mapped(s.column_is_null(column)))) return std::optional<std::string_view>();
    return std::optional<std::string_view>(TRY(mapped(s.column_text_view(column))));
  };
  return RowColumns{
      .operation_id = TRY(text(0)),
      .intent_id = TRY(text(1)),
      .plan_json = TRY(text(2)),
      .effect_json = TRY(text(3)),
      .state = TRY(text(4)),
      .confirmation_json = TRY(optional_text(5)),
      .claim_token = TRY(optional_text(6)),
      .evidence_json = TRY(optional_text(7)),
      .receipt_json = TRY(optional_text(8)),
      .projection_json = TRY(optional_text(9)),
      .claimed_at = TRY(optional_text(10)),
      .observed_at = TRY(optional_text(11)),
      .terminal_at = TRY(optional_text(12)),
  };
}

namespace {

// A row's record and its times, each parsed and checked, before the time
// order is.
struct DecodedRow {
  JournalRecord record;
  JournalTimes times;
  // The evidence column is the writer's own text of the record's evidence.
  bool evidence_written = false;
};

// A legacy creation as the record checks see it: the evidence in today's
// creation form and a success's projection as the proof of that task, so
// that every rule of the record applies unchanged. What only the earlier
// form says (its day) is checked against the stored day projection here:
// the same day, not an older revision, every task of the evidence's day
// listed.
std::expected<JournalRecord, StoreFailure> as_current_creation(const JournalRecord& record) {
  JournalRecord checked = record;
  if (!record.evidence) return checked;
  const auto* day_evidence = record.evidence->as<contracts::day::Evidence>();
  TRY(refuse_unless(day_evidence != nullptr));
  TRY(task_schema::validate_legacy_evidence_binding(record.prepared, *day_evidence));
  const auto& legacy = std::get<contracts::day::Evidence::kLegacyCreated>(day_evidence->v);
  using Variant = decltype(contracts::day::Evidence::v);
  contracts::day::TaskCreatedV4Evidence created{
      .evidence_id = legacy.evidence_id,
      .operation_id = legacy.operation_id,
      .effect_id = legacy.effect_id,
      .observed_at = legacy.observed_at,
      .before = std::nullopt,
      .after = legacy.task,
      .day_revision = legacy.day.revision,
  };
  checked.evidence = contracts::Evidence(contracts::day::Evidence{
      Variant(std::in_place_index<contracts::day::Evidence::kCreated>, std::move(created))});
  if (record.projection) {
    const auto* day_projection = record.projection->as<contracts::day::Projection>();
    const auto* day =
        day_projection ? std::get_if<contracts::day::DayProjection>(&day_projection->v) : nullptr;
    TRY(refuse_unless(day != nullptr && day->day_id == legacy.day.day_id &&
                      day->revision >= legacy.day.revision));
    for (const auto& task : legacy.day.tasks) {
      bool listed = false;
      for (const auto& kept : day->tasks) listed = listed || kept.task_id == task.task_id;
      TRY(refuse_unless(listed));
    }
    checked.projection = contracts::Projection(contracts::day::Projection{
        contracts::day::TaskProofProjection{legacy.task, legacy.day.revision}});
  }
  return checked;
}

std::expected<DecodedRow, StoreFailure> decode_columns(const RowColumns& row,
                                                       const OperationId& operation_id,
                                                       const engine::CoreServices& core,
                                                       bool legacy) {
  bool plan_written = false;
  bool evidence_written = false;
  contracts::Plan plan = TRY(read_plan_column(row.plan_json, plan_written));
  bool prepared_from_plan = false;
  contracts::PreparedEffect prepared = TRY(read_prepared_column(
      row.effect_json, plan, plan_written ? std::optional(row.plan_json) : std::nullopt, core,
      prepared_from_plan));
  const OperationState state = TRY(read_state(row.state));
  JournalRecord record{
      .claim_token = std::nullopt,
      .plan = std::move(plan),
      .prepared = std::move(prepared),
      .evidence = std::nullopt,
      .receipt = std::nullopt,
      .confirmation = std::nullopt,
      .projection = std::nullopt,
      .state = state,
  };
  if (row.confirmation_json) {
    record.confirmation = TRY(read_confirmation_column(*row.confirmation_json));
  }
  if (row.claim_token) {
    record.claim_token = TRY(read_claim_token(*row.claim_token));
    // Today's journal holds only the token text its writer makes (32
    // lower-case digits); the start-up pass relies on this reader for that.
    TRY(refuse_unless(legacy || is_written_claim_token(*row.claim_token)));
  }
  if (row.receipt_json) record.receipt = TRY(read_receipt_column(*row.receipt_json));
  if (legacy) {
    if (row.evidence_json) {
      record.evidence = TRY(task_schema::decode_legacy_evidence_for_integrity(*row.evidence_json));
    }
    if (row.projection_json) {
      record.projection =
          TRY(task_schema::decode_legacy_projection_for_integrity(*row.projection_json));
    }
  } else {
    if (row.evidence_json) {
      record.evidence = TRY(read_evidence_column(*row.evidence_json, evidence_written));
    }
    record.projection = TRY(read_projection_column(
        row.projection_json, record.evidence,
        evidence_written ? row.evidence_json : std::optional<std::string_view>()));
  }

  // The row is the operation's, and the plan and effect say so too (a
  // journal without the intent column gives the empty text).
  TRY(refuse_unless(
      is_text_of(row.operation_id, operation_id) &&
      (is_text_of(row.intent_id, record.plan.intent_id()) || (legacy && row.intent_id.empty())) &&
      record.plan.operation_id() == operation_id && record.prepared.operation_id == operation_id));

  // The parts fit the plan, each other and the state; a success also shows
  // its entity in its projection.
  std::optional<JournalRecord> as_current;
  if (legacy) as_current = TRY(as_current_creation(record));
  const JournalRecord& checked = as_current ? *as_current : record;
  // A prepared effect the column reader made from the plan belongs to it
  // already: the check does not derive the plan's effect again. A creation
  // in the earlier form was proved by its day above; the entity its receipt
  // names was never part of that proof, so it is not held against the task.
  TRY(refuse_unless(
      engine::check_record(
          checked, core,
          prepared_from_plan ? engine::PreparedFrom::Plan : engine::PreparedFrom::Stored,
          as_current ? engine::ReceiptEntity::NotCompared : engine::ReceiptEntity::Compared)
          .has_value()));
  if (checked.state == OperationState::Succeeded && !as_current) {
    TRY(refuse_unless(checked.projection->contains_observed_entity(*checked.receipt->observed)));
  }

  JournalTimes times{
      .claimed_at = TRY(read_optional_time(row.claimed_at)),
      .observed_at = TRY(read_optional_time(row.observed_at)),
      .terminal_at = TRY(read_optional_time(row.terminal_at)),
  };
  return DecodedRow{std::move(record), std::move(times), evidence_written};
}

template <class T>
std::optional<std::string> written_text(const std::optional<T>& part) {
  if (!part) return std::nullopt;
  return column_text(*part);
}

std::optional<std::string> written_time(const std::optional<Timestamp>& at) {
  if (!at) return std::nullopt;
  return column_time_text(*at);
}

std::optional<std::string_view> written_view(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::optional<std::string_view>(*text);
}

// The texts a write stores for `record` at `times`, in the store's forms.
WrittenRow written_row(const JournalRecord& record, const JournalTimes& times) {
  WrittenRow row{
      .operation_id = record.plan.operation_id().to_string(),
      .intent_id = record.plan.intent_id().to_string(),
      .plan_json = column_text(record.plan),
      .effect_json = column_text(record.prepared),
      .state = state_text(record.state),
      .confirmation_json = written_text(record.confirmation),
      .claim_token = std::nullopt,
      .evidence_json = written_text(record.evidence),
      .receipt_json = written_text(record.receipt),
      .projection_json = written_text(record.projection),
      .claimed_at = written_time(times.claimed_at),
      .observed_at = written_time(times.observed_at),
      .terminal_at = written_time(times.terminal_at),
  };
  if (record.claim_token) row.claim_token = claim_token_text(*record.claim_token);
  return row;
}

// The columns of `row` as the reader takes a stored row's.
RowColumns columns_of(const WrittenRow& row) {
  return RowColumns{
      .operation_id = row.operation_id,
      .intent_id = row.intent_id,
      .plan_json = row.plan_json,
      .effect_json = row.effect_json,
      .state = row.state,
      .confirmation_json = written_view(row.confirmation_json),
      .claim_token = written_view(row.claim_token),
      .evidence_json = written_view(row.evidence_json),
      .receipt_json = written_view(row.receipt_json),
      .projection_json = written_view(row.projection_json),
      .claimed_at = written_view(row.claimed_at),
      .observed_at = written_view(row.observed_at),
      .terminal_at = written_view(row.terminal_at),
  };
}

// The row of `operation_id` read and checked in full, with its times; none
// without a row.
std::expected<std::optional<StoredRecord>, StoreFailure> read_stored_optional(
    Connection& db, const OperationId& operation_id, const engine::CoreServices& core) {
  static const std::string query =
      "SELECT " + std::string(kRowColumns) + " FROM operation_journal WHERE operation_id = ?1";
  auto statement_handle = TRY(prepare(db, query));
  sql::Statement& statement = *statement_handle;
  TRY(mapped(statement.bind(operation_id.to_string())));
  if (!TRY(mapped(statement.step()))) return std::optional<StoredRecord>();
  const RowColumns row = TRY(read_row_columns(statement));
  DecodedRow decoded = TRY(decode_columns(row, operation_id, core, false));
  TRY(check_time_order(decoded.record, decoded.times));
  TRY(check_domain_binding(db, decoded.record));
  return std::optional<StoredRecord>(
      StoredRecord{std::move(decoded.record), std::move(decoded.times)});
}

}  // namespace

std::expected<JournalRecord, StoreFailure> decode_row(const RowColumns& row,
                                                      const OperationId& operation_id,
                                                      const engine::CoreServices& core) {
  DecodedRow decoded = TRY(decode_columns(row, operation_id, core, false));
  TRY(check_time_order(decoded.record, decoded.times));
  return std::move(decoded.record);
}

std::expected<JournalRecord, StoreFailure> decode_row(const RowColumns& row,
                                                      const OperationId& operation_id,
                                                      const engine::CoreServices& core,
                                                      bool& evidence_written) {
  DecodedRow decoded = TRY(decode_columns(row, operation_id, core, false));
  TRY(check_time_order(decoded.record, decoded.times));
  evidence_written = decoded.evidence_written;
  return std::move(decoded.record);
}

std::expected<JournalRecord, StoreFailure> decode_legacy_row(const RowColumns& row,
                                                             const OperationId& operation_id,
                                                             const engine::CoreServices& core) {
  DecodedRow decoded = TRY(decode_columns(row, operation_id, core, true));
  TRY(check_time_order(decoded.record, decoded.times));
  return std::move(decoded.record);
}

std::expected<void, StoreFailure> check_legacy_binding(Connection& db,
                                                       const JournalRecord& record) {
  if (!record.evidence) return {};
  const auto* evidence = record.evidence->as<contracts::day::Evidence>();
  TRY(refuse_unless(evidence != nullptr));
  TRY(task_schema::validate_legacy_task_creator(db, record.prepared, *evidence));
  if (record.state != OperationState::Succeeded) return {};
  return task_schema::validate_legacy_projection_cross_copy(db, record.projection);
}

std::expected<void, StoreFailure> check_domain_binding(Connection& db,
                                                       const JournalRecord& record) {
  if (!record.evidence) return {};
  // An evidence observes an effect of its own domain.
  TRY(refuse_unless(record.prepared.effect.domain() == record.evidence->domain()));
  // The store keeps the knowledge tables itself.
  if (record.evidence->domain() == contracts::ContractDomain::KnowledgeMemory) {
    return knowledge_memory::verify_knowledge_memory_materialized(db, record);
  }
  // And the people and meeting tables.
  if (record.evidence->domain() == contracts::ContractDomain::CommunicationsMeetings) {
    return communications_meetings::verify_materialized(db, record);
  }
  // And the project tables and the automation drafts.
  if (record.evidence->domain() == contracts::ContractDomain::Projects) {
    return projects::verify_materialized(db, record);
  }
  if (record.evidence->domain() == contracts::ContractDomain::AutomationAgents) {
    return automation_drafts::verify_automation_draft_materialized(db, record);
  }
  // The domain's module checks the rows the operation wrote. Domains without
  // such a check have their rows checked by their storage modules at
  // start-up, or keep them outside the store; the record itself has been
  // checked in full above.
  const store::DomainTables* tables = core::domain_module(record.evidence->domain()).store_tables;
  if (tables != nullptr && tables->check_rows != nullptr) return tables->check_rows(db, record);
  return {};
}

std::expected<std::optional<JournalRecord>, StoreFailure> read_record_optional(
    Connection& db, const OperationId& operation_id, const engine::CoreServices& core) {
  auto stored = TRY(read_stored_optional(db, operation_id, core));
  if (!stored) return std::optional<JournalRecord>();
  return std::optional<JournalRecord>(std::move(stored->record));
}

std::expected<JournalRecord, StoreFailure> read_record(Connection& db,
                                                       const OperationId& operation_id,
                                                       const engine::CoreServices& core) {
  auto record = TRY(read_record_optional(db, operation_id, core));
  if (!record) return std::unexpected(StoreFailure::NotFound);
  return std::move(*record);
}

std::expected<StoredRecord, StoreFailure> read_stored_record(Connection& db,
                                                             const OperationId& operation_id,
                                                             const engine::CoreServices& core) {
  auto stored = TRY(read_stored_optional(db, operation_id, core));
  if (!stored) return std::unexpected(StoreFailure::NotFound);
  return std::move(*stored);
}

std::expected<WrittenRow, StoreFailure> check_before_write(Connection& db,
                                                           const JournalRecord& record,
                                                           const JournalTimes& times,
                                                           const engine::CoreServices& core) {
  WrittenRow written = written_row(record, times);
  const DecodedRow decoded =
      TRY(decode_columns(columns_of(written), record.plan.operation_id(), core, false));
  if (!check_time_order(decoded.record, decoded.times)) {
    return std::unexpected(StoreFailure::Stale);
  }
  TRY(check_domain_binding(db, decoded.record));
  return written;
}

std::expected<void, StoreFailure> validate_terminal_transition(const JournalRecord& record,
                                                               const JournalTimes& times,
                                                               Timestamp at) {
  const auto follows = times.observed_at ? times.observed_at : times.claimed_at;
  // Never before the effect was prepared: a confirmation decided before
  // that has no claim to follow, and a clock that stepped back may give one.
  bool allowed = record.prepared.prepared_at <= at && (!follows || *follows <= at);
  if (record.confirmation) {
    const auto& descriptor = record.confirmation->descriptor;
    allowed = allowed && descriptor.requested_at <= at;
    if (record.confirmation->status == ConfirmationStatus::Cancelled) {
      allowed = allowed && at < descriptor.expires_at;
    } else if (record.confirmation->status == ConfirmationStatus::Expired) {
      allowed = allowed && descriptor.expires_at <= at;
    }
  }
  if (!allowed) return std::unexpected(StoreFailure::Stale);
  return {};
}

std::expected<void, StoreFailure> check_claim_time(const JournalTimes& times, Timestamp at) {
  if (!times.claimed_at || at < *times.claimed_at) return std::unexpected(StoreFailure::Stale);
  return {};
}

std::expected<bool, StoreFailure> observation_stands(Connection& db,
                                                     const engine::CoreServices& core,
                                                     const contracts::PreparedEffect& prepared,
                                                     const engine::ClaimToken& token,
                                                     const contracts::Evidence& evidence) {
  const JournalRecord record = TRY(read_record(db, prepared.operation_id, core));
  return record.state == OperationState::Observed && record.claim_token == token &&
         record.prepared == prepared && record.evidence == evidence;
}

}  // namespace kova::store::journal
