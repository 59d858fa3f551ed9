// The social metric history through the store handle: each call runs the
// social storage on the connection under the store's lock.

#include <optional>
#include <vector>

#include "kova/base/try.h"
#include "kova/contracts/context.h"
#include "kova/contracts/social.h"
#include "kova/social_storage/metric_history.h"
#include "kova/store/sqlite_store.h"

namespace kova::store {

std::expected<void, sql::StoreError> SqliteStore::retain_social_metrics(
    const contracts::context::Observation& observation, const contracts::social::Snapshot& snapshot,
    contracts::Timestamp now) const {
  // The observation is read in a critical section of its own; nothing else
  // is ordered between that read and the retain.
  const std::optional<contracts::context::ObservationRecord> stored =
      TRY(context_observation(observation.fields().observation_id));
  // A reading is kept only with the observation that captured it: without
  // one the request itself is refused, nothing stored is at fault.
  if (!stored) return std::unexpected(sql::StoreError::Invalid);
  return sql::converted<sql::StoreError>(with_connection([&](sql::Connection& db) {
    return social_storage::retain::retain(db, stored, observation, snapshot, now);
  }));
}

std::expected<std::vector<contracts::social::Snapshot>, sql::StoreError>
SqliteStore::social_metric_history(const contracts::social::Account& account,
                                   std::string_view resource, contracts::Timestamp now) const {
  return sql::converted<sql::StoreError>(with_connection([&](sql::Connection& db) {
    return social_storage::history::history(db, account, resource, now);
  }));
}

}  // namespace kova::store
