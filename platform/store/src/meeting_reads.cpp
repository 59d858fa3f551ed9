// SqliteStore's meeting and draft reads: each takes the store's mutex and
// hands the connection to the meeting or mail storage.

#include <utility>

#include "kova/mail_storage/drafts.h"
#include "kova/meeting_storage/meetings.h"
#include "kova/sql/transaction.h"
#include "kova/sql/vocabulary.h"
#include "kova/store/sqlite_store.h"

namespace kova::store {

std::expected<std::vector<mail_storage::CommunicationDraftSummary>, sql::StoreError>
SqliteStore::list_communication_drafts(std::uint64_t limit) const {
  // The lambda reports the storage layer's StoreFailure, and `converted` turns that into the
  // public StoreError once, outside the connection call. The methods below follow the same
  // pattern, so their lambdas can return the storage result untouched.
  return sql::converted<sql::StoreError>(
      with_connection([&](sql::Connection& db)
                          -> std::expected<std::vector<mail_storage::CommunicationDraftSummary>,
                                           sql::StoreFailure> {
        // The deferred transaction lets the listing's selects share one view of the database,
        // however many it makes.
        auto snapshot = sql::Transaction::begin(db, sql::TransactionKind::Deferred);
        if (!snapshot) return std::unexpected(sql::map_sqlite_error(std::move(snapshot).error()));
        auto listed = mail_storage::list::list_communication_drafts_on(db, limit);
        // On failure the listing's own error is returned and the commit is skipped. On success the
        // commit must also succeed, or the drafts already read are discarded in favour of its
        // error.
        if (!listed) return listed;
        if (auto committed = snapshot->commit(); !committed) {
          return std::unexpected(sql::map_sqlite_error(std::move(committed).error()));
        }
        return listed;
      }));
}

std::expected<std::vector<contracts::communications_meetings::MeetingSessionProjection>,
              sql::StoreError>
SqliteStore::meeting_sessions() const {
  return sql::converted<sql::StoreError>(
      with_connection([](sql::Connection& db) { return meeting_storage::recent_sessions(db); }));
}

std::expected<std::vector<contracts::communications_meetings::MeetingConsentProjection>,
              sql::StoreError>
SqliteStore::meeting_current_consents(const contracts::MeetingSessionId& session_id) const {
  return sql::converted<sql::StoreError>(with_connection(
      [&](sql::Connection& db) { return meeting_storage::current_consents(db, session_id); }));
}

std::expected<bool, sql::StoreError> SqliteStore::session_has_granted_consent(
    const contracts::MeetingSessionId& session_id) const {
  // The bool answers the question and the error says it could not be answered. Callers must check
  // for the error first and not read it as a missing consent.
  return sql::converted<sql::StoreError>(with_connection([&](sql::Connection& db) {
    return meeting_storage::session_has_granted_consent(db, session_id);
  }));
}

}  // namespace kova::store
