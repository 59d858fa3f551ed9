// The evidence that the start-up pass's journal walk has read and checked,
// handed to the sync log's replay of the same pass so that the replay does
// not read and parse each evidence text a second time.
//
//   WalkedEvidence walked;
//   // walk:   walked.put(row.operation_id, std::move(*record.evidence));
//   // replay: if (auto evidence = walked.take(operation_id)) ... else read it
//
// The walk puts a row's evidence only once the row has passed every check
// of the walk; the replay takes each at most once and reads the column
// itself for an operation the walk has not reached (yet). Both may run at
// once on different threads.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "kova/contracts/capability.h"
#include "kova/contracts/envelope.h"
#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
}

namespace kova::store {

class WalkedEvidence {
 public:
  void put(std::string operation_id, contracts::Evidence evidence) {
    const std::lock_guard lock(mutex_);
    evidence_.insert_or_assign(std::move(operation_id), std::move(evidence));
  }

  // The evidence put for `operation_id`, taken out; none when none was put.
  [[nodiscard]] std::optional<contracts::Evidence> take(std::string_view operation_id) {
    const std::lock_guard lock(mutex_);
    const auto found = evidence_.find(operation_id);
    if (found == evidence_.end()) return std::nullopt;
    std::optional<contracts::Evidence> taken(std::move(found->second));
    evidence_.erase(found);
    return taken;
  }

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>{}(text);
    }
  };

  std::mutex mutex_;
  std::unordered_map<std::string, contracts::Evidence, TextHash, std::equal_to<>> evidence_;
};

namespace sync {

// Whether effects of `capability` change a synced record (and so log a
// change the replay holds against its operation's evidence).
[[nodiscard]] bool changes_synced_record(contracts::Capability capability);

// verify_sync_log_beside_journal_walk, taking each change's evidence from
// `walked` where the walk has put it.
[[nodiscard]] std::expected<void, sql::StoreFailure> verify_sync_log_taking_walked_evidence(
    sql::Connection& db, WalkedEvidence& walked);

}  // namespace sync
}  // namespace kova::store
