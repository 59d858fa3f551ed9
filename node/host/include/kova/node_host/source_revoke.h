// The source-revoke worker "kova-source-revoke": revokes context grants on
// request, one at a time, over a store handle of its own, so that the node
// can withdraw a grant without waiting for the store.
//
//   host.revoke_requests()->try_send(grant_id);   // never blocks
//   ... host.revoke_replies()->try_recv() -> RevokeReply{grant_id, true}
//
// Each request is revoked at the worker's current time
// (SqliteStore::revoke_context_grant); its reply says whether a grant was
// revoked or the store failed. A reply nobody takes is dropped. The worker
// ends once its requests channel is closed, after the running revocation.
#pragma once

#include <cstddef>
#include <optional>

#include "kova/contracts/ids.h"
#include "kova/node_runtime/channel.h"
#include "kova/store/sqlite_store.h"

namespace kova::node_host {

struct JobResult;

inline constexpr std::size_t kRevokeCapacity = 64;

struct RevokeReply {
  contracts::Uuid grant_id;
  // Whether exactly one grant was revoked; none when the store failed.
  std::optional<bool> revoked;
  friend bool operator==(const RevokeReply&, const RevokeReply&) = default;
};

void run_source_revoke_worker(node_runtime::Receiver<contracts::Uuid> requests,
                              node_runtime::Sender<RevokeReply> replies, store::SqliteStore store);

// The context grant a job's result carries, when its answer is the reading
// of a grant that must not outlive it (a place job whose result holds one).
[[nodiscard]] std::optional<contracts::Uuid> carried_grant(const JobResult& result);

}  // namespace kova::node_host
