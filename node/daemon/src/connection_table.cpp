/*
 * Queues outgoing frames for each connection and decides which connections keep a place. A frame
 * goes from send_to through offer into a link's queue, and the link's writer takes it from there;
 * a connection whose queue cannot accept a frame is removed. Ids rise with each admission, so the
 * smallest id is the oldest connection. No lock is taken, so all calls belong on one thread.
 */
#include "kova/daemon/connection_table.h"

#include <algorithm>
#include <utility>

namespace kova::daemon {

ConnectionLink::Offer ConnectionLink::offer(const SharedFrame& frame) {
  if (dropped_ || writer_ended_) return Offer::Closed;
  // Taken frames count against the capacity, except for one. With a capacity of 4, three frames in
  // flight and two queued count as 2 + 2, so the next offer is Full.
  const std::size_t taken_beyond_one = in_flight_ > 0 ? in_flight_ - 1 : 0;
  if (queue_.size() + taken_beyond_one >= capacity_) return Offer::Full;
  queue_.push_back(frame);
  on_queued();
  return Offer::Queued;
}

void ConnectionLink::drop() {
  if (dropped_) return;
  dropped_ = true;
  on_dropped();
}

std::optional<SharedFrame> ConnectionLink::take() {
  if (queue_.empty()) return std::nullopt;
  SharedFrame frame = std::move(queue_.front());
  queue_.pop_front();
  ++in_flight_;
  return frame;
}

void ConnectionLink::end_writer() {
  writer_ended_ = true;
  in_flight_ = 0;
  queue_.clear();
}

std::optional<std::uint64_t> ConnectionTable::admit(std::shared_ptr<ConnectionLink> link) {
  // With all places taken, a newcomer gets in only while some connection has yet to greet. The
  // table may then grow by kMaxWaiting; at that bound the oldest silent connection makes room.
  if (entries_.size() >= kMaxConnections) {
    const std::optional<std::uint64_t> silent = oldest_silent();
    if (!silent) {
      link->drop();
      return std::nullopt;
    }
    if (entries_.size() >= kMaxConnections + kMaxWaiting) remove(*silent);
  }
  const std::uint64_t id = ++next_id_;
  entries_.emplace(id, ConnectionEntry(std::move(link)));
  // remove does not lower this count: a task outlives its entry while its writer finishes.
  ++live_tasks_;
  return id;
}

bool ConnectionTable::take_place(std::uint64_t id) {
  if (entries_.size() <= kMaxConnections) return true;
  const auto greeted = std::ranges::count_if(entries_, [id](const auto& entry) {
    return entry.first != id && entry.second.stage != ConnectionStage::New;
  });
  if (static_cast<std::size_t>(greeted) >= kMaxConnections) return false;
  // Some connection waits beyond the places, so one that has not said hello
  // goes: the oldest, whose hello deadline is nearest.
  if (const std::optional<std::uint64_t> silent = oldest_silent(id)) remove(*silent);
  return true;
}

std::optional<std::uint64_t> ConnectionTable::oldest_silent(std::uint64_t except) const {
  std::optional<std::uint64_t> oldest;
  for (const auto& [id, entry] : entries_) {
    if (id == except || entry.stage != ConnectionStage::New) continue;
    if (!oldest || id < *oldest) oldest = id;
  }
  return oldest;
}

void ConnectionTable::remove(std::uint64_t id) {
  // The entry leaves the table before its link hears of it, so whatever the
  // hooks do sees a consistent table.
  auto found = entries_.find(id);
  if (found == entries_.end()) return;
  ConnectionEntry entry = std::move(found->second);
  entries_.erase(found);
}

void ConnectionTable::set_stage(std::uint64_t id, ConnectionStage stage) {
  if (auto found = entries_.find(id); found != entries_.end()) found->second.stage = stage;
}

std::optional<ConnectionStage> ConnectionTable::stage(std::uint64_t id) const {
  if (auto found = entries_.find(id); found != entries_.end()) return found->second.stage;
  return std::nullopt;
}

void ConnectionTable::send_to(std::uint64_t id, const SharedFrame& frame) {
  auto found = entries_.find(id);
  if (found == entries_.end()) return;
  // A client that missed a frame would have a gap in its events, so it is cut off instead.
  if (found->second.link->offer(frame) != ConnectionLink::Offer::Queued) remove(id);
}

// The ids are a copy, so a caller may go through them while send_to removes entries.
std::vector<std::uint64_t> ConnectionTable::live_ids() const {
  std::vector<std::uint64_t> ids;
  ids.reserve(entries_.size());
  for (const auto& [id, entry] : entries_) {
    if (entry.stage == ConnectionStage::Live) ids.push_back(id);
  }
  return ids;
}

void ConnectionTable::clear() {
  // The entries are destroyed on return, when the member is already empty.
  auto entries = std::move(entries_);
  entries_.clear();
}

}  // namespace kova::daemon
