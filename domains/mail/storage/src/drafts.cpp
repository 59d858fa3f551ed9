/*
 * Stores each communication draft twice over, as a JSON projection and as plain columns with
 * recipient rows, and compares the two when reading. Both writers read the stored draft first,
 * check the recipients' person records, and only then call the shared write_draft(). Several
 * statements make up one write and no transaction is opened here, so a failure midway leaves the
 * earlier statements in place for the caller to roll back. Listing is more lenient than reading:
 * it skips a bad row instead of failing.
 */
#include "kova/mail_storage/drafts.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "kova/base/try.h"
#include "kova/contracts/envelope.h"
#include "kova/contracts/json/communications_meetings.h"
#include "kova/json/api.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"

namespace kova::mail_storage {
namespace {

namespace c = kova::contracts;
using sql::mapped;

std::unexpected<StoreFailure> draft_invalid() {
  return std::unexpected(StoreFailure::Invalid);
}

// The false marks the error as not recoverable; each operation error made in these functions goes
// through here.
std::unexpected<Refusal> refuse(c::OperationErrorCode code) {
  return std::unexpected(Refusal(c::OperationError{code, false}));
}

// Every recipient has a person record; the people check's operation errors
// are never recoverable here.
std::expected<void, Refusal> recipients_stand(Connection& db, const cm::PersonIdList& recipients) {
  auto people = people_storage::read::require_people(db, recipients.ids());
  if (people) return {};
  // Only the code is carried over, so the people check's own recoverable flag is lost on purpose
  // of the rule above. Any other kind of refusal is passed on unchanged.
  if (const auto* error = std::get_if<c::OperationError>(&people.error().v)) {
    return refuse(error->code);
  }
  return std::unexpected(people.error());
}

// The draft row followed by its recipients from ordinal 0; `upsert` keeps
// an existing row's creation time and writes the recipients anew.
std::expected<void, StoreFailure> write_draft(Connection& db, const c::Uuid& operation_id,
                                              const cm::CommunicationDraftProjection& draft,
                                              bool upsert) {
  const std::string draft_id = draft.draft_id.to_string();
  {
    // The update leaves `created_at` out while replacing the JSON, which holds a creation time
    // too. The two still agree only because import() has already refused a draft with a different
    // time. The plain insert has no conflict clause, so an existing id fails there instead of
    // being overwritten.
    sql::Statement row = TRY(mapped(db.prepare(
        upsert ? "INSERT INTO communication_drafts (draft_id,operation_id,created_at,"
                 "projection_json) VALUES (?1,?2,?3,?4) ON CONFLICT(draft_id) DO UPDATE SET "
                 "operation_id=excluded.operation_id,projection_json=excluded.projection_json"
               : "INSERT INTO communication_drafts (draft_id, operation_id, created_at, "
                 "projection_json) VALUES (?1, ?2, ?3, ?4)")));
    TRY(mapped(row.bind(draft_id, operation_id.to_string(), created_at_text(draft.created_at),
                        projection_text(draft))));
    TRY(mapped(row.step_done()));
  }
  if (upsert) {
    // Old rows must go first, since the new list may be shorter: going from three recipients to
    // two would otherwise leave ordinal 2 behind, and read() would then reject the draft.
    sql::Statement cleared =
        TRY(mapped(db.prepare("DELETE FROM communication_draft_recipients WHERE draft_id=?1")));
    TRY(mapped(cleared.bind(draft_id)));
    TRY(mapped(cleared.step_done()));
  }
  sql::Statement recipient = TRY(mapped(
      db.prepare("INSERT INTO communication_draft_recipients (draft_id,ordinal,person_id) VALUES "
                 "(?1,?2,?3)")));
  // read() demands ordinals that start at 0 without gaps, in the projection's order.
  std::int64_t ordinal = 0;
  for (const c::PersonId& person : draft.recipient_person_ids.ids()) {
    TRY(mapped(recipient.bind(draft_id, ordinal++, person.to_string())));
    TRY(mapped(recipient.step_done()));
  }
  return {};
}

}  // namespace

std::string projection_text(const cm::CommunicationDraftProjection& draft) {
  return json::to_json(draft);
}

// Writing and checking must share this one form: read() and the list compare its text with the
// column, so a change of format would make the rows already stored read as mismatched.
std::string created_at_text(c::Timestamp at) {
  return c::format_timestamp(at, c::TimestampForm::Offset);
}

namespace read {

// Loads the row, then its recipients, and accepts the draft only if both tell the same story. Each
// mismatch gives the same `Invalid`, so callers can't tell which check failed.
std::expected<std::optional<StoredCommunicationDraft>, StoreFailure> read(
    Connection& db, const c::CommunicationDraftId& draft_id) {
  const std::string id_text = draft_id.to_string();
  std::string operation_text;
  std::string created_at;
  std::string projection_json;
  {
    sql::Statement row = TRY(mapped(
        db.prepare("SELECT operation_id,created_at,projection_json FROM communication_drafts WHERE "
                   "draft_id=?1")));
    TRY(mapped(row.bind(id_text)));
    // A missing row is a successful answer holding an empty optional, not a failure; create() and
    // import() depend on that difference.
    if (!TRY(mapped(row.step()))) return std::optional<StoredCommunicationDraft>();
    operation_text = TRY(mapped(row.column_text(0)));
    created_at = TRY(mapped(row.column_text(1)));
    projection_json = TRY(mapped(row.column_text(2)));
  }
  auto draft = json::from_text<cm::CommunicationDraftProjection>(projection_json);
  if (!draft) return draft_invalid();
  std::vector<c::PersonId> recipients;
  {
    sql::Statement rows = TRY(mapped(db.prepare(
        "SELECT ordinal,person_id FROM communication_draft_recipients WHERE draft_id=?1 ORDER "
        "BY ordinal")));
    TRY(mapped(rows.bind(id_text)));
    while (TRY(mapped(rows.step()))) {
      const std::int64_t ordinal = TRY(mapped(rows.column_int64(0)));
      const auto person = c::Uuid::parse_canonical(TRY(mapped(rows.column_text(1))));
      // The number of recipients read so far is the ordinal expected next. With ordinals 0 and 2,
      // the second row is met at size 1, and 2 differs from 1, so the draft is invalid.
      if (ordinal != static_cast<std::int64_t>(recipients.size()) || !person) {
        return draft_invalid();
      }
      recipients.emplace_back(*person);
    }
  }
  // The recipient lists are compared in order, so the same people in another order also count as a
  // mismatch. The time is compared as text, which catches a column written in a different form.
  if (draft->draft_id != draft_id || created_at_text(draft->created_at) != created_at ||
      recipients != draft->recipient_person_ids.ids()) {
    return draft_invalid();
  }
  const auto operation_id = c::de_identity(operation_text);
  if (!operation_id) return draft_invalid();
  return std::optional<StoredCommunicationDraft>(
      StoredCommunicationDraft{.projection = std::move(*draft), .operation_id = *operation_id});
}

}  // namespace read

namespace list {

std::expected<std::vector<CommunicationDraftSummary>, StoreFailure> list_communication_drafts_on(
    Connection& db, std::uint64_t limit) {
  // Clamped while still unsigned, so a huge limit cannot turn negative in the cast: 0 becomes 1
  // and 1000 becomes 64.
  const auto effective = static_cast<std::int64_t>(std::clamp<std::uint64_t>(limit, 1, kMaxListed));
  // Drafts are collected first and the statement is closed at the end of the block, before the
  // people lookups run on the same connection.
  std::vector<cm::CommunicationDraftProjection> kept;
  {
    // The order is that of the stored text, which is why the column needs one uniform form; the id
    // settles equal times.
    sql::Statement rows = TRY(mapped(db.prepare(
        "SELECT draft_id, projection_json, created_at FROM communication_drafts ORDER BY "
        "created_at DESC, draft_id DESC LIMIT ?1")));
    TRY(mapped(rows.bind(effective)));
    while (TRY(mapped(rows.step()))) {
      const std::string id_text = TRY(mapped(rows.column_text(0)));
      const std::string projection_json = TRY(mapped(rows.column_text(1)));
      const std::string created_at = TRY(mapped(rows.column_text(2)));
      const auto id = c::parse_uuid_any_form(id_text);
      // A row with an unreadable id is skipped, but a failing statement still ends the whole list
      // with an error.
      if (!id) continue;
      auto draft = json::from_text<cm::CommunicationDraftProjection>(projection_json);
      if (!draft || draft->draft_id.uuid() != *id ||
          created_at_text(draft->created_at) != created_at) {
        continue;
      }
      kept.push_back(std::move(*draft));
    }
  }
  std::vector<CommunicationDraftSummary> summaries;
  summaries.reserve(kept.size());
  for (cm::CommunicationDraftProjection& draft : kept) {
    std::vector<std::string> names;
    for (const c::PersonId& id : draft.recipient_person_ids.ids()) {
      const auto person = people_storage::read::read(db, id);
      // A failed lookup and an absent person are treated alike: the name is left out. The names
      // can therefore be fewer than the recipients and must not be matched to them by position.
      if (person && *person) names.emplace_back((*person)->person.display_name.str());
    }
    summaries.push_back(CommunicationDraftSummary{.draft_id = draft.draft_id,
                                                  .created_at = draft.created_at,
                                                  .subject = std::string(draft.subject.str()),
                                                  .body = std::string(draft.body.str()),
                                                  .recipient_names = std::move(names)});
  }
  return summaries;
}

}  // namespace list

namespace materialize {

std::expected<cm::CommunicationDraftCreatedEvidence, Refusal> create(
    Connection& db, const c::PreparedEffect& prepared,
    const cm::CreateCommunicationDraftEffect& effect, const c::EvidenceId& evidence_id,
    c::Timestamp now) {
  // A stored row that does not read as a valid draft leaves here as a store failure, not as
  // "already exists", so a damaged draft is never overwritten by a create.
  if (TRY(read::read(db, effect.draft_id))) {
    return refuse(c::OperationErrorCode::EntityAlreadyExists);
  }
  TRY(recipients_stand(db, effect.recipient_person_ids));
  cm::CommunicationDraftProjection draft{.draft_id = effect.draft_id,
                                         .channel = effect.channel,
                                         .recipient_person_ids = effect.recipient_person_ids,
                                         .subject = effect.subject,
                                         .body = effect.body,
                                         .created_at = now};
  // Must come before the evidence is built, which moves the draft away. The stored creation time
  // and the evidence's observed time are both `now`.
  TRY(write_draft(db, prepared.operation_id, draft, false));
  return cm::CommunicationDraftCreatedEvidence{.evidence_id = evidence_id,
                                               .operation_id = prepared.operation_id,
                                               .effect_id = prepared.effect_id,
                                               .observed_at = now,
                                               .draft = std::move(draft)};
}

}  // namespace materialize

namespace import {

std::expected<cm::CommunicationDraftImportedEvidence, Refusal> import(
    Connection& db, const c::PreparedEffect& prepared,
    const cm::ImportCommunicationDraftEffect& effect, const c::EvidenceId& evidence_id,
    c::Timestamp now) {
  // The effect passed in must equal the one inside the prepared effect, and the capability, risk
  // and confirmation must be those of a draft import. All of this is settled before the database
  // is touched.
  const auto* planned = prepared.effect.as<cm::Effect>();
  const auto* as_planned =
      planned != nullptr ? std::get_if<cm::ImportCommunicationDraftEffect>(&planned->v) : nullptr;
  if (prepared.capability != c::Capability::CommunicationDraftImport ||
      prepared.risk != c::RiskClass::LocalReversible ||
      prepared.confirmation != c::ConfirmationRequirement::NotRequired || as_planned == nullptr ||
      *as_planned != effect || !mail::import::valid_import(effect.draft)) {
    return refuse(c::OperationErrorCode::EffectMismatch);
  }
  const auto stored = TRY(read::read(db, effect.draft.draft_id));
  const auto& expected = effect.expected_operation_id;
  // Both absent means a first import and both present must match. A row last written by operation
  // A accepts only an import expecting A; one expecting B, or nothing, is a conflict, and so is
  // expecting A when no row exists.
  if (stored.has_value() != expected.has_value() || (stored && stored->operation_id != *expected)) {
    return refuse(c::OperationErrorCode::VersionConflict);
  }
  // Checked after the operation, so a stale expectation is reported as a version conflict even
  // when the times differ too. It also keeps the column, which the upsert does not change, equal
  // to the time in the new JSON.
  if (stored && stored->projection.created_at != effect.draft.created_at) {
    return refuse(c::OperationErrorCode::EffectMismatch);
  }
  TRY(recipients_stand(db, effect.draft.recipient_person_ids));
  // The row now carries this operation's id, so the next import of the draft has to expect that
  // id.
  TRY(write_draft(db, prepared.operation_id, effect.draft, true));
  return cm::CommunicationDraftImportedEvidence{.evidence_id = evidence_id,
                                                .operation_id = prepared.operation_id,
                                                .effect_id = prepared.effect_id,
                                                .observed_at = now,
                                                .draft = effect.draft};
}

}  // namespace import

}  // namespace kova::mail_storage
