// The communication draft tables: one row per draft (its id, the operation
// that last wrote it, the creation time in the offset form and the
// projection), and one row per recipient in the projection's order.
//
//   auto stored = TRY(mail_storage::read::read(db, draft_id));         // none when absent
//   auto newest = TRY(mail_storage::list::list_communication_drafts_on(db, 20));
//   auto evidence = mail_storage::materialize::create(db, prepared, effect, evidence_id, now);
//
// Every function runs on the store's connection inside whatever the caller
// has open, under the store's lock; none opens a transaction. A stored
// draft that disagrees with its own rows reads as `Invalid`; nothing is
// repaired.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "kova/contracts/communications_meetings.h"
#include "kova/contracts/operation.h"
#include "kova/mail/drafts.h"
#include "kova/people_storage/people.h"
#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
}

namespace kova::mail_storage {

namespace cm = contracts::communications_meetings;
using mail::StoredCommunicationDraft;
using people_storage::Refusal;
using sql::Connection;
using sql::StoreFailure;

// The most drafts one list gives.
inline constexpr std::uint32_t kMaxListed = 64;

// One listed draft: what the drafts screen shows.
struct CommunicationDraftSummary {
  contracts::CommunicationDraftId draft_id;
  contracts::Timestamp created_at;
  std::string subject;
  std::string body;
  // The display names of the recipients that have a person record, in the
  // draft's order.
  std::vector<std::string> recipient_names;
  friend bool operator==(const CommunicationDraftSummary&,
                         const CommunicationDraftSummary&) = default;
};

// The stored forms: the projection as compact JSON ("draftId", "channel",
// "recipientPersonIds", "subject", "body", "createdAt"), and the creation
// time as the `created_at` column holds it (ending in +00:00).
[[nodiscard]] std::string projection_text(const cm::CommunicationDraftProjection& draft);
[[nodiscard]] std::string created_at_text(contracts::Timestamp at);

namespace read {

// The draft; none without a row; `Invalid` when its projection does not
// read, names another draft or another creation time, its recipient rows
// are not 0, 1, 2, ... holding the projection's recipients, or its
// operation is not a canonical, non-nil id.
[[nodiscard]] std::expected<std::optional<StoredCommunicationDraft>, StoreFailure> read(
    Connection& db, const contracts::CommunicationDraftId& draft_id);

}  // namespace read

namespace list {

// The newest drafts, `limit` clamped to 1..64, by creation time then id,
// both descending. A row that does not read as its own projection is left
// out (it still counts against the limit); recipient rows are not read.
[[nodiscard]] std::expected<std::vector<CommunicationDraftSummary>, StoreFailure>
list_communication_drafts_on(Connection& db, std::uint64_t limit);

}  // namespace list

namespace materialize {

// Writes the new draft, created at `now`: "entityAlreadyExists" when the
// id has a readable row, "invalidIntent" for a recipient list that is not
// 1 to 100 distinct non-nil ids, "entityNotFound" for a recipient without a
// person record.
[[nodiscard]] std::expected<cm::CommunicationDraftCreatedEvidence, Refusal> create(
    Connection& db, const contracts::PreparedEffect& prepared,
    const cm::CreateCommunicationDraftEffect& effect, const contracts::EvidenceId& evidence_id,
    contracts::Timestamp now);

}  // namespace materialize

namespace import {

// Writes the received draft as a compare-and-set on the row's operation:
// "effectMismatch" when the effect is not the prepared draft import, the
// draft is not a valid import, or the stored draft was created at another
// time; "versionConflict" when the expected operation is given for a draft
// without a row, missing for one with a row, or not the row's operation;
// "entityNotFound" for a recipient without a person record. An existing row
// keeps its `created_at`; the recipient rows are written anew.
[[nodiscard]] std::expected<cm::CommunicationDraftImportedEvidence, Refusal> import(
    Connection& db, const contracts::PreparedEffect& prepared,
    const cm::ImportCommunicationDraftEffect& effect, const contracts::EvidenceId& evidence_id,
    contracts::Timestamp now);

}  // namespace import

}  // namespace kova::mail_storage
