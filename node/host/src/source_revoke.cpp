/*
 * Revokes context grants one request at a time on a worker's channel, and reads which grant a
 * placement result carries.
 */
#include "kova/node_host/source_revoke.h"

#include <chrono>
#include <utility>

#include "kova/contracts/wall_clock.h"
#include "kova/node_host/place.h"
#include "kova/node_host/scene_jobs.h"

namespace kova::node_host {

void run_source_revoke_worker(node_runtime::Receiver<contracts::Uuid> requests,
                              node_runtime::Sender<RevokeReply> replies, store::SqliteStore store) {
  using Clock = node_runtime::Receiver<contracts::Uuid>::Clock;
  // The farthest deadline makes this a plain wait, so the loop ends when a receive yields nothing.
  while (std::optional<contracts::Uuid> grant_id = requests.recv_until(Clock::time_point::max())) {
    const auto revoked = store.revoke_context_grant(*grant_id, contracts::wall_clock_now());
    // An empty optional means the store call failed, which keeps it apart from a revoke answered
    // with false.
    RevokeReply reply{*grant_id, revoked ? std::optional<bool>(*revoked) : std::nullopt};
    (void)replies.try_send(std::move(reply));
  }
}

std::optional<contracts::Uuid> carried_grant(const JobResult& result) {
  const auto* placed = std::get_if<job_results::Place>(&result.v);
  if (placed == nullptr || !placed->job) return std::nullopt;
  return placed->job->carried_grant();
}

}  // namespace kova::node_host
