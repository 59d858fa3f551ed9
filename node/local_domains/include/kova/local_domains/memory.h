// The local domains' facade over memory episodes: what the memory screens
// list and recall, the user's memory requests, and the episodes that paired
// devices send.
//
//   Memory memory{store};
//   auto newest = memory.read();                  // up to 100 episodes
//   auto found = memory.recall("дача");           // with each episode's conflict flag
//   auto ran = memory.submit(intent, types::OperationOrigin::manual());
//   auto outcome = memory.receive(change);        // a paired device's "memory" change
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "kova/contracts/knowledge_memory.h"
#include "kova/contracts/operation.h"
#include "kova/local_domains/runtime.h"
#include "kova/sql/error.h"
#include "kova/store/sqlite_store.h"
#include "kova/store/sync.h"

namespace kova::local_domains {

// An episode as the recall shows it: conflicted when its sync history has
// more than one head (two devices changed it and nothing joined them), with
// the operation that last wrote it, which an edit expects so that a change
// made meanwhile refuses it.
struct RecalledEpisode {
  contracts::knowledge_memory::EpisodeProjection episode;
  bool conflicted = false;
  contracts::OperationId operation;
  friend bool operator==(const RecalledEpisode&, const RecalledEpisode&) = default;
};

class Memory {
 public:
  // Works on a clone of `store` (the same connection).
  explicit Memory(store::SqliteStore store) noexcept : store_(std::move(store)) {}

  // Up to 100 episodes, newest remembered first.
  [[nodiscard]] std::expected<std::vector<contracts::knowledge_memory::EpisodeProjection>,
                              sql::StoreFailure>
  read() const;

  // The episodes matching `query` (asked of the index untrimmed, at most
  // 100), or those of `read` when the query is only white space, each as
  // its row stands with the operation that wrote the row. An indexed
  // episode without its row is `Invalid`.
  [[nodiscard]] std::expected<std::vector<RecalledEpisode>, sql::StoreFailure> recall(
      std::string_view query) const;

  // Runs an episode intent under the domain name "memory"; a note intent
  // is "entityNotFound" and runs nothing. A remembered episode's time is cut
  // to the millisecond and its identifier is the version-5 UUID of "episode"
  // under the intent's identifier.
  [[nodiscard]] engine::EngineResult<engine::OperationOutcome> submit(
      contracts::knowledge_memory::Intent intent, const types::OperationOrigin& origin);

  // Applies a "memory" change from a paired device (memory_sync.cpp) by one
  // import with the origin "sync". Another kind is `Stale` before its value
  // is read; an episode of another identifier, or remembered before it
  // happened, is `Invalid`; a null value beside "deleted" false, or an
  // episode beside "deleted" true, is `Stale`. A head that is a deletion
  // removes the episode; on a conflict the local episode stays.
  [[nodiscard]] ReceiveResult receive(store::sync::Change change);

 private:
  store::SqliteStore store_;
};

}  // namespace kova::local_domains
