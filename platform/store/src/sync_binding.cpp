// The sync context of a store handle: sync_incoming hands out a clone of the
// handle that carries the incoming change it admitted, with the heads the
// receiver saw and the value it selected; journal admission passes a
// handle's context to admit_sync_input.
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kova/base/try.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/store/sqlite_store.h"
#include "kova/store/sync.h"
#include "sync_support.h"

namespace kova::store {

namespace {

using Failure = sql::StoreFailure;
using Error = sql::StoreError;
using sql::mapped;

}  // namespace

// Succeeds in two ways: Duplicate names the operation already stored for this change, while
// Admitted returns a handle and leaves storing the input to a later step.
std::expected<SyncAdmission, Error> SqliteStore::sync_incoming(
    const sync::Change& change, const std::vector<contracts::Uuid>& heads,
    const std::string& selected) const {
  // The limit counts bytes and is inclusive; a longer selection is refused before a connection is
  // used.
  if (selected.size() > sync::kMaxValueBytes) return std::unexpected(Error::Rejected);
  return sql::converted<Error>(
      with_connection([&](sql::Connection& db) -> std::expected<SyncAdmission, Failure> {
        TRY(sync::device_is_active(db, change.author));
        TRY(sync::validate_change(db, change));
        const std::string body = TRY(sync::write_change(change));

        // A local input has no change member, so its extracted identifier is NULL and never
        // matches.
        sql::Statement earlier =
            TRY(mapped(db.prepare("SELECT operation_id, body FROM sync_inputs "
                                  "WHERE json_extract(body, '$.change.changeId') = ?1")));
        TRY(mapped(earlier.bind(change.change_id.to_string())));
        // This precedes the heads comparison because applying a change can move the heads: a
        // repeat delivery would otherwise end as Stale, not Duplicate.
        if (TRY(mapped(earlier.step()))) {
          auto input = sync::read_sync_input(TRY(mapped(earlier.column_text_view(1))));
          if (!input || !input->is_incoming()) return std::unexpected(Failure::Invalid);
          const auto& stored = std::get<sync::SyncInput::Incoming>(input->v);
          // Both sides pass through write_change, so only content counts, not the stored layout;
          // one identifier with different content is a Conflict.
          if (TRY(sync::write_change(stored.change)) != body) {
            return std::unexpected(Failure::Conflict);
          }
          const std::string_view operation_text = TRY(mapped(earlier.column_text_view(0)));
          const contracts::OperationId operation_id = TRY(sync::uuid_column(operation_text));
          return SyncAdmission{SyncAdmission::Duplicate{operation_id}};
        }

        // The comparison is by position too: heads A, B given as B, A are Stale.
        if (TRY(sync::read_heads(db, change.entity)) != heads) {
          return std::unexpected(Failure::Stale);
        }
        // The context is set on a copy, so this handle's own stays unchanged.
        SqliteStore clone = *this;
        clone.sync_context_ = sync::SyncInput{sync::SyncInput::Incoming{change, heads, selected}};
        return SyncAdmission{SyncAdmission::Admitted{std::move(clone)}};
      }));
}

}  // namespace kova::store
