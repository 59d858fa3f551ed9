// The admitted connections, each with a bounded outgoing queue of shared
// frames and a stage. kMaxConnections places: while a connection that has
// not said hello holds one of them, up to kMaxWaiting more are admitted, and
// a newcomer that says hello takes the place of the oldest silent one, so
// that connections that say nothing never keep out a client that greets.
//
//   New      admitted; no hello accepted yet
//   Greeted  hello accepted; receives the replies to its own requests only
//   Live     resumed; also receives every broadcast
//
// A connection's table entry holds the only sending side of its queue.
// Dropping the entry, by whatever path (remove, a failed send_to, clear),
// closes the queue, so the writer writes what is queued and ends, and fires
// the connection's close signal. Sending never waits: a connection whose
// queue is full or whose writer has ended is dropped instead.
//
// Everything here runs on the daemon's one event-loop thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "kova/daemon/frame.h"

namespace kova::daemon {

inline constexpr std::size_t kMaxConnections = 8;
// Connections admitted beyond the places, to wait for their hello while a
// silent connection holds a place.
inline constexpr std::size_t kMaxWaiting = 8;
inline constexpr std::size_t kQueueCapacity = 1024;
// The longest a connection may take over one frame once its first byte is
// in; past it the connection is closed without a reply, so that clients
// that begin frames and never finish them cannot hold the places. Between
// frames a connection may stay quiet for as long as it likes.
inline constexpr std::chrono::milliseconds kFrameDeadline{10000};
// The longest a connection may stay without a greeting ("hello" answered
// with "welcome") once admitted; past it the connection is closed without a
// reply, so that clients that connect and say nothing cannot hold the
// places. A greeted connection is never timed out for being quiet.
inline constexpr std::chrono::milliseconds kHelloDeadline{10000};

enum class ConnectionStage : std::uint8_t { New = 0, Greeted = 1, Live = 2 };

// What joins a connection's table entry (the sending side), its writer (the
// receiving side) and its connection task (which watches the close signal).
// The event loop's tasks learn of changes through the two hooks.
class ConnectionLink {
 public:
  explicit ConnectionLink(std::size_t capacity = kQueueCapacity) : capacity_(capacity) {}
  ConnectionLink(const ConnectionLink&) = delete;
  ConnectionLink& operator=(const ConnectionLink&) = delete;
  virtual ~ConnectionLink() = default;

  enum class Offer : std::uint8_t { Queued, Full, Closed };
  // Queues `frame` without waiting: Full when `capacity` frames wait
  // unwritten, Closed when the writer has ended or the sending side is gone.
  [[nodiscard]] Offer offer(const SharedFrame& frame);
  // The sending side goes: the writer finishes what is queued, and the close
  // signal fires. Later calls do nothing.
  void drop();
  // True once drop() ran: the close signal has fired.
  [[nodiscard]] bool dropped() const noexcept { return dropped_; }

  // The writer's side: the oldest queued frame, or none when the queue is
  // empty (the writer then ends when dropped(), else waits). A writer may
  // take several frames for one gathered write; all of them but the first
  // still count against the capacity until written() is called, so the
  // capacity means what it would for a writer that takes one at a time.
  [[nodiscard]] std::optional<SharedFrame> take();
  // The frames taken so far are written.
  void written() noexcept { in_flight_ = 0; }
  // The writer ended: the receiving side closes and queued frames are dropped.
  void end_writer();
  [[nodiscard]] bool writer_ended() const noexcept { return writer_ended_; }
  [[nodiscard]] std::size_t queued() const noexcept { return queue_.size(); }

 protected:
  // A frame was queued: wake the writer.
  virtual void on_queued() {}
  // The sending side went: wake the writer and the connection task.
  virtual void on_dropped() {}

 private:
  std::deque<SharedFrame> queue_;
  std::size_t capacity_;
  std::size_t in_flight_ = 0;  // taken and not yet written
  bool dropped_ = false;
  bool writer_ended_ = false;
};

class ConnectionTable {
 public:
  ConnectionTable() = default;
  ConnectionTable(const ConnectionTable&) = delete;
  ConnectionTable& operator=(const ConnectionTable&) = delete;

  // Admits a connection in stage New with the next id (ids start at 1 and
  // are never reused in a run) and counts its task in live_tasks(). Once
  // kMaxConnections entries exist, only while one of them is in stage New;
  // once kMaxWaiting more exist as well, the oldest entry in stage New is
  // dropped to make room. None when every entry has said hello: the link is
  // then dropped and no id is used.
  [[nodiscard]] std::optional<std::uint64_t> admit(std::shared_ptr<ConnectionLink> link);
  // A place for `id`, which has just said hello: while more than
  // kMaxConnections entries exist, the oldest other entry in stage New is
  // dropped. False, with nothing dropped, when kMaxConnections other
  // entries have said hello.
  [[nodiscard]] bool take_place(std::uint64_t id);
  // Drops the entry when present.
  void remove(std::uint64_t id);
  // Sets the stage when the entry is present.
  void set_stage(std::uint64_t id, ConnectionStage stage);
  // The entry's stage; none when it has no entry.
  [[nodiscard]] std::optional<ConnectionStage> stage(std::uint64_t id) const;
  // Queues `frame` for the connection without waiting; nothing when the id
  // has no entry. A full or closed queue removes the entry.
  void send_to(std::uint64_t id, const SharedFrame& frame);
  // The ids of every Live entry, for broadcasts.
  [[nodiscard]] std::vector<std::uint64_t> live_ids() const;
  // Drops every entry (daemon stop).
  void clear();

  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
  // Admitted connection tasks that have not finished their close path.
  [[nodiscard]] std::uint64_t live_tasks() const noexcept { return live_tasks_; }
  // A connection task finished its close path (never below 0).
  void task_ended() noexcept {
    if (live_tasks_ > 0) --live_tasks_;
  }

 private:
  // Owns the link's sending side: dropping the entry drops the link.
  struct ConnectionEntry {
    explicit ConnectionEntry(std::shared_ptr<ConnectionLink> l) : link(std::move(l)) {}
    ConnectionEntry(const ConnectionEntry&) = delete;
    ConnectionEntry& operator=(const ConnectionEntry&) = delete;
    ConnectionEntry(ConnectionEntry&& other) noexcept = default;
    ConnectionEntry& operator=(ConnectionEntry&&) = delete;
    ~ConnectionEntry() {
      if (link) link->drop();
    }
    std::shared_ptr<ConnectionLink> link;
    ConnectionStage stage = ConnectionStage::New;
  };

  // The entry in stage New with the lowest id other than `except`.
  [[nodiscard]] std::optional<std::uint64_t> oldest_silent(std::uint64_t except = 0) const;

  std::unordered_map<std::uint64_t, ConnectionEntry> entries_;
  std::uint64_t next_id_ = 0;
  std::uint64_t live_tasks_ = 0;
};

}  // namespace kova::daemon
